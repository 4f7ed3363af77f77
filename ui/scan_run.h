// One extraction run at a time on a thread of its own, so that the window keeps drawing and
// answering while a run of many GiB goes on.
//
// Use: make one ScanRun as a child of the window that shows it, connect its three end
// signals, call start() for each run and read progress() whenever the window draws. A run
// ends with exactly one of
//   finished(count)   every stream was found and written; `count` is their number,
//   stopped(written)  stop() was asked for; `written` whole files are in place, none partial,
//   failed(text)      a file operation failed; `text` is the error's message, full stop and all,
// delivered on the ScanRun's thread once the run's thread has ended, so that running() is
// false and a new run may start from the slot. abandon() and the ScanRun's destruction end a
// run without any of them: an end already on its way is dropped with the run's thread.
//
// The run's reports are not sent one by one: the run keeps the latest size, count and
// position where progress() reads them, which coalesces many thousands of reports into what
// the display can show; and the record of each stream found waits in a batch until
// takeRecords() takes it. The options (naming and all) are the ones given at the start, so a
// change made meanwhile applies from the next run.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "extract/file_layer.h"
#include "extract/scanner.h"
#include "extract/stream_record.h"

class QThread;

class ScanRun final : public QObject {
  Q_OBJECT

 public:
  // What a run has reported so far; -1 where nothing is known yet.
  struct Progress {
    std::int64_t size = -1;
    std::int64_t count = -1;
    // The furthest of the scan and the last stream written, in bytes.
    std::int64_t done = 0;
  };

  // Runs go through `files`, which must outlive the ScanRun.
  ScanRun(extract::FileLayer& files, QObject* parent);
  // Abandons a run under way (see abandon()).
  ~ScanRun() override;

  // Starts a run of `path` writing into `folder`; false, and nothing happens, while one is
  // under way.
  bool start(const std::string& path, const std::string& folder, extract::ScanOptions options);
  // Asks the run under way to stop; it does so within a piece of the input or a file, and
  // then sends stopped(). Returns at once.
  void stop();
  // Stops the run under way and waits until its thread has ended; no end signal comes for it.
  void abandon();
  // Whether a run is under way: from start() until its end signal is sent (or abandon()).
  bool running() const { return thread_ != nullptr; }
  // What the run under way, or the last one, has reported; may be read at any time.
  Progress progress() const;
  // The container ("zip", "gzip", ...) that the last run's input is, when that run did not
  // look inside compressed data; "" otherwise, and while a run is under way.
  QString compressedInput() const;
  // The records of the streams the run has found since the last call, in the order found.
  std::vector<extract::StreamRecord> takeRecords();

 signals:
  void finished(qint64 count);
  void stopped(qint64 written);
  void failed(const QString& text);

 private:
  class Host;
  struct Outcome;

  // The run's thread has ended: sends its end.
  void end();

  extract::FileLayer& files_;
  // The run's thread, a child of this object; its end is queued to this thread, and deleting
  // it drops an end still queued.
  QThread* thread_ = nullptr;
  std::shared_ptr<Host> host_;
  std::shared_ptr<Outcome> outcome_;
};
