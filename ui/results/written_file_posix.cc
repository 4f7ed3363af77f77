/*
 * Keeps one descriptor in handle_, with -1 meaning none: open() sets it, readAt() reads through it
 * by absolute offset, and the destructor closes it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ui/results/written_file.h"

WrittenFile::~WrittenFile() { close(); }

bool WrittenFile::open(const std::string& path, std::int64_t length) {
  close();
  // O_NONBLOCK: a FIFO or a device opens at once instead of waiting for its other end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  handle_ = fd;
  // Asking the descriptor, not the path, means the file checked is the one read later, even if the
  // name is replaced in between.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != length) {
    close();
    return false;
  }
  return true;
}

std::size_t WrittenFile::readAt(std::int64_t offset, void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(static_cast<int>(handle_), static_cast<char*>(buffer) + done,
                                count - done, static_cast<off_t>(offset + done));
    // A signal interrupted the call before any byte arrived, so the same range is asked for again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void WrittenFile::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}
