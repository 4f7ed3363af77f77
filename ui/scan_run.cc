#include "ui/scan_run.h"

#include <QThread>
#include <atomic>
#include <exception>
#include <mutex>

#include "extract/failure.h"
#include "extract/progress_host.h"

// The run's host on the run's thread: keeps the latest reports where progress() reads them.
class ScanRun::Host final : public extract::ProgressHost {
 public:
  using ProgressHost::ProgressHost;

  bool stopRequested() override { return stop_; }
  // The flag is atomic, so the reading thread may ask too.
  bool stopRequestedOnReader() override { return stop_; }
  void stopped(std::int64_t written) override { written_ = written; }
  void compressedInput(const std::string& kind) override { compressed_ = kind; }
  void streamRecorded(const extract::StreamRecord& record) override {
    std::lock_guard lock(recordsMutex_);
    records_.push_back(record);
  }

  Progress progress() const { return {size(), count(), done()}; }
  void stop() { stop_ = true; }
  std::int64_t written() const { return written_; }
  const std::string& compressed() const { return compressed_; }
  std::vector<extract::StreamRecord> takeRecords() {
    std::vector<extract::StreamRecord> taken;
    std::lock_guard lock(recordsMutex_);
    taken.swap(records_);
    return taken;
  }

 private:
  std::mutex recordsMutex_;
  std::vector<extract::StreamRecord> records_;  // found and not yet taken
  std::atomic<bool> stop_{false};
  std::int64_t written_ = -1;  // set when the run stopped
  std::string compressed_;     // the container the input is, when not looked inside
};

// How the run ended, written by the run's thread before it ends and read after.
struct ScanRun::Outcome {
  std::int64_t count = 0;
  bool failed = false;
  QString text;  // the failure's message
};

ScanRun::ScanRun(extract::FileLayer& files, QObject* parent) : QObject(parent), files_(files) {}

ScanRun::~ScanRun() { abandon(); }

bool ScanRun::start(const std::string& path, const std::string& folder,
                    extract::ScanOptions options) {
  if (running()) return false;
  host_ = std::make_shared<Host>();
  outcome_ = std::make_shared<Outcome>();
  // The thread holds what it uses, and nothing of this object but the file layer.
  thread_ = QThread::create([&files = files_, host = host_, outcome = outcome_, path, folder,
                             options = std::move(options)] {
    try {
      outcome->count = extract::scan(files, path, folder, *host, options);
    } catch (const std::exception& error) {
      outcome->failed = true;
      outcome->text = QString::fromStdString(
          extract::withFullStop(extract::Failure::fromException(error, path).text()));
    }
  });
  thread_->setParent(this);
  // Queued to this thread, and received by the thread object itself, so that deleting it
  // drops an end not yet delivered.
  connect(
      thread_, &QThread::finished, thread_, [this] { end(); }, Qt::QueuedConnection);
  thread_->start();
  return true;
}

void ScanRun::stop() {
  if (running()) host_->stop();
}

void ScanRun::abandon() {
  if (!running()) return;
  host_->stop();
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
}

ScanRun::Progress ScanRun::progress() const { return host_ ? host_->progress() : Progress{}; }

QString ScanRun::compressedInput() const {
  return host_ && !running() ? QString::fromStdString(host_->compressed()) : QString();
}

std::vector<extract::StreamRecord> ScanRun::takeRecords() {
  return host_ ? host_->takeRecords() : std::vector<extract::StreamRecord>{};
}

void ScanRun::end() {
  thread_->wait();
  // This is called from the thread object's own event: it goes once that is over.
  thread_->deleteLater();
  thread_ = nullptr;
  const Outcome outcome = *outcome_;
  if (outcome.failed) {
    emit failed(outcome.text);
  } else if (host_->written() >= 0) {
    emit stopped(host_->written());
  } else {
    emit finished(outcome.count);
  }
}
