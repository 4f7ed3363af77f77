#include "inputs.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "extract/failure.h"
#include "extract/paths.h"
#include "listing.h"

namespace cli {
namespace {

std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string textOf(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string fileNameOf(const std::string& path) { return textOf(pathOf(path).filename()); }

// Whether two folders are one, as the file system sees them.
bool sameFolder(const std::string& a, const std::string& b) {
  const auto pa = a.empty() ? std::filesystem::path(".") : pathOf(a);
  const auto pb = b.empty() ? std::filesystem::path(".") : pathOf(b);
  std::error_code error;
  if (std::filesystem::equivalent(pa, pb, error)) return true;
  return std::filesystem::weakly_canonical(pa, error) == std::filesystem::weakly_canonical(pb, error);
}

std::string resolved(const std::string& input) {
#if !defined(_WIN32)
  std::error_code error;
  if (std::filesystem::is_symlink(pathOf(input), error)) {
    const std::filesystem::path real = std::filesystem::canonical(pathOf(input), error);
    if (!error) return textOf(real);
  }
#endif
  return input;
}

// The id of the folder `folder`, or nothing when it does not open.
std::optional<extract::FileId> folderId(const std::string& folder) {
  try {
    return extract::systemFileLayer().openFolder(folder)->idOf(".");
  } catch (const extract::Failure&) {
    return std::nullopt;
  }
}

}  // namespace

std::string planInputs(const std::vector<std::string>& inputs, bool outputGiven,
                       const std::string& output, bool writesNothing,
                       std::vector<InputPlan>& plans) {
  plans.clear();
  for (const std::string& input : inputs) {
    const std::string opened = resolved(input);
    InputPlan plan{input, opened, outputGiven ? output : extract::folderOf(opened)};
    if (outputGiven && inputs.size() > 1) {
      plan.folder = extract::pathIn(output, fileNameOf(input)) + "/";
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

std::string systemFolderOf(const InputPlan& plan) {
#if defined(_WIN32)
  (void)plan;
#else
  struct stat st;
  if (::stat(plan.input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  for (const char* folder : {"/dev", "/proc", "/sys"}) {
    if (sameFolder(plan.folder, folder)) return folder;
  }
#endif
  return "";
}

std::vector<std::optional<extract::FileId>> inputIds(const std::vector<InputPlan>& plans) {
  std::vector<std::optional<extract::FileId>> ids;
  for (const InputPlan& plan : plans) {
    try {
      auto file = extract::systemFileLayer().openRead(plan.input);
      ids.push_back(file->id());
      file->close();
    } catch (const extract::Failure&) {
      ids.emplace_back();
    }
  }
  return ids;
}

std::string inputInOtherFolder(const std::vector<InputPlan>& plans,
                               const std::vector<std::optional<extract::FileId>>& ids,
                               const extract::NamingOptions& naming) {
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (!ids[i]) continue;
    const std::optional<std::string> name = runOutputName(fileNameOf(plans[i].opened), naming);
    if (!name) continue;
    for (std::size_t other = 0; other < plans.size(); ++other) {
      if (other == i) continue;  // the run of the input itself refuses the name as it comes
      try {
        const auto taken = extract::systemFileLayer().openFolder(plans[other].folder)->idOf(*name);
        if (taken && extract::sameFile(*taken, *ids[i])) {
          return plans[i].input + " is a name the run of " + plans[other].input + " writes";
        }
      } catch (const extract::Failure&) {
        // A folder that is not there holds no input.
      }
    }
  }
  return "";
}

std::string makeFolders(const std::vector<InputPlan>& plans,
                        const std::vector<std::optional<extract::FileId>>& ids,
                        std::vector<bool>& made, std::vector<bool>& failed) {
  made.assign(plans.size(), false);
  failed.assign(plans.size(), false);
  std::vector<std::optional<extract::FileId>> folders(plans.size());
  for (std::size_t i = 0; i < plans.size(); ++i) {
    // An input that cannot be opened fails as it is run, and gets no folder.
    if (!plans[i].makeFolder || !ids[i]) continue;
    std::error_code error;
    made[i] = std::filesystem::create_directory(pathOf(plans[i].folder), error);
    if (error) {
      // The text of the system's code, as any failing call shows it ("I/O error 17" for a
      // file under the folder's name).
      std::fprintf(stderr, "resource-delver-cli: %s: %s\n", plans[i].folder.c_str(),
                   extract::withFullStop(extract::Failure::fromErrno(error.value(), plans[i].folder)
                                             .text())
                       .c_str());
      failed[i] = true;
      continue;
    }
    folders[i] = folderId(plans[i].folder);
    // A folder just made is new; one that was there may be an earlier input's under a name
    // that the file system folds together with this one.
    for (std::size_t earlier = 0; earlier < i && !made[i] && folders[i]; ++earlier) {
      if (folders[earlier] && extract::sameFile(*folders[earlier], *folders[i])) {
        for (std::size_t k = 0; k < i; ++k) {
          if (made[k]) removeIfEmpty(plans[k].folder);
        }
        return plans[earlier].input + " and " + plans[i].input + " would write into the same folder";
      }
    }
  }
  return "";
}

void removeIfEmpty(const std::string& folder) {
  std::error_code error;
  // The system removes only an empty folder.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(pathOf(folder), error))) {
    std::filesystem::remove(pathOf(folder), error);
  }
}

}  // namespace cli
