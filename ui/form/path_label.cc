/*
 * Keeps the whole escaped path in the label's text and shortens it only while painting, so a
 * resize needs no new text.
 */
#include "ui/form/path_label.h"

#include <QDir>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "extract/stream_listing.h"

QString shownPath(const QString& path) {
  return QDir::toNativeSeparators(QString::fromStdString(extract::shownText(path.toStdString())));
}

PathLabel::PathLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
}

void PathLabel::setPath(const QString& path, const QString& lead) {
  lead_ = lead;
  const QString shown = shownPath(path);
  setText(lead + shown);
  setToolTip(shown);
}

QString PathLabel::shownText() const {
  // The path is found by the lead's length, so setPath must change lead_ and the text together. In
  // 200 pixels, a 60-pixel lead leaves the path 140.
  const QString path = text().mid(lead_.size());
  const int room = contentsRect().width() - fontMetrics().horizontalAdvance(lead_);
  return lead_ + fontMetrics().elidedText(path, Qt::ElideMiddle, std::max(0, room));
}

void PathLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                        shownText(), foregroundRole());
}
