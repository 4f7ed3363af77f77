/*
 * Keeps the naming choices in live controls and hands them out as a separate struct. The
 * constructor sets the starting values, with the prefix off and fixed length on. namingOptions()
 * reads the controls at each call, so an edit counts before any button is pressed. The first
 * showEvent sets the flag that switches the digit count from a constant to the spinner.
 */
#include "Unit3.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "Forms.h"
#include "UpDown.h"

Toptions* options = nullptr;

namespace {

QLineEdit* edit(QWidget* parent, const char* name, const QRect& geometry, int maxLength,
                const QString& text) {
  auto* e = place(new QLineEdit(text, parent), name, geometry);
  e->setMaxLength(maxLength);
  return e;
}

// Enter presses no button of this window.
QPushButton* button(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
  auto* b = place(new QPushButton(text, parent), name, geometry);
  // Push buttons in a QDialog are auto-default from the start, so clearing the default flag alone
  // would not be enough.
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

}  // namespace

Toptions::Toptions() : QDialog(nullptr) {
  setObjectName("options");
  setUpForm(*this, "Kestro Resource Delver - Preferences", Qt::Dialog);
  setFixedSize(209, 146);

  new TopLineBevel(this, QRect(0, 0, 209, 9));
  auto* group = place(new QGroupBox(" Extracted Filename Options ", this), "GroupBox1",
                      QRect(0, 8, 209, 105));
  fcheckprefix = place(new QCheckBox("File Prefix: ", group), "fcheckprefix", QRect(8, 24, 65, 17));
  fcheckprefix->setStyle(narrowCheckBoxStyle());
  fprefix = edit(group, "fprefix", QRect(80, 21, 121, 21), 50, "");
  label(group, "Label1", "Startnumber:", 8, 51);
  startnummer = edit(group, "startnummer", QRect(80, 48, 81, 21), 8, "80");
  fixedname =
      place(new QCheckBox("Fixed Filename length", group), "fixedname", QRect(8, 79, 129, 17));
  fixedname->setChecked(true);
  fixedname->setStyle(narrowCheckBoxStyle());
  Edit1 = edit(group, "Edit1", QRect(136, 76, 49, 21), 32767, "6");
  filelength = place(new UpDown(group, Edit1, 1, 8, 6), "filelength", QRect(185, 76, 11, 21));

  Button1 = button(this, "Button1", "&OK", QRect(52, 118, 76, 25));
  Button2 = button(this, "Button2", "&Cancel", QRect(133, 118, 73, 25));
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

  // Each call puts its second control after its first, so the pairs must run in this order; the
  // prefix check box follows Edit1, although it stands first on screen.
  setTabOrder(fprefix, startnummer);
  setTabOrder(startnummer, fixedname);
  setTabOrder(fixedname, Edit1);
  setTabOrder(Edit1, fcheckprefix);
  setTabOrder(fcheckprefix, Button1);
  setTabOrder(Button1, Button2);
}

extract::NamingOptions Toptions::namingOptions() const {
  extract::NamingOptions naming;
  naming.prefixEnabled = fcheckprefix->isChecked();
  // Filled in even when the prefix is off, so callers must look at prefixEnabled.
  naming.prefix = fprefix->text().toStdString();
  naming.fixedLength = fixedname->isChecked();
  naming.digits = shownBefore_ ? filelength->position() : 6;
  return naming;
}

void Toptions::Button1Click() { hide(); }

void Toptions::Button2Click() { hide(); }

void Toptions::showEvent(QShowEvent* event) {
  // Read before centreOnFirstShow sets the flag; read afterwards, it would be false on each
  // showing and fprefix would not get the focus.
  const bool first = !shownBefore_;
  QDialog::showEvent(event);
  centreOnFirstShow(*this, shownBefore_);
  if (first) fprefix->setFocus();
}
