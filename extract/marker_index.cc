/*
 * Keeps, for each lane, sorted lists of marker positions that add() fills and find() merges.
 * Without the second marker, only the first is listed. All lanes share one bound, complete_, which
 * drops to the lowest position that a lane had no room for. Below it find() answers from the
 * lists; from it on, and across piece seams, it calls findMarker. reset() must run before add(),
 * since it allocates the lanes.
 */
#include "marker_index.h"

#include <algorithm>
#include <limits>

namespace extract {

MarkerIndex::MarkerIndex(bool withEnds, std::size_t piece, std::size_t capacity, std::size_t lanes)
    : MarkerIndex(kStartMarker, kEndMarker, piece, capacity, lanes, withEnds) {}

MarkerIndex::MarkerIndex(const Marker& first, const Marker& second, std::size_t piece,
                         std::size_t capacity, std::size_t lanes)
    : MarkerIndex(first, second, piece, capacity, lanes, true) {}

// Zero sizes become 1, as find() divides by piece_ and advances by it.
MarkerIndex::MarkerIndex(const Marker& first, const Marker& second, std::size_t piece,
                         std::size_t capacity, std::size_t lanes, bool withSecond)
    : first_(first),
      second_(second),
      withEnds_(withSecond),
      piece_(std::max<std::size_t>(piece, 1)),
      capacity_(std::max<std::size_t>(capacity, 1)),
      laneCount_(std::max<std::size_t>(lanes, 1)) {}

void MarkerIndex::reset() {
  if (!lanes_) lanes_ = std::make_unique<Lane[]>(laneCount_);
  for (std::size_t i = 0; i < laneCount_; ++i) {
    Lane& lane = lanes_[i];
    if (!lane.starts.at) {
      lane.starts.at = std::make_unique<std::size_t[]>(capacity_);
      if (withEnds_) lane.ends.at = std::make_unique<std::size_t[]>(capacity_);
    }
    // Old positions stay in the arrays; a zero count hides them from firstFrom().
    lane.starts.count.store(0, std::memory_order_relaxed);
    lane.ends.count.store(0, std::memory_order_relaxed);
    lane.full = false;
  }
  complete_.store(std::numeric_limits<std::size_t>::max(), std::memory_order_relaxed);
}

void MarkerIndex::add(const std::uint8_t* window, std::size_t lane, std::size_t before,
                      std::size_t loaded) {
  Lane& own = lanes_[lane];
  // The position that filled this lane already bounds complete_, so later pieces need no indexing
  // until reset().
  if (own.full) return;
  for (std::size_t from = before;;) {
    const std::size_t found = withEnds_ ? findEitherMarker(window, from, loaded, first_, second_)
                                        : findMarker(window, from, loaded, first_);
    if (found == kNotFound) return;
    Positions& positions = holdsMarker(window + found, first_) ? own.starts : own.ends;
    const std::size_t count = positions.count.load(std::memory_order_relaxed);
    if (count == capacity_) {
      // Every run before this one is in (the other lanes' pieces before it were taken
      // earlier and are indexed by the time this one is published); find() searches from here
      // on itself.
      own.full = true;
      std::size_t complete = complete_.load(std::memory_order_relaxed);
      // Keeps the minimum when lanes fill at once: 5000 and 3000 leave 3000 in either order. A
      // failed exchange reloads `complete`.
      while (found < complete &&
             !complete_.compare_exchange_weak(complete, found, std::memory_order_release)) {
      }
      return;
    }
    positions.at[count] = found;
    // The release pairs with the acquire in firstFrom(): a reader that sees the new count also
    // sees the position stored under it.
    positions.count.store(count + 1, std::memory_order_release);
    from = found + 1;
  }
}

// kNotFound is the largest std::size_t, so an empty result loses every std::min in find(). With
// 10, 40 and 90 listed, 41 gives 90 and 91 gives kNotFound.
std::size_t MarkerIndex::firstFrom(const Positions& positions, std::size_t from) {
  const std::size_t* begin = positions.at.get();
  const std::size_t* end = begin + positions.count.load(std::memory_order_acquire);
  const std::size_t* found = std::lower_bound(begin, end, from);
  return found == end ? kNotFound : *found;
}

std::size_t MarkerIndex::find(const std::uint8_t* window, std::size_t from, std::size_t to,
                              const Marker& marker) const {
  const bool indexed = marker == first_ || (marker == second_ && withEnds_);
  if (!indexed) return findMarker(window, from, to, marker);
  const std::size_t complete = complete_.load(std::memory_order_acquire);
  // Piece by piece: the runs inside it, then the three that cross into the next one.
  for (std::size_t at = from; at + 4 <= to;) {
    // With pieces of 100 and `at` 130, this is 200, or `to` if that is lower.
    const std::size_t end = std::min(at / piece_ * piece_ + piece_, to);
    // The indexed runs start in [at, inside) and end by the piece's end; every lane's
    // positions there lie in this piece, and only the lane that read it holds any.
    const std::size_t inside = std::min(end >= 3 ? end - 3 : 0, complete);
    if (at < inside) {
      std::size_t found = kNotFound;
      for (std::size_t i = 0; i < laneCount_; ++i) {
        const Lane& lane = lanes_[i];
        found = std::min(found, firstFrom(marker == first_ ? lane.starts : lane.ends, at));
      }
      // A position at or past `inside` may belong to a later piece, so it is no answer yet.
      if (found < inside) return found;
    }
    const std::size_t rest = std::max(at, inside);
    // True only when complete_ cuts the indexed part short or `at` leaves a run uncovered.
    if (rest + 4 <= end) {
      const std::size_t found = findMarker(window, rest, end, marker);
      if (found != kNotFound) return found;
    }
    if (end == to) break;
    // For a seam at 100 this searches [97, 103), so just the starts 97, 98 and 99.
    const std::size_t across = std::max(at, end >= 3 ? end - 3 : 0);
    const std::size_t found = findMarker(window, across, std::min(to, end + 3), marker);
    if (found != kNotFound) return found;
    at = end;
  }
  return kNotFound;
}

}  // namespace extract
