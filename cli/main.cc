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
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "carve_options.h"
#include "console.h"
#include "extract/failure.h"
#include "extract/naming.h"
#include "extract/progress_host.h"
#include "extract/scanner.h"
#include "extract/version.h"
#include "file_names.h"
#include "inputs.h"
#include "messages.h"

namespace {

using cli::kProgram;
using cli::usageError;

// `bytes` in the largest binary unit that keeps it at least 1, with one decimal: "512 B",
// "1.5 KiB", "3.0 GiB".
std::string humanSize(std::int64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, kUnits[unit]);
  return text;
}

// Reports a run on a terminal: one line with a bar, bytes done, percent and images found,
// redrawn in place at most five times a second and cleared at the end.
class CliHost final : public extract::ProgressHost {
 public:
  explicit CliHost(bool showBar) : showBar_(showBar) {}
  ~CliHost() override { clearBar(); }

  bool stopRequested() override { return console::stopSignal() != 0; }
  bool stopRequestedOnReader() override { return console::stopSignal() != 0; }
  void stopped(std::int64_t written) override {
    written_ = written;
    clearBar();
  }
  void finished(std::int64_t count) override {
    ProgressHost::finished(count);
    clearBar();
  }

  void sizeKnown(std::int64_t size) override {
    ProgressHost::sizeKnown(size);
    onOpened();
  }
  void streamRecorded(const extract::StreamRecord& record) override { onRecord(record); }
  void notice(const std::string& text) override {
    clearBar();
    std::fprintf(stderr, "%s: %s%s\n", kProgram, label.c_str(), text.c_str());
    if (onNotice) onNotice(text);
  }

  bool wasStopped() const { return written_ >= 0; }
  std::function<void()> onOpened;
  std::function<void(const extract::StreamRecord&)> onRecord;
  std::function<void(const std::string&)> onNotice;
  std::string label;  // put before a notice: the input's name and ": " when there are several

 private:
  void changed(bool always) override {
    if (!showBar_) return;
    const auto time = std::chrono::steady_clock::now();
    if (!always && time - lastDraw_ < std::chrono::milliseconds(200)) return;
    lastDraw_ = time;
    const std::int64_t size = std::max<std::int64_t>(this->size(), 0);
    const std::int64_t count = std::max<std::int64_t>(this->count(), 0);
    const double part = size > 0 ? static_cast<double>(done()) / static_cast<double>(size) : 1;
    // Each figure is padded to the widest it can grow to in this run, so the line keeps its
    // width: a size below 1 KiB in bytes, any other in at most "1023.9 KiB"; at most one
    // stream in every 11 bytes.
    const int doneWidth = size < 1024 ? static_cast<int>(humanSize(size).size()) : 10;
    const int countWidth = static_cast<int>(std::to_string(size / 11).size());
    char figures[128];
    std::snprintf(figures, sizeof figures, " %*s / %s %3d%%  %*lld %s", doneWidth,
                  humanSize(done()).c_str(), humanSize(size).c_str(), static_cast<int>(part * 100),
                  countWidth, static_cast<long long>(count), count == 1 ? "image " : "images");
    const int figuresWidth = static_cast<int>(std::strlen(figures));
    // The line stays one column short of the width, so the terminal never wraps it.
    const int room = console::columns() - 1;
    const int barWidth = std::min(40, room - figuresWidth - 2);
    std::string line;
    if (barWidth >= 5) {
      const int filled = static_cast<int>(part * barWidth);
      line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]";
    }
    line = (line + figures).substr(0, static_cast<std::size_t>(std::max(room, 0)));
    console::lineOnErrors(true);
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    drawn_ = true;
  }

  void clearBar() {
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
    console::lineOnErrors(false);
  }

  bool showBar_;
  bool drawn_ = false;
  std::int64_t written_ = -1;  // set when the run stopped
  std::chrono::steady_clock::time_point lastDraw_{};
};

// CLI::ExistingDirectory, for UTF-8 names: CLI11's own check reads a name in the system's
// 8-bit code page on Windows.
CLI::Validator existingFolder() {
  return CLI::Validator(
      [](std::string& folder) {
        std::error_code error;
        const std::filesystem::path path = cli::pathOf(folder);
        return std::filesystem::is_directory(path, error) ? std::string()
                                                          : "Directory does not exist: " + folder;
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

// Prints `line` and a newline on stdout; false, with the error shown, when it cannot be
// written (a full disk behind a redirection, a closed pipe).
bool say(const std::string& line) {
  errno = 0;
  if (std::printf("%s\n", line.c_str()) >= 0 && std::fflush(stdout) == 0) return true;
  const auto failure = extract::Failure::fromErrno(errno != 0 ? errno : EIO, "standard output");
  std::fprintf(stderr, "%s: standard output: %s\n", kProgram,
               extract::withFullStop(failure.text()).c_str());
  return false;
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
  CLI::App app{"Copies every PNG stream embedded in FILE, byte for byte, into numbered files.",
               kProgram};
  std::vector<std::string> inputs;
  std::string outputFolder;
  std::string prefix;
  std::string digits = "6";
  bool quiet = false;
  app.add_option("FILE", inputs, "The files to search, each in turn")->required();
  app.add_option("-o", outputFolder, "Write the files into DIR (default: beside FILE)")
      ->option_text("DIR")
      ->check(existingFolder());
  auto* prefixOption =
      app.add_option("--prefix", prefix, "Put TEXT in front of every name")->option_text("TEXT");
  auto* digitsOption = app.add_option("--digits", digits, "Zero-pad numbers to N digits (6)")
                           ->option_text("N")
                           ->check(cli::wholeNumber(1, 8, "1 to 8"));
  bool noFixedLength = false;
  app.add_flag("--no-fixed-length", noFixedLength, "Do not pad numbers")->excludes(digitsOption);
  app.add_flag("-q", quiet, "Show no progress bar");
  cli::CarveChoices choices;
  cli::addCarveOptions(app, choices);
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

  extract::ScanOptions options;
  extract::NamingOptions& naming = options.naming;
  naming.prefixEnabled = prefixOption->count() > 0;
  naming.prefix = prefix;
  naming.fixedLength = !noFixedLength;
  naming.digits = std::stoi(digits);
  // A prefix that cannot start a plain file name in the folder is bad usage.
  if (const std::string problem = extract::namingProblem(naming, extract::kNativeNameRules);
      !problem.empty()) {
    return usageError("--prefix: " + problem);
  }
  for (const std::string& input : inputs) {
    // A device's folder is where the system keeps its devices, no place for files.
    if (!app.get_option("-o")->count() && !choices.list &&
        extract::systemFileLayer().isBlockDevice(input)) {
      std::fprintf(stderr, "%s: %s: A device needs an output folder (-o).\n", kProgram,
                   input.c_str());
      return 1;
    }
  }
  choices.applyTo(options);
  if (choices.list) console::endOnClosedOutput();
  std::vector<cli::InputPlan> plans;
  const std::string clash =
      cli::planInputs(inputs, app.get_option("-o")->count() > 0, outputFolder, choices.list, plans);
  if (!clash.empty()) return usageError(clash);
  for (const cli::InputPlan& plan : plans) {
    // Nor is the system's folder of devices, processes or its own state, where a file that
    // leads nowhere else (a pipe behind /dev/stdin aside) lies.
    const std::string folder =
        app.get_option("-o")->count() || choices.list ? std::string() : cli::systemFolderOf(plan);
    if (!folder.empty()) {
      std::fprintf(stderr, "%s: %s: A file in %s needs an output folder (-o).\n", kProgram,
                   plan.input.c_str(), folder.c_str());
      return 1;
    }
  }

  console::catchStopSignals();
  const auto runOne = [&](const cli::InputPlan& plan, const extract::ScanOptions& options,
                          const std::string& label, const auto& onOpened, const auto& onRecord,
                          const auto& onNotice) -> int {
    const std::string& input = plan.input;
    const std::string& outputFolder = plan.folder;
    try {
      std::int64_t count = 0;
      bool stopped = false;
      {
        CliHost host(!quiet && console::errorsOnTerminal());
        host.onOpened = onOpened;
        host.onRecord = onRecord;
        host.onNotice = onNotice;
        host.label = label;
        count = extract::scan(extract::systemFileLayer(), input, outputFolder, host, options);
        stopped = host.wasStopped();
      }
      if (stopped) {
        // A listing's standard output is its table alone.
        if (!options.writeFiles) {
          std::fprintf(stderr, "%s: %sRun stopped.\n", kProgram, label.c_str());
        } else {
          say(label + "Run stopped: " + std::to_string(count) + " PNG Files extracted.");
        }
        return 128 + console::stopSignal();
      }
      if (!options.writeFiles) return 0;  // the listing is the result
      return say(label + std::to_string(count) + " PNG Files extracted.") ? 0 : 1;
    } catch (const std::exception& error) {
      cli::printFailure(extract::Failure::fromException(error, input));
      return 1;
    }
  };
  const int status = cli::runInputs(plans, options, choices, runOne);
  // A stop ends the program as the signal would have, once the report is closed.
  if (status >= 128) console::endByStopSignal(console::stopSignal());
  return status;
}
