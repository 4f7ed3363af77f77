// Looking inside WOFF2 fonts and Unity bundles (container_stream.h): the PNG glyphs of a
// font that fontTools made (tests/fixtures/make_woff2.py), bundles built here by their
// public layout (block tables stored, LZ4 and LZMA; blocks stored, LZ4 and LZMA, images cut
// across them; the format versions and their padding), each image byte for byte by either
// carve; damaged and cut containers, bundles passed over with a notice, and false starts.
#include <gtest/gtest.h>
#include <lz4.h>
#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "extract/failure.h"
#include "extract/look_inside.h"
#include "extract/scanner.h"
#include "fake_file_layer.h"
#include "recording_host.h"
#include "reference_png.h"

namespace {

using extract::ScanOptions;
using extract::StreamRecord;
using testing_support::Bytes;
using testing_support::FakeFileLayer;
using testing_support::pngImage;
using testing_support::operator+;

Bytes randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

void putBig(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = bytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes fixture(const char* name) {
  std::ifstream file(std::string(RD_FIXTURES) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

// `data` as one LZ4 block, without a frame.
Bytes lz4Block(const Bytes& data) {
  Bytes out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(data.size()))));
  const int size = LZ4_compress_default(
      reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.data()),
      static_cast<int>(data.size()), static_cast<int>(out.size()));
  EXPECT_GT(size, 0);
  out.resize(static_cast<std::size_t>(size));
  return out;
}

// `data` as Unity stores LZMA: the 5 bytes of properties (a dictionary of `dictionary`
// bytes), then raw LZMA1 (liblzma's raw encoder ends it with an end mark, which the size
// in the block table makes needless).
Bytes lzmaUnity(const Bytes& data, std::uint32_t dictionary = 1 << 20) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  options.dict_size = dictionary;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes out(5);
  EXPECT_EQ(lzma_properties_encode(filters, out.data()), LZMA_OK);
  lzma_stream stream = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_raw_encoder(&stream, filters), LZMA_OK);
  out.resize(5 + data.size() + data.size() / 2 + 1024);
  stream.next_in = data.data();
  stream.avail_in = data.size();
  stream.next_out = out.data() + 5;
  stream.avail_out = out.size() - 5;
  EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
  out.resize(5 + stream.total_out);
  lzma_end(&stream);
  return out;
}

enum Compression { kStored = 0, kLzma = 1, kLz4 = 2, kLz4hc = 3 };

Bytes compress(const Bytes& data, int compression) {
  if (compression == kLzma) return lzmaUnity(data);
  if (compression == kLz4 || compression == kLz4hc) return lz4Block(data);
  return data;
}

struct Bundle {
  std::vector<std::pair<Bytes, int>> blocks;  // each block's bytes and compression
  int tableCompression = kLz4;
  std::uint32_t version = 7;
  std::uint32_t flags = 0x40;  // with the table's compression added
};

// A UnityFS bundle by its public layout: the header, padded to 16 bytes from version 7, the
// block table, padded to 16 bytes with flag 0x200, then the blocks.
Bytes unityBundle(const Bundle& bundle) {
  Bytes data;
  Bytes table(16, 0xab);  // the hash
  putBig(table, bundle.blocks.size(), 4);
  std::vector<Bytes> stored;
  for (const auto& [bytes, compression] : bundle.blocks) {
    stored.push_back(compress(bytes, compression));
    putBig(table, bytes.size(), 4);
    putBig(table, stored.back().size(), 4);
    putBig(table, compression | 0x40, 2);  // streamed
    data = data + bytes;
  }
  putBig(table, 1, 4);  // the directory: one node
  putBig(table, 0, 8);
  putBig(table, data.size(), 8);
  putBig(table, 4, 4);
  for (const char c : std::string("CAB-0123456789abcdef"))
    table.push_back(static_cast<std::uint8_t>(c));
  table.push_back(0);
  const Bytes packedTable = compress(table, bundle.tableCompression);
  Bytes out;
  for (const char c : std::string("UnityFS")) out.push_back(static_cast<std::uint8_t>(c));
  out.push_back(0);
  putBig(out, bundle.version, 4);
  for (const char* text : {"5.x.x", "2021.3.16f1"}) {
    for (const char* c = text; *c != 0; ++c) out.push_back(static_cast<std::uint8_t>(*c));
    out.push_back(0);
  }
  const std::size_t sizeAt = out.size();
  putBig(out, 0, 8);
  putBig(out, packedTable.size(), 4);
  putBig(out, table.size(), 4);
  putBig(out, bundle.flags | static_cast<std::uint32_t>(bundle.tableCompression), 4);
  if (bundle.version >= 7) out.resize((out.size() + 15) / 16 * 16, 0);
  out = out + packedTable;
  if ((bundle.flags & 0x200) != 0) out.resize((out.size() + 15) / 16 * 16, 0);
  for (const Bytes& block : stored) out = out + block;
  for (int i = 0; i < 8; ++i)
    out[sizeAt + i] = static_cast<std::uint8_t>(out.size() >> (56 - 8 * i));
  return out;
}

class Collector final : public extract::ScanHost {
 public:
  void sizeKnown(std::int64_t) override {}
  void countReset() override {}
  void streamFound(std::int64_t) override {}
  void streamWritten(std::int64_t) override {}
  void streamRecorded(const StreamRecord& record) override { records.push_back(record); }
  void notice(const std::string& text) override { notices.push_back(text); }
  void finished(std::int64_t) override { ++finishedCalls; }
  void compressedInput(const std::string& kind) override { containers.push_back(kind); }

  std::vector<StreamRecord> records;
  std::vector<std::string> notices;
  std::vector<std::string> containers;
  int finishedCalls = 0;
};

struct Outcome {
  // The images that came out of a stream (those the raw scan also found among them), in the
  // order of their records, and where: the stream's "found in", else the first of alsoIn.
  std::vector<Bytes> images;
  std::vector<std::string> foundIn;
  std::vector<Bytes> raw;  // the others, found in the file's bytes alone
  std::vector<std::string> notices;
  std::string failure;
};

Outcome run(const Bytes& input, bool wholeImages = false, std::uint64_t memory = 0) {
  FakeFileLayer files;
  files.files["in"] = input;
  ScanOptions options;
  options.lookInside = true;
  options.wholeImages = wholeImages;
  options.lookInsideMemory = memory;
  Collector host;
  Outcome outcome;
  try {
    extract::scan(files, "in", "", host, options);
  } catch (const extract::Failure& failure) {
    outcome.failure = failure.text();
  }
  EXPECT_EQ(host.finishedCalls, outcome.failure.empty() ? 1 : 0);
  for (const StreamRecord& r : host.records) {
    const Bytes& bytes = files.files[r.name];
    if (r.foundIn.empty() && r.alsoIn.empty()) {
      outcome.raw.push_back(bytes);
      continue;
    }
    outcome.images.push_back(bytes);
    outcome.foundIn.push_back(r.foundIn.empty() ? r.alsoIn[0] : r.foundIn);
  }
  outcome.notices = host.notices;
  return outcome;
}

// An image whose bytes LZ4 and LZMA change (its body a repeated run), so that the raw scan
// finds it only where it is stored as it is.
Bytes compressible(std::uint32_t width, std::uint32_t height, unsigned seed) {
  Bytes body;
  for (int i = 0; i < 40; ++i) body = body + randomBytes(16, seed);
  return pngImage(width, height, 8, 2, body);
}

std::string hex(std::size_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%zX", value);
  return text;
}

TEST(Woff2Font, ThePngGlyphsComeOutByteForByteByEitherCarve) {
  const Bytes font = fixture("emoji.woff2");
  if (font.empty()) GTEST_SKIP() << "the fixtures are not reachable from here: " << RD_FIXTURES;
  const Bytes red = fixture("red16.png");
  const Bytes gradient = fixture("gradient40x24.png");
  const Bytes before = randomBytes(1000, 1);
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole);
    const Outcome outcome = run(before + font + randomBytes(300, 2), whole);
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.images, (std::vector<Bytes>{red, gradient}));
    EXPECT_EQ(outcome.foundIn, (std::vector<std::string>(2, "WOFF2 at 0x3E8")));
    EXPECT_TRUE(outcome.notices.empty());
  }
  // Without looking inside the font holds no image: brotli has changed every byte.
  FakeFileLayer files;
  files.files["in"] = font;
  Collector host;
  EXPECT_EQ(extract::scan(files, "in", "", host, ScanOptions{}), 0);
  EXPECT_EQ(host.containers, std::vector<std::string>{"WOFF2 font"});
}

// A font cut or damaged: no failure, and every image it gives is one of its own, byte for
// byte; a header or directory that is none gives nothing.
TEST(Woff2Font, ADamagedFontGivesNoFalseImageAndNoFailure) {
  const Bytes font = fixture("emoji.woff2");
  if (font.empty()) GTEST_SKIP() << "the fixtures are not reachable from here: " << RD_FIXTURES;
  const std::vector<Bytes> own = {fixture("red16.png"), fixture("gradient40x24.png")};
  const struct {
    const char* name;
    std::size_t at;
    Bytes patch;
    std::size_t cut;
    bool nothing;
  } cases[] = {
      {"cut in the header", 0, {}, 30, true},
      {"no tables", 12, {0, 0}, font.size(), true},
      {"a directory entry's length of six bytes", 49, Bytes(6, 0xff), font.size(), true},
      {"a compressed size past the font", 20, {0x7f}, font.size(), true},
      {"cut in the stream", 0, {}, font.size() / 2, false},
      {"the first table shorter than its bytes", 49, {0x01}, font.size(), false},
      {"a byte of the stream", 0x60, {0x55}, font.size(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged(font.begin(), font.begin() + static_cast<std::ptrdiff_t>(c.cut));
    std::copy(c.patch.begin(), c.patch.end(), damaged.begin() + static_cast<std::ptrdiff_t>(c.at));
    const Outcome outcome = run(damaged);
    EXPECT_EQ(outcome.failure, "");
    if (c.nothing) {
      EXPECT_TRUE(outcome.images.empty());
    }
    for (const Bytes& image : outcome.images) {
      EXPECT_TRUE(image == own[0] || image == own[1]) << image.size();
    }
  }
}

// Two images, the first cut across two LZ4 blocks, the second across an LZ4 block and the
// next (LZMA or stored), a third inside the last block; the bundle in random bytes.
TEST(UnityBundle, EveryImageComesOutWholeAcrossItsBlocksInEveryLayout) {
  const Bytes a = compressible(20, 10, 3);
  const Bytes b = compressible(30, 7, 4);
  const Bytes c = compressible(3, 3, 5);
  const Bytes filler = randomBytes(5000, 5);
  const auto blocks = [&](int last) {
    return std::vector<std::pair<Bytes, int>>{
        {filler + Bytes(a.begin(), a.begin() + 300), kLz4},
        {Bytes(a.begin() + 300, a.end()) + filler + Bytes(b.begin(), b.begin() + 100), kLz4hc},
        {Bytes(b.begin() + 100, b.end()) + filler + c + filler, last}};
  };
  const struct {
    const char* name;
    Bundle bundle;
  } cases[] = {
      {"version 6, LZ4 table, LZMA last", {blocks(kLzma), kLz4, 6, 0x40}},
      {"version 7, LZ4 table, LZMA last", {blocks(kLzma), kLz4, 7, 0x40}},
      {"version 8, padded table, stored last", {blocks(kStored), kLz4, 8, 0x240}},
      {"LZMA table", {blocks(kLzma), kLzma, 7, 0x40}},
      {"stored table", {blocks(kStored), kStored, 7, 0x40}},
  };
  const Bytes before = randomBytes(777, 6);
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(whole);
      const Outcome outcome = run(before + unityBundle(t.bundle) + randomBytes(100, 7), whole);
      EXPECT_EQ(outcome.failure, "");
      // The stored last block's image is found in the file first, and also in the bundle.
      std::vector<Bytes> images = outcome.images;
      std::sort(images.begin(), images.end());
      std::vector<Bytes> expected = {a, b, c};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(images, expected);
      EXPECT_EQ(outcome.foundIn, std::vector<std::string>(3, "Unity bundle at " + hex(777)));
      EXPECT_TRUE(outcome.notices.empty());
      // The default carve also keeps what lies in the file's bytes from the first image's
      // start, left as it is by LZ4, to an end marker: never a whole image.
      EXPECT_LE(outcome.raw.size(), whole ? 0u : 1u);
    }
  }
}

// The header's fields, as unityBundle lays them out: "UnityFS\0", the version, "5.x.x\0",
// "2021.3.16f1\0", the size; the block table's sizes and the flags; the block table at 64.
constexpr std::size_t kTableSizesAt = 38;
constexpr std::size_t kFlagsAt = 46;
constexpr std::size_t kTableAt = 64;

// A bundle whose block table lies past the end of the file is not opened; one cut in its
// blocks gives the images that came out whole before the cut; damaged tables and blocks
// give nothing from the damage on, and no failure. A block table at the bundle's end, and an
// LZMA dictionary past the bound, are passed over and said.
TEST(UnityBundle, ADamagedOrUnopenedBundleGivesNoImageFromTheDamageOn) {
  const Bytes a = compressible(20, 10, 3);
  const Bytes b = compressible(30, 7, 4);
  const Bytes filler = randomBytes(3000, 5);
  const Bytes whole = unityBundle({{{filler + a, kLz4}, {filler + b, kLz4}}, kStored, 7, 0x40});
  ASSERT_EQ(whole[kFlagsAt + 3], 0x40);
  ASSERT_EQ(whole[kTableAt + 16 + 3], 2);  // the count of blocks
  const auto patched = [&](std::size_t at, std::uint8_t value) {
    Bytes out = whole;
    out[at] = value;
    return out;
  };
  const Bundle lzma{{{filler + a, kLzma}}, kLz4, 7, 0x40};
  struct Case {
    const char* name;
    Bytes input;
    std::uint64_t memory;
    std::vector<Bytes> images;
    std::string notice;
  };
  const Case cases[] = {
      {"the block table past the end", patched(kTableSizesAt + 1, 1), 0, {}, ""},
      {"a count of blocks past the table", patched(kTableAt + 16, 0x7f), 0, {}, ""},
      {"cut in the last block", Bytes(whole.begin(), whole.end() - 10), 0, {a}, ""},
      {"the last block's size wrong",
       patched(kTableAt + 20 + 10 + 3, whole[kTableAt + 33] ^ 1),
       0,
       {a},
       ""},
      {"the block table at the end",
       patched(kFlagsAt + 3, 0xc0),
       0,
       {},
       "Looking inside compressed data passed over Unity bundle at 0x0: its block table lies "
       "at its end."},
      {"an LZMA dictionary past the bound",
       unityBundle(lzma),
       512 << 10,
       {},
       "Looking inside compressed data passed over Unity bundle at 0x0: it needs 1048576 bytes "
       "of memory, more than the 524288 bytes allowed."},
      {"the same within it", unityBundle(lzma), 1 << 20, {a}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.input, false, c.memory);
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.images, c.images);
    EXPECT_EQ(outcome.notices,
              c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice});
  }
}

// Signatures in bytes that hold no container: text that names them, a WOFF2 header over
// random bytes, a Unity header with false version strings or flags, random bytes after a
// whole header. Nothing comes out and nothing fails; an image among them is found as ever.
TEST(ContainerStream, FalseStartsGiveNothingAndHideNothing) {
  const Bytes icon = pngImage(4, 4, 8, 2);
  const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
  Bytes woff2Header = text("wOF2") + Bytes{0, 1, 0, 0};
  putBig(woff2Header, 2000, 4);
  putBig(woff2Header, 3, 2);
  putBig(woff2Header, 0, 2);
  putBig(woff2Header, 4000, 4);
  putBig(woff2Header, 1500, 4);
  woff2Header.resize(48, 0);
  const Bytes unity = unityBundle({{{randomBytes(500, 11), kLz4}}, kLz4, 7, 0x40});
  Bytes badFlags = unity;
  badFlags[kFlagsAt] = 0x10;
  const Bytes inputs[] = {
      text("format('woff2') wOF2 and UnityFS, UnityWeb, UnityFS\0 in text"),
      woff2Header + randomBytes(3000, 8),
      text(std::string("UnityFS\0\0\0\0\x07"
                       "5.x.x\0"
                       "\x01\x02\0",
                       21)) +
          randomBytes(200, 9),
      badFlags,
      Bytes(unity.begin(), unity.begin() + 0x30) + randomBytes(3000, 10),
  };
  for (const Bytes& input : inputs) {
    const Outcome outcome = run(input + icon);
    EXPECT_EQ(outcome.failure, "");
    EXPECT_TRUE(outcome.images.empty());
    EXPECT_EQ(outcome.raw, std::vector<Bytes>{icon});
  }
}

}  // namespace
