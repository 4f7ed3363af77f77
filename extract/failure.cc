/*
 * Builds Failure objects from errno values, Windows error codes, fixed kinds and caught
 * exceptions, and words them for display. The factories first reduce a code to a kind, then textOf
 * gives that kind its short text, and the raw code stays in the object beside a flag for the
 * numbering it belongs to. Codes that fit no special kind stay kIoError, and describedText later
 * uses code and flag to put plainer words before the bare number. withFullStop then ends a text
 * for display.
 */
#include "failure.h"

#include <cerrno>
#include <new>
#include <system_error>

namespace extract {
namespace {

// The text of each kind; an I/O error's carries the system's code.
std::string textOf(Failure::Kind kind, int systemCode) {
  switch (kind) {
    case Failure::kFileNotFound:
      return "File not found";
    case Failure::kInvalidFilename:
      return "Invalid filename";
    case Failure::kTooManyOpenFiles:
      return "Too many open files";
    case Failure::kAccessDenied:
      return "File access denied";
    case Failure::kReadBeyondEnd:
      return "Read beyond end of file";
    case Failure::kNotScannable:
      return "Not a regular file or block device";
    case Failure::kOutputIsInput:
      return "Output would replace the input file";
    case Failure::kOutOfMemory:
      return "Out of memory";
    case Failure::kOutputOnInputDevice:
      return "Output folder is on the device being scanned";
    // Listed by name rather than under a default, so a compiler can warn when a new kind has no
    // text here. fromException gives kUnexpected the exception's own text and does not come this
    // way.
    case Failure::kIoError:
    case Failure::kUnexpected:
      break;
  }
  return "I/O error " + std::to_string(systemCode);
}

// Words for the errno codes that a report, an output folder or standard output meet most;
// "" for others, which keep their code alone.
std::string wordsForErrno(int err) {
  switch (err) {
    case ENOSPC:
      return "The disk is full";
#if defined(EDQUOT)
    case EDQUOT:
      return "The disk quota is used up";
#endif
    case EFBIG:
      return "The file is larger than the system allows";
    case EROFS:
      return "The disk is read-only";
    case EPIPE:
      return "The pipe's reader has gone";
    case EEXIST:
      return "A file of that name is there";
    case EIO:
      return "The device failed to read or write";
    case ENXIO:
      return "No such device, or a pipe with no reader";
    case EBUSY:
    case ETXTBSY:
      return "The file is in use";
    case ENOTEMPTY:
      return "The folder is not empty";
    case ELOOP:
      return "Too many links on the way";
    // FileLayer's base methods raise ENOSYS for calls a layer does not implement, so this wording
    // covers those too.
    case ENOSYS:
      return "The system does not offer this";
    default:
      return "";
  }
}

// The same for Windows' codes (GetLastError).
std::string wordsForWin32(int code) {
  switch (code) {
    case 39:   // ERROR_HANDLE_DISK_FULL
    case 112:  // ERROR_DISK_FULL
      return "The disk is full";
    case 19:  // ERROR_WRITE_PROTECT
      return "The disk is read-only";
    case 32:  // ERROR_SHARING_VIOLATION
    case 33:  // ERROR_LOCK_VIOLATION
      return "The file is in use by another program";
    case 80:   // ERROR_FILE_EXISTS
    case 183:  // ERROR_ALREADY_EXISTS
      return "A file of that name is there";
    case 109:  // ERROR_BROKEN_PIPE
    case 232:  // ERROR_NO_DATA
    case 233:  // ERROR_PIPE_NOT_CONNECTED
      return "The pipe's reader has gone";
    case 21:  // ERROR_NOT_READY
      return "The device is not ready";
    case 23:  // ERROR_CRC
      return "The device failed to read or write";
    case 145:  // ERROR_DIR_NOT_EMPTY
      return "The folder is not empty";
    case 206:  // ERROR_FILENAME_EXCED_RANGE
      return "The path is too long";
    case 1:   // ERROR_INVALID_FUNCTION
    case 50:  // ERROR_NOT_SUPPORTED
      return "The system does not offer this";
    default:
      return "";
  }
}

}  // namespace

// The flag must match the source of systemCode, since the two numberings overlap: 32 is EPIPE on
// Linux but a sharing violation on Windows.
Failure::Failure(Kind kind, int systemCode, std::string text, std::string path, bool win32)
    : kind_(kind),
      systemCode_(systemCode),
      win32_(win32),
      text_(std::move(text)),
      path_(std::move(path)) {}

std::string Failure::describedText() const {
  // Kinds with a text of their own return it unchanged even though they may carry a code; only
  // kIoError gains words. On Linux, ENOSPC (28) gives "The disk is full (I/O error 28)."
  if (kind_ != kIoError || systemCode_ == 0) return text_;
  const std::string words = win32_ ? wordsForWin32(systemCode_) : wordsForErrno(systemCode_);
  // A sentence of its own, with its full stop: withFullStop adds none after ")".
  return words.empty() ? text_ : words + " (" + text_ + ").";
}

Failure Failure::fromErrno(int err, const std::string& path, Missing missing) {
  Kind kind = kIoError;
  switch (err) {
    case ENOENT:
      // errno cannot tell a missing file from a missing folder, so the caller does.
      // PosixFileLayer::openRead opens the folder first and passes kFile only for the lookups
      // inside it.
      kind = missing == Missing::kFile ? kFileNotFound : kInvalidFilename;
      break;
    case ENOTDIR:
    case ENAMETOOLONG:
      kind = kInvalidFilename;
      break;
    case EMFILE:
    case ENFILE:
      kind = kTooManyOpenFiles;
      break;
    case EACCES:
    case EPERM:
    case EISDIR:  // what Windows calls opening a folder as a file
      kind = kAccessDenied;
      break;
    case ENOMEM:
      kind = kOutOfMemory;
      break;
    // EROFS, ENOSPC and the like stay kIoError on purpose: describedText adds words to that kind
    // alone.
    default:
      break;
  }
  return Failure(kind, err, textOf(kind, err), path);
}

// Windows has separate codes for a missing file (2) and a missing path (3), so no Missing argument
// is needed here.
Failure Failure::fromSystemError(unsigned long code, const std::string& path) {
  Kind kind = kIoError;
  switch (code) {
    case 2:  // ERROR_FILE_NOT_FOUND
      kind = kFileNotFound;
      break;
    case 3:    // ERROR_PATH_NOT_FOUND
    case 123:  // ERROR_INVALID_NAME
    case 267:  // ERROR_DIRECTORY
      kind = kInvalidFilename;
      break;
    case 4:  // ERROR_TOO_MANY_OPEN_FILES
      kind = kTooManyOpenFiles;
      break;
    case 5:  // ERROR_ACCESS_DENIED
      kind = kAccessDenied;
      break;
    case 8:   // ERROR_NOT_ENOUGH_MEMORY
    case 14:  // ERROR_OUTOFMEMORY
      kind = kOutOfMemory;
      break;
    default:
      break;
  }
  const int systemCode = static_cast<int>(code);
  return Failure(kind, systemCode, textOf(kind, systemCode), path, true);
}

Failure Failure::of(Kind kind, const std::string& path) {
  return Failure(kind, 0, textOf(kind, 0), path);
}

// The order matters: a Failure is itself a std::exception, so it is tested first and copied whole,
// keeping its own path instead of `path`.
Failure Failure::fromException(const std::exception& error, const std::string& path) {
  if (const auto* failure = dynamic_cast<const Failure*>(&error)) return *failure;
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return outOfMemory(path);
  // What std::thread raises when the system has no room for another thread.
  if (const auto* system = dynamic_cast<const std::system_error*>(&error);
      system != nullptr && system->code() == std::errc::resource_unavailable_try_again) {
    return outOfMemory(path);
  }
  // No system code is kept, even from a std::system_error; its message is all that remains.
  return Failure(kUnexpected, 0, error.what(), path);
}

std::string withFullStop(const std::string& text) {
  // The cast makes bytes from 0x80 up, as in UTF-8 text, compare above '.'; as a signed char they
  // would be negative and get no stop. ")" is 0x29, below '.' at 0x2E, so describedText's own
  // sentences pass unchanged.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}

}  // namespace extract
