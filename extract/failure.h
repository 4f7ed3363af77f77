// The one error type of the extraction engine.
//
// Every failing file call or memory request raises a Failure. It carries a code, the text
// shown for it and the path of the file it concerns; the text is chosen from the code in
// one place (failure.cc): 2 "File not found", 3 "Invalid filename", 4 "Too many open files",
// 5 "File access denied", 100 "Read beyond end of file", 101 "Not a regular file or block
// device", 102 "Output would replace the input file", "Out of memory", and "I/O error N" for
// any other system error N. A run stops at the first Failure; files already written stay.
#pragma once

#include <exception>
#include <string>

namespace extract {

class Failure : public std::exception {
 public:
  // The codes with a text of their own; any other code is a system error shown as
  // "I/O error N".
  enum Code : int {
    kFileNotFound = 2,
    kInvalidFilename = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kReadBeyondEnd = 100,
    kNotScannable = 101,
    kOutputIsInput = 102,
    kOutOfMemory = 103,
    kUnexpected = 104,
  };

  // A failed C library or POSIX call on `path` that set `err`. ENOENT becomes 2 when the folder
  // holding `path` exists and 3 when it does not; ENOTDIR and ENAMETOOLONG are 3; EMFILE and ENFILE
  // are 4; EACCES, EPERM, EROFS and EISDIR are 5; ENOMEM is "Out of memory"; anything else
  // keeps its errno.
  static Failure fromErrno(int err, const std::string& path);
  // A Windows error code from GetLastError, which the codes above were made for: it is kept
  // as it is, and memory errors are "Out of memory".
  static Failure fromSystemError(unsigned long code, const std::string& path);
  static Failure readBeyondEnd(const std::string& path);
  static Failure notScannable(const std::string& path);
  static Failure outputIsInput(const std::string& path);
  static Failure outOfMemory();
  // Any other exception that ends a run, so that hosts show it as they show a Failure:
  // std::bad_alloc is "Out of memory", anything else keeps its what().
  static Failure fromException(const std::exception& error);

  int code() const { return code_; }
  const std::string& text() const { return text_; }
  // The file the failure concerns, or "" when it concerns none (as for "Out of memory").
  const std::string& path() const { return path_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Failure(int code, std::string text, std::string path = {})
      : code_(code), text_(std::move(text)), path_(std::move(path)) {}

  int code_;
  std::string text_;
  std::string path_;
};

// The text as an error display shows it: a "." is added when the text is not empty and the
// code of its last character is greater than that of "." (so "File not found" gets one and
// "I/O error 28" does too, but a text ending in "!" or "." does not).
std::string withFullStop(const std::string& text);

}  // namespace extract
