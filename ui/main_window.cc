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
#include "banner.h"
#include "dialogs.h"
#include "failure.h"
#include "form.h"
#include "form_layout.h"
#include "naming.h"
#include "path_label.h"
#include "preferences_dialog.h"
#include "progress_bar.h"

namespace {

constexpr auto kRepaintInterval = 16;  // ms: about one frame of the display

// Shows `text` in a label sized to its text.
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

MainWindow::MainWindow(Dialogs& dialogs, extract::FileLayer& files, const QFont& font)
    : QMainWindow(nullptr), dialogs_(dialogs), files_(files) {
  setObjectName("Form1");
  setUpForm(*this, kApplicationTitle + " v0.95", Qt::Window, font);
  setWindowIcon(QIcon(":/icon.png"));

  auto* client = new QWidget(this);
  setCentralWidget(client);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  FormLayout form(*client, QSize(542, 230));
  using Anchor = FormLayout::Anchor;

  form.add(new TopLineBevel(client), "Bevel1", QRect(0, 0, 545, 17), Anchor::LeftAndRight);
  auto* panel = new QFrame(client);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  FormLayout& inPanel = form.addContainer(panel, "Panel1", QRect(0, 3, 542, 102));
  inPanel.add(new Banner(panel), "Image1", QRect(1, 1, 540, 100), Anchor::LeftAndRight);

  resourceInformation_ = new QGroupBox(" Resource information ", client);
  FormLayout& group = form.addContainer(resourceInformation_, "GroupBox1", QRect(0, 106, 542, 93));
  group.addLabel("Label1", "Filename:", QPoint(8, 18));
  fileNameLabel_ = group.add(new PathLabel("-", resourceInformation_), "lfilename",
                             QRect(57, 18, 479, 13), Anchor::LeftAndRight);
  group.addLabel("Label2", "Filesize:", QPoint(8, 34));
  fileSizeLabel_ = group.addLabel("lfilesize", "-", QPoint(57, 34));
  group.reserve(fileSizeLabel_, "9999999999 byte");
  group.addLabel("Label3", "Exported PNG files:", QPoint(397, 34));
  countLabel_ = group.addLabel("lexpng", "-", QPoint(493, 34));
  group.reserve(countLabel_, "9999999");
  progressBar_ = group.add(new ProgressBar(resourceInformation_), "prozentbar",
                           QRect(6, 52, 530, 33), Anchor::LeftAndRight);
  progressBar_->setRange(0, 100);

  auto* start = form.add(new QPushButton("&Start Resource Delver", client), "Button1",
                         QRect(0, 202, 541, 26), Anchor::LeftAndRight);
  form.apply();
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
  fileNameLabel_->setPath(fileName_);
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
