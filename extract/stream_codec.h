// A decompressor of one kind of stream that looking inside compressed data (look_inside.h)
// drives through one call, kept in a file of its own beside its library (bzip2_stream.h,
// lzma_alone.h). The Decoder of look_inside.cc feeds it the stream's compressed bytes and
// hands what it gives to the carve, a block at a time.
#pragma once

#ifndef RD_ENGINE_INTERNALS
#error "The engine's own header: only extract/ and its tests (extract_internal) include it"
#endif

#include <cstddef>
#include <cstdint>

namespace extract {

class StreamCodec {
 public:
  enum class Step { kMore, kEnded, kFailed };

  virtual ~StreamCodec() = default;

  // One call of the library: takes up to `in` bytes at `data` and fills up to `out` bytes at
  // `to`, and sets both to what it did. kFailed where the bytes are no stream of its kind, or
  // one that needs more memory than allowed: then needed() is what it needs. Throws
  // std::bad_alloc where the library has no memory for a stream within the bound.
  virtual Step decode(const std::uint8_t* data, std::size_t& in, std::uint8_t* to,
                      std::size_t& out) = 0;

  // The memory the stream needs, more than the bound, once decode() failed for it; else 0.
  std::uint64_t needed() const { return needed_; }

 protected:
  std::uint64_t needed_ = 0;
};

}  // namespace extract
