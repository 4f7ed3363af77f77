/*
 * Builds the main window and shows the progress of a scan for PNG streams in a chosen file.
 * Button1Click asks for the file and hands the window itself to extract::scan, which reports back
 * through the methods from sizeKnown to finished. sizeKnown has to come before streamWritten and
 * finished, as it sets the size and the shift they use. These methods paint through repaintNow
 * instead of waiting for the event loop.
 */
#include "Unit1.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <climits>

#include "Forms.h"
#include "ProgressBar.h"
#include "Unit2.h"
#include "Unit3.h"
#include "failure.h"
#include "naming.h"

TForm1* Form1 = nullptr;

namespace {

constexpr auto kRepaintInterval = 16;  // ms: about one frame of the display

// The labels stand at fixed places, so the size has to follow the text here, or a longer value
// would be cut.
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

TForm1::TForm1(Dialogs& dialogs, extract::FileLayer& files)
    : QMainWindow(nullptr), dialogs_(dialogs), files_(files) {
  setObjectName("Form1");
  setUpForm(*this, kApplicationTitle, Qt::Window);
  setWindowIcon(QIcon(":/icon.png"));

  auto* client = new QWidget(this);
  client->setObjectName("client");
  client->setFixedSize(542, 230);
  setCentralWidget(client);
  // The window takes its size from its contents, the fixed client area and the menu bar, and the
  // user cannot resize it.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  new TopLineBevel(client, QRect(0, 0, 545, 17));
  auto* panel = place(new QFrame(client), "Panel1", QRect(0, 3, 542, 102));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  Image1 = new QLabel(panel);
  Image1->setObjectName("Image1");
  Image1->setPixmap(QPixmap(":/banner.bmp"));
  Image1->move(1, 1);
  Image1->adjustSize();

  resourceInformation_ =
      place(new QGroupBox(" Resource information ", client), "GroupBox1", QRect(0, 106, 542, 93));
  label(resourceInformation_, "Label1", "Filename:", 8, 18);
  lfilename = label(resourceInformation_, "lfilename", "-", 57, 18);
  label(resourceInformation_, "Label2", "Filesize:", 8, 34);
  lfilesize = label(resourceInformation_, "lfilesize", "-", 57, 34);
  label(resourceInformation_, "Label3", "Exported PNG files:", 397, 34);
  lexpng = label(resourceInformation_, "lexpng", "-", 493, 34);
  prozentbar = place(new ProgressBar(resourceInformation_), "prozentbar", QRect(6, 52, 530, 33));
  prozentbar->setRange(0, 100);

  Button1 =
      place(new QPushButton("&Start Resource Delver", client), "Button1", QRect(0, 202, 541, 26));
  // Enter runs the command as in a dialog, although this is a main window.
  Button1->setAutoDefault(true);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

  MainMenu1 = menuBar();
  MainMenu1->setObjectName("MainMenu1");
  QMenu* file = MainMenu1->addMenu("File");
  file->setObjectName("File1");
  connect(entry(file, "Preferences1", "Preferences"), &QAction::triggered, this,
          [this] { Preferences1Click(); });
  file->addSeparator();
  connect(entry(file, "Exit1", "Exit"), &QAction::triggered, this, [this] { Exit1Click(); });
  QMenu* help = MainMenu1->addMenu("About");
  help->setObjectName("About2");
  entry(help, "KestroResourceDelverHomepage1", "Kestro - Resource Delver Homepage");
  help->addSeparator();
  entry(help, "ZynDelver1", "Zyn Delver");
  entry(help, "ZyntharWebsite1", "Zynthar Website");
  help->addSeparator();
  connect(entry(help, "About1", "About..."), &QAction::triggered, this, [this] { About1Click(); });

  Button1->setFocus();
  sinceRepaint_.start();
  FormCreate();
}

// Appends to the title that is already set, so it must run after setUpForm and only once.
void TForm1::FormCreate() { setWindowTitle(windowTitle() + " v0.95"); }

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  centreOnFirstShow(*this, shownBefore_);
}

// Quits explicitly, as an open Preferences window would otherwise keep the event loop running.
// Exit1Click comes through here too, by way of close().
void TForm1::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  QApplication::quit();
}

void TForm1::Button1Click() {
  std::optional<QString> chosen;
  {
    // The dialog lives only in this block, so it is gone before the scan starts, and OpenDialog
    // points to it only while openFile runs.
    QFileDialog dialog(this);
    dialog.setObjectName("OpenDialog");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);  // a typed name need not exist
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!fileName_.isEmpty()) dialog.selectFile(fileName_);
    OpenDialog = &dialog;
    chosen = dialogs_.openFile(dialog);
    OpenDialog = nullptr;
  }
  if (!chosen) return;
  fileName_ = *chosen;
  setLabel(lfilename, fileName_);
  const std::string path = QFile::encodeName(fileName_).toStdString();
  // After a failure the labels and the bar stay as the last report left them.
  try {
    extract::scan(files_, path, extract::folderOf(path), *this);
  } catch (const std::exception& error) {
    const auto failure = extract::Failure::fromException(error);
    dialogs_.showError(QString::fromStdString(extract::withFullStop(failure.text())));
  }
}

void TForm1::Preferences1Click() {
  options->show();
  options->raise();
  options->activateWindow();
}

void TForm1::Exit1Click() { close(); }

void TForm1::About1Click() { about->exec(); }

void TForm1::sizeKnown(std::int64_t size) {
  size_ = size;
  setLabel(lfilesize, QString::number(size) + " byte");
  // The bar takes int positions, so a larger size is halved until it fits: 5,000,000,000 bytes
  // give a shift of 2 and a maximum of 1,250,000,000.
  barShift_ = 0;
  while ((size >> barShift_) > INT_MAX) ++barShift_;
  // An empty range would draw as a busy indicator; an empty file gets 0..1.
  prozentbar->setRange(0, std::max(1, static_cast<int>(size >> barShift_)));
  // The old position stays, clamped to the new range, until this run's first stream.
  showProgress(std::min(barBytes_, size));
}

void TForm1::countReset() {
  setLabel(lexpng, "0");
  repaintNow(this, true);
}

void TForm1::streamFound(std::int64_t count) {
  // Sizing a label to its text is dear and digits are equally wide: the width changes only
  // when the number gains a digit.
  const QString text = QString::number(count);
  // From 9 to 10 the label is sized again; from 10 to 11 only its text changes.
  if (text.size() == lexpng->text().size()) {
    lexpng->setText(text);
  } else {
    setLabel(lexpng, text);
  }
  repaintNow(resourceInformation_, false);
}

// Reads the Preferences window at each call, so options must exist before a scan starts, though
// createForms makes it after this window.
std::string TForm1::nameFor(std::int64_t count) {
  return extract::nameFor(options->namingOptions(), count);
}

void TForm1::streamWritten(std::int64_t endMarker) {
  showProgress(endMarker);
  repaintNow(this, false);
}

void TForm1::finished(std::int64_t count) {
  // The scan ends at the end of the file, so the bar shows full.
  barBytes_ = size_;
  // Uses the maximum, not the size: an empty file has the range 0..1, and position 0 would show an
  // empty bar.
  prozentbar->setValue(prozentbar->maximum());
  repaintNow(this, true);
  dialogs_.showResult(QString::number(count) + " PNG Files extracted.");
}

// barBytes_ stays in unshifted bytes because the next file may have another shift: 3,000,000,000
// bytes show as 1,500,000,000 at shift 1, and a following file of 1,000 bytes starts at 1,000.
void TForm1::showProgress(std::int64_t bytes) {
  barBytes_ = bytes;
  prozentbar->setValue(static_cast<int>(bytes >> barShift_));
}

// Without `always`, a repaint within the interval is skipped, so many small streams don't spend
// their time on painting. Nothing is lost, as the widgets hold the new values and finished paints
// the whole window regardless.
void TForm1::repaintNow(QWidget* area, bool always) {
  if (!always && sinceRepaint_.elapsed() < kRepaintInterval) return;
  area->repaint();
  sinceRepaint_.restart();
}
