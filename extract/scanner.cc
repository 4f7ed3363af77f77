#include "scanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "failure.h"
#include "marker_search.h"
#include "naming.h"
#include "read_ahead.h"

namespace extract {
namespace {

// A block of memory from the general allocator, freed when dropped unless released before.
class Block {
 public:
  std::uint8_t* data() const { return data_.get(); }
  // Raises std::bad_alloc when the allocator has no block of `count` bytes (without asking
  // the allocator to throw, which a sanitizer's allocator would not do).
  void allocate(std::size_t count) {
    data_.reset(new (std::nothrow) std::uint8_t[count]);
    if (!data_) throw std::bad_alloc();
  }
  void release() { data_.reset(); }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
};

// Unwinds a run whose host asked it to stop.
struct StopRequested {};

class Run {
 public:
  Run(File& input, const std::string& inputPath, Folder& folder, const std::string& outputFolder,
      ScanHost& host, const ScanOptions& options)
      : input_(input),
        folder_(folder),
        inputPath_(inputPath),
        inputId_(input.id()),
        outputFolder_(outputFolder),
        host_(host),
        naming_(options.naming),
        window_(std::max<std::size_t>(options.sizes.window, 4)),
        piece_(std::clamp<std::size_t>(options.sizes.piece, 1, window_)) {}

  // Walks the input window by window.
  void walk(std::int64_t size) {
    windowBlock_.allocate(window_);
    {
      // Ends before the blocks it reads into are released.
      ReadAhead reader(input_, piece_, [this] { return host_.stopRequestedOnReader(); });
      reader_ = &reader;
      for (base_ = 0;;) {
        length_ = static_cast<std::size_t>(std::min<std::int64_t>(size - base_, window_));
        scanWindow();
        const std::int64_t end = base_ + static_cast<std::int64_t>(length_);
        host_.scanned(end);
        if (end >= size) break;
        keepTail();
        base_ = end;
      }
      reader_ = nullptr;
    }
    releaseBlocks();
  }

  void releaseBlocks() {
    copyBlock_.release();
    windowBlock_.release();
  }

  std::int64_t count() const { return count_; }
  std::int64_t written() const { return written_; }

 private:
  // Has the window filled with the length_ bytes at base_ and tests them a piece at a time,
  // each as soon as it is in.
  void scanWindow() {
    const std::uint8_t* window = windowBlock_.data();
    if (length_ > 0) reader_->fill(base_, windowBlock_.data(), length_);
    for (std::size_t tested = 0; tested < length_;) {
      std::size_t next = std::min(tested + piece_, length_);
      // The runs across the seam take up to three bytes of this window.
      const bool seam = tested == 0 && base_ > 0;
      if (seam) next = std::max(next, std::min<std::size_t>(length_, 3));
      awaitLoaded(next);
      if (seam) testSeam(window, next);
      test(window, base_, base_ + static_cast<std::int64_t>(next));
      tested = next;
      stopIfAsked();
    }
  }

  // The four-byte runs ending in the first three bytes of a window begin in the bytes
  // before it, kept in `tail_`.
  void testSeam(const std::uint8_t* window, std::size_t loaded) {
    std::array<std::uint8_t, 6> seam{tail_[0], tail_[1], tail_[2]};
    const std::size_t head = std::min<std::size_t>(loaded, 3);
    std::memcpy(seam.data() + 3, window, head);
    test(seam.data(), base_ - 3, base_ + static_cast<std::int64_t>(head));
  }

  // Tests every four-byte run ending at a position in [position_, limit); `data` holds the
  // input's bytes from offset `dataBase` up to `limit`.
  void test(const std::uint8_t* data, std::int64_t dataBase, std::int64_t limit) {
    while (position_ < limit) {
      const std::size_t found = findMarker(data, static_cast<std::size_t>(position_ - 3 - dataBase),
                                           static_cast<std::size_t>(limit - dataBase),
                                           following_ ? kEndMarker : kStartMarker);
      if (found == kNotFound) {
        position_ = limit;
        return;
      }
      const std::int64_t at = dataBase + static_cast<std::int64_t>(found);
      if (following_) {
        write(at + 3);
        following_ = false;
        position_ = at + 5;
      } else {
        start_ = at;
        following_ = true;
        position_ = at + 4;
      }
    }
  }

  // Writes the stream from start_ through three bytes past the 0xAE at `endMarker` into a
  // new file, which gets its name once whole. Should anything fail, the file is dropped.
  void write(std::int64_t endMarker) {
    const std::int64_t last = endMarker + 3;
    const std::int64_t length = last - start_ + 1;
    ++count_;
    host_.streamFound(count_);
    const std::string name = nameFor(naming_, count_);
    auto output = folder_.createTemporary(name);
    if (start_ >= base_ && last < base_ + static_cast<std::int64_t>(length_)) {
      awaitLoaded(static_cast<std::size_t>(last - base_ + 1));
      output->write(windowBlock_.data() + (start_ - base_), static_cast<std::size_t>(length));
    } else {
      copyFromInput(*output, length);
    }
    // Only a name already taken can be the input's.
    if (!output->nameIfFree()) {
      if (folder_.idOf(name) == inputId_) throw Failure::outputIsInput(pathIn(outputFolder_, name));
      output->nameReplacing();
    }
    ++written_;
    host_.streamWritten(endMarker);
    stopIfAsked();
  }

  // Copies the `length` bytes from start_ into `output` through the copy block.
  void copyFromInput(File& output, std::int64_t length) {
    if (copyBlock_.data() == nullptr) copyBlock_.allocate(piece_);
    std::int64_t at = start_;
    for (std::int64_t left = length; left > 0;) {
      const auto count = static_cast<std::size_t>(std::min<std::int64_t>(left, piece_));
      if (reader_->readNow(at, copyBlock_.data(), count) != count) endEarly();
      output.write(copyBlock_.data(), count);
      at += static_cast<std::int64_t>(count);
      left -= static_cast<std::int64_t>(count);
      if (left > 0) stopIfAsked();
    }
  }

  // Waits until the window holds its first `count` bytes.
  void awaitLoaded(std::size_t count) {
    if (reader_->awaitLoaded(count) < count) endEarly();
  }

  // Ends the run whose read came short: stopped, when a stop ended the reading, else
  // because the input ended first.
  [[noreturn]] void endEarly() {
    if (reader_->stopped()) throw StopRequested{};
    throw Failure::readBeyondEnd(inputPath_);
  }

  void stopIfAsked() {
    if (host_.stopRequested()) throw StopRequested{};
  }

  void keepTail() {
    const std::uint8_t* data = windowBlock_.data();
    for (std::size_t i = length_ > 3 ? length_ - 3 : 0; i < length_; ++i) {
      tail_ = {tail_[1], tail_[2], data[i]};
    }
  }

  File& input_;
  Folder& folder_;
  const std::string& inputPath_;
  const FileId inputId_;
  const std::string& outputFolder_;
  ScanHost& host_;
  const NamingOptions& naming_;
  const std::size_t window_;
  const std::size_t piece_;
  Block windowBlock_;
  Block copyBlock_;  // taken for the first stream that cannot be written from the window
  ReadAhead* reader_ = nullptr;
  std::int64_t base_ = 0;      // offset of the window's first byte
  std::size_t length_ = 0;     // bytes of the input the window holds
  std::int64_t position_ = 3;  // offset of the last byte of the next four-byte run to test
  std::int64_t start_ = -1;    // offset of the 0x89 of the stream being followed
  bool following_ = false;
  std::int64_t count_ = 0;
  std::int64_t written_ = 0;
  std::array<std::uint8_t, 3> tail_{};  // the last three bytes before the current window
};

}  // namespace

std::int64_t scan(FileLayer& files, const std::string& inputPath, const std::string& outputFolder,
                  ScanHost& host, const ScanOptions& options) {
  // Names are made relative to the open folder: none may lead out of it.
  checkNaming(options.naming);
  auto input = files.openRead(inputPath);
  // Opened once: every file goes into this folder, whatever becomes of its path meanwhile.
  const auto folder = files.openFolder(outputFolder);
  // A device scanned into a file system on itself would read its own outputs.
  if (folder->liesOn(*input)) {
    throw Failure::of(Failure::kOutputOnInputDevice, outputFolder.empty() ? "." : outputFolder);
  }
  const std::int64_t size = input->size();
  host.sizeKnown(size);
  host.countReset();
  Run run(*input, inputPath, *folder, outputFolder, host, options);
  try {
    run.walk(size);
  } catch (const StopRequested&) {
    run.releaseBlocks();
    host.stopped(run.written());
    input->close();
    return run.written();
  } catch (const std::bad_alloc&) {
    throw Failure::outOfMemory(inputPath);
  } catch (const std::system_error& error) {
    // The reading thread could not start: what the system lacks is memory.
    if (error.code() == std::errc::resource_unavailable_try_again) {
      throw Failure::outOfMemory(inputPath);
    }
    throw;
  }
  host.finished(run.count());
  input->close();
  return run.count();
}

}  // namespace extract
