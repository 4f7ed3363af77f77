// The PNG check and the whole-image carve written as plainly as possible, over bytes held
// whole: what extract::PngChecker and the scanner's --whole-images mode must match.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "extract/stream_record.h"
#include "fake_file_layer.h"

namespace testing_support {

// The check of `stream`, whose first byte lies at input offset `offset`.
extract::PngCheck referencePngCheck(const Bytes& stream, std::int64_t offset = 0);

// The images a chunk-walking carve of `input` writes, as (offset, length): from each full
// signature, a chain that reaches IEND is an image and the search goes on after it; any other
// start is passed over by one byte.
std::vector<std::pair<std::int64_t, std::int64_t>> referenceWholeImages(const Bytes& input);

// The full eight-byte PNG signature.
inline const Bytes kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// `a` followed by `b`.
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The bytes of `s`.
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A chunk: length, type, data and its right CRC.
Bytes pngChunk(const char* type, const Bytes& data);
// A whole image: signature, IHDR, one IDAT of `body`, IEND.
Bytes pngImage(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
               const Bytes& body = {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});

// An image in Apple's iOS form (Xcode's pngcrush -iphone), 8-bit RGBA of `rgba` (0xRRGGBBAA,
// straight alpha, row by row): signature, CgBI, IHDR, one IDAT of raw deflate (stored blocks)
// of BGRA rows with premultiplied alpha (every second row filtered Sub), IEND; right CRCs.
Bytes iosPngImage(std::uint32_t width, std::uint32_t height,
                  const std::vector<std::uint32_t>& rgba);

}  // namespace testing_support
