// The Results window's thumbnails: decoded off the window's thread, scaled while decoding,
// and kept in a cache bounded in memory.
//
// The window asks only for what it shows (want(): the rows just painted, and a few ahead).
// The latest asked for are decoded first and at most kMaxWaiting jobs wait, the longest
// waiting dropped first, so scrolling past 20,000 rows never queues 20,000 decodes; a row
// dropped so is asked for again when it is painted again.
// A few threads decode; each result comes back queued to the loader's thread, where it
// becomes a pixmap in the cache and `ready` is emitted. A file that does not decode is
// remembered as failed and not tried again until clear().
//
// A decode reads only what the run wrote (written_file.h: a regular file of the record's
// length, not through a link, opened without waiting) and hands Qt's PNG reader, its format
// fixed, only the chunks an image is drawn from: IHDR, PLTE, tRNS, IDAT and IEND. Text,
// profiles and every other chunk are passed over unread, so a stream of 14 MB of compressed
// text costs a walk over its chunk headers, not their decompression. An image whose header
// gives more than kMaxPixels pixels, or whose decode would take more than kMaxDecodeBytes
// (decodeBytes() and the chunks kept), is not decoded at all; nor is image data beyond what
// its pixels need (rawBytes()). So one decode's time and memory are bounded by its header.
//
// Decodes never hold the program: a loader that goes waits for no decode under way. Those
// are abandoned, their results dropped, and the program ends without waiting for them
// (decodesAbandoned()).
#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// What decoding a thumbnail came to.
enum class ThumbnailOutcome { kImage, kFailed, kTooLarge };

// The largest image decoded for a thumbnail, in pixels: what bounds a decode's time.
inline constexpr std::int64_t kMaxPixels = 4096LL * 4096;
// The most memory one decode may take, in bytes; two decode at once.
inline constexpr std::int64_t kMaxDecodeBytes = 64LL << 20;

// What an image's IHDR (and whether it has a tRNS chunk) says of its decode.
struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;     // 0 where unknown: taken as 8
  int colourType = -1;  // -1 where unknown: taken as RGBA
  bool interlaced = false;
  bool transparency = false;  // a tRNS chunk: Qt decodes to pixels with alpha
};

// The bytes of the image's filtered rows, as its IDAT chunks inflate to.
std::int64_t rawBytes(const PngHeader& header);
// The memory a decode of the image to a thumbnail takes at its peak, in bytes, besides the
// chunks handed to the reader (which the decode counts as it reads them): the image Qt's
// reader makes and the copy its scaling makes. 16-bit samples decode to 64-bit pixels
// (16-bit ones for grey), and scaling copies those with alpha once more: 18 bytes a pixel
// for 16-bit RGBA, so a 4096 x 4096 one would take 288 MiB; 8-bit RGB, grey+alpha and RGBA
// without interlacing are scaled a few rows at a time as they are decoded, at 2 bytes a
// pixel or less.
std::int64_t decodeBytes(const PngHeader& header);
// Whether the image is more than a thumbnail is decoded from: more than kMaxPixels pixels,
// or more than `maxBytes` of decodeBytes().
bool tooLargeToDecode(const PngHeader& header, std::int64_t maxBytes = kMaxDecodeBytes);

struct DecodedThumbnail {
  ThumbnailOutcome outcome = ThumbnailOutcome::kFailed;
  QImage image;  // kImage only: fits `box`, never larger than the image itself
};

// Decodes the PNG file at `path`, which the run wrote with `length` bytes, scaled to fit
// `box`, keeping its proportions. kTooLarge, without decoding, for what its IHDR makes
// tooLargeToDecode(..., maxBytes). kFailed for a file that is not a regular one of exactly
// `length` bytes, or is a link; for a chunk chain that is not whole; for a critical chunk Qt
// would not know; for more image data than the pixels need; and for what does not decode.
// Safe on any thread.
DecodedThumbnail decodeThumbnail(const QString& path, std::int64_t length, QSize box,
                                 std::int64_t maxBytes = kMaxDecodeBytes);

class ThumbnailLoader final : public QObject {
  Q_OBJECT

 public:
  struct Job {
    int key;              // what `ready` and find() name it by
    QString path;         // the image file
    std::int64_t length;  // its length as the run wrote it
  };
  // What a decode is: decodeThumbnail, unless a test puts another in its place.
  using Decoder = std::function<DecodedThumbnail(const Job& job, QSize box)>;

  // Thumbnails fit `box`; the cache holds at most `cacheBytes` of pixels. The first loader
  // sets Qt's image reader's allocation limit to kMaxDecodeBytes for the whole program.
  ThumbnailLoader(QSize box, std::int64_t cacheBytes, QObject* parent = nullptr,
                  Decoder decode = {});
  // Abandons the decodes under way without waiting for them; their results are dropped.
  ~ThumbnailLoader() override;

  QSize box() const { return box_; }

  // Forgets every thumbnail and failure and every job waiting; results of decodes under way
  // are dropped when they come.
  void clear();
  static constexpr int kMaxWaiting = 256;

  // Puts `now` before every job waiting, in this order, then `ahead` behind them where not
  // waiting already. Keys already known (cached or failed) or being decoded are passed over.
  void want(const std::vector<Job>& now, const std::vector<Job>& ahead = {});

  // The thumbnail of `key`, or null while it is not in the cache.
  const QPixmap* find(int key) const { return cache_.object(key); }
  // Whether `key` ended without an image: kFailed or kTooLarge; kImage otherwise (also
  // when nothing is known yet).
  ThumbnailOutcome failure(int key) const { return failures_.value(key, ThumbnailOutcome::kImage); }
  // Jobs waiting or being decoded.
  int pending() const;

  // Whether a loader has gone leaving a decode under way, in this process. Such a decode may
  // still be inside Qt's reader, or waiting in the system for a file, when main() returns:
  // the program then ends with std::_Exit, since the static objects that exit() destroys may
  // be in use on that thread.
  static bool decodesAbandoned();

 signals:
  // `key`'s thumbnail or failure is now known.
  void ready(int key);

 private:
  struct Queue;
  struct Worker;

  void startWorkers();
  static void work(std::shared_ptr<Queue> queue, std::shared_ptr<Worker> worker);
  void deliver(std::uint64_t generation, int key, DecodedThumbnail decoded);

  const QSize box_;
  QCache<int, QPixmap> cache_;  // cost in KiB
  QHash<int, ThumbnailOutcome> failures_;
  std::shared_ptr<Queue> queue_;
};
