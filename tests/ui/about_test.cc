// The About window: modal, its caption and text, and the ways to close it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "Startup.h"
#include "Unit1.h"
#include "Unit2.h"
#include "fake_dialogs.h"
#include "placement.h"

namespace {

class About : public ::testing::Test {
 protected:
  void SetUp() override { createForms(*qApp, dialogs); }
  void TearDown() override { destroyForms(); }

  // Opens About from the menu entry's handler, runs `look` while it is up, then `close`.
  void whileOpen(const std::function<void()>& look, const std::function<void()>& close) {
    QTimer::singleShot(0, [&] {
      look();
      close();
    });
    Form1->About1Click();
  }

  FakeDialogs dialogs;
};

TEST_F(About, ModalWithItsTextAndFocus) {
  bool looked = false;
  whileOpen(
      [&] {
        looked = true;
        QApplication::setActiveWindow(about);
        ASSERT_TRUE(QTest::qWaitForWindowActive(about));
        EXPECT_EQ(QApplication::activeModalWidget(), about);
        EXPECT_EQ(about->windowTitle(), "Kestro Research Delver - About...");
        EXPECT_EQ(about->size(), QSize(281, 301));
        EXPECT_EQ(about->findChild<QGroupBox*>("GroupBox1")->title(), " About ");
        expectPlaced(*about, {{"GroupBox1", {0, 4, 281, 265}},
                              {"Memo1", {8, 16, 265, 241}},
                              {"Button1", {0, 273, 281, 25}}});
        EXPECT_EQ(about->Button1->text(), "&OK");
        const QStringList lines = about->Memo1->toPlainText().split('\n');
        EXPECT_EQ(lines.size(), 36);
        EXPECT_TRUE(lines[0].contains("Kestro Research Delver"));
        EXPECT_TRUE(lines.contains("            License Agreement"));
        EXPECT_TRUE(about->Memo1->isReadOnly());
        EXPECT_EQ(about->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(about->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_EQ(QApplication::focusWidget(), about->Memo1);
        QTest::keyClick(about->Memo1, Qt::Key_A);
        EXPECT_EQ(about->Memo1->toPlainText().split('\n').size(), 36);
        QTest::keyClick(about->Memo1, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), about->Button1);
      },
      [] { about->Button1->click(); });
  EXPECT_TRUE(looked);
  EXPECT_FALSE(about->isVisible());
}

TEST_F(About, CloseBoxAndEnterCloseIt) {
  whileOpen([] {}, [] { about->close(); });
  EXPECT_FALSE(about->isVisible());
  whileOpen([] {}, [] { QTest::keyClick(about->Button1, Qt::Key_Return); });
  EXPECT_FALSE(about->isVisible());
}

}  // namespace
