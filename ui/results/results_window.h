// The Results window: every stream of the last run, of each of its inputs, as a grid of thumbnails
// or as a sortable table of the listing's columns, filtered to all, the whole images, or the rest,
// to images at least W x H, without duplicates, and to one input where the run had several (the
// "Input" column names each row's; it and the input box show only then). A line above says how many
// rows are shown of how many, and by which filters, with a "Show All" button that clears them, and
// the folder the files are in (elided in its middle); where broken files hide whole images, a line
// under it says so, with a button that asks for the input to be run again with Whole Images Only
// (runAgainWholeImages). The selected image shows large beside the list (PreviewPane). The
// window opens showing five lines of thumbnails, and keeps its size and split (settings()).
//
// Double-click, Enter or Space on a row opens its file in the desktop's image viewer; "Open
// Folder" opens the folder in the file manager; a box says so when the desktop cannot. Ctrl+C
// copies the selected rows as tab-separated lines of the listing; "Export Selected..." (Ctrl+E)
// copies their files into another folder. Files and the folder open through the Dialogs
// seam, which tests replace.
//
// The window is not modal, is made once, and Escape closes it; its list has the focus as it
// opens. A run hands it its records as they come (startRun, then add per batch), whether the
// window is shown or not. Thumbnails are decoded for the rows in view and a screenful ahead of
// them only: the window names them to the model whenever what is in view may have changed.
//
// The table's Size, W x H, Status and Found in columns are as wide as the longest text each
// has had in the run (ResultsModel::longestText, measured in the table's font), up to a width
// beyond which a status is cut at its end and a Found in in its middle, their tooltips holding
// the whole. They widen as rows come and never narrow within a run, so that they do not jump;
// a new run fits them afresh. A column the person sizes by hand keeps the width given.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <utility>
#include <vector>

#include "extract/file_layer.h"
#include "extract/stream_record.h"
#include "ui/results/results_model.h"

class Dialogs;
class QAbstractItemView;
class QCheckBox;
class QComboBox;
class PathLabel;
class PreviewPane;
class QLabel;
class QLayout;
class QSettings;
class QSplitter;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableView;
class QTimer;
class ThumbnailGrid;
class QToolButton;

class ResultsWindow final : public QWidget {
  Q_OBJECT

 public:
  enum class View { kGrid, kTable };

  // Files and folders open through `dialogs` (Dialogs::openUrl); exports write through
  // `files`, and which folder is the run's own is its answer; the window's text is in `font`.
  ResultsWindow(Dialogs& dialogs, extract::FileLayer& files, const QFont& font,
                QWidget* parent = nullptr);
  ~ResultsWindow() override;

  // A new run of `input` (a path; "" where none is named) writing into `folder`: the rows
  // of the last run go.
  void startRun(const QString& folder, const QString& input = {});
  // The run's next input, writing into `folder`: the rows added from now on are its.
  void nextInput(const QString& input, const QString& folder);
  // Appends the streams a run has found since the last call, in one batch.
  void add(std::vector<extract::StreamRecord> records);

  // Shows the window without blocking others, or brings it to the front.
  void showAndRaise();

  View view() const;
  void setView(View view);
  // Opens the file of `row` (of the views' model), if one was written; not again within
  // kReopenAfterMs of opening it.
  void openRow(const QModelIndex& row);
  static constexpr int kReopenAfterMs = 1000;
  // Opens the folder of the input shown alone, else of the current row's input, else of
  // the first input.
  void openFolder();
  // Copies the selected rows of the view shown, in its order, one listing line each.
  void copySelection();
  // Export Selected...: copies the files of the selected rows of the view shown into a
  // folder picked in the folder dialog, under their names or numbered from 1 in the view's
  // order (the "Number from 1" box); never into the run's own folder. The dialog starts in
  // the folder last exported to (the Pictures folder at first); the result message says how
  // many files went where, and its Show Files opens that folder.
  void exportSelected();

  ResultsModel& model() { return *model_; }
  ResultsFilter& filter() { return *filter_; }
  QAbstractItemView& currentView();
  PreviewPane& preview() { return *preview_; }

 signals:
  // The person asks for the run's input to be run again with Whole Images Only.
  void runAgainWholeImages();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 public:
  // The size that shows five lines of thumbnails and the preview beside them; it opens at
  // it until a size is kept (its first show makes good what the lines around the list take).
  QSize sizeHint() const override;
  // Where the window keeps its size and its split between runs: Kestro/Resource Delver.ini in
  // the user's configuration folder (QSettings, IniFormat, UserScope). Tests move it away
  // with QSettings::setPath before the first window is made.
  static QSettings& settings();

 private:
  // The parts the window is built of: the grid, the table and the preview in their splitter;
  // the line of filters and view buttons; the count's and the views' answers to the rows.
  QSplitter* createViews(const QFont& font);
  // Resizes the window to the size and split kept, or to sizeHint at first.
  void openAtSize();
  QLayout* createFilterBar();
  void connectModel();

  // Widens the fitted columns of the table to hold their longest texts; `afresh` (a new
  // run) sizes them from their headers' width again. Columns sized by hand are left alone.
  void fitColumns(bool afresh = false);

  void showCount();
  // The filters on, as the count tells them ("at least 48 x 48, no duplicates"); "" for none.
  QString filtersOn() const;
  // Show All: clears every filter (Show: All, at least 0 x 0, duplicates shown, every input).
  void showAll();
  // Fills the input box with the run's inputs, and shows it and the Input column where
  // there are several.
  void showInputs();
  // Shows the current row of the view shown in the preview.
  void previewCurrent();
  // Hands `path` to the desktop's program for it; a box says so when none could start.
  void openOnDesktop(const QString& path);
  // Shows the hint line where broken files hide whole images, and hides it elsewhere.
  void showHint();
  // Asks, once the events at hand are handled, for the thumbnails of the rows in view: called
  // whenever what is in view may have changed (a scroll, a resize, rows come or go, another
  // order, filter or view).
  void scheduleLoad();
  // Loads the thumbnails of the rows in the view shown, and of a screenful after them in the
  // view's order.
  void loadInView();
  // The first and one past the last row (of the filter) that the view shown shows, in its
  // order; an empty range while the window is hidden.
  std::pair<int, int> rowsInView();

  // Where the export's folder dialog starts: the folder last exported to, else the Pictures
  // folder, else the home folder; never a folder of the run's, which the export refuses.
  QString exportStart() const;

  // The selected rows of the view shown, in its order, as rows of the model.
  QList<int> selectedRows();

  Dialogs& dialogs_;
  int lastOpened_ = -1;  // the model's row opened last, and when
  QElapsedTimer lastOpenedAt_;
  extract::FileLayer& files_;
  QPushButton* export_;
  QCheckBox* renumber_;
  QString lastExportFolder_;  // "" until a file is exported
  ResultsModel* model_;       // owned by the window
  ResultsFilter* filter_;
  QTimer* loadTimer_;
  PathLabel* count_;   // the count, then the folder
  QWidget* hintLine_;  // broken files hide whole images: the hint and its button
  QLabel* hint_;
  QComboBox* show_;
  QComboBox* inputs_;
  QSpinBox* minWidth_;
  QSpinBox* minHeight_;
  QCheckBox* hideDuplicates_;
  QToolButton* gridButton_;
  QToolButton* tableButton_;
  QPushButton* openFolder_;
  QPushButton* showAll_;  // shown while a filter is on
  QStackedWidget* views_;
  PreviewPane* preview_;
  QSplitter* split_;   // the views, then the preview
  bool sized_ = true;  // false until the first show sizes the window by sizeHint
  ThumbnailGrid* grid_;
  QTableView* table_;
  // Fitting the columns: set while the window resizes them itself; whether a mouse button is
  // down on the table's header (a resize then is the person's); which columns they sized;
  // the text each column was last fitted to.
  bool fitting_ = false;
  QWidget* headerViewport_;  // the table's header's, whose mouse presses are watched
  bool headerHeld_ = false;
  std::vector<bool> sizedByHand_ = std::vector<bool>(ResultsModel::kColumns, false);
  std::vector<QString> fittedText_ = std::vector<QString>(ResultsModel::kColumns);
};
