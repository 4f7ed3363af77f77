// Where each input of one call writes: several inputs run in turn, each numbered from 1.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct InputPlan {
  std::string input;
  std::string folder;  // where its files go ("" for the current folder)
  bool makeFolder = false;  // the folder is made, when missing, before the input runs
};

// The plan for `inputs`: without an output folder (`outputGiven` false) each writes beside
// itself, with one each writes into OUTPUT/NAME/, NAME being the input's file name. Returns
// the usage error when two inputs would write into one folder (their names would collide),
// else "" with `plans` filled. For a listing (`writesNothing`) they may share, and no folder
// is made.
std::string planInputs(const std::vector<std::string>& inputs, bool outputGiven,
                       const std::string& output, bool writesNothing,
                       std::vector<InputPlan>& plans);

// Makes `folder` when it is missing; "" when it is there, else why not.
std::string makeFolder(const std::string& folder);

}  // namespace cli
