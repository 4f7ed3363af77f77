#include "inputs.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "console.h"
#include "extract/failure.h"
#include "extract/file_layer.h"
#include "extract/paths.h"
#include "extract/stream_listing.h"
#include "file_names.h"
#include "listing.h"
#include "messages.h"

namespace cli {
namespace {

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

// The last name of `path`, as the file layer takes it in its folder.
std::string nameOf(const std::string& path) { return path.substr(extract::folderOf(path).size()); }

// The report, written as every output is: a new file in its folder that takes its name only
// once whole, replacing a file or link under that name and never following a link. Lines
// are gathered and written in blocks of 64 KiB, or after half a second when they come
// slower, so that a million lines cost few calls and a failing write still shows within
// moments. Every call raises the Failure of the file layer.
class Report {
 public:
  explicit Report(const std::string& path)
      : folder_(extract::systemFileLayer().openFolder(extract::folderOf(path))),
        file_(folder_->createTemporary(nameOf(path))) {}

  void add(const std::string& line) {
    lines_ += line;
    lines_ += '\n';
    if (lines_.size() >= kBlock || Clock::now() - lastWrite_ >= std::chrono::milliseconds(500)) {
      write();
    }
  }

  // Writes what is left and gives the report its name.
  void name() {
    write();
    file_->nameReplacing();
  }

  // Whether a write failed: the report is no longer written.
  bool failed() const { return failed_; }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kBlock = 64 << 10;

  void write() {
    failed_ = true;
    file_->write(lines_.data(), lines_.size());
    failed_ = false;
    lines_.clear();
    lastWrite_ = Clock::now();
  }

  std::unique_ptr<extract::Folder> folder_;
  std::unique_ptr<extract::NewFile> file_;
  std::string lines_;
  Clock::time_point lastWrite_ = Clock::now();
  bool failed_ = false;
};

// Names the report; false, with the failure printed, when that fails.
bool nameReport(Report& report) {
  try {
    report.name();
    return true;
  } catch (const extract::Failure& failure) {
    printFailure(failure);
    return false;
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
      std::fprintf(
          stderr, "%s: %s: %s\n", kProgram, plans[i].folder.c_str(),
          extract::withFullStop(extract::Failure::fromErrno(error.value(), plans[i].folder).text())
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
        return plans[earlier].input + " and " + plans[i].input +
               " would write into the same folder";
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

int runInputs(const std::vector<InputPlan>& plans, const extract::ScanOptions& options,
              const CarveChoices& choices, const RunOne& runOne) {
  const bool several = plans.size() > 1;
  const bool reporting = !choices.report.empty();
  for (const InputPlan& plan : plans) {
    if (reporting && isRunOutput(choices.report, plan.folder, options.naming)) {
      return usageError("--report: " + choices.report + " is a name the run writes");
    }
  }
  std::vector<bool> made(plans.size(), false);
  std::vector<bool> noFolder(plans.size(), false);
  std::unique_ptr<Report> report;
  if (!choices.list) {
    const auto ids = inputIds(plans);
    if (reporting) {
      try {
        const auto taken = extract::systemFileLayer()
                               .openFolder(extract::folderOf(choices.report))
                               ->idOf(nameOf(choices.report));
        for (const auto& id : ids) {
          if (taken && id && extract::sameFile(*taken, *id)) {
            return usageError("--report: " + choices.report + " is an input of the run");
          }
        }
      } catch (const extract::Failure&) {
        // A report that cannot be looked up fails below, as it is created.
      }
    }
    std::string clash = inputInOtherFolder(plans, ids, options.naming);
    if (clash.empty()) clash = makeFolders(plans, ids, made, noFolder);
    if (!clash.empty()) return usageError(clash);
    if (reporting) {
      try {
        report = std::make_unique<Report>(choices.report);
        report->add(extract::listingHeader(several, options.lookInside));
      } catch (const extract::Failure& failure) {
        printFailure(failure);
        for (std::size_t i = 0; i < plans.size(); ++i) {
          if (made[i]) removeIfEmpty(plans[i].folder);
        }
        return 1;
      }
    }
  }

  int status = 0;
  bool headerPrinted = false;
  bool listingFailed = false;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const InputPlan& plan = plans[i];
    if (noFolder[i]) {
      status = 1;
      continue;
    }
    const std::string input = several ? fileNameOf(plan.input) : "";
    NotWhole notWhole;
    const int result = runOne(
        plan, options, several ? plan.input + ": " : "",
        [&] {
          if (choices.list && !headerPrinted) {
            std::printf("%s\n", extract::listingHeader(several, options.lookInside).c_str());
            headerPrinted = true;
          }
        },
        [&](const extract::StreamRecord& record) {
          notWhole.add(record);
          if (!choices.list && !report) return;
          const std::string line = extract::listingLine(record, input, options.lookInside);
          if (choices.list) {
            std::printf("%s\n", line.c_str());
            // The first write that fails says why: a reader gone ends a listing (console.h).
            if (!listingFailed && std::ferror(stdout)) {
              listingFailed = true;
              console::outputFailed();
            }
          }
          if (report) report->add(line);
        },
        [&](const std::string& text) {
          if (report) report->add("# " + input + (several ? ": " : "") + text);
        });
    if (choices.list) std::fflush(stdout);
    if (made[i]) removeIfEmpty(plan.folder);
    // Its failure is printed by the run it ended.
    if (report && report->failed()) return 1;
    if (result >= 128) {
      // What the report holds is whole lines: it takes its name.
      if (report) nameReport(*report);
      return result;
    }
    if (result != 0) status = 1;
    if (result == 0 && !choices.list && !notWhole.summary().empty()) {
      std::fprintf(stderr, "%s: %s%s\n", kProgram, several ? (plan.input + ": ").c_str() : "",
                   notWhole.summary().c_str());
    }
  }
  if (report && !nameReport(*report)) status = 1;
  if (choices.list && (std::ferror(stdout) || std::fflush(stdout) != 0)) {
    std::fprintf(stderr, "%s: standard output: The listing cannot be written.\n", kProgram);
    status = 1;
  }
  return status;
}

}  // namespace cli
