// The command line's names: its arguments are UTF-8 paths on every system, split as the
// engine splits them (extract/paths.h).
#pragma once

#include <string>

namespace cli {

// The last name of `path` ("game.pak" of "data/game.pak"; of "C:game.pak" on Windows too),
// "" for a path that ends in a separator.
std::string fileNameOf(const std::string& path);
// `folder` without its trailing separators, as a message names it ("out/a.pak" of
// "out/a.pak/"); "/" stays.
std::string withoutSeparator(const std::string& folder);

}  // namespace cli
