#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoopLocker>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>

#include "extract/failure.h"
#include "extract/naming.h"
#include "extract/paths.h"
#include "extract/version.h"
#include "ui/about_dialog.h"
#include "ui/form/banner.h"
#include "ui/form/bar_range.h"
#include "ui/form/dialogs.h"
#include "ui/form/form.h"
#include "ui/form/form_layout.h"
#include "ui/form/path_label.h"
#include "ui/output_folder.h"
#include "ui/preferences_dialog.h"
#include "ui/results/results_window.h"

namespace {

constexpr auto kFrame = 16;  // ms: about one frame of the display
// ms between two hand-overs of records to the Results window during a run: each makes its
// views lay out and draw again, which costs the run's cores more than a count does.
constexpr auto kHandOverEvery = 100;

// Shows `text` in a label sized to its text.
void setLabel(QLabel* l, const QString& text) {
  l->setText(text);
  l->adjustSize();
}

// Counts a command under way for as long as it lives (MainWindow::commands_).
class Command {
 public:
  explicit Command(int& count) : count_(count) { ++count_; }
  ~Command() { --count_; }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

 private:
  int& count_;
};

QString startText() { return MainWindow::tr("&Start Resource Delver"); }
QString stopText() { return MainWindow::tr("&Stop"); }

QAction* entry(QMenu* menu, const char* name, const QString& text) {
  QAction* action = menu->addAction(text);
  action->setObjectName(name);
  return action;
}

// The local files, not folders, that a drop carries; none when it carries anything else.
QStringList droppedFiles(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  QStringList files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile()) return {};
    files << url.toLocalFile();
  }
  return files;
}

}  // namespace

MainWindow::MainWindow(Dialogs& dialogs, extract::FileLayer& files, const QFont& font)
    : QMainWindow(nullptr), dialogs_(dialogs), files_(files), run_(new ScanRun(files, this)) {
  setObjectName("Form1");
  setUpForm(*this, kApplicationTitle + " v" RESOURCE_DELVER_VERSION, Qt::Window, font);

  buildForm();
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape_->setEnabled(false);
  connect(escape_, &QShortcut::activated, this, &MainWindow::stopRun);
  frames_.setInterval(kFrame);
  connect(&frames_, &QTimer::timeout, this, &MainWindow::showProgress);
  setAcceptDrops(true);
  runQueued_.setSingleShot(true);
  connect(&runQueued_, &QTimer::timeout, this, &MainWindow::runQueued);
  followRuns();
  buildMenus();
  startButton_->setFocus();
}

void MainWindow::buildForm() {
  auto* client = new QWidget(this);
  setCentralWidget(client);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  auto& form = *new FormLayout(*client, QSize(542, 230));
  using Anchor = FormLayout::Anchor;

  form.add(new TopLineBevel(client), "Bevel1", QRect(0, 0, 545, 17), Anchor::LeftAndRight);
  auto* panel = new QFrame(client);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  FormLayout& inPanel = form.addContainer(panel, "Panel1", QRect(0, 3, 542, 102));
  inPanel.add(new Banner(panel), "Image1", QRect(1, 1, 540, 100), Anchor::LeftAndRight);

  resourceInformation_ = new QGroupBox(tr(" Resource information "), client);
  FormLayout& group = form.addContainer(resourceInformation_, "GroupBox1", QRect(0, 106, 542, 93));
  group.addLabel("Label1", tr("Filename:"), QPoint(8, 18));
  fileNameLabel_ = group.add(new PathLabel("-", resourceInformation_), "lfilename",
                             QRect(57, 18, 479, 13), Anchor::LeftAndRight);
  group.addLabel("Label2", tr("Filesize:"), QPoint(8, 34));
  fileSizeLabel_ = group.addLabel("lfilesize", "-", QPoint(57, 34));
  group.reserve(fileSizeLabel_, tr("%1 byte").arg(9999999999));
  group.addLabel("Label3", tr("Exported PNG files:"), QPoint(397, 34));
  countLabel_ = group.addLabel("lexpng", "-", QPoint(493, 34));
  group.reserve(countLabel_, "9999999");
  progressBar_ = group.add(new QProgressBar(resourceInformation_), "prozentbar",
                           QRect(6, 52, 530, 33), Anchor::LeftAndRight);
  progressBar_->setTextVisible(false);
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);

  startButton_ = form.add(new QPushButton(startText(), client), "Button1", QRect(0, 202, 541, 26),
                          Anchor::LeftAndRight);
  form.apply();
  // Enter runs the command as in a dialog, although this is a main window.
  startButton_->setAutoDefault(true);
  connect(startButton_, &QPushButton::clicked, this, &MainWindow::startRun);
}

void MainWindow::followRuns() {
  connect(run_, &ScanRun::finished, this, [this](qint64 count) {
    const Command command(commands_);
    if (endRun()) return;
    total_ += count;
    if (compressed_.isEmpty()) compressed_ = run_->compressedInput();
    if (startNext()) return;
    // The scan ends at the end of the file, so the bar shows full.
    progressBar_->setValue(progressBar_->maximum());
    showTotal();
  });
  connect(run_, &ScanRun::stopped, this, [this](qint64 written) {
    const Command command(commands_);
    if (endRun()) return;
    // The files after it do not run.
    total_ += written;
    const QString text = ranAgain_
                             ? tr("Run stopped: %1 PNG Files extracted, with Whole Images Only.")
                             : tr("Run stopped: %1 PNG Files extracted.");
    if (dialogs_.showResult(text.arg(total_), resultsAction_->isEnabled())) {
      showResults();
    }
  });
  connect(run_, &ScanRun::failed, this, [this](const QString& text) {
    const Command command(commands_);
    if (endRun()) return;
    dialogs_.showError(text);
    // As on the command line, the other files still run, and the total follows them.
    if (inputs_.size() > 1 && !startNext()) showTotal();
  });
}

void MainWindow::buildMenus() {
  QMenuBar* menus = menuBar();
  menus->setObjectName("MainMenu1");
  QMenu* file = menus->addMenu(tr("File"));
  file->setObjectName("File1");
  connect(entry(file, "Preferences1", tr("Preferences")), &QAction::triggered, this,
          &MainWindow::showPreferences);
  wholeImagesAction_ = entry(file, "WholeImages1", tr("Whole Images Only"));
  wholeImagesAction_->setCheckable(true);
  lookInsideAction_ = entry(file, "LookInside1", tr("Look Inside Compressed Data"));
  lookInsideAction_->setCheckable(true);
  entryNamesAction_ = entry(file, "EntryNames1", tr("Name Files as in the Container"));
  entryNamesAction_->setCheckable(true);
  inflateRawAction_ = entry(file, "InflateRaw1", tr("Try Raw Deflate Everywhere"));
  inflateRawAction_->setCheckable(true);
  repairHeadersAction_ = entry(file, "RepairHeaders1", tr("Repair Scrambled Headers"));
  repairHeadersAction_->setCheckable(true);
  base64Action_ = entry(file, "Base64Images1", tr("Find Base64 Images"));
  base64Action_->setCheckable(true);
  file->addSeparator();
  resultsAction_ = entry(file, "Results1", tr("Results..."));
  resultsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  resultsAction_->setEnabled(false);
  connect(resultsAction_, &QAction::triggered, this, &MainWindow::showResults);
  file->addSeparator();
  connect(entry(file, "Exit1", tr("Exit")), &QAction::triggered, this, &MainWindow::close);
  QMenu* help = menus->addMenu(tr("About"));
  help->setObjectName("About2");
  // The first three entries carry no command.
  entry(help, "KestroResourceDelverHomepage1", tr("Kestro - Resource Delver Homepage"));
  help->addSeparator();
  entry(help, "ZynDelver1", tr("Zyn Delver"));
  entry(help, "ZyntharWebsite1", tr("Zynthar Website"));
  help->addSeparator();
  connect(entry(help, "About1", tr("About...")), &QAction::triggered, this, &MainWindow::showAbout);
}

void MainWindow::setDialogs(AboutDialog& about, PreferencesDialog& preferences,
                            ResultsWindow& results) {
  about_ = &about;
  preferences_ = &preferences;
  results_ = &results;
  // The inputs of the last run once more, by the chunk walk that finds the images that
  // broken files hide.
  connect(&results, &ResultsWindow::runAgainWholeImages, this, [this] {
    if (isRunning() || inputs_.empty()) return;
    wholeImagesAction_->setChecked(true);
    QStringList paths;
    for (const Input& input : inputs_) paths << input.path;
    runningAgain_ = true;
    runFiles(paths);
    runningAgain_ = false;  // where the files were refused, the next run is not this one
  });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closed, the main window ends the program: its dialogs are its children, and the
  // application quits with its last window. Nothing here waits for a run under way: it
  // stops within a piece of the input or a file, and holds the application until its end
  // has come (endRun).
  if (isRunning()) {
    windingDown_.emplace();
    run_->stop();
  }
  // Files handed over from now on go to a program started for them.
  closed_ = true;
  queued_.clear();
  runQueued_.stop();
  preferences_->hide();
  results_->hide();
  QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!isRunning() && !droppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QStringList paths = droppedFiles(event->mimeData());
  if (isRunning() || paths.isEmpty()) return;
  event->acceptProposedAction();
  runFiles(paths);
}

void MainWindow::startRun() {
  const Command command(commands_);
  if (isRunning()) {
    stopRun();
    return;
  }
  std::optional<QStringList> chosen;
  {
    // Made afresh for each command and gone before the run: a live dialog watches its
    // folder, which the run fills with files.
    QFileDialog dialog(this);
    dialog.setObjectName("OpenDialog");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);  // one or several, run in turn
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!fileName_.isEmpty()) dialog.selectFile(fileName_);
    chosen = dialogs_.openFiles(dialog);
  }
  if (chosen) runFiles(*chosen);
}

void MainWindow::runFile(const QString& path) { runFiles({path}); }

void MainWindow::runFiles(const QStringList& paths) {
  const Command command(commands_);
  if (isRunning() || paths.isEmpty()) return;
  const extract::NamingOptions naming = preferences_->namingOptions();
  try {
    extract::checkNaming(naming);
  } catch (const extract::Failure& failure) {
    showRefused(paths.first());
    dialogs_.showError(QString::fromStdString(extract::withFullStop(failure.text())));
    return;
  }
  // Every folder is settled before anything is written: each file's runs numbers from 1,
  // so two sharing a folder would write over each other's files.
  std::vector<Input> inputs;
  for (const QString& path : paths) {
    const std::optional<std::string> folder = outputFolderFor(path, files_, dialogs_, this);
    if (!folder) {
      showRefused(path);
      return;
    }
    inputs.push_back({path, *folder});
  }
  if (const auto shared = sharingAFolder(inputs)) {
    const QString text =
        tr("%1 and %2 are in the same folder, where their files' names would collide. Each "
           "can write into a folder of its own beside it, named after it (%3).")
            .arg(shownPath(inputs[shared->first].path), shownPath(inputs[shared->second].path),
                 shownPath(QString::fromStdString(ownFolderOf(inputs[shared->first]))));
    // Refused, the window shows what it showed before.
    if (!dialogs_.ask(text, tr("Each into a folder of its own"))) return;
    for (Input& input : inputs) input.folder = ownFolderOf(input);
    if (const auto still = sharingAFolder(inputs)) {
      dialogs_.showError(
          tr("%1 and %2 would write into the same folder, where their files' "
             "names would collide: run them one at a time.")
              .arg(shownPath(inputs[still->first].path), shownPath(inputs[still->second].path)));
      return;
    }
    for (const Input& input : inputs) {
      try {
        files_.makeFolder(input.folder);
      } catch (const extract::Failure& failure) {
        dialogs_.showError(shownPath(QString::fromStdString(input.folder)) + ": " +
                           QString::fromStdString(extract::withFullStop(failure.text())));
        return;
      }
    }
  }
  inputs_ = std::move(inputs);
  options_ = {};
  options_.naming = naming;
  options_.wholeImages = wholeImagesAction_->isChecked();
  options_.lookInside = lookInsideAction_->isChecked();
  options_.entryNames = entryNamesAction_->isChecked();
  // Raw deflate is looked for as the other compressed streams are, so it looks inside too.
  options_.inflateRaw = inflateRawAction_->isChecked();
  options_.lookInside = options_.lookInside || options_.inflateRaw;
  options_.repairHeaders = repairHeadersAction_->isChecked();
  options_.base64 = base64Action_->isChecked();
  total_ = 0;
  compressed_.clear();
  resultsAction_->setEnabled(false);
  startInput(0);
}

bool MainWindow::queueFiles(const QStringList& paths) {
  if (closed_) return false;
  if (paths.isEmpty()) return true;
  if (queued_.isEmpty()) queuedSince_.start();
  queued_ += paths;
  // Each file that comes puts the start off, up to a bound: Explorer starts the program for
  // each file one after another.
  const qint64 left = kGatherAtMostMs - queuedSince_.elapsed();
  if (left > 0)
    runQueued_.start(static_cast<int>(std::min<qint64>(kGatherMs, left)));
  else if (!runQueued_.isActive())
    runQueued_.start(0);
  return true;
}

void MainWindow::runQueued() {
  if (closed_ || queued_.isEmpty()) return;
  if (isRunning() || commands_ > 0 || QApplication::activeModalWidget() != nullptr) {
    runQueued_.start(kGatherMs);
    return;
  }
  QStringList paths;
  paths.swap(queued_);
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  runFiles(paths);
}

std::optional<std::pair<std::size_t, std::size_t>> MainWindow::sharingAFolder(
    const std::vector<Input>& inputs) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (std::size_t earlier = 0; earlier < i; ++earlier) {
      if (extract::sameFolder(files_, inputs[earlier].folder, inputs[i].folder)) {
        return std::pair{earlier, i};
      }
    }
  }
  return std::nullopt;
}

std::string MainWindow::ownFolderOf(const Input& input) {
  return extract::pathIn(input.folder, ownFolderName(input.path).toStdString()) + "/";
}

void MainWindow::showRefused(const QString& path) {
  fileName_ = path;
  fileNameLabel_->setPath(fileName_);
  showNothingKnown();
}

void MainWindow::startInput(std::size_t index) {
  current_ = index;
  const Input& input = inputs_[index];
  fileName_ = input.path;
  fileNameLabel_->setPath(fileName_);
  shown_ = {};
  rate_ = {};
  runClock_.start();
  // The engine's paths are UTF-8 on every system. No run is under way here, so it starts.
  run_->start(input.path.toStdString(), input.folder, options_);
  const QString folder =
      QDir(QString::fromStdString(input.folder.empty() ? "." : input.folder)).absolutePath();
  if (index == 0) {
    ranAgain_ = runningAgain_;
    results_->startRun(folder, input.path);
  } else {
    results_->nextInput(input.path, folder);
  }
  startButton_->setText(stopText());
  startButton_->setFocus();
  escape_->setEnabled(true);
  frames_.start();
}

bool MainWindow::startNext() {
  if (current_ + 1 >= inputs_.size()) return false;
  startInput(current_ + 1);
  return true;
}

void MainWindow::showTotal() {
  // A run of Run Again says that it had Whole Images Only; every other keeps its message.
  const QString text = ranAgain_ ? tr("%1 PNG Files extracted, with Whole Images Only.")
                                 : tr("%1 PNG Files extracted.");
  // A container's images come out only when looked inside for: the message says how.
  const QString hint = compressed_.isEmpty()
                           ? QString()
                           : "\n\n" + tr("The file is compressed (%1): Look Inside Compressed Data "
                                         "finds the images inside")
                                          .arg(compressed_);
  if (dialogs_.showResult(text.arg(total_) + hint, resultsAction_->isEnabled())) {
    showResults();
  }
}

void MainWindow::showNothingKnown() {
  shown_ = {};
  setLabel(fileSizeLabel_, "-");
  setLabel(countLabel_, "-");
  barShift_ = 0;
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
}

void MainWindow::stopRun() { run_->stop(); }

void MainWindow::showPreferences() { preferences_->showAndRaise(); }

void MainWindow::showAbout() { about_->exec(); }

void MainWindow::showResults() { results_->showAndRaise(); }

void MainWindow::handOverRecords(bool now) {
  if (!now && handedOver_.isValid() && handedOver_.elapsed() < kHandOverEvery) return;
  handedOver_.start();
  std::vector<extract::StreamRecord> records = run_->takeRecords();
  if (records.empty()) return;
  results_->add(std::move(records));
  resultsAction_->setEnabled(true);
}

void MainWindow::showProgress() {
  handOverRecords(!isRunning());
  const ScanRun::Progress now = run_->progress();
  if (now.size >= 0 && now.size != shown_.size) {
    setLabel(fileSizeLabel_, tr("%1 byte").arg(now.size));
    barShift_ = barShiftFor(now.size);
    // An empty range would draw as a busy indicator; an empty file gets 0..1.
    progressBar_->setRange(0, std::max(1, static_cast<int>(now.size >> barShift_)));
    moveBar(0);
  }
  if (now.count >= 0 && now.count != shown_.count) {
    setLabel(countLabel_, QString::number(now.count));
  }
  if (now.size >= 0) moveBar(now.done);
  shown_ = now;
  if (now.size >= 0) {
    rate_.add(static_cast<double>(runClock_.nsecsElapsed()) / 1e9, now.done);
    showRateInToolTip(now);
  }
}

void MainWindow::showRateInToolTip(const ScanRun::Progress& now) {
  QString tip = QString("%1%").arg(now.size > 0 ? now.done * 100 / now.size : 100);
  if (isRunning()) {
    if (const std::optional<double> speed = rate_.bytesPerSecond()) {
      tip += ", " + QString::fromStdString(extract::rateText(*speed));
    }
    if (const std::optional<double> left = rate_.secondsLeft(now.size)) {
      tip += ", " + QString::fromStdString(extract::timeLeftText(*left));
    }
  }
  if (progressBar_->toolTip() != tip) progressBar_->setToolTip(tip);
}

void MainWindow::moveBar(std::int64_t bytes) {
  progressBar_->setValue(static_cast<int>(bytes >> barShift_));
}

bool MainWindow::endRun() {
  showProgress();
  frames_.stop();
  escape_->setEnabled(false);
  startButton_->setText(startText());
  if (!windingDown_) return false;
  windingDown_.reset();
  return true;
}
