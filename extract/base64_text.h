// Base64 text of PNG images (ScanOptions::base64): where such text begins, the lanes' index
// of those places in a window, and the decoder that turns the text back into bytes a block at
// a time for the carve of decompressed bytes (look_inside.h).
//
// Text begins where "iVBORw0KGgo" lies: the base64 of a PNG signature and the first bits of
// IHDR's length, so the same whether `data:image/png;base64,` (a data URI in HTML, CSS, SVG,
// JSON) stands before it or not. The decoder reads the standard alphabet (A-Z, a-z, 0-9, +
// and /), passes over line breaks (CR, LF), spaces and tabs between its characters and, as
// in a JSON string, the escapes \/ (a slash) and \n, \r, \t; the text ends after a first `=`
// (its padding) or before any other byte. A PNG's bytes end with its IEND chunk, so what the
// text gives past them is the carve's to pass over.
#pragma once

#ifndef RD_ENGINE_INTERNALS
#error "The engine's own header: only extract/ and its tests (extract_internal) include it"
#endif

#include <cstddef>
#include <cstdint>
#include <vector>

namespace extract {

// The text every candidate begins with, and its length.
inline constexpr char kBase64Png[] = "iVBORw0KGgo";
inline constexpr std::size_t kBase64Bytes = sizeof kBase64Png - 1;

// The smallest i with from <= i < to where data[i .. i + kBase64Bytes) is kBase64Png, or `to`.
// Reads data[from .. to + kBase64Bytes - 1).
std::size_t findBase64Png(const std::uint8_t* data, std::size_t from, std::size_t to);

// The fewest bytes that hold a stream the default carve writes: the signature, "END" 0xAE
// and three bytes.
inline constexpr std::size_t kBase64Least = 15;

// Whether the text at `data`, of which `count` bytes are at hand, may give a stream: false
// when it ends before it gives kBase64Least bytes, so that a false start ("iVBORw0KGgo" and
// no more) is passed over without being opened. Reads at most `count` bytes.
bool base64Plausible(const std::uint8_t* data, std::size_t count);

// The decoder of one run of text, fed in pieces of any size: its state between them is a few
// bits and an escape begun.
class Base64Decoder {
 public:
  enum class Step { kMore, kEnded };

  // Takes up to `in` bytes of text from `data` and writes up to `out` bytes into `to`, and
  // sets both to what it did; each character taken gives at most one byte, so any room at
  // all lets it go on. kEnded when the text has ended: at a byte that is no part of it, which
  // is not taken, or at its padding, which is.
  Step decode(const std::uint8_t* data, std::size_t& in, std::uint8_t* to, std::size_t& out);

 private:
  std::uint32_t bits_ = 0;  // the low `count_` bits not yet given
  int count_ = 0;
  bool escape_ = false;  // a backslash was the last byte taken
};

// The candidates of a window, found by the lanes that fill it (read_ahead.h) as each piece
// arrives, as CandidateIndex (look_inside.h) finds those of compressed streams: each lane
// those lying wholly inside a piece it read, collect() the few across the pieces' ends. A
// lane holds at most `capacity` positions per window; past them collect() searches the
// window itself.
//
// Threads: reset() and collect() belong to the scan, while the window is not being filled
// and once all of it has arrived; add() for a lane to that lane's thread.
class Base64Index {
 public:
  explicit Base64Index(std::size_t capacity = 1 << 14, std::size_t lanes = 2);
  // Empties the index for a new window (the first call allocates it).
  void reset();
  // Indexes the piece window[before, loaded) that `lane` (below `lanes`) has just read.
  void add(const std::uint8_t* window, std::size_t lane, std::size_t before, std::size_t loaded);
  // The candidates at positions p < length - kBase64Bytes + 1 of the window that holds
  // `length` bytes, in order.
  void collect(const std::uint8_t* window, std::size_t length, std::vector<std::size_t>& out) const;

 private:
  struct Lane {
    std::vector<std::size_t> found;
    std::vector<std::size_t> pieceEnds;
    bool full = false;
  };
  const std::size_t capacity_;
  const std::size_t laneCount_;
  std::vector<Lane> lanes_;
};

}  // namespace extract
