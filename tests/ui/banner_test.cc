// The banner stays sharp: on a screen of one device pixel per pixel it is the 540x100 art
// pixel for pixel; on one of two (see CMakeLists.txt) it is the 1080x200 art pixel for pixel.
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

}  // namespace
