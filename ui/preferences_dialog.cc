#include "preferences_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "form.h"
#include "up_down.h"

namespace {

QLineEdit* edit(QWidget* parent, const char* name, const QRect& geometry, int maxLength,
                const QString& text) {
  auto* e = place(new QLineEdit(text, parent), name, geometry);
  e->setMaxLength(maxLength);
  return e;
}

// Enter presses no button of this dialog.
QPushButton* button(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
  auto* b = place(new QPushButton(text, parent), name, geometry);
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

}  // namespace

PreferencesDialog::PreferencesDialog() : QDialog(nullptr) {
  setObjectName("options");
  setUpForm(*this, "Kestro Resource Delver - Preferences", Qt::Dialog);
  setFixedSize(209, 146);

  new TopLineBevel(this, QRect(0, 0, 209, 9));
  auto* group = place(new QGroupBox(" Extracted Filename Options ", this), "GroupBox1",
                      QRect(0, 8, 209, 105));
  prefixEnabled_ =
      place(new QCheckBox("File Prefix: ", group), "fcheckprefix", QRect(8, 24, 65, 17));
  prefixEnabled_->setStyle(narrowCheckBoxStyle());
  prefix_ = edit(group, "fprefix", QRect(80, 21, 121, 21), 50, "");
  label(group, "Label1", "Startnumber:", 8, 51);
  auto* startNumber = edit(group, "startnummer", QRect(80, 48, 81, 21), 8, "80");
  fixedLength_ =
      place(new QCheckBox("Fixed Filename length", group), "fixedname", QRect(8, 79, 129, 17));
  fixedLength_->setChecked(true);
  fixedLength_->setStyle(narrowCheckBoxStyle());
  auto* digitsBox = edit(group, "Edit1", QRect(136, 76, 49, 21), 32767, "6");
  digits_ = place(new UpDown(group, digitsBox, 1, 8, 6), "filelength", QRect(185, 76, 11, 21));

  auto* ok = button(this, "Button1", "&OK", QRect(52, 118, 76, 25));
  auto* cancel = button(this, "Button2", "&Cancel", QRect(133, 118, 73, 25));
  // Both only hide the dialog (so do Escape and the close box, which reject it too).
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  setTabOrder(prefix_, startNumber);
  setTabOrder(startNumber, fixedLength_);
  setTabOrder(fixedLength_, digitsBox);
  setTabOrder(digitsBox, prefixEnabled_);
  setTabOrder(prefixEnabled_, ok);
  setTabOrder(ok, cancel);
}

extract::NamingOptions PreferencesDialog::namingOptions() const {
  extract::NamingOptions naming;
  naming.prefixEnabled = prefixEnabled_->isChecked();
  naming.prefix = prefix_->text().toStdString();
  naming.fixedLength = fixedLength_->isChecked();
  naming.digits = shownBefore_ ? digits_->position() : 6;
  return naming;
}

void PreferencesDialog::showAndRaise() {
  show();
  raise();
  activateWindow();
}

void PreferencesDialog::showEvent(QShowEvent* event) {
  const bool first = !shownBefore_;
  QDialog::showEvent(event);
  centreOnFirstShow(*this, shownBefore_);
  if (first) prefix_->setFocus();
}
