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

// Which system's rules a file name must keep.
enum class NameRules {
  // No "/" and no control character (codes 0 to 31 and 127): a name holding a tab or a
  // newline would split the rows of a listing and of the scripts that read one.
  kPosix,
  // Also none of \ : * ? " < > |, no dot or space at the prefix's end, and no reserved
  // device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, COM¹²³ and LPT¹²³, CONIN$,
  // CONOUT$) as the part before the first dot, in any case and with trailing spaces.
  kWindows,
};
// The rules of the system the engine is built for.
#ifdef _WIN32
inline constexpr NameRules kNativeNameRules = NameRules::kWindows;
#else
inline constexpr NameRules kNativeNameRules = NameRules::kPosix;
#endif

// What keeps `options` from naming files inside the output folder under `rules`, in words
// for a person ("a prefix cannot hold ':' on Windows"), or "" when every name they make is a
// plain file name there. Only an enabled prefix can make a bad name.
std::string namingProblem(const NamingOptions& options, NameRules rules);

// Raises Failure "Invalid filename" (code 3) when namingProblem under the native rules is
// not "", before anything is opened.
void checkNaming(const NamingOptions& options);

}  // namespace extract
