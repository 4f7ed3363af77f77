/*
 * Walks the input with one position `p`, the last byte of a possible four-byte marker, and records
 * the reports and outputs a scan should give. Outside a stream it looks for the start marker,
 * inside one only for the end marker. Windows affect nothing but the "scanned" reports, since
 * matching reads the whole input directly.
 */
#include "reference_scan.h"

#include <algorithm>
#include <cstdint>

#include "extract/naming.h"

namespace testing_support {
namespace {

constexpr std::uint8_t kStart[4] = {0x89, 'P', 'N', 'G'};
constexpr std::uint8_t kEnd[4] = {'E', 'N', 'D', 0xAE};

class Walk {
 public:
  // A window is at least 4 bytes: the walk starts at 3 and spots a window's end by equality, so a
  // smaller one would be stepped over. `input` is kept by reference and must outlive the Walk.
  Walk(const Bytes& input, const extract::ScanSizes& sizes)
      : in_(input),
        size_(static_cast<std::int64_t>(input.size())),
        window_(static_cast<std::int64_t>(std::max<std::size_t>(sizes.window, 4))) {}

  ReferenceRun run() {
    log("sizeKnown " + std::to_string(size_));
    log("countReset");
    load(0);
    std::int64_t p = 3;
    while (p <= size_ - 1) {
      if (p == windowEnd_) load(p);
      if (matches(p, kStart)) {
        start_ = p - 3;
        bool following = true;
        while (following) {
          if (matches(p, kEnd)) {
            // A cut-off end ends the run at once, without the closing "scanned" and "finished".
            if (!write(p)) return result_;
            following = false;
          }
          ++p;
          if (p >= size_) following = false;
          // A window at the very end would hold nothing; the scanner reports none.
          if (p == windowEnd_ && p < size_) load(p);
        }
      }
      ++p;
    }
    // load() reports only the window before the new one, so the last is reported here. Ten bytes
    // with a window of 4 give 4, 8 and 10.
    log("scanned " + std::to_string(windowEnd_));
    log("finished " + std::to_string(count_));
    return result_;
  }

 private:
  void log(std::string entry) { result_.reports.push_back(std::move(entry)); }

  bool matches(std::int64_t p, const std::uint8_t (&marker)[4]) const {
    for (int i = 0; i < 4; ++i) {
      if (in_[static_cast<std::size_t>(p - 3 + i)] != marker[i]) return false;
    }
    return true;
  }

  // The window from `base`; the window before it is reported scanned.
  void load(std::int64_t base) {
    if (base > 0) log("scanned " + std::to_string(windowEnd_));
    windowEnd_ = std::min(base + window_, size_);
  }

  // Writes the stream whose 0xAE lies at `k`; false when the input ends before it does.
  bool write(std::int64_t k) {
    // Three CRC bytes follow 0xAE: in 24 bytes, k = 20 is the last that fits. The count and
    // "streamFound" come first, so a failing stream is still reported as found.
    const std::int64_t last = k + 3;
    ++count_;
    log("streamFound " + std::to_string(count_));
    const std::string name = extract::nameFor({}, count_);
    if (last >= size_) {
      result_.failure = "Read beyond end of file";
      return false;
    }
    log("streamWritten " + std::to_string(k));
    result_.outputs[name] = Bytes(in_.begin() + start_, in_.begin() + last + 1);
    return true;
  }

  const Bytes& in_;
  const std::int64_t size_;
  const std::int64_t window_;
  std::int64_t windowEnd_ = 0;
  std::int64_t start_ = -1;
  std::int64_t count_ = 0;
  ReferenceRun result_;
};

}  // namespace

ReferenceRun referenceScan(const Bytes& input, const extract::ScanSizes& sizes) {
  return Walk(input, sizes).run();
}

}  // namespace testing_support
