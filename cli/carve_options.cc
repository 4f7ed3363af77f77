#include "carve_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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
  for (const InputPlan& plan : plans) {
    if (!choices.report.empty() && isRunOutput(choices.report, plan.folder, options.naming)) {
      std::fprintf(stderr,
                   "%s: --report: %s is a name the run writes\nTry '%s --help' for more "
                   "information.\n",
                   kProgram, choices.report.c_str(), kProgram);
      return 2;
    }
  }
  std::ofstream report;
  if (!choices.report.empty()) {
    report.open(pathOf(choices.report), std::ios::binary | std::ios::trunc);
    if (!report) {
      std::fprintf(stderr, "%s: %s: The report cannot be written.\n", kProgram,
                   choices.report.c_str());
      return 1;
    }
    report << extract::listingHeader(several) << '\n';
  }
  if (choices.list) std::printf("%s\n", extract::listingHeader(several).c_str());

  int status = 0;
  for (const InputPlan& plan : plans) {
    const std::string input = several ? fileNameOf(plan.input) : "";
    // An input that cannot be found fails as it is run, and gets no folder.
    std::error_code missing;
    if (plan.makeFolder && std::filesystem::exists(pathOf(plan.input), missing)) {
      const std::string error = makeFolder(plan.folder);
      if (!error.empty()) {
        std::fprintf(stderr, "%s: %s: %s.\n", kProgram, plan.folder.c_str(), error.c_str());
        status = 1;
        continue;
      }
    }
    NotWhole notWhole;
    const int result = runOne(plan, options, several ? plan.input + ": " : "",
                              [&](const extract::StreamRecord& record) {
                                notWhole.add(record);
                                if (choices.list) {
                                  std::printf("%s\n", extract::listingLine(record, input).c_str());
                                }
                                if (report.is_open())
                                  report << extract::listingLine(record, input) << '\n';
                              });
    if (choices.list) std::fflush(stdout);
    if (result >= 128) return result;
    if (result != 0) status = 1;
    if (result == 0 && !choices.list && !notWhole.summary().empty()) {
      std::fprintf(stderr, "%s: %s%s\n", kProgram, several ? (plan.input + ": ").c_str() : "",
                   notWhole.summary().c_str());
    }
  }
  if (report.is_open()) {
    report.close();
    if (!report) {
      std::fprintf(stderr, "%s: %s: The report cannot be written.\n", kProgram,
                   choices.report.c_str());
      status = 1;
    }
  }
  if (choices.list && (std::ferror(stdout) || std::fflush(stdout) != 0)) {
    std::fprintf(stderr, "%s: standard output: The listing cannot be written.\n", kProgram);
    status = 1;
  }
  return status;
}

}  // namespace cli
