// The command line's options that choose what a run keeps and what it tells of each stream:
// --list, --report, --whole-images, the filters and --skip-duplicates; and the running of
// every input given, each in turn, with its table, result and note on files not whole.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "extract/scanner.h"
#include "extract/stream_record.h"
#include "inputs.h"

namespace cli {

struct CarveChoices {
  bool list = false;
  std::string report;
  bool wholeImages = false;
  std::uint32_t minWidth = 0;
  std::uint32_t minHeight = 0;
  std::int64_t minBytes = 0;
  bool skipDuplicates = false;

  // The options as the run takes them.
  void applyTo(extract::ScanOptions& options) const;
};

void addCarveOptions(CLI::App& app, CarveChoices& choices);

// An option's value that is a whole number from `min` to `max`, read in decimal whatever
// zeros lead it ("08" is 8); anything else is refused with "a whole number from RANGE is
// needed, not "TEXT"", `range` saying the bounds in words ("1 to 8").
CLI::Validator wholeNumber(std::uint64_t min, std::uint64_t max, const std::string& range);

// One input's run, done by the program's own code: it scans `plan` with `options`, calls
// `onOpened` once the input is open, hands each record to `onRecord`, prints the result line
// behind `label` ("" or "NAME: ") unless listing, and returns the exit status (0, 1 after
// printing the failure, 128 + a signal). A Failure raised by `onRecord` ends the scan and is
// printed as the run's.
using RunOne = std::function<int(const InputPlan& plan, const extract::ScanOptions& options,
                                 const std::string& label, const std::function<void()>& onOpened,
                                 const std::function<void(const extract::StreamRecord&)>& onRecord)>;

// Runs every input of `plans` in turn: prints the table (--list; its header once the first
// input is open) or writes it into the report, and after a normal run the line naming the
// files that are not whole. Before anything is written it refuses, as a usage error (2,
// nothing run), a report that is an input or a name the run writes, an input under a name
// that another input's run writes, and two inputs whose folders turn out to be one once
// made. The report is a new file that takes its name once whole, after the last input or at
// a stop; one that cannot be written ends the run at once (1). Otherwise returns 0 when all
// went well, 1 when any input failed (the others still run), 128 + the signal at a stop (the
// inputs after it do not run). A folder made for an input that wrote nothing is removed.
int runInputs(const std::vector<InputPlan>& plans, const extract::ScanOptions& options,
              const CarveChoices& choices, const RunOne& runOne);

}  // namespace cli
