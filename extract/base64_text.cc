/*
 * Finds the starts of base64 PNG text in a window of bytes and turns such text back into binary.
 * Each lane searches the pieces it reads and notes where they end; once the window is filled, the
 * scan merges the lanes' finds and checks the seams between pieces, which no single lane sees
 * whole. The index must be reset before the first piece is added, since that allocates the lanes.
 * The decoder is separate from the index and keeps its state between calls, so text may be cut at
 * any byte.
 */
#include "base64_text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "marker_search.h"

namespace extract {
namespace {

// What each byte is in the text: a character's value (0 to 63), or one of these.
enum : std::uint8_t { kSpace = 64, kBackslash = 65, kPadding = 66, kOther = 67 };

struct Alphabet {
  std::array<std::uint8_t, 256> of{};
  constexpr Alphabet() {
    // Every byte not set below stays kOther, which ends the text.
    for (auto& value : of) value = kOther;
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
      of[static_cast<std::uint8_t>(letters[i])] = static_cast<std::uint8_t>(i);
    for (const char space : {' ', '\t', '\r', '\n'}) of[static_cast<std::uint8_t>(space)] = kSpace;
    of['\\'] = kBackslash;
    of['='] = kPadding;
  }
};
constexpr Alphabet kAlphabet;

constexpr Marker kFirstFour{'i', 'V', 'B', 'O'};

}  // namespace

std::size_t findBase64Png(const std::uint8_t* data, std::size_t from, std::size_t to) {
  for (std::size_t at = from; at < to;) {
    // The first four bytes by the marker search, which reads data[at, to + 3).
    const std::size_t found = findMarker(data, at, to + 3, kFirstFour);
    if (found == kNotFound || found >= to) return to;
    if (std::memcmp(data + found + 4, kBase64Png + 4, kBase64Bytes - 4) == 0) return found;
    at = found + 1;
  }
  return to;
}

// Text that merely runs out at `count` still passes, as more may follow. "iVBORw0KGgo" and then a
// quote fails: its 11 characters hold 66 bits, so 8 bytes, and the quote ends it short of 15.
bool base64Plausible(const std::uint8_t* data, std::size_t count) {
  Base64Decoder decoder;
  std::array<std::uint8_t, kBase64Least> out{};
  std::size_t in = count;
  std::size_t given = out.size();
  const Base64Decoder::Step step = decoder.decode(data, in, out.data(), given);
  return given == out.size() || (step == Base64Decoder::Step::kMore && in == count);
}

Base64Decoder::Step Base64Decoder::decode(const std::uint8_t* data, std::size_t& in,
                                          std::uint8_t* to, std::size_t& out) {
  const std::size_t inMost = in;
  const std::size_t outMost = out;
  std::size_t i = 0;
  std::size_t o = 0;
  Step step = Step::kMore;
  while (i < inMost && o < outMost) {
    // Whole groups of four characters at a time while the bits are even and there is room.
    if (count_ == 0 && !escape_) {
      while (i + 4 <= inMost && o + 3 <= outMost) {
        const std::uint32_t a = kAlphabet.of[data[i]], b = kAlphabet.of[data[i + 1]],
                            c = kAlphabet.of[data[i + 2]], d = kAlphabet.of[data[i + 3]];
        // The four marks are 64 to 67 and the characters stay below 64, so one test of the OR
        // finds a mark among the four. The group is then left untaken for the single steps below.
        if ((a | b | c | d) >= 64) break;
        // "iVBO" has the values 34, 21, 1 and 14, which join to 0x89504E: the bytes 0x89, 0x50,
        // 0x4E.
        const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
        to[o] = static_cast<std::uint8_t>(group >> 16);
        to[o + 1] = static_cast<std::uint8_t>(group >> 8);
        to[o + 2] = static_cast<std::uint8_t>(group);
        i += 4;
        o += 3;
      }
      if (i == inMost || o == outMost) break;
    }
    const std::uint8_t byte = data[i];
    std::uint8_t value = kAlphabet.of[byte];
    if (escape_) {
      // \/ is a slash; \n, \r and \t are line breaks and tabs inside a JSON string.
      escape_ = false;
      if (byte == '/') {
        value = 63;
      } else if (byte == 'n' || byte == 'r' || byte == 't') {
        value = kSpace;
      } else {
        value = kOther;
      }
    }
    // Tested before `i` moves on, so the ending byte is left to the caller, while the padding
    // below is counted as taken.
    if (value == kOther) {
      step = Step::kEnded;
      break;
    }
    ++i;
    if (value == kPadding) {
      step = Step::kEnded;
      break;
    }
    if (value == kSpace) continue;
    if (value == kBackslash) {
      escape_ = true;
      continue;
    }
    // At most 6 bits wait here, so 12 after this character, and the mask loses none of them. With
    // 34 then 21, the bits are 2197 and the count 12; shifting by 4 gives 137, the byte 0x89.
    bits_ = (bits_ << 6 | value) & 0x3fff;
    count_ += 6;
    if (count_ >= 8) {
      count_ -= 8;
      to[o++] = static_cast<std::uint8_t>(bits_ >> count_);
    }
  }
  in = i;
  out = o;
  return step;
}

Base64Index::Base64Index(std::size_t capacity, std::size_t lanes)
    : capacity_(std::max<std::size_t>(capacity, 1)), laneCount_(std::max<std::size_t>(lanes, 1)) {}

void Base64Index::reset() {
  if (lanes_.empty()) lanes_ = std::vector<Lane>(laneCount_);
  for (Lane& lane : lanes_) {
    lane.found.clear();
    lane.found.reserve(capacity_);
    lane.pieceEnds.clear();
    lane.pieceEnds.reserve(64);
    lane.full = false;
  }
}

void Base64Index::add(const std::uint8_t* window, std::size_t lane, std::size_t before,
                      std::size_t loaded) {
  Lane& own = lanes_[lane];
  // The reserved capacity is the limit, so the vector does not grow while the lanes run.
  if (own.pieceEnds.size() < own.pieceEnds.capacity()) {
    own.pieceEnds.push_back(loaded);
  } else {
    own.full = true;  // the seams would go unseen
  }
  // The end was noted first because a piece too short to hold a text can still be part of one that
  // crosses it.
  if (own.full || loaded - before < kBase64Bytes) return;
  const std::size_t to = loaded - kBase64Bytes + 1;
  for (std::size_t from = before; from < to;) {
    const std::size_t at = findBase64Png(window, from, to);
    if (at >= to) return;
    // Only a find beyond the capacity sets the flag; exactly `capacity_` finds are still complete.
    if (own.found.size() == capacity_) {
      own.full = true;
      return;
    }
    own.found.push_back(at);
    from = at + 1;
  }
}

void Base64Index::collect(const std::uint8_t* window, std::size_t length,
                          std::vector<std::size_t>& out) const {
  out.clear();
  if (length < kBase64Bytes) return;
  const std::size_t to = length - kBase64Bytes + 1;
  // One full lane makes the index incomplete, so the whole window is searched and the lanes' finds
  // are not used.
  const bool full = std::any_of(lanes_.begin(), lanes_.end(), [](const Lane& l) { return l.full; });
  if (full) {
    for (std::size_t at = findBase64Png(window, 0, to); at < to;
         at = findBase64Png(window, at + 1, to)) {
      out.push_back(at);
    }
    return;
  }
  for (const Lane& lane : lanes_) out.insert(out.end(), lane.found.begin(), lane.found.end());
  // The texts that cross from one piece into the next (tiny pieces: several ends).
  for (const Lane& lane : lanes_) {
    for (const std::size_t end : lane.pieceEnds) {
      // Starts from 10 bytes before the end up to the last byte before it are those that cross.
      // For an end at 100 these are 90 to 99; a text at 89 ends with byte 99, inside the piece.
      for (std::size_t at = end >= kBase64Bytes - 1 ? end - (kBase64Bytes - 1) : 0;
           at < end && at < to; ++at) {
        if (std::memcmp(window + at, kBase64Png, kBase64Bytes) == 0) out.push_back(at);
      }
    }
  }
  // Lanes hold separate runs of positions, so the joined list is out of order, and a text across
  // several ends of tiny pieces is in it more than once.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace extract
