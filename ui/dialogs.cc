#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

std::optional<QString> SystemDialogs::openFile(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

namespace {

// A box without a parent, so it is centred on the screen, that blocks the whole application.
void showBox(QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, kApplicationTitle, text, QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

}  // namespace

void SystemDialogs::showResult(const QString& text) { showBox(QMessageBox::NoIcon, text); }

void SystemDialogs::showError(const QString& text) { showBox(QMessageBox::Critical, text); }
