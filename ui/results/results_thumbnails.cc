#include "ui/results/results_thumbnails.h"

#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "ui/results/backdrop.h"

namespace {

// Set when a loader goes leaving a decode under way; never cleared.
std::atomic<bool> abandoned{false};

}  // namespace

// A decoding thread, as the loader knows it. `decoding` and `left` are guarded by the
// queue's mutex.
struct ThumbnailLoader::Worker {
  std::thread thread;
  bool decoding = false;  // inside a decode: the loader does not wait for it
  bool left = false;      // out of its loop: joining it waits for nothing
};

// What the loader and its threads share; every member is guarded by `mutex`.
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
  // Where results go; null once the loader has gone.
  ThumbnailLoader* owner = nullptr;
  Decoder decode;
  QSize box;
  std::vector<std::shared_ptr<Worker>> workers;
  int maxWorkers = 1;
};

ThumbnailLoader::ThumbnailLoader(QSize box, std::int64_t cacheBytes, QObject* parent,
                                 Decoder decode)
    : QObject(parent), box_(box), queue_(std::make_shared<Queue>()) {
  cache_.setMaxCost(static_cast<qsizetype>(std::max<std::int64_t>(1, cacheBytes / 1024)));
  queue_->owner = this;
  connect(this, &ThumbnailLoader::resultsWaiting, this, &ThumbnailLoader::drain,
          Qt::QueuedConnection);
  queue_->box = box;
  queue_->decode = decode ? std::move(decode) : [](const Job& job, QSize box) {
    return decodeThumbnail(job.path, job.length, box);
  };
  // Two decoders at most: the run itself needs a core, and a screenful is soon decoded.
  queue_->maxWorkers = std::clamp(QThread::idealThreadCount() - 1, 1, 2);
}

ThumbnailLoader::~ThumbnailLoader() {
  std::vector<std::shared_ptr<Worker>> idle;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->owner = nullptr;
    queue_->waiting.clear();
    for (const std::shared_ptr<Worker>& worker : queue_->workers) {
      if (worker->decoding) {
        // It may be waiting for a file that never comes: it ends on its own, or with the
        // process. It holds the queue and its worker, not the loader.
        worker->thread.detach();
        abandoned = true;
      } else {
        idle.push_back(worker);
      }
    }
    queue_->workers.clear();
  }
  // Out of their loop, or about to find nothing waiting.
  for (const std::shared_ptr<Worker>& worker : idle) worker->thread.join();
}

bool ThumbnailLoader::decodesAbandoned() { return abandoned; }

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
  std::vector<std::shared_ptr<Worker>> gone;
  {
    std::lock_guard lock(queue_->mutex);
    std::vector<std::shared_ptr<Worker>>& workers = queue_->workers;
    const auto left = std::stable_partition(workers.begin(), workers.end(),
                                            [](const auto& worker) { return !worker->left; });
    gone.assign(left, workers.end());
    workers.erase(left, workers.end());
    while (workers.size() < static_cast<std::size_t>(queue_->maxWorkers) &&
           workers.size() < queue_->waiting.size()) {
      auto worker = std::make_shared<Worker>();
      workers.push_back(worker);
      // It waits for this lock before it takes its first job.
      worker->thread = std::thread(&ThumbnailLoader::work, queue_, worker);
    }
  }
  for (const std::shared_ptr<Worker>& worker : gone) worker->thread.join();
}

void ThumbnailLoader::work(std::shared_ptr<Queue> queue, std::shared_ptr<Worker> worker) {
  std::unique_lock lock(queue->mutex);
  for (;;) {
    if (queue->owner == nullptr || queue->waiting.empty()) {
      worker->left = true;
      return;
    }
    Job job = std::move(queue->waiting.front());
    queue->waiting.pop_front();
    queue->inFlight.insert(job.key);
    const std::uint64_t generation = queue->generation;
    worker->decoding = true;
    lock.unlock();
    DecodedThumbnail decoded = queue->decode(job, job.box.isValid() ? job.box : queue->box);
    if (decoded.outcome == ThumbnailOutcome::kImage) decoded.image = onCheckerboard(decoded.image);
    lock.lock();
    worker->decoding = false;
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
