// The About dialog: modal, its caption and whole text, and the ways to close it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "placement.h"
#include "program_fixture.h"

namespace {

// Every line as the dialog must show it, leading spaces and all.
const char* const kExpectedText[] = {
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

// Joins the lines with '\n' between them and none after the last, so the 36 lines give 35 breaks.
// The text box has to match exactly: a line break at its end would fail the comparison.
QString expectedText() {
  QStringList lines;
  for (const char* line : kExpectedText) lines << line;
  return lines.join('\n');
}

class AboutTest : public ProgramTest {
 protected:
  // Opens About from the menu, runs `look` while it is up, then `close`. A failed check in
  // `look` still reaches `close`; a `close` that does not close is caught by the test's
  // timeout.
  void whileOpen(const std::function<void()>& look, const std::function<void()>& close) {
    // Queued before the trigger below, because that call returns only once the modal dialog has
    // closed; the dialog's own event loop runs the timer. This is also why capturing by reference
    // works: `look` and `close` outlive the callback.
    QTimer::singleShot(0, [&] {
      look();
      close();
    });
    inMain<QAction>("About1").trigger();
  }

  QPlainTextEdit& text() { return inAbout<QPlainTextEdit>("Memo1"); }
};

TEST_F(AboutTest, ModalWithItsTextAndFocus) {
  // Pins the number of lines at compile time, so a line dropped from or added to the table by
  // accident stops the build.
  static_assert(std::size(kExpectedText) == 36);
  // The checks sit in a callback, so without this flag the test would pass even if the callback
  // never ran. It is set before the first ASSERT, which on failure leaves only the lambda, not the
  // test.
  bool looked = false;
  whileOpen(
      [&] {
        looked = true;
        // focusWidget() names a widget only in the active window, so the focus checks further down
        // depend on this activation.
        QApplication::setActiveWindow(&about());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&about()));
        EXPECT_EQ(QApplication::activeModalWidget(), &about());
        EXPECT_EQ(about().windowTitle(), "Kestro Research Delver - About...");
        EXPECT_EQ(about().size(), QSize(281, 301));
        EXPECT_EQ(inAbout<QGroupBox>("GroupBox1").title(), " About ");
        // Each entry is x, y, width, height. The group box ends at 4 + 265 = 269, four above the
        // button, which ends at 273 + 25 = 298 of the dialog's 301.
        expectPlaced(about(), {{"GroupBox1", {0, 4, 281, 265}},
                               {"Memo1", {8, 16, 265, 241}},
                               {"Button1", {0, 273, 281, 25}}});
        EXPECT_EQ(inAbout<QPushButton>("Button1").text(), "&OK");
        EXPECT_EQ(text().toPlainText(), expectedText());
        EXPECT_EQ(text().verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(text().lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_EQ(QApplication::focusWidget(), &text());
        // Typing, deleting and pasting change nothing (Enter would press OK).
        QTest::keyClicks(&text(), "typed");
        QTest::keyClick(&text(), Qt::Key_Delete);
        QTest::keyClick(&text(), Qt::Key_Backspace);
        QTest::keyClick(&text(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(text().toPlainText(), expectedText());
        // An editable QPlainTextEdit by default takes Tab as a character; here the key must move
        // on to the button.
        QTest::keyClick(&text(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), &inAbout("Button1"));
      },
      [this] { inAbout<QPushButton>("Button1").click(); });
  EXPECT_TRUE(looked);
  // The dialog is closed but still there to ask, which also lets the next test open it twice.
  EXPECT_FALSE(about().isVisible());
}

TEST_F(AboutTest, CloseBoxAndEnterCloseIt) {
  whileOpen([] {}, [this] { about().close(); });
  EXPECT_FALSE(about().isVisible());
  // The key goes straight to the button, so this way of closing needs no active window or focus
  // first.
  whileOpen([] {}, [this] { QTest::keyClick(&inAbout("Button1"), Qt::Key_Return); });
  EXPECT_FALSE(about().isVisible());
}

}  // namespace
