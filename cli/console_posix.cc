#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "console.h"

namespace console {
namespace {

// Set by the handler and read by the run's threads: a lock-free atomic is both safe in a
// signal handler and seen across threads, which a volatile sig_atomic_t is not.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Read by the handler of SIGPIPE, which comes on the thread whose write found no reader.
std::atomic<bool> lineDrawn{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void setAction(void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Has `handler` take `signal` and unblocks it: blocked, as a parent may have left it, the
// signal would never come.
void handleUnblocked(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// The first stop signal is noted; from then on either signal ends the program at once, so a
// second Ctrl+C during the clean-up is not lost.
void note(int signal) {
  caught.store(signal, std::memory_order_relaxed);
  setAction(SIG_DFL, 0);
}

// A write found its reader gone: the program ends by the signal, with only calls that are
// safe in a handler.
void endOnSigpipe(int) {
  if (lineDrawn.load(std::memory_order_relaxed)) {
    static const char kClear[] = "\r\033[K";
    [[maybe_unused]] const ssize_t put = ::write(STDERR_FILENO, kClear, sizeof kClear - 1);
  }
  endByStopSignal(SIGPIPE);
}

}  // namespace

std::vector<std::string> start(int argc, char** argv) { return {argv, argv + argc}; }

bool errorsOnTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int columns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Reads and writes under way go on (SA_RESTART); the run looks at the signal between them.
void catchStopSignals() { setAction(note, SA_RESTART); }

int stopSignal() { return caught.load(std::memory_order_relaxed); }

void endByStopSignal(int signal) {
  // The signal's own default action, so that the caller (a shell running a script) sees the
  // program ended by it and stops too.
  handleUnblocked(signal, SIG_DFL);
  ::raise(signal);
  std::_Exit(128 + signal);  // only if the signal did not end the program
}

void endOnClosedOutput() { handleUnblocked(SIGPIPE, endOnSigpipe); }

void outputFailed() {}

void lineOnErrors(bool drawn) { lineDrawn.store(drawn, std::memory_order_relaxed); }

}  // namespace console
