// A fresh folder under the system's folder for temporary files ($TMPDIR or /tmp, %TEMP% on
// Windows), removed with everything in it when dropped; and whole-file helpers. All paths
// are UTF-8, as the engine takes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// `utf8` as a path the standard library opens on every system.
inline std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class TempFolder {
 public:
  TempFolder() {
    const auto base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (;;) {
      const auto folder = base / ("delver-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(folder)) {
        // With '/' between names on every system, as Qt writes paths.
        const std::u8string generic = folder.generic_u8string();
        path_.assign(generic.begin(), generic.end());
        return;
      }
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(fsPath(path_), ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(fsPath(path), std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes `path` a file of `size` bytes, zero but for `pieces` (offset, bytes); sparse where
// the file system allows, so that files of several GiB cost next to no disk.
inline void writeSparseFile(const std::string& path, std::int64_t size,
                            const std::vector<std::pair<std::int64_t, std::string>>& pieces) {
  std::ofstream(fsPath(path), std::ios::binary).close();
  std::filesystem::resize_file(fsPath(path), static_cast<std::uintmax_t>(size));
  std::fstream file(fsPath(path), std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& [offset, bytes] : pieces) {
    file.seekp(offset);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace testing_support
