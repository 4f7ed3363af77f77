// The file layer on POSIX calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "failure.h"
#include "file_layer.h"
#include "paths.h"

namespace extract {
namespace {

// Linux moves at most this many bytes in one read or write call.
constexpr std::size_t kMaxTransfer = 0x7ffff000;

class PosixFile final : public File {
 public:
  // `path` is what failures name.
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::int64_t size() override {
    const struct stat st = status();
    if (!S_ISBLK(st.st_mode)) return st.st_size;
    // A block device's size shows only as the offset of its end.
    const off_t here = ::lseek(fd_, 0, SEEK_CUR);
    const off_t end = here < 0 ? -1 : ::lseek(fd_, 0, SEEK_END);
    if (end < 0 || ::lseek(fd_, here, SEEK_SET) < 0) fail();
    return end;
  }

  void seek(std::int64_t offset) override {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail();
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

  FileId id() override {
    const struct stat st = status();
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }

  struct stat status() {
    struct stat st;
    if (::fstat(fd_, &st) != 0) fail();
    return st;
  }
  // The descriptor, or -1 once closed.
  int fd() const { return fd_; }

 private:
  [[noreturn]] void fail() { throw Failure::fromErrno(errno, path_); }

  int fd_;
  std::string path_;
};

// Creates a file under a fresh temporary name beside `target`; sets `path` to it. Failures
// name `target`.
int createNamed(const std::string& target, std::string& path) {
  for (;;) {
    path = temporaryPathBeside(target);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) throw Failure::fromErrno(errno, target);
  }
}

#if defined(O_TMPFILE)
// An unnamed file (O_TMPFILE) is named by linking its /proc/self/fd entry, so both are
// needed. Linux has them; other POSIX systems (macOS, the BSDs) name every new file.
bool unnamedFilesWork() {
#if defined(RD_FORCE_NAMED_TEMPORARIES)
  return false;  // a build that tests the named path
#else
  static const bool procMounted = ::access("/proc/self/fd", F_OK) == 0;
  return procMounted;
#endif
}
#endif

// A file written whole before it is named: unnamed where the file system allows (so nothing
// of it stays should the program die), else under a temporary name that a rename moves.
class PosixNewFile final : public NewFile {
 public:
  // `temporary` is "" for an unnamed file.
  PosixNewFile(int fd, std::string target, std::string temporary)
      : file_(fd, target), target_(std::move(target)), temporary_(std::move(temporary)) {}
  ~PosixNewFile() override {
    if (!named_ && !temporary_.empty()) ::unlink(temporary_.c_str());
  }

  std::int64_t size() override { return file_.size(); }
  void seek(std::int64_t offset) override { file_.seek(offset); }
  std::size_t read(void* buffer, std::size_t count) override { return file_.read(buffer, count); }
  void write(const void* buffer, std::size_t count) override { file_.write(buffer, count); }
  void close() override { file_.close(); }
  FileId id() override { return file_.id(); }

  bool nameIfFree() override {
    if (temporary_.empty()) {
      if (::linkat(AT_FDCWD, procPath().c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) !=
          0) {
        if (errno == EEXIST) return false;
        fail();
      }
      named_ = true;
      try {
        close();
      } catch (const Failure&) {
        // What the close reported may be missing from the file: it goes again.
        ::unlink(target_.c_str());
        throw;
      }
      return true;
    }
    if (file_.fd() >= 0) close();
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) ==
        0) {
      named_ = true;
      return true;
    }
#else
    errno = ENOSYS;  // Linux's rename that refuses to replace is all there is for this
#endif
    // A file system that cannot rename without replacing leaves the check to the caller.
    if (errno == EEXIST || errno == EINVAL || errno == ENOSYS) return false;
    fail();
  }

  void nameReplacing() override {
    if (temporary_.empty()) {
      // An unnamed file is given a temporary name first, which the rename then moves.
      for (;;) {
        std::string path = temporaryPathBeside(target_);
        if (::linkat(AT_FDCWD, procPath().c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
          temporary_ = std::move(path);
          break;
        }
        if (errno != EEXIST) fail();
      }
    }
    if (file_.fd() >= 0) close();
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail();
    named_ = true;
  }

 private:
  std::string procPath() const { return "/proc/self/fd/" + std::to_string(file_.fd()); }
  [[noreturn]] void fail() { throw Failure::fromErrno(errno, target_); }

  PosixFile file_;
  std::string target_;
  std::string temporary_;
  bool named_ = false;
};

class PosixFileLayer final : public FileLayer {
 public:
  std::unique_ptr<File> openRead(const std::string& path) override {
    // O_NONBLOCK so that a pipe without a writer cannot hold the open; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw Failure::fromErrno(errno, path);
    auto file = std::make_unique<PosixFile>(fd, path);
    const struct stat st = file->status();
    // A folder opens for reading on Linux; as an input it is refused like any unreadable file.
    if (S_ISDIR(st.st_mode)) throw Failure::fromErrno(EISDIR, path);
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) throw Failure::notScannable(path);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
      throw Failure::fromErrno(errno, path);
    }
    return file;
  }

  std::unique_ptr<NewFile> createTemporary(const std::string& target) override {
#if defined(O_TMPFILE)
    const std::string folder = folderOf(target);
    if (unnamedFilesWork()) {
      const int fd =
          ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      if (fd >= 0) return std::make_unique<PosixNewFile>(fd, target, "");
      // File systems without unnamed files get a named one; any other error is the folder's.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        throw Failure::fromErrno(errno, target);
      }
    }
#endif
    std::string temporary;
    const int fd = createNamed(target, temporary);
    return std::make_unique<PosixNewFile>(fd, target, std::move(temporary));
  }

  std::optional<FileId> idOf(const std::string& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw Failure::fromErrno(errno, path);
  }
};

}  // namespace

FileLayer& systemFileLayer() {
  static PosixFileLayer layer;
  return layer;
}

}  // namespace extract
