#include "ui/results/results_thumbnails.h"

#include <QRunnable>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "ui/results/backdrop.h"

namespace {

// Set when a loader goes leaving a decode under way; never cleared.
std::atomic<bool> abandoned{false};

// The pools left with a decode under way, kept (never destroyed, since destroying one waits
// for its threads) until the process ends.
std::mutex keptMutex;
std::vector<QThreadPool*>* kept = nullptr;

// Held while a job is made and handed to the pool, and by the job before it reads what it
// was made with: Qt's pool passes the job on through locks of its own, which a thread checker
// does not see where Qt was not built for it, so this one says the job was made first.
std::mutex handoff;

void keep(std::unique_ptr<QThreadPool> pool) {
  std::lock_guard lock(keptMutex);
  if (kept == nullptr) kept = new std::vector<QThreadPool*>;
  kept->push_back(pool.release());
}

}  // namespace

// What the loader and its pool's jobs share; every member is guarded by `mutex`.
struct ThumbnailLoader::Queue {
  std::mutex mutex;
  std::deque<Job> waiting;
  // Decoded, for the loader's thread to take (drain).
  struct Result {
    std::uint64_t generation;
    int key;
    DecodedThumbnail decoded;
  };
  std::deque<Result> results;
  QSet<int> inFlight;
  // Counts clear()s, so that a result decoded before one is known as stale.
  std::uint64_t generation = 0;
  // Where results go; null once the loader has gone, which cancels every job.
  ThumbnailLoader* owner = nullptr;
  Decoder decode;
  QSize box;
  bool backdrop = true;  // images are drawn on the checkerboard
  int running = 0;       // jobs started on the pool that have not ended
  int maxWorkers = 1;
};

ThumbnailLoader::ThumbnailLoader(QSize box, std::int64_t cacheBytes, QObject* parent,
                                 Decoder decode)
    : QObject(parent),
      box_(box),
      queue_(std::make_shared<Queue>()),
      pool_(std::make_unique<QThreadPool>()) {
  cache_.setMaxCost(static_cast<qsizetype>(std::max<std::int64_t>(1, cacheBytes / 1024)));
  queue_->owner = this;
  connect(this, &ThumbnailLoader::resultsWaiting, this, &ThumbnailLoader::drain,
          Qt::QueuedConnection);
  queue_->box = box;
  queue_->decode = decode ? std::move(decode) : [](const Job& job, QSize box) {
    if (job.folder == nullptr) return DecodedThumbnail{};
    return decodeThumbnail(*job.folder, job.name, job.length, box);
  };
  // Two decoders at most: the run itself needs a core, and a screenful is soon decoded.
  queue_->maxWorkers = std::clamp(QThread::idealThreadCount() - 1, 1, 2);
  pool_->setMaxThreadCount(queue_->maxWorkers);
  pool_->setObjectName("thumbnailPool");
}

ThumbnailLoader::~ThumbnailLoader() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->owner = nullptr;
    queue_->waiting.clear();
  }
  // A job's decode ends soon, or waits in the system for a file that may never come (one on
  // a share that does not answer): after kAbandonAfterMs it is left to end on its own, with
  // the pool, which holds the queue and not the loader.
  if (!pool_->waitForDone(kAbandonAfterMs)) {
    abandoned = true;
    pool_->setExpiryTimeout(0);
    keep(std::move(pool_));
  }
}

bool ThumbnailLoader::decodesAbandoned() { return abandoned; }

void ThumbnailLoader::setBackdrop(bool on) {
  std::lock_guard lock(queue_->mutex);
  queue_->backdrop = on;
}

void ThumbnailLoader::clear() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->waiting.clear();
    queue_->inFlight.clear();
    queue_->results.clear();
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
  const std::lock_guard made(handoff);
  std::lock_guard lock(queue_->mutex);
  while (queue_->running < queue_->maxWorkers &&
         static_cast<std::size_t>(queue_->running) < queue_->waiting.size()) {
    ++queue_->running;
    // It waits for this lock before it takes its first job.
    pool_->start([queue = queue_] {
      std::shared_ptr<Queue> shared;
      {
        const std::lock_guard made(handoff);
        shared = queue;
      }
      work(shared);
    });
  }
}

void ThumbnailLoader::work(const std::shared_ptr<Queue>& queue) {
  std::unique_lock lock(queue->mutex);
  for (;;) {
    if (queue->owner == nullptr || queue->waiting.empty()) {
      --queue->running;
      return;
    }
    Job job = std::move(queue->waiting.front());
    queue->waiting.pop_front();
    queue->inFlight.insert(job.key);
    const std::uint64_t generation = queue->generation;
    const bool backdrop = queue->backdrop;
    const QSize box = job.box.isValid() ? job.box : queue->box;
    lock.unlock();
    DecodedThumbnail decoded = queue->decode(job, box);
    if (backdrop && decoded.outcome == ThumbnailOutcome::kImage) {
      decoded.image = onCheckerboard(decoded.image);
    }
    lock.lock();
    // Signalled while the loader cannot go; one that goes before the signal arrives drops
    // it with its other events.
    if (ThumbnailLoader* owner = queue->owner) {
      const bool first = queue->results.empty();
      queue->results.push_back({generation, job.key, std::move(decoded)});
      if (first) emit owner->resultsWaiting();
    }
  }
}

void ThumbnailLoader::drain() {
  std::deque<Queue::Result> results;
  {
    std::lock_guard lock(queue_->mutex);
    results.swap(queue_->results);
  }
  for (Queue::Result& result : results) {
    deliver(result.generation, result.key, std::move(result.decoded));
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
