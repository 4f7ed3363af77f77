#include "inputs.h"

#include <filesystem>
#include <system_error>

#include "extract/failure.h"
#include "extract/paths.h"

namespace cli {
namespace {

std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string textOf(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Whether two folders are one, as the file system sees them.
bool sameFolder(const std::string& a, const std::string& b) {
  const auto pa = a.empty() ? std::filesystem::path(".") : pathOf(a);
  const auto pb = b.empty() ? std::filesystem::path(".") : pathOf(b);
  std::error_code error;
  if (std::filesystem::equivalent(pa, pb, error)) return true;
  return std::filesystem::weakly_canonical(pa, error) == std::filesystem::weakly_canonical(pb, error);
}

}  // namespace

std::string planInputs(const std::vector<std::string>& inputs, bool outputGiven,
                       const std::string& output, bool writesNothing,
                       std::vector<InputPlan>& plans) {
  plans.clear();
  for (const std::string& input : inputs) {
    InputPlan plan{input, outputGiven ? output : extract::folderOf(input)};
    if (outputGiven && inputs.size() > 1) {
      plan.folder = extract::pathIn(output, textOf(pathOf(input).filename())) + "/";
      plan.makeFolder = !writesNothing;
    }
    if (!writesNothing) {
      for (const InputPlan& earlier : plans) {
        if (sameFolder(earlier.folder, plan.folder)) {
          return earlier.input + " and " + input + " would write into the same folder" +
                 (outputGiven ? "" : " (use -o)");
        }
      }
    }
    plans.push_back(plan);
  }
  return "";
}

std::string makeFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directory(pathOf(folder), error);
  // The text of the system's code, as any failing call shows it ("I/O error 17" for a file
  // under the folder's name).
  if (error) return extract::Failure::fromErrno(error.value(), folder).text();
  return "";
}

}  // namespace cli
