// gui_bench FILE [RUNS]: runs the real main window's Start command over FILE RUNS times
// (default 3), with the file-open dialog answering FILE and the result message recorded, on
// whatever display QT_QPA_PLATFORM names (Xvfb in ./scripts/bench). The files land beside
// FILE and are removed before each run. Prints the fastest run in seconds, timed from the
// dialog's answer to the result message: the extraction as the window runs it.
#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>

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

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 2) return 2;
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
