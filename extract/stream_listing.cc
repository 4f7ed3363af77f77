#include "stream_listing.h"

namespace extract {

std::string statusText(const PngCheck& check) {
  if (check.status == PngCheck::Status::kWhole) return "whole";
  std::string text = "broken";
  if (check.breakOffset >= 0) text += " at " + std::to_string(check.breakOffset);
  if (!check.breakReason.empty()) text += ": " + check.breakReason;
  return text;
}

std::string listingHeader(bool withInput) {
  return std::string(withInput ? "input\t" : "") +
         "number\tname\toffset\tlength\twidth\theight\tstatus\tinner signature\tskipped";
}

std::string listingLine(const StreamRecord& r, const std::string& input) {
  const bool kept = r.skipped.empty();
  const PngCheck& c = r.check;
  const bool sized = c.width > 0 || c.height > 0;
  std::string line = input.empty() ? "" : input + "\t";
  line += (kept ? std::to_string(r.number) : "-") + "\t" + (kept ? r.name : "-") + "\t" +
          std::to_string(r.offset) + "\t" + std::to_string(r.length) + "\t" +
          (sized ? std::to_string(c.width) : "-") + "\t" +
          (sized ? std::to_string(c.height) : "-") + "\t" + statusText(c) + "\t" +
          (c.innerSignature >= 0 ? std::to_string(c.innerSignature) : "-") + "\t" +
          (kept ? "-" : r.skipped);
  return line;
}

}  // namespace extract
