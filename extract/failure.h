// The one error type of the extraction engine.
//
// Every failing file call or memory request raises a Failure. It carries a code and the text
// shown for it; the text is chosen from the code in one place (failure.cc):
//   2 "File not found", 3 "Invalid filename", 4 "Too many open files", 5 "File access denied",
//   100 "Read beyond end of file", "Out of memory", and "I/O error N" for any other system
//   error N (errno). A run stops at the first Failure and undoes nothing.
#pragma once

#include <exception>
#include <string>

namespace extract {

class Failure : public std::exception {
 public:
  // The codes with a text of their own; any other code is an errno shown as "I/O error N".
  enum Code : int {
    kFileNotFound = 2,
    kInvalidFilename = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kReadBeyondEnd = 100,
  };

  // A failed system call on `path` that set `err`. ENOENT becomes 2 when the folder holding
  // `path` exists and 3 when it does not; ENOTDIR is 3; EMFILE and ENFILE are 4; EACCES, EPERM,
  // EROFS and EISDIR are 5; ENOMEM is "Out of memory"; anything else keeps its errno.
  static Failure fromErrno(int err, const std::string& path);
  static Failure readBeyondEnd();
  static Failure outOfMemory();

  int code() const { return code_; }
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Failure(int code, std::string text) : code_(code), text_(std::move(text)) {}

  int code_;
  std::string text_;
};

// The text as an error display shows it: a "." is added when the text is not empty and the
// code of its last character is greater than that of "." (so "File not found" gets one and
// "I/O error 28" does too, but a text ending in "!" or "." does not).
std::string withFullStop(const std::string& text);

}  // namespace extract
