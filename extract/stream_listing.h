// The listing of a run's streams, one tab-separated line each, as the command line's --list
// and --report write it and the Results window copies it: the one place that says how a
// record reads as text.
#pragma once

#include <string>

#include "stream_record.h"

namespace extract {

// "whole", or "broken at OFFSET: REASON".
std::string statusText(const PngCheck& check);
// The table's header line (no newline); with `withInput`, a first column names the input.
std::string listingHeader(bool withInput);
// The table's line for `record` (no newline); `input` fills the first column when not empty.
// A stream a filter dropped has "-" for its number and name, and why in the last column
// ("same as 000012.png").
std::string listingLine(const StreamRecord& record, const std::string& input = "");

}  // namespace extract
