#include "main_window.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <climits>

#include "about_dialog.h"
#include "dialogs.h"
#include "failure.h"
#include "form.h"
#include "naming.h"
#include "preferences_dialog.h"
#include "progress_bar.h"

namespace {

constexpr auto kRepaintInterval = 16;  // ms: about one frame of the display

void setLabel(QLabel* l, const QString& text) {
  l->setText(text);
  l->adjustSize();
}

QAction* entry(QMenu* menu, const char* name, const QString& text) {
  QAction* action = menu->addAction(text);
  action->setObjectName(name);
  return action;
}

}  // namespace

MainWindow::MainWindow(Dialogs& dialogs, extract::FileLayer& files)
    : QMainWindow(nullptr), dialogs_(dialogs), files_(files) {
  setObjectName("Form1");
  setUpForm(*this, kApplicationTitle + " v0.95", Qt::Window);
  setWindowIcon(QIcon(":/icon.png"));

  auto* client = new QWidget(this);
  client->setObjectName("client");
  client->setFixedSize(542, 230);
  setCentralWidget(client);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  new TopLineBevel(client, QRect(0, 0, 545, 17));
  auto* panel = place(new QFrame(client), "Panel1", QRect(0, 3, 542, 102));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  auto* banner = new QLabel(panel);
  banner->setObjectName("Image1");
  banner->setPixmap(QPixmap(":/banner.bmp"));
  banner->move(1, 1);
  banner->adjustSize();

  resourceInformation_ =
      place(new QGroupBox(" Resource information ", client), "GroupBox1", QRect(0, 106, 542, 93));
  label(resourceInformation_, "Label1", "Filename:", 8, 18);
  fileNameLabel_ = label(resourceInformation_, "lfilename", "-", 57, 18);
  label(resourceInformation_, "Label2", "Filesize:", 8, 34);
  fileSizeLabel_ = label(resourceInformation_, "lfilesize", "-", 57, 34);
  label(resourceInformation_, "Label3", "Exported PNG files:", 397, 34);
  countLabel_ = label(resourceInformation_, "lexpng", "-", 493, 34);
  progressBar_ = place(new ProgressBar(resourceInformation_), "prozentbar", QRect(6, 52, 530, 33));
  progressBar_->setRange(0, 100);

  auto* start =
      place(new QPushButton("&Start Resource Delver", client), "Button1", QRect(0, 202, 541, 26));
  // Enter runs the command as in a dialog, although this is a main window.
  start->setAutoDefault(true);
  connect(start, &QPushButton::clicked, this, &MainWindow::startRun);

  QMenuBar* menus = menuBar();
  menus->setObjectName("MainMenu1");
  QMenu* file = menus->addMenu("File");
  file->setObjectName("File1");
  connect(entry(file, "Preferences1", "Preferences"), &QAction::triggered, this,
          &MainWindow::showPreferences);
  file->addSeparator();
  connect(entry(file, "Exit1", "Exit"), &QAction::triggered, this, &MainWindow::close);
  QMenu* help = menus->addMenu("About");
  help->setObjectName("About2");
  // The first three entries carry no command.
  entry(help, "KestroResourceDelverHomepage1", "Kestro - Resource Delver Homepage");
  help->addSeparator();
  entry(help, "ZynDelver1", "Zyn Delver");
  entry(help, "ZyntharWebsite1", "Zynthar Website");
  help->addSeparator();
  connect(entry(help, "About1", "About..."), &QAction::triggered, this, &MainWindow::showAbout);

  start->setFocus();
  sinceRepaint_.start();
}

void MainWindow::setDialogs(AboutDialog& about, PreferencesDialog& preferences) {
  about_ = &about;
  preferences_ = &preferences;
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  centreOnFirstShow(*this, shownBefore_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  QApplication::quit();
}

void MainWindow::startRun() {
  std::optional<QString> chosen;
  {
    // Made afresh for each command and gone before the run: a live dialog watches its
    // folder, which the run fills with files.
    QFileDialog dialog(this);
    dialog.setObjectName("OpenDialog");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);  // a typed name need not exist
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!fileName_.isEmpty()) dialog.selectFile(fileName_);
    chosen = dialogs_.openFile(dialog);
  }
  if (!chosen) return;
  fileName_ = *chosen;
  setLabel(fileNameLabel_, fileName_);
  const std::string path = QFile::encodeName(fileName_).toStdString();
  try {
    extract::scan(files_, path, extract::folderOf(path), *this);
  } catch (const std::exception& error) {
    const auto failure = extract::Failure::fromException(error);
    dialogs_.showError(QString::fromStdString(extract::withFullStop(failure.text())));
  }
}

void MainWindow::showPreferences() { preferences_->showAndRaise(); }

void MainWindow::showAbout() { about_->exec(); }

void MainWindow::sizeKnown(std::int64_t size) {
  size_ = size;
  setLabel(fileSizeLabel_, QString::number(size) + " byte");
  barShift_ = 0;
  while ((size >> barShift_) > INT_MAX) ++barShift_;
  // An empty range would draw as a busy indicator; an empty file gets 0..1.
  progressBar_->setRange(0, std::max(1, static_cast<int>(size >> barShift_)));
  // The old position stays, clamped to the new range, until this run's first stream.
  showProgress(std::min(barBytes_, size));
}

void MainWindow::countReset() {
  setLabel(countLabel_, "0");
  repaintNow(this, true);
}

void MainWindow::streamFound(std::int64_t count) {
  // Sizing a label to its text is dear and digits are equally wide: the width changes only
  // when the number gains a digit.
  const QString text = QString::number(count);
  if (text.size() == countLabel_->text().size()) {
    countLabel_->setText(text);
  } else {
    setLabel(countLabel_, text);
  }
  repaintNow(resourceInformation_, false);
}

std::string MainWindow::nameFor(std::int64_t count) {
  return extract::nameFor(preferences_->namingOptions(), count);
}

void MainWindow::streamWritten(std::int64_t endMarker) {
  showProgress(endMarker);
  repaintNow(this, false);
}

void MainWindow::finished(std::int64_t count) {
  // The scan ends at the end of the file, so the bar shows full.
  barBytes_ = size_;
  progressBar_->setValue(progressBar_->maximum());
  repaintNow(this, true);
  dialogs_.showResult(QString::number(count) + " PNG Files extracted.");
}

void MainWindow::showProgress(std::int64_t bytes) {
  barBytes_ = bytes;
  progressBar_->setValue(static_cast<int>(bytes >> barShift_));
}

void MainWindow::repaintNow(QWidget* area, bool always) {
  if (!always && sinceRepaint_.elapsed() < kRepaintInterval) return;
  area->repaint();
  sinceRepaint_.restart();
}
