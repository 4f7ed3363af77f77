// The Results window's data: one row for each stream a run found (extract::StreamRecord), in
// the listing's columns, with its thumbnail; and the filter that shows all rows, the whole
// images or the rest.
//
// A run may have several inputs, run one after another, each writing into a folder of its
// own (nextInput); each row belongs to the input whose run found it, named in the Input
// column, and the filter can show one input's rows alone.
//
// Rows are appended in batches while a run goes on (one insertion per batch, so a run of
// 20,000 streams costs a few hundred insertions, not 20,000), and reset() starts a new run.
// Thumbnails are decoded only when asked for: a row whose thumbnail is not known yet shows the
// loading placeholder, and whoever shows the rows names those in view (loadThumbnails), so
// that only they are decoded. Reading a row's data never starts a decode.
#pragma once

#include <QAbstractProxyModel>
#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QPixmap>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extract/file_layer.h"
#include "extract/stream_record.h"
#include "ui/results/results_thumbnails.h"

class ResultsModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // In the listing's order; the width and height share one column here ("W x H").
  enum Column {
    kNumber,
    kName,
    kOffset,
    kSize,
    kDimensions,
    kStatus,
    kInnerSignature,
    kFoundIn,  // "file", or the compressed stream the image came from (stream_listing.h)
    kInput,    // the file name of the input the stream was found in
    kColumns
  };
  enum Role {
    kSortRole = Qt::UserRole,  // the column's value for sorting: numbers as numbers
    kWholeRole,                // bool: the stream is a whole PNG image
    kThumbnailRole,            // int: the row's Thumbnail
    kSizeRole,                 // QSize: the width and height from IHDR (0 x 0 without one)
    kDuplicateRole,            // bool: the file's bytes equal an earlier row's (findDuplicates)
    kInputRole,                // int: the row's input, 0 for the first
  };
  // What the thumbnail of a row shows.
  enum class Thumbnail {
    kLoading,     // not decoded yet
    kImage,       // the image itself
    kBroken,      // the stream is not a whole image
    kFailed,      // whole by its chunks, but the decoder refused it
    kTooLarge,    // a side longer than kMaxSide
    kNotWritten,  // skipped: there is no file
  };

  // Thumbnails fit `thumbnailBox`, and those kept take at most `cacheBytes`. What the run
  // wrote is read back through `files` (the thumbnails, the digests of duplicates).
  explicit ResultsModel(extract::FileLayer& files, QSize thumbnailBox = QSize(96, 96),
                        std::int64_t cacheBytes = 48 << 20, QObject* parent = nullptr);

  // A new run of `input` (a path, or "" where none is named) writing into `folder`: every
  // row goes.
  void reset(const QString& folder, const QString& input = {});
  // The next input of the same run, writing into `folder`: the rows appended from now on
  // are its.
  void nextInput(const QString& input, const QString& folder);
  // Appends `records`, of the last input, in one insertion.
  void append(std::vector<extract::StreamRecord> records);

  // The first input's folder.
  const QString& folder() const { return inputs_.front().folder; }
  int inputCount() const { return static_cast<int>(inputs_.size()); }
  // The path of input `input` as given, its file name, and the folder its files are in.
  const QString& inputPath(int input) const { return inputs_[input].path; }
  QString inputName(int input) const;
  const QString& inputFolder(int input) const { return inputs_[input].folder; }
  int inputOf(int row) const { return inputOf_[row]; }
  // How many broken files hold a PNG signature inside: images that a run with Whole Images
  // Only would find.
  int brokenHidingImages() const { return brokenHidingImages_; }
  const extract::StreamRecord& record(int row) const { return records_[row]; }
  // The file written for `row`, or "" when none was (a skipped stream).
  QString filePath(int row) const;
  // The open folder that holds the file written for `row` (its name is the record's), or
  // null when none was written or the folder does not open. Each input's folder is opened
  // through the file layer once, on the model's thread, when first asked for (again while it
  // does not open); it may then be used from any thread.
  std::shared_ptr<extract::Folder> writtenFolder(int row) const;
  // `row` as a line of the command line's listing (--list), tab-separated, without its line
  // end: number, name, offset, length, width, height, status ("whole" or "broken at OFFSET:
  // REASON"), the offset of a signature inside it, and why it was skipped. Numbers are plain
  // decimal; what a stream lacks is "-", and a skipped stream has no number or name.
  QString listingLine(int row) const;
  // The status text: "whole", "broken at OFFSET: REASON", or why nothing was written.
  static QString statusText(const extract::StreamRecord& record);
  // The longest text of `column` among the rows so far, by its characters, for the columns
  // whose width follows their texts (Size, W x H, Status, Found in); "" for the others and
  // while there are no rows. Kept up as rows are appended, without making the text of every
  // row where a cheaper look tells it is no longer (a size's text is made only for a length
  // larger than any of its power of two before it, a W x H only for more digits).
  const QString& longestText(int column) const;

  // What `column` sorts `row` by: the number first, then the text (as bytes); rows alike in
  // both keep the order they came in. Numbers as numbers; a column of text has number 0,
  // except Status, whose number puts the whole first, then the broken, then the skipped.
  struct SortKey {
    std::int64_t number = 0;
    std::string text;
  };
  SortKey sortKey(int row, int column) const;
  // Whether `row` is a whole image, and its width and height by IHDR (0 without one).
  bool isWhole(int row) const;
  QSize imageSize(int row) const;

  // Whether rows are told duplicates (kDuplicateRole): off at first. Turned on, it reads the
  // files of every row whose length another row's file shares and digests them (BLAKE2b, as
  // --skip-duplicates does), and from then on those of the rows that come. A file that no
  // longer reads as written is no duplicate.
  void findDuplicates(bool on);
  bool isDuplicate(int row) const {
    return row < static_cast<int>(duplicate_.size()) && duplicate_[row];
  }

  Thumbnail thumbnail(int row) const;
  // Starts decoding the thumbnails of `rows` that are still loading, in this order, before
  // those asked for earlier; then of `ahead`, where not asked for already.
  void loadThumbnails(const QList<int>& rows, const QList<int>& ahead = {});
  ThumbnailLoader& thumbnails() { return loader_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  QVariant display(const extract::StreamRecord& record, int column) const;
  const QPixmap& placeholder(Thumbnail kind) const;
  // Takes the texts of records_[from] on into longest_.
  void measureTexts(std::size_t from);

  struct Input {
    QString path;
    QString folder;
    std::shared_ptr<extract::Folder> open = {};  // `folder` once opened
  };
  // The rows' records, each batch kept as it came and never moved: appending costs the
  // batch, where one vector of every record is copied whole each time it outgrows its room
  // (a quarter of a second at 131,072 rows).
  class Records {
   public:
    std::size_t size() const { return at_.size(); }
    bool empty() const { return at_.empty(); }
    const extract::StreamRecord& operator[](std::size_t row) const { return *at_[row]; }
    void append(std::vector<extract::StreamRecord> batch);
    void clear();

   private:
    std::vector<std::vector<extract::StreamRecord>> batches_;
    std::vector<const extract::StreamRecord*> at_;  // each row's record in batches_
  };
  extract::FileLayer& files_;
  Records records_;
  mutable std::vector<Input> inputs_{Input{}};
  std::vector<int> inputOf_;  // each row's index in inputs_
  int brokenHidingImages_ = 0;
  // Of each column, its longest text so far (longestText); the largest length seen of each
  // bit length, and the most digits of a width and height together.
  std::vector<QString> longest_ = std::vector<QString>(kColumns);
  std::vector<std::int64_t> largestOfBits_ = std::vector<std::int64_t>(65, -1);
  int mostDigits_ = 0;
  // Telling duplicates: for each length, the rows of that length with a file, and the digest
  // of each once read (empty until another row shares the length).
  struct SameLength {
    std::vector<int> rows;
    std::vector<QByteArray> digests;
  };
  void markDuplicates(int from);
  QByteArray digestOf(int row) const;
  bool findingDuplicates_ = false;
  int markedUpTo_ = 0;  // rows before it are told
  std::vector<bool> duplicate_;
  QHash<std::int64_t, SameLength> byLength_;
  ThumbnailLoader loader_;
  // One for each Thumbnail, drawn once.
  std::vector<QPixmap> placeholders_;
};

// Which rows the Results window shows, sorted as its table is: a flat proxy over a
// ResultsModel, whose signals it follows (a reset, rows appended, data changed).
//
// Its work is bounded by the rows, never by the signals: the order of every row is kept
// (order_) and the rows shown are those of it that the filter accepts (rows_), both plain
// vectors. A batch of rows appended is filtered, sorted on its own and merged in; unsorted,
// it is inserted at the end in one insertion, sorted it is one layout change. A sort or a
// change of filter is one layout change too, never an insertion or removal per stretch of
// rows (which every view answers with work of its own). Sort keys are made once per row and
// kept while the column is sorted.
class ResultsFilter final : public QAbstractProxyModel {
  Q_OBJECT

 public:
  enum class Show { kAll, kWhole, kNotWhole };

  explicit ResultsFilter(QObject* parent = nullptr);

  // `model` is a ResultsModel.
  void setSourceModel(QAbstractItemModel* model) override;

  void setShow(Show show);
  Show show() const { return show_; }
  // Shows only images at least `size` wide and high (by IHDR; a stream without one is 0 x 0).
  void setAtLeast(QSize size);
  QSize atLeast() const { return atLeast_; }
  // Hides the rows the model tells duplicates (ResultsModel::findDuplicates).
  void setHideDuplicates(bool hide);
  bool hidesDuplicates() const { return hideDuplicates_; }
  // Shows only the rows of the model's input `input`; -1 (at first) for every input's.
  void setInput(int input);
  int input() const { return input_; }

  // By the column's sort key (ResultsModel::sortKey); -1 for the order the rows came in.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  int sortColumn() const { return sortColumn_; }
  Qt::SortOrder sortOrder() const { return sortOrder_; }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QModelIndex mapToSource(const QModelIndex& proxy) const override;
  QModelIndex mapFromSource(const QModelIndex& source) const override;
  // The model's own headers, whether or not a row is shown.
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  // The model's row shown at `row`, without making an index.
  int sourceRow(int row) const { return rows_[static_cast<std::size_t>(row)]; }

 private:
  bool accepts(int sourceRow) const;
  // Whether source row `a` comes before `b` in the order sorted.
  bool before(int a, int b) const;
  void makeKeys(int from);
  // Shows the rows of order_ the filter accepts, as one layout change.
  void refilter();
  // Sets order_, and rows_ and proxyOf_ from it, telling the views as one layout change.
  void relayOut(std::vector<int> order);
  // Tells the views of what `change` does to rows_ and proxyOf_ as one layout change, the
  // persistent indexes following their rows.
  void changeLayout(const std::function<void()>& change);
  // Merges `added` (sorted) into `sorted`, both in the order sorted; the first place that
  // took a row of `added`.
  std::size_t mergeInto(std::vector<int>& sorted, const std::vector<int>& added) const;
  void sourceReset();
  // Every row of the model, ordered by the sort and filtered: what a reset ends with.
  void orderAll();
  void sourceRowsInserted(const QModelIndex& parent, int first, int last);
  void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                         const QList<int>& roles);

  const ResultsModel* model_ = nullptr;
  Show show_ = Show::kAll;
  QSize atLeast_{0, 0};
  bool hideDuplicates_ = false;
  int input_ = -1;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  std::vector<ResultsModel::SortKey> keys_;  // of every source row, while sorted
  std::vector<int> order_;                   // every source row, sorted
  std::vector<int> rows_;                    // the rows shown: those of order_ accepted
  std::vector<int> proxyOf_;                 // for each source row its row here, or -1
};
