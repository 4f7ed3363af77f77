// The byte-by-byte walk that the scanner must match, written as plainly as possible: one
// position at a time, a window load whenever the position reaches the window's end. It gives
// what a user of a run sees: the host's reports in order, the files and their bytes, and the
// failure's text; how the run reads, seeks or buffers is left to the scanner.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "extract/scanner.h"
#include "fake_file_layer.h"

namespace testing_support {

struct ReferenceRun {
  std::vector<std::string> reports;      // as a RecordingHost logs them
  std::map<std::string, Bytes> outputs;  // file name -> bytes
  std::string failure;                   // the failure's text, or "" after a complete run
};

// The run over `input` (opened as "in") with the given sizes and default names; the piece
// size changes nothing a user sees.
ReferenceRun referenceScan(const Bytes& input, const extract::ScanSizes& sizes);

}  // namespace testing_support
