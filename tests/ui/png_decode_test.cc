// The streaming decode held to Qt's: a table of PNGs of every colour type and bit depth,
// interlaced and not, with and without tRNS, small and 10,000 pixels a side, each decoded
// scaled as its rows come and compared with Qt's full decode scaled smoothly; images with
// wrong CRCs; and the memory a decode takes, by its header.
#include "ui/results/png_decode.h"

#include <gtest/gtest.h>
#include <png.h>

#include <QFileInfo>
#include <QImage>
#include <cmath>
#include <string>
#include <vector>

#include "extract/file_layer.h"
#include "reference_png.h"
#include "temp_folder.h"

namespace {

// Decodes the file at `path` as the Results window does: by its name, in its folder opened
// through the system's file layer.
DecodedThumbnail decodeAt(const QString& path, std::int64_t length, QSize box,
                          std::int64_t maxBytes = kMaxDecodeBytes) {
  const QFileInfo file(path);
  const auto folder = extract::systemFileLayer().openFolder(file.absolutePath().toStdString());
  return decodeThumbnail(*folder, file.fileName().toStdString(), length, box, maxBytes);
}

using testing_support::TempFolder;
using testing_support::writeFile;

struct Kind {
  int colourType;
  int bitDepth;
  bool transparency;  // a tRNS chunk (for grey and RGB: one colour made transparent)
};

// A sample of 16 bits of channel `c` at (x, y): smooth gradients with rings, so that scaling
// by area gives much the same whatever the filter's edges.
std::uint32_t sample(int x, int y, int width, int height, int c) {
  const double fx = double(x) / width, fy = double(y) / height;
  const double ring = 0.5 + 0.5 * std::sin(std::hypot(fx - 0.5, fy - 0.4) * 18);
  const double v = c == 0 ? fx : c == 1 ? fy : c == 2 ? ring : 0.25 + 0.75 * (1 - fx * fy);
  return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

void toString(png_structp png, png_bytep data, std::size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}

// The PNG file of `kind` at `width` x `height`, drawn from sample(); without its tRNS chunk
// where not `withTrns`.
std::string makePng(const Kind& kind, int width, int height, bool interlaced,
                    bool withTrns = true) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the image";
    return {};
  }
  png_set_write_fn(png, &out, toString, nullptr);
  png_set_IHDR(png, info, width, height, kind.bitDepth, kind.colourType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const int levels = 1 << kind.bitDepth;
  const bool palette = kind.colourType == PNG_COLOR_TYPE_PALETTE;
  if (palette) {
    std::vector<png_color> colours(levels);
    std::vector<png_byte> alphas(levels);
    for (int i = 0; i < levels; ++i) {
      colours[i] = {png_byte(i * 255 / (levels - 1)), png_byte(255 - i * 255 / (levels - 1)),
                    png_byte((i * 97) % 256)};
      alphas[i] = png_byte(i % 3 == 0 ? 0 : i % 3 == 1 ? 128 : 255);
    }
    png_set_PLTE(png, info, colours.data(), levels);
    if (kind.transparency) png_set_tRNS(png, info, alphas.data(), levels, nullptr);
  } else if (kind.transparency && withTrns) {
    png_color_16 colour{};
    colour.gray = static_cast<png_uint_16>(levels - 1);  // white grey
    colour.red = colour.green = colour.blue = static_cast<png_uint_16>(levels - 1);
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(rowBytes));
  std::vector<png_bytep> pointers;
  for (int y = 0; y < height; ++y) {
    std::vector<png_byte>& row = rows[y];
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Grey takes the ring; grey and alpha's alpha is the fourth sample.
        const int from = channels == 1 ? 2 : channels == 2 ? (c == 0 ? 2 : 3) : c;
        std::uint32_t value = sample(x, y, width, height, from);
        if (palette)
          value = (x / 3 + y / 5) % levels;
        else if (kind.bitDepth < 16)
          value = value * (levels - 1) / 65535;
        if (kind.transparency && !palette && (x / 4 + y / 4) % 5 == 0) value = levels - 1;
        if (kind.bitDepth == 16) {
          row[(x * channels + c) * 2] = png_byte(value >> 8);
          row[(x * channels + c) * 2 + 1] = png_byte(value);
        } else if (kind.bitDepth == 8) {
          row[x * channels + c] = png_byte(value);
        } else {
          const int perByte = 8 / kind.bitDepth;
          const int shift = (perByte - 1 - x % perByte) * kind.bitDepth;
          row[x / perByte] |= png_byte(value << shift);
        }
      }
    }
    pointers.push_back(row.data());
  }
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The largest difference in any channel of any pixel, premultiplied.
int largestDifference(const QImage& a, const QImage& b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      largest = std::max(
          {largest, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
           std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
    }
  }
  return largest;
}

TEST(PngDecode, GivesWhatQtsFullDecodeGivesScaled) {
  const Kind kinds[] = {
      {0, 1, false}, {0, 2, false},  {0, 4, false}, {0, 8, false},  {0, 16, false}, {0, 8, true},
      {2, 8, false}, {2, 16, false}, {2, 8, true},  {2, 16, true},  {3, 1, false},  {3, 2, true},
      {3, 4, false}, {3, 8, true},   {4, 8, false}, {4, 16, false}, {6, 8, false},  {6, 16, false},
  };
  const struct {
    int width, height;
    QSize box;
  } sizes[] = {
      {1, 1, {96, 96}},                            // Adam7 passes with no pixels
      {3, 2, {1, 1}},         {53, 37, {96, 96}},  // not scaled: the same pixels
      {53, 37, {16, 16}},                          // a little over 3 to 1
      {301, 97, {96, 96}},                         // by fractions
      {10'000, 23, {96, 96}},
  };
  TempFolder folder;
  int compared = 0;
  for (const Kind& kind : kinds) {
    for (const auto& size : sizes) {
      // The 10,000-pixel images in a few kinds, to keep the table quick.
      if (size.width == 10'000 && kind.bitDepth != 16 && kind.colourType != 3) continue;
      for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "colour type " << kind.colourType << ", " << kind.bitDepth << " bits"
                     << (kind.transparency ? ", tRNS" : "") << (interlaced ? ", interlaced" : "")
                     << ", " << size.width << " x " << size.height << " into " << size.box.width());
        const std::string png = makePng(kind, size.width, size.height, interlaced);
        const std::string path = folder.file("image.png");
        writeFile(path, png);
        const QString name = QString::fromStdString(path);
        const DecodedThumbnail decoded =
            decodeAt(name, static_cast<std::int64_t>(png.size()), size.box);
        ASSERT_EQ(decoded.outcome, ThumbnailOutcome::kImage);
        const QSize scaled =
            QSize(size.width, size.height).boundedTo(size.box) == QSize(size.width, size.height)
                ? QSize(size.width, size.height)
                : QSize(size.width, size.height)
                      .scaled(size.box, Qt::KeepAspectRatio)
                      .expandedTo(QSize(1, 1));
        ASSERT_EQ(decoded.image.size(), scaled);
        EXPECT_EQ(decoded.image.format(), QImage::Format_ARGB32_Premultiplied);
        QImage full(name);
        ASSERT_FALSE(full.isNull());
        if (kind.colourType == 2 && kind.bitDepth == 16 && kind.transparency) {
          // Qt 6.4 decodes 16-bit RGB with a tRNS colour into pixels out of place (RGBA rows
          // read as RGBX): Qt's decode of the image without tRNS, its colour made transparent
          // here, is the reference.
          const std::string opaque = makePng(kind, size.width, size.height, interlaced, false);
          full = QImage::fromData(QByteArray::fromStdString(opaque), "png")
                     .convertToFormat(QImage::Format_RGBA64);
          for (int y = 0; y < full.height(); ++y) {
            auto* line = reinterpret_cast<QRgba64*>(full.scanLine(y));
            for (int x = 0; x < full.width(); ++x) {
              if (line[x].red() == 65535 && line[x].green() == 65535 && line[x].blue() == 65535) {
                line[x] = QRgba64::fromRgba64(0, 0, 0, 0);
              }
            }
          }
        }
        const QImage expected =
            full.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                .scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Qt's 16-bit samples are premultiplied before they are rounded to 8 bits.
        const int tolerance = scaled == QSize(size.width, size.height) ? 1 : 3;
        EXPECT_LE(largestDifference(decoded.image, expected), tolerance);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 100);
}

// Wrong CRCs, in the header and in the data, are passed over: the image shows as it would.
TEST(PngDecode, ShowsAnImageWhoseCrcsAreWrong) {
  TempFolder folder;
  const std::string good = makePng({6, 8, false}, 40, 30, false);
  std::string bad = good;
  bad[8 + 8 + 13] ^= 0x55;  // IHDR's CRC
  const std::size_t idat = bad.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  const std::uint32_t length = (std::uint8_t(bad[idat - 4]) << 24) |
                               (std::uint8_t(bad[idat - 3]) << 16) |
                               (std::uint8_t(bad[idat - 2]) << 8) | std::uint8_t(bad[idat - 1]);
  bad[idat + 4 + length] ^= 0x55;  // IDAT's CRC
  writeFile(folder.file("good.png"), good);
  writeFile(folder.file("bad.png"), bad);
  const DecodedThumbnail fromGood = decodeAt(QString::fromStdString(folder.file("good.png")),
                                             std::int64_t(good.size()), {96, 96});
  const DecodedThumbnail fromBad =
      decodeAt(QString::fromStdString(folder.file("bad.png")), std::int64_t(bad.size()), {96, 96});
  ASSERT_EQ(fromBad.outcome, ThumbnailOutcome::kImage);
  EXPECT_EQ(fromBad.image, fromGood.image);
}

// An image in Apple's iOS form (CgBI: raw deflate of BGRA rows, premultiplied) shows the
// pixels it was made of: each decoded premultiplied pixel is the one the file holds, as RGBA.
TEST(PngDecode, DecodesAnIosImage) {
  const int alphas[] = {0, 1, 64, 128, 200, 255};
  for (const QSize size : {QSize(6, 5), QSize(140, 130)}) {  // one stored block, and two
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    std::vector<std::uint32_t> rgba;
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) {
        const std::uint32_t a = alphas[(x + y) % 6];
        rgba.push_back(std::uint32_t((x * 37) % 256) << 24 | std::uint32_t((y * 53) % 256) << 16 |
                       std::uint32_t((x * y) % 256) << 8 | a);
      }
    }
    const testing_support::Bytes ios = testing_support::iosPngImage(
        std::uint32_t(size.width()), std::uint32_t(size.height()), rgba);
    TempFolder folder;
    writeFile(folder.file("ios.png"), std::string(ios.begin(), ios.end()));
    const DecodedThumbnail decoded = decodeAt(QString::fromStdString(folder.file("ios.png")),
                                              std::int64_t(ios.size()), {200, 200});
    ASSERT_EQ(decoded.outcome, ThumbnailOutcome::kImage);
    const QImage image = decoded.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(image.size(), size);
    for (int y = 0; y < size.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < size.width(); ++x) {
        const std::uint32_t p = rgba[std::size_t(y * size.width() + x)];
        const std::uint32_t a = p & 0xff;
        const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        const QRgb expected =
            qRgba(int(pre(p >> 24)), int(pre(p >> 16 & 0xff)), int(pre(p >> 8 & 0xff)), int(a));
        ASSERT_EQ(line[x], expected) << x << ", " << y;
      }
    }
  }
}

// A decode's memory is bounded by its header and box, not by the image's pixels: a few rows
// of the widest image of each kind, and, interlaced, every row of the scaled image.
TEST(PngDecode, CountsTheBytesOfADecodeByItsHeader) {
  for (const int colourType : {0, 2, 3, 4, 6}) {
    for (const int bitDepth : {1, 8, 16}) {
      for (const bool interlaced : {false, true}) {
        const PngHeader header{kMaxSide, kMaxSide, bitDepth, colourType, interlaced};
        SCOPED_TRACE(testing::Message() << colourType << " " << bitDepth << " " << interlaced);
        EXPECT_FALSE(tooLargeToDecode(header));
        EXPECT_LE(decodeBytes(header, scaledSize(header, {96, 96})), 4 << 20);
      }
    }
  }
  EXPECT_TRUE(tooLargeToDecode({kMaxSide + 1, 1, 8, 6}));
  EXPECT_TRUE(tooLargeToDecode({1, kMaxSide + 1, 8, 6}));
  EXPECT_TRUE(tooLargeToDecode({0, 10, 8, 6}));
  // A preview of 2000 x 2000 pixels: two rows of sums in order, all of them interlaced.
  const std::int64_t inOrder = decodeBytes({8192, 8192, 16, 6}, {2000, 2000});
  const std::int64_t anyOrder = decodeBytes({8192, 8192, 16, 6, true}, {2000, 2000});
  EXPECT_LE(inOrder, kMaxDecodeBytes);
  EXPECT_EQ(anyOrder - inOrder, 2000LL * 32 * 1998);
  // One row of 10 RGBA pixels of 16 bits is a filter byte and 80 bytes; Adam7 cuts 8 x 8
  // pixels of grey into passes of 1, 1, 2, 4, 8, 16 and 32 pixels in 1, 1, 1, 2, 2, 4 and 4
  // rows of a filter byte each.
  EXPECT_EQ(rawBytes({10, 1, 16, 6}), 81);
  EXPECT_EQ(rawBytes({8, 8, 8, 0, true}), 64 + 15);
}

}  // namespace
