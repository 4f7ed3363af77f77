// Runs the window tests inside a QApplication, always headless on Qt's offscreen platform:
// whatever the environment names, no test may open a window on a real display.
//
// --text-scale=PERCENT runs them under the desktop's text scaling: Qt's own scaling is off and
// the screen has PERCENT% of 96 dpi, so that fonts given in points grow and the windows must
// make room for them (the way Qt sees text scaling when its high-dpi scaling is disabled).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  constexpr const char* kTextScale = "--text-scale=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kTextScale, std::strlen(kTextScale)) != 0) continue;
    const int percent = std::atoi(argv[i] + std::strlen(kTextScale));
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_FONT_DPI", QByteArray::number(96 * percent / 100));
  }
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
