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
  Walk(const Bytes& input, std::size_t window) : in_(input), window_(window) {}

  ReferenceRun run() {
    const auto size = static_cast<std::int64_t>(in_.size());
    log("open in");
    log("size");
    log("sizeKnown " + std::to_string(size));
    log("countReset");
    log("allocate " + std::to_string(window_));
    windowEnd_ = std::min<std::int64_t>(size, window_);
    log("read " + std::to_string(windowEnd_));
    std::int64_t p = 3;
    while (p <= size - 1) {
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
          if (p >= size) following = false;
          // A load at the very end would read nothing; the scanner leaves it out.
          if (p == windowEnd_ && p < size) load(p);
        }
      }
      ++p;
    }
    log("release");
    log("finished " + std::to_string(count_));
    log("close in");
    return result_;
  }

 private:
  void log(std::string entry) { result_.log.push_back(std::move(entry)); }

  bool matches(std::int64_t p, const std::uint8_t (&marker)[4]) const {
    for (int i = 0; i < 4; ++i) {
      if (in_[static_cast<std::size_t>(p - 3 + i)] != marker[i]) return false;
    }
    return true;
  }

  void load(std::int64_t base) {
    windowEnd_ = std::min<std::int64_t>(base + static_cast<std::int64_t>(window_),
                                        static_cast<std::int64_t>(in_.size()));
    log("seek " + std::to_string(base));
    log("read " + std::to_string(windowEnd_ - base));
  }

  // Writes the stream whose 0xAE lies at `k`; false when the input ends before it does.
  bool write(std::int64_t k) {
    const std::int64_t end = k + 3;
    const std::int64_t length = end - start_ + 1;
    ++count_;
    log("streamFound " + std::to_string(count_));
    log("seek " + std::to_string(start_));
    log("allocate " + std::to_string(length));
    log("read " + std::to_string(length));
    if (end >= static_cast<std::int64_t>(in_.size())) {
      log("release");  // the stream block
      log("release");  // the window
      result_.failure = "Read beyond end of file";
      return false;
    }
    const std::string name = extract::nameFor({}, count_);
    log("create " + name);
    log("write " + std::to_string(length));
    log("close " + name);
    log("release");
    log("streamWritten " + std::to_string(k));
    result_.outputs[name] = Bytes(in_.begin() + start_, in_.begin() + end + 1);
    return true;
  }

  const Bytes& in_;
  std::size_t window_;
  std::int64_t windowEnd_ = 0;
  std::int64_t start_ = -1;
  std::int64_t count_ = 0;
  ReferenceRun result_;
};

}  // namespace

ReferenceRun referenceScan(const Bytes& input, std::size_t window) {
  return Walk(input, window).run();
}

}  // namespace testing_support
