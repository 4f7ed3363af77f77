// A FIFO put under a file's name, as someone might put one under an output's name, and the
// check that nothing waits to read it. A reader that opens a FIFO without O_NONBLOCK waits
// there for a writer, holding its thread; letReaderGo() lets such a reader go (it reads the
// end of the file at once) and fails the test, so that a test fails instead of hanging.
//
// Windows has no FIFOs: there a folder stands under the name instead, the other kind of entry
// that is no regular file and that a reader must pass over.
#pragma once

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <filesystem>

class Fifo {
 public:
  explicit Fifo(std::string path) { EXPECT_TRUE(std::filesystem::create_directory(path)) << path; }
  void letReaderGo() {}
};
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class Fifo {
 public:
  explicit Fifo(std::string path) : path_(std::move(path)) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
  }
  ~Fifo() { letReaderGo(); }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  // Call it once nothing should be reading any more: a writer's end opened without waiting
  // opens only while a reader is there.
  void letReaderGo() {
    const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_LT(writer, 0) << "a reader was waiting for a writer on " << path_;
    if (writer >= 0) ::close(writer);
  }

 private:
  std::string path_;
};
#endif
