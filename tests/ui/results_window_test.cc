// The Results window as a person meets it: the records of a run in the grid and the table,
// the filter, sorting, opening files and the folder through fake dialogs, copying rows,
// thumbnails decoded for the rows in view only, and images that cannot be shown.
#include "ui/results/results_window.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QtEndian>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "fake_file_layer.h"
#include "fifo.h"
#include "program_fixture.h"
#include "reference_png.h"
#include "temp_folder.h"
#include "ui/form/path_label.h"
#include "ui/results/export_files.h"
#include "ui/results/preview_pane.h"
#include "ui/results/thumbnail_grid.h"

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QUrl& url, std::ostream* out) { *out << url.toString().toStdString(); }

namespace {

using extract::PngCheck;
using extract::StreamRecord;
using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;
using Thumbnail = ResultsModel::Thumbnail;

// Decodes the file at `path` as the Results window does: by its name, in its folder opened
// through the system's file layer.
DecodedThumbnail decodeAt(const QString& path, std::int64_t length, QSize box,
                          std::int64_t maxBytes = kMaxDecodeBytes) {
  const QFileInfo file(path);
  const auto folder = extract::systemFileLayer().openFolder(file.absolutePath().toStdString());
  return decodeThumbnail(*folder, file.fileName().toStdString(), length, box, maxBytes);
}

const std::string kFixtures = FIXTURES;

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

std::string be32(std::uint32_t v) {
  std::string out(4, '\0');
  qToBigEndian(v, out.data());
  return out;
}

std::string chunk(const std::string& type, const std::string& data) {
  return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A PNG file of `width` x `height` 8-bit grey pixels whose data holds only its first `rows`
// rows, so that an image of any size costs a few bytes: a header-only probe reads its size,
// and a decoder that goes further finds the data short.
std::string pngOfSize(std::uint32_t width, std::uint32_t height, std::uint32_t rows = 1) {
  const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x00\x00\x00\x00", 5);
  const QByteArray packed = qCompress(QByteArray(static_cast<int>((width + 1) * rows), '\0'));
  const std::string idat(packed.constData() + 4, static_cast<std::size_t>(packed.size() - 4));
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", "");
}

// A PNG file whose IHDR gives `width` x `height` pixels of `bitDepth`-bit samples of
// `colourType`, and whose data is a few rows of zeros: enough to be read as that image's
// header, short of its pixels.
std::string pngWithHeader(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType) {
  const std::string ihdr =
      be32(width) + be32(height) + char(bitDepth) + char(colourType) + std::string(3, '\0');
  const QByteArray packed = qCompress(QByteArray(4096, '\0'));
  const std::string idat(packed.constData() + 4, static_cast<std::size_t>(packed.size() - 4));
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", "");
}

StreamRecord whole(std::int64_t number, std::int64_t offset, std::int64_t length,
                   std::uint32_t width, std::uint32_t height) {
  StreamRecord r;
  r.number = number;
  r.name = QString::asprintf("%06lld.png", static_cast<long long>(number)).toStdString();
  r.offset = offset;
  r.length = length;
  r.check.status = PngCheck::Status::kWhole;
  r.check.width = width;
  r.check.height = height;
  return r;
}

// A paint device that draws nothing and keeps each text drawn on it, as it was handed to the
// painter: what a cell shows, cut or whole.
class TextRecorder final : public QPaintDevice {
 public:
  QPaintEngine* paintEngine() const override { return &engine_; }
  QString texts() const { return engine_.texts; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
      case PdmHeight:
        return 4000;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
      default:
        return QPaintDevice::metric(metric);
    }
  }

 private:
  struct Engine final : QPaintEngine {
    Engine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts += item.text(); }
    Type type() const override { return User; }
    QString texts;
  };
  mutable Engine engine_;
};

// The text the table's cell at `row`, `column` shows at the column's width, drawn by the
// table's own delegate.
QString shownText(QTableView& table, int row, int column) {
  const QModelIndex index = table.model()->index(row, column);
  QStyleOptionViewItem option;
  option.initFrom(&table);
  option.font = table.font();
  option.fontMetrics = QFontMetrics(table.font());
  option.widget = &table;
  option.rect = table.visualRect(index);
  TextRecorder device;
  QPainter painter(&device);
  table.itemDelegateForIndex(index)->paint(&painter, option, index);
  painter.end();
  return device.texts();
}

// A run of four streams: two whole images, one broken, and one skipped as the same as the
// first. In record order their offsets and their sizes are in neither order.
struct FoundRun {
  TempFolder folder;
  std::vector<StreamRecord> records;

  FoundRun() {
    const std::string red = readFile(kFixtures + "/red16.png");
    const std::string gradient = readFile(kFixtures + "/gradient40x24.png");
    records.push_back(whole(1, 5000, gradient.size(), 40, 24));
    writeFile(folder.file("000001.png"), gradient);
    StreamRecord broken = whole(2, 100, 3000, 16, 16);
    broken.check.status = PngCheck::Status::kBroken;
    broken.check.breakOffset = 3100;
    broken.check.breakReason = "IEND missing";
    broken.check.innerSignature = 220;
    broken.check.ihdrHeld = true;  // its chain broke after IHDR
    records.push_back(broken);
    writeFile(folder.file("000002.png"), red.substr(0, 100));
    records.push_back(whole(3, 900, red.size(), 16, 16));
    writeFile(folder.file("000003.png"), red);
    StreamRecord same = whole(0, 7000, gradient.size(), 40, 24);
    same.name = "000004.png";
    same.skipped = "same as 000001.png";
    records.push_back(same);
  }
  QString path() const { return QString::fromStdString(folder.path()); }
  QString file(const char* name) const { return QString::fromStdString(folder.file(name)); }
};

class ResultsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale::c());  // sizes read "2.9 KiB" whatever the machine's locale
    window = std::make_unique<ResultsWindow>(dialogs, extract::systemFileLayer(), narrowFont());
  }
  void TearDown() override {
    window.reset();
    QLocale::setDefault(locale_);
  }

  void showWith(const FoundRun& run) {
    window->startRun(run.path());
    window->add(run.records);
    window->showAndRaise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // What the view shown lists, in its order: one column's text of each row.
  QStringList column(int column) {
    QStringList texts;
    const ResultsFilter& rows = window->filter();
    for (int row = 0; row < rows.rowCount(); ++row)
      texts << rows.index(row, column).data().toString();
    return texts;
  }
  Thumbnail thumbnailOf(int sourceRow) { return window->model().thumbnail(sourceRow); }
  // Waits until no thumbnail is being decoded, answering events meanwhile.
  bool thumbnailsSettle() {
    return QTest::qWaitFor([this] { return window->model().thumbnails().pending() == 0; });
  }
  // Waits until every row (all in view) shows its thumbnail or a placeholder for good.
  bool thumbnailsShown() {
    return QTest::qWaitFor([this] {
      for (int row = 0; row < window->model().rowCount(); ++row) {
        if (thumbnailOf(row) == Thumbnail::kLoading) return false;
      }
      return true;
    });
  }

  template <typename Control = QWidget>
  Control& in(const char* name) {
    return child<Control>(*window, name);
  }

  FakeDialogs dialogs;
  std::unique_ptr<ResultsWindow> window;

 private:
  const QLocale locale_;
};

TEST_F(ResultsWindowTest, ListsTheRunInBothViews) {
  FoundRun run;
  EXPECT_EQ(window->objectName(), "results");
  EXPECT_EQ(window->windowTitle(), "Kestro Resource Delver - Results");
  EXPECT_EQ(in<QLabel>("count").text(), "No run yet.");
  showWith(run);
  EXPECT_FALSE(window->isModal());
  EXPECT_EQ(window->windowModality(), Qt::NonModal);
  EXPECT_EQ(in<QLabel>("count").text(), "4 of 4 shown, in " + QDir::toNativeSeparators(run.path()));

  // The grid first: a thumbnail and the name of each stream.
  auto& grid = in<ThumbnailGrid>("grid");
  EXPECT_TRUE(grid.isVisible());
  ASSERT_TRUE(thumbnailsShown());
  // Cells of one size in reading order: the four side by side on the first line.
  for (int row = 1; row < 4; ++row) {
    const QRect before = grid.visualRect(grid.model()->index(row - 1, grid.modelColumn()));
    const QRect rect = grid.visualRect(grid.model()->index(row, grid.modelColumn()));
    EXPECT_EQ(rect.top(), before.top());
    EXPECT_EQ(rect.left(), before.right() + 1 + 4);
    EXPECT_EQ(rect.size(), before.size());
  }
  EXPECT_EQ(grid.model()->rowCount(), 4);
  QStringList names;
  for (int row = 0; row < 4; ++row) {
    names << grid.model()->index(row, grid.modelColumn()).data().toString();
  }
  EXPECT_EQ(names, QStringList({"000001.png", "000002.png", "000003.png", "000004.png"}));
  EXPECT_EQ(thumbnailOf(0), Thumbnail::kImage);
  EXPECT_EQ(thumbnailOf(1), Thumbnail::kBroken);
  EXPECT_EQ(thumbnailOf(2), Thumbnail::kImage);
  EXPECT_EQ(thumbnailOf(3), Thumbnail::kNotWritten);
  // Decoded scaled to fit the thumbnail's box, never enlarged.
  const QModelIndex first = window->model().index(0, ResultsModel::kName);
  EXPECT_EQ(first.data(Qt::DecorationRole).value<QPixmap>().size(), QSize(40, 24));

  // The table: the listing's columns; a run of one input hides the Input column.
  QTest::mouseClick(&in<QToolButton>("tableButton"), Qt::LeftButton);
  auto& table = in<QTableView>("table");
  EXPECT_TRUE(table.isVisible());
  EXPECT_FALSE(grid.isVisible());
  EXPECT_EQ(window->view(), ResultsWindow::View::kTable);
  QStringList headers;
  for (int c = 0; c < table.model()->columnCount(); ++c) {
    if (!table.isColumnHidden(c))
      headers << table.model()->headerData(c, Qt::Horizontal).toString();
  }
  EXPECT_EQ(headers, QStringList({"No.", "Name", "Offset", "Size", "W x H", "Status",
                                  "Inner signature", "Found in"}));
  QStringList rows;
  for (int row = 0; row < 4; ++row) {
    QStringList cells;
    for (int c = 0; c < ResultsModel::kColumns; ++c) {
      if (!table.isColumnHidden(c)) cells << table.model()->index(row, c).data().toString();
    }
    rows << cells.join(" | ");
  }
  EXPECT_EQ(
      rows,
      QStringList({
          "1 | 000001.png | 5000 | 235 bytes | 40 x 24 | whole |  | file",
          "2 | 000002.png | 100 | 2.9 KiB | 16 x 16 | broken at 3100: IEND missing | 220 | file",
          "3 | 000003.png | 900 | 160 bytes | 16 x 16 | whole |  | file",
          " | 000004.png | 7000 | 235 bytes | 40 x 24 | same as 000001.png |  | file",
      }));
  EXPECT_EQ(table.model()->index(0, ResultsModel::kOffset).data(Qt::ToolTipRole).toString(),
            "0x1388");
  EXPECT_EQ(table.model()->index(1, ResultsModel::kSize).data(Qt::ToolTipRole).toString(),
            "3000 bytes");
  QTest::mouseClick(&in<QToolButton>("gridButton"), Qt::LeftButton);
  EXPECT_TRUE(grid.isVisible());
}

// Rows come in batches while the run goes on, and the line above follows them.
TEST_F(ResultsWindowTest, FollowsARunAsItsStreamsCome) {
  FoundRun run;
  window->startRun(run.path());
  window->showAndRaise();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_EQ(in<QLabel>("count").text(), "0 of 0 shown, in " + QDir::toNativeSeparators(run.path()));
  window->add({run.records[0], run.records[1]});
  EXPECT_EQ(column(ResultsModel::kName), QStringList({"000001.png", "000002.png"}));
  window->add({});
  window->add({run.records[2], run.records[3]});
  EXPECT_EQ(column(ResultsModel::kName).size(), 4);
  EXPECT_TRUE(in<QLabel>("count").text().startsWith("4 of 4 shown"));
  ASSERT_TRUE(thumbnailsShown());
  EXPECT_EQ(thumbnailOf(2), Thumbnail::kImage);
}

// Rows that come while the table is sorted and filtered take their places among those shown
// (rows alike in the key in the order they came, either way), the filtered out stay hidden,
// and the row in hand stays in hand.
TEST_F(ResultsWindowTest, RowsComingWhileSortedTakeTheirPlaces) {
  std::vector<StreamRecord> records;
  for (int i = 1; i <= 60; ++i) {
    // Sizes that repeat, and widths of which a third are under the filter's 20.
    records.push_back(whole(i, (i * 7919) % 1000, 100 * ((i * 37) % 11), 10 + (i * 13) % 30, 24));
  }
  const struct {
    int column;
    Qt::SortOrder order;
  } cases[] = {{ResultsModel::kSize, Qt::AscendingOrder},
               {ResultsModel::kSize, Qt::DescendingOrder},
               {ResultsModel::kOffset, Qt::AscendingOrder},
               {ResultsModel::kName, Qt::DescendingOrder}};
  TempFolder folder;
  window->setView(ResultsWindow::View::kTable);
  window->showAndRaise();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto& table = in<QTableView>("table");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.column << " " << c.order);
    window->startRun(QString::fromStdString(folder.path()));
    in<QSpinBox>("minWidth").setValue(0);
    window->filter().sort(-1);
    table.sortByColumn(c.column, c.order);
    window->add({records.begin(), records.begin() + 5});
    in<QSpinBox>("minWidth").setValue(20);
    const QModelIndex held = table.model()->index(1, ResultsModel::kName);
    table.setCurrentIndex(held);
    const QString heldName = held.data().toString();
    for (std::size_t at = 5; at < records.size(); at += 7) {
      window->add({records.begin() + at, records.begin() + std::min(records.size(), at + 7)});
      EXPECT_EQ(table.currentIndex().data().toString(), heldName);
    }
    // Each row of the model maps to where it is shown, as a thumbnail's change is told.
    const ResultsFilter& filter = window->filter();
    for (int row = 0; row < window->model().rowCount(); ++row) {
      const QModelIndex shownAt = filter.mapFromSource(window->model().index(row, 0));
      EXPECT_EQ(shownAt.isValid(), records[static_cast<std::size_t>(row)].check.width >= 20);
      if (shownAt.isValid()) {
        EXPECT_EQ(filter.sourceRow(shownAt.row()), row);
      }
    }
    // What sorting them all at once, the arrival breaking ties, shows.
    std::vector<StreamRecord> shown;
    std::copy_if(records.begin(), records.end(), std::back_inserter(shown),
                 [](const StreamRecord& r) { return r.check.width >= 20; });
    const auto key = [&c](const StreamRecord& r) {
      return c.column == ResultsModel::kSize     ? r.length
             : c.column == ResultsModel::kOffset ? r.offset
                                                 : 0;
    };
    std::stable_sort(shown.begin(), shown.end(), [&](const StreamRecord& a, const StreamRecord& b) {
      if (c.column == ResultsModel::kName) return a.name > b.name;
      return c.order == Qt::AscendingOrder ? key(a) < key(b) : key(a) > key(b);
    });
    QStringList expected;
    for (const StreamRecord& r : shown) expected << QString::fromStdString(r.name);
    EXPECT_EQ(column(ResultsModel::kName), expected);
    EXPECT_TRUE(
        in<QLabel>("count").text().startsWith(QString("%1 of 60 shown").arg(expected.size())))
        << in<QLabel>("count").text().toStdString();
  }
}

TEST_F(ResultsWindowTest, FilterShowsAllWholeOrTheRest) {
  FoundRun run;
  showWith(run);
  auto& filter = in<QComboBox>("filter");
  const struct {
    const char* show;
    QStringList names;
  } cases[] = {
      {"Whole", {"000001.png", "000003.png", "000004.png"}},
      {"Not whole", {"000002.png"}},
      {"All", {"000001.png", "000002.png", "000003.png", "000004.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.show);
    filter.setCurrentText(c.show);
    EXPECT_EQ(column(ResultsModel::kName), c.names);
    EXPECT_TRUE(
        in<QLabel>("count").text().startsWith(QString("%1 of 4 shown").arg(c.names.size())));
  }
}

// An iOS image is a whole one of its own kind: its status says so, "Whole" shows it, and its
// thumbnail is decoded.
TEST_F(ResultsWindowTest, ShowsAnIosImageAsWhole) {
  TempFolder folder;
  const testing_support::Bytes ios =
      testing_support::iosPngImage(3, 2, std::vector<std::uint32_t>(6, 0x2040ff80));
  writeFile(folder.file("000001.png"), std::string(ios.begin(), ios.end()));
  StreamRecord record = whole(1, 0, static_cast<std::int64_t>(ios.size()), 3, 2);
  record.check.ios = true;
  window->startRun(QString::fromStdString(folder.path()));
  window->add({record});
  window->showAndRaise();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  in<QComboBox>("filter").setCurrentText("Whole");
  EXPECT_EQ(column(ResultsModel::kStatus), QStringList({"whole (iOS)"}));
  ASSERT_TRUE(thumbnailsShown());
  EXPECT_EQ(thumbnailOf(0), Thumbnail::kImage);
  in<QComboBox>("filter").setCurrentText("Not whole");
  EXPECT_EQ(column(ResultsModel::kStatus), QStringList());
}

// "at least W x H" hides the images smaller either way (and streams without a header);
// "Hide duplicates" hides a file whose bytes equal an earlier one's, and what the run skipped
// as the same; the filters combine with Show.
TEST_F(ResultsWindowTest, FiltersBySizeAndDuplicates) {
  FoundRun run;
  const std::string gradient = readFile(kFixtures + "/gradient40x24.png");
  writeFile(run.folder.file("000005.png"), gradient);
  run.records.push_back(whole(5, 8000, gradient.size(), 40, 24));
  // As long as the gradient, other bytes.
  std::string other = gradient;
  other[other.size() / 2] ^= 1;
  writeFile(run.folder.file("000006.png"), other);
  run.records.push_back(whole(6, 9000, other.size(), 40, 24));
  showWith(run);
  auto& width = in<QSpinBox>("minWidth");
  auto& height = in<QSpinBox>("minHeight");
  auto& duplicates = in<QCheckBox>("hideDuplicates");
  width.setValue(20);
  height.setValue(20);
  EXPECT_EQ(column(ResultsModel::kName),
            QStringList({"000001.png", "000004.png", "000005.png", "000006.png"}));
  height.setValue(30);
  EXPECT_EQ(column(ResultsModel::kName), QStringList());
  width.setValue(0);
  height.setValue(0);
  duplicates.setChecked(true);
  EXPECT_EQ(column(ResultsModel::kName),
            QStringList({"000001.png", "000002.png", "000003.png", "000006.png"}));
  EXPECT_TRUE(in<QLabel>("count").text().startsWith("4 of 6 shown"));
  in<QComboBox>("filter").setCurrentText("Not whole");
  EXPECT_EQ(column(ResultsModel::kName), QStringList({"000002.png"}));
  in<QComboBox>("filter").setCurrentText("All");
  // Rows that come later are told as they come.
  writeFile(run.folder.file("000007.png"), other);
  window->add({whole(7, 9500, other.size(), 40, 24)});
  EXPECT_EQ(column(ResultsModel::kName).size(), 4);
  duplicates.setChecked(false);
  EXPECT_EQ(column(ResultsModel::kName).size(), 7);
}

// At first the window is as large as five lines of thumbnails and the preview need, which a
// screen of 1280 x 800 holds (with room for a title bar and a panel of 64 in all); its size and
// split are kept for the next window.
TEST_F(ResultsWindowTest, OpensShowingFiveLinesAndKeepsItsSizeAndSplit) {
  FoundRun run;
  showWith(run);
  EXPECT_LE(window->width(), 1280);
  EXPECT_LE(window->height(), 800 - 64);
  auto& grid = in<ThumbnailGrid>("grid");
  EXPECT_GE(grid.viewport()->height(), 5 * grid.gridSize().height());
  EXPECT_GE(grid.columns(), 5);
  EXPECT_GE(window->preview().width(), 3 * grid.gridSize().width());

  auto& split = in<QSplitter>("split");
  window->resize(700, 500);
  split.setSizes({500, 200});
  QApplication::processEvents();
  const QList<int> sizes = split.sizes();
  window->close();
  window = std::make_unique<ResultsWindow>(dialogs, extract::systemFileLayer(), narrowFont());
  showWith(run);
  EXPECT_EQ(window->size(), QSize(700, 500));
  EXPECT_EQ(in<QSplitter>("split").sizes(), sizes);
}

// The count names every filter that is on, and carries it into the next run told; "Show All"
// clears them all and goes.
TEST_F(ResultsWindowTest, TellsTheFiltersOnAndShowAllClearsThem) {
  FoundRun run;
  showWith(run);
  auto& count = in<QLabel>("count");
  auto& showAll = in<QPushButton>("showAll");
  EXPECT_TRUE(count.text().startsWith("4 of 4 shown, in ")) << count.text().toStdString();
  EXPECT_FALSE(showAll.isVisible());
  in<QSpinBox>("minWidth").setValue(20);
  in<QSpinBox>("minHeight").setValue(20);
  EXPECT_TRUE(count.text().startsWith("2 of 4 shown: at least 20 x 20, in "))
      << count.text().toStdString();
  EXPECT_TRUE(showAll.isVisible());
  in<QCheckBox>("hideDuplicates").setChecked(true);
  in<QComboBox>("filter").setCurrentText("Whole");
  EXPECT_TRUE(count.text().startsWith("1 of 4 shown: whole, at least 20 x 20, no duplicates"))
      << count.text().toStdString();
  // A new run keeps the filters, and says so.
  window->startRun(run.path());
  window->add(run.records);
  EXPECT_TRUE(count.text().startsWith("1 of 4 shown: whole, at least 20 x 20, no duplicates"))
      << count.text().toStdString();
  QTest::mouseClick(&showAll, Qt::LeftButton);
  EXPECT_TRUE(count.text().startsWith("4 of 4 shown, in ")) << count.text().toStdString();
  EXPECT_FALSE(showAll.isVisible());
  EXPECT_EQ(in<QComboBox>("filter").currentText(), "All");
  EXPECT_EQ(in<QSpinBox>("minWidth").value(), 0);
  EXPECT_EQ(in<QSpinBox>("minHeight").value(), 0);
  EXPECT_FALSE(in<QCheckBox>("hideDuplicates").isChecked());

  // One input shown alone is a filter too.
  TempFolder second;
  window->nextInput("b.bin", QString::fromStdString(second.path()));
  in<QComboBox>("inputFilter").setCurrentIndex(2);
  EXPECT_TRUE(count.text().startsWith("0 of 4 shown: b.bin alone, in "))
      << count.text().toStdString();
  QTest::mouseClick(&showAll, Qt::LeftButton);
  EXPECT_EQ(in<QComboBox>("inputFilter").currentIndex(), 0);
  EXPECT_TRUE(count.text().startsWith("4 of 4 shown, from 2 inputs")) << count.text().toStdString();
}

// A click on a header sorts by it, a second click the other way; numbers sort as numbers.
TEST_F(ResultsWindowTest, SortsByOffsetAndBySize) {
  FoundRun run;
  showWith(run);
  window->setView(ResultsWindow::View::kTable);
  auto& table = in<QTableView>("table");
  QHeaderView* header = table.horizontalHeader();
  const auto click = [&](int section) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
  };
  const struct {
    int section;
    QStringList ascending;
  } cases[] = {
      {ResultsModel::kOffset, {"000002.png", "000003.png", "000001.png", "000004.png"}},
      // 160 bytes, then the two of 235 in the order they came (the other way round when
      // descending), then 3000.
      {ResultsModel::kSize, {"000003.png", "000001.png", "000004.png", "000002.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    click(c.section);
    EXPECT_EQ(column(ResultsModel::kName), c.ascending);
    click(c.section);
    QStringList descending = column(ResultsModel::kName);
    EXPECT_EQ(descending.first(), c.ascending.last());
    EXPECT_EQ(descending.last(), c.ascending.first());
  }
}

// The Details view's columns follow their texts: Size and W x H show their longest whole,
// Status is as wide as its longest text and no wider, and Found in shows a long text cut in
// its middle, the whole of it in the tooltip, at a width that leaves room for the others.
// The window keeps its width.
TEST_F(ResultsWindowTest, DetailsColumnsFitTheirTexts) {
  TempFolder folder;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));  // "1,005 bytes"
  const QString longFoundIn =
      "zip entry share/icons/hicolor/scalable/apps/a-rather-long-application-name/"
      "another-folder/and-yet-another/icon-of-the-application.png at 0x1F3A0 > gzip at 0x20";
  StreamRecord large = whole(2, 500, 1005, 100000, 2147483647);
  large.foundIn = longFoundIn.toStdString();
  StreamRecord same = whole(0, 2000, 160, 16, 16);
  same.name = "000003.png";
  same.skipped = "same as 000001.png";
  QFont desktop("DejaVu Sans");
  desktop.setPointSize(10);
  for (const QFont& font : {narrowFont(), desktop}) {
    SCOPED_TRACE(font.family().toStdString());
    window = std::make_unique<ResultsWindow>(dialogs, extract::systemFileLayer(), font);
    window->startRun(QString::fromStdString(folder.path()));
    window->setView(ResultsWindow::View::kTable);
    window->showAndRaise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const int windowWidth = window->width();
    // In two batches, the longest texts in the first.
    window->add({whole(1, 0, 160, 16, 16), large});
    window->add({same});
    QApplication::processEvents();
    EXPECT_EQ(window->width(), windowWidth);

    auto& table = in<QTableView>("table");
    const QFontMetrics metrics(table.font());
    const struct {
      int row, column;
      QString text;
    } shownWhole[] = {
        {0, ResultsModel::kSize, "160 bytes"},
        {1, ResultsModel::kSize, "1,005 bytes"},
        {1, ResultsModel::kDimensions, "100000 x 2147483647"},
        {0, ResultsModel::kStatus, "whole"},
        {2, ResultsModel::kStatus, "same as 000001.png"},
        {0, ResultsModel::kFoundIn, "file"},
    };
    for (const auto& c : shownWhole) {
      SCOPED_TRACE(c.text.toStdString());
      ASSERT_EQ(table.model()->index(c.row, c.column).data().toString(), c.text);
      EXPECT_EQ(shownText(table, c.row, c.column).toStdString(), c.text.toStdString());
    }
    EXPECT_LE(table.columnWidth(ResultsModel::kStatus),
              std::max(table.horizontalHeader()->sectionSizeHint(ResultsModel::kStatus),
                       metrics.horizontalAdvance("same as 000001.png") + 16));

    // Found in: the start and the end of the long text, with its middle left out.
    const QString cut = shownText(table, 1, ResultsModel::kFoundIn);
    const int gap = cut.indexOf(QChar(0x2026));
    ASSERT_GT(gap, 10) << cut.toStdString();
    EXPECT_LT(gap, cut.size() - 10) << cut.toStdString();
    EXPECT_TRUE(longFoundIn.startsWith(cut.left(gap))) << cut.toStdString();
    EXPECT_TRUE(longFoundIn.endsWith(cut.mid(gap + 1))) << cut.toStdString();
    EXPECT_LT(table.columnWidth(ResultsModel::kFoundIn),
              metrics.horizontalAdvance(longFoundIn) / 2);
    EXPECT_EQ(table.model()->index(1, ResultsModel::kFoundIn).data(Qt::ToolTipRole).toString(),
              longFoundIn);
  }
}

// The columns only widen as rows come, never narrow within a run; a new run fits them
// afresh, except a column sized by hand, which keeps its width.
TEST_F(ResultsWindowTest, DetailsColumnsWidenAsRowsComeUntilSizedByHand) {
  TempFolder folder;
  window->startRun(QString::fromStdString(folder.path()));
  window->setView(ResultsWindow::View::kTable);
  window->showAndRaise();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto& table = in<QTableView>("table");
  QHeaderView* header = table.horizontalHeader();
  const auto width = [&](int column) { return table.columnWidth(column); };
  const auto broken = [](std::int64_t number, const char* reason) {
    StreamRecord r = whole(number, 0, 160, 16, 16);
    r.check.status = PngCheck::Status::kBroken;
    r.check.breakOffset = 123456789;
    r.check.breakReason = reason;
    return r;
  };

  window->add({whole(1, 0, 5, 16, 16)});
  const int sizeAtFirst = width(ResultsModel::kSize);
  window->add({whole(2, 0, 1'048'000, 16, 16)});
  const int sizeWide = width(ResultsModel::kSize);
  EXPECT_GT(sizeWide, sizeAtFirst);
  EXPECT_EQ(shownText(table, 1, ResultsModel::kSize).toStdString(), "1023.4 KiB");
  window->add({whole(3, 0, 160, 16, 16)});
  EXPECT_EQ(width(ResultsModel::kSize), sizeWide);

  // Status narrowed by hand, its handle dragged: a longer status no longer widens it, while
  // W x H still follows its texts.
  const int statusAtFirst = width(ResultsModel::kStatus);
  const int edge = header->sectionViewportPosition(ResultsModel::kStatus) + statusAtFirst - 1;
  const int middle = header->height() / 2;
  QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, middle));
  QTest::mouseMove(header->viewport(), QPoint(edge - 5, middle));
  QTest::mouseMove(header->viewport(), QPoint(edge - 10, middle));
  QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge - 10, middle));
  const int statusByHand = width(ResultsModel::kStatus);
  ASSERT_LT(statusByHand, statusAtFirst);
  const int dimensionsAtFirst = width(ResultsModel::kDimensions);
  window->add({broken(4, "length past the end"), whole(5, 0, 160, 100000, 100000)});
  EXPECT_EQ(width(ResultsModel::kStatus), statusByHand);
  EXPECT_GT(width(ResultsModel::kDimensions), dimensionsAtFirst);
  EXPECT_EQ(shownText(table, 4, ResultsModel::kDimensions).toStdString(), "100000 x 100000");

  // A new run of short texts: Size fits them again; Status keeps the width set by hand.
  window->startRun(QString::fromStdString(folder.path()));
  window->add({whole(1, 0, 5, 16, 16)});
  EXPECT_EQ(width(ResultsModel::kSize), sizeAtFirst);
  EXPECT_EQ(width(ResultsModel::kDimensions), dimensionsAtFirst);
  EXPECT_EQ(width(ResultsModel::kStatus), statusByHand);
}

// The window goes whichever view it showed last: the one shown is the last of its views to
// go, and the events of its going reach the window while the other is gone.
TEST_F(ResultsWindowTest, GoesAfterEitherViewWasShownLast) {
  FoundRun run;
  for (const auto last : {ResultsWindow::View::kGrid, ResultsWindow::View::kTable}) {
    window = std::make_unique<ResultsWindow>(dialogs, extract::systemFileLayer(), narrowFont());
    showWith(run);
    window->setView(last == ResultsWindow::View::kGrid ? ResultsWindow::View::kTable
                                                       : ResultsWindow::View::kGrid);
    QApplication::processEvents();
    window->setView(last);
    QApplication::processEvents();
    window.reset();
  }
}

// A held Enter or Space opens its row once, whatever its repeats, and a row opened is not
// opened again within a second (two double clicks, Enter pressed again).
TEST_F(ResultsWindowTest, AHeldKeyOpensARowOnce) {
  FoundRun run;
  showWith(run);
  for (const auto view : {ResultsWindow::View::kGrid, ResultsWindow::View::kTable}) {
    window->setView(view);
    QAbstractItemView& shown = window->currentView();
    const int column = view == ResultsWindow::View::kGrid ? int(ResultsModel::kName) : 0;
    shown.setFocus();
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Space)}) {
      dialogs.openedUrls.clear();
      shown.setCurrentIndex(shown.model()->index(key == Qt::Key_Space ? 0 : 2, column));
      QTest::sendKeyEvent(QTest::KeyAction::Press, &shown, Qt::Key(key), QChar(), {});
      for (int repeat = 0; repeat < 14; ++repeat) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&shown, &press);
      }
      QTest::sendKeyEvent(QTest::KeyAction::Release, &shown, Qt::Key(key), QChar(), {});
      QTest::keyClick(&shown, Qt::Key(key));  // again at once
      EXPECT_EQ(dialogs.openedUrls.size(), 1);
    }
    dialogs.openedUrls.clear();
    const QPoint at = shown.visualRect(shown.model()->index(1, column)).center();
    QTest::mouseDClick(shown.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(shown.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(dialogs.openedUrls, QList<QUrl>({QUrl::fromLocalFile(run.file("000002.png"))}));
  }
}

// Enter and a double-click open the row's file; a row with no file opens nothing; the button
// opens the folder.
TEST_F(ResultsWindowTest, OpensARowAndTheFolderOnTheDesktop) {
  FoundRun run;
  showWith(run);
  for (const auto view : {ResultsWindow::View::kGrid, ResultsWindow::View::kTable}) {
    window->setView(view);
    dialogs.openedUrls.clear();
    QAbstractItemView& shown = window->currentView();
    const int column = view == ResultsWindow::View::kGrid ? int(ResultsModel::kName) : 0;
    shown.setFocus();
    shown.setCurrentIndex(shown.model()->index(2, column));
    QTest::keyClick(&shown, Qt::Key_Return);
    const QModelIndex first = shown.model()->index(0, column);
    const QPoint at = shown.visualRect(first).center();
    // A double-click comes after the press and release of its first click.
    QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(shown.viewport(), Qt::LeftButton, {}, at);
    shown.setCurrentIndex(shown.model()->index(3, column));  // skipped: no file
    QTest::keyClick(&shown, Qt::Key_Return);
    EXPECT_EQ(dialogs.openedUrls, QList<QUrl>({QUrl::fromLocalFile(run.file("000003.png")),
                                               QUrl::fromLocalFile(run.file("000001.png"))}));
  }
  dialogs.openedUrls.clear();
  auto& button = in<QPushButton>("openFolder");
  EXPECT_TRUE(button.isEnabled());
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(dialogs.openedUrls, QList<QUrl>({QUrl::fromLocalFile(run.path())}));
}

// Selecting an image shows it beside the list, fitted to the pane, with what its header says;
// 1:1 and the wheel zoom it; a broken stream shows why there is no image; Space opens it.
// Zoomed in, the preview's pixels stay pixels and the checkerboard behind them keeps its
// squares of 8 pixels, whatever the zoom.
TEST_F(ResultsWindowTest, PreviewZoomedInKeepsPixelsAndTheCheckerboard) {
  FoundRun run;
  // 4 x 4 pixels of RGBA: the left two columns transparent, the right two opaque white.
  std::string rows;
  for (int y = 0; y < 4; ++y) {
    rows += '\0';
    rows += std::string(8, '\0') + std::string(8, '\xFF');
  }
  const QByteArray packed = qCompress(QByteArray(rows.data(), static_cast<int>(rows.size())));
  const std::string idat(packed.constData() + 4, static_cast<std::size_t>(packed.size() - 4));
  const std::string png =
      "\x89PNG\r\n\x1a\n" +
      chunk("IHDR", be32(4) + be32(4) + std::string("\x08\x06\x00\x00\x00", 5)) +
      chunk("IDAT", idat) + chunk("IEND", "");
  StreamRecord clear = whole(5, 20000, png.size(), 4, 4);
  clear.check.bitDepth = 8;
  clear.check.colourType = 6;
  writeFile(run.folder.file(clear.name), png);
  run.records.push_back(clear);
  showWith(run);
  PreviewPane& preview = window->preview();
  auto& grid = in<ThumbnailGrid>("grid");
  grid.setCurrentIndex(grid.model()->index(4, ResultsModel::kName));
  QTest::mouseClick(&in<QToolButton>("actualSize"), Qt::LeftButton);
  for (const double zoom : {4.0, 4.0}) {
    preview.zoomBy(zoom);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.settled(); }, 40000));
    const int side = preview.shownSize().width();
    const QImage shown = in<QWidget>("previewImage").grab().toImage();
    ASSERT_GE(shown.width(), 16);
    // Transparent: squares of 8 pixels, light and dark in turn.
    EXPECT_EQ(shown.pixelColor(1, 1), shown.pixelColor(7, 7)) << side;
    EXPECT_NE(shown.pixelColor(1, 1), shown.pixelColor(9, 1)) << side;
    EXPECT_NE(shown.pixelColor(1, 1), shown.pixelColor(1, 9)) << side;
    // The white half white to its edge: no blend with its transparent neighbours.
    EXPECT_EQ(shown.pixelColor(side / 2, side / 2), QColor(Qt::white)) << side;
    EXPECT_EQ(shown.pixelColor(side - 1, 0), QColor(Qt::white)) << side;
  }
}

TEST_F(ResultsWindowTest, PreviewsTheSelectedImage) {
  FoundRun run;
  run.records[0].check.bitDepth = 8;
  run.records[0].check.colourType = 6;
  // 4000 x 3000 pixels of black: too large to decode whole within a decode's bound.
  const std::string large = pngOfSize(4000, 3000, 3000);
  StreamRecord big = whole(5, 20000, large.size(), 4000, 3000);
  writeFile(run.folder.file(big.name), large);
  run.records.push_back(big);
  showWith(run);
  PreviewPane& preview = window->preview();
  auto& grid = in<ThumbnailGrid>("grid");
  EXPECT_TRUE(preview.isVisible());
  // Long enough for the sanitizers' builds.
  const auto settled = [&] { return QTest::qWaitFor([&] { return preview.settled(); }, 40000); };

  grid.setCurrentIndex(grid.model()->index(0, ResultsModel::kName));
  ASSERT_TRUE(settled());
  EXPECT_EQ(preview.infoText(), "40 x 24 pixels, 8-bit RGBA\nOffset 5000 (0x1388)\nwhole");
  EXPECT_TRUE(preview.fitting());
  const QSize room = in<QScrollArea>("previewArea").viewport()->size();
  EXPECT_EQ(preview.shownSize(), QSize(40, 24).scaled(room, Qt::KeepAspectRatio));
  EXPECT_EQ(preview.decoded().size(), QSize(40, 24));
  // The gradient is opaque as decoded.
  EXPECT_EQ(preview.decoded().pixelColor(20, 12).alpha(), 255);

  QTest::mouseClick(&in<QToolButton>("actualSize"), Qt::LeftButton);
  EXPECT_FALSE(preview.fitting());
  EXPECT_EQ(preview.shownSize(), QSize(40, 24));
  QWheelEvent up(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(in<QScrollArea>("previewArea").viewport(), &up);
  EXPECT_EQ(preview.shownSize(), QSize(50, 30));
  EXPECT_EQ(in<QLabel>("zoom").text(), "125%");
  QTest::mouseClick(&in<QToolButton>("zoomToFit"), Qt::LeftButton);
  EXPECT_TRUE(preview.fitting());

  grid.setCurrentIndex(grid.model()->index(1, ResultsModel::kName));
  EXPECT_TRUE(preview.decoded().isNull());
  EXPECT_TRUE(preview.shownSize().isEmpty());
  EXPECT_TRUE(preview.infoText().endsWith("broken at 3100: IEND missing"));

  // At 1:1 the large image is drawn at its size from a decode that fits the bound.
  grid.setCurrentIndex(grid.model()->index(4, ResultsModel::kName));
  QTest::mouseClick(&in<QToolButton>("actualSize"), Qt::LeftButton);
  ASSERT_TRUE(settled());
  EXPECT_EQ(preview.shownSize(), QSize(4000, 3000));
  ASSERT_FALSE(preview.decoded().isNull());
  EXPECT_LT(preview.decoded().width(), 4000);
  EXPECT_LE(preview.decoded().sizeInBytes(), kMaxDecodeBytes);
  EXPECT_EQ(preview.decoded().pixelColor(10, 10), QColor(Qt::black));

  dialogs.openedUrls.clear();
  grid.setFocus();
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_EQ(dialogs.openedUrls, QList<QUrl>({QUrl::fromLocalFile(run.file("000005.png"))}));
}

// Export Selected copies the selected files into the folder picked, under their names or
// numbered from 1 in the list's order. A file and a link planted under the names are
// replaced as names: the link's target is never written.
TEST_F(ResultsWindowTest, ExportsTheSelectedFiles) {
  FoundRun run;
  showWith(run);
  TempFolder target;
  writeFile(target.file("000001.png"), "planted");
  TempFolder outside;
  writeFile(outside.file("kept.txt"), "not to be written");
#ifdef _WIN32
  // The C++ library makes no links on Windows: a second planted file stands in.
  writeFile(target.file("000002.png"), "planted");
#else
  std::filesystem::create_symlink(outside.file("kept.txt"), target.file("000002.png"));
#endif
  auto& grid = in<ThumbnailGrid>("grid");
  grid.setFocus();
  // The third row (000003.png), then the first: in the list's order, 1 and 3; the fourth
  // (skipped) has no file.
  for (int row : {2, 0, 3}) {
    grid.selectionModel()->select(grid.model()->index(row, ResultsModel::kName),
                                  QItemSelectionModel::Select);
  }
  in<QCheckBox>("renumber").setChecked(true);
  dialogs.answers.push_back(QString::fromStdString(target.path()));
  QTest::keyClick(&grid, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(dialogs.fileMode, QFileDialog::Directory);
  // The first export starts in the Pictures folder (the home folder where there is none).
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  EXPECT_EQ(dialogs.openedIn,
            QDir(QFileInfo(pictures).isDir() ? pictures : QDir::homePath()).absolutePath());
  const QString targetPath = QDir(QString::fromStdString(target.path())).absolutePath();
  EXPECT_EQ(
      dialogs.results,
      QStringList(
          {QString("2 PNG Files exported into %1.").arg(QDir::toNativeSeparators(targetPath))}));
  EXPECT_EQ(readFile(target.file("000001.png")), readFile(run.folder.file("000001.png")));
  EXPECT_FALSE(std::filesystem::is_symlink(target.file("000002.png")));
  EXPECT_EQ(readFile(target.file("000002.png")), readFile(run.folder.file("000003.png")));
  EXPECT_EQ(readFile(outside.file("kept.txt")), "not to be written");

  // Under the run's names, by the button.
  TempFolder second;
  in<QCheckBox>("renumber").setChecked(false);
  dialogs.answers.push_back(QString::fromStdString(second.path()));
  dialogs.pressShowFiles = true;
  QTest::mouseClick(&in<QPushButton>("exportSelected"), Qt::LeftButton);
  // The next starts where the last went; the result's Show Files opens where they went.
  EXPECT_EQ(dialogs.openedIn, targetPath);
  const QString secondPath = QDir(QString::fromStdString(second.path())).absolutePath();
  EXPECT_EQ(dialogs.results.last(),
            QString("2 PNG Files exported into %1.").arg(QDir::toNativeSeparators(secondPath)));
  EXPECT_EQ(dialogs.showFilesEnabled.last(), true);
  ASSERT_FALSE(dialogs.openedUrls.isEmpty());
  EXPECT_EQ(dialogs.openedUrls.last(), QUrl::fromLocalFile(QString::fromStdString(second.path())));
  EXPECT_EQ(readFile(second.file("000001.png")), readFile(run.folder.file("000001.png")));
  EXPECT_EQ(readFile(second.file("000003.png")), readFile(run.folder.file("000003.png")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(second.path()),
                          std::filesystem::directory_iterator()),
            2);
}

// The run's own folder is refused, whatever the numbering, and a full disk gives the error
// box; neither writes over a run's file.
TEST_F(ResultsWindowTest, ExportRefusesTheRunsFolderAndReportsAFullDisk) {
  FoundRun run;
  showWith(run);
  auto& grid = in<ThumbnailGrid>("grid");
  grid.selectionModel()->select(grid.model()->index(2, ResultsModel::kName),
                                QItemSelectionModel::Select);
  in<QCheckBox>("renumber").setChecked(true);
  const std::string before = readFile(run.folder.file("000001.png"));
  dialogs.answers.push_back(run.path());
  window->exportSelected();
  EXPECT_EQ(dialogs.errors, QStringList({"The files are not exported into the run's own folder."}));
  EXPECT_EQ(readFile(run.folder.file("000001.png")), before);
  EXPECT_TRUE(dialogs.results.isEmpty());

  // The window given a layer writes through it.
  testing_support::FakeFileLayer full;
  full.failOn("write", 0, ENOSPC);
  window = std::make_unique<ResultsWindow>(dialogs, full, narrowFont());
  showWith(run);
  // What the run wrote is read back through the layer too.
  const std::string written = readFile(run.folder.file("000003.png"));
  full.files[run.folder.file("000003.png")] =
      testing_support::Bytes(written.begin(), written.end());
  auto& again = in<ThumbnailGrid>("grid");
  again.selectionModel()->select(again.model()->index(2, ResultsModel::kName),
                                 QItemSelectionModel::Select);
  dialogs.answers.push_back("/elsewhere");
  window->exportSelected();
  EXPECT_EQ(dialogs.errors.size(), 2);
  EXPECT_TRUE(dialogs.errors.last().startsWith("I/O error 28"))
      << dialogs.errors.last().toStdString();
  EXPECT_TRUE(dialogs.results.isEmpty());
}

// What is exported is read back by name in the run's folder, as it was written: a link
// under the name, a file of another length or none at all is passed over, and nothing is
// made for it.
TEST(ExportFiles, PassesOverWhatIsNoLongerAsWritten) {
  testing_support::FakeFileLayer layer;
  layer.files["run/000001.png"] = {1, 2, 3};
  layer.files["run/000002.png"] = {1, 2, 3, 4};
  layer.files["run/000003.png"] = {1, 2, 3};
  layer.links["run/000003.png"] = "run/000001.png";
  const ExportResult result = exportFiles(layer, "out", "run",
                                          {{"000001.png", 3, "a.png"},
                                           {"000002.png", 3, "b.png"},
                                           {"000003.png", 3, "c.png"},
                                           {"000004.png", 3, "d.png"}});
  EXPECT_EQ(result.written, 1);
  EXPECT_EQ(result.passedOver, 3);
  EXPECT_EQ(layer.files["out/a.png"], testing_support::Bytes({1, 2, 3}));
  for (const char* name : {"out/b.png", "out/c.png", "out/d.png"}) {
    EXPECT_EQ(layer.files.count(name), 0u) << name;
  }
  EXPECT_NE(std::find(layer.readBackCalls.begin(), layer.readBackCalls.end(),
                      "openWritten run/000002.png"),
            layer.readBackCalls.end());
}

TEST(ExportFiles, RenumbersAsTheRunNamed) {
  const struct {
    const char* name;
    std::int64_t number, renumbered;
    const char* expected;
  } cases[] = {
      {"000012.png", 12, 1, "000001.png"},       {"img_12.png", 12, 3, "img_3.png"},
      {"img_012.png", 12, 1234, "img_1234.png"}, {"x_99.png", 99, 100, "x_100.png"},
      {"2024_07.png", 7, 2, "2024_02.png"},      {"odd.png", 4, 2, "odd2.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(renumberedName(c.name, c.number, c.renumbered), c.expected) << c.name;
  }
}

// Where the desktop has no program to open a file or the folder, a box says so.
TEST_F(ResultsWindowTest, SaysSoWhenTheDesktopCannotOpen) {
  FoundRun run;
  showWith(run);
  dialogs.openSucceeds = false;
  QTest::mouseClick(&in<QPushButton>("openFolder"), Qt::LeftButton);
  window->openRow(window->filter().index(0, 0));
  EXPECT_EQ(dialogs.errors,
            QStringList({"No program of the desktop could open " +
                             QDir::toNativeSeparators(run.path()) + ".",
                         "No program of the desktop could open " +
                             QDir::toNativeSeparators(run.file("000001.png")) + "."}));
}

// The list has the focus as the window opens, so that End goes to its last row; a folder too
// long for the top line is elided in its middle, the count whole, and Open Folder not run into.
TEST_F(ResultsWindowTest, OpensWithTheListInFocusAndTheFolderElided) {
  FoundRun run;
  std::string deep = run.folder.path();
  for (int i = 0; i < 6; ++i) {
    deep += "/a_rather_long_folder_name_" + std::to_string(i);
    std::filesystem::create_directory(deep);
  }
  const QString folder = QString::fromStdString(deep);
  window->resize(520, 300);
  window->startRun(folder);
  window->add(run.records);
  window->showAndRaise();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto& grid = in<ThumbnailGrid>("grid");
  EXPECT_EQ(window->focusWidget(), &grid);
  QTest::keyClick(&grid, Qt::Key_End);
  EXPECT_EQ(grid.currentIndex().row(), 3);
  EXPECT_EQ(in<QComboBox>("filter").currentText(), "All");

  auto& count = in<PathLabel>("count");
  const QString native = QDir::toNativeSeparators(folder);
  EXPECT_EQ(count.text(), "4 of 4 shown, in " + native);
  EXPECT_EQ(count.toolTip(), native);
  const QString shown = count.shownText();
  EXPECT_TRUE(shown.startsWith("4 of 4 shown, in " + native.left(3))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("name_5")) << shown.toStdString();
  EXPECT_LE(count.fontMetrics().horizontalAdvance(shown), count.contentsRect().width());
  EXPECT_LT(count.geometry().right(), in<QPushButton>("openFolder").geometry().left());
  // The window holds its folder open, and Windows deletes a folder held open only once it
  // is let go: a parent of it then cannot be emptied. The window goes before the folders.
  window.reset();
}

// Ctrl+C copies the selected rows of the view shown, in its order, as lines of the command
// line's listing.
TEST_F(ResultsWindowTest, CopiesSelectedRowsAsTabSeparatedListing) {
  FoundRun run;
  showWith(run);
  const QString second = "2\t000002.png\t100\t3000\t16\t16\tbroken at 3100: IEND missing\t220\t-\n";
  const QString fourth = "-\t-\t7000\t235\t40\t24\twhole\t-\tsame as 000001.png\n";
  for (const auto view : {ResultsWindow::View::kGrid, ResultsWindow::View::kTable}) {
    window->setView(view);
    QAbstractItemView& shown = window->currentView();
    const int column = view == ResultsWindow::View::kGrid ? int(ResultsModel::kName) : 0;
    QGuiApplication::clipboard()->clear();
    shown.setFocus();
    shown.selectionModel()->select(shown.model()->index(3, column),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    shown.selectionModel()->select(shown.model()->index(1, column),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(&shown, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), second + fourth);
  }
  // Sorted by offset descending, the fourth row comes first.
  window->filter().sort(ResultsModel::kOffset, Qt::DescendingOrder);
  QTableView& table = in<QTableView>("table");
  table.selectionModel()->select(table.model()->index(0, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  table.selectionModel()->select(table.model()->index(3, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), fourth + second);
}

// Files that do not decode, and images too large to decode for a thumbnail, show their
// placeholders; the window goes on.
TEST_F(ResultsWindowTest, ImagesThatCannotBeShownGetPlaceholders) {
  FoundRun run;
  // Whole by its chunks, yet the data is no deflate stream.
  writeFile(run.folder.file("000005.png"),
            "\x89PNG\r\n\x1a\n" +
                chunk("IHDR", be32(8) + be32(8) + std::string("\x08\x00\x00\x00\x00", 5)) +
                chunk("IDAT", "not deflate at all") + chunk("IEND", ""));
  run.records.push_back(whole(5, 9000, 60, 8, 8));
  // 70,000 x 70,000 pixels in a few bytes: refused from the record's size, and from the
  // file's header when the record has none.
  const std::string huge = pngOfSize(70'000, 70'000);
  writeFile(run.folder.file("000006.png"), huge);
  writeFile(run.folder.file("000007.png"), huge);
  run.records.push_back(whole(6, 9100, huge.size(), 70'000, 70'000));
  run.records.push_back(whole(7, 9200, huge.size(), 0, 0));
  // A file gone since the run.
  run.records.push_back(whole(8, 9300, 100, 8, 8));
  showWith(run);
  ASSERT_TRUE(thumbnailsShown());
  EXPECT_EQ(thumbnailOf(4), Thumbnail::kFailed);
  EXPECT_EQ(thumbnailOf(5), Thumbnail::kTooLarge);
  EXPECT_EQ(thumbnailOf(6), Thumbnail::kTooLarge);
  EXPECT_EQ(thumbnailOf(7), Thumbnail::kFailed);
  for (int row = 4; row < 8; ++row) {
    EXPECT_FALSE(window->model()
                     .index(row, ResultsModel::kName)
                     .data(Qt::DecorationRole)
                     .value<QPixmap>()
                     .isNull());
  }
  EXPECT_EQ(window->model().index(4, ResultsModel::kStatus).data(Qt::ToolTipRole).toString(),
            "whole; the image does not decode");
  EXPECT_TRUE(window->isVisible());
}

// A white icon and a black one both show in the grid: each thumbnail is drawn on a
// checkerboard, so that an icon's cell differs from that of a fully transparent image.
TEST_F(ResultsWindowTest, WhiteAndBlackIconsBothShow) {
  FoundRun run;
  run.records.clear();
  const struct {
    const char* name;
    QColor colour;
  } icons[] = {{"transparent", Qt::transparent}, {"white", Qt::white}, {"black", Qt::black}};
  for (const auto& icon : icons) {
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 6; y < 18; ++y) {
      for (int x = 6; x < 18; ++x) image.setPixelColor(x, y, icon.colour);
    }
    const auto number = static_cast<std::int64_t>(run.records.size()) + 1;
    StreamRecord r = whole(number, number * 1000, 0, 24, 24);
    const QString path = QString::fromStdString(run.folder.file(r.name));
    ASSERT_TRUE(image.save(path, "png"));
    r.length = QFileInfo(path).size();
    run.records.push_back(r);
  }
  showWith(run);
  ASSERT_TRUE(thumbnailsShown());
  auto& grid = in<ThumbnailGrid>("grid");
  grid.clearSelection();
  grid.setCurrentIndex({});
  QApplication::processEvents();
  const QImage shown = grid.viewport()->grab().toImage();
  // The thumbnail's part of each cell, above its name.
  const auto cell = [&](int row) {
    const QRect rect = grid.visualRect(grid.model()->index(row, ResultsModel::kName));
    return shown.copy(QRect(rect.topLeft() * shown.devicePixelRatio(),
                            QSize(rect.width(), 80) * shown.devicePixelRatio()));
  };
  const QImage empty = cell(0);
  for (int row = 1; row < 3; ++row) {
    SCOPED_TRACE(icons[row].name);
    const QImage icon = cell(row);
    ASSERT_EQ(icon.size(), empty.size());
    int differing = 0;
    for (int y = 0; y < icon.height(); ++y) {
      for (int x = 0; x < icon.width(); ++x) {
        const QColor a = icon.pixelColor(x, y), b = empty.pixelColor(x, y);
        differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                         std::abs(a.blue() - b.blue()) >
                     60;
      }
    }
    // The icon's 12 x 12 pixels stand out from what is behind them.
    EXPECT_GE(differing, 12 * 12);
  }
}

// A thumbnail is decoded from what the run wrote and nothing else: not a FIFO put under the
// name (whose open would wait for a writer, holding a decoding thread and the program), not
// through a link, and not a file of another length. The others load all the same.
TEST_F(ResultsWindowTest, ReadsOnlyWhatTheRunWrote) {
  FoundRun run;
  const std::string gradient = readFile(kFixtures + "/gradient40x24.png");
  run.records.clear();
  const struct {
    const char* what;
    std::int64_t length;  // as the record has it
    Thumbnail thumbnail;
  } cases[] = {
      {"the file written", static_cast<std::int64_t>(gradient.size()), Thumbnail::kImage},
      {"a FIFO", static_cast<std::int64_t>(gradient.size()), Thumbnail::kFailed},
      {"a link to the file written", static_cast<std::int64_t>(gradient.size()),
       Thumbnail::kFailed},
      {"a byte longer than written", static_cast<std::int64_t>(gradient.size()) - 1,
       Thumbnail::kFailed},
      {"a byte shorter than written", static_cast<std::int64_t>(gradient.size()) + 1,
       Thumbnail::kFailed},
      {"the file written, after them", static_cast<std::int64_t>(gradient.size()),
       Thumbnail::kImage},
  };
  for (const auto& c : cases) {
    const auto number = static_cast<std::int64_t>(run.records.size()) + 1;
    run.records.push_back(whole(number, number * 1000, c.length, 40, 24));
  }
  const auto file = [&](int row) { return run.folder.file(run.records[row].name); };
  for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
    std::filesystem::remove(file(row));
  }
  writeFile(file(0), gradient);
  Fifo fifo(file(1));
#ifdef _WIN32
  // The C++ library makes no links on Windows: a folder, no regular file either, stands in.
  std::filesystem::create_directory(file(2));
#else
  std::filesystem::create_symlink(run.records[0].name, file(2));
#endif
  writeFile(file(3), gradient);
  writeFile(file(4), gradient);
  writeFile(file(5), gradient);

  showWith(run);
  EXPECT_TRUE(thumbnailsShown());
  fifo.letReaderGo();
  for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
    SCOPED_TRACE(cases[row].what);
    EXPECT_EQ(thumbnailOf(row), cases[row].thumbnail);
  }
}

// Every image up to 65,535 pixels a side is decoded, whatever its bit depth and channels,
// judged from the record before anything is read and from the file's own header when the
// record has none; past that it is not. (These hold only a few rows of data, and are found
// short of the rest.)
TEST_F(ResultsWindowTest, DecodesEveryImageUpToItsLongestSide) {
  FoundRun run;
  run.records.clear();
  const struct {
    std::uint32_t width, height;
    int bitDepth, colourType;
    bool recorded;  // the record has the header; else only the file does
    Thumbnail thumbnail;
  } cases[] = {
      {65536, 16, 16, 6, true, Thumbnail::kTooLarge},
      {16, 65536, 8, 0, false, Thumbnail::kTooLarge},
      {65535, 65535, 16, 6, true, Thumbnail::kFailed},
      {65535, 65535, 16, 6, false, Thumbnail::kFailed},
      {8192, 8192, 16, 0, false, Thumbnail::kFailed},
      {8192, 8192, 1, 3, true, Thumbnail::kFailed},
  };
  for (const auto& c : cases) {
    const std::string png = pngWithHeader(c.width, c.height, c.bitDepth, c.colourType);
    const auto number = static_cast<std::int64_t>(run.records.size()) + 1;
    StreamRecord r = whole(number, number * 1000, png.size(), c.recorded ? c.width : 0,
                           c.recorded ? c.height : 0);
    if (c.recorded) {
      r.check.bitDepth = c.bitDepth;
      r.check.colourType = c.colourType;
    }
    writeFile(run.folder.file(r.name), png);
    run.records.push_back(r);
  }
  showWith(run);
  EXPECT_TRUE(thumbnailsShown());
  for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(thumbnailOf(row), cases[row].thumbnail);
  }
}

// Of a stream of 14 MB of compressed text chunks around a 16 x 16 image, only the image's
// own chunks reach the decoder: the text is never inflated. The time it takes is printed,
// not checked.
TEST_F(ResultsWindowTest, DecodesPastTextChunksWithoutInflatingThem) {
  FoundRun run;
  run.records.clear();
  const std::string red = readFile(kFixtures + "/red16.png");
  // 16 KiB of zlib that inflate to 16 MiB, as a zTXt chunk.
  const QByteArray packed = qCompress(QByteArray(16 << 20, 'a'));
  const std::string text = chunk(
      "zTXt", std::string("Comment\0\0", 9) +
                  std::string(packed.constData() + 4, static_cast<std::size_t>(packed.size() - 4)));
  const std::size_t ihdrEnd = 8 + 25;
  std::string png = red.substr(0, ihdrEnd);
  while (png.size() < (14u << 20)) png += text;
  png += red.substr(ihdrEnd);
  StreamRecord r = whole(1, 0, png.size(), 16, 16);
  writeFile(run.folder.file(r.name), png);
  run.records.push_back(r);
  QElapsedTimer timer;
  timer.start();
  showWith(run);
  EXPECT_TRUE(QTest::qWaitFor([this] { return thumbnailOf(0) != Thumbnail::kLoading; }, 60'000));
  std::cout << "[ measured ] thumbnail of a " << png.size() / 1000000.0
            << " MB stream of zTXt chunks shown in " << timer.elapsed() / 1000.0 << " s\n";
  EXPECT_EQ(thumbnailOf(0), Thumbnail::kImage);
  const QImage shown = window->model()
                           .index(0, ResultsModel::kName)
                           .data(Qt::DecorationRole)
                           .value<QPixmap>()
                           .toImage();
  EXPECT_EQ(shown.size(), QSize(16, 16));
  EXPECT_EQ(shown.pixelColor(8, 8),
            QImage(QString::fromStdString(kFixtures + "/red16.png")).pixelColor(8, 8));
}

TEST(DecodeThumbnail, ScalesWhileDecodingAndBoundsThePixels) {
  TempFolder folder;
  writeFile(folder.file("huge.png"), pngOfSize(70'000, 70'000));
  writeFile(folder.file("wide.png"), pngOfSize(300, 2, 2));
  const QString gradient = QString::fromStdString(kFixtures + "/gradient40x24.png");
  const QString wide = QString::fromStdString(folder.file("wide.png"));
  const QString huge = QString::fromStdString(folder.file("huge.png"));
  const auto length = [](const QString& path) { return QFileInfo(path).size(); };
  const struct {
    QString path;
    QSize box;
    ThumbnailOutcome outcome;
    QSize size;
  } cases[] = {
      {gradient,
       {16, 16},
       ThumbnailOutcome::kImage,
       QSize(40, 24).scaled(16, 16, Qt::KeepAspectRatio)},
      {gradient, {96, 96}, ThumbnailOutcome::kImage, {40, 24}},
      {wide, {96, 96}, ThumbnailOutcome::kImage, {96, 1}},
      {huge, {96, 96}, ThumbnailOutcome::kTooLarge, {}},
      {QString::fromStdString(folder.file("missing.png")), {96, 96}, ThumbnailOutcome::kFailed, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const DecodedThumbnail decoded = decodeAt(c.path, length(c.path), c.box);
    EXPECT_EQ(decoded.outcome, c.outcome);
    EXPECT_EQ(decoded.image.size(), c.outcome == ThumbnailOutcome::kImage ? c.size : QSize(0, 0));
  }
  // The bound is on the bytes the decode takes: an image too large for it in the box is
  // decoded smaller, and one too large for a single pixel is not decoded.
  const PngHeader header{300, 2, 8, 0};
  const std::int64_t bytes = decodeBytes(header, {96, 1});
  EXPECT_EQ(decodeAt(wide, length(wide), {96, 96}, bytes).image.size(), QSize(96, 1));
  EXPECT_EQ(decodeAt(wide, length(wide), {96, 96}, bytes - 1).image.size(), QSize(48, 1));
  EXPECT_EQ(decodeAt(wide, length(wide), {96, 96}, decodeBytes(header, {1, 1}) - 1).outcome,
            ThumbnailOutcome::kTooLarge);
  // Without a bound on the bytes, the 70,000 x 70,000 image is still refused by its sides.
  EXPECT_EQ(decodeAt(huge, length(huge), {96, 96}, INT64_MAX).outcome, ThumbnailOutcome::kTooLarge);
}

// A loader goes after its bounded wait while a decode under way waits for ever, as an open of
// a file on a share that does not answer may; the decode, let go later, starts no other.
TEST(ThumbnailLoader, GoesWithoutWaitingForADecodeUnderWay) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool open = false;
    bool done = false;
  };
  const auto gate = std::make_shared<Gate>();
  auto loader = std::make_unique<ThumbnailLoader>(
      QSize(96, 96), 1 << 20, nullptr, [gate](const ThumbnailLoader::Job&, QSize) {
        std::unique_lock lock(gate->mutex);
        ++gate->entered;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->open; });
        gate->done = true;
        gate->changed.notify_all();
        return DecodedThumbnail{};
      });
  loader->want({{1, "a.png", 10}, {2, "b.png", 10}, {3, "c.png", 10}});
  {
    std::unique_lock lock(gate->mutex);
    ASSERT_TRUE(
        gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->entered > 0; }));
  }
  loader.reset();
  EXPECT_TRUE(ThumbnailLoader::decodesAbandoned());
  std::unique_lock lock(gate->mutex);
  EXPECT_FALSE(gate->done);
  const int entered = gate->entered;
  gate->open = true;
  gate->changed.notify_all();
  ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->done; }));
  lock.unlock();
  QTest::qWait(50);
  lock.lock();
  EXPECT_EQ(gate->entered, entered);
}

// Of 2,000 rows, the thumbnails decoded are those in view and a screenful ahead, whatever
// else reads the rows' data; another order or a scroll decodes the rows it brings into view.
TEST_F(ResultsWindowTest, DecodesOnlyTheRowsInView) {
  FoundRun run;
  const std::string red = readFile(kFixtures + "/red16.png");
  std::vector<StreamRecord> records;
  for (int i = 1; i <= 2000; ++i) {
    records.push_back(whole(i, i * 1000, red.size(), 16, 16));
    writeFile(run.folder.file(records.back().name), red);
  }
  window->startRun(run.path());
  window->add(records);
  window->resize(640, 400);
  window->showAndRaise();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const auto decoded = [this] {
    int count = 0;
    for (int row = 0; row < window->model().rowCount(); ++row) {
      count += thumbnailOf(row) == Thumbnail::kImage;
    }
    return count;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return decoded() > 0; }));
  ASSERT_TRUE(thumbnailsSettle());
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(thumbnailOf(0), Thumbnail::kImage);
  EXPECT_LT(decoded(), 200);
  EXPECT_EQ(thumbnailOf(1999), Thumbnail::kLoading);
  // Reading a row's data decodes nothing: only the rows in view are asked for.
  const QModelIndex outOfView = window->model().index(1500, ResultsModel::kName);
  EXPECT_FALSE(outOfView.data(Qt::DecorationRole).value<QPixmap>().isNull());
  QApplication::processEvents();
  EXPECT_EQ(window->model().thumbnails().pending(), 0);
  EXPECT_EQ(thumbnailOf(1500), Thumbnail::kLoading);
  // Another order brings other rows into view.
  window->filter().sort(ResultsModel::kNumber, Qt::DescendingOrder);
  EXPECT_TRUE(QTest::qWaitFor([&] { return thumbnailOf(1999) == Thumbnail::kImage; }));
  window->filter().sort(ResultsModel::kNumber, Qt::AscendingOrder);
  ASSERT_TRUE(thumbnailsSettle());
  EXPECT_EQ(thumbnailOf(1000), Thumbnail::kLoading);

  auto& grid = in<ThumbnailGrid>("grid");
  grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum() / 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return thumbnailOf(1000) == Thumbnail::kImage; }));
  EXPECT_LT(decoded(), 600);
}

// A new run empties the window; what was being decoded for the old one never lands on the
// new one's rows.
TEST_F(ResultsWindowTest, NewRunReplacesTheList) {
  FoundRun first;
  showWith(first);
  QApplication::processEvents();  // painted: the thumbnails are asked for
  FoundRun second;
  const std::string gradient = readFile(kFixtures + "/gradient40x24.png");
  window->startRun(second.path());
  EXPECT_EQ(window->model().rowCount(), 0);
  EXPECT_EQ(in<QLabel>("count").text(),
            "0 of 0 shown, in " + QDir::toNativeSeparators(second.path()));
  StreamRecord only = whole(1, 0, gradient.size(), 40, 24);
  only.name = "000003.png";  // the red one in the first run, the gradient in the second
  writeFile(second.folder.file("000003.png"), gradient);
  window->add({only});
  EXPECT_EQ(column(ResultsModel::kName), QStringList({"000003.png"}));
  ASSERT_TRUE(QTest::qWaitFor([this] { return thumbnailOf(0) == Thumbnail::kImage; }));
  ASSERT_TRUE(thumbnailsSettle());
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(window->model()
                .index(0, ResultsModel::kName)
                .data(Qt::DecorationRole)
                .value<QPixmap>()
                .size(),
            QSize(40, 24));
  QTest::mouseClick(&in<QPushButton>("openFolder"), Qt::LeftButton);
  EXPECT_EQ(dialogs.openedUrls, QList<QUrl>({QUrl::fromLocalFile(second.path())}));
}

}  // namespace
