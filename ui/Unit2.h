// The About window: the program's credits and notices, shown modally from About, "About...".
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class Tabout final : public QDialog {
 public:
  Tabout();

  void Button1Click();

  QPlainTextEdit* Memo1;
  QPushButton* Button1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool shownBefore_ = false;
};

// The About window, created hidden at start-up.
extern Tabout* about;
