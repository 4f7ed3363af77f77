// The main window: the banner, the chosen file's name and size, the count of images exported
// so far, a progress bar, and the Start button that runs one extraction on this thread.
//
// The window is the scan's host: it shows each report at once and repaints, since nothing
// else is drawn while the run holds the thread. Repaints are coalesced to one per 16 ms,
// always drawing the first and the last report, so an archive of many small images is not
// slowed by drawing; whatever is drawn shows the current values.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>

#include "file_layer.h"
#include "scanner.h"

class AboutDialog;
class Dialogs;
class PathLabel;
class PreferencesDialog;
class ProgressBar;
class QGroupBox;
class QLabel;

class MainWindow final : public QMainWindow, private extract::ScanHost {
 public:
  // Runs go through `files`; the file-open dialog and the message boxes through `dialogs`.
  // The window's text is in `font`.
  MainWindow(Dialogs& dialogs, extract::FileLayer& files, const QFont& font);

  // Hands over the dialogs that the menu opens; the Preferences dialog's controls also name
  // every extracted file. Called once, right after they are made, before the window is shown.
  void setDialogs(AboutDialog& about, PreferencesDialog& preferences);

  // The Start command: pick a file, extract it beside itself, report the total or the error.
  void startRun();
  // Shows the Preferences dialog without blocking this window, or brings it to the front.
  void showPreferences();
  // Shows the About dialog modally.
  void showAbout();

  // The path last confirmed in the file-open dialog.
  const QString& currentFileName() const { return fileName_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // Closing the main window by any means ends the program, open Preferences and all.
  void closeEvent(QCloseEvent* event) override;

 private:
  void sizeKnown(std::int64_t size) override;
  void countReset() override;
  void streamFound(std::int64_t count) override;
  std::string nameFor(std::int64_t count) override;
  void streamWritten(std::int64_t endMarker) override;
  void finished(std::int64_t count) override;

  // Moves the bar to `bytes` of the file, in the bar's scaled units.
  void showProgress(std::int64_t bytes);
  // Repaints `area` now, unless the last repaint was under 16 ms ago and `always` is false.
  void repaintNow(QWidget* area, bool always);

  Dialogs& dialogs_;
  extract::FileLayer& files_;
  AboutDialog* about_ = nullptr;
  PreferencesDialog* preferences_ = nullptr;

  QGroupBox* resourceInformation_;
  PathLabel* fileNameLabel_;
  QLabel* fileSizeLabel_;
  QLabel* countLabel_;
  ProgressBar* progressBar_;

  QString fileName_;
  // The bar's position in bytes, kept from run to run; the bar's range is the file size
  // shifted right by `barShift_` bits so that it fits the bar's int range.
  std::int64_t barBytes_ = 0;
  std::int64_t size_ = 0;  // of the file being scanned
  int barShift_ = 0;
  QElapsedTimer sinceRepaint_;
  bool shownBefore_ = false;
};
