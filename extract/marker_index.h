// Where a window's markers lie, found by the lanes that fill the window.
//
// Each lane (read_ahead.h) indexes each piece it reads as soon as it has read it, while the
// piece's bytes are still in its processor's cache, looking for both markers in one pass;
// the scan then asks the index rather than reading the whole window again, which costs about
// as much as the read itself. A lane indexes the four-byte runs that lie wholly inside a
// piece; the few that cross from one piece into the next (three a seam) are looked at
// directly when asked for. Each lane holds a bounded number of positions; once one is full,
// find() searches the window from there on itself, so memory stays bounded and every answer
// is findMarker's.
//
// Threads: reset() belongs to the scan while the window is not being filled; add() for a lane
// to the thread of that lane; find() to the scan, and only for bytes whose add() came before
// the scan saw them arrive (the window's progress orders the two).
#pragma once

#ifndef RD_ENGINE_INTERNALS
#error "The engine's own header: only extract/ and its tests (extract_internal) include it"
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "marker_search.h"

namespace extract {

class MarkerIndex {
 public:
  // Indexes kStartMarker, and kEndMarker too when `withEnds`, in windows read in pieces of
  // `piece` bytes by `lanes` lanes; at most `capacity` positions of each in each lane per
  // window.
  MarkerIndex(bool withEnds, std::size_t piece, std::size_t capacity = 8192, std::size_t lanes = 2);
  // The same for the markers `first` and `second`.
  MarkerIndex(const Marker& first, const Marker& second, std::size_t piece,
              std::size_t capacity = 8192, std::size_t lanes = 2);

  // Empties the index for a new window; the first call allocates it (std::bad_alloc).
  void reset();
  // Indexes the piece window[before, loaded) that `lane` (below `lanes`) has just read; `before` is
  // where the piece starts.
  void add(const std::uint8_t* window, std::size_t lane, std::size_t before, std::size_t loaded);
  // What findMarker(window, from, to, marker) returns, from the index for an indexed marker;
  // `window` holds its bytes [0, to).
  std::size_t find(const std::uint8_t* window, std::size_t from, std::size_t to,
                   const Marker& marker) const;

 private:
  struct Positions {
    std::unique_ptr<std::size_t[]> at;  // ascending, as each lane takes its pieces in order
    std::atomic<std::size_t> count{0};
  };
  struct Lane {
    Positions starts;  // of the first marker
    Positions ends;    // of the second
    bool full = false;
  };

  MarkerIndex(const Marker& first, const Marker& second, std::size_t piece, std::size_t capacity,
              std::size_t lanes, bool withSecond);

  // The first position among `lane`'s positions at or after `from`, else kNotFound.
  static std::size_t firstFrom(const Positions& positions, std::size_t from);

  const Marker first_;
  const Marker second_;
  const bool withEnds_;  // the second marker is indexed
  const std::size_t piece_;
  const std::size_t capacity_;
  const std::size_t laneCount_;
  std::unique_ptr<Lane[]> lanes_;
  // Every run of an arrived piece that starts before this is indexed: the position at which
  // a lane found no more room, else the most there is. Stored before the piece is published.
  std::atomic<std::size_t> complete_{0};
};

}  // namespace extract
