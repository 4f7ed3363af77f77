/*
 * Holds a run's streams as the rows of a table and shows them, filtered and sorted, through a
 * proxy. The model only grows between resets, so a row number stays good as the key of thumbnails,
 * duplicate marks and the proxy's arrays. A batch is stored, measured and, where asked, searched
 * for duplicates before the proxy hears of it. The proxy keeps all the rows in order, the shown
 * ones as a part of that order, and the way back from a model row to its place; these arrays must
 * change together, between the matching pair of Qt's signals. A new filter reuses the order, and
 * appended rows are merged into it.
 */
#include "ui/results/results_model.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <bit>
#include <climits>
#include <functional>
#include <iterator>

#include "extract/failure.h"
#include "extract/stream_listing.h"
#include "ui/form/path_label.h"

namespace {

using extract::PngCheck;
using extract::StreamRecord;

// Only the check counts here: a skipped record may be whole too, so code that needs a file looks
// at `skipped` as well.
bool wholeImage(const StreamRecord& record) {
  return record.check.status == PngCheck::Status::kWhole;
}

QString dimensions(const StreamRecord& record) {
  if (record.check.width == 0 || record.check.height == 0) return {};
  return QString::number(record.check.width) + " x " + QString::number(record.check.height);
}

// "file", or the compressed stream the image came from, as the listing says it.
QString foundIn(const StreamRecord& record) {
  return QString::fromStdString(extract::shownText(extract::foundInText(record)));
}

// For values from 0 up, as 255 gives 0xFF; a negative one would put its sign after the 0x, so
// callers test for -1 first.
QString hex(std::int64_t value) { return "0x" + QString::number(value, 16).toUpper(); }

// A thumbnail-sized frame with a sign of what stands in for the image.
QPixmap drawPlaceholder(QSize box, ResultsModel::Thumbnail kind) {
  using Thumbnail = ResultsModel::Thumbnail;
  QPixmap pixmap(box);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half pixel puts the 1-pixel outline on whole pixels, so it stays sharp under antialiasing:
  // a box 100 wide has its frame from 4.5 to 95.5.
  const QRectF frame = QRectF(pixmap.rect()).adjusted(4.5, 4.5, -4.5, -4.5);
  QPen pen(QColor(150, 150, 150), 1, kind == Thumbnail::kNotWritten ? Qt::DashLine : Qt::SolidLine);
  painter.setPen(pen);
  painter.setBrush(QColor(236, 236, 236));
  painter.drawRoundedRect(frame, 4, 4);
  QFont font = painter.font();
  font.setPixelSize(std::max(8, box.height() / 9));
  painter.setFont(font);
  switch (kind) {
    case Thumbnail::kBroken: {
      // A torn picture: a zigzag across it in red.
      painter.setPen(QPen(QColor(200, 40, 40), 2));
      const qreal step = frame.width() / 6;
      QPolygonF tear;
      // Seven points, by turns below and above the middle: a frame 90 wide has steps of 15 and
      // points 7.5 off the centre line.
      for (int i = 0; i <= 6; ++i) {
        tear << QPointF(frame.left() + i * step,
                        frame.center().y() + (i % 2 ? -step / 2 : step / 2));
      }
      painter.drawPolyline(tear);
      painter.drawText(frame.adjusted(0, 0, 0, -4), Qt::AlignHCenter | Qt::AlignBottom,
                       QCoreApplication::translate("ResultsModel", "broken"));
      break;
    }
    case Thumbnail::kFailed:
      painter.setPen(QColor(200, 40, 40));
      painter.drawText(frame, Qt::AlignCenter,
                       QCoreApplication::translate("ResultsModel", "does not\ndecode"));
      break;
    case Thumbnail::kTooLarge:
      painter.setPen(QColor(90, 90, 90));
      painter.drawText(frame, Qt::AlignCenter,
                       QCoreApplication::translate("ResultsModel", "over 65535\npixels a side"));
      break;
    case Thumbnail::kNotWritten:
      painter.setPen(QColor(90, 90, 90));
      painter.drawText(frame, Qt::AlignCenter,
                       QCoreApplication::translate("ResultsModel", "not written"));
      break;
    // The bare frame. kImage has one only so that the list has an entry for each value of the
    // enum.
    case Thumbnail::kLoading:
    case Thumbnail::kImage:
      break;
  }
  return pixmap;
}

}  // namespace

ResultsModel::ResultsModel(extract::FileLayer& files, QSize thumbnailBox, std::int64_t cacheBytes,
                           QObject* parent)
    : QAbstractTableModel(parent), files_(files), loader_(thumbnailBox, cacheBytes) {
  // Made in the enum's order, since placeholder() uses the kind as an index. This needs
  // kNotWritten to stay the last value.
  for (int k = 0; k <= static_cast<int>(Thumbnail::kNotWritten); ++k) {
    placeholders_.push_back(drawPlaceholder(loader_.box(), static_cast<Thumbnail>(k)));
  }
  connect(&loader_, &ThumbnailLoader::ready, this, [this](int row) {
    // A thumbnail may come for a row that a reset has since taken away.
    if (row >= rowCount()) return;
    const QModelIndex at = index(row, kName);
    emit dataChanged(at, at, {Qt::DecorationRole, kThumbnailRole});
  });
}

void ResultsModel::reset(const QString& folder, const QString& input) {
  beginResetModel();
  records_.clear();
  // The arguments come in the other order than in nextInput(): here the folder is first.
  inputs_ = {Input{input, folder}};
  inputOf_.clear();
  brokenHidingImages_ = 0;
  longest_.assign(kColumns, QString());
  // -1, so that even a length of 0 counts as larger and gets its text measured.
  largestOfBits_.assign(largestOfBits_.size(), -1);
  mostDigits_ = 0;
  // findingDuplicates_ stays as it was, so the next run's rows are marked as they come.
  duplicate_.clear();
  byLength_.clear();
  markedUpTo_ = 0;
  // The loader's keys are rows: an old thumbnail of row 3 would show up on the new row 3.
  loader_.clear();
  endResetModel();
}

// Rows appended from now on belong to this input; those already there keep theirs.
void ResultsModel::nextInput(const QString& input, const QString& folder) {
  inputs_.push_back({input, folder});
}

QString ResultsModel::inputName(int input) const {
  return QFileInfo(inputs_[input].path).fileName();
}

void ResultsModel::append(std::vector<StreamRecord> records) {
  if (records.empty()) return;
  const int first = rowCount();
  // Qt takes the last row as inclusive: 10 records after 5 rows are rows 5 to 14.
  beginInsertRows({}, first, first + static_cast<int>(records.size()) - 1);
  inputOf_.resize(inputOf_.size() + records.size(), inputCount() - 1);
  for (const StreamRecord& r : records) {
    // Counts written but broken streams with another signature inside them. Done before the move
    // below, which empties `records`.
    brokenHidingImages_ += r.skipped.empty() && !wholeImage(r) && r.check.innerSignature >= 0;
  }
  records_.append(std::move(records));
  measureTexts(static_cast<std::size_t>(first));
  // Told before the filter sees the rows.
  if (findingDuplicates_) markDuplicates(first);
  endInsertRows();
}

void ResultsModel::Records::append(std::vector<StreamRecord> batch) {
  // Room the batch does not fill would stay taken as long as the rows.
  if (batch.capacity() > batch.size() + batch.size() / 4) {
    std::vector<StreamRecord> exact;
    exact.reserve(batch.size());
    std::move(batch.begin(), batch.end(), std::back_inserter(exact));
    batch = std::move(exact);
  }
  // A vector that moves keeps its elements where they are.
  batches_.push_back(std::move(batch));
  // at_ points into the batches, which makes them one list of rows. A stored batch must therefore
  // never grow or shrink, or the pointers to its records would dangle.
  for (const StreamRecord& r : batches_.back()) at_.push_back(&r);
}

void ResultsModel::Records::clear() {
  at_.clear();
  batches_.clear();
}

// A column out of range, or one that measureTexts() does not measure, gives an empty string.
const QString& ResultsModel::longestText(int column) const {
  static const QString kNone;
  return column >= 0 && column < kColumns ? longest_[static_cast<std::size_t>(column)] : kNone;
}

// Finds the longest text, by characters, of the size, dimensions, status and found-in columns.
// append() passes its first new row, so each row is looked at once, and the size and dimension
// texts are built only where they could be longer.
void ResultsModel::measureTexts(std::size_t from) {
  const auto take = [this](int column, QString text) {
    QString& longest = longest_[static_cast<std::size_t>(column)];
    if (text.size() > longest.size()) longest = std::move(text);
  };
  const auto digits = [](std::uint32_t value) {
    int count = 1;
    while (value >= 10) {
      value /= 10;
      ++count;
    }
    return count;
  };
  for (std::size_t row = from; row < records_.size(); ++row) {
    const StreamRecord& r = records_[row];
    // A size's unit changes only at a power of 1024, so all the lengths of one bit length
    // share a unit, and of those the largest has the longest text.
    const auto bits = static_cast<std::size_t>(
        std::bit_width(static_cast<std::uint64_t>(std::max<std::int64_t>(r.length, 0))));
    // Lengths 1600 and 1500 both take 11 bits: after the first, the second needs no text. A length
    // of 0 has 0 bits and a slot of its own.
    if (r.length > largestOfBits_[bits]) {
      largestOfBits_[bits] = r.length;
      take(kSize, display(r, kSize).toString());
    }
    if (r.check.width != 0 && r.check.height != 0) {
      const int both = digits(r.check.width) + digits(r.check.height);
      // The text is the digits and " x ", so more digits mean a longer text: 1920 x 1080 has 8 and
      // is passed over after 10000 x 5000 with 9.
      if (both > mostDigits_) {
        mostDigits_ = both;
        take(kDimensions, dimensions(r));
      }
    }
    take(kStatus, statusText(r));
    take(kFoundIn, foundIn(r));
  }
}

void ResultsModel::findDuplicates(bool on) {
  // Turning the search off keeps the marks made so far; turning it on again goes on from
  // markedUpTo_ and reads no finished row anew.
  if (on == findingDuplicates_) return;
  findingDuplicates_ = on;
  if (!on) return;
  markDuplicates(markedUpTo_);
  // Sent for the whole table, as rows all over it may have been marked; the filter answers by
  // filtering anew.
  if (rowCount() > 0)
    emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1), {kDuplicateRole});
}

// Hashes the written file of `row` without holding it whole in memory. An empty result means there
// is no digest, which markDuplicates() never takes for a match.
QByteArray ResultsModel::digestOf(int row) const {
  const StreamRecord& r = records_[row];
  const std::shared_ptr<extract::Folder> folder = writtenFolder(row);
  if (folder == nullptr) return {};
  // A file that is no longer the one written, or does not read, has no digest.
  try {
    const std::unique_ptr<extract::File> file = folder->openWritten(r.name, r.length);
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    std::vector<char> buffer(1 << 16);
    // A file of 150,000 bytes is read as 65,536, 65,536 and 18,928. A short read gives no digest
    // rather than that of a part.
    for (std::int64_t at = 0; at < r.length;) {
      const auto want = static_cast<std::size_t>(
          std::min<std::int64_t>(r.length - at, static_cast<std::int64_t>(buffer.size())));
      if (file->readAt(at, buffer.data(), want) != want) return {};
      hash.addData(QByteArrayView(buffer.data(), static_cast<qsizetype>(want)));
      at += static_cast<std::int64_t>(want);
    }
    return hash.result();
  } catch (const extract::Failure&) {
    return {};
  }
}

// Marks each file whose bytes equal those of an earlier row; the first of them stays unmarked.
// Files are grouped by length, so one whose length no other has is never read. With A, B and A
// again, all of 500 bytes, A waits unread, B's coming has both hashed, and the third matches the
// first digest.
void ResultsModel::markDuplicates(int from) {
  duplicate_.resize(records_.size(), false);
  for (int row = from; row < rowCount(); ++row) {
    const StreamRecord& r = records_[row];
    if (!r.skipped.empty() || r.name.empty()) {
      // A stream the run itself dropped as the same as another is one.
      duplicate_[row] = r.skipped.rfind("same as ", 0) == 0;
      continue;
    }
    SameLength& same = byLength_[records_[row].length];
    if (!same.rows.empty()) {
      // Another file of this length: the bytes tell.
      for (std::size_t k = 0; k < same.rows.size(); ++k) {
        if (same.digests[k].isEmpty()) same.digests[k] = digestOf(same.rows[k]);
      }
      const QByteArray digest = digestOf(row);
      // Without the test for empty, two files that cannot be read would count as the same.
      duplicate_[row] = !digest.isEmpty() && std::find(same.digests.begin(), same.digests.end(),
                                                       digest) != same.digests.end();
      same.rows.push_back(row);
      same.digests.push_back(digest);
    } else {
      same.rows.push_back(row);
      // Left empty until a second file of this length comes.
      same.digests.emplace_back();
    }
  }
  markedUpTo_ = rowCount();
}

QString ResultsModel::filePath(int row) const {
  const StreamRecord& r = records_[row];
  if (!r.skipped.empty() || r.name.empty()) return {};
  return QDir(inputFolder(inputOf(row))).filePath(QString::fromStdString(r.name));
}

// Opens an input's folder at the first need and shares it among its rows. A failure is not kept,
// so the next call tries again. The shared pointer lets a job hold the folder open even after
// reset() has dropped the input.
std::shared_ptr<extract::Folder> ResultsModel::writtenFolder(int row) const {
  const StreamRecord& r = records_[row];
  if (!r.skipped.empty() || r.name.empty()) return nullptr;
  Input& input = inputs_[static_cast<std::size_t>(inputOf(row))];
  if (input.open == nullptr) {
    try {
      input.open = files_.openFolder(input.folder.toStdString());
    } catch (const extract::Failure&) {
      return nullptr;
    }
  }
  return input.open;
}

QString ResultsModel::statusText(const StreamRecord& record) {
  // The reason a stream was skipped goes before what its check found.
  if (!record.skipped.empty()) return QString::fromStdString(record.skipped);
  return QString::fromStdString(extract::statusText(record.check));
}

QString ResultsModel::listingLine(int row) const {
  return QString::fromStdString(extract::listingLine(records_[row]));
}

// What the record tells comes first, then what the loader has. kLoading is what remains: no pixmap
// and no failure yet, which makes it the one state loadThumbnails() asks a decode for.
ResultsModel::Thumbnail ResultsModel::thumbnail(int row) const {
  const StreamRecord& r = records_[row];
  if (!r.skipped.empty()) return Thumbnail::kNotWritten;
  if (!wholeImage(r)) return Thumbnail::kBroken;
  // A record without the image's size leaves the decode to find it in the file.
  if (r.check.width != 0 && r.check.height != 0 &&
      tooLargeToDecode({r.check.width, r.check.height, r.check.bitDepth, r.check.colourType})) {
    return Thumbnail::kTooLarge;
  }
  if (loader_.find(row) != nullptr) return Thumbnail::kImage;
  switch (loader_.failure(row)) {
    case ThumbnailOutcome::kFailed:
      return Thumbnail::kFailed;
    case ThumbnailOutcome::kTooLarge:
      return Thumbnail::kTooLarge;
    // No failure is noted for this row, so it is still to be decoded.
    case ThumbnailOutcome::kImage:
      break;
  }
  return Thumbnail::kLoading;
}

void ResultsModel::loadThumbnails(const QList<int>& rows, const QList<int>& ahead) {
  const auto jobs = [this](const QList<int>& of) {
    std::vector<ThumbnailLoader::Job> list;
    list.reserve(of.size());
    for (int row : of) {
      // The views' rows may be out of date, and rows that are broken, failed or already decoded
      // need no job.
      if (row < 0 || row >= rowCount() || thumbnail(row) != Thumbnail::kLoading) continue;
      list.push_back({row, records_[row].name, records_[row].length, {}, writtenFolder(row)});
    }
    return list;
  };
  loader_.want(jobs(rows), jobs(ahead));
}

const QPixmap& ResultsModel::placeholder(Thumbnail kind) const {
  return placeholders_[static_cast<std::size_t>(kind)];
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
  // A table's cells have no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

// The text of a cell from its record alone, so that measureTexts() measures what is shown. The
// input column depends on the row and is answered in data().
QVariant ResultsModel::display(const StreamRecord& r, int column) const {
  switch (column) {
    case kNumber:
      return r.number > 0 ? QString::number(r.number) : QString();
    case kName:
      return QString::fromStdString(extract::shownText(r.name));
    case kOffset:
      return QString::number(r.offset);
    case kSize:
      return QLocale().formattedDataSize(r.length, 1);
    case kDimensions:
      return dimensions(r);
    case kStatus:
      return statusText(r);
    case kInnerSignature:
      return r.check.innerSignature >= 0 ? QString::number(r.check.innerSignature) : QString();
    case kFoundIn:
      return foundIn(r);
  }
  return {};
}

// The key is a number and then a text, of which a column may use one or both. Sizes and offsets go
// in as numbers: as texts, "1000" would sort before "900".
ResultsModel::SortKey ResultsModel::sortKey(int row, int column) const {
  const StreamRecord& r = records_[static_cast<std::size_t>(row)];
  switch (column) {
    case kNumber:
      return {r.number, {}};
    case kName:
      return {0, r.name};
    case kOffset:
      return {r.offset, {}};
    case kSize:
      return {r.length, {}};
    case kDimensions:
      // Sorted by area, widened before the product: 70,000 x 70,000 is 4,900,000,000, more than 32
      // bits hold.
      return {static_cast<std::int64_t>(r.check.width) * r.check.height, {}};
    case kStatus:
      // Whole first, then broken, then skipped; alike ones by their text.
      return {!r.skipped.empty() ? 2 : wholeImage(r) ? 0 : 1, statusText(r).toStdString()};
    case kInnerSignature:
      return {r.check.innerSignature, {}};
    case kFoundIn:
      return {0, extract::foundInText(r)};
    case kInput:
      // The inputs by the order they ran in.
      return {inputOf(row), {}};
  }
  return {};
}

bool ResultsModel::isWhole(int row) const {
  return wholeImage(records_[static_cast<std::size_t>(row)]);
}

QSize ResultsModel::imageSize(int row) const {
  const StreamRecord& r = records_[static_cast<std::size_t>(row)];
  // A side above INT_MAX would turn negative in the cast and fail the filter's least size.
  return QSize(static_cast<int>(std::min<std::uint32_t>(r.check.width, INT_MAX)),
               static_cast<int>(std::min<std::uint32_t>(r.check.height, INT_MAX)));
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const StreamRecord& r = records_[index.row()];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      if (column == kInput) return shownPath(inputName(inputOf(index.row())));
      return display(r, column);
    case kSortRole: {
      SortKey key = sortKey(index.row(), column);
      if (column == kName || column == kFoundIn) return QString::fromStdString(key.text);
      // The group is one digit, 0 to 2, so comparing these strings gives the same order as
      // comparing number and then text.
      if (column == kStatus) return QString::number(key.number) + QString::fromStdString(key.text);
      return QVariant::fromValue<qint64>(key.number);
    }
    case kInputRole:
      return inputOf(index.row());
    case kWholeRole:
      return wholeImage(r);
    case kSizeRole:
      return imageSize(index.row());
    case kDuplicateRole:
      return isDuplicate(index.row());
    case kThumbnailRole:
      return static_cast<int>(thumbnail(index.row()));
    case Qt::DecorationRole: {
      if (column != kName) return {};
      const Thumbnail kind = thumbnail(index.row());
      // thumbnail() has just found this pixmap, so find() does not return null.
      if (kind == Thumbnail::kImage) return *loader_.find(index.row());
      return placeholder(kind);
    }
    case Qt::ToolTipRole:
      switch (column) {
        case kOffset:
          return hex(r.offset);
        case kSize:
          return tr("%1 bytes").arg(r.length);
        case kName:
          return shownPath(filePath(index.row()));
        case kStatus:
          if (thumbnail(index.row()) == Thumbnail::kFailed) {
            return tr("%1; the image does not decode").arg(statusText(r));
          }
          return statusText(r);
        case kInnerSignature:
          return r.check.innerSignature >= 0 ? hex(r.check.innerSignature) : QVariant();
        case kFoundIn:
          return foundIn(r);
        case kInput:
          return shownPath(inputPath(inputOf(index.row())));
      }
      return {};
    case Qt::TextAlignmentRole:
      // Right-aligned, so that digits of equal worth stand under each other.
      if (column == kNumber || column == kOffset || column == kSize || column == kInnerSignature) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      }
      return {};
  }
  return {};
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole) {
    // The first click on a header sorts up, whatever the style's arrows suggest.
    return Qt::AscendingOrder;
  }
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  switch (section) {
    case kNumber:
      return tr("No.");
    case kName:
      return tr("Name");
    case kOffset:
      return tr("Offset");
    case kSize:
      return tr("Size");
    case kDimensions:
      return tr("W x H");
    case kStatus:
      return tr("Status");
    case kInnerSignature:
      return tr("Inner signature");
    case kFoundIn:
      return tr("Found in");
    case kInput:
      return tr("Input");
  }
  return {};
}

ResultsFilter::ResultsFilter(QObject* parent) : QAbstractProxyModel(parent) {}

void ResultsFilter::setSourceModel(QAbstractItemModel* model) {
  beginResetModel();
  // Without this the old model's signals would go on changing arrays that now belong to the new
  // one.
  if (sourceModel() != nullptr) disconnect(sourceModel(), nullptr, this, nullptr);
  QAbstractProxyModel::setSourceModel(model);
  model_ = qobject_cast<const ResultsModel*>(model);
  Q_ASSERT(model == nullptr || model_ != nullptr);
  if (model_ != nullptr) {
    // The model's reset is passed on as one of the filter's own: opened here, closed by
    // sourceReset() once the arrays are rebuilt.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this,
            &ResultsFilter::beginResetModel);
    connect(model_, &QAbstractItemModel::modelReset, this, &ResultsFilter::sourceReset);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &ResultsFilter::sourceRowsInserted);
    connect(model_, &QAbstractItemModel::dataChanged, this, &ResultsFilter::sourceDataChanged);
  }
  orderAll();
  endResetModel();
}

void ResultsFilter::sourceReset() {
  // The model's reset ends with no rows (ResultsModel::reset).
  orderAll();
  endResetModel();
}

// Rebuilds every array from the model and sends no signals, so it must run inside a reset. With
// four rows in the order 2, 0, 3, 1 and row 0 hidden, rows_ is 2, 3, 1 and proxyOf_ is -1, 2, 0,
// 1.
void ResultsFilter::orderAll() {
  keys_.clear();
  order_.clear();
  rows_.clear();
  proxyOf_.clear();
  if (model_ == nullptr) return;
  const int count = model_->rowCount();
  makeKeys(0);
  for (int row = 0; row < count; ++row) order_.push_back(row);
  if (sortColumn_ >= 0) {
    std::stable_sort(order_.begin(), order_.end(), [this](int a, int b) { return before(a, b); });
  }
  proxyOf_.assign(static_cast<std::size_t>(count), -1);
  for (int row : order_) {
    if (!accepts(row)) continue;
    proxyOf_[static_cast<std::size_t>(row)] = static_cast<int>(rows_.size());
    rows_.push_back(row);
  }
}

void ResultsFilter::setShow(Show show) {
  if (show == show_) return;
  show_ = show;
  refilter();
}

void ResultsFilter::setAtLeast(QSize size) {
  if (size == atLeast_) return;
  atLeast_ = size;
  refilter();
}

void ResultsFilter::setHideDuplicates(bool hide) {
  if (hide == hideDuplicates_) return;
  hideDuplicates_ = hide;
  refilter();
}

void ResultsFilter::setInput(int input) {
  if (input == input_) return;
  input_ = input;
  refilter();
}

bool ResultsFilter::accepts(int row) const {
  if (input_ >= 0 && model_->inputOf(row) != input_) return false;
  // Whole images pass where whole ones are asked for; any other choice than all takes those that
  // are not whole.
  if (show_ != Show::kAll && model_->isWhole(row) != (show_ == Show::kWhole)) return false;
  // A side of 0 asks for nothing. Once either is set, an image whose size is unknown, 0 x 0, is
  // hidden.
  if (atLeast_.width() > 0 || atLeast_.height() > 0) {
    const QSize size = model_->imageSize(row);
    if (size.width() < atLeast_.width() || size.height() < atLeast_.height()) return false;
  }
  return !hideDuplicates_ || !model_->isDuplicate(row);
}

// Compares by the keys of two model rows, which makeKeys() must have filled. Equal keys go by row,
// upwards in both directions: lengths 10, 30 and 10 in rows 0, 1 and 2 sort down as 1, 0, 2. So no
// two rows tie, and the order is the same however it is reached.
bool ResultsFilter::before(int a, int b) const {
  const ResultsModel::SortKey& x = keys_[static_cast<std::size_t>(a)];
  const ResultsModel::SortKey& y = keys_[static_cast<std::size_t>(b)];
  if (x.number != y.number) return (x.number < y.number) == (sortOrder_ == Qt::AscendingOrder);
  if (const int text = x.text.compare(y.text); text != 0) {
    return (text < 0) == (sortOrder_ == Qt::AscendingOrder);
  }
  return a < b;
}

// Keys are made once per row and column, as a sort compares each row many times and some keys are
// texts to build. Those before `from` must already be of this column.
void ResultsFilter::makeKeys(int from) {
  if (sortColumn_ < 0 || model_ == nullptr) {
    keys_.clear();
    return;
  }
  const int count = model_->rowCount();
  keys_.resize(static_cast<std::size_t>(count));
  for (int row = from; row < count; ++row) {
    keys_[static_cast<std::size_t>(row)] = model_->sortKey(row, sortColumn_);
  }
}

void ResultsFilter::sort(int column, Qt::SortOrder order) {
  if (model_ == nullptr || column >= ResultsModel::kColumns) return;
  if (column < 0) column = -1;
  // Without a sort column the direction means nothing, so a change of it alone is ignored.
  if (column == sortColumn_ && (column < 0 || order == sortOrder_)) return;
  const bool newKeys = column != sortColumn_;
  sortColumn_ = column;
  sortOrder_ = order;
  // Turning the direction round keeps the keys, since before() applies the direction.
  if (newKeys) makeKeys(0);
  std::vector<int> sorted(static_cast<std::size_t>(model_->rowCount()));
  for (std::size_t row = 0; row < sorted.size(); ++row) sorted[row] = static_cast<int>(row);
  if (column >= 0) {
    // A plain sort will do, as before() leaves no ties.
    std::sort(sorted.begin(), sorted.end(), [this](int a, int b) { return before(a, b); });
  }
  relayOut(std::move(sorted));
}

void ResultsFilter::refilter() {
  if (model_ == nullptr) return;
  // Filters do not touch the order, so nothing is sorted again.
  relayOut(order_);
}

// Takes the order by value: refilter() passes order_ itself, which is replaced below.
void ResultsFilter::relayOut(std::vector<int> order) {
  changeLayout([this, &order] {
    order_ = std::move(order);
    rows_.clear();
    // Rows that no longer pass must lose their old place.
    std::fill(proxyOf_.begin(), proxyOf_.end(), -1);
    for (int row : order_) {
      if (!accepts(row)) continue;
      proxyOf_[static_cast<std::size_t>(row)] = static_cast<int>(rows_.size());
      rows_.push_back(row);
    }
  });
}

// Runs `change`, which must leave rows_ and proxyOf_ matching, and carries the persistent indexes
// (a view's selection, its current row) over to where their model rows now are. An index on place
// 1, showing model row 7, moves to place 4 if row 7 does; if row 7 is now hidden, it becomes
// invalid.
void ResultsFilter::changeLayout(const std::function<void()>& change) {
  const QList<QPersistentModelIndex> parents;
  emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
  // Read after the signal, since views may make persistent indexes in answer to it.
  const QModelIndexList from = persistentIndexList();
  // Where each index was, as rows of the model, before rows_ changes.
  std::vector<int> sources;
  sources.reserve(static_cast<std::size_t>(from.size()));
  for (const QModelIndex& index : from)
    sources.push_back(rows_[static_cast<std::size_t>(index.row())]);
  change();
  QModelIndexList to;
  to.reserve(from.size());
  for (qsizetype k = 0; k < from.size(); ++k) {
    const int row = proxyOf_[static_cast<std::size_t>(sources[static_cast<std::size_t>(k)])];
    to << (row < 0 ? QModelIndex() : createIndex(row, from[k].column()));
  }
  changePersistentIndexList(from, to);
  emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

// Merges `added` into `sorted`, both already ordered by before(), and returns the first place that
// changed, so that the caller renumbers only from there.
std::size_t ResultsFilter::mergeInto(std::vector<int>& sorted,
                                     const std::vector<int>& added) const {
  // By a search for each row added, not a comparison for each row there: a batch of 100
  // among 200,000 rows costs 100 searches and the copying of plain integers.
  const auto less = [this](int a, int b) { return before(a, b); };
  std::vector<int> merged;
  merged.reserve(sorted.size() + added.size());
  std::size_t firstAt = sorted.size();
  auto from = sorted.cbegin();
  for (int row : added) {
    // As `added` is in order, each search starts where the last ended. Rows ranking 15 and 25
    // merged into 10, 20, 30 give 10, 15, 20, 25, 30, and the first place changed is 1.
    const auto at = std::upper_bound(from, sorted.cend(), row, less);
    merged.insert(merged.end(), from, at);
    firstAt = std::min(firstAt, merged.size());
    merged.push_back(row);
    from = at;
  }
  merged.insert(merged.end(), from, sorted.cend());
  sorted = std::move(merged);
  return firstAt;
}

void ResultsFilter::sourceRowsInserted(const QModelIndex& parent, int first, int last) {
  if (parent.isValid()) return;
  // The model appends only (ResultsModel::append).
  makeKeys(first);
  // `last` is inclusive. A new row has -1 until it is shown, and keeps it if filtered out.
  proxyOf_.resize(static_cast<std::size_t>(last) + 1, -1);
  std::vector<int> added;
  added.reserve(static_cast<std::size_t>(last - first + 1));
  for (int row = first; row <= last; ++row) added.push_back(row);
  // Unsorted, the new rows go at the end and can be told as a plain insertion. Sorted, they land
  // all over the list, so they are told as a change of layout.
  if (sortColumn_ < 0) {
    order_.insert(order_.end(), added.begin(), added.end());
    std::vector<int> shown;
    for (int row : added) {
      if (accepts(row)) shown.push_back(row);
    }
    // The hidden rows are in order_ all the same, where a later change of filter finds them.
    if (shown.empty()) return;
    const int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at + static_cast<int>(shown.size()) - 1);
    for (int row : shown) {
      proxyOf_[static_cast<std::size_t>(row)] = static_cast<int>(rows_.size());
      rows_.push_back(row);
    }
    endInsertRows();
    return;
  }
  std::sort(added.begin(), added.end(), [this](int a, int b) { return before(a, b); });
  // order_ takes every added row, shown or not, and so is merged before the filter is asked.
  mergeInto(order_, added);
  // Only the rows added are filtered: those shown stay shown, in the same order.
  std::vector<int> shown;
  for (int row : added) {
    if (accepts(row)) shown.push_back(row);
  }
  if (shown.empty()) return;
  // `shown` was picked from `added` in order, so it is sorted as mergeInto() needs. Places before
  // the first new row keep their numbers.
  changeLayout([this, &shown] {
    const std::size_t firstAt = mergeInto(rows_, shown);
    for (std::size_t at = firstAt; at < rows_.size(); ++at)
      proxyOf_[static_cast<std::size_t>(rows_[at])] = static_cast<int>(at);
  });
}

void ResultsFilter::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                      const QList<int>& roles) {
  // Rows that have become duplicates must go before the change is passed on, as the places sent
  // below are read from the new arrays. The sort keys are left as they are.
  if (hideDuplicates_ && (roles.isEmpty() || roles.contains(ResultsModel::kDuplicateRole))) {
    refilter();
  }
  if (rows_.empty()) return;
  // One row, as for a thumbnail that has come, is passed on at its own place, or not at all while
  // hidden.
  if (topLeft.row() == bottomRight.row()) {
    const int row = proxyOf_[static_cast<std::size_t>(topLeft.row())];
    if (row >= 0) {
      emit dataChanged(index(row, topLeft.column()), index(row, bottomRight.column()), roles);
    }
    return;
  }
  // Neighbouring rows of the model may lie anywhere here, so the whole list is told of the change.
  emit dataChanged(index(0, topLeft.column()),
                   index(static_cast<int>(rows_.size()) - 1, bottomRight.column()), roles);
}

QModelIndex ResultsFilter::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) {
    return {};
  }
  return createIndex(row, column);
}

QModelIndex ResultsFilter::parent(const QModelIndex&) const { return {}; }

// With no parents, the row and column alone make the index.
QModelIndex ResultsFilter::sibling(int row, int column, const QModelIndex&) const {
  return index(row, column);
}

int ResultsFilter::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultsFilter::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || model_ == nullptr ? 0 : ResultsModel::kColumns;
}

bool ResultsFilter::hasChildren(const QModelIndex& parent) const {
  // Asked of rows_ and not of the model, which has rows even where the filter hides them all.
  return !parent.isValid() && !rows_.empty();
}

QModelIndex ResultsFilter::mapToSource(const QModelIndex& proxy) const {
  // The row of another model's index would not be a place in rows_.
  if (!proxy.isValid() || proxy.model() != this || model_ == nullptr) return {};
  return model_->index(rows_[static_cast<std::size_t>(proxy.row())], proxy.column());
}

QModelIndex ResultsFilter::mapFromSource(const QModelIndex& source) const {
  // The model may have rows this filter has not been told of yet, when another listener hears of
  // an insertion first. A hidden row has no index either.
  if (!source.isValid() || source.row() >= static_cast<int>(proxyOf_.size())) return {};
  const int row = proxyOf_[static_cast<std::size_t>(source.row())];
  return row < 0 ? QModelIndex() : createIndex(row, source.column());
}

QVariant ResultsFilter::headerData(int section, Qt::Orientation orientation, int role) const {
  // Columns are the model's own, so their headers need no mapping and stay even when no row is
  // shown. Row headers come from the base class, which numbers the places shown and not the
  // model's rows.
  if (orientation == Qt::Horizontal && model_ != nullptr) {
    return model_->headerData(section, orientation, role);
  }
  return QAbstractItemModel::headerData(section, orientation, role);
}
