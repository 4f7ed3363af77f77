#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console.h"

namespace console {
namespace {

volatile sig_atomic_t caught = 0;

void note(int signal) { caught = signal; }

}  // namespace

std::vector<std::string> start(int argc, char** argv) { return {argv, argv + argc}; }

bool errorsOnTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int columns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  // Reads and writes under way go on; the run looks at the signal between them.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int stopSignal() { return caught; }

}  // namespace console
