// The Preferences window: its controls, keys and showing, and the names a real run gives
// while the naming options are set through those controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <functional>

#include "placement.h"
#include "program_fixture.h"
#include "temp_folder.h"
#include "ui/form/up_down.h"

namespace {

using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

// Public, so that the tables' steps can use them.
class PreferencesTest : public ProgramTest {
 public:
  // File, Preferences, as a person chooses it.
  void open() { inMain<QAction>("Preferences1").trigger(); }

  // Tests that type, press Tab or ask for the focus widget start here, because Qt reports a focus
  // widget only while one of the program's windows is active. Showing the window alone would not
  // be enough.
  void showActive() {
    open();
    QApplication::setActiveWindow(&preferences());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preferences()));
  }

  // These lookups work whether or not the window has been shown. The references they give belong
  // to the current windows, so fetch them again after restart(), which destroys those windows.
  QCheckBox& check(const char* name) { return inPreferences<QCheckBox>(name); }
  QLineEdit& edit(const char* name) { return inPreferences<QLineEdit>(name); }
  QPushButton& button(const char* name) { return inPreferences<QPushButton>(name); }

  // Runs the Start command over an archive of two streams; the names it wrote.
  QStringList namesOfARun() {
    // A fresh folder for each call, so the listing below cannot pick up files from an earlier run.
    // The run writes its images beside the archive, and the "*.png" filter keeps archive.bin
    // itself out of the result.
    TempFolder temp;
    const std::string png = readFile(std::string(FIXTURES) + "/red16.png");
    writeFile(temp.file("archive.bin"), "head" + png + "middle" + png);
    // The answer has to be queued before startRun(), which takes it as the file to read.
    dialogs.answers.push_back(QString::fromStdString(temp.file("archive.bin")));
    mainWindow().startRun();
    waitForTheRun();
    // The fake dialogs belong to the fixture and outlive restart(), so an error from an earlier
    // case would still be in this list.
    EXPECT_EQ(dialogs.errors, QStringList());
    // entryList() sorts by name unless told otherwise, so the expected lists do not depend on the
    // order on disk.
    return QDir(QString::fromStdString(temp.path())).entryList({"*.png"}, QDir::Files);
  }
};

TEST_F(PreferencesTest, NamesFollowTheControls) {
  const struct {
    const char* name;
    // Called after restart(), so it finds its controls through the test it is given rather than
    // holding references to the windows of the case before.
    std::function<void(PreferencesTest&)> set;
    QStringList expected;
  } cases[] = {
      {"never opened", [](PreferencesTest&) {}, {"000001.png", "000002.png"}},
      {"prefix ticked",
       [](PreferencesTest& t) {
         // Both the text and the tick are needed for a prefix; the two cases that follow leave out
         // one of them each and get plain numbers.
         t.edit("fprefix").setText("img_");
         t.check("fcheckprefix").setChecked(true);
       },
       {"img_000001.png", "img_000002.png"}},
      {"prefix typed but not ticked",
       [](PreferencesTest& t) { t.edit("fprefix").setText("img_"); },
       {"000001.png", "000002.png"}},
      {"prefix ticked but empty",
       [](PreferencesTest& t) { t.check("fcheckprefix").setChecked(true); },
       {"000001.png", "000002.png"}},
      {"fixed length off",
       [](PreferencesTest& t) { t.check("fixedname").setChecked(false); },
       {"1.png", "2.png"}},
      {"digits typed into the box",
       [](PreferencesTest& t) {
         t.open();
         t.edit("Edit1").setText("3");
       },
       {"001.png", "002.png"}},
      {"digits stepped with the Up key",
       [](PreferencesTest& t) {
         t.open();
         // One step up from the starting 6 gives 7 digits, hence 0000001.png.
         QTest::keyClick(&t.edit("Edit1"), Qt::Key_Up);
       },
       {"0000001.png", "0000002.png"}},
      {"digits not a number keep the last valid value",
       [](PreferencesTest& t) {
         t.open();
         t.edit("Edit1").setText("2");
         // The box passes through a valid 2 first, so 2 is what the names fall back on, not the
         // starting 6.
         t.edit("Edit1").setText("two");
       },
       {"01.png", "02.png"}},
      {"digits out of range keep the last valid value",
       [](PreferencesTest& t) {
         t.open();
         t.edit("Edit1").setText("9");
       },
       {"000001.png", "000002.png"}},
      {"start number changes nothing",
       [](PreferencesTest& t) { t.edit("startnummer").setText("5"); },
       {"000001.png", "000002.png"}},
      {"changes then Cancel still count",
       [](PreferencesTest& t) {
         t.open();
         t.check("fixedname").setChecked(false);
         t.button("Button2").click();
       },
       {"1.png", "2.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New windows put the controls back to their starting values. Without this, the unticked fixed
    // length of one case would turn the next case's 001.png into 1.png.
    restart();
    c.set(*this);
    EXPECT_EQ(namesOfARun(), c.expected);
  }
}

TEST_F(PreferencesTest, ControlsStartAsDescribed) {
  const PreferencesDialog& dialog = preferences();
  EXPECT_EQ(dialog.windowTitle(), "Kestro Resource Delver - Preferences");
  EXPECT_EQ(dialog.size(), QSize(209, 146));
  // Equal minimum and maximum sizes mean the window cannot be resized.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint);
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(dialog.isModal());
  EXPECT_EQ(inPreferences<QGroupBox>("GroupBox1").title(), " Extracted Filename Options ");

  EXPECT_EQ(check("fcheckprefix").text(), "File Prefix: ");
  EXPECT_FALSE(check("fcheckprefix").isChecked());
  EXPECT_EQ(edit("fprefix").text(), "");
  EXPECT_EQ(edit("fprefix").maxLength(), 50);
  // The box starts at 80, yet runs number their files from 1 whatever it holds, as
  // NamesFollowTheControls shows.
  EXPECT_EQ(edit("startnummer").text(), "80");
  EXPECT_EQ(edit("startnummer").maxLength(), 8);
  EXPECT_EQ(check("fixedname").text(), "Fixed Filename length");
  EXPECT_TRUE(check("fixedname").isChecked());
  EXPECT_EQ(edit("Edit1").text(), "6");
  // Without focus of its own, the spinner stays out of the Tab order and Edit1 takes the Up and
  // Down keys for it.
  EXPECT_EQ(inPreferences("filelength").focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(button("Button1").text(), "&OK");
  EXPECT_EQ(button("Button2").text(), "&Cancel");

  // A misplaced control is reported and the rest are still checked, but a missing one ends
  // expectPlaced() there. The places hold for the narrow font that SetUp() passes through
  // restart().
  expectPlaced(dialog, {{"GroupBox1", {0, 8, 209, 105}},
                        {"fcheckprefix", {8, 24, 65, 17}},
                        {"fprefix", {80, 21, 121, 21}},
                        {"startnummer", {80, 48, 81, 21}},
                        {"fixedname", {8, 79, 129, 17}},
                        {"Edit1", {136, 76, 49, 21}},
                        {"filelength", {185, 76, 11, 21}},
                        {"Button1", {52, 118, 76, 25}},
                        {"Button2", {133, 118, 73, 25}}});
  EXPECT_EQ(inPreferences<QLabel>("Label1").text(), "Startnumber:");
}

TEST_F(PreferencesTest, SpinnerStopsAtOneAndEight) {
  auto& spinner = inPreferences<UpDown>("filelength");
  QLineEdit& box = edit("Edit1");
  // Two steps take 6 to 8; the other three push against the top and must neither wrap round nor be
  // saved up.
  for (int i = 0; i < 5; ++i) spinner.step(1);
  EXPECT_EQ(box.text(), "8");
  spinner.step(1);
  EXPECT_EQ(box.text(), "8");
  // Set behind the spinner's back: the next step must start from the text in the box, giving 1,
  // not from the 8 reached before.
  box.setText("2");
  QTest::keyClick(&box, Qt::Key_Down);
  EXPECT_EQ(box.text(), "1");
  QTest::keyClick(&box, Qt::Key_Down);
  EXPECT_EQ(box.text(), "1");
  // The arrows: the upper half steps up, the lower half down.
  QTest::mouseClick(&spinner, Qt::LeftButton, {}, QPoint(5, 3));
  EXPECT_EQ(box.text(), "2");
  // The spinner is 21 pixels high, so y = 18 falls in its lower half and y = 3, above, in its
  // upper half.
  QTest::mouseClick(&spinner, Qt::LeftButton, {}, QPoint(5, 18));
  EXPECT_EQ(box.text(), "1");
}

// Text in Edit1 that is not a number from 1 to 8 names no file: once the box loses the focus,
// and when a run reads it, it shows the number the names use, the last from 1 to 8 it held.
TEST_F(PreferencesTest, Edit1ShowsTheDigitsTheNamesUse) {
  showActive();
  QLineEdit& box = edit("Edit1");
  const auto type = [&](const char* text) {
    box.setFocus();
    box.selectAll();
    // keyClicks() sends nothing for an empty text, so the selected text has to be deleted by a key
    // of its own.
    if (*text == '\0') QTest::keyClick(&box, Qt::Key_Backspace);
    QTest::keyClicks(&box, text);
  };
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"3", "3"}, {"9", "3"}, {"0", "3"}, {"x", "3"}, {"", "3"}, {"8", "8"}, {"12", "1"}};
  // The cases share one window and lean on their order: 9, 0, x and the empty text all fall back
  // on the 3 typed first. Typing 12 passes through 1, which is valid and replaces the 8, before 12
  // is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    type(c.typed);
    // While the box keeps the focus, a refused text stays as typed; the correction comes with the
    // Tab below.
    EXPECT_EQ(box.text(), c.typed);
    QTest::keyClick(&box, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), &box);
    EXPECT_EQ(box.text(), c.shown);
  }
  type("2");
  type("99");
  // With the focus still in the box, only the run can have put the 2 back. Neither 9 nor 99 is
  // valid, so 2 is the last good value.
  ASSERT_EQ(QApplication::focusWidget(), &box);
  EXPECT_EQ(namesOfARun(), QStringList({"01.png", "02.png"}));
  EXPECT_EQ(box.text(), "2");
}

TEST_F(PreferencesTest, ShownWithoutBlockingAndBroughtToTheFront) {
  showActive();
  EXPECT_TRUE(preferences().isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(mainWindow().isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), &edit("fprefix"));
  // Choosing the command again while the window is open must leave it open, not toggle it.
  open();
  EXPECT_TRUE(preferences().isVisible());
}

TEST_F(PreferencesTest, EveryWayOutOnlyHides) {
  const struct {
    const char* name;
    std::function<void(PreferencesTest&)> leave;
  } ways[] = {
      {"OK", [](PreferencesTest& t) { t.button("Button1").click(); }},
      {"Cancel", [](PreferencesTest& t) { t.button("Button2").click(); }},
      {"Escape", [](PreferencesTest& t) { QTest::keyClick(&t.edit("fprefix"), Qt::Key_Escape); }},
      {"close box", [](PreferencesTest& t) { t.preferences().close(); }},
      {"Alt+O",
       [](PreferencesTest& t) { QTest::keyClick(&t.preferences(), Qt::Key_O, Qt::AltModifier); }},
      {"Alt+C",
       [](PreferencesTest& t) { QTest::keyClick(&t.preferences(), Qt::Key_C, Qt::AltModifier); }},
  };
  // The windows are not restarted between ways, so each round also shows that the hidden window
  // can be opened again.
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    showActive();
    // A different text each round, so that one left by the way before cannot satisfy the check
    // after hiding.
    edit("fprefix").setText(way.name);
    way.leave(*this);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !preferences().isVisible(); }));
    EXPECT_EQ(edit("fprefix").text(), way.name);
  }
}

TEST_F(PreferencesTest, EnterPressesNoButton) {
  showActive();
  // Return is the main key and Enter the keypad's. Either button would hide the window, so its
  // staying visible shows that neither was pressed, even when it had the focus.
  for (QWidget* focus : std::initializer_list<QWidget*>{&edit("fprefix"), &edit("Edit1"),
                                                        &button("Button1"), &button("Button2")}) {
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Return);
    QTest::keyClick(focus, Qt::Key_Enter);
    EXPECT_TRUE(preferences().isVisible()) << focus->objectName().toStdString();
  }
}

TEST_F(PreferencesTest, TabOrder) {
  showActive();
  // An assertion that stops the test, since the loop dereferences the focus widget.
  ASSERT_EQ(QApplication::focusWidget(), &edit("fprefix"));
  QStringList visited;
  // Six controls take the focus, so the seventh Tab comes back to the first and shows that the
  // order is a closed ring.
  for (int i = 0; i < 7; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(visited, QStringList({"startnummer", "fixedname", "Edit1", "fcheckprefix", "Button1",
                                  "Button2", "fprefix"}));
}

TEST_F(PreferencesTest, CentredFirstThenWhereItWasLeft) {
  showActive();
  PreferencesDialog& dialog = preferences();
  const QPoint centre = dialog.screen()->availableGeometry().center();
  // The small allowance covers centres rounded to whole pixels.
  EXPECT_LE((dialog.frameGeometry().center() - centre).manhattanLength(), 2);
  dialog.move(40, 50);
  // Read back rather than assumed to be (40, 50), so the test compares with where the window
  // really went.
  const QPoint left = dialog.pos();
  dialog.hide();
  open();
  EXPECT_EQ(dialog.pos(), left);
}

}  // namespace
