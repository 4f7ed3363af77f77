// The records a run gives, the chunk-walking carve (--whole-images) against the plain
// reference carve at every window edge, the filters, the duplicates and the listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "extract/failure.h"
#include "extract/naming.h"
#include "extract/png_check.h"
#include "extract/progress_host.h"
#include "extract/scanner.h"
#include "extract/stream_digest.h"
#include "extract/stream_listing.h"
#include "fake_file_layer.h"
#include "record_collector.h"
#include "reference_png.h"
#include "reference_scan.h"

namespace {

using extract::PngCheck;
using extract::ScanOptions;
using extract::StreamRecord;
using testing_support::Bytes;
using testing_support::FakeFileLayer;
using testing_support::pngChunk;
using testing_support::pngImage;
using testing_support::RecordCollector;

using testing_support::operator+;
using testing_support::text;

const Bytes& kSignature = testing_support::kPngSignature;

struct Outcome {
  std::map<std::string, Bytes> outputs;
  std::vector<StreamRecord> records;
  std::vector<std::int64_t> found;
  std::int64_t count = -1;
  std::string failure;
  std::vector<std::string> calls;
};

Outcome run(const Bytes& input, ScanOptions options) {
  FakeFileLayer files;
  files.files["in"] = input;
  RecordCollector host;
  Outcome outcome;
  try {
    outcome.count = extract::scan(files, "in", "", host, options);
  } catch (const extract::Failure& failure) {
    outcome.failure = failure.text();
  }
  EXPECT_EQ(files.filesOpen, 0);
  files.files.erase("in");
  outcome.outputs = files.files;
  outcome.records = host.records;
  outcome.found = host.found;
  outcome.calls = files.calls;
  return outcome;
}

ScanOptions whole(std::size_t window = 10'000'000, std::size_t piece = 256 << 10) {
  ScanOptions options;
  options.wholeImages = true;
  options.sizes = {window, piece};
  return options;
}

std::string describe(const PngCheck& c) {
  return std::string(c.status == PngCheck::Status::kWhole ? "whole" : "broken") + " at " +
         std::to_string(c.breakOffset) + " (" + c.breakReason + ") inner " +
         std::to_string(c.innerSignature) + " " + std::to_string(c.width) + "x" +
         std::to_string(c.height) + " crc " + std::to_string(c.crcMismatches) +
         (c.ios ? " iOS" : "");
}

// Each record is its file's: number, name, place, and the reference check of its bytes.
void expectRecordsOfOutputs(const Bytes& input, const Outcome& outcome) {
  ASSERT_EQ(outcome.records.size(), outcome.outputs.size());
  for (std::size_t i = 0; i < outcome.records.size(); ++i) {
    const StreamRecord& r = outcome.records[i];
    EXPECT_EQ(r.number, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(r.name, extract::nameFor({}, r.number));
    const Bytes bytes(input.begin() + r.offset, input.begin() + r.offset + r.length);
    EXPECT_EQ(outcome.outputs.at(r.name), bytes);
    EXPECT_EQ(describe(r.check), describe(testing_support::referencePngCheck(bytes, r.offset)));
    EXPECT_EQ(r.skipped, "");
  }
}

// The carve against the reference on every window from 4 to 40 bytes and a few larger, each
// read in pieces of a few sizes.
void expectWholeImagesAsReference(const Bytes& input, const std::string& label) {
  const auto images = testing_support::referenceWholeImages(input);
  std::map<std::string, Bytes> expected;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto [offset, length] = images[i];
    expected[extract::nameFor({}, static_cast<std::int64_t>(i + 1))] =
        Bytes(input.begin() + offset, input.begin() + offset + length);
  }
  std::vector<std::size_t> windows;
  for (std::size_t w = 4; w <= 40; ++w) windows.push_back(w);
  for (std::size_t w : {64, 100, 1000, 10'000'000}) windows.push_back(w);
  for (std::size_t window : windows) {
    for (std::size_t piece : {1, 3, 7, 1 << 20}) {
      SCOPED_TRACE(label + ", window " + std::to_string(window) + ", piece " +
                   std::to_string(piece));
      const Outcome outcome = run(input, whole(window, piece));
      ASSERT_EQ(outcome.failure, "");
      ASSERT_EQ(outcome.outputs, expected);
      EXPECT_EQ(outcome.count, static_cast<std::int64_t>(images.size()));
      expectRecordsOfOutputs(input, outcome);
      for (const StreamRecord& r : outcome.records) {
        EXPECT_EQ(r.check.status, PngCheck::Status::kWhole);
      }
    }
  }
}

const Bytes& smallImage() {
  static const Bytes image = pngImage(2, 3, 8, 2);
  return image;
}

// Signatures whose chains share one tail of `tailChunks` empty chunks with no IEND: past its
// IHDR each has one chunk that reaches over the signatures after it, the i-th landing on the
// tail's i-th chunk (as bench/make_inputs.cc --chains makes them, larger). Every chain runs
// through the tail and breaks at its end. `tailAt` is where the tail starts.
Bytes sharedTail(int starts, int tailChunks, std::size_t* tailAt = nullptr) {
  const Bytes start = kSignature + pngChunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0});
  const Bytes empty = pngChunk("tEXt", {});
  const std::size_t tail = static_cast<std::size_t>(starts) * (start.size() + 8) + 4;
  Bytes out;
  out.reserve(tail + static_cast<std::size_t>(tailChunks) * empty.size());
  for (int i = 0; i < starts; ++i) {
    out.insert(out.end(), start.begin(), start.end());
    const std::size_t lands = tail + static_cast<std::size_t>(i % tailChunks) * empty.size();
    const auto length = static_cast<std::uint32_t>(lands - 4 - (out.size() + 8));
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(length >> shift));
    out.insert(out.end(), {'t', 'E', 'X', 't'});
  }
  out.insert(out.end(), 4, 0);
  for (int i = 0; i < tailChunks; ++i) out.insert(out.end(), empty.begin(), empty.end());
  if (tailAt != nullptr) *tailAt = tail;
  return out;
}

// The bytes of the input at or past `from` that the run read.
std::int64_t bytesReadFrom(const FakeFileLayer& files, std::size_t from) {
  std::int64_t read = 0;
  for (const std::string& call : files.inputCalls) {
    long long offset = 0;
    long long count = 0;
    if (std::sscanf(call.c_str(), "read @%lld %lld", &offset, &count) == 2 &&
        offset >= static_cast<long long>(from)) {
      read += count;
    }
  }
  return read;
}

struct Case {
  const char* name;
  Bytes input;
  std::vector<std::pair<std::int64_t, std::int64_t>> images;  // (offset, length)
};

const std::vector<Case>& wholeCases() {
  static const std::vector<Case> all = [] {
    const Bytes& img = smallImage();
    const auto n = static_cast<std::int64_t>(img.size());
    const Bytes inner = pngImage(1, 1, 1, 0);
    const auto m = static_cast<std::int64_t>(inner.size());
    Bytes cut(img.begin(), img.end() - 6);  // cut inside IEND's type
    Bytes pastEnd = img;
    pastEnd[33 + 2] = 0x7f;  // IDAT's length points far past the input
    // Over two landmark blocks of the walks' memo, so later walks end where earlier ones were.
    const Bytes shared = sharedTail(4, 250);
    const Bytes sharedEnded = shared + pngChunk("IEND", {});
    const Bytes ios = testing_support::iosPngImage(2, 1, {0x11223344, 0xffffffff});
    const auto k = static_cast<std::int64_t>(ios.size());
    Bytes iosCut(ios.begin(), ios.end() - 6);  // cut inside IEND's type
    std::vector<Case> c = {
        {"empty", {}, {}},
        {"an iOS image", ios, {{0, k}}},
        {"iOS and standard images back to back", img + ios + inner, {{0, n}, {n, k}, {n + k, m}}},
        {"a cut iOS image then a whole one", iosCut + ios, {{k - 6, k}}},
        {"a signature alone", kSignature, {}},
        {"one image", img, {{0, n}}},
        {"an image among bytes", text("abc") + img + text("def"), {{3, n}}},
        {"back to back", img + inner + img, {{0, n}, {n, m}, {n + m, n}}},
        {"a truncated start swallows nothing", text("\x89PNG\x03\x1a") + inner, {{6, m}}},
        {"a cut image then a whole one", cut + inner, {{n - 6, m}}},
        {"a length past the end of the input", pastEnd, {}},
        {"a length past the end, then an image", pastEnd + inner, {{n, m}}},
        {"an image inside a broken one's chunk",
         kSignature + pngChunk("IHDR", Bytes(13, 0)) + inner,
         {{8 + 25, m}}},
        {"an image inside a whole one's chunk is part of it",
         kSignature + pngChunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0}) +
             pngChunk("zzZz", inner) + pngChunk("IEND", {}),
         {{0, 33 + 12 + m + 12}}},
        {"bytes after IEND are not the image's", img + Bytes{0xae, 'B', '`', 0x82}, {{0, n}}},
        {"the default carve's stream: start marker, END",
         text("\x89PNG-----END\xae"
              "B`\x82"),
         {}},
        {"chains that share a tail without IEND, then an image",
         shared + inner,
         {{static_cast<std::int64_t>(shared.size()), m}}},
        {"chains that share a tail with IEND are one image",
         sharedEnded,
         {{0, static_cast<std::int64_t>(sharedEnded.size())}}},
    };
    return c;
  }();
  return all;
}

TEST(WholeImages, CasesGiveTheirImages) {
  for (const Case& c : wholeCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing_support::referenceWholeImages(c.input), c.images);
    const Outcome outcome = run(c.input, whole(16, 4));
    ASSERT_EQ(outcome.records.size(), c.images.size());
    for (std::size_t i = 0; i < c.images.size(); ++i) {
      EXPECT_EQ(outcome.records[i].offset, c.images[i].first);
      EXPECT_EQ(outcome.records[i].length, c.images[i].second);
    }
  }
}

TEST(WholeImages, CasesMatchTheReferenceOnEveryWindow) {
  for (const Case& c : wholeCases()) expectWholeImagesAsReference(c.input, c.name);
}

TEST(WholeImages, ImagesAtEveryOffsetMatchTheReference) {
  const Bytes filler(1, '.');
  for (std::size_t offset = 0; offset < 40; ++offset) {
    const Bytes input = Bytes(offset, '.') + smallImage() + filler + pngImage(1, 1, 1, 0);
    expectWholeImagesAsReference(input, "offset " + std::to_string(offset));
  }
}

// Pieces of images shuffled together: signatures, headers, whole chunks and whole images,
// so starts, breaks and real images come thick.
TEST(WholeImages, RandomPiecesMatchTheReference) {
  std::mt19937 random(20261217);
  const Bytes img = smallImage();
  const std::vector<Bytes> parts = {
      kSignature,
      img,
      pngImage(1, 1, 1, 0),
      pngChunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0}),
      pngChunk("IDAT", {1, 2, 3}),
      pngChunk("IEND", {}),
      Bytes(img.begin(), img.begin() + 20),
      Bytes{0x89, 'P', 'N', 'G'},
      Bytes{0, 0, 0, 0},
      Bytes{0xff, 0xff},
  };
  for (int round = 0; round < 150; ++round) {
    Bytes input;
    const int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) input = input + parts[random() % parts.size()];
    expectWholeImagesAsReference(input, "round " + std::to_string(round));
  }
}

// Chains that share a long tail: every walk but the first ends where an earlier one has been,
// so the carve reads the tail once, however many signatures lead into it (the time of this
// carve on larger inputs is measured by ./scripts/bench). A tail with more landmarks than the
// walks' memo holds (34 MiB of chunks) is carved right too.
TEST(WholeImages, ChainsSharingATailAreWalkedOnce) {
  std::size_t tailAt = 0;
  const Bytes input = sharedTail(200, 4000, &tailAt);
  FakeFileLayer files;
  files.files["in"] = input;
  RecordCollector host;
  // The tail lies past the first window: each walk reads it through the copy block.
  EXPECT_EQ(extract::scan(files, "in", "", host, whole(4096, 4096)), 0);
  const std::int64_t tailRead = bytesReadFrom(files, tailAt);
  const auto tail = static_cast<std::int64_t>(input.size() - tailAt);
  // Each later walk reads at most a block of the memo past where it lands, in pieces.
  EXPECT_LT(tailRead, tail + 200 * 2 * 4096);
  EXPECT_EQ(host.records.size(), 0u);

  const Bytes image = pngImage(1, 1, 1, 0);
  const Bytes longTail = sharedTail(300, (34 << 20) / 12) + image;
  const Outcome outcome = run(longTail, whole());
  ASSERT_EQ(outcome.records.size(), 1u);
  EXPECT_EQ(outcome.records[0].offset, static_cast<std::int64_t>(longTail.size() - image.size()));
}

// A host that stops once asked `stopAfter` times and keeps how far the run showed it had come
// when the first window's search ended.
class WalkWatcher final : public extract::ProgressHost {
 public:
  bool stopRequested() override { return ++asked > stopAfter; }
  void scanned(std::int64_t offset) override {
    if (shownAtFirstWindow < 0) shownAtFirstWindow = done();
    ProgressHost::scanned(offset);
  }
  void stopped(std::int64_t) override { wasStopped = true; }

  int stopAfter = 1 << 30;
  int asked = 0;
  std::int64_t shownAtFirstWindow = -1;
  bool wasStopped = false;
};

// A long walk shows how far it has come and asks for a stop every few thousand chunks, so a
// stop asked during it ends the run after a few thousand more chunks, not after the walk.
TEST(WholeImages, ALongWalkShowsAndStops) {
  std::size_t tailAt = 0;
  const Bytes input = sharedTail(50, 40'000, &tailAt);
  {
    FakeFileLayer files;
    files.files["in"] = input;
    WalkWatcher host;
    extract::scan(files, "in", "", host, whole(4096, 4096));
    EXPECT_GT(host.shownAtFirstWindow, static_cast<std::int64_t>(input.size()) / 2);
  }
  for (int stopAfter : {0, 3}) {
    SCOPED_TRACE("stop after " + std::to_string(stopAfter) + " questions");
    FakeFileLayer files;
    files.files["in"] = input;
    WalkWatcher host;
    host.stopAfter = stopAfter;
    extract::scan(files, "in", "", host, whole(4096, 4096));
    EXPECT_TRUE(host.wasStopped);
    EXPECT_EQ(host.asked, stopAfter + 1);
    // The reads of the tail after the stop was asked: those of a few thousand chunks.
    const std::int64_t tailRead = bytesReadFrom(files, tailAt);
    EXPECT_LE(tailRead, (stopAfter + 1) * (4096 * 12 + 2 * 4096));
  }
}

// The default carve's records: every stream, its place and the check of its bytes, on
// every window (the streams and files themselves are held to the reference in
// scanner_test.cc).
TEST(StreamRecords, DefaultCarveRecordsEveryStream) {
  const Bytes img = smallImage();
  Bytes truncated = text("\x89PNG\x03\x1a") + img;
  const Bytes input = text("xy") + img + truncated +
                      text(
                          "\x89PNG---END\xae"
                          "B`\x82z");
  for (std::size_t window : {4, 5, 9, 16, 33, 64, 1000}) {
    SCOPED_TRACE("window " + std::to_string(window));
    ScanOptions options;
    options.sizes = {window, 5};
    const Outcome outcome = run(input, options);
    EXPECT_EQ(outcome.outputs, testing_support::referenceScan(input, options.sizes).outputs);
    expectRecordsOfOutputs(input, outcome);
    ASSERT_EQ(outcome.records.size(), 3u);
    EXPECT_EQ(outcome.records[0].check.status, PngCheck::Status::kWhole);
    EXPECT_EQ(outcome.records[1].check.breakReason, "bad signature");
    EXPECT_EQ(outcome.records[1].check.innerSignature, outcome.records[1].offset + 6);
    EXPECT_EQ(outcome.records[2].check.breakReason, "bad signature");
  }
}

// An image in Apple's iOS form is a whole one of its own kind in either carve.
TEST(StreamRecords, IosImagesAreWholeInBothCarves) {
  const Bytes ios = testing_support::iosPngImage(3, 2, std::vector<std::uint32_t>(6, 0x80402010));
  const Bytes input = text("ab") + ios + smallImage();
  for (const bool wholeImages : {false, true}) {
    SCOPED_TRACE(wholeImages ? "whole images" : "default carve");
    ScanOptions options;
    options.wholeImages = wholeImages;
    const Outcome outcome = run(input, options);
    expectRecordsOfOutputs(input, outcome);
    ASSERT_EQ(outcome.records.size(), 2u);
    EXPECT_EQ(outcome.outputs.at(outcome.records[0].name), ios);
    EXPECT_EQ(extract::statusText(outcome.records[0].check), "whole (iOS)");
    EXPECT_EQ(outcome.records[0].check.width, 3u);
    EXPECT_EQ(outcome.records[0].check.height, 2u);
    EXPECT_EQ(extract::statusText(outcome.records[1].check), "whole");
  }
}

// A listing writes nothing and names the files as they would be.
TEST(StreamRecords, ListingWritesNothing) {
  const Bytes input = smallImage() + text("..") + smallImage();
  for (bool wholeImages : {false, true}) {
    ScanOptions options;
    options.writeFiles = false;
    options.wholeImages = wholeImages;
    options.sizes = {16, 4};
    const Outcome outcome = run(input, options);
    EXPECT_TRUE(outcome.outputs.empty());
    for (const auto& call : outcome.calls)
      EXPECT_EQ(call.rfind("createTemporary", 0), std::string::npos);
    ASSERT_EQ(outcome.records.size(), 2u);
    EXPECT_EQ(outcome.count, 2);
    EXPECT_EQ(outcome.records[1].name, "000002.png");
    EXPECT_EQ(outcome.records[1].offset, static_cast<std::int64_t>(smallImage().size() + 2));
  }
}

// Filters and duplicates, in both carves: which streams are kept (consecutive numbers) and
// why each other is dropped.
TEST(StreamRecords, FiltersAndDuplicatesDropStreams) {
  const Bytes wide = pngImage(40, 2, 8, 0);
  const Bytes tall = pngImage(2, 40, 8, 0);
  const Bytes big = pngImage(40, 40, 8, 0, Bytes(100, 7));
  const Bytes otherBig = pngImage(40, 40, 8, 0, Bytes(100, 8));  // same length, other bytes
  const Bytes input = wide + tall + big + wide + otherBig + big;
  struct Row {
    const char* name;
    std::uint32_t minWidth, minHeight;
    std::int64_t minBytes;
    bool duplicates;
    std::vector<std::string> skipped;  // per stream: "" when kept
  };
  const std::string bigBytes = std::to_string(big.size());
  const Row rows[] = {
      {"none", 0, 0, 0, false, {"", "", "", "", "", ""}},
      {"min width", 10, 0, 0, false, {"", "narrower than 10 pixels", "", "", "", ""}},
      {"min height",
       0,
       10,
       0,
       false,
       {"lower than 10 pixels", "", "", "lower than 10 pixels", "", ""}},
      {"min bytes",
       0,
       0,
       static_cast<std::int64_t>(big.size()),
       false,
       {"shorter than " + bigBytes + " bytes", "shorter than " + bigBytes + " bytes", "",
        "shorter than " + bigBytes + " bytes", "", ""}},
      {"duplicates", 0, 0, 0, true, {"", "", "", "same as 000001.png", "", "same as 000003.png"}},
      {"min width and duplicates",
       10,
       0,
       0,
       true,
       {"", "narrower than 10 pixels", "", "same as 000001.png", "", "same as 000002.png"}},
  };
  for (const Row& row : rows) {
    for (bool wholeImages : {false, true}) {
      for (std::size_t window : {16, 1000}) {
        SCOPED_TRACE(std::string(row.name) + (wholeImages ? ", whole images" : "") + ", window " +
                     std::to_string(window));
        ScanOptions options;
        options.wholeImages = wholeImages;
        options.sizes = {window, 7};
        options.minWidth = row.minWidth;
        options.minHeight = row.minHeight;
        options.minBytes = row.minBytes;
        options.skipDuplicates = row.duplicates;
        const Outcome outcome = run(input, options);
        ASSERT_EQ(outcome.failure, "");
        ASSERT_EQ(outcome.records.size(), row.skipped.size());
        std::int64_t number = 0;
        for (std::size_t i = 0; i < row.skipped.size(); ++i) {
          const StreamRecord& r = outcome.records[i];
          EXPECT_EQ(r.skipped, row.skipped[i]) << i;
          if (row.skipped[i].empty()) {
            EXPECT_EQ(r.number, ++number);
            EXPECT_EQ(outcome.outputs.at(r.name),
                      Bytes(input.begin() + r.offset, input.begin() + r.offset + r.length));
          } else {
            EXPECT_EQ(r.number, 0);
          }
        }
        EXPECT_EQ(outcome.count, number);
        EXPECT_EQ(outcome.outputs.size(), static_cast<std::size_t>(number));
        EXPECT_EQ(outcome.found.size(), static_cast<std::size_t>(number));
      }
    }
  }
}

// Two streams of one length whose bytes differ by a multiple of the CRC's polynomial have
// the same CRC-32, which is how easily a CRC is forged: the digest tells them apart, and only
// the true copy is dropped.
TEST(StreamRecords, DuplicatesAreComparedNotOnlyHashed) {
  const Bytes a = text("\x89PNG") + Bytes(20, 'x') +
                  text(
                      "END\xae"
                      "crc");
  Bytes b = a;
  const std::uint8_t polynomial[5] = {0x01, 0x96, 0x30, 0x07, 0x77};
  for (int i = 0; i < 5; ++i) b[6 + i] ^= polynomial[i];
  ASSERT_NE(a, b);
  ASSERT_EQ(extract::crc32(0, a.data(), a.size()), extract::crc32(0, b.data(), b.size()));
  const Bytes input = a + b + a + b;
  for (std::size_t window : {8, 16, 40, 1000}) {
    SCOPED_TRACE("window " + std::to_string(window));
    ScanOptions options;
    options.skipDuplicates = true;
    options.sizes = {window, 3};
    const Outcome outcome = run(input, options);
    ASSERT_EQ(outcome.records.size(), 4u);
    EXPECT_EQ(outcome.records[0].skipped, "");
    EXPECT_EQ(outcome.records[1].skipped, "");
    EXPECT_EQ(outcome.records[2].skipped, "same as 000001.png");
    EXPECT_EQ(outcome.records[3].skipped, "same as 000002.png");
    EXPECT_EQ(outcome.outputs.at("000002.png"), b);
  }
}

// A stream is the same as a kept one by the bytes that were copied, not by the input read
// again: here, once the first stream is written, its place in the input is given the bytes of
// the second (of the same length and CRC-32), which is still not the same as the first.
TEST(StreamRecords, DuplicatesAreTheBytesCopied) {
  const Bytes a = text("\x89PNG") + Bytes(20, 'x') +
                  text(
                      "END\xae"
                      "crc");
  Bytes b = a;
  const std::uint8_t polynomial[5] = {0x01, 0x96, 0x30, 0x07, 0x77};
  for (int i = 0; i < 5; ++i) b[6 + i] ^= polynomial[i];
  ASSERT_EQ(extract::crc32(0, a.data(), a.size()), extract::crc32(0, b.data(), b.size()));

  class Rewriter final : public extract::ScanHost {
   public:
    Rewriter(FakeFileLayer& files, const Bytes& b) : files_(files), b_(b) {}
    void sizeKnown(std::int64_t) override {}
    void countReset() override {}
    void streamFound(std::int64_t) override {}
    void streamWritten(std::int64_t) override {
      std::lock_guard guard(files_.lock);
      Bytes& input = files_.files["in"];
      if (++written == 1) std::copy(b_.begin(), b_.end(), input.begin());
    }
    void streamRecorded(const StreamRecord& record) override { records.push_back(record); }
    void finished(std::int64_t) override {}
    int written = 0;
    std::vector<StreamRecord> records;

   private:
    FakeFileLayer& files_;
    const Bytes& b_;
  };
  FakeFileLayer files;
  files.files["in"] = a + b;
  Rewriter host(files, b);
  ScanOptions options;
  options.skipDuplicates = true;
  options.sizes = {16, 3};  // the first stream is long out of the window when the second comes
  EXPECT_EQ(extract::scan(files, "in", "", host, options), 2);
  ASSERT_EQ(host.records.size(), 2u);
  EXPECT_EQ(host.records[1].skipped, "");
  EXPECT_EQ(files.files.at("000001.png"), a);
  EXPECT_EQ(files.files.at("000002.png"), b);
}

// The table holds KeptStreams::kMost streams; past them the run says once, as a notice, that
// duplicates are no longer looked for, and keeps every stream after.
TEST(StreamRecords, DuplicatesPastTheTableAreKeptAndSaid) {
  const auto stream = [](std::int64_t i) {
    Bytes one = text("\x89PNG");
    for (int k = 0; k < 5; ++k, i /= 64) one.push_back(static_cast<std::uint8_t>('0' + i % 64));
    return one + text(
                     "END\xae"
                     "crc");
  };
  const std::int64_t most = extract::KeptStreams::kMost;
  Bytes input;
  input.reserve(static_cast<std::size_t>(most + 3) * 16);
  for (std::int64_t i = 0; i < most; ++i) {
    const Bytes one = stream(i);
    input.insert(input.end(), one.begin(), one.end());
  }
  // The first stream past the table, the same again, and the same as the first stream.
  const Bytes again = stream(most) + stream(most) + stream(0);

  class Counter final : public extract::ScanHost {
   public:
    void sizeKnown(std::int64_t) override {}
    void countReset() override {}
    void streamFound(std::int64_t) override {}
    void streamWritten(std::int64_t) override {}
    void streamRecorded(const StreamRecord& record) override {
      if (!record.skipped.empty()) skipped.push_back(record.number);
    }
    void notice(const std::string& text) override { notices.push_back(text); }
    void finished(std::int64_t) override {}
    std::vector<std::int64_t> skipped;
    std::vector<std::string> notices;
  };
  for (const bool past : {false, true}) {
    SCOPED_TRACE(past ? "past the table" : "within it");
    FakeFileLayer files;
    files.files["in"] = input + (past ? again : stream(0));
    Counter host;
    ScanOptions options;
    options.skipDuplicates = true;
    options.writeFiles = false;
    const std::int64_t count = extract::scan(files, "in", "", host, options);
    if (past) {
      EXPECT_EQ(count, most + 3);
      EXPECT_TRUE(host.skipped.empty());
      EXPECT_EQ(host.notices,
                std::vector<std::string>{"Duplicates are no longer looked for: " +
                                         std::to_string(most) + " images are remembered at most."});
    } else {
      EXPECT_EQ(count, most);
      EXPECT_EQ(host.skipped.size(), 1u);
      EXPECT_TRUE(host.notices.empty());
    }
  }
}

}  // namespace
