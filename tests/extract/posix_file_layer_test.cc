// The real file layer on real files: the codes Linux gives, links and names that must not
// be written through, devices, a full disk, huge inputs and huge streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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
    const auto found = extract::scan(extract::systemFileLayer(), input, folder, host);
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

// The input itself under an output name, as a file of that name or as a second link to it:
// the run fails before that name changes, and the input stays byte for byte.
TEST(PosixFileLayer, InputUnderAnOutputNameIsNeverWritten) {
  TempFolder temp;
  const std::string input = kStream + "more data behind the image" + kStream;
  writeFile(temp.file("000001.png"), input);
  std::vector<std::string> log;
  RecordingHost host(log);
  try {
    extract::scan(extract::systemFileLayer(), temp.file("000001.png"), temp.path(), host);
    ADD_FAILURE() << "the run went on";
  } catch (const extract::Failure& failure) {
    EXPECT_EQ(failure.text(), "Output would replace the input file");
    EXPECT_EQ(failure.path(), temp.file("000001.png"));
  }
  EXPECT_EQ(readFile(temp.file("000001.png")), input);

  writeFile(temp.file("archive.bin"), input);
  ASSERT_EQ(::unlink(temp.file("000001.png").c_str()), 0);
  ASSERT_EQ(::link(temp.file("archive.bin").c_str(), temp.file("000002.png").c_str()), 0);
  EXPECT_EQ(runReal(temp.file("archive.bin"), temp.path()), "Output would replace the input file");
  EXPECT_EQ(readFile(temp.file("archive.bin")), input);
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

// The system layer with a note of the most memory held at once.
class MeasuredFileLayer final : public extract::FileLayer {
 public:
  std::unique_ptr<extract::File> openRead(const std::string& path) override {
    return system().openRead(path);
  }
  std::unique_ptr<extract::NewFile> createTemporary(const std::string& target) override {
    return system().createTemporary(target);
  }
  std::optional<extract::FileId> idOf(const std::string& path) override {
    return system().idOf(path);
  }
  void* allocate(std::size_t count) override {
    void* block = system().allocate(count);
    sizes[block] = count;
    held += count;
    mostHeld = std::max(mostHeld, held);
    return block;
  }
  void release(void* block) override {
    held -= sizes[block];
    sizes.erase(block);
    system().release(block);
  }

  std::size_t held = 0;
  std::size_t mostHeld = 0;

 private:
  static extract::FileLayer& system() { return extract::systemFileLayer(); }
  std::map<void*, std::size_t> sizes;
};

// One stream of 300 MiB, in a sparse input: the file is the same bytes, and the run holds
// no more than its window and one piece.
TEST(PosixFileLayer, StreamFarLongerThanTheWindow) {
  TempFolder temp;
  const std::string input = temp.file("long.bin");
  constexpr std::int64_t kLength = 300LL << 20;
  const int fd = ::open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string head = "\x89PNG head", tail =
                                               "tail END\xae"
                                               "crc";
  ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 100), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), 100 + kLength - tail.size()),
            static_cast<ssize_t>(tail.size()));
  ASSERT_EQ(::ftruncate(fd, kLength + 1000), 0);
  ::close(fd);
  MeasuredFileLayer files;
  std::vector<std::string> log;
  RecordingHost host(log);
  EXPECT_EQ(extract::scan(files, input, temp.path(), host), 1);
  EXPECT_LE(files.mostHeld, extract::ScanSizes{}.window + extract::ScanSizes{}.piece);
  EXPECT_EQ(files.held, 0u);
  std::ifstream whole(input, std::ios::binary), copy(temp.file("000001.png"), std::ios::binary);
  whole.seekg(100);
  std::vector<char> a(1 << 20), b(1 << 20);
  std::int64_t compared = 0;
  while (copy.read(b.data(), b.size()) || copy.gcount() > 0) {
    const auto got = copy.gcount();
    whole.read(a.data(), got);
    ASSERT_EQ(std::memcmp(a.data(), b.data(), got), 0) << "at " << compared;
    compared += got;
  }
  EXPECT_EQ(compared, kLength);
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
  const auto count = extract::scan(extract::systemFileLayer(), input, temp.path(), host);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(log.front(), "sizeKnown " + std::to_string((1LL << 32) + 100'000));
  const auto lastWritten = std::find_if(log.rbegin(), log.rend(), [](const std::string& entry) {
    return entry.rfind("streamWritten", 0) == 0;
  });
  ASSERT_NE(lastWritten, log.rend());
  EXPECT_EQ(
      *lastWritten,
      "streamWritten " + std::to_string(marks[2] + static_cast<std::int64_t>(kStream.size()) - 4));
  for (const char* name : {"000001.png", "000002.png", "000003.png"}) {
    EXPECT_EQ(readFile(temp.file(name)), kStream) << name;
  }
}

}  // namespace
