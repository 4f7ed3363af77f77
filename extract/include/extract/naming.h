// How each extracted stream's file is named.
//
// A name is the stream's number in the run (1 for the first), zero-padded to a fixed number
// of digits when asked, behind an optional prefix, with ".png" after it: 000001.png,
// 000002.png, ... with the defaults. The name is relative to the output folder.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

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

// The name of an entry of a container (a zip entry, a tar member, a gzip member's stored name)
// made into a relative path that stays inside the output folder under `rules`: its parts are
// split at "/" (and "\" on Windows); empty parts, "." and "..", a leading drive ("C:") and so
// a leading separator are dropped; each control character becomes "_". On Windows each of
// : * ? " < > | also becomes "_", dots and spaces at a part's end are dropped, and a part that
// names a device ("CON.png", "lpt1") gets "_" in front. "/" joins the parts; "" when none is
// left.
std::string entryFileName(const std::string& entry, NameRules rules);

// `name` with " (N)" put before the extension of its last part (the text from its last dot,
// when that is not its first character): "a/b (2).png", "README (3)".
std::string numberedCopy(const std::string& name, int n);

// The names that one run gives to the images that are whole entries (ScanOptions::entryNames),
// each the entry's name made safe (entryFileName). A name is taken, ASCII letters compared
// without regard to case as file systems that fold case compare them, when an earlier image
// of the run has it or it is a folder made for one; when it is one of `reserved` (the
// report's name in the output folder); when it is a run's own file in the output folder
// (a name the numbering could give, prefix, digits and ".png", or a temporary
// ".resource-delver-*.part"). A taken name gets " (2)", " (3)", ... (numberedCopy).
class EntryNames {
 public:
  EntryNames(const NamingOptions& naming, std::vector<std::string> reserved,
             NameRules rules = kNativeNameRules);
  // The name for an image of the entry `entry`, claimed for the run: a relative path with
  // "/" between its parts. "" when the image keeps its number: nothing of the name is left,
  // or one of its folders is a name an image took or one taken as above.
  std::string claim(const std::string& entry);

 private:
  bool taken(const std::string& folded) const;
  // Whether the folded `name` is a file of the run's own in the output folder.
  bool runsOwn(const std::string& name) const;

  NamingOptions naming_;
  std::set<std::string> reserved_;  // folded
  NameRules rules_;
  std::set<std::string> files_;    // folded, of images named so far
  std::set<std::string> folders_;  // folded, made for them
};

// Raises Failure "Invalid filename" (code 3) when namingProblem under the native rules is
// not "", before anything is opened.
void checkNaming(const NamingOptions& options);

}  // namespace extract
