// The POSIX file layer on what only POSIX systems have: links that must not be written
// through, the umask, pipes and devices, and a full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "failure.h"
#include "real_run.h"
#include "recording_host.h"
#include "scanner.h"
#include "temp_folder.h"

namespace {

using testing_support::kStream;
using testing_support::readFile;
using testing_support::RecordingHost;
using testing_support::runReal;
using testing_support::TempFolder;
using testing_support::writeFile;

// A link planted under an output name is replaced as a name; what it points at is never
// opened.
TEST(PosixFileLayer, LinkUnderAnOutputNameIsReplacedNotFollowed) {
  TempFolder temp;
  writeFile(temp.file("archive.bin"), "lead" + kStream + "trail");
  writeFile(temp.file("precious.txt"), "the user's own file");
  ASSERT_EQ(::symlink(temp.file("precious.txt").c_str(), temp.file("000001.png").c_str()), 0);
  EXPECT_EQ(runReal(temp.file("archive.bin"), temp.path()), "");
  EXPECT_EQ(readFile(temp.file("precious.txt")), "the user's own file");
  struct stat st;
  ASSERT_EQ(::lstat(temp.file("000001.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile(temp.file("000001.png")), kStream);
}

// New files get the mode a plain create gives: 0666 less the umask.
TEST(PosixFileLayer, NewFilesFollowTheUmask) {
  for (const auto& [mask, mode] : {std::pair{022, 0644}, std::pair{077, 0600}}) {
    TempFolder temp;
    writeFile(temp.file("archive.bin"), kStream);
    const mode_t before = ::umask(mask);
    const std::string text = runReal(temp.file("archive.bin"), temp.path());
    ::umask(before);
    EXPECT_EQ(text, "");
    struct stat st;
    ASSERT_EQ(::stat(temp.file("000001.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(mode)) << std::oct << mask;
  }
}

// Pipes and character devices are refused at once, without waiting for a writer.
TEST(PosixFileLayer, OnlyFilesAndBlockDevicesAreScanned) {
  TempFolder temp;
  ASSERT_EQ(::mkfifo(temp.file("pipe").c_str(), 0600), 0);
  EXPECT_EQ(runReal(temp.file("pipe"), temp.path()), "Not a regular file or block device");
  EXPECT_EQ(runReal("/dev/null", temp.path()), "Not a regular file or block device");
}

// A disk image on a loop device is scanned over the device's whole size, where this machine
// lets a test set one up.
TEST(PosixFileLayer, BlockDeviceIsScannedWhole) {
  TempFolder temp;
  std::string image = std::string(5000, 'd') + kStream + std::string(3000, 'e') + kStream;
  image.resize(64 * 1024, 'f');
  writeFile(temp.file("disk.img"), image);
  const std::string attach = "losetup --find --show " + temp.file("disk.img") + " > " +
                             temp.file("device") + " 2> /dev/null";
  if (std::system(attach.c_str()) != 0) GTEST_SKIP() << "cannot set up a loop device here";
  std::string device = readFile(temp.file("device"));
  device.erase(device.find_last_not_of('\n') + 1);
  const std::string out = temp.file("out");
  ::mkdir(out.c_str(), 0755);
  std::vector<std::string> log;
  RecordingHost host(log);
  std::string text;
  std::int64_t count = 0;
  try {
    count = extract::scan(extract::systemFileLayer(), device, out, host);
  } catch (const extract::Failure& failure) {
    text = failure.text();
  }
  std::system(("losetup -d " + device).c_str());
  EXPECT_EQ(text, "");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(log.front(), "sizeKnown " + std::to_string(image.size()));
  EXPECT_EQ(readFile(out + "/000002.png"), kStream);
}

// A full small file system, where this machine lets a test mount one: the first file is
// whole, the older file under the second name is untouched, and no temporary file is left.
TEST(PosixFileLayer, FullFileSystemKeepsTheOlderFile) {
  TempFolder temp;
  const std::string disk = temp.file("disk");
  ::mkdir(disk.c_str(), 0755);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  writeFile(disk + "/000002.png", "an older image");
  const std::string big = std::string("\x89PNG") + std::string(200'000, 'z') + "END\xae" + "crc";
  writeFile(temp.file("archive.bin"), kStream + big);
  const std::string text = runReal(temp.file("archive.bin"), disk);
  const std::string first = readFile(disk + "/000001.png");
  const std::string older = readFile(disk + "/000002.png");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(disk)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  ::umount2(disk.c_str(), MNT_DETACH);
  EXPECT_EQ(text, "I/O error 28");
  EXPECT_EQ(first, kStream);
  EXPECT_EQ(older, "an older image");
  EXPECT_EQ(names, (std::vector<std::string>{"000001.png", "000002.png"}));
}

}  // namespace
