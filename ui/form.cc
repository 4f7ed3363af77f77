#include "form.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>

QFont formFont() {
  QFont font(QFontDatabase::hasFamily("MS Sans Serif") ? "MS Sans Serif" : "Liberation Sans");
  font.setPixelSize(11);
  return font;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->move(left, top);
  l->adjustSize();
  return l;
}

TopLineBevel::TopLineBevel(QWidget* parent, const QRect& geometry) : QWidget(parent) {
  setGeometry(geometry);
}

void TopLineBevel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(0, 0, width() - 1, 0);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(0, 1, width() - 1, 1);
}

QStyle* narrowCheckBoxStyle() {
  class Narrow final : public QProxyStyle {
   public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
      if (metric == PM_CheckBoxLabelSpacing) return 3;
      return QProxyStyle::pixelMetric(metric, option, widget);
    }
  };
  // Shared by every check box for the program's life, on the application's own style.
  static Narrow* style = new Narrow(QStyleFactory::create(QApplication::style()->name()));
  return style;
}

void centreOnFirstShow(QWidget& window, bool& shownBefore) {
  if (shownBefore) return;
  shownBefore = true;
  if (QScreen* screen = window.screen()) {
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
  }
}

void setUpForm(QWidget& window, const QString& caption, Qt::WindowFlags kind) {
  window.setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  window.setWindowTitle(caption);
  window.setFont(formFont());
}
