#include "scanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "failure.h"
#include "marker_search.h"

namespace extract {
namespace {

// A block from the file layer, released when dropped unless released before.
class Block {
 public:
  Block(FileLayer& files, std::size_t count)
      : files_(files), data_(static_cast<std::uint8_t*>(files.allocate(count))) {}
  ~Block() { release(); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  std::uint8_t* data() const { return data_; }
  void release() {
    if (data_ != nullptr) files_.release(data_);
    data_ = nullptr;
  }

 private:
  FileLayer& files_;
  std::uint8_t* data_;
};

void readExactly(File& file, void* buffer, std::size_t count) {
  if (file.read(buffer, count) != count) throw Failure::readBeyondEnd();
}

class Run {
 public:
  Run(FileLayer& files, File& input, const std::string& outputFolder, ScanHost& host)
      : files_(files), input_(input), outputFolder_(outputFolder), host_(host) {}

  // Walks the input window by window and returns the count.
  std::int64_t walk(std::int64_t size, std::size_t windowSize) {
    Block window(files_, windowSize);
    std::int64_t base = 0;
    std::size_t length = static_cast<std::size_t>(std::min<std::int64_t>(size, windowSize));
    readExactly(input_, window.data(), length);
    for (;;) {
      // The four-byte runs ending in the first three bytes of a window begin in the
      // bytes before it, kept in `tail_`.
      if (base > 0) {
        std::array<std::uint8_t, 6> seam{tail_[0], tail_[1], tail_[2]};
        const std::size_t head = std::min<std::size_t>(length, 3);
        std::memcpy(seam.data() + 3, window.data(), head);
        test(seam.data(), base - 3, base + static_cast<std::int64_t>(head));
      }
      const std::int64_t end = base + static_cast<std::int64_t>(length);
      test(window.data(), base, end);
      if (end >= size) break;
      keepTail(window.data(), length);
      base = end;
      length = static_cast<std::size_t>(std::min<std::int64_t>(size - base, windowSize));
      input_.seek(base);
      readExactly(input_, window.data(), length);
    }
    window.release();
    return count_;
  }

 private:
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

  // Copies the stream from start_ through three bytes past the 0xAE at `endMarker`.
  void write(std::int64_t endMarker) {
    const auto length = static_cast<std::size_t>(endMarker + 3 - start_ + 1);
    ++count_;
    host_.streamFound(count_);
    input_.seek(start_);
    Block stream(files_, length);
    readExactly(input_, stream.data(), length);
    auto output = files_.create(pathIn(outputFolder_, host_.nameFor(count_)));
    output->write(stream.data(), length);
    output->close();
    stream.release();
    host_.streamWritten(endMarker);
  }

  void keepTail(const std::uint8_t* data, std::size_t length) {
    for (std::size_t i = length > 3 ? length - 3 : 0; i < length; ++i) {
      tail_ = {tail_[1], tail_[2], data[i]};
    }
  }

  FileLayer& files_;
  File& input_;
  const std::string& outputFolder_;
  ScanHost& host_;
  std::int64_t position_ = 3;  // offset of the last byte of the next four-byte run to test
  std::int64_t start_ = -1;    // offset of the 0x89 of the stream being followed
  bool following_ = false;
  std::int64_t count_ = 0;
  std::array<std::uint8_t, 3> tail_{};  // the last three bytes before the current window
};

}  // namespace

std::string pathIn(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); }

std::int64_t scan(FileLayer& files, const std::string& inputPath, const std::string& outputFolder,
                  ScanHost& host, std::size_t windowSize) {
  auto input = files.openRead(inputPath);
  const std::int64_t size = input->size();
  host.sizeKnown(size);
  host.countReset();
  const std::int64_t count = Run(files, *input, outputFolder, host).walk(size, windowSize);
  host.finished(count);
  input->close();
  return count;
}

}  // namespace extract
