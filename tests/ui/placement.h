// Checks that a window's controls, found by object name, sit where its layout puts them, and
// prints geometry readably in failures.
#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <QWidget>
#include <initializer_list>
#include <ostream>

inline void PrintTo(const QRect& r, std::ostream* out) {
  *out << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
inline void PrintTo(const QSize& s, std::ostream* out) { *out << s.width() << "x" << s.height(); }
inline void PrintTo(const QPoint& p, std::ostream* out) {
  *out << "(" << p.x() << ", " << p.y() << ")";
}

struct Placed {
  const char* name;
  QRect geometry;  // left, top, width, height in the parent's client pixels
};

inline void expectPlaced(const QWidget& window, std::initializer_list<Placed> controls) {
  for (const auto& control : controls) {
    auto* widget = window.findChild<QWidget*>(control.name);
    ASSERT_NE(widget, nullptr) << control.name;
    EXPECT_EQ(widget->geometry(), control.geometry) << control.name;
  }
}
