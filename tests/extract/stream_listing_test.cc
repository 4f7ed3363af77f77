// The listing's lines: one stream a line and nine fields (ten with the input), whatever the
// names hold.
#include "extract/stream_listing.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

extract::StreamRecord recordNamed(const std::string& name, const std::string& skipped = "") {
  extract::StreamRecord record;
  record.number = skipped.empty() ? 3 : 0;
  record.name = name;
  record.offset = 1024;
  record.length = 143;
  record.check.status = extract::PngCheck::Status::kWhole;
  record.check.width = 16;
  record.check.height = 16;
  record.skipped = skipped;
  return record;
}

TEST(StreamListing, FieldsAreEscaped) {
  struct Row {
    extract::StreamRecord record;
    std::string input;
    std::string line;
  };
  const std::string kept = "\t1024\t143\t16\t16\twhole\t-\t-";
  const Row rows[] = {
      {recordNamed("000003.png"), "", "3\t000003.png" + kept},
      {recordNamed("000003.png"), "game.pak", "game.pak\t3\t000003.png" + kept},
      {recordNamed("000003.png"), "a\tb\nc.pak", "a\\tb\\nc.pak\t3\t000003.png" + kept},
      {recordNamed("000003.png"), "C:\\games\\x.pak", "C:\\\\games\\\\x.pak\t3\t000003.png" + kept},
      {recordNamed("000003.png"), "cr\r.pak", "cr\\r.pak\t3\t000003.png" + kept},
      {recordNamed("000003.png"), std::string("nul\0bell\a\x1b[0m\x7f", 14),
       "nul\\x00bell\\x07\\x1b[0m\\x7f\t3\t000003.png" + kept},
      // U+0085, a C1 control that some readers take for a line break; U+00A0 and ä are none.
      {recordNamed("000003.png"), "next\xc2\x85line \xc2\xa0\xc3\xa4",
       "next\\xc2\\x85line \xc2\xa0\xc3\xa4\t3\t000003.png" + kept},
      {recordNamed("tab\t3.png"), "", "3\ttab\\t3.png" + kept},
      {recordNamed("x", "same as tab\t1.png"), "",
       "-\t-\t1024\t143\t16\t16\twhole\t-\tsame as tab\\t1.png"},
  };
  for (const auto& row : rows) {
    const std::string line = extract::listingLine(row.record, row.input);
    EXPECT_EQ(line, row.line);
    EXPECT_EQ(
        std::count(line.begin(), line.end(), '\n') + std::count(line.begin(), line.end(), '\r'), 0);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), row.input.empty() ? 8 : 9) << line;
  }
}

// A broken stream's width and height are shown only where its IHDR was read whole and its
// CRC held: a stream found in decompressed garbage has "IHDR" bytes that say anything.
TEST(StreamListing, ABrokenStreamsSizeIsShownOnlyFromAnIhdrWhoseCrcHeld) {
  const struct {
    extract::PngCheck::Status status;
    bool ihdrHeld;
    const char* size;
  } cases[] = {
      {extract::PngCheck::Status::kWhole, true, "16\t16"},
      {extract::PngCheck::Status::kWhole, false, "16\t16"},  // whole, 1 bad CRC: IHDR's
      {extract::PngCheck::Status::kBroken, true, "16\t16"},
      {extract::PngCheck::Status::kBroken, false, "-\t-"},
  };
  for (const auto& c : cases) {
    extract::StreamRecord record = recordNamed("000003.png");
    record.check.status = c.status;
    record.check.ihdrHeld = c.ihdrHeld;
    record.check.breakReason = "IEND missing";
    const std::string line = extract::listingLine(record, "");
    EXPECT_EQ(line.substr(line.find("\t143\t") + 5, std::string(c.size).size()), c.size) << line;
  }
}

// A whole chain whose CRCs do not match says how many; a broken one says where it broke.
TEST(StreamListing, StatusCountsBadCrcs) {
  const struct {
    extract::PngCheck::Status status;
    int crcMismatches;
    const char* text;
  } cases[] = {
      {extract::PngCheck::Status::kWhole, 0, "whole"},
      {extract::PngCheck::Status::kWhole, 1, "whole, 1 bad CRC"},
      {extract::PngCheck::Status::kWhole, 3, "whole, 3 bad CRCs"},
      {extract::PngCheck::Status::kBroken, 2, "broken at 7: IEND missing"},
  };
  for (const auto& c : cases) {
    extract::PngCheck check;
    check.status = c.status;
    check.crcMismatches = c.crcMismatches;
    check.breakOffset = 7;
    check.breakReason = "IEND missing";
    EXPECT_EQ(extract::statusText(check), c.text);
  }
}

}  // namespace
