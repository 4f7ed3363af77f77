// The real file layer on real files: the codes Linux gives, a full disk, huge inputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "failure.h"
#include "recording_host.h"
#include "scanner.h"
#include "temp_folder.h"

namespace {

using testing_support::readFile;
using testing_support::RecordingHost;
using testing_support::TempFolder;
using testing_support::writeFile;

const std::string kStream = std::string("\x89PNG") + "\r\n\x1a\n-body-" + "END\xae" + "B`\x82";

// Runs the real scanner; returns the failure's text, or "" when the run completes.
std::string runReal(const std::string& input, const std::string& folder,
                    std::int64_t* count = nullptr) {
  std::vector<std::string> log;
  RecordingHost host(log);
  try {
    const auto found = extract::scan(extract::posixFileLayer(), input, folder, host);
    if (count) *count = found;
  } catch (const extract::Failure& failure) {
    return failure.text();
  }
  return "";
}

TEST(PosixFileLayer, InputsThatCannotBeOpened) {
  TempFolder temp;
  writeFile(temp.file("plain"), "x");
  EXPECT_EQ(runReal(temp.file("missing.bin"), temp.path()), "File not found");
  EXPECT_EQ(runReal(temp.file("no-folder/missing.bin"), temp.path()), "Invalid filename");
  EXPECT_EQ(runReal(temp.file("plain/missing.bin"), temp.path()), "Invalid filename");
  EXPECT_EQ(runReal(temp.path(), temp.path()), "File access denied");
}

TEST(PosixFileLayer, ReadOnlyInputIsScanned) {
  TempFolder temp;
  const std::string input = temp.file("archive.bin");
  writeFile(input, "lead" + kStream + "trail");
  ASSERT_EQ(::chmod(input.c_str(), 0444), 0);
  std::int64_t count = 0;
  EXPECT_EQ(runReal(input, temp.path(), &count), "");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(readFile(temp.file("000001.png")), kStream);
}

TEST(PosixFileLayer, MissingOutputFolderIsAnInvalidFilename) {
  TempFolder temp;
  writeFile(temp.file("archive.bin"), kStream);
  EXPECT_EQ(runReal(temp.file("archive.bin"), temp.file("gone")), "Invalid filename");
}

// /dev/full refuses every write with ENOSPC, as a full disk does.
TEST(PosixFileLayer, FullDeviceShowsTheSystemCode) {
  struct stat device;
  if (::stat("/dev/full", &device) != 0 || !S_ISCHR(device.st_mode)) {
    GTEST_SKIP() << "this machine has no /dev/full";
  }
  TempFolder temp;
  writeFile(temp.file("archive.bin"), kStream + kStream);
  ASSERT_EQ(::symlink("/dev/full", temp.file("000002.png").c_str()), 0);
  EXPECT_EQ(runReal(temp.file("archive.bin"), temp.path()), "I/O error 28");
  EXPECT_EQ(readFile(temp.file("000001.png")), kStream);
}

// A real small file system that fills up, where this machine lets a test mount one.
TEST(PosixFileLayer, FullTmpfsShowsTheSystemCode) {
  TempFolder temp;
  const std::string disk = temp.file("disk");
  ::mkdir(disk.c_str(), 0755);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  const std::string big = std::string("\x89PNG") + std::string(200'000, 'z') + "END\xae" + "crc";
  writeFile(temp.file("archive.bin"), kStream + big);
  const std::string text = runReal(temp.file("archive.bin"), disk);
  const std::string first = readFile(disk + "/000001.png");
  ::umount2(disk.c_str(), MNT_DETACH);
  EXPECT_EQ(text, "I/O error 28");
  EXPECT_EQ(first, kStream);
}

// Offsets past 2 GiB and 4 GiB: a sparse input with streams straddling both marks.
TEST(PosixFileLayer, InputsBeyondFourGibibytes) {
  TempFolder temp;
  const std::string input = temp.file("huge.bin");
  const int fd = ::open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::int64_t marks[] = {(1LL << 31) - 5, (1LL << 32) - 2, (1LL << 32) + 12'345};
  for (const auto at : marks) {
    ASSERT_EQ(::pwrite(fd, kStream.data(), kStream.size(), at),
              static_cast<ssize_t>(kStream.size()));
  }
  ASSERT_EQ(::ftruncate(fd, (1LL << 32) + 100'000), 0);
  ::close(fd);
  std::vector<std::string> log;
  RecordingHost host(log);
  const auto count = extract::scan(extract::posixFileLayer(), input, temp.path(), host);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(log.front(), "sizeKnown " + std::to_string((1LL << 32) + 100'000));
  EXPECT_EQ(
      log[log.size() - 2],
      "streamWritten " + std::to_string(marks[2] + static_cast<std::int64_t>(kStream.size()) - 4));
  for (const char* name : {"000001.png", "000002.png", "000003.png"}) {
    EXPECT_EQ(readFile(temp.file(name)), kStream) << name;
  }
}

}  // namespace
