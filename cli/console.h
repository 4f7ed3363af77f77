// What the command line needs from the system's console beyond the standard streams: its
// arguments as UTF-8, the terminal behind stderr, and the signals that ask a run to stop.
#pragma once

#include <string>
#include <vector>

namespace console {

// Prepares the console for UTF-8 output and returns the program's arguments as UTF-8 (on
// Windows from the wide command line, whatever `argv` holds).
std::vector<std::string> start(int argc, char** argv);
// Whether stderr is a terminal.
bool errorsOnTerminal();
// The width of the terminal behind stderr in columns; 80 when it cannot be told.
int columns();
// From now on the first SIGINT or SIGTERM (on Windows Ctrl+C, Ctrl+Break or closing the
// console) no longer ends the program but is noted for stopSignal(); a second one ends the
// program at once.
void catchStopSignals();
// 0 until a stop signal came, then its number: 2 for SIGINT, 15 for SIGTERM. Safe to call
// from any thread.
int stopSignal();
// Ends the program the way `signal` (from stopSignal()) would have without the catching: on
// POSIX by that signal's default action, so that the caller sees the program killed by it;
// on Windows, where a signal cannot end a program, with exit code 128 + `signal`.
[[noreturn]] void endByStopSignal(int signal);
// From now on a write to standard output that finds its reader gone (a closed pipe) ends the
// program at once and quietly, as it ends a filter such as cat: by SIGPIPE's default action,
// after clearing the line that lineOnErrors(true) said is drawn on stderr. Before, such a
// write fails with EPIPE. Windows has no SIGPIPE: there the write fails all the same, and
// outputFailed() ends the program instead.
void endOnClosedOutput();
// To be called when a write to standard output has just failed, with errno and the system's
// last error as the write left them. After endOnClosedOutput(), a write that found its reader
// gone ends the program at once and quietly, with exit code 141 (128 + SIGPIPE, as
// endByStopSignal reports a stop). On POSIX such a write never returns: nothing is left to do.
void outputFailed();
// Whether a line that the program redraws (the progress bar) stands unfinished on stderr.
// Safe to call from any thread.
void lineOnErrors(bool drawn);

}  // namespace console
