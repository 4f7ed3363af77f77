// The AArch64 search on NEON, which every AArch64 processor has.
#include "vector_targets.h"

#if defined(EXTRACT_SEARCH_NEON)

#include <arm_neon.h>

#include <bit>

#include "marker_search.h"

namespace extract {
namespace {

// NEON has no byte mask instruction: narrowing each 16-bit lane of `hits` (0 or 0xFF per
// byte) by four bits leaves four bits per position, and the top one of each four is kept.
inline std::uint64_t laneMask(uint8x16_t hits) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hits), 4)), 0) &
         0x8888888888888888u;
}

// Tests the marker's first and last byte for 16 candidate positions at once; the rare
// candidate that passes has its middle bytes checked in turn. The last few positions go to
// the plain search.
std::size_t findMarkerNeon(const std::uint8_t* data, std::size_t from, std::size_t to,
                           const Marker& m) {
  const uint8x16_t first = vdupq_n_u8(m[0]);
  const uint8x16_t last = vdupq_n_u8(m[3]);
  std::size_t i = from;
  for (; i + 16 + 3 <= to; i += 16) {
    const uint8x16_t hits =
        vandq_u8(vceqq_u8(vld1q_u8(data + i), first), vceqq_u8(vld1q_u8(data + i + 3), last));
    for (std::uint64_t mask = laneMask(hits); mask != 0; mask &= mask - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask)) / 4;
      if (data[at + 1] == m[1] && data[at + 2] == m[2]) return at;
    }
  }
  return findMarkerPlain(data, i, to, m);
}

std::size_t findEitherMarkerNeon(const std::uint8_t* data, std::size_t from, std::size_t to,
                                 const Marker& a, const Marker& b) {
  const uint8x16_t firstA = vdupq_n_u8(a[0]);
  const uint8x16_t lastA = vdupq_n_u8(a[3]);
  const uint8x16_t firstB = vdupq_n_u8(b[0]);
  const uint8x16_t lastB = vdupq_n_u8(b[3]);
  std::size_t i = from;
  for (; i + 16 + 3 <= to; i += 16) {
    const uint8x16_t head = vld1q_u8(data + i);
    const uint8x16_t tail = vld1q_u8(data + i + 3);
    const uint8x16_t hits = vorrq_u8(vandq_u8(vceqq_u8(head, firstA), vceqq_u8(tail, lastA)),
                                     vandq_u8(vceqq_u8(head, firstB), vceqq_u8(tail, lastB)));
    for (std::uint64_t mask = laneMask(hits); mask != 0; mask &= mask - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask)) / 4;
      if (holdsMarker(data + at, a) || holdsMarker(data + at, b)) return at;
    }
  }
  return findEitherMarkerPlain(data, i, to, a, b);
}

}  // namespace

std::span<const VectorSearch> vectorSearches() {
  static const VectorSearch searches[] = {{"neon", findMarkerNeon, findEitherMarkerNeon}};
  return searches;
}

}  // namespace extract

#endif
