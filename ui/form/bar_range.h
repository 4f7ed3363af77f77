// A progress bar counts in int, a file in 64-bit bytes: the bar shows a file's bytes shifted
// right far enough that its whole size fits the bar's range.
#pragma once

#include <climits>
#include <cstdint>

// The smallest right shift that brings `size` (0 or more) into int's range.
constexpr int barShiftFor(std::int64_t size) {
  int shift = 0;
  while ((size >> shift) > INT_MAX) ++shift;
  return shift;
}
