// The Preferences window: the naming options live in its controls for the life of the
// process, and the naming rule reads them each time it names a file. OK, Cancel, Escape and
// the close box only hide it; nothing is stored or restored. The start number is shown and
// edited but names no file.
#pragma once

#include <QDialog>

#include "naming.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class UpDown;

class Toptions final : public QDialog {
 public:
  Toptions();

  // The options as the controls hold them now. The digits are 6 until the window has been
  // shown, then whatever the spinner reads back from Edit1.
  extract::NamingOptions namingOptions() const;

  void Button1Click();
  void Button2Click();
  // Escape and the close box cancel.
  void reject() override { Button2Click(); }

  QCheckBox* fcheckprefix;
  QLineEdit* fprefix;
  QLineEdit* startnummer;
  QCheckBox* fixedname;
  QLineEdit* Edit1;
  UpDown* filelength;
  QPushButton* Button1;
  QPushButton* Button2;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool shownBefore_ = false;
};

// The Preferences window, created hidden at start-up.
extern Toptions* options;
