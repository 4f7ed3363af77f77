/*
 * Joins, splits and inspects paths as plain text, without touching the file system; which
 * separators count is settled at compile time.
 */
#include "paths.h"

#include <random>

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
  // With no separator, npos + 1 wraps to 0 and the folder is empty; otherwise the separator stays,
  // so "a/b" gives "a/".
  return path.substr(0, path.find_last_of(kSeparators) + 1);
}

bool holdsSeparator(const std::string& text) {
  return text.find_first_of(kSeparators) != std::string::npos;
}

std::string temporaryPathBeside(const std::string& target) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string part(6, ' ');
  // The 1 taken off leaves out the array's closing NUL.
  for (char& c : part) c = kLetters[random() % (sizeof kLetters - 1)];
  return folderOf(target) + ".resource-delver-" + part + ".part";
}

}  // namespace extract
