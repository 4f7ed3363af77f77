// The main window's banner: a picture control holding the 540x100 banner, drawn at its own
// size. Where it stands bigger on the screen's device pixels, on a screen of several device
// pixels per pixel or in a window scaled up with the form font, it draws the banner's
// 1080x200 twin instead, scaled to its height, so that it stays sharp. Made wider than the
// art by a window grown to its text, it widens the art's bare background on the left.
#pragma once

#include <QLabel>
#include <QPixmap>

class Banner final : public QLabel {
  Q_OBJECT

 public:
  explicit Banner(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap highDensity_;
};
