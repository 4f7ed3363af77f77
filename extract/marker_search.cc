#include "marker_search.h"

#include <immintrin.h>

namespace extract {
namespace {

bool matchesAt(const std::uint8_t* p, const Marker& m) {
  return p[0] == m[0] && p[1] == m[1] && p[2] == m[2] && p[3] == m[3];
}

// Both vector searches test the marker's first and last byte for a block of candidate
// positions at once; the rare candidate that passes has its middle bytes checked in turn.
// Whatever the block loop leaves at the end goes to the plain search.

}  // namespace

std::size_t findMarkerSse2(const std::uint8_t* data, std::size_t from, std::size_t to,
                           const Marker& m) {
  const __m128i first = _mm_set1_epi8(static_cast<char>(m[0]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(m[3]));
  std::size_t i = from;
  for (; i + 16 + 3 <= to; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 3));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(d, last))));
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (data[at + 1] == m[1] && data[at + 2] == m[2]) return at;
    }
  }
  return findMarkerPlain(data, i, to, m);
}

// A byte mask of the 32 positions from `p` whose first byte is `first` and fourth is `last`.
__attribute__((target("avx2"))) static inline __m256i avx2Candidates(const std::uint8_t* p,
                                                                     __m256i first, __m256i last) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 3));
  return _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(d, last));
}

__attribute__((target("avx2"))) std::size_t findMarkerAvx2(const std::uint8_t* data,
                                                           std::size_t from, std::size_t to,
                                                           const Marker& m) {
  const __m256i first = _mm256_set1_epi8(static_cast<char>(m[0]));
  const __m256i last = _mm256_set1_epi8(static_cast<char>(m[3]));
  std::size_t i = from;
  for (; i + 64 + 3 <= to; i += 64) {
    const __m256i low = avx2Candidates(data + i, first, last);
    const __m256i high = avx2Candidates(data + i + 32, first, last);
    if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high))) continue;
    std::uint64_t mask =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32);
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(mask));
      if (data[at + 1] == m[1] && data[at + 2] == m[2]) return at;
    }
  }
  return findMarkerSse2(data, i, to, m);
}

bool hasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

namespace {

using SearchFn = std::size_t (*)(const std::uint8_t*, std::size_t, std::size_t, const Marker&);

const SearchFn search = hasAvx2() ? findMarkerAvx2 : findMarkerSse2;

}  // namespace

std::size_t findMarker(const std::uint8_t* data, std::size_t from, std::size_t to,
                       const Marker& marker) {
  return search(data, from, to, marker);
}

std::size_t findMarkerPlain(const std::uint8_t* data, std::size_t from, std::size_t to,
                            const Marker& marker) {
  for (std::size_t i = from; i + 4 <= to; ++i) {
    if (matchesAt(data + i, marker)) return i;
  }
  return kNotFound;
}

}  // namespace extract
