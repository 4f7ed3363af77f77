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
    case Failure::kIoError:
    case Failure::kUnexpected:
      break;
  }
  return "I/O error " + std::to_string(systemCode);
}

}  // namespace

Failure::Failure(Kind kind, int systemCode, std::string text, std::string path)
    : kind_(kind), systemCode_(systemCode), text_(std::move(text)), path_(std::move(path)) {}

Failure Failure::fromErrno(int err, const std::string& path, Missing missing) {
  Kind kind = kIoError;
  switch (err) {
    case ENOENT:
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
    default:
      break;
  }
  return Failure(kind, err, textOf(kind, err), path);
}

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
  return Failure(kind, systemCode, textOf(kind, systemCode), path);
}

Failure Failure::of(Kind kind, const std::string& path) {
  return Failure(kind, 0, textOf(kind, 0), path);
}

Failure Failure::fromException(const std::exception& error, const std::string& path) {
  if (const auto* failure = dynamic_cast<const Failure*>(&error)) return *failure;
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return outOfMemory(path);
  // What std::thread raises when the system has no room for another thread.
  if (const auto* system = dynamic_cast<const std::system_error*>(&error);
      system != nullptr && system->code() == std::errc::resource_unavailable_try_again) {
    return outOfMemory(path);
  }
  return Failure(kUnexpected, 0, error.what(), path);
}

std::string withFullStop(const std::string& text) {
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}

}  // namespace extract
