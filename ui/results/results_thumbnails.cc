#include "ui/results/results_thumbnails.h"

#include <QImageReader>
#include <QMetaObject>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <deque>
#include <mutex>

DecodedThumbnail decodeThumbnail(const QString& path, QSize box, std::int64_t maxPixels) {
  DecodedThumbnail result;
  try {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QSize size = reader.size();  // from the header, before any pixel is decoded
    if (!size.isValid() || size.isEmpty()) return result;
    if (static_cast<std::int64_t>(size.width()) * size.height() > maxPixels) {
      result.outcome = ThumbnailOutcome::kTooLarge;
      return result;
    }
    if (size.width() > box.width() || size.height() > box.height()) {
      reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) return result;
    result.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    result.outcome = ThumbnailOutcome::kImage;
  } catch (...) {
    // Whatever a decoder throws (an allocation, say) is one more file without a thumbnail.
    result = {};
  }
  return result;
}

// What the loader and its pool threads share; every member is guarded by `mutex`.
struct ThumbnailLoader::Queue {
  std::mutex mutex;
  std::deque<Job> waiting;
  QSet<int> inFlight;
  // Counts clear()s, so that a result decoded before one is known as stale.
  std::uint64_t generation = 0;
  int workers = 0;
  int maxWorkers = 1;
};

ThumbnailLoader::ThumbnailLoader(QSize box, std::int64_t cacheBytes, QObject* parent)
    : QObject(parent), box_(box), queue_(std::make_shared<Queue>()) {
  cache_.setMaxCost(static_cast<qsizetype>(std::max<std::int64_t>(1, cacheBytes / 1024)));
  // Two decoders at most: the run itself needs a core, and a screenful is soon decoded.
  queue_->maxWorkers = std::clamp(QThread::idealThreadCount() - 1, 1, 2);
  pool_.setMaxThreadCount(queue_->maxWorkers);
  pool_.setThreadPriority(QThread::LowPriority);
}

ThumbnailLoader::~ThumbnailLoader() {
  clear();
  pool_.waitForDone();
}

void ThumbnailLoader::clear() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->waiting.clear();
    queue_->inFlight.clear();
    ++queue_->generation;
  }
  cache_.clear();
  failures_.clear();
}

void ThumbnailLoader::want(const std::vector<Job>& now, const std::vector<Job>& ahead) {
  {
    std::lock_guard lock(queue_->mutex);
    std::deque<Job>& waiting = queue_->waiting;
    const auto known = [this](int key) {
      return cache_.contains(key) || failures_.contains(key) || queue_->inFlight.contains(key);
    };
    QSet<int> waitingKeys;
    for (const Job& job : waiting) waitingKeys.insert(job.key);
    std::deque<Job> front;
    QSet<int> taken;
    for (const Job& job : now) {
      if (known(job.key) || taken.contains(job.key)) continue;
      taken.insert(job.key);
      front.push_back(job);
    }
    for (const Job& job : ahead) {
      if (known(job.key) || taken.contains(job.key) || waitingKeys.contains(job.key)) continue;
      taken.insert(job.key);
      front.push_back(job);
    }
    for (Job& job : waiting) {
      if (!taken.contains(job.key)) front.push_back(std::move(job));
    }
    if (front.size() > static_cast<std::size_t>(kMaxWaiting)) front.resize(kMaxWaiting);
    waiting = std::move(front);
  }
  startWorkers();
}

int ThumbnailLoader::pending() const {
  std::lock_guard lock(queue_->mutex);
  return static_cast<int>(queue_->waiting.size() + queue_->inFlight.size());
}

void ThumbnailLoader::startWorkers() {
  std::lock_guard lock(queue_->mutex);
  while (queue_->workers < queue_->maxWorkers &&
         static_cast<std::size_t>(queue_->workers) < queue_->waiting.size()) {
    ++queue_->workers;
    // Each worker takes jobs until none waits. It holds the queue, not the loader: the
    // loader waits for the pool before it goes, so `this` outlives every worker.
    pool_.start([this, queue = queue_, box = box_] {
      for (;;) {
        Job job;
        std::uint64_t generation;
        {
          std::lock_guard lock(queue->mutex);
          if (queue->waiting.empty()) {
            --queue->workers;
            return;
          }
          job = std::move(queue->waiting.front());
          queue->waiting.pop_front();
          queue->inFlight.insert(job.key);
          generation = queue->generation;
        }
        DecodedThumbnail decoded = decodeThumbnail(job.path, box);
        QMetaObject::invokeMethod(
            this,
            [this, generation, key = job.key, decoded = std::move(decoded)]() mutable {
              deliver(generation, key, std::move(decoded));
            },
            Qt::QueuedConnection);
      }
    });
  }
}

void ThumbnailLoader::deliver(std::uint64_t generation, int key, DecodedThumbnail decoded) {
  {
    std::lock_guard lock(queue_->mutex);
    if (generation != queue_->generation) return;
    queue_->inFlight.remove(key);
  }
  if (decoded.outcome == ThumbnailOutcome::kImage) {
    const auto cost = std::max<qsizetype>(1, decoded.image.sizeInBytes() / 1024);
    cache_.insert(key, new QPixmap(QPixmap::fromImage(std::move(decoded.image))), cost);
  } else {
    failures_.insert(key, decoded.outcome);
  }
  emit ready(key);
}
