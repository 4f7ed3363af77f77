// Raw deflate without a header (--inflate-raw): the probe against zlib alone at every
// position, zlib's own streams of every block type and strategy with the signature at each
// place it may begin, the lanes' index against the probe at every piece and window edge,
// and runs that find each image once, where it came from, with its bytes as they were.
#include "extract/raw_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "deflated.h"
#include "extract/failure.h"
#include "extract/scanner.h"
#include "fake_file_layer.h"
#include "reference_png.h"

namespace {

using extract::RawDeflateProbe;
using extract::RawStart;
using extract::ScanOptions;
using extract::StreamRecord;
using testing_support::Bytes;
using testing_support::compressed;
using testing_support::FakeFileLayer;
using testing_support::kPngSignature;
using testing_support::pngImage;
using testing_support::putLittle;
using testing_support::text;
using testing_support::operator+;

Bytes randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// `data` as raw deflate by zlib with `level` and `strategy`.
Bytes deflated(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY) {
  return compressed(data, -15, level, strategy);
}

int blockType(const Bytes& stream) { return stream[0] >> 1 & 3; }

// The plain answer: zlib alone, given kRawProbeBytes bytes at most, the signature beginning
// at one of the first kRawSignatureWithin bytes it gives.
bool referenceStart(const std::uint8_t* data, std::size_t count) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  std::uint8_t out[extract::kRawSignatureWithin + 7];
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(std::min(count, extract::kRawProbeBytes));
  stream.next_out = out;
  stream.avail_out = sizeof out;
  inflate(&stream, Z_NO_FLUSH);
  const std::size_t made = sizeof out - stream.avail_out;
  inflateEnd(&stream);
  for (std::size_t i = 0; i + 8 <= made; ++i) {
    if (std::equal(kPngSignature.begin(), kPngSignature.end(), out + i)) return true;
  }
  return false;
}

// A small image and a larger one whose IDAT is text that deflate codes with its own tables.
Bytes smallImage() { return pngImage(3, 2, 8, 6); }
Bytes largeImage() {
  Bytes body;
  const std::string words = "resource delver finds every image in the bytes of a game ";
  for (int i = 0; body.size() < 20'000; ++i) {
    body.insert(body.end(), words.begin() + i % 7, words.end());
    body.push_back(static_cast<std::uint8_t>('0' + i % 10));
  }
  return pngImage(64, 64, 8, 2, body);
}

TEST(RawDeflateProbe, ZlibsOwnStreamsOfEveryKindAreFoundWhereverTheSignatureMayBegin) {
  struct Kind {
    const char* name;
    int level;
    int strategy;
  };
  const Kind kinds[] = {{"stored", 0, Z_DEFAULT_STRATEGY},   {"fastest", 1, Z_DEFAULT_STRATEGY},
                        {"best", 9, Z_DEFAULT_STRATEGY},     {"fixed", 9, Z_FIXED},
                        {"Huffman only", 6, Z_HUFFMAN_ONLY}, {"run lengths", 6, Z_RLE},
                        {"filtered", 6, Z_FILTERED}};
  RawDeflateProbe probe;
  for (const Kind& kind : kinds) {
    for (const Bytes& image : {smallImage(), largeImage()}) {
      for (std::size_t before : {0, 1, 5, 8, 40, 63, 64, 100}) {
        SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(image.size()) +
                     " bytes after " + std::to_string(before));
        // Bytes that repeat before the image, so that its signature may come from matches too.
        Bytes prefix;
        for (std::size_t i = 0; i < before; ++i) prefix.push_back(static_cast<std::uint8_t>(i % 3));
        const Bytes stream = deflated(prefix + image, kind.level, kind.strategy);
        const RawStart expected =
            before < extract::kRawSignatureWithin ? RawStart::kPng : RawStart::kNone;
        EXPECT_EQ(probe.probe(stream.data(), stream.size()), expected);
        if (expected == RawStart::kPng) {
          EXPECT_EQ(RawDeflateProbe::byHand(stream.data(), stream.size()), RawStart::kPng);
        }
        EXPECT_EQ(referenceStart(stream.data(), stream.size()), expected == RawStart::kPng);
      }
    }
  }
  // Each block type was made.
  EXPECT_EQ(blockType(deflated(smallImage(), 0)), 0);
  EXPECT_EQ(blockType(deflated(smallImage(), 9)), 1);
  EXPECT_EQ(blockType(deflated(largeImage(), 9)), 2);
}

TEST(RawDeflateProbe, AgreesWithZlibAloneAtEveryPosition) {
  // Random bytes, with streams of each block type planted among them, each also cut short.
  Bytes data = randomBytes(1 << 18, 3);
  const Bytes streams[] = {deflated(smallImage(), 0), deflated(smallImage(), 9),
                           deflated(largeImage(), 9), deflated(text("ab") + smallImage(), 9)};
  std::size_t at = 1001;
  for (int round = 0; round < 8; ++round) {
    for (const Bytes& stream : streams) {
      const std::size_t count = round % 2 == 0 ? stream.size() : 40;
      std::copy_n(stream.begin(), std::min(count, stream.size()),
                  data.begin() + static_cast<std::ptrdiff_t>(at));
      at += 5000 + static_cast<std::size_t>(round);
    }
  }
  RawDeflateProbe probe;
  std::size_t found = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::size_t left = data.size() - i;
    const RawStart start = probe.probe(data.data() + i, left);
    const bool expected = referenceStart(data.data() + i, left);
    if (start == RawStart::kShort) {
      EXPECT_LT(left, extract::kRawProbeBytes) << i;
      EXPECT_FALSE(expected) << i;
    } else {
      ASSERT_EQ(start == RawStart::kPng, expected) << i;
    }
    found += start == RawStart::kPng;
  }
  EXPECT_GE(found, 16u);
}

TEST(RawDeflateIndex, TheLanesAndTheSeamsFindWhatTheProbeFindsAtEveryPosition) {
  Bytes input = randomBytes(40'000, 5);
  const Bytes streams[] = {deflated(smallImage(), 0), deflated(smallImage(), 9),
                           deflated(largeImage(), 9)};
  // Streams close before and across every edge a piece or the window may have.
  for (const std::size_t at :
       {0, 511, 1000, 1023, 2047, 4090, 9000, 16383, 20000, 30001, 39000, 39990}) {
    const Bytes& stream = streams[at % 3];
    std::copy_n(stream.begin(), std::min(stream.size(), input.size() - at),
                input.begin() + static_cast<std::ptrdiff_t>(at));
  }
  for (const std::size_t window : {4096, 20'000, 40'000}) {
    for (const std::size_t piece : {1, 700, 1024, 1025, 4096, 40'000}) {
      SCOPED_TRACE("window " + std::to_string(window) + ", piece " + std::to_string(piece));
      extract::RawDeflateIndex index(3, {});
      RawDeflateProbe probe;
      for (std::size_t base = 0; base < input.size(); base += window) {
        const std::size_t length = std::min(window, input.size() - base);
        const std::uint8_t* bytes = input.data() + base;
        index.reset();
        std::size_t lane = 0;
        for (std::size_t before = 0; before < length; before += piece, lane = (lane + 1) % 3) {
          index.add(bytes, lane, before, std::min(before + piece, length));
        }
        const std::size_t after = std::min(extract::kRawProbeBytes, input.size() - base - length);
        std::vector<std::size_t> found;
        int spent = 0;
        index.collect(bytes, length, bytes + length, after, found, [&] { ++spent; });
        // Every position the probe keeps, less those with a later one within 64 bytes whose
        // signature comes sooner.
        std::vector<std::pair<std::size_t, std::size_t>> kept;
        for (std::size_t at = 0; at < length; ++at) {
          std::size_t signature = 0;
          if (probe.probe(bytes + at, input.size() - base - at, &signature) == RawStart::kPng) {
            kept.emplace_back(at, signature);
          }
        }
        std::vector<std::size_t> expected;
        for (const auto& [at, signature] : kept) {
          const bool sooner = std::any_of(kept.begin(), kept.end(), [&](const auto& other) {
            return other.first > at && other.first <= at + 64 && other.second < signature;
          });
          if (!sooner) expected.push_back(at);
        }
        ASSERT_EQ(found, expected) << base;
      }
    }
  }
}

struct Outcome {
  std::map<std::string, Bytes> outputs;
  std::vector<StreamRecord> records;
  std::string failure;
};

class Host final : public extract::ScanHost {
 public:
  void sizeKnown(std::int64_t) override {}
  void countReset() override {}
  void streamFound(std::int64_t) override {}
  void streamWritten(std::int64_t) override {}
  void streamRecorded(const StreamRecord& record) override { records.push_back(record); }
  void finished(std::int64_t) override {}
  bool stopRequested() override { return stopAll; }
  bool stopRequestedOnReader() override { return stopAll; }
  void stopped(std::int64_t) override { wasStopped = true; }
  std::vector<StreamRecord> records;
  bool stopAll = false;
  bool wasStopped = false;
};

Outcome run(const Bytes& input, const ScanOptions& options, Host& host) {
  FakeFileLayer files;
  files.files["in"] = input;
  Outcome outcome;
  try {
    extract::scan(files, "in", "", host, options);
  } catch (const extract::Failure& failure) {
    outcome.failure = failure.text();
  }
  files.files.erase("in");
  outcome.outputs = files.files;
  outcome.records = host.records;
  return outcome;
}

Outcome run(const Bytes& input, const ScanOptions& options) {
  Host host;
  return run(input, options, host);
}

ScanOptions raw(std::size_t window = 10'000'000, std::size_t piece = 1 << 20) {
  ScanOptions options;
  options.sizes = {window, piece, 3};
  options.lookInside = true;
  options.inflateRaw = true;
  return options;
}

std::string hex(std::size_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// A gzip member of `data` that stores a name, so that its deflate data begins after a
// header of its own length.
Bytes namedGzip(const Bytes& data, bool badCheck = false) {
  Bytes out = {0x1f, 0x8b, 8, 8, 0, 0, 0, 0, 0, 3};
  out = out + text("icon.png") + Bytes{0} + deflated(data, 9);
  putLittle(out, crc32(0, data.data(), static_cast<uInt>(data.size())) ^ (badCheck ? 1u : 0u), 4);
  putLittle(out, data.size(), 4);
  return out;
}

TEST(RawDeflate, EachImageIsFoundOnceFromItsStreamWithItsBytesAsTheyWere) {
  const Bytes small = smallImage();
  const Bytes large = largeImage();
  const Bytes noise = randomBytes(3001, 11);
  struct Case {
    std::string name;
    Bytes input;
    Bytes image;
    std::string foundIn;  // of the one record; "" where the raw scan finds it as it lies
    std::int64_t offset;  // in the stream's output
    std::string alsoIn;
  };
  const Bytes zlibBadCheck = [&] {
    Bytes stream = compressed(large);
    stream.back() ^= 1;  // its Adler-32 fails: the stream ends in an error, not whole
    return stream;
  }();
  const Case cases[] = {
      {"fixed", noise + deflated(small, 9), small, "deflate at " + hex(noise.size()), 0, ""},
      {"dynamic", noise + deflated(large, 9), large, "deflate at " + hex(noise.size()), 0, ""},
      {"bytes before the image", noise + deflated(text("chunk 0001:") + large, 9), large,
       "deflate at " + hex(noise.size()), 11, ""},
      {"stored, where the raw scan finds it too", noise + deflated(small, 0), small, "",
       static_cast<std::int64_t>(noise.size() + 5), "deflate at " + hex(noise.size())},
      {"a zlib stream", noise + compressed(large), large, "zlib at " + hex(noise.size()), 0, ""},
      {"a zlib stream that fails its check", noise + zlibBadCheck + noise, large,
       "zlib at " + hex(noise.size()), 0, ""},
      {"a gzip member", noise + namedGzip(large), large, "gzip icon.png at " + hex(noise.size()), 0,
       ""},
      {"a gzip member that fails its check", noise + namedGzip(large, true) + noise, large,
       "gzip icon.png at " + hex(noise.size()), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome with = run(c.input, raw());
    ASSERT_EQ(with.failure, "");
    ASSERT_EQ(with.records.size(), 1u);
    const StreamRecord& r = with.records[0];
    EXPECT_EQ(r.foundIn, c.foundIn);
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_EQ(r.length, static_cast<std::int64_t>(c.image.size()));
    EXPECT_EQ(r.check.status, extract::PngCheck::Status::kWhole);
    ASSERT_EQ(r.alsoIn.size(), c.alsoIn.empty() ? 0u : 1u);
    if (!c.alsoIn.empty()) {
      EXPECT_EQ(r.alsoIn[0], c.alsoIn);
    }
    ASSERT_EQ(with.outputs.size(), 1u);
    EXPECT_EQ(with.outputs.begin()->second, c.image);
  }
}

TEST(RawDeflate, OffAndInRandomBytesItFindsNothing) {
  const Bytes noise = randomBytes(3001, 12);
  const Bytes input = noise + deflated(smallImage(), 9) + noise + deflated(largeImage(), 9);
  ScanOptions off = raw();
  off.inflateRaw = false;
  EXPECT_TRUE(run(input, off).records.empty());
  off.lookInside = false;
  EXPECT_TRUE(run(input, off).records.empty());
  EXPECT_EQ(run(input, raw()).records.size(), 2u);
  const Outcome random = run(randomBytes(3 << 20, 13), raw(1 << 20, 64 << 10));
  EXPECT_EQ(random.failure, "");
  EXPECT_TRUE(random.records.empty());
}

TEST(RawDeflate, StreamsAtEveryWindowAndPieceEdgeAreFound) {
  const Bytes stream = deflated(largeImage(), 9);
  const std::size_t window = 1 << 16;
  for (const std::size_t piece : {std::size_t{1000}, std::size_t{4096}, window}) {
    for (const std::size_t at : {std::size_t{1}, window - 1, window - 200, window - 1024,
                                 window - 1025, window, window + 1, 2 * window - 3}) {
      SCOPED_TRACE("piece " + std::to_string(piece) + ", stream at " + std::to_string(at));
      const Bytes input = randomBytes(at, 14) + stream + randomBytes(5000, 15);
      const Outcome outcome = run(input, raw(window, piece));
      ASSERT_EQ(outcome.records.size(), 1u);
      EXPECT_EQ(outcome.records[0].foundIn, "deflate at " + hex(at));
      EXPECT_EQ(outcome.outputs.begin()->second, largeImage());
    }
  }
}

TEST(RawDeflate, AStopEndsTheProbing) {
  Host host;
  host.stopAll = true;
  const Outcome outcome = run(randomBytes(4 << 20, 16), raw(), host);
  EXPECT_EQ(outcome.failure, "");
  EXPECT_TRUE(host.wasStopped);
}

}  // namespace
