#include "ui/program_windows.h"

#include <QApplication>

#include "extract/version.h"
#include "ui/about_dialog.h"
#include "ui/form/dialogs.h"
#include "ui/main_window.h"
#include "ui/preferences_dialog.h"
#include "ui/results/results_window.h"

ProgramWindows::ProgramWindows(QApplication& application, Dialogs& dialogs,
                               extract::FileLayer& files, const QFont& font) {
  application.setApplicationName(kApplicationTitle);
  application.setApplicationVersion(QStringLiteral(RESOURCE_DELVER_VERSION));
  application.setWindowIcon(QIcon(":/icon.png"));
  // Wayland desktops match the windows to the desktop entry by this name; X11 ones by the
  // windows' class, whose instance part Qt takes from RESOURCE_NAME when their first window
  // is made.
  QGuiApplication::setDesktopFileName(kDesktopId);
  if (!qEnvironmentVariableIsSet("RESOURCE_NAME")) qputenv("RESOURCE_NAME", kDesktopId);
  mainWindow_ = std::make_unique<MainWindow>(dialogs, files, font);
  about_ = new AboutDialog(font, mainWindow_.get());
  preferences_ = new PreferencesDialog(font, mainWindow_.get());
  results_ = new ResultsWindow(dialogs, files, font, mainWindow_.get());
  mainWindow_->setDialogs(*about_, *preferences_, *results_);
}

ProgramWindows::~ProgramWindows() = default;
