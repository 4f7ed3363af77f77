#include "file_names.h"

#include <system_error>

#include "extract/file_layer.h"

namespace cli {

std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string textOf(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string fileNameOf(const std::string& path) { return textOf(pathOf(path).filename()); }

bool sameFolder(const std::string& a, const std::string& b) {
  // Folders that are there: the engine's check by their ids, as the window makes it too.
  if (extract::sameFolder(extract::systemFileLayer(), a, b)) return true;
  const auto pa = a.empty() ? std::filesystem::path(".") : pathOf(a);
  const auto pb = b.empty() ? std::filesystem::path(".") : pathOf(b);
  std::error_code error;
  return std::filesystem::weakly_canonical(pa, error) == std::filesystem::weakly_canonical(pb, error);
}

}  // namespace cli
