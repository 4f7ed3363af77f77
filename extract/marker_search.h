// Finding a four-byte marker in memory: the scanner's hot loop.
//
// findMarker is the fast search for the processor the engine is built for: on x86-64 AVX-512
// or AVX2 where the processor has it (chosen once at start), else SSE2; on AArch64 NEON; on
// any other processor the plain search itself. findEitherMarker looks for two markers in one
// pass, as each lane indexes the pieces of a window it reads. The Plain functions are the
// byte-by-byte twins that tests and the fuzzer hold every fast search to. All return the same
// index for every input.
#pragma once

#ifndef RD_ENGINE_INTERNALS
#error "The engine's own header: only extract/ and its tests (extract_internal) include it"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace extract {

using Marker = std::array<std::uint8_t, 4>;

// 0x89 "PNG": the first four bytes of the PNG signature.
inline constexpr Marker kStartMarker{0x89, 'P', 'N', 'G'};
// "END" 0xAE: the end of the IEND chunk type and the first byte of its CRC.
inline constexpr Marker kEndMarker{'E', 'N', 'D', 0xAE};

inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// Whether the four bytes at `p` are `marker`.
inline bool holdsMarker(const std::uint8_t* p, const Marker& marker) {
  return p[0] == marker[0] && p[1] == marker[1] && p[2] == marker[2] && p[3] == marker[3];
}

// The smallest i with from <= i and i + 4 <= to such that data[i..i+3] equals `marker`, or
// kNotFound. Reads only data[from..to).
std::size_t findMarker(const std::uint8_t* data, std::size_t from, std::size_t to,
                       const Marker& marker);
std::size_t findMarkerPlain(const std::uint8_t* data, std::size_t from, std::size_t to,
                            const Marker& marker);

// The smallest i with from <= i and i + 4 <= to such that data[i..i+3] equals `a` or `b`,
// or kNotFound. Reads only data[from..to).
std::size_t findEitherMarker(const std::uint8_t* data, std::size_t from, std::size_t to,
                             const Marker& a, const Marker& b);
std::size_t findEitherMarkerPlain(const std::uint8_t* data, std::size_t from, std::size_t to,
                                  const Marker& a, const Marker& b);

using MarkerSearchFunction = std::size_t (*)(const std::uint8_t* data, std::size_t from,
                                             std::size_t to, const Marker& marker);
using EitherMarkerSearchFunction = std::size_t (*)(const std::uint8_t* data, std::size_t from,
                                                   std::size_t to, const Marker& a,
                                                   const Marker& b);

struct VectorSearch {
  const char* name;  // "avx512", "avx2", "sse2", "neon"
  MarkerSearchFunction find;
  EitherMarkerSearchFunction findEither;
};

// The vector searches built into this engine that this processor can run, the one findMarker
// uses first; empty where findMarker is the plain search. For tests and benchmarks.
std::span<const VectorSearch> vectorSearches();

}  // namespace extract
