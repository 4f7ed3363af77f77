// The records a run gives, the chunk-walking carve (--whole-images) against the plain
// reference carve at every window edge, the filters, the duplicates and the listing.
#include <gtest/gtest.h>

#include <random>

#include "extract/failure.h"
#include "extract/naming.h"
#include "extract/png_check.h"
#include "extract/scanner.h"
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
         std::to_string(c.height) + " crc " + std::to_string(c.crcMismatches);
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
    std::vector<Case> c = {
        {"empty", {}, {}},
        {"a signature alone", kSignature, {}},
        {"one image", img, {{0, n}}},
        {"an image among bytes", text("abc") + img + text("def"), {{3, n}}},
        {"back to back", img + inner + img, {{0, n}, {n, m}, {n + m, n}}},
        {"a truncated start swallows nothing", text("\x89PNG\x03\x1a") + inner, {{6, m}}},
        {"a cut image then a whole one", cut + inner, {{n - 6, m}}},
        {"a length past the end of the input", pastEnd, {}},
        {"a length past the end, then an image", pastEnd + inner, {{n, m}}},
        {"an image inside a broken one's chunk",
         kSignature + pngChunk("IHDR", Bytes(13, 0)) + inner, {{8 + 25, m}}},
        {"an image inside a whole one's chunk is part of it",
         kSignature + pngChunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0}) +
             pngChunk("zzZz", inner) + pngChunk("IEND", {}),
         {{0, 33 + 12 + m + 12}}},
        {"bytes after IEND are not the image's", img + Bytes{0xae, 'B', '`', 0x82}, {{0, n}}},
        {"the default carve's stream: start marker, END", text("\x89PNG-----END\xae" "B`\x82"), {}},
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

// The default carve's records: every stream, its place and the check of its bytes, on
// every window (the streams and files themselves are held to the reference in
// scanner_test.cc).
TEST(StreamRecords, DefaultCarveRecordsEveryStream) {
  const Bytes img = smallImage();
  Bytes truncated = text("\x89PNG\x03\x1a") + img;
  const Bytes input = text("xy") + img + truncated + text("\x89PNG---END\xae" "B`\x82z");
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
    for (const auto& call : outcome.calls) EXPECT_EQ(call.rfind("createTemporary", 0), std::string::npos);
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
      {"min width", 10, 0, 0, false,
       {"", "narrower than 10 pixels", "", "", "", ""}},
      {"min height", 0, 10, 0, false,
       {"lower than 10 pixels", "", "", "lower than 10 pixels", "", ""}},
      {"min bytes", 0, 0, static_cast<std::int64_t>(big.size()), false,
       {"shorter than " + bigBytes + " bytes", "shorter than " + bigBytes + " bytes", "",
        "shorter than " + bigBytes + " bytes", "", ""}},
      {"duplicates", 0, 0, 0, true, {"", "", "", "same as 000001.png", "", "same as 000003.png"}},
      {"min width and duplicates", 10, 0, 0, true,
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
// the same CRC-32, so they look alike to the hash: only the comparison of their bytes tells
// them apart, and only the true copy is dropped.
TEST(StreamRecords, DuplicatesAreComparedNotOnlyHashed) {
  const Bytes a = text("\x89PNG") + Bytes(20, 'x') + text("END\xae" "crc");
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

}  // namespace
