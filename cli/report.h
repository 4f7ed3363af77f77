// The report of --report: the table of every stream that a run's inputs gave, written as the
// plan chose (run_plan.h ReportForm). A file is written as every output is, whole or absent:
// a new file in its folder that takes its name only once whole, replacing a file or link under
// that name and never following a link; its lines are gathered and written in blocks of
// 64 KiB, or after half a second when they come slower, so that a million lines cost few
// calls and a failing write still shows within moments. A stream (a FIFO, a terminal,
// standard output) gets each line as it comes, as tee writes. Lines end as the system's text
// does: CR LF on Windows, LF elsewhere. Every call raises the Failure of the file layer.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "extract/failure.h"
#include "extract/file_layer.h"
#include "run_plan.h"

namespace cli {

class Report {
 public:
  // Opens the report `path` in `form` (not kNone); with `bom`, its first bytes are UTF-8's
  // byte order mark, for spreadsheets that need one.
  Report(extract::FileLayer& files, const std::string& path, ReportForm form, bool bom);

  // Adds `line` (without its line end). A Failure is kept (failure()) and raised again.
  void add(const std::string& line);
  // Writes what is left; a file takes its name, a stream is closed. Raises as add does.
  void finish();

  // The failure of a write, after which nothing more is written.
  const std::optional<extract::Failure>& failure() const { return failure_; }
  // Whether the report is written into the program's standard output (or the file behind
  // it), so that nothing else may go there.
  bool onStandardOutput() const { return onStandardOutput_; }

 private:
  using Clock = std::chrono::steady_clock;

  void write();

  std::unique_ptr<extract::Folder> folder_;
  std::unique_ptr<extract::NewFile> newFile_;
  std::unique_ptr<extract::File> stream_;
  std::string lines_;
  Clock::time_point lastWrite_ = Clock::now();
  std::optional<extract::Failure> failure_;
  bool onStandardOutput_ = false;
};

}  // namespace cli
