#include "lzma_alone.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace extract {
namespace {

std::uint32_t dictionaryOf(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[1] | p[2] << 8 | p[3] << 16) |
         static_cast<std::uint32_t>(p[4]) << 24;
}

// Whether the properties byte is one liblzma takes: below 225, and lc + lp at most 4.
bool propertiesValid(std::uint8_t byte) {
  if (byte >= 225) return false;
  const int lc = byte % 9;
  const int lp = byte / 9 % 5;
  return lc + lp <= 4;
}

bool dictionaryPlausible(std::uint32_t size) {
  if (size < 4096) return false;
  // 2^n, or 2^n + 2^(n-1): a power of two once its lowest bit is cleared, with that bit the
  // next below it or none.
  const std::uint32_t low = size & (~size + 1);
  const std::uint32_t rest = size - low;
  return rest == 0 || rest == low << 1;
}

// The range coder's first five bytes at `p`: a 0, then its first code, which is never 0 in
// a stream an encoder wrote (its first symbols would all be the likeliest), while code 0
// over a run of zeros decodes zeros without end, some 40 for each byte.
bool coderPlausible(const std::uint8_t* p) { return p[0] == 0 && (p[1] | p[2] | p[3] | p[4]) != 0; }

// The uncompressed size in the 8 bytes at `p`: unknown (all FF) or below 2^40.
bool sizePlausible(const std::uint8_t* p) {
  if (std::all_of(p, p + 8, [](std::uint8_t b) { return b == 0xff; })) return true;
  return p[5] == 0 && p[6] == 0 && p[7] == 0;
}

class LzmaAloneCodec final : public StreamCodec {
 public:
  explicit LzmaAloneCodec(std::uint64_t memory) : memory_(memory) {}
  ~LzmaAloneCodec() override {
    if (ready_) lzma_end(&stream_);
  }
  LzmaAloneCodec(const LzmaAloneCodec&) = delete;
  LzmaAloneCodec& operator=(const LzmaAloneCodec&) = delete;

  Step decode(const std::uint8_t* data, std::size_t& in, std::uint8_t* to,
              std::size_t& out) override {
    if (!ready_) {
      const std::size_t take = std::min(in, sizeof header_ - held_);
      std::memcpy(header_ + held_, data, take);
      held_ += take;
      in = take;
      std::size_t room = out;
      out = 0;
      if (held_ < sizeof header_) return Step::kMore;
      if (!propertiesValid(header_[0]) || !dictionaryPlausible(dictionaryOf(header_)) ||
          !sizePlausible(header_ + 5) || !coderPlausible(header_ + kLzmaAloneHeader)) {
        return Step::kFailed;
      }
      if (dictionaryOf(header_) > memory_) {
        needed_ = dictionaryOf(header_);
        return Step::kPassedOver;
      }
      stream_ = LZMA_STREAM_INIT;
      // The decoder's own state beside the dictionary, as for xz.
      const lzma_ret init = lzma_alone_decoder(&stream_, memory_ + (1 << 20));
      if (init == LZMA_MEM_ERROR) throw std::bad_alloc();
      if (init != LZMA_OK) return Step::kFailed;
      ready_ = true;
      // The bytes held go to liblzma first, all of them (the header in one call, the coder's
      // bytes in the next), and the first bytes of the stream may come of them.
      for (std::size_t fed = 0; fed < sizeof header_;) {
        std::size_t headerIn = sizeof header_ - fed;
        std::size_t given = room - out;
        const Step step = call(header_ + fed, headerIn, to + out, given);
        fed += headerIn;
        out += given;
        if (step != Step::kMore) return step;
        if (headerIn == 0 && given == 0) return Step::kFailed;
      }
      return Step::kMore;
    }
    return call(data, in, to, out);
  }

 private:
  Step call(const std::uint8_t* data, std::size_t& in, std::uint8_t* to, std::size_t& out) {
    stream_.next_in = data;
    stream_.avail_in = in;
    stream_.next_out = to;
    stream_.avail_out = out;
    const lzma_ret result = lzma_code(&stream_, LZMA_RUN);
    in -= stream_.avail_in;
    out -= stream_.avail_out;
    if (result == LZMA_STREAM_END) return Step::kEnded;
    if (result == LZMA_OK || result == LZMA_BUF_ERROR) return Step::kMore;
    if (result == LZMA_MEM_ERROR) throw std::bad_alloc();
    if (result == LZMA_MEMLIMIT_ERROR) {
      needed_ = lzma_memusage(&stream_);
      return Step::kPassedOver;
    }
    return Step::kFailed;
  }

  const std::uint64_t memory_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ready_ = false;
  std::uint8_t header_[kLzmaAloneHeader + 5] = {};  // and the range coder's first bytes
  std::size_t held_ = 0;
};

}  // namespace

bool lzmaAloneStart(const std::uint8_t* p) {
  return propertiesValid(p[0]) && dictionaryPlausible(dictionaryOf(p));
}

bool lzmaAlonePlausible(const std::uint8_t* p, std::size_t count) {
  if (count >= kLzmaAloneHeader && !sizePlausible(p + 5)) return false;
  if (count > kLzmaAloneHeader && p[kLzmaAloneHeader] != 0) return false;
  if (count >= kLzmaAloneHeader + 5 && !coderPlausible(p + kLzmaAloneHeader)) return false;
  return true;
}

std::unique_ptr<StreamCodec> lzmaAloneCodec(std::uint64_t memory) {
  return std::make_unique<LzmaAloneCodec>(memory);
}

}  // namespace extract
