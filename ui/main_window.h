// The main window: the banner, the chosen file's name and size, the count of images exported
// so far, a progress bar, and the Start button that runs one extraction, of one file or of
// several in turn.
//
// The run goes on a thread of its own (ScanRun), so the window keeps drawing and answering
// throughout. While it runs, the window shows the run's latest size, count and position once
// per frame of the display, and the Start button reads "&Stop": it, Escape, and closing the
// window stop the run. The bar's tooltip tells how far it is, and its speed and time left
// once they are steady. The run's end brings the result message, the stopped message or the
// error box; the first two offer "Show Files", which opens the Results window.
//
// The Results window (File, "Results...", Ctrl+R, enabled once the last run has found a
// stream) is handed the records of the streams found every few frames, so it follows the run
// whether it is shown or not. The files go beside the input, unless the input is a block
// device or its folder takes no new file: then a folder dialog asks where (output_folder.h).
// "Whole Images Only" in the File menu runs the chunk-walking carve, and "Look Inside
// Compressed Data" carves the PNGs inside the compressed streams too (scanner.h), where "Name
// Files as in the Container" writes an image that is a whole zip entry, tar member or named
// gzip member under that entry's name (ScanOptions::entryNames), and "Try Raw Deflate
// Everywhere" also probes every byte for raw deflate (ScanOptions::inflateRaw, which looks
// inside as well), and "Repair Scrambled Headers" also writes the PNGs whose first 16 bytes were
// damaged or scrambled with the standard ones (ScanOptions::repairHeaders), and "Find Base64
// Images" carves the PNGs that base64 text holds (ScanOptions::base64); like the naming options,
// each is read when a run starts, and all are off at start.
//
// Several files (picked together, or dropped) run one after another, each beside itself and
// numbered from 1 as a file run alone is; the window shows each as it runs, and the result
// message gives the total of all. Two that would write into one folder are asked about
// before anything is written (each into a folder of its own, or nothing), and a stop ends
// the whole sequence. Files handed over by later starts of the program (file_handoff.h) run
// so too, all that come close together as one sequence, after the sequence under way.
#pragma once

#include <QElapsedTimer>
#include <QEventLoopLocker>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extract/file_layer.h"
#include "extract/progress_rate.h"
#include "ui/scan_run.h"

class AboutDialog;
class Dialogs;
class PathLabel;
class PreferencesDialog;
class QAction;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class ResultsWindow;

class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  // Runs go through `files`; the file-open dialog and the message boxes through `dialogs`.
  // The window's text is in `font`.
  MainWindow(Dialogs& dialogs, extract::FileLayer& files, const QFont& font);

  // Hands over the dialogs and the Results window that the menu opens, children of this
  // window; the Preferences dialog's controls also name every extracted file. Called once,
  // right after they are made, before the window is shown.
  void setDialogs(AboutDialog& about, PreferencesDialog& preferences, ResultsWindow& results);

  // The Start button's command: while a run is under way it stops the run; otherwise it picks
  // one or several existing files and runs them (runFiles).
  void startRun();
  // Runs the extraction of `path` beside it, as for a file confirmed in the file-open dialog:
  // it becomes the current file name. Nothing happens while a run is under way. Naming
  // options that cannot name a file in the folder show the error box, and nothing is written;
  // so does cancelling the folder dialog, when one is asked for. A run refused so leaves the
  // file's size and count "-" and the bar empty, since nothing is known of the file.
  void runFile(const QString& path);
  // Runs `paths` in turn, each as runFile runs one: every folder is settled (a folder
  // dialog where one is asked for) and the naming checked before the first starts. Where two
  // would write into one folder (by the folders' identity, as the command line tells them,
  // extract::sameFolder), a box says which and offers "Each into a folder of its own": each
  // file's images then go into a folder beside it named after it (ownFolderName), made once
  // the choice is taken; Cancel runs nothing, and the window shows what it showed before.
  // Folders of their own that still meet (a.pak and a.dat) are refused with the error box. The
  // window shows each as it runs; the result message gives the total of all. A file that fails
  // shows the error box, and the files after it still run; a stop ends the sequence.
  void runFiles(const QStringList& paths);
  // Files given to the program at its start or handed over by a later start of it, as
  // Explorer's "Open with" of several files starts it once for each: they run as runFiles
  // runs several dropped files, all those that come within kGatherMs of the one before (up
  // to kGatherAtMostMs after the first) in one sequence, and once no run is under way and
  // no box is up; in the meanwhile more may come. The window comes to the front as they
  // start. False, and nothing queued, once the window has closed.
  bool queueFiles(const QStringList& paths);
  static constexpr int kGatherMs = 700;
  static constexpr int kGatherAtMostMs = 5000;
  // Asks the run under way to stop; the stopped message follows once it has.
  void stopRun();
  bool isRunning() const { return run_->running(); }
  // Shows the Preferences dialog without blocking this window, or brings it to the front.
  void showPreferences();
  // Shows the About dialog modally.
  void showAbout();
  // Shows the Results window without blocking this window, or brings it to the front.
  void showResults();

  // The file of the run under way, or of the last run's last file to start.
  const QString& currentFileName() const { return fileName_; }

 protected:
  // Closing the main window by any means ends the program, open Preferences and all. A run
  // under way is asked to stop and the windows go at once; the program ends once the run
  // has stopped, leaving no partial file.
  void closeEvent(QCloseEvent* event) override;
  // Local files, dropped while no run is under way, are run as if picked; a drop holding
  // anything else (a folder, a remote address) is refused.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The parts the window is built of, in the order the constructor makes them: the form
  // (banner, the " Resource information " box with its labels and bar, the Start button),
  // what the window does at each end of a run, and the menus.
  void buildForm();
  void followRuns();
  void buildMenus();
  // Shows `path` as the current file with nothing known of it (showNothingKnown).
  void showRefused(const QString& path);
  // Shows the size, count and bar as before any run: for a file named in the window whose
  // run was refused before it started, so that nothing of the last file's run stays beside
  // its name.
  void showNothingKnown();
  // Shows what the run has reported since the last call.
  void showProgress();
  // The bar's tooltip: how far the run is, and while it runs its speed and time left once
  // they are steady ("42%, 12.3 MiB/s, about 1 min left").
  void showRateInToolTip(const ScanRun::Progress& now);
  // Moves the bar to `bytes` of the file, in the bar's scaled units.
  void moveBar(std::int64_t bytes);
  // The run has ended: shows what it reported last, and the button starts runs again. True
  // when the window was closed meanwhile, with nothing more to show.
  bool endRun();

  // Runs the files queued (queueFiles), or waits again while a run or a box is under way.
  void runQueued();

  // Starts the run of input `index` of the sequence.
  void startInput(std::size_t index);
  // Starts the input after the one that has just ended; false when that was the last.
  bool startNext();
  // The result message of the sequence's end: its total, Show Files as found.
  void showTotal();

  // Hands the Results window what the run has recorded since the last call: `now`, or if
  // the last hand-over is a few frames old.
  void handOverRecords(bool now);

  Dialogs& dialogs_;
  extract::FileLayer& files_;
  AboutDialog* about_ = nullptr;
  PreferencesDialog* preferences_ = nullptr;
  ResultsWindow* results_ = nullptr;
  QAction* resultsAction_;
  QAction* wholeImagesAction_;
  // Whether the run starting is the Results window's Run Again, and whether the run under
  // way (or last ended) is: its result message says it had Whole Images Only.
  bool runningAgain_ = false;
  bool ranAgain_ = false;
  QAction* lookInsideAction_;
  QAction* entryNamesAction_;
  QAction* inflateRawAction_;
  QAction* repairHeadersAction_;
  QAction* base64Action_;

  QGroupBox* resourceInformation_;
  PathLabel* fileNameLabel_;
  QLabel* fileSizeLabel_;
  QLabel* countLabel_;
  QProgressBar* progressBar_;
  QPushButton* startButton_;
  QShortcut* escape_;

  QString fileName_;
  // The inputs of the sequence under way (or the last one), each with its folder, the
  // options they run with, which one runs, and the files written by those that ended.
  struct Input {
    QString path;
    std::string folder;
  };
  std::vector<Input> inputs_;
  // The first two of `inputs` (earlier, later) that would write into one folder.
  std::optional<std::pair<std::size_t, std::size_t>> sharingAFolder(
      const std::vector<Input>& inputs);
  // The folder of its own beside `input`'s folder for its files, with a trailing separator.
  static std::string ownFolderOf(const Input& input);
  extract::ScanOptions options_;
  std::size_t current_ = 0;
  qint64 total_ = 0;
  // The first container among the inputs run without looking inside; "" when none.
  QString compressed_;
  ScanRun* run_;
  QTimer frames_;  // shows the run's progress once per frame while it runs
  QElapsedTimer handedOver_;
  // What the labels and the bar show of the run, to change only what changed.
  ScanRun::Progress shown_;
  // The speed of the file's run, from its progress and the time since it started.
  extract::ProgressRate rate_;
  QElapsedTimer runClock_;
  // The bar's range is the file size shifted right by `barShift_` bits so that it fits the
  // bar's int range.
  int barShift_ = 0;
  // Held from a close during a run until the run's end: the application does not quit
  // before.
  std::optional<QEventLoopLocker> windingDown_;

  // The files handed over and not yet run, since when they gather, and when they run.
  QStringList queued_;
  QElapsedTimer queuedSince_;
  QTimer runQueued_;
  bool closed_ = false;
  // How many commands (the Start command, a run's start or end) are under way: a box they
  // show runs the event loop, where queued files must not start a sequence of their own.
  int commands_ = 0;
};
