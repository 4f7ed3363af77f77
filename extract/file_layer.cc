#include "file_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "failure.h"

namespace extract {
namespace {

// Linux moves at most this many bytes in one read or write call.
constexpr std::size_t kMaxTransfer = 0x7ffff000;

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::int64_t size() override { return status().st_size; }
  bool isFolder() { return S_ISDIR(status().st_mode); }

  void seek(std::int64_t offset) override {
    if (::lseek(fd_, offset, SEEK_SET) < 0) fail();
  }

  std::size_t read(void* buffer, std::size_t count) override {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got = ::read(fd_, bytes + done, std::min(count - done, kMaxTransfer));
      if (got < 0) {
        if (errno == EINTR) continue;
        fail();
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  void write(const void* buffer, std::size_t count) override {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t put = ::write(fd_, bytes + done, std::min(count - done, kMaxTransfer));
      if (put < 0) {
        if (errno == EINTR) continue;
        fail();
      }
      done += static_cast<std::size_t>(put);
    }
  }

  void close() override {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail();
  }

 private:
  struct stat status() {
    struct stat st;
    if (::fstat(fd_, &st) != 0) fail();
    return st;
  }

  [[noreturn]] void fail() { throw Failure::fromErrno(errno, path_); }

  int fd_;
  std::string path_;
};

int openChecked(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) throw Failure::fromErrno(errno, path);
  return fd;
}

class PosixFileLayer final : public FileLayer {
 public:
  std::unique_ptr<File> openRead(const std::string& path) override {
    auto file = std::make_unique<PosixFile>(openChecked(path, O_RDONLY), path);
    // A folder opens for reading on Linux; as an input it is refused like any unreadable file.
    if (file->isFolder()) throw Failure::fromErrno(EISDIR, path);
    return file;
  }

  std::unique_ptr<File> create(const std::string& path) override {
    return std::make_unique<PosixFile>(openChecked(path, O_WRONLY | O_CREAT | O_TRUNC), path);
  }

  void* allocate(std::size_t count) override {
    void* block = std::malloc(count == 0 ? 1 : count);
    if (block == nullptr) throw Failure::outOfMemory();
    return block;
  }

  void release(void* block) override { std::free(block); }
};

}  // namespace

FileLayer& posixFileLayer() {
  static PosixFileLayer layer;
  return layer;
}

}  // namespace extract
