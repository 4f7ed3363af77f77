// The names of the entries that images come from: tar members (ustar names with their prefix,
// GNU long names, pax paths) and gzip members' stored names in what "found in" says, innermost
// first, beside a zip entry's.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

// `data` deflated: `bits` 15 for a zlib stream, 31 for a gzip member, -15 raw.
Bytes compressed(const Bytes& data, int bits) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&stream, data.size()) + 64);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void putLittle(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A gzip member of `data` that stores `name` (FNAME), as gzip(1) writes one.
Bytes gzipNamed(const Bytes& data, const std::string& name) {
  Bytes out = {0x1f, 0x8b, 8, 8, 0, 0, 0, 0, 0, 3};
  out = out + text(name) + Bytes{0} + compressed(data, -15);
  putLittle(out, crc32(0, data.data(), static_cast<uInt>(data.size())), 4);
  putLittle(out, data.size(), 4);
  return out;
}

// How a tar member's long name is written.
enum class TarForm { kUstar, kGnu, kPax };

// A tar header block: `magic` "ustar\0" + "00" (POSIX) or "ustar  \0" (GNU).
Bytes tarHeader(const std::string& name, std::size_t size, char type, const std::string& prefix,
                bool posix) {
  Bytes h(512, 0);
  std::copy(name.begin(),
            name.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(name.size(), 100)),
            h.begin());
  std::snprintf(reinterpret_cast<char*>(&h[100]), 8, "%07o", 0644);
  std::snprintf(reinterpret_cast<char*>(&h[108]), 8, "%07o", 0);
  std::snprintf(reinterpret_cast<char*>(&h[116]), 8, "%07o", 0);
  std::snprintf(reinterpret_cast<char*>(&h[124]), 12, "%011zo", size);
  std::snprintf(reinterpret_cast<char*>(&h[136]), 12, "%011o", 0);
  h[156] = static_cast<std::uint8_t>(type);
  const char* magic = posix ? "ustar\0"
                              "00"
                            : "ustar  ";
  std::copy(magic, magic + 8, h.begin() + 257);
  std::copy(prefix.begin(), prefix.end(), h.begin() + 345);
  unsigned sum = 0;
  for (int i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? ' ' : h[i];
  std::snprintf(reinterpret_cast<char*>(&h[148]), 8, "%06o", sum);
  h[155] = ' ';
  return h;
}

Bytes padded(Bytes data) {
  data.resize((data.size() + 511) / 512 * 512, 0);
  return data;
}

struct TarMember {
  std::string name;
  Bytes data;
  TarForm form = TarForm::kUstar;
};

// A tar of `members`, with the two zero blocks at its end.
Bytes tarOf(const std::vector<TarMember>& members) {
  Bytes out;
  for (const TarMember& m : members) {
    std::string name = m.name;
    std::string prefix;
    switch (m.form) {
      case TarForm::kUstar:
        if (name.size() > 100) {
          const std::size_t slash = name.rfind('/', name.size() - 2);
          prefix = name.substr(0, slash);
          name = name.substr(slash + 1);
        }
        break;
      case TarForm::kGnu:
        if (name.size() > 100) {
          out = out + tarHeader("././@LongLink", name.size() + 1, 'L', "", false) +
                padded(text(name) + Bytes{0});
          name = name.substr(0, 100);
        }
        break;
      case TarForm::kPax: {
        std::string record = " path=" + name + "\n";
        std::string length = std::to_string(record.size());
        length = std::to_string(record.size() + length.size());
        record = length + record;
        out = out + tarHeader("PaxHeaders/x", record.size(), 'x', "", true) + padded(text(record));
        name = "short-name";
        break;
      }
    }
    out =
        out + tarHeader(name, m.data.size(), '0', prefix, m.form != TarForm::kGnu) + padded(m.data);
  }
  return out + Bytes(1024, 0);
}

std::string hex(std::size_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%zX", value);
  return text;
}

struct Outcome {
  std::vector<StreamRecord> records;
  std::map<std::string, Bytes> files;
  std::string failure;
};

Outcome run(const Bytes& input, const ScanOptions& options, FakeFileLayer* layer = nullptr) {
  FakeFileLayer own;
  FakeFileLayer& files = layer != nullptr ? *layer : own;
  files.files["in"] = input;
  RecordCollector host;
  Outcome outcome;
  try {
    extract::scan(files, "in", "", host, options);
  } catch (const extract::Failure& failure) {
    outcome.failure = failure.text();
  }
  outcome.records = host.records;
  for (const auto& [name, bytes] : files.files) {
    if (name != "in") outcome.files[name] = bytes;
  }
  return outcome;
}

ScanOptions inside() {
  ScanOptions options;
  options.lookInside = true;
  return options;
}

const std::string kLong(130, 'd');

TEST(EntryNames, FoundInNamesTarMembersAndGzipStoredNamesInnermostFirst) {
  const Bytes a = pngImage(3, 2, 8, 2, text("first"));
  const Bytes b = pngImage(4, 2, 8, 2, text("second"));
  const Bytes c = pngImage(5, 2, 8, 2, text("third"));
  const Bytes d = pngImage(6, 2, 8, 2, text("fourth"));
  const std::string ustarLong = "deep/" + kLong + "/c.png";           // prefix and name
  const std::string gnuLong = "gnu/" + kLong + "/" + kLong + ".png";  // a long name header
  const std::string paxLong = "pax/\xc3\xa9t\xc3\xa9/" + kLong + kLong + ".png";
  const Bytes tar = tarOf({{"icons/a.png", a},
                           {ustarLong, b},
                           {gnuLong, c, TarForm::kGnu},
                           {paxLong, d, TarForm::kPax}});
  // Where each member's first header lies in the tar: each header and its data padded.
  const std::size_t atB = 512 + 512;
  const std::size_t atC = atB + 512 + 512;
  const std::size_t atD = atC + 512 + 512 + 512 + 512;
  struct Case {
    const char* what;
    Bytes input;
    std::string outer;  // what the tar lies in
  };
  const std::vector<Case> cases = {
      {"tar.gz without a stored name", compressed(tar, 31), "gzip at 0x0"},
      {"tar.gz with one", text("junk") + gzipNamed(tar, "pics.tar"), "gzip pics.tar at 0x4"},
      {"tar in zlib", compressed(tar, 15), "zlib at 0x0"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.input, inside());
    std::vector<std::string> foundIn;
    for (const StreamRecord& r : outcome.records) foundIn.push_back(r.foundIn);
    const std::vector<std::string> expected = {
        "tar member icons/a.png at 0x0 > " + c.outer,
        "tar member " + ustarLong + " at " + hex(atB) + " > " + c.outer,
        "tar member " + gnuLong + " at " + hex(atC) + " > " + c.outer,
        "tar member " + paxLong + " at " + hex(atD) + " > " + c.outer,
    };
    EXPECT_EQ(foundIn, expected) << c.what;
  }
  // A gzip member's stored name, and a gzip in a tar member inside a gzip.
  const Bytes inner = tarOf({{"x/b.png.gz", gzipNamed(b, "b.png")}});
  const Outcome outcome = run(gzipNamed(a, "a.png") + gzipNamed(inner, "y.tar"), inside());
  ASSERT_EQ(outcome.records.size(), 2u);
  EXPECT_EQ(outcome.records[0].foundIn, "gzip a.png at 0x0");
  const std::size_t second = gzipNamed(a, "a.png").size();
  EXPECT_EQ(outcome.records[1].foundIn,
            "gzip b.png at 0x200 > tar member x/b.png.gz at 0x0 > gzip y.tar at " + hex(second));
}

TEST(EntryNames, AHeaderThatIsNoneEndsTheMembers) {
  // A checksum off by one: what follows is the stream's, not a member's.
  Bytes tar = tarOf({{"a.png", pngImage(3, 2, 8, 2, text("x"))}});
  tar[148 + 5] = static_cast<std::uint8_t>(tar[148 + 5] == '7' ? '6' : tar[148 + 5] + 1);
  const Outcome outcome = run(compressed(tar, 31), inside());
  ASSERT_EQ(outcome.records.size(), 1u);
  EXPECT_EQ(outcome.records[0].foundIn, "gzip at 0x0");
}

}  // namespace
