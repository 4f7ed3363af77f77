// How each extracted stream's file is named.
//
// A name is the stream's number in the run (1 for the first), zero-padded to a fixed number
// of digits when asked, behind an optional prefix, with ".png" after it: 000001.png,
// 000002.png, ... with the defaults. The name is relative to the output folder.
#pragma once

#include <cstdint>
#include <string>

namespace extract {

struct NamingOptions {
  bool prefixEnabled = false;
  std::string prefix;  // used exactly as typed, not trimmed; at most 50 characters
  bool fixedLength = true;
  int digits = 6;  // 1 to 8
};

// The file name for stream number `count`. Padding adds zeros in front of the number until it
// has `digits` characters (never more than eight zeros); a longer number is left as it is.
// The prefix goes before the zeros.
std::string nameFor(const NamingOptions& options, std::int64_t count);

// Raises Failure "Invalid filename" (code 3) when the options cannot name a file inside the
// output folder: an enabled prefix that holds a path separator ("/", on Windows also "\\").
void checkNaming(const NamingOptions& options);

}  // namespace extract
