#include "ui/results/png_decode.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "extract/failure.h"
#include "extract/png_check.h"

namespace {

std::uint32_t be32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

int channels(int colourType) {
  switch (colourType) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    default:
      return 4;
  }
}

// Reads a file through a window of 64 KiB, so that walking many small chunks costs a read
// per window, not one per chunk.
class Window {
 public:
  static constexpr std::size_t kSize = 64 * 1024;

  Window(extract::File& file, std::int64_t length) : file_(file), length_(length) {}

  // The file's bytes [offset, offset + count), count at most kSize; null when the file ends
  // first.
  const std::uint8_t* get(std::int64_t offset, std::size_t count) {
    if (offset < start_ || offset + static_cast<std::int64_t>(count) > start_ + have_) {
      if (offset < 0 || offset >= length_) return nullptr;
      start_ = offset;
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kSize, length_ - offset));
      // A read that fails ends the file here: no exception may cross libpng's frames.
      try {
        have_ = static_cast<std::int64_t>(file_.readAt(offset, bytes_, want));
      } catch (const extract::Failure&) {
        have_ = 0;
      }
      if (static_cast<std::int64_t>(count) > have_) return nullptr;
    }
    return bytes_ + (offset - start_);
  }

 private:
  extract::File& file_;
  const std::int64_t length_;
  std::int64_t start_ = 0;
  std::int64_t have_ = 0;
  std::uint8_t bytes_[kSize];
};

// The file as libpng is to see it: its signature, then the chunks an image is drawn from, in
// their order and with their CRCs, the rest passed over. The chain is walked as libpng reads.
class DrawnChunks {
 public:
  DrawnChunks(extract::File& file, std::int64_t length) : window_(file, length), length_(length) {}

  // Copies the next `count` bytes into `out`; false when the chain ends or fails first, with
  // outcome() saying why.
  bool read(std::uint8_t* out, std::size_t count) {
    while (count > 0) {
      if (madeAt_ < made_.size()) {
        const std::size_t piece = std::min(count, made_.size() - madeAt_);
        std::memcpy(out, made_.data() + madeAt_, piece);
        out += piece;
        count -= piece;
        madeAt_ += piece;
        continue;
      }
      if (at_ == end_) {
        if (!next()) return false;
        continue;  // a made chunk may come first
      }
      const auto piece = static_cast<std::size_t>(
          std::min<std::int64_t>({static_cast<std::int64_t>(count), end_ - at_, Window::kSize}));
      const std::uint8_t* bytes = window_.get(at_, piece);
      if (bytes == nullptr) return fail(ThumbnailOutcome::kFailed);
      std::memcpy(out, bytes, piece);
      out += piece;
      count -= piece;
      at_ += static_cast<std::int64_t>(piece);
    }
    return true;
  }

  ThumbnailOutcome outcome() const { return outcome_; }
  const PngHeader& header() const { return header_; }
  // The file is in Apple's iOS form (a CgBI chunk before IHDR): libpng is shown it as a
  // standard PNG whose IDAT data is a zlib stream, by a made IDAT of a zlib header before the
  // first IDAT and one of 4 bytes after the last in place of the Adler-32 (which libpng is
  // told not to check); its pixels are still BGRA with premultiplied alpha.
  bool ios() const { return ios_; }

 private:
  bool fail(ThumbnailOutcome outcome) {
    outcome_ = outcome;
    return false;
  }

  // Walks from the end of the span handed out to the next chunk kept, and makes it the span.
  bool next() {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (end_ == 0) {
      const std::uint8_t* signature = window_.get(0, 8);
      if (signature == nullptr || std::memcmp(signature, kSignature, 8) != 0) {
        return fail(ThumbnailOutcome::kFailed);
      }
      end_ = 8;
      return true;
    }
    if (ended_) return fail(ThumbnailOutcome::kFailed);  // libpng reads past IEND
    for (std::int64_t chunk = end_;;) {
      const std::uint8_t* head = window_.get(chunk, 8);
      if (head == nullptr) return fail(ThumbnailOutcome::kFailed);
      const std::uint32_t dataLength = be32(head);
      char type[5] = {};
      std::memcpy(type, head + 4, 4);
      if (dataLength > 0x7FFFFFFFu || !std::all_of(type, type + 4, [](char c) {
            return std::isalpha(static_cast<unsigned char>(c));
          })) {
        return fail(ThumbnailOutcome::kFailed);
      }
      const std::int64_t end = chunk + 12 + dataLength;
      if (end > length_) return fail(ThumbnailOutcome::kFailed);
      if (chunk == 8 && dataLength == 4 && std::strcmp(type, "CgBI") == 0) {
        ios_ = true;
        chunk = end;
        continue;
      }
      const bool ihdr = std::strcmp(type, "IHDR") == 0;
      if ((chunk == (ios_ ? 24 : 8)) != ihdr) return fail(ThumbnailOutcome::kFailed);
      const bool trns = std::strcmp(type, "tRNS") == 0;
      const bool idat = std::strcmp(type, "IDAT") == 0;
      const bool iend = std::strcmp(type, "IEND") == 0;
      if (ihdr) {
        const std::uint8_t* data = window_.get(chunk + 8, 13);
        if (dataLength != 13 || data == nullptr) return fail(ThumbnailOutcome::kFailed);
        header_.width = be32(data);
        header_.height = be32(data + 4);
        header_.bitDepth = data[8];
        header_.colourType = data[9];
        header_.interlaced = data[12] != 0;
        if (tooLargeToDecode(header_)) return fail(ThumbnailOutcome::kTooLarge);
        const std::int64_t raw = rawBytes(header_);
        idatLimit_ = raw + raw / 4 + 64 * 1024;
      }
      header_.transparency = header_.transparency || trns;
      const bool critical = std::isupper(static_cast<unsigned char>(type[0]));
      if (critical && !ihdr && !idat && !iend && std::strcmp(type, "PLTE") != 0) {
        return fail(ThumbnailOutcome::kFailed);  // no decoder would know it
      }
      if (idat && (idatKept_ += end - chunk) > idatLimit_) return fail(ThumbnailOutcome::kFailed);
      if (critical || trns) {
        at_ = chunk;
        end_ = end;
        ended_ = iend;
        if (ios_ && idat != inIdat_) {
          // The zlib header before the first IDAT, the Adler-32's place after the last.
          static constexpr std::uint8_t kHeader[2] = {0x78, 0x01};
          static constexpr std::uint8_t kAdler[4] = {};
          idat ? make(kHeader, 2) : make(kAdler, 4);
          inIdat_ = idat;
        }
        return true;
      }
      chunk = end;
    }
  }

  // Makes an IDAT chunk of `data` the next bytes handed out.
  void make(const std::uint8_t* data, std::uint32_t count) {
    made_.assign({0, 0, 0, static_cast<std::uint8_t>(count), 'I', 'D', 'A', 'T'});
    made_.insert(made_.end(), data, data + count);
    const std::uint32_t crc = extract::crc32(0, made_.data() + 4, made_.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8)
      made_.push_back(static_cast<std::uint8_t>(crc >> shift));
    madeAt_ = 0;
  }

  Window window_;
  const std::int64_t length_;
  std::int64_t at_ = 0;   // the next byte handed out
  std::int64_t end_ = 0;  // the end of the span it is in
  bool ended_ = false;    // the span is IEND
  std::int64_t idatLimit_ = 0;
  std::int64_t idatKept_ = 0;
  PngHeader header_;
  ThumbnailOutcome outcome_ = ThumbnailOutcome::kFailed;
  bool ios_ = false;                // a CgBI chunk came first
  bool inIdat_ = false;             // iOS only: the last chunk handed out was an IDAT
  std::vector<std::uint8_t> made_;  // iOS only: a made chunk, handed out before the next span
  std::size_t madeAt_ = 0;
};

// Scales an image down as its pixels come, by area: each source pixel falls in at most two
// output columns and two output rows, with weights in 256ths that add up to 256, and an output
// pixel is the weighed sum of what fell in it over the sum of its weights. Pixels come as
// premultiplied 8-bit RGBA and may come in any order, each once; in row order (`inOrder`),
// only two output rows are kept under way.
class AreaScaler {
 public:
  AreaScaler(int width, int height, QSize scaled, bool inOrder)
      : out_(scaled),
        columns_(map(width, scaled.width(), columnWeights_)),
        rows_(map(height, scaled.height(), rowWeights_)),
        line_(static_cast<std::size_t>(scaled.width()) * 4),
        bandRows_(inOrder ? 2 : scaled.height()),
        band_(static_cast<std::size_t>(bandRows_) * scaled.width() * 4),
        image_(scaled, QImage::Format_ARGB32_Premultiplied) {}

  bool valid() const { return !image_.isNull(); }

  // Adds `count` RGBA pixels (not premultiplied) of source row `y`, the i-th at x = first +
  // i * step.
  void add(int y, const std::uint8_t* rgba, int first, int step, int count) {
    if (count <= 0) return;
    const int to = rows_[static_cast<std::size_t>(y)].to;
    if (bandRows_ == 2) flushBefore(to);
    for (int i = 0, x = first; i < count;) {
      const Share share = columns_[static_cast<std::size_t>(x)];
      if (share.weight == 256) {
        // A run of pixels that fall whole in one output column, summed in registers (at most
        // 65,535 of 255 each).
        std::uint32_t r = 0, g = 0, b = 0, a = 0;
        do {
          const std::uint32_t alpha = rgba[3];
          if (alpha == 255) {
            r += rgba[0];
            g += rgba[1];
            b += rgba[2];
          } else {
            r += premultiply(rgba[0], alpha);
            g += premultiply(rgba[1], alpha);
            b += premultiply(rgba[2], alpha);
          }
          a += alpha;
          ++i;
          x += step;
          rgba += 4;
        } while (i < count && columns_[static_cast<std::size_t>(x)].weight == 256 &&
                 columns_[static_cast<std::size_t>(x)].to == share.to);
        std::uint64_t* sum = &line_[static_cast<std::size_t>(share.to) * 4];
        sum[0] += std::uint64_t{r} << 8;
        sum[1] += std::uint64_t{g} << 8;
        sum[2] += std::uint64_t{b} << 8;
        sum[3] += std::uint64_t{a} << 8;
        continue;
      }
      // A pixel across two output columns.
      const std::uint32_t a = rgba[3];
      const std::uint32_t r = premultiply(rgba[0], a);
      const std::uint32_t g = premultiply(rgba[1], a);
      const std::uint32_t b = premultiply(rgba[2], a);
      std::uint64_t* sum = &line_[static_cast<std::size_t>(share.to) * 4];
      const std::uint32_t rest = 256 - share.weight;
      sum[0] += r * share.weight;
      sum[1] += g * share.weight;
      sum[2] += b * share.weight;
      sum[3] += a * share.weight;
      sum[4] += r * rest;
      sum[5] += g * rest;
      sum[6] += b * rest;
      sum[7] += a * rest;
      ++i;
      x += step;
      rgba += 4;
    }
    const int from = columns_[static_cast<std::size_t>(first)].to;
    const int last = std::min(
        out_.width() - 1, columns_[static_cast<std::size_t>(first + (count - 1) * step)].to + 1);
    const Share share = rows_[static_cast<std::size_t>(y)];
    fold(share.to, share.weight, from, last);
    if (share.weight != 256) fold(share.to + 1, 256 - share.weight, from, last);
    std::fill(line_.begin() + from * 4, line_.begin() + (last + 1) * 4, 0);
  }

  // The scaled image, once every pixel has come.
  QImage finish() {
    flushBefore(out_.height());
    return std::move(image_);
  }

 private:
  struct Share {
    int to;                // the first output pixel it falls in
    std::uint32_t weight;  // its share there, in 256ths; the rest falls in the next one
  };

  static std::uint32_t premultiply(std::uint32_t c, std::uint32_t a) {
    const std::uint32_t t = c * a + 128;
    return (t + (t >> 8)) >> 8;  // c * a / 255, rounded
  }

  // Where each of `from` source pixels falls among `to` output pixels; `weights` gets each
  // output pixel's sum of weights.
  static std::vector<Share> map(int from, int to, std::vector<std::uint64_t>& weights) {
    std::vector<Share> shares(static_cast<std::size_t>(from));
    weights.assign(static_cast<std::size_t>(to), 0);
    const auto n = static_cast<std::int64_t>(to);
    const auto count = static_cast<std::int64_t>(from);
    for (std::int64_t i = 0; i < count; ++i) {
      // Source pixel i spans [i * n, (i + 1) * n), an output pixel `count` of those units.
      auto at = static_cast<int>(i * n / count);
      const std::int64_t boundary = (at + 1) * count;
      std::uint32_t weight = 256;
      if ((i + 1) * n > boundary) {
        weight = static_cast<std::uint32_t>((256 * (boundary - i * n) + n / 2) / n);
        if (weight == 0) {
          ++at;
          weight = 256;
        }
      }
      shares[static_cast<std::size_t>(i)] = {at, std::min<std::uint32_t>(weight, 256)};
      weights[static_cast<std::size_t>(at)] += std::min<std::uint32_t>(weight, 256);
      if (weight < 256) weights[static_cast<std::size_t>(at) + 1] += 256 - weight;
    }
    return shares;
  }

  std::uint64_t* bandRow(int row) {
    return &band_[static_cast<std::size_t>(row % bandRows_) * out_.width() * 4];
  }

  void fold(int row, std::uint32_t weight, int from, int last) {
    std::uint64_t* into = bandRow(row);
    for (int i = from * 4; i < (last + 1) * 4; ++i)
      into[i] += line_[static_cast<std::size_t>(i)] * weight;
  }

  // Writes out every output row before `row`: no pixel to come falls in them.
  void flushBefore(int row) {
    for (; flushed_ < std::min(row, out_.height()); ++flushed_) {
      std::uint64_t* sums = bandRow(flushed_);
      auto* pixels = reinterpret_cast<std::uint32_t*>(image_.scanLine(flushed_));
      const std::uint64_t rowWeight = rowWeights_[static_cast<std::size_t>(flushed_)];
      for (int x = 0; x < out_.width(); ++x, sums += 4) {
        const std::uint64_t total = rowWeight * columnWeights_[static_cast<std::size_t>(x)];
        const auto value = [&](int c) {
          return static_cast<std::uint32_t>(total == 0 ? 0 : (sums[c] + total / 2) / total);
        };
        const std::uint32_t a = std::min<std::uint32_t>(255, value(3));
        const std::uint32_t r = std::min(a, value(0));
        const std::uint32_t g = std::min(a, value(1));
        const std::uint32_t b = std::min(a, value(2));
        pixels[x] = (a << 24) | (r << 16) | (g << 8) | b;
        sums[0] = sums[1] = sums[2] = sums[3] = 0;
      }
    }
  }

  const QSize out_;
  std::vector<std::uint64_t> columnWeights_;
  std::vector<std::uint64_t> rowWeights_;
  const std::vector<Share> columns_;
  const std::vector<Share> rows_;
  std::vector<std::uint64_t> line_;  // the source row under way, scaled across
  const int bandRows_;
  std::vector<std::uint64_t> band_;  // output rows under way, a ring where in order
  QImage image_;
  int flushed_ = 0;
};

void readChunks(png_structp png, png_bytep out, std::size_t count) {
  if (!static_cast<DrawnChunks*>(png_get_io_ptr(png))->read(out, count)) {
    png_error(png, "the chunks end");
  }
}

// Errors come back to the setjmp of the call at hand; warnings (a wrong CRC) are passed over.
void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// The calls to libpng, each in a frame that holds nothing with a destructor, since an error
// leaves it by longjmp. Each returns false on an error.
bool readHeader(png_structp png, png_infop info, const DrawnChunks& chunks) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_crc_action(png, PNG_CRC_WARN_USE, PNG_CRC_WARN_USE);
  png_set_benign_errors(png, 1);
  png_read_info(png, info);
  if (chunks.ios()) {
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_set_bgr(png);
  }
  // 8-bit RGBA from every colour type and bit depth.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  return true;
}

// Un-premultiplies `width` RGBA pixels in place (an iOS image's), a value past its alpha
// taken as the alpha.
void unpremultiply(std::uint8_t* rgba, int width) {
  for (int x = 0; x < width; ++x, rgba += 4) {
    const std::uint32_t a = rgba[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) {
      rgba[c] =
          a == 0
              ? 0
              : static_cast<std::uint8_t>((std::min<std::uint32_t>(rgba[c], a) * 255 + a / 2) / a);
    }
  }
}

bool readRows(png_structp png, png_infop info, AreaScaler& scaler, std::uint8_t* row, bool ios) {
  if (setjmp(png_jmpbuf(png))) return false;
  const auto width = static_cast<int>(png_get_image_width(png, info));
  const auto height = static_cast<int>(png_get_image_height(png, info));
  if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
    for (int y = 0; y < height; ++y) {
      png_read_row(png, row, nullptr);
      if (ios) unpremultiply(row, width);
      scaler.add(y, row, 0, 1, width);
    }
  } else {
    // Without libpng's interlace handling, each pass comes as an image of its own rows.
    for (int pass = 0; pass < 7; ++pass) {
      const auto columns = static_cast<int>(PNG_PASS_COLS(width, pass));
      const auto rows = static_cast<int>(PNG_PASS_ROWS(height, pass));
      if (columns == 0 || rows == 0) continue;
      for (int r = 0; r < rows; ++r) {
        png_read_row(png, row, nullptr);
        if (ios) unpremultiply(row, columns);
        scaler.add(PNG_PASS_START_ROW(pass) + r * PNG_PASS_ROW_OFFSET(pass), row,
                   PNG_PASS_START_COL(pass), PNG_PASS_COL_OFFSET(pass), columns);
      }
    }
  }
  png_read_end(png, nullptr);
  return true;
}

struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngRead() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

}  // namespace

std::int64_t rawBytes(const PngHeader& h) {
  const std::int64_t bits =
      static_cast<std::int64_t>(channels(h.colourType)) * (h.bitDepth > 0 ? h.bitDepth : 16);
  // Each row is its filter byte and its pixels' bits, rounded up to a byte.
  const auto rows = [bits](std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 ? height * (1 + (width * bits + 7) / 8) : 0;
  };
  if (!h.interlaced) return rows(h.width, h.height);
  // Adam7: seven passes, each a smaller image of its own rows.
  std::int64_t total = 0;
  for (int pass = 0; pass < 7; ++pass) {
    total += rows(PNG_PASS_COLS(std::int64_t{h.width}, pass),
                  PNG_PASS_ROWS(std::int64_t{h.height}, pass));
  }
  return total;
}

QSize scaledSize(const PngHeader& header, QSize box) {
  const QSize size(static_cast<int>(std::min(header.width, kMaxSide)),
                   static_cast<int>(std::min(header.height, kMaxSide)));
  if (size.width() <= box.width() && size.height() <= box.height()) return size;
  return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

std::int64_t decodeBytes(const PngHeader& h, QSize scaled) {
  const std::int64_t width = h.width;
  const std::int64_t bits =
      static_cast<std::int64_t>(channels(h.colourType)) * (h.bitDepth > 0 ? h.bitDepth : 16);
  const std::int64_t rawRow = 1 + (width * bits + 7) / 8;
  // libpng's row and the row before it (its transforms widen the row to 64 bits a pixel at
  // most), and the 8-bit RGBA row handed back.
  const std::int64_t rows = width * 8 + 48 + rawRow + width * 4;
  // The scaling's shares of every source column and row, and its weights.
  const std::int64_t tables =
      (width + h.height) * 8 + (std::int64_t{scaled.width()} + scaled.height()) * 8;
  // The scaled row under way and the output rows being summed, 4 sums of 8 bytes a pixel.
  const std::int64_t bandRows = h.interlaced ? scaled.height() : 2;
  const std::int64_t sums = std::int64_t{scaled.width()} * 32 * (1 + bandRows);
  const std::int64_t image = std::int64_t{scaled.width()} * scaled.height() * 4;
  // zlib's inflate state and window, libpng's structures, the file's window.
  const std::int64_t fixed = 128 * 1024;
  return rows + tables + sums + image + fixed;
}

bool tooLargeToDecode(const PngHeader& header, std::int64_t maxBytes) {
  return header.width == 0 || header.height == 0 || header.width > kMaxSide ||
         header.height > kMaxSide || decodeBytes(header, QSize(1, 1)) > maxBytes;
}

DecodedThumbnail decodeThumbnail(extract::Folder& folder, const std::string& name,
                                 std::int64_t length, QSize box, std::int64_t maxBytes) {
  DecodedThumbnail result;
  try {
    const std::unique_ptr<extract::File> file = folder.openWritten(name, length);
    auto chunks = std::make_unique<DrawnChunks>(*file, length);
    PngRead read;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (read.png == nullptr) return result;
    read.info = png_create_info_struct(read.png);
    if (read.info == nullptr) return result;
    png_set_read_fn(read.png, chunks.get(), readChunks);
    const bool header = readHeader(read.png, read.info, *chunks);
    result.header = chunks->header();
    if (!header) {
      result.outcome = chunks->outcome();
      return result;
    }
    const PngHeader& h = result.header;
    if (png_get_rowbytes(read.png, read.info) != std::size_t{h.width} * 4) return result;
    QSize scaled = scaledSize(h, box);
    while (decodeBytes(h, scaled) > maxBytes && scaled != QSize(1, 1)) {
      scaled = (scaled / 2).expandedTo(QSize(1, 1));
    }
    if (decodeBytes(h, scaled) > maxBytes) {
      result.outcome = ThumbnailOutcome::kTooLarge;
      return result;
    }
    AreaScaler scaler(static_cast<int>(h.width), static_cast<int>(h.height), scaled, !h.interlaced);
    if (!scaler.valid()) return result;
    std::vector<std::uint8_t> row(std::size_t{h.width} * 4);
    if (!readRows(read.png, read.info, scaler, row.data(), chunks->ios())) return result;
    result.image = scaler.finish();
    result.outcome = ThumbnailOutcome::kImage;
  } catch (...) {
    // Whatever is thrown (an allocation, say) is one more file without a thumbnail.
    result = {};
  }
  return result;
}
