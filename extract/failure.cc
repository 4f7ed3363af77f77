#include "failure.h"

#include <sys/stat.h>

#include <cerrno>

namespace extract {
namespace {

// Whether the folder holding `path` exists: what tells a missing file from a missing folder.
bool folderExists(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Failure Failure::fromErrno(int err, const std::string& path) {
  switch (err) {
    case ENOENT:
      if (folderExists(path)) return Failure(kFileNotFound, "File not found");
      return Failure(kInvalidFilename, "Invalid filename");
    case ENOTDIR:
      return Failure(kInvalidFilename, "Invalid filename");
    case EMFILE:
    case ENFILE:
      return Failure(kTooManyOpenFiles, "Too many open files");
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return Failure(kAccessDenied, "File access denied");
    case ENOMEM:
      return outOfMemory();
    default:
      return Failure(err, "I/O error " + std::to_string(err));
  }
}

Failure Failure::readBeyondEnd() { return Failure(kReadBeyondEnd, "Read beyond end of file"); }

Failure Failure::outOfMemory() { return Failure(ENOMEM, "Out of memory"); }

std::string withFullStop(const std::string& text) {
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}

}  // namespace extract
