// A decoder of one kind of stream or container that looking inside compressed data
// (look_inside.h) drives through one call, kept in a file of its own beside its library:
// bzip2 and LZMA-alone streams (bzip2_stream.h, lzma_alone.h), WOFF2 fonts and Unity bundles
// (container_stream.h). The Decoder of look_inside.cc feeds it the compressed bytes as they
// come and hands what it gives to the carve, a block at a time.
#pragma once

#ifndef RD_ENGINE_INTERNALS
#error "The engine's own header: only extract/ and its tests (extract_internal) include it"
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace extract {

class StreamCodec {
 public:
  enum class Step { kMore, kEnded, kFailed, kPassedOver };

  virtual ~StreamCodec() = default;

  // One call: takes up to `in` bytes at `data` and gives up to `out` bytes at `to`, and sets
  // both to what it did; it gives all it has, so that output left undone means `out` was
  // filled. kEnded once the last byte is given; kFailed when the bytes are no stream of its
  // kind or fail to decompress; kPassedOver when it is one it does not open (needed(),
  // why()). Throws std::bad_alloc where the library has no memory for a stream within the
  // bound.
  virtual Step decode(const std::uint8_t* data, std::size_t& in, std::uint8_t* to,
                      std::size_t& out) = 0;

  // After kPassedOver: the memory it needs, more than its bound (0 when that is not why), and
  // otherwise why it is passed over ("its block table lies at its end").
  std::uint64_t needed() const { return needed_; }
  const std::string& why() const { return why_; }

 protected:
  std::uint64_t needed_ = 0;
  std::string why_;
};

}  // namespace extract
