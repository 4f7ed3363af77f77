#include "reference_scan.h"

#include <algorithm>
#include <cstdint>

#include "naming.h"

namespace testing_support {
namespace {

constexpr std::uint8_t kStart[4] = {0x89, 'P', 'N', 'G'};
constexpr std::uint8_t kEnd[4] = {'E', 'N', 'D', 0xAE};

class Walk {
 public:
  Walk(const Bytes& input, const extract::ScanSizes& sizes)
      : in_(input),
        size_(static_cast<std::int64_t>(input.size())),
        window_(static_cast<std::int64_t>(std::max<std::size_t>(sizes.window, 4))),
        piece_(std::clamp<std::int64_t>(static_cast<std::int64_t>(sizes.piece), 1, window_)) {}

  ReferenceRun run() {
    log("open in");
    log("folder ");
    input("size");
    input("id");
    log("sizeKnown " + std::to_string(size_));
    log("countReset");
    log("allocate " + std::to_string(window_));
    load(0);
    std::int64_t p = 3;
    while (p <= size_ - 1) {
      if (p == windowEnd_) load(p);
      if (matches(p, kStart)) {
        start_ = p - 3;
        bool following = true;
        while (following) {
          if (matches(p, kEnd)) {
            if (!write(p)) return result_;
            following = false;
          }
          ++p;
          if (p >= size_) following = false;
          // A load at the very end would read nothing; the scanner leaves it out.
          if (p == windowEnd_ && p < size_) load(p);
        }
      }
      ++p;
    }
    log("scanned " + std::to_string(windowEnd_));
    if (copyBlock_) log("release");
    log("release");
    log("finished " + std::to_string(count_));
    input("close in");
    return result_;
  }

 private:
  void log(std::string entry) { result_.log.push_back(std::move(entry)); }
  void input(std::string entry) { result_.inputLog.push_back(std::move(entry)); }

  bool matches(std::int64_t p, const std::uint8_t (&marker)[4]) const {
    for (int i = 0; i < 4; ++i) {
      if (in_[static_cast<std::size_t>(p - 3 + i)] != marker[i]) return false;
    }
    return true;
  }

  // Reads `count` bytes at `offset`, seeking only when the input is elsewhere; how many
  // arrived.
  std::int64_t readAt(std::int64_t offset, std::int64_t count) {
    if (offset != filePosition_) input("seek " + std::to_string(offset));
    input("read " + std::to_string(count));
    const std::int64_t got = std::clamp<std::int64_t>(size_ - offset, 0, count);
    filePosition_ = offset + got;
    return got;
  }

  // The window from `base`, read whole in pieces; the window before it is reported scanned.
  void load(std::int64_t base) {
    if (base > 0) log("scanned " + std::to_string(windowEnd_));
    base_ = base;
    windowEnd_ = std::min(base + window_, size_);
    for (std::int64_t at = base; at < windowEnd_; at += piece_) {
      readAt(at, std::min(piece_, windowEnd_ - at));
    }
  }

  // Writes the stream whose 0xAE lies at `k`; false when the input ends before it does.
  bool write(std::int64_t k) {
    const std::int64_t last = k + 3;
    const std::int64_t length = last - start_ + 1;
    ++count_;
    log("streamFound " + std::to_string(count_));
    const std::string name = extract::nameFor({}, count_);
    log("createTemporary " + name);
    const std::string temporary = ".resource-delver-" + std::to_string(count_) + ".part";
    if (start_ >= base_ && last < windowEnd_) {
      log("write " + std::to_string(length));
    } else {
      // Through the copy block, taken for the first such stream.
      if (!copyBlock_) log("allocate " + std::to_string(piece_));
      copyBlock_ = true;
      for (std::int64_t at = start_; at <= last; at += piece_) {
        const std::int64_t count = std::min(piece_, last + 1 - at);
        if (readAt(at, count) != count) {
          log("remove " + temporary);
          log("release");  // the copy block
          log("release");  // the window
          result_.failure = "Read beyond end of file";
          return false;
        }
        log("write " + std::to_string(count));
      }
    }
    log("nameIfFree " + name);
    log("streamWritten " + std::to_string(k));
    result_.outputs[name] = Bytes(in_.begin() + start_, in_.begin() + last + 1);
    return true;
  }

  const Bytes& in_;
  const std::int64_t size_;
  const std::int64_t window_;
  const std::int64_t piece_;
  std::int64_t base_ = 0;
  std::int64_t windowEnd_ = 0;
  std::int64_t filePosition_ = 0;
  std::int64_t start_ = -1;
  std::int64_t count_ = 0;
  bool copyBlock_ = false;
  ReferenceRun result_;
};

}  // namespace

ReferenceRun referenceScan(const Bytes& input, const extract::ScanSizes& sizes) {
  return Walk(input, sizes).run();
}

}  // namespace testing_support
