#include "ui/form/banner.h"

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
  const QPixmap& art = devicePixels.width() > pixmap().width() ? highDensity_ : pixmap();
  // The art keeps its shape at the right, where the name is; its first column of pixels, the
  // bare background, fills whatever is left on the left.
  const int artWidth = std::min(width(), height() * art.width() / art.height());
  const QRect artArea(width() - artWidth, 0, artWidth, height());
  if (artArea.left() > 0) {
    painter.drawPixmap(QRect(0, 0, artArea.left(), height()), art, QRect(0, 0, 1, art.height()));
  }
  painter.drawPixmap(artArea, art);
}
