#include "look_inside.h"

#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader: a frame's window before it is opened
#include <zstd.h>
#include <zstd_errors.h>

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
#include <string_view>
#include <utility>
#include <vector>

#include "base64_text.h"
#include "bzip2_stream.h"
#include "container_stream.h"
#include "lzma_alone.h"
#include "marker_search.h"
#include "stream_codec.h"
#include "tar_members.h"

namespace extract {
namespace {

// Unwinds every stream open when the limit of decompressed bytes is reached.
struct LimitHit {};

constexpr std::int64_t kOpenEnd = std::numeric_limits<std::int64_t>::max();
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Bytes of the block before the one just decompressed that a stream keeps in front of it,
// so that markers and headers across the seam are found in one piece of memory.
constexpr std::size_t kCarry = 16;
// What a decoder may take without giving a byte before its stream counts as failed (a
// gzip header's name and comment have bounds of their own): more than any block a stream of
// its kind holds, so that no stream is cut, and so little that a run of false headers, each
// read up to this bound, costs time in proportion to the input.
constexpr std::size_t kQuietDeflate = 256 * 1024;
constexpr std::size_t kQuietBlocks = 1 << 20;  // zstd's blocks of 128 KiB, xz's headers
// LZ4: a block of its frame's largest size, and a little more.
constexpr std::size_t kQuietLz4Beyond = 64 * 1024;
// What opening a stream counts as, in bytes of work (LookInside::spend).
constexpr std::size_t kWorkOfAnOpening = 64 * 1024;

std::string hex(std::int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::uint16_t little16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t little32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
         static_cast<std::uint32_t>(p[3]) << 24;
}

// What the first bytes of a header say: it is whole in them, it may be whole with more
// bytes, or it is no header.
enum class HeaderRead { kWhole, kMore, kBad };

// The header of a gzip member in the `count` bytes at `p`: its length, and its stored name
// when `name` is given. A name or comment longer than kMostGzipText bytes makes it no
// header: reading one costs at most that, so false headers in a run of bytes without a zero
// cost time in proportion to the run.
constexpr std::size_t kMostGzipText = 4096;
constexpr std::size_t kMostGzipHeader = 10 + 2 + 65535 + 2 * (kMostGzipText + 1) + 2;
HeaderRead gzipHeader(const std::uint8_t* p, std::size_t count, std::size_t& length,
                      std::string* name = nullptr) {
  if (count < 10) return HeaderRead::kMore;
  const int flags = p[3];
  if (p[0] != 0x1f || p[1] != 0x8b || p[2] != 8 || (flags & 0xe0) != 0) return HeaderRead::kBad;
  std::size_t at = 10;
  if ((flags & 4) != 0) {
    if (count < at + 2) return HeaderRead::kMore;
    at += 2 + little16(p + at);
  }
  for (const int bit : {8, 16}) {
    if ((flags & bit) == 0) continue;
    if (at >= count) return HeaderRead::kMore;
    const std::size_t most = std::min(count - at, kMostGzipText + 1);
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(p + at, 0, most));
    if (zero == nullptr) return most > kMostGzipText ? HeaderRead::kBad : HeaderRead::kMore;
    if (bit == 8 && name != nullptr) name->assign(p + at, zero);
    at = static_cast<std::size_t>(zero - p) + 1;
  }
  if ((flags & 2) != 0) at += 2;
  if (at > count) return HeaderRead::kMore;
  length = at;
  return HeaderRead::kWhole;
}

// Whether the `have` bytes at `p`, the first of an LZ4 block of `size` bytes that starts its
// frame, may be its sequences: every literal run and match inside the block, every match's
// offset reaching no further back than the bytes it gave.
bool lz4SequencesPlausible(const std::uint8_t* p, std::size_t have, std::size_t size) {
  have = std::min(have, size);
  std::size_t i = 0;
  std::uint64_t given = 0;
  const auto extended = [&](std::uint64_t& length) {
    for (;;) {
      if (i >= have) return false;
      const std::uint8_t b = p[i++];
      length += b;
      if (b != 255) return true;
    }
  };
  while (i < have) {
    const std::uint8_t token = p[i++];
    std::uint64_t literals = token >> 4;
    if (literals == 15 && !extended(literals)) return true;
    if (literals > size - std::min(i, size)) return false;
    i += static_cast<std::size_t>(literals);
    given += literals;
    if (i == size) return true;  // the last sequence: literals alone
    if (i + 2 > size) return false;
    if (i + 2 > have) return true;
    const std::size_t offset = little16(p + i);
    i += 2;
    if (offset == 0 || offset > given) return false;
    std::uint64_t match = token & 15;
    if (match == 15 && !extended(match)) return true;
    given += match + 4;
  }
  return true;
}

// The first bytes of an LZ4 frame: its descriptor, and its first block against its frame's
// largest block and the `left` bytes there are. A compressed block cut by the end of the
// input gives nothing, so one that reaches past it is no stream worth opening.
bool lz4Plausible(const std::uint8_t* p, std::size_t count, std::uint64_t left) {
  if (count < 7) return true;
  const int flags = p[4];
  const int blocks = p[5];
  if ((flags >> 6) != 1 || (flags & 2) != 0 || (blocks & 0x8f) != 0) return false;
  const int code = blocks >> 4 & 7;
  if (code < 4) return false;
  const std::size_t most = std::size_t{1} << (2 * code + 8);
  const std::size_t header = 7 + ((flags & 8) != 0 ? 8 : 0) + ((flags & 1) != 0 ? 4 : 0);
  if (count < header + 4) return true;
  const std::uint32_t word = little32(p + header);
  const std::size_t size = word & 0x7fffffff;
  if (size == 0) return true;  // the end mark: an empty frame
  if (size > most) return false;
  if ((word >> 31) != 0) return true;  // stored as it is
  if (header + 4 + size > left) return false;
  // With a dictionary (flag bit 0) the first block may reach into it.
  if ((flags & 1) != 0) return true;
  return lz4SequencesPlausible(p + header + 4, count - header - 4, size);
}

// The first bytes of a zstd frame: its header, and its first block's header against the
// frame's largest block and the `left` bytes there are.
bool zstdPlausible(const std::uint8_t* p, std::size_t count, std::uint64_t left) {
  ZSTD_frameHeader frame{};
  const std::size_t need = ZSTD_getFrameHeader(&frame, p, count);
  if (ZSTD_isError(need)) return false;
  if (need > 0) return true;
  const std::size_t header = frame.headerSize;
  if (count < header + 3) return true;
  const std::uint32_t block = p[header] | p[header + 1] << 8 | p[header + 2] << 16;
  const int type = block >> 1 & 3;
  const std::size_t size = block >> 3;
  if (type == 3) return false;
  const std::uint64_t most = std::min<std::uint64_t>(frame.blockSizeMax, ZSTD_BLOCKSIZE_MAX);
  if (size > most) return false;
  if (type == 2 && header + 3 + size > left) return false;
  return true;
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
            pair == 0xfd37 || pair == 0x0422 || pair == 0x425a ||
            pair == kLzmaAloneProperties << 8 || pair == 0x774f || pair == 0x556e) {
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
    case StreamKind::kDeflate:
      return "deflate";
    case StreamKind::kBase64:
      return "base64";
    case StreamKind::kBzip2:
      return "bzip2";
    case StreamKind::kLzma:
      return "lzma";
    case StreamKind::kWoff2:
      return "WOFF2";
    case StreamKind::kUnity:
      return "Unity bundle";
  }
  return "";
}

const char* containerAt(const std::uint8_t* bytes, std::size_t size) {
  struct Signature {
    std::string_view bytes;
    const char* name;
  };
  // An ar archive whose first member is "debian-binary" before the plain ar and zip tests.
  static constexpr Signature kSignatures[] = {
      {"!<arch>\ndebian-binary", "Debian package"},
      {"PK\x03\x04", "zip"},
      {"\x1f\x8b\x08", "gzip"},
      {std::string_view("\xfd"
                        "7zXZ\0",
                        6),
       "xz"},
      {"\x28\xb5\x2f\xfd", "zstd"},
      {"\x04\x22\x4d\x18", "LZ4"},
      {"wOF2", "WOFF2 font"},
      {std::string_view("UnityFS\0", 8), "Unity bundle"},
  };
  const std::string_view start(reinterpret_cast<const char*>(bytes), size);
  for (const Signature& signature : kSignatures) {
    if (start.substr(0, signature.bytes.size()) == signature.bytes) return signature.name;
  }
  if (size >= kCandidateBytes && bzip2Header(bytes)) return "bzip2";
  if (size > kLzmaAloneHeader && bytes[0] == kLzmaAloneProperties && lzmaAloneStart(bytes) &&
      lzmaAlonePlausible(bytes, size)) {
    return "LZMA";
  }
  return nullptr;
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
    case 'B':
      kind = StreamKind::kBzip2;
      return bzip2Header(p);
    case kLzmaAloneProperties:
      kind = StreamKind::kLzma;
      return lzmaAloneStart(p);
    case 'w':
      kind = StreamKind::kWoff2;
      return woff2Signature(p);
    case 'U':
      kind = StreamKind::kUnity;
      return unitySignature(p);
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
// low nibble, which picks the two bytes each position is compared with; an LZMA-alone
// header's properties byte and the zero after it (a dictionary's low byte) are compared
// apart. Hits are few (about one position in 1,000 in random bytes) and candidateAt decides
// each.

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
  const __m256i first = table({{0x50, 0x00, 0x42, 0x00, 0x04, 'U', 0x00, 'w', 0x28, 0x00, 0x00,
                                0x00, 0x00, 0xfd, 0x00, 0x1f}});
  const __m256i second =
      table({{'K', 0, 'Z', 0, 0x22, 'n', 0, 'O', 0xb5, 0, 0, 0, 0, '7', 0, 0x8b}});
  const __m256i lzma = _mm256_set1_epi8(static_cast<char>(kLzmaAloneProperties));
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
    const __m256i alone =
        _mm256_and_si256(_mm256_cmpeq_epi8(x, lzma), _mm256_cmpeq_epi8(y, _mm256_setzero_si256()));
    auto mask = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(zlib, magic), alone)));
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

struct LookInside::Contexts {
  // At most this many of each kind are kept.
  static constexpr std::size_t kMost = 4;
  std::vector<ZSTD_DCtx*> zstd;
  std::vector<LZ4F_dctx*> lz4;
  ~Contexts() {
    for (ZSTD_DCtx* context : zstd) ZSTD_freeDCtx(context);
    for (LZ4F_dctx* context : lz4) LZ4F_freeDecompressionContext(context);
  }
};

class Decoder;

// The carve of one stream's decompressed bytes, and the streams found inside them.
class Level {
 public:
  // The carve of the stream that "found in" calls `name` at `offset` in the bytes of the
  // stream `outer` ("" for the input), of kind `kind`; `entry` is the name of the entry the
  // stream's bytes are (a zip entry's, a gzip member's stored name), or "".
  Level(LookInside& owner, int depth, std::string name, std::int64_t offset, std::string kind,
        const std::string& outer, std::int64_t source, std::string entry = "")
      : owner_(owner),
        depth_(depth),
        name_(std::move(name)),
        kind_(std::move(kind)),
        outer_(outer.empty() ? "" : " > " + outer),
        firstOffset_(offset),
        partOffset_(offset),
        foundIn_(streamsName(offset, offset, 1)),
        source_(source),
        entry_(std::move(entry)),
        recent_{{0, offset, 0}} {}
  ~Level();

  // Whether an image is being carved that the bytes given so far have not finished, or they
  // end with what may begin one.
  bool imageOpen() const { return image_ != nullptr || !walks_.empty() || endsInMarker_; }
  // The stream has ended whole with an image open, and another of its kind begins at `offset`
  // (in the bytes the stream lies in): its bytes come next, as if the stream went on. The
  // images open run into it; those that begin in it are found in it alone.
  void join(std::int64_t offset);

  // The stream's next `count` bytes; data[-carry .. 0) are the ones before them.
  void bytes(const std::uint8_t* data, std::size_t count, std::size_t carry);
  // The stream has ended, `whole` or cut: images not yet whole are dropped.
  void end(bool whole = false);
  // Keeps the image held back (see keep()), as the whole entry when `whole`: more bytes are
  // coming, or the stream is dropped.
  void keepHeld(bool whole);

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
  // Drops the streams after children_[i] that begin before `end`, inside its bytes.
  void dropWithin(std::size_t i, std::int64_t end);
  bool insideImage(std::int64_t at) const;
  // Where the byte at `at` lies: in this stream, or in a tar member inside it.
  std::string place(std::int64_t at) const;
  // "tar member NAME at 0x200 > " where the byte at `at` lies in a tar member, else "".
  std::string tarPrefix(std::int64_t at) const;
  // Keeps the whole `image`: named by a tar member whose bytes it is, held back while it may
  // be the whole of this stream's entry (it begins at the start and ends where the bytes
  // given end), else kept at once.
  void keep(std::unique_ptr<InnerImage> image);

  // "zlib at 0x1000", "zlib at 0x1000 + zlib at 0x11000", "zlib at 0x1000 to 0x21000 (3
  // streams)": the `count` streams joined from the one at `first` to the one at `last`.
  std::string streamsName(std::int64_t first, std::int64_t last, std::int64_t count) const;

  LookInside& owner_;
  const int depth_;
  const std::string name_;          // of the first stream: "zlib", "gzip NAME", "zip entry NAME"
  const std::string kind_;          // of the streams joined after it: "zlib", "gzip"
  const std::string outer_;         // " > " and the stream the streams lie in, or ""
  const std::int64_t firstOffset_;  // of the first stream
  std::int64_t partOffset_;         // of the stream whose bytes come now, among those joined
  std::int64_t partStart_ = 0;      // where its decompressed bytes begin
  std::string foundIn_;             // of that stream
  std::int64_t partIndex_ = 0;      // its place in the chain, from 0
  const std::int64_t source_;
  std::int64_t position_ = 0;  // of the next byte to come
  TarMembers tar_;             // where the stream's bytes are a tar archive
  const std::string entry_;
  std::unique_ptr<InnerImage> held_;  // see keep()
  std::int64_t blockEnd_ = 0;         // where the bytes being carved end
  bool endsInMarker_ = false;         // see imageOpen()
  // The last streams joined that gave bytes, and the one now: an image whose first bytes
  // came at the end of one of them (endsInMarker_) begins there.
  struct Part {
    std::int64_t start;  // where its decompressed bytes begin
    std::int64_t offset;
    std::int64_t index;
  };
  static constexpr std::size_t kRecentParts = 8;  // more than a signature's bytes
  std::vector<Part> recent_;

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
  // Walks and streams passed over for want of room, told at the end.
  std::int64_t crowdedWalks_ = 0;
  std::int64_t crowdedChildren_ = 0;
};

// One stream being decompressed: its library's state, the block its bytes go into, and the
// carve of them.
class Decoder {
 public:
  enum class State { kMore, kEnded, kFailed };

  Decoder(LookInside& owner, StreamKind kind, int depth, std::int64_t offset,
          const std::string& outer, std::int64_t source)
      : owner_(owner), kind_(kind), depth_(depth), offset_(offset), outer_(outer), source_(source) {
    owner_.spend(kWorkOfAnOpening);
    switch (kind) {
      case StreamKind::kZlib:
      case StreamKind::kGzip:
      case StreamKind::kZip:
      case StreamKind::kDeflate:
        quietMost_ = kQuietDeflate;
        zlib_ = std::make_unique<z_stream>();
        std::memset(zlib_.get(), 0, sizeof(z_stream));
        if (inflateInit2(zlib_.get(), kind == StreamKind::kZlib   ? 15
                                      : kind == StreamKind::kGzip ? 16 + 15
                                                                  : -15) != Z_OK) {
          zlib_.reset();
          throw std::bad_alloc();
        }
        break;
      case StreamKind::kZstd: {
        quietMost_ = kQuietBlocks;
        if (auto& free = owner_.contexts().zstd; !free.empty()) {
          zstd_ = free.back();
          free.pop_back();
          ZSTD_DCtx_reset(zstd_, ZSTD_reset_session_only);
        } else {
          zstd_ = ZSTD_createDCtx();
        }
        if (zstd_ == nullptr) throw std::bad_alloc();
        // The largest power of two within the bound; a frame is also held to the bound
        // itself before it is opened (zstdWindowFits).
        int log = ZSTD_WINDOWLOG_MIN;
        while (log < ZSTD_WINDOWLOG_MAX && std::uint64_t{2} << log <= owner_.memory()) ++log;
        ZSTD_DCtx_setParameter(zstd_, ZSTD_d_windowLogMax, log);
        break;
      }
      case StreamKind::kXz:
        quietMost_ = kQuietBlocks;
        xz_ = std::make_unique<lzma_stream>();
        *xz_ = LZMA_STREAM_INIT;
        // The decoder's own state beside the dictionary.
        if (lzma_stream_decoder(xz_.get(), owner_.memory() + (1 << 20), 0) != LZMA_OK) {
          xz_.reset();
          throw std::bad_alloc();
        }
        break;
      case StreamKind::kLz4:
        quietMost_ = (4 << 20) + kQuietLz4Beyond;
        if (auto& free = owner_.contexts().lz4; !free.empty()) {
          lz4_ = free.back();
          free.pop_back();
          LZ4F_resetDecompressionContext(lz4_);
        } else if (LZ4F_isError(LZ4F_createDecompressionContext(&lz4_, LZ4F_VERSION))) {
          throw std::bad_alloc();
        }
        break;
      case StreamKind::kBase64:
        // Line breaks and spaces give nothing: a run of them as long as this is no text.
        quietMost_ = kQuietDeflate;
        base64_ = std::make_unique<Base64Decoder>();
        break;
      case StreamKind::kBzip2:
        quietMost_ = kBzip2Quiet;
        codec_ = bzip2Codec(owner_.memory());
        break;
      case StreamKind::kLzma:
        quietMost_ = kQuietBlocks;
        codec_ = lzmaAloneCodec(owner_.memory());
        break;
      case StreamKind::kWoff2:
        quietMost_ = kWoff2QuietMost;
        codec_ = woff2Stream(owner_.memory());
        break;
      case StreamKind::kUnity:
        quietMost_ = kUnityQuietMost;
        codec_ = unityStream(owner_.memory());
        break;
    }
    // A zip entry's carve starts once its name is read, a gzip member's once its header is.
    if (kind != StreamKind::kZip && kind != StreamKind::kGzip) startLevel(kindName(kind));
  }
  ~Decoder() {
    level_.reset();
    if (zlib_) inflateEnd(zlib_.get());
    LookInside::Contexts& contexts = owner_.contexts();
    if (zstd_ != nullptr) {
      if (contexts.zstd.size() < LookInside::Contexts::kMost && contexts.zstd.capacity() > 0) {
        contexts.zstd.push_back(zstd_);
      } else {
        ZSTD_freeDCtx(zstd_);
      }
    }
    if (xz_) lzma_end(xz_.get());
    if (lz4_ != nullptr) {
      if (contexts.lz4.size() < LookInside::Contexts::kMost && contexts.lz4.capacity() > 0) {
        contexts.lz4.push_back(lz4_);
      } else {
        LZ4F_freeDecompressionContext(lz4_);
      }
    }
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  State state() const { return state_; }
  // The compressed bytes the stream took so far.
  std::int64_t taken() const { return taken_; }

  // Takes the stream's next compressed bytes.
  void feed(const std::uint8_t* data, std::size_t count) {
    while (state_ == State::kMore) {
      if (!lookingAhead_) {
        const std::size_t used = take(data, count);
        if (!lookingAhead_) return;
        data += used;
        count -= used;
      }
      // The stream has ended with an image open: does another follow (joinGap)? Its bytes
      // are looked at where they are, or in ahead_ where they come in pieces.
      const std::size_t earlier = ahead_.size();
      const std::size_t more = std::min(count, kMostAhead - earlier);
      const std::uint8_t* look = data;
      if (earlier > 0 || more < kMostAhead) {
        ahead_.insert(ahead_.end(), data, data + more);
        look = ahead_.data();
      }
      const std::size_t gap = joinGap(look, earlier + more);
      if (gap == kUndecided) return;  // every byte given is in ahead_
      lookingAhead_ = false;
      if (gap == kNoJoin || !restart()) {
        ahead_.clear();
        state_ = State::kEnded;
        level_->end(true);
        return;
      }
      ++streams_;
      taken_ += static_cast<std::int64_t>(gap);
      partTaken_ = taken_;
      level_->join(offset_ + taken_);
      if (gap >= earlier) {
        ahead_.clear();
        data += gap - earlier;
        count -= gap - earlier;
        continue;
      }
      // The next stream begins in bytes given before: they go first.
      const std::vector<std::uint8_t> first(ahead_.begin() + static_cast<std::ptrdiff_t>(gap),
                                            ahead_.begin() + static_cast<std::ptrdiff_t>(earlier));
      ahead_.clear();
      const std::size_t used = take(first.data(), first.size());
      if (lookingAhead_)
        ahead_.assign(first.begin() + static_cast<std::ptrdiff_t>(used), first.end());
    }
  }

  // The `count` bytes at `data` for the stream's own decoding: how many of them it took
  // before it ended with an image open (lookingAhead_: the rest are looked at for a stream
  // joined to it), else `count`.
  std::size_t take(const std::uint8_t* data, std::size_t count) {
    const std::int64_t before = taken_;
    // A gzip member's or zstd frame's first bytes held from before, not yet taken.
    const std::size_t held = kind_ == StreamKind::kZip ? 0 : header_.size();
    if (kind_ == StreamKind::kZip && !level_) {
      const std::size_t used = zipHeader(data, count);
      if (!level_) return count;
      data += used;
      count -= used;
    }
    if (kind_ == StreamKind::kGzip && !headerRead_) {
      readGzipHeader(data, count);
    } else if (kind_ != StreamKind::kZstd || windowChecked_ || zstdWindowFits(data, count)) {
      decodeAll(data, count);
    }
    if (!lookingAhead_) return count;
    return static_cast<std::size_t>(taken_ - before) - held;
  }

  // The stream is dropped as none, while it may have more to give: its image held back is
  // kept as what it is so far.
  void release() {
    if (level_) level_->keepHeld(false);
  }

  // The compressed bytes have ended: a stream not ended is cut there. Base64 text ends
  // with its bytes, as it does at any byte that is no part of it.
  void finish() {
    if (state_ != State::kMore) return;
    if (lookingAhead_) {
      // No stream can follow in fewer bytes than a header's.
      state_ = State::kEnded;
      level_->end(true);
      return;
    }
    flush();
    if (kind_ == StreamKind::kBase64) {
      state_ = State::kEnded;
      level_->end(true);
      return;
    }
    fail();
  }

  // Whether the stream has gone on into another joined to it (see feed).
  bool joined() const { return streams_ > 1; }

 private:
  // A stream joined to the ones before it that fails (or is cut) ends the chain: the image
  // open is dropped, as in any stream that fails, but the chain has ended whole, and the
  // bytes the failing one took are its own, so that it is not opened again on its own (what
  // it gave before failing would be found twice).
  void fail() {
    state_ = joined() ? State::kEnded : State::kFailed;
    if (level_) level_->end();
  }

  // The carve of the stream, which "found in" calls `name`; `entry` names the entry its
  // bytes are, if any.
  void startLevel(const std::string& name, const std::string& entry = "") {
    level_ = std::make_unique<Level>(owner_, depth_, name, offset_, kindName(kind_), outer_,
                                     source_, entry);
  }

  // The bytes after a stream looked at for the next one (joinGap), at most.
  static constexpr std::size_t kMostAhead = 15 + kCandidateBytes;
  static constexpr std::size_t kUndecided = SIZE_MAX;
  static constexpr std::size_t kNoJoin = SIZE_MAX - 1;

  // The stream ended whole with an image open in its carve, and `count` bytes at `p` follow
  // it: where in them another stream of its kind begins, right after it or after up to 15
  // zero bytes of padding to a multiple of 16 (counted from the start of the bytes it lies
  // in, or from its own start, as a stream padded to whole 16-byte blocks ends); kNoJoin
  // where none does, kUndecided until more bytes come. Zip entries are separate files and
  // never get here.
  std::size_t joinGap(const std::uint8_t* p, std::size_t count) const {
    const std::int64_t end = offset_ + taken_;
    const auto toSixteen = [](std::int64_t at) {
      return static_cast<std::size_t>((16 - at % 16) % 16);
    };
    for (const std::size_t gap : {std::size_t{0}, toSixteen(end), toSixteen(taken_ - partTaken_)}) {
      if (count < gap + kCandidateBytes) return kUndecided;
      StreamKind kind{};
      if (std::all_of(p, p + gap, [](std::uint8_t b) { return b == 0; }) &&
          candidateAt(p + gap, kind) && kind == kind_) {
        return gap;
      }
    }
    return kNoJoin;
  }

  // Readies the library for the next stream of the kind. False where it cannot.
  bool restart() {
    quiet_ = 0;
    switch (kind_) {
      case StreamKind::kZlib:
        return inflateReset(zlib_.get()) == Z_OK;
      case StreamKind::kGzip:
        headerRead_ = false;
        return inflateReset(zlib_.get()) == Z_OK;
      case StreamKind::kZstd:
        windowChecked_ = false;
        return !ZSTD_isError(ZSTD_DCtx_reset(zstd_, ZSTD_reset_session_only));
      case StreamKind::kXz:
        return lzma_stream_decoder(xz_.get(), owner_.memory() + (1 << 20), 0) == LZMA_OK;
      case StreamKind::kLz4:
        LZ4F_resetDecompressionContext(lz4_);
        return true;
      case StreamKind::kZip:
      case StreamKind::kDeflate:
      case StreamKind::kBase64:
      case StreamKind::kBzip2:
      case StreamKind::kLzma:
      case StreamKind::kWoff2:
      case StreamKind::kUnity:
        // Zip entries, fonts and bundles are files of their own; raw deflate and base64 text
        // are not found after a stream; bzip2 and LZMA-alone decoders are made for one stream
        // each.
        return false;
    }
    return false;
  }

  // The library's calls over `count` bytes, the decompressed bytes going to the carve a
  // block at a time.
  void decodeAll(const std::uint8_t* data, std::size_t count) {
    std::size_t used = 0;
    while (state_ == State::kMore && !lookingAhead_) {
      if (!block_)
        block_ = std::make_unique_for_overwrite<std::uint8_t[]>(kCarry + LookInside::kChunk);
      std::size_t in = count - used;
      std::size_t out = LookInside::kChunk - filled_;
      const State step = decode(data + used, in, block_.get() + kCarry + filled_, out);
      used += in;
      taken_ += static_cast<std::int64_t>(in);
      filled_ += out;
      owner_.spend(in + out);
      // A stream that takes more than any of its blocks holds without giving a byte is none.
      quiet_ = out > 0 ? 0 : quiet_ + in;
      if (step != State::kMore || quiet_ > quietMost_) {
        flush();
        if (step == State::kEnded && kind_ != StreamKind::kZip && level_->imageOpen()) {
          lookingAhead_ = true;
        } else if (step == State::kEnded) {
          state_ = step;
          level_->end(true);
        } else {
          fail();
        }
        return;
      }
      if (filled_ == LookInside::kChunk) {
        flush();
        continue;
      }
      if (used == count || (in == 0 && out == 0)) break;
    }
    flush();
  }

  // A gzip member's header, read before zlib is given it: one whose name or comment passes
  // its bound makes the stream fail at once. Its bytes are kept in header_ only while they
  // come in several pieces.
  void readGzipHeader(const std::uint8_t* data, std::size_t count) {
    std::size_t length = 0;
    if (header_.empty()) {
      const HeaderRead read = gzipHeader(data, count, length, &storedName_);
      if (read == HeaderRead::kWhole) {
        headerRead_ = true;
        if (!level_) startGzipLevel();
        decodeAll(data, count);
      } else if (read == HeaderRead::kBad || count > kMostGzipHeader) {
        fail();
      } else {
        header_.assign(data, data + count);
      }
      return;
    }
    const std::size_t more = std::min(count, kMostGzipHeader + 1 - header_.size());
    header_.insert(header_.end(), data, data + more);
    const HeaderRead read = gzipHeader(header_.data(), header_.size(), length, &storedName_);
    if (read == HeaderRead::kBad || (read == HeaderRead::kMore && more < count)) {
      fail();
      return;
    }
    if (read == HeaderRead::kMore) return;
    headerRead_ = true;
    if (!level_) startGzipLevel();
    const std::vector<std::uint8_t> held = std::move(header_);
    header_ = {};
    decodeAll(held.data(), held.size());
    decodeAll(data + more, count - more);
  }

  // A gzip member's carve, named by the member's stored name where it has one.
  void startGzipLevel() {
    startLevel(storedName_.empty() ? std::string(kindName(kind_))
                                   : std::string(kindName(kind_)) + " " + storedName_,
               storedName_);
  }

  // Whether the first zstd frame's window fits the bound of memory: one that does not is
  // passed over with a notice. Its header is read from the first bytes, held in header_
  // while they come in pieces and then given to the library here. True when the bytes
  // given are for the caller to decode.
  bool zstdWindowFits(const std::uint8_t* data, std::size_t count) {
    const bool held = !header_.empty() || count < ZSTD_FRAMEHEADERSIZE_MAX;
    if (held) header_.insert(header_.end(), data, data + count);
    const std::uint8_t* p = held ? header_.data() : data;
    const std::size_t have = held ? header_.size() : count;
    ZSTD_frameHeader frame{};
    const std::size_t need = ZSTD_getFrameHeader(&frame, p, have);
    if (!ZSTD_isError(need) && need > 0 && have < ZSTD_FRAMEHEADERSIZE_MAX) return false;
    windowChecked_ = true;
    if (!ZSTD_isError(need) && need == 0 && frame.windowSize > owner_.memory()) {
      owner_.passedOver(kindName(kind_), offset_, outer_, frame.windowSize);
      fail();
      return false;
    }
    if (!held) return true;
    const std::vector<std::uint8_t> bytes = std::move(header_);
    header_ = {};
    decodeAll(bytes.data(), bytes.size());
    return false;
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
      const std::string name(header_.begin() + 30,
                             header_.begin() + 30 + static_cast<std::ptrdiff_t>(nameLength));
      startLevel(std::string(kindName(kind_)) + " " + name, name);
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
      case StreamKind::kZip:
      case StreamKind::kDeflate: {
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
        if (ZSTD_isError(result)) {
          if (ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge) {
            owner_.passedOver(kindName(kind_), offset_, outer_, 0);
          }
          return State::kFailed;
        }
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
        if (result == LZMA_MEMLIMIT_ERROR) {
          owner_.passedOver(kindName(kind_), offset_, outer_, lzma_memusage(xz_.get()));
        }
        return State::kFailed;
      }
      case StreamKind::kLz4: {
        const std::size_t result = LZ4F_decompress(lz4_, to, &out, data, &in, nullptr);
        if (LZ4F_isError(result)) return State::kFailed;
        return result == 0 ? State::kEnded : State::kMore;
      }
      case StreamKind::kBase64:
        return base64_->decode(data, in, to, out) == Base64Decoder::Step::kEnded ? State::kEnded
                                                                                 : State::kMore;
      case StreamKind::kBzip2:
      case StreamKind::kLzma:
      case StreamKind::kWoff2:
      case StreamKind::kUnity:
        switch (codec_->decode(data, in, to, out)) {
          case StreamCodec::Step::kMore:
            return State::kMore;
          case StreamCodec::Step::kEnded:
            return State::kEnded;
          case StreamCodec::Step::kPassedOver:
            if (codec_->needed() > 0) {
              owner_.passedOver(kindName(kind_), offset_, outer_, codec_->needed());
            } else {
              owner_.unopened(kindName(kind_), offset_, outer_, codec_->why());
            }
            return State::kFailed;
          case StreamCodec::Step::kFailed:
            return State::kFailed;
        }
        return State::kFailed;
    }
    return State::kFailed;
  }

  // Hands the bytes decompressed so far to the carve, keeping the last kCarry bytes in
  // front of the block for the next.
  void flush() {
    if (filled_ == 0) return;
    level_->keepHeld(false);  // before the limit can drop it
    owner_.produced(filled_);
    std::uint8_t* block = block_.get();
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
  std::size_t quiet_ = 0;  // bytes taken since the last byte given
  // Streams joined (feed, joinGap): how many so far, where the last began among the bytes
  // taken, whether the bytes after a stream's end are being looked at, and those of them
  // that came in pieces.
  std::int64_t streams_ = 1;
  std::int64_t partTaken_ = 0;
  bool lookingAhead_ = false;
  std::vector<std::uint8_t> ahead_;
  std::size_t quietMost_ = 0;
  // The block the decompressed bytes go into, taken at the first call of the library (most
  // candidates fail before).
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t filled_ = 0;  // bytes decompressed into the block, after its carry
  std::size_t carry_ = 0;
  std::vector<std::uint8_t> header_;  // of a zip entry, gzip member or zstd frame, until whole
  bool headerRead_ = false;           // gzip
  std::string storedName_;            // gzip
  bool windowChecked_ = false;        // zstd
  std::unique_ptr<Level> level_;
  std::unique_ptr<z_stream> zlib_;
  ZSTD_DCtx* zstd_ = nullptr;
  std::unique_ptr<lzma_stream> xz_;
  LZ4F_dctx* lz4_ = nullptr;
  std::unique_ptr<Base64Decoder> base64_;
  std::unique_ptr<StreamCodec> codec_;  // the kinds in files of their own (stream_codec.h)
};

Level::~Level() = default;

void Level::bytes(const std::uint8_t* data, std::size_t count, std::size_t carry) {
  const std::int64_t lo = position_ - static_cast<std::int64_t>(carry);
  const std::int64_t end = position_ + static_cast<std::int64_t>(count);
  const std::uint8_t* low = data - carry;
  owner_.spend(count);
  if (count > 0) keepHeld(false);
  blockEnd_ = end;
  tar_.bytes(low, lo, end);
  spans_.clear();
  if (owner_.wholeImages()) {
    carveWhole(low, lo, end);
  } else {
    carveDefault(low, lo, end);
  }
  if (depth_ < LookInside::kMostDepth) findChildren(low, lo, end);
  feedChildren(low, lo, end);
  position_ = end;
  // The bytes may end with the first of a start marker (the whole-image carve: of a
  // signature), which a stream joined after them would finish.
  endsInMarker_ = false;
  if (!image_ && walks_.empty()) {
    const auto length = static_cast<std::size_t>(end - lo);
    const std::size_t most = std::min<std::size_t>(owner_.wholeImages() ? 7 : 3, length);
    for (std::size_t n = 1; n <= most && !endsInMarker_; ++n) {
      endsInMarker_ = std::memcmp(low + length - n, kPngSignature, n) == 0;
    }
  }
}

std::unique_ptr<InnerImage> Level::begin(std::int64_t offset) {
  auto image = std::make_unique<InnerImage>();
  image->offset = offset;
  image->foundIn = place(offset);
  image->source = source_;
  image->partStart = partStart_;
  image->firstStream = partOffset_;
  if (offset < partStart_) {
    // Its first bytes ended a stream joined before.
    auto part = std::find_if(recent_.rbegin(), recent_.rend(),
                             [offset](const Part& p) { return p.start <= offset; });
    if (part == recent_.rend()) --part;
    image->partStart = part->start;
    image->firstStream = part->offset;
    image->streams = partIndex_ - part->index + 1;
    image->foundIn =
        tarPrefix(offset) + streamsName(image->firstStream, partOffset_, image->streams);
  }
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
    keep(std::move(image_));
    searchFrom_ = finishAt_ - 3;
  }
}

void Level::carveWhole(const std::uint8_t* low, std::int64_t lo, std::int64_t end) {
  const auto index = [&](std::int64_t at) { return static_cast<std::size_t>(at - lo); };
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
    if (std::memcmp(low + found, kPngSignature, 8) == 0) {
      // Where no room is left, the walks open go up to this start first: those that end
      // before it make room, and one kept reaching over it passes it over.
      if (walks_.size() >= LookInside::kMostWalks) {
        feedWalks(low, lo, at);
        settleWalks(false);
      }
      if (at >= keptEnd_) {
        if (walks_.size() < LookInside::kMostWalks) {
          auto walk = begin(at);
          walk->walker.begin(at, true);
          walks_.push_back(std::move(walk));
        } else {
          ++crowdedWalks_;
        }
      }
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
        owner_.spend(count);
      } else {
        const std::size_t used = walker.feed(p, left);
        walk->add(p, used);
        owner_.spend(used);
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
      keptEnd_ = first.offset + first.length;
      spans_.emplace_back(first.offset, keptEnd_);
      std::unique_ptr<InnerImage> kept = std::move(walks_.front());
      walks_.erase(walks_.begin());
      keep(std::move(kept));
      std::erase_if(walks_, [this](const auto& w) { return w->offset < keptEnd_; });
      continue;
    }
    if (!ending) break;
    walks_.erase(walks_.begin());
  }
}

std::string Level::streamsName(std::int64_t first, std::int64_t last, std::int64_t count) const {
  std::string text = (first == firstOffset_ ? name_ : kind_) + " at " + hex(first);
  if (count == 2) text += " + " + kind_ + " at " + hex(last);
  if (count > 2) text += " to " + hex(last) + " (" + std::to_string(count) + " streams)";
  return text + outer_;
}

void Level::join(std::int64_t offset) {
  keepHeld(false);
  if (recent_.back().start == position_) recent_.pop_back();  // it gave nothing
  if (recent_.size() == kRecentParts) recent_.erase(recent_.begin());
  recent_.push_back({position_, offset, ++partIndex_});
  partOffset_ = offset;
  partStart_ = position_;
  foundIn_ = streamsName(offset, offset, 1);
  const auto rename = [this, offset](InnerImage& image) {
    ++image.streams;
    image.foundIn = tarPrefix(image.offset) + streamsName(image.firstStream, offset, image.streams);
  };
  if (image_) rename(*image_);
  for (const auto& walk : walks_) rename(*walk);
}

std::string Level::tarPrefix(std::int64_t at) const {
  const TarMembers::Member* member = tar_.holding(at);
  if (member == nullptr) return "";
  return "tar member " + member->name + " at " + hex(member->header) + " > ";
}

std::string Level::place(std::int64_t at) const { return tarPrefix(at) + foundIn_; }

bool Level::insideImage(std::int64_t at) const {
  for (const auto& [first, end] : spans_) {
    if (at >= first && at < end) return true;
  }
  return false;
}

void Level::findChildren(const std::uint8_t* low, std::int64_t lo, std::int64_t end) {
  const bool compressed = owner_.findsCompressed();
  const bool base64 = owner_.findsBase64();
  const std::int64_t to = end -
                          static_cast<std::int64_t>(base64 ? std::max(kCandidateBytes, kBase64Bytes)
                                                           : kCandidateBytes) +
                          1;
  // The next candidate of each search, kept while the other's come first.
  std::int64_t nextCompressed = -1;
  StreamKind compressedKind{};
  std::int64_t nextBase64 = -1;
  for (std::int64_t from = std::max(candidatesFrom_, lo); from < to;) {
    const auto index = [&](std::int64_t at) { return static_cast<std::size_t>(at - lo); };
    if (nextCompressed < from) {
      nextCompressed = compressed ? lo + static_cast<std::int64_t>(findCandidate(
                                             low, index(from), index(to), compressedKind))
                                  : to;
    }
    if (nextBase64 < from) {
      nextBase64 =
          base64 ? lo + static_cast<std::int64_t>(findBase64Png(low, index(from), index(to))) : to;
    }
    const bool text = nextBase64 < nextCompressed;
    const StreamKind kind = text ? StreamKind::kBase64 : compressedKind;
    const std::int64_t found = (text ? nextBase64 : nextCompressed) - lo;
    const std::int64_t at = lo + found;
    if (at >= to) break;
    from = at + 1;
    if (insideImage(at)) continue;
    if (!owner_.plausible(kind, low + found, static_cast<std::size_t>(end - at))) continue;
    // Where no room is left, the streams open go up to this candidate first: those that end
    // before it make room, and one that ended whole over it shows it is none.
    if (children_.size() >= LookInside::kMostChildren) {
      feedChildren(low, lo, at);
      if (at < candidatesFrom_) {
        from = std::max(from, candidatesFrom_);
        continue;
      }
    }
    if (children_.size() >= LookInside::kMostChildren) {
      ++crowdedChildren_;
      continue;
    }
    children_.push_back(
        {std::make_unique<Decoder>(owner_, kind, depth_ + 1, at, place(at), source_), at, at});
  }
  candidatesFrom_ = std::max(candidatesFrom_, to);
}

void Level::feedChildren(const std::uint8_t* low, std::int64_t lo, std::int64_t end) {
  for (std::size_t i = 0; i < children_.size();) {
    Child& child = children_[i];
    if (child.fed < end) {
      child.decoder->feed(low + (child.fed - lo), static_cast<std::size_t>(end - child.fed));
      child.fed = end;
    }
    const Decoder::State state = child.decoder->state();
    if (state == Decoder::State::kMore) {
      // A stream joined to it is no stream of its own (its images would be found twice).
      if (child.decoder->joined()) dropWithin(i, child.start + child.decoder->taken());
      ++i;
      continue;
    }
    if (state == Decoder::State::kEnded) {
      // What began inside its compressed bytes was no stream.
      const std::int64_t after = child.start + child.decoder->taken();
      candidatesFrom_ = std::max(candidatesFrom_, after);
      dropWithin(i, after);
    }
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void Level::dropWithin(std::size_t i, std::int64_t end) {
  for (std::size_t j = children_.size(); j-- > i + 1;) {
    if (children_[j].start < end) {
      children_[j].decoder->release();
      children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(j));
    }
  }
}

void Level::keep(std::unique_ptr<InnerImage> image) {
  const TarMembers::Member* member = tar_.holding(image->offset);
  if (member != nullptr && member->data == image->offset && member->size == image->length) {
    image->entry = member->name;
  } else if (!entry_.empty() && image->offset == 0 && image->offset + image->length == blockEnd_) {
    held_ = std::move(image);
    return;
  }
  owner_.keeper().keep(*image);
}

void Level::keepHeld(bool whole) {
  if (!held_) return;
  const std::unique_ptr<InnerImage> image = std::move(held_);
  if (whole) image->entry = entry_;
  owner_.keeper().keep(*image);
}

void Level::end(bool whole) {
  keepHeld(whole);
  image_.reset();
  settleWalks(true);
  for (Child& child : children_) child.decoder->finish();
  children_.clear();
  if (crowdedWalks_ > 0) owner_.crowded(foundIn_, "images", crowdedWalks_, LookInside::kMostWalks);
  if (crowdedChildren_ > 0) {
    owner_.crowded(foundIn_, "streams", crowdedChildren_, LookInside::kMostChildren);
  }
  crowdedWalks_ = crowdedChildren_ = 0;
}

std::size_t deflateBegins(StreamKind kind, const std::uint8_t* data, std::size_t count) {
  switch (kind) {
    case StreamKind::kZlib:
      return count >= 2 ? 2 : 0;
    case StreamKind::kGzip: {
      std::size_t header = 0;
      return gzipHeader(data, count, header) == HeaderRead::kWhole ? header : 0;
    }
    case StreamKind::kZip: {
      if (count < 30) return 0;
      const std::size_t header = 30 + little16(data + 26) + little16(data + 28);
      return header <= count ? header : 0;
    }
    default:
      return 0;
  }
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

bool StreamProbe::plausible(StreamKind kind, const std::uint8_t* data, std::size_t count,
                            std::uint64_t left) {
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
    case StreamKind::kGzip: {
      std::size_t header = 0;
      const HeaderRead read = gzipHeader(data, count, header);
      if (read == HeaderRead::kBad) return false;
      if (read == HeaderRead::kMore || count == header) return true;
      data += header;
      count -= header;
      bits = -15;
      break;
    }
    case StreamKind::kLz4:
      return lz4Plausible(data, count, left);
    case StreamKind::kWoff2:
      return woff2Plausible(data, count, left);
    case StreamKind::kUnity:
      return unityPlausible(data, count, left);
    case StreamKind::kZstd:
      return zstdPlausible(data, count, left);
    case StreamKind::kDeflate:
      bits = -15;
      break;
    case StreamKind::kBase64:
      return base64Plausible(data, count);
    case StreamKind::kLzma:
      return lzmaAlonePlausible(data, count);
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

LookInside::LookInside(ImageKeeper& keeper, bool wholeImages, std::int64_t limit,
                       std::uint64_t memory)
    : keeper_(keeper),
      wholeImages_(wholeImages),
      limit_(limit),
      memory_(memory),
      contexts_(std::make_unique<Contexts>()) {
  // Room taken at once, so that handing a state back never allocates (nor throws).
  contexts_->zstd.reserve(Contexts::kMost);
  contexts_->lz4.reserve(Contexts::kMost);
}

LookInside::~LookInside() = default;

void LookInside::say(const std::string& text) {
  if (said_ < kMostNotices) {
    ++said_;
    keeper_.notice(text);
  } else {
    ++unsaid_;
  }
}

void LookInside::passedOver(const char* kind, std::int64_t offset, const std::string& outer,
                            std::uint64_t needed) {
  std::string stream = std::string(kind) + " at " + hex(offset);
  if (!outer.empty()) stream += " > " + outer;
  say("Looking inside compressed data passed over " + stream + ": it needs " +
      (needed > 0 ? std::to_string(needed) + " bytes of memory, more than the "
                  : std::string("more than the ")) +
      std::to_string(memory_) + " bytes allowed.");
}

void LookInside::unopened(const char* kind, std::int64_t offset, const std::string& outer,
                          const std::string& why) {
  std::string stream = std::string(kind) + " at " + hex(offset);
  if (!outer.empty()) stream += " > " + outer;
  say("Looking inside compressed data passed over " + stream + ": " + why + ".");
}

void LookInside::crowded(const std::string& foundIn, const char* what, std::int64_t count,
                         std::size_t most) {
  say("Looking inside compressed data passed over " + std::to_string(count) + " " + what +
      " that begin inside " + foundIn + ": " + std::to_string(most) + " were open there at once.");
}

void LookInside::finish() {
  if (unsaid_ > 0) {
    keeper_.notice("Looking inside compressed data: " + std::to_string(unsaid_) +
                   " more streams were passed over, as above.");
    unsaid_ = 0;
  }
}

void LookInside::produced(std::size_t count) {
  total_ += static_cast<std::int64_t>(count);
  if (total_ > limit_) throw LimitHit{};
  keeper_.decompressed(total_);
}

std::int64_t LookInside::takenSoFar() const {
  return outermost_ != nullptr ? outermost_->taken() : 0;
}

std::int64_t LookInside::open(StreamKind kind, std::int64_t offset, StreamSource& source) {
  if (exhausted_) return -1;
  try {
    Decoder decoder(*this, kind, 1, offset, "", offset);
    struct Outermost {
      const Decoder*& held;
      ~Outermost() { held = nullptr; }
    } outermost{outermost_};
    outermost_ = &decoder;
    for (;;) {
      const std::uint8_t* data = nullptr;
      const std::size_t count = source.next(data);
      if (count == 0) {
        decoder.finish();
        return decoder.state() == Decoder::State::kEnded ? decoder.taken() : -1;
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
