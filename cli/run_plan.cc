#include "run_plan.h"

#include "extract/failure.h"
#include "extract/paths.h"
#include "file_names.h"
#include "listing.h"

namespace cli {
namespace {

// The last name of `path`, as the file layer takes it in its folder.
std::string nameOf(const std::string& path) { return path.substr(extract::folderOf(path).size()); }

// The id of the file named `path` itself (a link is not followed), or nothing when there is
// none or it cannot be looked up.
std::optional<extract::FileId> idOfName(extract::FileLayer& files, const std::string& path) {
  try {
    return files.openFolder(extract::folderOf(path))->idOf(nameOf(path));
  } catch (const extract::Failure&) {
    return std::nullopt;
  }
}

// "PATH: TEXT." for a failure met while planning.
std::string failureLine(const extract::Failure& failure) {
  return failure.path() + ": " + extract::withFullStop(failure.describedText());
}

// Where each input writes: without an output folder beside the file it opens, with one into
// OUTPUT/NAME/ when there are several. The usage error when two would write into one folder.
std::optional<Refusal> planFolders(extract::FileLayer& files, const Request& request,
                                   std::vector<InputPlan>& plans) {
  const bool writes = !request.list;
  for (const std::string& input : request.inputs) {
    const std::string opened = files.followLinks(input);
    InputPlan plan{input, opened, request.outputGiven ? request.output : extract::folderOf(opened),
                   false, std::nullopt};
    if (request.outputGiven && request.inputs.size() > 1) {
      plan.folder = extract::pathIn(request.output, fileNameOf(input)) + "/";
      plan.makeFolder = writes;
    }
    if (writes) {
      for (const InputPlan& earlier : plans) {
        if (extract::sameFolder(files, earlier.folder, plan.folder)) {
          return Refusal{2, earlier.input + " and " + input + " would write into the same folder" +
                                (request.outputGiven ? "" : " (use -o)")};
        }
      }
    }
    plans.push_back(plan);
  }
  return std::nullopt;
}

// The usage error when an input lies in another input's folder under a name that run
// writes, in any case: it would be replaced before it is read, or read and then replaced.
std::optional<Refusal> inputInOtherFolder(extract::FileLayer& files,
                                          const std::vector<InputPlan>& plans,
                                          const extract::NamingOptions& naming) {
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (!plans[i].id) continue;
    const std::optional<std::string> name = runOutputName(fileNameOf(plans[i].opened), naming);
    if (!name) continue;
    for (std::size_t other = 0; other < plans.size(); ++other) {
      if (other == i) continue;  // the run of the input itself refuses the name as it comes
      const auto taken = idOfName(files, extract::pathIn(plans[other].folder, *name));
      if (taken && extract::sameFile(*taken, *plans[i].id)) {
        return Refusal{2,
                       plans[i].input + " is a name the run of " + plans[other].input + " writes"};
      }
    }
  }
  return std::nullopt;
}

// The usage error when a folder that an input's run makes cannot be: a file that is no folder
// has its name, or the folder that would hold it is missing.
std::optional<Refusal> foldersToMake(extract::FileLayer& files,
                                     const std::vector<InputPlan>& plans) {
  try {
    for (const InputPlan& plan : plans) {
      if (!plan.makeFolder || !plan.id) continue;
      const std::string folder = withoutSeparator(plan.folder);
      switch (files.kindOf(folder)) {
        case extract::FileKind::kFolder:
          break;
        case extract::FileKind::kMissing: {
          const std::string above = extract::folderOf(folder);
          if (files.kindOf(withoutSeparator(above)) != extract::FileKind::kFolder) {
            return Refusal{2, withoutSeparator(above) + ": No such folder."};
          }
          break;
        }
        default:
          return Refusal{2, folder + ": Not a folder."};
      }
    }
  } catch (const extract::Failure& failure) {
    return Refusal{2, failureLine(failure)};
  }
  return std::nullopt;
}

// How the report `report` is written, or the usage error that it cannot be.
std::optional<Refusal> planReport(extract::FileLayer& files, const std::string& report,
                                  std::vector<InputPlan>& plans, ReportForm& form) {
  const auto refuse = [&report](const std::string& why) {
    return Refusal{2, "--report: " + report + ": " + why};
  };
  if (report == "-") {
    form = ReportForm::kStandardOutput;
    return std::nullopt;
  }
  try {
    const extract::FileKind kind = files.kindOf(report);
    const std::string folder = extract::folderOf(report);
    std::string written = report;  // the file whose id must be no input's
    switch (kind) {
      case extract::FileKind::kFolder:
        return refuse("Is a folder.");
      case extract::FileKind::kBlockDevice:
        return refuse("Is a block device, which a report would write over.");
      case extract::FileKind::kOther:
        return refuse("Not a file, a pipe or a terminal.");
      case extract::FileKind::kFifo:
      case extract::FileKind::kCharacterDevice:
        form = ReportForm::kStream;
        written = files.followLinks(report);
        break;
      case extract::FileKind::kRegular:
      case extract::FileKind::kMissing: {
        const extract::FileKind holder = files.kindOf(withoutSeparator(folder));
        if (holder == extract::FileKind::kMissing) {
          return Refusal{2, "--report: " + withoutSeparator(folder) + ": No such folder."};
        }
        if (holder != extract::FileKind::kFolder) {
          return Refusal{2, "--report: " + withoutSeparator(folder) + ": Not a folder."};
        }
        form = ReportForm::kFile;
        // Under /dev or /proc a name that leads to a file elsewhere (/dev/stdout redirected
        // into a file) is written into; nothing there is made or replaced.
        if (const std::string system = systemFolderHolding(files, folder); !system.empty()) {
          written = files.followLinks(report);
          if (kind == extract::FileKind::kMissing ||
              !systemFolderHolding(files, extract::folderOf(written)).empty()) {
            return refuse("No file is made or replaced in " + system + ".");
          }
          form = ReportForm::kStream;
        }
        break;
      }
    }
    const auto taken = idOfName(files, written);
    for (const InputPlan& plan : plans) {
      if (taken && plan.id && extract::sameFile(*taken, *plan.id)) {
        return Refusal{2, "--report: " + report + " is an input of the run"};
      }
    }
  } catch (const extract::Failure& failure) {
    return Refusal{2, "--report: " + failureLine(failure)};
  }
  return std::nullopt;
}

}  // namespace

std::string systemFolderHolding(extract::FileLayer& files, const std::string& folder) {
#if defined(_WIN32)
  (void)files;
  (void)folder;
#else
  for (const char* system : {"/dev", "/proc", "/sys"}) {
    if (extract::liesWithin(files, folder, system)) return system;
  }
#endif
  return "";
}

std::optional<Refusal> planRun(extract::FileLayer& files, const Request& request, RunPlan& plan) {
  plan = RunPlan{};
  const bool writes = !request.list;
  for (const std::string& input : request.inputs) {
    // A device's folder is where the system keeps its devices, no place for files.
    if (!request.outputGiven && writes && files.isBlockDevice(input)) {
      return Refusal{1, input + ": A device needs an output folder (-o)."};
    }
  }
  if (auto refusal = planFolders(files, request, plan.inputs)) return refusal;
  for (InputPlan& input : plan.inputs) {
    // Nor is the system's folder of devices, processes or its own state, where a file that
    // leads nowhere else (a pipe behind /dev/stdin aside) lies.
    if (request.outputGiven || !writes) break;
    bool regular = false;
    try {
      regular = files.kindOf(input.input) == extract::FileKind::kRegular;
    } catch (const extract::Failure&) {
      // It fails with its message as it runs.
    }
    const std::string system = regular ? systemFolderHolding(files, input.folder) : "";
    if (!system.empty()) {
      return Refusal{1, input.input + ": A file in " + system + " needs an output folder (-o)."};
    }
  }
  if (!writes) return std::nullopt;

  const bool reporting = !request.report.empty();
  for (const InputPlan& input : plan.inputs) {
    if (reporting && request.report != "-" &&
        isRunOutput(files, request.report, input.folder, request.options.naming)) {
      return Refusal{2, "--report: " + request.report + " is a name the run writes"};
    }
  }
  for (InputPlan& input : plan.inputs) {
    try {
      auto file = files.openRead(input.input);
      input.id = file->id();
      file->close();
    } catch (const extract::Failure&) {
      // It fails with its message as it runs.
    }
  }
  if (reporting) {
    if (auto refusal = planReport(files, request.report, plan.inputs, plan.reportForm)) {
      return refusal;
    }
  }
  if (auto refusal = inputInOtherFolder(files, plan.inputs, request.options.naming)) {
    return refusal;
  }
  return foldersToMake(files, plan.inputs);
}

}  // namespace cli
