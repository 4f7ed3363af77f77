// The one error type of the extraction engine.
//
// Every failing file call or memory request raises a Failure. It carries a kind of the
// engine's own, the system's code when a system call failed, and the path of the file it
// concerns; the text is chosen from the kind in one place (failure.cc): "File not found",
// "Invalid filename", "Too many open files", "File access denied", "Read beyond end of
// file", "Not a regular file or block device", "Output would replace the input file",
// "Output folder is on the device being scanned", "Out of memory", and "I/O error N" for any
// other system error, N being the system's own code. The kind is settled where the failing
// call returned, by the file layer that knows which call it was, so a system code never
// shows the text of another condition and building a Failure never asks the system anything.
// A run stops at the first Failure; files already written stay.
#pragma once

#include <exception>
#include <string>

namespace extract {

class Failure : public std::exception {
 public:
  // What failed. The numbers of the named kinds are those the error texts were made for
  // (2 to 5 are also Windows' codes for them); they are never compared with a system code.
  enum Kind : int {
    kIoError = 1,  // any other system error: "I/O error N" with the system's code N
    kFileNotFound = 2,
    kInvalidFilename = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kReadBeyondEnd = 100,
    kNotScannable = 101,
    kOutputIsInput = 102,
    kOutOfMemory = 103,
    kUnexpected = 104,
    kOutputOnInputDevice = 105,
  };

  // What ENOENT from the failing call means: the file that the call looked up in a folder
  // already found is missing, or a folder on the way to it (also a folder in which nothing
  // can be created, such as /proc).
  enum class Missing { kFolder, kFile };

  // A failed C library or POSIX call on `path` that set `err`. ENOENT is "File not found"
  // when `missing` is kFile and "Invalid filename" otherwise; ENOTDIR and ENAMETOOLONG are
  // "Invalid filename"; EMFILE and ENFILE "Too many open files"; EACCES, EPERM and EISDIR
  // "File access denied"; ENOMEM "Out of memory"; anything else "I/O error `err`" (a
  // read-only file system, EROFS, is "I/O error 30" on Linux: no permission is refused).
  static Failure fromErrno(int err, const std::string& path, Missing missing = Missing::kFolder);
  // A failed Win32 call on `path`, with GetLastError's code: 2 to 5 (and ERROR_INVALID_NAME,
  // ERROR_DIRECTORY) are the named kinds, 8 and 14 "Out of memory", anything else
  // "I/O error `code`".
  static Failure fromSystemError(unsigned long code, const std::string& path);
  // A failure of the engine's own, with no system code.
  static Failure of(Kind kind, const std::string& path);
  static Failure readBeyondEnd(const std::string& path) { return of(kReadBeyondEnd, path); }
  static Failure notScannable(const std::string& path) { return of(kNotScannable, path); }
  static Failure outputIsInput(const std::string& path) { return of(kOutputIsInput, path); }
  static Failure outOfMemory(const std::string& path = {}) { return of(kOutOfMemory, path); }
  // Any other exception that ends a run, so that hosts show it as they show a Failure:
  // std::bad_alloc, and a thread that cannot start for want of resources, are
  // "Out of memory" on `path`; anything else keeps its what().
  static Failure fromException(const std::exception& error, const std::string& path = {});

  Kind kind() const { return kind_; }
  // The kind's number; kept for callers that compare codes with the Kind values.
  int code() const { return kind_; }
  // The system's code (errno, or GetLastError on Windows) when a system call failed, else 0.
  int systemCode() const { return systemCode_; }
  const std::string& text() const { return text_; }
  // The text as a message outside a run's own shows it (the report, an output folder,
  // standard output): for an I/O error whose code has words here, the words and then the
  // code, "The disk is full (I/O error 28)." (with its full stop); text() for every other
  // failure.
  std::string describedText() const;
  // The file the failure concerns, or "" when it concerns none.
  const std::string& path() const { return path_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Failure(Kind kind, int systemCode, std::string text, std::string path, bool win32 = false);

  Kind kind_;
  int systemCode_;
  bool win32_;  // systemCode_ is GetLastError's, not errno's
  std::string text_;
  std::string path_;
};

// The text as an error display shows it: a "." is added when the text is not empty and the
// code of its last character is greater than that of "." (so "File not found" gets one and
// "I/O error 28" does too, but a text ending in "!" or "." does not).
std::string withFullStop(const std::string& text);

}  // namespace extract
