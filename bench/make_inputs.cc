// make_inputs FOLDER: writes the benchmark's inputs into FOLDER:
//   big.bin    1,000,000,000 random bytes with 300 PNG streams of 1 KB to 200 KB spread
//              through them;
//   small.bin  20,000 small PNG streams (200 to 800 bytes) back to back.
// Streams are well-formed PNG files (signature, IHDR, IDAT, IEND, right CRCs) around random
// bodies in which no marker is left, so every tool sees the same 300 and 20,000 images.
// Fixed seeds: the same bytes on every run.
//
// make_inputs --chains BYTES FILE: a hostile input for --whole-images, about BYTES long.
//   Its first half is signatures, each with a whole IHDR and then one chunk that reaches over
//   the signatures after it into the second half, a tail of empty chunks with no IEND; the
//   first signature's chain lands on the tail's first chunk, the next one's on its second,
//   and so on. So every chain runs through most of the tail and breaks at the end.
// make_inputs --collisions BYTES FILE: a hostile input for --skip-duplicates, about BYTES
//   long: 64-byte streams, each different, all with the same length and the same CRC-32.
// make_inputs --bomb BYTES FILE: a zlib stream of an image's start and BYTES zeros (1 GiB of
//   zeros compress to about 1 MiB), for --inflate.
// make_inputs --nested-bomb BYTES FILE: the same zlib stream inside a gzip member.
// make_inputs --headers-KIND BYTES FILE: hostile inputs for --inflate, BYTES long: one header
//   over and over, each reaching over the ones after it. KIND is gzip (a comment with no end),
//   lz4 (frames of 4 MiB blocks), zstd (frames of 128 KiB blocks), xz (stream headers), zip
//   (local headers with the longest name and extra field), zlib (before a stored block), bzip2
//   (a level-9 stream's magic and its first block's), lzma (an LZMA-alone header of unknown
//   size and an 8 MiB dictionary, and the range coder's first byte), woff2 (headers of 65,535
//   tables) or unity (bundles of one LZ4 block of 4 MiB).
// make_inputs --joined BYTES FILE: four PNGs of about BYTES / 4 each, their IDAT bodies
//   bytes of four bits (so that they compress), cut into pieces of 64 KiB, each deflated as
//   a zlib stream of its own, one after another, as Unreal's .pak files hold an entry.
// make_inputs --joined-one BYTES FILE: the same PNGs in one zlib stream, to time it against.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

// Random bytes with every 0x89 and 0xAE replaced, so no start or end marker appears by chance.
void fill(std::vector<std::uint8_t>& bytes, Random& random) {
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    std::uint64_t word = random.next();
    for (std::size_t j = 0; j < 8 && i + j < bytes.size(); ++j, word >>= 8) {
      auto b = static_cast<std::uint8_t>(word);
      bytes[i + j] = (b == 0x89 || b == 0xAE) ? 0x20 : b;
    }
  }
}

const std::vector<std::uint32_t>& crcTable() {
  static const auto table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// The CRC-32 of `data`, continued from `crc` (0 for a fresh one).
std::uint32_t crc32Continue(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
  std::uint32_t c = crc ^ 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) c = crcTable()[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
  return crc32Continue(0, data, length);
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Appends a chunk: length, type, data, CRC of type and data.
void chunk(std::vector<std::uint8_t>& out, const char* type,
           const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(out.data() + typeAt, out.size() - typeAt));
}

// A well-formed PNG file of about `length` bytes: signature, IHDR, one IDAT of random bytes
// (the carvers do not inflate it), IEND. Chunks whose CRC happens to hold a marker byte are
// made again, a byte shorter, so the streams hold no marker but their own.
std::vector<std::uint8_t> stream(std::size_t length, Random& random) {
  for (;; --length) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, 16 + random.next() % 200);       // width
    put32(header, 16 + random.next() % 200);       // height
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no interlace
    chunk(out, "IHDR", header);
    std::vector<std::uint8_t> body(length > 57 ? length - 57 : 1);
    fill(body, random);
    chunk(out, "IDAT", body);
    const std::size_t beforeEnd = out.size();
    chunk(out, "IEND", {});
    bool clean = true;
    for (std::size_t i = 8; i < beforeEnd; ++i) clean = clean && out[i] != 0x89 && out[i] != 0xAE;
    if (clean) return out;
  }
}

// The CRC-32 register (no final inversion) after `data`, from `reg`.
std::uint32_t crcRegister(std::uint32_t reg, const std::uint8_t* data, std::size_t length) {
  // crc32() inverts at its start and end: undone on both sides.
  return ~crc32Continue(~reg, data, length);
}

// The register before byte `b` that leads to `after`: the table's top bytes are all different,
// so `after`'s top byte names the entry that was folded in.
std::uint32_t crcBack(std::uint32_t after, std::uint8_t b) {
  for (std::uint32_t index = 0; index < 256; ++index) {
    const std::uint32_t entry = crcTable()[index];
    if ((entry >> 24) == (after >> 24)) {
      return ((after ^ entry) << 8) | ((index ^ b) & 0xFF);
    }
  }
  return 0;
}

// Four bytes that take the register from `from` to `to`.
std::array<std::uint8_t, 4> crcBridge(std::uint32_t from, std::uint32_t to) {
  // The four table entries folded in are named by `to` alone, top byte first.
  std::uint32_t indices[4];
  std::uint32_t rest = to;
  for (int k = 3; k >= 0; --k) {
    for (std::uint32_t index = 0; index < 256; ++index) {
      if ((crcTable()[index] >> 24) == (rest >> 24)) {
        indices[k] = index;
        rest = (rest ^ crcTable()[index]) << 8;
        break;
      }
    }
  }
  std::array<std::uint8_t, 4> bytes{};
  std::uint32_t reg = from;
  for (int k = 0; k < 4; ++k) {
    bytes[k] = static_cast<std::uint8_t>((reg ^ indices[k]) & 0xFF);
    reg = crcTable()[indices[k]] ^ (reg >> 8);
  }
  return bytes;
}

// See the top of the file.
std::vector<std::uint8_t> chains(std::size_t bytes) {
  std::vector<std::uint8_t> header;
  put32(header, 1);
  put32(header, 1);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  std::vector<std::uint8_t> start = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  chunk(start, "IHDR", header);
  const std::size_t unit = start.size() + 8;  // a signature, IHDR, and the long chunk's header
  const std::size_t starts = bytes / 2 / unit;
  const std::size_t tailAt = starts * unit + 4;  // after the last long chunk's CRC
  std::vector<std::uint8_t> empty;
  chunk(empty, "tEXt", {});
  const std::size_t tailChunks = (bytes - tailAt) / empty.size();
  std::vector<std::uint8_t> out;
  out.reserve(tailAt + tailChunks * empty.size());
  for (std::size_t i = 0; i < starts; ++i) {
    out.insert(out.end(), start.begin(), start.end());
    const std::size_t lands = tailAt + (i % tailChunks) * empty.size();
    put32(out, static_cast<std::uint32_t>(lands - 4 - (out.size() + 8)));
    out.insert(out.end(), {'t', 'E', 'X', 't'});
  }
  out.insert(out.end(), {0, 0, 0, 0});
  for (std::size_t i = 0; i < tailChunks; ++i) out.insert(out.end(), empty.begin(), empty.end());
  return out;
}

// See the top of the file.
std::vector<std::uint8_t> collisions(std::size_t bytes, Random& random) {
  constexpr std::size_t kLength = 64;
  const std::uint8_t end[7] = {'E', 'N', 'D', 0xAE, 'c', 'r', 'c'};
  // The register every stream ends with: that of the first.
  std::uint32_t target = 0;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < bytes / kLength;) {
    std::vector<std::uint8_t> body(kLength - 4 - 4 - sizeof end);
    fill(body, random);
    std::vector<std::uint8_t> one = {0x89, 'P', 'N', 'G'};
    one.insert(one.end(), body.begin(), body.end());
    const std::uint32_t before = crcRegister(0xFFFFFFFFu, one.data(), one.size());
    if (i == 0) {
      one.insert(one.end(), {'x', 'x', 'x', 'x'});
      one.insert(one.end(), end, end + sizeof end);
      target = crcRegister(0xFFFFFFFFu, one.data(), one.size());
    } else {
      std::uint32_t afterBridge = target;
      for (std::size_t k = sizeof end; k-- > 0;) afterBridge = crcBack(afterBridge, end[k]);
      const auto bridge = crcBridge(before, afterBridge);
      // A bridge holding a marker byte would end the stream early or start another.
      bool clean = true;
      for (std::uint8_t b : bridge) clean = clean && b != 0x89 && b != 0xAE;
      if (!clean) continue;
      one.insert(one.end(), bridge.begin(), bridge.end());
      one.insert(one.end(), end, end + sizeof end);
    }
    out.insert(out.end(), one.begin(), one.end());
    ++i;
  }
  return out;
}

// `data` and `zeros` zero bytes after it, compressed into one zlib stream (`bits` 15) or gzip
// member (31).
std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& data, std::size_t zeros,
                                   int bits) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, bits, 9, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> block(1 << 20);
  const std::vector<std::uint8_t> zero(1 << 20, 0);
  const auto pass = [&](const std::uint8_t* in, std::size_t count, int flush) {
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = static_cast<uInt>(count);
    do {
      stream.next_out = block.data();
      stream.avail_out = static_cast<uInt>(block.size());
      deflate(&stream, flush);
      out.insert(out.end(), block.data(), block.data() + (block.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  };
  pass(data.data(), data.size(), Z_NO_FLUSH);
  for (std::size_t left = zeros; left > 0;) {
    const std::size_t count = std::min(left, zero.size());
    pass(zero.data(), count, Z_NO_FLUSH);
    left -= count;
  }
  pass(nullptr, 0, Z_FINISH);
  deflateEnd(&stream);
  return out;
}

// Four PNGs of about `bytes` / 4 each (see --joined), back to back.
std::vector<std::uint8_t> compressibleImages(std::size_t bytes, Random& random) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 4; ++i) {
    std::vector<std::uint8_t> header;
    put32(header, 1000);
    put32(header, static_cast<std::uint32_t>(bytes / 4 / 1000));
    header.insert(header.end(), {8, 0, 0, 0, 0});
    std::vector<std::uint8_t> body(bytes / 4 - 100);
    for (std::size_t at = 0; at < body.size(); ++at) {
      body[at] = static_cast<std::uint8_t>(random.next() & 15);
    }
    out.insert(out.end(), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", body);
    chunk(out, "IEND", {});
  }
  return out;
}

void putLittle(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// One header of `kind` (see --headers-KIND above), or nothing for an unknown kind.
std::vector<std::uint8_t> hostileHeader(const std::string& kind) {
  std::vector<std::uint8_t> unit;
  if (kind == "gzip") unit = {0x1f, 0x8b, 8, 0x10, 1, 2, 3, 4, 2, 3};
  if (kind == "lz4") unit = {0x04, 0x22, 0x4d, 0x18, 0x60, 0x70, 0x73, 0xff, 0xff, 0x3f, 0x00};
  if (kind == "zstd") {
    unit = {0x28, 0xb5, 0x2f, 0xfd, 0, 0x80};
    putLittle(unit, (0x1ffffu << 3) | 4, 3);
  }
  if (kind == "xz") {
    unit = {0xfd, '7', 'z', 'X', 'Z', 0, 0, 1};
    const std::uint32_t crc = crc32(unit.data() + 6, 2);
    putLittle(unit, crc, 4);
  }
  if (kind == "zip") {
    unit = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0};
    for (int i = 0; i < 4; ++i) putLittle(unit, 0x01020304, 4);
    putLittle(unit, 0xffff, 2);
    putLittle(unit, 0xffff, 2);
  }
  if (kind == "zlib") unit = {0x78, 0x01, 0x00, 0xff, 0xff, 0x00, 0x00};
  if (kind == "bzip2") unit = {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 0, 0, 0};
  if (kind == "lzma")
    unit = {0x5d, 0, 0, 0x80, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0};
  const auto putBig = [&](std::uint64_t value, int bytes) {
    for (int i = bytes; i-- > 0;) unit.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  if (kind == "woff2") {
    unit = {'w', 'O', 'F', '2', 0, 1, 0, 0};
    putBig(0x7fffffff, 4);  // length
    putBig(0xffff, 2);      // tables
    putBig(0, 2);
    putBig(1 << 20, 4);  // the font's size
    putBig(1 << 20, 4);  // compressed
    unit.resize(48, 0);
  }
  if (kind == "unity") {
    const std::string head(
        "UnityFS\0\0\0\0\x07"
        "5.x.x\0"
        "2020\0",
        23);
    unit.assign(head.begin(), head.end());
    putBig(1ull << 40, 8);  // the bundle's size
    putBig(36, 4);          // the block table, stored
    putBig(36, 4);
    putBig(0x40, 4);
    unit.resize(64, 0);  // padded to 16, and the table's hash
    putBig(1, 4);        // one LZ4 block of 4 MiB
    putBig(4 << 20, 4);
    putBig(4 << 20, 4);
    putBig(2, 2);
    putBig(0, 4);  // no directory
    unit.resize(84, 0);
  }
  return unit;
}

bool writeAll(const std::string& path, const std::vector<std::vector<std::uint8_t>>& parts) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  for (const auto& part : parts) std::fwrite(part.data(), 1, part.size(), file);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Random random{0x9E3779B97F4A7C15ULL};
  if (argc == 4) {
    const std::string kind = argv[1];
    const auto bytes = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
    if (kind == "--chains") return writeAll(argv[3], {chains(bytes)}) ? 0 : 1;
    if (kind == "--collisions") return writeAll(argv[3], {collisions(bytes, random)}) ? 0 : 1;
    if (kind == "--bomb" || kind == "--nested-bomb") {
      std::vector<std::uint8_t> bomb = deflated({0x89, 'P', 'N', 'G'}, bytes, 15);
      if (kind == "--nested-bomb") bomb = deflated(bomb, 0, 31);
      return writeAll(argv[3], {bomb}) ? 0 : 1;
    }
    if (kind == "--joined" || kind == "--joined-one") {
      const std::vector<std::uint8_t> images = compressibleImages(bytes, random);
      if (kind == "--joined-one") return writeAll(argv[3], {deflated(images, 0, 15)}) ? 0 : 1;
      std::vector<std::vector<std::uint8_t>> pieces;
      for (std::size_t at = 0; at < images.size(); at += 65536) {
        const auto end = std::min(images.size(), at + 65536);
        pieces.push_back(deflated({images.begin() + static_cast<std::ptrdiff_t>(at),
                                   images.begin() + static_cast<std::ptrdiff_t>(end)},
                                  0, 15));
      }
      return writeAll(argv[3], pieces) ? 0 : 1;
    }
    if (kind.rfind("--headers-", 0) == 0) {
      const std::vector<std::uint8_t> unit = hostileHeader(kind.substr(10));
      if (unit.empty()) return 2;
      std::vector<std::uint8_t> out;
      out.reserve(bytes + unit.size());
      while (out.size() < bytes) out.insert(out.end(), unit.begin(), unit.end());
      out.resize(bytes);
      return writeAll(argv[3], {out}) ? 0 : 1;
    }
    return 2;
  }
  if (argc != 2) return 2;
  const std::string folder = argv[1];

  constexpr std::size_t kBig = 1'000'000'000;
  constexpr int kStreams = 300;
  std::vector<std::vector<std::uint8_t>> parts;
  std::size_t used = 0;
  for (int i = 0; i < kStreams; ++i) {
    parts.push_back(stream(1000 + random.next() % 199'000, random));
    used += parts.back().size();
  }
  const std::size_t gap = (kBig - used) / (kStreams + 1);
  std::vector<std::vector<std::uint8_t>> big;
  for (int i = 0; i <= kStreams; ++i) {
    std::vector<std::uint8_t> filler(i == kStreams ? kBig - used - gap * kStreams : gap);
    fill(filler, random);
    big.push_back(std::move(filler));
    if (i < kStreams) big.push_back(std::move(parts[i]));
  }
  if (!writeAll(folder + "/big.bin", big)) return 1;

  std::vector<std::vector<std::uint8_t>> small;
  for (int i = 0; i < 20'000; ++i) small.push_back(stream(200 + random.next() % 600, random));
  return writeAll(folder + "/small.bin", small) ? 0 : 1;
}
