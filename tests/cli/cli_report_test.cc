// The command line's run over the fake file layer: where the report goes and how (a file
// whole or absent, a stream as tee writes, standard output), what a refusal at the last step
// leaves, and the help's columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "extract/ios_png.h"
#include "extract/stream_listing.h"
#include "fake_file_layer.h"
#include "help_format.h"
#include "ios_convert.h"
#include "progress_bar.h"
#include "real_run.h"
#include "reference_png.h"
#include "run.h"
#include "run_plan.h"

namespace {

using extract::FileKind;
using testing_support::Bytes;
using testing_support::FakeFileLayer;
using testing_support::kStream;

#if defined(_WIN32)
const std::string kEnd = "\r\n";
#else
const std::string kEnd = "\n";
#endif

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// An input of two streams.
const std::string kInput = "lead" + kStream + "between" + kStream + "trail";
// Plans and runs `request` over `files`; the exit status.
int run(FakeFileLayer& files, const cli::Request& request) {
  cli::RunPlan plan;
  if (const auto refusal = cli::planRun(files, request, plan)) return refusal->status;
  return cli::runPlan(files, request, plan);
}

cli::Request reporting(const std::string& report) {
  cli::Request request;
  request.inputs = {"in/game.pak"};
  request.report = report;
  return request;
}

bool called(const FakeFileLayer& files, const std::string& call) {
  return std::find(files.calls.begin(), files.calls.end(), call) != files.calls.end();
}

TEST(Report, AFileIsWrittenWholeThenNamed) {
  FakeFileLayer files;
  files.files["in/game.pak"] = bytes(kInput);
  ASSERT_EQ(run(files, reporting("in/found.tsv")), 0);
  const std::string report = text(files.files["in/found.tsv"]);
  // What the status says of this made-up stream does not matter here: the lines do.
  EXPECT_EQ(report.substr(0, report.find(kEnd) + kEnd.size()),
            extract::listingHeader(false) + kEnd);
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3);
  EXPECT_TRUE(called(files, "nameReplacing in/found.tsv"));
  EXPECT_EQ(report.rfind("\xef\xbb\xbf", 0), std::string::npos) << "a byte order mark unasked";
}

TEST(Report, AByteOrderMarkOnlyWhenAsked) {
  FakeFileLayer files;
  files.files["in/game.pak"] = bytes(kInput);
  cli::Request request = reporting("in/found.csv");
  request.reportBom = true;
  ASSERT_EQ(run(files, request), 0);
  const std::string report = text(files.files["in/found.csv"]);
  EXPECT_EQ(report.rfind("\xef\xbb\xbf" + extract::listingHeader(false) + kEnd, 0), 0u);
}

TEST(Report, StreamsAreWrittenIntoAndNeverReplaced) {
  // A FIFO, /dev/stdout as a terminal, standard output itself: each gets the table, line by
  // line, and no new file takes its name.
  for (const std::string& report :
       {std::string("ff"), std::string("/dev/stdout"), std::string("-")}) {
    FakeFileLayer files;
    files.files["in/game.pak"] = bytes(kInput);
    files.kinds["ff"] = FileKind::kFifo;
    files.kinds["/dev/stdout"] = FileKind::kCharacterDevice;
    ASSERT_EQ(run(files, reporting(report)), 0) << report;
    const std::string into = report == "-" ? FakeFileLayer::kStandardOutput : report;
    const std::string written = text(files.files[into]);
    EXPECT_EQ(written.rfind(extract::listingHeader(false) + kEnd, 0), 0u) << report;
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3) << report;
    for (const std::string& call : files.calls) {
      EXPECT_EQ(call.find("createTemporary " + report), std::string::npos) << call;
      EXPECT_EQ(call.find("nameReplacing " + report), std::string::npos) << call;
    }
    // One write for each line, as it comes.
    const auto writes = std::count_if(files.calls.begin(), files.calls.end(),
                                      [](auto& call) { return call.rfind("write ", 0) == 0; });
    EXPECT_GE(writes, 5) << report;  // the header, two lines, two images
  }
}

TEST(Report, AFolderThatCannotBeMadeLeavesNothing) {
  // The last step before the inputs run: the report is open, the first folder made, the
  // second cannot be. Nothing stays and nothing runs: bad usage.
  FakeFileLayer files;
  files.files["a/one.pak"] = bytes(kInput);
  files.files["a/two.pak"] = bytes(kInput);
  files.folders.insert("out");
  files.failOn("makeFolder", 1, EACCES);
  cli::Request request;
  request.inputs = {"a/one.pak", "a/two.pak"};
  request.outputGiven = true;
  request.output = "out";
  request.report = "out/found.tsv";
  EXPECT_EQ(run(files, request), 2);
  for (const auto& [name, content] : files.files) {
    EXPECT_TRUE(name == "a/one.pak" || name == "a/two.pak") << name;
  }
  EXPECT_EQ(files.folders, std::set<std::string>{"out"});
  EXPECT_TRUE(called(files, "removeEmptyFolder out/one.pak/"));
}

TEST(Report, AStreamRefusedAtTheLastStepGetsNothing) {
  FakeFileLayer files;
  files.files["a/one.pak"] = bytes(kInput);
  files.files["a/two.pak"] = bytes(kInput);
  files.kinds["ff"] = FileKind::kFifo;
  files.failOn("makeFolder", 0, EACCES);
  cli::Request request;
  request.inputs = {"a/one.pak", "a/two.pak"};
  request.outputGiven = true;
  request.output = "out";
  request.report = "ff";
  EXPECT_EQ(run(files, request), 2);
  EXPECT_EQ(text(files.files["ff"]), "");
}

// --convert-ios writes, beside each iOS image (written as it is), the standard PNG the engine
// makes of it; a standard image gets none.
TEST(ConvertIos, WritesAStandardPngBesideEachIosImage) {
  using testing_support::operator+;
  const Bytes ios = testing_support::iosPngImage(2, 2, {0xff000080, 0x00ff00ff, 0, 0x0000ff40});
  const Bytes standard = testing_support::pngImage(1, 1, 8, 0);
  FakeFileLayer files;
  files.files["in/game.pak"] = bytes("lead") + ios + standard + ios;
  cli::Request request;
  request.inputs = {"in/game.pak"};
  request.convertIos = true;
  ASSERT_EQ(run(files, request), 0);
  Bytes expected;
  ASSERT_EQ(extract::standardPngFromIos(ios, expected), "");
  EXPECT_EQ(files.files["in/000001.png"], ios);
  EXPECT_EQ(files.files["in/000001.ios.png"], expected);
  EXPECT_EQ(files.files.count("in/000002.ios.png"), 0u);
  EXPECT_EQ(files.files["in/000003.ios.png"], expected);
}

TEST(ConvertIos, NamesTheStandardFileBesideTheIosOne) {
  EXPECT_EQ(cli::iosStandardName("000012.png"), "000012.ios.png");
  EXPECT_EQ(cli::iosStandardName("img_3.png"), "img_3.ios.png");
  EXPECT_EQ(cli::iosStandardName("picture"), "picture.ios.png");
}

TEST(Help, WrapsTextsToTheWidth) {
  EXPECT_EQ(cli::wrapped("one two three four", 9, 2), "one two\n  three\n  four");
  EXPECT_EQ(cli::wrapped("a-word-longer-than-the-width b", 5, 1),
            "a-word-longer-than-the-width\n b");
  EXPECT_EQ(cli::wrapped("", 5, 1), "");
}

TEST(ProgressLine, KeepsItsWidthWithAndWithoutASpeed) {
  for (const int columns : {60, 80, 120, 200}) {
    for (const std::int64_t size : {std::int64_t{500}, std::int64_t{3} << 30}) {
      for (const bool inside : {false, true}) {
        // Looking inside, the bytes decompressed grow from none to many times the input.
        const auto out = [&](std::int64_t bytes) {
          return inside ? std::optional<std::int64_t>(bytes) : std::nullopt;
        };
        cli::BarFigures first{size, 0, 0, std::nullopt, std::nullopt, out(0)};
        cli::BarFigures later{size, size / 2, 12, 12.3 * 1024 * 1024, 65, out(size * 7)};
        // At most one stream in every 11 bytes.
        cli::BarFigures last{size, size, size / 11, 900.0 * 1024, 0, out(size * 900)};
        const std::size_t width = cli::progressLine(first, columns).size();
        EXPECT_LE(width, static_cast<std::size_t>(columns - 1));
        EXPECT_EQ(cli::progressLine(later, columns).size(), width) << columns << " " << size;
        EXPECT_EQ(cli::progressLine(last, columns).size(), width) << columns << " " << size;
      }
    }
  }
  const std::string inside = cli::progressLine({std::int64_t{3} << 30, std::int64_t{1} << 30, 12,
                                                std::nullopt, std::nullopt, std::int64_t{5} << 30},
                                               120);
  EXPECT_NE(inside.find("12 images     5.0 GiB decompressed"), std::string::npos) << inside;
  const std::string line = cli::progressLine(
      {std::int64_t{3} << 30, std::int64_t{1} << 30, 12, 12.3 * 1024 * 1024, 65, std::nullopt},
      120);
  EXPECT_NE(line.find("12.3 MiB/s"), std::string::npos) << line;
  EXPECT_NE(line.find("1:05 left"), std::string::npos) << line;
  EXPECT_NE(line.find(" 33%"), std::string::npos) << line;
}

}  // namespace
