// The byte-by-byte walk that the scanner must match, written as plainly as possible: one
// position at a time, a window load whenever the position reaches the window's end, and the
// expected logs of file calls and host reports that go with it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "fake_file_layer.h"
#include "scanner.h"

namespace testing_support {

struct ReferenceRun {
  std::vector<std::string> log;          // as the fake logs into `calls`, reports included
  std::vector<std::string> inputLog;     // as the fake logs into `inputCalls`
  std::map<std::string, Bytes> outputs;  // file name -> bytes
  std::string failure;                   // the failure's text, or "" after a complete run
};

// The run over `input` (opened as "in") with the given sizes and default names.
ReferenceRun referenceScan(const Bytes& input, const extract::ScanSizes& sizes);

}  // namespace testing_support
