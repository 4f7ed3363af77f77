#include "ui/results/results_thumbnails.h"

#include <QBuffer>
#include <QImageReader>
#include <QMetaObject>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "ui/results/written_file.h"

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

bool hasAlpha(const PngHeader& h) {
  return h.colourType == 4 || h.colourType == 6 || h.colourType < 0 || h.transparency;
}

// Reads a file through a window of 64 KiB, so that walking many small chunks costs a read
// per window, not one per chunk.
class Window {
 public:
  Window(WrittenFile& file, std::int64_t length) : file_(file), length_(length) {}

  // The file's bytes [offset, offset + count), count at most kSize; null when the file ends
  // first.
  const std::uint8_t* get(std::int64_t offset, std::size_t count) {
    if (offset < start_ || offset + static_cast<std::int64_t>(count) > start_ + have_) {
      if (offset < 0 || offset >= length_) return nullptr;
      start_ = offset;
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kSize, length_ - offset));
      have_ = static_cast<std::int64_t>(file_.readAt(offset, bytes_, want));
      if (static_cast<std::int64_t>(count) > have_) return nullptr;
    }
    return bytes_ + (offset - start_);
  }

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  WrittenFile& file_;
  const std::int64_t length_;
  std::int64_t start_ = 0;
  std::int64_t have_ = 0;
  std::uint8_t bytes_[kSize];
};

// Copies the file's signature and the chunks an image is drawn from into `png`, in their
// order and with their CRCs, passing over the rest. kTooLarge as soon as the header (with a
// tRNS) is too large, or the chunks kept and the decode would take more than `maxBytes`;
// kFailed for a chain that is not whole, for a critical chunk other than IHDR, PLTE, IDAT
// and IEND, and for more IDAT bytes than rawBytes() and a quarter more, plus 64 KiB: more
// than any encoder makes of the image's rows, and what would let a decode take longer than
// its pixels need.
ThumbnailOutcome gatherDrawnChunks(WrittenFile& file, std::int64_t length, std::int64_t maxBytes,
                                   QByteArray& png) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto window = std::make_unique<Window>(file, length);
  const std::uint8_t* signature = window->get(0, 8);
  if (signature == nullptr || std::memcmp(signature, kSignature, 8) != 0) {
    return ThumbnailOutcome::kFailed;
  }
  png.append(reinterpret_cast<const char*>(signature), 8);
  PngHeader header;
  std::int64_t idatLimit = 0;
  std::int64_t idatKept = 0;
  std::int64_t at = 8;
  for (bool first = true;; first = false) {
    const std::uint8_t* head = window->get(at, 8);
    if (head == nullptr) return ThumbnailOutcome::kFailed;
    const std::uint32_t dataLength = be32(head);
    char type[5] = {};
    std::memcpy(type, head + 4, 4);
    if (dataLength > 0x7FFFFFFFu || !std::all_of(type, type + 4, [](char c) {
          return std::isalpha(static_cast<unsigned char>(c));
        })) {
      return ThumbnailOutcome::kFailed;
    }
    const std::int64_t end = at + 12 + dataLength;
    if (end > length) return ThumbnailOutcome::kFailed;
    const bool ihdr = std::strcmp(type, "IHDR") == 0;
    if (first != ihdr) return ThumbnailOutcome::kFailed;
    if (ihdr) {
      const std::uint8_t* data = window->get(at + 8, 13);
      if (dataLength != 13 || data == nullptr) return ThumbnailOutcome::kFailed;
      header.width = be32(data);
      header.height = be32(data + 4);
      header.bitDepth = data[8];
      header.colourType = data[9];
      header.interlaced = data[12] != 0;
    } else if (std::strcmp(type, "tRNS") == 0) {
      header.transparency = true;
    }
    if (ihdr || std::strcmp(type, "tRNS") == 0) {
      if (tooLargeToDecode(header, maxBytes)) return ThumbnailOutcome::kTooLarge;
      const std::int64_t raw = rawBytes(header);
      idatLimit = raw + raw / 4 + 64 * 1024;
    }
    const bool critical = std::isupper(static_cast<unsigned char>(type[0]));
    const bool idat = std::strcmp(type, "IDAT") == 0;
    const bool iend = std::strcmp(type, "IEND") == 0;
    if (critical && !ihdr && !idat && !iend && std::strcmp(type, "PLTE") != 0) {
      return ThumbnailOutcome::kFailed;  // Qt's reader would refuse it as well
    }
    if (idat && (idatKept += end - at) > idatLimit) return ThumbnailOutcome::kFailed;
    if (critical || std::strcmp(type, "tRNS") == 0) {
      const qsizetype from = png.size();
      png.resize(from + static_cast<qsizetype>(end - at));
      // The chunks kept take memory beside the image decoded from them.
      if (decodeBytes(header) + png.capacity() > maxBytes) return ThumbnailOutcome::kTooLarge;
      if (file.readAt(at, png.data() + from, static_cast<std::size_t>(end - at)) !=
          static_cast<std::size_t>(end - at)) {
        return ThumbnailOutcome::kFailed;
      }
    }
    at = end;
    if (iend) return ThumbnailOutcome::kImage;
  }
}

// Set when a loader goes leaving a decode under way; never cleared.
std::atomic<bool> abandoned{false};

}  // namespace

std::int64_t rawBytes(const PngHeader& h) {
  const std::int64_t bits =
      static_cast<std::int64_t>(channels(h.colourType)) * (h.bitDepth > 0 ? h.bitDepth : 8);
  // Each row is its filter byte and its pixels' bits, rounded up to a byte.
  const auto rows = [bits](std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 ? height * (1 + (width * bits + 7) / 8) : 0;
  };
  if (!h.interlaced) return rows(h.width, h.height);
  // Adam7: seven passes, each a smaller image of its own rows.
  static constexpr int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
  static constexpr int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
  std::int64_t total = 0;
  for (int pass = 0; pass < 7; ++pass) {
    const std::int64_t width =
        (std::int64_t{h.width} - kStart[pass][0] + kStep[pass][0] - 1) / kStep[pass][0];
    const std::int64_t height =
        (std::int64_t{h.height} - kStart[pass][1] + kStep[pass][1] - 1) / kStep[pass][1];
    total += rows(width, height);
  }
  return total;
}

std::int64_t decodeBytes(const PngHeader& h) {
  // Bytes a pixel, from the peaks measured with Qt 6.4's reader decoding images of 2048 and
  // 4096 pixels a side to a 96-pixel box, rounded up: the image it decodes to (Format_RGBA64
  // or RGBX64 for 16-bit samples, Grayscale16 for 16-bit grey, 32-bit pixels for 8-bit
  // colour, Indexed8 or Grayscale8 for palettes and grey) and the copy its smooth scaling
  // makes (premultiplied 64-bit pixels of 64-bit ones with alpha and of 16-bit grey; 32-bit
  // pixels of indexed and grey ones, and of 32-bit ones with alpha).
  int perPixel;
  if (h.bitDepth == 16) {
    perPixel = hasAlpha(h) ? 18 : h.colourType == 0 ? 14 : 10;
  } else if (h.colourType == 0 || h.colourType == 3) {
    perPixel = 8;
  } else if (!h.interlaced) {
    perPixel = 2;  // scaled a few rows at a time as they are decoded
  } else {
    perPixel = hasAlpha(h) ? 10 : 6;
  }
  return std::int64_t{h.width} * h.height * perPixel;
}

bool tooLargeToDecode(const PngHeader& header, std::int64_t maxBytes) {
  return std::int64_t{header.width} * header.height > kMaxPixels || decodeBytes(header) > maxBytes;
}

DecodedThumbnail decodeThumbnail(const QString& path, std::int64_t length, QSize box,
                                 std::int64_t maxBytes) {
  DecodedThumbnail result;
  try {
    QByteArray png;
    {
      WrittenFile file;
      if (!file.open(path.toStdString(), length)) return result;
      result.outcome = gatherDrawnChunks(file, length, maxBytes, png);
      if (result.outcome != ThumbnailOutcome::kImage) return result;
      result.outcome = ThumbnailOutcome::kFailed;
    }
    QBuffer bytes(&png);
    bytes.open(QIODevice::ReadOnly);
    QImageReader reader(&bytes, "png");
    reader.setAutoDetectImageFormat(false);  // PNG or nothing
    reader.setAutoTransform(false);
    const QSize size = reader.size();  // from the header, before any pixel is decoded
    if (!size.isValid() || size.isEmpty()) return result;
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
  // What the count of decodeBytes() misses, Qt's reader refuses to allocate. Set once, before
  // any decoding thread reads it.
  static std::once_flag limited;
  std::call_once(limited,
                 [] { QImageReader::setAllocationLimit(static_cast<int>(kMaxDecodeBytes >> 20)); });
  queue_->owner = this;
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
    DecodedThumbnail decoded = queue->decode(job, queue->box);
    lock.lock();
    worker->decoding = false;
    // Posted while the loader cannot go; one that goes before the result arrives drops it
    // with its other events.
    if (ThumbnailLoader* owner = queue->owner) {
      QMetaObject::invokeMethod(
          owner,
          [owner, generation, key = job.key, decoded = std::move(decoded)]() mutable {
            owner->deliver(generation, key, std::move(decoded));
          },
          Qt::QueuedConnection);
    }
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
