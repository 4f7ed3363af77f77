#include "run.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "console.h"
#include "extract/failure.h"
#include "extract/stream_listing.h"
#include "file_names.h"
#include "ios_convert.h"
#include "listing.h"
#include "messages.h"
#include "progress_bar.h"
#include "report.h"

namespace cli {
namespace {

// Prints "PROGRAM: PATH: TEXT." for a failure outside a run's own messages, in words.
void printDescribed(const extract::Failure& failure) {
  const std::string concerns = failure.path().empty() ? "" : failure.path() + ": ";
  std::fprintf(stderr, "%s: %s%s\n", kProgram, concerns.c_str(),
               extract::withFullStop(failure.describedText()).c_str());
}

// Prints `line` and a newline on `stream`; false, with the error shown, when it cannot be
// written (a full disk behind a redirection, a closed pipe).
bool say(std::FILE* stream, const std::string& line) {
  errno = 0;
  if (std::fprintf(stream, "%s\n", line.c_str()) >= 0 && std::fflush(stream) == 0) return true;
  const char* name = stream == stdout ? "standard output" : "standard error";
  printDescribed(extract::Failure::fromErrno(errno != 0 ? errno : EIO, name));
  return false;
}

// What one call writes beside the files: the table of --list on standard output, the
// report, and the note on files not whole.
class Table {
 public:
  Table(const Request& request, Report* report) : request_(request), report_(report) {}

  // A new input: `input` fills the first column when not empty.
  void begin(const std::string& input) {
    input_ = input;
    notWhole_ = NotWhole();
  }
  // The input is open: a listing's header is printed before its first row.
  void opened() {
    if (request_.list && !headerPrinted_) {
      std::printf("%s\n", extract::listingHeader(several(), lookInside()).c_str());
      headerPrinted_ = true;
    }
  }
  // A stream; a Failure of the report ends the run.
  void add(const extract::StreamRecord& record) {
    notWhole_.add(record);
    if (!request_.list && !report_) return;
    const std::string line = extract::listingLine(record, input_, lookInside());
    if (request_.list) {
      std::printf("%s\n", line.c_str());
      // The first write that fails says why: a reader gone ends a listing (console.h).
      if (!listingFailed_ && std::ferror(stdout)) {
        listingFailed_ = true;
        console::outputFailed();
      }
    }
    if (report_) report_->add(line);
  }
  void notice(const std::string& text) {
    if (report_) report_->add("# " + input_ + (several() ? ": " : "") + text);
  }
  const NotWhole& notWhole() const { return notWhole_; }

 private:
  bool several() const { return request_.inputs.size() > 1; }
  // Whether the table says where each stream was found.
  bool lookInside() const { return request_.options.lookInside || request_.options.base64; }

  const Request& request_;
  Report* report_;
  std::string input_;
  NotWhole notWhole_;
  bool headerPrinted_ = false;
  bool listingFailed_ = false;
};

// The bar's host, whose reports of the input's opening, its streams and its notices go into
// the table.
class InputHost final : public ProgressBarHost {
 public:
  InputHost(bool showBar, bool lookInside, Table& table)
      : ProgressBarHost(showBar, lookInside), table_(table) {}

  void sizeKnown(std::int64_t size) override {
    ProgressBarHost::sizeKnown(size);
    table_.opened();
  }
  void streamRecorded(const extract::StreamRecord& record) override {
    table_.add(record);
    if (record.skipped.empty() && record.check.ios &&
        record.check.status == extract::PngCheck::Status::kWhole) {
      iosImages.emplace_back(record.name, record.length);
    }
  }
  void notice(const std::string& text) override {
    ProgressBarHost::notice(text);
    table_.notice(text);
  }
  void compressedInput(const std::string& kind) override { compressed = kind; }

  // The container the input is, when the run did not look inside it; "" otherwise.
  std::string compressed;
  // The whole iOS images written, by name and length, for --convert-ios.
  std::vector<std::pair<std::string, std::int64_t>> iosImages;

 private:
  Table& table_;
};

// One input's run: returns its exit status (0, 1 after printing the failure, 128 + a signal).
int runInput(extract::FileLayer& files, const Request& request, const InputPlan& plan, Table& table,
             const Report* report, const extract::ScanOptions& options) {
  const bool several = request.inputs.size() > 1;
  const std::string label = several ? plan.input + ": " : "";
  std::FILE* results = report && report->onStandardOutput() ? stderr : stdout;
  table.begin(several ? fileNameOf(plan.input) : "");
  try {
    std::int64_t count = 0;
    bool stopped = false;
    std::string compressed;
    std::vector<std::pair<std::string, std::int64_t>> iosImages;
    {
      InputHost host(request.showBar, request.options.lookInside, table);
      host.label = label;
      count = extract::scan(files, plan.input, plan.folder, host, options);
      stopped = host.wasStopped();
      compressed = host.compressed;
      iosImages = std::move(host.iosImages);
    }
    if (stopped) {
      // A listing's standard output is its table alone.
      if (request.list) {
        std::fprintf(stderr, "%s: %sRun stopped.\n", kProgram, label.c_str());
      } else {
        say(results, label + "Run stopped: " + std::to_string(count) + " PNG Files extracted.");
      }
      return 128 + console::stopSignal();
    }
    // The listing is the result. A container's images come out only when looked inside
    // for: after the result, the run says how.
    bool said =
        request.list || say(results, label + std::to_string(count) + " PNG Files extracted.");
    if (request.convertIos && !request.list) {
      const std::int64_t converted = convertIosImages(files, plan.folder, iosImages, label);
      said = say(results, label + std::to_string(converted) + " iOS images converted.") && said;
    }
    if (!compressed.empty()) {
      std::fprintf(stderr, "%s: %sThe file is compressed (%s): --inflate finds the images inside\n",
                   kProgram, label.c_str(), compressed.c_str());
    }
    return said ? 0 : 1;
  } catch (const std::exception& error) {
    if (report && report->failure()) {
      printDescribed(*report->failure());
    } else {
      printFailure(extract::Failure::fromException(error, plan.input));
    }
    return 1;
  }
}

// Removes the folders of `made` that hold nothing.
void removeMade(extract::FileLayer& files, const RunPlan& plan, const std::vector<bool>& made) {
  for (std::size_t i = 0; i < made.size(); ++i) {
    if (made[i]) files.removeEmptyFolder(plan.inputs[i].folder);
  }
}

// Makes the folders of the inputs that make theirs and opened, one by one: `made` tells which
// did not exist before. The refusal when a folder cannot be made, or once open is an earlier
// input's folder (names that the file system folds together), having removed the folders it
// made.
std::optional<Refusal> makeFolders(extract::FileLayer& files, const RunPlan& plan,
                                   std::vector<bool>& made) {
  made.assign(plan.inputs.size(), false);
  for (std::size_t i = 0; i < plan.inputs.size(); ++i) {
    const InputPlan& input = plan.inputs[i];
    // An input that cannot be opened fails as it is run, and gets no folder.
    if (!input.makeFolder || !input.id) continue;
    try {
      made[i] = files.makeFolder(input.folder);
    } catch (const extract::Failure& failure) {
      removeMade(files, plan, made);
      return Refusal{2, withoutSeparator(failure.path()) + ": " +
                            extract::withFullStop(failure.describedText())};
    }
    // A folder just made is new; one that was there may be an earlier input's under a name
    // that the file system folds together with this one.
    for (std::size_t earlier = 0; earlier < i && !made[i]; ++earlier) {
      if (plan.inputs[earlier].makeFolder && plan.inputs[earlier].id &&
          extract::sameFolder(files, plan.inputs[earlier].folder, input.folder)) {
        removeMade(files, plan, made);
        return Refusal{2, plan.inputs[earlier].input + " and " + input.input +
                              " would write into the same folder"};
      }
    }
  }
  return std::nullopt;
}

// The run's options for the input plan.inputs[index]: with entry names, the report's name
// where it lies in the input's folder is none an image may take, and no image may replace
// another input.
extract::ScanOptions optionsFor(extract::FileLayer& files, const Request& request,
                                const RunPlan& plan, std::size_t index) {
  extract::ScanOptions options = request.options;
  if (!options.entryNames || request.list) return options;
  const InputPlan& input = plan.inputs[index];
  if (plan.reportForm == ReportForm::kFile &&
      extract::sameFolder(files, extract::folderOf(request.report), input.folder)) {
    options.reservedNames.push_back(fileNameOf(request.report));
  }
  for (std::size_t other = 0; other < plan.inputs.size(); ++other) {
    if (other != index && plan.inputs[other].id)
      options.keepFiles.push_back(*plan.inputs[other].id);
  }
  return options;
}

}  // namespace

int runPlan(extract::FileLayer& files, const Request& request, const RunPlan& plan) {
  std::unique_ptr<Report> report;
  std::vector<bool> made(plan.inputs.size(), false);
  if (!request.list) {
    if (plan.reportForm != ReportForm::kNone) {
      try {
        report =
            std::make_unique<Report>(files, request.report, plan.reportForm, request.reportBom);
      } catch (const extract::Failure& failure) {
        return usageError("--report: " + failure.path() + ": " +
                          extract::withFullStop(failure.describedText()));
      }
    }
    // A refusal drops the report unnamed, and a stream has been given nothing yet.
    if (auto refusal = makeFolders(files, plan, made)) return usageError(refusal->message);
    if (report) {
      try {
        report->add(extract::listingHeader(request.inputs.size() > 1,
                                           request.options.lookInside || request.options.base64));
      } catch (const extract::Failure& failure) {
        printDescribed(failure);
        removeMade(files, plan, made);
        return 1;
      }
    }
  }

  Table table(request, report.get());
  int status = 0;
  for (std::size_t i = 0; i < plan.inputs.size(); ++i) {
    const InputPlan& input = plan.inputs[i];
    const int result =
        runInput(files, request, input, table, report.get(), optionsFor(files, request, plan, i));
    if (request.list) std::fflush(stdout);
    if (made[i]) files.removeEmptyFolder(input.folder);
    // Its failure is printed by the run it ended.
    if (report && report->failure()) return 1;
    if (result >= 128) {
      // What the report holds is whole lines: it takes its name.
      if (report) {
        try {
          report->finish();
        } catch (const extract::Failure& failure) {
          printDescribed(failure);
        }
      }
      return result;
    }
    if (result != 0) status = 1;
    if (result == 0 && !request.list && !table.notWhole().summary().empty()) {
      std::fprintf(stderr, "%s: %s%s\n", kProgram,
                   request.inputs.size() > 1 ? (input.input + ": ").c_str() : "",
                   table.notWhole().summary().c_str());
    }
  }
  if (report) {
    try {
      report->finish();
    } catch (const extract::Failure& failure) {
      printDescribed(failure);
      status = 1;
    }
  }
  if (request.list && (std::ferror(stdout) || std::fflush(stdout) != 0)) {
    std::fprintf(stderr, "%s: standard output: The listing cannot be written.\n", kProgram);
    status = 1;
  }
  return status;
}

}  // namespace cli
