#include "naming.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "failure.h"

namespace extract {
namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// `c` as a message names it: "a tab", "the control character 0x01", "':'".
std::string shown(unsigned char c) {
  switch (c) {
    case '\t':
      return "a tab";
    case '\n':
      return "a newline";
    case '\r':
      return "a carriage return";
    default:
      break;
  }
  if (isControl(c)) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", c);
    return std::string("the control character ") + code;
  }
  return std::string("'") + static_cast<char>(c) + "'";
}

// Whether Windows takes the file name `name` for one of its devices: the part before the first
// dot, without its trailing spaces and in any case, is a device's name ("nul.x000001.png",
// "Com1 .png").
bool namesWindowsDevice(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  base.erase(base.find_last_not_of(' ') + 1);
  std::transform(base.begin(), base.end(), base.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (base == device) return true;
  }
  if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  // A port's number: 1 to 9, or a superscript 1, 2 or 3 (in UTF-8).
  const std::string number = base.substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xc2\xb9" ||
         number == "\xc2\xb2" || number == "\xc2\xb3";
}

}  // namespace

std::string nameFor(const NamingOptions& options, std::int64_t count) {
  std::string number = std::to_string(count);
  if (options.fixedLength) {
    const auto digits = static_cast<std::size_t>(std::clamp(options.digits, 0, 8));
    if (number.size() <= digits) number.insert(0, digits - number.size(), '0');
  }
  if (options.prefixEnabled) number.insert(0, options.prefix);
  return number + ".png";
}

std::string namingProblem(const NamingOptions& options, NameRules rules) {
  if (!options.prefixEnabled) return "";
  const bool windows = rules == NameRules::kWindows;
  const std::string onWindows = windows ? " on Windows" : "";
  const std::string& prefix = options.prefix;
  for (const char character : prefix) {
    const auto c = static_cast<unsigned char>(character);
    if (c == '/' || (windows && c == '\\')) {
      return "a prefix cannot hold " + shown(c) + ", which separates folders";
    }
    if (isControl(c)) return "a prefix cannot hold " + shown(c);
    if (windows && std::string_view(":*?\"<>|").find(character) != std::string_view::npos) {
      return "a prefix cannot hold " + shown(c) + onWindows;
    }
  }
  if (!windows || prefix.empty()) return "";
  if (prefix.back() == '.' || prefix.back() == ' ') {
    return std::string("a prefix cannot end in ") + (prefix.back() == '.' ? "a dot" : "a space") +
           onWindows;
  }
  // The part of a name before its first dot is the prefix's before its dot, or the prefix
  // and the number. A device's name ends in one digit at most, so only a one-digit number
  // (streams 1 to 9) can make a name a device that the prefix alone does not make.
  for (std::int64_t count = 1; count <= 9; ++count) {
    const std::string name = nameFor(options, count);
    if (namesWindowsDevice(name)) return name + " is the name of a device" + onWindows;
  }
  return "";
}

void checkNaming(const NamingOptions& options) {
  if (!namingProblem(options, kNativeNameRules).empty()) {
    throw Failure::of(Failure::kInvalidFilename, options.prefix);
  }
}

}  // namespace extract
