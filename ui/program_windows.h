// The desktop program's three windows and their start-up. Making a ProgramWindows sets the
// application's title and icon, then makes the main window, the About dialog and the
// Preferences dialog in that order, all hidden, and hands the main window the dialogs it
// opens. It owns them until it goes, last made first gone. The caller shows the main window;
// closing it by any means ends the program.
#pragma once

#include <memory>

#include "file_layer.h"
#include "form.h"

class AboutDialog;
class Dialogs;
class MainWindow;
class PreferencesDialog;
class QApplication;

class ProgramWindows {
 public:
  // Runs go through `files`; the file-open dialog and the message boxes through `dialogs`.
  // The windows' text is in `font`, the form font unless a test picks another.
  ProgramWindows(QApplication& application, Dialogs& dialogs,
                 extract::FileLayer& files = extract::systemFileLayer(),
                 const QFont& font = formFont());
  ~ProgramWindows();

  MainWindow& mainWindow() { return *mainWindow_; }
  AboutDialog& about() { return *about_; }
  PreferencesDialog& preferences() { return *preferences_; }

 private:
  // In the order they are made; members go in the reverse order.
  std::unique_ptr<MainWindow> mainWindow_;
  std::unique_ptr<AboutDialog> about_;
  std::unique_ptr<PreferencesDialog> preferences_;
};
