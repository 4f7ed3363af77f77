/*
 * Prints the command line's error lines on standard error; usageError also returns the exit
 * status, so that a caller can print and return in one statement.
 */
#include "messages.h"

#include <cstdio>

#include "extract/stream_listing.h"

namespace cli {

int usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, message.c_str(),
               kProgram);
  return 2;
}

void printFailure(const extract::Failure& failure) {
  const std::string concerns =
      failure.path().empty() ? "" : extract::shownText(failure.path()) + ": ";
  std::fprintf(stderr, "%s: %s%s\n", kProgram, concerns.c_str(),
               extract::withFullStop(failure.text()).c_str());
}

}  // namespace cli
