// Where a window's markers lie, found by the thread that fills the window.
//
// The reading thread indexes each piece as soon as it has read it, while the piece's bytes
// are still in its processor's cache, looking for both markers in one pass; the scan then asks
// the index rather than reading the whole window again from the other processor, which costs
// about as much as the read itself. The index holds a bounded number of positions; once it is
// full, find() searches the rest of the window itself, so memory stays bounded and every
// answer is findMarker's.
//
// Threads: reset() belongs to the scan while the window is not being filled; add() to the
// filling thread; find() to the scan, and only for bytes whose add() came before the scan saw
// them arrive (the window's progress orders the two).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "marker_search.h"

namespace extract {

class MarkerIndex {
 public:
  // Indexes kStartMarker, and kEndMarker too when `withEnds`; at most `capacity` positions of
  // each per window.
  explicit MarkerIndex(bool withEnds, std::size_t capacity = 16384);

  // Empties the index for a new window; the first call allocates it (std::bad_alloc).
  void reset();
  // Indexes the four-byte runs that end in window[before, loaded); `window` holds its bytes
  // [0, loaded).
  void add(const std::uint8_t* window, std::size_t before, std::size_t loaded);
  // What findMarker(window, from, to, marker) returns, from the index for an indexed marker.
  std::size_t find(const std::uint8_t* window, std::size_t from, std::size_t to,
                   const Marker& marker) const;

 private:
  struct Positions {
    std::unique_ptr<std::size_t[]> at;  // ascending
    std::atomic<std::size_t> count{0};
  };

  const bool withEnds_;
  const std::size_t capacity_;
  Positions starts_;
  Positions ends_;
  // Every marker i with i + 4 <= covered is indexed; stored after the positions it covers.
  std::atomic<std::size_t> covered_{0};
  bool full_ = false;
};

}  // namespace extract
