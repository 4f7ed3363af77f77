// Base64 text of PNGs (ScanOptions::base64): the decoder fed in pieces of every size, and a
// table of the texts real files hold (a data URI in HTML and in CSS, a notebook's JSON, a
// mail's 76-column lines, text cut short, two images in a row, false starts), each run with
// either carve and with windows and pieces that cut the text everywhere; and the text inside
// compressed data.
#include "extract/base64_text.h"

#include <gtest/gtest.h>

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

namespace {

using extract::ScanOptions;
using extract::StreamRecord;
using testing_support::Bytes;
using testing_support::FakeFileLayer;
using testing_support::pngImage;
using testing_support::RecordCollector;
using testing_support::text;
using testing_support::operator+;
using testing_support::compressed;

std::string base64Of(const Bytes& data) {
  static const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, data.size() - i);
    std::uint32_t group = static_cast<std::uint32_t>(data[i]) << 16;
    if (n > 1) group |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (n > 2) group |= data[i + 2];
    for (std::size_t k = 0; k < 4; ++k) {
      out.push_back(k <= n ? letters[group >> (18 - 6 * k) & 63] : '=');
    }
  }
  return out;
}

// `text` cut into lines of `width` characters, each ended by `end`.
std::string lines(const std::string& text, std::size_t width, const std::string& end) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += width) out += text.substr(i, width) + end;
  return out;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// A whole image of `width` by 3 pixels whose IDAT holds `extra` + 40 random bytes.
Bytes image(std::uint32_t width, std::size_t extra, unsigned seed) {
  std::mt19937 random(seed);
  Bytes body(40 + extra);
  for (auto& b : body) b = static_cast<std::uint8_t>(random());
  return pngImage(width, 3, 8, 2, compressed(body));
}

// An image like image(width, ..) whose length leaves `remainder` when divided by 3.
Bytes imageOfLength(std::uint32_t width, std::size_t remainder, unsigned seed) {
  for (std::size_t extra = 0;; ++extra) {
    Bytes png = image(width, extra, seed);
    if (png.size() % 3 == remainder) return png;
  }
}

struct Outcome {
  std::map<std::string, Bytes> outputs;
  std::vector<StreamRecord> records;
  std::string failure;
};

Outcome run(const Bytes& input, const ScanOptions& options) {
  FakeFileLayer files;
  files.files["in"] = input;
  RecordCollector host;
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

std::string hex(std::size_t value) {
  char out[24];
  std::snprintf(out, sizeof out, "0x%zX", value);
  return out;
}

// The decoder's bytes do not depend on how the text is cut, nor on how little room each call
// has: its state crosses every cut, inside a group, a line break and an escape.
TEST(Base64Decoder, GivesTheSameBytesHoweverTheTextAndTheRoomAreCut) {
  const Bytes png = image(7, 5, 1);
  const std::string plain = base64Of(png);
  const std::string json = replaced(lines(plain, 76, "\\n"), "/", "\\/");
  ASSERT_NE(plain.find('/'), std::string::npos);
  const std::string mail = lines(plain, 76, "\r\n") + " \t\r\n";
  for (const std::string& written : {plain, json, mail}) {
    for (const std::size_t piece : {1, 2, 3, 5, 77, 4096}) {
      for (const std::size_t room : {1, 2, 4, 4096}) {
        SCOPED_TRACE(written.substr(0, 90) + "... in pieces of " + std::to_string(piece) +
                     ", room " + std::to_string(room));
        extract::Base64Decoder decoder;
        Bytes out;
        std::size_t at = 0;
        auto step = extract::Base64Decoder::Step::kMore;
        while (at < written.size() && step == extract::Base64Decoder::Step::kMore) {
          std::size_t in = std::min(piece, written.size() - at);
          Bytes to(room);
          std::size_t given = room;
          step = decoder.decode(reinterpret_cast<const std::uint8_t*>(written.data()) + at, in,
                                to.data(), given);
          ASSERT_GT(in + given, 0u);
          at += in;
          out.insert(out.end(), to.begin(), to.begin() + static_cast<std::ptrdiff_t>(given));
        }
        EXPECT_EQ(out, png);
      }
    }
  }
}

// Padding, a byte outside the alphabet and an escape that is no slash, line break or tab all
// end the text; the padding is taken, the other bytes not.
TEST(Base64Decoder, EndsAtPaddingAndAtTheFirstByteOutsideTheText) {
  struct Case {
    std::string text;
    std::size_t taken;
    std::size_t given;
  };
  for (const Case& c : std::vector<Case>{{"QUJD\"x", 4, 3},
                                         {"QUI=QUJD", 4, 2},
                                         {"QU\\/J\\nD)", 8, 3},
                                         {"QUJD\\u002F", 5, 3},
                                         {"QUJDRA-", 6, 4},
                                         {"Q U\tJ\r\nD.", 8, 3}}) {
    SCOPED_TRACE(c.text);
    extract::Base64Decoder decoder;
    std::size_t in = c.text.size();
    Bytes out(64);
    std::size_t given = out.size();
    EXPECT_EQ(
        decoder.decode(reinterpret_cast<const std::uint8_t*>(c.text.data()), in, out.data(), given),
        extract::Base64Decoder::Step::kEnded);
    EXPECT_EQ(in, c.taken);
    EXPECT_EQ(given, c.given);
  }
}

// A start whose text ends before it gives the fewest bytes of a stream is passed over; one
// whose text runs on, or that is cut by the end of the bytes at hand, is opened.
TEST(Base64Decoder, OpensOnlyStartsWhoseTextMayGiveAStream) {
  for (const auto& [written, plausible] :
       std::vector<std::pair<std::string, bool>>{{"iVBORw0KGgo\"", false},
                                                 {"iVBORw0KGgoAAAANSUhEUgAA)", true},
                                                 {"iVBORw0KGgoAAAANSUg=", false},
                                                 {"iVBORw0KGgo\r\nAAAA", true},
                                                 {"iVBORw0KGgoAAA\\/AAAAAA\\", true},
                                                 {"iVBORw0KGgoAAA\\xAAAAAA", false}}) {
    SCOPED_TRACE(written);
    EXPECT_EQ(extract::base64Plausible(reinterpret_cast<const std::uint8_t*>(written.data()),
                                       written.size()),
              plausible);
  }
}

TEST(Base64Search, FindsEveryStartAndNoFalseOne) {
  const std::string haystack = "xxiVBORw0KGgoiVBORw0KGgiVBORw0KGgo iVBORw0KGg";
  const auto* data = reinterpret_cast<const std::uint8_t*>(haystack.data());
  const std::size_t to = haystack.size() - extract::kBase64Bytes + 1;
  std::vector<std::size_t> found;
  for (std::size_t at = extract::findBase64Png(data, 0, to); at < to;
       at = extract::findBase64Png(data, at + 1, to)) {
    found.push_back(at);
  }
  EXPECT_EQ(found, (std::vector<std::size_t>{2, 23}));
}

struct Case {
  const char* name;
  Bytes input;
  std::vector<Bytes> images;          // what is written, in order
  std::vector<std::string> foundIn;   // each image's
  std::vector<std::int64_t> offsets;  // each image's, in the text's decoded bytes
};

std::vector<Case> cases() {
  const Bytes a = image(3, 0, 2);
  const Bytes b = image(5, 9, 3);
  const std::string uri = "data:image/png;base64,";
  std::vector<Case> out;
  {
    const std::string page = "<html><body><p>Logo</p><img alt=\"logo\" src=\"" + uri;
    out.push_back({"an HTML img",
                   text(page + base64Of(a) + "\" width=\"3\"></body></html>\n"),
                   {a},
                   {"base64 at " + hex(page.size())},
                   {0}});
  }
  {
    const std::string css = ".logo {\n  background: url(" + uri;
    out.push_back({"a CSS url()",
                   text(css + base64Of(b) + ") no-repeat;\n}\n"),
                   {b},
                   {"base64 at " + hex(css.size())},
                   {0}});
  }
  {
    // nbformat 4: the text in one JSON string, its lines ended by \n escapes; a slash may be
    // written \/, as some writers do.
    const std::string before = "{\"cells\": [{\"outputs\": [{\"data\": {\"image/png\": \"";
    const std::string encoded = replaced(lines(base64Of(a), 76, "\\n"), "/", "\\/");
    out.push_back({"a notebook's JSON",
                   text(before + encoded + "\",\n \"text/plain\": []}}]}]}\n"),
                   {a},
                   {"base64 at " + hex(before.size())},
                   {0}});
  }
  {
    const std::string headers =
        "From: a@example.org\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
        "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    out.push_back({"a mail's 76-column lines",
                   text(headers + lines(base64Of(b), 76, "\r\n") + "\r\n--b1--\r\n"),
                   {b},
                   {"base64 at " + hex(headers.size())},
                   {0}});
  }
  {
    // The text ends before the image does: nothing whole, nothing written.
    const std::string encoded = base64Of(b);
    out.push_back({"text cut short",
                   text("<img src=\"" + uri + encoded.substr(0, encoded.size() - 12) + "\">"),
                   {},
                   {},
                   {}});
  }
  {
    const std::string first = "<img src=\"" + uri;
    const std::string second = "\"><img src=\"" + uri;
    const std::string page = first + base64Of(a) + second;
    out.push_back({"two URIs one after the other",
                   text(page + base64Of(b) + "\">"),
                   {a, b},
                   {"base64 at " + hex(first.size()), "base64 at " + hex(page.size())},
                   {0, 0}});
  }
  {
    // Two images in one text: the first's length a multiple of 3, so the second's text
    // begins iVBORw0KGgo too, inside the first's; it is decoded once.
    const Bytes c = imageOfLength(4, 0, 4);
    out.push_back({"two images in one text",
                   text("\"" + base64Of(c + b) + "\""),
                   {c, b},
                   {"base64 at 0x1", "base64 at 0x1"},
                   {0, static_cast<std::int64_t>(c.size())}});
  }
  {
    // The first's padding ends its text; the second's follows on the next line.
    const Bytes c = imageOfLength(4, 1, 5);
    const std::string first = base64Of(c) + "\n";
    out.push_back({"one text a line",
                   text(first + base64Of(b) + "\n"),
                   {c, b},
                   {"base64 at 0x0", "base64 at " + hex(first.size())},
                   {0, 0}});
  }
  out.push_back({"the signature's text and garbage",
                 text("iVBORw0KGgo!! iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB \"iVBORw0KGgo"),
                 {},
                 {},
                 {}});
  {
    std::mt19937 random(7);
    std::string garbage = "iVBORw0KGgo";
    const std::string letters = base64Of(Bytes{0xff, 0xfe, 0xfd}) + "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 5000; ++i) garbage += letters[random() % letters.size()];
    out.push_back({"the signature's text and random letters", text(garbage), {}, {}, {}});
  }
  return out;
}

// Every case, by either carve, with the default window and with windows and pieces that cut
// the text (and its first eleven bytes) everywhere; with the option off nothing is found.
TEST(Base64Text, TheTextsOfRealFilesGiveTheirImagesByteForByte) {
  for (const Case& c : cases()) {
    for (const bool whole : {false, true}) {
      for (const auto& [window, piece] : std::vector<std::pair<std::size_t, std::size_t>>{
               {10'000'000, 1 << 20}, {64, 64}, {97, 13}, {12, 5}, {5, 2}}) {
        SCOPED_TRACE(std::string(c.name) + (whole ? ", whole images" : "") + ", window " +
                     std::to_string(window) + ", piece " + std::to_string(piece));
        ScanOptions options;
        options.sizes = {window, piece};
        options.wholeImages = whole;
        EXPECT_TRUE(run(c.input, options).outputs.empty());
        options.base64 = true;
        const Outcome outcome = run(c.input, options);
        ASSERT_EQ(outcome.failure, "");
        ASSERT_EQ(outcome.records.size(), c.images.size());
        ASSERT_EQ(outcome.outputs.size(), c.images.size());
        for (std::size_t i = 0; i < c.images.size(); ++i) {
          const StreamRecord& r = outcome.records[i];
          EXPECT_EQ(outcome.outputs.at(r.name), c.images[i]);
          EXPECT_EQ(r.foundIn, c.foundIn[i]);
          EXPECT_EQ(r.offset, c.offsets[i]);
          EXPECT_EQ(r.check.status, extract::PngCheck::Status::kWhole);
        }
      }
    }
  }
}

// The raw scan is the same beside it: a PNG that lies in the file as it is comes first, as
// its window's records do, and the text's image after it.
TEST(Base64Text, AnImageInTheFileAsItIsStaysAsItWas) {
  const Bytes a = image(3, 0, 2);
  const Bytes b = image(5, 9, 3);
  const Bytes input = text("raw:") + a + text(" uri:data:image/png;base64," + base64Of(b) + ";");
  ScanOptions options;
  options.base64 = true;
  const Outcome outcome = run(input, options);
  ASSERT_EQ(outcome.records.size(), 2u);
  EXPECT_EQ(outcome.records[0].foundIn, "");
  EXPECT_EQ(outcome.records[0].offset, 4);
  EXPECT_EQ(outcome.outputs.at("000001.png"), a);
  EXPECT_EQ(outcome.records[1].foundIn, "base64 at " + hex(4 + a.size() + 27));
  EXPECT_EQ(outcome.outputs.at("000002.png"), b);
}

// A stop asked for while a long text is decoded ends the run within a block or two of it,
// leaving no file behind.
TEST(Base64Text, AStopEndsTheRunInTheMiddleOfALongText) {
  class StoppingHost final : public extract::ScanHost {
   public:
    void sizeKnown(std::int64_t) override {}
    void countReset() override {}
    void streamFound(std::int64_t) override {}
    void streamWritten(std::int64_t) override {}
    void finished(std::int64_t) override {}
    void decompressed(std::int64_t total) override { decoded = total; }
    bool stopRequested() override { return decoded > (1 << 20); }
    void stopped(std::int64_t written) override { stoppedWith = written; }
    std::int64_t decoded = 0;
    std::int64_t stoppedWith = -1;
  };
  // A signature, then 6 MiB of zeros: an image that never ends.
  const Bytes input = text("iVBORw0KGgo" + std::string(8 << 20, 'A'));
  FakeFileLayer files;
  files.files["in"] = input;
  StoppingHost host;
  ScanOptions options;
  options.base64 = true;
  EXPECT_EQ(extract::scan(files, "in", "", host, options), 0);
  EXPECT_EQ(host.stoppedWith, 0);
  EXPECT_LT(host.decoded, 2 << 20);
  EXPECT_EQ(files.filesOpen, 0);
  EXPECT_EQ(files.files.size(), 1u);
}

// With --inflate too, text in decompressed bytes is found (a gzip of an HTML page), and the
// text decoded is looked inside in turn; without it, the page stays compressed.
TEST(Base64Text, TextInsideCompressedDataIsFoundWhenBothAreAskedFor) {
  const Bytes a = image(3, 0, 2);
  const std::string page = "<img src=\"data:image/png;base64,";
  const Bytes input = text("pack") + compressed(text(page + base64Of(a) + "\">"), 31);
  ScanOptions options;
  options.base64 = true;
  EXPECT_TRUE(run(input, options).outputs.empty());
  options.lookInside = true;
  const Outcome outcome = run(input, options);
  ASSERT_EQ(outcome.records.size(), 1u);
  EXPECT_EQ(outcome.records[0].foundIn, "base64 at " + hex(page.size()) + " > gzip at 0x4");
  EXPECT_EQ(outcome.outputs.at("000001.png"), a);
  // Looking inside compressed data alone finds nothing in the text.
  options.base64 = false;
  EXPECT_TRUE(run(input, options).outputs.empty());
}

}  // namespace
