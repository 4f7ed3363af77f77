// The running of every input of one call, each in turn and numbered from 1, with its table,
// result and note on files not whole: where each writes, and the checks, by the files'
// identities, that keep every input from being one of a run's outputs, made before anything
// is written.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "carve_options.h"
#include "extract/file_layer.h"
#include "extract/naming.h"
#include "extract/scanner.h"
#include "extract/stream_record.h"

namespace cli {

struct InputPlan {
  std::string input;
  // The file that `input` leads to: where `input` is a link (/dev/stdin, /proc/self/fd/N or
  // any other), the file at its end; else `input` as given.
  std::string opened;
  std::string folder;       // where its files go ("" for the current folder)
  bool makeFolder = false;  // the folder is made, when missing, before the inputs run
};

// The plan for `inputs`: without an output folder (`outputGiven` false) each writes beside
// the file it opens, with one each writes into OUTPUT/NAME/, NAME being the input's file
// name. Returns the usage error when two inputs would write into one folder (their names
// would collide), else "" with `plans` filled. For a listing (`writesNothing`) they may
// share, and no folder is made.
std::string planInputs(const std::vector<std::string>& inputs, bool outputGiven,
                       const std::string& output, bool writesNothing,
                       std::vector<InputPlan>& plans);

// "/dev", "/proc" or "/sys" when `plan`, a regular file without an output folder of its own,
// would write into that folder; else "".
std::string systemFolderOf(const InputPlan& plan);

// The id of each plan's input, opened and closed again; nothing for one that does not open
// (it fails with its message when it runs).
std::vector<std::optional<extract::FileId>> inputIds(const std::vector<InputPlan>& plans);

// The usage error when an input lies in another input's folder under a name that run writes,
// in any case: it would be replaced before it is read, or would be read and then replaced.
// "" when none does.
std::string inputInOtherFolder(const std::vector<InputPlan>& plans,
                               const std::vector<std::optional<extract::FileId>>& ids,
                               const extract::NamingOptions& naming);

// The folders of plans that make theirs, made one by one for the inputs that opened (`ids`):
// `made` tells which did not exist before. Returns the usage error when a folder, once open,
// is an earlier input's folder (names that the file system folds together), having removed
// the folders it made; "" when each input has a folder of its own. A folder that cannot be
// made is told on stderr, and its input is marked in `failed`.
std::string makeFolders(const std::vector<InputPlan>& plans,
                        const std::vector<std::optional<extract::FileId>>& ids,
                        std::vector<bool>& made, std::vector<bool>& failed);

// Removes `folder` when it holds nothing: an input that gave no file leaves no folder.
void removeIfEmpty(const std::string& folder);

// One input's run, done by the program's own code: it scans `plan` with `options`, calls
// `onOpened` once the input is open, hands each record to `onRecord` and each notice of the
// run (after printing it on stderr) to `onNotice`, prints the result line
// behind `label` ("" or "NAME: ") unless listing, and returns the exit status (0, 1 after
// printing the failure, 128 + a signal). A Failure raised by `onRecord` ends the scan and is
// printed as the run's.
using RunOne = std::function<int(const InputPlan& plan, const extract::ScanOptions& options,
                                 const std::string& label, const std::function<void()>& onOpened,
                                 const std::function<void(const extract::StreamRecord&)>& onRecord,
                                 const std::function<void(const std::string&)>& onNotice)>;

// Runs every input of `plans` in turn: prints the table (--list; its header once the first
// input is open) or writes it into the report, and after a normal run the line naming the
// files that are not whole. Before anything is written it refuses, as a usage error (2,
// nothing run), a report that is an input or a name the run writes, an input under a name
// that another input's run writes, and two inputs whose folders turn out to be one once
// made. A notice of a run goes into the report as a line of its own starting "# ". The report is a
// new file that takes its name once whole, after the last input or at a stop; one that cannot be
// written ends the run at once (1). Otherwise returns 0 when all went well, 1 when any input failed
// (the others still run), 128 + the signal at a stop (the inputs after it do not run). A folder
// made for an input that wrote nothing is removed.
int runInputs(const std::vector<InputPlan>& plans, const extract::ScanOptions& options,
              const CarveChoices& choices, const RunOne& runOne);

}  // namespace cli
