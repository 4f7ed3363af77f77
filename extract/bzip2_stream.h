// bzip2 streams for looking inside compressed data (look_inside.h), through libbz2.
//
// A stream begins "BZh", its level '1' to '9' (blocks of 100,000 to 900,000 bytes), then the
// magic number of its first block (31 41 59 26 53 59, the digits of pi) or, for an empty
// stream, that of its end (17 72 45 38 50 90, of the square root of pi): ten bytes, which
// false starts seldom match. libbz2 reads a whole block before it gives a byte of it, so a
// stream may take up to kBzip2Quiet bytes without giving any.
//
// Memory: libbz2 holds a block's inverse transform in 4 bytes for each byte of the level's
// block (3.6 MB at level 9), or, with its "small" flag, in 2.5 bytes at about half the speed.
// The decoder takes the fast form where it fits the bound of memory (LookInside::memory),
// the small one where only that fits, and passes the stream over where neither does.
#pragma once

#ifndef RD_ENGINE_INTERNALS
#error "The engine's own header: only extract/ and its tests (extract_internal) include it"
#endif

#include <cstddef>
#include <cstdint>
#include <memory>

#include "stream_codec.h"

namespace extract {

// Whether the 10 bytes at `p` begin a bzip2 stream, as above.
bool bzip2Header(const std::uint8_t* p);

// What a stream may take without giving a byte: more than the largest block libbz2 writes
// (its bytes barely grow, about 1% at worst, and each block has its tables before it).
inline constexpr std::size_t kBzip2Quiet = 2 << 20;

// The memory libbz2 needs for a stream of `level` ('1'..'9' as a number, 1..9), with the
// small flag or without.
std::uint64_t bzip2Memory(int level, bool small);

// A decoder of one bzip2 stream within `memory` bytes. Its first call reads the level from
// the stream's first four bytes (held while they come in pieces) before libbz2 is given
// them.
std::unique_ptr<StreamCodec> bzip2Codec(std::uint64_t memory);

}  // namespace extract
