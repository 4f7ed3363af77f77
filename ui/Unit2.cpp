/*
 * Builds a fixed-size window around a read-only text box and one button, and fills it once, in the
 * constructor, from a table of lines. The button accepts the dialog, which hides it without
 * destroying it, so the same object can be shown again. Each showing passes through showEvent,
 * which gives the text the focus and returns it to the top, while the window is centred just the
 * first time.
 */
#include "Unit2.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "Forms.h"

Tabout* about = nullptr;

namespace {

// Broken by hand, short lines centred with spaces.
const char* const kAboutText[] = {
    "       Kestro Research Delver v0.95",
    "  by the Kestro Resource Delver authors",
    "",
    "     Mail: delver@example.org",
    "     Web: www.example.org/delver",
    "-----------------------------------------------",
    "",
    "            License Agreement",
    "",
    "This program is freeware. You may use",
    "and share it free of charge, provided:",
    "",
    "1. You pass it on only whole and",
    "    unchanged, with this text, and",
    "    never sell it or bundle it with",
    "    anything that is sold.",
    "",
    "2. You use it at your own risk: it",
    "    comes with no warranty, and its",
    "    authors are not liable for any",
    "    damage or loss of data.",
    "",
    "3. You use the pictures it extracts",
    "    only as their owners allow.",
    "-----------------------------------------------",
    "",
    "Zyn Delver is a trademark of its",
    "owner: www.zyndelver.example.org",
    "",
    "Zynthar, the publisher of Zyn Delver,",
    "and its logo are trademarks of Zynthar:",
    "www.zynthar.example.org",
    "",
    "All other names belong to their owners.",
    "",
    "-----------------------------------------------",
};
// Neighbouring string literals join silently, so a comma lost from the table would leave 35
// entries and stop the build here.
static_assert(std::size(kAboutText) == 36);

}  // namespace

Tabout::Tabout() : QDialog(nullptr) {
  setObjectName("about");
  setUpForm(*this, "Kestro Research Delver - About...", Qt::Dialog);
  setFixedSize(281, 301);

  // The bevel is 8 pixels wider than the 281-pixel window, which clips it at the right edge.
  new TopLineBevel(this, QRect(0, 0, 289, 17));
  auto* group = place(new QGroupBox(" About ", this), "GroupBox1", QRect(0, 4, 281, 265));

  Memo1 = place(new QPlainTextEdit(group), "Memo1", QRect(8, 16, 265, 241));
  // Has to come before the interaction flags are set, as setReadOnly replaces them with its own.
  Memo1->setReadOnly(true);
  Memo1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setTabChangesFocus(true);
  // Read-only text still takes the focus, so the keyboard can scroll it.
  Memo1->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  QStringList lines;
  for (const char* line : kAboutText) lines << QString::fromUtf8(line);
  Memo1->setPlainText(lines.join('\n'));

  Button1 = place(new QPushButton("&OK", this), "Button1", QRect(0, 273, 281, 25));
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  setTabOrder(Memo1, Button1);
}

void Tabout::Button1Click() { accept(); }

void Tabout::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  centreOnFirstShow(*this, shownBefore_);
  Memo1->setFocus();
  // Moves the anchor too, so a selection left from an earlier showing is dropped.
  Memo1->moveCursor(QTextCursor::Start);
}
