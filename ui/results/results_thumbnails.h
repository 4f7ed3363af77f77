// The Results window's thumbnails: decoded off the window's thread, scaled while decoding,
// and kept in a cache bounded in memory.
//
// The window asks only for what it shows (want(): the rows just painted, and a few ahead).
// The latest asked for are decoded first and at most kMaxWaiting jobs wait, the longest
// waiting dropped first, so scrolling past 20,000 rows never queues 20,000 decodes; a row
// dropped so is asked for again when it is painted again.
// A few pool threads decode; each result comes back queued to the loader's thread, where it
// becomes a pixmap in the cache and `ready` is emitted. An image whose header gives more than
// kMaxPixels pixels is not decoded at all: Qt's PNG reader decodes the whole image before it
// scales it, so the bound is what keeps a decode's memory small. A file that does not decode
// is remembered as failed and not tried again until clear().
#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <cstdint>
#include <memory>
#include <vector>

// What decoding a thumbnail came to.
enum class ThumbnailOutcome { kImage, kFailed, kTooLarge };

// The largest image decoded for a thumbnail, in pixels (64 MiB at four bytes a pixel).
inline constexpr std::int64_t kMaxPixels = 4096LL * 4096;

struct DecodedThumbnail {
  ThumbnailOutcome outcome = ThumbnailOutcome::kFailed;
  QImage image;  // kImage only: fits `box`, never larger than the image itself
};

// Decodes the image file at `path` scaled to fit `box`, keeping its proportions. The size
// comes from the file's header first; more than `maxPixels` there gives kTooLarge without
// decoding. An unreadable or undecodable file gives kFailed. Safe on any thread.
DecodedThumbnail decodeThumbnail(const QString& path, QSize box,
                                 std::int64_t maxPixels = kMaxPixels);

class ThumbnailLoader final : public QObject {
  Q_OBJECT

 public:
  struct Job {
    int key;       // what `ready` and find() name it by
    QString path;  // the image file
  };

  // Thumbnails fit `box`; the cache holds at most `cacheBytes` of pixels.
  ThumbnailLoader(QSize box, std::int64_t cacheBytes, QObject* parent = nullptr);
  // Waits for the decodes under way; their results are dropped.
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

 signals:
  // `key`'s thumbnail or failure is now known.
  void ready(int key);

 private:
  struct Queue;

  void startWorkers();
  void deliver(std::uint64_t generation, int key, DecodedThumbnail decoded);

  const QSize box_;
  QCache<int, QPixmap> cache_;  // cost in KiB
  QHash<int, ThumbnailOutcome> failures_;
  std::shared_ptr<Queue> queue_;
  QThreadPool pool_;
};
