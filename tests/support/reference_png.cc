/*
 * Checks a PNG stream by walking its chunks, carves whole images out of larger input, and builds
 * small images for both to read. The check and the carve follow a chain by the same rules: letters
 * in the type, IHDR first save for a leading CgBI, and lengths that stay inside the bytes. The
 * check names the place and reason of the first break, while the carve just gives up on that
 * start. Only the check looks at CRCs, and a wrong one is counted without ending the walk.
 */
#include "reference_png.h"

#include <algorithm>
#include <string>

namespace testing_support {
namespace {

const Bytes kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// CRC-32 over the half-open range [from, to), one bit at a time with the reflected polynomial; an
// empty range gives 0.
std::uint32_t crcOf(const Bytes& bytes, std::size_t from, std::size_t to) {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = from; i < to; ++i) {
    c ^= bytes[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xffffffffu;
}

// Big-endian, as PNG stores its numbers. There is no bounds check, so callers first make sure that
// four bytes lie at `at`.
std::uint32_t read32(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

void put32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

bool letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool signatureAt(const Bytes& bytes, std::size_t at) {
  if (at + 8 > bytes.size()) return false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (bytes[at + i] != kSignature[i]) return false;
  }
  return true;
}

// The bit depths that PNG allows for each colour type; 16 bits, for example, pass for greyscale
// (0) but not for a palette (3).
bool legalPair(int colourType, int depth) {
  if (colourType == 0) return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
  if (colourType == 3) return depth == 1 || depth == 2 || depth == 4 || depth == 8;
  if (colourType == 2 || colourType == 4 || colourType == 6) return depth == 8 || depth == 16;
  return false;
}

}  // namespace

extract::PngCheck referencePngCheck(const Bytes& s, std::int64_t offset) {
  extract::PngCheck check;
  // Starts at 1 so that the stream's own signature does not count. This runs before the walk, so a
  // broken stream reports its first inner signature too.
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (signatureAt(s, i)) {
      check.innerSignature = offset + static_cast<std::int64_t>(i);
      break;
    }
  }
  // Returns a copy of `check` with what was gathered so far, such as the IHDR fields and CRC
  // mismatches. `at` is relative to the stream; `offset` turns it into an input position.
  auto broken = [&](std::size_t at, const char* why) {
    check.status = extract::PngCheck::Status::kBroken;
    check.breakOffset = offset + static_cast<std::int64_t>(at);
    check.breakReason = why;
    return check;
  };
  // A stream shorter than the signature is checked as far as it goes.
  for (std::size_t i = 0; i < 8; ++i) {
    if (i >= s.size() || s[i] != kSignature[i]) return broken(0, "bad signature");
  }
  std::size_t at = 8;
  bool first = true;
  while (true) {
    // Ending exactly between two chunks is told apart from ending inside a chunk's header, which
    // the next line catches.
    if (at == s.size()) return broken(at, "IEND missing");
    if (at + 8 > s.size()) return broken(at, "length past the end");
    // Held in 64 bits so that adding 12 to a length near 2^32 cannot wrap and slip past the bounds
    // check.
    const std::uint64_t length = read32(s, at);
    const std::string type(s.begin() + at + 4, s.begin() + at + 8);
    for (char c : type) {
      if (!letter(static_cast<std::uint8_t>(c))) return broken(at, "bad chunk type");
    }
    // CgBI is accepted ahead of IHDR only right after the signature. `first` stays true past it,
    // so the next chunk must still be IHDR: that one then starts at 8 + 16 = 24.
    const bool cgbi = at == 8 && type == "CgBI" && length == 4;
    if (first && !cgbi) {
      if (type != "IHDR" || length != 13) return broken(at, "bad IHDR");
      if (at + 8 + 13 > s.size()) return broken(at, "length past the end");
      // Stored before they are judged, so a "bad IHDR" for illegal values still shows what the
      // header said.
      check.width = read32(s, at + 8);
      check.height = read32(s, at + 12);
      check.bitDepth = s[at + 16];
      check.colourType = s[at + 17];
      if (check.width < 1 || check.width > 0x7fffffffu || check.height < 1 ||
          check.height > 0x7fffffffu || !legalPair(check.colourType, check.bitDepth)) {
        return broken(at, "bad IHDR");
      }
      first = false;
    }
    if (at + 12 + length > s.size()) return broken(at, "length past the end");
    if (cgbi) check.ios = true;
    // The CRC covers type and data but not the length field.
    if (crcOf(s, at + 4, at + 8 + length) != read32(s, at + 8 + length)) ++check.crcMismatches;
    at += 12 + length;
    if (type == "IEND") break;
  }
  if (at != s.size()) return broken(at, "bytes after IEND");
  check.status = extract::PngCheck::Status::kWhole;
  return check;
}

std::vector<std::pair<std::int64_t, std::int64_t>> referenceWholeImages(const Bytes& input) {
  std::vector<std::pair<std::int64_t, std::int64_t>> images;
  std::size_t p = 0;
  while (p < input.size()) {
    if (!signatureAt(input, p)) {
      ++p;
      continue;
    }
    // The chain from p; the image ends after IEND's CRC.
    std::size_t end = 0;
    // Follows the rules of referencePngCheck, but each break merely leaves `end` at 0.
    std::size_t at = p + 8;
    bool first = true;
    while (at + 8 <= input.size()) {
      const std::uint64_t length = read32(input, at);
      const std::string type(input.begin() + at + 4, input.begin() + at + 8);
      bool letters = true;
      for (char c : type) letters = letters && letter(static_cast<std::uint8_t>(c));
      if (!letters) break;
      const bool cgbi = at == p + 8 && type == "CgBI" && length == 4;
      if (first && !cgbi) {
        if (type != "IHDR" || length != 13 || at + 21 > input.size()) break;
        const std::uint32_t width = read32(input, at + 8);
        const std::uint32_t height = read32(input, at + 12);
        if (width < 1 || width > 0x7fffffffu || height < 1 || height > 0x7fffffffu ||
            !legalPair(input[at + 17], input[at + 16])) {
          break;
        }
        first = false;
      }
      if (at + 12 + length > input.size()) break;
      at += 12 + length;
      if (type == "IEND") {
        end = at;
        break;
      }
    }
    // Moves on one byte, not past the failed chain, so an image lying inside a broken one is still
    // found.
    if (end == 0) {
      ++p;
      continue;
    }
    images.push_back({static_cast<std::int64_t>(p), static_cast<std::int64_t>(end - p)});
    p = end;
  }
  return images;
}

Bytes pngChunk(const char* type, const Bytes& data) {
  Bytes out;
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC needs type and data in one run of bytes, without the length that `out` begins with.
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  put32(out, crcOf(typed, 0, typed.size()));
  return out;
}

// Nothing is validated, so a test can ask for an illegal size, depth or colour type and still get
// right CRCs.
Bytes pngImage(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
               const Bytes& body) {
  Bytes ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(bitDepth),
                           static_cast<std::uint8_t>(colourType), 0, 0, 0});
  Bytes out = kSignature;
  for (const Bytes& chunk :
       {pngChunk("IHDR", ihdr), pngChunk("IDAT", body), pngChunk("IEND", {})}) {
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

// `rgba` must hold at least width * height pixels.
Bytes iosPngImage(std::uint32_t width, std::uint32_t height,
                  const std::vector<std::uint32_t>& rgba) {
  Bytes ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  // The filtered rows: BGRA, premultiplied; every second row filtered Sub.
  Bytes rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    const bool sub = y % 2 == 1;
    rows.push_back(sub ? 1 : 0);
    Bytes row;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t p = rgba[y * width + x];
      const std::uint32_t a = p & 0xff;
      // Rounds to the nearest value: c = 200 with a = 128 gives (25600 + 127) / 255 = 100. Alpha
      // 255 leaves c unchanged.
      auto pre = [a](std::uint32_t c) { return static_cast<std::uint8_t>((c * a + 127) / 255); };
      row.insert(row.end(), {pre(p >> 8 & 0xff), pre(p >> 16 & 0xff), pre(p >> 24),
                             static_cast<std::uint8_t>(a)});
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Sub takes the byte one pixel (4 bytes) back from the unfiltered row, modulo 256: 10 after
      // 20 becomes 246. The first pixel has no left neighbour and stays as it is.
      rows.push_back(sub && i >= 4 ? static_cast<std::uint8_t>(row[i] - row[i - 4]) : row[i]);
    }
  }
  // Raw deflate (no zlib header, no Adler-32) of stored blocks.
  Bytes idat;
  std::size_t at = 0;
  // The body runs at least once, so an image without rows still gets a final, empty block.
  do {
    // A stored block's length field has 16 bits: 70000 bytes become blocks of 65535 and 4465.
    const std::size_t n = std::min<std::size_t>(rows.size() - at, 65535);
    idat.push_back(at + n == rows.size() ? 1 : 0);
    idat.insert(idat.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                             static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
    idat.insert(idat.end(), rows.begin() + static_cast<std::ptrdiff_t>(at),
                rows.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < rows.size());
  Bytes out = kSignature;
  for (const Bytes& chunk : {pngChunk("CgBI", {0x50, 0x00, 0x20, 0x06}), pngChunk("IHDR", ihdr),
                             pngChunk("IDAT", idat), pngChunk("IEND", {})}) {
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

}  // namespace testing_support
