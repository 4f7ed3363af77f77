// The three windows under other fonts and text scales: every caption and value fits its
// control and its parent, no text overlaps or touches another control, and what moved is
// what had to. Run once at 96 dpi, and once more at each of 144 and 192 dpi (150% and 200%
// text scaling, see CMakeLists.txt), on Linux and on Windows (under Wine).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOption>
#include <QTest>
#include <QTextBlock>
#include <QWindow>
#include <cmath>

#include "placement.h"
#include "program_fixture.h"
#include "temp_folder.h"
#include "ui/form/form.h"
#include "ui/form/path_label.h"

namespace {

QString visible(QString text) {
  text.remove(QRegularExpression("&(?!&)"));
  while (text.endsWith(' ')) text.chop(1);
  return text;
}

int advance(const QWidget& widget, const QString& text) {
  return widget.fontMetrics().horizontalAdvance(visible(text));
}

QRect checkBoxText(const QCheckBox& box) {
  QStyleOptionButton option;
  option.initFrom(&box);
  option.text = box.text();
  return box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box);
}

QRect groupTitle(const QGroupBox& group) {
  QStyleOptionGroupBox option;
  option.initFrom(&group);
  option.text = group.title();
  option.lineWidth = 1;
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  option.textAlignment = group.alignment();
  return group.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel,
                                       &group);
}

// Where `widget` draws its text, in its parent's coordinates; empty for a control without.
QRect textArea(const QWidget& widget) {
  const QFontMetrics metrics = widget.fontMetrics();
  if (auto* label = qobject_cast<const QLabel*>(&widget)) {
    if (!label->pixmap().isNull()) return {};
    const auto* path = qobject_cast<const PathLabel*>(label);
    const QString shown = path != nullptr ? path->shownText() : label->text();
    return QRect(label->pos(), QSize(metrics.horizontalAdvance(shown), label->height()));
  }
  if (auto* box = qobject_cast<const QCheckBox*>(&widget)) {
    return QRect(box->pos(),
                 QSize(checkBoxText(*box).left() + advance(*box, box->text()), box->height()));
  }
  if (auto* group = qobject_cast<const QGroupBox*>(&widget)) {
    return groupTitle(*group).translated(group->pos());
  }
  if (qobject_cast<const QPushButton*>(&widget)) return widget.geometry();
  return {};
}

// Checks one control's text against its own room.
void expectFitsItsControl(const QWidget& widget) {
  SCOPED_TRACE(widget.objectName().toStdString());
  const QFontMetrics metrics = widget.fontMetrics();
  const int frame = widget.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &widget);
  if (auto* label = qobject_cast<const QLabel*>(&widget)) {
    if (!label->pixmap().isNull()) return;
    const auto* path = qobject_cast<const PathLabel*>(label);
    const QString shown = path != nullptr ? path->shownText() : label->text();
    EXPECT_LE(metrics.horizontalAdvance(shown), label->contentsRect().width())
        << shown.toStdString();
    EXPECT_LE(metrics.height(), label->height());
  } else if (auto* box = qobject_cast<const QCheckBox*>(&widget)) {
    EXPECT_LE(advance(*box, box->text()), checkBoxText(*box).width());
    EXPECT_LE(metrics.height(), box->height());
  } else if (auto* button = qobject_cast<const QPushButton*>(&widget)) {
    EXPECT_LE(advance(*button, button->text()) + 2 * frame, button->width());
    EXPECT_LE(metrics.height() + 2 * frame, button->height());
  } else if (auto* group = qobject_cast<const QGroupBox*>(&widget)) {
    EXPECT_LE(groupTitle(*group).width(), group->width());
    EXPECT_LE(advance(*group, group->title()), groupTitle(*group).width());
  } else if (qobject_cast<const QLineEdit*>(&widget)) {
    EXPECT_LE(metrics.height(), widget.height() - 2 * frame);
  } else if (auto* text = qobject_cast<const QPlainTextEdit*>(&widget)) {
    // Its lines are broken by hand: none may wrap again.
    const int room = text->viewport()->width() -
                     2 * static_cast<int>(std::ceil(text->document()->documentMargin())) -
                     text->cursorWidth();
    for (QTextBlock line = text->document()->begin(); line.isValid(); line = line.next()) {
      EXPECT_LE(metrics.horizontalAdvance(line.text()), room) << line.text().toStdString();
    }
  }
}

// Checks every control of `window`: its text fits it, it lies inside its parent, and no text
// overlaps or touches (within 2 pixels) another control of the same parent, nor a group's
// title.
void expectTextFits(const QWidget& window) {
  SCOPED_TRACE(window.objectName().toStdString());
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    // The dialogs are children of the main window, but windows of their own.
    if (widget->window() != &window) continue;
    if (widget->objectName().isEmpty() || !widget->isVisibleTo(&window)) continue;
    expectFitsItsControl(*widget);
    const QWidget& parent = *widget->parentWidget();
    if (!textArea(*widget).isEmpty() && &parent != &window) {
      EXPECT_TRUE(parent.rect().contains(widget->geometry()))
          << widget->objectName().toStdString() << " is cut by its parent's edge";
    }
    for (const QWidget* other : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (other == widget || other->objectName().isEmpty() || !other->isVisibleTo(&window) ||
          qobject_cast<const TopLineBevel*>(other))
        continue;
      const QRect text = textArea(*widget);
      if (text.isEmpty()) continue;
      const QRect otherArea = textArea(*other).isEmpty() ? other->geometry() : textArea(*other);
      EXPECT_FALSE(text.adjusted(0, 0, 2, 0).intersects(otherArea))
          << widget->objectName().toStdString() << " runs into "
          << other->objectName().toStdString();
    }
    if (auto* group = qobject_cast<const QGroupBox*>(&parent)) {
      const QRect area = textArea(*widget).isEmpty() ? widget->geometry() : textArea(*widget);
      EXPECT_FALSE(area.intersects(groupTitle(*group)))
          << widget->objectName().toStdString() << " runs into the group's title";
    }
  }
}

QFont font8(const char* family) {
  QFont font(family);
  font.setPointSize(8);
  return font;
}

class TextFit : public ProgramTest {
 public:
  // Starts the program with its text in `family` and shows the three windows, the values
  // holding the widest text each keeps room for, set as a run sets them.
  void startWith(const char* family) {
    const QFont font = font8(family);
    ASSERT_EQ(QFontInfo(font).family(), family) << "the test needs the font installed";
    restart(extract::systemFileLayer(), font);
    for (QWidget* window : windows()) {
      window->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    inMain<PathLabel>("lfilename")
        .setPath(
            "/home/someone/games/a folder with a long name/another folder with a long name/"
            "yet another folder/<b>boss</b>.res");
    for (const auto& [name, widest] :
         {std::pair{"lfilesize", "9999999999 byte"}, std::pair{"lexpng", "9999999"}}) {
      inMain<QLabel>(name).setText(widest);
    }
  }

  std::vector<QWidget*> windows() { return {&mainWindow(), &about(), &preferences()}; }
};

TEST_F(TextFit, NoTextIsClippedOrOverlapsInAnyFont) {
  for (const char* family : {"Liberation Sans", "DejaVu Sans", "Liberation Sans Narrow"}) {
    SCOPED_TRACE(family);
    startWith(family);
    for (const QWidget* window : windows()) expectTextFits(*window);
  }
}

// The count as runs show it: one digit, two, and the seven it keeps room for, in every font.
TEST_F(TextFit, TheCountIsNeverCut) {
  const std::string png = testing_support::readFile(std::string(FIXTURES) + "/alpha3x5.png");
  for (const char* family : {"Liberation Sans", "DejaVu Sans", "Liberation Sans Narrow"}) {
    SCOPED_TRACE(family);
    startWith(family);
    for (const int count : {0, 7, 10}) {
      SCOPED_TRACE(count);
      testing_support::TempFolder temp;
      std::string archive = "head";
      for (int i = 0; i < count; ++i) archive += png + "gap";
      testing_support::writeFile(temp.file("game.res"), archive);
      mainWindow().runFile(QString::fromStdString(temp.file("game.res")));
      waitForTheRun();
      ASSERT_EQ(inMain<QLabel>("lexpng").text(), QString::number(count));
      expectTextFits(mainWindow());
    }
    // No test run finds millions of streams; the label holds them as it holds the others.
    inMain<QLabel>("lexpng").setText("9999999");
    expectTextFits(mainWindow());
  }
}

TEST_F(TextFit, WindowsScaleWithTheFormFont) {
  startWith("Liberation Sans");
  // 8 points in whole pixels at the screen's dpi, and the design's 11 pixels at 96 dpi.
  const int pixels = static_cast<int>(std::lround(8 * mainWindow().logicalDpiY() / 72.0));
  EXPECT_EQ(QFontInfo(mainWindow().font()).pixelSize(), pixels);
  const struct {
    QWidget* window;
    QSize design;
  } windows[] = {{mainWindow().centralWidget(), {542, 230}},
                 {&about(), {281, 301}},
                 {&preferences(), {209, 146}}};
  for (const auto& w : windows) {
    SCOPED_TRACE(w.window->objectName().toStdString());
    EXPECT_GE(w.window->width(), w.design.width() * pixels / 11);
    EXPECT_EQ(w.window->height(), std::lround(w.design.height() * pixels / 11.0));
  }
}

TEST_F(TextFit, FileNamesAndNumbersArePlainText) {
  startWith("Liberation Sans");
  auto& name = inMain<PathLabel>("lfilename");
  name.setPath("/games/<b>boss</b>.res");
  EXPECT_EQ(name.textFormat(), Qt::PlainText);
  // A path is shown with the system's own separators (backslashes on Windows).
  EXPECT_EQ(name.shownText(), QDir::toNativeSeparators("/games/<b>boss</b>.res"));
  for (const char* label : {"lfilesize", "lexpng"}) {
    EXPECT_EQ(inMain<QLabel>(label).textFormat(), Qt::PlainText) << label;
  }
}

TEST_F(TextFit, ALongPathIsElidedInTheMiddle) {
  startWith("Liberation Sans");
  const QString path = "/home/someone/" + QString("deep folder/").repeated(40) + "boss.res";
  auto& name = inMain<PathLabel>("lfilename");
  name.setPath(path);
  const QString shown = name.shownText();
  EXPECT_TRUE(shown.startsWith(QDir::toNativeSeparators("/home/someone/"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QDir::toNativeSeparators("/boss.res"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(name.fontMetrics().horizontalAdvance(shown), name.width());
  EXPECT_EQ(name.text(), QDir::toNativeSeparators(path));
  EXPECT_EQ(name.toolTip(), QDir::toNativeSeparators(path));
}

// Liberation Sans, the form font on Debian, is wider than the design's font: at 96 dpi only
// what its text needs moves. "Filename:" is 49 pixels and keeps a 3-pixel space before the
// values (57 -> 60); "Exported PNG files:" is 97 (493 -> 497), and the room for a 7-digit
// count (43 pixels) and the 6-pixel margin widen the main window by 4. "File Prefix:" (52)
// beside its mark (20) widens its box by 7, which moves what stands to its right;
// "Fixed Filename length" (20 + 108) keeps a space before Edit1 (136 -> 139). The size and
// the count keep room for their widest text from the start.
//
// The places are Linux's: Qt for Windows on the offscreen platform draws with FreeType's own
// hinting, which makes these captions a pixel narrower ("Filename:" 47, "File Prefix:" 51),
// so there only the rules that every text fits hold (TextFit above).
class FormFont : public ProgramTest {
 public:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the places are measured in Linux's font rendering, which Windows' "
                    "offscreen FreeType hinting makes a pixel narrower";
#endif
    ProgramTest::SetUp();
  }
};

// What Liberation Sans moves, as said above.
void expectPlacedForLiberationSans(MainWindow& main, PreferencesDialog& preferences,
                                   AboutDialog& about) {
  EXPECT_EQ(main.centralWidget()->size(), QSize(546, 230));
  expectPlaced(main, {{"Panel1", {0, 3, 546, 102}},
                      {"Image1", {1, 1, 544, 100}},
                      {"GroupBox1", {0, 106, 546, 93}},
                      {"Label1", {8, 18, 49, 13}},
                      {"lfilename", {60, 18, 480, 13}},
                      {"Label2", {8, 34, 41, 13}},
                      {"lfilesize", {60, 34, 85, 13}},
                      {"Label3", {397, 34, 97, 13}},
                      {"lexpng", {497, 34, 43, 13}},
                      {"prozentbar", {6, 52, 534, 33}},
                      {"Button1", {0, 202, 545, 26}}});
  EXPECT_EQ(about.size(), QSize(281, 301));
  EXPECT_EQ(preferences.size(), QSize(216, 146));
  expectPlaced(preferences, {{"GroupBox1", {0, 8, 216, 105}},
                             {"fcheckprefix", {8, 24, 72, 17}},
                             {"fprefix", {87, 21, 121, 21}},
                             {"startnummer", {87, 48, 81, 21}},
                             {"fixedname", {8, 79, 129, 17}},
                             {"Edit1", {139, 76, 49, 21}},
                             {"filelength", {188, 76, 11, 21}},
                             {"Button1", {59, 118, 76, 25}},
                             {"Button2", {140, 118, 73, 25}}});
}

// The design's geometry, which every text fits in the narrow font.
void expectPlacedByTheDesign(MainWindow& main, PreferencesDialog& preferences) {
  EXPECT_EQ(main.centralWidget()->size(), QSize(542, 230));
  expectPlaced(main, {{"GroupBox1", {0, 106, 542, 93}},
                      {"lfilename", {57, 18, 479, 13}},
                      {"Label3", {397, 34, 80, 13}},
                      {"lexpng", {493, 34, 35, 13}},
                      {"prozentbar", {6, 52, 530, 33}},
                      {"Button1", {0, 202, 541, 26}}});
  EXPECT_EQ(preferences.size(), QSize(209, 146));
  expectPlaced(preferences, {{"fprefix", {80, 21, 121, 21}}, {"Edit1", {136, 76, 49, 21}}});
}

// The layout is made again when the window moves to another screen and when its screen's
// logical dpi changes, by the public signals that say so.
TEST_F(FormFont, LayoutFollowsTheScreensSignals) {
  ASSERT_EQ(mainWindow().logicalDpiY(), 96) << "at the default scale only";
  PreferencesDialog& dialog = preferences();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_EQ(dialog.size(), QSize(209, 146));
  QWindow* window = dialog.windowHandle();
  ASSERT_NE(window, nullptr);
  QScreen* screen = window->screen();
  ASSERT_NE(screen, nullptr);
  dialog.setFixedSize(10, 10);  // undone by the next layout only
  emit window->screenChanged(screen);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.size() == QSize(209, 146); }));
  dialog.setFixedSize(10, 10);
  emit screen->logicalDotsPerInchChanged(screen->logicalDotsPerInch());
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.size() == QSize(209, 146); }));
}

TEST_F(FormFont, MovesOnlyWhatItsTextNeeds) {
  restart(extract::systemFileLayer(), font8("Liberation Sans"));
  ASSERT_EQ(mainWindow().logicalDpiY(), 96) << "at the default scale only";
  expectPlacedForLiberationSans(mainWindow(), preferences(), about());
}

// A font given to the windows while they are up lays them out again by the same rules, and
// so does a larger one.
TEST_F(FormFont, LayoutFollowsAFontChange) {
  ASSERT_EQ(mainWindow().logicalDpiY(), 96) << "at the default scale only";
  for (QWidget* window : std::initializer_list<QWidget*>{&mainWindow(), &preferences()}) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  }
  expectPlacedByTheDesign(mainWindow(), preferences());
  for (QWidget* window : std::initializer_list<QWidget*>{&mainWindow(), &about(), &preferences()})
    window->setFont(font8("Liberation Sans"));
  expectPlacedForLiberationSans(mainWindow(), preferences(), about());
  // 12 points are 16 pixels at 96 dpi: the design grows by 16/11.
  QFont large = narrowFont();
  large.setPointSize(12);
  mainWindow().setFont(large);
  preferences().setFont(large);
  EXPECT_EQ(mainWindow().centralWidget()->height(), std::lround(230 * 16 / 11.0));
  EXPECT_GE(mainWindow().centralWidget()->width(), 542 * 16 / 11);
  EXPECT_EQ(preferences().height(), std::lround(146 * 16 / 11.0));
  for (const QWidget* window : std::initializer_list<QWidget*>{&mainWindow(), &preferences()})
    expectTextFits(*window);
  mainWindow().setFont(narrowFont());
  preferences().setFont(narrowFont());
  expectPlacedByTheDesign(mainWindow(), preferences());
}

}  // namespace
