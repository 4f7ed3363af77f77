#include "raw_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace extract {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The output a probe needs: the signature begun at the last place it may begin.
constexpr std::size_t kOutput = kRawSignatureWithin - 1 + sizeof kSignature;
// Work between two questions of a stop: positions probed.
constexpr std::size_t kPositionsBetweenStops = 1 << 20;

// Where the signature begins in the `count` bytes, when at one of the first
// kRawSignatureWithin of them; else kRawSignatureWithin.
std::size_t signatureAt(const std::uint8_t* out, std::size_t count) {
  const std::size_t last = std::min(count, kOutput);
  for (std::size_t i = 0; i + sizeof kSignature <= last; ++i) {
    if (out[i] == 0x89 && std::memcmp(out + i, kSignature, sizeof kSignature) == 0) return i;
  }
  return kRawSignatureWithin;
}

bool signatureIn(const std::uint8_t* out, std::size_t count) {
  return signatureAt(out, count) < kRawSignatureWithin;
}

// The bits of a deflate stream, the lowest bit of each byte first.
class Bits {
 public:
  Bits(const std::uint8_t* data, std::size_t count) : data_(data), count_(count) {}
  // Whether `n` (at most 25) more bits are there.
  bool need(int n) {
    while (have_ < n) {
      if (at_ == count_) return false;
      buffer_ |= static_cast<std::uint32_t>(data_[at_++]) << have_;
      have_ += 8;
    }
    return true;
  }
  // The next `n` bits without taking them, which need() has seen.
  unsigned peek(int n) const { return buffer_ & ((1u << n) - 1); }
  // The next `n` bits, which need() has seen.
  unsigned take(int n) {
    const unsigned value = buffer_ & ((1u << n) - 1);
    buffer_ >>= n;
    have_ -= n;
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t count_;
  std::size_t at_ = 0;
  std::uint32_t buffer_ = 0;
  int have_ = 0;
};

constexpr int kMostBits = 15;

// A canonical Huffman code by its lengths: how many codes each length has, and the symbols
// in the codes' order.
struct Huffman {
  std::array<std::uint16_t, kMostBits + 1> count{};
  std::array<std::uint16_t, 320> symbol{};
};

// How a code of lengths builds, as zlib's inflate_table judges it.
enum class Built { kComplete, kIncomplete, kOversubscribed };

Built build(Huffman& code, const std::uint8_t* lengths, std::size_t n, int* longest = nullptr) {
  code.count.fill(0);
  for (std::size_t i = 0; i < n; ++i) ++code.count[lengths[i]];
  int left = 1;
  int most = 0;
  for (int length = 1; length <= kMostBits; ++length) {
    left <<= 1;
    left -= code.count[length];
    if (left < 0) return Built::kOversubscribed;
    if (code.count[length] != 0) most = length;
  }
  if (longest != nullptr) *longest = most;
  std::array<std::uint16_t, kMostBits + 2> offsets{};
  for (int length = 1; length < kMostBits; ++length) {
    offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + code.count[length]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (lengths[i] != 0) code.symbol[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
  }
  return left == 0 ? Built::kComplete : Built::kIncomplete;
}

constexpr int kShortOfBits = -2;
constexpr int kNoCode = -1;

// The next symbol of `code`, kShortOfBits where the bits end first, kNoCode where no code of
// up to kMostBits bits matches (an incomplete code).
int decode(Bits& bits, const Huffman& code) {
  int value = 0;
  int first = 0;
  int index = 0;
  for (int length = 1; length <= kMostBits; ++length) {
    if (!bits.need(1)) return kShortOfBits;
    value |= static_cast<int>(bits.take(1));
    const int count = code.count[length];
    if (value - count < first) return code.symbol[index + (value - first)];
    index += count;
    first += count;
    first <<= 1;
    value <<= 1;
  }
  return kNoCode;
}

// The fixed block's codes, and a table of them by their next 9 bits (as they come, the
// first bit lowest): the symbol and its code's length. Every 9 bits begin a code.
struct FixedCodes {
  Huffman lengths;
  std::array<std::uint16_t, 512> symbolBy9{};
  std::array<std::uint8_t, 512> bitsBy9{};
  FixedCodes() {
    std::array<std::uint8_t, 288> lit{};
    for (int i = 0; i < 288; ++i) lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    build(lengths, lit.data(), lit.size());
    for (unsigned next = 0; next < 512; ++next) {
      const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(next),
                                     static_cast<std::uint8_t>(next >> 8)};
      Bits bits(bytes, 2);
      symbolBy9[next] = static_cast<std::uint16_t>(decode(bits, lengths));
      bitsBy9[next] = lit[symbolBy9[next]];
    }
  }
  // The next literal/length symbol, kShortOfBits where the bits end first.
  int next(Bits& bits) const {
    if (!bits.need(9)) return decode(bits, lengths);
    const unsigned at = bits.peek(9);
    bits.take(bitsBy9[at]);
    return symbolBy9[at];
  }
};

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The first block's codes of a fixed block, decoded into the output's first kOutput bytes:
// kPng where the signature is where it must be in what they give before they end or fail,
// or where the block ends first (zlib decides the blocks after it); else kNone.
RawStart fixedBlock(Bits& bits, RawStart shortOfBits) {
  static const FixedCodes codes;
  std::array<std::uint8_t, kOutput> out;  // the first `made` hold the output
  std::size_t made = 0;
  // Where the codes end or fail, zlib has given the bytes before: the signature may be there.
  const auto ranOut = [&] { return signatureIn(out.data(), made) ? RawStart::kPng : shortOfBits; };
  const auto failed = [&] {
    return signatureIn(out.data(), made) ? RawStart::kPng : RawStart::kNone;
  };
  while (made < kOutput) {
    const int symbol = codes.next(bits);
    if (symbol == kShortOfBits) return ranOut();
    if (symbol < 256) {
      out[made++] = static_cast<std::uint8_t>(symbol);
      // The signature begins at one of the first bytes, and so with 0x89 among them.
      if (made == kRawSignatureWithin &&
          std::memchr(out.data(), 0x89, kRawSignatureWithin) == nullptr) {
        return RawStart::kNone;
      }
      continue;
    }
    if (symbol == 256) return RawStart::kPng;
    if (symbol >= 286) return failed();
    const int l = symbol - 257;
    if (!bits.need(kLengthExtra[l])) return ranOut();
    std::size_t length = kLengthBase[l] + bits.take(kLengthExtra[l]);
    // Five bits, the code's first bit the symbol's highest.
    if (!bits.need(5)) return ranOut();
    const unsigned b = bits.take(5);
    const int d = static_cast<int>((b & 1) << 4 | (b & 2) << 2 | (b & 4) | (b & 8) >> 2 | b >> 4);
    if (d >= 30) return failed();
    if (!bits.need(kDistanceExtra[d])) return ranOut();
    const std::size_t distance = kDistanceBase[d] + bits.take(kDistanceExtra[d]);
    if (distance > made) return failed();
    for (length = std::min(length, kOutput - made); length > 0; --length, ++made) {
      out[made] = out[made - distance];
    }
  }
  return signatureIn(out.data(), made) ? RawStart::kPng : RawStart::kNone;
}

// A dynamic block's header, held to what zlib builds: kPng where it would.
RawStart dynamicHeader(Bits& bits, RawStart shortOfBits) {
  if (!bits.need(14)) return shortOfBits;
  const std::size_t lengthCount = bits.take(5) + 257;
  const std::size_t distanceCount = bits.take(5) + 1;
  const std::size_t codeCount = bits.take(4) + 4;
  if (lengthCount > 286 || distanceCount > 30) return RawStart::kNone;
  static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<std::uint8_t, 19> codeLengths{};
  unsigned kraft = 0;  // in 128ths: a complete code of up to 7 bits has 128
  for (std::size_t i = 0; i < codeCount; ++i) {
    if (!bits.need(3)) return shortOfBits;
    const unsigned length = bits.take(3);
    codeLengths[kOrder[i]] = static_cast<std::uint8_t>(length);
    if (length != 0) kraft += 128u >> length;
  }
  if (kraft != 128) return RawStart::kNone;
  Huffman code;
  int longest = 0;
  // An empty code-length code gives lengths of 0, and so no end-of-block code.
  if (build(code, codeLengths.data(), codeLengths.size(), &longest) != Built::kComplete) {
    return RawStart::kNone;
  }
  std::array<std::uint8_t, 286 + 30> lengths{};
  const std::size_t total = lengthCount + distanceCount;
  for (std::size_t have = 0; have < total;) {
    const int symbol = decode(bits, code);
    if (symbol == kShortOfBits) return shortOfBits;
    if (symbol < 0) return RawStart::kNone;
    if (symbol < 16) {
      lengths[have++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t repeated = 0;
    std::size_t copies = 0;
    if (symbol == 16) {
      if (have == 0) return RawStart::kNone;
      repeated = lengths[have - 1];
      if (!bits.need(2)) return shortOfBits;
      copies = 3 + bits.take(2);
    } else if (symbol == 17) {
      if (!bits.need(3)) return shortOfBits;
      copies = 3 + bits.take(3);
    } else {
      if (!bits.need(7)) return shortOfBits;
      copies = 11 + bits.take(7);
    }
    if (have + copies > total) return RawStart::kNone;
    std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(have), copies, repeated);
    have += copies;
  }
  if (lengths[256] == 0) return RawStart::kNone;
  // An incomplete code is built only when it is one code of one bit.
  const auto builds = [&code](const std::uint8_t* of, std::size_t n) {
    int most = 0;
    const Built built = build(code, of, n, &most);
    return built == Built::kComplete || (built == Built::kIncomplete && most <= 1);
  };
  if (!builds(lengths.data(), lengthCount)) return RawStart::kNone;
  if (!builds(lengths.data() + lengthCount, distanceCount)) return RawStart::kNone;
  return RawStart::kPng;
}

}  // namespace

RawStart RawDeflateProbe::byHand(const std::uint8_t* data, std::size_t count) {
  const RawStart shortOfBits = count < kRawProbeBytes ? RawStart::kShort : RawStart::kNone;
  count = std::min(count, kRawProbeBytes);
  if (count == 0) return shortOfBits;
  switch (data[0] >> 1 & 3) {
    case 0: {
      // LEN and NLEN follow on the byte boundary; a long block's first bytes are the output.
      if (count < 5) return shortOfBits;
      const unsigned length = data[1] | data[2] << 8;
      if ((data[3] ^ data[1]) != 0xff || (data[4] ^ data[2]) != 0xff) return RawStart::kNone;
      if (length < kOutput) return RawStart::kPng;
      if (count < 5 + kOutput) return shortOfBits;
      return signatureIn(data + 5, kOutput) ? RawStart::kPng : RawStart::kNone;
    }
    case 1: {
      Bits bits(data, count);
      bits.need(3);
      bits.take(3);
      return fixedBlock(bits, shortOfBits);
    }
    case 2: {
      Bits bits(data, count);
      bits.need(3);
      bits.take(3);
      return dynamicHeader(bits, shortOfBits);
    }
    default:
      return RawStart::kNone;
  }
}

struct RawDeflateProbe::State {
  z_stream stream{};
  bool ready = false;
  std::array<std::uint8_t, kOutput> out{};
  ~State() {
    if (ready) inflateEnd(&stream);
  }
};

RawDeflateProbe::RawDeflateProbe() : state_(std::make_unique<State>()) {}

RawDeflateProbe::~RawDeflateProbe() = default;

RawStart RawDeflateProbe::probe(const std::uint8_t* data, std::size_t count,
                                std::size_t* signature) {
  if (signature != nullptr) *signature = 0;
  const RawStart hand = byHand(data, count);
  if (hand != RawStart::kPng) return hand;
  State& probe = *state_;
  if (!probe.ready) {
    if (inflateInit2(&probe.stream, -15) != Z_OK) return RawStart::kPng;
    probe.ready = true;
  } else if (inflateReset2(&probe.stream, -15) != Z_OK) {
    return RawStart::kPng;
  }
  const std::size_t given = std::min(count, kRawProbeBytes);
  probe.stream.next_in = const_cast<Bytef*>(data);
  probe.stream.avail_in = static_cast<uInt>(given);
  probe.stream.next_out = probe.out.data();
  probe.stream.avail_out = static_cast<uInt>(probe.out.size());
  const int result = inflate(&probe.stream, Z_NO_FLUSH);
  if (result == Z_MEM_ERROR) return RawStart::kPng;
  const std::size_t made = probe.out.size() - probe.stream.avail_out;
  if (const std::size_t at = signatureAt(probe.out.data(), made); at < kRawSignatureWithin) {
    if (signature != nullptr) *signature = at;
    return RawStart::kPng;
  }
  // Cut short by the bytes given, not by the stream.
  const bool cut = (result == Z_OK || result == Z_BUF_ERROR) && made < probe.out.size() &&
                   probe.stream.avail_in == 0 && count < kRawProbeBytes;
  return cut ? RawStart::kShort : RawStart::kNone;
}

struct RawDeflateIndex::Lane {
  std::vector<Found> found;
  std::vector<std::size_t> pieceEnds;
  bool full = false;
  bool stopped = false;
  RawDeflateProbe probe;
};

RawDeflateIndex::RawDeflateIndex(std::size_t lanes, std::function<bool()> stopAsked,
                                 std::size_t capacity)
    : laneCount_(std::max<std::size_t>(lanes, 1)),
      stopAsked_(std::move(stopAsked)),
      capacity_(std::max<std::size_t>(capacity, 1)) {}

RawDeflateIndex::~RawDeflateIndex() = default;

void RawDeflateIndex::reset() {
  if (lanes_.empty()) {
    for (std::size_t i = 0; i < laneCount_; ++i) lanes_.push_back(std::make_unique<Lane>());
  }
  for (const auto& lane : lanes_) {
    lane->found.clear();
    lane->pieceEnds.clear();
    lane->pieceEnds.reserve(kMostEnds);
    lane->full = false;
    lane->stopped = false;
  }
}

void RawDeflateIndex::add(const std::uint8_t* window, std::size_t lane, std::size_t before,
                          std::size_t loaded) {
  Lane& own = *lanes_[lane];
  if (own.pieceEnds.size() < kMostEnds) {
    own.pieceEnds.push_back(loaded);
  } else {
    own.full = true;  // the seams would go unprobed
  }
  if (own.full || own.stopped || loaded - before < kRawProbeBytes) return;
  const std::size_t to = loaded - kRawProbeBytes + 1;
  for (std::size_t at = before; at < to; ++at) {
    if ((at - before) % kPositionsBetweenStops == kPositionsBetweenStops - 1 && stopAsked_ &&
        stopAsked_()) {
      own.stopped = true;
      return;
    }
    std::size_t signature = 0;
    if (own.probe.probe(window + at, loaded - at, &signature) != RawStart::kPng) continue;
    if (own.found.size() == capacity_) {
      own.full = true;
      return;
    }
    own.found.push_back({at, signature});
  }
}

void RawDeflateIndex::collect(const std::uint8_t* window, std::size_t length,
                              const std::uint8_t* after, std::size_t afterCount,
                              std::vector<std::size_t>& out, const std::function<void()>& spend) {
  out.clear();
  std::vector<Found> found;
  afterCount = std::min(afterCount, kRawProbeBytes);
  // The window's last bytes and those after it, for the positions whose bytes run past it.
  const std::size_t tail = std::min(length, kRawProbeBytes);
  std::vector<std::uint8_t> seam(tail + afterCount);
  std::memcpy(seam.data(), window + length - tail, tail);
  if (afterCount > 0) std::memcpy(seam.data() + tail, after, afterCount);
  std::size_t work = 0;
  const auto probeAt = [&](std::size_t at) {
    if (++work % kPositionsBetweenStops == 0) spend();
    std::size_t signature = 0;
    const RawStart start = at + kRawProbeBytes <= length
                               ? probe_.probe(window + at, length - at, &signature)
                               : probe_.probe(seam.data() + (at - (length - tail)),
                                              seam.size() - (at - (length - tail)), &signature);
    if (start == RawStart::kPng) found.push_back({at, signature});
  };
  bool whole = false;
  for (const auto& lane : lanes_) {
    if (lane->stopped) spend();  // the stop the lane heard
    whole = whole || lane->full || lane->stopped;
  }
  if (whole) {
    for (std::size_t at = 0; at < length; ++at) probeAt(at);
    keepFirstSignatures(found, out);
    return;
  }
  std::vector<std::size_t> ends;
  for (const auto& lane : lanes_) {
    found.insert(found.end(), lane->found.begin(), lane->found.end());
    ends.insert(ends.end(), lane->pieceEnds.begin(), lane->pieceEnds.end());
  }
  const auto inPieces = static_cast<std::ptrdiff_t>(found.size());
  // The positions close before each piece's end, each once however small the pieces.
  std::sort(ends.begin(), ends.end());
  std::size_t probedTo = 0;
  for (const std::size_t end : ends) {
    for (std::size_t at = std::max(probedTo, end >= kRawProbeBytes ? end - kRawProbeBytes + 1 : 0);
         at < end && at < length; ++at) {
      probeAt(at);
    }
    probedTo = std::max(probedTo, end);
  }
  // Each lane's are in order, and no two lanes probe one position.
  const auto byPosition = [](const Found& a, const Found& b) { return a.at < b.at; };
  std::sort(found.begin(), found.begin() + inPieces, byPosition);
  std::inplace_merge(found.begin(), found.begin() + inPieces, found.end(), byPosition);
  keepFirstSignatures(found, out);
}

void RawDeflateIndex::keepFirstSignatures(const std::vector<Found>& found,
                                          std::vector<std::size_t>& out) {
  for (std::size_t i = 0; i < found.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < found.size() && found[j].at - found[i].at <= kFalseStartReach;
         ++j) {
      later = later || found[j].signature < found[i].signature;
    }
    if (!later) out.push_back(found[i].at);
  }
}

}  // namespace extract
