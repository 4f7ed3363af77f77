// A fixture that starts the program's windows as main() does, with fake dialogs and a chosen
// file layer, and finds their controls by object name, as a person or a screen reader would.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "fake_dialogs.h"
#include "ui/about_dialog.h"
#include "ui/main_window.h"
#include "ui/preferences_dialog.h"
#include "ui/program_windows.h"
#include "ui/results/results_window.h"

// The control named `name` in `window`; a missing one fails the test.
template <typename Control = QWidget>
Control& child(const QWidget& window, const char* name) {
  auto* control = window.findChild<Control*>(name);
  if (control == nullptr) {
    ADD_FAILURE() << window.objectName().toStdString() << " has no " << name;
    throw std::runtime_error(name);
  }
  return *control;
}

// An 8-point font in which every text fits the room the windows' design gives it, as in the
// design's own 8-point MS Sans Serif: with it every control keeps its design geometry. Debian
// has no MS Sans Serif, and Liberation Sans, the form font there, is wider.
inline QFont narrowFont() {
  QFont font("Liberation Sans Narrow");
  font.setPointSize(8);
  return font;
}

class ProgramTest : public ::testing::Test {
 public:
  void SetUp() override { restart(); }

  // Starts the program again, its runs going through `files`, its text in `font`.
  void restart(extract::FileLayer& files = extract::systemFileLayer(),
               const QFont& font = narrowFont()) {
    windows_.reset();
    windows_ = std::make_unique<ProgramWindows>(*qApp, dialogs, files, font);
  }

  MainWindow& mainWindow() { return windows_->mainWindow(); }
  AboutDialog& about() { return windows_->about(); }
  PreferencesDialog& preferences() { return windows_->preferences(); }
  ResultsWindow& results() { return windows_->results(); }

  // A control of the main window, the About dialog or the Preferences dialog.
  template <typename Control = QWidget>
  Control& inMain(const char* name) {
    return child<Control>(mainWindow(), name);
  }
  template <typename Control = QWidget>
  Control& inAbout(const char* name) {
    return child<Control>(about(), name);
  }
  template <typename Control = QWidget>
  Control& inPreferences(const char* name) {
    return child<Control>(preferences(), name);
  }

  // Waits, answering the windows' events, until the main window's run has ended.
  void waitForTheRun() {
    EXPECT_TRUE(QTest::qWaitFor([this] { return !mainWindow().isRunning(); }, 60'000));
  }

  FakeDialogs dialogs;

 private:
  std::unique_ptr<ProgramWindows> windows_;
};
