// The main window as a person meets it: start-up state, and the Start command end to end
// over real files with the dialogs replaced, its run held where a test needs to look.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "extract/paths.h"
#include "fake_media.h"
#include "fifo.h"
#include "later_start.h"
#include "placement.h"
#include "program_fixture.h"
#include "temp_folder.h"
#include "ui/file_handoff.h"
#include "ui/form/bar_range.h"
#include "ui/results/results_window.h"

namespace {

using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

const std::string kFixtures = FIXTURES;
const char* const kPngs[] = {"red16.png", "gradient40x24.png", "alpha3x5.png"};

// An archive of the three fixture PNG files among other bytes.
// A path as the main window shows it: as the system writes paths, C:\ on Windows.
QString shownPath(const std::string& path) {
  return QDir::toNativeSeparators(QString::fromStdString(path));
}

std::string archive() {
  return "archive header" + readFile(kFixtures + "/" + kPngs[0]) + std::string(3000, 'Q') +
         readFile(kFixtures + "/" + kPngs[1]) + readFile(kFixtures + "/" + kPngs[2]) + "end";
}

// Passes every call to the real file layer, but holds the run (on its own thread) when it
// is about to make its `holdAt`-th file (0-based) until the test lets it go. The file the
// window makes to learn whether the folder can be written is not counted.
class GateFileLayer final : public extract::FileLayer {
 public:
  explicit GateFileLayer(int holdAt) : holdAt_(holdAt) {}
  ~GateFileLayer() override { letGo(); }

  std::unique_ptr<extract::File> openRead(const std::string& path) override {
    return system().openRead(path);
  }
  std::unique_ptr<extract::Folder> openFolder(const std::string& path) override {
    // The system's folder, with the gate before each file it makes.
    class Gated final : public extract::Folder {
     public:
      Gated(GateFileLayer& layer, std::unique_ptr<extract::Folder> folder)
          : layer_(layer), folder_(std::move(folder)) {}
      std::unique_ptr<extract::NewFile> createTemporary(const std::string& name) override {
        if (QThread::currentThread() != qApp->thread()) layer_.gate();
        return folder_->createTemporary(name);
      }
      std::optional<extract::FileId> idOf(const std::string& name) override {
        return folder_->idOf(name);
      }
      bool liesOn(extract::File& input) override { return folder_->liesOn(input); }
      std::unique_ptr<extract::File> openWritten(const std::string& name,
                                                 std::int64_t length) override {
        return folder_->openWritten(name, length);
      }

     private:
      GateFileLayer& layer_;
      std::unique_ptr<extract::Folder> folder_;
    };
    return std::make_unique<Gated>(*this, system().openFolder(path));
  }
  bool isBlockDevice(const std::string& path) override { return system().isBlockDevice(path); }
  void gate() {
    std::unique_lock lock(mutex_);
    if (made_++ == holdAt_) {
      held_ = true;
      changed_.wait(lock, [this] { return free_; });
    }
  }

  // Waits, answering the window's events meanwhile, until the run is held.
  bool waitUntilHeld() {
    return QTest::qWaitFor([this] {
      std::lock_guard lock(mutex_);
      return held_;
    });
  }
  void letGo() {
    std::lock_guard lock(mutex_);
    free_ = true;
    changed_.notify_all();
  }

 private:
  static extract::FileLayer& system() { return extract::systemFileLayer(); }

  const int holdAt_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int made_ = 0;
  bool held_ = false;
  bool free_ = false;
};

// The names in `folder`, sorted.
QStringList namesIn(const std::string& folder) {
  QStringList names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names << QString::fromStdString(entry.path().filename().string());
  }
  names.sort();
  return names;
}

class MainWindowTest : public ProgramTest {
 protected:
  // Runs the Start command with `answer` as the file-open dialog's answer, and waits for
  // the run to end.
  void start(std::optional<QString> answer) {
    dialogs.answers.push_back(answer.value_or(QString()));
    mainWindow().startRun();
    waitForTheRun();
  }

  QString text(const char* label) { return inMain<QLabel>(label).text(); }
  QProgressBar& bar() { return inMain<QProgressBar>("prozentbar"); }
  QPushButton& button() { return inMain<QPushButton>("Button1"); }
};

TEST_F(MainWindowTest, StartsUpAsDescribed) {
  EXPECT_EQ(QApplication::applicationName(), "Kestro Resource Delver");
  MainWindow& window = mainWindow();
  EXPECT_EQ(window.objectName(), "Form1");
  EXPECT_EQ(window.windowTitle(), "Kestro Resource Delver v0.95");
  EXPECT_EQ(about().objectName(), "about");
  EXPECT_EQ(preferences().objectName(), "options");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(about().isVisible());
  EXPECT_FALSE(preferences().isVisible());

  const QWidget* client = window.centralWidget();
  EXPECT_EQ(client->size(), QSize(542, 230));
  EXPECT_EQ(client->y(), inMain("MainMenu1").height());
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window.font().pointSize(), 8);
  EXPECT_EQ(QFontInfo(window.font()).pixelSize(), 11);

  expectPlaced(window, {{"Panel1", {0, 3, 542, 102}},
                        {"Image1", {1, 1, 540, 100}},
                        {"GroupBox1", {0, 106, 542, 93}},
                        {"prozentbar", {6, 52, 530, 33}},
                        {"Button1", {0, 202, 541, 26}}});
  const struct {
    const char* name;
    const char* text;
    QPoint at;
  } labels[] = {
      {"Label1", "Filename:", {8, 18}},
      {"lfilename", "-", {57, 18}},
      {"Label2", "Filesize:", {8, 34}},
      {"lfilesize", "-", {57, 34}},
      {"Label3", "Exported PNG files:", {397, 34}},
      {"lexpng", "-", {493, 34}},
  };
  for (const auto& l : labels) {
    const auto& label = inMain<QLabel>(l.name);
    EXPECT_EQ(label.text(), l.text) << l.name;
    EXPECT_EQ(label.pos(), l.at) << l.name;
  }
  EXPECT_EQ(inMain<QGroupBox>("GroupBox1").title(), " Resource information ");
  EXPECT_EQ(inMain<QLabel>("Image1").pixmap().size(), QSize(540, 100));
  EXPECT_EQ(bar().minimum(), 0);
  EXPECT_EQ(bar().maximum(), 100);
  EXPECT_EQ(bar().value(), 0);
  EXPECT_EQ(inMain<QPushButton>("Button1").text(), "&Start Resource Delver");
  EXPECT_EQ(QApplication::focusWidget(), &inMain("Button1"));

  QStringList menus;
  for (QAction* menu : inMain<QMenuBar>("MainMenu1").actions()) {
    QStringList entries;
    for (QAction* entry : menu->menu()->actions()) {
      entries << (entry->isSeparator() ? "-" : entry->text());
    }
    menus << menu->text() + ": " + entries.join(" | ");
  }
  EXPECT_EQ(menus, QStringList({"File: Preferences | Whole Images Only | Look Inside Compressed "
                                "Data | Name Files as in the Container | Try Raw Deflate "
                                "Everywhere | Repair Scrambled Headers | Find Base64 Images | - | "
                                "Results... | - | Exit",
                                "About: Kestro - Resource Delver Homepage | - | Zyn Delver | "
                                "Zynthar Website | - | About..."}));
}

// The menus' captions carry no access keys, on every system: Alt with a caption's first
// letter opens no menu and runs no entry (Alt+S is the Start button's alone).
TEST_F(MainWindowTest, TheMenusHaveNoAccessKeys) {
  MainWindow& window = mainWindow();
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  for (QAction* menu : inMain<QMenuBar>("MainMenu1").actions()) {
    EXPECT_TRUE(QKeySequence::mnemonic(menu->text()).isEmpty()) << menu->text().toStdString();
    for (QAction* entry : menu->menu()->actions()) {
      EXPECT_TRUE(QKeySequence::mnemonic(entry->text()).isEmpty()) << entry->text().toStdString();
    }
  }
  for (const Qt::Key key : {Qt::Key_F, Qt::Key_A, Qt::Key_P, Qt::Key_E, Qt::Key_R}) {
    QTest::keyClick(&window, key, Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "Alt+" << char(key);
    EXPECT_FALSE(preferences().isVisible()) << "Alt+" << char(key);
  }
  EXPECT_EQ(dialogs.opened, 0);
}

TEST_F(MainWindowTest, EnterSpaceAndAltSRunTheStartCommand) {
  MainWindow& window = mainWindow();
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QWidget& button = inMain("Button1");
  QTest::keyClick(&button, Qt::Key_Return);
  EXPECT_EQ(dialogs.opened, 1);
  QTest::keyClick(&button, Qt::Key_Space);
  EXPECT_EQ(dialogs.opened, 2);
  // The mnemonic clicks the button the way a person sees it pressed: after a short delay.
  QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.opened == 3; }));
}

TEST_F(MainWindowTest, ExtractsBesideTheInputAndReportsTheTotal) {
  TempFolder temp;
  const std::string input = temp.file("game.res");
  const std::string bytes = archive();
  writeFile(input, bytes);
  start(QString::fromStdString(input));

  EXPECT_EQ(dialogs.errors, QStringList());
  EXPECT_EQ(dialogs.results, QStringList({"3 PNG Files extracted."}));
  EXPECT_EQ(text("lfilename"), shownPath(input));
  EXPECT_EQ(text("lfilesize"), QString::number(bytes.size()) + " byte");
  EXPECT_EQ(text("lexpng"), "3");
  EXPECT_EQ(bar().maximum(), static_cast<int>(bytes.size()));
  EXPECT_EQ(bar().value(), bar().maximum());
  // The bar's tooltip says how far the run came; its speed only while it runs.
  EXPECT_EQ(bar().toolTip(), "100%");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(readFile(temp.file("00000" + std::to_string(i + 1) + ".png")),
              readFile(kFixtures + "/" + kPngs[i]));
  }
  EXPECT_EQ(mainWindow().currentFileName().toStdString(), input);

  // The dialog opens where the last file was chosen.
  start(std::nullopt);
  EXPECT_EQ(dialogs.openedIn.toStdString(), temp.path());
}

// A file of more than 4 GiB, named outside ASCII, scans to its end: the size shown is the
// whole size, and the image past 4 GiB comes out. (The file is sparse: it takes no room.)
TEST_F(MainWindowTest, AFileOfMoreThan4GiBNamedInAnyScriptScansToItsEnd) {
  TempFolder temp;
  const std::string input = temp.file("\xC3\x84rchiv \xC3\xBCnd \xE6\x97\xA5\xE6\x9C\xAC.pak");
  const std::string first = readFile(kFixtures + "/" + kPngs[0]);
  const std::string last = readFile(kFixtures + "/" + kPngs[1]);
  const std::uintmax_t size = (std::uintmax_t{9} << 29) + 4096;  // 4.5 GiB and a page
  writeFile(input, first);
  std::filesystem::resize_file(testing_support::fsPath(input), size);
  {
    std::fstream file(testing_support::fsPath(input),
                      std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(size - last.size()));
    file.write(last.data(), static_cast<std::streamsize>(last.size()));
  }
  start(QString::fromStdString(input));

  EXPECT_EQ(dialogs.errors, QStringList());
  EXPECT_EQ(dialogs.results, QStringList({"2 PNG Files extracted."}));
  EXPECT_EQ(text("lfilename"), shownPath(input));
  EXPECT_EQ(text("lfilesize"), QString::number(size) + " byte");
  EXPECT_EQ(bar().value(), bar().maximum());
  EXPECT_EQ(readFile(temp.file("000001.png")), first);
  EXPECT_EQ(readFile(temp.file("000002.png")), last);
}

// A file whose name holds U+202E, which would show the rest of the name reversed: the
// window shows the name with the character escaped, and the run reads the file by its true
// name.
TEST_F(MainWindowTest, NameThatWouldReorderItsTextIsShownEscaped) {
  TempFolder temp;
  const std::string input = temp.file("evil\xE2\x80\xAEgnp.res");
  writeFile(input, archive());
  start(QString::fromStdString(input));
  EXPECT_EQ(dialogs.errors, QStringList());
  EXPECT_EQ(dialogs.results, QStringList({"3 PNG Files extracted."}));
  EXPECT_EQ(text("lfilename"), shownPath(temp.file("evil\\u{202E}gnp.res")));
  EXPECT_EQ(readFile(temp.file("000003.png")), readFile(kFixtures + "/" + kPngs[2]));
}

// Held before its second file, the run goes on on its own thread: the window shows what it
// has found and answers, and the button, Escape, or closing the window stop the run once
// that file is written, with every file whole and no other. Closing waits for nothing: the
// windows are gone at once, with the run still held, and the program ends once it stopped.
TEST_F(MainWindowTest, RunCanBeStoppedWhileTheWindowAnswers) {
  const char* const ways[] = {"button", "Escape", "close"};
  for (const std::string way : ways) {
    SCOPED_TRACE(way);
    GateFileLayer files(1);
    restart(files);
    dialogs.results.clear();
    MainWindow& window = mainWindow();
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    TempFolder temp;
    const std::string bytes = archive();
    writeFile(temp.file("game.res"), bytes);
    window.runFile(QString::fromStdString(temp.file("game.res")));
    ASSERT_TRUE(files.waitUntilHeld());

    EXPECT_TRUE(QTest::qWaitFor([this] { return text("lexpng") == "2"; }));
    EXPECT_EQ(text("lfilesize"), QString::number(bytes.size()) + " byte");
    EXPECT_GT(bar().value(), 0);
    EXPECT_EQ(button().text(), "&Stop");
    EXPECT_EQ(QApplication::focusWidget(), &button());
    EXPECT_TRUE(window.isRunning());

    if (way == "close") {
      // In the program's message loop, as a person closes the window.
      preferences().show();
      bool goneAtOnce = false;
      QTimer::singleShot(0, &window, [&] {
        window.close();
        goneAtOnce = !window.isVisible() && !preferences().isVisible() && window.isRunning();
        // Still held, the run has not stopped: the loop goes on until it has.
        QTimer::singleShot(50, &window, [&files] { files.letGo(); });
      });
      QTimer limit;
      limit.callOnTimeout([] { QCoreApplication::exit(1); });
      limit.start(30'000);
      EXPECT_EQ(QApplication::exec(), 0);
      EXPECT_TRUE(goneAtOnce);
      EXPECT_FALSE(window.isRunning());
      EXPECT_EQ(dialogs.results, QStringList());
    } else {
      if (way == "button") QTest::mouseClick(&button(), Qt::LeftButton);
      if (way == "Escape") QTest::keyClick(&window, Qt::Key_Escape);
      // Asked to stop, the run winds down on its own thread while the window answers.
      EXPECT_TRUE(window.isRunning());
      inMain<QAction>("Preferences1").trigger();
      EXPECT_TRUE(preferences().isVisible());
      files.letGo();
      waitForTheRun();
      EXPECT_EQ(dialogs.results, QStringList({"Run stopped: 2 PNG Files extracted."}));
      // The labels and the bar stay where the run left them.
      EXPECT_EQ(text("lexpng"), "2");
      EXPECT_LT(bar().value(), bar().maximum());
      EXPECT_EQ(button().text(), "&Start Resource Delver");
    }
    EXPECT_EQ(namesIn(temp.path()), QStringList({"000001.png", "000002.png", "game.res"}));
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(readFile(temp.file("00000" + std::to_string(i + 1) + ".png")),
                readFile(kFixtures + "/" + kPngs[i]));
    }
  }
}

// The naming options are taken when a run starts: a change made meanwhile names the files
// of the next run.
TEST_F(MainWindowTest, PreferencesChangedMidRunApplyToTheNextRun) {
  GateFileLayer files(1);
  restart(files);
  TempFolder temp;
  writeFile(temp.file("game.res"), archive());
  mainWindow().runFile(QString::fromStdString(temp.file("game.res")));
  ASSERT_TRUE(files.waitUntilHeld());
  preferences().show();
  inPreferences<QCheckBox>("fcheckprefix").setChecked(true);
  inPreferences<QLineEdit>("fprefix").setText("new_");
  files.letGo();
  waitForTheRun();
  EXPECT_EQ(namesIn(temp.path()),
            QStringList({"000001.png", "000002.png", "000003.png", "game.res"}));
  start(QString::fromStdString(temp.file("game.res")));
  EXPECT_TRUE(namesIn(temp.path()).contains("new_000003.png"));
}

// A prefix is part of a file name: one that holds a path separator, or a control character
// that would split the rows of a copied listing, is refused when the run starts, before the
// input is read or anything is written.
TEST_F(MainWindowTest, PrefixWithASeparatorIsRefusedBeforeAnythingIsWritten) {
  for (const char* prefix : {"sub/dir_", "../escape_", "/", "tab\t", "new\nline"}) {
    SCOPED_TRACE(prefix);
    restart();
    TempFolder temp;
    std::filesystem::create_directory(temp.file("sub"));
    writeFile(temp.file("game.res"), archive());
    inPreferences<QCheckBox>("fcheckprefix").setChecked(true);
    inPreferences<QLineEdit>("fprefix").setText(prefix);
    start(QString::fromStdString(temp.file("game.res")));
    EXPECT_EQ(dialogs.errors, QStringList({"Invalid filename."}));
    EXPECT_EQ(dialogs.results, QStringList());
    EXPECT_EQ(text("lfilename"), shownPath(temp.file("game.res")));
    EXPECT_EQ(text("lfilesize"), "-");
    EXPECT_EQ(namesIn(temp.path()), QStringList({"game.res", "sub"}));
    EXPECT_TRUE(std::filesystem::is_empty(temp.file("sub")));
    EXPECT_FALSE(mainWindow().isRunning());
    dialogs.errors.clear();
  }
}

// A run refused before it starts (here for a prefix that names no file in the folder) leaves
// nothing of the last file's run beside the new file's name: its size and count read "-"
// and the bar is empty, as before any run. The next run shows its own.
TEST_F(MainWindowTest, RunRefusedAtItsStartShowsNothingOfTheLastFile) {
  TempFolder temp;
  const std::string bytes = archive();
  writeFile(temp.file("a.res"), bytes);
  writeFile(temp.file("b.res"), "small");
  start(QString::fromStdString(temp.file("a.res")));
  ASSERT_EQ(text("lexpng"), "3");
  ASSERT_EQ(bar().value(), bar().maximum());

  inPreferences<QCheckBox>("fcheckprefix").setChecked(true);
  inPreferences<QLineEdit>("fprefix").setText("sub/dir_");
  start(QString::fromStdString(temp.file("b.res")));
  EXPECT_EQ(dialogs.errors, QStringList({"Invalid filename."}));
  EXPECT_EQ(text("lfilename"), shownPath(temp.file("b.res")));
  EXPECT_EQ(text("lfilesize"), "-");
  EXPECT_EQ(text("lexpng"), "-");
  EXPECT_EQ(bar().value(), bar().minimum());
  EXPECT_LT(bar().value(), bar().maximum());

  inPreferences<QCheckBox>("fcheckprefix").setChecked(false);
  start(QString::fromStdString(temp.file("a.res")));
  EXPECT_EQ(text("lfilesize"), QString::number(bytes.size()) + " byte");
  EXPECT_EQ(text("lexpng"), "3");
  EXPECT_EQ(bar().maximum(), static_cast<int>(bytes.size()));
  EXPECT_EQ(bar().value(), bar().maximum());
}

// A FIFO put under an output name after the run, before the Results window decodes it,
// holds nothing: the other thumbnails load, and closing the main window ends the program.
TEST_F(MainWindowTest, FifoUnderAnOutputNameHoldsNeitherThumbnailsNorTheEnd) {
  TempFolder temp;
  writeFile(temp.file("game.res"), archive());
  start(QString::fromStdString(temp.file("game.res")));
  ASSERT_EQ(dialogs.results, QStringList({"3 PNG Files extracted."}));
  std::filesystem::remove(temp.file("000001.png"));
  Fifo fifo(temp.file("000001.png"));
  mainWindow().show();
  mainWindow().showResults();
  ResultsModel& rows = results().model();
  using Thumbnail = ResultsModel::Thumbnail;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return rows.thumbnail(1) == Thumbnail::kImage && rows.thumbnail(2) == Thumbnail::kImage;
  }));
  EXPECT_EQ(rows.thumbnail(0), Thumbnail::kFailed);
  fifo.letReaderGo();

  QTimer::singleShot(0, &mainWindow(), [this] { mainWindow().close(); });
  QTimer limit;
  limit.callOnTimeout([] { QCoreApplication::exit(1); });
  limit.start(30'000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(results().isVisible());
  restart();  // the windows and their thumbnails' loader go without waiting
}

// A file given to the program, as "resource-delver FILE" does, runs as a picked one does.
TEST_F(MainWindowTest, FileGivenToTheProgramRunsAtOnce) {
  TempFolder temp;
  writeFile(temp.file("game.res"), archive());
  mainWindow().runFile(QString::fromStdString(temp.file("game.res")));
  waitForTheRun();
  EXPECT_EQ(dialogs.results, QStringList({"3 PNG Files extracted."}));
  EXPECT_EQ(mainWindow().currentFileName().toStdString(), temp.file("game.res"));

  mainWindow().runFile(QString::fromStdString(temp.file("missing.res")));
  waitForTheRun();
  EXPECT_EQ(dialogs.errors, QStringList({"File not found."}));
  EXPECT_EQ(text("lfilename"), shownPath(temp.file("missing.res")));
  start(std::nullopt);
  EXPECT_EQ(dialogs.openedIn.toStdString(), temp.path());
}

// Local files dropped on the window run, several in turn; a folder, a remote address, or a
// drop during a run (held before its second file) are refused, and so are two files of one
// folder, with the box saying why.
TEST_F(MainWindowTest, DroppedFileRuns) {
  GateFileLayer files(1);
  restart(files);
  TempFolder temp;
  writeFile(temp.file("a.res"), archive());
  writeFile(temp.file("b.res"), archive());
  const auto url = [&](const char* name) {
    return QUrl::fromLocalFile(QString::fromStdString(temp.file(name)));
  };
  const auto drop = [this](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&mainWindow(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&mainWindow(), &dropped);
    return true;
  };
  EXPECT_FALSE(drop({QUrl::fromLocalFile(QString::fromStdString(temp.path()))}));
  EXPECT_FALSE(drop({url("a.res"), QUrl("https://example.org/a.res")}));
  // Two of one folder are asked about (cancelled here).
  EXPECT_TRUE(drop({url("a.res"), url("b.res")}));
  EXPECT_FALSE(mainWindow().isRunning());
  EXPECT_EQ(dialogs.asked.size(), 1);
  EXPECT_EQ(dialogs.errors, QStringList());
  EXPECT_EQ(dialogs.results, QStringList());
  ASSERT_TRUE(drop({url("a.res")}));
  ASSERT_TRUE(files.waitUntilHeld());
  ASSERT_TRUE(mainWindow().isRunning());
  EXPECT_FALSE(drop({url("b.res")}));
  files.letGo();
  waitForTheRun();
  EXPECT_EQ(dialogs.results, QStringList({"3 PNG Files extracted."}));
  EXPECT_EQ(mainWindow().currentFileName().toStdString(), temp.file("a.res"));

  // Two files of two folders: both run, each beside itself.
  for (const char* folder : {"one", "two"}) {
    std::filesystem::create_directory(temp.file(folder));
    writeFile(temp.file(std::string(folder) + "/c.res"), archive());
  }
  ASSERT_TRUE(drop({url("one/c.res"), url("two/c.res")}));
  waitForTheRun();
  EXPECT_EQ(dialogs.results, QStringList({"3 PNG Files extracted.", "6 PNG Files extracted."}));
  EXPECT_EQ(dialogs.errors, QStringList());
  for (const char* folder : {"one", "two"}) {
    EXPECT_EQ(namesIn(temp.file(folder)),
              QStringList({"000001.png", "000002.png", "000003.png", "c.res"}));
  }
}

// Files handed over by later starts of the program, as Explorer's "Open with" of several
// files starts it once for each, run in turn as several dropped ones do: those that come
// close together as one sequence with one result, each beside itself, two of one folder
// asked about; those that come during a run, after it; none once the window has closed.
TEST_F(MainWindowTest, HandedOverFilesRunInTurnAsADrop) {
  GateFileLayer files(0);
  restart(files);
  TempFolder temp;
  for (const char* name : {"one/a.res", "two/b.res", "two/c.res", "three/d.res"}) {
    std::filesystem::create_directories(extract::folderOf(temp.file(name)));
    writeFile(temp.file(name), archive());
  }
  const auto file = [&](const char* name) { return QString::fromStdString(temp.file(name)); };
  const QString channel = FileHandoff::nameFor(
      QString("rd-window-test-%1").arg(QCoreApplication::applicationPid()), "user", "session");
  FileHandoff handoff(channel);
  handoff.setReceiver([this](const QStringList& more) { return mainWindow().queueFiles(more); });
  ASSERT_EQ(handoff.start({}), FileHandoff::Start::Serving);
  const auto results = [this](qsizetype count) {
    return QTest::qWaitFor([&] { return dialogs.results.size() >= count; }, 60'000);
  };

  // The program's own file and two starts' files: one run of three, held at its first file.
  EXPECT_TRUE(mainWindow().queueFiles({file("one/a.res")}));
  EXPECT_EQ(LaterStart(channel, {file("two/b.res")}).outcome(), FileHandoff::Start::HandedOver);
  EXPECT_EQ(LaterStart(channel, {file("three/d.res")}).outcome(), FileHandoff::Start::HandedOver);
  ASSERT_TRUE(files.waitUntilHeld());
  EXPECT_EQ(mainWindow().currentFileName(), file("one/a.res"));
  // One handed over during the run runs after it.
  EXPECT_EQ(LaterStart(channel, {file("two/c.res")}).outcome(), FileHandoff::Start::HandedOver);
  files.letGo();
  ASSERT_TRUE(results(2));
  waitForTheRun();
  EXPECT_EQ(dialogs.results, QStringList({"9 PNG Files extracted.", "3 PNG Files extracted."}));
  EXPECT_EQ(dialogs.errors, QStringList());
  EXPECT_EQ(namesIn(temp.file("one")),
            QStringList({"000001.png", "000002.png", "000003.png", "a.res"}));
  EXPECT_EQ(namesIn(temp.file("three")),
            QStringList({"000001.png", "000002.png", "000003.png", "d.res"}));
  EXPECT_EQ(mainWindow().currentFileName(), file("two/c.res"));

  // Two of one folder, handed over together, are asked about as two dropped ones are.
  EXPECT_EQ(LaterStart(channel, {file("two/b.res")}).outcome(), FileHandoff::Start::HandedOver);
  EXPECT_EQ(LaterStart(channel, {file("two/c.res")}).outcome(), FileHandoff::Start::HandedOver);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.asked.size() == 1; }, 30'000));
  EXPECT_FALSE(mainWindow().isRunning());
  EXPECT_EQ(dialogs.results.size(), 2);

  // Closed, the window takes no more, and the start keeps its files.
  mainWindow().close();
  EXPECT_FALSE(mainWindow().queueFiles({file("one/a.res")}));
  EXPECT_EQ(LaterStart(channel, {file("one/a.res")}).outcome(), FileHandoff::Start::Serving);
}

// Several files picked run in turn, each beside itself and numbered from 1; the result
// gives the total, and the Results window lists every input's streams, each named in the
// Input column, and shows one input's alone.
TEST_F(MainWindowTest, SeveralFilesPickedRunEachBesideItself) {
  TempFolder temp;
  const struct {
    const char* path;
    std::string bytes;
    QStringList written;
  } inputs[] = {
      {"one/game.res", archive(), {"000001.png", "000002.png", "000003.png", "game.res"}},
      {"two/red.res", "x" + readFile(kFixtures + "/" + kPngs[0]) + "y", {"000001.png", "red.res"}},
      {"three/none.res", "no image here", {"none.res"}},
      {"four/more.res", archive(), {"000001.png", "000002.png", "000003.png", "more.res"}},
  };
  QStringList picked;
  for (const auto& input : inputs) {
    std::filesystem::create_directories(extract::folderOf(temp.file(input.path)));
    writeFile(temp.file(input.path), input.bytes);
    picked << QString::fromStdString(temp.file(input.path));
  }
  start(FakeDialogs::several(picked));
  EXPECT_EQ(dialogs.errors, QStringList());
  EXPECT_EQ(dialogs.results, QStringList({"7 PNG Files extracted."}));
  for (const auto& input : inputs) {
    EXPECT_EQ(namesIn(extract::folderOf(temp.file(input.path))), input.written) << input.path;
  }
  // The window shows the last file as its run left it.
  EXPECT_EQ(text("lfilename"), shownPath(temp.file("four/more.res")));
  EXPECT_EQ(text("lexpng"), "3");
  EXPECT_EQ(bar().value(), bar().maximum());

  ResultsModel& model = results().model();
  ASSERT_EQ(model.rowCount(), 7);
  EXPECT_EQ(model.inputCount(), 4);
  const QStringList inputOfRows = {"game.res", "game.res", "game.res", "red.res",
                                   "more.res", "more.res", "more.res"};
  for (int row = 0; row < model.rowCount(); ++row) {
    EXPECT_EQ(model.index(row, ResultsModel::kInput).data().toString(), inputOfRows[row]);
    EXPECT_TRUE(QFileInfo::exists(model.filePath(row))) << model.filePath(row).toStdString();
  }
  EXPECT_EQ(model.filePath(3).toStdString(), temp.file("two/000001.png"));
  EXPECT_EQ(model.headerData(ResultsModel::kInput, Qt::Horizontal).toString(), "Input");
  EXPECT_FALSE(results().findChild<QTableView*>("table")->isColumnHidden(ResultsModel::kInput));

  auto& byInput = child<QComboBox>(results(), "inputFilter");
  EXPECT_FALSE(byInput.isHidden());
  QStringList entries;
  for (int i = 0; i < byInput.count(); ++i) entries << byInput.itemText(i);
  EXPECT_EQ(entries, QStringList({"All inputs", "game.res", "red.res", "none.res", "more.res"}));
  const struct {
    int entry;
    int rows;
    const char* folder;
  } shows[] = {{2, 1, "two"}, {3, 0, "three"}, {4, 3, "four"}, {0, 7, "one"}};
  for (const auto& show : shows) {
    SCOPED_TRACE(show.entry);
    byInput.setCurrentIndex(show.entry);
    EXPECT_EQ(results().filter().rowCount(), show.rows);
    dialogs.openedUrls.clear();
    results().openFolder();
    ASSERT_EQ(dialogs.openedUrls.size(), 1);
    EXPECT_EQ(QDir(dialogs.openedUrls.first().toLocalFile()).absolutePath().toStdString(),
              QDir(QString::fromStdString(temp.file(show.folder))).absolutePath().toStdString());
  }

  // One file after them: the box and the column go again.
  start(picked.first());
  EXPECT_EQ(dialogs.results.last(), "3 PNG Files extracted.");
  EXPECT_EQ(model.inputCount(), 1);
  EXPECT_TRUE(byInput.isHidden());
  EXPECT_TRUE(results().findChild<QTableView*>("table")->isColumnHidden(ResultsModel::kInput));
}

// Two files that would write into one folder, under one path or through a link to it, are
// asked about before anything is written: the box names them and offers each a folder of
// its own beside Cancel. Cancelled, no file is made and the window shows what it showed
// before, the last run's file with its size and count.
TEST_F(MainWindowTest, SharedFolderIsAskedAboutBeforeAnythingIsWritten) {
  TempFolder temp;
  std::filesystem::create_directory(temp.file("data"));
  std::filesystem::create_directory(temp.file("other"));
  std::filesystem::create_directory(temp.file("before"));
  const std::string bytes = archive();
  writeFile(temp.file("data/a.res"), bytes);
  writeFile(temp.file("data/b.res"), bytes);
  writeFile(temp.file("other/c.res"), bytes);
  writeFile(temp.file("before/d.res"), bytes + "more");
  start(QString::fromStdString(temp.file("before/d.res")));
  ASSERT_EQ(text("lexpng"), "3");
  std::vector<std::pair<const char*, std::string>> cases = {{"one folder", "data/b.res"}};
  std::error_code linked;
  std::filesystem::create_directory_symlink(temp.file("data"), temp.file("link"), linked);
  if (!linked) {
    cases.emplace_back("a link to it", "link/b.res");
  } else {
    // Windows makes links only with the right to do so.
    std::printf("[ NOTE ] no folder link here (%s): that case is not tried\n",
                linked.message().c_str());
  }
  for (const auto& [what, second] : cases) {
    SCOPED_TRACE(what);
    dialogs.asked.clear();
    dialogs.choices.clear();
    dialogs.results.clear();
    const QString first = QString::fromStdString(temp.file("other/c.res"));
    start(FakeDialogs::several({first, QString::fromStdString(temp.file("data/a.res")),
                                QString::fromStdString(temp.file(second))}));
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked.first(),
              shownPath(temp.file("data/a.res")) + " and " + shownPath(temp.file(second)) +
                  " are in the same folder, where their files' names would collide. Each can "
                  "write into a folder of its own beside it, named after it (" +
                  shownPath(temp.file("data/a/")) + ").");
    EXPECT_EQ(dialogs.choices, QStringList({"Each into a folder of its own"}));
    EXPECT_EQ(dialogs.errors, QStringList());
    EXPECT_EQ(dialogs.results, QStringList());
    EXPECT_EQ(namesIn(temp.file("data")), QStringList({"a.res", "b.res"}));
    EXPECT_EQ(namesIn(temp.file("other")), QStringList({"c.res"}));
    EXPECT_EQ(text("lfilename"), shownPath(temp.file("before/d.res")));
    EXPECT_EQ(text("lfilesize"), QString::number(bytes.size() + 4) + " byte");
    EXPECT_EQ(text("lexpng"), "3");
    EXPECT_EQ(bar().value(), bar().maximum());
  }
}

// Several files of one folder, each into a folder of its own: every file's images go into a
// folder beside it named after it, numbered from 1, made once the choice is taken; a file
// of another folder still writes beside itself. Folders of their own that would meet again
// (a.res and a.dat) are refused, and nothing is written.
TEST_F(MainWindowTest, SeveralFilesOfOneFolderEachIntoAFolderOfItsOwn) {
  TempFolder temp;
  std::filesystem::create_directory(temp.file("data"));
  std::filesystem::create_directory(temp.file("other"));
  for (const char* name : {"data/a.res", "data/b.res", "data/a.dat", "data/plain", "other/c.res"}) {
    writeFile(temp.file(name), archive());
  }
  // The folder of one is there already, from an earlier run: it is written into.
  std::filesystem::create_directory(temp.file("data/b"));
  dialogs.takeChoice = true;
  start(FakeDialogs::several({QString::fromStdString(temp.file("data/a.res")),
                              QString::fromStdString(temp.file("other/c.res")),
                              QString::fromStdString(temp.file("data/b.res")),
                              QString::fromStdString(temp.file("data/plain"))}));
  EXPECT_EQ(dialogs.asked.size(), 1);
  EXPECT_EQ(dialogs.errors, QStringList());
  EXPECT_EQ(dialogs.results, QStringList({"12 PNG Files extracted."}));
  const QStringList three({"000001.png", "000002.png", "000003.png"});
  EXPECT_EQ(namesIn(temp.file("data/a")), three);
  EXPECT_EQ(namesIn(temp.file("data/b")), three);
  EXPECT_EQ(namesIn(temp.file("data/plain images")), three);
  EXPECT_EQ(namesIn(temp.file("other/c")), three);
  EXPECT_EQ(namesIn(temp.file("data")),
            QStringList({"a", "a.dat", "a.res", "b", "b.res", "plain", "plain images"}));
  EXPECT_EQ(readFile(temp.file("data/b/000003.png")), readFile(kFixtures + "/" + kPngs[2]));

  dialogs.asked.clear();
  dialogs.results.clear();
  start(FakeDialogs::several({QString::fromStdString(temp.file("data/a.res")),
                              QString::fromStdString(temp.file("data/a.dat"))}));
  EXPECT_EQ(dialogs.asked.size(), 1);
  EXPECT_EQ(dialogs.errors,
            QStringList({shownPath(temp.file("data/a.res")) + " and " +
                         shownPath(temp.file("data/a.dat")) +
                         " would write into the same folder, where their files' names would "
                         "collide: run them one at a time."}));
  EXPECT_EQ(dialogs.results, QStringList());
  EXPECT_EQ(namesIn(temp.file("data/a")), three);
}

// A stop ends the whole sequence: the files of the input under way stay whole, those after
// it do not run, and the stopped message counts what was written.
TEST_F(MainWindowTest, StopEndsTheSequence) {
  GateFileLayer files(4);  // the first input's three files, then the second's first
  restart(files);
  TempFolder temp;
  QStringList picked;
  for (const char* folder : {"one", "two", "three"}) {
    std::filesystem::create_directory(temp.file(folder));
    writeFile(temp.file(std::string(folder) + "/game.res"), archive());
    picked << QString::fromStdString(temp.file(std::string(folder) + "/game.res"));
  }
  dialogs.answers.push_back(FakeDialogs::several(picked));
  mainWindow().startRun();
  ASSERT_TRUE(files.waitUntilHeld());
  // The window shows the second file as it runs.
  EXPECT_TRUE(QTest::qWaitFor([this] { return text("lexpng") == "2"; }));
  EXPECT_EQ(text("lfilename"), shownPath(temp.file("two/game.res")));
  QTest::mouseClick(&button(), Qt::LeftButton);
  files.letGo();
  waitForTheRun();
  EXPECT_EQ(dialogs.results, QStringList({"Run stopped: 5 PNG Files extracted."}));
  EXPECT_EQ(namesIn(temp.file("two")), QStringList({"000001.png", "000002.png", "game.res"}));
  EXPECT_EQ(namesIn(temp.file("three")), QStringList({"game.res"}));
  EXPECT_EQ(results().model().rowCount(), 5);
}

TEST_F(MainWindowTest, CancelChangesNothing) {
  TempFolder temp;
  writeFile(temp.file("a.bin"), archive());
  start(QString::fromStdString(temp.file("a.bin")));
  const auto labels = [this] {
    return QStringList{text("lfilename"),
                       text("lfilesize"),
                       text("lexpng"),
                       QString::number(bar().value()),
                       QString::number(bar().maximum()),
                       mainWindow().currentFileName()};
  };
  const QStringList before = labels();
  start(std::nullopt);
  EXPECT_EQ(labels(), before);
  EXPECT_EQ(dialogs.results.size(), 1);
  EXPECT_EQ(dialogs.errors, QStringList());
}

TEST_F(MainWindowTest, MissingFileShowsTheErrorAndTheProgramRunsOn) {
  TempFolder temp;
  const std::string missing = temp.file("typed-name.bin");
  start(QString::fromStdString(missing));
  EXPECT_EQ(dialogs.errors, QStringList({"File not found."}));
  EXPECT_EQ(text("lfilename"), shownPath(missing));
  EXPECT_EQ(text("lfilesize"), "-");
  EXPECT_EQ(text("lexpng"), "-");
  EXPECT_EQ(dialogs.results, QStringList());

  writeFile(temp.file("there.bin"), archive());
  start(QString::fromStdString(temp.file("there.bin")));
  EXPECT_EQ(dialogs.results, QStringList({"3 PNG Files extracted."}));
}

TEST_F(MainWindowTest, FailureMidRunLeavesTheLabelsAsTheRunLeftThem) {
  TempFolder temp;
  const std::string truncated = readFile(kFixtures + "/" + kPngs[0]);
  writeFile(temp.file("cut.bin"), truncated + truncated.substr(0, truncated.size() - 2));
  start(QString::fromStdString(temp.file("cut.bin")));
  EXPECT_EQ(dialogs.errors, QStringList({"Read beyond end of file."}));
  EXPECT_EQ(text("lexpng"), "2");
  EXPECT_EQ(bar().value(), static_cast<int>(truncated.size() - 4));
}

// The bar shows how far the scan has come: a new run starts it from the new file's
// beginning, however far the last one went.
TEST_F(MainWindowTest, SecondRunStartsTheBarFromTheNewFilesBeginning) {
  GateFileLayer files(1);
  restart(files);
  TempFolder temp;
  const std::string small = readFile(kFixtures + "/" + kPngs[2]);
  writeFile(temp.file("small.bin"), small + std::string(20'000, 'y') + small);
  // The first run has no stream, so it passes the gate and fills the bar.
  writeFile(temp.file("plain.bin"), std::string(80'000, 'z'));
  start(QString::fromStdString(temp.file("plain.bin")));
  EXPECT_EQ(bar().value(), bar().maximum());
  mainWindow().runFile(QString::fromStdString(temp.file("small.bin")));
  ASSERT_TRUE(files.waitUntilHeld());
  EXPECT_TRUE(QTest::qWaitFor([this] { return text("lexpng") == "2"; }));
  EXPECT_EQ(bar().maximum(), static_cast<int>(2 * small.size() + 20'000));
  EXPECT_LT(bar().value(), bar().maximum());
  files.letGo();
  waitForTheRun();
  EXPECT_EQ(bar().value(), bar().maximum());
}

TEST_F(MainWindowTest, EmptyFileReportsNothingFound) {
  TempFolder temp;
  writeFile(temp.file("empty.bin"), "");
  start(QString::fromStdString(temp.file("empty.bin")));
  EXPECT_EQ(text("lfilesize"), "0 byte");
  EXPECT_EQ(text("lexpng"), "0");
  EXPECT_EQ(dialogs.results, QStringList({"0 PNG Files extracted."}));
  EXPECT_EQ(bar().value(), bar().maximum());
}

// Sizes beyond int are shown shifted, just into the bar's range: the full size still fills
// it and no bit of precision is lost that int could keep.
TEST(BarRange, ShiftBringsTheSizeJustIntoInt) {
  struct Row {
    std::int64_t size;
    int shift;
  };
  const Row rows[] = {
      {0, 0},          {1, 0},
      {INT_MAX, 0},    {std::int64_t{INT_MAX} + 1, 1},
      {5LL << 30, 2},  {std::int64_t{1} << 62, 32},
      {INT64_MAX, 32},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(barShiftFor(row.size), row.shift) << row.size;
    EXPECT_LE(row.size >> row.shift, INT_MAX) << row.size;
  }
}

// The real boxes behind the seam: looked at and dismissed as a person would. OK answers
// Enter and Escape; the result message's Show Files is enabled when files were found.
TEST(SystemDialogsTest, BoxesCarryTheTitleIconAndTheirButtons) {
  SystemDialogs dialogs;
  struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    Qt::WindowModality modality = Qt::NonModal;
    bool showFilesEnabled = false;
  } seen;
  // Presses `key` in the box, or clicks Show Files for Qt::Key_F.
  auto inspectThenPress = [&seen](Qt::Key key) {
    QTimer::singleShot(0, [&seen, key] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      auto* showFiles = box->findChild<QPushButton*>("showFiles");
      seen = {box->windowTitle(),    box->text(),
              box->icon(),           static_cast<int>(box->buttons().size()),
              box->windowModality(), showFiles != nullptr && showFiles->isEnabled()};
      if (key == Qt::Key_F) {
        ASSERT_NE(showFiles, nullptr);
        QTest::mouseClick(showFiles, Qt::LeftButton);
      } else {
        QTest::keyClick(box, key);
      }
    });
  };
  const auto result = [&dialogs](bool found) {
    return [&dialogs, found](const QString& text) { return dialogs.showResult(text, found); };
  };
  const auto ask = [&dialogs](const QString& text) {
    return dialogs.ask(text, "Each into a folder of its own");
  };
  const struct {
    std::function<bool(const QString&)> show;
    const char* text;
    QMessageBox::Icon icon;
    Qt::Key dismiss;
    int buttons;
    bool showFilesEnabled;
    bool showFiles;  // what the call returns (for the question: its way on)
  } boxes[] = {
      {result(true), "4 PNG Files extracted.", QMessageBox::NoIcon, Qt::Key_Escape, 2, true, false},
      {result(true), "4 PNG Files extracted.", QMessageBox::NoIcon, Qt::Key_Return, 2, true, false},
      {result(true), "4 PNG Files extracted.", QMessageBox::NoIcon, Qt::Key_F, 2, true, true},
      {result(false), "0 PNG Files extracted.", QMessageBox::NoIcon, Qt::Key_Return, 2, false,
       false},
      {[&dialogs](const QString& text) {
         dialogs.showError(text);
         return false;
       },
       "File not found.", QMessageBox::Critical, Qt::Key_Return, 1, false, false},
      // The question: Enter takes the way on, Escape cancels.
      {ask, "Each?", QMessageBox::Question, Qt::Key_Return, 2, false, true},
      {ask, "Each?", QMessageBox::Question, Qt::Key_Escape, 2, false, false},
  };
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.text);
    seen = {};
    inspectThenPress(box.dismiss);
    EXPECT_EQ(box.show(box.text), box.showFiles);
    EXPECT_EQ(seen.title, "Kestro Resource Delver");
    EXPECT_EQ(seen.text, box.text);
    EXPECT_EQ(seen.icon, box.icon);
    EXPECT_EQ(seen.buttons, box.buttons);
    EXPECT_EQ(seen.showFilesEnabled, box.showFilesEnabled);
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
  }
}

// An archive of a whole image, a broken one (its first chunk after the header cut short, its
// end marker kept), and the same whole image twice, among other bytes.
std::string archiveWithABrokenAndADuplicate() {
  const std::string red = readFile(kFixtures + "/" + kPngs[0]);
  const std::string gradient = readFile(kFixtures + "/" + kPngs[1]);
  return "archive header" + red + std::string(3000, 'Q') + red.substr(0, 40) + red.substr(46) +
         gradient + gradient + "end";
}

// The Results menu item is enabled once a run has found a stream, and the result message
// offers Show Files then; Show Files and Ctrl+R open the Results window.
TEST_F(MainWindowTest, ResultsFollowWhatTheLastRunFound) {
  TempFolder temp;
  writeFile(temp.file("game.res"), archiveWithABrokenAndADuplicate());
  writeFile(temp.file("empty.bin"), "");
  auto& menuItem = inMain<QAction>("Results1");
  EXPECT_FALSE(menuItem.isEnabled());
  EXPECT_EQ(menuItem.shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
  auto& wholeImages = inMain<QAction>("WholeImages1");
  EXPECT_TRUE(wholeImages.isCheckable());
  EXPECT_FALSE(wholeImages.isChecked());
  EXPECT_EQ(results().objectName(), "results");
  EXPECT_EQ(results().parentWidget(), &mainWindow());

  start(QString::fromStdString(temp.file("game.res")));
  EXPECT_TRUE(menuItem.isEnabled());
  EXPECT_EQ(dialogs.showFilesEnabled, QList<bool>({true}));
  EXPECT_FALSE(results().isVisible());
  EXPECT_EQ(results().model().rowCount(), 4);

  start(QString::fromStdString(temp.file("empty.bin")));
  EXPECT_FALSE(menuItem.isEnabled());
  EXPECT_EQ(dialogs.showFilesEnabled, QList<bool>({true, false}));
  EXPECT_EQ(results().model().rowCount(), 0);

  dialogs.pressShowFiles = true;
  start(QString::fromStdString(temp.file("game.res")));
  EXPECT_TRUE(results().isVisible());
  EXPECT_EQ(results().model().rowCount(), 4);
  results().close();
  MainWindow& window = mainWindow();
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(results().isVisible());
}

// The run's records in the Results window: where each stream lay, and which is broken; the
// image found twice is listed twice, each in its own file.
TEST_F(MainWindowTest, ResultsListTheRunsStreams) {
  TempFolder temp;
  const std::string bytes = archiveWithABrokenAndADuplicate();
  writeFile(temp.file("game.res"), bytes);
  start(QString::fromStdString(temp.file("game.res")));
  ResultsWindow& window = results();
  window.showAndRaise();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const std::string red = readFile(kFixtures + "/" + kPngs[0]);
  const std::string gradient = readFile(kFixtures + "/" + kPngs[1]);
  const std::size_t broken = 14 + red.size() + 3000;
  const std::size_t first = broken + red.size() - 6;
  QStringList rows;
  const ResultsModel& model = window.model();
  for (int row = 0; row < model.rowCount(); ++row) {
    rows << model.index(row, ResultsModel::kName).data().toString() + " " +
                model.index(row, ResultsModel::kOffset).data().toString() + " " +
                model.index(row, ResultsModel::kStatus).data().toString().section(' ', 0, 0);
  }
  EXPECT_EQ(rows, QStringList({"000001.png 14 whole", QString("000002.png %1 broken").arg(broken),
                               QString("000003.png %1 whole").arg(first),
                               QString("000004.png %1 whole").arg(first + gradient.size())}));
  EXPECT_EQ(window.model().folder().toStdString() + "/", extract::folderOf(temp.file("game.res")));
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return model.thumbnail(0) == ResultsModel::Thumbnail::kImage &&
           model.thumbnail(3) == ResultsModel::Thumbnail::kImage;
  }));
  EXPECT_EQ(model.thumbnail(1), ResultsModel::Thumbnail::kBroken);
  window.setView(ResultsWindow::View::kTable);
  EXPECT_EQ(window.currentView().model()->rowCount(), 4);
}

// Whole Images Only, read when a run starts, walks the chunks: the broken start is passed
// over and only whole images are written.
TEST_F(MainWindowTest, WholeImagesOnlyWritesOnlyWholeImages) {
  TempFolder temp;
  writeFile(temp.file("game.res"), archiveWithABrokenAndADuplicate());
  inMain<QAction>("WholeImages1").setChecked(true);
  start(QString::fromStdString(temp.file("game.res")));
  EXPECT_EQ(dialogs.results, QStringList({"3 PNG Files extracted."}));
  EXPECT_EQ(namesIn(temp.path()),
            QStringList({"000001.png", "000002.png", "000003.png", "game.res"}));
  EXPECT_EQ(readFile(temp.file("000002.png")), readFile(kFixtures + "/" + kPngs[1]));
  ASSERT_EQ(results().model().rowCount(), 3);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(ResultsModel::statusText(results().model().record(row)), "whole");
  }
}

// A broken file that holds a signature hides a whole image: the Results window says so, and
// its button runs the input again with Whole Images Only, which finds it.
TEST_F(MainWindowTest, ResultsPointToWholeImagesWhereBrokenFilesHideThem) {
  TempFolder temp;
  // A false start whose stream swallows a whole image, then another image.
  writeFile(temp.file("game.res"), "\x89PNG\x03\x1a" + readFile(kFixtures + "/" + kPngs[0]) +
                                       readFile(kFixtures + "/" + kPngs[1]));
  start(QString::fromStdString(temp.file("game.res")));
  ResultsWindow& window = results();
  window.showAndRaise();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto& hint = child<QLabel>(window, "hint");
  EXPECT_TRUE(hint.isVisible());
  EXPECT_EQ(hint.text(), "1 broken file hides whole images: run again with Whole Images Only");
  ASSERT_EQ(results().model().rowCount(), 2);
  QTest::mouseClick(&child<QPushButton>(window, "runAgainWholeImages"), Qt::LeftButton);
  waitForTheRun();
  EXPECT_TRUE(inMain<QAction>("WholeImages1").isChecked());
  ASSERT_EQ(results().model().rowCount(), 2);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(ResultsModel::statusText(results().model().record(row)), "whole");
  }
  EXPECT_FALSE(hint.isVisible());
  // Its message says how it ran; a run started as ever says what it always says.
  EXPECT_EQ(dialogs.results.last(), "2 PNG Files extracted, with Whole Images Only.");
  start(QString::fromStdString(temp.file("game.res")));
  EXPECT_EQ(dialogs.results.last(), "2 PNG Files extracted.");
}

// Look Inside Compressed Data, off at start and read when a run starts, carves the image in
// a zlib stream (qCompress: four bytes of length, then the stream), and the Results window
// says where it came from.
TEST_F(MainWindowTest, LookInsideCompressedDataCarvesTheImagesInsideStreams) {
  TempFolder temp;
  const std::string red = readFile(kFixtures + "/" + kPngs[0]);
  const QByteArray packed = qCompress(QByteArray::fromStdString(red), 9);
  writeFile(temp.file("game.pak"), "pack" + packed.toStdString() + "end");
  auto& lookInside = inMain<QAction>("LookInside1");
  EXPECT_EQ(lookInside.text(), "Look Inside Compressed Data");
  EXPECT_TRUE(lookInside.isCheckable());
  EXPECT_FALSE(lookInside.isChecked());
  start(QString::fromStdString(temp.file("game.pak")));
  EXPECT_EQ(dialogs.results, QStringList({"0 PNG Files extracted."}));
  // An input that is a container says how its images come out.
  TempFolder zipped;
  writeFile(zipped.file("icons.zip"), std::string("PK\x03\x04", 4) + red);
  start(QString::fromStdString(zipped.file("icons.zip")));
  EXPECT_EQ(dialogs.results.last(),
            "1 PNG Files extracted.\n\nThe file is compressed (zip): Look "
            "Inside Compressed Data finds the images inside");

  lookInside.setChecked(true);
  start(QString::fromStdString(zipped.file("icons.zip")));
  EXPECT_EQ(dialogs.results.last(), "1 PNG Files extracted.");
  start(QString::fromStdString(temp.file("game.pak")));
  EXPECT_EQ(dialogs.results.last(), "1 PNG Files extracted.");
  EXPECT_EQ(readFile(temp.file("000001.png")), red);
  const ResultsModel& model = results().model();
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.index(0, ResultsModel::kFoundIn).data().toString(), "zlib at 0x8");
  EXPECT_EQ(model.index(0, ResultsModel::kOffset).data().toString(), "0");
  EXPECT_EQ(model.headerData(ResultsModel::kFoundIn, Qt::Horizontal).toString(), "Found in");
}

// Try Raw Deflate Everywhere, off at start: raw deflate without a header, which Look Inside
// alone passes over, gives its image, found in "deflate at", with Look Inside unchecked.
TEST_F(MainWindowTest, TryRawDeflateEverywhereFindsAnImageInDeflateWithoutAHeader) {
  TempFolder temp;
  const std::string red = readFile(kFixtures + "/" + kPngs[0]);
  const QByteArray packed = qCompress(QByteArray::fromStdString(red), 9);
  // The raw deflate inside qCompress's zlib stream (four bytes of length, a two-byte header,
  // the Adler-32 at the end).
  const std::string deflated = packed.mid(6, packed.size() - 10).toStdString();
  writeFile(temp.file("game.pak"), "pack" + deflated + "end");
  auto& inflateRaw = inMain<QAction>("InflateRaw1");
  EXPECT_EQ(inflateRaw.text(), "Try Raw Deflate Everywhere");
  EXPECT_TRUE(inflateRaw.isCheckable());
  EXPECT_FALSE(inflateRaw.isChecked());
  EXPECT_FALSE(inMain<QAction>("LookInside1").isChecked());
  inMain<QAction>("LookInside1").setChecked(true);
  start(QString::fromStdString(temp.file("game.pak")));
  EXPECT_EQ(dialogs.results.last(), "0 PNG Files extracted.");

  inMain<QAction>("LookInside1").setChecked(false);
  inflateRaw.setChecked(true);
  start(QString::fromStdString(temp.file("game.pak")));
  EXPECT_EQ(dialogs.results.last(), "1 PNG Files extracted.");
  EXPECT_EQ(readFile(temp.file("000001.png")), red);
  const ResultsModel& model = results().model();
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.index(0, ResultsModel::kFoundIn).data().toString(), "deflate at 0x4");
}

// Repair Scrambled Headers, off at start and read when a run starts: an RPG Maker MV image
// (its 16-byte header, then the PNG with its first 16 bytes XORed with a key) comes out as
// the PNG it was, and the Results window says it was repaired.
TEST_F(MainWindowTest, RepairScrambledHeadersWritesTheImageWithItsHeaderPutBack) {
  TempFolder temp;
  const std::string red = readFile(kFixtures + "/" + kPngs[0]);
  std::string scrambled = red;
  for (std::size_t i = 0; i < 16; ++i) scrambled[i] = static_cast<char>(scrambled[i] ^ (0x5a + i));
  writeFile(temp.file("red.rpgmvp"), std::string("RPGMV\0\0\0\0\3\1\0\0\0\0\0", 16) + scrambled);
  auto& repair = inMain<QAction>("RepairHeaders1");
  EXPECT_EQ(repair.text(), "Repair Scrambled Headers");
  EXPECT_TRUE(repair.isCheckable());
  EXPECT_FALSE(repair.isChecked());
  start(QString::fromStdString(temp.file("red.rpgmvp")));
  EXPECT_EQ(dialogs.results.last(), "0 PNG Files extracted.");

  repair.setChecked(true);
  start(QString::fromStdString(temp.file("red.rpgmvp")));
  EXPECT_EQ(dialogs.results.last(), "1 PNG Files extracted.");
  EXPECT_EQ(readFile(temp.file("000001.png")), red);
  const ResultsModel& model = results().model();
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(ResultsModel::statusText(model.record(0)), "repaired header");
  EXPECT_EQ(model.index(0, ResultsModel::kOffset).data().toString(), "16");
}

// Find Base64 Images, off at start and read when a run starts, carves the image that a data
// URI's base64 text holds, and the Results window says where the text began.
TEST_F(MainWindowTest, FindBase64ImagesCarvesTheImageOfADataUri) {
  TempFolder temp;
  const std::string red = readFile(kFixtures + "/" + kPngs[0]);
  const std::string page = "<img src=\"data:image/png;base64," +
                           QByteArray::fromStdString(red).toBase64().toStdString() + "\">";
  writeFile(temp.file("page.html"), page);
  auto& base64 = inMain<QAction>("Base64Images1");
  EXPECT_EQ(base64.text(), "Find Base64 Images");
  EXPECT_TRUE(base64.isCheckable());
  EXPECT_FALSE(base64.isChecked());
  start(QString::fromStdString(temp.file("page.html")));
  EXPECT_EQ(dialogs.results.last(), "0 PNG Files extracted.");

  base64.setChecked(true);
  start(QString::fromStdString(temp.file("page.html")));
  EXPECT_EQ(dialogs.results.last(), "1 PNG Files extracted.");
  EXPECT_EQ(readFile(temp.file("000001.png")), red);
  const ResultsModel& model = results().model();
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.index(0, ResultsModel::kFoundIn).data().toString(), "base64 at 0x20");
}

// Name Files as in the Container, off at start: an image that is a whole zip entry is written
// under the entry's name, in its folder, which the Results window's Name column shows; Found
// in shows the whole path to it.
TEST_F(MainWindowTest, NameFilesAsInTheContainerWritesAWholeEntryUnderItsName) {
  TempFolder temp;
  const std::string red = readFile(kFixtures + "/" + kPngs[0]);
  const QByteArray packed = qCompress(QByteArray::fromStdString(red), 9);
  // The raw deflate inside qCompress's zlib stream (four bytes of length, a two-byte header,
  // the Adler-32 at the end), as a zip entry's data; the engine does not check its CRC.
  const std::string deflated = packed.mid(6, packed.size() - 10).toStdString();
  const std::string name = "../icons/red.png";
  const auto little = [](std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
  };
  const std::string zip = std::string("PK\3\4") + little(20, 2) + little(0, 2) + little(8, 2) +
                          little(0, 8) + little(static_cast<std::uint32_t>(deflated.size()), 4) +
                          little(static_cast<std::uint32_t>(red.size()), 4) +
                          little(static_cast<std::uint32_t>(name.size()), 2) + little(0, 2) + name +
                          deflated;
  writeFile(temp.file("game.pak"), "pack" + zip + "end");
  auto& entryNames = inMain<QAction>("EntryNames1");
  EXPECT_EQ(entryNames.text(), "Name Files as in the Container");
  EXPECT_TRUE(entryNames.isCheckable());
  EXPECT_FALSE(entryNames.isChecked());
  inMain<QAction>("LookInside1").setChecked(true);
  start(QString::fromStdString(temp.file("game.pak")));
  EXPECT_EQ(readFile(temp.file("000001.png")), red);

  entryNames.setChecked(true);
  start(QString::fromStdString(temp.file("game.pak")));
  EXPECT_EQ(dialogs.results.last(), "1 PNG Files extracted.");
  EXPECT_EQ(readFile(temp.file("icons/red.png")), red);
  const ResultsModel& model = results().model();
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.index(0, ResultsModel::kName).data().toString(), "icons/red.png");
  EXPECT_EQ(model.index(0, ResultsModel::kFoundIn).data().toString(),
            "zip entry ../icons/red.png at 0x4");
}

// Beside the input cannot be written, on a read-only medium or for a device: a folder dialog
// asks where, starting in Pictures; cancelling it runs nothing, and a folder chosen gets the
// files.
TEST_F(MainWindowTest, AsksForAFolderWhenBesideTheInputCannotBeWritten) {
  TempFolder home;
  std::filesystem::create_directory(home.file("Pictures"));
  const HomeIn userFolders(home.path());
  TempFolder temp;
  std::filesystem::create_directory(temp.file("disc"));
  writeFile(temp.file("disc/game.res"), archive());
  writeFile(temp.file("card"), archive());
  FakeMedia files(temp.file("disc/"), temp.file("card"));
  restart(files);
  for (const char* input : {"disc/game.res", "card"}) {
    SCOPED_TRACE(input);
    TempFolder chosen;
    dialogs.results.clear();
    dialogs.answers = {QString::fromStdString(temp.file(input)), QString()};
    const int opened = dialogs.opened;
    mainWindow().startRun();
    EXPECT_EQ(dialogs.opened, opened + 2);  // the file dialog, then the folder dialog
    EXPECT_EQ(dialogs.fileMode, QFileDialog::Directory);
    EXPECT_EQ(dialogs.openedIn.toStdString(), userFolders.pictures());
    EXPECT_FALSE(mainWindow().isRunning());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialogs.results, QStringList());
    EXPECT_EQ(dialogs.errors, QStringList());

    dialogs.answers = {QString::fromStdString(temp.file(input)),
                       QString::fromStdString(chosen.path())};
    mainWindow().startRun();
    waitForTheRun();
    EXPECT_EQ(dialogs.results, QStringList({"3 PNG Files extracted."}));
    EXPECT_EQ(namesIn(chosen.path()), QStringList({"000001.png", "000002.png", "000003.png"}));
    EXPECT_EQ(results().model().folder().toStdString(), chosen.path());
  }
  EXPECT_EQ(namesIn(temp.file("disc")), QStringList({"game.res"}));
}

// Closing the Results window during a run loses nothing: it follows the run hidden. Closing
// the main window takes the Results window with it.
TEST_F(MainWindowTest, ResultsWindowClosedDuringARun) {
  for (const bool closeMain : {false, true}) {
    SCOPED_TRACE(closeMain ? "main window" : "Results window");
    GateFileLayer files(1);
    restart(files);
    TempFolder temp;
    writeFile(temp.file("game.res"), archive());
    mainWindow().show();
    results().showAndRaise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&results()));
    mainWindow().runFile(QString::fromStdString(temp.file("game.res")));
    ASSERT_TRUE(files.waitUntilHeld());
    EXPECT_TRUE(QTest::qWaitFor([this] { return results().model().rowCount() == 1; }));
    if (closeMain) {
      mainWindow().close();
      EXPECT_FALSE(results().isVisible());
      files.letGo();
      EXPECT_TRUE(QTest::qWaitFor([this] { return !mainWindow().isRunning(); }));
      continue;
    }
    QApplication::setActiveWindow(&results());
    QTest::keyClick(&results(), Qt::Key_Escape);  // closes it, as the close box does
    EXPECT_FALSE(results().isVisible());
    files.letGo();
    waitForTheRun();
    EXPECT_EQ(results().model().rowCount(), 3);
    mainWindow().showResults();
    EXPECT_TRUE(results().isVisible());
    EXPECT_EQ(results().filter().rowCount(), 3);
  }
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
  MainWindow& window = mainWindow();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  inMain<QAction>("Exit1").trigger();
  EXPECT_FALSE(window.isVisible());
}

// The Start command's dialog takes one existing file or several.
TEST_F(MainWindowTest, OpenDialogListsAllFilesAndTakesSeveral) {
  start(std::nullopt);
  EXPECT_EQ(dialogs.fileMode, QFileDialog::ExistingFiles);
  EXPECT_EQ(dialogs.acceptMode, QFileDialog::AcceptOpen);
  EXPECT_EQ(dialogs.filters.join(";"), QFileDialog(nullptr).nameFilters().join(";"));
  EXPECT_EQ(mainWindow().findChild<QFileDialog*>("OpenDialog"), nullptr);  // only while it is up
}

}  // namespace
