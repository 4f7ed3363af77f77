// The art. The banner stays sharp: on a screen of one device pixel per pixel it is the 540x100
// art pixel for pixel; on one of two (see CMakeLists.txt) it is the 1080x200 art pixel for
// pixel. The icon is a rounded tile, as desktop icons are: transparent in its corners.
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QLabel>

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

}  // namespace
