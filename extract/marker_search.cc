#include "marker_search.h"

#include "vector_targets.h"

namespace extract {
namespace {

MarkerSearchFunction fastest() {
  const auto searches = vectorSearches();
  return searches.empty() ? findMarkerPlain : searches.front().find;
}

const MarkerSearchFunction search = fastest();

}  // namespace

std::size_t findMarker(const std::uint8_t* data, std::size_t from, std::size_t to,
                       const Marker& marker) {
  return search(data, from, to, marker);
}

std::size_t findMarkerPlain(const std::uint8_t* data, std::size_t from, std::size_t to,
                            const Marker& marker) {
  for (std::size_t i = from; i + 4 <= to; ++i) {
    const std::uint8_t* p = data + i;
    if (p[0] == marker[0] && p[1] == marker[1] && p[2] == marker[2] && p[3] == marker[3]) return i;
  }
  return kNotFound;
}

#if !defined(EXTRACT_SEARCH_X86_64) && !defined(EXTRACT_SEARCH_NEON)
std::span<const VectorSearch> vectorSearches() { return {}; }
#endif

}  // namespace extract
