#include "scan_thread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <exception>

#include "failure.h"
#include "progress_host.h"
#include "scanner.h"

// The run's host on the run's thread: keeps the latest reports where the window reads them.
class ScanThread::Host final : public extract::ProgressHost {
 public:
  using ProgressHost::ProgressHost;

  bool stopRequested() override { return stop_; }
  bool stopRequestedOnReader() override { return stop_; }
  void stopped(std::int64_t written) override { written_ = written; }

  Progress progress() const { return {size(), count(), done()}; }
  void stop() { stop_ = true; }
  std::int64_t written() const { return written_; }

 private:
  std::atomic<bool> stop_{false};
  std::int64_t written_ = -1;  // set when the run stopped
};

ScanThread::ScanThread(extract::FileLayer& files, QObject& receiver)
    : files_(files), receiver_(receiver) {}

ScanThread::~ScanThread() { abandon(); }

void ScanThread::start(const std::string& path, const std::string& folder,
                       extract::NamingOptions naming, Ends ends) {
  if (running_) return;
  abandon();
  running_ = true;
  host_ = std::make_shared<Host>();
  extract::ScanOptions options;
  options.naming = std::move(naming);
  // The thread holds the host too, so that an end still on its way finds it.
  thread_.reset(QThread::create([this, host = host_, path, folder, options,
                                 ends = std::move(ends)] {
    std::function<void()> end;
    try {
      const std::int64_t count = extract::scan(files_, path, folder, *host, options);
      if (host->written() >= 0) {
        end = [stopped = ends.stopped, written = host->written()] { stopped(written); };
      } else {
        end = [finished = ends.finished, count] { finished(count); };
      }
    } catch (const std::exception& error) {
      const QString text = QString::fromStdString(
          extract::withFullStop(extract::Failure::fromException(error).text()));
      end = [failed = ends.failed, text] { failed(text); };
    }
    QMetaObject::invokeMethod(
        &receiver_,
        [this, host, end] {
          // A run abandoned meanwhile, or followed by another, has no end to tell.
          if (host != host_) return;
          thread_->wait();
          running_ = false;
          end();
        },
        Qt::QueuedConnection);
  }));
  thread_->start();
}

void ScanThread::stop() {
  if (host_) host_->stop();
}

void ScanThread::abandon() {
  if (!thread_) return;
  host_->stop();
  thread_->wait();
  thread_.reset();
  host_.reset();
  running_ = false;
}

ScanThread::Progress ScanThread::progress() const { return host_ ? host_->progress() : Progress{}; }
