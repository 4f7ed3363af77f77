/*
 * Runs file dialogs and message boxes modally and hands back what the person chose. The caller
 * configures the file dialogs, while each message box is built on the stack for one call. A box
 * gets its buttons first, because the default and escape buttons are picked from them, and exec()
 * comes last, returning once the box is closed.
 */
#include "ui/form/dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

std::optional<QString> SystemDialogs::openFile(QFileDialog& dialog) {
  // An accepted dialog with nothing selected counts as cancelled, so first() below has an entry to
  // return.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

std::optional<QStringList> SystemDialogs::openFiles(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles();
}

namespace {

// A box without a parent, so it is centred on the screen, that blocks the whole application.
// OK answers Enter and Escape, whatever other buttons it has.
void setUpBox(QMessageBox& box) {
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
}

}  // namespace

bool SystemDialogs::showResult(const QString& text, bool filesFound) {
  QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, text, QMessageBox::Ok);
  QPushButton* showFiles = box.addButton(
      QCoreApplication::translate("SystemDialogs", "Show &Files"), QMessageBox::ActionRole);
  showFiles->setObjectName("showFiles");
  showFiles->setEnabled(filesFound);
  setUpBox(box);
  box.exec();
  // The added button is told by its pointer; Escape presses OK and so gives false.
  return box.clickedButton() == showFiles;
}

void SystemDialogs::showError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, kApplicationTitle, text, QMessageBox::Ok);
  setUpBox(box);
  box.exec();
}

bool SystemDialogs::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool SystemDialogs::ask(const QString& text, const QString& choice) {
  QMessageBox box(QMessageBox::Question, kApplicationTitle, text, QMessageBox::Cancel);
  QPushButton* chosen = box.addButton(choice, QMessageBox::AcceptRole);
  chosen->setObjectName("choice");
  // setUpBox does not fit here: it picks OK, which this box lacks.
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(chosen);
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  return box.clickedButton() == chosen;
}
