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
// From now on SIGINT and SIGTERM (on Windows also Ctrl+Break and closing the console) no
// longer end the program but are noted for stopSignal().
void catchStopSignals();
// 0 until a stop signal came, then its number: 2 for SIGINT, 15 for SIGTERM.
int stopSignal();

}  // namespace console
