// The listing's lines: one stream a line and nine fields (ten with the input), whatever the
// names hold.
#include "extract/stream_listing.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "deflated.h"
#include "extract/scanner.h"
#include "fake_file_layer.h"
#include "real_run.h"
#include "record_collector.h"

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

// What a name shows: bytes that are not UTF-8 and the characters that reorder or hide text
// escaped, everything else as it is.
TEST(StreamListing, ShownTextEscapesWhatCouldGarbleIt) {
  const std::pair<std::string, std::string> rows[] = {
      {"plain 000001.png", "plain 000001.png"},
      {"Bilder \xc3\xa4\xc3\xb6 \xe2\x9c\x93 \xe5\x9b\xbe \xf0\x9f\x8e\xae",
       "Bilder \xc3\xa4\xc3\xb6 \xe2\x9c\x93 \xe5\x9b\xbe \xf0\x9f\x8e\xae"},
      {"tab\tnl\ncr\rback\\", "tab\\tnl\\ncr\\rback\\\\"},
      {std::string("nul\0bel\a", 8), "nul\\x00bel\\x07"},
      {"c1 \xc2\x85", "c1 \\xc2\\x85"},
      // Not UTF-8: stray bytes, a stray continuation byte, an overlong form, a surrogate,
      // beyond U+10FFFF, a sequence cut short by the end and by another character.
      {"a\xff\xfe.png", "a\\xff\\xfe.png"},
      {"\x80x", "\\x80x"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"ab\xe2\x80", "ab\\xe2\\x80"},
      {"\xe2\x80z", "\\xe2\\x80z"},
      // What reorders: the right-to-left override, an isolate, the marks, the Arabic mark.
      {"evil\xe2\x80\xaegnp.exe", "evil\\u{202E}gnp.exe"},
      {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u{2066}x\\u{2069}"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u{200E}\\u{200F}\\u{061C}"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u{202A}\\u{202B}\\u{202C}\\u{202D}"},
      // What hides: zero width, the byte order mark, a soft hyphen, a tag, a line separator.
      {"a\xe2\x80\x8b"
       "b\xef\xbb\xbf",
       "a\\u{200B}b\\u{FEFF}"},
      {"soft\xc2\xadhyphen", "soft\\u{00AD}hyphen"},
      {"\xf3\xa0\x81\x81", "\\u{E0041}"},
      {"line\xe2\x80\xa8", "line\\u{2028}"},
      // Beside them, characters that stand: U+00A0, U+2010, U+202F, U+FFFD.
      {"\xc2\xa0\xe2\x80\x90\xe2\x80\xaf\xef\xbf\xbd",
       "\xc2\xa0\xe2\x80\x90\xe2\x80\xaf\xef\xbf\xbd"},
  };
  for (const auto& [text, shown] : rows) EXPECT_EQ(extract::shownText(text), shown) << shown;
}

// A zip entry whose name holds bytes that are not UTF-8 and U+202E: the image inside is
// written under its number, its record keeps the true name, and the listing's line (the
// report's too) shows the name escaped in "found in", as it shows an input's name.
TEST(StreamListing, HostileZipEntryNamesAreShownEscaped) {
  const std::string& image = testing_support::kStream;
  const testing_support::Bytes deflated =
      testing_support::compressed(testing_support::Bytes(image.begin(), image.end()), -15);
  const std::string name = "evil\xff\xfe\xe2\x80\xaegnp.exe";
  const auto little = [](std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
  };
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(image.data()), static_cast<uInt>(image.size())));
  std::string zip = std::string("PK\x03\x04", 4) + little(20, 2) + little(0, 2) + little(8, 2) +
                    little(0, 4) + little(crc, 4) +
                    little(static_cast<std::uint32_t>(deflated.size()), 4) +
                    little(static_cast<std::uint32_t>(image.size()), 4) +
                    little(static_cast<std::uint32_t>(name.size()), 2) + little(0, 2) + name +
                    std::string(deflated.begin(), deflated.end());
  testing_support::FakeFileLayer files;
  files.files["in"] = testing_support::Bytes(zip.begin(), zip.end());
  testing_support::RecordCollector host;
  extract::ScanOptions options;
  options.lookInside = true;
  ASSERT_EQ(extract::scan(files, "in", "", host, options), 1);
  ASSERT_EQ(host.records.size(), 1u);
  const extract::StreamRecord& record = host.records[0];
  EXPECT_EQ(record.foundIn, "zip entry " + name + " at 0x0");
  EXPECT_EQ(files.files.count("000001.png"), 1u);
  const std::string line = extract::listingLine(record, "in\xff\xe2\x80\xae.zip", true);
  EXPECT_EQ(line.substr(0, line.find('\t')), "in\\xff\\u{202E}.zip");
  EXPECT_EQ(line.substr(line.rfind('\t') + 1), "zip entry evil\\xff\\xfe\\u{202E}gnp.exe at 0x0");
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 10);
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
    bool ios = false;
  } cases[] = {
      {extract::PngCheck::Status::kWhole, 0, "whole"},
      {extract::PngCheck::Status::kWhole, 1, "whole, 1 bad CRC"},
      {extract::PngCheck::Status::kWhole, 3, "whole, 3 bad CRCs"},
      {extract::PngCheck::Status::kBroken, 2, "broken at 7: IEND missing"},
      {extract::PngCheck::Status::kWhole, 0, "whole (iOS)", true},
      {extract::PngCheck::Status::kWhole, 2, "whole (iOS), 2 bad CRCs", true},
      {extract::PngCheck::Status::kBroken, 0, "broken at 7: IEND missing", true},
  };
  for (const auto& c : cases) {
    extract::PngCheck check;
    check.status = c.status;
    check.crcMismatches = c.crcMismatches;
    check.ios = c.ios;
    check.breakOffset = 7;
    check.breakReason = "IEND missing";
    EXPECT_EQ(extract::statusText(check), c.text);
  }
}

}  // namespace
