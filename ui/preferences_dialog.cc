/*
 * Builds the naming options dialog from controls at fixed places and turns their state into
 * extract::NamingOptions on request. The constructor makes and places the controls;
 * namingOptions() reads them afresh through the member pointers. No second copy is kept, so Cancel
 * undoes no edit. showEvent() sets shownBefore_, which decides where the digits come from.
 */
#include "ui/preferences_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "ui/form/form.h"
#include "ui/form/form_layout.h"
#include "ui/form/up_down.h"

namespace {

QLineEdit* edit(QWidget* parent, int maxLength, const QString& text) {
  auto* e = new QLineEdit(text, parent);
  e->setMaxLength(maxLength);
  return e;
}

// Enter presses no button of this dialog.
QPushButton* button(QWidget* parent, const QString& text) {
  auto* b = new QPushButton(text, parent);
  // A push button in a QDialog starts out auto-default, so without this Enter in a text box would
  // click one.
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

}  // namespace

PreferencesDialog::PreferencesDialog(const QFont& font, QWidget* parent) : QDialog(parent) {
  setObjectName("options");
  setUpForm(*this, tr("Kestro Resource Delver - Preferences"), Qt::Dialog, font);
  auto& form = *new FormLayout(*this, QSize(209, 146));
  using Anchor = FormLayout::Anchor;

  form.add(new TopLineBevel(this), "Bevel1", QRect(0, 0, 209, 9), Anchor::LeftAndRight);
  auto* box = new QGroupBox(tr(" Extracted Filename Options "), this);
  FormLayout& group = form.addContainer(box, "GroupBox1", QRect(0, 8, 209, 105));
  prefixEnabled_ =
      group.add(new QCheckBox(tr("File Prefix: "), box), "fcheckprefix", QRect(8, 24, 65, 17));
  prefix_ = group.add(edit(box, 50, ""), "fprefix", QRect(80, 21, 121, 21));
  group.addLabel("Label1", tr("Startnumber:"), QPoint(8, 51));
  // Held in a local only, since after this just the tab order needs it.
  auto* startNumber = group.add(edit(box, 8, "80"), "startnummer", QRect(80, 48, 81, 21));
  fixedLength_ = group.add(new QCheckBox(tr("Fixed Filename length"), box), "fixedname",
                           QRect(8, 79, 129, 17));
  fixedLength_->setChecked(true);
  // 32767 is QLineEdit's own default limit, so the length of this text is in effect not
  // restricted.
  auto* digitsBox = group.add(edit(box, 32767, "6"), "Edit1", QRect(136, 76, 49, 21));
  digits_ = group.add(new UpDown(box, digitsBox, 1, 8, 6), "filelength", QRect(185, 76, 11, 21));

  auto* ok = form.add(button(this, tr("&OK")), "Button1", QRect(52, 118, 76, 25), Anchor::Right);
  auto* cancel =
      form.add(button(this, tr("&Cancel")), "Button2", QRect(133, 118, 73, 25), Anchor::Right);
  form.apply();
  // Both only hide the dialog (so do Escape and the close box, which reject it too).
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // Each call links one pair, so together they form a chain. The prefix check box, though made
  // first, comes after the digits.
  setTabOrder(prefix_, startNumber);
  setTabOrder(startNumber, fixedLength_);
  setTabOrder(fixedLength_, digitsBox);
  setTabOrder(digitsBox, prefixEnabled_);
  setTabOrder(prefixEnabled_, ok);
  setTabOrder(ok, cancel);
}

extract::NamingOptions PreferencesDialog::namingOptions() {
  extract::NamingOptions naming;
  naming.prefixEnabled = prefixEnabled_->isChecked();
  // Filled in even while the check box is off; prefixEnabled carries that state separately.
  naming.prefix = prefix_->text().toStdString();
  naming.fixedLength = fixedLength_->isChecked();
  digits_->showPosition();
  naming.digits = shownBefore_ ? digits_->position() : 6;
  return naming;
}

// show() does nothing to a dialog already visible, so raise() and activateWindow() bring forward
// one that lies behind other windows.
void PreferencesDialog::showAndRaise() {
  show();
  raise();
  activateWindow();
}

void PreferencesDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Later showings leave the focus where it was.
  if (!shownBefore_) prefix_->setFocus();
  shownBefore_ = true;
}
