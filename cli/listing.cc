/*
 * Sums up which of a run's files are not whole images, and decides whether a path collides with a
 * name the run would give. The name check works backwards: it extracts the number from the name,
 * has the engine name that number again, and compares the two.
 */
#include "listing.h"

#include "extract/file_layer.h"
#include "extract/paths.h"
#include "file_names.h"

namespace cli {

void NotWhole::add(const extract::StreamRecord& record) {
  // A skipped stream counts neither as a file nor as broken.
  if (!record.skipped.empty()) return;
  ++files_;
  if (record.check.status == extract::PngCheck::Status::kWhole) return;
  ++broken_;
  if (record.check.innerSignature >= 0) ++hiding_;
  if (names_.size() < 11) names_.push_back(record.name);
}

std::string NotWhole::summary() const {
  if (broken_ == 0) return "";
  std::string line = std::to_string(broken_) + " of " + std::to_string(files_) +
                     (files_ == 1 ? " file " : " files ") +
                     (broken_ == 1 ? "is not a whole PNG image:" : "are not whole PNG images:");
  for (std::size_t i = 0; i < names_.size() && i < 10; ++i) line += " " + names_[i];
  if (broken_ > 10) line += " ...";
  if (hiding_ > 0) line += " (--whole-images finds the images inside)";
  return line;
}

std::optional<std::string> runOutputName(const std::string& name,
                                         const extract::NamingOptions& naming) {
  const auto folded = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  // The name must be what nameFor gives for its number.
  const std::string prefix = folded(naming.prefixEnabled ? naming.prefix : "");
  const std::string suffix = ".png";
  const std::string text = folded(name);
  // With "<=" at least one character must lie between prefix and suffix, which also keeps the
  // subtraction below from wrapping.
  if (text.size() <= prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  const std::string digits =
      text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  // Eighteen digits always fit in 64 bits, so stoll cannot throw for overflow.
  if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const std::int64_t number = std::stoll(digits);
  if (number < 1) return std::nullopt;
  std::string output = extract::nameFor(naming, number);
  // Rejects a number padded differently: with six fixed digits "12.png" yields 12, whose name
  // "000012.png" differs.
  if (folded(output) != text) return std::nullopt;
  return output;
}

bool isRunOutput(extract::FileLayer& files, const std::string& path, const std::string& folder,
                 const extract::NamingOptions& naming) {
  // The file layer is asked about folders only when the name already matches.
  return runOutputName(fileNameOf(path), naming) &&
         extract::sameFolder(files, extract::folderOf(path), folder);
}

}  // namespace cli
