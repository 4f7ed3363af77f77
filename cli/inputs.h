// Where each input of one call writes: several inputs run in turn, each numbered from 1. And
// the checks, by the files' identities, that keep every input from being one of a run's
// outputs, made before anything is written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "extract/file_layer.h"
#include "extract/naming.h"

namespace cli {

struct InputPlan {
  std::string input;
  // The file that `input` leads to: where `input` is a link (/dev/stdin, /proc/self/fd/N or
  // any other), the file at its end; else `input` as given.
  std::string opened;
  std::string folder;  // where its files go ("" for the current folder)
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

}  // namespace cli
