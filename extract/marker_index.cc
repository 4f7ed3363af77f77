#include "marker_index.h"

#include <algorithm>

namespace extract {

MarkerIndex::MarkerIndex(bool withEnds, std::size_t capacity)
    : withEnds_(withEnds), capacity_(std::max<std::size_t>(capacity, 1)) {}

void MarkerIndex::reset() {
  if (!starts_.at) {
    starts_.at = std::make_unique<std::size_t[]>(capacity_);
    if (withEnds_) ends_.at = std::make_unique<std::size_t[]>(capacity_);
  }
  starts_.count.store(0, std::memory_order_relaxed);
  ends_.count.store(0, std::memory_order_relaxed);
  covered_.store(0, std::memory_order_relaxed);
  full_ = false;
}

void MarkerIndex::add(const std::uint8_t* window, std::size_t before, std::size_t loaded) {
  if (full_) return;
  for (std::size_t from = before >= 3 ? before - 3 : 0;;) {
    const std::size_t found = withEnds_
                                  ? findEitherMarker(window, from, loaded, kStartMarker, kEndMarker)
                                  : findMarker(window, from, loaded, kStartMarker);
    if (found == kNotFound) break;
    Positions& positions = holdsMarker(window + found, kStartMarker) ? starts_ : ends_;
    const std::size_t count = positions.count.load(std::memory_order_relaxed);
    if (count == capacity_) {
      // Every marker before this one is in; find() searches from here on itself.
      full_ = true;
      covered_.store(found + 3, std::memory_order_release);
      return;
    }
    positions.at[count] = found;
    positions.count.store(count + 1, std::memory_order_release);
    from = found + 1;
  }
  covered_.store(loaded, std::memory_order_release);
}

std::size_t MarkerIndex::find(const std::uint8_t* window, std::size_t from, std::size_t to,
                              const Marker& marker) const {
  const Positions* positions = marker == kStartMarker              ? &starts_
                               : marker == kEndMarker && withEnds_ ? &ends_
                                                                   : nullptr;
  if (positions == nullptr) return findMarker(window, from, to, marker);
  // Covered first: the positions it covers were stored before it.
  const std::size_t covered = covered_.load(std::memory_order_acquire);
  const std::size_t* first = positions->at.get();
  const std::size_t* last = first + positions->count.load(std::memory_order_acquire);
  const std::size_t* at = std::lower_bound(first, last, from);
  if (at != last && *at + 4 <= std::min(to, covered)) return *at;
  if (to <= covered) return kNotFound;
  return findMarker(window, std::max(from, covered >= 3 ? covered - 3 : 0), to, marker);
}

}  // namespace extract
