// What the three windows share: the form font, the frame and caption, the top-line bevel,
// and centring on the screen the first time a window is shown (later showings keep where it
// was left).
#pragma once

#include <QFont>
#include <QWidget>

// The form font: 8-point "MS Sans Serif" where it is installed, else Liberation Sans, which
// Debian has in its place. In points, it follows the desktop's text scaling: 11 pixels at
// 96 dots per inch.
QFont formFont();

// A frame that draws only a sunken line along its top edge.
class TopLineBevel final : public QWidget {
  Q_OBJECT

 public:
  explicit TopLineBevel(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Gives a window its caption, `font`, and a frame with a title and a close box but no
// minimise or maximise box; `kind` is Qt::Window or Qt::Dialog. The window is centred on its
// screen the first time it is shown, and later showings keep it where it was left.
void setUpForm(QWidget& window, const QString& caption, Qt::WindowFlags kind, const QFont& font);
