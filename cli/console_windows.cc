// The console on Windows: arguments from the wide command line, UTF-8 output, and Ctrl+C,
// Ctrl+Break and closing the console window as requests to stop.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "console.h"

namespace console {
namespace {

// Set by the handler, which Windows runs on a thread of its own, and read by the run.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);
UINT outputCodePageBefore = 0;
// Whether a write that finds its reader gone ends the program (endOnClosedOutput).
std::atomic<bool> endOnClosed{false};
bool barDrawable = false;

std::string utf8(const wchar_t* text) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr, nullptr);
  bytes.pop_back();  // the terminating zero
  return bytes;
}

void restoreOutputCodePage() { ::SetConsoleOutputCP(outputCodePageBefore); }

// The first request is noted; a second Ctrl+C or Ctrl+Break goes on to the system's own
// handler, which ends the program at once.
BOOL WINAPI note(DWORD event) {
  if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && caught.load() != 0) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
      caught.store(SIGINT);
      return TRUE;
    case CTRL_BREAK_EVENT:
      caught.store(SIGTERM);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // Windows ends the process as soon as this returns (or after a few seconds): waiting
      // here lets the run remove the file it is writing and return from main first.
      caught.store(SIGTERM);
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

std::vector<std::string> start(int argc, char** argv) {
  // The console shows UTF-8 from now on, and again its own code page when the program ends.
  outputCodePageBefore = ::GetConsoleOutputCP();
  if (outputCodePageBefore != 0 && outputCodePageBefore != CP_UTF8 &&
      ::SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(restoreOutputCodePage);
  }
  // The progress bar redraws its line with terminal escapes, which a console shows only with
  // virtual terminal processing on.
  const HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  barDrawable = ::GetConsoleMode(errors, &mode) &&
                ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                 ::SetConsoleMode(errors, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING));

  // argv holds the arguments in the ANSI code page, which cannot hold every file name.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(utf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

bool errorsOnTerminal() { return barDrawable; }

int columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
  return 80;
}

void catchStopSignals() { ::SetConsoleCtrlHandler(note, TRUE); }

int stopSignal() { return caught.load(); }

// A Windows program has no death by a signal to show its caller, so it ends as the C
// runtime's own handlers report a stop: with exit code 128 + `signal`.
void endByStopSignal(int signal) { std::exit(128 + signal); }

void endOnClosedOutput() { endOnClosed.store(true); }

// A write into a pipe whose reader has gone fails with ERROR_NO_DATA or ERROR_BROKEN_PIPE
// (EPIPE in the C runtime), and under Wine with ERROR_PIPE_NOT_CONNECTED (EINVAL).
void outputFailed() {
  const DWORD error = ::GetLastError();
  const bool readerGone = errno == EPIPE || error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
                          error == ERROR_PIPE_NOT_CONNECTED;
  // Nothing is left to write: the listing's reader is gone, and a listing writes no file.
  if (endOnClosed.load() && readerGone) std::_Exit(128 + 13);
}

void lineOnErrors(bool) {}

}  // namespace console
