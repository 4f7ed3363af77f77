// The window's filling on real threads: the reading threads and the one that waits. A file
// whose reads of chosen pieces are held back, fail, or find the input shorter than it was,
// shows that a piece counts as loaded only once its bytes are in, that a failed piece is
// raised only for the bytes at or beyond it while the other lane holds a later one, and that
// an input that shrinks during a run ends it with "Read beyond end of file".
#include "extract/read_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "extract/failure.h"
#include "extract/scanner.h"

namespace {

using namespace std::chrono_literals;

// A file in memory whose reads at chosen offsets can be held back (until let go, or for at
// most `holdFor`), fail with EIO, or find it `shrunkTo` bytes long.
class GatedFile final : public extract::File {
 public:
  explicit GatedFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::int64_t size() override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t readAt(std::int64_t offset, void* buffer, std::size_t count) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++reads_;
      changed_.notify_all();
      if (offset == failAt) throw extract::Failure::fromErrno(EIO, "gated");
      if (offset == holdAt && std::this_thread::get_id() != unheldThread) {
        heldOnOtherThread_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, holdFor, [&] { return letGo_; });
      }
    }
    const auto end = static_cast<std::int64_t>(std::min<std::size_t>(bytes_.size(), shrunkTo));
    if (offset >= end) return 0;
    const auto got = std::min<std::size_t>(count, static_cast<std::size_t>(end - offset));
    // Byte by byte, so that a reader that looks too early sees a piece only partly in.
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < got; ++i) {
      out[i] = bytes_[static_cast<std::size_t>(offset) + i];
      if (offset == holdAt && i % 64 == 0) std::this_thread::yield();
    }
    return got;
  }
  void write(const void*, std::size_t) override {}
  void close() override {}
  extract::FileId id() override { return {1, 1}; }

  void letGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    letGo_ = true;
    changed_.notify_all();
  }
  // Whether a read at `holdAt` was held back on another thread; waits up to `wait` for one.
  bool heldOnOtherThread(std::chrono::milliseconds wait = 0ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, wait, [&] { return heldOnOtherThread_; });
  }

  std::int64_t holdAt = -1;
  std::int64_t failAt = -1;
  std::size_t shrunkTo = ~std::size_t{0};
  std::chrono::milliseconds holdFor = 200ms;
  std::thread::id unheldThread = std::this_thread::get_id();

 private:
  const std::vector<std::uint8_t> bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int reads_ = 0;
  bool letGo_ = false;
  bool heldOnOtherThread_ = false;
};

std::vector<std::uint8_t> numbered(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251 + 1);
  return bytes;
}

constexpr std::size_t kPiece = 4096;

// The first piece is held back on the reading thread while this thread reads the next ones:
// however many later pieces arrive, the bytes counted as loaded are all in the window. Rounds
// in which this thread took the first piece itself hold nothing back and prove nothing, so
// the test goes on until the reading thread has held it in several rounds.
TEST(ReadAhead, APieceCountsAsLoadedOnlyOnceItsBytesAreIn) {
  const auto bytes = numbered(4 * kPiece);
  int heldRounds = 0;
  for (int round = 0; round < 200 && heldRounds < 5; ++round) {
    GatedFile file(bytes);
    file.holdAt = 0;
    std::vector<std::uint8_t> window(bytes.size(), 0);
    extract::ReadAhead reader(file, kPiece);
    reader.fill(0, window.data(), window.size());
    // Most often the reading thread is woken in time to take the first piece.
    if (file.heldOnOtherThread(20ms)) ++heldRounds;
    const std::size_t loaded = reader.awaitLoaded(kPiece);
    ASSERT_GE(loaded, kPiece);
    ASSERT_EQ(std::memcmp(window.data(), bytes.data(), loaded), 0) << "round " << round;
    ASSERT_EQ(reader.awaitLoaded(window.size()), window.size());
    ASSERT_EQ(window, bytes);
  }
  EXPECT_GE(heldRounds, 5) << "the reading thread never took the first piece";
}

// The second piece's read fails on one lane while another holds the third: the bytes
// before the failed piece are loaded and come without the failure; asking for any byte at or
// beyond it raises that read's failure, whichever lane failed, with one reading thread or
// three.
TEST(ReadAhead, AFailedPieceIsRaisedOnlyForTheBytesAtOrBeyondIt) {
  const auto bytes = numbered(4 * kPiece);
  for (int round = 0; round < 100; ++round) {
    const std::size_t threads = round % 2 == 0 ? 1 : 3;
    GatedFile file(bytes);
    file.failAt = kPiece;
    file.holdAt = 2 * kPiece;
    file.holdFor = 20ms;
    std::vector<std::uint8_t> window(bytes.size(), 0);
    extract::ReadAhead reader(file, kPiece, {}, {}, threads);
    reader.fill(0, window.data(), window.size());
    const std::size_t loaded = reader.awaitLoaded(kPiece);
    ASSERT_GE(loaded, kPiece);
    ASSERT_EQ(std::memcmp(window.data(), bytes.data(), kPiece), 0);
    try {
      reader.awaitLoaded(kPiece + 1);
      FAIL() << "round " << round << ": no failure for the failed piece";
    } catch (const extract::Failure& failure) {
      EXPECT_EQ(failure.text(), "I/O error " + std::to_string(EIO)) << "round " << round;
    }
  }
}

// A host that is told nothing it needs.
class QuietHost final : public extract::ScanHost {
 public:
  void sizeKnown(std::int64_t) override {}
  void countReset() override {}
  void streamFound(std::int64_t) override {}
  void streamWritten(std::int64_t) override {}
  void finished(std::int64_t) override {}
};

// A layer that opens one file, whatever the name; a listing opens no folder.
class OneFileLayer final : public extract::FileLayer {
 public:
  explicit OneFileLayer(GatedFile& file) : file_(file) {}
  std::unique_ptr<extract::File> openRead(const std::string&) override {
    struct Borrowed final : extract::File {
      explicit Borrowed(GatedFile& file) : file(file) {}
      std::int64_t size() override { return file.size(); }
      std::size_t readAt(std::int64_t offset, void* buffer, std::size_t count) override {
        return file.readAt(offset, buffer, count);
      }
      void write(const void* buffer, std::size_t count) override { file.write(buffer, count); }
      void close() override {}
      extract::FileId id() override { return file.id(); }
      GatedFile& file;
    };
    return std::make_unique<Borrowed>(file_);
  }
  std::unique_ptr<extract::Folder> openFolder(const std::string&) override { return nullptr; }
  bool isBlockDevice(const std::string&) override { return false; }

 private:
  GatedFile& file_;
};

// An input cut short while it is scanned, its size taken before: the window's pieces after
// the cut come back short on any lane, which ends the run as a read past the input's end,
// not as an I/O error and not as a stop.
TEST(ReadAhead, AnInputThatShrinksDuringTheRunEndsItAsAReadBeyondItsEnd) {
  const auto bytes = numbered(16 * kPiece);
  for (const std::size_t cut : {std::size_t{0}, 5 * kPiece + 17, 9 * kPiece, 16 * kPiece - 1}) {
    for (int round = 0; round < 20; ++round) {
      GatedFile file(bytes);
      file.shrunkTo = cut;
      OneFileLayer files(file);
      QuietHost host;
      extract::ScanOptions options;
      options.writeFiles = false;
      options.sizes = {8 * kPiece, kPiece, round % 2 == 0 ? 1u : 3u};
      try {
        extract::scan(files, "shrinking", "", host, options);
        FAIL() << "cut at " << cut << ": the run ended as if whole";
      } catch (const extract::Failure& failure) {
        EXPECT_EQ(failure.text(), "Read beyond end of file") << "cut at " << cut;
      }
    }
  }
}

}  // namespace
