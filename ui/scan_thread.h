// One extraction run at a time on a thread of its own, so that the window keeps drawing and
// answering while a run of many GiB goes on.
//
// The run's reports are not sent one by one: the thread keeps the latest size, count and
// position where the window can read them whenever it draws (progress()), which coalesces
// 20,000 reports into what the display can show. Only the run's end is sent, queued to the
// receiver's thread: finished, stopped or failed, once the run's thread has ended. The
// naming options are the ones given at the start, so a change made meanwhile applies from
// the next run.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "file_layer.h"
#include "naming.h"

class QObject;
class QThread;

class ScanThread {
 public:
  // What a run has reported so far; -1 where nothing is known yet.
  struct Progress {
    std::int64_t size = -1;
    std::int64_t count = -1;
    // The furthest of the scan and the last stream written, in bytes.
    std::int64_t done = 0;
  };

  // How a run ended; each is called on the receiver's thread after the run's thread ended.
  struct Ends {
    std::function<void(std::int64_t count)> finished;
    std::function<void(std::int64_t written)> stopped;
    std::function<void(const QString& text)> failed;  // the text with its full stop
  };

  // Runs go through `files`; their ends are delivered to `receiver`'s thread, and dropped if
  // `receiver` is gone by then.
  ScanThread(extract::FileLayer& files, QObject& receiver);
  // Stops a run under way and waits for its thread.
  ~ScanThread();
  ScanThread(const ScanThread&) = delete;
  ScanThread& operator=(const ScanThread&) = delete;

  // Starts a run of `path` writing into `folder`; nothing happens while one is under way.
  void start(const std::string& path, const std::string& folder, extract::NamingOptions naming,
             Ends ends);
  // Asks the run under way to stop; it does so within a piece of the input or a file.
  void stop();
  // Stops the run under way and waits until its thread has ended; its end is not delivered.
  void abandon();
  // Whether a run is under way (from start until its end has been delivered).
  bool running() const { return running_; }
  Progress progress() const;

 private:
  class Host;

  extract::FileLayer& files_;
  QObject& receiver_;
  std::unique_ptr<QThread> thread_;
  std::shared_ptr<Host> host_;
  bool running_ = false;
};
