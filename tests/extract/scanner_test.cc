// The scanner against the byte-by-byte reference walk, on windows small enough that every
// marker lands on every side of a window edge.
#include "scanner.h"

#include <gtest/gtest.h>

#include <random>

#include "failure.h"
#include "fake_file_layer.h"
#include "recording_host.h"
#include "reference_scan.h"

namespace {

using testing_support::Bytes;
using testing_support::FakeFileLayer;
using testing_support::RecordingHost;
using testing_support::sized;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

const std::string kStart = "\x89PNG";
const std::string kEnd = "END\xae";

// A stream of `length` bytes (at least 11): start marker, filler, end marker, a 3-byte CRC.
std::string stream(std::size_t length, char filler = 'x') {
  return kStart + std::string(length - 11, filler) + kEnd + "crc";
}

struct Outcome {
  std::vector<std::string> log;
  std::vector<std::string> inputLog;
  std::map<std::string, Bytes> outputs;
  std::string failure;
};

Outcome runScan(const Bytes& input, const extract::ScanSizes& sizes) {
  FakeFileLayer files;
  files.files["in"] = input;
  RecordingHost host(files.calls);
  Outcome outcome;
  try {
    extract::scan(files, "in", "", host, sized(sizes));
  } catch (const extract::Failure& failure) {
    outcome.failure = failure.text();
  }
  EXPECT_EQ(files.blocksHeld, 0);
  EXPECT_EQ(files.filesOpen, 0);
  outcome.log = files.calls;
  outcome.inputLog = files.inputCalls;
  files.files.erase("in");
  outcome.outputs = files.files;
  return outcome;
}

// Holds the scanner to the reference for every window size from 4 to 20 and a few larger,
// each read in pieces of a few sizes (a piece as large as the window reads it in one).
void expectSameAsReference(const Bytes& input, const std::string& label) {
  for (std::size_t window :
       {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 64, 1000, 10'000'000}) {
    for (std::size_t piece : {1, 3, 7, 1 << 20}) {
      SCOPED_TRACE(label + ", window " + std::to_string(window) + ", piece " +
                   std::to_string(piece));
      const extract::ScanSizes sizes{window, piece};
      const auto expected = testing_support::referenceScan(input, sizes);
      const auto actual = runScan(input, sizes);
      EXPECT_EQ(actual.log, expected.log);
      EXPECT_EQ(actual.inputLog, expected.inputLog);
      EXPECT_EQ(actual.outputs, expected.outputs);
      EXPECT_EQ(actual.failure, expected.failure);
    }
  }
}

struct Case {
  const char* name;
  std::string input;
  // The streams written, as (first offset, length); the run fails when `failure` is set.
  std::vector<std::pair<std::size_t, std::size_t>> streams;
  const char* failure = "";
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"empty", "", {}},
      {"one byte", "\x89", {}},
      {"three bytes", "\x89PN", {}},
      {"start marker alone", kStart, {}},
      {"shortest stream", stream(11), {{0, 11}}},
      {"stream is the whole input", stream(40), {{0, 40}}},
      {"stream inside other bytes", "abc" + stream(30) + "defg", {{3, 30}}},
      {"start with no end", "ab" + kStart + std::string(50, 'y'), {}},
      {"end marker before any start", kEnd + "crc" + stream(12), {{7, 12}}},
      {"truncated stream then a complete one", kStart + "zzz" + stream(20), {{0, 27}}},
      {"second start belongs to the first stream",
       kStart + "a" + kStart + "b" + kEnd + "crc",
       {{0, 17}}},
      {"back to back", stream(11) + stream(15) + stream(11), {{0, 11}, {11, 15}, {26, 11}}},
      // The next stream starts inside the first one's CRC: the search goes on at 0xAE + 2.
      {"next stream starts in the CRC",
       kStart + kEnd + "\x89PN" + "G" + kEnd + "xyz",
       {{0, 11}, {8, 11}}},
      {"stream longer than many windows", "q" + stream(300) + "r", {{1, 300}}},
      {"end marker in the last three bytes",
       "ab" + kStart + "x" + kEnd + "cr",
       {},
       "Read beyond end of file"},
      {"end marker as the last bytes", kStart + "x" + kEnd, {}, "Read beyond end of file"},
      {"written stream before a failing one",
       stream(12) + kStart + kEnd,
       {{0, 12}},
       "Read beyond end of file"},
  };
  return all;
}

TEST(Scanner, CasesGiveTheirStreams) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Bytes input = bytesOf(c.input);
    std::map<std::string, Bytes> expected;
    for (std::size_t i = 0; i < c.streams.size(); ++i) {
      const auto [first, length] = c.streams[i];
      expected[extract::nameFor({}, static_cast<std::int64_t>(i + 1))] =
          Bytes(input.begin() + first, input.begin() + first + length);
    }
    const auto outcome = runScan(input, {4, 2});
    EXPECT_EQ(outcome.outputs, expected);
    EXPECT_EQ(outcome.failure, c.failure);
  }
}

TEST(Scanner, CasesMatchTheReferenceOnEveryWindow) {
  for (const Case& c : cases()) expectSameAsReference(bytesOf(c.input), c.name);
}

// Every offset of a stream against every window edge: the stream slides through a buffer
// of filler one byte at a time.
TEST(Scanner, StreamsAtEveryOffsetMatchTheReference) {
  for (std::size_t offset = 0; offset < 24; ++offset) {
    const std::string input = std::string(offset, '.') + stream(11) + "." + stream(13) + "..";
    expectSameAsReference(bytesOf(input), "offset " + std::to_string(offset));
  }
}

// Inputs made of marker bytes only, so markers, part markers and overlaps come thick.
TEST(Scanner, RandomMarkerSoupMatchesTheReference) {
  std::mt19937 random(20261215);
  const std::string alphabet = "\x89PNGEND\xae";
  for (int round = 0; round < 300; ++round) {
    std::string input(random() % 200, ' ');
    for (char& c : input) c = alphabet[random() % alphabet.size()];
    if (round % 3 == 0) input = kStart + input + kEnd + "crc";
    expectSameAsReference(bytesOf(input), "round " + std::to_string(round));
  }
}

TEST(Scanner, SecondRunNumbersFromOneAgainAndReplacesFiles) {
  FakeFileLayer files;
  files.files["in"] = bytesOf(stream(11) + stream(12));
  RecordingHost host(files.calls);
  files.files["000001.png"] = bytesOf("an older and longer file");
  EXPECT_EQ(extract::scan(files, "in", "", host, sized({16})), 2);
  EXPECT_EQ(extract::scan(files, "in", "", host, sized({16})), 2);
  EXPECT_EQ(files.files["000001.png"], bytesOf(stream(11)));
  EXPECT_EQ(files.files.size(), 3u);
}

TEST(Scanner, WritesIntoTheOutputFolder) {
  FakeFileLayer files;
  files.files["in"] = bytesOf(stream(11));
  RecordingHost host(files.calls);
  extract::scan(files, "in", "out", host, sized({16}));
  EXPECT_EQ(files.files.count("out/000001.png"), 1u);
  EXPECT_EQ(extract::pathIn("out/", "a.png"), "out/a.png");
  EXPECT_EQ(extract::pathIn("", "a.png"), "a.png");
  EXPECT_EQ(extract::folderOf("/games/data.res"), "/games/");
  EXPECT_EQ(extract::folderOf("data.res"), "");
}

// A stream many windows long is copied through one small block: the run takes the window
// and that block, and no write is larger than the block.
TEST(Scanner, LongStreamIsCopiedInPieces) {
  const std::string input = "ab" + stream(1000, 'L') + "cd";
  FakeFileLayer files;
  files.files["in"] = bytesOf(input);
  RecordingHost host(files.calls);
  EXPECT_EQ(extract::scan(files, "in", "", host, sized({64, 16})), 1);
  EXPECT_EQ(files.files["000001.png"], bytesOf(stream(1000, 'L')));
  std::vector<std::string> allocations;
  for (const auto& entry : files.calls) {
    if (entry.rfind("allocate", 0) == 0) allocations.push_back(entry);
    if (entry.rfind("write ", 0) == 0) {
      EXPECT_LE(std::stoi(entry.substr(6)), 16) << entry;
    }
  }
  EXPECT_EQ(allocations, (std::vector<std::string>{"allocate 64", "allocate 16"}));
}

// An output name that is the input itself (here a second link to it) ends the run before
// anything under that name changes; the files before it stay.
TEST(Scanner, NeverWritesOverTheInput) {
  FakeFileLayer files;
  const Bytes input = bytesOf(stream(11) + stream(12) + stream(13));
  files.files["in"] = input;
  files.files["000002.png"] = input;
  files.ids["000002.png"] = files.idFor("in");
  RecordingHost host(files.calls);
  try {
    extract::scan(files, "in", "", host, sized({16}));
    ADD_FAILURE() << "the run went on";
  } catch (const extract::Failure& failure) {
    EXPECT_EQ(failure.text(), "Output would replace the input file");
    EXPECT_EQ(failure.path(), "000002.png");
  }
  EXPECT_EQ(files.files["in"], input);
  EXPECT_EQ(files.files["000002.png"], input);
  EXPECT_EQ(files.files["000001.png"], bytesOf(stream(11)));
  EXPECT_EQ(files.files.size(), 3u);
  EXPECT_EQ(files.blocksHeld, 0);
  EXPECT_EQ(files.filesOpen, 0);
}

// Whenever the host asks to stop, the run ends with the files so far whole and no
// temporary file: after a stream, between pieces, in the middle of a long copy. Windows of
// 64 bytes in pieces of 32: the question comes after each piece and each stream, and
// between the pieces of the second stream's copy (questions 10 to 15).
TEST(Scanner, StopsWhenAsked) {
  const std::string input = stream(11) + std::string(40, '.') + stream(200, 'L') + stream(12);
  struct Row {
    const char* when;
    int askedBeforeStop;  // the stop questions answered "go on" first
    std::int64_t written;
  };
  const Row rows[] = {
      {"after the first stream", 0, 1},         {"between two pieces", 2, 1},
      {"in the middle of the long copy", 9, 1}, {"after the long stream", 14, 2},
      {"after the last piece", 17, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.when);
    FakeFileLayer files;
    files.files["in"] = bytesOf(input);
    RecordingHost host(files.calls);
    int asked = 0;
    host.stopWhen = [&] { return asked++ >= row.askedBeforeStop; };
    EXPECT_EQ(extract::scan(files, "in", "", host, sized({64, 32})), row.written);
    EXPECT_EQ(host.finishedCalls, 0);
    EXPECT_EQ(files.calls.back(), "stopped " + std::to_string(row.written));
    EXPECT_EQ(files.inputCalls.back(), "close in");
    EXPECT_EQ(files.blocksHeld, 0);
    EXPECT_EQ(files.filesOpen, 0);
    files.files.erase("in");
    EXPECT_EQ(files.files.size(), static_cast<std::size_t>(row.written));
    const Bytes expected[] = {bytesOf(stream(11)), bytesOf(stream(200, 'L')), bytesOf(stream(12))};
    for (std::int64_t i = 0; i < row.written; ++i) {
      EXPECT_EQ(files.files[extract::nameFor({}, i + 1)], expected[i]);
    }
  }
}

}  // namespace
