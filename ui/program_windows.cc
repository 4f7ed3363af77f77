#include "program_windows.h"

#include <QApplication>

#include "about_dialog.h"
#include "dialogs.h"
#include "main_window.h"
#include "preferences_dialog.h"

ProgramWindows::ProgramWindows(QApplication& application, Dialogs& dialogs,
                               extract::FileLayer& files, const QFont& font) {
  application.setApplicationName(kApplicationTitle);
  application.setWindowIcon(QIcon(":/icon.png"));
  mainWindow_ = std::make_unique<MainWindow>(dialogs, files, font);
  about_ = std::make_unique<AboutDialog>(font);
  preferences_ = std::make_unique<PreferencesDialog>(font);
  mainWindow_->setDialogs(*about_, *preferences_);
}

ProgramWindows::~ProgramWindows() = default;
