// The plan of one call of the command line, made before anything is written: where each
// input's files go, whether and how the report is written, and the checks, by the files'
// identities as the file layer gives them, that keep every input from being one of the run's
// outputs, two inputs from writing into one folder, and a report from going where no file
// should be made. Planning looks names up and writes nothing; every refusal names the path
// and the reason.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "extract/file_layer.h"
#include "extract/scanner.h"

namespace cli {

// What the command line asked for.
struct Request {
  std::vector<std::string> inputs;
  bool outputGiven = false;  // -o
  std::string output;
  bool list = false;
  std::string report;  // "" for none, "-" for standard output
  bool reportBom = false;
  bool showBar = false;
  bool convertIos = false;       // --convert-ios
  extract::ScanOptions options;  // writeFiles is !list
};

struct InputPlan {
  std::string input;
  // The file that `input` leads to: where `input` is a link (/dev/stdin, /proc/self/fd/N or
  // any other), the file at its end; else `input` as given.
  std::string opened;
  std::string folder;       // where its files go ("" for the current folder)
  bool makeFolder = false;  // the folder is made, when missing, before the inputs run
  // The input's id, opened and closed again while planning; nothing for one that does not
  // open (it fails with its message when it runs) or when the run writes no file.
  std::optional<extract::FileId> id;
};

// How the report is written.
enum class ReportForm {
  kNone,
  // A new file in its folder that takes its name once whole, replacing a file or link under
  // that name and never following a link.
  kFile,
  // Into what the name leads to, line by line, as tee writes: a FIFO, a terminal, a device,
  // or the file that a name under /dev or /proc leads to (/dev/stdout, /proc/self/fd/N).
  kStream,
  kStandardOutput,  // "-"
};

struct RunPlan {
  std::vector<InputPlan> inputs;
  ReportForm reportForm = ReportForm::kNone;
};

// Why a call does not run: the line to print after the program's name, and the exit status:
// 2 for bad usage (the hint to --help follows), 1 for an input that cannot be run as asked.
struct Refusal {
  int status = 2;
  std::string message;
};

// Plans `request` into `plan`, or returns why it cannot run:
// - a block device, or a regular file in /dev, /proc or /sys, with no -o (1: no files
//   belong beside them);
// - two inputs that would write into one folder (extract::sameFolder), an input that lies in
//   another input's folder under a name that run writes, in any case;
// - a report that is an input or a name the run writes, a folder, a block device, one whose
//   folder is missing or no folder, or one that would be made or replaced under /dev, /proc
//   or /sys;
// - an input's folder that is to be made where a file that is no folder has its name.
std::optional<Refusal> planRun(extract::FileLayer& files, const Request& request, RunPlan& plan);

// Whether a folder lies within /dev, /proc or /sys, and which ("" when none): the system's
// folders of devices, processes and its own state, where a run makes no file.
std::string systemFolderHolding(extract::FileLayer& files, const std::string& folder);

}  // namespace cli
