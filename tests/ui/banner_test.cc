// The art. The banner stays sharp: on a screen of one device pixel per pixel it is the 540x100
// art pixel for pixel; on one of two (see CMakeLists.txt) it is the 1080x200 art pixel for
// pixel. The icon is a rounded tile, as desktop icons are: transparent in its corners. The
// Windows icon holds every size Windows draws, each in full colour with alpha, and its 32 px
// entry is the window's own icon.
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QtEndian>
#include <map>

#include "program_fixture.h"

namespace {

// The colours alone, whatever the picture's format and colour space.
QImage pixels(const QImage& image) {
  QImage plain = image.convertToFormat(QImage::Format_RGB32);
  plain.setColorSpace(QColorSpace());
  return plain;
}

class Banner : public ProgramTest {};

TEST_F(Banner, IsDrawnFromTheArtOfTheScreensDensity) {
  QWidget& banner = inMain("Image1");
  ASSERT_EQ(banner.size(), QSize(540, 100));
  const qreal density = banner.devicePixelRatioF();
  ASSERT_TRUE(density == 1 || density == 2) << density;
  const QImage art(density == 2 ? ":/banner@2x.png" : ":/banner.bmp");
  ASSERT_EQ(art.size(), QSize(540, 100) * density);
  const QImage drawn = banner.grab().toImage();
  EXPECT_EQ(drawn.size(), art.size());
  EXPECT_TRUE(pixels(drawn) == pixels(art));
}

TEST(Icon, IsATileWithTransparentCorners) {
  const QString art = QStringLiteral(FIXTURES "/../../resources/");
  QStringList files = {":/icon.png", art + "icon.ico"};
  for (const char* size : {"16", "32", "48", "64", "128", "256"}) {
    files << art + "icons/" + size + ".png";
  }
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    const QImage icon = QImage(file).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(icon.isNull());
    const int w = icon.width() - 1;
    const int h = icon.height() - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)}) {
      // Drawn smooth, the tile's rounded edge may just reach the corner pixel at 16x16.
      EXPECT_LE(qAlpha(icon.pixel(corner)), 8) << corner.x() << "," << corner.y();
    }
    EXPECT_EQ(qAlpha(icon.pixel(w / 2, h / 2)), 255);
    EXPECT_EQ(qAlpha(icon.pixel(w / 2, 0)), 255);
  }
}

TEST(Icon, WindowsIconHoldsEverySizeInFullColour) {
  QFile file(QStringLiteral(FIXTURES "/../../resources/icon.ico"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray ico = file.readAll();
  // The icon directory: a 6-byte head (0, type 1, count), then 16 bytes per entry: width and
  // height (0 for 256), colours, 0, planes, bits per pixel, the image's size and offset.
  ASSERT_GE(ico.size(), 6);
  const auto* bytes = reinterpret_cast<const uchar*>(ico.constData());
  ASSERT_EQ(qFromLittleEndian<quint16>(bytes + 2), 1);
  const int count = qFromLittleEndian<quint16>(bytes + 4);
  ASSERT_GE(ico.size(), 6 + 16 * count);
  std::map<int, int> bitsBySize;
  int index32 = -1;
  for (int i = 0; i < count; ++i) {
    const uchar* entry = bytes + 6 + 16 * i;
    const int width = entry[0] == 0 ? 256 : entry[0];
    EXPECT_EQ(entry[1] == 0 ? 256 : entry[1], width);
    EXPECT_EQ(entry[2], 0) << width << ": a palette";
    bitsBySize[width] = qFromLittleEndian<quint16>(entry + 6);
    if (width == 32) index32 = i;
  }
  const std::map<int, int> expected = {{16, 32}, {20, 32}, {24, 32}, {32, 32},
                                       {40, 32}, {48, 32}, {64, 32}, {256, 32}};
  EXPECT_EQ(bitsBySize, expected);

  // The 32 px entry, read by Qt's own reader, is the window's icon pixel for pixel.
  ASSERT_GE(index32, 0);
  QImageReader reader(file.fileName());
  ASSERT_TRUE(reader.jumpToImage(index32));
  const QImage entry = reader.read().convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(entry.isNull()) << reader.errorString().toStdString();
  const QImage window = QImage(":/icon.png").convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(entry.size(), window.size());
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // A transparent pixel's colour is not seen.
      const QRgb a = entry.pixel(x, y), b = window.pixel(x, y);
      if (qAlpha(a) == 0 && qAlpha(b) == 0) continue;
      ASSERT_EQ(a, b) << x << "," << y;
    }
  }
}

}  // namespace
