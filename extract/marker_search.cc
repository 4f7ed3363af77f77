#include "marker_search.h"

#include "vector_targets.h"

namespace extract {
namespace {

// The search findMarker uses, chosen on the first call: made there rather than as an object
// of this file, so that a caller from another file's static initialiser finds it set.
const VectorSearch& fastest() {
  static const VectorSearch chosen = [] {
    const auto searches = vectorSearches();
    return searches.empty() ? VectorSearch{"plain", findMarkerPlain, findEitherMarkerPlain}
                            : searches.front();
  }();
  return chosen;
}

}  // namespace

std::size_t findMarker(const std::uint8_t* data, std::size_t from, std::size_t to,
                       const Marker& marker) {
  return fastest().find(data, from, to, marker);
}

std::size_t findEitherMarker(const std::uint8_t* data, std::size_t from, std::size_t to,
                             const Marker& a, const Marker& b) {
  return fastest().findEither(data, from, to, a, b);
}

std::size_t findMarkerPlain(const std::uint8_t* data, std::size_t from, std::size_t to,
                            const Marker& marker) {
  for (std::size_t i = from; i + 4 <= to; ++i) {
    if (holdsMarker(data + i, marker)) return i;
  }
  return kNotFound;
}

std::size_t findEitherMarkerPlain(const std::uint8_t* data, std::size_t from, std::size_t to,
                                  const Marker& a, const Marker& b) {
  for (std::size_t i = from; i + 4 <= to; ++i) {
    if (holdsMarker(data + i, a) || holdsMarker(data + i, b)) return i;
  }
  return kNotFound;
}

#if !defined(EXTRACT_SEARCH_X86_64) && !defined(EXTRACT_SEARCH_NEON)
std::span<const VectorSearch> vectorSearches() { return {}; }
#endif

}  // namespace extract
