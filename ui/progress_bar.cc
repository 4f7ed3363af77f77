/*
 * Keeps a value inside a range and hands both to the widget's style to draw when Qt next paints.
 */
#include "progress_bar.h"

#include <QPainter>
#include <QStyleOptionProgressBar>

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) {}

void ProgressBar::setRange(int minimum, int maximum) {
  minimum_ = minimum;
  // A maximum below the minimum collapses the range, 50 to 10 becoming 50 to 50, since std::clamp
  // needs ordered bounds.
  maximum_ = std::max(minimum, maximum);
  setValue(value_);
}

void ProgressBar::setValue(int value) {
  value = std::clamp(value, minimum_, maximum_);
  if (value == value_) return;
  value_ = value;
  update();
}

void ProgressBar::paintEvent(QPaintEvent*) {
  QStyleOptionProgressBar option;
  option.initFrom(this);
  option.minimum = minimum_;
  option.maximum = maximum_;
  option.progress = value_;
  option.textVisible = false;
  option.state |= QStyle::State_Horizontal;
  QPainter painter(this);
  style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
}
