// Making a standard PNG of an image in Apple's iOS form (Xcode's "pngcrush -iphone"): a CgBI
// chunk before IHDR, IDAT data that is raw deflate (no zlib header, no Adler-32), and 8-bit
// RGB(A) pixels stored as BGR(A), alpha premultiplied. The standard PNG holds the pixels a
// decoder that reads the iOS form gives: red and blue back in their places, alpha
// un-premultiplied (a colour of alpha 0 is kept as stored), in the same IHDR and interlace,
// every row of filter None, and the other chunks as they were, in their order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace extract {

// Converts `ios` into `standard`. Returns "" when done; else why it is not converted, with
// `standard` then left empty: "not an iOS image" (no CgBI chunk of 4 bytes right after the
// signature, or no IHDR of 13 bytes after it), "its chunks break" (a chunk runs past the end,
// or IEND is missing), "16-bit samples" (the iOS form has none: what they would be is not
// known), "its image data does not inflate", "its image data ends early", "a bad filter
// type". Memory: the two images, the deflate states and two rows.
std::string standardPngFromIos(const std::vector<std::uint8_t>& ios,
                               std::vector<std::uint8_t>& standard);

}  // namespace extract
