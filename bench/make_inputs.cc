// make_inputs FOLDER: writes the benchmark's inputs into FOLDER:
//   big.bin    1,000,000,000 random bytes with 300 PNG streams of 1 KB to 200 KB spread
//              through them;
//   small.bin  20,000 small PNG streams (200 to 800 bytes) back to back.
// Streams are well-formed PNG files (signature, IHDR, IDAT, IEND, right CRCs) around random
// bodies in which no marker is left, so every tool sees the same 300 and 20,000 images.
// Fixed seeds: the same bytes on every run.
#include <cstdint>
#include <cstdio>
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

std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
  static const auto table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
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

bool writeAll(const std::string& path, const std::vector<std::vector<std::uint8_t>>& parts) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  for (const auto& part : parts) std::fwrite(part.data(), 1, part.size(), file);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  Random random{0x9E3779B97F4A7C15ULL};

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
