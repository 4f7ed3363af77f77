// The Preferences dialog: the naming options live in its controls for the life of the
// process, and the naming rule reads them each time it names a file. OK, Cancel, Escape and
// the close box only hide it; nothing is stored or restored. The start number is shown and
// edited but names no file.
#pragma once

#include <QDialog>

#include "extract/naming.h"

class QCheckBox;
class QLineEdit;
class UpDown;

class PreferencesDialog final : public QDialog {
  Q_OBJECT

 public:
  // A dialog of `parent` (the main window), its text in `font`.
  PreferencesDialog(const QFont& font, QWidget* parent);

  // The options as the controls hold them now. The digits are 6 until the dialog has been
  // shown, then whatever the spinner reads back from its edit box; the box is made to show
  // that number, in case it holds other text.
  extract::NamingOptions namingOptions();

  // Shows the dialog without blocking other windows, or brings it to the front.
  void showAndRaise();

 protected:
  // The first showing puts the focus on the prefix.
  void showEvent(QShowEvent* event) override;

 private:
  QCheckBox* prefixEnabled_;
  QLineEdit* prefix_;
  QCheckBox* fixedLength_;
  UpDown* digits_;
  bool shownBefore_ = false;
};
