// Looking inside compressed data where an entry is compressed as a run of separate streams
// of 64 KiB (Unreal's .pak files and others): an image that runs off the end of one stream
// goes on in the stream of its kind right after it, with or without padding to 16 bytes,
// by either carve, also across a window's end and inside another stream; "found in" names
// the streams. A piece missing or corrupt, streams of other kinds, zip entries and streams
// that end with their images are not joined.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "deflated.h"
#include "extract/failure.h"
#include "extract/scanner.h"
#include "fake_file_layer.h"
#include "record_collector.h"
#include "reference_png.h"
#include "stream_frames.h"

namespace {

using extract::PngCheck;
using extract::ScanOptions;
using extract::StreamRecord;
using testing_support::Bytes;
using testing_support::compressed;
using testing_support::FakeFileLayer;
using testing_support::pngImage;
using testing_support::operator+;

constexpr std::size_t kPiece = 64 * 1024;

// An image of about `size` bytes whose IDAT is stored zlib of bytes of four bits each: a
// compressor shrinks it, so that its bytes never lie in the input as they are.
Bytes bigImage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes rows(size);
  for (auto& b : rows) b = static_cast<std::uint8_t>(random() & 15);
  return pngImage(static_cast<std::uint32_t>(size / 100), 100, 8, 0, compressed(rows, 15, 0));
}

std::vector<Bytes> piecesOf(const Bytes& data) {
  std::vector<Bytes> out;
  for (std::size_t at = 0; at < data.size(); at += kPiece) {
    const std::size_t end = std::min(data.size(), at + kPiece);
    out.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

using Encode = std::function<Bytes(const Bytes&)>;
Bytes zlibOf(const Bytes& data) { return compressed(data); }

enum class Padding { kNone, kFromFile, kFromStream };

// Each of `pieces` encoded as a stream of its own, one after another, after `lead` bytes of
// filler; padded with zero bytes as `padding` says. `starts` gets each stream's offset.
Bytes chainOf(const std::vector<Bytes>& pieces, const Encode& encode, Padding padding,
              std::size_t lead, std::vector<std::int64_t>& starts) {
  Bytes out(lead, '.');
  starts.clear();
  for (const Bytes& piece : pieces) {
    starts.push_back(static_cast<std::int64_t>(out.size()));
    const std::size_t start = out.size();
    out = out + encode(piece);
    const std::size_t from = padding == Padding::kFromFile ? 0 : start;
    if (padding != Padding::kNone) {
      while ((out.size() - from) % 16 != 0) out.push_back(0);
    }
  }
  return out;
}

std::string hex(std::int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// "found in" of the streams first .. last of `starts`.
std::string streamsName(const std::string& kind, const std::vector<std::int64_t>& starts,
                        std::size_t first, std::size_t last) {
  std::string text = kind + " at " + hex(starts[first]);
  if (last == first + 1) text += " + " + kind + " at " + hex(starts[last]);
  if (last > first + 1) {
    text += " to " + hex(starts[last]) + " (" + std::to_string(last - first + 1) + " streams)";
  }
  return text;
}

struct Outcome {
  std::map<std::string, Bytes> outputs;
  std::vector<StreamRecord> records;  // of images found inside streams
  int filesOpen = 0;
};

Outcome run(const Bytes& input, bool wholeImages, std::size_t window = 10'000'000,
            std::size_t readers = 0) {
  FakeFileLayer files;
  files.files["in"] = input;
  testing_support::RecordCollector host;
  ScanOptions options;
  options.sizes = {window, std::min<std::size_t>(window, 1 << 20), readers};
  options.lookInside = true;
  options.wholeImages = wholeImages;
  extract::scan(files, "in", "", host, options);
  Outcome outcome;
  outcome.filesOpen = files.filesOpen;
  files.files.erase("in");
  outcome.outputs = files.files;
  for (const StreamRecord& record : host.records) {
    if (!record.foundIn.empty()) outcome.records.push_back(record);
  }
  return outcome;
}

const char* carveName(bool whole) { return whole ? "whole images" : "default carve"; }

// Two images cut into pieces of 64 KiB, each piece a zlib stream: the first image runs
// through two streams, the second, which begins in the second stream, through four. Each
// comes out whole and once (the second stream is not opened again on its own), found in its
// streams, at its offset in the first of them: without padding and with padding to 16
// bytes counted either way, across window ends, and in a chain inside a gzip member.
TEST(JoinedStreams, AnImageRunsOnIntoTheStreamsRightAfterItsOwn) {
  const Bytes a = bigImage(100'000, 1);
  const Bytes b = bigImage(200'000, 2);
  const std::vector<Bytes> pieces = piecesOf(a + b);
  ASSERT_EQ(pieces.size(), 5u);
  struct Case {
    Padding padding;
    std::size_t lead;
    std::size_t window;
    bool nested;
  };
  const Case cases[] = {
      {Padding::kNone, 0, 10'000'000, false},
      {Padding::kFromFile, 0x1003, 10'000'000, false},
      {Padding::kFromStream, 0x1003, 10'000'000, false},
      {Padding::kNone, 0x1003, 70'000, false},
      {Padding::kFromFile, 0x1003, 70'000, false},
      {Padding::kNone, 0x10, 10'000'000, true},
      {Padding::kFromFile, 0x10, 10'000'000, true},
  };
  for (const Case& c : cases) {
    std::vector<std::int64_t> starts;
    const Bytes chain = chainOf(pieces, zlibOf, c.padding, c.lead, starts);
    const Bytes input = c.nested ? compressed(chain, 31) : chain;
    const std::string outer = c.nested ? " > gzip at 0x0" : "";
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(std::string(carveName(whole)) + ", padding " +
                   std::to_string(static_cast<int>(c.padding)) + ", window " +
                   std::to_string(c.window) + (c.nested ? ", nested" : ""));
      const Outcome outcome = run(input, whole, c.window);
      ASSERT_EQ(outcome.records.size(), 2u);
      const StreamRecord& first = outcome.records[0];
      const StreamRecord& second = outcome.records[1];
      EXPECT_EQ(first.foundIn, streamsName("zlib", starts, 0, 1) + outer);
      EXPECT_EQ(first.offset, 0);
      EXPECT_EQ(second.foundIn, streamsName("zlib", starts, 1, 4) + outer);
      EXPECT_EQ(second.offset, static_cast<std::int64_t>(a.size() - kPiece));
      for (const StreamRecord* r : {&first, &second}) {
        EXPECT_EQ(r->check.status, PngCheck::Status::kWhole);
      }
      EXPECT_EQ(outcome.outputs.at(first.name), a);
      EXPECT_EQ(outcome.outputs.at(second.name), b);
      EXPECT_EQ(outcome.outputs.size(), 2u);
      EXPECT_EQ(outcome.filesOpen, 0);
    }
  }
}

// Every kind that may join does (a file of several gzip members, as `gzip -d` reads it,
// zstd and LZ4 frames, xz streams), and only with its own kind: a stream of another kind
// right after it, or the next of a zip's entries (separate files), is not joined, and the
// image cut by its stream's end is dropped.
TEST(JoinedStreams, StreamsOfOneKindJoinAndOthersAndZipEntriesDoNot) {
  const Bytes image = bigImage(200'000, 3);
  const std::vector<Bytes> pieces = piecesOf(image);
  ASSERT_EQ(pieces.size(), 4u);
  const std::map<std::string, Encode> kinds = {
      {"zlib", zlibOf},
      {"gzip", [](const Bytes& d) { return compressed(d, 31); }},
      {"zstd", [](const Bytes& d) { return testing_support::zstdRaw(d, 17); }},
      {"lz4", [](const Bytes& d) { return testing_support::lz4Raw(d); }},
      {"xz", [](const Bytes& d) { return testing_support::xzStored(d, 16); }},
  };
  for (const auto& [name, encode] : kinds) {
    for (const Padding padding : {Padding::kNone, Padding::kFromFile}) {
      std::vector<std::int64_t> starts;
      const Bytes input = chainOf(pieces, encode, padding, 0x20, starts);
      for (const bool whole : {false, true}) {
        SCOPED_TRACE(name + ", " + carveName(whole));
        const Outcome outcome = run(input, whole);
        // Stored frames hold the image's bytes as they are, which the raw scan finds
        // (broken by the frames' headers) beside it.
        ASSERT_EQ(outcome.records.size(), 1u);
        EXPECT_EQ(outcome.records[0].foundIn, streamsName(name, starts, 0, 3));
        EXPECT_EQ(outcome.outputs.at(outcome.records[0].name), image);
      }
    }
  }
  const std::vector<std::pair<std::string, std::string>> mixed = {
      {"zlib", "gzip"}, {"gzip", "zlib"}, {"zlib", "xz"}, {"zstd", "lz4"}, {"lz4", "zlib"}};
  const Bytes head(image.begin(), image.begin() + 100'000);
  const Bytes tail(image.begin() + 100'000, image.end());
  for (const auto& [one, other] : mixed) {
    const Bytes input = kinds.at(one)(head) + kinds.at(other)(tail);
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(one + " then " + other + ", " + carveName(whole));
      EXPECT_TRUE(run(input, whole).records.empty());
    }
  }
  const Bytes zip = testing_support::zipOf({{"a.bin", head}, {"b.bin", tail}});
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(std::string("zip, ") + carveName(whole));
    const Outcome outcome = run(zip, whole);
    EXPECT_TRUE(outcome.records.empty());
    EXPECT_TRUE(outcome.outputs.empty());
  }
}

// A chain with a piece missing is joined as it lies (nothing tells the pieces apart): the
// default carve keeps what lies from the start marker to the end marker, broken, and the
// whole-image carve drops it. A corrupt piece ends the chain: the image is dropped by
// either carve, and the pieces after it are not joined to anything.
TEST(JoinedStreams, AChainWithAPieceMissingOrCorruptGivesNoWholeImage) {
  const Bytes image = bigImage(200'000, 4);
  std::vector<Bytes> pieces = piecesOf(image);
  ASSERT_EQ(pieces.size(), 4u);
  std::vector<std::int64_t> starts;
  std::vector<Bytes> missing = pieces;
  missing.erase(missing.begin() + 1);
  const Bytes withoutOne = chainOf(missing, zlibOf, Padding::kFromFile, 0, starts);
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(std::string("missing, ") + carveName(whole));
    const Outcome outcome = run(withoutOne, whole);
    if (whole) {
      EXPECT_TRUE(outcome.records.empty());
      EXPECT_TRUE(outcome.outputs.empty());
    } else {
      ASSERT_EQ(outcome.records.size(), 1u);
      EXPECT_EQ(outcome.records[0].check.status, PngCheck::Status::kBroken);
      EXPECT_EQ(outcome.records[0].foundIn, streamsName("zlib", starts, 0, 2));
      EXPECT_EQ(outcome.outputs.at(outcome.records[0].name), missing[0] + missing[1] + missing[2]);
    }
    EXPECT_EQ(outcome.filesOpen, 0);
  }
  const Encode corruptSecond = [&, n = 0](const Bytes& piece) mutable {
    Bytes out = compressed(piece);
    if (n++ == 1) out[out.size() / 2] ^= 0x5a;
    return out;
  };
  const Bytes corrupt = chainOf(pieces, corruptSecond, Padding::kNone, 0, starts);
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(std::string("corrupt, ") + carveName(whole));
    const Outcome outcome = run(corrupt, whole);
    EXPECT_TRUE(outcome.records.empty());
    EXPECT_TRUE(outcome.outputs.empty());
    EXPECT_EQ(outcome.filesOpen, 0);
  }
}

// The bytes after a stream's end come in pieces wherever the window ends (and an empty
// stream in the chain ends inside the bytes looked at): the image is joined all the same.
TEST(JoinedStreams, AJoinIsFoundWhereverTheBytesAfterAStreamAreCut) {
  const Bytes image = bigImage(3000, 7);
  std::vector<Bytes> pieces;
  for (std::size_t at = 0; at < image.size(); at += 1000) {
    pieces.emplace_back(
        image.begin() + static_cast<std::ptrdiff_t>(at),
        image.begin() + static_cast<std::ptrdiff_t>(std::min(image.size(), at + 1000)));
  }
  pieces.insert(pieces.begin() + 1, Bytes{});
  for (const Padding padding : {Padding::kNone, Padding::kFromFile, Padding::kFromStream}) {
    std::vector<std::int64_t> starts;
    const Bytes input = chainOf(pieces, zlibOf, padding, 3, starts);
    // Windows that end from a little before each stream's start to its header's end and
    // the most padding after it.
    std::vector<std::size_t> windows;
    for (const std::int64_t start : starts) {
      for (std::int64_t end = start - 16; end <= start + 26; ++end) {
        if (end >= 16) windows.push_back(static_cast<std::size_t>(end));
      }
    }
    for (const std::size_t window : windows) {
      for (const bool whole : {false, true}) {
        SCOPED_TRACE(std::string(carveName(whole)) + ", padding " +
                     std::to_string(static_cast<int>(padding)) + ", window " +
                     std::to_string(window));
        const Outcome outcome = run(input, whole, window, 1);
        ASSERT_EQ(outcome.records.size(), 1u);
        EXPECT_EQ(outcome.records[0].foundIn, streamsName("zlib", starts, 0, pieces.size() - 1));
        EXPECT_EQ(outcome.outputs.at(outcome.records[0].name), image);
      }
    }
  }
}

// A stream that ends with an image's first bytes (the start marker, or the signature that the
// whole-image carve looks for, cut) is joined to the next as well, also through an empty
// stream between: the image is found in the stream it begins in, at its offset there.
TEST(JoinedStreams, AnImageWhoseFirstBytesEndAStreamIsJoined) {
  const Bytes image = bigImage(3000, 8);
  const Bytes data = Bytes(1000, '.') + image;
  for (std::size_t cut = 1; cut <= 8; ++cut) {
    for (const bool empty : {false, true}) {
      std::vector<Bytes> pieces = {Bytes(data.begin(), data.begin() + 1000 + cut),
                                   Bytes(data.begin() + 1000 + cut, data.end())};
      if (empty) pieces.insert(pieces.begin() + 1, Bytes{});
      std::vector<std::int64_t> starts;
      const Bytes input = chainOf(pieces, zlibOf, Padding::kNone, 0, starts);
      for (const bool whole : {false, true}) {
        SCOPED_TRACE(std::string(carveName(whole)) + ", " + std::to_string(cut) +
                     " bytes in the first stream" + (empty ? ", an empty one after it" : ""));
        const Outcome outcome = run(input, whole);
        ASSERT_EQ(outcome.records.size(), 1u);
        EXPECT_EQ(outcome.records[0].foundIn, streamsName("zlib", starts, 0, pieces.size() - 1));
        EXPECT_EQ(outcome.records[0].offset, 1000);
        EXPECT_EQ(outcome.outputs.at(outcome.records[0].name), image);
      }
    }
  }
}

// Streams that end where their images end need no join: each image is found in its own
// stream, as without joins; and a stream of the kind right after one that ended with its
// image is opened on its own.
TEST(JoinedStreams, StreamsThatEndWithTheirImagesAreEachTheirOwn) {
  const Bytes a = bigImage(100'000, 5);
  const Bytes b = bigImage(30'000, 6);
  for (const Padding padding : {Padding::kNone, Padding::kFromFile}) {
    std::vector<std::int64_t> starts;
    const Bytes input = chainOf({a, b}, zlibOf, padding, 0, starts);
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(carveName(whole));
      const Outcome outcome = run(input, whole);
      ASSERT_EQ(outcome.records.size(), 2u);
      EXPECT_EQ(outcome.records[0].foundIn, "zlib at 0x0");
      EXPECT_EQ(outcome.records[1].foundIn, "zlib at " + hex(starts[1]));
      EXPECT_EQ(outcome.outputs.at(outcome.records[0].name), a);
      EXPECT_EQ(outcome.outputs.at(outcome.records[1].name), b);
    }
  }
}

}  // namespace
