// What a run does when a call fails: the right text, nothing more looked for, no finished
// report, files already written left whole, every file closed.
#include "extract/failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>

#include "extract/scanner.h"
#include "fake_file_layer.h"
#include "recording_host.h"

namespace {

using testing_support::Bytes;
using testing_support::FakeFileLayer;
using testing_support::RecordingHost;

// Each system code gets its kind where the call returned: only the codes of the named
// conditions show their texts, and any other keeps its own number, also one that equals a
// named kind's (EIO is 5, errno 103 and 104 and Windows' 100 to 104 are the engine's own
// kinds' numbers). What ENOENT means comes from the call, never from a look at the disk:
// "/tmp" exists, yet a folder's ENOENT stays "Invalid filename".
TEST(Failure, KindsAndTextsFromTheSystemCode) {
  using extract::Failure;
  using Missing = Failure::Missing;
  struct Row {
    Failure failure;
    Failure::Kind kind;
    int systemCode;
    const char* text;
  };
  const Row rows[] = {
      {Failure::fromErrno(ENOENT, "/tmp/x", Missing::kFile), Failure::kFileNotFound, ENOENT,
       "File not found"},
      {Failure::fromErrno(ENOENT, "/tmp/x"), Failure::kInvalidFilename, ENOENT, "Invalid filename"},
      {Failure::fromErrno(ENOTDIR, "x", Missing::kFile), Failure::kInvalidFilename, ENOTDIR,
       "Invalid filename"},
      {Failure::fromErrno(ENAMETOOLONG, "x"), Failure::kInvalidFilename, ENAMETOOLONG,
       "Invalid filename"},
      {Failure::fromErrno(EMFILE, "x"), Failure::kTooManyOpenFiles, EMFILE, "Too many open files"},
      {Failure::fromErrno(ENFILE, "x"), Failure::kTooManyOpenFiles, ENFILE, "Too many open files"},
      {Failure::fromErrno(EACCES, "x"), Failure::kAccessDenied, EACCES, "File access denied"},
      {Failure::fromErrno(EPERM, "x"), Failure::kAccessDenied, EPERM, "File access denied"},
      {Failure::fromErrno(EROFS, "x"), Failure::kIoError, EROFS, "I/O error 30"},
      {Failure::fromErrno(EISDIR, "x"), Failure::kAccessDenied, EISDIR, "File access denied"},
      {Failure::fromErrno(ENOMEM, "x"), Failure::kOutOfMemory, ENOMEM, "Out of memory"},
      {Failure::fromErrno(ENOSPC, "x"), Failure::kIoError, ENOSPC, "I/O error 28"},
      {Failure::fromErrno(EFBIG, "x"), Failure::kIoError, EFBIG, "I/O error 27"},
      {Failure::fromErrno(EIO, "x"), Failure::kIoError, 5, "I/O error 5"},
      {Failure::fromErrno(100, "x"), Failure::kIoError, 100, "I/O error 100"},
      {Failure::fromErrno(103, "x"), Failure::kIoError, 103, "I/O error 103"},
      {Failure::fromErrno(104, "x"), Failure::kIoError, 104, "I/O error 104"},
      {Failure::fromSystemError(2, "x"), Failure::kFileNotFound, 2, "File not found"},
      {Failure::fromSystemError(3, "x"), Failure::kInvalidFilename, 3, "Invalid filename"},
      {Failure::fromSystemError(123, "x"), Failure::kInvalidFilename, 123, "Invalid filename"},
      {Failure::fromSystemError(4, "x"), Failure::kTooManyOpenFiles, 4, "Too many open files"},
      {Failure::fromSystemError(5, "x"), Failure::kAccessDenied, 5, "File access denied"},
      {Failure::fromSystemError(14, "x"), Failure::kOutOfMemory, 14, "Out of memory"},
      {Failure::fromSystemError(112, "x"), Failure::kIoError, 112, "I/O error 112"},
      {Failure::fromSystemError(100, "x"), Failure::kIoError, 100, "I/O error 100"},
      {Failure::fromSystemError(102, "x"), Failure::kIoError, 102, "I/O error 102"},
      {Failure::fromSystemError(103, "x"), Failure::kIoError, 103, "I/O error 103"},
      {Failure::fromSystemError(104, "x"), Failure::kIoError, 104, "I/O error 104"},
      {Failure::readBeyondEnd("in"), Failure::kReadBeyondEnd, 0, "Read beyond end of file"},
      {Failure::notScannable("in"), Failure::kNotScannable, 0,
       "Not a regular file or block device"},
      {Failure::outputIsInput("in"), Failure::kOutputIsInput, 0,
       "Output would replace the input file"},
      {Failure::of(Failure::kOutputOnInputDevice, "out"), Failure::kOutputOnInputDevice, 0,
       "Output folder is on the device being scanned"},
      {Failure::outOfMemory(), Failure::kOutOfMemory, 0, "Out of memory"},
      {Failure::fromException(std::bad_alloc()), Failure::kOutOfMemory, 0, "Out of memory"},
      {Failure::fromException(
           std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)),
           "in"),
       Failure::kOutOfMemory, 0, "Out of memory"},
      {Failure::fromException(std::runtime_error("odd")), Failure::kUnexpected, 0, "odd"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.failure.kind(), row.kind) << row.text;
    EXPECT_EQ(row.failure.systemCode(), row.systemCode) << row.text;
    EXPECT_EQ(row.failure.text(), row.text);
  }
  EXPECT_EQ(Failure::fromErrno(ENOSPC, "/out/000001.png").path(), "/out/000001.png");
  EXPECT_EQ(Failure::outOfMemory().path(), "");
  EXPECT_EQ(Failure::outOfMemory("in").path(), "in");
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

// Two streams in windows of 32 bytes: the first lies in the first window and is written
// from it, the second runs from the second window into the third and is copied from the
// input. Each row fails one call of the run (or two: a failing remove after a failing
// write). Windows are read in one piece, or in pieces of 8 where a row says so, and a read
// is named by its offset: the two lanes that read a window may call in either order. Older
// files stand under both names before the run.
TEST(Failure, AnyFailingCallStopsTheRunAndKeepsOlderFiles) {
  const std::string one = std::string("\x89PNG") + "one" + "END\xae" + "123";
  const std::string two = std::string("\x89PNG") + "second" + "END\xae" + "456";
  const Bytes input = [&] {
    std::string all = "head" + one + std::string(30, '-') + two + "tail";
    return Bytes(all.begin(), all.end());
  }();
  const std::string first = ".resource-delver-1.part";
  const std::string second = ".resource-delver-2.part";
  struct Row {
    const char* call;
    int nth;
    int err;
    const char* text;
    int filesWhole;  // streams written whole before the failure
    int countShown;  // the last count reported
    const char* alsoFails = nullptr;
    std::size_t piece = 32;
  };
  const Row rows[] = {
      {"open", 0, ENOENT, "File not found", 0, -1},
      {"open", 0, EACCES, "File access denied", 0, -1},
      {"open", 0, EMFILE, "Too many open files", 0, -1},
      {"folder", 0, ENOENT, "Invalid filename", 0, -1},  // the output folder is missing
      {"folder", 0, EACCES, "File access denied", 0, -1},
      {"size", 0, EIO, "I/O error 5", 0, -1},
      {"id", 0, EIO, "I/O error 5", 0, 0},
      {"read @0 ", 0, EIO, "I/O error 5", 0, 0},  // the first window
      {"createTemporary", 0, EACCES, "File access denied", 0, 1},
      {"write", 0, ENOSPC, "I/O error 28", 0, 1},
      {"write", 0, ENOSPC, "I/O error 28", 0, 1, "remove"},
      {"nameIfFree", 0, EIO, "I/O error 5", 0, 1},
      {"idOf", 0, EACCES, "File access denied", 0, 1},
      {"nameReplacing", 0, EACCES, "File access denied", 0, 1},
      {"read @32 ", 0, EIO, "I/O error 5", 1, 1},  // the second window
      // A later piece of a window, read by either lane: the third of the first, which holds
      // the first stream's last bytes; the fourth of the first, after the first stream is written
      // from the pieces before it; the second of the second.
      {"read @16 ", 0, EIO, "I/O error 5", 0, 1, nullptr, 8},
      {"read @24 ", 0, EIO, "I/O error 5", 1, 1, nullptr, 8},
      {"read @40 ", 0, EIO, "I/O error 5", 1, 1, nullptr, 8},
      {"createTemporary", 1, ENOTDIR, "Invalid filename", 1, 2},
      {"read @48 ", 0, EIO, "I/O error 5", 1, 2},  // the second stream
      {"write", 1, ENOSPC, "I/O error 28", 1, 2},
      {"nameIfFree", 1, EIO, "I/O error 5", 1, 2},
      {"idOf", 1, EIO, "I/O error 5", 1, 2},
      {"nameReplacing", 1, EIO, "I/O error 5", 1, 2},
      {"read @64 ", 0, EIO, "I/O error 5", 2, 2},  // the third window
      {"close in", 0, EIO, "I/O error 5", 2, 2},
  };
  const std::string inputCalls[] = {"size", "id", "read", "close in"};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.call) + " #" + std::to_string(row.nth) +
                 (row.alsoFails ? std::string(" and ") + row.alsoFails : "") + ", pieces of " +
                 std::to_string(row.piece));
    FakeFileLayer files;
    files.files["in"] = input;
    files.files["000001.png"] = Bytes{'o', 'l', 'd', '1'};
    files.files["000002.png"] = Bytes{'o', 'l', 'd', '2'};
    files.failOn(row.call, row.nth, row.err);
    if (row.alsoFails) files.failOn(row.alsoFails, 0, EIO);
    RecordingHost host(files.calls);
    std::string text;
    try {
      extract::scan(files, "in", "", host, testing_support::sized({32, row.piece}));
    } catch (const extract::Failure& failure) {
      text = failure.text();
    }
    EXPECT_EQ(text, row.text);
    const bool failedAfterFinished = std::string(row.call) == "close in";
    EXPECT_EQ(host.finishedCalls, failedAfterFinished ? 1 : 0);
    EXPECT_EQ(files.filesOpen, 0);
    // The failing call is the last one in its log, apart from what unwinding does.
    // A call on the input, named alone or with its offset ("read @24 ").
    const bool onInput =
        std::any_of(std::begin(inputCalls), std::end(inputCalls), [&](const std::string& c) {
          return row.call == c || std::string(row.call).rfind(c + " ", 0) == 0;
        });
    std::vector<std::string> log = onInput ? files.inputCalls : files.calls;
    while (!log.empty() && log.back().rfind("remove", 0) == 0) {
      log.pop_back();
    }
    // The other lane reads on until the failure is noted.
    const bool aRead = std::string(row.call).rfind("read", 0) == 0;
    while (aRead && !log.empty() && log.back().rfind("read", 0) == 0 &&
           log.back().rfind(row.call, 0) != 0) {
      log.pop_back();
    }
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind(row.call, 0), 0u) << log.back();
    int lastCount = -1;
    for (const auto& entry : files.calls) {
      if (entry == "countReset") lastCount = 0;
      if (entry.rfind("streamFound ", 0) == 0) lastCount = std::stoi(entry.substr(12));
    }
    EXPECT_EQ(lastCount, row.countShown);
    // Each name holds its new stream whole or its older file untouched.
    const std::pair<const char*, std::string> streams[] = {{"000001.png", one},
                                                           {"000002.png", two}};
    for (int i = 0; i < 2; ++i) {
      const std::string expected =
          i < row.filesWhole ? streams[i].second : "old" + std::to_string(i + 1);
      EXPECT_EQ(files.files[streams[i].first], Bytes(expected.begin(), expected.end()));
    }
    // Only a temporary file that could not be removed stays.
    const bool leftBehind = row.alsoFails != nullptr;
    EXPECT_EQ(files.files.count(first), leftBehind ? 1u : 0u);
    EXPECT_EQ(files.files.count(second), 0u);
    EXPECT_EQ(files.files.size(), leftBehind ? 4u : 3u);
  }
}

// A device scanned into a folder on itself fails once the folder is open, before the run
// reports anything or writes a file; the same device into another folder is scanned.
TEST(Failure, OutputFolderOnTheScannedDevice) {
  for (const std::string folder : {"mounted", "elsewhere"}) {
    SCOPED_TRACE(folder);
    FakeFileLayer files;
    files.files["disk"] = Bytes{0x89, 'P', 'N', 'G', 'E', 'N', 'D', 0xae, 1, 2, 3};
    files.devices.insert("disk");
    files.folderDevices["mounted"] = "disk";
    RecordingHost host(files.calls);
    std::string text;
    try {
      extract::scan(files, "disk", folder, host);
    } catch (const extract::Failure& failure) {
      text = failure.text();
      EXPECT_EQ(failure.path(), folder);
    }
    if (folder == "mounted") {
      EXPECT_EQ(text, "Output folder is on the device being scanned");
      EXPECT_EQ(files.calls, (std::vector<std::string>{"open disk", "folder mounted"}));
    } else {
      EXPECT_EQ(text, "");
      EXPECT_EQ(files.files.count("elsewhere/000001.png"), 1u);
    }
  }
}

// A window the allocator cannot give ends the run with "Out of memory" on the input before
// any stream is looked for; the input is closed and no file is made.
TEST(Failure, NoMemoryForTheWindow) {
  FakeFileLayer files;
  files.files["in"] = Bytes{0x89, 'P', 'N', 'G', 'E', 'N', 'D', 0xAE, 1, 2, 3};
  std::vector<std::string> reports;
  RecordingHost host(reports);
  try {
    extract::scan(files, "in", "", host,
                  testing_support::sized({std::numeric_limits<std::size_t>::max()}));
    ADD_FAILURE() << "the run went on";
  } catch (const extract::Failure& failure) {
    EXPECT_EQ(failure.kind(), extract::Failure::kOutOfMemory);
    EXPECT_EQ(failure.text(), "Out of memory");
    EXPECT_EQ(failure.path(), "in");
  }
  EXPECT_EQ(reports, (std::vector<std::string>{"sizeKnown 11", "countReset"}));
  EXPECT_EQ(files.filesOpen, 0);
  EXPECT_EQ(files.files.size(), 1u);
}

}  // namespace
