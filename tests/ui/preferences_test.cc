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

#include "Startup.h"
#include "Unit1.h"
#include "Unit3.h"
#include "UpDown.h"
#include "fake_dialogs.h"
#include "placement.h"
#include "temp_folder.h"

namespace {

using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

class Preferences : public ::testing::Test {
 protected:
  void SetUp() override { createForms(*qApp, dialogs); }
  void TearDown() override { destroyForms(); }

  void showActive() {
    Form1->Preferences1Click();
    QApplication::setActiveWindow(options);
    ASSERT_TRUE(QTest::qWaitForWindowActive(options));
  }

  // Runs the Start command over an archive of two streams; the names it wrote.
  QStringList namesOfARun() {
    TempFolder temp;
    const std::string png = readFile(std::string(FIXTURES) + "/red16.png");
    writeFile(temp.file("archive.bin"), "head" + png + "middle" + png);
    dialogs.answers.push_back(QString::fromStdString(temp.file("archive.bin")));
    Form1->Button1Click();
    EXPECT_EQ(dialogs.errors, QStringList());
    return QDir(QString::fromStdString(temp.path())).entryList({"*.png"}, QDir::Files);
  }

  FakeDialogs dialogs;
};

TEST_F(Preferences, NamesFollowTheControls) {
  const struct {
    const char* name;
    std::function<void()> set;
    QStringList expected;
  } cases[] = {
      {"never opened", [] {}, {"000001.png", "000002.png"}},
      {"prefix ticked",
       [] {
         options->fprefix->setText("img_");
         options->fcheckprefix->setChecked(true);
       },
       {"img_000001.png", "img_000002.png"}},
      {"prefix typed but not ticked",
       [] { options->fprefix->setText("img_"); },
       {"000001.png", "000002.png"}},
      {"prefix ticked but empty",
       [] { options->fcheckprefix->setChecked(true); },
       {"000001.png", "000002.png"}},
      {"fixed length off", [] { options->fixedname->setChecked(false); }, {"1.png", "2.png"}},
      {"digits typed into the box",
       [] {
         Form1->Preferences1Click();
         options->Edit1->setText("3");
       },
       {"001.png", "002.png"}},
      {"digits stepped with the Up key",
       [] {
         Form1->Preferences1Click();
         QTest::keyClick(options->Edit1, Qt::Key_Up);
       },
       {"0000001.png", "0000002.png"}},
      {"digits not a number keep the last valid value",
       [] {
         Form1->Preferences1Click();
         options->Edit1->setText("2");
         options->filelength->position();
         options->Edit1->setText("two");
       },
       {"01.png", "02.png"}},
      {"digits out of range keep the last valid value",
       [] {
         Form1->Preferences1Click();
         options->Edit1->setText("9");
       },
       {"000001.png", "000002.png"}},
      {"start number changes nothing",
       [] { options->startnummer->setText("5"); },
       {"000001.png", "000002.png"}},
      {"changes then Cancel still count",
       [] {
         Form1->Preferences1Click();
         options->fixedname->setChecked(false);
         options->Button2->click();
       },
       {"1.png", "2.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    destroyForms();
    createForms(*qApp, dialogs);
    c.set();
    EXPECT_EQ(namesOfARun(), c.expected);
  }
}

TEST_F(Preferences, ControlsStartAsDescribed) {
  EXPECT_EQ(options->windowTitle(), "Kestro Resource Delver - Preferences");
  EXPECT_EQ(options->size(), QSize(209, 146));
  EXPECT_EQ(options->minimumSize(), options->maximumSize());
  EXPECT_FALSE(options->windowFlags() & Qt::WindowMinMaxButtonsHint);
  EXPECT_TRUE(options->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(options->isModal());
  EXPECT_EQ(options->findChild<QGroupBox*>("GroupBox1")->title(), " Extracted Filename Options ");

  EXPECT_EQ(options->fcheckprefix->text(), "File Prefix: ");
  EXPECT_FALSE(options->fcheckprefix->isChecked());
  EXPECT_EQ(options->fprefix->text(), "");
  EXPECT_EQ(options->fprefix->maxLength(), 50);
  EXPECT_EQ(options->startnummer->text(), "80");
  EXPECT_EQ(options->startnummer->maxLength(), 8);
  EXPECT_EQ(options->fixedname->text(), "Fixed Filename length");
  EXPECT_TRUE(options->fixedname->isChecked());
  EXPECT_EQ(options->Edit1->text(), "6");
  EXPECT_EQ(options->filelength->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(options->Button1->text(), "&OK");
  EXPECT_EQ(options->Button2->text(), "&Cancel");

  expectPlaced(*options, {{"GroupBox1", {0, 8, 209, 105}},
                          {"fcheckprefix", {8, 24, 65, 17}},
                          {"fprefix", {80, 21, 121, 21}},
                          {"startnummer", {80, 48, 81, 21}},
                          {"fixedname", {8, 79, 129, 17}},
                          {"Edit1", {136, 76, 49, 21}},
                          {"filelength", {185, 76, 11, 21}},
                          {"Button1", {52, 118, 76, 25}},
                          {"Button2", {133, 118, 73, 25}}});
  EXPECT_EQ(options->findChild<QLabel*>("Label1")->text(), "Startnumber:");
}

TEST_F(Preferences, SpinnerStopsAtOneAndEight) {
  for (int i = 0; i < 5; ++i) options->filelength->step(1);
  EXPECT_EQ(options->Edit1->text(), "8");
  options->filelength->step(1);
  EXPECT_EQ(options->Edit1->text(), "8");
  options->Edit1->setText("2");
  QTest::keyClick(options->Edit1, Qt::Key_Down);
  EXPECT_EQ(options->Edit1->text(), "1");
  QTest::keyClick(options->Edit1, Qt::Key_Down);
  EXPECT_EQ(options->Edit1->text(), "1");
  // The arrows: the upper half steps up, the lower half down.
  QTest::mouseClick(options->filelength, Qt::LeftButton, {}, QPoint(5, 3));
  EXPECT_EQ(options->Edit1->text(), "2");
  QTest::mouseClick(options->filelength, Qt::LeftButton, {}, QPoint(5, 18));
  EXPECT_EQ(options->Edit1->text(), "1");
}

TEST_F(Preferences, ShownWithoutBlockingAndBroughtToTheFront) {
  showActive();
  EXPECT_TRUE(options->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(Form1->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), options->fprefix);
  Form1->Preferences1Click();
  EXPECT_TRUE(options->isVisible());
}

TEST_F(Preferences, EveryWayOutOnlyHides) {
  const struct {
    const char* name;
    std::function<void()> leave;
  } ways[] = {
      {"OK", [] { options->Button1->click(); }},
      {"Cancel", [] { options->Button2->click(); }},
      {"Escape", [] { QTest::keyClick(options->fprefix, Qt::Key_Escape); }},
      {"close box", [] { options->close(); }},
      {"Alt+O", [] { QTest::keyClick(options, Qt::Key_O, Qt::AltModifier); }},
      {"Alt+C", [] { QTest::keyClick(options, Qt::Key_C, Qt::AltModifier); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    showActive();
    options->fprefix->setText(way.name);
    way.leave();
    EXPECT_TRUE(QTest::qWaitFor([] { return !options->isVisible(); }));
    EXPECT_EQ(options->fprefix->text(), way.name);
  }
}

TEST_F(Preferences, EnterPressesNoButton) {
  showActive();
  for (QWidget* focus : std::initializer_list<QWidget*>{options->fprefix, options->Edit1,
                                                        options->Button1, options->Button2}) {
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Return);
    QTest::keyClick(focus, Qt::Key_Enter);
    EXPECT_TRUE(options->isVisible()) << focus->objectName().toStdString();
  }
}

TEST_F(Preferences, TabOrder) {
  showActive();
  ASSERT_EQ(QApplication::focusWidget(), options->fprefix);
  QStringList visited;
  for (int i = 0; i < 7; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(visited, QStringList({"startnummer", "fixedname", "Edit1", "fcheckprefix", "Button1",
                                  "Button2", "fprefix"}));
}

TEST_F(Preferences, CentredFirstThenWhereItWasLeft) {
  showActive();
  const QPoint centre = options->screen()->availableGeometry().center();
  EXPECT_LE((options->frameGeometry().center() - centre).manhattanLength(), 2);
  options->move(40, 50);
  const QPoint left = options->pos();
  options->hide();
  Form1->Preferences1Click();
  EXPECT_EQ(options->pos(), left);
}

}  // namespace
