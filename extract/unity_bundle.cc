// A Unity bundle's blocks, found by its header and block table (container_stream.h).
#include <lz4.h>
#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "container_stream.h"

namespace extract {
namespace {

constexpr std::size_t kMostVersionText = 64;
// "UnityFS\0", the format version, two version strings, then the sizes and the flags.
constexpr std::size_t kMostHeader = 8 + 4 + 2 * (kMostVersionText + 1) + 8 + 4 + 4 + 4;
constexpr std::uint32_t kCompression = 0x3f;
constexpr std::uint32_t kTableAtEnd = 0x80;
constexpr std::uint32_t kPadAfterTable = 0x200;
// Combined table and directory (0x40), the old web plugin's (0x100).
constexpr std::uint32_t kKnownFlags = kCompression | 0x40 | kTableAtEnd | 0x100 | kPadAfterTable;
constexpr std::size_t kTableHead = 16 + 4;  // the hash and the count of blocks
constexpr std::size_t kBlockEntry = 4 + 4 + 2;
constexpr std::size_t kLzmaProperties = 5;
constexpr std::size_t kMostLz4Compressed = LZ4_COMPRESSBOUND(kMostUnityLz4Block);

std::uint64_t big(const std::uint8_t* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
  return value;
}

struct Header {
  std::size_t length = 0;  // up to the flags' end
  std::uint32_t version = 0;
  std::uint64_t size = 0;
  std::uint32_t tableCompressed = 0;
  std::uint32_t tableSize = 0;
  std::uint32_t flags = 0;
  // Where the block table begins, from the bundle's start (the header padded from version 7).
  std::uint64_t tableAt() const { return version >= 7 ? (length + 15) / 16 * 16 : length; }
};

enum class Read { kWhole, kMore, kBad };

// The header in the `count` bytes at `p`.
Read readHeader(const std::uint8_t* p, std::size_t count, Header& header) {
  if (count < 12) return Read::kMore;
  if (std::memcmp(p, "UnityFS\0", 8) != 0) return Read::kBad;
  header.version = static_cast<std::uint32_t>(big(p + 8, 4));
  if (header.version < 6 || header.version > 8) return Read::kBad;
  std::size_t at = 12;
  for (int text = 0; text < 2; ++text) {
    for (std::size_t i = 0;; ++i) {
      if (i > kMostVersionText) return Read::kBad;
      if (at + i >= count) return Read::kMore;
      const std::uint8_t c = p[at + i];
      if (c == 0) {
        at += i + 1;
        break;
      }
      if (c < 0x20 || c > 0x7e) return Read::kBad;
    }
  }
  if (count < at + 20) return Read::kMore;
  header.size = big(p + at, 8);
  header.tableCompressed = static_cast<std::uint32_t>(big(p + at + 8, 4));
  header.tableSize = static_cast<std::uint32_t>(big(p + at + 12, 4));
  header.flags = static_cast<std::uint32_t>(big(p + at + 16, 4));
  header.length = at + 20;
  if ((header.flags & ~kKnownFlags) != 0 || (header.flags & kCompression) > 3) return Read::kBad;
  if (header.tableSize < kTableHead + 4 || header.tableCompressed == 0) return Read::kBad;
  if (header.size < header.length + header.tableCompressed) return Read::kBad;
  return Read::kWhole;
}

// The first `want` bytes that the LZ4 block at `p` gives, of the `have` bytes there are:
// 1 when they are in `to`, 0 when the bytes end first, -1 when they are no LZ4 block.
int lz4Head(const std::uint8_t* p, std::size_t have, std::uint8_t* to, std::size_t want) {
  std::size_t i = 0;
  std::size_t given = 0;
  const auto length = [&](std::size_t& value) {
    if (value != 15) return true;
    for (;;) {
      if (i >= have) return false;
      const std::uint8_t b = p[i++];
      value += b;
      if (b != 255) return true;
    }
  };
  while (given < want) {
    if (i >= have) return 0;
    const std::uint8_t token = p[i++];
    std::size_t literals = token >> 4;
    if (!length(literals)) return 0;
    for (std::size_t k = 0; k < literals && given < want; ++k) {
      if (i + k >= have) return 0;
      to[given++] = p[i + k];
    }
    if (given >= want) return 1;
    i += literals;
    if (i + 2 > have) return 0;
    const std::size_t offset = static_cast<std::size_t>(p[i] | p[i + 1] << 8);
    i += 2;
    if (offset == 0 || offset > given) return -1;
    std::size_t match = token & 15;
    if (!length(match)) return 0;
    for (std::size_t k = 0; k < match + 4 && given < want; ++k, ++given) {
      to[given] = to[given - offset];
    }
  }
  return 1;
}

// Follows the sequences of an LZ4 block of `size` bytes as its compressed bytes come, so
// that bytes that are none fail as soon as they show it (a match reaching back past what
// the block gave, or beyond its size), not once the whole block is held: a false start
// costs a few bytes, not a block's.
class Lz4Check {
 public:
  explicit Lz4Check(std::uint64_t size = 0) : size_(size) {}
  // False once the bytes so far can be no LZ4 block of its size.
  bool feed(const std::uint8_t* p, std::size_t count) {
    for (std::size_t i = 0; i < count;) {
      switch (state_) {
        case State::kToken:
          token_ = p[i++];
          length_ = token_ >> 4;
          state_ = length_ == 15 ? State::kLiteralLength : State::kLiterals;
          break;
        case State::kLiteralLength:
          length_ += p[i];
          if (p[i++] != 255) state_ = State::kLiterals;
          break;
        case State::kLiterals: {
          const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(length_, count - i));
          i += k;
          length_ -= k;
          given_ += k;
          if (length_ == 0) state_ = State::kOffset;
          break;
        }
        case State::kOffset:
          offset_ = p[i++];
          state_ = State::kOffsetHigh;
          break;
        case State::kOffsetHigh:
          offset_ |= static_cast<std::uint32_t>(p[i++]) << 8;
          if (offset_ == 0 || offset_ > given_) return false;
          length_ = token_ & 15;
          state_ = length_ == 15 ? State::kMatchLength : State::kToken;
          if (state_ == State::kToken) given_ += length_ + 4;
          break;
        case State::kMatchLength:
          length_ += p[i];
          if (p[i++] != 255) {
            given_ += length_ + 4;
            state_ = State::kToken;
          }
          break;
      }
      if (given_ > size_) return false;
    }
    return true;
  }

 private:
  enum class State { kToken, kLiteralLength, kLiterals, kOffset, kOffsetHigh, kMatchLength };
  std::uint64_t size_;
  State state_ = State::kToken;
  std::uint8_t token_ = 0;
  std::uint64_t length_ = 0;
  std::uint32_t offset_ = 0;
  std::uint64_t given_ = 0;
};

// Whether the first bytes of a block table, decompressed, may be one: a count of blocks the
// table's size can hold, the first block of a known compression.
bool tableHeadPlausible(const std::uint8_t* head, std::uint32_t tableSize) {
  const auto count = static_cast<std::int32_t>(big(head + 16, 4));
  if (count < 0 || static_cast<std::uint64_t>(count) * kBlockEntry + kTableHead + 4 > tableSize) {
    return false;
  }
  return count == 0 || (big(head + kTableHead + 8, 2) & kCompression) <= 3;
}

// A raw LZMA1 decoder of Unity's: its 5 bytes of properties at `properties`; false when they
// are none, with `dictionary` set to what their dictionary needs.
bool lzmaRaw(lzma_stream& stream, const std::uint8_t* properties, std::uint64_t memory,
             std::uint64_t& dictionary, bool& tooLarge) {
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  tooLarge = false;
  if (lzma_properties_decode(&filters[0], nullptr, properties, kLzmaProperties) != LZMA_OK) {
    return false;
  }
  dictionary = static_cast<lzma_options_lzma*>(filters[0].options)->dict_size;
  bool ready = false;
  if (dictionary > memory) {
    tooLarge = true;
  } else {
    stream = LZMA_STREAM_INIT;
    const lzma_ret result = lzma_raw_decoder(&stream, filters);
    if (result == LZMA_MEM_ERROR) {
      std::free(filters[0].options);
      throw std::bad_alloc();
    }
    ready = result == LZMA_OK;
  }
  std::free(filters[0].options);
  return ready;
}

class UnityStream final : public StreamCodec {
 public:
  explicit UnityStream(std::uint64_t memory) : memory_(memory) {}
  ~UnityStream() override { endLzma(); }
  UnityStream(const UnityStream&) = delete;
  UnityStream& operator=(const UnityStream&) = delete;

  Step decode(const std::uint8_t* data, std::size_t& in, std::uint8_t* to,
              std::size_t& out) override {
    data_ = data;
    count_ = in;
    used_ = 0;
    to_ = to;
    room_ = out;
    given_ = 0;
    Step result = Step::kMore;
    while (result == Step::kMore) {
      const std::size_t before = used_ + given_;
      result = advance();
      if (result == Step::kMore && used_ + given_ == before && !phaseChanged_) break;
      phaseChanged_ = false;
    }
    in = used_;
    out = given_;
    return result;
  }

 private:
  enum class Phase { kHeader, kPadding, kTable, kBlocks };
  struct Block {
    std::uint32_t size;
    std::uint32_t compressed;
    std::uint32_t compression;
  };

  // One piece of work in the phase at hand.
  Step advance() {
    switch (phase_) {
      case Phase::kHeader:
        return readHeaderBytes();
      case Phase::kPadding: {
        const std::size_t skip =
            static_cast<std::size_t>(std::min<std::uint64_t>(padTo_ - taken_, count_ - used_));
        take(skip);
        if (taken_ == padTo_) enter(afterPadding_);
        return Step::kMore;
      }
      case Phase::kTable:
        return readTable();
      case Phase::kBlocks:
        return blockBytes();
    }
    return Step::kFailed;
  }

  void enter(Phase phase) {
    phase_ = phase;
    phaseChanged_ = true;
  }
  void take(std::size_t count) {
    used_ += count;
    taken_ += count;
  }
  // Appends to `held_` up to `wanted` bytes in all from the caller's; false when they are an
  // LZ4 block's (`lz4`) and cannot be one.
  bool gather(std::size_t wanted, bool lz4 = false) {
    const std::size_t more = std::min(wanted - held_.size(), count_ - used_);
    if (lz4 && !lz4Check_.feed(data_ + used_, more)) return false;
    held_.insert(held_.end(), data_ + used_, data_ + used_ + more);
    take(more);
    return true;
  }
  void padTo(std::uint64_t at, Phase next) {
    padTo_ = at;
    afterPadding_ = next;
    enter(Phase::kPadding);
  }
  Step passOver(std::string why) {
    why_ = std::move(why);
    return Step::kPassedOver;
  }

  Step readHeaderBytes() {
    // Held in `held_`: only the header's own bytes are taken.
    const std::size_t before = held_.size();
    const std::size_t more = std::min(kMostHeader - before, count_ - used_);
    held_.insert(held_.end(), data_ + used_, data_ + used_ + more);
    const Read read = readHeader(held_.data(), held_.size(), header_);
    if (read == Read::kBad) return Step::kFailed;
    if (read == Read::kMore) {
      take(more);
      return Step::kMore;
    }
    take(header_.length - before);
    held_.clear();
    lz4Check_ = Lz4Check(header_.tableSize);
    if ((header_.flags & kTableAtEnd) != 0) return passOver("its block table lies at its end");
    if (header_.tableSize > kMostUnityTable || header_.tableCompressed > kMostUnityTable) {
      return passOver("its block table passes " + std::to_string(kMostUnityTable) + " bytes");
    }
    padTo(header_.tableAt(), Phase::kTable);
    return Step::kMore;
  }

  Step readTable() {
    if (!gather(header_.tableCompressed, (header_.flags & kCompression) >= 2)) return Step::kFailed;
    if (held_.size() < header_.tableCompressed) return Step::kMore;
    std::vector<std::uint8_t> table;
    if (const Step decoded = decompressTable(table); decoded != Step::kMore) return decoded;
    held_ = {};
    const auto count = static_cast<std::int32_t>(big(table.data() + 16, 4));
    if (count < 0 ||
        static_cast<std::uint64_t>(count) * kBlockEntry + kTableHead + 4 > table.size()) {
      return Step::kFailed;
    }
    blocks_.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint8_t* entry = table.data() + kTableHead + static_cast<std::size_t>(i) * 10;
      const Block block = {static_cast<std::uint32_t>(big(entry, 4)),
                           static_cast<std::uint32_t>(big(entry + 4, 4)),
                           static_cast<std::uint32_t>(big(entry + 8, 2)) & kCompression};
      if (block.compression > 3) return Step::kFailed;
      if (block.compression == 0 && block.size != block.compressed) return Step::kFailed;
      if (block.compression >= 2 &&
          (block.size > kMostUnityLz4Block || block.compressed > kMostLz4Compressed)) {
        return passOver("its LZ4 blocks pass " + std::to_string(kMostUnityLz4Block) + " bytes");
      }
      if (block.compression == 1 && block.compressed < kLzmaProperties) return Step::kFailed;
      blocks_.push_back(block);
    }
    const std::uint64_t blocksAt =
        (header_.flags & kPadAfterTable) != 0 ? (taken_ + 15) / 16 * 16 : taken_;
    padTo(blocksAt, Phase::kBlocks);
    return blocks_.empty() ? Step::kEnded : Step::kMore;
  }

  // The table's bytes in `held_`, decompressed into `table`: kMore when they are.
  Step decompressTable(std::vector<std::uint8_t>& table) {
    const std::size_t size = header_.tableSize;
    switch (header_.flags & kCompression) {
      case 0:
        if (held_.size() != size) return Step::kFailed;
        table = std::move(held_);
        return Step::kMore;
      case 1: {
        if (held_.size() < kLzmaProperties) return Step::kFailed;
        lzma_stream stream;
        std::uint64_t dictionary = 0;
        bool tooLarge = false;
        if (!lzmaRaw(stream, held_.data(), memory_, dictionary, tooLarge)) {
          if (!tooLarge) return Step::kFailed;
          needed_ = dictionary;
          return Step::kPassedOver;
        }
        table.resize(size);
        stream.next_in = held_.data() + kLzmaProperties;
        stream.avail_in = held_.size() - kLzmaProperties;
        stream.next_out = table.data();
        stream.avail_out = size;
        const lzma_ret result = lzma_code(&stream, LZMA_RUN);
        const bool whole = stream.avail_out == 0;
        lzma_end(&stream);
        if (result == LZMA_MEM_ERROR) throw std::bad_alloc();
        return whole && (result == LZMA_OK || result == LZMA_STREAM_END) ? Step::kMore
                                                                         : Step::kFailed;
      }
      default: {
        table.resize(size);
        const int given = LZ4_decompress_safe(
            reinterpret_cast<const char*>(held_.data()), reinterpret_cast<char*>(table.data()),
            static_cast<int>(held_.size()), static_cast<int>(size));
        return given == static_cast<int>(size) ? Step::kMore : Step::kFailed;
      }
    }
  }

  Step blockBytes() {
    const Block& block = blocks_[block_];
    switch (block.compression) {
      case 0: {
        const std::size_t count = std::min(
            {static_cast<std::size_t>(block.size - blockOut_), count_ - used_, room_ - given_});
        std::memcpy(to_ + given_, data_ + used_, count);
        take(count);
        give(count);
        blockIn_ += count;
        break;
      }
      case 1:
        if (const Step step = lzmaBytes(block); step != Step::kMore) return step;
        break;
      default:
        if (const Step step = lz4Bytes(block); step != Step::kMore) return step;
        break;
    }
    if (blockOut_ < block.size) return Step::kMore;
    // The rest of an LZMA block's bytes, where the decoder needed fewer.
    if (blockIn_ < block.compressed) {
      const std::size_t skip = static_cast<std::size_t>(
          std::min<std::uint64_t>(block.compressed - blockIn_, count_ - used_));
      take(skip);
      blockIn_ += skip;
      if (blockIn_ < block.compressed) return Step::kMore;
    }
    endLzma();
    blockIn_ = blockOut_ = 0;
    if (++block_ == blocks_.size()) return Step::kEnded;
    phaseChanged_ = true;
    return Step::kMore;
  }

  void give(std::size_t count) {
    given_ += count;
    blockOut_ += count;
  }

  Step lz4Bytes(const Block& block) {
    if (pending_.empty()) {
      if (held_.empty()) lz4Check_ = Lz4Check(block.size);
      if (!gather(block.compressed, true)) return Step::kFailed;
      blockIn_ = held_.size();
      if (held_.size() < block.compressed) return Step::kMore;
      pending_.resize(block.size);
      const int given = LZ4_decompress_safe(
          reinterpret_cast<const char*>(held_.data()), reinterpret_cast<char*>(pending_.data()),
          static_cast<int>(held_.size()), static_cast<int>(block.size));
      held_.clear();
      if (given != static_cast<int>(block.size)) return Step::kFailed;
      pendingAt_ = 0;
    }
    const std::size_t count = std::min(pending_.size() - pendingAt_, room_ - given_);
    std::memcpy(to_ + given_, pending_.data() + pendingAt_, count);
    pendingAt_ += count;
    give(count);
    if (pendingAt_ == pending_.size()) pending_.clear();
    return Step::kMore;
  }

  Step lzmaBytes(const Block& block) {
    if (!lzmaReady_) {
      gather(kLzmaProperties);
      blockIn_ = held_.size();
      if (held_.size() < kLzmaProperties) return Step::kMore;
      std::uint64_t dictionary = 0;
      bool tooLarge = false;
      const bool ready = lzmaRaw(lzma_, held_.data(), memory_, dictionary, tooLarge);
      held_.clear();
      if (!ready) {
        if (!tooLarge) return Step::kFailed;
        needed_ = dictionary;
        return Step::kPassedOver;
      }
      lzmaReady_ = true;
    }
    lzma_.next_in = data_ + used_;
    lzma_.avail_in = static_cast<std::size_t>(
        std::min<std::uint64_t>(count_ - used_, block.compressed - blockIn_));
    lzma_.next_out = to_ + given_;
    lzma_.avail_out =
        static_cast<std::size_t>(std::min<std::uint64_t>(room_ - given_, block.size - blockOut_));
    const std::size_t inBefore = lzma_.avail_in;
    const std::size_t outBefore = lzma_.avail_out;
    const lzma_ret result = lzma_code(&lzma_, LZMA_RUN);
    const std::size_t took = inBefore - lzma_.avail_in;
    take(took);
    blockIn_ += took;
    give(outBefore - lzma_.avail_out);
    if (result == LZMA_MEM_ERROR) throw std::bad_alloc();
    if (result != LZMA_OK && result != LZMA_STREAM_END && result != LZMA_BUF_ERROR) {
      return Step::kFailed;
    }
    // Its end mark, or all its bytes taken and nothing more coming out, before all it holds.
    if (blockOut_ < block.size &&
        (result == LZMA_STREAM_END || (blockIn_ == block.compressed && took == 0 &&
                                       outBefore == lzma_.avail_out && outBefore > 0))) {
      return Step::kFailed;
    }
    return Step::kMore;
  }

  void endLzma() {
    if (lzmaReady_) lzma_end(&lzma_);
    lzmaReady_ = false;
  }

  const std::uint64_t memory_;
  Phase phase_ = Phase::kHeader;
  bool phaseChanged_ = false;
  Header header_;
  std::uint64_t taken_ = 0;  // the bundle's bytes taken so far
  std::uint64_t padTo_ = 0;
  Phase afterPadding_ = Phase::kTable;
  std::vector<std::uint8_t> held_;  // the header, the table or an LZ4 block, until whole
  std::vector<Block> blocks_;
  std::size_t block_ = 0;
  std::uint64_t blockIn_ = 0;          // the block's compressed bytes taken
  std::uint64_t blockOut_ = 0;         // the bytes it gave
  Lz4Check lz4Check_;                  // of the LZ4 block being gathered
  std::vector<std::uint8_t> pending_;  // an LZ4 block decompressed, from pendingAt_ on
  std::size_t pendingAt_ = 0;
  lzma_stream lzma_ = LZMA_STREAM_INIT;
  bool lzmaReady_ = false;
  // The call at hand: its bytes and how many of them were taken, its room and how much of
  // it was filled.
  const std::uint8_t* data_ = nullptr;
  std::size_t count_ = 0;
  std::size_t used_ = 0;
  std::uint8_t* to_ = nullptr;
  std::size_t room_ = 0;
  std::size_t given_ = 0;
};

}  // namespace

bool unitySignature(const std::uint8_t* p) {
  return std::memcmp(p, "UnityFS\0", 8) == 0 && p[8] == 0 && p[9] == 0;
}

bool unityPlausible(const std::uint8_t* p, std::size_t count, std::uint64_t left) {
  Header header;
  const Read read = readHeader(p, count, header);
  if (read != Read::kWhole) return read == Read::kMore;
  if ((header.flags & kTableAtEnd) != 0) return true;  // passed over with a notice
  const std::uint64_t tableAt = header.tableAt();
  if (tableAt + header.tableCompressed > left) return false;
  if (count <= tableAt) return true;
  const std::uint8_t* table = p + tableAt;
  const std::size_t have =
      static_cast<std::size_t>(std::min<std::uint64_t>(count - tableAt, header.tableCompressed));
  constexpr std::size_t kHead = kTableHead + kBlockEntry;
  switch (header.flags & kCompression) {
    case 0:
      return have < kHead || tableHeadPlausible(table, header.tableSize);
    case 1:
      // The properties' first byte (lc, lp and pb) and the range coder's first byte, always 0.
      return have <= kLzmaProperties ||
             (table[0] < 9 * 5 * 5 && (have == kLzmaProperties || table[kLzmaProperties] == 0));
    default: {
      std::uint8_t head[kHead];
      const int read = lz4Head(table, have, head, kHead);
      if (read < 0) return false;
      return read == 0 || tableHeadPlausible(head, header.tableSize);
    }
  }
}

std::unique_ptr<StreamCodec> unityStream(std::uint64_t memory) {
  return std::make_unique<UnityStream>(memory);
}

}  // namespace extract
