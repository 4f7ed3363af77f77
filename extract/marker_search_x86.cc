// The x86-64 searches: SSE2, which every x86-64 processor has, and AVX2 and AVX-512 (its
// byte instructions, AVX512BW), each compiled for that instruction set alone and run only where
// the processor reports it.
#include "vector_targets.h"

#if defined(EXTRACT_SEARCH_X86_64)

#include <immintrin.h>

#include <bit>

#include "marker_search.h"

namespace extract {
namespace {

// Each search tests the marker's first and last byte for a block of candidate positions at
// once; the rare candidate that passes has its middle bytes checked in turn. Whatever the
// block loop leaves at the end goes to the narrower search. The searches for either of two
// markers do the same for both pairs of bytes.

// The first position `base + k`, for the set bits k of `mask` from the lowest up, whose
// candidate `held` confirms; kNotFound when there is none.
template <typename Mask, typename Held>
inline std::size_t firstHeld(std::size_t base, Mask mask, Held held) {
  for (; mask != 0; mask &= mask - 1) {
    const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(mask));
    if (held(at)) return at;
  }
  return kNotFound;
}

// The first candidate in `mask` whose middle bytes are also `m`'s.
template <typename Mask>
inline std::size_t firstOf(const std::uint8_t* data, std::size_t base, Mask mask, const Marker& m) {
  return firstHeld(base, mask,
                   [&](std::size_t at) { return data[at + 1] == m[1] && data[at + 2] == m[2]; });
}

// The first candidate in `mask` that holds `a` or `b` whole.
template <typename Mask>
inline std::size_t firstOfEither(const std::uint8_t* data, std::size_t base, Mask mask,
                                 const Marker& a, const Marker& b) {
  return firstHeld(base, mask, [&](std::size_t at) {
    return holdsMarker(data + at, a) || holdsMarker(data + at, b);
  });
}

std::size_t findMarkerSse2(const std::uint8_t* data, std::size_t from, std::size_t to,
                           const Marker& m) {
  const __m128i first = _mm_set1_epi8(static_cast<char>(m[0]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(m[3]));
  std::size_t i = from;
  for (; i + 16 + 3 <= to; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 3));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(d, last))));
    if (const std::size_t at = firstOf(data, i, mask, m); at != kNotFound) return at;
  }
  return findMarkerPlain(data, i, to, m);
}

std::size_t findEitherMarkerSse2(const std::uint8_t* data, std::size_t from, std::size_t to,
                                 const Marker& a, const Marker& b) {
  const __m128i firstA = _mm_set1_epi8(static_cast<char>(a[0]));
  const __m128i lastA = _mm_set1_epi8(static_cast<char>(a[3]));
  const __m128i firstB = _mm_set1_epi8(static_cast<char>(b[0]));
  const __m128i lastB = _mm_set1_epi8(static_cast<char>(b[3]));
  std::size_t i = from;
  for (; i + 16 + 3 <= to; i += 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 3));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(head, firstA), _mm_cmpeq_epi8(tail, lastA)),
                     _mm_and_si128(_mm_cmpeq_epi8(head, firstB), _mm_cmpeq_epi8(tail, lastB)))));
    if (const std::size_t at = firstOfEither(data, i, mask, a, b); at != kNotFound) return at;
  }
  return findEitherMarkerPlain(data, i, to, a, b);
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
    const std::uint64_t mask =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32);
    if (const std::size_t at = firstOf(data, i, mask, m); at != kNotFound) return at;
  }
  return findMarkerSse2(data, i, to, m);
}

__attribute__((target("avx2"))) std::size_t findEitherMarkerAvx2(const std::uint8_t* data,
                                                                 std::size_t from, std::size_t to,
                                                                 const Marker& a, const Marker& b) {
  const __m256i firstA = _mm256_set1_epi8(static_cast<char>(a[0]));
  const __m256i lastA = _mm256_set1_epi8(static_cast<char>(a[3]));
  const __m256i firstB = _mm256_set1_epi8(static_cast<char>(b[0]));
  const __m256i lastB = _mm256_set1_epi8(static_cast<char>(b[3]));
  std::size_t i = from;
  for (; i + 32 + 3 <= to; i += 32) {
    const __m256i hits = _mm256_or_si256(avx2Candidates(data + i, firstA, lastA),
                                         avx2Candidates(data + i, firstB, lastB));
    const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
    if (const std::size_t at = firstOfEither(data, i, mask, a, b); at != kNotFound) return at;
  }
  return findEitherMarkerSse2(data, i, to, a, b);
}

// A bit mask of the 64 positions from `p` whose first byte is `first` and fourth is `last`.
__attribute__((target("avx512bw"))) inline __mmask64 avx512Candidates(const std::uint8_t* p,
                                                                      __m512i first, __m512i last) {
  return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), first) &
         _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + 3), last);
}

__attribute__((target("avx512bw"))) std::size_t findMarkerAvx512(const std::uint8_t* data,
                                                                 std::size_t from, std::size_t to,
                                                                 const Marker& m) {
  const __m512i first = _mm512_set1_epi8(static_cast<char>(m[0]));
  const __m512i last = _mm512_set1_epi8(static_cast<char>(m[3]));
  std::size_t i = from;
  for (; i + 64 + 3 <= to; i += 64) {
    const __mmask64 mask = avx512Candidates(data + i, first, last);
    if (const std::size_t at = firstOf(data, i, mask, m); at != kNotFound) return at;
  }
  return findMarkerAvx2(data, i, to, m);
}

__attribute__((target("avx512bw"))) std::size_t findEitherMarkerAvx512(
    const std::uint8_t* data, std::size_t from, std::size_t to, const Marker& a, const Marker& b) {
  const __m512i firstA = _mm512_set1_epi8(static_cast<char>(a[0]));
  const __m512i lastA = _mm512_set1_epi8(static_cast<char>(a[3]));
  const __m512i firstB = _mm512_set1_epi8(static_cast<char>(b[0]));
  const __m512i lastB = _mm512_set1_epi8(static_cast<char>(b[3]));
  std::size_t i = from;
  for (; i + 64 + 3 <= to; i += 64) {
    const __mmask64 mask =
        avx512Candidates(data + i, firstA, lastA) | avx512Candidates(data + i, firstB, lastB);
    if (const std::size_t at = firstOfEither(data, i, mask, a, b); at != kNotFound) return at;
  }
  return findEitherMarkerAvx2(data, i, to, a, b);
}

}  // namespace

// The fastest first. The AVX-512 searches fall back on the AVX2 ones for the last bytes, so
// they are offered only with AVX2.
std::span<const VectorSearch> vectorSearches() {
  static const VectorSearch all[] = {{"avx512", findMarkerAvx512, findEitherMarkerAvx512},
                                     {"avx2", findMarkerAvx2, findEitherMarkerAvx2},
                                     {"sse2", findMarkerSse2, findEitherMarkerSse2}};
  static const std::span<const VectorSearch> usable = [] {
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512bw");
    return std::span<const VectorSearch>(all).subspan(avx512 ? 0 : avx2 ? 1 : 2);
  }();
  return usable;
}

}  // namespace extract

#endif
