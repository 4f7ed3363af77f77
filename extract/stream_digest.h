// Telling equal streams apart without reading them twice (--skip-duplicates): a 128-bit
// BLAKE2b digest of a stream's bytes (libsodium's crypto_generichash), taken as they are
// copied, and the table of the streams a run has kept, by digest and length. Two streams
// count as the same only when both agree; no one can make two different streams agree
// (a CRC-32, by contrast, is easy to forge), so nothing is compared byte for byte.
#pragma once

#ifndef RD_ENGINE_INTERNALS
#error "The engine's own header: only extract/ and its tests (extract_internal) include it"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace extract {

using Digest = std::array<std::uint64_t, 2>;

// The digest of bytes given in pieces of any size.
class StreamDigest {
 public:
  StreamDigest();
  ~StreamDigest();
  StreamDigest(const StreamDigest&) = delete;
  StreamDigest& operator=(const StreamDigest&) = delete;

  // Starts over for a new stream.
  void begin();
  void add(const std::uint8_t* data, std::size_t count);
  // The digest of the bytes added since begin().
  Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The streams kept so far, at most kMost of them: 24 bytes each (digest and length; a
// stream's number is its place) and 4 to 8 bytes of index, so 32 MiB at most.
class KeptStreams {
 public:
  static constexpr std::int64_t kMost = 1 << 20;

  // The number of the kept stream with this digest and length, or 0.
  std::int64_t find(const Digest& digest, std::int64_t length) const;
  // Remembers stream `number` (one more than the last one added, starting at 1); false,
  // remembering nothing, once kMost are held or `number` is not the next.
  bool add(const Digest& digest, std::int64_t length, std::int64_t number);

 private:
  struct Entry {
    Digest digest;
    std::int64_t length;
  };
  static constexpr std::size_t kBlock = 4096;  // entries allocated at a time

  const Entry& entry(std::uint32_t index) const { return blocks_[index / kBlock][index % kBlock]; }
  void place(std::uint32_t index);

  std::vector<std::unique_ptr<Entry[]>> blocks_;
  std::int64_t count_ = 0;
  // Open addressing by the digest's first word: 1 + an entry's index, 0 for none; never
  // more than half full.
  std::vector<std::uint32_t> slots_;
};

}  // namespace extract
