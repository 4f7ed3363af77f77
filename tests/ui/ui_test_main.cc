// Runs the window tests inside a QApplication, always headless on Qt's offscreen platform:
// whatever the environment names, no test may open a window on a real display.
//
// --text-scale=PERCENT runs them under the desktop's text scaling: Qt's own scaling is off and
// the screen has PERCENT% of 96 dpi, so that fonts given in points grow and the windows must
// make room for them (the way Qt sees text scaling when its high-dpi scaling is disabled).
// --device-scale=N runs them on a screen of N device pixels per pixel, as Qt scales a window
// as a whole. The run ends by returning from main, as the program does. What the windows keep
// (QSettings) is kept in a temporary folder, and forgotten before each test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "ui/results/results_window.h"

namespace {

class ForgetSettings final : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    ResultsWindow::settings().clear();
    ResultsWindow::settings().sync();
  }
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  for (int i = 1; i < argc; ++i) {
    const QByteArray argument = argv[i];
    if (argument.startsWith("--text-scale=")) {
      const int percent = argument.mid(std::strlen("--text-scale=")).toInt();
      qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
      qputenv("QT_FONT_DPI", QByteArray::number(96 * percent / 100));
    } else if (argument.startsWith("--device-scale=")) {
      qputenv("QT_SCALE_FACTOR", argument.mid(std::strlen("--device-scale=")));
    }
  }
  QApplication application(argc, argv);
  // What the windows keep goes to a folder of the run's own, never the user's, and each test
  // starts with nothing kept.
  const QTemporaryDir settings;
  if (!settings.isValid()) return 1;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetSettings);
  return RUN_ALL_TESTS();
}
