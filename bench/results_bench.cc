// results_bench FOLDER [COUNT]: the Results window over a run of COUNT images (default
// 20,000), on whatever display QT_QPA_PLATFORM names (Xvfb in ./scripts/bench). The images
// (real PNG files of 48 to 255 pixels a side, so that every thumbnail is decoded and scaled;
// past the 20,000th each is a hard link to one of the first 20,000) are made in FOLDER the
// first time and kept. Prints, one per line:
//   first_screen SECONDS     from asking for the window, its rows all there, to its first
//                            screen painted
//   screen_thumbnails SECONDS  until that screen's thumbnails are all drawn
//   grid_frame MS MS         the longest the window's thread was busy at once while the grid
//                            scrolled from top to bottom a page per frame: on a core, then
//                            on the wall clock (which also counts waiting for a core)
//   table_frame MS MS        the same for the table
//   sort SECONDS             the longest of sorting the table by name, by size and back to
//                            the run's order, each until its screen is painted
//   filter SECONDS           the longest of showing only images at least 150 x 150, only
//                            the whole ones, and all again, each until its screen is painted
//   memory_growth MIB        peak resident memory over that before the records came
//   grid_follow MS MS        the longest frame while a run's records come 100 a frame, into
//                            the grid as found
//   table_follow MS MS       the same into the table sorted by size
//   KIND_p99 MS              for each of the four above, the time on a core that 99% of
//                            its frames stayed within (the longest of thousands of frames
//                            on a loaded machine is its rarest stall)
// RESULTS_BENCH_VERBOSE=1 also tells, on standard error, each scroll step over 8 ms and the
// resident memory after each part; =2 adds the allocator's arenas (malloc_stats).
//
// results_bench --hostile FOLDER: thumbnails of streams made to be slow or large to decode,
// made in FOLDER. Prints, one per line:
//   text_chunks SECONDS   the median of 5 decodes of a 16 x 16 image among 14 MB of zTXt
//                         chunks, each of which would inflate to 16 MiB
//   deep_peak MIB         peak resident memory over that before, decoding a 1920 x 1920
//                         16-bit RGBA image (about the largest of its kind decoded)
//
// results_bench --large FOLDER [COUNT]: the Results window over COUNT images of 8192 x 8192
// (default 100: 8-bit and 16-bit RGBA, 8-bit palette and 16-bit grey in turn), made in FOLDER
// the first time and kept, scrolled a page at a time until every thumbnail is drawn. Prints:
//   large_thumbnails SECONDS  from the rows' coming to the last thumbnail drawn
//   large_peak MIB            peak resident memory over that before
//   large_megapixels MP       the pixels decoded
//   libpng_alone SECONDS      libpng's own decode of the same files, row by row, unscaled
//   preview SECONDS           the preview of the first one, fitted to a pane of 800 x 600
//
// results_bench --run FILE [PAIRS]: the main window's Start command over FILE with the
// Results window open and with it closed, one after the other PAIRS times (default 5; every
// other pair closed first), the files written beside FILE and removed before each run.
// Prints "RATIO OPEN CLOSED": the median of the pairs' ratios open / closed, and the median
// times in seconds, from the file dialog's answer to the result message.
#include <malloc.h>
#include <png.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extract/png_check.h"
#include "ui/form/dialogs.h"
#include "ui/form/form.h"
#include "ui/main_window.h"
#include "ui/program_windows.h"
#include "ui/results/preview_pane.h"
#include "ui/results/results_thumbnails.h"
#include "ui/results/results_window.h"

namespace {

// Nothing here waits for a person or opens anything.
class NoDialogs final : public Dialogs {
 public:
  std::optional<QString> openFile(QFileDialog&) override { return {}; }
  bool showResult(const QString&, bool) override { return false; }
  void showError(const QString&) override {}
  bool openUrl(const QUrl&) override { return true; }
};

// A value in KiB from /proc/self/status ("VmRSS", "VmHWM"); 0 where there is none.
long statusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return 0;
}

// With RESULTS_BENCH_VERBOSE, the resident memory and its peak now, on standard error.
void tellMemory(const char* after) {
  if (std::getenv("RESULTS_BENCH_VERBOSE") == nullptr) return;
  std::fprintf(stderr, "after %s: resident %.1f MiB, peak %.1f MiB\n", after,
               statusKiB("VmRSS") / 1024.0, statusKiB("VmHWM") / 1024.0);
  if (std::getenv("RESULTS_BENCH_VERBOSE")[0] == '2') malloc_stats();
}

// Starts the peak resident memory afresh from now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The first kDistinct images are files of their own; every later one is a hard link to one
// of them, under a name of its own, with that file's size and dimensions. A window's work
// is by its rows and the rows in view, never by how many distinct bytes lie behind the
// names, so 200,000 rows cost the disk 20,000 images (about 1.3 GB) and a few seconds of
// links instead of 13 GB and a quarter of an hour.
constexpr int kDistinct = 20'000;

std::vector<extract::StreamRecord> makeImages(const QDir& folder, int count) {
  std::vector<extract::StreamRecord> records;
  records.reserve(static_cast<std::size_t>(count));
  std::int64_t offset = 0;
  for (int i = 1; i <= count; ++i) {
    const int image = (i - 1) % kDistinct + 1;  // the file whose bytes the row names
    const int width = 48 + (image * 37) % 208;
    const int height = 48 + (image * 91) % 208;
    extract::StreamRecord r;
    r.number = i;
    r.name = QString::asprintf("%06d.png", i).toStdString();
    const QString path = folder.filePath(QString::fromStdString(r.name));
    if (image != i) {
      if (!QFileInfo::exists(path)) {
        const QString from = folder.filePath(QString::asprintf("%06d.png", image));
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(path).constData()) != 0)
          std::perror(qPrintable(path));
      }
    } else if (!QFileInfo::exists(path)) {
      QImage picture(width, height, QImage::Format_RGB32);
      QPainter painter(&picture);
      QLinearGradient gradient(0, 0, width, height);
      gradient.setColorAt(0, QColor::fromHsv((i * 7) % 360, 200, 230));
      gradient.setColorAt(1, QColor::fromHsv((i * 13 + 120) % 360, 160, 90));
      painter.fillRect(picture.rect(), gradient);
      painter.drawText(picture.rect(), Qt::AlignCenter, QString::number(i));
      painter.end();
      QImageWriter writer(path, "png");
      writer.setQuality(90);  // quick to write; decoding is what is measured
      writer.write(picture);
    }
    r.offset = offset;
    r.length = QFileInfo(path).size();
    offset += r.length + 100;
    r.check.status = extract::PngCheck::Status::kWhole;
    r.check.width = static_cast<std::uint32_t>(width);
    r.check.height = static_cast<std::uint32_t>(height);
    records.push_back(std::move(r));
  }
  return records;
}

// The time this thread has spent on a core, in ns: on a loaded machine, wall time also
// counts the waits for a core, which no program can shorten.
qint64 threadNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// How long a piece of the window thread's work took: on the wall clock and on a core.
struct Span {
  qint64 wall = 0, cpu = 0;
  // Every frame's time on a core, for its percentiles.
  std::shared_ptr<std::vector<qint64>> frames = std::make_shared<std::vector<qint64>>();
  void add(const Span& frame) {
    frames->push_back(frame.cpu);
    wall = std::max(wall, frame.wall);
    cpu = std::max(cpu, frame.cpu);
  }
  // The time on a core that `share` of the frames took at most, in ms.
  double percentile(double share) const {
    if (frames->empty()) return 0;
    std::vector<qint64> sorted = *frames;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(share * sorted.size()))] /
           1e6;
  }
  Span max(const Span& other) const {
    Span both = *this;
    both.wall = std::max(wall, other.wall);
    both.cpu = std::max(cpu, other.cpu);
    return both;
  }
};

class Stopwatch {
 public:
  Stopwatch() : cpu_(threadNs()) { wall_.start(); }
  Span span() const {
    Span taken;
    taken.wall = wall_.nsecsElapsed();
    taken.cpu = threadNs() - cpu_;
    return taken;
  }

 private:
  QElapsedTimer wall_;
  qint64 cpu_;
};

// Answers events for `ms`, pass by pass; the longest pass. A pass handles everything that
// waits, so no single stall of the window's thread is longer than it.
Span answerFor(int ms) {
  QElapsedTimer frame;
  frame.start();
  Span longest;
  while (frame.elapsed() < ms) {
    Stopwatch pass;
    QApplication::processEvents();
    longest = longest.max(pass.span());
    QThread::usleep(500);
  }
  return longest;
}

// Scrolls `view` from top to bottom a page per frame (16 ms); the longest the window's thread
// was busy at once, in ms: a step's own scroll and paint, or a pass over the events between.
Span scrollThrough(QAbstractItemView& view) {
  QScrollBar* bar = view.verticalScrollBar();
  bar->setValue(0);
  answerFor(200);
  Span longest;
  for (int value = 0;; value += bar->pageStep()) {
    Stopwatch step;
    bar->setValue(std::min(value, bar->maximum()));
    view.viewport()->repaint();
    const Span own = step.span();
    const Span between = answerFor(16);
    if (std::getenv("RESULTS_BENCH_VERBOSE") && own.max(between).cpu > 8'000'000) {
      std::fprintf(stderr, "at %d: step %.1f (%.1f) ms, events %.1f (%.1f) ms\n", value,
                   own.wall / 1e6, own.cpu / 1e6, between.wall / 1e6, between.cpu / 1e6);
    }
    longest.add(own.max(between));
    if (value >= bar->maximum()) break;
  }
  return longest;
}

// Answers the file dialog with one file and times the run to its message.
class Answering final : public Dialogs {
 public:
  explicit Answering(QString path) : path_(std::move(path)) {}
  std::optional<QString> openFile(QFileDialog&) override {
    answered_.start();
    return path_;
  }
  bool showResult(const QString& text, bool) override {
    seconds = static_cast<double>(answered_.nsecsElapsed()) / 1e9;
    result = text;
    return false;
  }
  void showError(const QString& text) override { showResult(text, false); }
  bool openUrl(const QUrl&) override { return true; }

  double seconds = 0;
  QString result;

 private:
  QString path_;
  QElapsedTimer answered_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int compareRuns(QApplication& application, const QString& file, int pairs) {
  Answering dialogs(QFileInfo(file).absoluteFilePath());
  ProgramWindows windows(application, dialogs, extract::systemFileLayer());
  MainWindow& window = windows.mainWindow();
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  QDir folder = QFileInfo(file).absoluteDir();
  const auto run = [&](bool open) {
    for (const QString& name : folder.entryList({"*.png"}, QDir::Files)) folder.remove(name);
    ResultsWindow& results = windows.results();
    if (open) {
      results.resize(1000, 700);
      window.showResults();
      if (!QTest::qWaitForWindowExposed(&results))
        std::fprintf(stderr, "Results window not shown\n");
    } else {
      results.hide();
    }
    window.startRun();
    while (window.isRunning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return dialogs.seconds;
  };
  std::vector<double> ratios, opened, closed;
  for (int i = 0; i < pairs; ++i) {
    double open, shut;
    if (i % 2) {
      shut = run(false);
      open = run(true);
    } else {
      open = run(true);
      shut = run(false);
    }
    ratios.push_back(open / shut);
    opened.push_back(open);
    closed.push_back(shut);
  }
  std::fprintf(stderr, "%s\n", qPrintable(dialogs.result));
  std::printf("%.3f %.6f %.6f\n", median(ratios), median(opened), median(closed));
  return 0;
}

std::string be32(std::uint32_t value) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  return std::string(bytes, 4);
}

std::string pngChunk(const char* type, const std::string& data) {
  const std::string typed = type + data;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(typed.data());
  return be32(static_cast<std::uint32_t>(data.size())) + typed +
         be32(extract::crc32(0, bytes, typed.size()));
}

// zlib's stream of `bytes` (qCompress without its length in front).
std::string zlib(const QByteArray& bytes) {
  const QByteArray packed = qCompress(bytes);
  return std::string(packed.constData() + 4, static_cast<std::size_t>(packed.size() - 4));
}

// A `side` x `side` image of `bitDepth`-bit RGBA zeros, with `text` before its data.
std::string pngOf(std::uint32_t side, int bitDepth, const std::string& text = {}) {
  const std::string ihdr =
      be32(side) + be32(side) + char(bitDepth) + char(6) + std::string(3, '\0');
  const auto row = static_cast<qsizetype>(1 + side * 4 * (bitDepth / 8));
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + text +
         pngChunk("IDAT", zlib(QByteArray(row * side, '\0'))) + pngChunk("IEND", "");
}

int hostileStreams(const QDir& folder) {
  const std::shared_ptr<extract::Folder> open =
      extract::systemFileLayer().openFolder(folder.absolutePath().toStdString());
  const QString textual = folder.filePath("text-chunks.png");
  const std::string zText =
      pngChunk("zTXt", std::string("Comment\0\0", 9) + zlib(QByteArray(16 << 20, 'a')));
  std::string text;
  while (text.size() < 14'000'000) text += zText;
  std::ofstream(textual.toStdString(), std::ios::binary) << pngOf(16, 8, text);
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer timer;
    timer.start();
    const DecodedThumbnail decoded =
        decodeThumbnail(*open, "text-chunks.png", QFileInfo(textual).size(), QSize(96, 96));
    times.push_back(timer.nsecsElapsed() / 1e9);
    if (decoded.outcome != ThumbnailOutcome::kImage) return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("text_chunks %.4f\n", times[2]);

  const QString deep = folder.filePath("deep.png");
  std::ofstream(deep.toStdString(), std::ios::binary) << pngOf(1920, 16);
  const long before = statusKiB("VmRSS");
  resetPeak();
  const DecodedThumbnail decoded =
      decodeThumbnail(*open, "deep.png", QFileInfo(deep).size(), QSize(96, 96));
  if (decoded.outcome != ThumbnailOutcome::kImage) return 1;
  std::printf("deep_peak %.1f\n", (statusKiB("VmHWM") - before) / 1024.0);
  return 0;
}

// Writes an 8192 x 8192 image of kind `k` (0: 8-bit RGBA, 1: 16-bit RGBA, 2: 8-bit palette,
// 3: 16-bit grey) row by row: smooth bands that compress well, so that 100 of them take
// little disk, and decode as any image of their size does.
bool writeLarge(const std::string& path, int k) {
  constexpr int kSide = 8192;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_compression_level(png, 1);
  const int colourType = k == 2   ? PNG_COLOR_TYPE_PALETTE
                         : k == 3 ? PNG_COLOR_TYPE_GRAY
                                  : PNG_COLOR_TYPE_RGBA;
  const int depth = k == 1 || k == 3 ? 16 : 8;
  png_set_IHDR(png, info, kSide, kSide, depth, colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (k == 2) {
    std::vector<png_color> colours(256);
    for (int i = 0; i < 256; ++i) colours[i] = {png_byte(i), png_byte(255 - i), png_byte(i / 2)};
    png_set_PLTE(png, info, colours.data(), 256);
  }
  png_write_info(png, info);
  std::vector<png_byte> row(png_get_rowbytes(png, info));
  const int channels = png_get_channels(png, info);
  const int bytes = depth / 8;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      for (int c = 0; c < channels; ++c) {
        const unsigned value = c == 3 ? 255 : ((x >> 5) + (y >> 6) * (c + 1)) & 255;
        png_byte* at = &row[static_cast<std::size_t>((x * channels + c) * bytes)];
        at[0] = png_byte(value);
        if (bytes == 2) at[1] = png_byte(x);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0;
}

// libpng's own decode of `path`, row by row to 8-bit RGBA, without scaling.
bool decodeAlone(const std::string& path) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    return false;
  }
  png_init_io(png, in);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  row.resize(png_get_rowbytes(png, info));
  for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y) {
    png_read_row(png, row.data(), nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(in);
  return true;
}

int largeImages(const QDir& folder, int count) {
  std::vector<extract::StreamRecord> records;
  for (int i = 1; i <= count; ++i) {
    extract::StreamRecord r;
    r.number = i;
    r.name = QString::asprintf("%06d.png", i).toStdString();
    const std::string path = folder.filePath(QString::fromStdString(r.name)).toStdString();
    if (!QFileInfo::exists(QString::fromStdString(path)) && !writeLarge(path, (i - 1) % 4)) {
      return 1;
    }
    r.offset = i * 1000;
    r.length = QFileInfo(QString::fromStdString(path)).size();
    r.check.status = extract::PngCheck::Status::kWhole;
    r.check.width = r.check.height = 8192;
    r.check.bitDepth = (i - 1) % 4 == 1 || (i - 1) % 4 == 3 ? 16 : 8;
    r.check.colourType = (i - 1) % 4 == 2 ? 3 : (i - 1) % 4 == 3 ? 0 : 6;
    records.push_back(r);
  }
  NoDialogs dialogs;
  ResultsWindow window(dialogs, extract::systemFileLayer(), formFont());
  window.resize(1000, 700);
  window.showAndRaise();
  QTest::qWait(100);
  const long before = statusKiB("VmRSS");
  resetPeak();
  QElapsedTimer timer;
  timer.start();
  window.startRun(folder.absolutePath());
  window.add(records);
  QAbstractItemView& grid = *window.findChild<QAbstractItemView*>("grid");
  // A page further each time the page's thumbnails are drawn.
  const auto decoded = [&] {
    for (int row = 0; row < count; ++row) {
      if (window.model().thumbnail(row) == ResultsModel::Thumbnail::kLoading) return false;
    }
    return true;
  };
  while (!decoded()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QScrollBar* bar = grid.verticalScrollBar();
    if (window.model().thumbnails().pending() == 0) bar->setValue(bar->value() + bar->pageStep());
  }
  const double thumbnails = timer.nsecsElapsed() / 1e9;
  const double peak = (statusKiB("VmHWM") - before) / 1024.0;
  int failed = 0;
  for (int row = 0; row < count; ++row) {
    failed += window.model().thumbnail(row) != ResultsModel::Thumbnail::kImage;
  }
  std::printf("large_thumbnails %.2f\n", thumbnails);
  std::printf("large_peak %.1f\n", peak);
  std::printf("large_megapixels %.0f\n", count * 8192.0 * 8192 / 1e6);
  timer.restart();
  for (const extract::StreamRecord& r : records) {
    if (!decodeAlone(folder.filePath(QString::fromStdString(r.name)).toStdString())) return 1;
  }
  std::printf("libpng_alone %.2f\n", timer.nsecsElapsed() / 1e9);

  PreviewPane preview;
  preview.resize(800, 640);
  preview.show();
  QTest::qWait(50);
  timer.restart();
  preview.showStream(records[0],
                     extract::systemFileLayer().openFolder(folder.absolutePath().toStdString()));
  while (!preview.settled()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  std::printf("preview %.2f\n", timer.nsecsElapsed() / 1e9);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "--hostile") == 0) {
    if (argc < 3) return 2;
    QDir folder(QString::fromLocal8Bit(argv[2]));
    folder.mkpath(".");
    return hostileStreams(folder);
  }
  if (std::strcmp(argv[1], "--large") == 0) {
    if (argc < 3) return 2;
    QDir folder(QString::fromLocal8Bit(argv[2]));
    folder.mkpath(".");
    return largeImages(folder, argc > 3 ? std::atoi(argv[3]) : 100);
  }
  if (std::strcmp(argv[1], "--run") == 0) {
    if (argc < 3) return 2;
    return compareRuns(application, QString::fromLocal8Bit(argv[2]),
                       argc > 3 ? std::atoi(argv[3]) : 5);
  }
  QDir folder(QString::fromLocal8Bit(argv[1]));
  folder.mkpath(".");
  const int count = argc > 2 ? std::atoi(argv[2]) : 20'000;
  std::vector<extract::StreamRecord> records = makeImages(folder, count);
  const std::vector<extract::StreamRecord> again = records;  // for the run followed later

  NoDialogs dialogs;
  ResultsWindow window(dialogs, extract::systemFileLayer(), formFont());
  window.resize(1000, 700);
  QTest::qWait(100);
  const long before = statusKiB("VmRSS");
  resetPeak();
  tellMemory("the window is made");

  window.startRun(folder.absolutePath());
  window.add(std::move(records));
  tellMemory("the rows came");
  QAbstractItemView& grid = *window.findChild<QAbstractItemView*>("grid");
  QElapsedTimer shown;
  bool painted = false;
  struct PaintWatch : QObject {
    bool* painted;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) *painted = true;
      return false;
    }
  } paintWatch;
  paintWatch.painted = &painted;
  grid.viewport()->installEventFilter(&paintWatch);
  shown.start();
  window.showAndRaise();
  while (!painted) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QApplication::processEvents();  // the paint's own work ends with this pass
  const double firstScreen = static_cast<double>(shown.nsecsElapsed()) / 1e9;
  tellMemory("the first screen");
  const auto screenDecoded = [&] {
    for (int row = 0; row < window.model().rowCount(); ++row) {
      const QModelIndex index = window.filter().index(row, ResultsModel::kName);
      const QRect rect = grid.visualRect(index);
      if (!rect.intersects(grid.viewport()->rect())) {
        if (rect.top() > grid.viewport()->height()) break;
        continue;
      }
      if (window.model().thumbnail(window.filter().mapToSource(index).row()) ==
          ResultsModel::Thumbnail::kLoading) {
        return false;
      }
    }
    return true;
  };
  if (!QTest::qWaitFor(screenDecoded, 10'000)) std::fprintf(stderr, "thumbnails still loading\n");
  const double screenThumbnails = static_cast<double>(shown.nsecsElapsed()) / 1e9;

  const Span gridFrame = scrollThrough(grid);
  tellMemory("the grid scrolled");
  window.setView(ResultsWindow::View::kTable);
  QTableView& table = *window.findChild<QTableView*>("table");
  const Span tableFrame = scrollThrough(table);
  tellMemory("the table scrolled");

  // A change of order or filter, timed until the screen it gives is painted.
  const auto timed = [&](const std::function<void()>& change) {
    answerFor(100);
    QElapsedTimer timer;
    timer.start();
    change();
    table.viewport()->repaint();
    QApplication::processEvents();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
  };
  table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum() / 2);
  double sortTime = 0;
  for (const auto& [column, order] : {std::pair{ResultsModel::kName, Qt::DescendingOrder},
                                      std::pair{ResultsModel::kSize, Qt::AscendingOrder},
                                      std::pair{ResultsModel::kNumber, Qt::AscendingOrder}}) {
    sortTime = std::max(sortTime, timed([&] { table.sortByColumn(column, order); }));
  }
  tellMemory("the sorts");
  auto& minWidth = *window.findChild<QSpinBox*>("minWidth");
  auto& minHeight = *window.findChild<QSpinBox*>("minHeight");
  auto& show = *window.findChild<QComboBox*>("filter");
  double filterTime = 0;
  for (const auto& change : std::initializer_list<std::function<void()>>{
           [&] { minWidth.setValue(150); }, [&] { minHeight.setValue(150); },
           [&] { show.setCurrentIndex(1); },
           [&] {
             minWidth.setValue(0);
             minHeight.setValue(0);
             show.setCurrentIndex(0);
           }}) {
    filterTime = std::max(filterTime, timed(change));
  }
  QTest::qWait(500);
  const long peak = statusKiB("VmHWM");
  tellMemory("the filters");

  // A run followed as it goes: its records come 100 a frame, into the grid as found and into
  // the table sorted by size.
  const auto follow = [&](QAbstractItemView& view) {
    window.startRun(folder.absolutePath());
    answerFor(100);
    Span longest;
    for (std::size_t at = 0; at < again.size(); at += 100) {
      Stopwatch frame;
      window.add({again.begin() + at, again.begin() + std::min(again.size(), at + 100)});
      view.viewport()->repaint();
      longest.add(frame.span().max(answerFor(16)));
    }
    return longest;
  };
  window.setView(ResultsWindow::View::kGrid);
  const Span gridFollow = follow(grid);
  window.setView(ResultsWindow::View::kTable);
  window.filter().sort(ResultsModel::kSize, Qt::DescendingOrder);
  const Span tableFollow = follow(*window.findChild<QTableView*>("table"));

  std::printf("first_screen %.3f\n", firstScreen);
  std::printf("screen_thumbnails %.3f\n", screenThumbnails);
  std::printf("grid_frame %.1f %.1f\n", gridFrame.cpu / 1e6, gridFrame.wall / 1e6);
  std::printf("grid_frame_p99 %.1f\n", gridFrame.percentile(0.99));
  std::printf("table_frame %.1f %.1f\n", tableFrame.cpu / 1e6, tableFrame.wall / 1e6);
  std::printf("table_frame_p99 %.1f\n", tableFrame.percentile(0.99));
  std::printf("sort %.3f\n", sortTime);
  std::printf("filter %.3f\n", filterTime);
  std::printf("memory_growth %.1f\n", static_cast<double>(peak - before) / 1024);
  std::printf("grid_follow %.1f %.1f\n", gridFollow.cpu / 1e6, gridFollow.wall / 1e6);
  std::printf("grid_follow_p99 %.1f\n", gridFollow.percentile(0.99));
  std::printf("table_follow %.1f %.1f\n", tableFollow.cpu / 1e6, tableFollow.wall / 1e6);
  std::printf("table_follow_p99 %.1f\n", tableFollow.percentile(0.99));
  return 0;
}
