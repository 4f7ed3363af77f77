#include "ui/form/path_label.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>

PathLabel::PathLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
}

void PathLabel::setPath(const QString& path, const QString& lead) {
  lead_ = lead;
  setText(lead + path);
  setToolTip(path);
}

QString PathLabel::shownText() const {
  const QString path = text().mid(lead_.size());
  const int room = contentsRect().width() - fontMetrics().horizontalAdvance(lead_);
  return lead_ + fontMetrics().elidedText(path, Qt::ElideMiddle, std::max(0, room));
}

void PathLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                        shownText(), foregroundRole());
}
