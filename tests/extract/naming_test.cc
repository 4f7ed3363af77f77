/*
 * Checks how an output file's name is put together from naming options and a running count, and
 * which prefixes are turned down. One table pairs options and a count with the exact name
 * expected. A second table, of prefixes, serves two tests: the first passes each row's own rules
 * to namingProblem and compares the message, the second calls checkNaming, which takes no rules,
 * and so uses just the rows written for the system it runs on. A row added to the prefix table
 * must therefore hold for both functions.
 */
#include "extract/naming.h"

#include <gtest/gtest.h>

#include "extract/failure.h"

namespace {

// The rows fill the options by position: whether the prefix is used, the prefix, whether the
// number is padded with zeros, and the digits. The two flags have the same type, so swapping those
// members would still compile and silently change what the rows mean.
struct NamingCase {
  extract::NamingOptions options;
  // Wider than 32 bits on purpose: the last row counts to 3000000000, past the 2147483647 that a
  // signed 32-bit number holds.
  std::int64_t count;
  const char* expected;
};

// The digits are a least width, not a limit: with 2 digits, 7 gives 07.png while 123 stays
// 123.png. With padding off they have no effect, so 6 digits and a count of 1 give 1.png. Spaces
// in a prefix are kept as they are.
TEST(Naming, Table) {
  const NamingCase cases[] = {
      {{}, 1, "000001.png"},
      {{}, 10, "000010.png"},
      {{}, 999999, "999999.png"},
      {{}, 1234567, "1234567.png"},
      {{false, "", true, 8}, 42, "00000042.png"},
      {{false, "", true, 2}, 7, "07.png"},
      {{false, "", true, 2}, 123, "123.png"},
      {{false, "", true, 1}, 7, "7.png"},
      {{false, "", true, 1}, 10, "10.png"},
      {{false, "", false, 6}, 1, "1.png"},
      {{true, "img_", false, 6}, 3, "img_3.png"},
      {{true, "a", true, 3}, 5, "a005.png"},
      {{true, "", true, 6}, 5, "000005.png"},
      {{false, "ignored", true, 6}, 5, "000005.png"},
      {{true, " spaced ", true, 2}, 4, " spaced 04.png"},
      {{false, "", true, 8}, 3'000'000'000LL, "3000000000.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract::nameFor(c.options, c.count), c.expected)
        << "prefix '" << c.options.prefix << "' digits " << c.options.digits;
  }
}

}  // namespace

namespace {

using extract::NameRules;

// The problem is the whole message, compared word for word, so rewording one in namingProblem
// means changing its rows here.
struct PrefixCase {
  extract::NamingOptions options;
  NameRules rules;
  const char* problem;  // "" for options that name files
};

// A prefix is part of a file name: one that holds a path separator would write elsewhere,
// one that holds a control character would split a listing's rows, and on Windows one that
// the system reads as a drive, a stream, a pattern or a device writes no file of that name.
// The Windows rows hold on every system: the rules are told which system's they are.
const PrefixCase kPrefixCases[] = {
    {{true, "img_", true, 6}, NameRules::kPosix, ""},
    {{true, "img_", true, 6}, NameRules::kWindows, ""},
    {{true, "", true, 6}, NameRules::kWindows, ""},
    {{true, "../escape_", true, 6},
     NameRules::kPosix,
     "a prefix cannot hold '/', which separates folders"},
    {{true, "sub/dir_", true, 6},
     NameRules::kPosix,
     "a prefix cannot hold '/', which separates folders"},
    {{true, "sub/dir_", true, 6},
     NameRules::kWindows,
     "a prefix cannot hold '/', which separates folders"},
    {{false, "sub/dir_", true, 6}, NameRules::kPosix, ""},  // a prefix not used names nothing
    {{false, "C:", true, 1}, NameRules::kWindows, ""},
    {{true, "sub\\dir_", true, 6}, NameRules::kPosix, ""},
    {{true, "sub\\dir_", true, 6},
     NameRules::kWindows,
     "a prefix cannot hold '\\', which separates folders"},
    {{true, "tab\there", true, 6}, NameRules::kPosix, "a prefix cannot hold a tab"},
    {{true, "tab\there", true, 6}, NameRules::kWindows, "a prefix cannot hold a tab"},
    {{true, "new\nline", true, 6}, NameRules::kPosix, "a prefix cannot hold a newline"},
    {{true, "cr\r", true, 6}, NameRules::kPosix, "a prefix cannot hold a carriage return"},
    {{true, "\x01", true, 6},
     NameRules::kWindows,
     "a prefix cannot hold the control character 0x01"},
    {{true, "del\x7f", true, 6},
     NameRules::kPosix,
     "a prefix cannot hold the control character 0x7F"},
    {{true, "\xc3\xa4\xe2\x9c\x93", true, 6}, NameRules::kWindows, ""},  // "ä✓"
    // A drive: C:1.png would land in that drive's current folder.
    {{true, "C:", true, 1}, NameRules::kPosix, ""},
    {{true, "C:", true, 1}, NameRules::kWindows, "a prefix cannot hold ':' on Windows"},
    {{true, "a*", true, 6}, NameRules::kWindows, "a prefix cannot hold '*' on Windows"},
    {{true, "a?", true, 6}, NameRules::kWindows, "a prefix cannot hold '?' on Windows"},
    {{true, "a\"", true, 6}, NameRules::kWindows, "a prefix cannot hold '\"' on Windows"},
    {{true, "<a", true, 6}, NameRules::kWindows, "a prefix cannot hold '<' on Windows"},
    {{true, "a>", true, 6}, NameRules::kWindows, "a prefix cannot hold '>' on Windows"},
    {{true, "a|b", true, 6}, NameRules::kWindows, "a prefix cannot hold '|' on Windows"},
    {{true, "a|b*?", true, 6}, NameRules::kPosix, ""},
    {{true, "img.", true, 6}, NameRules::kPosix, ""},
    {{true, "img.", true, 6}, NameRules::kWindows, "a prefix cannot end in a dot on Windows"},
    {{true, "img ", true, 6}, NameRules::kWindows, "a prefix cannot end in a space on Windows"},
    {{true, "a.b", true, 6}, NameRules::kWindows, ""},
    // Devices, whatever follows the first dot: only a one-digit number can finish one.
    {{true, "COM", true, 6}, NameRules::kWindows, ""},
    {{true, "COM", true, 2}, NameRules::kWindows, ""},
    {{true, "COM", true, 1}, NameRules::kPosix, ""},
    {{true, "COM", true, 1}, NameRules::kWindows, "COM1.png is the name of a device on Windows"},
    {{true, "lpt", false, 6}, NameRules::kWindows, "lpt1.png is the name of a device on Windows"},
    {{true, "COM0", true, 1}, NameRules::kWindows, ""},
    {{true, "NUL", true, 6}, NameRules::kWindows, ""},
    {{true, "nul.x", true, 6},
     NameRules::kWindows,
     "nul.x000001.png is the name of a device on Windows"},
    {{true, "nul.x", true, 6}, NameRules::kPosix, ""},
    {{true, "Con  .tar", true, 6},
     NameRules::kWindows,
     "Con  .tar000001.png is the name of a device on Windows"},
    {{true, "aux.", true, 6}, NameRules::kWindows, "a prefix cannot end in a dot on Windows"},
    {{true, "PRN.", false, 6}, NameRules::kPosix, ""},
    {{true, "com\xc2\xb9.", false, 6},
     NameRules::kWindows,
     "a prefix cannot end in a dot on Windows"},
    {{true, "com\xc2\xb9.a", false, 6},
     NameRules::kWindows,
     "com\xc2\xb9.a1.png is the name of a device on Windows"},
    {{true, "LPT\xc2\xb3_.x", false, 6}, NameRules::kWindows, ""},
    {{true, "LPT\xc2\xb3 .x", false, 6},
     NameRules::kWindows,
     "LPT\xc2\xb3 .x1.png is the name of a device on Windows"},
    {{true, "conout$.", true, 6}, NameRules::kWindows, "a prefix cannot end in a dot on Windows"},
    {{true, "conout$.x", true, 6},
     NameRules::kWindows,
     "conout$.x000001.png is the name of a device on Windows"},
    {{true, "COM10.x", true, 6}, NameRules::kWindows, ""},
    {{true, "xCOM", true, 1}, NameRules::kWindows, ""},
};

// No count is passed in, yet a device message quotes a full name, the one numbered 1. So the
// digits decide the outcome: COM with 1 digit makes COM1.png, a device, while 2 digits make
// COM01.png, which is accepted. Where two rules apply, the rows fix which is reported: "aux." gets
// the message about its last dot, not the one about devices.
TEST(Naming, PrefixesThatCannotNameAFile) {
  for (const auto& c : kPrefixCases) {
    EXPECT_EQ(extract::namingProblem(c.options, c.rules), c.problem)
        << "prefix '" << c.options.prefix << "' on "
        << (c.rules == NameRules::kWindows ? "Windows" : "POSIX");
  }
}

// The run refuses what the rules of its own system refuse, as "Invalid filename".
TEST(Naming, CheckKeepsTheRulesOfItsSystem) {
  // Counts the rows really tried, since the filter below could skip them all and leave the test
  // passing with nothing checked.
  int rows = 0;
  for (const auto& c : kPrefixCases) {
    // The other system's rows may expect the opposite here: "C:" is accepted under the POSIX rules
    // and refused under the Windows ones.
    if (c.rules != extract::kNativeNameRules) continue;
    ++rows;
    const bool refused = *c.problem != '\0';
    try {
      extract::checkNaming(c.options);
      // Reached only when checkNaming returns without throwing, which is right just for rows whose
      // problem is empty.
      EXPECT_FALSE(refused) << c.options.prefix;
    } catch (const extract::Failure& failure) {
      EXPECT_TRUE(refused) << c.options.prefix;
      // Each refusal carries the same code and text, whichever rule was broken; the detailed
      // reason is compared only in the test above.
      EXPECT_EQ(failure.code(), extract::Failure::kInvalidFilename);
      EXPECT_EQ(failure.text(), "Invalid filename");
    }
  }
  EXPECT_GT(rows, 5);
}

}  // namespace
