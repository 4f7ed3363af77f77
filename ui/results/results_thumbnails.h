// The Results window's thumbnails: decoded off the window's thread (png_decode.h: row by
// row, scaled as the rows come, in bounded memory), and kept in a cache bounded in memory.
//
// The window asks only for what it shows (want(): the rows in view, and a few ahead).
// The latest asked for are decoded first and at most kMaxWaiting jobs wait, the longest
// waiting dropped first, so scrolling past 20,000 rows never queues 20,000 decodes; a row
// dropped so is asked for again when it comes into view again.
// A few threads decode, and draw each image on the checkerboard (backdrop.h), so that a white
// or transparent one shows; each result comes back queued to the loader's thread, where it
// becomes a pixmap in the cache and `ready` is emitted. A file that does not decode is
// remembered as failed and not tried again until clear().
//
// The decodes run on a QThreadPool of the loader's own, as jobs that each take the next row
// waiting until none is left; a job cancelled (by clear(), or the loader going) ends at its
// next row, and its result is dropped. Decodes never hold the program: a loader that goes
// waits at most kAbandonAfterMs for the decodes under way, then leaves them (and their pool)
// to end on their own (decodesAbandoned()).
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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/results/png_decode.h"

class ThumbnailLoader final : public QObject {
  Q_OBJECT

 public:
  struct Job {
    int key;              // what `ready` and find() name it by
    std::string name;     // the image file's name in `folder`
    std::int64_t length;  // its length as the run wrote it
    QSize box = {};       // the box it is to fit, where not the loader's
    // The run's open folder that holds it, shared with the decodes (openWritten() may be
    // called from any thread); none only where a test's decoder needs none.
    std::shared_ptr<extract::Folder> folder = {};
  };
  // What a decode is: decodeThumbnail, unless a test puts another in its place.
  using Decoder = std::function<DecodedThumbnail(const Job& job, QSize box)>;

  // Thumbnails fit `box`; the cache holds at most `cacheBytes` of pixels.
  ThumbnailLoader(QSize box, std::int64_t cacheBytes, QObject* parent = nullptr,
                  Decoder decode = {});
  // Cancels every job; waits at most kAbandonAfterMs for the decodes under way, whose
  // results are dropped, and leaves those that have not ended by then.
  ~ThumbnailLoader() override;

  QSize box() const { return box_; }
  // Whether images come drawn on the checkerboard (backdrop.h; at first), or as decoded,
  // for whoever draws the checkerboard itself.
  void setBackdrop(bool on);

  // Forgets every thumbnail and failure and every job waiting; results of decodes under way
  // are dropped when they come.
  void clear();
  static constexpr int kMaxWaiting = 256;
  static constexpr int kAbandonAfterMs = 500;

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

  // Whether a loader has gone leaving a decode under way, in this process: its thread may
  // still be waiting in the system for a file when main() returns.
  static bool decodesAbandoned();

 signals:
  // `key`'s thumbnail or failure is now known.
  void ready(int key);
  // Emitted on a decoding thread when a result waits in the queue (queued to the loader's
  // thread, where drain() takes the results): the results pass under the queue's lock, so
  // that every tool that checks threads sees them handed over.
  void resultsWaiting();

 private:
  struct Queue;

  // Starts jobs on the pool for the rows waiting, up to the pool's threads.
  void startWorkers();
  // A job: decodes rows waiting until none is left or the loader has gone.
  static void work(const std::shared_ptr<Queue>& queue);
  void drain();
  void deliver(std::uint64_t generation, int key, DecodedThumbnail decoded);

  const QSize box_;
  QCache<int, QPixmap> cache_;  // cost in KiB
  QHash<int, ThumbnailOutcome> failures_;
  std::shared_ptr<Queue> queue_;
  std::unique_ptr<QThreadPool> pool_;
};
