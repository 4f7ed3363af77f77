// Reading back a file that a run wrote, for the Results window's thumbnails, without trusting
// what is under its name now.
//
// Only a regular file of exactly the length the run wrote opens. The name's last part is not
// followed if it is a link (O_NOFOLLOW on POSIX; on Windows a reparse point is opened as itself
// and refused), and the open does not wait: a FIFO put under the name opens at once, without a
// writer, and is refused as no regular file. What the folder's path leads through is the run's
// own output folder, and is followed. Kept free of Qt, so that each system's calls sit in a
// file of their own (written_file_posix.cc, written_file_windows.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class WrittenFile {
 public:
  WrittenFile() = default;
  WrittenFile(const WrittenFile&) = delete;
  WrittenFile& operator=(const WrittenFile&) = delete;
  ~WrittenFile();

  // Opens `path` (UTF-8) for reading. False, with nothing open, when it cannot be opened, is
  // a link, is anything but a regular file, or is not exactly `length` bytes long.
  bool open(const std::string& path, std::int64_t length);
  // Reads up to `count` bytes from `offset` and returns how many arrived: fewer only at the
  // file's end or on an error. Reads that come before make no difference.
  std::size_t readAt(std::int64_t offset, void* buffer, std::size_t count);

 private:
  void close();

  std::intptr_t handle_ = -1;  // a descriptor on POSIX, a HANDLE on Windows
};
