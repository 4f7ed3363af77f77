/*
 * Gives windows a common frame, caption and font, centres them once, and paints a bevel from a
 * dark row above a light one.
 */
#include "form.h"

#include <QFontDatabase>
#include <QPainter>
#include <QScreen>

QFont formFont() {
  QFont font(QFontDatabase::hasFamily("MS Sans Serif") ? "MS Sans Serif" : "Liberation Sans");
  font.setPointSize(8);
  return font;
}

TopLineBevel::TopLineBevel(QWidget* parent) : QWidget(parent) {}

void TopLineBevel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(0, 0, width() - 1, 0);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(0, 1, width() - 1, 1);
}

void centreOnFirstShow(QWidget& window, bool& shownBefore) {
  if (shownBefore) return;
  // Set before the screen is looked up, so a showing without a screen also counts as the first.
  shownBefore = true;
  if (QScreen* screen = window.screen()) {
    // The frame's rectangle includes the title bar, and move() places the frame's corner, so the
    // two agree.
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
  }
}

void setUpForm(QWidget& window, const QString& caption, Qt::WindowFlags kind, const QFont& font) {
  window.setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  window.setWindowTitle(caption);
  window.setFont(font);
}
