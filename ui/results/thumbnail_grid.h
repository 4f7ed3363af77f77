// The Results window's grid: one column of a flat model shown as cells of one size, in rows
// that fill the width, read left to right and top to bottom.
//
// Every cell is the same size, so where a row of the model sits is arithmetic: a view of any
// number of rows lays out, paints, hit-tests and selects by the rows in view alone, with no
// work per row of the model (QListView lays out and keeps every item, in both its modes).
// Keys move as in a grid of icons: the arrows by a cell or a line, Page Up and Page Down by a
// screenful, Home and End to the ends.
#pragma once

#include <QAbstractItemView>

class ThumbnailGrid final : public QAbstractItemView {
  Q_OBJECT

 public:
  // Cells of `gridSize`; each item is drawn inside its cell, 2 pixels in from each side, its
  // decoration (of `iconSize`) above its text.
  ThumbnailGrid(QSize gridSize, QSize iconSize, QWidget* parent = nullptr);

  QSize gridSize() const { return grid_; }
  // The model's column shown; 0 at first.
  void setModelColumn(int column);
  int modelColumn() const { return column_; }
  // How many cells a line holds at the width shown.
  int columns() const;

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex& index) const override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void initViewItemOption(QStyleOptionViewItem* option) const override;
  void paintEvent(QPaintEvent* event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void rowsInserted(const QModelIndex& parent, int first, int last) override;

 private:
  int count() const;
  // The cell of `row`, in the viewport's coordinates.
  QRect cell(int row) const;
  // The first and one past the last row whose cells meet `rect` (viewport coordinates).
  std::pair<int, int> rowsMeeting(const QRect& rect) const;

  const QSize grid_;
  int column_ = 0;
};
