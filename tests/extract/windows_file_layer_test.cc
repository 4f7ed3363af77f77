// The Windows file layer on what only Windows has: devices and pipes by name, names that
// differ only in case, and a full disk's own code.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "real_run.h"
#include "temp_folder.h"

namespace {

using testing_support::fsPath;
using testing_support::kStream;
using testing_support::readFile;
using testing_support::runReal;
using testing_support::TempFolder;
using testing_support::writeFile;

// A device or a pipe is refused at once, also a pipe whose server never writes.
TEST(WindowsFileLayer, OnlyFilesAreScanned) {
  TempFolder temp;
  EXPECT_EQ(runReal("NUL", temp.path()), "Not a regular file or block device");
  const std::string pipe = "\\\\.\\pipe\\delver-test-" + std::to_string(::GetCurrentProcessId());
  const HANDLE server = ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                           4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  EXPECT_EQ(runReal(pipe, temp.path()), "Not a regular file or block device");
  ::CloseHandle(server);
}

// Names differ in case only: on Windows they are one file, so the input is never written.
TEST(WindowsFileLayer, OutputNameInOtherCaseIsTheInput) {
  TempFolder temp;
  const std::string input = kStream + "behind the image";
  writeFile(temp.file("000001.PNG"), input);
  EXPECT_EQ(runReal(temp.file("000001.PNG"), temp.path()), "Output would replace the input file");
  EXPECT_EQ(readFile(temp.file("000001.PNG")), input);
}

// RD_TEST_FULL_FOLDER names a folder on a small disk that the test may fill, where the test
// runner could give one: a full disk shows Windows' own code, and the older file stays.
TEST(WindowsFileLayer, FullDiskShowsTheSystemCode) {
  const char* full = std::getenv("RD_TEST_FULL_FOLDER");
  if (full == nullptr) GTEST_SKIP() << "no small disk to fill (RD_TEST_FULL_FOLDER)";
  TempFolder temp;
  const std::string disk = full;
  writeFile(disk + "/000002.png", "an older image");
  const std::string big = std::string("\x89PNG") + std::string(200'000, 'z') + "END\xae" + "crc";
  writeFile(temp.file("archive.bin"), kStream + big);
  const std::string text = runReal(temp.file("archive.bin"), disk);
  const std::string first = readFile(disk + "/000001.png");
  const std::string older = readFile(disk + "/000002.png");
  std::size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fsPath(disk))) {
    ++left;
    std::filesystem::remove(entry.path());
  }
  EXPECT_EQ(text, "I/O error 112");
  EXPECT_EQ(first, kStream);
  EXPECT_EQ(older, "an older image");
  EXPECT_EQ(left, 2u);
}

}  // namespace
