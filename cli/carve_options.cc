#include "carve_options.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "extract/failure.h"
#include "extract/file_layer.h"
#include "extract/paths.h"
#include "extract/stream_listing.h"
#include "listing.h"

namespace cli {
namespace {

constexpr const char* kProgram = "resource-delver-cli";

std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fileNameOf(const std::string& path) {
  const std::u8string text = pathOf(path).filename().u8string();
  return std::string(text.begin(), text.end());
}

// The last name of `path`, as the file layer takes it in its folder.
std::string nameOf(const std::string& path) {
  return path.substr(extract::folderOf(path).size());
}

// Prints a usage error as the parser's own are printed: one line and the hint; returns 2.
int usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
               message.c_str(), kProgram);
  return 2;
}

void printFailure(const extract::Failure& failure) {
  const std::string concerns = failure.path().empty() ? "" : failure.path() + ": ";
  std::fprintf(stderr, "%s: %s%s\n", kProgram, concerns.c_str(),
               extract::withFullStop(failure.text()).c_str());
}

// The report, written as every output is: a new file in its folder that takes its name only
// once whole, replacing a file or link under that name and never following a link. Lines
// are gathered and written in blocks of 64 KiB, or after half a second when they come
// slower, so that a million lines cost few calls and a failing write still shows within
// moments. Every call raises the Failure of the file layer.
class Report {
 public:
  explicit Report(const std::string& path)
      : folder_(extract::systemFileLayer().openFolder(extract::folderOf(path))),
        file_(folder_->createTemporary(nameOf(path))) {}

  void add(const std::string& line) {
    lines_ += line;
    lines_ += '\n';
    if (lines_.size() >= kBlock || Clock::now() - lastWrite_ >= std::chrono::milliseconds(500)) {
      write();
    }
  }

  // Writes what is left and gives the report its name.
  void name() {
    write();
    file_->nameReplacing();
  }

  // Whether a write failed: the report is no longer written.
  bool failed() const { return failed_; }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kBlock = 64 << 10;

  void write() {
    failed_ = true;
    file_->write(lines_.data(), lines_.size());
    failed_ = false;
    lines_.clear();
    lastWrite_ = Clock::now();
  }

  std::unique_ptr<extract::Folder> folder_;
  std::unique_ptr<extract::NewFile> file_;
  std::string lines_;
  Clock::time_point lastWrite_ = Clock::now();
  bool failed_ = false;
};

// Names the report; false, with the failure printed, when that fails.
bool nameReport(Report& report) {
  try {
    report.name();
    return true;
  } catch (const extract::Failure& failure) {
    printFailure(failure);
    return false;
  }
}

}  // namespace

void CarveChoices::applyTo(extract::ScanOptions& options) const {
  options.writeFiles = !list;
  options.wholeImages = wholeImages;
  options.minWidth = minWidth;
  options.minHeight = minHeight;
  options.minBytes = minBytes;
  options.skipDuplicates = skipDuplicates;
}

CLI::Validator wholeNumber(std::uint64_t min, std::uint64_t max, const std::string& range) {
  return CLI::Validator(
      [=](std::string& text) {
        const std::string needed =
            "a whole number from " + range + " is needed, not \"" + text + "\"";
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
          return needed;
        }
        const std::string digits =
            text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
        errno = 0;
        const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
        if (errno == ERANGE || value < min || value > max) return needed;
        text = digits;
        return std::string();
      },
      "N");
}

void addCarveOptions(CLI::App& app, CarveChoices& choices) {
  auto* list = app.add_flag("--list", choices.list,
                            "Write no file: print a table of the streams found (tab-separated)");
  app.add_option("--report", choices.report, "While extracting, write the same table into REPORT")
      ->option_text("REPORT")
      ->excludes(list);
  app.add_flag("--whole-images", choices.wholeImages,
               "Walk the PNG chunks: keep only whole images, and find those inside broken "
               "starts");
  // Widths and heights are 32-bit in IHDR; lengths of streams are 64-bit signed.
  const std::string pixels = "0 to 4294967295 (2^32 - 1)";
  app.add_option("--min-width", choices.minWidth, "Skip images narrower than N pixels")
      ->option_text("N")
      ->check(wholeNumber(0, UINT32_MAX, pixels));
  app.add_option("--min-height", choices.minHeight, "Skip images lower than N pixels")
      ->option_text("N")
      ->check(wholeNumber(0, UINT32_MAX, pixels));
  app.add_option("--min-bytes", choices.minBytes, "Skip streams shorter than N bytes")
      ->option_text("N")
      ->check(wholeNumber(0, INT64_MAX, "0 to 2^63 - 1"));
  app.add_flag("--skip-duplicates", choices.skipDuplicates,
               "Write a stream whose bytes equal an earlier one's only once");
  app.footer(
      "Several FILEs run in turn; with -o DIR each writes into DIR/NAME/.\n"
      "The table of --list and --report gives, per stream: number, name, offset, length,\n"
      "width, height, status (whole, or where and why the chunk chain breaks), inner\n"
      "signature, skipped.\n\n"
      "Examples:\n"
      "  resource-delver-cli --list game.pak          which file would come from where\n"
      "  resource-delver-cli --report found.tsv game.pak\n"
      "  resource-delver-cli --whole-images --min-width 32 --skip-duplicates game.pak\n"
      "  resource-delver-cli -o out data1.pak data2.pak   into out/data1.pak/, out/data2.pak/");
}

int runInputs(const std::vector<InputPlan>& plans, const extract::ScanOptions& options,
              const CarveChoices& choices, const RunOne& runOne) {
  const bool several = plans.size() > 1;
  const bool reporting = !choices.report.empty();
  for (const InputPlan& plan : plans) {
    if (reporting && isRunOutput(choices.report, plan.folder, options.naming)) {
      return usageError("--report: " + choices.report + " is a name the run writes");
    }
  }
  std::vector<bool> made(plans.size(), false);
  std::vector<bool> noFolder(plans.size(), false);
  std::unique_ptr<Report> report;
  if (!choices.list) {
    const auto ids = inputIds(plans);
    if (reporting) {
      try {
        const auto taken = extract::systemFileLayer()
                               .openFolder(extract::folderOf(choices.report))
                               ->idOf(nameOf(choices.report));
        for (const auto& id : ids) {
          if (taken && id && extract::sameFile(*taken, *id)) {
            return usageError("--report: " + choices.report + " is an input of the run");
          }
        }
      } catch (const extract::Failure&) {
        // A report that cannot be looked up fails below, as it is created.
      }
    }
    std::string clash = inputInOtherFolder(plans, ids, options.naming);
    if (clash.empty()) clash = makeFolders(plans, ids, made, noFolder);
    if (!clash.empty()) return usageError(clash);
    if (reporting) {
      try {
        report = std::make_unique<Report>(choices.report);
        report->add(extract::listingHeader(several));
      } catch (const extract::Failure& failure) {
        printFailure(failure);
        for (std::size_t i = 0; i < plans.size(); ++i) {
          if (made[i]) removeIfEmpty(plans[i].folder);
        }
        return 1;
      }
    }
  }

  int status = 0;
  bool headerPrinted = false;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const InputPlan& plan = plans[i];
    if (noFolder[i]) {
      status = 1;
      continue;
    }
    const std::string input = several ? fileNameOf(plan.input) : "";
    NotWhole notWhole;
    const int result = runOne(
        plan, options, several ? plan.input + ": " : "",
        [&] {
          if (choices.list && !headerPrinted) {
            std::printf("%s\n", extract::listingHeader(several).c_str());
            headerPrinted = true;
          }
        },
        [&](const extract::StreamRecord& record) {
          notWhole.add(record);
          if (choices.list) std::printf("%s\n", extract::listingLine(record, input).c_str());
          if (report) report->add(extract::listingLine(record, input));
        });
    if (choices.list) std::fflush(stdout);
    if (made[i]) removeIfEmpty(plan.folder);
    // Its failure is printed by the run it ended.
    if (report && report->failed()) return 1;
    if (result >= 128) {
      // What the report holds is whole lines: it takes its name.
      if (report) nameReport(*report);
      return result;
    }
    if (result != 0) status = 1;
    if (result == 0 && !choices.list && !notWhole.summary().empty()) {
      std::fprintf(stderr, "%s: %s%s\n", kProgram, several ? (plan.input + ": ").c_str() : "",
                   notWhole.summary().c_str());
    }
  }
  if (report && !nameReport(*report)) status = 1;
  if (choices.list && (std::ferror(stdout) || std::fflush(stdout) != 0)) {
    std::fprintf(stderr, "%s: standard output: The listing cannot be written.\n", kProgram);
    status = 1;
  }
  return status;
}

}  // namespace cli
