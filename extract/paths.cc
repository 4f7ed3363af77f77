#include "paths.h"

namespace extract {
namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

}  // namespace

std::string pathIn(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (std::string(kSeparators).find(folder.back()) != std::string::npos) return folder + name;
  return folder + "/" + name;
}

std::string folderOf(const std::string& path) {
  return path.substr(0, path.find_last_of(kSeparators) + 1);
}

}  // namespace extract
