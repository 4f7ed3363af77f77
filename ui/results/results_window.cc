#include "ui/results/results_window.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

#include "extract/failure.h"
#include "ui/form/dialogs.h"
#include "ui/form/path_label.h"
#include "ui/results/export_files.h"
#include "ui/results/preview_pane.h"
#include "ui/results/thumbnail_grid.h"

namespace {

// The room a table cell leaves on each side of its text.
constexpr int kCellMargin = 4;
// A column fitted to its texts grows to at most this many average characters of the font.
constexpr int kFittedChars = 48;

// Draws a cell of the table: its panel, its text cut to fit, and on a name the row's
// thumbnail at the text's height. The style's own item drawing lays out every text twice
// (once to size it); a table page of 245 cells costs half as much this way.
class TableCellDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    QStyleOptionViewItem panel(option);
    panel.index = index;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

    QRect room = option.rect.adjusted(kCellMargin, 0, -kCellMargin, 0);
    if (index.column() == ResultsModel::kName) {
      const QPixmap thumbnail = index.data(Qt::DecorationRole).value<QPixmap>();
      if (!thumbnail.isNull()) {
        const int side = std::min(room.height() - 2, option.fontMetrics.height());
        const QRect square(room.left(), room.top() + (room.height() - side) / 2, side, side);
        // Through an icon, so each size of each pixmap is scaled once and then cached.
        QIcon(thumbnail).paint(painter, square, Qt::AlignCenter);
        room.setLeft(square.right() + 5);
      }
    }
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                                               : QPalette::Inactive;
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const QVariant alignment = index.data(Qt::TextAlignmentRole);
    const auto align = alignment.isValid() ? Qt::Alignment(alignment.toInt())
                                           : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
    painter->setFont(option.font);
    // What a stream was found in is told by its start and its end: its middle goes.
    const Qt::TextElideMode elide =
        index.column() == ResultsModel::kFoundIn ? Qt::ElideMiddle : Qt::ElideRight;
    painter->drawText(room, int(align) | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(index.data().toString(), elide, room.width()));
    if (option.state & QStyle::State_HasFocus) {
      QStyleOptionFocusRect focus;
      focus.QStyleOption::operator=(option);
      focus.rect = option.rect;
      focus.state |= QStyle::State_KeyboardFocusChange;
      focus.backgroundColor =
          option.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
      style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
  }
};

// The grid's cells are all one size, and every thumbnail sits centred in a box of one size
// above its name. Asking a row for its size would ask for its thumbnail, and so decode what
// is not in view.
class GridCellDelegate final : public QStyledItemDelegate {
 public:
  GridCellDelegate(QSize cell, QSize box, QObject* parent)
      : QStyledItemDelegate(parent), cell_(cell), box_(box) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return cell_; }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->decorationSize = box_;
  }

 private:
  const QSize cell_;
  const QSize box_;
};

}  // namespace

ResultsWindow::ResultsWindow(Dialogs& dialogs, extract::FileLayer& files, const QFont& font,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs), files_(files) {
  setObjectName("results");
  setWindowTitle(tr("Kestro Resource Delver - Results"));
  setFont(font);
  model_ = new ResultsModel(files_, QSize(96, 96), 48 << 20, this);
  filter_ = new ResultsFilter(this);
  filter_->setSourceModel(model_);
  loadTimer_ = new QTimer(this);
  loadTimer_->setSingleShot(true);
  loadTimer_->setInterval(0);
  connect(loadTimer_, &QTimer::timeout, this, &ResultsWindow::loadInView);

  count_ = new PathLabel({}, this);
  count_->setObjectName("count");
  count_->setMinimumWidth(1);  // a long folder is elided, not the window widened
  QLayout* bar = createFilterBar();

  export_ = new QPushButton(tr("&Export Selected..."), this);
  export_->setObjectName("exportSelected");
  export_->setAutoDefault(false);
  export_->setToolTip(tr("Copies the selected files into a folder (Ctrl+E)"));
  renumber_ = new QCheckBox(tr("Number from &1"), this);
  renumber_->setObjectName("renumber");
  renumber_->setToolTip(tr("Exported files are numbered from 1 in the list's order"));

  openFolder_ = new QPushButton(tr("Open &Folder"), this);
  openFolder_->setObjectName("openFolder");
  openFolder_->setAutoDefault(false);
  openFolder_->setEnabled(false);
  showAll_ = new QPushButton(tr("Show &All"), this);
  showAll_->setObjectName("showAll");
  showAll_->setAutoDefault(false);
  showAll_->setToolTip(tr("Clears every filter"));
  showAll_->hide();

  split_ = createViews(font);
  QSplitter* split = split_;
  // The count and the folder have a line to themselves; the filters and the views the next.
  auto* top = new QHBoxLayout;
  top->addWidget(count_, 1);
  top->addWidget(showAll_);
  top->addWidget(openFolder_);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(export_);
  bottom->addWidget(renumber_);
  bottom->addStretch(1);
  hintLine_ = new QWidget(this);
  hint_ = new QLabel(hintLine_);
  hint_->setObjectName("hint");
  auto* runAgain = new QPushButton(tr("&Run Again"), hintLine_);
  runAgain->setObjectName("runAgainWholeImages");
  runAgain->setAutoDefault(false);
  auto* hintLayout = new QHBoxLayout(hintLine_);
  hintLayout->setContentsMargins(0, 0, 0, 0);
  hintLayout->addWidget(hint_, 1);
  hintLayout->addWidget(runAgain);
  hintLine_->hide();
  connect(runAgain, &QPushButton::clicked, this, &ResultsWindow::runAgainWholeImages);

  auto* layout = new QVBoxLayout(this);
  // Close margins leave five lines of thumbnails room on a screen 800 high.
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  layout->addLayout(top);
  layout->addLayout(bar);
  layout->addWidget(hintLine_);
  layout->addWidget(split, 1);
  layout->addLayout(bottom);
  openAtSize();

  connect(openFolder_, &QPushButton::clicked, this, &ResultsWindow::openFolder);
  connect(showAll_, &QPushButton::clicked, this, &ResultsWindow::showAll);
  connect(export_, &QPushButton::clicked, this, &ResultsWindow::exportSelected);
  auto* exportKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
  exportKey->setObjectName("exportShortcut");
  connect(exportKey, &QShortcut::activated, this, &ResultsWindow::exportSelected);
  // Escape closes the window, as it closes the program's dialogs.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          &QWidget::close);
  connectModel();
  showInputs();
  showCount();
}

QSplitter* ResultsWindow::createViews(const QFont& font) {
  const QSize box = model_->thumbnails().box();
  const int lineHeight = QFontMetrics(font).height();
  // One size for every cell: laid out by arithmetic, whatever the number of rows.
  grid_ = new ThumbnailGrid(QSize(box.width() + 28, box.height() + lineHeight + 14), box, this);
  grid_->setObjectName("grid");
  grid_->setItemDelegate(new GridCellDelegate(grid_->gridSize() - QSize(4, 4), box, grid_));
  grid_->setModel(filter_);
  grid_->setModelColumn(ResultsModel::kName);

  table_ = new QTableView(this);
  table_->setObjectName("table");
  table_->setModel(filter_);
  table_->setItemDelegate(new TableCellDelegate(table_));
  table_->setShowGrid(false);
  table_->setWordWrap(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(lineHeight + 6);
  QHeaderView* header = table_->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(true);
  const QFontMetrics metrics(font);
  const struct {
    int column;
    const char* widest;
  } widths[] = {{ResultsModel::kNumber, "0000000"},
                {ResultsModel::kName, "MMprefix_000000.png"},
                {ResultsModel::kOffset, "00000000000"}};
  for (const auto& w : widths) {
    table_->setColumnWidth(w.column, metrics.horizontalAdvance(w.widest) + 16);
  }
  // The others follow their texts (fitColumns), unless sized by hand: a resize of a section
  // while the header is held, but for the last one's stretching to fill the view.
  headerViewport_ = header->viewport();
  headerViewport_->installEventFilter(this);
  connect(header, &QHeaderView::sectionResized, this, [this, header](int column) {
    if (fitting_ || !headerHeld_) return;
    int last = header->count() - 1;
    while (last > 0 && header->isSectionHidden(header->logicalIndex(last))) --last;
    if (header->stretchLastSection() && column == header->logicalIndex(last)) return;
    sizedByHand_[static_cast<std::size_t>(column)] = true;
  });
  fitColumns(true);
  // No order until a header is clicked: rows come as the run found them.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  table_->setSortingEnabled(true);

  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(grid_), static_cast<QAbstractItemView*>(table_)}) {
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    connect(view, &QAbstractItemView::activated, this, &ResultsWindow::openRow);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ResultsWindow::scheduleLoad);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &ResultsWindow::scheduleLoad);
  }

  views_ = new QStackedWidget(this);
  views_->addWidget(grid_);
  views_->addWidget(table_);
  preview_ = new PreviewPane(this);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName("split");
  split->setChildrenCollapsible(false);
  split->addWidget(views_);
  split->addWidget(preview_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(grid_), static_cast<QAbstractItemView*>(table_)}) {
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ResultsWindow::previewCurrent);
  }

  return split;
}

QLayout* ResultsWindow::createFilterBar() {
  auto* showLabel = new QLabel(tr("Sh&ow:"), this);
  show_ = new QComboBox(this);
  show_->setObjectName("filter");
  show_->addItems({tr("All"), tr("Whole"), tr("Not whole")});
  showLabel->setBuddy(show_);
  inputs_ = new QComboBox(this);
  inputs_->setObjectName("inputFilter");
  inputs_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  inputs_->setToolTip(tr("Shows the files of one input"));

  gridButton_ = new QToolButton(this);
  gridButton_->setObjectName("gridButton");
  gridButton_->setText(tr("&Thumbnails"));
  tableButton_ = new QToolButton(this);
  tableButton_->setObjectName("tableButton");
  tableButton_->setText(tr("&Details"));
  auto* viewButtons = new QButtonGroup(this);
  for (QToolButton* button : {gridButton_, tableButton_}) {
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    viewButtons->addButton(button);
  }
  gridButton_->setChecked(true);

  auto* atLeast = new QLabel(tr("at &least"), this);
  minWidth_ = new QSpinBox(this);
  minWidth_->setObjectName("minWidth");
  auto* by = new QLabel(tr("x"), this);
  minHeight_ = new QSpinBox(this);
  minHeight_->setObjectName("minHeight");
  for (QSpinBox* box : {minWidth_, minHeight_}) {
    box->setRange(0, static_cast<int>(kMaxSide));
    box->setAccelerated(true);
  }
  atLeast->setBuddy(minWidth_);
  hideDuplicates_ = new QCheckBox(tr("Hide d&uplicates"), this);
  hideDuplicates_->setObjectName("hideDuplicates");
  hideDuplicates_->setToolTip(tr("Hides a file whose bytes equal an earlier one's"));

  auto* bar = new QHBoxLayout;
  bar->addWidget(showLabel);
  bar->addWidget(show_);
  bar->addWidget(inputs_);
  bar->addSpacing(12);
  bar->addWidget(atLeast);
  bar->addWidget(minWidth_);
  bar->addWidget(by);
  bar->addWidget(minHeight_);
  bar->addSpacing(12);
  bar->addWidget(hideDuplicates_);
  bar->addStretch(1);
  bar->addWidget(gridButton_);
  bar->addWidget(tableButton_);
  connect(show_, &QComboBox::currentIndexChanged, this,
          [this](int index) { filter_->setShow(static_cast<ResultsFilter::Show>(index)); });
  connect(inputs_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The first entry is every input's.
    filter_->setInput(index - 1);
    showCount();
  });
  connect(gridButton_, &QToolButton::toggled, this,
          [this](bool on) { setView(on ? View::kGrid : View::kTable); });
  for (QSpinBox* box : {minWidth_, minHeight_}) {
    connect(box, &QSpinBox::valueChanged, this,
            [this] { filter_->setAtLeast(QSize(minWidth_->value(), minHeight_->value())); });
  }
  connect(hideDuplicates_, &QCheckBox::toggled, this, [this](bool on) {
    // Told only while hidden: the files are read once, when the box is first checked.
    model_->findDuplicates(on);
    filter_->setHideDuplicates(on);
  });
  return bar;
}

void ResultsWindow::connectModel() {
  // By every row of the run, whichever are shown: a filter does not move the columns.
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { fitColumns(); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { fitColumns(true); });
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(filter_, signal, this, &ResultsWindow::showCount);
    connect(filter_, signal, this, &ResultsWindow::scheduleLoad);
  }
  connect(filter_, &QAbstractItemModel::modelReset, this, &ResultsWindow::showCount);
  connect(filter_, &QAbstractItemModel::modelReset, this, &ResultsWindow::scheduleLoad);
  connect(filter_, &QAbstractItemModel::layoutChanged, this, &ResultsWindow::showCount);
  connect(filter_, &QAbstractItemModel::layoutChanged, this, &ResultsWindow::scheduleLoad);
}

void ResultsWindow::fitColumns(bool afresh) {
  const QFontMetrics metrics(table_->font());
  const QHeaderView* header = table_->horizontalHeader();
  const int most = metrics.averageCharWidth() * kFittedChars;
  fitting_ = true;
  for (int column : {ResultsModel::kSize, ResultsModel::kDimensions, ResultsModel::kStatus,
                     ResultsModel::kFoundIn}) {
    const auto at = static_cast<std::size_t>(column);
    const QString& longest = model_->longestText(column);
    // Measured once for each new longest text: most batches of rows bring none.
    if (sizedByHand_[at] || (!afresh && longest == fittedText_[at])) continue;
    fittedText_[at] = longest;
    // The text's room and a pixel or two, so that no rounding cuts it.
    const int text =
        longest.isEmpty() ? 0 : metrics.horizontalAdvance(longest) + 2 * kCellMargin + 2;
    const int width = std::max(std::min(text, most), header->sectionSizeHint(column));
    if (afresh || width > table_->columnWidth(column)) table_->setColumnWidth(column, width);
  }
  fitting_ = false;
}

ResultsWindow::~ResultsWindow() {
  // The views go before the rows they show (children go in the order they came, but the view
  // shown last is raised to the end), and the header tells nothing more as they go.
  headerViewport_->removeEventFilter(this);
  delete views_;
}

void ResultsWindow::startRun(const QString& folder, const QString& input) {
  model_->reset(folder, input);
  preview_->clear();
  openFolder_->setEnabled(!folder.isEmpty());
  showInputs();
  showCount();
}

void ResultsWindow::nextInput(const QString& input, const QString& folder) {
  model_->nextInput(input, folder);
  showInputs();
  showCount();
}

void ResultsWindow::showInputs() {
  const QSignalBlocker quiet(inputs_);
  const int shown = inputs_->currentIndex();
  inputs_->clear();
  inputs_->addItem(tr("All inputs"));
  for (int input = 0; input < model_->inputCount(); ++input) {
    inputs_->addItem(shownPath(model_->inputName(input)));
    inputs_->setItemData(input + 1, shownPath(model_->inputPath(input)), Qt::ToolTipRole);
  }
  const bool several = model_->inputCount() > 1;
  // A new run shows every input's rows; a further input keeps the one shown.
  const int keep = several && shown > 0 && shown <= model_->inputCount() ? shown : 0;
  inputs_->setCurrentIndex(keep);
  filter_->setInput(keep - 1);
  inputs_->setVisible(several);
  table_->setColumnHidden(ResultsModel::kInput, !several);
}

void ResultsWindow::add(std::vector<extract::StreamRecord> records) {
  model_->append(std::move(records));
}

void ResultsWindow::showAndRaise() {
  show();
  raise();
  activateWindow();
}

ResultsWindow::View ResultsWindow::view() const {
  return views_->currentWidget() == grid_ ? View::kGrid : View::kTable;
}

void ResultsWindow::setView(View view) {
  QAbstractItemView* from = &currentView();
  QAbstractItemView* to = view == View::kGrid ? static_cast<QAbstractItemView*>(grid_) : table_;
  (view == View::kGrid ? gridButton_ : tableButton_)->setChecked(true);
  if (from == to) return;
  // The row in hand stays in hand.
  const QModelIndex current = from->currentIndex();
  views_->setCurrentWidget(to);
  if (current.isValid()) {
    const QModelIndex there =
        filter_->index(current.row(), view == View::kGrid ? int(ResultsModel::kName) : 0);
    to->setCurrentIndex(there);
    to->scrollTo(there);
  }
  if (from->hasFocus()) to->setFocus();
  previewCurrent();
  scheduleLoad();
}

void ResultsWindow::previewCurrent() {
  const QModelIndex current = currentView().currentIndex();
  if (!current.isValid()) {
    preview_->clear();
    return;
  }
  const int row = filter_->mapToSource(current).row();
  preview_->showStream(model_->record(row), model_->writtenFolder(row));
}

QAbstractItemView& ResultsWindow::currentView() {
  if (views_->currentWidget() == grid_) return *grid_;
  return *table_;
}

void ResultsWindow::openRow(const QModelIndex& row) {
  if (!row.isValid()) return;
  const int source = filter_->mapToSource(row).row();
  // A second double click, or Enter pressed again at once, opens no second viewer.
  if (source == lastOpened_ && lastOpenedAt_.isValid() &&
      lastOpenedAt_.elapsed() < kReopenAfterMs) {
    return;
  }
  const QString path = model_->filePath(source);
  if (path.isEmpty()) return;
  lastOpened_ = source;
  lastOpenedAt_.start();
  openOnDesktop(path);
}

void ResultsWindow::openFolder() {
  int input = filter_->input();
  if (input < 0) {
    const QModelIndex current = currentView().currentIndex();
    input = current.isValid() ? model_->inputOf(filter_->mapToSource(current).row()) : 0;
  }
  const QString& folder = model_->inputFolder(input);
  if (!folder.isEmpty()) openOnDesktop(folder);
}

void ResultsWindow::openOnDesktop(const QString& path) {
  if (!dialogs_.openUrl(QUrl::fromLocalFile(path))) {
    dialogs_.showError(tr("No program of the desktop could open %1.").arg(shownPath(path)));
  }
}

QList<int> ResultsWindow::selectedRows() {
  QList<int> rows;
  for (const QModelIndex& index : currentView().selectionModel()->selectedIndexes()) {
    rows << index.row();
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (int& row : rows) row = filter_->mapToSource(filter_->index(row, 0)).row();
  return rows;
}

void ResultsWindow::copySelection() {
  const QList<int> rows = selectedRows();
  if (rows.isEmpty()) return;
  QString text;
  for (int row : rows) text += model_->listingLine(row) + '\n';
  QGuiApplication::clipboard()->setText(text);
}

void ResultsWindow::exportSelected() {
  // The items of each input apart: each is refused its own run's folder.
  std::vector<std::vector<ExportItem>> items(static_cast<std::size_t>(model_->inputCount()));
  std::int64_t count = 0;
  for (int row : selectedRows()) {
    if (model_->filePath(row).isEmpty()) continue;  // nothing was written
    const extract::StreamRecord& r = model_->record(row);
    const std::int64_t number = ++count;
    items[static_cast<std::size_t>(model_->inputOf(row))].push_back(
        {r.name, r.length,
         renumber_->isChecked() ? renumberedName(r.name, r.number, number) : r.name});
  }
  if (count == 0) {
    dialogs_.showError(tr("No file of the rows selected was written: there is nothing to export."));
    return;
  }
  // Each input's run numbered its files from 1: under their own names those of two inputs
  // would replace one another.
  if (!renumber_->isChecked() &&
      std::count_if(items.begin(), items.end(), [](const auto& of) { return !of.empty(); }) > 1) {
    dialogs_.showError(
        tr("The files selected come from several inputs, whose names repeat: check \"Number from "
           "1\" to export them together."));
    return;
  }
  std::optional<QString> chosen;
  {
    QFileDialog dialog(this, tr("Export Selected"));
    dialog.setObjectName("exportDialog");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setDirectory(exportStart());
    chosen = dialogs_.openFile(dialog);
  }
  if (!chosen) return;
  const QString folder = *chosen;
  for (int input = 0; input < model_->inputCount(); ++input) {
    if (extract::sameFolder(files_, folder.toStdString(),
                            model_->inputFolder(input).toStdString())) {
      dialogs_.showError(tr("The files are not exported into the run's own folder."));
      return;
    }
  }
  ExportResult result;
  try {
    for (int input = 0; input < model_->inputCount(); ++input) {
      const auto& of = items[static_cast<std::size_t>(input)];
      if (of.empty()) continue;
      const ExportResult part =
          exportFiles(files_, folder.toStdString(), model_->inputFolder(input).toStdString(), of);
      result.written += part.written;
      result.passedOver += part.passedOver;
    }
  } catch (const extract::Failure& failure) {
    dialogs_.showError(failure.kind() == extract::Failure::kOutputIsInput
                           ? tr("The files are not exported into the run's own folder.")
                           : QString::fromStdString(extract::withFullStop(failure.text())));
    return;
  }
  if (result.written > 0) lastExportFolder_ = folder;
  QString text =
      result.written == 1
          ? tr("1 PNG File exported into %1.").arg(shownPath(folder))
          : tr("%1 PNG Files exported into %2.").arg(result.written).arg(shownPath(folder));
  if (result.passedOver > 0) {
    text += QLatin1Char(' ') +
            tr("%1 passed over: no longer as the run wrote them.").arg(result.passedOver);
  }
  if (dialogs_.showResult(text, result.written > 0)) openOnDesktop(folder);
}

QString ResultsWindow::exportStart() const {
  const auto usable = [this](const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    for (int input = 0; input < model_->inputCount(); ++input) {
      if (extract::sameFolder(files_, folder.toStdString(),
                              model_->inputFolder(input).toStdString())) {
        return false;
      }
    }
    return true;
  };
  for (const QString& folder :
       {lastExportFolder_, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        QDir::homePath()}) {
    if (usable(folder)) return folder;
  }
  return QDir::homePath();
}

bool ResultsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == headerViewport_) {
    // A double click on a section's edge sizes it too: it comes between a press and a release.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
      headerHeld_ = true;
    if (event->type() == QEvent::MouseButtonRelease)
      headerHeld_ = static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
    return false;
  }
  if (event->type() == QEvent::Resize &&
      (watched == grid_->viewport() || watched == table_->viewport())) {
    scheduleLoad();
    return false;
  }
  // A held Enter or Space opens its row once: the key's repeats are not presses.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                                key->key() == Qt::Key_Space)) {
      return true;
    }
  }
  // The views' own Ctrl+C copies one cell's text; here it copies whole rows.
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    copySelection();
    return true;
  }
  // Space opens the current row, as Enter does.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space &&
      static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
    if (auto* view = qobject_cast<QAbstractItemView*>(watched)) {
      openRow(view->currentIndex());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ResultsWindow::showHint() {
  const int hiding = model_->brokenHidingImages();
  hintLine_->setVisible(hiding > 0);
  if (hiding > 0) {
    hint_->setText(hiding == 1
                       ? tr("1 broken file hides whole images: run again with Whole Images Only")
                       : tr("%1 broken files hide whole images: run again with Whole Images Only")
                             .arg(hiding));
  }
}

void ResultsWindow::showAll() {
  show_->setCurrentIndex(static_cast<int>(ResultsFilter::Show::kAll));
  minWidth_->setValue(0);
  minHeight_->setValue(0);
  hideDuplicates_->setChecked(false);
  inputs_->setCurrentIndex(0);
  showCount();
}

QString ResultsWindow::filtersOn() const {
  QStringList on;
  if (filter_->show() == ResultsFilter::Show::kWhole) on << tr("whole");
  if (filter_->show() == ResultsFilter::Show::kNotWhole) on << tr("not whole");
  const QSize least = filter_->atLeast();
  if (least.width() > 0 || least.height() > 0) {
    on << tr("at least %1 x %2").arg(least.width()).arg(least.height());
  }
  if (filter_->hidesDuplicates()) on << tr("no duplicates");
  const int input = filter_->input();
  if (input >= 0 && input < model_->inputCount()) {
    on << tr("%1 alone").arg(shownPath(model_->inputName(input)));
  }
  return on.join(QLatin1String(", "));
}

void ResultsWindow::showCount() {
  showHint();
  // A filter is told while it is on, and carries over to the next run told.
  const QString on = filtersOn();
  showAll_->setVisible(!on.isEmpty());
  if (model_->folder().isEmpty()) {
    count_->setPath({}, tr("No run yet."));
    return;
  }
  QString shown = tr("%1 of %2 shown").arg(filter_->rowCount()).arg(model_->rowCount());
  if (!on.isEmpty()) shown += QLatin1String(": ") + on;
  if (model_->inputCount() > 1 && filter_->input() < 0) {
    count_->setPath(
        {}, tr("%1, from %2 inputs, each beside itself").arg(shown).arg(model_->inputCount()));
    return;
  }
  const int input = std::max(0, filter_->input());
  count_->setPath(model_->inputFolder(input), shown + tr(", in "));
}

void ResultsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The list has the focus, so that the keys move in it (End goes to the last row).
  if (!event->spontaneous()) currentView().setFocus();
  if (!sized_) {
    // The lines around the list are only known laid out: the list is made five lines high.
    sized_ = true;
    layout()->activate();
    const int lines = 5 * grid_->gridSize().height() + 2 * grid_->frameWidth();
    if (grid_->height() < lines) resize(width(), height() + lines - grid_->height());
  }
  scheduleLoad();
}

QSize ResultsWindow::sizeHint() const {
  // Five lines of five thumbnails beside a preview two thirds as wide, and the lines above
  // and below them.
  const QSize cell = grid_->gridSize();
  const int frame = 2 * grid_->frameWidth();
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const QSize list(5 * cell.width() + frame + bar, 5 * cell.height() + frame);
  const QMargins margins = layout()->contentsMargins();
  int around = margins.top() + margins.bottom();
  for (int item = 0; item < layout()->count(); ++item) {
    QLayoutItem* part = layout()->itemAt(item);
    if (part->widget() == split_ || part->isEmpty()) continue;
    around += part->sizeHint().height() + layout()->spacing();
  }
  return {std::max(layout()->sizeHint().width(),
                   margins.left() + list.width() * 5 / 3 + split_->handleWidth() + margins.right()),
          around + list.height()};
}

QSettings& ResultsWindow::settings() {
  static QSettings kept(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kestro"),
                        QStringLiteral("Resource Delver"));
  return kept;
}

void ResultsWindow::openAtSize() {
  QSettings& kept = settings();
  QSize size = kept.value(QStringLiteral("results/size")).toSize();
  if (!size.isValid()) {
    size = sizeHint();
    sized_ = false;
  } else if (const QScreen* shown = screen()) {
    // Kept on a larger screen, it still fits this one.
    size = size.boundedTo(shown->availableGeometry().size());
  }
  resize(size);
  const QByteArray split = kept.value(QStringLiteral("results/split")).toByteArray();
  if (split.isEmpty() || !split_->restoreState(split)) {
    const int list = size.width() * 3 / 5;
    split_->setSizes({list, size.width() - list});
  }
}

void ResultsWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Closed (or hidden with the program), the window's size and split are kept for the next.
  if (event->spontaneous()) return;
  QSettings& kept = settings();
  kept.setValue(QStringLiteral("results/size"), size());
  kept.setValue(QStringLiteral("results/split"), split_->saveState());
  kept.sync();
}

void ResultsWindow::scheduleLoad() { loadTimer_->start(); }

std::pair<int, int> ResultsWindow::rowsInView() {
  const int count = filter_->rowCount();
  if (!isVisible() || count == 0) return {0, 0};
  const QRect area = currentView().viewport()->rect();
  if (view() == View::kTable) {
    const int first = table_->rowAt(area.top());
    if (first < 0) return {0, 0};
    const int last = table_->rowAt(area.bottom());
    return {first, last < 0 ? count : last + 1};
  }
  // The grid's cells are all one size, in lines that fill its width.
  const int across = grid_->columns();
  const int cell = grid_->gridSize().height();
  const int top = grid_->verticalScrollBar()->value() / cell;
  const int bottom = (grid_->verticalScrollBar()->value() + area.height() - 1) / cell;
  return {std::min(count, top * across), std::min(count, (bottom + 1) * across)};
}

void ResultsWindow::loadInView() {
  const auto [first, end] = rowsInView();
  if (first >= end) return;
  // A screenful of the view shown, after the last row in view.
  const QWidget* viewport = currentView().viewport();
  int screenful;
  if (view() == View::kGrid) {
    const QSize cell = grid_->gridSize();
    screenful =
        std::max(1, viewport->width() / cell.width()) * (viewport->height() / cell.height() + 1);
  } else {
    screenful = viewport->height() / table_->verticalHeader()->defaultSectionSize() + 1;
  }
  const auto source = [this](int row) { return filter_->sourceRow(row); };
  QList<int> rows;
  for (int row = first; row < end; ++row) rows << source(row);
  QList<int> ahead;
  for (int row = end; row < std::min(filter_->rowCount(), end + screenful); ++row) {
    ahead << source(row);
  }
  model_->loadThumbnails(rows, ahead);
}
