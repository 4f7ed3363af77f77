// --help laid out for a terminal of 80 columns: each option's name and value in a column of
// their own, its text wrapped beside them, and what the option needs or excludes said in
// that text ("(not with --digits)") rather than in the name's column, which it would burst.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace cli {

inline constexpr std::size_t kHelpWidth = 80;

// Gives `app` the formatter.
void formatHelp(CLI::App& app);

// `text` broken at spaces into lines of at most `width` characters (a longer word stands on
// a line of its own), each after the first put behind `indent` spaces.
std::string wrapped(const std::string& text, std::size_t width, std::size_t indent);

}  // namespace cli
