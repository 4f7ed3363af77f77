/*
 * Splits path strings as text, without asking the file system.
 */
#include "file_names.h"

#include "extract/paths.h"

namespace cli {

std::string fileNameOf(const std::string& path) {
  std::string name = path.substr(extract::folderOf(path).size());
#if defined(_WIN32)
  // A drive's current folder: "C:game.pak".
  if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
#endif
  return name;
}

std::string withoutSeparator(const std::string& folder) {
  // The first character stays, so "///" gives "/" and "" stays "".
  std::string text = folder;
  while (text.size() > 1 && extract::holdsSeparator(text.substr(text.size() - 1))) text.pop_back();
  return text;
}

}  // namespace cli
