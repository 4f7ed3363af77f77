// A scan host that keeps what a display of a run shows: the input's size, the count, and how
// far the run has come (the furthest of the scan and the last stream written; the whole
// size once finished). Files are named with options fixed when the run starts. The values
// may be read from another thread while the run goes on; hosts that draw or stop override
// the rest.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "naming.h"
#include "scanner.h"

namespace extract {

class ProgressHost : public ScanHost {
 public:
  explicit ProgressHost(NamingOptions naming) : naming_(std::move(naming)) {}

  void sizeKnown(std::int64_t size) override { size_ = size; }
  void countReset() override {
    count_ = 0;
    changed(true);
  }
  void streamFound(std::int64_t count) override { count_ = count; }
  std::string nameFor(std::int64_t count) override { return extract::nameFor(naming_, count); }
  void streamWritten(std::int64_t endMarker) override { advance(endMarker); }
  void scanned(std::int64_t offset) override { advance(offset); }
  void finished(std::int64_t count) override {
    count_ = count;
    done_ = size_.load();
    changed(true);
  }

  // -1 until known.
  std::int64_t size() const { return size_; }
  std::int64_t count() const { return count_; }
  std::int64_t done() const { return done_; }

 protected:
  // Called after a report changed the values; `always` for the first and the last, which
  // a display should not skip.
  virtual void changed(bool /*always*/) {}

 private:
  void advance(std::int64_t bytes) {
    if (bytes > done_) done_ = bytes;
    changed(false);
  }

  const NamingOptions naming_;
  std::atomic<std::int64_t> size_{-1};
  std::atomic<std::int64_t> count_{-1};
  std::atomic<std::int64_t> done_{0};
};

}  // namespace extract
