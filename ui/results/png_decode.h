// Decoding a PNG file that a run wrote into an image that fits a box, in bounded memory: the
// Results window's thumbnails and its preview.
//
// libpng decodes the file row by row (the seven passes of an interlaced image as seven smaller
// images of their own rows), and each row is folded into the scaled image as it comes: every
// output pixel is the average of the source area it covers, weighed by how much of each source
// pixel falls in it, on premultiplied 8-bit RGBA, as Qt's smooth scaling averages. So a decode
// holds a few of the image's rows, the rows of the scaled image under way (two of them, or all
// of them for an interlaced image, whose pixels come in any order) and the scaled image
// itself: decodeBytes(), whatever the image's size or bit depth. Every colour type and bit
// depth is taken: palettes and grey expanded, tRNS as alpha, 16-bit samples rounded to 8.
//
// Only what the run wrote is read (Folder::openWritten in the engine's file layer: a regular
// file of the record's length, not through a link, opened without waiting), and of it libpng sees
// only the signature and the chunks an image is drawn from: IHDR, PLTE, tRNS, IDAT and IEND. Text,
// profiles and every other chunk are passed over unread, so a stream of 14 MB of compressed text
// costs a walk over its chunk headers, not their decompression; the file is read through a window
// of 64 KiB. A wrong CRC is passed over (libpng warns), so an image is shown wherever its data
// decodes. Image data beyond what the pixels need and a quarter more is refused (rawBytes()): a
// decode takes no longer than its pixels need.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <string>

#include "extract/file_layer.h"

// What decoding came to.
enum class ThumbnailOutcome { kImage, kFailed, kTooLarge };

// The longest side decoded, in pixels (PNG allows 2^31 - 1).
inline constexpr std::uint32_t kMaxSide = 65535;
// The most memory one decode may take, in bytes.
inline constexpr std::int64_t kMaxDecodeBytes = 16LL << 20;

// What an image's IHDR (and whether it has a tRNS chunk) says of its decode.
struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;     // 0 where unknown: taken as 16
  int colourType = -1;  // -1 where unknown: taken as RGBA
  bool interlaced = false;
  bool transparency = false;  // a tRNS chunk
};

// The bytes of the image's filtered rows, as its IDAT chunks inflate to.
std::int64_t rawBytes(const PngHeader& header);
// The size an image of `header` is decoded to for `box`: scaled to fit it, keeping its
// proportions, never enlarged, at least 1 x 1.
QSize scaledSize(const PngHeader& header, QSize box);
// The memory a decode of the image into `scaled` pixels takes at its peak, in bytes: libpng's
// rows and inflate state, the decoded row, the scaling's tables and rows under way (all of the
// scaled image's rows where the image is interlaced), the scaled image, and the file's window.
std::int64_t decodeBytes(const PngHeader& header, QSize scaled);
// Whether the image is more than is decoded: a side of 0 or more than kMaxSide, or more than
// `maxBytes` of decodeBytes() even scaled to a single pixel.
bool tooLargeToDecode(const PngHeader& header, std::int64_t maxBytes = kMaxDecodeBytes);

struct DecodedThumbnail {
  ThumbnailOutcome outcome = ThumbnailOutcome::kFailed;
  QImage image;      // kImage only: premultiplied ARGB32, scaledSize() of the box or smaller
  PngHeader header;  // as far as the file's IHDR was read
};

// Decodes the PNG file `name` in the run's open `folder`, which the run wrote with `length`
// bytes, scaled to fit
// `box`: to scaledSize(), or smaller (halved until it fits) where that would take more than
// `maxBytes`. kTooLarge, without decoding, for what its IHDR makes tooLargeToDecode(). kFailed
// for a file that is not a regular one of exactly `length` bytes, or is a link; for a chunk
// chain that is not whole; for a critical chunk other than IHDR, PLTE, IDAT and IEND; for more
// image data than the pixels need; and for what does not decode. Safe on any thread, as is
// the folder's openWritten() (file_layer.h), with any number of decodes in one folder at once.
DecodedThumbnail decodeThumbnail(extract::Folder& folder, const std::string& name,
                                 std::int64_t length, QSize box,
                                 std::int64_t maxBytes = kMaxDecodeBytes);
