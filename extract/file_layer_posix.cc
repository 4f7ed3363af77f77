// The file layer on POSIX calls.
#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "failure.h"
#include "file_layer.h"
#include "paths.h"

namespace extract {
namespace {

// Linux moves at most this many bytes in one read or write call.
constexpr std::size_t kMaxTransfer = 0x7ffff000;

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileId idOfStatus(const struct stat& st) {
#if defined(__APPLE__)
  const struct timespec modified = st.st_mtimespec;
  const struct timespec changed = st.st_ctimespec;
#else
  const struct timespec modified = st.st_mtim;
  const struct timespec changed = st.st_ctim;
#endif
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size), nanoseconds(modified), nanoseconds(changed)};
}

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
    // A block device's size shows only as the offset of its end; reads take their offsets,
    // so the position moved here is used by nothing.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) fail();
    return end;
  }

  std::size_t readAt(std::int64_t offset, void* buffer, std::size_t count) override {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got = ::pread(fd_, bytes + done, std::min(count - done, kMaxTransfer),
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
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

  FileId id() override { return idOfStatus(status()); }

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

// Whether a run scans a file of this kind: a regular file or a block device.
bool scannable(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode); }

// Opens the folder `path` ("" for the current one) for looking names up and creating files
// in it: not for reading, so a folder that may be searched but not listed opens too.
#if defined(O_PATH)
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
int openFolderFd(const std::string& path) {
  return ::open(path.empty() ? "." : path.c_str(), kFolderFlags);
}

// An open folder's descriptor, closed when dropped.
class FolderFd {
 public:
  explicit FolderFd(int fd) : fd_(fd) {}
  ~FolderFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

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

// Closes, on threads of its own, the last descriptors of older files that a replace took the
// name from. Freeing a file's blocks happens when its last descriptor closes, and on a file
// system mounted with `discard` (ext4 without a journal frees them on the spot) each free
// waits for the device; several closes under way at once overlap those waits, and the run
// goes on writing. A descriptor it holds names no file, so a killed program leaves nothing
// behind: the system closes it. At most kMostPending wait at once (each is a descriptor
// taken from the process's limit); beyond that, and where no thread can start, the caller
// closes its own. Until a batch is pending, they wait. Dropped, it closes what is left and ends its
// threads, so a run's end waits for its frees.
class Releaser {
 public:
  Releaser() = default;
  Releaser(const Releaser&) = delete;
  Releaser& operator=(const Releaser&) = delete;
  ~Releaser() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // Takes `fd` and closes it soon, on another thread where one runs.
  void release(int fd) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (threads_.empty() && !started_) start();
      if (!threads_.empty() && pending_.size() < kMostPending) {
        pending_.push_back(fd);
        // A thread is woken for a batch, not for each: where frees cost nothing, waking one
        // per file would cost more than the close.
        const bool wake = pending_.size() % kBatch == 0;
        hold.unlock();
        if (wake) wake_.notify_one();
        return;
      }
    }
    ::close(fd);
  }

 private:
  static constexpr std::size_t kThreads = 4;
  static constexpr std::size_t kMostPending = 64;
  static constexpr std::size_t kBatch = 8;

  // Starts the threads, as many as the system gives up to kThreads. The caller holds lock_.
  void start() {
    started_ = true;
    try {
      while (threads_.size() < kThreads) threads_.emplace_back([this] { closeAll(); });
    } catch (const std::system_error&) {
      // Fewer threads, or none: the caller closes its own.
    }
  }

  void closeAll() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [this] { return ending_ || !pending_.empty(); });
      if (pending_.empty()) return;
      const int fd = pending_.front();
      pending_.pop_front();
      hold.unlock();
      ::close(fd);
      hold.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<int> pending_;
  std::vector<std::thread> threads_;
  bool started_ = false;
  bool ending_ = false;
};

// A file written whole before it is named, in an open folder: unnamed where the file system
// allows (so nothing of it stays should the program die), else under a temporary name that
// a rename moves. Its temporary name is looked up in the open folder `folder`, its own name
// in `into_`, that folder unless moveInto gives another.
class PosixNewFile final : public NewFile {
 public:
  // `temporary` is "" for an unnamed file; `target` is what failures name; `releaser`
  // closes the older files it replaces.
  PosixNewFile(int fd, int folder, Releaser& releaser, std::string name, std::string target,
               std::string temporary)
      : file_(fd, target),
        folder_(folder),
        into_(folder),
        releaser_(releaser),
        name_(std::move(name)),
        target_(std::move(target)),
        temporary_(std::move(temporary)) {}
  ~PosixNewFile() override {
    if (!named_ && !temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
  }

  std::int64_t size() override { return file_.size(); }
  std::size_t readAt(std::int64_t offset, void* buffer, std::size_t count) override {
    return file_.readAt(offset, buffer, count);
  }
  void write(const void* buffer, std::size_t count) override { file_.write(buffer, count); }
  void close() override { file_.close(); }
  FileId id() override { return file_.id(); }

  bool nameIfFree() override {
    if (temporary_.empty()) {
      if (!link(name_)) {
        if (errno == EEXIST) return false;
        fail();
      }
      named_ = true;
      try {
        close();
      } catch (const Failure&) {
        // What the close reported may be missing from the file: it goes again.
        ::unlinkat(into_, name_.c_str(), 0);
        throw;
      }
      return true;
    }
    if (file_.fd() >= 0) close();
#if defined(RENAME_NOREPLACE)
    if (::renameat2(folder_, temporary_.c_str(), into_, name_.c_str(), RENAME_NOREPLACE) == 0) {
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
      for (;;) {
        std::string name = temporaryPathBeside(name_);
        if (link(name)) {
          temporary_ = std::move(name);
          folder_ = into_;
          break;
        }
        if (errno != EEXIST) fail();
      }
    }
    if (file_.fd() >= 0) close();
#if defined(RENAME_EXCHANGE)
    if (exchange()) return;
#endif
    if (::renameat(folder_, temporary_.c_str(), into_, name_.c_str()) != 0) fail();
    named_ = true;
  }

  void retarget(const std::string& name) override {
    target_ = target_.substr(0, target_.size() - name_.size()) + name;
    name_ = name;
  }

  void moveInto(Folder& folder, const std::string& name) override;

 private:
  // Links the unnamed file under `name` in the folder; false with errno set when it fails.
  bool link(const std::string& name) {
    const std::string proc = "/proc/self/fd/" + std::to_string(file_.fd());
    return ::linkat(AT_FDCWD, proc.c_str(), into_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  [[noreturn]] void fail() { throw Failure::fromErrno(errno, target_); }

#if defined(RENAME_EXCHANGE)
  // Replaces what the name holds by swapping the two names and then removing the older file
  // by the temporary one. A rename over an existing file makes ext4 write the new file's
  // data out first (its safeguard for replace-by-rename, auto_da_alloc) and free the older
  // file's blocks within the call; a swap does neither, and the older file's last
  // descriptor goes to the releaser. A kill between the two steps leaves the older file
  // whole under the temporary name. False, with nothing changed, where the file system
  // cannot swap names or the name holds nothing now.
  bool exchange() {
    if (::renameat2(folder_, temporary_.c_str(), into_, name_.c_str(), RENAME_EXCHANGE) != 0) {
      if (errno == EINVAL || errno == ENOSYS || errno == ENOENT || errno == EOPNOTSUPP) {
        return false;
      }
      fail();
    }
    named_ = true;
    // Held open so that removing its name does not free it here.
    const int older = ::openat(folder_, temporary_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    const bool statted =
        older >= 0 ? ::fstat(older, &st) == 0
                   : ::fstatat(folder_, temporary_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (statted && S_ISDIR(st.st_mode)) {
      // A folder under the name: it goes back, refused as a rename over it is.
      if (older >= 0) ::close(older);
      if (::renameat2(folder_, temporary_.c_str(), into_, name_.c_str(), RENAME_EXCHANGE) == 0) {
        named_ = false;
      }
      errno = EISDIR;
      fail();
    }
    if (::unlinkat(folder_, temporary_.c_str(), 0) != 0) {
      const int error = errno;
      if (older >= 0) ::close(older);
      errno = error;
      fail();
    }
    if (older >= 0) releaser_.release(older);
    return true;
  }
#endif

  PosixFile file_;
  int folder_;
  int into_;
  Releaser& releaser_;
  std::string name_;
  std::string target_;
  std::string temporary_;
  bool named_ = false;
};

class PosixFolder final : public Folder {
 public:
  PosixFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  std::unique_ptr<NewFile> createTemporary(const std::string& name) override {
    const std::string target = pathIn(path_, name);
#if defined(O_TMPFILE)
    if (unnamedFilesWork()) {
      const int fd = ::openat(fd_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      if (fd >= 0) {
        return std::make_unique<PosixNewFile>(fd, fd_.get(), releaser_, name, target, "");
      }
      // A folder removed since it was opened is a folder that is missing, though ext4
      // refuses an unnamed file in it with EPERM.
      if (errno == EPERM && removed()) throw Failure::fromErrno(ENOENT, target);
      // File systems without unnamed files get a named one; any other error is the folder's.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        throw Failure::fromErrno(errno, target);
      }
    }
#endif
    for (;;) {
      std::string temporary = temporaryPathBeside(name);
      const int fd =
          ::openat(fd_.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        return std::make_unique<PosixNewFile>(fd, fd_.get(), releaser_, name, target,
                                              std::move(temporary));
      }
      // ENOENT in a folder that is open is one in which nothing can be created (/proc).
      if (errno != EEXIST) throw Failure::fromErrno(errno, target);
    }
  }

  std::optional<FileId> idOf(const std::string& name) override {
    struct stat st;
    if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return idOfStatus(st);
    if (errno == ENOENT) return std::nullopt;
    throw Failure::fromErrno(errno, pathIn(path_, name));
  }

  std::unique_ptr<File> openWritten(const std::string& name, std::int64_t length) override {
    const std::string path = pathIn(path_, name);
    // A name with folders (an entry's) is followed one folder at a time, none through a link.
    std::optional<FolderFd> held;
    int at = fd_.get();
    std::string last = name;
    for (std::size_t slash; (slash = last.find('/')) != std::string::npos;) {
      const int next = ::openat(at, last.substr(0, slash).c_str(), kFolderFlags | O_NOFOLLOW);
      if (next < 0) throw Failure::fromErrno(errno, path, Failure::Missing::kFile);
      held.emplace(next);
      at = next;
      last.erase(0, slash + 1);
    }
    // O_NONBLOCK: a FIFO or a device opens at once instead of waiting for its other end.
    const int fd =
        ::openat(at, last.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw Failure::fromErrno(errno, path, Failure::Missing::kFile);
    auto file = std::make_unique<PosixFile>(fd, path);
    const struct stat st = file->status();
    if (!S_ISREG(st.st_mode) || st.st_size != length) throw Failure::notScannable(path);
    return file;
  }

  std::unique_ptr<Folder> makeFolder(const std::string& name) override {
    const std::string path = pathIn(path_, name);
    if (::mkdirat(fd_.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
      throw Failure::fromErrno(errno, path);
    }
    // O_NOFOLLOW: a link under the name fails (ENOTDIR with O_DIRECTORY, ELOOP without O_PATH).
    const int fd = ::openat(fd_.get(), name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0) throw Failure::fromErrno(errno, path);
    auto folder = std::make_unique<PosixFolder>(fd, path);
    struct stat st;
    if (::fstat(fd, &st) != 0) throw Failure::fromErrno(errno, path);
    if (!S_ISDIR(st.st_mode)) throw Failure::fromErrno(ENOTDIR, path);
    return folder;
  }

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  bool liesOn(File& input) override {
    auto* file = dynamic_cast<PosixFile*>(&input);
    if (file == nullptr) return false;
    const struct stat device = file->status();
    if (!S_ISBLK(device.st_mode)) return false;
    struct stat folder;
    if (::fstat(fd_.get(), &folder) != 0) throw Failure::fromErrno(errno, path_);
    return folder.st_dev == device.st_rdev || wholeDiskOf(folder.st_dev) == device.st_rdev;
  }

 private:
  // The whole disk that the partition `device` belongs to, as Linux's /sys/dev/block shows
  // it; `device` itself when it is no partition or the system does not say.
  static dev_t wholeDiskOf(dev_t device) {
    const std::string entry =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    if (::access((entry + "/partition").c_str(), F_OK) != 0) return device;
    const int fd = ::open((entry + "/../dev").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return device;
    char text[32] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    unsigned parentMajor = 0;
    unsigned parentMinor = 0;
    if (got <= 0 || std::sscanf(text, "%u:%u", &parentMajor, &parentMinor) != 2) return device;
    return makedev(parentMajor, parentMinor);
  }

  // Whether the open folder has been removed: no name links to it any more.
  bool removed() const {
    struct stat st;
    return ::fstat(fd_.get(), &st) == 0 && st.st_nlink == 0;
  }

  FolderFd fd_;
  std::string path_;
  Releaser releaser_;  // after fd_: its closes end before the folder's
};

void PosixNewFile::moveInto(Folder& folder, const std::string& name) {
  auto& into = dynamic_cast<PosixFolder&>(folder);
  into_ = into.fd();
  name_ = name;
  target_ = pathIn(into.path(), name);
}

class PosixFileLayer final : public FileLayer {
 public:
  std::unique_ptr<File> openRead(const std::string& path) override {
    // The name is looked up in its folder, opened first: which call fails tells a missing
    // file from a missing folder.
    if (path.empty()) {
      errno = ENOENT;
      fail(path);
    }
    std::string folder = folderOf(path);
    std::string name = path.substr(folder.size());
    if (name.empty()) name = ".";  // "dir/" names the folder itself
    const FolderFd folderFd(openFolderFd(folder));
    if (folderFd.get() < 0) throw Failure::fromErrno(errno, path);
    // What the name is, learnt before opening it: opening a pipe would release a writer
    // blocked on it, whose data would then be lost.
    struct stat named;
    if (::fstatat(folderFd.get(), name.c_str(), &named, 0) != 0) fail(path);
    refuseUnscannable(named, path);
    // O_NONBLOCK so that a pipe put under the name since cannot hold the open; the open file
    // is checked again below.
    const int fd =
        ::openat(folderFd.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) fail(path);
    auto file = std::make_unique<PosixFile>(fd, path);
    refuseUnscannable(file->status(), path);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
      throw Failure::fromErrno(errno, path);
    }
    // The input is read from start to end once: the system may read further ahead.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
  }

  std::unique_ptr<Folder> openFolder(const std::string& path) override {
    const int fd = openFolderFd(path);
    if (fd < 0) throw Failure::fromErrno(errno, path);
    return std::make_unique<PosixFolder>(fd, path);
  }

  bool isBlockDevice(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
  }

  FileKind kindOf(const std::string& path) override {
    struct stat st;
    if (::stat(path.empty() ? "." : path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return FileKind::kMissing;
      throw Failure::fromErrno(errno, path);
    }
    if (S_ISREG(st.st_mode)) return FileKind::kRegular;
    if (S_ISDIR(st.st_mode)) return FileKind::kFolder;
    if (S_ISBLK(st.st_mode)) return FileKind::kBlockDevice;
    if (S_ISCHR(st.st_mode)) return FileKind::kCharacterDevice;
    if (S_ISFIFO(st.st_mode)) return FileKind::kFifo;
    return FileKind::kOther;
  }

  std::string followLinks(const std::string& path) override {
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string followed = real;
    std::free(real);
    return followed;
  }

  bool makeFolder(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    const int error = errno;
    struct stat st;
    if (error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
    throw Failure::fromErrno(error, path);
  }

  bool removeEmptyFolder(const std::string& path) override {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::rmdir(path.c_str()) == 0;
  }

  std::unique_ptr<File> openStream(const std::string& path) override {
    int fd;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) fail(path);
    return std::make_unique<PosixFile>(fd, path);
  }

  std::unique_ptr<File> standardOutput() override {
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw Failure::fromErrno(errno, "standard output");
    return std::make_unique<PosixFile>(fd, "standard output");
  }

 private:
  // The input's lookup failed: the folder is there, so ENOENT means the file is missing.
  [[noreturn]] static void fail(const std::string& path) {
    throw Failure::fromErrno(errno, path, Failure::Missing::kFile);
  }

  static void refuseUnscannable(const struct stat& st, const std::string& path) {
    // A folder as an input is refused like any unreadable file.
    if (S_ISDIR(st.st_mode)) throw Failure::fromErrno(EISDIR, path);
    if (!scannable(st)) throw Failure::notScannable(path);
  }
};

}  // namespace

FileLayer& systemFileLayer() {
  static PosixFileLayer layer;
  return layer;
}

}  // namespace extract
