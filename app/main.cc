// resource-delver: the desktop program. `resource-delver FILE...` runs the Start command on the
// files at once, one after another, as if they had been picked together in the file-open
// dialog; where the program already runs for this user, it hands them to that one, which
// runs them after its own, and ends (ui/file_handoff.h). --help and --version say what they
// say and end.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "ui/file_handoff.h"
#include "ui/form/dialogs.h"
#include "ui/main_window.h"
#include "ui/program_windows.h"

namespace {

// Whether Qt can be expected to reach a display. Without one, Qt's xcb and wayland plugins
// end the process with abort(); a platform that needs no display (offscreen, vnc, eglfs, ...),
// named by QT_QPA_PLATFORM or -platform, is left to Qt.
bool displayNamed(int argc, char** argv) {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  // There the desktop is always at hand.
  (void)argc;
  (void)argv;
  return true;
#endif
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      platform = argv[i + 1];
    }
  }
  if (platform != nullptr && *platform != '\0') {
    const std::string_view name(platform);
    if (!name.starts_with("xcb") && !name.starts_with("wayland")) return true;
  }
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// --help and --version need no display.
bool onlyAsksForText(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    for (const char* option : {"--help", "-h", "--version", "-v"}) {
      if (std::strcmp(argv[i], option) == 0) return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (onlyAsksForText(argc, argv)) {
    // The text goes out without a window, so no display is needed for it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  } else if (!displayNamed(argc, argv)) {
    std::fputs("resource-delver: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n",
               stderr);
    return 1;
  }
#if defined(SIGXFSZ)
  // A file over the size limit fails its write with a text, and the file is dropped, rather
  // than the program being killed with a partial file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  QApplication application(argc, argv);
  SystemDialogs dialogs;
  // Sets the application's identity, which --version prints, and makes the windows, hidden.
  auto programWindows =
      std::make_unique<ProgramWindows>(application, dialogs, extract::systemFileLayer());
  ProgramWindows& windows = *programWindows;
  QCommandLineParser options;
  options.setApplicationDescription(QCoreApplication::translate(
      "main",
      "Copies every PNG image embedded in FILE, byte for byte, into numbered files beside it."));
  options.addHelpOption();
  options.addVersionOption();
  options.addPositionalArgument(
      "FILE",
      QCoreApplication::translate("main", "The files to extract at once, one after another."),
      "[FILE...]");
  options.process(application);

  // Several files, as a file manager passes a selection, run in turn, as several dropped on
  // the window do; Explorer's "Open with" starts the program once for each file, and all
  // but the first hand theirs to it.
  QStringList files;
  for (const QString& file : options.positionalArguments())
    files << QFileInfo(file).absoluteFilePath();
  FileHandoff handoff(FileHandoff::nameForThisUser(kDesktopId));
  if (handoff.start(files) == FileHandoff::Start::HandedOver) return 0;
  MainWindow& mainWindow = windows.mainWindow();
  handoff.setReceiver(
      [&mainWindow](const QStringList& more) { return mainWindow.queueFiles(more); });
  mainWindow.show();
  mainWindow.queueFiles(files);
  const int status = application.exec();
  handoff.stop();
  // The windows go while the application is there; a thumbnail's decode that did not end
  // within its bound (its file on a share that does not answer) is left to the process.
  programWindows.reset();
  return status;
}
