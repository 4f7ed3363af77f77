#include "look_inside.h"

#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "marker_search.h"

namespace extract {
namespace {

// Unwinds every stream open when the limit of decompressed bytes is reached.
struct LimitHit {};

constexpr std::int64_t kOpenEnd = std::numeric_limits<std::int64_t>::max();
// Bytes of the block before the one just decompressed that a stream keeps in front of it,
// so that markers and headers across the seam are found in one piece of memory.
constexpr std::size_t kCarry = 16;
// zstd windows and xz dictionaries past these are refused: the stream is passed over.
constexpr int kZstdWindowLog = 23;
constexpr std::uint64_t kXzMemory = 16 << 20;

std::string hex(std::int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::uint16_t little16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Whether the two bytes `a`, `b` are a zlib header as candidateAt takes it.
constexpr bool zlibHeader(int a, int b) {
  return (a & 0x0f) == 8 && (a >> 4) <= 7 && (b & 0x20) == 0 && (a << 8 | b) % 31 == 0;
}

// The first two bytes of every candidate, as a set of 65,536 bits: the search looks up each
// position's pair and tests the rest only where it is in the set.
struct PairSet {
  std::array<std::uint8_t, 8192> bits{};
  constexpr PairSet() {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        const int pair = a << 8 | b;
        if (zlibHeader(a, b) || pair == 0x1f8b || pair == 0x504b || pair == 0x28b5 ||
            pair == 0xfd37 || pair == 0x0422) {
          bits[static_cast<std::size_t>(pair >> 3)] |= static_cast<std::uint8_t>(1 << (pair & 7));
        }
      }
    }
  }
};
constexpr PairSet kPairs;

}  // namespace

const char* kindName(StreamKind kind) {
  switch (kind) {
    case StreamKind::kZlib:
      return "zlib";
    case StreamKind::kGzip:
      return "gzip";
    case StreamKind::kZip:
      return "zip entry";
    case StreamKind::kZstd:
      return "zstd";
    case StreamKind::kXz:
      return "xz";
    case StreamKind::kLz4:
      return "lz4";
  }
  return "";
}

bool candidateAt(const std::uint8_t* p, StreamKind& kind) {
  if (zlibHeader(p[0], p[1])) {
    kind = StreamKind::kZlib;
    return true;
  }
  static constexpr std::uint8_t kZstd[] = {0x28, 0xb5, 0x2f, 0xfd};
  static constexpr std::uint8_t kXz[] = {0xfd, '7', 'z', 'X', 'Z', 0};
  static constexpr std::uint8_t kLz4[] = {0x04, 0x22, 0x4d, 0x18};
  switch (p[0]) {
    case 0x1f:
      kind = StreamKind::kGzip;
      return p[1] == 0x8b && p[2] == 8 && (p[3] & 0xe0) == 0;
    case 'P':
      // Deflated (method 8) and not encrypted (flag bit 0).
      kind = StreamKind::kZip;
      return p[1] == 'K' && p[2] == 3 && p[3] == 4 && (p[6] & 1) == 0 && little16(p + 8) == 8;
    case 0x28:
      kind = StreamKind::kZstd;
      return std::memcmp(p, kZstd, sizeof kZstd) == 0;
    case 0xfd:
      kind = StreamKind::kXz;
      return std::memcmp(p, kXz, sizeof kXz) == 0;
    case 0x04:
      kind = StreamKind::kLz4;
      return std::memcmp(p, kLz4, sizeof kLz4) == 0;
    default:
      return false;
  }
}

namespace {

std::size_t findCandidatePlain(const std::uint8_t* data, std::size_t from, std::size_t to,
                               StreamKind& kind) {
  for (std::size_t i = from; i < to; ++i) {
    const unsigned pair = static_cast<unsigned>(data[i]) << 8 | data[i + 1];
    if ((kPairs.bits[pair >> 3] >> (pair & 7) & 1) == 0) continue;
    if (candidateAt(data + i, kind)) return i;
  }
  return to;
}

#if defined(__x86_64__)
// 32 positions at a time, in byte lanes: x holds each position's first byte, y its second.
// A zlib header needs x's low nibble 8 and high nibble at most 7, y's bit 5 clear, and
// 256x + y divisible by 31, which is y = -8x modulo 31: y modulo 31 is found from y's
// nibbles (16h modulo 31 by a table, plus the low nibble, less 31 when that is more), -8x
// modulo 31 from x's high nibble by a table (255, which no remainder is, for a high nibble of
// 8 or more). The dictionary bit is left to candidateAt, which doubles the hits and saves
// work at every position. The other kinds' magic numbers all differ in their first byte's
// low nibble, which picks the two bytes each position is compared with. Hits are few (about
// one position in 1,000 in random bytes) and candidateAt decides each.

// The 16 bytes of `bytes` in both halves.
__attribute__((target("avx2"))) inline __m256i table(const std::array<std::uint8_t, 16>& bytes) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data())));
}

__attribute__((target("avx2"))) std::size_t findCandidateAvx2(const std::uint8_t* data,
                                                              std::size_t from, std::size_t to,
                                                              StreamKind& kind) {
  const __m256i sixteenH = table({{0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23}});
  const __m256i needed =
      table({{29, 25, 21, 17, 13, 9, 5, 1, 255, 255, 255, 255, 255, 255, 255, 255}});
  // By the first byte's low nibble: the magic's first and second bytes (a first byte that
  // cannot have that nibble where no magic has it).
  const __m256i first = table({{0x50, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00,
                                0x00, 0x00, 0xfd, 0x00, 0x1f}});
  const __m256i second = table({{'K', 0, 0, 0, 0x22, 0, 0, 0, 0xb5, 0, 0, 0, 0, '7', 0, 0x8b}});
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  std::size_t i = from;
  for (; i + 32 <= to; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 1));
    const __m256i xLow = _mm256_and_si256(x, nibble);
    const __m256i xHigh = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
    const __m256i yHigh = _mm256_and_si256(_mm256_srli_epi16(y, 4), nibble);
    __m256i yMod =
        _mm256_add_epi8(_mm256_shuffle_epi8(sixteenH, yHigh), _mm256_and_si256(y, nibble));
    yMod = _mm256_min_epu8(yMod, _mm256_sub_epi8(yMod, _mm256_set1_epi8(31)));
    const __m256i method = _mm256_cmpeq_epi8(xLow, _mm256_set1_epi8(0x08));
    const __m256i check = _mm256_cmpeq_epi8(yMod, _mm256_shuffle_epi8(needed, xHigh));
    const __m256i zlib = _mm256_and_si256(method, check);
    const __m256i magic = _mm256_and_si256(_mm256_cmpeq_epi8(x, _mm256_shuffle_epi8(first, xLow)),
                                           _mm256_cmpeq_epi8(y, _mm256_shuffle_epi8(second, xLow)));
    auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(zlib, magic)));
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (candidateAt(data + at, kind)) return at;
      mask &= mask - 1;
    }
  }
  return findCandidatePlain(data, i, to, kind);
}

using CandidateSearch = std::size_t (*)(const std::uint8_t*, std::size_t, std::size_t, StreamKind&);
const CandidateSearch kCandidateSearch = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? findCandidateAvx2 : findCandidatePlain;
}();
#endif

}  // namespace

std::size_t findCandidate(const std::uint8_t* data, std::size_t from, std::size_t to,
                          StreamKind& kind) {
#if defined(__x86_64__)
  return kCandidateSearch(data, from, to, kind);
#else
  return findCandidatePlain(data, from, to, kind);
#endif
}

CandidateIndex::CandidateIndex(std::size_t capacity, std::size_t lanes)
    : capacity_(std::max<std::size_t>(capacity, 1)), laneCount_(std::max<std::size_t>(lanes, 1)) {}

void CandidateIndex::reset() {
  if (lanes_.empty()) lanes_ = std::vector<Lane>(laneCount_);
  for (Lane& lane : lanes_) {
    lane.found.clear();
    lane.found.reserve(capacity_);
    lane.pieceEnds.clear();
    lane.pieceEnds.reserve(64);
    lane.full = false;
  }
}

void CandidateIndex::add(const std::uint8_t* window, std::size_t lane, std::size_t before,
                         std::size_t loaded) {
  Lane& own = lanes_[lane];
  if (own.pieceEnds.size() < own.pieceEnds.capacity()) {
    own.pieceEnds.push_back(loaded);
  } else {
    own.full = true;  // the seams would go unseen
  }
  if (own.full || loaded - before < kCandidateBytes) return;
  const std::size_t to = loaded - kCandidateBytes + 1;
  for (std::size_t from = before; from < to;) {
    StreamKind kind{};
    const std::size_t at = findCandidate(window, from, to, kind);
    if (at >= to) return;
    from = at + 1;
    if (!own.probe.plausible(kind, window + at, loaded - at)) continue;
    if (own.found.size() == capacity_) {
      own.full = true;
      return;
    }
    own.found.emplace_back(at, kind);
  }
}

void CandidateIndex::collect(const std::uint8_t* window, std::size_t length,
                             std::vector<std::pair<std::size_t, StreamKind>>& out) const {
  out.clear();
  if (length < kCandidateBytes) return;
  const std::size_t to = length - kCandidateBytes + 1;
  const bool full = std::any_of(lanes_.begin(), lanes_.end(), [](const Lane& l) { return l.full; });
  if (full) {
    for (std::size_t from = 0; from < to;) {
      StreamKind kind{};
      const std::size_t at = findCandidate(window, from, to, kind);
      if (at >= to) break;
      out.emplace_back(at, kind);
      from = at + 1;
    }
    return;
  }
  // Each lane's are in order, and no two lanes read one piece.
  for (const Lane& lane : lanes_) out.insert(out.end(), lane.found.begin(), lane.found.end());
  std::sort(out.begin(), out.end());
  const auto inPieces = static_cast<std::ptrdiff_t>(out.size());
  // The headers that cross from one piece into the next.
  for (const Lane& lane : lanes_) {
    for (const std::size_t end : lane.pieceEnds) {
      for (std::size_t at = end >= kCandidateBytes - 1 ? end - (kCandidateBytes - 1) : 0;
           at < end && at < to; ++at) {
        StreamKind kind{};
        if (candidateAt(window + at, kind)) out.emplace_back(at, kind);
      }
    }
  }
  // Tiny pieces put a header across several ends.
  std::sort(out.begin() + inPieces, out.end());
  out.erase(std::unique(out.begin() + inPieces, out.end()), out.end());
  std::inplace_merge(out.begin(), out.begin() + inPieces, out.end());
}

class Decoder;

// The carve of one stream's decompressed bytes, and the streams found inside them.
class Level {
 public:
  Level(LookInside& owner, int depth, std::string foundIn, std::int64_t source)
      : owner_(owner), depth_(depth), foundIn_(std::move(foundIn)), source_(source) {}
  ~Level();

  // The stream's next `count` bytes; data[-carry .. 0) are the ones before them.
  void bytes(const std::uint8_t* data, std::size_t count, std::size_t carry);
  // The stream has ended, whole or not: images not yet whole are dropped.
  void end();

 private:
  struct Child {
    std::unique_ptr<Decoder> decoder;
    std::int64_t start;  // where its compressed bytes begin in this stream
    std::int64_t fed;    // how far they have been given to it
  };

  std::unique_ptr<InnerImage> begin(std::int64_t offset);
  void carveDefault(const std::uint8_t* low, std::int64_t lo, std::int64_t end);
  void carveWhole(const std::uint8_t* low, std::int64_t lo, std::int64_t end);
  void feedWalks(const std::uint8_t* low, std::int64_t lo, std::int64_t end);
  void settleWalks(bool ending);
  void findChildren(const std::uint8_t* low, std::int64_t lo, std::int64_t end);
  void feedChildren(const std::uint8_t* low, std::int64_t lo, std::int64_t end);
  bool insideImage(std::int64_t at) const;

  LookInside& owner_;
  const int depth_;
  const std::string foundIn_;  // of this stream
  const std::int64_t source_;
  std::int64_t position_ = 0;  // of the next byte to come

  // The default carve: the image being followed, where its end marker may start, and where
  // its copy ends once that marker is found.
  std::unique_ptr<InnerImage> image_;
  std::int64_t searchFrom_ = 0;
  std::int64_t endFrom_ = 0;
  std::int64_t finishAt_ = -1;
  // The whole-image carve: the chains being walked, by their starts.
  std::vector<std::unique_ptr<InnerImage>> walks_;
  std::int64_t keptEnd_ = 0;
  // The images being carved in the block at hand: [start, end), end kOpenEnd while open.
  std::vector<std::pair<std::int64_t, std::int64_t>> spans_;

  std::int64_t candidatesFrom_ = 0;
  std::vector<Child> children_;
};

// One stream being decompressed: its library's state, the block its bytes go into, and the
// carve of them.
class Decoder {
 public:
  enum class State { kMore, kEnded, kFailed };

  Decoder(LookInside& owner, StreamKind kind, int depth, std::int64_t offset,
          const std::string& outer, std::int64_t source)
      : owner_(owner),
        kind_(kind),
        depth_(depth),
        offset_(offset),
        outer_(outer),
        source_(source),
        block_(kCarry + LookInside::kChunk) {
    switch (kind) {
      case StreamKind::kZlib:
      case StreamKind::kGzip:
      case StreamKind::kZip:
        zlib_ = std::make_unique<z_stream>();
        std::memset(zlib_.get(), 0, sizeof(z_stream));
        if (inflateInit2(zlib_.get(), kind == StreamKind::kZlib   ? 15
                                      : kind == StreamKind::kGzip ? 16 + 15
                                                                  : -15) != Z_OK) {
          zlib_.reset();
          throw std::bad_alloc();
        }
        break;
      case StreamKind::kZstd:
        zstd_ = ZSTD_createDCtx();
        if (zstd_ == nullptr) throw std::bad_alloc();
        ZSTD_DCtx_setParameter(zstd_, ZSTD_d_windowLogMax, kZstdWindowLog);
        break;
      case StreamKind::kXz:
        xz_ = std::make_unique<lzma_stream>();
        *xz_ = LZMA_STREAM_INIT;
        if (lzma_stream_decoder(xz_.get(), kXzMemory, 0) != LZMA_OK) {
          xz_.reset();
          throw std::bad_alloc();
        }
        break;
      case StreamKind::kLz4:
        if (LZ4F_isError(LZ4F_createDecompressionContext(&lz4_, LZ4F_VERSION))) {
          throw std::bad_alloc();
        }
        break;
    }
    if (kind != StreamKind::kZip) startLevel(kindName(kind));
  }
  ~Decoder() {
    level_.reset();
    if (zlib_) inflateEnd(zlib_.get());
    if (zstd_ != nullptr) ZSTD_freeDCtx(zstd_);
    if (xz_) lzma_end(xz_.get());
    if (lz4_ != nullptr) LZ4F_freeDecompressionContext(lz4_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  State state() const { return state_; }
  // The compressed bytes the stream took so far.
  std::int64_t taken() const { return taken_; }

  // Takes the stream's next compressed bytes and returns how many it used: all of them,
  // unless the stream ended or failed in them.
  std::size_t feed(const std::uint8_t* data, std::size_t count) {
    std::size_t used = 0;
    if (kind_ == StreamKind::kZip && !level_) {
      used = zipHeader(data, count);
      if (state_ != State::kMore || !level_) return used;
    }
    while (state_ == State::kMore) {
      std::size_t in = count - used;
      std::size_t out = LookInside::kChunk - filled_;
      const State step = decode(data + used, in, block_.data() + kCarry + filled_, out);
      used += in;
      taken_ += static_cast<std::int64_t>(in);
      filled_ += out;
      if (step != State::kMore) {
        flush();
        state_ = step;
        level_->end();
        return used;
      }
      if (filled_ == LookInside::kChunk) {
        flush();
        continue;
      }
      if (used == count || (in == 0 && out == 0)) break;
    }
    flush();
    return used;
  }

  // The compressed bytes have ended: a stream not ended is cut there.
  void finish() {
    if (state_ != State::kMore) return;
    flush();
    state_ = State::kFailed;
    if (level_) level_->end();
  }

 private:
  void startLevel(const std::string& name) {
    std::string foundIn = name + " at " + hex(offset_);
    if (!outer_.empty()) foundIn += " > " + outer_;
    level_ = std::make_unique<Level>(owner_, depth_, std::move(foundIn), source_);
  }

  // The local file header of a zip entry, up to the end of its name and extra field; the
  // entry's deflated bytes follow.
  std::size_t zipHeader(const std::uint8_t* data, std::size_t count) {
    std::size_t used = 0;
    while (used < count && header_.size() < 30) header_.push_back(data[used++]);
    if (header_.size() < 30) {
      taken_ += static_cast<std::int64_t>(used);
      return used;
    }
    const std::size_t nameLength = little16(header_.data() + 26);
    const std::size_t wanted = 30 + nameLength + little16(header_.data() + 28);
    const std::size_t more = std::min(count - used, wanted - header_.size());
    header_.insert(header_.end(), data + used, data + used + more);
    used += more;
    taken_ += static_cast<std::int64_t>(used);
    if (header_.size() == wanted) {
      startLevel(std::string(kindName(kind_)) + " " +
                 std::string(header_.begin() + 30,
                             header_.begin() + 30 + static_cast<std::ptrdiff_t>(nameLength)));
      header_.clear();
      header_.shrink_to_fit();
    }
    return used;
  }

  // One call of the library: takes up to `in` bytes and fills up to `out`, and sets both to
  // what it did.
  State decode(const std::uint8_t* data, std::size_t& in, std::uint8_t* to, std::size_t& out) {
    switch (kind_) {
      case StreamKind::kZlib:
      case StreamKind::kGzip:
      case StreamKind::kZip: {
        const std::size_t inMost = std::min<std::size_t>(in, 1u << 30);
        zlib_->next_in = const_cast<Bytef*>(data);
        zlib_->avail_in = static_cast<uInt>(inMost);
        zlib_->next_out = to;
        zlib_->avail_out = static_cast<uInt>(out);
        const int result = inflate(zlib_.get(), Z_NO_FLUSH);
        in = inMost - zlib_->avail_in;
        out -= zlib_->avail_out;
        if (result == Z_STREAM_END) return State::kEnded;
        if (result == Z_OK || result == Z_BUF_ERROR) return State::kMore;
        return State::kFailed;
      }
      case StreamKind::kZstd: {
        ZSTD_inBuffer input{data, in, 0};
        ZSTD_outBuffer output{to, out, 0};
        const std::size_t result = ZSTD_decompressStream(zstd_, &output, &input);
        in = input.pos;
        out = output.pos;
        if (ZSTD_isError(result)) return State::kFailed;
        return result == 0 ? State::kEnded : State::kMore;
      }
      case StreamKind::kXz: {
        xz_->next_in = data;
        xz_->avail_in = in;
        xz_->next_out = to;
        xz_->avail_out = out;
        const lzma_ret result = lzma_code(xz_.get(), LZMA_RUN);
        in -= xz_->avail_in;
        out -= xz_->avail_out;
        if (result == LZMA_STREAM_END) return State::kEnded;
        if (result == LZMA_OK || result == LZMA_BUF_ERROR) return State::kMore;
        return State::kFailed;
      }
      case StreamKind::kLz4: {
        const std::size_t result = LZ4F_decompress(lz4_, to, &out, data, &in, nullptr);
        if (LZ4F_isError(result)) return State::kFailed;
        return result == 0 ? State::kEnded : State::kMore;
      }
    }
    return State::kFailed;
  }

  // Hands the bytes decompressed so far to the carve, keeping the last kCarry bytes in
  // front of the block for the next.
  void flush() {
    if (filled_ == 0) return;
    owner_.produced(filled_);
    std::uint8_t* block = block_.data();
    level_->bytes(block + kCarry, filled_, carry_);
    const std::size_t keep = std::min(kCarry, carry_ + filled_);
    std::memmove(block + kCarry - keep, block + kCarry + filled_ - keep, keep);
    carry_ = keep;
    filled_ = 0;
    owner_.keeper().checkStop();
  }

  LookInside& owner_;
  const StreamKind kind_;
  const int depth_;
  const std::int64_t offset_;  // in the bytes of the stream around it (the input's at first)
  const std::string outer_;    // where that stream came from, "" for the input
  const std::int64_t source_;
  State state_ = State::kMore;
  std::int64_t taken_ = 0;
  std::vector<std::uint8_t> block_;
  std::size_t filled_ = 0;  // bytes decompressed into the block, after its carry
  std::size_t carry_ = 0;
  std::vector<std::uint8_t> header_;  // of a zip entry, until whole
  std::unique_ptr<Level> level_;
  std::unique_ptr<z_stream> zlib_;
  ZSTD_DCtx* zstd_ = nullptr;
  std::unique_ptr<lzma_stream> xz_;
  LZ4F_dctx* lz4_ = nullptr;
};

Level::~Level() = default;

void Level::bytes(const std::uint8_t* data, std::size_t count, std::size_t carry) {
  const std::int64_t lo = position_ - static_cast<std::int64_t>(carry);
  const std::int64_t end = position_ + static_cast<std::int64_t>(count);
  const std::uint8_t* low = data - carry;
  spans_.clear();
  if (owner_.wholeImages()) {
    carveWhole(low, lo, end);
  } else {
    carveDefault(low, lo, end);
  }
  if (depth_ < LookInside::kMostDepth) findChildren(low, lo, end);
  feedChildren(low, lo, end);
  position_ = end;
}

std::unique_ptr<InnerImage> Level::begin(std::int64_t offset) {
  auto image = std::make_unique<InnerImage>();
  image->offset = offset;
  image->foundIn = foundIn_;
  image->source = source_;
  owner_.keeper().open(*image);
  return image;
}

void Level::carveDefault(const std::uint8_t* low, std::int64_t lo, std::int64_t end) {
  const auto index = [&](std::int64_t at) { return static_cast<std::size_t>(at - lo); };
  for (;;) {
    if (!image_) {
      const std::int64_t from = std::max(searchFrom_, lo);
      const std::size_t found =
          from + 4 <= end ? findMarker(low, index(from), index(end), kStartMarker) : kNotFound;
      if (found == kNotFound) {
        searchFrom_ = std::max(searchFrom_, end - 3);
        return;
      }
      image_ = begin(lo + static_cast<std::int64_t>(found));
      endFrom_ = image_->offset + 4;
      finishAt_ = -1;
    }
    if (finishAt_ < 0) {
      const std::int64_t from = std::max(endFrom_, lo);
      const std::size_t found =
          from + 4 <= end ? findMarker(low, index(from), index(end), kEndMarker) : kNotFound;
      if (found != kNotFound) {
        finishAt_ = lo + static_cast<std::int64_t>(found) + 7;
      } else {
        endFrom_ = std::max(endFrom_, end - 3);
      }
    }
    const std::int64_t written = image_->offset + image_->length;
    const std::int64_t upTo = finishAt_ < 0 ? end : std::min(finishAt_, end);
    image_->add(low + index(written), static_cast<std::size_t>(upTo - written));
    if (upTo != finishAt_) {
      spans_.emplace_back(image_->offset, kOpenEnd);
      return;
    }
    spans_.emplace_back(image_->offset, finishAt_);
    owner_.keeper().keep(*image_);
    image_.reset();
    searchFrom_ = finishAt_ - 3;
  }
}

void Level::carveWhole(const std::uint8_t* low, std::int64_t lo, std::int64_t end) {
  const auto index = [&](std::int64_t at) { return static_cast<std::size_t>(at - lo); };
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::int64_t from = std::max(searchFrom_, lo);
  for (;;) {
    const std::size_t found =
        from + 4 <= end ? findMarker(low, index(from), index(end), kStartMarker) : kNotFound;
    if (found == kNotFound) {
      from = std::max(from, end - 3);
      break;
    }
    const std::int64_t at = lo + static_cast<std::int64_t>(found);
    if (at + 8 > end) {
      from = at;  // the rest of the signature comes with the next block
      break;
    }
    if (std::memcmp(low + found, kSignature, 8) == 0 && at >= keptEnd_ &&
        walks_.size() < LookInside::kMostWalks) {
      auto walk = begin(at);
      walk->walker.begin(at, true);
      walks_.push_back(std::move(walk));
    }
    from = at + 1;
  }
  searchFrom_ = from;
  feedWalks(low, lo, end);
  settleWalks(false);
  for (const auto& walk : walks_) spans_.emplace_back(walk->offset, kOpenEnd);
}

void Level::feedWalks(const std::uint8_t* low, std::int64_t lo, std::int64_t end) {
  for (const auto& walk : walks_) {
    PngChecker& walker = walk->walker;
    for (;;) {
      if (walker.settled() || walk->whole) break;
      const std::int64_t at = walk->offset + walk->length;
      if (at >= end) break;
      const std::uint8_t* p = low + (at - lo);
      const auto left = static_cast<std::size_t>(end - at);
      if (const std::uint64_t skippable = walker.skippable()) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(skippable, left));
        walker.skip(count);
        walk->add(p, count);
      } else {
        const std::size_t used = walker.feed(p, left);
        walk->add(p, used);
        if (used == 0) break;
      }
    }
    if (walker.settled()) walk->whole = walker.finish().status == PngCheck::Status::kWhole;
  }
}

void Level::settleWalks(bool ending) {
  // A chain that broke is dropped at once; the first chain decides what follows it.
  std::erase_if(walks_, [](const auto& w) { return w->walker.settled() && !w->whole; });
  while (!walks_.empty()) {
    InnerImage& first = *walks_.front();
    if (first.whole) {
      owner_.keeper().keep(first);
      keptEnd_ = first.offset + first.length;
      spans_.emplace_back(first.offset, keptEnd_);
      walks_.erase(walks_.begin());
      std::erase_if(walks_, [this](const auto& w) { return w->offset < keptEnd_; });
      continue;
    }
    if (!ending) break;
    walks_.erase(walks_.begin());
  }
}

bool Level::insideImage(std::int64_t at) const {
  for (const auto& [first, end] : spans_) {
    if (at >= first && at < end) return true;
  }
  return false;
}

void Level::findChildren(const std::uint8_t* low, std::int64_t lo, std::int64_t end) {
  const std::int64_t to = end - static_cast<std::int64_t>(kCandidateBytes) + 1;
  for (std::int64_t from = std::max(candidatesFrom_, lo); from < to;) {
    StreamKind kind{};
    const auto found = static_cast<std::int64_t>(findCandidate(
        low, static_cast<std::size_t>(from - lo), static_cast<std::size_t>(to - lo), kind));
    const std::int64_t at = lo + found;
    if (at >= to) break;
    from = at + 1;
    if (children_.size() >= LookInside::kMostChildren || insideImage(at)) continue;
    if (!owner_.plausible(kind, low + found, static_cast<std::size_t>(end - at))) continue;
    children_.push_back(
        {std::make_unique<Decoder>(owner_, kind, depth_ + 1, at, foundIn_, source_), at, at});
  }
  candidatesFrom_ = std::max(candidatesFrom_, to);
}

void Level::feedChildren(const std::uint8_t* low, std::int64_t lo, std::int64_t end) {
  for (std::size_t i = 0; i < children_.size();) {
    Child& child = children_[i];
    child.decoder->feed(low + (child.fed - lo), static_cast<std::size_t>(end - child.fed));
    child.fed = end;
    const Decoder::State state = child.decoder->state();
    if (state == Decoder::State::kMore) {
      ++i;
      continue;
    }
    if (state == Decoder::State::kEnded) {
      // What began inside its compressed bytes was no stream.
      const std::int64_t after = child.start + child.decoder->taken();
      candidatesFrom_ = std::max(candidatesFrom_, after);
      for (std::size_t j = children_.size(); j-- > i + 1;) {
        if (children_[j].start < after)
          children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(j));
      }
    }
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void Level::end() {
  image_.reset();
  settleWalks(true);
  for (Child& child : children_) child.decoder->finish();
  children_.clear();
}

// The probe: one zlib stream, reset for each candidate it looks at.
struct StreamProbe::State {
  z_stream stream{};
  bool ready = false;
  std::array<std::uint8_t, 1024> out{};
  ~State() {
    if (ready) inflateEnd(&stream);
  }
};

StreamProbe::StreamProbe() : state_(std::make_unique<State>()) {}

StreamProbe::~StreamProbe() = default;

bool StreamProbe::plausible(StreamKind kind, const std::uint8_t* data, std::size_t count) {
  int bits = 15;
  switch (kind) {
    case StreamKind::kZlib:
      // What zlib would refuse at the first block's header, told without it: the reserved
      // block type, and a stored block whose length's complement is wrong.
      if (count >= 7) {
        const int type = data[2] >> 1 & 3;
        if (type == 3) return false;
        if (type == 0 && (data[3] ^ data[5]) != 0xff) return false;
        if (type == 0 && (data[4] ^ data[6]) != 0xff) return false;
      }
      break;
    case StreamKind::kGzip:
      bits = 16 + 15;
      break;
    case StreamKind::kZip: {
      if (count < 30) return true;
      const std::size_t header = 30 + little16(data + 26) + little16(data + 28);
      if (count <= header) return true;
      data += header;
      count -= header;
      bits = -15;
      break;
    }
    default:
      return true;
  }
  State& probe = *state_;
  if (!probe.ready) {
    if (inflateInit2(&probe.stream, bits) != Z_OK) return true;
    probe.ready = true;
  } else if (inflateReset2(&probe.stream, bits) != Z_OK) {
    return true;
  }
  probe.stream.next_in = const_cast<Bytef*>(data);
  probe.stream.avail_in = static_cast<uInt>(std::min<std::size_t>(count, 256));
  probe.stream.next_out = probe.out.data();
  probe.stream.avail_out = static_cast<uInt>(probe.out.size());
  const int result = inflate(&probe.stream, Z_NO_FLUSH);
  // Z_MEM_ERROR too leaves the candidate to be opened: only what the bytes say counts.
  return result != Z_DATA_ERROR && result != Z_NEED_DICT;
}

LookInside::LookInside(ImageKeeper& keeper, bool wholeImages, std::int64_t limit)
    : keeper_(keeper), wholeImages_(wholeImages), limit_(limit) {}

LookInside::~LookInside() = default;

void LookInside::produced(std::size_t count) {
  total_ += static_cast<std::int64_t>(count);
  if (total_ > limit_) throw LimitHit{};
}

std::int64_t LookInside::open(StreamKind kind, std::int64_t offset, StreamSource& source) {
  if (exhausted_) return -1;
  try {
    Decoder decoder(*this, kind, 1, offset, "", offset);
    for (;;) {
      const std::uint8_t* data = nullptr;
      const std::size_t count = source.next(data);
      if (count == 0) {
        decoder.finish();
        return -1;
      }
      decoder.feed(data, count);
      if (decoder.state() == Decoder::State::kEnded) return decoder.taken();
      if (decoder.state() == Decoder::State::kFailed) return -1;
    }
  } catch (const LimitHit&) {
    exhausted_ = true;
    keeper_.limitReached(limit_);
    return -1;
  }
}

}  // namespace extract
