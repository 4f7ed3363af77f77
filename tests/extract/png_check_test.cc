// The PNG check against the plainly written reference (reference_png.h), each case fed in
// pieces of every size, and the chain walk that skips chunk data against the same cases.
#include "extract/png_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "reference_png.h"

namespace {

using extract::PngCheck;
using testing_support::Bytes;
using testing_support::pngChunk;
using testing_support::pngImage;

using testing_support::operator+;
using testing_support::text;

// Builds PNG streams by hand, most of them broken in one chosen way, and compares what the checker
// says with written expectations and with a second implementation. The case table is shared: one
// test holds it to its written results, one to the reference at many piece sizes, and one walks it
// with chunk data skipped. A checker is driven in a fixed order: begin with the stream's offset,
// feed or skip until the bytes run out, then finish for the result. Further tests cut a stream at
// each length, read image files, and look at the IHDR flag.
const Bytes& kSignature = testing_support::kPngSignature;

// Gives IHDR's 13 data bytes: width and height with the high byte first, depth, colour type, then
// three zero bytes. Nothing is checked here, so callers can build illegal headers too; a width of
// 0x80000000 becomes 80 00 00 00.
Bytes ihdrData(std::uint32_t width, std::uint32_t height, int depth, int colour) {
  Bytes d;
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) d.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  return d + Bytes{static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour), 0, 0, 0};
}

// Signature, IHDR (1 x 1 grey), the given chunks, IEND.
Bytes withChunks(const Bytes& middle) {
  // The offsets used by the cases follow from this layout: 8 bytes of signature, then IHDR with 4
  // of length, 4 of type, 13 of data and 4 of CRC, so the middle starts at 8 + 25 = 33.
  return kSignature + pngChunk("IHDR", ihdrData(1, 1, 8, 0)) + middle + pngChunk("IEND", {});
}

// Flattens a result into one text, so a single comparison covers these fields and a failure prints
// them together. ihdrHeld is not part of it and has its own test at the end.
std::string describe(const PngCheck& c) {
  return std::string(c.status == PngCheck::Status::kWhole ? "whole" : "broken") + " at " +
         std::to_string(c.breakOffset) + " (" + c.breakReason + ") inner " +
         std::to_string(c.innerSignature) + " " + std::to_string(c.width) + "x" +
         std::to_string(c.height) + " depth " + std::to_string(c.bitDepth) + " colour " +
         std::to_string(c.colourType) + " crc " + std::to_string(c.crcMismatches) +
         (c.ios ? " iOS" : "");
}

// Feeds the stream in order and expects each feed to take all it is given, even after the stream
// has proved broken. The piece size must be above 0, or the loop would not advance. An empty
// stream goes from begin straight to finish.
PngCheck checkInPieces(const Bytes& stream, std::int64_t offset, std::size_t piece) {
  extract::PngChecker checker;
  checker.begin(offset);
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    // The last piece may be shorter: 12 bytes in pieces of 5 go in as 5, 5 and 2.
    const std::size_t count = std::min(piece, stream.size() - at);
    EXPECT_EQ(checker.feed(stream.data() + at, count), count);
  }
  EXPECT_EQ(checker.end(), offset + static_cast<std::int64_t>(stream.size()));
  return checker.finish();
}

// Holds the check to the reference with every piece size from 1 to the stream's length.
void expectSameAsReference(const Bytes& stream, const std::string& label) {
  // With a start other than 0, a position that only one side counts from the stream's start shows
  // up as a difference.
  const std::int64_t offset = 1000;
  const std::string expected = describe(testing_support::referencePngCheck(stream, offset));
  // Going one past the length means an empty stream is still checked once, with a piece size of 1.
  for (std::size_t piece = 1; piece <= stream.size() + 1; ++piece) {
    SCOPED_TRACE(label + ", pieces of " + std::to_string(piece));
    // A failed assertion leaves this function only, so a caller's loop still goes on to its next
    // case.
    ASSERT_EQ(describe(checkInPieces(stream, offset, piece)), expected);
  }
}

// One stream with its expected result. The defaults of -1 stand for no break and no inner
// signature, so a case names only what differs from a plain whole image.
struct Case {
  std::string name;
  Bytes stream;
  const char* status;  // "whole", or the reason it is broken
  std::int64_t breakOffset = -1;
  std::int64_t inner = -1;
  int crcMismatches = 0;
  bool ios = false;
};

// Offsets in a stream built by withChunks: IHDR at 8, the middle chunks from 33.
const std::vector<Case>& cases() {
  // Built on the first call and kept for the whole run, so the tests share one table and may hold
  // references into it.
  static const std::vector<Case> all = [] {
    std::vector<Case> c;
    const Bytes image = withChunks(pngChunk("IDAT", {1, 2, 3}));
    c.push_back({"a whole image", image, "whole"});
    // A missing chunk is reported where it would have started, here right after the signature.
    c.push_back({"only a signature", kSignature, "IEND missing", 8});
    c.push_back({"empty", {}, "bad signature", 0});
    c.push_back({"signature's sixth byte wrong", text("\x89PNG\r\r\x1a\n") + Bytes(40, 0),
                 "bad signature", 0});
    c.push_back(
        {"no IEND", kSignature + pngChunk("IHDR", ihdrData(1, 1, 8, 0)), "IEND missing", 33});
    // For a bad type the break is the start of the chunk, 33, and not the type field at 37.
    Bytes badType = withChunks(pngChunk("ID4T", {1}));
    c.push_back({"type with a digit", badType, "bad chunk type", 33});
    c.push_back({"type with a space", withChunks(pngChunk("tE t", {})), "bad chunk type", 33});
    // The data has IHDR's proper 13 bytes, so the type alone is wrong; the next case turns this
    // round, with the right type and a wrong length.
    c.push_back({"first chunk not IHDR",
                 kSignature + pngChunk("IDAT", Bytes(13, 0)) + pngChunk("IEND", {}), "bad IHDR",
                 8});
    c.push_back({"IHDR of length 12",
                 kSignature + pngChunk("IHDR", Bytes(12, 1)) + pngChunk("IEND", {}), "bad IHDR",
                 8});
    Bytes pastEnd = withChunks(pngChunk("IDAT", {1, 2, 3}));
    // The length's low byte: the chunk would now need 33 + 12 + 200 = 245 bytes of a stream of 60.
    // Its CRC is never reached, so no mismatch is counted.
    pastEnd[33 + 3] = 200;  // IDAT's length now runs past the stream
    c.push_back({"length past the end", pastEnd, "length past the end", 33, -1, 0});
    Bytes huge = withChunks({});
    // Held in a signed 32-bit number this length would be negative and could pass a test against
    // the bytes left.
    huge[33] = 0xff;  // IEND's length: 4,278,190,080
    c.push_back({"length of almost 2^32", huge, "length past the end", 33});
    c.push_back({"bytes after IEND", image + Bytes{0}, "bytes after IEND",
                 static_cast<std::int64_t>(image.size())});
    c.push_back({"nothing between IHDR and IEND", withChunks({}), "whole"});
    Bytes badAncillary = withChunks(pngChunk("tEXt", text("k\0v")));
    // Past the chunk's 8 bytes of length and type, this is the second data byte. A wrong CRC is
    // counted but does not break the stream.
    badAncillary[33 + 8 + 1] ^= 1;  // a data byte: the CRC no longer matches
    c.push_back({"bad CRC in an ancillary chunk", badAncillary, "whole", -1, -1, 1});
    Bytes badCritical = withChunks(pngChunk("IDAT", {9, 9}));
    badCritical[33 + 8 + 2] ^= 0x80;  // the CRC's first byte
    // 8 of signature, 8 of length and type and 13 of data put IHDR's CRC at 29.
    badCritical[8 + 8 + 13] ^= 1;     // and IHDR's
    c.push_back({"bad CRCs in critical chunks", badCritical, "whole", -1, -1, 2});
    const Bytes inner = pngImage(2, 2, 8, 6);
    c.push_back(
        {"a whole image inside a chunk", withChunks(pngChunk("zzZz", inner)), "whole", -1, 33 + 8});
    // The search for a further signature goes on after the break: the image starts behind the 6
    // bytes of the false start.
    c.push_back({"a truncated start then a whole image", text("\x89PNG\x03\x1a") + image,
                 "bad signature", 0, 6});
    // Seven of the signature's eight bytes, then the chunk's CRC: a partial match must not be
    // reported.
    c.push_back({"a signature cut short inside",
                 withChunks(pngChunk("zzZz", Bytes(kSignature.begin(), kSignature.end() - 1))),
                 "whole"});
    // The second 0x89 fails to continue the first match but must itself begin a new one, or the
    // signature at 42 would be missed.
    c.push_back({"0x89 0x89 then a signature",
                 withChunks(pngChunk("zzZz", Bytes{0x89} + kSignature)), "whole", -1, 33 + 8 + 1});
    // Apple's iOS form: one CgBI chunk of length 4 right before IHDR.
    const Bytes ios = testing_support::iosPngImage(2, 2, {0xff0000ff, 0x00ff0080, 0, 0x123456ff});
    c.push_back({"an iOS image", ios, "whole", -1, -1, 0, true});
    Bytes iosBadCrc = ios;
    iosBadCrc[8 + 8] ^= 1;  // CgBI's data: its CRC no longer matches
    c.push_back({"an iOS image with a bad CgBI CRC", iosBadCrc, "whole", -1, -1, 1, true});
    const Bytes cgbi = pngChunk("CgBI", {0x50, 0, 0x20, 6});
    // With the wrong length the chunk does not count as the iOS form, so the flag stays off and
    // the break is at 8, where IHDR was due.
    c.push_back({"CgBI of length 5",
                 kSignature + pngChunk("CgBI", Bytes(5, 0)) +
                     pngChunk("IHDR", ihdrData(1, 1, 8, 6)) + pngChunk("IEND", {}),
                 "bad IHDR", 8});
    // The first CgBI takes 16 bytes and sets the flag; the second stands at 8 + 16 = 24, where
    // only IHDR may follow.
    c.push_back(
        {"two CgBI chunks",
         kSignature + cgbi + cgbi + pngChunk("IHDR", ihdrData(1, 1, 8, 6)) + pngChunk("IEND", {}),
         "bad IHDR", 24, -1, 0, true});
    c.push_back({"CgBI then no IHDR", kSignature + cgbi + pngChunk("IEND", {}), "bad IHDR", 24, -1,
                 0, true});
    // After IHDR a CgBI is an ordinary chunk and leaves the flag off.
    c.push_back({"CgBI after IHDR", withChunks(cgbi), "whole"});
    c.push_back({"CgBI with an IHDR of bad fields",
                 kSignature + cgbi + pngChunk("IHDR", ihdrData(0, 1, 8, 6)) + pngChunk("IEND", {}),
                 "bad IHDR", 24, -1, 0, true});
    // 18 bytes hold the signature, the chunk's length and type, and 2 of its 4 data bytes.
    c.push_back({"CgBI cut short", Bytes(ios.begin(), ios.begin() + 18), "length past the end", 8});
    // IHDR fields at and past their bounds.
    struct Field {
      std::uint32_t width, height;
      int depth, colour;
      bool legal;
    };
    const Field fields[] = {
        {1, 1, 8, 0, true},           {0x7fffffff, 1, 8, 0, true}, {1, 0x7fffffff, 8, 0, true},
        {0, 1, 8, 0, false},          {1, 0, 8, 0, false},         {0x80000000, 1, 8, 0, false},
        {1, 0x80000000, 8, 0, false}, {1, 1, 16, 3, false},        {1, 1, 4, 2, false},
        {1, 1, 8, 1, false},          {1, 1, 8, 5, false},         {1, 1, 8, 7, false},
        {1, 1, 3, 0, false},          {1, 1, 0, 0, false},         {1, 1, 32, 6, false},
        {1, 1, 2, 4, false},
    };
    for (const Field& f : fields) {
      // There is no IDAT, yet legal fields give a whole stream: the check follows the chunks and
      // does not ask for image data.
      const Bytes stream = kSignature +
                           pngChunk("IHDR", ihdrData(f.width, f.height, f.depth, f.colour)) +
                           pngChunk("IEND", {});
      const std::string name = "IHDR " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                               " depth " + std::to_string(f.depth) + " colour " +
                               std::to_string(f.colour);
      c.push_back({name, stream, f.legal ? "whole" : "bad IHDR", f.legal ? -1 : 8});
    }
    // Every legal colour type / bit depth pair.
    const std::pair<int, std::vector<int>> legal[] = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    for (const auto& [colour, depths] : legal) {
      for (int depth : depths) {
        c.push_back({"colour " + std::to_string(colour) + " depth " + std::to_string(depth),
                     pngImage(3, 5, depth, colour), "whole"});
      }
    }
    return c;
  }();
  return all;
}

TEST(PngCheck, CasesGiveTheirResults) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name + " " + describe(testing_support::referencePngCheck(c.stream)));
    // Pieces of 5 split the 8-byte signature over two feeds.
    const PngCheck check = checkInPieces(c.stream, 0, 5);
    // The conversion makes this compare characters; two plain char pointers would be compared by
    // address.
    if (std::string(c.status) == "whole") {
      EXPECT_EQ(check.status, PngCheck::Status::kWhole);
    } else {
      EXPECT_EQ(check.status, PngCheck::Status::kBroken);
      EXPECT_EQ(check.breakReason, c.status);
      EXPECT_EQ(check.breakOffset, c.breakOffset);
    }
    EXPECT_EQ(check.innerSignature, c.inner);
    EXPECT_EQ(check.crcMismatches, c.crcMismatches);
    EXPECT_EQ(check.ios, c.ios);
  }
}

TEST(PngCheck, CasesMatchTheReferenceInPiecesOfEverySize) {
  for (const Case& c : cases()) expectSameAsReference(c.stream, c.name);
}

TEST(PngCheck, EveryTruncationMatchesTheReference) {
  const Bytes image = withChunks(pngChunk("tEXt", text("a\0b")) + pngChunk("IDAT", {1, 2, 3, 4}));
  for (std::size_t length = 0; length <= image.size(); ++length) {
    const Bytes cut(image.begin(), image.begin() + length);
    const PngCheck reference = testing_support::referencePngCheck(cut);
    // Only the full length may be whole, so a cut inside IEND's CRC already counts as broken. This
    // holds the reference itself to a known answer before the checker is compared with it.
    EXPECT_EQ(reference.status == PngCheck::Status::kWhole, length == image.size());
    expectSameAsReference(cut, "cut to " + std::to_string(length));
  }
}

TEST(PngCheck, ImagesOfTheFixturesAreWhole) {
  for (const char* name : {"alpha3x5.png", "gradient40x24.png", "red16.png"}) {
    std::ifstream file(std::string(RD_FIXTURES) + "/" + name, std::ios::binary);
    // Skipping leaves the whole test, so the names after the first unreachable file are not tried.
    if (!file) GTEST_SKIP() << "the fixtures are not reachable from here: " << RD_FIXTURES;
    const Bytes image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(testing_support::referencePngCheck(image).status, PngCheck::Status::kWhole) << name;
    // A file of n bytes is checked n + 1 times from its start, so a large fixture would make this
    // test slow.
    expectSameAsReference(image, name);
  }
}

// A walk reads headers and IHDR only and skips the rest; it stops where the chain settles.
PngCheck walkInPieces(const Bytes& stream, std::size_t piece, std::int64_t* end) {
  extract::PngChecker checker;
  // The second argument asks for the walk, in which the checker may offer bytes to skip and feed
  // may take less than it is given.
  checker.begin(0, true);
  std::size_t at = 0;
  while (!checker.settled() && at < stream.size()) {
    if (const std::uint64_t skip = checker.skippable()) {
      // A skip beyond the stream is not made; finish then judges the chain from what was read, as
      // for a length past the end.
      if (at + skip > stream.size()) break;
      checker.skip(skip);
      at += skip;
      continue;
    }
    // Advances by what was taken, not by what was offered, since the rest may be data to skip or
    // lie behind IEND. The loop ends only if a feed that takes nothing leaves the checker settled
    // or with something to skip.
    at += checker.feed(stream.data() + at, std::min(piece, stream.size() - at));
  }
  *end = checker.end();
  return checker.finish();
}

TEST(PngCheck, WalkFindsTheChainsEnd) {
  for (const Case& c : cases()) {
    // The second form adds five bytes that begin like a signature, which must not move the end
    // found for a whole chain.
    for (const Bytes& stream : {c.stream, c.stream + Bytes{0x89, 'P', 'N', 'G', 7}}) {
      for (std::size_t piece : {1, 3, 8, 1000}) {
        SCOPED_TRACE(c.name + ", pieces of " + std::to_string(piece));
        std::int64_t end = -1;
        const PngCheck walked = walkInPieces(stream, piece, &end);
        PngCheck expected = testing_support::referencePngCheck(c.stream);
        std::int64_t wholeEnd = static_cast<std::int64_t>(c.stream.size());
        if (expected.breakReason == "bytes after IEND") {
          // The walk stops at IEND's end.
          wholeEnd = expected.breakOffset;
          // The walk does not look behind IEND, so it is compared with the reference's answer for
          // the stream cut there, which is whole.
          expected = testing_support::referencePngCheck(
              Bytes(c.stream.begin(), c.stream.begin() + wholeEnd));
        }
        // Inner signatures and CRC counts are left out of the comparison, as a walk does not read
        // the data they depend on.
        EXPECT_EQ(walked.status, expected.status);
        // In a broken chain the added bytes may be read as part of the unfinished chunk, so the
        // flag, reason and offset are compared only without them.
        if (expected.status == PngCheck::Status::kWhole || stream.size() == c.stream.size()) {
          EXPECT_EQ(walked.ios, expected.ios);
        }
        if (expected.status == PngCheck::Status::kWhole) {
          EXPECT_EQ(end, wholeEnd);
        } else if (stream.size() == c.stream.size()) {
          EXPECT_EQ(walked.breakReason, expected.breakReason);
          EXPECT_EQ(walked.breakOffset, expected.breakOffset);
        }
      }
    }
  }
}

// Whether IHDR was read whole and its CRC held, which is what makes a broken stream's size
// worth showing.
TEST(PngChecker, SaysWhetherIhdrsCrcHeld) {
  const Bytes image = pngImage(3, 2, 8, 2);
  Bytes badIhdr = image;
  badIhdr[8 + 8 + 13] ^= 1;  // IHDR's CRC
  const struct {
    Bytes stream;
    bool held;
  } cases[] = {
      {image, true},
      {Bytes(image.begin(), image.end() - 5), true},  // broken after IHDR
      {badIhdr, false},
      {Bytes(image.begin(), image.begin() + 20), false},  // cut inside IHDR
  };
  for (const auto& c : cases) {
    extract::PngChecker checker;
    checker.begin(0);
    // One feed of everything is enough here, as splitting is covered by the tests above.
    checker.feed(c.stream.data(), c.stream.size());
    EXPECT_EQ(checker.finish().ihdrHeld, c.held) << c.stream.size();
  }
}

}  // namespace
