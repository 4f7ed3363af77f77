// The names of the entries that images come from: tar members (ustar names with their prefix,
// GNU long names, pax paths) and gzip members' stored names in what "found in" says, innermost
// first, beside a zip entry's; and the images that are whole entries written under those
// names (ScanOptions::entryNames), made safe, on the fake layer and on the system's.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "deflated.h"
#include "extract/failure.h"
#include "extract/naming.h"
#include "extract/scanner.h"
#include "fake_file_layer.h"
#include "record_collector.h"
#include "reference_png.h"
#include "temp_folder.h"

namespace {

using extract::ScanOptions;
using extract::StreamRecord;
using testing_support::Bytes;
using testing_support::FakeFileLayer;
using testing_support::pngImage;
using testing_support::RecordCollector;
using testing_support::text;
using testing_support::operator+;
using testing_support::compressed;
using testing_support::putLittle;

// A gzip member of `data` that stores `name` (FNAME), as gzip(1) writes one.
Bytes gzipNamed(const Bytes& data, const std::string& name) {
  Bytes out = {0x1f, 0x8b, 8, 8, 0, 0, 0, 0, 0, 3};
  out = out + text(name) + Bytes{0} + compressed(data, -15);
  putLittle(out, crc32(0, data.data(), static_cast<uInt>(data.size())), 4);
  putLittle(out, data.size(), 4);
  return out;
}

// How a tar member's long name is written.
enum class TarForm { kUstar, kGnu, kPax };

// A tar header block: `magic` "ustar\0" + "00" (POSIX) or "ustar  \0" (GNU).
Bytes tarHeader(const std::string& name, std::size_t size, char type, const std::string& prefix,
                bool posix) {
  Bytes h(512, 0);
  std::copy(name.begin(),
            name.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(name.size(), 100)),
            h.begin());
  std::snprintf(reinterpret_cast<char*>(&h[100]), 8, "%07o", 0644);
  std::snprintf(reinterpret_cast<char*>(&h[108]), 8, "%07o", 0);
  std::snprintf(reinterpret_cast<char*>(&h[116]), 8, "%07o", 0);
  std::snprintf(reinterpret_cast<char*>(&h[124]), 12, "%011zo", size);
  std::snprintf(reinterpret_cast<char*>(&h[136]), 12, "%011o", 0);
  h[156] = static_cast<std::uint8_t>(type);
  const char* magic = posix ? "ustar\0"
                              "00"
                            : "ustar  ";
  std::copy(magic, magic + 8, h.begin() + 257);
  std::copy(prefix.begin(), prefix.end(), h.begin() + 345);
  unsigned sum = 0;
  for (int i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? ' ' : h[i];
  std::snprintf(reinterpret_cast<char*>(&h[148]), 8, "%06o", sum);
  h[155] = ' ';
  return h;
}

Bytes padded(Bytes data) {
  data.resize((data.size() + 511) / 512 * 512, 0);
  return data;
}

struct TarMember {
  std::string name;
  Bytes data;
  TarForm form = TarForm::kUstar;
};

// A tar of `members`, with the two zero blocks at its end.
Bytes tarOf(const std::vector<TarMember>& members) {
  Bytes out;
  for (const TarMember& m : members) {
    std::string name = m.name;
    std::string prefix;
    switch (m.form) {
      case TarForm::kUstar:
        if (name.size() > 100) {
          const std::size_t slash = name.rfind('/', name.size() - 2);
          prefix = name.substr(0, slash);
          name = name.substr(slash + 1);
        }
        break;
      case TarForm::kGnu:
        if (name.size() > 100) {
          out = out + tarHeader("././@LongLink", name.size() + 1, 'L', "", false) +
                padded(text(name) + Bytes{0});
          name = name.substr(0, 100);
        }
        break;
      case TarForm::kPax: {
        std::string record = " path=" + name + "\n";
        std::string length = std::to_string(record.size());
        length = std::to_string(record.size() + length.size());
        record = length + record;
        out = out + tarHeader("PaxHeaders/x", record.size(), 'x', "", true) + padded(text(record));
        name = "short-name";
        break;
      }
    }
    out =
        out + tarHeader(name, m.data.size(), '0', prefix, m.form != TarForm::kGnu) + padded(m.data);
  }
  return out + Bytes(1024, 0);
}

std::string hex(std::size_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%zX", value);
  return text;
}

struct Outcome {
  std::vector<StreamRecord> records;
  std::map<std::string, Bytes> files;
  std::string failure;
};

Outcome run(const Bytes& input, const ScanOptions& options, FakeFileLayer* layer = nullptr) {
  FakeFileLayer own;
  FakeFileLayer& files = layer != nullptr ? *layer : own;
  files.files["in"] = input;
  RecordCollector host;
  Outcome outcome;
  try {
    extract::scan(files, "in", "", host, options);
  } catch (const extract::Failure& failure) {
    outcome.failure = failure.text();
  }
  outcome.records = host.records;
  for (const auto& [name, bytes] : files.files) {
    if (name != "in") outcome.files[name] = bytes;
  }
  return outcome;
}

ScanOptions inside() {
  ScanOptions options;
  options.lookInside = true;
  return options;
}

const std::string kLong(130, 'd');

TEST(EntryNames, FoundInNamesTarMembersAndGzipStoredNamesInnermostFirst) {
  const Bytes a = pngImage(3, 2, 8, 2, text("first"));
  const Bytes b = pngImage(4, 2, 8, 2, text("second"));
  const Bytes c = pngImage(5, 2, 8, 2, text("third"));
  const Bytes d = pngImage(6, 2, 8, 2, text("fourth"));
  const std::string ustarLong = "deep/" + kLong + "/c.png";           // prefix and name
  const std::string gnuLong = "gnu/" + kLong + "/" + kLong + ".png";  // a long name header
  const std::string paxLong = "pax/\xc3\xa9t\xc3\xa9/" + kLong + kLong + ".png";
  const Bytes tar = tarOf({{"icons/a.png", a},
                           {ustarLong, b},
                           {gnuLong, c, TarForm::kGnu},
                           {paxLong, d, TarForm::kPax}});
  // Where each member's first header lies in the tar: each header and its data padded.
  const std::size_t atB = 512 + 512;
  const std::size_t atC = atB + 512 + 512;
  const std::size_t atD = atC + 512 + 512 + 512 + 512;
  struct Case {
    const char* what;
    Bytes input;
    std::string outer;  // what the tar lies in
  };
  const std::vector<Case> cases = {
      {"tar.gz without a stored name", compressed(tar, 31), "gzip at 0x0"},
      {"tar.gz with one", text("junk") + gzipNamed(tar, "pics.tar"), "gzip pics.tar at 0x4"},
      {"tar in zlib", compressed(tar, 15), "zlib at 0x0"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.input, inside());
    std::vector<std::string> foundIn;
    for (const StreamRecord& r : outcome.records) foundIn.push_back(r.foundIn);
    const std::vector<std::string> expected = {
        "tar member icons/a.png at 0x0 > " + c.outer,
        "tar member " + ustarLong + " at " + hex(atB) + " > " + c.outer,
        "tar member " + gnuLong + " at " + hex(atC) + " > " + c.outer,
        "tar member " + paxLong + " at " + hex(atD) + " > " + c.outer,
    };
    EXPECT_EQ(foundIn, expected) << c.what;
  }
  // A gzip member's stored name, and a gzip in a tar member inside a gzip.
  const Bytes inner = tarOf({{"x/b.png.gz", gzipNamed(b, "b.png")}});
  const Outcome outcome = run(gzipNamed(a, "a.png") + gzipNamed(inner, "y.tar"), inside());
  ASSERT_EQ(outcome.records.size(), 2u);
  EXPECT_EQ(outcome.records[0].foundIn, "gzip a.png at 0x0");
  const std::size_t second = gzipNamed(a, "a.png").size();
  EXPECT_EQ(outcome.records[1].foundIn,
            "gzip b.png at 0x200 > tar member x/b.png.gz at 0x0 > gzip y.tar at " + hex(second));
}

TEST(EntryNames, AHeaderThatIsNoneEndsTheMembers) {
  // A checksum off by one: what follows is the stream's, not a member's.
  Bytes tar = tarOf({{"a.png", pngImage(3, 2, 8, 2, text("x"))}});
  tar[148 + 5] = static_cast<std::uint8_t>(tar[148 + 5] == '7' ? '6' : tar[148 + 5] + 1);
  const Outcome outcome = run(compressed(tar, 31), inside());
  ASSERT_EQ(outcome.records.size(), 1u);
  EXPECT_EQ(outcome.records[0].foundIn, "gzip at 0x0");
}

// A zip of one deflated entry (local header, data, central directory).
Bytes zipOf(const std::string& name, const Bytes& data) {
  const Bytes deflated = compressed(data, -15);
  Bytes common;
  putLittle(common, 20, 2);
  putLittle(common, 0, 2);
  putLittle(common, 8, 2);
  putLittle(common, 0, 4);
  putLittle(common, crc32(0, data.data(), static_cast<uInt>(data.size())), 4);
  putLittle(common, deflated.size(), 4);
  putLittle(common, data.size(), 4);
  putLittle(common, name.size(), 2);
  putLittle(common, 0, 2);
  Bytes out = Bytes{'P', 'K', 3, 4} + common + text(name) + deflated;
  Bytes central = Bytes{'P', 'K', 1, 2, 20, 0} + common;
  putLittle(central, 0, 8);  // comment, disk, attributes
  putLittle(central, 0, 6);  // attributes, and the local header at offset 0
  central = central + text(name);
  Bytes end = {'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0};
  putLittle(end, central.size(), 4);
  putLittle(end, out.size(), 4);
  putLittle(end, 0, 2);
  return out + central + end;
}

ScanOptions byEntry() {
  ScanOptions options = inside();
  options.entryNames = true;
  return options;
}

std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

constexpr bool kWindows = extract::kNativeNameRules == extract::NameRules::kWindows;

TEST(EntryNames, AnEntrysNameIsMadeSafeUnderEitherSystemsRules) {
  struct Case {
    std::string entry;
    std::string posix;  // "" keeps the number
    std::string windows;
  };
  const std::vector<Case> cases = {
      {"icons/a.png", "icons/a.png", "icons/a.png"},
      {"../x.png", "x.png", "x.png"},
      {"a/../../b.png", "a/b.png", "a/b.png"},
      {"/etc/x.png", "etc/x.png", "etc/x.png"},
      {"//a//./b.png", "a/b.png", "a/b.png"},
      {"C:/x.png", "x.png", "x.png"},
      {"C:\\w\\x.png", "C:\\w\\x.png", "w/x.png"},
      {"..\\x.png", "..\\x.png", "x.png"},
      {"a\nb.png", "a_b.png", "a_b.png"},
      {"tab\there\x7f.png", "tab_here_.png", "tab_here_.png"},
      {"CON.png", "CON.png", "_CON.png"},
      {"dir/com1.tar.png", "dir/com1.tar.png", "dir/_com1.tar.png"},
      {"nul /x.png", "nul /x.png", "_nul/x.png"},
      {"a:b*?.png", "a:b*?.png", "a_b__.png"},
      {"folder. /x.png. ", "folder. /x.png. ", "folder/x.png"},
      {"...", "...", ""},
      {"./../", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract::entryFileName(c.entry, extract::NameRules::kPosix), c.posix) << c.entry;
    EXPECT_EQ(extract::entryFileName(c.entry, extract::NameRules::kWindows), c.windows) << c.entry;
  }
}

TEST(EntryNames, ANameTakenInTheRunOrByItsOwnFilesGetsANumberInBrackets) {
  extract::NamingOptions naming;
  naming.prefixEnabled = true;
  naming.prefix = "img_";
  extract::EntryNames names(naming, {"found.tsv"}, extract::NameRules::kPosix);
  const std::vector<std::pair<std::string, std::string>> claims = {
      {"a.png", "a.png"},
      {"../a.png", "a (2).png"},
      {"A.PNG", "A (3).PNG"},
      {"noext", "noext"},
      {"noext", "noext (2)"},
      {".png", ".png"},
      {".png", ".png (2)"},
      {"img_000001.png", "img_000001 (2).png"},
      {"IMG_7.png", "IMG_7 (2).png"},
      {"000001.png", "000001.png"},  // no run of this prefix names it
      {".resource-delver-abc123.part", ".resource-delver-abc123 (2).part"},
      {"Found.tsv", "Found (2).tsv"},
      {"d/e.png", "d/e.png"},
      {"d", "d (2)"},            // a folder made for an image
      {"a.png/f.png", ""},       // a file an image took
      {"img_12.png/f.png", ""},  // a name of the numbering's
      {"found.tsv/f.png", ""},   // the report's
  };
  for (const auto& [entry, name] : claims) EXPECT_EQ(names.claim(entry), name) << entry;
}

// Member names that a hostile archive may hold, and where each image lands (POSIX's rules and
// Windows'); "" where it keeps its number.
struct Hostile {
  std::string entry;
  std::string posix;
  std::string windows;
};
const std::vector<Hostile> kHostile = {
    {"icons/a.png", "icons/a.png", "icons/a.png"},
    {"../x.png", "x.png", "x.png"},
    {"/etc/x.png", "etc/x.png", "etc/x.png"},
    {"a\nb.png", "a_b.png", "a_b.png"},
    {"CON.png", "CON.png", "_CON.png"},
    {"../../x.png", "x (2).png", "x (2).png"},
    {"icons/A.png", "icons/A (2).png", "icons/A (2).png"},
    {"000001.png", "000001 (2).png", "000001 (2).png"},
    {"./..", "", ""},
};

Bytes hostileTar() {
  std::vector<TarMember> members;
  for (std::size_t i = 0; i < kHostile.size(); ++i) {
    members.push_back(
        {kHostile[i].entry,
         pngImage(static_cast<std::uint32_t>(i + 1), 2, 8, 2, text("image " + std::to_string(i))),
         i % 2 == 0 ? TarForm::kPax : TarForm::kGnu});
  }
  return tarOf(members);
}

TEST(EntryNames, WholeEntriesAreWrittenUnderTheirSafeNamesAndTheRestKeepTheirNumbers) {
  const Bytes a = pngImage(3, 2, 8, 2, text("first"));
  const Bytes b = pngImage(4, 2, 8, 2, text("second"));
  const Bytes c = pngImage(5, 2, 8, 2, text("third"));
  const Bytes longName = text(std::string(120, 'l') + "/" + std::string(110, 'm') + ".png");
  const std::string gnuLong(longName.begin(), longName.end());
  // Whole: a tar member (GNU long name), a zip entry, a gzip member's stored name. Not whole:
  // a member with bytes after its image, a gzip member with bytes before it, a gzip member
  // with no name, an image in a member beside another.
  const Bytes tar =
      tarOf({{gnuLong, a, TarForm::kGnu}, {"pad.png", b + text("tail")}, {"two.png", a + c}});
  const Bytes input = compressed(tar, 31) + zipOf("z/b.png", b) + gzipNamed(c, "g.png") +
                      gzipNamed(text("head") + c, "h.png") + compressed(a, 31);
  const Outcome outcome = run(input, byEntry());
  std::vector<std::string> names;
  for (const StreamRecord& r : outcome.records) names.push_back(r.name);
  const std::vector<std::string> expected = {gnuLong,   "000002.png", "000003.png", "000004.png",
                                             "z/b.png", "g.png",      "000007.png", "000008.png"};
  EXPECT_EQ(names, expected);
  ASSERT_EQ(outcome.files.size(), expected.size());
  EXPECT_EQ(outcome.files.at(gnuLong), a);
  EXPECT_EQ(outcome.files.at("z/b.png"), b);
  EXPECT_EQ(outcome.files.at("g.png"), c);
  EXPECT_EQ(outcome.files.at("000007.png"), c);
  // A listing names them alike, and makes nothing.
  ScanOptions listing = byEntry();
  listing.writeFiles = false;
  const Outcome listed = run(input, listing);
  names.clear();
  for (const StreamRecord& r : listed.records) names.push_back(r.name);
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(listed.files.empty());
  // Without entry names, every image is numbered.
  const Outcome numbered = run(input, inside());
  for (std::size_t i = 0; i < numbered.records.size(); ++i) {
    EXPECT_EQ(numbered.records[i].name, extract::nameFor({}, static_cast<std::int64_t>(i + 1)));
  }
}

TEST(EntryNames, HostileNamesLandInsideTheOutputFolderOnTheFakeLayer) {
  FakeFileLayer files;
  const Outcome outcome = run(compressed(hostileTar(), 31), byEntry(), &files);
  ASSERT_EQ(outcome.failure, "");
  ASSERT_EQ(outcome.records.size(), kHostile.size());
  std::map<std::string, Bytes> expected;
  for (std::size_t i = 0; i < kHostile.size(); ++i) {
    std::string name = kWindows ? kHostile[i].windows : kHostile[i].posix;
    if (name.empty()) name = extract::nameFor({}, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(outcome.records[i].name, name);
    expected[name] =
        pngImage(static_cast<std::uint32_t>(i + 1), 2, 8, 2, text("image " + std::to_string(i)));
  }
  EXPECT_EQ(outcome.files, expected);
  std::vector<std::string> made;
  for (const std::string& call : files.calls) {
    if (call.rfind("makeFolder ", 0) == 0) made.push_back(call);
  }
  EXPECT_EQ(made,
            (std::vector<std::string>{"makeFolder icons", "makeFolder etc", "makeFolder icons"}));
}

TEST(EntryNames, AFolderOnTheWayThatIsALinkOrAFileEndsTheRun) {
  for (const bool link : {true, false}) {
    FakeFileLayer files;
    if (link) {
      files.links["icons"] = "/elsewhere";
    } else {
      files.files["icons"] = text("a file");
    }
    const Outcome outcome = run(compressed(hostileTar(), 31), byEntry(), &files);
    EXPECT_NE(outcome.failure, "") << link;
    EXPECT_EQ(files.files.count("/elsewhere/a.png"), 0u);
    for (const auto& [name, bytes] : outcome.files) {
      EXPECT_EQ(name.rfind("icons/", 0), std::string::npos) << name;
    }
  }
}

TEST(EntryNames, AnEntryNamedAsTheInputFailsAsANumberedNameWould) {
  // The input is "in" in the output folder.
  const Bytes tar = tarOf({{"in", pngImage(3, 2, 8, 2, text("x"))}});
  const Outcome outcome = run(compressed(tar, 31), byEntry());
  EXPECT_EQ(outcome.failure, extract::Failure::outputIsInput("in").text());
}

// The system's own layer: the same hostile names, each image inside the output folder and
// none outside it, under the rules of the system the tests run on.
TEST(EntryNames, HostileNamesLandInsideTheOutputFolderOnTheSystemsLayer) {
  testing_support::TempFolder temp;
  const std::string out = temp.path() + "/out";
  std::filesystem::create_directory(testing_support::fsPath(out));
  const std::string input = temp.path() + "/in.tar.gz";
  testing_support::writeFile(input, asText(compressed(hostileTar(), 31)));
  RecordCollector host;
  extract::scan(extract::systemFileLayer(), input, out, host, byEntry());
  ASSERT_EQ(host.records.size(), kHostile.size());
  std::set<std::string> expected;
  for (std::size_t i = 0; i < kHostile.size(); ++i) {
    std::string name = kWindows ? kHostile[i].windows : kHostile[i].posix;
    if (name.empty()) name = extract::nameFor({}, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(host.records[i].name, name);
    expected.insert(out + "/" + name);
    EXPECT_EQ(testing_support::readFile(out + "/" + name),
              asText(pngImage(static_cast<std::uint32_t>(i + 1), 2, 8, 2,
                              text("image " + std::to_string(i)))));
  }
  // Nothing else anywhere under the temporary folder but the input and the folders.
  std::set<std::string> found;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(testing_support::fsPath(temp.path()))) {
    if (entry.is_regular_file()) {
      const std::u8string path = entry.path().generic_u8string();
      found.insert(std::string(path.begin(), path.end()));
    }
  }
  expected.insert(input);
  EXPECT_EQ(found, expected);
}

#ifndef _WIN32
TEST(EntryNames, ALinkToAFolderOutsideIsNeverFollowed) {
  testing_support::TempFolder temp;
  const std::string out = temp.path() + "/out";
  const std::string outside = temp.path() + "/outside";
  std::filesystem::create_directory(testing_support::fsPath(out));
  std::filesystem::create_directory(testing_support::fsPath(outside));
  std::filesystem::create_directory_symlink(testing_support::fsPath(outside),
                                            testing_support::fsPath(out + "/icons"));
  const std::string input = temp.path() + "/in.tar.gz";
  testing_support::writeFile(input, asText(compressed(hostileTar(), 31)));
  RecordCollector host;
  EXPECT_THROW(extract::scan(extract::systemFileLayer(), input, out, host, byEntry()),
               extract::Failure);
  EXPECT_TRUE(std::filesystem::is_empty(testing_support::fsPath(outside)));
  // Reading back (the Results window's) goes through the folders of a name, never a link.
  testing_support::writeFile(outside + "/a.png", "12345");
  std::filesystem::create_directory(testing_support::fsPath(out + "/real"));
  testing_support::writeFile(out + "/real/a.png", "12345");
  const auto folder = extract::systemFileLayer().openFolder(out);
  EXPECT_NO_THROW(folder->openWritten("real/a.png", 5));
  EXPECT_THROW(folder->openWritten("icons/a.png", 5), extract::Failure);
}
#endif

}  // namespace
