// Looking inside compressed data: the candidate search against its plain twin and the
// lanes' index, the raw scan unchanged beside it at every window edge, false headers, a bomb
// (also nested), a stop in the middle of a decompression and a failing write, many streams
// and images one after another inside a stream, the bound of a stream's memory, and hostile
// runs of headers that must neither take time out of proportion nor shut out a stop. The
// table of containers that Python's modules make is tests/cli/inflate_test.py's.
#include "extract/look_inside.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "deflated.h"
#include "extract/failure.h"
#include "extract/scanner.h"
#include "extract/stream_listing.h"
#include "fake_file_layer.h"
#include "record_collector.h"
#include "recording_host.h"
#include "reference_png.h"
#include "stream_frames.h"

namespace {

using extract::ScanOptions;
using extract::StreamKind;
using extract::StreamRecord;
using testing_support::Bytes;
using testing_support::FakeFileLayer;
using testing_support::pngImage;
using testing_support::RecordCollector;
using testing_support::operator+;
using testing_support::compressed;
using testing_support::lz4Raw;
using testing_support::putLittle;
using testing_support::xzStored;
using testing_support::zipOf;
using testing_support::zstdRaw;

Bytes randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// `data` as bzip2 -`level` makes it (libbz2).
Bytes bzip2Of(const Bytes& data, int level) {
  Bytes out(data.size() + data.size() / 50 + 1024);
  auto length = static_cast<unsigned>(out.size());
  char none = 0;  // libbz2 refuses a null source, also for no bytes
  char* source =
      data.empty() ? &none : const_cast<char*>(reinterpret_cast<const char*>(data.data()));
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length, source,
                               static_cast<unsigned>(data.size()), level, 0, 0) != BZ_OK) {
    std::abort();
  }
  out.resize(length);
  return out;
}

// `data` as xz --format=lzma makes it (liblzma's alone encoder, preset 6 with a dictionary of
// 1 MiB): a 0x5D header of unknown size, and an end marker.
Bytes lzmaAloneOf(const Bytes& data) {
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, 6)) std::abort();
  options.dict_size = 1 << 20;
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&stream, &options) != LZMA_OK) std::abort();
  Bytes out(data.size() + data.size() / 2 + 1024);
  stream.next_in = data.data();
  stream.avail_in = data.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END) std::abort();
  out.resize(stream.total_out);
  lzma_end(&stream);
  return out;
}

// `stream` with the `count` bytes of its header at `at` set to `value`, little-endian.
Bytes patched(Bytes stream, std::size_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i, value >>= 8) stream[at + i] = static_cast<std::uint8_t>(value);
  return stream;
}

struct Outcome {
  std::map<std::string, Bytes> outputs;
  std::vector<StreamRecord> records;
  std::vector<std::string> notices;
  std::int64_t count = -1;
  std::string failure;
  int filesOpen = 0;
};

class NoticeCollector final : public extract::ScanHost {
 public:
  void sizeKnown(std::int64_t) override {}
  void countReset() override {}
  void streamFound(std::int64_t) override {}
  void streamWritten(std::int64_t) override {}
  void streamRecorded(const StreamRecord& record) override { records.push_back(record); }
  void notice(const std::string& text) override { notices.push_back(text); }
  void finished(std::int64_t) override { ++finishedCalls; }
  bool stopRequested() override { return ++asked > stopAfter && stopAfter >= 0; }
  void stopped(std::int64_t written) override { stoppedWith = written; }
  void compressedInput(const std::string& kind) override { containers.push_back(kind); }
  void scanned(std::int64_t offset) override { progress.emplace_back('s', offset); }
  void walked(std::int64_t offset) override { progress.emplace_back('w', offset); }
  void decompressed(std::int64_t total) override { decompressedTotals.push_back(total); }

  std::vector<StreamRecord> records;
  std::vector<std::string> containers;
  std::vector<std::pair<char, std::int64_t>> progress;  // scanned ('s') and walked ('w')
  std::vector<std::int64_t> decompressedTotals;
  std::vector<std::string> notices;
  int finishedCalls = 0;
  int stopAfter = -1;
  int asked = 0;
  std::int64_t stoppedWith = -1;
};

Outcome run(const Bytes& input, const ScanOptions& options, NoticeCollector& host,
            FakeFileLayer* planned = nullptr) {
  FakeFileLayer own;
  FakeFileLayer& files = planned != nullptr ? *planned : own;
  files.files["in"] = input;
  Outcome outcome;
  try {
    outcome.count = extract::scan(files, "in", "", host, options);
  } catch (const extract::Failure& failure) {
    outcome.failure = failure.text();
  }
  outcome.filesOpen = files.filesOpen;
  files.files.erase("in");
  outcome.outputs = files.files;
  outcome.records = host.records;
  outcome.notices = host.notices;
  return outcome;
}

Outcome run(const Bytes& input, const ScanOptions& options, FakeFileLayer* planned = nullptr) {
  NoticeCollector host;
  return run(input, options, host, planned);
}

ScanOptions inside(std::size_t window = 10'000'000, std::size_t piece = 1 << 20) {
  ScanOptions options;
  options.sizes = {window, piece};
  options.lookInside = true;
  return options;
}

TEST(CandidateSearch, FindsWhatThePlainTestFindsAtEveryPosition) {
  // Random bytes with a header of every kind planted at every alignment of a vector.
  Bytes data = randomBytes(1 << 16, 7);
  const Bytes headers[] = {{0x78, 0x9c},
                           {0x08, 0x1d},
                           {0x1f, 0x8b, 0x08, 0x00},
                           {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0},
                           {0x28, 0xb5, 0x2f, 0xfd},
                           {0xfd, '7', 'z', 'X', 'Z', 0},
                           {0x04, 0x22, 0x4d, 0x18},
                           {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59},
                           {0x5d, 0, 0, 0x80, 0},
                           {'w', 'O', 'F', '2', 0, 1, 0, 0},
                           {'U', 'n', 'i', 't', 'y', 'F', 'S', 0, 0, 0}};
  std::size_t at = 100;
  for (int round = 0; round < 40; ++round) {
    for (const Bytes& header : headers) {
      std::copy(header.begin(), header.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
      at += 37 + static_cast<std::size_t>(round);
    }
  }
  std::vector<std::pair<std::size_t, StreamKind>> plain;
  for (std::size_t i = 0; i + extract::kCandidateBytes <= data.size(); ++i) {
    StreamKind kind{};
    if (extract::candidateAt(data.data() + i, kind)) plain.emplace_back(i, kind);
  }
  const std::size_t to = data.size() - extract::kCandidateBytes + 1;
  for (std::size_t from : {0, 1, 5, 31, 33}) {
    std::vector<std::pair<std::size_t, StreamKind>> fast;
    for (std::size_t i = from; i < to;) {
      StreamKind kind{};
      const std::size_t found = extract::findCandidate(data.data(), i, to, kind);
      if (found >= to) break;
      fast.emplace_back(found, kind);
      i = found + 1;
    }
    std::vector<std::pair<std::size_t, StreamKind>> expected;
    for (const auto& c : plain) {
      if (c.first >= from) expected.push_back(c);
    }
    EXPECT_EQ(fast, expected) << "from " << from;
  }
  EXPECT_GT(plain.size(), 360u);
}

// The lanes' index, with pieces of every small size taken in turn by one to four lanes, in a
// window of 100 pieces (each lane notes the ends of 64 at most, and past them searches the
// window itself) and in the whole. Random bytes hold hundreds of false zlib headers and a few
// real streams of each deflating kind, which every cut of a piece leaves to be opened.
TEST(CandidateIndex, KeepsEveryCandidateThatMayDecompressAndPassesOverTheFalseOnes) {
  Bytes data = randomBytes(1 << 18, 8);
  const Bytes text(3000, 'a');
  std::vector<Bytes> streams = {compressed(text), compressed(text, 31)};
  Bytes entry = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0};
  entry.resize(26, 0);
  entry.insert(entry.end(), {5, 0, 0, 0, 'a', '.', 't', 'x', 't'});
  const Bytes raw = compressed(text, -15);
  entry.insert(entry.end(), raw.begin(), raw.end());
  streams.push_back(entry);
  std::vector<std::size_t> real;
  for (std::size_t i = 0; i < 12; ++i) {
    const Bytes& stream = streams[i % streams.size()];
    const std::size_t at = 1000 + i * 20000 + i;
    std::copy(stream.begin(), stream.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    real.push_back(at);
  }
  std::vector<std::pair<std::size_t, StreamKind>> plain;
  for (std::size_t i = 0; i + extract::kCandidateBytes <= data.size(); ++i) {
    StreamKind kind{};
    if (extract::candidateAt(data.data() + i, kind)) plain.emplace_back(i, kind);
  }
  ASSERT_GT(plain.size(), 30u);
  for (std::size_t lanes = 1; lanes <= 4; ++lanes) {
    for (std::size_t piece : {1, 3, 9, 10, 64, 1000, 70000}) {
      for (const std::size_t length : {std::min(data.size(), 100 * piece), data.size()}) {
        extract::CandidateIndex index(1 << 15, lanes);
        index.reset();
        std::size_t lane = 0;
        for (std::size_t before = 0; before < length; before += piece, lane = (lane + 1) % lanes) {
          index.add(data.data(), lane, before, std::min(length, before + piece));
        }
        std::vector<std::pair<std::size_t, StreamKind>> collected;
        index.collect(data.data(), length, collected);
        const auto where = ", " + std::to_string(lanes) + " lanes, piece " + std::to_string(piece) +
                           ", " + std::to_string(length) + " bytes";
        // In order, each a candidate, and none that a look at all its bytes keeps left out.
        ASSERT_TRUE(std::is_sorted(collected.begin(), collected.end())) << where;
        extract::StreamProbe probe;
        for (const auto& c : plain) {
          if (c.first + extract::kCandidateBytes > length) continue;
          const bool kept = std::binary_search(collected.begin(), collected.end(), c);
          if (probe.plausible(c.second, data.data() + c.first, length - c.first)) {
            EXPECT_TRUE(kept) << "candidate at " << c.first << where;
          }
        }
        for (const auto& c : collected) {
          EXPECT_TRUE(std::binary_search(plain.begin(), plain.end(), c)) << c.first << where;
        }
        for (const std::size_t at : real) {
          if (at + 4000 > length) continue;
          EXPECT_TRUE(std::any_of(collected.begin(), collected.end(),
                                  [at](const auto& c) { return c.first == at; }))
              << "the stream at " << at << where;
        }
        // Pieces long enough for a look, few enough for the lanes to note their ends, leave
        // few of the false ones.
        if (piece >= 1000 && length / piece < 64) {
          EXPECT_LT(collected.size(), real.size() + (plain.size() - real.size()) / 4) << where;
        }
      }
    }
  }
}

TEST(CandidateSearch, TheKindsByTheirHeaders) {
  struct Case {
    Bytes bytes;
    bool candidate;
    StreamKind kind;
  };
  const Case cases[] = {
      {{0x78, 0x9c}, true, StreamKind::kZlib},
      {{0x78, 0xda}, true, StreamKind::kZlib},
      {{0x78, 0xbb}, false, {}},              // a preset dictionary
      {{0x88, 0x98}, false, {}},              // a window over 32 KiB
      {{0x79, 0x9c}, false, {}},              // not deflate
      {{0x78, 0x9d}, false, {}},              // the check bits wrong
      {{0x1f, 0x8b, 0x08, 0x20}, false, {}},  // a reserved flag
      {{0x1f, 0x8b, 0x08, 0x08}, true, StreamKind::kGzip},
      {{'P', 'K', 3, 4, 20, 0, 0, 0, 0, 0}, false, {}},  // stored
      {{'P', 'K', 3, 4, 20, 0, 1, 0, 8, 0}, false, {}},  // encrypted
      {{'P', 'K', 3, 4, 20, 0, 8, 0, 8, 0}, true, StreamKind::kZip},
      {{0x28, 0xb5, 0x2f, 0xfd}, true, StreamKind::kZstd},
      {{0xfd, '7', 'z', 'X', 'Z', 0}, true, StreamKind::kXz},
      {{0x04, 0x22, 0x4d, 0x18}, true, StreamKind::kLz4},
      {{'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59}, true, StreamKind::kBzip2},
      {{'B', 'Z', 'h', '1', 0x17, 0x72, 0x45, 0x38, 0x50, 0x90}, true, StreamKind::kBzip2},
      {{'B', 'Z', 'h', '9'}, false, {}},                                      // no block
      {{'B', 'Z', 'h', '0', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59}, false, {}},  // no level
      {{'B', 'Z', '0', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59}, false, {}},  // bzip2 0.9's
      {{0x5d, 0, 0, 0x80, 0}, true, StreamKind::kLzma},                       // 8 MiB
      {{0x5d, 0, 0, 0x30, 0}, true, StreamKind::kLzma},                       // 3 MiB
      {{0x5d, 0, 0x10, 0, 0}, true, StreamKind::kLzma},                       // 4 KiB
      {{0x5d, 0, 0, 0, 0xc0}, true, StreamKind::kLzma},  // 3 GiB: passed over when opened
      {{0x5d, 0, 8, 0, 0}, false, {}},                   // 2 KiB
      {{0x5d, 0, 0, 0, 0}, false, {}},
      {{0x5d, 0, 0, 0x50, 0}, false, {}},  // 5 MiB
      {{0x5d, 0x78, 0x56, 0x34, 0x12}, false, {}},
      {{0x5e, 0, 0, 0x80, 0}, false, {}},  // valid (lc=4), but not looked for
      {{'w', 'O', 'F', '2', 0, 1, 0, 0}, true, StreamKind::kWoff2},
      {{'w', 'O', 'F', '2', 'O', 'T', 'T', 'O'}, true, StreamKind::kWoff2},
      {{'w', 'O', 'F', '2', 't', 't', 'c', 'f'}, true, StreamKind::kWoff2},
      {{'w', 'O', 'F', '2', 'a', 'b', 'c', 'd'}, false, {}},  // no font's flavor
      {{'w', 'O', 'F', 'F', 0, 1, 0, 0}, false, {}},          // WOFF 1: zlib, found as such
      {{'U', 'n', 'i', 't', 'y', 'F', 'S', 0, 0, 0}, true, StreamKind::kUnity},
      {{'U', 'n', 'i', 't', 'y', 'F', 'S', 0, 1, 0}, false, {}},  // a version past 65,535
      {{'U', 'n', 'i', 't', 'y', 'W', 'e', 'b', 0, 0}, false, {}},
  };
  for (const Case& c : cases) {
    Bytes padded = c.bytes;
    padded.resize(extract::kCandidateBytes, 0x55);
    StreamKind kind{};
    EXPECT_EQ(extract::candidateAt(padded.data(), kind), c.candidate)
        << int(c.bytes[0]) << " " << int(c.bytes[1]);
    if (c.candidate) {
      EXPECT_EQ(kind, c.kind);
    }
  }
}

// The input the raw scan and looking inside share: raw images (whose IDAT is a zlib stream),
// a zlib stream and a gzip member of images across window edges, random bytes. `foundIn`
// gets where the images inside lie.
Bytes mixedInput(std::vector<std::string>& foundIn) {
  const Bytes a = pngImage(3, 2, 8, 2, compressed(Bytes(3 * 7, 0x42)));
  const Bytes b = pngImage(9, 1, 8, 0, compressed(Bytes(10, 0x11)));
  Bytes input = randomBytes(300, 1) + a;
  const auto hex = [](std::size_t at) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%zX", at);
    return std::string(text);
  };
  foundIn = {"zlib at " + hex(input.size()) + " @50",
             "zlib at " + hex(input.size()) + " @" + std::to_string(50 + b.size() + 20)};
  input = input + compressed(Bytes(50, 'x') + b + Bytes(20, 'y') + a) + randomBytes(517, 2) + b;
  foundIn.push_back("gzip at " + hex(input.size()) + " @0");
  input = input + compressed(a, 31) + randomBytes(90, 3) + a;
  // Last, a zlib stream cut short: it gives its image, and ends the input.
  Bytes cut = compressed(a + Bytes(3000, 'z'));
  cut.resize(cut.size() - 6);
  foundIn.push_back("zlib at " + hex(input.size()) + " @0");
  return input + cut;
}

TEST(LookInside, TheRawScanIsTheSameBesideItAtEveryWindowEdge) {
  std::vector<std::string> expected;
  const Bytes input = mixedInput(expected);
  ScanOptions plain;
  const Outcome without = run(input, plain);
  ASSERT_EQ(without.records.size(), 3u);
  for (const std::size_t window : {std::size_t{10'000'000}, std::size_t{4}, std::size_t{9},
                                   std::size_t{64}, std::size_t{97}, std::size_t{500}}) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1 << 20}}) {
      for (const bool whole : {false, true}) {
        SCOPED_TRACE("window " + std::to_string(window) + " piece " + std::to_string(piece) +
                     (whole ? " whole images" : ""));
        ScanOptions options = inside(window, piece);
        options.wholeImages = whole;
        const Outcome with = run(input, options);
        ASSERT_EQ(with.failure, "");
        std::vector<StreamRecord> raw;
        std::vector<std::string> foundIn;
        for (std::size_t i = 0; i < with.records.size(); ++i) {
          const StreamRecord& r = with.records[i];
          EXPECT_EQ(r.number, static_cast<std::int64_t>(i) + 1);  // one sequence
          if (r.foundIn.empty()) {
            raw.push_back(r);
            EXPECT_EQ(with.outputs.at(r.name),
                      Bytes(input.begin() + r.offset, input.begin() + r.offset + r.length));
          } else {
            foundIn.push_back(r.foundIn + " @" + std::to_string(r.offset));
          }
        }
        ASSERT_EQ(raw.size(), without.records.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
          EXPECT_EQ(raw[i].offset, without.records[i].offset);
          EXPECT_EQ(raw[i].length, without.records[i].length);
        }
        EXPECT_EQ(foundIn, expected);
        EXPECT_EQ(with.outputs.size(), with.records.size());
      }
    }
  }
}

TEST(LookInside, TenThousandFalseZlibHeadersInRandomBytesGiveNothing) {
  Bytes input = randomBytes(2'000'000, 9);
  std::mt19937 random(10);
  const Bytes headers[] = {{0x78, 0x9c}, {0x78, 0x01}, {0x78, 0xda}, {0x48, 0x89}, {0x08, 0x1d}};
  for (int i = 0; i < 10'000; ++i) {
    const auto at = random() % (input.size() - 2);
    const Bytes& h = headers[random() % std::size(headers)];
    input[at] = h[0];
    input[at + 1] = h[1];
  }
  NoticeCollector host;
  const Outcome outcome = run(input, inside(), host);
  EXPECT_EQ(outcome.failure, "");
  EXPECT_EQ(outcome.count, 0);
  EXPECT_TRUE(outcome.records.empty());
  EXPECT_TRUE(outcome.outputs.empty());
  EXPECT_TRUE(outcome.notices.empty());
}

TEST(LookInside, ABombEndsAtTheLimitWithANoticeAndTheScanGoesOn) {
  // An image's start followed by 64 MiB of zeros, then a raw image after the bomb; also
  // the bomb inside a gzip member.
  Bytes zeros(64 << 20, 0);
  const Bytes a = pngImage(2, 2, 8, 0);
  const Bytes start = {0x89, 'P', 'N', 'G'};
  const Bytes bomb = compressed(start + zeros);
  zeros = {};
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "nested" : "plain");
    const Bytes input = (nested ? compressed(bomb, 31) : bomb) + randomBytes(100, 4) + a;
    // Small windows: the raw image lies in a window scanned after the limit was reached.
    ScanOptions options = inside(4096, 512);
    options.lookInsideLimit = 1 << 20;
    const Outcome outcome = run(input, options);
    EXPECT_EQ(outcome.failure, "");
    ASSERT_EQ(outcome.records.size(), 1u);  // the raw image alone
    EXPECT_EQ(outcome.records[0].foundIn, "");
    ASSERT_EQ(outcome.notices.size(), 1u);
    EXPECT_EQ(outcome.notices[0],
              "Looking inside compressed data stopped: 1048576 decompressed bytes, the limit, "
              "were reached.");
    EXPECT_EQ(outcome.outputs.size(), 1u);  // no part of the bomb's image is left
    EXPECT_EQ(outcome.filesOpen, 0);
  }
  // The default limit is 64 times the input's size: this bomb (64 MiB from 65 KiB) ends too.
  const Outcome byDefault = run(bomb, inside());
  EXPECT_EQ(byDefault.notices.size(), 1u);
  EXPECT_TRUE(byDefault.outputs.empty());
}

TEST(LookInside, AStopEndsTheRunInTheMiddleOfADecompression) {
  // A start whose end never comes, in 8 MiB that decompress from a few KiB.
  const Bytes input = compressed(Bytes{0x89, 'P', 'N', 'G'} + Bytes(8 << 20, 7));
  NoticeCollector host;
  host.stopAfter = 20;  // about 20 blocks of 64 KiB into the stream
  ScanOptions options = inside();
  options.lookInsideLimit = 1 << 30;
  const Outcome outcome = run(input, options, host);
  EXPECT_EQ(outcome.failure, "");
  EXPECT_EQ(outcome.count, 0);
  EXPECT_EQ(host.stoppedWith, 0);
  EXPECT_EQ(host.asked, 21);  // the first stop asked for ended it
  EXPECT_EQ(host.finishedCalls, 0);
  EXPECT_TRUE(outcome.outputs.empty());  // the image being written is removed
  EXPECT_EQ(outcome.filesOpen, 0);
}

TEST(LookInside, AFailingWriteIsTheRunsFailureAsAnywhere) {
  const Bytes a = pngImage(3, 2, 8, 2);
  FakeFileLayer rawFiles;
  rawFiles.failOn("write", 0, ENOSPC);
  const Outcome raw = run(randomBytes(40, 5) + a, inside(), &rawFiles);
  ASSERT_NE(raw.failure, "");
  FakeFileLayer files;
  files.failOn("write", 0, ENOSPC);
  const Outcome outcome =
      run(randomBytes(40, 5) + compressed(Bytes(10, 'q') + a), inside(), &files);
  EXPECT_EQ(outcome.failure, raw.failure);
  EXPECT_TRUE(outcome.outputs.empty());
  EXPECT_EQ(outcome.filesOpen, 0);
}

TEST(LookInside, AnImageCutByTheEndOfItsStreamIsDroppedAndOnesBeforeAreKept) {
  const Bytes a = pngImage(3, 2, 8, 2);
  const Bytes b = pngImage(5, 5, 8, 0);
  for (const bool whole : {false, true}) {
    ScanOptions options = inside();
    options.wholeImages = whole;
    const Outcome outcome = run(compressed(a + Bytes(b.begin(), b.end() - 5)), options);
    ASSERT_EQ(outcome.records.size(), 1u);
    EXPECT_EQ(outcome.outputs.at("000001.png"), a);
    EXPECT_EQ(outcome.filesOpen, 0);
  }
}

// Distinct images of a few hundred bytes each.
std::vector<Bytes> images(int count) {
  std::vector<Bytes> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(pngImage(static_cast<std::uint32_t>(i + 1), 2, 8, 0,
                           compressed(randomBytes(static_cast<std::size_t>(50 + i), 20 + i))));
  }
  return out;
}

// The streams inside a stream one after another: each is followed to its end before the next
// is looked at, so none is passed over for the others, whatever their number.
TEST(LookInside, EveryEntryOfAZipInsideAGzipMemberIsFound) {
  const std::vector<Bytes> icons = images(60);
  std::vector<std::pair<std::string, Bytes>> entries;
  for (std::size_t i = 0; i < icons.size(); ++i) {
    entries.emplace_back("icons/" + std::to_string(i) + ".png", icons[i]);
  }
  const Bytes zip = zipOf(entries);
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole images" : "default");
    ScanOptions options = inside();
    options.wholeImages = whole;
    const Outcome outcome = run(compressed(zip, 31), options);
    ASSERT_EQ(outcome.failure, "");
    ASSERT_EQ(outcome.records.size(), icons.size());
    for (std::size_t i = 0; i < icons.size(); ++i) {
      const StreamRecord& r = outcome.records[i];
      EXPECT_EQ(r.foundIn.substr(0, r.foundIn.find(" at ")),
                "zip entry icons/" + std::to_string(i) + ".png");
      EXPECT_EQ(outcome.outputs.at(r.name), icons[i]);
    }
    EXPECT_TRUE(outcome.notices.empty());
  }
}

TEST(LookInside, EveryImageOneAfterAnotherInAStreamIsFoundByEitherCarve) {
  const std::vector<Bytes> icons = images(300);
  Bytes all;
  for (const Bytes& icon : icons) all = all + icon + Bytes(3, 'x');
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole images" : "default");
    ScanOptions options = inside();
    options.wholeImages = whole;
    const Outcome outcome = run(compressed(all, 31), options);
    ASSERT_EQ(outcome.records.size(), icons.size());
    for (std::size_t i = 0; i < icons.size(); ++i) {
      EXPECT_EQ(outcome.outputs.at(outcome.records[i].name), icons[i]);
    }
  }
}

// xz dictionaries and zstd windows up to the bound are opened (64 MiB unless asked); a stream
// that needs more is passed over with a notice that names it, and a larger bound opens it.
TEST(LookInside, AStreamsMemoryUpToTheBoundIsOpenedAndOneBeyondIsPassedOverAndSaid) {
  const Bytes a = pngImage(3, 2, 8, 2);
  // Random bytes around the image, stored as they are: the raw scan finds the image, whose
  // record names the stream too once the stream is opened.
  const Bytes data = randomBytes(70'000, 30) + a + randomBytes(100, 31);
  struct Case {
    Bytes input;
    std::uint64_t memory;
    bool opened;
    std::string notice;
  };
  const Case cases[] = {
      {xzStored(data, 28), 0, true, ""},
      // The decoder's own state comes beside the dictionary.
      {xzStored(data, 30), 0, false,
       "Looking inside compressed data passed over xz at 0x0: it needs 134250000 bytes of "
       "memory, more than the 67108864 bytes allowed."},
      {xzStored(data, 30), 128 << 20, true, ""},
      {zstdRaw(data, 26), 0, true, ""},
      {zstdRaw(data, 27), 0, false,
       "Looking inside compressed data passed over zstd at 0x0: it needs 134217728 bytes of "
       "memory, more than the 67108864 bytes allowed."},
      {zstdRaw(data, 27), 128 << 20, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    ScanOptions options = inside();
    options.lookInsideMemory = c.memory;
    const Outcome outcome = run(c.input, options);
    ASSERT_EQ(outcome.failure, "");
    std::vector<std::string> foundIn;
    for (const StreamRecord& r : outcome.records) {
      if (!r.foundIn.empty()) foundIn.push_back(r.foundIn);
      foundIn.insert(foundIn.end(), r.alsoIn.begin(), r.alsoIn.end());
    }
    ASSERT_EQ(outcome.records.size(), 1u);
    ASSERT_EQ(foundIn.size(), c.opened ? 1u : 0u);
    if (!c.notice.empty()) {
      ASSERT_EQ(outcome.notices.size(), 1u);
      // Its needs to the nearest 100 KB.
      EXPECT_EQ(outcome.notices[0].substr(0, 67), c.notice.substr(0, 67));
      EXPECT_EQ(outcome.notices[0].substr(72), c.notice.substr(72));
    } else {
      EXPECT_TRUE(outcome.notices.empty());
    }
  }
}

// bzip2 streams (libbz2) and LZMA-alone streams (liblzma) as their tools make them, alone,
// one after another, in blocks that cut images, inside other streams and cut short, their
// memory held to the bound; and the false starts of both, which give nothing.
TEST(LookInside, Bzip2AndLzmaAloneStreamsGiveTheirImagesAndFalseStartsNothing) {
  const std::vector<Bytes> icons = images(5);
  const Bytes text = {'j', 'u', 'n', 'k'};
  Bytes all;
  for (const Bytes& icon : icons) all = all + icon + Bytes(7, 'x');
  // Images in three blocks of bzip2 -1 (100,000 bytes each): the second and the fourth are
  // cut by the blocks' ends.
  const Bytes spread = randomBytes(99'900, 60) + icons[0] + icons[1] + randomBytes(99'000, 61) +
                       icons[2] + randomBytes(50'000, 62) + icons[3];
  // Cut in the random bytes after the first three images: those come out, the rest not.
  const Bytes before = icons[0] + icons[1] + icons[2];
  const Bytes cuttable = before + randomBytes(200'000, 63) + icons[3] + icons[4];
  const auto cut = [](Bytes stream) {
    stream.resize(stream.size() * 2 / 3);
    return stream;
  };
  const std::vector<Bytes> first3 = {icons[0], icons[1], icons[2]};
  const std::vector<Bytes> first4 = {icons[0], icons[1], icons[2], icons[3]};
  const Bytes bz9 = bzip2Of(all, 9);
  const Bytes lz = lzmaAloneOf(all);
  const auto at = [](const char* kind, std::size_t offset) {
    char text[48];
    std::snprintf(text, sizeof text, "%s at 0x%zX", kind, offset);
    return std::string(text);
  };
  struct Case {
    std::string name;
    Bytes input;
    std::vector<Bytes> images;
    std::vector<std::string> foundIn;  // one for all the images, or one for each
    std::uint64_t memory = 0;
    std::string notice = "";
    std::int64_t limit = -1;
  };
  const Case cases[] = {
      {"bzip2 -9", text + bz9, icons, {"bzip2 at 0x4"}},
      {"bzip2 -1, images across blocks", bzip2Of(spread, 1), first4, {"bzip2 at 0x0"}},
      {"two bzip2 streams one after another",
       bz9 + bzip2Of(icons[4], 1),
       {icons[0], icons[1], icons[2], icons[3], icons[4], icons[4]},
       {"bzip2 at 0x0", "bzip2 at 0x0", "bzip2 at 0x0", "bzip2 at 0x0", "bzip2 at 0x0",
        at("bzip2", bz9.size())}},
      {"an empty bzip2 stream before one", bzip2Of({}, 9) + bz9, icons, {at("bzip2", 14)}},
      {"bzip2 in a zip entry",
       zipOf({{"pics.bz2", bz9}}),
       icons,
       {"bzip2 at 0x0 > zip entry pics.bz2 at 0x0"}},
      {"bzip2 cut short", cut(bzip2Of(cuttable, 1)), first3, {"bzip2 at 0x0"}},
      {"lzma", text + lz, icons, {"lzma at 0x4"}},
      {"lzma of a known size", patched(lz, 5, all.size(), 8), icons, {"lzma at 0x0"}},
      {"lzma in a gzip member", compressed(lz, 31), icons, {"lzma at 0x0 > gzip at 0x0"}},
      {"lzma cut short", cut(lzmaAloneOf(cuttable)), first3, {"lzma at 0x0"}},
      {"lzma in bzip2", bzip2Of(lz, 9), icons, {"lzma at 0x0 > bzip2 at 0x0"}},
      // False starts: nothing is opened, or what is fails at once.
      {"BZh9 without a block", Bytes{'B', 'Z', 'h', '9'} + all, icons, {""}},
      {"a bzip2 header before other bytes",
       Bytes{'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59} + randomBytes(5000, 64),
       {},
       {}},
      {"an lzma header with a dictionary of no encoder's", patched(lz, 1, 0x12345678, 4), {}, {}},
      {"an lzma header with a dictionary of 2 KiB", patched(lz, 1, 2048, 4), {}, {}},
      {"an lzma header whose size is 2^40", patched(lz, 5, std::uint64_t{1} << 40, 8), {}, {}},
      {"an lzma header before a nonzero byte", patched(lz, 13, 1, 1), {}, {}},
      // The range coder's code 0 decodes zeros from zeros, about 40 for each: a run of zeros
      // after a header would be a bomb, within a limit of 1 MiB here.
      {"an lzma header before a run of zeros",
       Bytes(lz.begin(), lz.begin() + 13) + Bytes(1 << 20, 0) + all,
       icons,
       {""},
       0,
       "",
       1 << 20},
      // Memory: an LZMA-alone dictionary counts toward the bound as an xz one does; bzip2 -9
      // takes 3.6 MB, or 2.3 MB with libbz2's small flag, and is passed over below that.
      {"lzma, a dictionary of 64 MiB", patched(lz, 1, 64 << 20, 4), icons, {"lzma at 0x0"}},
      {"lzma, a dictionary of 128 MiB",
       patched(lz, 1, 128 << 20, 4),
       {},
       {},
       0,
       "Looking inside compressed data passed over lzma at 0x0: it needs 134217728 bytes of "
       "memory, more than the 67108864 bytes allowed."},
      {"lzma, 128 MiB allowed", patched(lz, 1, 128 << 20, 4), icons, {"lzma at 0x0"}, 128 << 20},
      {"bzip2 -9 in 3.7 MB", bz9, icons, {"bzip2 at 0x0"}, 3'700'000},
      {"bzip2 -9 in 3 MB, small", bz9, icons, {"bzip2 at 0x0"}, 3'000'000},
      {"bzip2 -9 in 2 MB",
       bz9,
       {},
       {},
       2'000'000,
       "Looking inside compressed data passed over bzip2 at 0x0: it needs 2315536 bytes of "
       "memory, more than the 2000000 bytes allowed."},
  };
  for (const Case& c : cases) {
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(c.name + (whole ? ", whole images" : ""));
      ScanOptions options = inside();
      options.wholeImages = whole;
      options.lookInsideMemory = c.memory;
      options.lookInsideLimit = c.limit;
      const Outcome outcome = run(c.input, options);
      ASSERT_EQ(outcome.failure, "");
      ASSERT_EQ(outcome.records.size(), c.images.size());
      for (std::size_t i = 0; i < c.images.size(); ++i) {
        const StreamRecord& r = outcome.records[i];
        const std::string& foundIn = c.foundIn.size() == 1 ? c.foundIn[0] : c.foundIn[i];
        EXPECT_EQ(r.foundIn, foundIn) << i;
        EXPECT_EQ(outcome.outputs.at(r.name), c.images[i]) << i;
      }
      EXPECT_EQ(outcome.outputs.size(), c.images.size());
      EXPECT_EQ(outcome.notices,
                c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice});
      EXPECT_EQ(outcome.filesOpen, 0);
    }
  }
}

// Runs of headers that each read far without giving a byte, or would: a gzip comment with no
// end, LZ4 frames of 4 MiB blocks, zstd frames of 128 KiB blocks, xz stream headers, zip
// local headers with the longest names and extra fields, zlib headers before stored blocks,
// WOFF2 headers of 65,535 tables, Unity bundles of one LZ4 block of 4 MiB.
Bytes hostile(const std::string& kind, std::size_t size) {
  Bytes unit;
  const auto putBig = [&](std::uint64_t value, int bytes) {
    for (int i = bytes; i-- > 0;) unit.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  if (kind == "woff2") {
    unit = {'w', 'O', 'F', '2', 0, 1, 0, 0};
    putBig(0x7fffffff, 4);  // length
    putBig(0xffff, 2);      // tables
    putBig(0, 2);
    putBig(1 << 20, 4);  // the font's size
    putBig(1 << 20, 4);  // compressed
    unit.resize(48, 0);
  }
  if (kind == "unity") {
    const std::string head(
        "UnityFS\0\0\0\0\x07"
        "5.x.x\0"
        "2020\0",
        23);
    unit.assign(head.begin(), head.end());
    putBig(1ull << 40, 8);  // the bundle's size
    putBig(36, 4);          // the block table, stored
    putBig(36, 4);
    putBig(0x40, 4);
    unit.resize(48, 0);  // padded to 16
    unit.resize(64, 0);  // the hash
    putBig(1, 4);
    putBig(4 << 20, 4);
    putBig(4 << 20, 4);
    putBig(2, 2);  // LZ4
    putBig(0, 4);  // no directory
    unit.resize(84, 0);
  }
  if (kind == "gzip") unit = {0x1f, 0x8b, 8, 0x10, 1, 2, 3, 4, 2, 3};
  if (kind == "lz4") unit = {0x04, 0x22, 0x4d, 0x18, 0x60, 0x70, 0x73, 0xff, 0xff, 0x3f, 0x00};
  if (kind == "zstd") {
    unit = {0x28, 0xb5, 0x2f, 0xfd, 0, 0x80};
    putLittle(unit, (0x1ffffu << 3) | 4, 3);  // a compressed block of 128 KiB - 1
  }
  if (kind == "xz") {
    unit = {0xfd, '7', 'z', 'X', 'Z', 0, 0, 1};
    putLittle(unit, static_cast<std::uint32_t>(crc32(0, unit.data() + 6, 2)), 4);
  }
  if (kind == "zip") {
    unit = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0};
    putLittle(unit, 0x01020304, 4);
    putLittle(unit, 0x01020304, 4);
    putLittle(unit, 0x01020304, 4);
    putLittle(unit, 0x01020304, 4);
    putLittle(unit, 0xffff, 2);
    putLittle(unit, 0xffff, 2);
  }
  if (kind == "zlib") unit = {0x78, 0x01, 0x00, 0xff, 0xff, 0x00, 0x00};
  if (kind == "bzip2") unit = {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 0, 0, 0};
  if (kind == "lzma")
    unit = {0x5d, 0, 0, 0x80, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0};
  Bytes out;
  while (out.size() < size) out = out + unit;
  return out;
}

// A run over each hostile input ends, and a stop asked at any question of it ends it there.
TEST(LookInside, HostileRunsOfHeadersEndAndAStopEndsThemAtOnce) {
  for (const std::string kind :
       {"gzip", "lz4", "zstd", "xz", "zip", "zlib", "bzip2", "lzma", "woff2", "unity"}) {
    SCOPED_TRACE(kind);
    // Each false bzip2 or LZMA-alone start takes its block or dictionary (3.6 MB, 8 MiB) from
    // the allocator, which the sanitizers' allocator gives slowly: fewer of them.
    const bool large = kind == "bzip2" || kind == "lzma";
    const Bytes input = hostile(kind, large ? 4096 : 64 * 1024);
    NoticeCollector whole;
    const Outcome outcome = run(input, inside(), whole);
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(whole.finishedCalls, 1);
    EXPECT_TRUE(outcome.outputs.empty());
    for (const int stopAfter : {0, whole.asked / 2, whole.asked - 1}) {
      if (stopAfter < 0) continue;
      NoticeCollector host;
      host.stopAfter = stopAfter;
      run(input, inside(), host);
      EXPECT_EQ(host.finishedCalls, 0) << stopAfter;
      EXPECT_EQ(host.stoppedWith, 0);
      EXPECT_EQ(host.asked, stopAfter + 1);
    }
  }
}

// A stream that reaches far beyond the window moves the run's progress as it is read, before
// the scan gets there, and tells the bytes it gave as they come.
TEST(LookInside, AStreamMovesTheProgressAsItIsReadAndTellsWhatItGave) {
  // Random letters of 16 kinds: compressed to about half, in no stored block.
  Bytes letters = randomBytes(2 << 20, 7);
  for (auto& b : letters) b = static_cast<std::uint8_t>('a' + (b & 15));
  const Bytes data = letters + images(1)[0];
  const Bytes input = compressed(data, 31, 1);
  NoticeCollector host;
  const Outcome outcome = run(input, inside(64 * 1024, 16 * 1024), host);
  ASSERT_EQ(outcome.records.size(), 1u);
  ASSERT_FALSE(host.progress.empty());
  EXPECT_EQ(host.progress.front(), std::make_pair('w', std::int64_t{64 * 1024 + 256 * 1024}));
  std::int64_t furthest = 0;
  for (const auto& [kind, offset] : host.progress) {
    if (kind == 's') break;
    furthest = std::max(furthest, offset);
  }
  EXPECT_EQ(furthest, static_cast<std::int64_t>(input.size()));
  ASSERT_FALSE(host.decompressedTotals.empty());
  EXPECT_TRUE(std::is_sorted(host.decompressedTotals.begin(), host.decompressedTotals.end()));
  EXPECT_EQ(host.decompressedTotals.back(), static_cast<std::int64_t>(data.size()));
}

// A run that does not look inside says once that its input is a container, by its first
// bytes; a run that looks inside, and an input that only holds a stream further on, say
// nothing.
TEST(LookInside, ARunNotLookingInsideSaysThatItsInputIsAContainer) {
  const Bytes icon = images(1)[0];
  const Bytes zip = zipOf({{"a.png", icon}});
  const Bytes ar = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
  const Bytes debianBinary = {'d', 'e', 'b', 'i', 'a', 'n', '-', 'b', 'i', 'n', 'a', 'r', 'y'};
  const struct {
    const char* name;
    Bytes input;
    const char* said;
  } cases[] = {
      {"zip", zip, "zip"},
      {"gzip", compressed(zip, 31), "gzip"},
      {"xz", xzStored(icon, 0), "xz"},
      {"zstd", zstdRaw(icon, 17), "zstd"},
      {"lz4", hostile("lz4", 64), "LZ4"},
      {"bzip2", bzip2Of(icon, 9), "bzip2"},
      {"lzma", lzmaAloneOf(icon), "LZMA"},
      {"bzip2 without a block", Bytes{'B', 'Z', 'h', '9'} + icon, nullptr},
      {"woff2", hostile("woff2", 64), "WOFF2 font"},
      {"unity", hostile("unity", 100), "Unity bundle"},
      {"deb", ar + debianBinary + Bytes(51, ' ') + zip, "Debian package"},
      {"ar", ar + Bytes(60, ' ') + zip, nullptr},
      {"zlib", compressed(zip), nullptr},
      {"png", icon, nullptr},
      {"zip further on", Bytes{'x'} + zip, nullptr},
      {"empty", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoticeCollector plain;
    run(c.input, ScanOptions{}, plain);
    EXPECT_EQ(plain.containers,
              c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{});
    NoticeCollector looking;
    run(c.input, inside(), looking);
    EXPECT_TRUE(looking.containers.empty());
  }
}

TEST(LookInside, AnImageFoundWhileAnotherIsOpenTakesTheNextNumberWhateverBecomesOfThatOne) {
  // A large image stored in a zlib stream inside a gzip member: the gzip's bytes show the
  // image's start as they are, cut every 64 KiB by a stored block's header, while the zlib
  // stream inside gives it whole. The chain walked in the gzip's bytes is opened first and
  // breaks after the one inside has opened: that one is 000001.png.
  const Bytes big = pngImage(300, 200, 8, 2, randomBytes(180'000, 6));
  ScanOptions options = inside();
  options.wholeImages = true;
  const Outcome outcome = run(compressed(compressed(big, 15, 0), 31, 0), options);
  ASSERT_EQ(outcome.records.size(), 1u);
  EXPECT_EQ(outcome.records[0].foundIn, "zlib at 0x0 > gzip at 0x0");
  EXPECT_EQ(outcome.records[0].name, "000001.png");
  ASSERT_EQ(outcome.outputs.size(), 1u);
  EXPECT_EQ(outcome.outputs.at("000001.png"), big);
  EXPECT_EQ(outcome.filesOpen, 0);
}

// An image that lies in the input inside a stream's compressed bytes as it is (its compressor
// stored it) and comes out of that stream is one image: the one the raw scan found, with its
// number, name and offset as without looking inside, whose record names the stream too.
TEST(LookInside, AnImageStoredInAStreamIsFoundOnceWhereItLiesInTheFile) {
  const std::vector<Bytes> icons = images(200);
  std::vector<std::pair<std::string, Bytes>> entries;
  for (std::size_t i = 0; i < icons.size(); ++i) {
    entries.emplace_back("icons/" + std::to_string(i) + ".png", icons[i]);
  }
  // Random bytes compress to nothing smaller: every compressor keeps them as they are.
  const Bytes data =
      randomBytes(70'000, 40) + icons[7] + randomBytes(300, 41) + icons[8] + randomBytes(100, 42);
  struct Case {
    std::string name;
    Bytes input;
    std::string alsoIn;  // for each image, up to " at "; "zip entry" for the zip's entries
  };
  const Case cases[] = {
      {"zip at level 0", zipOf(entries, 0), "zip entry"},
      {"zlib at level 0", compressed(data, 15, 0), "zlib"},
      {"gzip at level 0", randomBytes(33, 43) + compressed(data, 31, 0), "gzip"},
      {"gzip of random bytes", compressed(data, 31), "gzip"},
      {"xz stored", xzStored(data, 24), "xz"},
      {"zstd raw blocks", zstdRaw(data, 20), "zstd"},
      {"lz4 uncompressed blocks", lz4Raw(data), "lz4"},
  };
  for (const Case& c : cases) {
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(c.name + (whole ? ", whole images" : ""));
      ScanOptions plain;
      plain.wholeImages = whole;
      const Outcome without = run(c.input, plain);
      ScanOptions options = inside();
      options.wholeImages = whole;
      const Outcome with = run(c.input, options);
      ASSERT_EQ(with.failure, "");
      ASSERT_EQ(with.records.size(), without.records.size());
      ASSERT_GE(without.records.size(), 2u);
      for (std::size_t i = 0; i < with.records.size(); ++i) {
        const StreamRecord& r = with.records[i];
        EXPECT_EQ(r.number, without.records[i].number);
        EXPECT_EQ(r.name, without.records[i].name);
        EXPECT_EQ(r.offset, without.records[i].offset);
        EXPECT_EQ(r.length, without.records[i].length);
        EXPECT_EQ(r.foundIn, "");
        ASSERT_EQ(r.alsoIn.size(), 1u);
        const std::string stream =
            c.alsoIn == "zip entry" ? "zip entry icons/" + std::to_string(i) + ".png" : c.alsoIn;
        EXPECT_EQ(r.alsoIn[0].substr(0, r.alsoIn[0].find(" at ")), stream);
        EXPECT_EQ(extract::foundInText(r), "file, also " + r.alsoIn[0]);
      }
      EXPECT_EQ(with.outputs, without.outputs);
      EXPECT_EQ(with.filesOpen, 0);
    }
  }
}

// The same image outside the stream's compressed bytes, before or after them, is another.
TEST(LookInside, AnImageBesideAStreamThatGivesItAgainIsAnother) {
  const Bytes a = pngImage(3, 2, 8, 2, compressed(randomBytes(40, 44)));
  const Bytes input = a + compressed(randomBytes(500, 45) + a, 31, 0) + a;
  const Outcome outcome = run(input, inside());
  ASSERT_EQ(outcome.records.size(), 3u);
  std::vector<std::string> foundIn;
  for (const StreamRecord& r : outcome.records) foundIn.push_back(extract::foundInText(r));
  EXPECT_EQ(foundIn[0], "file");
  EXPECT_EQ(
      foundIn[1], "file, also gzip at 0x" + [&] {
        char text[16];
        std::snprintf(text, sizeof text, "%zX", a.size());
        return std::string(text);
      }());
  EXPECT_EQ(foundIn[2], "file");
  EXPECT_EQ(outcome.outputs.size(), 3u);
}

// An image stored in two blocks: the raw scan finds it broken by the second block's header,
// and the stream gives it whole, which takes the broken piece's number, name and place.
TEST(LookInside, AnImageStoredAcrossTwoBlocksTakesThePlaceOfThePieceTheRawScanFound) {
  const Bytes big = pngImage(40, 30, 8, 2, compressed(randomBytes(3000, 50)));
  const Bytes after = pngImage(5, 5, 8, 0, compressed(randomBytes(60, 51)));
  // The image begins 500 bytes before the first block's end.
  const auto across = [&](std::size_t block) {
    return randomBytes(block - 500, 52) + big + randomBytes(200, 53) + after;
  };
  struct Case {
    std::string name;
    std::size_t block;  // bytes in each block the compressor stores
    Bytes input;
    std::string stream;
  };
  const Case cases[] = {
      {"zlib at level 0", 65535, compressed(across(65535), 15, 0), "zlib at 0x0"},
      {"xz stored", 65536, xzStored(across(65536), 24), "xz at 0x0"},
      {"zstd raw blocks", 100'000, zstdRaw(across(100'000), 20), "zstd at 0x0"},
      {"lz4 uncompressed blocks", 65536, lz4Raw(across(65536)), "lz4 at 0x0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome without = run(c.input, ScanOptions{});
    ASSERT_EQ(without.records.size(), 2u);
    ASSERT_EQ(without.records[0].check.status, extract::PngCheck::Status::kBroken);
    ASSERT_GT(without.records[0].length, static_cast<std::int64_t>(big.size()));
    const Outcome with = run(c.input, inside());
    ASSERT_EQ(with.failure, "");
    ASSERT_EQ(with.records.size(), 2u);
    const StreamRecord& image = with.records[0];
    EXPECT_EQ(image.number, 1);
    EXPECT_EQ(image.name, "000001.png");
    EXPECT_EQ(image.foundIn, c.stream);
    EXPECT_EQ(image.offset, static_cast<std::int64_t>(c.block) - 500);
    EXPECT_EQ(image.check.status, extract::PngCheck::Status::kWhole);
    EXPECT_EQ(image.pieceOffset, without.records[0].offset);
    EXPECT_EQ(image.pieceLength, without.records[0].length);
    EXPECT_EQ(with.outputs.at("000001.png"), big);
    EXPECT_EQ(with.records[1].number, 2);
    EXPECT_EQ(with.records[1].offset, without.records[1].offset);
    EXPECT_EQ(with.records[1].alsoIn, std::vector<std::string>{c.stream});
    EXPECT_EQ(with.outputs.size(), 2u);
    EXPECT_EQ(with.filesOpen, 0);
  }
}

}  // namespace
