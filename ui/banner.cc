/*
 * Draws the banner unscaled when its size in device pixels equals the bitmap's, and otherwise
 * smoothly scales the @2x image if wider, or the plain bitmap if not.
 */
#include "banner.h"

#include <QPainter>

Banner::Banner(QWidget* parent) : QLabel(parent), highDensity_(":/banner@2x.png") {
  setPixmap(QPixmap(":/banner.bmp"));
}

void Banner::paintEvent(QPaintEvent* event) {
  const QSize devicePixels = size() * devicePixelRatioF();
  if (devicePixels == pixmap().size()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const bool bigger = devicePixels.width() > pixmap().width();
  painter.drawPixmap(rect(), bigger ? highDensity_ : pixmap());
}
