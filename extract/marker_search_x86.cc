// The x86-64 searches: SSE2, which every x86-64 processor has, and AVX2, compiled for that
// instruction set alone and run only where the processor reports it.
#include "vector_targets.h"

#if defined(EXTRACT_SEARCH_X86_64)

#include <immintrin.h>

#include <bit>

#include "marker_search.h"

namespace extract {
namespace {

// Both searches test the marker's first and last byte for a block of candidate positions at
// once; the rare candidate that passes has its middle bytes checked in turn. Whatever the
// block loop leaves at the end goes to the narrower search.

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
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
      if (data[at + 1] == m[1] && data[at + 2] == m[2]) return at;
    }
  }
  return findMarkerPlain(data, i, to, m);
}

// A byte mask of the 32 positions from `p` whose first byte is `first` and fourth is `last`.
__attribute__((target("avx2"))) inline __m256i avx2Candidates(const std::uint8_t* p, __m256i first,
                                                              __m256i last) {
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
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
      if (data[at + 1] == m[1] && data[at + 2] == m[2]) return at;
    }
  }
  return findMarkerSse2(data, i, to, m);
}

bool hasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

}  // namespace

std::span<const VectorSearch> vectorSearches() {
  static const VectorSearch withAvx2[] = {{"avx2", findMarkerAvx2}, {"sse2", findMarkerSse2}};
  static const std::span<const VectorSearch> usable =
      hasAvx2() ? std::span<const VectorSearch>(withAvx2)
                : std::span<const VectorSearch>(withAvx2).subspan(1);
  return usable;
}

}  // namespace extract

#endif
