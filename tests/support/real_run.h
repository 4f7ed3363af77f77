// Running the scanner over the system's own file layer, for the tests on real files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract/failure.h"
#include "extract/scanner.h"
#include "recording_host.h"

namespace testing_support {

// The shortest stream that counts: the start marker, a body, and the end marker with the
// rest of its CRC.
inline const std::string kStream =
    std::string("\x89PNG") + "\r\n\x1a\n-body-" + "END\xae" + "B`\x82";

// Runs the real scanner; returns the failure's text, or "" when the run completes.
inline std::string runReal(const std::string& input, const std::string& folder,
                           std::int64_t* count = nullptr) {
  std::vector<std::string> log;
  RecordingHost host(log);
  try {
    const auto found = extract::scan(extract::systemFileLayer(), input, folder, host);
    if (count) *count = found;
  } catch (const extract::Failure& failure) {
    return failure.text();
  }
  return "";
}

}  // namespace testing_support
