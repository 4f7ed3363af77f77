// The scanner against the byte-by-byte reference walk, on windows small enough that every
// marker lands on every side of a window edge: the same reports, files and failure.
#include "extract/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "extract/failure.h"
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
  std::vector<std::string> reports;
  std::map<std::string, Bytes> outputs;
  std::string failure;
};

Outcome runScan(const Bytes& input, const extract::ScanSizes& sizes) {
  FakeFileLayer files;
  files.files["in"] = input;
  Outcome outcome;
  RecordingHost host(outcome.reports);
  try {
    extract::scan(files, "in", "", host, sized(sizes));
  } catch (const extract::Failure& failure) {
    outcome.failure = failure.text();
  }
  EXPECT_EQ(files.filesOpen, 0);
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
      EXPECT_EQ(actual.reports, expected.reports);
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

// More markers of each kind in one window than the lanes that read it index: the scan finds the
// rest itself.
TEST(Scanner, WindowThickWithMarkersMatchesTheReference) {
  std::string input;
  for (int i = 0; i < 20'000; ++i) input += kStart + kEnd + "crc";
  input += kStart + "tail" + kEnd + "crc";
  for (const auto& sizes : {extract::ScanSizes{10'000'000, 1 << 20},
                            extract::ScanSizes{10'000'000, 7}, extract::ScanSizes{150'000, 4096}}) {
    SCOPED_TRACE("window " + std::to_string(sizes.window) + ", piece " +
                 std::to_string(sizes.piece));
    const auto expected = testing_support::referenceScan(bytesOf(input), sizes);
    const auto actual = runScan(bytesOf(input), sizes);
    EXPECT_EQ(actual.outputs.size(), 20'001u);
    EXPECT_EQ(actual.reports, expected.reports);
    EXPECT_EQ(actual.outputs, expected.outputs);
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

// With `only`, the streams are numbered as without it, and only those asked for are found,
// written and recorded; the count at the end is theirs. With a filter on, so are the numbers
// it leaves.
TEST(Scanner, OnlyWritesTheStreamsAskedForByTheirNumbers) {
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "with a filter" : "without a filter");
    FakeFileLayer files;
    // Five streams; with the filter, the 12-byte ones are dropped and take no number.
    files.files["in"] = bytesOf(stream(20) + stream(12) + stream(21) + stream(22) + stream(12) +
                                stream(23) + stream(24));
    std::vector<std::string> log;
    RecordingHost host(log);
    std::vector<std::int64_t> recorded;
    struct Host : extract::ScanHost {
      RecordingHost& inner;
      std::vector<std::int64_t>& numbers;
      Host(RecordingHost& inner, std::vector<std::int64_t>& numbers)
          : inner(inner), numbers(numbers) {}
      void sizeKnown(std::int64_t size) override { inner.sizeKnown(size); }
      void countReset() override { inner.countReset(); }
      void streamFound(std::int64_t count) override { inner.streamFound(count); }
      void streamWritten(std::int64_t end) override { inner.streamWritten(end); }
      void streamRecorded(const extract::StreamRecord& r) override { numbers.push_back(r.number); }
      void scanned(std::int64_t offset) override { inner.scanned(offset); }
      void finished(std::int64_t count) override { inner.finished(count); }
      bool stopRequested() override { return false; }
      bool stopRequestedOnReader() override { return false; }
      void stopped(std::int64_t written) override { inner.stopped(written); }
    } counting(host, recorded);
    extract::ScanOptions options = sized({1000});
    options.only = {{2, 2}, {4, 5}};
    if (filtered) options.minBytes = 13;
    EXPECT_EQ(extract::scan(files, "in", "", counting, options), 3);
    EXPECT_EQ(recorded, std::vector<std::int64_t>({2, 4, 5}));
    std::vector<std::string> found;
    for (const std::string& line : log) {
      if (line.rfind("streamFound", 0) == 0 || line.rfind("finished", 0) == 0)
        found.push_back(line);
    }
    EXPECT_EQ(found, std::vector<std::string>(
                         {"streamFound 2", "streamFound 4", "streamFound 5", "finished 3"}));
    files.files.erase("in");
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files.files) names.push_back(name);
    EXPECT_EQ(names, std::vector<std::string>({"000002.png", "000004.png", "000005.png"}));
    // Without the filter, number 2 is the 12-byte stream; with it, the 21-byte one.
    EXPECT_EQ(files.files["000002.png"].size(), filtered ? 21u : 12u);
  }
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

// A stream many windows long is copied through one small block: no write is larger than the
// block.
TEST(Scanner, LongStreamIsCopiedInPieces) {
  const std::string input = "ab" + stream(1000, 'L') + "cd";
  FakeFileLayer files;
  files.files["in"] = bytesOf(input);
  RecordingHost host(files.calls);
  EXPECT_EQ(extract::scan(files, "in", "", host, sized({64, 16})), 1);
  EXPECT_EQ(files.files["000001.png"], bytesOf(stream(1000, 'L')));
  for (const auto& entry : files.calls) {
    if (entry.rfind("write ", 0) == 0) {
      EXPECT_LE(std::stoi(entry.substr(6)), 16) << entry;
    }
  }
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
  EXPECT_EQ(files.filesOpen, 0);
}

// Where the file system folds case and gives each spelling of a name its own index (a FUSE
// vfat driver), an input named like an output in other case is still the input: the run ends
// at that name, and the input stays as it was.
TEST(Scanner, NeverWritesOverTheInputInOtherCase) {
  FakeFileLayer files;
  files.foldsCase = true;
  const Bytes input = bytesOf(stream(11) + stream(12) + stream(13));
  files.files["inp/000002.PNG"] = input;
  files.files["inp/000003.png"] = bytesOf("an older file");
  RecordingHost host(files.calls);
  try {
    extract::scan(files, "inp/000002.PNG", "inp/", host, sized({16}));
    ADD_FAILURE() << "the run went on";
  } catch (const extract::Failure& failure) {
    EXPECT_EQ(failure.text(), "Output would replace the input file");
    EXPECT_EQ(failure.path(), "inp/000002.png");
  }
  EXPECT_EQ(files.files["inp/000002.PNG"], input);
  EXPECT_EQ(files.files.count("inp/000002.png"), 0u);
  EXPECT_EQ(files.files["inp/000001.png"], bytesOf(stream(11)));
  EXPECT_EQ(files.files.size(), 3u);
  EXPECT_EQ(files.filesOpen, 0);

  // Another file under an output's name in other case is replaced as before.
  files.files.erase("inp/000001.png");
  files.files["inp/000001.PNG"] = bytesOf("an older file");
  files.files["in"] = bytesOf(stream(11));
  EXPECT_EQ(extract::scan(files, "in", "inp/", host, sized({16})), 1);
  EXPECT_EQ(files.files[files.stored("inp/000001.png")], bytesOf(stream(11)));
}

// A stop takes effect at once: from the moment the host wants it, the run takes up no
// further stream (a stream already found may be finished, when its bytes are at hand), reports
// nothing but `stopped`, and keeps only the files already whole; one being copied in pieces is
// removed. Windows of 64 bytes in pieces of 32; the first two streams share a piece, the third
// spans windows. Each row wants the run to stop from one of the host's reports on.
TEST(Scanner, StopTakesUpNoFurtherStream) {
  const std::vector<std::string> streams = {stream(11), stream(12), stream(200, 'L'), stream(12)};
  const std::string input =
      streams[0] + streams[1] + std::string(40, '.') + streams[2] + streams[3];
  struct Row {
    const char* from;  // the report from which on the host wants the run to stop
    std::int64_t written;
  };
  const Row rows[] = {
      {"streamFound 1", 1},      // written from the window, so finished
      {"streamWritten 7", 1},    // the second stream, in the same piece, is not taken up
      {"scanned 64", 2},         // the third, under way as the window ended, is never made
      {"streamFound 3", 2},      // its copy in pieces is dropped
      {"streamWritten 259", 3},  // the fourth is not taken up
      {"streamFound 4", 4},      // written from the window, and the run still ends stopped
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.from);
    FakeFileLayer files;
    files.files["in"] = bytesOf(input);
    RecordingHost host(files.calls);
    host.stopWhen = [&] {
      return std::find(files.calls.begin(), files.calls.end(), row.from) != files.calls.end();
    };
    EXPECT_EQ(extract::scan(files, "in", "", host, sized({64, 32})), row.written);
    EXPECT_EQ(host.finishedCalls, 0);
    const auto wish = std::find(files.calls.begin(), files.calls.end(), row.from);
    ASSERT_NE(wish, files.calls.end());
    int made = 0;
    for (auto after = wish + 1; after != files.calls.end(); ++after) {
      EXPECT_NE(after->rfind("streamFound", 0), 0u) << "after the wish: " << *after;
      if (after->rfind("createTemporary", 0) == 0) ++made;
    }
    const bool found = std::string(row.from).rfind("streamFound", 0) == 0;
    EXPECT_EQ(made, found ? 1 : 0);
    EXPECT_EQ(files.calls.back(), "stopped " + std::to_string(row.written));
    EXPECT_EQ(files.filesOpen, 0);
    files.files.erase("in");
    std::map<std::string, Bytes> expected;
    for (std::int64_t i = 0; i < row.written; ++i) {
      expected[extract::nameFor({}, i + 1)] = bytesOf(streams[i]);
    }
    EXPECT_EQ(files.files, expected);
  }
}

// The fake file layer with reads that take a while and are counted, and a stop asked while
// read number `stopAt` (from 1) is under way.
class SlowReads final : public extract::FileLayer {
 public:
  std::unique_ptr<extract::File> openRead(const std::string& path) override {
    return std::make_unique<Input>(*this, fake.openRead(path));
  }
  std::unique_ptr<extract::Folder> openFolder(const std::string& path) override {
    return fake.openFolder(path);
  }
  bool isBlockDevice(const std::string& path) override { return fake.isBlockDevice(path); }

  FakeFileLayer fake;
  int stopAt = 0;
  std::atomic<int> reads{0};
  std::atomic<bool> stop{false};

 private:
  class Input final : public extract::File {
   public:
    Input(SlowReads& layer, std::unique_ptr<extract::File> file)
        : layer_(layer), file_(std::move(file)) {}
    std::int64_t size() override { return file_->size(); }
    std::size_t readAt(std::int64_t offset, void* buffer, std::size_t count) override {
      // Asked as the read starts: of the reads begun after it, only one on the other lane,
      // which may have asked just before, can have missed it.
      if (++layer_.reads == layer_.stopAt) layer_.stop = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return file_->readAt(offset, buffer, count);
    }
    void write(const void* buffer, std::size_t count) override { file_->write(buffer, count); }
    void close() override { file_->close(); }
    extract::FileId id() override { return file_->id(); }

   private:
    SlowReads& layer_;
    std::unique_ptr<extract::File> file_;
  };
};

// A stop asked while a piece is read ends the reading after that piece and the one under way
// on the other lane, wherever the scan is: filling a window, copying a stream from outside
// it while the window is read, or copying alone. Windows of 100 bytes in pieces of 10, each
// lane reading five; one stream from offset 95 to 309, found in the fourth window's first
// two pieces (reads 31 and 32) and copied in 22 pieces while the reading thread reads the
// window's other four (reads 33 to 58).
TEST(Scanner, StopEndsTheReadingAfterThePieceUnderWay) {
  const std::string input = std::string(95, '.') + stream(215) + std::string(690, '.');
  struct Row {
    const char* when;
    int stopAt;
  };
  const Row rows[] = {
      {"while a window is read", 5},
      {"while a stream is copied as the window is read", 33},
      {"while a stream is copied", 45},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.when);
    SlowReads files;
    files.fake.files["in"] = bytesOf(input);
    files.stopAt = row.stopAt;
    RecordingHost host(files.fake.calls);
    host.stopWhen = [&] { return files.stop.load(); };
    host.stopOnReaderWhen = [&] { return files.stop.load(); };
    EXPECT_EQ(extract::scan(files, "in", "", host, sized({100, 10})), 0);
    EXPECT_LE(files.reads.load(), row.stopAt + 1);
    EXPECT_EQ(files.fake.calls.back(), "stopped 0");
    EXPECT_EQ(files.fake.filesOpen, 0);
    EXPECT_EQ(files.fake.files.size(), 1u);
  }
}

}  // namespace
