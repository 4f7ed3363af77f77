// Filling the scan's window on a second thread while the scan tests what has arrived.
//
// fill() hands a window to the reading thread, which reads it piece by piece in order and
// publishes how much is in; awaitLoaded() waits for a given amount. Reads that must happen at
// once (a stream's bytes from outside the window) go through readNow(), which first lets the
// window's filling end. So the input is touched by one thread at a time, and the calls on it
// come in the same order on every complete run: each window's pieces, then the reads of the
// streams copied while it was scanned. The input's position is tracked, and a read seeks
// only when it starts elsewhere.
//
// Before each piece the reading thread asks `stopAsked`; once it says yes the filling ends
// after the piece under way, and nothing more is read: a stop, or dropping the ReadAhead,
// never waits for more than one piece.
//
// After each piece the reading thread calls `arrived` with the window, before the piece is
// published: work done there finds the piece's bytes still in its processor's cache.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "file_layer.h"

namespace extract {

class ReadAhead {
 public:
  // Called on the reading thread with the window and the range [before, loaded) just read
  // into it; it must not throw.
  using Arrived =
      std::function<void(const std::uint8_t* window, std::size_t before, std::size_t loaded)>;

  // `input` is at offset 0; windows are read in pieces of `piece` bytes. `stopAsked` is
  // called on the reading thread; none never stops the reading early.
  ReadAhead(File& input, std::size_t piece, std::function<bool()> stopAsked = {},
            Arrived arrived = {});
  // Stops filling after the piece under way, then ends the thread.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Starts filling `window` with the `length` bytes at `offset`. The filling before must
  // have ended (awaitLoaded saw it all, or readNow ran).
  void fill(std::int64_t offset, std::uint8_t* window, std::size_t length);
  // Waits until at least `count` bytes of the window are in, or the filling has ended, and
  // returns how many are in: fewer than `count` only when the input ended first or a stop
  // ended the filling (stopped()). Raises the Failure of a read when the bytes asked for
  // lie at or beyond it.
  std::size_t awaitLoaded(std::size_t count);
  // Once the window's filling has ended, reads `count` bytes at `offset` into `buffer` on
  // this thread and returns how many arrived; after a stop it reads nothing and returns 0.
  std::size_t readNow(std::int64_t offset, void* buffer, std::size_t count);
  // Whether `stopAsked` ended a filling, seen once awaitLoaded or readNow has returned
  // fewer bytes than asked for.
  bool stopped() const { return stopped_; }

 private:
  enum class State { kIdle, kFilling, kQuit };

  void serve();
  template <typename T, typename Done>
  T await(const std::atomic<T>& atomic, Done done);
  void wake();
  std::size_t readAt(std::int64_t offset, void* buffer, std::size_t count);

  File& input_;
  const std::size_t piece_;
  const std::function<bool()> stopAsked_;
  const Arrived arrived_;
  std::int64_t position_ = 0;  // the input's position, kept by whichever thread reads
  // kFilling hands the window and everything below to the reading thread, kIdle hands them
  // back. progress_ is twice the bytes in, plus 1 once the filling has ended.
  std::atomic<State> state_{State::kIdle};
  std::atomic<std::size_t> progress_{0};
  std::atomic<bool> quit_{false};
  std::int64_t offset_ = 0;
  std::uint8_t* window_ = nullptr;
  std::size_t length_ = 0;
  std::exception_ptr error_;  // of the read that ended the filling early
  bool stopped_ = false;      // set by the reading thread before it publishes the end
  std::mutex sleep_;          // where a thread that has waited a while sleeps until woken
  std::condition_variable woken_;
  std::thread thread_;  // last, so that it starts once everything above is set
};

}  // namespace extract
