// Finding a four-byte marker in memory: the scanner's hot loop.
//
// findMarker is the fast search (AVX2 where the processor has it, chosen once at start,
// else SSE2); findMarkerPlain is its byte-by-byte twin, kept for tests and the fuzzer,
// which hold the fast one to it. Both return the same index for every input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace extract {

using Marker = std::array<std::uint8_t, 4>;

// 0x89 "PNG": the first four bytes of the PNG signature.
inline constexpr Marker kStartMarker{0x89, 'P', 'N', 'G'};
// "END" 0xAE: the end of the IEND chunk type and the first byte of its CRC.
inline constexpr Marker kEndMarker{'E', 'N', 'D', 0xAE};

inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// The smallest i with from <= i and i + 4 <= to such that data[i..i+3] equals `marker`, or
// kNotFound. Reads only data[from..to).
std::size_t findMarker(const std::uint8_t* data, std::size_t from, std::size_t to,
                       const Marker& marker);
std::size_t findMarkerPlain(const std::uint8_t* data, std::size_t from, std::size_t to,
                            const Marker& marker);

// The two vector searches behind findMarker, for tests; findMarkerAvx2 only where hasAvx2().
std::size_t findMarkerSse2(const std::uint8_t* data, std::size_t from, std::size_t to,
                           const Marker& marker);
std::size_t findMarkerAvx2(const std::uint8_t* data, std::size_t from, std::size_t to,
                           const Marker& marker);
bool hasAvx2();

}  // namespace extract
