// The About dialog: the program's credits and notices, shown modally from About, "About...".
// OK and the close box close it; Tab moves from the text to OK.
#pragma once

#include <QDialog>

class QPlainTextEdit;

class AboutDialog final : public QDialog {
  Q_OBJECT

 public:
  // A dialog of `parent` (the main window), its text in `font`.
  AboutDialog(const QFont& font, QWidget* parent);

 protected:
  // Puts the focus on the text, scrolled to its start.
  void showEvent(QShowEvent* event) override;

 private:
  QPlainTextEdit* text_;
};
