// The file layer on Win32 file calls. Paths are UTF-8 up to here and wide from here on; every
// failure carries GetLastError's code, which Failure::fromSystemError sorts into its kinds.
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "failure.h"
#include "file_layer.h"
#include "paths.h"

namespace extract {
namespace {

// Larger calls are split: ReadFile and WriteFile take a 32-bit count, and some file systems
// refuse very large single transfers.
constexpr std::size_t kMaxTransfer = 64 << 20;

// Others may go on reading, writing, renaming and deleting an input while a run reads it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

[[noreturn]] void fail(const std::string& path) {
  throw Failure::fromSystemError(::GetLastError(), path);
}

// `path` as Windows takes it; a text that is not UTF-8 names no file and fails as such.
std::wstring wide(const std::string& path) {
  if (path.empty()) return {};
  const int size = static_cast<int>(path.size());
  const int length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
  if (length == 0) fail(path);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, text.data(), length);
  return text;
}

FileId idOfHandle(HANDLE handle, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) fail(path);
  const auto wide64 = [](DWORD high, DWORD low) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
  };
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
          wide64(info.nFileSizeHigh, info.nFileSizeLow),
          wide64(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
          wide64(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime)};
}

class WindowsFile final : public File {
 public:
  // `path` is what failures name.
  WindowsFile(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~WindowsFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }

  std::int64_t size() override {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_, &size)) fail(path_);
    return size.QuadPart;
  }

  // A read at an offset on a handle opened for synchronous calls; it reports the file's end
  // as the error ERROR_HANDLE_EOF rather than as 0 bytes.
  std::size_t readAt(std::int64_t offset, void* buffer, std::size_t count) override {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      DWORD got = 0;
      const auto ask = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
      const auto at = static_cast<std::uint64_t>(offset) + done;
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      if (!::ReadFile(handle_, bytes + done, ask, &got, &where)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) break;
        fail(path_);
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  void write(const void* buffer, std::size_t count) override {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      DWORD put = 0;
      const auto give = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
      if (!::WriteFile(handle_, bytes + done, give, &put, nullptr)) fail(path_);
      done += put;
    }
  }

  void close() override {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(handle)) fail(path_);
  }

  FileId id() override { return idOfHandle(handle_, path_); }

  HANDLE handle() const { return handle_; }
  // Closes the file without checking: for dropping it after a failure.
  void drop() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
  std::string path_;
};

// A file written whole under a temporary name, which a move without or with replacing turns
// into its own name. Windows has no files without a name that can be given one later.
class WindowsNewFile final : public NewFile {
 public:
  WindowsNewFile(HANDLE handle, std::string target, std::string temporary)
      : file_(handle, target), target_(std::move(target)), temporary_(std::move(temporary)) {}
  ~WindowsNewFile() override {
    if (named_) return;
    file_.drop();  // an open file cannot be deleted: it was created without delete sharing
    ::DeleteFileW(wide(temporary_).c_str());
  }

  std::int64_t size() override { return file_.size(); }
  std::size_t readAt(std::int64_t offset, void* buffer, std::size_t count) override {
    return file_.readAt(offset, buffer, count);
  }
  void write(const void* buffer, std::size_t count) override { file_.write(buffer, count); }
  void close() override {
    open_ = false;
    file_.close();
  }
  FileId id() override { return file_.id(); }

  bool nameIfFree() override {
    if (open_) close();
    if (::MoveFileExW(wide(temporary_).c_str(), wide(target_).c_str(), 0)) {
      named_ = true;
      return true;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    throw Failure::fromSystemError(error, target_);
  }

  void nameReplacing() override {
    if (open_) close();
    if (!::MoveFileExW(wide(temporary_).c_str(), wide(target_).c_str(),
                       MOVEFILE_REPLACE_EXISTING)) {
      fail(target_);
    }
    named_ = true;
  }

  void retarget(const std::string& name) override { target_ = folderOf(target_) + name; }
  void moveInto(Folder& folder, const std::string& name) override;

 private:
  WindowsFile file_;
  std::string target_;
  std::string temporary_;
  bool open_ = true;
  bool named_ = false;
};

// Whether `path` begins with `head` (lower case), compared without regard to case.
bool startsWithFolded(const std::string& path, const std::string& head) {
  if (path.size() < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    const char c =
        path[i] >= 'A' && path[i] <= 'Z' ? static_cast<char>(path[i] - 'A' + 'a') : path[i];
    if (c != head[i]) return false;
  }
  return true;
}
// A disk or a volume by its device name: "\\.\PhysicalDrive0", "\\.\C:" and the like.
bool namesDisk(const std::string& path) {
  if (!startsWithFolded(path, "\\\\.\\")) return false;
  const std::string name = path.substr(4);
  if (name.size() == 2 && name[1] == ':') return true;
  for (const char* kind : {"physicaldrive", "harddisk", "cdrom", "volume{"}) {
    if (startsWithFolded(name, kind)) return true;
  }
  return false;
}
// A named pipe on this machine.
bool namesPipe(const std::string& path) {
  return startsWithFolded(path, "\\\\.\\pipe\\") || startsWithFolded(path, "\\\\?\\pipe\\");
}

// A run's output folder, held open without delete sharing: while the run goes on the folder
// cannot be renamed or removed, so every path built on its name stays inside it.
class WindowsFolder final : public Folder {
 public:
  WindowsFolder(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~WindowsFolder() override { ::CloseHandle(handle_); }

  std::unique_ptr<NewFile> createTemporary(const std::string& name) override {
    const std::string target = pathIn(path_, name);
    for (;;) {
      const std::string temporary = temporaryPathBeside(target);
      const HANDLE handle = ::CreateFileW(wide(temporary).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        return std::make_unique<WindowsNewFile>(handle, target, temporary);
      }
      if (::GetLastError() != ERROR_FILE_EXISTS) fail(target);
    }
  }

  std::optional<FileId> idOf(const std::string& name) override {
    const std::string path = pathIn(path_, name);
    // Opened for no access at all, which any file allows; a folder needs backup semantics to
    // open, and a link is opened as itself.
    const HANDLE handle =
        ::CreateFileW(wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;
      throw Failure::fromSystemError(error, path);
    }
    WindowsFile file(handle, path);
    return file.id();
  }

  std::unique_ptr<File> openWritten(const std::string& name, std::int64_t length) override {
    const std::string path = pathIn(path_, name);
    // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself, which is then
    // refused below, instead of what it points to. Others may go on writing or removing it.
    const HANDLE handle = ::CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail(path);
    auto file = std::make_unique<WindowsFile>(handle, path);
    BY_HANDLE_FILE_INFORMATION info{};
    // A disk file only: a named pipe, a console or a device is not one.
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) {
      throw Failure::notScannable(path);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      throw Failure::fromSystemError(ERROR_CANT_ACCESS_FILE, path);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || file->size() != length) {
      throw Failure::notScannable(path);
    }
    return file;
  }

  // A disk's volumes are not told apart from the files on them here.
  bool liesOn(File&) override { return false; }

  std::unique_ptr<Folder> makeFolder(const std::string& name) override {
    const std::string path = pathIn(path_, name);
    if (!::CreateDirectoryW(wide(path).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      fail(path);
    }
    // Held open without delete sharing, as the run's folder is, and opened as itself where it
    // is a link or a junction, which is then refused.
    const HANDLE handle = ::CreateFileW(
        wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail(path);
    auto folder = std::make_unique<WindowsFolder>(handle, path);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) fail(path);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      throw Failure::fromSystemError(ERROR_CANT_ACCESS_FILE, path);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      throw Failure::fromSystemError(ERROR_DIRECTORY, path);
    }
    return folder;
  }

  const std::string& path() const { return path_; }

 private:
  HANDLE handle_;
  std::string path_;
};

void WindowsNewFile::moveInto(Folder& folder, const std::string& name) {
  target_ = pathIn(dynamic_cast<WindowsFolder&>(folder).path(), name);
}

class WindowsFileLayer final : public FileLayer {
 public:
  std::unique_ptr<File> openRead(const std::string& path) override {
    // A pipe is refused by its name: opening it would connect to its server.
    if (namesPipe(path)) throw Failure::notScannable(path);
    // A folder is refused before anything is opened, as an unreadable file.
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw Failure::fromSystemError(ERROR_ACCESS_DENIED, path);
    }
    // Without backup semantics a folder does not open: it fails with "File access denied".
    // The input is read from start to end once: the system may read further ahead.
    const HANDLE handle =
        ::CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail(path);
    auto file = std::make_unique<WindowsFile>(handle, path);
    // A console or a device such as NUL is no file to scan.
    if (::GetFileType(file->handle()) != FILE_TYPE_DISK) throw Failure::notScannable(path);
    return file;
  }

  std::unique_ptr<Folder> openFolder(const std::string& path) override {
    const std::string folder = path.empty() ? "." : path;
    const HANDLE handle = ::CreateFileW(wide(folder).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      // A folder that is not there is a path not found, whichever part of it is missing.
      throw Failure::fromSystemError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error,
                                     path);
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(handle);
      throw Failure::fromSystemError(error, path);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      ::CloseHandle(handle);
      throw Failure::fromSystemError(ERROR_PATH_NOT_FOUND, path);
    }
    return std::make_unique<WindowsFolder>(handle, path);
  }

  bool isBlockDevice(const std::string& path) override { return namesDisk(path); }

  FileKind kindOf(const std::string& path) override {
    if (namesPipe(path)) return FileKind::kFifo;  // opening it would connect to its server
    if (namesDisk(path)) return FileKind::kBlockDevice;
    const std::string name = path.empty() ? "." : path;
    // Opened for no access at all, which any file allows; a folder needs backup semantics.
    const HANDLE handle = ::CreateFileW(wide(name).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      // ERROR_DIRECTORY: a file on the way where a folder should be.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
          error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY) {
        return FileKind::kMissing;
      }
      throw Failure::fromSystemError(error, path);
    }
    WindowsFile file(handle, path);
    switch (::GetFileType(handle)) {
      case FILE_TYPE_CHAR:
        return FileKind::kCharacterDevice;
      case FILE_TYPE_PIPE:
        return FileKind::kFifo;
      case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(handle, &info)) fail(path);
        return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kFolder
                                                                       : FileKind::kRegular;
      }
      default:
        return FileKind::kOther;
    }
  }

  bool makeFolder(const std::string& path) override {
    if (::CreateDirectoryW(wide(path).c_str(), nullptr)) return true;
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return false;
    }
    throw Failure::fromSystemError(error, path);
  }

  bool removeEmptyFolder(const std::string& path) override {
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
           ::RemoveDirectoryW(wide(path).c_str());
  }

  std::unique_ptr<File> openStream(const std::string& path) override {
    const HANDLE handle =
        ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail(path);
    auto file = std::make_unique<WindowsFile>(handle, path);
    // A file on a disk is written after what it holds; a pipe or a device has no end.
    LARGE_INTEGER none{};
    if (::GetFileType(handle) == FILE_TYPE_DISK &&
        !::SetFilePointerEx(handle, none, nullptr, FILE_END)) {
      fail(path);
    }
    return file;
  }

  std::unique_ptr<File> standardOutput() override {
    HANDLE handle = INVALID_HANDLE_VALUE;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, ::GetStdHandle(STD_OUTPUT_HANDLE), process, &handle, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
      fail("standard output");
    }
    return std::make_unique<WindowsFile>(handle, "standard output");
  }
};

}  // namespace

FileLayer& systemFileLayer() {
  static WindowsFileLayer layer;
  return layer;
}

}  // namespace extract
