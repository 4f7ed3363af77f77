#include "listing.h"

#include <filesystem>
#include <system_error>

#include "extract/paths.h"

namespace cli {
namespace {

std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

void NotWhole::add(const extract::StreamRecord& record) {
  if (!record.skipped.empty()) return;
  ++files_;
  if (record.check.status == extract::PngCheck::Status::kWhole) return;
  ++broken_;
  if (names_.size() < 11) names_.push_back(record.name);
}

std::string NotWhole::summary() const {
  if (broken_ == 0) return "";
  std::string line = std::to_string(broken_) + " of " + std::to_string(files_) +
                     (files_ == 1 ? " file " : " files ") +
                     (broken_ == 1 ? "is not a whole PNG image:" : "are not whole PNG images:");
  for (std::size_t i = 0; i < names_.size() && i < 10; ++i) line += " " + names_[i];
  if (broken_ > 10) line += " ...";
  return line;
}

bool isRunOutput(const std::string& path, const std::string& folder,
                 const extract::NamingOptions& naming) {
  const std::filesystem::path file = pathOf(path);
  const std::string name = [&] {
    const std::u8string text = file.filename().u8string();
    return std::string(text.begin(), text.end());
  }();
  // The name must be what nameFor gives for its number.
  const std::string prefix = naming.prefixEnabled ? naming.prefix : "";
  const std::string suffix = ".png";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::string digits =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const std::int64_t number = std::stoll(digits);
  if (number < 1 || extract::nameFor(naming, number) != name) return false;
  // And it must lie in the run's folder.
  std::error_code error;
  const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
  const std::filesystem::path runFolder = folder.empty() ? "." : pathOf(folder);
  if (std::filesystem::equivalent(parent, runFolder, error)) return true;
  return std::filesystem::weakly_canonical(parent, error) ==
         std::filesystem::weakly_canonical(runFolder, error);
}

}  // namespace cli
