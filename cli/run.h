// The running of a planned call (run_plan.h): the report opened and the inputs' folders made
// before the first input runs, then every input in turn, numbered from 1, each with its table
// (--list on standard output, --report), its result line and its note on files not whole.
#pragma once

#include "extract/file_layer.h"
#include "run_plan.h"

namespace cli {

// Runs `plan` of `request` through `files`. First the report is opened and the folders that
// inputs write into are made; a refusal then (a report that cannot be created, a folder that
// cannot be made, two inputs whose folders turn out to be one once made) is bad usage: the
// line is printed, whatever was made is removed, and 2 is returned with nothing run. Then each
// input runs: its streams go into the table, a notice of its run into the report as a line of
// its own starting "# ", and its result line ("N PNG Files extracted.") onto standard output,
// or onto standard error where the report is standard output. A report whose write fails ends
// the call at once (1). Otherwise returns 0 when all went well, 1 when any input failed (the
// others still run), 128 + the signal at a stop (the inputs after it do not run; the report
// takes its name with the whole lines it holds). A folder made for an input that wrote nothing
// is removed.
int runPlan(extract::FileLayer& files, const Request& request, const RunPlan& plan);

}  // namespace cli
