// What a run learns of each stream it finds: where it lies, what it is named, and whether its
// bytes are a whole PNG image. Hosts get one record per stream (ScanHost::streamRecorded), so a
// listing, a report or a results view can say which file came from where and which is broken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace extract {

// The check of a stream's bytes as PNG: the 8-byte signature, then the chunk chain walked from
// the first chunk (IHDR of length 13 first, IEND exactly at the stream's end).
struct PngCheck {
  enum class Status { kWhole, kBroken };
  Status status = Status::kBroken;
  // Broken only: the input offset where the chain breaks, and why ("bad signature",
  // "bad chunk type", "length past the end", "bad IHDR", "IEND missing", ...).
  std::int64_t breakOffset = -1;
  std::string breakReason;
  // The input offset of another PNG signature inside the stream (a swallowed image), or -1.
  std::int64_t innerSignature = -1;
  // From IHDR, when the stream has one; 0 and -1 otherwise.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colourType = -1;
  // Chunks whose CRC does not match their bytes; a mismatch alone does not make a stream broken.
  int crcMismatches = 0;
  // IHDR was read whole and its CRC held (a walk, which reads no CRC, takes it on trust): only
  // then does a broken stream's size say anything; else its width and height are whatever
  // bytes lay where an IHDR would, and a listing shows "-" for them.
  bool ihdrHeld = false;
  // A CgBI chunk of length 4 came before IHDR: Apple's iOS form (Xcode's pngcrush -iphone),
  // whose IDAT data is raw deflate of BGRA rows with premultiplied alpha. A whole stream of it
  // is a whole image of its own kind ("whole (iOS)").
  bool ios = false;
  // The stream's first 16 bytes were not PNG's (a damaged signature or IHDR length, or an
  // RPG Maker image's scrambled header) and were written as the standard ones
  // (ScanOptions::repairHeaders): "repaired header".
  bool repaired = false;
};

struct StreamRecord {
  // The file's number in the run (1 for the first file written); 0 when nothing was written
  // for it (skipped by a filter or as a duplicate).
  std::int64_t number = 0;
  // The file's name relative to the output folder, as written (or as it would be written).
  std::string name;
  // Where the stream lies in the input, in bytes.
  std::int64_t offset = 0;
  std::int64_t length = 0;
  PngCheck check;
  // "" when the file was written; else why not, e.g. "same as 000012.png".
  std::string skipped;
  // "" for a stream that lies in the input as it is; for one found in decompressed bytes,
  // the stream it came from, innermost first: "zip entry a/b.png at 0x1F3A0 > gzip at 0x20"
  // (each offset in the bytes of the stream to its right, the last one the input's). Its
  // offset is then in the innermost stream's decompressed bytes. A gzip member that stores
  // a name shows it ("gzip b.png at 0x20"); a tar member in a stream's bytes shows its path
  // and the offset of its first header, in the same bytes as what lies in it: "tar member
  // icons/a.png at 0x400 > xz at 0x0", "zlib at 0x600 > tar member x.z at 0x400 > xz at 0x0".
  std::string foundIn;
  // For a stream that lies in the input as it is (foundIn ""), also inside the compressed
  // bytes of a stream that gave the same bytes (its compressor kept them as they were: a
  // stored block): that stream, named as foundIn names one, for each such stream in the
  // order they gave it. The stream gives no image of its own for it.
  std::vector<std::string> alsoIn;
  // For a stream found in decompressed bytes whose bytes the raw scan found only cut up (its
  // compressor stored it in blocks, and the raw scan took their headers in): where that
  // broken piece lies in the input, and its length. The stream takes the piece's number and
  // name, in its place. -1 and 0 otherwise.
  std::int64_t pieceOffset = -1;
  std::int64_t pieceLength = 0;
};

}  // namespace extract
