// Repairing scrambled and damaged headers (ScanOptions::repairHeaders): which starts are
// repaired, what their files hold, their records and numbers, at every window edge and in
// both carves.
#include "extract/repaired_headers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "extract/failure.h"
#include "extract/scanner.h"
#include "extract/stream_listing.h"
#include "fake_file_layer.h"
#include "record_collector.h"
#include "reference_png.h"

namespace {

using extract::ScanOptions;
using testing_support::Bytes;
using testing_support::FakeFileLayer;
using testing_support::pngImage;
using testing_support::RecordCollector;

using testing_support::operator+;
using testing_support::text;

// A whole image of 3 x 2 pixels, RGBA.
const Bytes& image() {
  static const Bytes png = pngImage(3, 2, 8, 6);
  return png;
}

// `bytes` with the byte at `at` XORed with `with`.
Bytes flipped(Bytes bytes, std::size_t at, std::uint8_t with = 0xff) {
  bytes[at] ^= with;
  return bytes;
}

// The image with its first `count` bytes zeroed.
Bytes zeroed(std::size_t count) {
  Bytes bytes = image();
  std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count), 0);
  return bytes;
}

// An RPG Maker MV file (.rpgmvp): its 16-byte header, then the image with its first 16 bytes
// XORed with a key.
Bytes rpgmv(const Bytes& png = image()) {
  const Bytes header = text("RPGMV") + Bytes{0, 0, 0, 0, 3, 1, 0, 0, 0, 0, 0};
  static const Bytes key = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                            0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
  Bytes scrambled = png;
  for (std::size_t i = 0; i < key.size(); ++i) scrambled[i] ^= key[i];
  return header + scrambled;
}

struct Found {
  std::int64_t offset;
  Bytes bytes;
  std::string status;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << "{" << f.offset << ", " << f.bytes.size() << " bytes, " << f.status << "}";
}

// The files a run writes, in number order, with where each lay and its status; every
// record must be its file's.
std::vector<Found> run(const Bytes& input, ScanOptions options) {
  FakeFileLayer files;
  files.files["in"] = input;
  RecordCollector host;
  const std::int64_t count = extract::scan(files, "in", "", host, options);
  EXPECT_EQ(files.filesOpen, 0);
  std::vector<Found> found;
  for (const extract::StreamRecord& record : host.records) {
    EXPECT_EQ(record.number, static_cast<std::int64_t>(found.size()) + 1);
    const Bytes& bytes = files.files[record.name];
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), record.length);
    found.push_back({record.offset, bytes, extract::statusText(record.check)});
  }
  EXPECT_EQ(count, static_cast<std::int64_t>(found.size()));
  EXPECT_EQ(files.files.size(), found.size() + 1);
  return found;
}

ScanOptions options(bool repair, bool whole, std::size_t window = 10'000'000,
                    std::size_t piece = 1 << 20) {
  ScanOptions o;
  o.repairHeaders = repair;
  o.wholeImages = whole;
  o.sizes = {window, piece};
  return o;
}

struct Case {
  const char* name;
  Bytes input;
  // With the option on, the same in both carves.
  std::vector<Found> repaired;
};

std::vector<Case> cases() {
  const Bytes& png = image();
  const auto standard = [](std::int64_t offset) {
    return Found{offset, image(), "repaired header"};
  };
  Bytes withoutIend(image().begin(), image().end() - 12);
  std::fill(withoutIend.begin(), withoutIend.begin() + 8, 0);
  return {
      {"an RPG Maker MV file", rpgmv(), {standard(16)}},
      {"a zeroed signature among other bytes",
       text("junk") + zeroed(8) + text("tail"),
       {standard(4)}},
      {"a zeroed signature at the input's start", zeroed(8), {standard(0)}},
      {"a damaged IHDR length", text("ab") + flipped(png, 11, 0x01) + text("cd"), {standard(2)}},
      {"all of the 16 bytes but IHDR's type gone", text("x") + zeroed(12), {standard(1)}},
      {"a bad IHDR CRC", text("junk") + flipped(zeroed(8), 29), {}},
      {"a bad IHDR CRC in an RPG Maker file", flipped(rpgmv(), 16 + 30), {}},
      {"an IHDR that does not chain to IEND", text("junk") + withoutIend, {}},
      {"a normal PNG", text("ab") + png + text("cd"), {{2, png, "whole"}}},
      {"an iOS image's IHDR behind its CgBI chunk",
       testing_support::iosPngImage(1, 1, {0x11223344}),
       {{0, testing_support::iosPngImage(1, 1, {0x11223344}), "whole (iOS)"}}},
      {"in file order among plain images",
       png + rpgmv() + text("--") + zeroed(8) + png,
       {{0, png, "whole"},
        standard(static_cast<std::int64_t>(png.size()) + 16),
        standard(static_cast<std::int64_t>(png.size() + rpgmv().size()) + 2),
        {static_cast<std::int64_t>(2 * png.size() + rpgmv().size()) + 2, png, "whole"}}},
  };
}

TEST(RepairedHeaders, CasesGiveTheirImagesInBothCarves) {
  for (const Case& c : cases()) {
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (whole ? ", whole images" : ", default carve"));
      EXPECT_EQ(run(c.input, options(true, whole)), c.repaired);
    }
  }
}

// Every window and piece size puts the markers and the bytes around them across the
// window's edges and the pieces' seams.
TEST(RepairedHeaders, CasesGiveTheirImagesAtEveryWindowEdge) {
  for (const Case& c : cases()) {
    for (const std::size_t window : {4u, 5u, 7u, 13u, 16u, 29u, 33u, 41u, 64u}) {
      for (const std::size_t piece : {1u, 3u, 16u}) {
        for (const bool whole : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + (whole ? ", whole images" : "") + ", window " +
                       std::to_string(window) + ", piece " + std::to_string(piece));
          EXPECT_EQ(run(c.input, options(true, whole, window, piece)), c.repaired);
        }
      }
    }
  }
}

// Off, a run is as it always was: nothing is repaired, and the damaged stream the default
// carve finds comes out as it lies.
TEST(RepairedHeaders, OffFindsNothingNew) {
  const Bytes& png = image();
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    for (const bool whole : {false, true}) {
      for (const Found& found : run(c.input, options(false, whole))) {
        EXPECT_NE(found.status, "repaired header");
      }
    }
  }
  EXPECT_EQ(run(rpgmv(), options(false, false)), std::vector<Found>{});
  const Bytes damaged = flipped(png, 11, 0x01);
  EXPECT_EQ(run(text("ab") + damaged, options(false, false)),
            (std::vector<Found>{{2, damaged, "broken at 10: bad IHDR"}}));
  EXPECT_EQ(run(text("ab") + damaged, options(false, true)), std::vector<Found>{});
}

// In the default carve a repaired start inside a stream being followed belongs to that
// stream, as a second start marker does.
TEST(RepairedHeaders, InsideAFollowedStreamItBelongsToIt) {
  const Bytes input = text("\x89PNG") + rpgmv();
  const std::vector<Found> found = run(input, options(true, false));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].offset, 0);
  EXPECT_EQ(found[0].bytes, input);
  EXPECT_EQ(run(input, options(true, true)),
            (std::vector<Found>{{20, image(), "repaired header"}}));
}

// Looking inside compressed data as well changes nothing of what is repaired.
TEST(RepairedHeaders, WithLookingInside) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ScanOptions o = options(true, false);
    o.lookInside = true;
    EXPECT_EQ(run(c.input, o), c.repaired);
  }
}

TEST(RepairedHeaders, StatusText) {
  extract::PngCheck check;
  check.status = extract::PngCheck::Status::kWhole;
  check.repaired = true;
  EXPECT_EQ(extract::statusText(check), "repaired header");
  check.crcMismatches = 2;
  EXPECT_EQ(extract::statusText(check), "repaired header, 2 bad CRCs");
}

}  // namespace
