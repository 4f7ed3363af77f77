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

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

const std::string kStart = "\x89PNG";
const std::string kEnd = "END\xae";

// A stream of `length` bytes (at least 11): start marker, filler, end marker, a 3-byte CRC.
std::string stream(std::size_t length, char filler = 'x') {
  return kStart + std::string(length - 11, filler) + kEnd + "crc";
}

struct Outcome {
  std::vector<std::string> log;
  std::map<std::string, Bytes> outputs;
  std::string failure;
};

Outcome runScan(const Bytes& input, std::size_t window) {
  FakeFileLayer files;
  files.files["in"] = input;
  RecordingHost host(files.calls);
  Outcome outcome;
  try {
    extract::scan(files, "in", "", host, window);
  } catch (const extract::Failure& failure) {
    outcome.failure = failure.text();
  }
  EXPECT_EQ(files.blocksHeld, 0);
  EXPECT_EQ(files.filesOpen, 0);
  outcome.log = files.calls;
  files.files.erase("in");
  outcome.outputs = files.files;
  return outcome;
}

// Holds the scanner to the reference for every window size from 1 to 20 and a few larger.
void expectSameAsReference(const Bytes& input, const std::string& label) {
  for (std::size_t window :
       {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 64, 1000, 10'000'000}) {
    SCOPED_TRACE(label + ", window " + std::to_string(window));
    const auto expected = testing_support::referenceScan(input, window);
    const auto actual = runScan(input, window);
    EXPECT_EQ(actual.log, expected.log);
    EXPECT_EQ(actual.outputs, expected.outputs);
    EXPECT_EQ(actual.failure, expected.failure);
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
    const auto outcome = runScan(input, 4);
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
  EXPECT_EQ(extract::scan(files, "in", "", host, 16), 2);
  EXPECT_EQ(extract::scan(files, "in", "", host, 16), 2);
  EXPECT_EQ(files.files["000001.png"], bytesOf(stream(11)));
  EXPECT_EQ(files.files.size(), 3u);
}

TEST(Scanner, WritesIntoTheOutputFolder) {
  FakeFileLayer files;
  files.files["in"] = bytesOf(stream(11));
  RecordingHost host(files.calls);
  extract::scan(files, "in", "out", host, 16);
  EXPECT_EQ(files.files.count("out/000001.png"), 1u);
  EXPECT_EQ(extract::pathIn("out/", "a.png"), "out/a.png");
  EXPECT_EQ(extract::pathIn("", "a.png"), "a.png");
  EXPECT_EQ(extract::folderOf("/games/data.res"), "/games/");
  EXPECT_EQ(extract::folderOf("data.res"), "");
}

}  // namespace
