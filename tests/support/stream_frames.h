// Frames of the other compressions and a zip, made by their public layouts for tests of
// looking inside compressed data: a zip of deflated entries, an xz stream of stored LZMA2
// chunks, a zstd frame of raw blocks and an LZ4 frame of stored blocks.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "deflated.h"
#include "fake_file_layer.h"
#include "reference_png.h"

namespace testing_support {

// A zip of `entries` (name, bytes), each deflated at `level` (0: stored blocks): local
// headers and their data, then the central directory.
inline Bytes zipOf(const std::vector<std::pair<std::string, Bytes>>& entries, int level = 9) {
  Bytes out;
  Bytes central;
  for (const auto& [name, data] : entries) {
    const Bytes deflated = compressed(data, -15, level);
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    const std::size_t at = out.size();
    Bytes common;
    putLittle(common, 20, 2);  // version needed
    putLittle(common, 0, 2);   // flags
    putLittle(common, 8, 2);   // deflated
    putLittle(common, 0, 4);   // time and date
    putLittle(common, crc, 4);
    putLittle(common, deflated.size(), 4);
    putLittle(common, data.size(), 4);
    putLittle(common, name.size(), 2);
    putLittle(common, 0, 2);  // extra field
    out = out + Bytes{'P', 'K', 3, 4} + common + Bytes(name.begin(), name.end()) + deflated;
    central = central + Bytes{'P', 'K', 1, 2, 20, 0} + common;
    putLittle(central, 0, 8);  // comment, disk, attributes
    putLittle(central, 0, 4);
    putLittle(central, at, 4);
    central = central + Bytes(name.begin(), name.end());
  }
  Bytes end = {'P', 'K', 5, 6, 0, 0, 0, 0};
  putLittle(end, entries.size(), 2);
  putLittle(end, entries.size(), 2);
  putLittle(end, central.size(), 4);
  putLittle(end, out.size(), 4);
  putLittle(end, 0, 2);
  return out + central + end;
}

// An xz stream of `data` in LZMA2 chunks stored as they are, whose block header asks for the
// dictionary of `dictionaryByte` (28: 64 MiB, 30: 128 MiB), a CRC-32 check.
inline Bytes xzStored(const Bytes& data, std::uint8_t dictionaryByte) {
  const auto crc = [](const Bytes& bytes, std::size_t from, std::size_t to) {
    return static_cast<std::uint32_t>(crc32(0, bytes.data() + from, static_cast<uInt>(to - from)));
  };
  Bytes out = {0xfd, '7', 'z', 'X', 'Z', 0, 0, 1};
  putLittle(out, crc(out, 6, 8), 4);
  const std::size_t blockAt = out.size();
  out = out + Bytes{2, 0, 0x21, 1, dictionaryByte, 0, 0, 0};  // 12 bytes with the CRC
  putLittle(out, crc(out, blockAt, blockAt + 8), 4);
  for (std::size_t at = 0; at < data.size(); at += 65536) {
    const std::size_t count = std::min<std::size_t>(65536, data.size() - at);
    out.push_back(at == 0 ? 1 : 2);
    out.push_back(static_cast<std::uint8_t>((count - 1) >> 8));
    out.push_back(static_cast<std::uint8_t>(count - 1));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + count));
  }
  out.push_back(0);
  const std::size_t unpadded = out.size() - blockAt;
  while ((out.size() - blockAt) % 4 != 0) out.push_back(0);
  putLittle(out, crc(data, 0, data.size()), 4);
  const std::size_t indexAt = out.size();
  const auto varint = [&](std::uint64_t value) {
    for (; value >= 0x80; value >>= 7) out.push_back(static_cast<std::uint8_t>(value | 0x80));
    out.push_back(static_cast<std::uint8_t>(value));
  };
  out.push_back(0);
  varint(1);
  varint(unpadded + 4);
  varint(data.size());
  while ((out.size() - indexAt) % 4 != 0) out.push_back(0);
  putLittle(out, crc(out, indexAt, out.size()), 4);
  Bytes footer;
  putLittle(footer, (out.size() - indexAt) / 4 - 1, 4);
  footer = footer + Bytes{0, 1};
  putLittle(out, crc(footer, 0, footer.size()), 4);
  return out + footer + Bytes{'Y', 'Z'};
}

// A zstd frame of `data` in raw blocks, with a window of 2^`windowLog` bytes.
inline Bytes zstdRaw(const Bytes& data, int windowLog) {
  Bytes out = {0x28, 0xb5, 0x2f, 0xfd, 0, static_cast<std::uint8_t>((windowLog - 10) << 3)};
  for (std::size_t at = 0;;) {
    const std::size_t count = std::min<std::size_t>(100'000, data.size() - at);
    const bool last = at + count == data.size();
    putLittle(out, (count << 3) | (last ? 1 : 0), 3);
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + count));
    at += count;
    if (last) return out;
  }
}

// XXH32 of fewer than 16 bytes, seed 0: what an LZ4 frame's header check is made from.
inline std::uint32_t xxh32Short(const Bytes& data) {
  constexpr std::uint32_t p1 = 2654435761u, p2 = 2246822519u, p3 = 3266489917u, p4 = 668265263u,
                          p5 = 374761393u;
  const auto rotl = [](std::uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
  std::uint32_t h = p5 + static_cast<std::uint32_t>(data.size());
  std::size_t at = 0;
  for (; at + 4 <= data.size(); at += 4) {
    const std::uint32_t word = data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                               static_cast<std::uint32_t>(data[at + 3]) << 24;
    h = rotl(h + word * p3, 17) * p4;
  }
  for (; at < data.size(); ++at) h = rotl(h + data[at] * p5, 11) * p1;
  h = (h ^ (h >> 15)) * p2;
  h = (h ^ (h >> 13)) * p3;
  return h ^ (h >> 16);
}

// An LZ4 frame of `data` in blocks of 64 KiB at most, each stored uncompressed.
inline Bytes lz4Raw(const Bytes& data) {
  const Bytes descriptor = {0x60, 0x40};  // version 1, independent blocks; 64 KiB blocks
  Bytes out = Bytes{0x04, 0x22, 0x4d, 0x18} + descriptor;
  out.push_back(static_cast<std::uint8_t>(xxh32Short(descriptor) >> 8));
  for (std::size_t at = 0; at < data.size(); at += 65536) {
    const std::size_t count = std::min<std::size_t>(65536, data.size() - at);
    putLittle(out, count | 0x80000000u, 4);
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + count));
  }
  putLittle(out, 0, 4);
  return out;
}

}  // namespace testing_support
