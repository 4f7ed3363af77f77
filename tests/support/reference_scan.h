// The byte-by-byte walk that the scanner must match, written as plainly as possible: one
// position at a time, a window reload whenever the position reaches the window's end, and the
// expected log of file calls and host reports that goes with it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "fake_file_layer.h"

namespace testing_support {

struct ReferenceRun {
  std::vector<std::string> log;          // file calls and host reports, as the fake logs them
  std::map<std::string, Bytes> outputs;  // file name -> bytes
  std::string failure;                   // the failure's text, or "" after a complete run
};

// The run over `input` (opened as "in") with windows of `window` bytes and default names.
ReferenceRun referenceScan(const Bytes& input, std::size_t window);

}  // namespace testing_support
