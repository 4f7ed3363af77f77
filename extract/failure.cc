#include "failure.h"

#include <cerrno>
#include <filesystem>
#include <new>

#include "paths.h"

namespace extract {
namespace {

// Whether the folder holding `path` exists: what tells a missing file from a missing folder.
bool folderExists(const std::string& path) {
  const std::string folder = folderOf(path);
  std::error_code ignored;
  return std::filesystem::is_directory(folder.empty() ? "." : folder, ignored);
}

}  // namespace

Failure Failure::fromErrno(int err, const std::string& path) {
  switch (err) {
    case ENOENT:
      return fromSystemError(folderExists(path) ? kFileNotFound : kInvalidFilename, path);
    case ENOTDIR:
    case ENAMETOOLONG:
      return fromSystemError(kInvalidFilename, path);
    case EMFILE:
    case ENFILE:
      return fromSystemError(kTooManyOpenFiles, path);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return fromSystemError(kAccessDenied, path);
    case ENOMEM:
      return outOfMemory();
    default:
      return Failure(err, "I/O error " + std::to_string(err), path);
  }
}

Failure Failure::fromSystemError(unsigned long code, const std::string& path) {
  switch (code) {
    case kFileNotFound:
      return Failure(kFileNotFound, "File not found", path);
    case kInvalidFilename:
      return Failure(kInvalidFilename, "Invalid filename", path);
    case kTooManyOpenFiles:
      return Failure(kTooManyOpenFiles, "Too many open files", path);
    case kAccessDenied:
      return Failure(kAccessDenied, "File access denied", path);
    case 8:   // ERROR_NOT_ENOUGH_MEMORY
    case 14:  // ERROR_OUTOFMEMORY
      return outOfMemory();
    default:
      return Failure(static_cast<int>(code), "I/O error " + std::to_string(code), path);
  }
}

Failure Failure::readBeyondEnd(const std::string& path) {
  return Failure(kReadBeyondEnd, "Read beyond end of file", path);
}

Failure Failure::notScannable(const std::string& path) {
  return Failure(kNotScannable, "Not a regular file or block device", path);
}

Failure Failure::outputIsInput(const std::string& path) {
  return Failure(kOutputIsInput, "Output would replace the input file", path);
}

Failure Failure::outOfMemory() { return Failure(kOutOfMemory, "Out of memory"); }

Failure Failure::fromException(const std::exception& error) {
  if (const auto* failure = dynamic_cast<const Failure*>(&error)) return *failure;
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return outOfMemory();
  return Failure(kUnexpected, error.what());
}

std::string withFullStop(const std::string& text) {
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}

}  // namespace extract
