// Bytes made by zlib for tests of looking inside compressed data: a stream, a gzip member or
// raw deflate of given bytes, and little-endian fields for the headers around them.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>

#include "fake_file_layer.h"

namespace testing_support {

// `data` compressed by zlib; `bits` 15 for a zlib stream, 31 for a gzip member, -15 raw
// deflate; `level` 0 stores it in blocks of 64 KiB at most; `strategy` zlib's.
inline Bytes compressed(const Bytes& data, int bits = 15, int level = 9,
                        int strategy = Z_DEFAULT_STRATEGY) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, bits, 8, strategy), Z_OK);
  Bytes out(deflateBound(&stream, data.size()) + 64);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Appends the `bytes` low bytes of `value`, the lowest first.
inline void putLittle(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace testing_support
