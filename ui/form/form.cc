/*
 * Supplies the font, bevel and window set-up that forms share. setUpForm leaves a filter on the
 * window that waits for its first show event, moves the window and then removes itself.
 */
#include "ui/form/form.h"

#include <QEvent>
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
  // Dark in row 0 and light in row 1 look sunken, so the widget needs a height of two pixels.
  painter.drawLine(0, 1, width() - 1, 1);
}

namespace {

// Centres its window on the window's screen when it is first shown, then goes.
class CentreOnFirstShow final : public QObject {
 public:
  // The window is the parent, so a filter whose window is never shown is still freed.
  explicit CentreOnFirstShow(QWidget& window) : QObject(&window), window_(window) {
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show) {
      if (QScreen* screen = window_.screen()) {
        QRect frame = window_.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_.move(frame.topLeft());
      }
      window_.removeEventFilter(this);
      // Deletion waits for the event loop, since this object's own eventFilter is still running.
      deleteLater();
    }
    return false;
  }

 private:
  QWidget& window_;
};

}  // namespace

void setUpForm(QWidget& window, const QString& caption, Qt::WindowFlags kind, const QFont& font) {
  // Changing the flags hides a visible window, so this belongs before the first show.
  window.setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  window.setWindowTitle(caption);
  window.setFont(font);
  new CentreOnFirstShow(window);
}
