/*
 * Turns stream records into tab-separated listing lines and the header above them. Names, reasons
 * and places pass through shownText, which escapes tabs, line breaks, control characters and bytes
 * that are not UTF-8, so that no value can split a row or a column. Header and lines must be asked
 * for the same optional columns: a non-empty input goes with withInput.
 */
#include "stream_listing.h"

#include <cstdio>
#include <utility>

namespace extract {
namespace {

// "\xHH" for the byte `c`.
std::string hexEscape(unsigned char c) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02x", c);
  return escape;
}

// The length of the UTF-8 sequence that starts `text` at `i` and its code point, or 0 where
// the bytes there are no well-formed sequence (a stray continuation byte, an overlong form,
// a surrogate, beyond U+10FFFF, or cut short).
std::size_t sequenceAt(const std::string& text, std::size_t i, char32_t& code) {
  // Past the end this gives 0, which is no continuation byte, so a sequence cut short fails the
  // range check below.
  const auto byte = [&](std::size_t at) {
    return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u;
  };
  const unsigned lead = byte(i);
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xbf;  // the bounds of the second byte
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0f;
    // After 0xe0 a second byte under 0xa0 would be an overlong form of a code below 0x800; after
    // 0xed one over 0x9f would give a surrogate. The four-byte case narrows its bounds likewise,
    // for codes below 0x10000 and beyond U+10FFFF.
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned c = byte(i + k);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xbf)) return 0;
    // Each byte adds six bits: e2 80 ae goes 0x2, 0x80, 0x202e. After a failure `code` may hold a
    // partial value, so the length has to be tested first.
    code = (code << 6) | (c & 0x3f);
  }
  return length;
}

// Whether `code` changes how the text around it reads without showing itself: the format
// characters (Unicode's Cf: the bidirectional marks, embeddings, overrides and isolates,
// the zero-width characters, the byte order mark, the tags) and the line and paragraph
// separators.
bool hidesOrReorders(char32_t code) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x00ad, 0x00ad},   {0x0600, 0x0605},   {0x061c, 0x061c},   {0x06dd, 0x06dd},
      {0x070f, 0x070f},   {0x0890, 0x0891},   {0x08e2, 0x08e2},   {0x180e, 0x180e},
      {0x200b, 0x200f},   {0x2028, 0x202e},   {0x2060, 0x2064},   {0x2066, 0x206f},
      {0xfeff, 0xfeff},   {0xfff9, 0xfffb},   {0x110bd, 0x110bd}, {0x110cd, 0x110cd},
      {0x13430, 0x1343f}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0001, 0xe0001},
      {0xe0020, 0xe007f},
  };
  for (const auto& [first, last] : kRanges) {
    // The ranges ascend, so the first one starting above the code ends the search; a new range
    // must go in its sorted place.
    if (code < first) return false;
    if (code <= last) return true;
  }
  return false;
}

}  // namespace

std::string shownText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      // Doubling the backslash keeps a literal \x41 in the text, shown as \\x41, apart from an
      // escaped byte.
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      default:
        break;
    }
    char32_t code = 0;
    const std::size_t length = sequenceAt(text, i, code);
    if (length == 0 || code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f)) {
      // Not UTF-8, or a control character: each byte as it is.
      const std::size_t bytes = length == 0 ? 1 : length;
      for (std::size_t k = 0; k < bytes; ++k) {
        out += hexEscape(static_cast<unsigned char>(text[i + k]));
      }
      i += bytes;
    } else if (hidesOrReorders(code)) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u{%04X}", static_cast<unsigned>(code));
      out += escape;
      i += length;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string statusText(const PngCheck& check) {
  // iOS takes precedence over a repaired header, and bad CRCs are added to either, as in "repaired
  // header, 2 bad CRCs".
  if (check.status == PngCheck::Status::kWhole) {
    const std::string whole = check.ios        ? "whole (iOS)"
                              : check.repaired ? "repaired header"
                                               : "whole";
    if (check.crcMismatches == 0) return whole;
    return whole + ", " + std::to_string(check.crcMismatches) +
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
  if (!record.foundIn.empty()) return record.foundIn;
  std::string text = "file";
  for (const std::string& also : record.alsoIn) text += ", also " + also;
  return text;
}

std::string listingLine(const StreamRecord& r, const std::string& input, bool withFoundIn) {
  const bool kept = r.skipped.empty();
  const PngCheck& c = r.check;
  // One non-zero dimension is enough to show both, so a width of 5 with no height prints 5 and 0;
  // a broken stream also needs ihdrHeld.
  const bool sized =
      (c.width > 0 || c.height > 0) && (c.status == PngCheck::Status::kWhole || c.ihdrHeld);
  std::string line = input.empty() ? "" : shownText(input) + "\t";
  // The columns follow the order in listingHeader. A skipped stream shows "-" for number and name,
  // and its reason in the skipped column.
  line += (kept ? std::to_string(r.number) : "-") + "\t" + (kept ? shownText(r.name) : "-") + "\t" +
          std::to_string(r.offset) + "\t" + std::to_string(r.length) + "\t" +
          (sized ? std::to_string(c.width) : "-") + "\t" +
          (sized ? std::to_string(c.height) : "-") + "\t" + shownText(statusText(c)) + "\t" +
          (c.innerSignature >= 0 ? std::to_string(c.innerSignature) : "-") + "\t" +
          (kept ? "-" : shownText(r.skipped));
  if (withFoundIn) line += "\t" + shownText(foundInText(r));
  return line;
}

}  // namespace extract
