// Checking a stream's bytes as PNG while they go by: the signature, the chunk chain, IHDR,
// the CRCs and any other signature inside, in one pass over bytes fed in order in pieces of
// any size. The same rules, without reading chunk data, walk a chain to find where a whole
// image ends (the --whole-images carve).
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream_record.h"

namespace extract {

// The CRC-32 of PNG (and zlib), continued from `crc` (0 for a fresh one).
std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t count);

// The check of one stream. Feed it the stream's bytes in order, then call finish().
//
// The chain breaks at the first of: a signature that is not the 8 bytes of PNG ("bad
// signature", at the stream's start); a first chunk that is not an IHDR of length 13 with a
// width and height of 1 to 2^31-1 and a legal colour type / bit depth pair ("bad IHDR", at
// that chunk), where one CgBI chunk of length 4 right after the signature may come before
// IHDR (Apple's iOS form, PngCheck::ios); a type that is not four ASCII letters ("bad chunk type",
// at that chunk); a chunk the stream ends inside ("length past the end", at that chunk); a stream
// that ends between chunks before any IEND ("IEND missing", at the stream's end); bytes after
// IEND's CRC ("bytes after IEND", at the first of them). A CRC that does not match is counted and
// breaks nothing.
class PngChecker {
 public:
  // Starts over for a stream whose first byte lies at input offset `offset`. A walk
  // (`walk` true) reads only what the chain's shape needs: chunk data other than IHDR's, the
  // CRCs and inner signatures are passed over, and may be skipped with skip().
  void begin(std::int64_t offset, bool walk = false);

  // Takes the stream's next `count` bytes and returns how many it used: all of them, except
  // in a walk, which stops at the end of each chunk (so that the walker sees every chunk,
  // chunkAhead()) and takes nothing once the chain has reached IEND's end or broken.
  std::size_t feed(const std::uint8_t* data, std::size_t count);

  // Walks only: the input offset of the chunk whose header comes next when the walk stands
  // between two chunks past IHDR, else -1. From there on the walk's outcome depends only on
  // that offset and the input, which lets a walker reuse what an earlier walk found.
  std::int64_t chunkAhead() const {
    return walk_ && state_ == State::kHeader && !firstChunk_ && partLength_ == 0
               ? offset_ + static_cast<std::int64_t>(taken_)
               : -1;
  }

  // Walks only: how many of the next bytes are chunk data that need not be read (0 when the
  // next bytes must be fed), and passing over `count` of them.
  std::uint64_t skippable() const;
  void skip(std::uint64_t count);

  // Whether the chain has reached the end of IEND's CRC or broken, so more bytes would
  // change nothing but break a whole chain. In a walk, the stream ends there.
  bool settled() const { return state_ == State::kAfterEnd || state_ == State::kBroken; }
  // The input offset just past the bytes taken so far.
  std::int64_t end() const { return offset_ + static_cast<std::int64_t>(taken_); }

  // The result for a stream that ends after the bytes taken so far.
  const PngCheck& finish();

 private:
  enum class State { kSignature, kHeader, kData, kCrc, kAfterEnd, kBroken };

  void breakAt(std::int64_t offset, const char* reason);
  void headerDone();
  void dataDone();
  void crcDone(std::uint64_t next);
  void searchSignature(const std::uint8_t* data, std::size_t count);

  PngCheck check_;
  bool walk_ = false;
  State state_ = State::kSignature;
  std::int64_t offset_ = 0;     // of the stream's first byte
  std::uint64_t taken_ = 0;     // bytes taken so far
  std::uint64_t chunkAt_ = 0;   // stream position of the current chunk's length field
  std::uint64_t left_ = 0;      // bytes of the current part (signature, header, data, CRC) to come
  std::uint8_t part_[13] = {};  // the header or CRC being gathered, or IHDR's data
  std::size_t partLength_ = 0;
  std::uint32_t dataLength_ = 0;
  std::uint8_t type_[4] = {};
  std::uint32_t crc_ = 0;
  bool firstChunk_ = true;    // IHDR is still to come
  bool cgbi_ = false;         // the current chunk is the CgBI before IHDR
  bool ihdrPending_ = false;  // IHDR's data was read, its CRC not yet
  int matched_ = 0;  // bytes of an inner signature matched so far, ending at the last byte taken
};

}  // namespace extract
