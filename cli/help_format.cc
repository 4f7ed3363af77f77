/*
 * Replaces the parts of CLI11's formatter that print one option. The name with its value text and
 * the description are built apart, then make_option joins them, passing the description through
 * wrapped() so that its later lines line up under the first. An app prints this way once
 * formatHelp() has given it the formatter.
 */
#include "help_format.h"

#include <memory>

namespace cli {
namespace {

constexpr std::size_t kNameColumn = 26;

std::string optionNames(const std::set<CLI::Option*>& options) {
  std::string names;
  for (const CLI::Option* option : options) {
    names += (names.empty() ? "" : ", ") + option->get_name();
  }
  return names;
}

class Formatter final : public CLI::Formatter {
 public:
  Formatter() { column_width(kNameColumn); }

  std::string make_option_opts(const CLI::Option* option) const override {
    // A text set on the option stands alone: type, "..." and REQUIRED are then left out.
    if (!option->get_option_text().empty()) return " " + option->get_option_text();
    std::string out;
    if (option->get_type_size() != 0) {
      if (!option->get_type_name().empty()) out += " " + get_label(option->get_type_name());
      if (option->get_expected_max() == CLI::detail::expected_max_vector_size) out += " ...";
      if (option->get_required()) out += " " + get_label("REQUIRED");
    }
    return out;
  }

  std::string make_option_desc(const CLI::Option* option) const override {
    std::string text = option->get_description();
    if (!option->get_needs().empty()) text += " (needs " + optionNames(option->get_needs()) + ")";
    if (!option->get_excludes().empty()) {
      text += " (not with " + optionNames(option->get_excludes()) + ")";
    }
    return text;
  }

  std::string make_option(const CLI::Option* option, bool positional) const override {
    const std::string name = "  " + make_option_name(option, positional) + make_option_opts(option);
    // The width is 80 - 1 - 26 = 53, so a full line ends in column 79.
    const std::string text =
        wrapped(make_option_desc(option), kHelpWidth - 1 - kNameColumn, kNameColumn);
    if (text.empty()) return name + "\n";
    // A name of 25 characters still leaves one space before the text; from 26 on the text starts
    // on the next line.
    if (name.size() >= kNameColumn) {
      return name + "\n" + std::string(kNameColumn, ' ') + text + "\n";
    }
    return name + std::string(kNameColumn - name.size(), ' ') + text + "\n";
  }
};

}  // namespace

std::string wrapped(const std::string& text, std::size_t width, std::size_t indent) {
  std::string out;
  std::size_t lineLength = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    // Skipping empty words makes a run of spaces count as one.
    if (word.empty()) continue;
    // The 1 is the joining space: with width 5, "ab cd" fits (2 + 1 + 2) and a following "ef"
    // starts a new line. The indent is not counted.
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      lineLength = 0;
    } else if (lineLength > 0) {
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
  }
  return out;
}

void formatHelp(CLI::App& app) { app.formatter(std::make_shared<Formatter>()); }

}  // namespace cli
