/*
 * Fills an area light, then lays dark squares on alternate cells; onCheckerboard() draws an image
 * over that.
 */
#include "ui/results/backdrop.h"

#include <QPainter>

namespace {

constexpr int kSquare = 8;
constexpr QRgb kLight = 0xFFCBCBCB;
constexpr QRgb kDark = 0xFF999999;

}  // namespace

void drawCheckerboard(QPainter& painter, const QRect& area) {
  painter.fillRect(area, QColor(kLight));
  for (int y = 0; y < area.height(); y += kSquare) {
    // Odd rows start one square in: dark squares begin at x = 0, 16 for y = 0 and at 8, 24 for y =
    // 8.
    for (int x = (y / kSquare % 2) * kSquare; x < area.width(); x += 2 * kSquare) {
      painter.fillRect(QRect(area.left() + x, area.top() + y, kSquare, kSquare).intersected(area),
                       QColor(kDark));
    }
  }
}

QImage onCheckerboard(const QImage& image) {
  QImage shown(image.size(), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&shown);
  drawCheckerboard(painter, shown.rect());
  painter.drawImage(0, 0, image);
  return shown;
}
