// What the three windows share: placing named controls, the 8-point form font, the top-line
// bevel, and centring on the screen the first time a window is shown (later showings keep
// where it was left).
#pragma once

#include <QFont>
#include <QLabel>
#include <QWidget>

// "MS Sans Serif" where it is installed, else a sans of the same size: pixel height 11.
QFont formFont();

// Names a new control after its field and puts it at `geometry` in its parent's client area.
template <typename Control>
Control* place(Control* control, const char* name, const QRect& geometry) {
  control->setObjectName(name);
  control->setGeometry(geometry);
  return control;
}

// A label at (left, top) that sizes itself to its text.
QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top);

// A frame that draws only a sunken line along its top edge.
class TopLineBevel final : public QWidget {
 public:
  TopLineBevel(QWidget* parent, const QRect& geometry);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A style for check boxes sized to their caption: the mark sits close to the text, as the
// toolkit's default gap would cut the caption short.
QStyle* narrowCheckBoxStyle();

// Call from showEvent: centres `window` on its screen the first time, sets `shownBefore`.
void centreOnFirstShow(QWidget& window, bool& shownBefore);

// Gives a window its caption, the form font, and a frame with a title and a close box but no
// minimise or maximise box; `kind` is Qt::Window or Qt::Dialog.
void setUpForm(QWidget& window, const QString& caption, Qt::WindowFlags kind);
