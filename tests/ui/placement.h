// Checks that a window's controls, found by object name, sit where its layout puts them.
#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <QWidget>
#include <initializer_list>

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
