// What the command line says on standard error, in one form everywhere: each line starts with
// the program's name, a usage error ends with the hint to --help, and a failure names the
// file it concerns.
#pragma once

#include <string>

#include "extract/failure.h"

namespace cli {

inline constexpr const char* kProgram = "resource-delver-cli";

// Prints a usage error as the parser's own are printed: one line and the hint; returns 2, the
// exit status of bad usage.
int usageError(const std::string& message);
// Prints "PROGRAM: PATH: TEXT." for `failure` (without "PATH: " where it concerns no file),
// the path escaped as extract::shownText escapes it.
void printFailure(const extract::Failure& failure);

}  // namespace cli
