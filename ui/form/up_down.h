// An up-down spinner bound to an edit box, its "buddy": two small arrows beside the box that
// step a whole number within a range and write it into the box in decimal. The Up and Down
// keys in the box step it too. Its position follows the box's text, so a number typed into
// the box counts without touching the arrows; text that is not a whole number in the range
// leaves the position at its last valid value, and when the box loses the focus it shows that
// value again.
#pragma once

#include <QWidget>

class QLineEdit;

class UpDown final : public QWidget {
  Q_OBJECT

 public:
  UpDown(QWidget* parent, QLineEdit* buddy, int minimum, int maximum, int position);

  // The number in the buddy when it is valid, else the last valid one.
  int position() const { return position_; }
  // Moves by `steps` (negative steps go down), stopping at the ends; no wrap-around.
  void step(int steps);
  // Makes the buddy show the position, when it holds other text.
  void showPosition();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setPosition(int position);
  // Takes the buddy's text as the position when it is a whole number in the range.
  void follow(const QString& text);

  QLineEdit* buddy_;
  int minimum_;
  int maximum_;
  int position_;
};
