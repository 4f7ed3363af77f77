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
                     Arrived arrived)
    : input_(input),
      piece_(piece),
      stopAsked_(std::move(stopAsked)),
      arrived_(std::move(arrived)),
      thread_([this] { serve(); }) {}

ReadAhead::~ReadAhead() {
  quit_.store(true, std::memory_order_release);
  await(state_, [](State s) { return s == State::kIdle; });
  state_.store(State::kQuit, std::memory_order_release);
  wake();
  thread_.join();
}

void ReadAhead::fill(std::int64_t offset, std::uint8_t* window, std::size_t length) {
  // The thread may still be handing the last window back.
  await(state_, [](State s) { return s == State::kIdle; });
  offset_ = offset;
  window_ = window;
  length_ = length;
  progress_.store(0, std::memory_order_relaxed);
  state_.store(State::kFilling, std::memory_order_release);
  wake();
}

std::size_t ReadAhead::awaitLoaded(std::size_t count) {
  const std::size_t progress =
      await(progress_, [count](std::size_t p) { return p / 2 >= count || p % 2 == 1; });
  const std::size_t loaded = progress / 2;
  if (loaded < count && error_) std::rethrow_exception(error_);
  return loaded;
}

std::size_t ReadAhead::readNow(std::int64_t offset, void* buffer, std::size_t count) {
  await(state_, [](State s) { return s != State::kFilling; });
  return stopped_ ? 0 : readAt(offset, buffer, count);
}

void ReadAhead::serve() {
  for (;;) {
    if (await(state_, [](State s) { return s != State::kIdle; }) == State::kQuit) return;
    error_ = nullptr;
    std::size_t loaded = 0;
    while (loaded < length_ && !quit_.load(std::memory_order_acquire)) {
      if (stopped_ || (stopAsked_ && stopAsked_())) {
        stopped_ = true;
        break;
      }
      const std::size_t asked = std::min(piece_, length_ - loaded);
      std::size_t got = 0;
      try {
        got = readAt(offset_ + static_cast<std::int64_t>(loaded), window_ + loaded, asked);
      } catch (...) {
        error_ = std::current_exception();
        break;
      }
      if (arrived_ && got > 0) arrived_(window_, loaded, loaded + got);
      loaded += got;
      progress_.store(loaded * 2, std::memory_order_release);
      wake();
      if (got < asked) break;
    }
    progress_.store(loaded * 2 + 1, std::memory_order_release);
    wake();
    state_.store(State::kIdle, std::memory_order_release);
    wake();
  }
}

std::size_t ReadAhead::readAt(std::int64_t offset, void* buffer, std::size_t count) {
  // Should a call fail, the position is unknown until the next read has sought.
  const bool elsewhere = position_ != offset;
  position_ = -1;
  if (elsewhere) input_.seek(offset);
  const std::size_t got = input_.read(buffer, count);
  position_ = offset + static_cast<std::int64_t>(got);
  return got;
}

}  // namespace extract
