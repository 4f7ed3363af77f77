// Containers whose compressed bytes follow a directory of their own, for looking inside
// compressed data (look_inside.h): a WOFF2 font (its one brotli stream, through libbrotlidec)
// and a Unity bundle (UnityFS: its blocks, each LZ4, LZMA or stored, through liblz4 and
// liblzma). Each is read from its signature on, as its bytes come, and gives what its
// compressed bytes hold as one run of bytes, which look_inside carves as any stream's.
//
// WOFF2 (W3C's WOFF File Format 2.0): the 48-byte header, the table directory (entries of
// variable length: a flags byte, a tag where the flags name none, UIntBase128 lengths, the
// transformed length where the transform bits say so), the collection directory where the
// flavor is `ttcf`, then the brotli stream of totalCompressedSize bytes, which decompresses
// to the tables as they lie (glyf and loca transformed, the others, CBDT and sbix with their
// PNG glyphs among them, untransformed). A stream that gives more than the tables' lengths,
// or needs more than its compressed size, fails.
//
// Unity bundles, format versions 6 to 8 (Unity 5.0 to 2022 and later): "UnityFS\0", the
// format version and two version strings, the bundle's size, the block table's compressed
// and decompressed sizes and the flags (u32 each, big-endian); from version 7 the header is
// padded to 16 bytes. Then the block table (none, LZ4 or LZMA by the flags' low six bits): a
// 16-byte hash, the count of blocks and each block's sizes and flags, and the directory
// (not read); flag 0x200 pads to 16 bytes after it. Then the blocks, each decompressed by its
// own flags' low six bits (0 stored, 1 LZMA: 5 bytes of properties, then raw LZMA1 without
// a size or an end mark; 2 and 3 LZ4 blocks without frames). A bundle whose block table lies
// at its end (flag 0x80) is passed over and said: its bytes come once, in order, and holding
// a whole bundle to reach its table would not be bounded.
//
// Memory: a WOFF2 font's brotli window (16 MiB at most by the format) and a Unity LZMA
// block's dictionary are held to the bound look_inside is given, and the rest is bounded
// too: a Unity block table of kMostUnityTable bytes, an LZ4 block of kMostUnityLz4Block
// bytes (and its compressed bytes), a WOFF2 directory of kMostWoff2Directory bytes; a
// container that needs more is passed over and said. Time: what a container takes before it
// gives a byte is bounded by its kind (quietMost), so false starts cost in proportion to the
// input, and each call does work in proportion to the bytes it takes and gives.
#pragma once

#ifndef RD_ENGINE_INTERNALS
#error "The engine's own header: only extract/ and its tests (extract_internal) include it"
#endif

#include <cstddef>
#include <cstdint>
#include <memory>

#include "stream_codec.h"

namespace extract {

inline constexpr std::size_t kMostWoff2Directory = 256 * 1024;
inline constexpr std::size_t kMostUnityTable = 4 << 20;
inline constexpr std::size_t kMostUnityLz4Block = 4 << 20;

// The decoders, holding windows and dictionaries to `memory` bytes; they throw
// std::bad_alloc where the libraries have no memory for their states.
std::unique_ptr<StreamCodec> woff2Stream(std::uint64_t memory);
std::unique_ptr<StreamCodec> unityStream(std::uint64_t memory);

// What each may take without giving a byte: its directory or block table (a compressed
// table of kMostUnityTable bytes at most) and its first block at their bounds, and a MiB
// more for the headers of a brotli or LZMA stream.
inline constexpr std::size_t kWoff2QuietMost = kMostWoff2Directory + (1 << 20);
inline constexpr std::size_t kUnityQuietMost = kMostUnityTable + kMostUnityLz4Block + (1 << 20);

// candidateAt's test, on its 10 bytes: "wOF2" and a known flavor (TrueType 0x00010000,
// "OTTO", "true", "ttcf"); "UnityFS\0" and a format version below 65,536.
bool woff2Signature(const std::uint8_t* p);
bool unitySignature(const std::uint8_t* p);

// StreamProbe's look at the `count` first bytes of a candidate, `left` bytes from its start
// to the end of what holds it: false when its header is no header of its kind (a WOFF2
// header's reserved field, its lengths; a Unity header's version, strings, sizes and flags),
// or, for a bundle, when its block table cannot end within `left` or its first bytes
// decompress to no block table (a count of blocks its size cannot hold, a block of no
// known compression).
bool woff2Plausible(const std::uint8_t* p, std::size_t count, std::uint64_t left);
bool unityPlausible(const std::uint8_t* p, std::size_t count, std::uint64_t left);

}  // namespace extract
