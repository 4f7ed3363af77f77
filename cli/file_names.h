// The command line's names as the file system sees them: its arguments are UTF-8 on every
// system, and std::filesystem takes them as such only through char8_t.
#pragma once

#include <filesystem>
#include <string>

namespace cli {

// `utf8` as a path.
std::filesystem::path pathOf(const std::string& utf8);
// `path` as UTF-8.
std::string textOf(const std::filesystem::path& path);
// The last name of `path` ("game.pak" of "data/game.pak").
std::string fileNameOf(const std::string& path);
// Whether two folders ("" for the current one) are one, as the file system sees them; a
// folder not yet there is compared by its path made whole.
bool sameFolder(const std::string& a, const std::string& b);

}  // namespace cli
