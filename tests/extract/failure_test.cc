// What a run does when a call fails: the right text, nothing more looked for, no finished
// report, files already written left whole, every block and file given back.
#include "failure.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "fake_file_layer.h"
#include "recording_host.h"
#include "scanner.h"

namespace {

using testing_support::Bytes;
using testing_support::FakeFileLayer;
using testing_support::RecordingHost;

TEST(Failure, CodesAndTexts) {
  struct Row {
    int err;
    std::string path;
    int code;
    const char* text;
  };
  const Row rows[] = {
      {ENOENT, "/tmp/no-such-file", 2, "File not found"},
      {ENOENT, "/no-such-folder/file", 3, "Invalid filename"},
      {ENOTDIR, "/etc/passwd/file", 3, "Invalid filename"},
      {EMFILE, "x", 4, "Too many open files"},
      {ENFILE, "x", 4, "Too many open files"},
      {EACCES, "x", 5, "File access denied"},
      {EPERM, "x", 5, "File access denied"},
      {EROFS, "x", 5, "File access denied"},
      {EISDIR, "x", 5, "File access denied"},
      {ENOSPC, "x", 28, "I/O error 28"},
      {EIO, "x", 5, "I/O error 5"},
      {ENOMEM, "x", ENOMEM, "Out of memory"},
  };
  for (const auto& row : rows) {
    const auto failure = extract::Failure::fromErrno(row.err, row.path);
    EXPECT_EQ(failure.code(), row.code) << row.err;
    EXPECT_EQ(failure.text(), row.text) << row.err;
  }
  EXPECT_EQ(extract::Failure::readBeyondEnd().code(), 100);
  EXPECT_EQ(extract::Failure::readBeyondEnd().text(), "Read beyond end of file");
  EXPECT_EQ(extract::Failure::outOfMemory().text(), "Out of memory");
}

TEST(Failure, FullStopRule) {
  const std::pair<const char*, const char*> rows[] = {
      {"File not found", "File not found."},
      {"I/O error 28", "I/O error 28."},
      {"", ""},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},  // "!" sorts before "."
      {"a-", "a-"},        // so does "-"
      {"ends in slash/", "ends in slash/."},
  };
  for (const auto& [text, shown] : rows) EXPECT_EQ(extract::withFullStop(text), shown);
}

// The input has three streams; each row fails one call of the run.
TEST(Failure, AnyFailingCallStopsTheRun) {
  const std::string one = std::string("\x89PNG") + "one" + "END\xae" + "123";
  const std::string two = std::string("\x89PNG") + "second" + "END\xae" + "456";
  const Bytes input = [&] {
    std::string all = "head" + one + std::string(30, '-') + two + "tail";
    return Bytes(all.begin(), all.end());
  }();
  struct Row {
    const char* call;
    int nth;
    int err;
    const char* text;
    int filesWhole;  // streams written whole before the failure
    int countShown;  // the last count reported
  };
  const Row rows[] = {
      {"open", 0, ENOENT, "File not found", 0, -1},
      {"open", 0, EACCES, "File access denied", 0, -1},
      {"open", 0, EMFILE, "Too many open files", 0, -1},
      {"size", 0, EIO, "I/O error 5", 0, -1},
      {"allocate", 0, 0, "Out of memory", 0, 0},  // the window
      {"read", 0, EIO, "I/O error 5", 0, 0},      // the first window
      {"seek", 0, EINVAL, "I/O error 22", 0, 1},  // to the first stream
      {"allocate", 1, 0, "Out of memory", 0, 1},  // the first stream's block
      {"read", 1, EIO, "I/O error 5", 0, 1},      // the first stream
      {"create", 0, EACCES, "File access denied", 0, 1},
      {"write", 0, ENOSPC, "I/O error 28", 0, 1},
      {"close 000001.png", 0, EIO, "I/O error 5", 0, 1},
      {"seek", 1, EINVAL, "I/O error 22", 1, 1},  // to the second window
      {"read", 2, EIO, "I/O error 5", 1, 1},      // the second window
      {"create", 1, ENOTDIR, "Invalid filename", 1, 2},
      {"write", 1, ENOSPC, "I/O error 28", 1, 2},
      {"close in", 0, EIO, "I/O error 5", 2, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.call) + " #" + std::to_string(row.nth));
    FakeFileLayer files;
    files.files["in"] = input;
    files.failOn(row.call, row.nth, row.err);
    RecordingHost host(files.calls);
    std::string text;
    try {
      extract::scan(files, "in", "", host, 32);
    } catch (const extract::Failure& failure) {
      text = failure.text();
    }
    EXPECT_EQ(text, row.text);
    const bool failedAfterFinished = std::string(row.call) == "close in";
    EXPECT_EQ(host.finishedCalls, failedAfterFinished ? 1 : 0);
    EXPECT_EQ(files.blocksHeld, 0);
    EXPECT_EQ(files.filesOpen, 0);
    // The failing call is the last one made, apart from blocks given back while unwinding.
    std::size_t last = files.calls.size();
    while (last > 0 && files.calls[last - 1] == "release") --last;
    ASSERT_GT(last, 0u);
    EXPECT_EQ(files.calls[last - 1].rfind(row.call, 0), 0u) << files.calls[last - 1];
    int lastCount = -1;
    for (const auto& entry : files.calls) {
      if (entry == "countReset") lastCount = 0;
      if (entry.rfind("streamFound ", 0) == 0) lastCount = std::stoi(entry.substr(12));
    }
    EXPECT_EQ(lastCount, row.countShown);
    const std::pair<const char*, std::string> written[] = {{"000001.png", one},
                                                           {"000002.png", two}};
    for (int i = 0; i < row.filesWhole; ++i) {
      EXPECT_EQ(files.files[written[i].first],
                Bytes(written[i].second.begin(), written[i].second.end()));
    }
  }
}

}  // namespace
