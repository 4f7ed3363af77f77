/*
 * Keeps a number and an edit box's text in step, in both directions. Arrow clicks and the box's Up
 * and Down keys go through step() to setPosition(), which writes the text; typing comes back
 * through follow().
 */
#include "ui/form/up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

UpDown::UpDown(QWidget* parent, QLineEdit* buddy, int minimum, int maximum, int position)
    : QWidget(parent), buddy_(buddy), minimum_(minimum), maximum_(maximum), position_(position) {
  // A click on the arrows leaves the focus in the box, so it does not end the editing there.
  setFocusPolicy(Qt::NoFocus);
  buddy_->installEventFilter(this);
  setPosition(position);
  connect(buddy_, &QLineEdit::textChanged, this, &UpDown::follow);
  connect(buddy_, &QLineEdit::editingFinished, this, &UpDown::showPosition);
}

void UpDown::follow(const QString& text) {
  bool number = false;
  const int typed = text.trimmed().toInt(&number);
  // With a range of 1 to 100, typing 250 passes through 2 and 25; 250 is then refused, so the
  // position stays 25 and showPosition() restores it.
  if (number && typed >= minimum_ && typed <= maximum_) position_ = typed;
}

void UpDown::showPosition() {
  const QString shown = QString::number(position_);
  // Text such as "007" gives position 7 but is still rewritten as "7".
  if (buddy_->text() != shown) buddy_->setText(shown);
}

void UpDown::step(int steps) { setPosition(std::clamp(position() + steps, minimum_, maximum_)); }

void UpDown::setPosition(int position) {
  position_ = position;
  buddy_->setText(QString::number(position));
}

void UpDown::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int half = height() / 2;
  // The lower half takes the odd pixel: a height of 21 splits into 10 and 11, the same boundary
  // mousePressEvent tests.
  const QRect halves[] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
  const QStyle::PrimitiveElement arrows[] = {QStyle::PE_IndicatorArrowUp,
                                             QStyle::PE_IndicatorArrowDown};
  for (int i = 0; i < 2; ++i) {
    QStyleOption option;
    option.initFrom(this);
    option.rect = halves[i];
    style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &painter, this);
    option.rect = halves[i].adjusted(1, 1, -1, -1);
    style()->drawPrimitive(arrows[i], &option, &painter, this);
  }
}

void UpDown::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  step(event->position().y() < height() / 2 ? 1 : -1);
}

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == buddy_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      step(key == Qt::Key_Up ? 1 : -1);
      // Returning true keeps the key from the edit box.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
