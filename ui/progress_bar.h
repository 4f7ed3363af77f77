// A smooth horizontal progress bar drawn by the style, whose position is cheap to set: it
// stores the value and asks for an ordinary update, never painting at once. The window that
// owns it decides when to repaint, which matters when a run sets it 20,000 times.
#pragma once

#include <QWidget>

class ProgressBar final : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressBar(QWidget* parent);

  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  int value() const { return value_; }
  // Sets the range; the value is clamped into it.
  void setRange(int minimum, int maximum);
  // Sets the value, clamped into the range.
  void setValue(int value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int minimum_ = 0;
  int maximum_ = 100;
  int value_ = 0;
};
