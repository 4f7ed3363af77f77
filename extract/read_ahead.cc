#include "read_ahead.h"

#include <algorithm>
#include <chrono>

namespace extract {
namespace {

// Waking a sleeping thread can cost more than reading a piece, so a waiting thread first
// spins for about as long as a piece takes to read, and sleeps only after that. It spins by
// yielding, so that a thread it waits for on the same processor runs meanwhile.
constexpr auto kSpinFor = std::chrono::microseconds(300);

}  // namespace

// Waits until `done(value)` holds for the value of `atomic`, and returns that value. The
// sleep is on a condition variable rather than on the atomic itself: the C++ library's wait
// on an atomic misses wake-ups where the system has no futex for it (MinGW's GCC 12 on
// Windows), and such a run would hang.
template <typename T, typename Done>
T ReadAhead::await(const std::atomic<T>& atomic, Done done) {
  const auto until = std::chrono::steady_clock::now() + kSpinFor;
  for (int spins = 0;; ++spins) {
    const T now = atomic.load(std::memory_order_acquire);
    if (done(now)) return now;
    if (spins % 16 == 15 && std::chrono::steady_clock::now() > until) break;
    std::this_thread::yield();
  }
  std::unique_lock<std::mutex> lock(sleep_);
  T now;
  woken_.wait(lock, [&] { return done(now = atomic.load(std::memory_order_acquire)); });
  return now;
}

// Taking the lock orders the change just stored before a waiter's last look under it, so a
// waiter either sees the change or is asleep already and woken here.
void ReadAhead::wake() {
  std::lock_guard<std::mutex> lock(sleep_);
  woken_.notify_all();
}

ReadAhead::ReadAhead(File& input, std::size_t piece, std::function<bool()> stopAsked,
                     Arrived arrived, std::size_t threads)
    : input_(input),
      piece_(piece),
      stopAsked_(std::move(stopAsked)),
      arrived_(std::move(arrived)),
      underWay_(std::max<std::size_t>(threads, 1) + 1, kNone) {
  const std::size_t scan = underWay_.size() - 1;
  threads_.reserve(scan);
  try {
    for (std::size_t lane = 0; lane < scan; ++lane) {
      threads_.emplace_back([this, lane] { serve(lane); });
    }
  } catch (...) {
    // A thread that could not start: the ones started end before the failure goes on.
    generation_.store(kNone, std::memory_order_release);
    wake();
    for (std::thread& thread : threads_) thread.join();
    throw;
  }
}

ReadAhead::~ReadAhead() {
  quit_.store(true, std::memory_order_release);
  await(busy_, [](std::size_t busy) { return busy == 0; });
  generation_.store(kNone, std::memory_order_release);
  wake();
  for (std::thread& thread : threads_) thread.join();
}

void ReadAhead::fill(std::int64_t offset, std::uint8_t* window, std::size_t length) {
  // The threads may still be handing the last window back.
  await(busy_, [](std::size_t busy) { return busy == 0; });
  offset_ = offset;
  window_ = window;
  length_ = length;
  pieces_ = (length + piece_ - 1) / piece_;
  {
    std::lock_guard<std::mutex> lock(lanes_);
    next_ = 0;
    std::fill(underWay_.begin(), underWay_.end(), kNone);
    failedPiece_ = shortPiece_ = pieces_;
    error_ = nullptr;
    partial_ = 0;
    publish();
  }
  busy_.store(threads_.size(), std::memory_order_relaxed);
  generation_.store(generation_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  wake();
}

std::size_t ReadAhead::awaitLoaded(std::size_t count) {
  for (;;) {
    const std::size_t progress = progress_.load(std::memory_order_acquire);
    const std::size_t loaded = progress / 2;
    if (loaded >= count) return loaded;
    if (progress % 2 == 1) {
      std::lock_guard<std::mutex> lock(lanes_);
      if (error_ && firstMissing() == failedPiece_) std::rethrow_exception(error_);
      return loaded;
    }
    if (!readPiece(underWay_.size() - 1)) {
      await(progress_, [progress](std::size_t p) { return p != progress; });
    }
  }
}

std::size_t ReadAhead::readNow(std::int64_t offset, void* buffer, std::size_t count) {
  if (stopped_.load(std::memory_order_acquire) || (stopAsked_ && stopAsked_())) {
    stopped_.store(true, std::memory_order_release);
    return 0;
  }
  return input_.readAt(offset, buffer, count);
}

void ReadAhead::serve(std::size_t lane) {
  for (std::size_t served = 0;;) {
    served = await(generation_, [served](std::size_t g) { return g != served; });
    if (served == kNone) return;
    while (readPiece(lane)) {
    }
    busy_.fetch_sub(1, std::memory_order_acq_rel);
    wake();
  }
}

bool ReadAhead::readPiece(std::size_t lane) {
  // Dropping the ReadAhead is no stop: nobody waits for the window any more.
  const bool stop = !quit_.load(std::memory_order_acquire) &&
                    (stopped_.load(std::memory_order_acquire) || (stopAsked_ && stopAsked_()));
  std::size_t piece = kNone;
  {
    std::lock_guard<std::mutex> lock(lanes_);
    if (stop) {
      stopped_.store(true, std::memory_order_release);
      publish();
    }
    if (mayTakeNext()) {
      piece = next_++;
      underWay_[lane] = piece;
    }
  }
  if (stop) wake();
  if (piece == kNone) return false;
  const std::size_t before = piece * piece_;
  const std::size_t asked = std::min(piece_, length_ - before);
  std::size_t got = 0;
  std::exception_ptr error;
  try {
    got = input_.readAt(offset_ + static_cast<std::int64_t>(before), window_ + before, asked);
  } catch (...) {
    error = std::current_exception();
  }
  if (arrived_ && got > 0) arrived_(window_, lane, before, before + got);
  {
    std::lock_guard<std::mutex> lock(lanes_);
    underWay_[lane] = kNone;
    if (error) {
      if (piece < failedPiece_) {
        failedPiece_ = piece;
        error_ = error;
      }
    } else if (got < asked) {
      // The input ends inside this piece: what any piece after it holds is not the input's.
      if (piece < shortPiece_) {
        shortPiece_ = piece;
        partial_ = got;
      }
    }
    publish();
  }
  wake();
  return true;
}

bool ReadAhead::mayTakeNext() const {
  return !quit_.load(std::memory_order_acquire) && !stopped_.load(std::memory_order_acquire) &&
         next_ < std::min({pieces_, failedPiece_, shortPiece_ + 1});
}

std::size_t ReadAhead::firstMissing() const {
  return std::min({*std::min_element(underWay_.begin(), underWay_.end()), next_, failedPiece_});
}

void ReadAhead::publish() {
  const std::size_t first = firstMissing();
  std::size_t loaded = std::min(first * piece_, length_);
  // Nothing more arrives there: its read failed, or no lane will take it.
  bool ended = first == failedPiece_ || (first == next_ && !mayTakeNext());
  if (shortPiece_ < first) {
    loaded = shortPiece_ * piece_ + partial_;
    ended = true;
  }
  progress_.store(loaded * 2 + (ended ? 1 : 0), std::memory_order_release);
}

}  // namespace extract
