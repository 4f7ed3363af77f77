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

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QPixmap>
#include <QSortFilterProxyModel>
#include <vector>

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

  // Thumbnails fit `thumbnailBox`, and those kept take at most `cacheBytes`.
  explicit ResultsModel(QSize thumbnailBox = QSize(96, 96), std::int64_t cacheBytes = 48 << 20,
                        QObject* parent = nullptr);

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
  // `row` as a line of the command line's listing (--list), tab-separated, without its line
  // end: number, name, offset, length, width, height, status ("whole" or "broken at OFFSET:
  // REASON"), the offset of a signature inside it, and why it was skipped. Numbers are plain
  // decimal; what a stream lacks is "-", and a skipped stream has no number or name.
  QString listingLine(int row) const;
  // The status text: "whole", "broken at OFFSET: REASON", or why nothing was written.
  static QString statusText(const extract::StreamRecord& record);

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
  QVariant sortKey(const extract::StreamRecord& record, int column) const;
  const QPixmap& placeholder(Thumbnail kind) const;

  struct Input {
    QString path;
    QString folder;
  };
  std::vector<extract::StreamRecord> records_;
  std::vector<Input> inputs_{Input{}};
  std::vector<int> inputOf_;  // each row's index in inputs_
  int brokenHidingImages_ = 0;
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

// Which rows the Results window shows, sorted as its table is.
class ResultsFilter final : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  enum class Show { kAll, kWhole, kNotWhole };

  explicit ResultsFilter(QObject* parent = nullptr);

  void setShow(Show show);
  Show show() const { return show_; }
  // Shows only images at least `size` wide and high (by IHDR; a stream without one is 0 x 0).
  void setAtLeast(QSize size);
  // Hides the rows the model tells duplicates (ResultsModel::findDuplicates).
  void setHideDuplicates(bool hide);
  // Shows only the rows of the model's input `input`; -1 (at first) for every input's.
  void setInput(int input);
  int input() const { return input_; }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  // By the column's sort key; rows alike in it keep the order the run found them in.
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  Show show_ = Show::kAll;
  QSize atLeast_{0, 0};
  bool hideDuplicates_ = false;
  int input_ = -1;
};
