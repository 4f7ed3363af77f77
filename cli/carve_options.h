// The command line's options that choose what a run keeps and what it tells of each stream:
// --list, --report, --whole-images, the filters, --skip-duplicates, --only, --inflate and
// --names, --convert-ios, --inflate-raw, --repair-headers and --base64.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extract/scanner.h"

namespace cli {

struct CarveChoices {
  bool list = false;
  std::string report;
  bool reportBom = false;
  bool wholeImages = false;
  std::uint32_t minWidth = 0;
  std::uint32_t minHeight = 0;
  std::int64_t minBytes = 0;
  bool skipDuplicates = false;
  std::string only;  // "3,7-12": checked by numberRanges when read
  bool lookInside = false;
  std::int64_t lookInsideLimit = -1;   // -1: the engine's default
  std::uint64_t lookInsideMemory = 0;  // 0: the engine's default
  std::string names = "number";        // --names: "number" or "entry"

  // --convert-ios: beside each whole iOS (CgBI) image written, a standard PNG of it
  // (ios_convert.h).
  bool convertIos = false;

  // --inflate-raw: also raw deflate without a header, wherever it may begin; implies
  // --inflate.
  bool inflateRaw = false;
  // --repair-headers: also the PNGs whose first 16 bytes were damaged or scrambled, written
  // with the standard ones (ScanOptions::repairHeaders).
  bool repairHeaders = false;
  // --base64: also decode base64 text of PNGs and carve what it gives.
  bool base64 = false;

  // The options as the run takes them.
  void applyTo(extract::ScanOptions& options) const;
};

void addCarveOptions(CLI::App& app, CarveChoices& choices);

// The stream numbers of `text`: numbers and ranges FIRST-LAST, from 1, separated by commas
// ("3,7-12"); nothing for anything else (an empty part, a range that runs down, 0).
std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> numberRanges(
    const std::string& text);

// An option's value that is a whole number from `min` to `max`, read in decimal whatever
// zeros lead it ("08" is 8); anything else is refused with "a whole number from RANGE is
// needed, not "TEXT"", `range` saying the bounds in words ("1 to 8").
CLI::Validator wholeNumber(std::uint64_t min, std::uint64_t max, const std::string& range);

}  // namespace cli
