#include "ui/results/results_model.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <climits>

#include "extract/stream_listing.h"
#include "ui/form/path_label.h"
#include "ui/results/written_file.h"

namespace {

using extract::PngCheck;
using extract::StreamRecord;

bool isWhole(const StreamRecord& record) { return record.check.status == PngCheck::Status::kWhole; }

QString dimensions(const StreamRecord& record) {
  if (record.check.width == 0 || record.check.height == 0) return {};
  return QString::number(record.check.width) + " x " + QString::number(record.check.height);
}

// "file", or the compressed stream the image came from, as the listing says it.
QString foundIn(const StreamRecord& record) {
  return QString::fromStdString(extract::shownText(extract::foundInText(record)));
}

QString hex(std::int64_t value) { return "0x" + QString::number(value, 16).toUpper(); }

// A thumbnail-sized frame with a sign of what stands in for the image.
QPixmap drawPlaceholder(QSize box, ResultsModel::Thumbnail kind) {
  using Thumbnail = ResultsModel::Thumbnail;
  QPixmap pixmap(box);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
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
    case Thumbnail::kLoading:
    case Thumbnail::kImage:
      break;
  }
  return pixmap;
}

}  // namespace

ResultsModel::ResultsModel(QSize thumbnailBox, std::int64_t cacheBytes, QObject* parent)
    : QAbstractTableModel(parent), loader_(thumbnailBox, cacheBytes) {
  for (int k = 0; k <= static_cast<int>(Thumbnail::kNotWritten); ++k) {
    placeholders_.push_back(drawPlaceholder(loader_.box(), static_cast<Thumbnail>(k)));
  }
  connect(&loader_, &ThumbnailLoader::ready, this, [this](int row) {
    if (row >= rowCount()) return;
    const QModelIndex at = index(row, kName);
    emit dataChanged(at, at, {Qt::DecorationRole, kThumbnailRole});
  });
}

void ResultsModel::reset(const QString& folder, const QString& input) {
  beginResetModel();
  records_.clear();
  inputs_ = {Input{input, folder}};
  inputOf_.clear();
  brokenHidingImages_ = 0;
  duplicate_.clear();
  byLength_.clear();
  markedUpTo_ = 0;
  loader_.clear();
  endResetModel();
}

void ResultsModel::nextInput(const QString& input, const QString& folder) {
  inputs_.push_back({input, folder});
}

QString ResultsModel::inputName(int input) const {
  return QFileInfo(inputs_[input].path).fileName();
}

void ResultsModel::append(std::vector<StreamRecord> records) {
  if (records.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(records.size()) - 1);
  inputOf_.resize(inputOf_.size() + records.size(), inputCount() - 1);
  for (const StreamRecord& r : records) {
    brokenHidingImages_ += r.skipped.empty() && !isWhole(r) && r.check.innerSignature >= 0;
  }
  if (records_.empty()) {
    records_ = std::move(records);
  } else {
    records_.insert(records_.end(), std::make_move_iterator(records.begin()),
                    std::make_move_iterator(records.end()));
  }
  // Told before the filter sees the rows.
  if (findingDuplicates_) markDuplicates(first);
  endInsertRows();
}

void ResultsModel::findDuplicates(bool on) {
  if (on == findingDuplicates_) return;
  findingDuplicates_ = on;
  if (!on) return;
  markDuplicates(markedUpTo_);
  if (rowCount() > 0)
    emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1), {kDuplicateRole});
}

QByteArray ResultsModel::digestOf(int row) const {
  const StreamRecord& r = records_[row];
  WrittenFile file;
  if (!file.open(filePath(row).toStdString(), r.length)) return {};
  QCryptographicHash hash(QCryptographicHash::Blake2b_256);
  std::vector<char> buffer(1 << 16);
  for (std::int64_t at = 0; at < r.length;) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(r.length - at, static_cast<std::int64_t>(buffer.size())));
    if (file.readAt(at, buffer.data(), want) != want) return {};
    hash.addData(QByteArrayView(buffer.data(), static_cast<qsizetype>(want)));
    at += static_cast<std::int64_t>(want);
  }
  return hash.result();
}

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
      duplicate_[row] = !digest.isEmpty() && std::find(same.digests.begin(), same.digests.end(),
                                                       digest) != same.digests.end();
      same.rows.push_back(row);
      same.digests.push_back(digest);
    } else {
      same.rows.push_back(row);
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

QString ResultsModel::statusText(const StreamRecord& record) {
  if (!record.skipped.empty()) return QString::fromStdString(record.skipped);
  return QString::fromStdString(extract::statusText(record.check));
}

QString ResultsModel::listingLine(int row) const {
  return QString::fromStdString(extract::listingLine(records_[row]));
}

ResultsModel::Thumbnail ResultsModel::thumbnail(int row) const {
  const StreamRecord& r = records_[row];
  if (!r.skipped.empty()) return Thumbnail::kNotWritten;
  if (!isWhole(r)) return Thumbnail::kBroken;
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
      if (row < 0 || row >= rowCount() || thumbnail(row) != Thumbnail::kLoading) continue;
      list.push_back({row, filePath(row), records_[row].length});
    }
    return list;
  };
  loader_.want(jobs(rows), jobs(ahead));
}

const QPixmap& ResultsModel::placeholder(Thumbnail kind) const {
  return placeholders_[static_cast<std::size_t>(kind)];
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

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

QVariant ResultsModel::sortKey(const StreamRecord& r, int column) const {
  switch (column) {
    case kNumber:
      return QVariant::fromValue<qint64>(r.number);
    case kName:
      return QString::fromStdString(r.name);
    case kOffset:
      return QVariant::fromValue<qint64>(r.offset);
    case kSize:
      return QVariant::fromValue<qint64>(r.length);
    case kDimensions:
      return QVariant::fromValue<qint64>(static_cast<qint64>(r.check.width) * r.check.height);
    case kStatus:
      // Whole first, then broken, then skipped; alike ones by their text.
      return QString::number(!r.skipped.empty() ? 2 : isWhole(r) ? 0 : 1) + statusText(r);
    case kInnerSignature:
      return QVariant::fromValue<qint64>(r.check.innerSignature);
    case kFoundIn:
      return foundIn(r);
  }
  return {};
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const StreamRecord& r = records_[index.row()];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      if (column == kInput) return shownPath(inputName(inputOf(index.row())));
      return display(r, column);
    case kSortRole:
      // The inputs by the order they ran in.
      if (column == kInput) return inputOf(index.row());
      return sortKey(r, column);
    case kInputRole:
      return inputOf(index.row());
    case kWholeRole:
      return isWhole(r);
    case kSizeRole:
      return QSize(static_cast<int>(std::min<std::uint32_t>(r.check.width, INT_MAX)),
                   static_cast<int>(std::min<std::uint32_t>(r.check.height, INT_MAX)));
    case kDuplicateRole:
      return isDuplicate(index.row());
    case kThumbnailRole:
      return static_cast<int>(thumbnail(index.row()));
    case Qt::DecorationRole: {
      if (column != kName) return {};
      const Thumbnail kind = thumbnail(index.row());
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

ResultsFilter::ResultsFilter(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortRole(ResultsModel::kSortRole);
}

void ResultsFilter::setShow(Show show) {
  if (show == show_) return;
  show_ = show;
  invalidateRowsFilter();
}

void ResultsFilter::setAtLeast(QSize size) {
  if (size == atLeast_) return;
  atLeast_ = size;
  invalidateRowsFilter();
}

void ResultsFilter::setHideDuplicates(bool hide) {
  if (hide == hideDuplicates_) return;
  hideDuplicates_ = hide;
  invalidateRowsFilter();
}

void ResultsFilter::setInput(int input) {
  if (input == input_) return;
  input_ = input;
  invalidateRowsFilter();
}

bool ResultsFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QModelIndex row = sourceModel()->index(sourceRow, 0, sourceParent);
  if (input_ >= 0 && row.data(ResultsModel::kInputRole).toInt() != input_) return false;
  if (show_ != Show::kAll &&
      row.data(ResultsModel::kWholeRole).toBool() != (show_ == Show::kWhole)) {
    return false;
  }
  if (atLeast_.width() > 0 || atLeast_.height() > 0) {
    const QSize size = row.data(ResultsModel::kSizeRole).toSize();
    if (size.width() < atLeast_.width() || size.height() < atLeast_.height()) return false;
  }
  return !hideDuplicates_ || !row.data(ResultsModel::kDuplicateRole).toBool();
}

bool ResultsFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QPartialOrdering order =
      QVariant::compare(left.data(ResultsModel::kSortRole), right.data(ResultsModel::kSortRole));
  if (order == QPartialOrdering::Less) return true;
  if (order == QPartialOrdering::Greater) return false;
  return left.row() < right.row();
}
