#include "bzip2_stream.h"

#if defined(_WIN32)
// bzlib.h includes windows.h there, whose min and max would hide std::min.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#endif
#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace extract {
namespace {

// libbz2's own state beside a block's: its tables of codes and selectors.
constexpr std::uint64_t kBzip2State = 64 * 1024;

class Bzip2Codec final : public StreamCodec {
 public:
  explicit Bzip2Codec(std::uint64_t memory) : memory_(memory) {}
  ~Bzip2Codec() override {
    if (ready_) BZ2_bzDecompressEnd(&stream_);
  }
  Bzip2Codec(const Bzip2Codec&) = delete;
  Bzip2Codec& operator=(const Bzip2Codec&) = delete;

  Step decode(const std::uint8_t* data, std::size_t& in, std::uint8_t* to,
              std::size_t& out) override {
    if (!ready_) {
      // The first four bytes, "BZh" and the level, say what memory the stream needs.
      const std::size_t take = std::min(in, sizeof head_ - held_);
      std::memcpy(head_ + held_, data, take);
      held_ += take;
      in = take;
      std::size_t room = out;
      out = 0;
      if (held_ < sizeof head_) return Step::kMore;
      if (std::memcmp(head_, "BZh", 3) != 0 || head_[3] < '1' || head_[3] > '9') {
        return Step::kFailed;
      }
      const int level = head_[3] - '0';
      bool small = false;
      if (bzip2Memory(level, false) > memory_) {
        small = true;
        if (bzip2Memory(level, true) > memory_) {
          needed_ = bzip2Memory(level, true);
          return Step::kPassedOver;
        }
      }
      std::memset(&stream_, 0, sizeof stream_);
      if (BZ2_bzDecompressInit(&stream_, 0, small ? 1 : 0) != BZ_OK) throw std::bad_alloc();
      ready_ = true;
      // The held bytes go to libbz2 first, all of them: they give nothing of themselves.
      std::size_t headIn = sizeof head_;
      const Step step = call(head_, headIn, to, room);
      if (headIn != sizeof head_ || room != 0) return Step::kFailed;
      return step == Step::kEnded ? Step::kFailed : step;
    }
    return call(data, in, to, out);
  }

 private:
  Step call(const std::uint8_t* data, std::size_t& in, std::uint8_t* to, std::size_t& out) {
    const std::size_t inMost = std::min<std::size_t>(in, 1u << 30);
    const std::size_t outMost = std::min<std::size_t>(out, 1u << 30);
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    stream_.avail_in = static_cast<unsigned>(inMost);
    stream_.next_out = reinterpret_cast<char*>(to);
    stream_.avail_out = static_cast<unsigned>(outMost);
    const int result = BZ2_bzDecompress(&stream_);
    in = inMost - stream_.avail_in;
    out = outMost - stream_.avail_out;
    if (result == BZ_STREAM_END) return Step::kEnded;
    if (result == BZ_OK) return Step::kMore;
    if (result == BZ_MEM_ERROR) throw std::bad_alloc();
    return Step::kFailed;
  }

  const std::uint64_t memory_;
  bz_stream stream_{};
  bool ready_ = false;
  std::uint8_t head_[4] = {};
  std::size_t held_ = 0;
};

}  // namespace

bool bzip2Header(const std::uint8_t* p) {
  static constexpr std::uint8_t kBlock[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  static constexpr std::uint8_t kEnd[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
  return p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '1' && p[3] <= '9' &&
         (std::memcmp(p + 4, kBlock, 6) == 0 || std::memcmp(p + 4, kEnd, 6) == 0);
}

std::uint64_t bzip2Memory(int level, bool small) {
  // A 32-bit entry for each byte of the block, or a 16-bit one and 4 bits.
  const std::uint64_t block = static_cast<std::uint64_t>(level) * 100'000;
  return (small ? block * 5 / 2 : block * 4) + kBzip2State;
}

std::unique_ptr<StreamCodec> bzip2Codec(std::uint64_t memory) {
  return std::make_unique<Bzip2Codec>(memory);
}

}  // namespace extract
