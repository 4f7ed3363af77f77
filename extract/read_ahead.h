// Filling the scan's window on several threads while the scan tests what has arrived.
//
// fill() hands a window to the reading threads; awaitLoaded() waits until a given amount of
// it is in. The window is read in pieces by the lanes: each reading thread, and the thread
// that calls awaitLoaded (the scan), which reads pieces itself while it waits. So the
// system's copy into the window, most of what a scan of a file in the page cache costs, runs
// on several processors at once (two for one reading thread, the default). Each lane takes the
// next piece not yet taken and reads it; a window's bytes count as loaded once every piece up
// to theirs has arrived. Reads outside the window (a stream's bytes) go through readNow(), at
// their own offset, while the window fills. Every read names its offset (File::readAt), so no
// thread moves another's position.
//
// Before each piece a lane asks `stopAsked`; once it says yes the filling ends after the
// pieces under way, and nothing more is read: a stop, or dropping the ReadAhead, never waits
// for more than one piece.
//
// After each piece the lane that read it calls `arrived` with the window, before the piece
// counts as loaded: work done there finds the piece's bytes still in its processor's cache.
#pragma once

#ifndef RD_ENGINE_INTERNALS
#error "The engine's own header: only extract/ and its tests (extract_internal) include it"
#endif

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "extract/file_layer.h"

namespace extract {

class ReadAhead {
 public:
  // Called on the lane that read the piece (first the reading threads', then the scan's, the
  // last), with the window and the range [before, loaded) just read into it; it must not
  // throw.
  using Arrived = std::function<void(const std::uint8_t* window, std::size_t lane,
                                     std::size_t before, std::size_t loaded)>;

  // Windows are read in pieces of `piece` bytes, by `threads` reading threads (at least 1)
  // and the scan. `stopAsked` is called on every lane; none never stops the reading early.
  ReadAhead(File& input, std::size_t piece, std::function<bool()> stopAsked = {},
            Arrived arrived = {}, std::size_t threads = 1);
  // Stops filling after the pieces under way, then ends the threads.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Starts filling `window` with the `length` bytes at `offset`. The filling before must
  // have ended (awaitLoaded saw it all or came back short).
  void fill(std::int64_t offset, std::uint8_t* window, std::size_t length);
  // Waits until at least `count` bytes of the window are in, or the filling has ended,
  // reading pieces on this thread meanwhile, and returns how many are in: fewer than
  // `count` only when the input ended first or a stop ended the filling (stopped()). Raises
  // the Failure of a read when the bytes asked for lie at or beyond it. Always called on the
  // same thread.
  std::size_t awaitLoaded(std::size_t count);
  // Reads `count` bytes at `offset` into `buffer` on this thread and returns how many
  // arrived; after a stop it reads nothing and returns 0.
  std::size_t readNow(std::int64_t offset, void* buffer, std::size_t count);
  // Whether `stopAsked` ended a filling, seen once awaitLoaded or readNow has returned
  // fewer bytes than asked for.
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The reading thread of `lane`.
  void serve(std::size_t lane);
  // Takes the next piece and reads it on `lane`; false when there was none to take.
  bool readPiece(std::size_t lane);
  // Whether a lane may take the next piece: no stop, no failed or short read before it. The
  // lock over the lanes is held, as for the two below.
  bool mayTakeNext() const;
  // The first piece that has not arrived.
  std::size_t firstMissing() const;
  // Stores the progress the lanes have made.
  void publish();
  template <typename T, typename Done>
  T await(const std::atomic<T>& atomic, Done done);
  void wake();

  File& input_;
  const std::size_t piece_;
  const std::function<bool()> stopAsked_;
  const Arrived arrived_;
  // A new generation hands the window and the fields below to the reading threads too (kNone
  // ends them); once busy_ is back to 0 the scan has them alone. progress_ is twice the
  // bytes loaded, plus 1 once the filling has ended.
  std::atomic<std::size_t> generation_{0};
  std::atomic<std::size_t> busy_{0};  // reading threads still at the window handed out
  std::atomic<std::size_t> progress_{0};
  std::atomic<bool> quit_{false};
  std::atomic<bool> stopped_{false};
  std::int64_t offset_ = 0;
  std::uint8_t* window_ = nullptr;
  std::size_t length_ = 0;
  std::size_t pieces_ = 0;  // of the window
  // Taken twice a piece, for the fields up to sleep_. Every piece taken and not under way
  // has arrived, so the first piece missing is the least of those under way and the next.
  std::mutex lanes_;
  std::size_t next_ = 0;               // the next piece to take
  std::vector<std::size_t> underWay_;  // on each lane, kNone for none
  std::size_t failedPiece_ = 0;        // the first whose read failed, else pieces_
  std::exception_ptr error_;           // of that read
  std::size_t shortPiece_ = 0;         // the first inside which the input ended, else pieces_
  std::size_t partial_ = 0;            // the bytes of it that arrived
  std::mutex sleep_;                   // where a thread that has waited a while sleeps until woken
  std::condition_variable woken_;
  std::vector<std::thread> threads_;  // last, so that they start once everything above is set
};

}  // namespace extract
