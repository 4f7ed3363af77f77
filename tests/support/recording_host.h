// A scan host that writes each report into a log, in the fake file layer's words. `stopWhen`
// and `stopOnReaderWhen`, when set, answer the run's stop questions. `sized` gives a run's
// options with the default naming and the given sizes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "extract/scanner.h"

namespace testing_support {

class RecordingHost final : public extract::ScanHost {
 public:
  explicit RecordingHost(std::vector<std::string>& log) : log_(log) {}

  void sizeKnown(std::int64_t size) override {
    log_.push_back("sizeKnown " + std::to_string(size));
  }
  void countReset() override { log_.push_back("countReset"); }
  void streamFound(std::int64_t count) override {
    log_.push_back("streamFound " + std::to_string(count));
  }
  void streamWritten(std::int64_t endMarker) override {
    log_.push_back("streamWritten " + std::to_string(endMarker));
  }
  void scanned(std::int64_t offset) override {
    log_.push_back("scanned " + std::to_string(offset));
  }
  void finished(std::int64_t count) override {
    log_.push_back("finished " + std::to_string(count));
    ++finishedCalls;
  }
  bool stopRequested() override { return stopWhen && stopWhen(); }
  bool stopRequestedOnReader() override { return stopOnReaderWhen && stopOnReaderWhen(); }
  void stopped(std::int64_t written) override {
    log_.push_back("stopped " + std::to_string(written));
  }

  std::function<bool()> stopWhen;
  // Answers the reading thread's stop questions; it is called on that thread.
  std::function<bool()> stopOnReaderWhen;
  int finishedCalls = 0;

 private:
  std::vector<std::string>& log_;
};

inline extract::ScanOptions sized(const extract::ScanSizes& sizes) {
  extract::ScanOptions options;
  options.sizes = sizes;
  return options;
}

}  // namespace testing_support
