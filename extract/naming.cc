#include "naming.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "failure.h"

namespace extract {
namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool startsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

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

std::string entryFileName(const std::string& entry, NameRules rules) {
  const bool windows = rules == NameRules::kWindows;
  const std::string_view separators = windows ? "/\\" : "/";
  std::string path;
  bool first = true;
  for (std::size_t at = 0; at <= entry.size();) {
    std::size_t end = entry.find_first_of(separators, at);
    if (end == std::string::npos) end = entry.size();
    std::string part = entry.substr(at, end - at);
    at = end + 1;
    // A drive in front ("C:", "c:"), however the path goes on.
    const bool drive = first && part.size() == 2 && part[1] == ':' &&
                       ((part[0] >= 'a' && part[0] <= 'z') || (part[0] >= 'A' && part[0] <= 'Z'));
    first = false;
    if (drive) continue;
    for (char& c : part) {
      const auto code = static_cast<unsigned char>(c);
      if (isControl(code) ||
          (windows && std::string_view(":*?\"<>|").find(c) != std::string_view::npos)) {
        c = '_';
      }
    }
    if (windows) part.erase(part.find_last_not_of(". ") + 1);
    if (part.empty() || part == "." || part == "..") continue;
    if (windows && namesWindowsDevice(part)) part.insert(0, "_");
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

std::string numberedCopy(const std::string& name, int n) {
  const std::size_t lastPart = name.rfind('/') + 1;  // 0 when there is no "/"
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot <= lastPart) dot = name.size();
  return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

EntryNames::EntryNames(const NamingOptions& naming, std::vector<std::string> reserved,
                       NameRules rules)
    : naming_(naming), rules_(rules) {
  for (const std::string& name : reserved) reserved_.insert(folded(name));
}

bool EntryNames::taken(const std::string& name) const {
  return files_.count(name) > 0 || folders_.count(name) > 0 || reserved_.count(name) > 0 ||
         runsOwn(name);
}

bool EntryNames::runsOwn(const std::string& name) const {
  if (name.find('/') != std::string::npos) return false;
  // A temporary: ".resource-delver-XXXXXX.part" (paths.h).
  if (name.size() == 28 && startsWith(name, ".resource-delver-") && endsWith(name, ".part") &&
      name.find_first_of(" ()") == std::string::npos) {
    return true;
  }
  // What the numbering could give, whatever the digits' count.
  const std::string prefix = folded(naming_.prefixEnabled ? naming_.prefix : "");
  if (!startsWith(name, prefix) || !endsWith(name, ".png")) return false;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

std::string EntryNames::claim(const std::string& entry) {
  const std::string safe = entryFileName(entry, rules_);
  if (safe.empty()) return "";
  // Its folders: none may be a file an image took.
  std::vector<std::string> folders;
  for (std::size_t slash = safe.find('/'); slash != std::string::npos;
       slash = safe.find('/', slash + 1)) {
    folders.push_back(folded(safe.substr(0, slash)));
    const std::string& folder = folders.back();
    if (files_.count(folder) > 0 || reserved_.count(folder) > 0 || runsOwn(folder)) return "";
  }
  std::string name = safe;
  for (int n = 2; taken(folded(name)); ++n) name = numberedCopy(safe, n);
  files_.insert(folded(name));
  folders_.insert(folders.begin(), folders.end());
  return name;
}

void checkNaming(const NamingOptions& options) {
  if (!namingProblem(options, kNativeNameRules).empty()) {
    throw Failure::of(Failure::kInvalidFilename, options.prefix);
  }
}

}  // namespace extract
