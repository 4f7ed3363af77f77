/*
 * Builds a dialog from a table of translatable lines, with the version filled in and one button to
 * close it. The constructor sets the window's font, adds each control to a layout with its
 * rectangle, puts in the text, and only then applies the layout. That order matters, since the box
 * can grow only to text it already holds. Each showing puts the focus on the text and goes back to
 * its start.
 */
#include "ui/about_dialog.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "extract/version.h"
#include "ui/form/form.h"
#include "ui/form/form_layout.h"

namespace {

// Broken by hand, short lines centred with spaces; %1 is the version.
const char* const kAboutText[] = {
    QT_TRANSLATE_NOOP("AboutDialog", "       Kestro Research Delver v%1"),
    QT_TRANSLATE_NOOP("AboutDialog", "  by the Kestro Resource Delver authors"),
    "",
    QT_TRANSLATE_NOOP("AboutDialog", "     Mail: delver@example.org"),
    QT_TRANSLATE_NOOP("AboutDialog", "     Web: www.example.org/delver"),
    QT_TRANSLATE_NOOP("AboutDialog", "-----------------------------------------------"),
    "",
    QT_TRANSLATE_NOOP("AboutDialog", "            License Agreement"),
    "",
    QT_TRANSLATE_NOOP("AboutDialog", "This program is freeware. You may use"),
    QT_TRANSLATE_NOOP("AboutDialog", "and share it free of charge, provided:"),
    "",
    QT_TRANSLATE_NOOP("AboutDialog", "1. You pass it on only whole and"),
    QT_TRANSLATE_NOOP("AboutDialog", "    unchanged, with this text, and"),
    QT_TRANSLATE_NOOP("AboutDialog", "    never sell it or bundle it with"),
    QT_TRANSLATE_NOOP("AboutDialog", "    anything that is sold."),
    "",
    QT_TRANSLATE_NOOP("AboutDialog", "2. You use it at your own risk: it"),
    QT_TRANSLATE_NOOP("AboutDialog", "    comes with no warranty, and its"),
    QT_TRANSLATE_NOOP("AboutDialog", "    authors are not liable for any"),
    QT_TRANSLATE_NOOP("AboutDialog", "    damage or loss of data."),
    "",
    QT_TRANSLATE_NOOP("AboutDialog", "3. You use the pictures it extracts"),
    QT_TRANSLATE_NOOP("AboutDialog", "    only as their owners allow."),
    QT_TRANSLATE_NOOP("AboutDialog", "-----------------------------------------------"),
    "",
    QT_TRANSLATE_NOOP("AboutDialog", "Zyn Delver is a trademark of its"),
    QT_TRANSLATE_NOOP("AboutDialog", "owner: www.zyndelver.example.org"),
    "",
    QT_TRANSLATE_NOOP("AboutDialog", "Zynthar, the publisher of Zyn Delver,"),
    QT_TRANSLATE_NOOP("AboutDialog", "and its logo are trademarks of Zynthar:"),
    QT_TRANSLATE_NOOP("AboutDialog", "www.zynthar.example.org"),
    "",
    QT_TRANSLATE_NOOP("AboutDialog", "All other names belong to their owners."),
    "",
    QT_TRANSLATE_NOOP("AboutDialog", "-----------------------------------------------"),
};
// Guards against a lost comma: the macros expand to bare string literals, so two neighbours would
// join into one entry and leave 35.
static_assert(std::size(kAboutText) == 36);

}  // namespace

AboutDialog::AboutDialog(const QFont& font, QWidget* parent) : QDialog(parent) {
  setObjectName("about");
  setUpForm(*this, tr("Kestro Research Delver - About..."), Qt::Dialog, font);
  auto& form = *new FormLayout(*this, QSize(281, 301));
  using Anchor = FormLayout::Anchor;

  form.add(new TopLineBevel(this), "Bevel1", QRect(0, 0, 289, 17), Anchor::LeftAndRight);
  auto* box = new QGroupBox(tr(" About "), this);
  // The text box is a child of the group box, so its rectangle counts from the group's corner: 8 +
  // 265 = 273 leaves 8 of the 281 pixels at the right.
  FormLayout& group = form.addContainer(box, "GroupBox1", QRect(0, 4, 281, 265));
  text_ = group.add(new QPlainTextEdit(box), "Memo1", QRect(8, 16, 265, 241));
  // setReadOnly puts in interaction flags of its own, so the explicit flags must be set after it.
  text_->setReadOnly(true);
  text_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setTabChangesFocus(true);
  // Read-only text still takes the focus, so the keyboard can scroll it.
  text_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  QStringList lines;
  // tr() looks lines up under the class name, which must stay the same as the context in the
  // table, or they show untranslated.
  for (const char* line : kAboutText) lines << tr(line);
  // The version goes in after translation, because the lookup needs the source text with its %1
  // intact.
  text_->setPlainText(lines.join('\n').arg(QStringLiteral(RESOURCE_DELVER_VERSION)));

  auto* ok = form.add(new QPushButton(tr("&OK"), this), "Button1", QRect(0, 273, 281, 25),
                      Anchor::LeftAndRight);
  // Laid out with its text in, so that the box can grow to the longest line.
  form.apply();
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  setTabOrder(text_, ok);
}

void AboutDialog::showEvent(QShowEvent* event) {
  // Qt places a dialog over its parent here unless it has been moved, so no centring is done by
  // hand.
  QDialog::showEvent(event);
  text_->setFocus();
  text_->moveCursor(QTextCursor::Start);
}
