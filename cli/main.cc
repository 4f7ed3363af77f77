// resource-delver-cli: the extraction engine for scripts and headless machines.
//
// Exit codes: 0 after a complete run ("N PNG Files extracted." on stdout), 1 when the run
// failed (the file concerned and the error on stderr), 2 on bad usage. A run stopped by
// SIGINT or SIGTERM cleans up, prints "Run stopped: ..." and then ends by that signal, so
// that a shell sees 130 or 143 and a script stops as well (on Windows: exit code 130 or 143).
// A closed pipe on stdout is a failure like any other that stops the result from being
// printed: exit 1 with a message, not death by SIGPIPE, since the run's files are written by
// then and the caller is owed the reason it got no result line. A listing (--list) is the
// output of a filter instead: once its reader has gone it has nothing left to do, and ends at
// once and quietly by SIGPIPE (status 141 in a shell), as cat or grep end.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <string>

#include "carve_options.h"
#include "console.h"
#include "extract/file_layer.h"
#include "extract/naming.h"
#include "extract/version.h"
#include "help_format.h"
#include "messages.h"
#include "run.h"
#include "run_plan.h"

namespace {

using cli::kProgram;
using cli::usageError;

// CLI::ExistingDirectory, for UTF-8 names and through the file layer: CLI11's own check reads
// a name in the system's 8-bit code page on Windows.
CLI::Validator existingFolder(extract::FileLayer& files) {
  return CLI::Validator(
      [&files](std::string& folder) {
        try {
          if (files.kindOf(folder) == extract::FileKind::kFolder) return std::string();
        } catch (const extract::Failure&) {
        }
        return "Directory does not exist: " + folder;
      },
      "DIR");
}

// `arguments` with each "--prefix=" that has nothing after the "=" given as "--prefix" and
// an empty argument, which the parser takes as the empty prefix (it skips an empty value
// after "=" and would take the next argument instead).
std::vector<std::string> withEmptyPrefixes(std::vector<std::string> arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--") break;
    if (arguments[i] == "--prefix=") {
      arguments[i] = "--prefix";
      arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, "");
      ++i;
    }
  }
  return arguments;
}

// The options of the command line, as parsed.
struct Arguments {
  std::vector<std::string> inputs;
  std::string outputFolder;
  bool outputGiven = false;
  std::string prefix;
  bool prefixGiven = false;
  std::string digits = "6";
  bool noFixedLength = false;
  bool quiet = false;
  cli::CarveChoices choices;
};

// Parses `arguments` into `parsed`; the exit status when the program ends here (help,
// version, bad usage), else -1.
int parse(const std::vector<std::string>& arguments, extract::FileLayer& files, Arguments& parsed) {
  CLI::App app{"Copies every PNG stream embedded in FILE, byte for byte, into numbered files.",
               kProgram};
  cli::formatHelp(app);
  app.add_option("FILE", parsed.inputs, "The files to search, each in turn")
      ->required()
      ->option_text("...");
  auto* output =
      app.add_option("-o", parsed.outputFolder, "Write the files into DIR (default: beside FILE)")
          ->option_text("DIR")
          ->check(existingFolder(files));
  auto* prefix = app.add_option("--prefix", parsed.prefix, "Put TEXT in front of every name")
                     ->option_text("TEXT");
  auto* digits = app.add_option("--digits", parsed.digits, "Zero-pad numbers to N digits (6)")
                     ->option_text("N")
                     ->check(cli::wholeNumber(1, 8, "1 to 8"));
  app.add_flag("--no-fixed-length", parsed.noFixedLength, "Do not pad numbers")->excludes(digits);
  app.add_flag("-q", parsed.quiet, "Show no progress bar");
  cli::addCarveOptions(app, parsed.choices);
  // Options are the same everywhere: on Windows too "/" starts a path (the root of the
  // current drive), never an option.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string(kProgram) + " " RESOURCE_DELVER_VERSION);
  try {
    std::vector<char*> pointers;
    for (const auto& argument : arguments) pointers.push_back(const_cast<char*>(argument.c_str()));
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usageError(e.what());
  }
  parsed.outputGiven = output->count() > 0;
  parsed.prefixGiven = prefix->count() > 0;
  return -1;
}

// The request that `parsed` makes; the usage error's status when it makes none.
int requestOf(const Arguments& parsed, cli::Request& request) {
  request.inputs = parsed.inputs;
  request.outputGiven = parsed.outputGiven;
  request.output = parsed.outputFolder;
  request.list = parsed.choices.list;
  request.report = parsed.choices.report;
  request.reportBom = parsed.choices.reportBom;
  request.showBar = !parsed.quiet && console::errorsOnTerminal();
  request.convertIos = parsed.choices.convertIos;
  extract::NamingOptions& naming = request.options.naming;
  naming.prefixEnabled = parsed.prefixGiven;
  naming.prefix = parsed.prefix;
  naming.fixedLength = !parsed.noFixedLength;
  naming.digits = std::stoi(parsed.digits);
  // A prefix that cannot start a plain file name in the folder is bad usage.
  if (const std::string problem = extract::namingProblem(naming, extract::kNativeNameRules);
      !problem.empty()) {
    return usageError("--prefix: " + problem);
  }
  parsed.choices.applyTo(request.options);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = withEmptyPrefixes(console::start(argc, argv));
#if defined(SIGPIPE)
  // A closed pipe fails the write of the result, which is reported; a listing ends by it (see
  // the top).
  std::signal(SIGPIPE, SIG_IGN);
#endif
#if defined(SIGXFSZ)
  // A file over the size limit (ulimit -f) fails its write, which ends the run with its
  // message and drops the file, instead of killing the program half way through it.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  extract::FileLayer& files = extract::systemFileLayer();
  Arguments parsed;
  if (const int status = parse(arguments, files, parsed); status >= 0) return status;
  cli::Request request;
  if (const int status = requestOf(parsed, request); status >= 0) return status;

  if (request.list) console::endOnClosedOutput();
  cli::RunPlan plan;
  if (const auto refusal = cli::planRun(files, request, plan)) {
    if (refusal->status == 2) return usageError(refusal->message);
    std::fprintf(stderr, "%s: %s\n", kProgram, refusal->message.c_str());
    return refusal->status;
  }
  console::catchStopSignals();
  const int status = cli::runPlan(files, request, plan);
  // A stop ends the program as the signal would have, once the report is closed.
  if (status >= 128) console::endByStopSignal(console::stopSignal());
  return status;
}
