// gui_bench FILE [RUNS]: runs the real main window's Start command over FILE RUNS times
// (default 3), with the file-open dialog answering FILE and the result message recorded, on
// whatever display QT_QPA_PLATFORM names (Xvfb in ./scripts/bench). The files land beside
// FILE and are removed before each run. Prints the fastest run in seconds, timed from the
// dialog's answer to the result message: the extraction as the window runs it.
//
// gui_bench --close FILE [SECONDS]: starts the Start command over FILE with Look Inside
// Compressed Data checked, closes the main window SECONDS (default 0.5) into the run, as a
// user does, and prints the seconds from the close until the program's windows are gone, as
// the program's main() has them go: how long the program outlives its last window.
#include <QAction>
#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "ui/form/dialogs.h"
#include "ui/main_window.h"
#include "ui/program_windows.h"

namespace {

class Answering final : public Dialogs {
 public:
  explicit Answering(QString path) : path_(std::move(path)) {}
  std::optional<QString> openFile(QFileDialog&) override {
    answered = std::chrono::steady_clock::now();
    return path_;
  }
  bool showResult(const QString& text, bool) override {
    shown = std::chrono::steady_clock::now();
    result = text;
    return false;
  }
  void showError(const QString& text) override { showResult(text, false); }
  bool openUrl(const QUrl&) override { return true; }

  QString result;
  std::chrono::steady_clock::time_point answered, shown;

 private:
  QString path_;
};

void removeOutputs(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") std::filesystem::remove(entry.path());
  }
}

}  // namespace

int closeDuringARun(QApplication& application, const char* file, double seconds) {
  const std::filesystem::path input = std::filesystem::absolute(file);
  Answering dialogs(QString::fromStdString(input.string()));
  auto windows = std::make_unique<ProgramWindows>(application, dialogs, extract::systemFileLayer());
  MainWindow& window = windows->mainWindow();
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  auto* lookInside = window.findChild<QAction*>("LookInside1");
  if (lookInside == nullptr) return 1;
  lookInside->setChecked(true);
  removeOutputs(input.parent_path());
  window.startRun();
  QTest::qWait(static_cast<int>(seconds * 1000));
  if (!window.isRunning()) {
    std::fprintf(stderr, "the run ended before the close\n");
    return 1;
  }
  const auto closed = std::chrono::steady_clock::now();
  window.close();
  application.exec();
  windows.reset();
  std::printf("%.6f\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count());
  removeOutputs(input.parent_path());
  return 0;
}

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 2) return 2;
  if (std::string_view(argv[1]) == "--close") {
    if (argc < 3) return 2;
    return closeDuringARun(application, argv[2], argc > 3 ? std::atof(argv[3]) : 0.5);
  }
  const std::filesystem::path input = std::filesystem::absolute(argv[1]);
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  Answering dialogs(QString::fromStdString(input.string()));
  ProgramWindows windows(application, dialogs, extract::systemFileLayer());
  MainWindow& window = windows.mainWindow();
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    removeOutputs(input.parent_path());
    window.startRun();
    // The run goes on its own thread; the window answers events until its end is shown.
    while (window.isRunning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    best = std::min(best, std::chrono::duration<double>(dialogs.shown - dialogs.answered).count());
  }
  std::fprintf(stderr, "%s\n", qPrintable(dialogs.result));
  std::printf("%.6f\n", best);
  return 0;
}
