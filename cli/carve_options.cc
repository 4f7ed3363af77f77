#include "carve_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace cli {

void CarveChoices::applyTo(extract::ScanOptions& options) const {
  options.writeFiles = !list;
  options.wholeImages = wholeImages;
  options.minWidth = minWidth;
  options.minHeight = minHeight;
  options.minBytes = minBytes;
  options.skipDuplicates = skipDuplicates;
  options.lookInside = lookInside || inflateRaw;
  options.lookInsideLimit = lookInsideLimit;
  options.lookInsideMemory = lookInsideMemory;
  options.entryNames = names == "entry";
  options.inflateRaw = inflateRaw;
  options.repairHeaders = repairHeaders;
  options.base64 = base64;
  if (!only.empty()) options.only = numberRanges(only).value_or(decltype(options.only){});
}

std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> numberRanges(
    const std::string& text) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  const auto number = [](const std::string& digits) -> std::optional<std::int64_t> {
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return {};
    }
    const std::int64_t value = std::stoll(digits);
    if (value < 1) return {};
    return value;
  };
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string part = text.substr(at, comma - at);
    const std::size_t dash = part.find('-');
    const auto first = number(part.substr(0, dash));
    const auto last = dash == std::string::npos ? first : number(part.substr(dash + 1));
    if (!first || !last || *last < *first) return {};
    ranges.emplace_back(*first, *last);
    if (comma == text.size()) return ranges;
    at = comma + 1;
  }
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
  auto* report =
      app.add_option("--report", choices.report,
                     "While extracting, write the same table into REPORT (\"-\": standard "
                     "output; a pipe, terminal or device is written into as a stream)")
          ->option_text("REPORT")
          ->excludes(list);
  app.add_flag("--report-bom", choices.reportBom,
               "Begin the report with UTF-8's byte order mark, for spreadsheets that need one")
      ->needs(report);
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
  app.add_option("--only", choices.only,
                 "Write and list only the streams of these numbers, as a listing numbers them "
                 "with the same options (3,7-12)")
      ->option_text("NUMBERS")
      ->check(CLI::Validator(
          [](std::string& text) {
            return numberRanges(text)
                       ? std::string()
                       : "stream numbers such as 3,7-12 are needed, not \"" + text + "\"";
          },
          "NUMBERS"));
  auto* inflate = app.add_flag("--inflate", choices.lookInside,
                               "Also look inside zlib, gzip, zip, zstd, xz, LZ4, bzip2 and "
                               "LZMA-alone streams, WOFF2 fonts and Unity bundles and carve "
                               "the PNGs they hold");
  app.add_option("--inflate-limit", choices.lookInsideLimit,
                 "Decompress at most N bytes in all (default: 64 times the input's size)")
      ->option_text("N")
      ->check(wholeNumber(0, INT64_MAX, "0 to 2^63 - 1"))
      ->needs(inflate);
  app.add_option("--inflate-memory", choices.lookInsideMemory,
                 "Open xz and LZMA-alone dictionaries and zstd windows of at most BYTES "
                 "(default: 64 MiB), and WOFF2 and Unity LZMA streams that need no more")
      ->option_text("BYTES")
      ->check(wholeNumber(1, INT64_MAX, "1 to 2^63 - 1"))
      ->needs(inflate);
  app.add_option("--names", choices.names,
                 "\"entry\": write an image that is a whole zip entry, tar member or named "
                 "gzip member under that entry's name, made safe, in the output folder "
                 "(default: \"number\")")
      ->option_text("HOW")
      ->check(CLI::IsMember({"number", "entry"}))
      ->needs(inflate);
  // Apple's iOS form of PNG, which standard decoders do not read.
  app.add_flag("--convert-ios", choices.convertIos,
               "Beside each iOS (CgBI) image written, also write a standard PNG of it "
               "(000012.png gives 000012.ios.png)")
      ->excludes(list);
  app.add_flag("--inflate-raw", choices.inflateRaw,
               "Also try raw deflate without a header at every byte, keeping the streams "
               "whose output begins with a PNG (implies --inflate; slow: see the manual)");
  app.add_flag("--repair-headers", choices.repairHeaders,
               "Also find PNGs whose first 16 bytes are damaged or scrambled (RPG Maker MV/MZ "
               ".rpgmvp, .png_) where IHDR's data and CRC are intact, and write each with the "
               "standard 16 bytes");
  app.add_flag("--base64", choices.base64,
               "Also decode base64 text of PNGs (data:image/png;base64, URIs in HTML, CSS and "
               "JSON, notebooks, mail) and carve what it gives");

  app.footer(
      "Several FILEs run in turn; with -o DIR each writes into DIR/NAME/.\n"
      "The table of --list and --report gives, per stream: number, name, offset,\n"
      "length, width, height, status (whole, or where and why the chunk chain breaks),\n"
      "inner signature, skipped; with --inflate or --base64 also \"found in\":\n"
      "\"file\", or the compressed stream or base64 text the image came from,\n"
      "innermost first (\"zlib at 0x1F3A0 > gzip at 0x20\", \"base64 at 0x3C\"), its\n"
      "offset then in that stream's decompressed bytes; zip\n"
      "entries, tar members and gzip members with a stored name show their names\n"
      "(\"tar member icons/a.png at 0x400 > xz at 0x0\"). A run that\n"
      "reaches the --inflate-limit says so on stderr and in the report (a line\n"
      "starting \"# \"), as does a stream passed over for needing more than\n"
      "--inflate-memory.\n\n"
      "Examples:\n"
      "  resource-delver-cli --list game.pak        which file would come from where\n"
      "  resource-delver-cli --report found.tsv game.pak\n"
      "  resource-delver-cli --whole-images --min-width 32 --skip-duplicates game.pak\n"
      "  resource-delver-cli --only 3,7-12 game.pak  those of the listing's streams\n"
      "  resource-delver-cli -o out data1.pak data2.pak\n"
      "                                  into out/data1.pak/ and out/data2.pak/");
}

}  // namespace cli
