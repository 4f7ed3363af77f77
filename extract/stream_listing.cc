#include "stream_listing.h"

#include <cstdio>

namespace extract {
namespace {

// "\xHH" for the byte `c`.
std::string hexEscape(unsigned char c) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02x", c);
  return escape;
}

// `text` as a field of a line: see the header for what is escaped.
std::string field(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      default:
        break;
    }
    // A C1 control character is 0xC2 and a byte from 0x80 to 0x9F in UTF-8.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
      out += hexEscape(c) + hexEscape(next);
      ++i;
    } else if (c < 0x20 || c == 0x7f) {
      out += hexEscape(c);
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string statusText(const PngCheck& check) {
  if (check.status == PngCheck::Status::kWhole) {
    if (check.crcMismatches == 0) return "whole";
    return "whole, " + std::to_string(check.crcMismatches) +
           (check.crcMismatches == 1 ? " bad CRC" : " bad CRCs");
  }
  std::string text = "broken";
  if (check.breakOffset >= 0) text += " at " + std::to_string(check.breakOffset);
  if (!check.breakReason.empty()) text += ": " + check.breakReason;
  return text;
}

std::string listingHeader(bool withInput, bool withFoundIn) {
  return std::string(withInput ? "input\t" : "") +
         "number\tname\toffset\tlength\twidth\theight\tstatus\tinner signature\tskipped" +
         (withFoundIn ? "\tfound in" : "");
}

std::string foundInText(const StreamRecord& record) {
  return record.foundIn.empty() ? "file" : record.foundIn;
}

std::string listingLine(const StreamRecord& r, const std::string& input, bool withFoundIn) {
  const bool kept = r.skipped.empty();
  const PngCheck& c = r.check;
  const bool sized =
      (c.width > 0 || c.height > 0) && (c.status == PngCheck::Status::kWhole || c.ihdrHeld);
  std::string line = input.empty() ? "" : field(input) + "\t";
  line += (kept ? std::to_string(r.number) : "-") + "\t" + (kept ? field(r.name) : "-") + "\t" +
          std::to_string(r.offset) + "\t" + std::to_string(r.length) + "\t" +
          (sized ? std::to_string(c.width) : "-") + "\t" +
          (sized ? std::to_string(c.height) : "-") + "\t" + field(statusText(c)) + "\t" +
          (c.innerSignature >= 0 ? std::to_string(c.innerSignature) : "-") + "\t" +
          (kept ? "-" : field(r.skipped));
  if (withFoundIn) line += "\t" + field(foundInText(r));
  return line;
}

}  // namespace extract
