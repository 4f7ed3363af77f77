/*
 * Checks a PNG stream handed over in pieces of any size, as a state machine over signature, chunk
 * header, data and CRC. begin() sets up a stream, feed() takes its bytes and finish() gives the
 * verdict. left_ counts the bytes the current state still needs, and part_ gathers those that must
 * be seen together, so a piece may end anywhere. In walk mode no CRC is computed and feed()
 * returns after each chunk's CRC field, so that the caller can pass over data with skippable() and
 * skip(); otherwise feed() takes all it is given.
 */
#include "png_check.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace extract {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Slice-by-8 tables: kTables[0] is the byte-at-a-time table, kTables[k][n] the CRC of n
// followed by k zero bytes.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;
constexpr Tables makeTables() {
  Tables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (std::uint32_t n = 0; n < 256; ++n) {
    // Steps the previous entry over one more zero byte by the byte-at-a-time rule, which is why
    // t[0] has to be filled first.
    for (int k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xff] ^ (t[k - 1][n] >> 8);
  }
  return t;
}
constexpr Tables kTables = makeTables();

std::uint32_t bigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool isLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool legalDepth(int colourType, int bitDepth) {
  switch (colourType) {
    case 0:
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3:
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case 2:
    case 4:
    case 6:
      return bitDepth == 8 || bitDepth == 16;
    default:
      return false;
  }
}

}  // namespace

// Passing the result back in as `crc` continues over the next piece, starting from 0: the
// inversion on entry undoes the one on return.
std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t count) {
  std::uint32_t c = ~crc;
  for (; count >= 8; data += 8, count -= 8) {
    const std::uint32_t low = c ^ (std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                                   std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24);
    // The first byte has seven more after it in this group of eight, hence kTables[7]; the last
    // has none, hence kTables[0].
    c = kTables[7][low & 0xff] ^ kTables[6][(low >> 8) & 0xff] ^ kTables[5][(low >> 16) & 0xff] ^
        kTables[4][low >> 24] ^ kTables[3][data[4]] ^ kTables[2][data[5]] ^ kTables[1][data[6]] ^
        kTables[0][data[7]];
  }
  for (; count > 0; ++data, --count) c = kTables[0][(c ^ *data) & 0xff] ^ (c >> 8);
  return ~c;
}

// Positions in taken_ and chunkAt_ count from the stream's start; `offset` is added only when a
// place is reported.
void PngChecker::begin(std::int64_t offset, bool walk) {
  check_ = PngCheck{};
  walk_ = walk;
  state_ = State::kSignature;
  offset_ = offset;
  taken_ = 0;
  chunkAt_ = 0;
  left_ = 8;
  partLength_ = 0;
  firstChunk_ = true;
  cgbi_ = false;
  ihdrPending_ = false;
  matched_ = 0;
}

std::size_t PngChecker::feed(const std::uint8_t* data, std::size_t count) {
  // Has to run before taken_ moves, since the search reckons positions from this piece's start.
  if (!walk_ && check_.innerSignature < 0) searchSignature(data, count);
  std::size_t used = 0;
  while (used < count) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, count - used));
    switch (state_) {
      case State::kSignature:
        for (std::size_t i = 0; i < n; ++i) {
          // 8 - left_ bytes matched in earlier pieces: with 5 left, the comparison goes on at
          // kSignature[3].
          if (data[used + i] != kSignature[8 - left_ + i]) {
            breakAt(offset_, "bad signature");
            break;
          }
        }
        // The break above leaves only the inner loop; going round again lets kBroken return in
        // walk mode or swallow the rest.
        if (state_ == State::kBroken) continue;
        left_ -= n;
        used += n;
        if (left_ == 0) {
          state_ = State::kHeader;
          chunkAt_ = 8;
          left_ = 8;
        }
        break;
      case State::kHeader:
      case State::kCrc:
        std::memcpy(part_ + partLength_, data + used, n);
        partLength_ += n;
        left_ -= n;
        used += n;
        if (left_ > 0) break;
        // Only the length is cleared, for the next part; the bytes stay in part_ for the call
        // below to read.
        partLength_ = 0;
        if (state_ == State::kHeader) {
          headerDone();
        } else {
          crcDone(taken_ + used);
          if (walk_) {
            taken_ += used;
            return used;
          }
        }
        break;
      case State::kData:
        if (!walk_) crc_ = crc32(crc_, data + used, n);
        // headerDone() lets only a 4-byte CgBI or a 13-byte IHDR through while firstChunk_ is set,
        // which bounds what is copied into part_.
        if (firstChunk_) {
          std::memcpy(part_ + partLength_, data + used, n);
          partLength_ += n;
        }
        left_ -= n;
        used += n;
        if (left_ == 0) dataDone();
        break;
      case State::kAfterEnd:
        if (walk_) {
          taken_ += used;
          return used;
        }
        breakAt(offset_ + static_cast<std::int64_t>(taken_ + used), "bytes after IEND");
        break;
      case State::kBroken:
        if (walk_) {
          taken_ += used;
          return used;
        }
        used = count;
        break;
    }
  }
  taken_ += used;
  return used;
}

// The header's 8 bytes are in part_.
void PngChecker::headerDone() {
  dataLength_ = bigEndian32(part_);
  std::memcpy(type_, part_ + 4, 4);
  const std::int64_t chunkOffset = offset_ + static_cast<std::int64_t>(chunkAt_);
  if (!isLetter(type_[0]) || !isLetter(type_[1]) || !isLetter(type_[2]) || !isLetter(type_[3])) {
    breakAt(chunkOffset, "bad chunk type");
    return;
  }
  // Apple's iOS form (Xcode's pngcrush -iphone) puts one CgBI chunk of 4 bytes before IHDR.
  cgbi_ = firstChunk_ && chunkAt_ == 8 && std::memcmp(type_, "CgBI", 4) == 0 && dataLength_ == 4;
  // firstChunk_ stays set after CgBI, so the chunk that follows it must be IHDR; a second CgBI
  // fails here because chunkAt_ is no longer 8.
  if (firstChunk_ && !cgbi_ && (std::memcmp(type_, "IHDR", 4) != 0 || dataLength_ != 13)) {
    breakAt(chunkOffset, "bad IHDR");
    return;
  }
  // A chunk's CRC covers its type and data, not its length.
  if (!walk_) crc_ = crc32(0, type_, 4);
  state_ = State::kData;
  left_ = dataLength_;
  // An empty chunk, such as IEND, goes straight on to its CRC.
  if (left_ == 0) dataDone();
}

void PngChecker::dataDone() {
  if (cgbi_) {
    partLength_ = 0;
    check_.ios = true;
  } else if (firstChunk_) {
    partLength_ = 0;
    check_.width = bigEndian32(part_);
    check_.height = bigEndian32(part_ + 4);
    check_.bitDepth = part_[8];
    check_.colourType = part_[9];
    // PNG keeps widths and heights within 31 bits.
    constexpr std::uint32_t kMost = 0x7fffffffu;
    if (check_.width == 0 || check_.width > kMost || check_.height == 0 || check_.height > kMost ||
        !legalDepth(check_.colourType, check_.bitDepth)) {
      breakAt(offset_ + static_cast<std::int64_t>(chunkAt_), "bad IHDR");
      return;
    }
    firstChunk_ = false;
    // Makes crcDone() record the next CRC's result as IHDR's own.
    ihdrPending_ = true;
  }
  state_ = State::kCrc;
  left_ = 4;
}

// The CRC's 4 bytes are in part_; the next chunk would start at stream position `next`.
void PngChecker::crcDone(std::uint64_t next) {
  // In walk mode the CRC counts as held without being compared. A mismatch is only counted; it
  // does not break the stream.
  const bool held = walk_ || bigEndian32(part_) == crc_;
  if (!held) ++check_.crcMismatches;
  if (ihdrPending_) {
    check_.ihdrHeld = held;
    ihdrPending_ = false;
  }
  if (std::memcmp(type_, "IEND", 4) == 0) {
    state_ = State::kAfterEnd;
    left_ = 1;
    return;
  }
  state_ = State::kHeader;
  chunkAt_ = next;
  left_ = 8;
}

std::uint64_t PngChecker::skippable() const {
  // Gives 0 until IHDR has been read, because its fields must pass through feed().
  return walk_ && state_ == State::kData && !firstChunk_ ? left_ : 0;
}

// `count` must not exceed what skippable() gave: left_ is lowered without a check. Reaching 0
// moves on to the CRC, as feed() would.
void PngChecker::skip(std::uint64_t count) {
  left_ -= count;
  taken_ += count;
  if (left_ == 0) dataDone();
}

void PngChecker::breakAt(std::int64_t offset, const char* reason) {
  state_ = State::kBroken;
  check_.breakOffset = offset;
  check_.breakReason = reason;
}

// matched_ lasts between calls, so a signature split over two pieces is still found. The search
// ends at the first one.
void PngChecker::searchSignature(const std::uint8_t* data, std::size_t count) {
  for (std::size_t i = 0; i < count;) {
    if (matched_ == 0) {
      // The stream's own signature at position 0 is not one inside it.
      const std::size_t from = taken_ + i == 0 ? 1 : i;
      const void* found = from < count ? std::memchr(data + from, 0x89, count - from) : nullptr;
      if (found == nullptr) return;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data) + 1;
      matched_ = 1;
    } else if (data[i] == kSignature[matched_]) {
      ++i;
      if (++matched_ == 8) {
        // taken_ + i is just past the eighth byte, so 8 less is where the signature begins.
        check_.innerSignature = offset_ + static_cast<std::int64_t>(taken_ + i) - 8;
        return;
      }
    } else {
      // Nothing is lost by starting over, since 0x89 occurs only at the front of the signature.
      matched_ = 0;  // data[i] is looked at again: it may start a signature
    }
  }
}

const PngCheck& PngChecker::finish() {
  switch (state_) {
    case State::kAfterEnd:
      check_.status = PngCheck::Status::kWhole;
      return check_;
    case State::kBroken:
      break;
    case State::kSignature:
      breakAt(offset_, "bad signature");
      break;
    case State::kHeader:
      // Ending exactly between two chunks means IEND never came; ending within a header is
      // reported as a cut chunk, like the cases below.
      if (partLength_ == 0) {
        breakAt(end(), "IEND missing");
        break;
      }
      [[fallthrough]];
    default:
      breakAt(offset_ + static_cast<std::int64_t>(chunkAt_), "length past the end");
  }
  check_.status = PngCheck::Status::kBroken;
  return check_;
}

}  // namespace extract
