#include "about_dialog.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "form.h"
#include "form_layout.h"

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
static_assert(std::size(kAboutText) == 36);

}  // namespace

AboutDialog::AboutDialog(const QFont& font) : QDialog(nullptr) {
  setObjectName("about");
  setUpForm(*this, "Kestro Research Delver - About...", Qt::Dialog, font);
  FormLayout form(*this, QSize(281, 301));
  using Anchor = FormLayout::Anchor;

  form.add(new TopLineBevel(this), "Bevel1", QRect(0, 0, 289, 17), Anchor::LeftAndRight);
  auto* box = new QGroupBox(" About ", this);
  FormLayout& group = form.addContainer(box, "GroupBox1", QRect(0, 4, 281, 265));
  text_ = group.add(new QPlainTextEdit(box), "Memo1", QRect(8, 16, 265, 241));
  text_->setReadOnly(true);
  text_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setTabChangesFocus(true);
  // Read-only text still takes the focus, so the keyboard can scroll it.
  text_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  QStringList lines;
  for (const char* line : kAboutText) lines << QString::fromUtf8(line);
  text_->setPlainText(lines.join('\n'));

  auto* ok = form.add(new QPushButton("&OK", this), "Button1", QRect(0, 273, 281, 25),
                      Anchor::LeftAndRight);
  // Laid out with its text in, so that the box can grow to the longest line.
  form.apply();
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  setTabOrder(text_, ok);
}

void AboutDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  centreOnFirstShow(*this, shownBefore_);
  text_->setFocus();
  text_->moveCursor(QTextCursor::Start);
}
