// The desktop program's identity and its windows. Making a ProgramWindows sets the
// application's name, version, icon and desktop entry, then makes the main window, the About
// dialog, the Preferences dialog and the Results window in that order, all hidden; the others
// are children of the main window, which the ProgramWindows owns. The caller shows the main window;
// closing it by any means ends the program.
#pragma once

#include <memory>

#include "extract/file_layer.h"
#include "ui/form/form.h"

class AboutDialog;
class Dialogs;
class MainWindow;
class PreferencesDialog;
class QApplication;
class ResultsWindow;

// The id the desktop knows the program by: its desktop entry's name (without ".desktop"),
// its icon's, and its windows' class under X11.
inline constexpr char kDesktopId[] = "org.example.ResourceDelver";

class ProgramWindows {
 public:
  // Runs go through `files`; the file-open dialog and the message boxes through `dialogs`.
  // The windows' text is in `font`, the form font unless a test picks another.
  ProgramWindows(QApplication& application, Dialogs& dialogs, extract::FileLayer& files,
                 const QFont& font = formFont());
  ~ProgramWindows();

  MainWindow& mainWindow() { return *mainWindow_; }
  AboutDialog& about() { return *about_; }
  PreferencesDialog& preferences() { return *preferences_; }
  ResultsWindow& results() { return *results_; }

 private:
  std::unique_ptr<MainWindow> mainWindow_;
  AboutDialog* about_;
  PreferencesDialog* preferences_;
  ResultsWindow* results_;
};
