/*
 * Turns row numbers into cell rectangles and back by arithmetic on the cell size, the number of
 * cells across the viewport and the vertical scroll bar's value; no position is stored for a row.
 * cell() goes from row to rectangle and rowsMeeting() from rectangle to rows, and painting,
 * selecting and scrolling build on these two. The scroll bar holds the only scroll state, in
 * pixels, so updateGeometries() must renew its range when the row count or the viewport's size
 * changes, or the last lines could not be reached.
 */
#include "ui/results/thumbnail_grid.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

// Cells are at least 8 x 8, so the divisions by the cell's width and height elsewhere never meet
// zero, and an item keeps some area once its margins are taken off.
ThumbnailGrid::ThumbnailGrid(QSize gridSize, QSize iconSize, QWidget* parent)
    : QAbstractItemView(parent), grid_(gridSize.expandedTo(QSize(8, 8))) {
  setIconSize(iconSize);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextElideMode(Qt::ElideMiddle);
}

// A negative column becomes 0. A repaint is enough, since no cell's place depends on the column.
void ThumbnailGrid::setModelColumn(int column) {
  column_ = std::max(0, column);
  viewport()->update();
}

// 0 without a model, which lets callers that stop at an empty range use model() unchecked after
// it.
int ThumbnailGrid::count() const { return model() != nullptr ? model()->rowCount(rootIndex()) : 0; }

// At least 1, even in a viewport narrower than a cell, as other methods divide by it. A width of
// 500 with cells 120 wide gives 4.
int ThumbnailGrid::columns() const { return std::max(1, viewport()->width() / grid_.width()); }

QRect ThumbnailGrid::cell(int row) const {
  const int across = columns();
  return QRect((row % across) * grid_.width(), (row / across) * grid_.height() - verticalOffset(),
               grid_.width(), grid_.height());
}

std::pair<int, int> ThumbnailGrid::rowsMeeting(const QRect& rect) const {
  const int rows = count();
  if (rows == 0 || rect.isEmpty()) return {0, 0};
  const int across = columns();
  const int top = std::max(0, (rect.top() + verticalOffset()) / grid_.height());
  const int bottom = std::max(0, (rect.bottom() + verticalOffset()) / grid_.height());
  const int first = std::min(rows, top * across);
  const int past = std::min(rows, (bottom + 1) * across);
  return {first, past};
}

QRect ThumbnailGrid::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model() || index.row() >= count()) return {};
  return cell(index.row()).adjusted(2, 2, -2, -2);
}

void ThumbnailGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid() || index.row() >= count()) return;
  const QRect rect = cell(index.row());
  const QRect area = viewport()->rect();
  QScrollBar* bar = verticalScrollBar();
  // The cell's top in the whole content, which is what the bar's value measures; the bar itself
  // clamps values outside its range.
  const int top = rect.top() + verticalOffset();
  switch (hint) {
    case PositionAtTop:
      bar->setValue(top);
      break;
    case PositionAtBottom:
      bar->setValue(top + rect.height() - area.height());
      break;
    case PositionAtCenter:
      bar->setValue(top - (area.height() - rect.height()) / 2);
      break;
    case EnsureVisible:
      if (rect.top() < area.top()) {
        bar->setValue(top);
      } else if (rect.bottom() > area.bottom()) {
        bar->setValue(top + rect.height() - area.height());
      }
      break;
  }
}

QModelIndex ThumbnailGrid::indexAt(const QPoint& point) const {
  const int across = columns();
  // Without the check on the right edge, a point in the strip beside the last column would count
  // as a cell of the next line.
  if (point.x() < 0 || point.x() >= across * grid_.width() || point.y() < 0) return {};
  const int row =
      (point.y() + verticalOffset()) / grid_.height() * across + point.x() / grid_.width();
  if (row >= count()) return {};
  const QModelIndex index = model()->index(row, column_, rootIndex());
  // The margin around an item belongs to no row, so a point between two items finds nothing.
  return visualRect(index).contains(point) ? index : QModelIndex();
}

QModelIndex ThumbnailGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  const int rows = count();
  if (rows == 0) return {};
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return model()->index(0, column_, rootIndex());
  const int across = columns();
  const int page = across * std::max(1, viewport()->height() / grid_.height());
  int row = current.row();
  switch (action) {
    case MoveLeft:
    case MovePrevious:
      row -= 1;
      break;
    case MoveRight:
    case MoveNext:
      row += 1;
      break;
    case MoveUp:
      if (row >= across) row -= across;
      break;
    case MoveDown:
      // Down from a line above the last goes to the last line, if not straight below.
      if (row / across < (rows - 1) / across) row = std::min(rows - 1, row + across);
      break;
    case MovePageUp:
      // Stops in the first line of the same column: with 4 across and a page of 8, row 6 goes to
      // max(2, -2) = 2.
      row = std::max(row % across, row - page);
      break;
    case MovePageDown:
      row = std::min(rows - 1, row + page);
      break;
    case MoveHome:
      row = 0;
      break;
    case MoveEnd:
      row = rows - 1;
      break;
  }
  // The clamp holds Left on the first row and Right on the last one where they are.
  return model()->index(std::clamp(row, 0, rows - 1), column_, rootIndex());
}

int ThumbnailGrid::horizontalOffset() const { return 0; }

int ThumbnailGrid::verticalOffset() const { return verticalScrollBar()->value(); }

bool ThumbnailGrid::isIndexHidden(const QModelIndex&) const { return false; }

void ThumbnailGrid::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
  const QRect area = rect.normalized();
  QItemSelection selection;
  const int across = columns();
  const auto [first, past] = rowsMeeting(area);
  // A line's cells that the rectangle meets, line by line; a rectangle across the whole
  // width is one stretch of rows.
  const int left = std::clamp(area.left() / grid_.width(), 0, across - 1);
  const int right = std::clamp(area.right() / grid_.width(), 0, across - 1);
  if (left == 0 && right == across - 1) {
    if (first < past) {
      selection.select(model()->index(first, column_, rootIndex()),
                       model()->index(past - 1, column_, rootIndex()));
    }
  } else {
    for (int line = first; line < past; line += across) {
      const int from = line + left;
      const int to = std::min(past - 1, line + right);
      if (from > to) continue;
      selection.select(model()->index(from, column_, rootIndex()),
                       model()->index(to, column_, rootIndex()));
    }
  }
  // Reached with an empty selection too, so that flags that clear still take effect when the
  // rectangle meets no item.
  selectionModel()->select(selection, flags);
}

QRegion ThumbnailGrid::visualRegionForSelection(const QItemSelection& selection) const {
  // Only what is in view is ever repainted.
  const auto [first, past] = rowsMeeting(viewport()->rect());
  QRegion region;
  for (const QItemSelectionRange& range : selection) {
    // Cutting each range to the rows in view bounds the loop by the screen, however many rows are
    // selected.
    const int from = std::max(first, range.top());
    const int to = std::min(past - 1, range.bottom());
    for (int row = from; row <= to; ++row) region += cell(row);
  }
  return region;
}

void ThumbnailGrid::initViewItemOption(QStyleOptionViewItem* option) const {
  QAbstractItemView::initViewItemOption(option);
  option->decorationPosition = QStyleOptionViewItem::Top;
  option->decorationAlignment = Qt::AlignCenter;
  option->displayAlignment = Qt::AlignHCenter | Qt::AlignBottom;
  option->decorationSize = iconSize();
  option->showDecorationSelected = true;
}

void ThumbnailGrid::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const auto [first, past] = rowsMeeting(event->rect());
  const QModelIndex current = currentIndex();
  // Worked out from the pointer's position at each paint, so no hovered row has to be kept up to
  // date.
  const QModelIndex hover = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
  QItemSelectionModel* selection = selectionModel();
  const bool focus = hasFocus() || viewport()->hasFocus();
  const QStyle::State base = option.state;
  for (int row = first; row < past; ++row) {
    const QModelIndex index = model()->index(row, column_, rootIndex());
    option.rect = visualRect(index);
    // The one option serves every row, so its state starts afresh each time; otherwise one row's
    // selected or hover mark would carry over to the next.
    option.state = base;
    if (selection != nullptr && selection->isSelected(index))
      option.state |= QStyle::State_Selected;
    if (focus && index == current) option.state |= QStyle::State_HasFocus;
    if (index == hover) option.state |= QStyle::State_MouseOver;
    itemDelegateForIndex(index)->paint(&painter, option, index);
  }
}

void ThumbnailGrid::updateGeometries() {
  const int across = columns();
  // Rounds up so that a part-filled last line counts: 10 rows, 4 across make 3 lines. At 100
  // pixels each in a viewport 250 high, the bar runs from 0 to 50.
  const int lines = (count() + across - 1) / across;
  QScrollBar* bar = verticalScrollBar();
  bar->setSingleStep(grid_.height());
  bar->setPageStep(viewport()->height());
  bar->setRange(0, std::max(0, lines * grid_.height() - viewport()->height()));
  QAbstractItemView::updateGeometries();
}

// Repaints everything in place of shifting pixels: cells take their places from the bar's new
// value, and the hover mark moves to the item now under a still pointer.
void ThumbnailGrid::scrollContentsBy(int dx, int dy) {
  QAbstractItemView::scrollContentsBy(dx, dy);
  viewport()->update();
}

// More rows may mean more lines, so the bar's range is renewed first; rows put in before others
// shift all the later cells, hence the full repaint.
void ThumbnailGrid::rowsInserted(const QModelIndex& parent, int first, int last) {
  QAbstractItemView::rowsInserted(parent, first, last);
  updateGeometries();
  viewport()->update();
}
