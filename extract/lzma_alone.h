// LZMA-alone streams (.lzma, the format of LZMA Utils and of the LZMA SDK's first tools) for
// looking inside compressed data (look_inside.h), through liblzma's alone decoder.
//
// The format has no magic number: a stream begins with a 13-byte header, the properties
// byte (lc, lp and pb as (pb * 5 + lp) * 9 + lc, below 225 and lc + lp at most 4, as liblzma
// takes them), the dictionary's size (4 bytes, little-endian) and the uncompressed size (8
// bytes, little-endian, all FF where unknown and the stream ends with an end marker). False
// starts abound, so a candidate's header must be one an encoder writes: a dictionary of 2^n
// or 2^n + 2^(n-1) bytes from 4 KiB up (what xz and the LZMA SDK write), a known size below
// 2^40, and after the header the range coder's first byte, always 0, and its first code, never
// 0 (which over a run of zeros would decode zeros without end).
//
// The scan looks for the properties byte 0x5D (lc=3, lp=0, pb=2) alone, which xz, lzma,
// Python's lzma module and the LZMA SDK all write unless told otherwise: any other byte
// before a 00 would make a candidate of most positions in binary data (a run of zeros has the
// properties byte 0 at every one). The decoder itself takes every valid properties byte.
//
// Memory: the dictionary counts toward the bound (LookInside::memory) as an xz stream's does;
// a stream whose dictionary is larger is passed over, and told.
#pragma once

#ifndef RD_ENGINE_INTERNALS
#error "The engine's own header: only extract/ and its tests (extract_internal) include it"
#endif

#include <cstddef>
#include <cstdint>
#include <memory>

#include "stream_codec.h"

namespace extract {

inline constexpr std::size_t kLzmaAloneHeader = 13;
// The properties byte the scan looks for.
inline constexpr std::uint8_t kLzmaAloneProperties = 0x5d;

// Whether the 5 bytes at `p` are a properties byte liblzma takes and a dictionary size of
// an encoder's (as above).
bool lzmaAloneStart(const std::uint8_t* p);

// Whether the first `count` bytes of a candidate whose first 5 bytes lzmaAloneStart takes
// may begin a stream: the uncompressed size, and the range coder's first byte and code, where
// they are among them.
bool lzmaAlonePlausible(const std::uint8_t* p, std::size_t count);

// A decoder of one LZMA-alone stream whose dictionary is at most `memory` bytes. It holds the
// header and the range coder's first 5 bytes until it has them, checks them as above (a
// dictionary beyond `memory` makes needed() say so), then gives the stream to liblzma.
std::unique_ptr<StreamCodec> lzmaAloneCodec(std::uint64_t memory);

}  // namespace extract
