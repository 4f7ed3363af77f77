#include "ui/results/results_model.h"

#include <QDir>
#include <QLocale>
#include <QMetaObject>
#include <QPainter>
#include <QPen>

#include "extract/stream_listing.h"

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
  return QString::fromStdString(extract::foundInText(record));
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
      painter.drawText(frame.adjusted(0, 0, 0, -4), Qt::AlignHCenter | Qt::AlignBottom, "broken");
      break;
    }
    case Thumbnail::kFailed:
      painter.setPen(QColor(200, 40, 40));
      painter.drawText(frame, Qt::AlignCenter, "does not\ndecode");
      break;
    case Thumbnail::kTooLarge:
      painter.setPen(QColor(90, 90, 90));
      painter.drawText(frame, Qt::AlignCenter, "too large\nto preview");
      break;
    case Thumbnail::kNotWritten:
      painter.setPen(QColor(90, 90, 90));
      painter.drawText(frame, Qt::AlignCenter, "not written");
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
  connect(&loader_, &ThumbnailLoader::ready, this, [this](int row) {
    if (row >= rowCount()) return;
    const QModelIndex at = index(row, kName);
    emit dataChanged(at, at, {Qt::DecorationRole, kThumbnailRole});
  });
}

void ResultsModel::reset(const QString& folder) {
  beginResetModel();
  records_.clear();
  folder_ = folder;
  loader_.clear();
  wanted_.clear();
  endResetModel();
}

void ResultsModel::append(std::vector<StreamRecord> records) {
  if (records.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(records.size()) - 1);
  if (records_.empty()) {
    records_ = std::move(records);
  } else {
    records_.insert(records_.end(), std::make_move_iterator(records.begin()),
                    std::make_move_iterator(records.end()));
  }
  endInsertRows();
}

QString ResultsModel::filePath(int row) const {
  const StreamRecord& r = records_[row];
  if (!r.skipped.empty() || r.name.empty()) return {};
  return QDir(folder_).filePath(QString::fromStdString(r.name));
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
  // The record has no interlace method nor tRNS: the decode counts again from the file's.
  if (tooLargeToDecode({r.check.width, r.check.height, r.check.bitDepth, r.check.colourType})) {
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

void ResultsModel::askFor(int row) const {
  wanted_.append(row);
  if (wantQueued_) return;
  wantQueued_ = true;
  // Once the paint that asked is over, so that one call names every row in view.
  QMetaObject::invokeMethod(
      const_cast<ResultsModel*>(this),
      [this] {
        wantQueued_ = false;
        QList<int> rows;
        rows.swap(wanted_);
        if (!rows.isEmpty()) emit const_cast<ResultsModel*>(this)->thumbnailsWanted(rows);
      },
      Qt::QueuedConnection);
}

const QPixmap& ResultsModel::placeholder(Thumbnail kind) const {
  if (placeholders_.empty()) {
    for (int k = 0; k <= static_cast<int>(Thumbnail::kNotWritten); ++k) {
      placeholders_.push_back(drawPlaceholder(loader_.box(), static_cast<Thumbnail>(k)));
    }
  }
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
      return QString::fromStdString(r.name);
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
      return display(r, column);
    case kSortRole:
      return sortKey(r, column);
    case kWholeRole:
      return isWhole(r);
    case kThumbnailRole:
      return static_cast<int>(thumbnail(index.row()));
    case Qt::DecorationRole: {
      if (column != kName) return {};
      const Thumbnail kind = thumbnail(index.row());
      if (kind == Thumbnail::kImage) return *loader_.find(index.row());
      if (kind == Thumbnail::kLoading) askFor(index.row());
      return placeholder(kind);
    }
    case Qt::ToolTipRole:
      switch (column) {
        case kOffset:
          return hex(r.offset);
        case kSize:
          return QString::number(r.length) + " bytes";
        case kName:
          return QDir::toNativeSeparators(filePath(index.row()));
        case kStatus:
          if (thumbnail(index.row()) == Thumbnail::kFailed) {
            return statusText(r) + "; the image does not decode";
          }
          return statusText(r);
        case kInnerSignature:
          return r.check.innerSignature >= 0 ? hex(r.check.innerSignature) : QVariant();
        case kFoundIn:
          return foundIn(r);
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
      return "No.";
    case kName:
      return "Name";
    case kOffset:
      return "Offset";
    case kSize:
      return "Size";
    case kDimensions:
      return "W x H";
    case kStatus:
      return "Status";
    case kInnerSignature:
      return "Inner signature";
    case kFoundIn:
      return "Found in";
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

bool ResultsFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (show_ == Show::kAll) return true;
  const bool whole =
      sourceModel()->index(sourceRow, 0, sourceParent).data(ResultsModel::kWholeRole).toBool();
  return whole == (show_ == Show::kWhole);
}

bool ResultsFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QPartialOrdering order =
      QVariant::compare(left.data(ResultsModel::kSortRole), right.data(ResultsModel::kSortRole));
  if (order == QPartialOrdering::Less) return true;
  if (order == QPartialOrdering::Greater) return false;
  return left.row() < right.row();
}
