// A scan host that keeps what a display of a run shows: the input's size, the count, and how
// far the run has come (the furthest of the scan, the chunk walks and the last stream
// written; the whole size once finished). The values may be read from another thread while the run
// goes on; hosts that draw or stop override the rest.
#pragma once

#include <atomic>
#include <cstdint>

#include "scanner.h"

namespace extract {

class ProgressHost : public ScanHost {
 public:
  void sizeKnown(std::int64_t size) override { size_ = size; }
  void countReset() override {
    count_ = 0;
    changed(true);
  }
  void streamFound(std::int64_t count) override { count_ = count; }
  void streamWritten(std::int64_t endMarker) override { advance(endMarker); }
  void scanned(std::int64_t offset) override { advance(offset); }
  void walked(std::int64_t offset) override { advance(offset); }
  void decompressed(std::int64_t total) override {
    decompressed_ = total;
    changed(false);
  }
  void finished(std::int64_t count) override {
    count_ = count;
    done_ = size_.load();
    changed(true);
  }

  // -1 until known.
  std::int64_t size() const { return size_; }
  std::int64_t count() const { return count_; }
  std::int64_t done() const { return done_; }
  // The bytes decompressed by a run that looks inside; 0 until some are.
  std::int64_t decompressed() const { return decompressed_; }

 protected:
  // Called after a report changed the values; `always` for the first and the last, which
  // a display should not skip.
  virtual void changed(bool /*always*/) {}

 private:
  void advance(std::int64_t bytes) {
    if (bytes > done_) done_ = bytes;
    changed(false);
  }

  std::atomic<std::int64_t> size_{-1};
  std::atomic<std::int64_t> count_{-1};
  std::atomic<std::int64_t> done_{0};
  std::atomic<std::int64_t> decompressed_{0};
};

}  // namespace extract
