/*
 * Turns a PNG in Apple's CgBI form, held in memory, into a standard PNG, or returns the reason it
 * cannot. standardPngFromIos walks the chunks and hands each IDAT's data to one Recoder, which
 * inflates it, undoes the row filters, converts the pixels and deflates the rows as one zlib
 * stream. The inflate state, the row under way and the row before it stay in the Recoder between
 * calls, so the IDATs must come in file order, with finish called once after the last. The chunks
 * after CgBI that hold no image data are copied as they lie.
 */
#include "ios_png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "png_check.h"

namespace extract {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The largest IDAT written: the image data is split into chunks of this many bytes.
constexpr std::size_t kIdatBytes = 1 << 20;

// Each of the upper bytes is widened before its shift; as a plain int, a first byte of 0x80 or
// more would not fit.
std::uint32_t bigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void appendChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
                 std::size_t count) {
  const auto length = static_cast<std::uint32_t>(count);
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(length >> shift));
  // An index rather than a pointer, since the inserts may move the vector's storage. The CRC
  // covers type and data but not the length, so it starts here.
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + count);
  const std::uint32_t crc = crc32(0, out.data() + typeAt, 4 + count);
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(crc >> shift));
}

// The rows of the image's data, pass by pass (one pass where not interlaced): each pass's row
// length in bytes, filter byte included, and its number of rows.
struct Pass {
  std::size_t rowBytes;
  std::uint32_t rows;
};

std::vector<Pass> passesOf(std::uint32_t width, std::uint32_t height, int bitsPerPixel,
                           bool interlaced) {
  const auto rowBytes = [bitsPerPixel](std::uint64_t columns) {
    // One filter byte, then the pixels rounded up to whole bytes: 10 columns at 1 bit give 1 + 17
    // / 8 = 3. The 64-bit product keeps a wide row from overflowing.
    return static_cast<std::size_t>(1 +
                                    (columns * static_cast<std::uint64_t>(bitsPerPixel) + 7) / 8);
  };
  if (!interlaced) return {{rowBytes(width), height}};
  // The Adam7 pattern: pass p takes the columns from kStartColumn[p] in steps of kColumnStep[p],
  // and the rows likewise.
  static constexpr int kStartColumn[7] = {0, 4, 0, 2, 0, 1, 0};
  static constexpr int kColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};
  static constexpr int kStartRow[7] = {0, 0, 4, 0, 2, 0, 1};
  static constexpr int kRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
  std::vector<Pass> passes;
  for (int p = 0; p < 7; ++p) {
    // Rounded up, so a partly filled step still counts: width 5 in the second pass gives (5 - 4 +
    // 7) / 8 = 1 column, width 4 none. The comparison keeps the unsigned subtraction from
    // wrapping.
    const std::uint64_t columns =
        width > static_cast<std::uint32_t>(kStartColumn[p])
            ? (width - kStartColumn[p] + kColumnStep[p] - 1) / kColumnStep[p]
            : 0;
    const std::uint32_t rows = height > static_cast<std::uint32_t>(kStartRow[p])
                                   ? (height - kStartRow[p] + kRowStep[p] - 1) / kRowStep[p]
                                   : 0;
    // An empty pass has no bytes in the data, not even filter bytes, so it must be left out;
    // Recoder would otherwise wait for a row that never comes.
    if (columns > 0 && rows > 0) passes.push_back({rowBytes(columns), rows});
  }
  return passes;
}

// Picks the neighbour nearest to a + b - c, where ties go to a, then b, as PNG requires: a 5, b 7,
// c 6 predict 6.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the filter of `row` (its filter byte first) in place over `prior` (the row before
// it, unfiltered; zeros for a pass's first). False for a filter type past 4.
bool unfilter(std::uint8_t* row, const std::uint8_t* prior, std::size_t count, std::size_t bpp) {
  std::uint8_t* x = row + 1;
  const std::uint8_t* b = prior + 1;
  const std::size_t n = count - 1;
  switch (row[0]) {
    case 0:
      return true;
    case 1:
      // The first bpp bytes have no pixel to their left, which counts as zero, so they stand as
      // they are.
      for (std::size_t i = bpp; i < n; ++i) x[i] = static_cast<std::uint8_t>(x[i] + x[i - bpp]);
      return true;
    case 2:
      for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<std::uint8_t>(x[i] + b[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? x[i - bpp] : 0;
        // The sum is taken in int so that its ninth bit survives the halving: 200 and 100 give
        // 150.
        x[i] = static_cast<std::uint8_t>(x[i] + ((a + b[i]) >> 1));
      }
      return true;
    case 4:
      for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? x[i - bpp] : 0;
        const int c = i >= bpp ? b[i - bpp] : 0;
        x[i] = static_cast<std::uint8_t>(x[i] + paeth(a, b[i], c));
      }
      return true;
    default:
      return false;
  }
}

// Writes one row of the standard image (filter None) from the unfiltered iOS row: BGR(A) to
// RGB(A), alpha un-premultiplied; other colour types as they are.
void convertRow(const std::uint8_t* from, std::uint8_t* to, std::size_t count, int colourType) {
  to[0] = 0;
  std::memcpy(to + 1, from + 1, count - 1);
  if (colourType != 2 && colourType != 6) return;
  const std::size_t bpp = colourType == 6 ? 4 : 3;
  for (std::uint8_t* p = to + 1; p + bpp <= to + count; p += bpp) {
    std::swap(p[0], p[2]);
    // Alpha 0 would divide by zero, and alpha 255 changes nothing. Otherwise the division rounds
    // to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The minimum caps a colour larger
    // than its alpha.
    if (bpp == 4 && p[3] != 0 && p[3] != 255) {
      const unsigned a = p[3];
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
  }
}

// Raw inflate of the iOS data into rows, each converted and deflated as zlib data.
class Recoder {
 public:
  Recoder(std::vector<Pass> passes, int colourType, std::size_t bpp)
      : passes_(std::move(passes)), colourType_(colourType), bpp_(bpp) {
    std::size_t widest = 1;
    for (const Pass& p : passes_) widest = std::max(widest, p.rowBytes);
    row_.resize(widest);
    prior_.resize(widest);
    out_.resize(widest);
    // Negative window bits mean raw deflate without a zlib header or checksum, as CgBI data has;
    // deflateInit below writes both, which standard PNG needs.
    inflateInit2(&in_, -15);
    deflateInit(&deflate_, Z_DEFAULT_COMPRESSION);
    startPass();
  }
  ~Recoder() {
    inflateEnd(&in_);
    deflateEnd(&deflate_);
  }
  Recoder(const Recoder&) = delete;
  Recoder& operator=(const Recoder&) = delete;

  // Takes one IDAT's data; "" or why the conversion stops.
  std::string take(const std::uint8_t* data, std::size_t count) {
    in_.next_in = const_cast<Bytef*>(data);
    in_.avail_in = static_cast<uInt>(count);
    // Input left after the last row or after the end of the deflate data is ignored.
    while (in_.avail_in > 0 && pass_ < passes_.size() && !ended_) {
      const std::size_t rowBytes = passes_[pass_].rowBytes;
      // A row may be split between IDATs, so inflating resumes behind the have_ bytes already in.
      in_.next_out = row_.data() + have_;
      in_.avail_out = static_cast<uInt>(rowBytes - have_);
      const int result = inflate(&in_, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END) return "its image data does not inflate";
      ended_ = result == Z_STREAM_END;
      have_ = rowBytes - in_.avail_out;
      if (have_ < rowBytes) continue;
      if (!unfilter(row_.data(), prior_.data(), rowBytes, bpp_)) return "a bad filter type";
      convertRow(row_.data(), out_.data(), rowBytes, colourType_);
      compress(out_.data(), rowBytes, Z_NO_FLUSH);
      // Filters predict from the unfiltered iOS bytes, so row_ is kept as the prior row, not the
      // converted out_.
      std::swap(row_, prior_);
      have_ = 0;
      if (++rowsDone_ == passes_[pass_].rows) {
        ++pass_;
        // Must follow the swap, since it clears prior_ for the new pass's first row.
        startPass();
      }
    }
    return "";
  }

  // The zlib data of the whole converted image, or "" into `why` where rows are missing.
  std::vector<std::uint8_t> finish(std::string& why) {
    if (pass_ < passes_.size()) {
      why = "its image data ends early";
      return {};
    }
    // Flushes what deflate still holds and ends the stream with its checksum.
    compress(nullptr, 0, Z_FINISH);
    return std::move(zlib_);
  }

 private:
  void startPass() {
    rowsDone_ = 0;
    std::fill(prior_.begin(), prior_.end(), 0);
  }

  void compress(const std::uint8_t* data, std::size_t count, int flush) {
    deflate_.next_in = const_cast<Bytef*>(data);
    deflate_.avail_in = static_cast<uInt>(count);
    std::uint8_t buffer[16384];
    int result = Z_OK;
    // A full buffer may mean more output is waiting. Once deflate leaves room in it, the input is
    // used up and the caller may reuse its row.
    do {
      deflate_.next_out = buffer;
      deflate_.avail_out = sizeof buffer;
      result = deflate(&deflate_, flush);
      zlib_.insert(zlib_.end(), buffer, buffer + (sizeof buffer - deflate_.avail_out));
    } while (deflate_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  }

  const std::vector<Pass> passes_;
  const int colourType_;
  const std::size_t bpp_;
  std::vector<std::uint8_t> row_, prior_, out_;
  z_stream in_{};
  z_stream deflate_{};
  std::size_t pass_ = 0;
  std::uint32_t rowsDone_ = 0;
  std::size_t have_ = 0;  // bytes of the row under way
  bool ended_ = false;
  std::vector<std::uint8_t> zlib_;
};

}  // namespace

// Returns "" on success or the reason for refusal; `standard` is filled only on success and is
// empty otherwise.
std::string standardPngFromIos(const std::vector<std::uint8_t>& ios,
                               std::vector<std::uint8_t>& standard) {
  standard.clear();
  const std::size_t size = ios.size();
  // The least size is the signature, a CgBI chunk of 16 bytes (12 around 4 of data) and an IHDR of
  // 25 (12 around 13). This puts IHDR at 24 and its data at 32.
  if (size < 8 + 16 + 25 || std::memcmp(ios.data(), kSignature, 8) != 0 ||
      bigEndian32(ios.data() + 8) != 4 || std::memcmp(ios.data() + 12, "CgBI", 4) != 0 ||
      bigEndian32(ios.data() + 24) != 13 || std::memcmp(ios.data() + 28, "IHDR", 4) != 0) {
    return "not an iOS image";
  }
  const std::uint8_t* ihdr = ios.data() + 32;
  const std::uint32_t width = bigEndian32(ihdr);
  const std::uint32_t height = bigEndian32(ihdr + 4);
  const int depth = ihdr[8];
  const int colourType = ihdr[9];
  if (depth == 16) return "16-bit samples";
  // Samples per pixel by colour type; 0 marks the types PNG does not define.
  static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const int channels = colourType >= 0 && colourType <= 6 ? kChannels[colourType] : 0;
  if (channels == 0 || width == 0 || height == 0) return "not an iOS image";
  const int bitsPerPixel = channels * depth;
  // Pixels smaller than a byte are filtered against the byte before, hence a distance of at least
  // 1.
  Recoder recoder(passesOf(width, height, bitsPerPixel, ihdr[12] != 0), colourType,
                  static_cast<std::size_t>(std::max(1, bitsPerPixel / 8)));

  std::vector<std::uint8_t> out(kSignature, kSignature + 8);
  std::vector<std::uint8_t> after;  // the chunks after the image data, till IEND
  bool dataSeen = false, ended = false;
  // Starting at IHDR leaves the CgBI chunk out of the copy.
  for (std::size_t at = 24; !ended;) {
    if (at + 12 > size) return "its chunks break";
    const std::uint32_t length = bigEndian32(ios.data() + at);
    // The check above keeps this subtraction from wrapping, and comparing this way avoids adding
    // an untested length to the offset.
    if (length > size - at - 12) return "its chunks break";
    const std::uint8_t* type = ios.data() + at + 4;
    const std::uint8_t* data = type + 4;
    const bool idat = std::memcmp(type, "IDAT", 4) == 0;
    ended = std::memcmp(type, "IEND", 4) == 0;
    if (idat) {
      if (const std::string why = recoder.take(data, length); !why.empty()) return why;
      dataSeen = true;
    } else {
      // Chunks keep their side of the image data; one lying between two IDATs moves behind them
      // all, since the new IDATs are written together.
      std::vector<std::uint8_t>& into = dataSeen ? after : out;
      into.insert(into.end(), ios.data() + at, ios.data() + at + 12 + length);
    }
    at += 12 + length;
  }
  std::string why;
  const std::vector<std::uint8_t> zlib = recoder.finish(why);
  if (!why.empty()) return why;
  // 2.5 MiB of zlib data becomes chunks of 1, 1 and 0.5 MiB.
  for (std::size_t at = 0; at < zlib.size(); at += kIdatBytes) {
    appendChunk(out, "IDAT", zlib.data() + at, std::min(kIdatBytes, zlib.size() - at));
  }
  out.insert(out.end(), after.begin(), after.end());
  standard = std::move(out);
  return "";
}

}  // namespace extract
