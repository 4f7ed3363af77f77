// A WOFF2 font's brotli stream, found by its header and table directory (container_stream.h).
#include <brotli/decode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "container_stream.h"

namespace extract {
namespace {

constexpr std::size_t kHeader = 48;

std::uint32_t big32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

constexpr std::uint32_t tag(const char (&name)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
         static_cast<unsigned char>(name[3]);
}

// What reading the directory found: it is whole in the bytes, it needs more, or it is none.
enum class Read { kWhole, kMore, kBad };

// Reads the directory's fields in order from bytes that may end too soon.
class Fields {
 public:
  Fields(const std::uint8_t* p, std::size_t count) : p_(p), count_(count) {}
  std::size_t at() const { return at_; }
  Read byte(std::uint32_t& value) {
    if (at_ >= count_) return Read::kMore;
    value = p_[at_++];
    return Read::kWhole;
  }
  Read word(std::uint32_t& value) {
    if (count_ - at_ < 4) return Read::kMore;
    value = big32(p_ + at_);
    at_ += 4;
    return Read::kWhole;
  }
  // UIntBase128: up to 5 bytes of 7 bits, the first not 0x80, the value within 32 bits.
  Read base128(std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 5; ++i) {
      if (at_ >= count_) return Read::kMore;
      const std::uint8_t b = p_[at_++];
      if (i == 0 && b == 0x80) return Read::kBad;
      if ((value & 0xfe000000u) != 0) return Read::kBad;
      value = value << 7 | (b & 0x7f);
      if ((b & 0x80) == 0) return Read::kWhole;
    }
    return Read::kBad;
  }
  // 255UInt16: a byte below 253, 253 and a u16, 254 and a byte plus 506, 255 and a byte
  // plus 253.
  Read short255(std::uint32_t& value) {
    std::uint32_t code = 0;
    if (const Read r = byte(code); r != Read::kWhole) return r;
    std::uint32_t more = 0;
    if (code == 253) {
      if (count_ - at_ < 2) return Read::kMore;
      value = static_cast<std::uint32_t>(p_[at_] << 8 | p_[at_ + 1]);
      at_ += 2;
      return Read::kWhole;
    }
    if (code < 253) {
      value = code;
      return Read::kWhole;
    }
    if (const Read r = byte(more); r != Read::kWhole) return r;
    value = more + (code == 254 ? 506 : 253);
    return Read::kWhole;
  }

 private:
  const std::uint8_t* p_;
  std::size_t count_;
  std::size_t at_ = 0;
};

#define RD_READ(call)                               \
  do {                                              \
    if (const Read r = (call); r != Read::kWhole) { \
      return r;                                     \
    }                                               \
  } while (false)

// The header and directories in the `count` bytes at `p`: where the brotli stream begins,
// and how many bytes the tables come to in it. A directory that names a known table twice,
// names a table by a tag that is not printable, or whose tables do not fit the font they
// make (its sfnt directory and tables within totalSfntSize) is none: so a false start
// fails within a few entries, as the entries of a run of false headers soon repeat.
Read readDirectory(const std::uint8_t* p, std::size_t count, std::size_t& streamAt,
                   std::uint64_t& tablesLength) {
  if (count < kHeader) return Read::kMore;
  const std::uint32_t flavor = big32(p + 4);
  const std::uint32_t tables = static_cast<std::uint32_t>(p[12] << 8 | p[13]);
  const std::uint64_t sfntSize = big32(p + 16);
  std::uint64_t sfntTaken = 12 + 16 * std::uint64_t{tables};
  if (sfntTaken > sfntSize) return Read::kBad;
  Fields fields(p + kHeader, count - kHeader);
  tablesLength = 0;
  std::uint64_t known = 0;  // the known tags named so far, by their indices
  for (std::uint32_t i = 0; i < tables; ++i) {
    std::uint32_t flags = 0;
    RD_READ(fields.byte(flags));
    std::uint32_t name = 0;
    if ((flags & 63) == 63) {
      RD_READ(fields.word(name));
      for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t c = name >> shift & 0xff;
        if (c < 0x20 || c > 0x7e) return Read::kBad;
      }
    } else {
      if ((known >> (flags & 63) & 1) != 0) return Read::kBad;
      known |= std::uint64_t{1} << (flags & 63);
    }
    std::uint32_t original = 0;
    RD_READ(fields.base128(original));
    sfntTaken += original;
    if (sfntTaken > sfntSize) return Read::kBad;
    // glyf and loca (known tags 10 and 11) are transformed by version 0, the others by
    // any version but 0.
    const bool glyfOrLoca =
        (flags & 63) == 10 || (flags & 63) == 11 || name == tag("glyf") || name == tag("loca");
    const std::uint32_t version = flags >> 6;
    std::uint32_t length = original;
    if (glyfOrLoca ? version == 0 : version != 0) RD_READ(fields.base128(length));
    tablesLength += length;
  }
  if (flavor == tag("ttcf")) {
    std::uint32_t version = 0;
    RD_READ(fields.word(version));
    if (version != 0x00010000 && version != 0x00020000) return Read::kBad;
    std::uint32_t fonts = 0;
    RD_READ(fields.short255(fonts));
    for (std::uint32_t font = 0; font < fonts; ++font) {
      std::uint32_t count = 0;
      std::uint32_t fontFlavor = 0;
      RD_READ(fields.short255(count));
      RD_READ(fields.word(fontFlavor));
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t index = 0;
        RD_READ(fields.short255(index));
        if (index >= tables) return Read::kBad;
      }
    }
  }
  streamAt = kHeader + fields.at();
  return Read::kWhole;
}

#undef RD_READ

// Counts what brotli takes against the bound: each block carries its size in front of it.
struct Allocations {
  std::uint64_t most = 0;
  std::uint64_t held = 0;
  std::uint64_t refused = 0;  // the size asked for when the bound refused it
  static constexpr std::size_t kFront = alignof(std::max_align_t);

  static void* take(void* opaque, std::size_t size) {
    auto& self = *static_cast<Allocations*>(opaque);
    if (self.held + size > self.most) {
      self.refused = self.held + size;
      return nullptr;
    }
    auto* block = static_cast<std::uint8_t*>(std::malloc(size + kFront));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    self.held += size;
    return block + kFront;
  }
  static void give(void* opaque, void* address) {
    if (address == nullptr) return;
    auto& self = *static_cast<Allocations*>(opaque);
    std::uint8_t* block = static_cast<std::uint8_t*>(address) - kFront;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    self.held -= size;
    std::free(block);
  }
};

class Woff2Stream final : public StreamCodec {
 public:
  explicit Woff2Stream(std::uint64_t memory) {
    // The decoder's own state (some 100 KiB of tables) beside the window.
    allocations_.most = memory + (1 << 20);
    brotli_ = BrotliDecoderCreateInstance(&Allocations::take, &Allocations::give, &allocations_);
    if (brotli_ == nullptr) throw std::bad_alloc();
  }
  ~Woff2Stream() override { BrotliDecoderDestroyInstance(brotli_); }
  Woff2Stream(const Woff2Stream&) = delete;
  Woff2Stream& operator=(const Woff2Stream&) = delete;

  Step decode(const std::uint8_t* data, std::size_t& in, std::uint8_t* to,
              std::size_t& out) override {
    std::size_t used = 0;
    if (!directoryRead_) {
      // The directory's bytes, held while they come in pieces.
      const bool held = !directory_.empty() || in < kMostWoff2Directory;
      std::size_t streamAt = 0;
      Read read = Read::kMore;
      if (held) {
        const std::size_t more = std::min(in, kMostWoff2Directory - directory_.size());
        const std::size_t before = directory_.size();
        directory_.insert(directory_.end(), data, data + more);
        read = readDirectory(directory_.data(), directory_.size(), streamAt, tablesLength_);
        if (read == Read::kMore && directory_.size() == kMostWoff2Directory) {
          why_ = "its table directory passes " + std::to_string(kMostWoff2Directory) + " bytes";
          return passOver(in, out);
        }
        if (read == Read::kBad) return fail(in, out);
        if (read == Read::kMore) {
          out = 0;
          return Step::kMore;
        }
        // The stream's first bytes came with the directory: they are given to brotli from
        // the caller's bytes, where they lie after the directory's.
        used = streamAt - before;
        compressedLeft_ = big32(directory_.data() + 20);
        directory_ = {};
      } else {
        read = readDirectory(data, in, streamAt, tablesLength_);
        if (read == Read::kMore) {
          why_ = "its table directory passes " + std::to_string(kMostWoff2Directory) + " bytes";
          return passOver(in, out);
        }
        if (read == Read::kBad) return fail(in, out);
        used = streamAt;
        compressedLeft_ = big32(data + 20);
      }
      directoryRead_ = true;
    }
    return decode(data, used, in, to, out);
  }

 private:
  Step fail(std::size_t& in, std::size_t& out) {
    in = out = 0;
    return Step::kFailed;
  }
  Step passOver(std::size_t& in, std::size_t& out) {
    in = out = 0;
    return Step::kPassedOver;
  }

  Step decode(const std::uint8_t* data, std::size_t used, std::size_t& in, std::uint8_t* to,
              std::size_t& out) {
    std::size_t available = std::min<std::uint64_t>(in - used, compressedLeft_);
    const std::uint8_t* next = data + used;
    // A byte of room beyond the tables' lengths, so that a stream giving more is seen.
    const std::uint64_t room = tablesLength_ - given_ + 1;
    std::size_t room_out = static_cast<std::size_t>(std::min<std::uint64_t>(out, room));
    std::uint8_t* into = to;
    const std::size_t before = available;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(brotli_, &available, &next, &room_out, &into, nullptr);
    const std::size_t took = before - available;
    const auto gave = static_cast<std::size_t>(into - to);
    compressedLeft_ -= took;
    given_ += gave;
    in = used + took;
    out = gave;
    if (given_ > tablesLength_) return Step::kFailed;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return Step::kEnded;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return compressedLeft_ == 0 ? Step::kFailed : Step::kMore;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        return Step::kMore;
      case BROTLI_DECODER_RESULT_ERROR:
        break;
    }
    const int code = BrotliDecoderGetErrorCode(brotli_);
    if (code >= BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES &&
        code <= BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES && allocations_.refused > 0) {
      needed_ = allocations_.refused;
      return Step::kPassedOver;
    }
    return Step::kFailed;
  }

  Allocations allocations_;
  BrotliDecoderState* brotli_ = nullptr;
  bool directoryRead_ = false;
  std::vector<std::uint8_t> directory_;
  std::uint64_t tablesLength_ = 0;
  std::uint64_t compressedLeft_ = 0;
  std::uint64_t given_ = 0;
};

}  // namespace

bool woff2Signature(const std::uint8_t* p) {
  if (std::memcmp(p, "wOF2", 4) != 0) return false;
  const std::uint32_t flavor = big32(p + 4);
  return flavor == 0x00010000 || flavor == tag("OTTO") || flavor == tag("true") ||
         flavor == tag("ttcf");
}

bool woff2Plausible(const std::uint8_t* p, std::size_t count, std::uint64_t /*left*/) {
  if (count < 24) return true;
  const std::uint32_t length = big32(p + 8);
  const std::uint32_t tables = static_cast<std::uint32_t>(p[12] << 8 | p[13]);
  const std::uint32_t reserved = static_cast<std::uint32_t>(p[14] << 8 | p[15]);
  const std::uint32_t compressed = big32(p + 20);
  return tables > 0 && reserved == 0 && compressed > 0 &&
         std::uint64_t{compressed} + kHeader <= length;
}

std::unique_ptr<StreamCodec> woff2Stream(std::uint64_t memory) {
  return std::make_unique<Woff2Stream>(memory);
}

}  // namespace extract
