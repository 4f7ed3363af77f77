#include "extract/naming.h"

#include <gtest/gtest.h>

#include "extract/failure.h"

namespace {

struct NamingCase {
  extract::NamingOptions options;
  std::int64_t count;
  const char* expected;
};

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

// A prefix is part of a file name: one that holds a path separator would write elsewhere.
TEST(Naming, PrefixWithASeparatorIsRefused) {
  struct Case {
    extract::NamingOptions options;
    bool refused;
  };
  const Case cases[] = {
      {{true, "img_", true, 6}, false},
      {{true, "", true, 6}, false},
      {{true, "../escape_", true, 6}, true},
      {{true, "sub/dir_", true, 6}, true},
      {{false, "sub/dir_", true, 6}, false},  // a prefix that is not used names nothing
#ifdef _WIN32
      {{true, "sub\\dir_", true, 6}, true},
#endif
  };
  for (const auto& c : cases) {
    try {
      extract::checkNaming(c.options);
      EXPECT_FALSE(c.refused) << c.options.prefix;
    } catch (const extract::Failure& failure) {
      EXPECT_TRUE(c.refused) << c.options.prefix;
      EXPECT_EQ(failure.code(), extract::Failure::kInvalidFilename);
      EXPECT_EQ(failure.text(), "Invalid filename");
    }
  }
}

}  // namespace
