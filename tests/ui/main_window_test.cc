// The main window as a person meets it: start-up state, and the Start command end to end
// over real files with the dialogs replaced.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <fstream>

#include "placement.h"
#include "program_fixture.h"
#include "progress_bar.h"
#include "temp_folder.h"

namespace {

using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

const std::string kFixtures = FIXTURES;
const char* const kPngs[] = {"red16.png", "gradient40x24.png", "alpha3x5.png"};

// An archive of the three fixture PNG files among other bytes.
std::string archive() {
  return "archive header" + readFile(kFixtures + "/" + kPngs[0]) + std::string(3000, 'Q') +
         readFile(kFixtures + "/" + kPngs[1]) + readFile(kFixtures + "/" + kPngs[2]) + "end";
}

// Passes every call to the real file layer and notes what `window` showed each time a
// stream's file was created.
class ShowingFileLayer final : public extract::FileLayer {
 public:
  std::unique_ptr<extract::File> openRead(const std::string& path) override {
    return system().openRead(path);
  }
  std::unique_ptr<extract::NewFile> createTemporary(const std::string& target) override {
    counts << child<QLabel>(*window, "lexpng").text();
    const auto& bar = child<ProgressBar>(*window, "prozentbar");
    positions.push_back(bar.value());
    maximums.push_back(bar.maximum());
    return system().createTemporary(target);
  }
  std::optional<extract::FileId> idOf(const std::string& path) override {
    return system().idOf(path);
  }
  void* allocate(std::size_t count) override { return system().allocate(count); }
  void release(void* block) override { system().release(block); }
  static extract::FileLayer& system() { return extract::systemFileLayer(); }

  const QWidget* window = nullptr;
  QStringList counts;
  std::vector<int> positions;
  std::vector<int> maximums;
};

class MainWindowTest : public ProgramTest {
 protected:
  // Starts the program again with its runs going through `files`, which watches the window.
  void useFileLayer(ShowingFileLayer& files) {
    restart(files);
    files.window = &mainWindow();
  }

  // Runs the Start command with `answer` as the file-open dialog's answer.
  void start(std::optional<QString> answer) {
    dialogs.answers.push_back(answer.value_or(QString()));
    mainWindow().startRun();
  }

  QString text(const char* label) { return inMain<QLabel>(label).text(); }
  ProgressBar& bar() { return inMain<ProgressBar>("prozentbar"); }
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
  EXPECT_EQ(menus, QStringList({"File: Preferences | - | Exit",
                                "About: Kestro - Resource Delver Homepage | - | Zyn Delver | "
                                "Zynthar Website | - | About..."}));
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
  ShowingFileLayer files;
  useFileLayer(files);

  TempFolder temp;
  const std::string input = temp.file("game.res");
  const std::string bytes = archive();
  writeFile(input, bytes);
  start(QString::fromStdString(input));

  EXPECT_EQ(dialogs.errors, QStringList());
  EXPECT_EQ(dialogs.results, QStringList({"3 PNG Files extracted."}));
  EXPECT_EQ(text("lfilename").toStdString(), input);
  EXPECT_EQ(text("lfilesize"), QString::number(bytes.size()) + " byte");
  EXPECT_EQ(text("lexpng"), "3");
  EXPECT_EQ(bar().maximum(), static_cast<int>(bytes.size()));
  EXPECT_EQ(bar().value(), bar().maximum());
  EXPECT_EQ(files.counts, QStringList({"1", "2", "3"}));
  // Before each file is made the bar stands at the previous stream's 0xAE.
  const auto firstEnd = static_cast<int>(bytes.find("IEND") + 4 + 3 - 3);
  EXPECT_EQ(files.positions[0], 0);
  EXPECT_EQ(files.positions[1], firstEnd);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(readFile(temp.file("00000" + std::to_string(i + 1) + ".png")),
              readFile(kFixtures + "/" + kPngs[i]));
  }
  EXPECT_EQ(mainWindow().currentFileName().toStdString(), input);

  // The dialog opens where the last file was chosen.
  start(std::nullopt);
  EXPECT_EQ(dialogs.openedIn.toStdString(), temp.path());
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
  EXPECT_EQ(text("lfilename").toStdString(), missing);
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

TEST_F(MainWindowTest, SecondRunOverASmallerFileStartsWithTheBarFull) {
  ShowingFileLayer files;
  useFileLayer(files);
  TempFolder temp;
  writeFile(temp.file("big.bin"), archive() + std::string(50'000, 'x'));
  writeFile(temp.file("small.bin"), readFile(kFixtures + "/" + kPngs[2]));
  start(QString::fromStdString(temp.file("big.bin")));
  files.positions.clear();
  files.maximums.clear();
  start(QString::fromStdString(temp.file("small.bin")));
  const auto smallSize = static_cast<int>(readFile(temp.file("small.bin")).size());
  ASSERT_EQ(files.positions.size(), 1u);
  EXPECT_EQ(files.maximums[0], smallSize);
  EXPECT_EQ(files.positions[0], smallSize);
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

// A 5 GiB input of zero bytes with nothing in it: the bar's range is scaled into int.
class HugeInput final : public extract::FileLayer {
 public:
  static constexpr std::int64_t kSize = 5LL << 30;
  std::unique_ptr<extract::File> openRead(const std::string&) override {
    struct Zeros final : extract::File {
      std::int64_t size() override { return kSize; }
      void seek(std::int64_t offset) override { position = offset; }
      std::size_t read(void* buffer, std::size_t count) override {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, kSize - position));
        std::memset(buffer, 0, n);
        position += static_cast<std::int64_t>(n);
        return n;
      }
      void write(const void*, std::size_t) override {}
      void close() override {}
      extract::FileId id() override { return {}; }
      std::int64_t position = 0;
    };
    return std::make_unique<Zeros>();
  }
  std::unique_ptr<extract::NewFile> createTemporary(const std::string&) override { return nullptr; }
  std::optional<extract::FileId> idOf(const std::string&) override { return std::nullopt; }
  void* allocate(std::size_t count) override { return std::malloc(count); }
  void release(void* block) override { std::free(block); }
};

TEST_F(MainWindowTest, InputsBeyondTheBarsIntRangeStillFillTheBar) {
  HugeInput files;
  restart(files);
  start("/huge.bin");
  EXPECT_EQ(text("lfilesize"), QString::number(HugeInput::kSize) + " byte");
  EXPECT_GT(bar().maximum(), 1 << 30);
  EXPECT_EQ(bar().value(), bar().maximum());
  EXPECT_EQ(dialogs.results, QStringList({"0 PNG Files extracted."}));
}

// The real boxes behind the seam: looked at and dismissed as a person would.
TEST(SystemDialogsTest, BoxesCarryTheTitleIconAndOneOk) {
  SystemDialogs dialogs;
  struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    Qt::WindowModality modality = Qt::NonModal;
  } seen;
  auto inspectThenPress = [&seen](Qt::Key key) {
    QTimer::singleShot(0, [&seen, key] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen = {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size()),
              box->windowModality()};
      QTest::keyClick(box, key);
    });
  };
  const struct {
    void (SystemDialogs::*show)(const QString&);
    const char* text;
    QMessageBox::Icon icon;
    Qt::Key dismiss;
  } boxes[] = {
      {&SystemDialogs::showResult, "4 PNG Files extracted.", QMessageBox::NoIcon, Qt::Key_Escape},
      {&SystemDialogs::showResult, "4 PNG Files extracted.", QMessageBox::NoIcon, Qt::Key_Return},
      {&SystemDialogs::showError, "File not found.", QMessageBox::Critical, Qt::Key_Return},
  };
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.text);
    seen = {};
    inspectThenPress(box.dismiss);
    (dialogs.*box.show)(box.text);
    EXPECT_EQ(seen.title, "Kestro Resource Delver");
    EXPECT_EQ(seen.text, box.text);
    EXPECT_EQ(seen.icon, box.icon);
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
  }
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
  MainWindow& window = mainWindow();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  inMain<QAction>("Exit1").trigger();
  EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, OpenDialogListsAllFilesAndTakesTypedNames) {
  start(std::nullopt);
  EXPECT_EQ(dialogs.fileMode, QFileDialog::AnyFile);
  EXPECT_EQ(dialogs.acceptMode, QFileDialog::AcceptOpen);
  EXPECT_EQ(dialogs.filters.join(";"), QFileDialog(nullptr).nameFilters().join(";"));
  EXPECT_EQ(mainWindow().findChild<QFileDialog*>("OpenDialog"), nullptr);  // only while it is up
}

}  // namespace
