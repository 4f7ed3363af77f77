// The POSIX file layer on what only POSIX systems have: links that must not be written
// through, the umask, pipes and devices, and a full disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "extract/failure.h"
#include "extract/naming.h"
#include "extract/scanner.h"
#include "real_run.h"
#include "recording_host.h"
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

// A folder under an output name stays a folder, with what it holds, and the run fails as a
// rename onto a folder does; no temporary file is left beside it.
TEST(PosixFileLayer, FolderUnderAnOutputNameStays) {
  TempFolder temp;
  writeFile(temp.file("archive.bin"), "lead" + kStream + "trail");
  ASSERT_EQ(::mkdir(temp.file("000001.png").c_str(), 0755), 0);
  writeFile(temp.file("000001.png/inside"), "kept");
  EXPECT_EQ(runReal(temp.file("archive.bin"), temp.path()), "File access denied");
  struct stat st;
  ASSERT_EQ(::lstat(temp.file("000001.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(readFile(temp.file("000001.png/inside")), "kept");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"000001.png", "archive.bin"}));
}

// A second link to an older file under an output name keeps the older file; the name takes
// the new one.
TEST(PosixFileLayer, HardLinkUnderAnOutputNameKeepsItsOtherName) {
  TempFolder temp;
  writeFile(temp.file("archive.bin"), "lead" + kStream + "trail");
  writeFile(temp.file("mine.txt"), "the user's own file");
  ASSERT_EQ(::link(temp.file("mine.txt").c_str(), temp.file("000001.png").c_str()), 0);
  EXPECT_EQ(runReal(temp.file("archive.bin"), temp.path()), "");
  EXPECT_EQ(readFile(temp.file("mine.txt")), "the user's own file");
  EXPECT_EQ(readFile(temp.file("000001.png")), kStream);
}

// A host that, once the stream numbered `armedAfter` is written, has the system kill the
// process as it next enters the call `syscall` (a seccomp filter), so that a kill lands on
// each step of a replace. Where the filter cannot be set (an emulator), the process ends
// with status 3.
class KillingHost final : public extract::ScanHost {
 public:
  KillingHost(long syscall, std::int64_t armedAfter) : syscall_(syscall), armedAfter_(armedAfter) {}
  void sizeKnown(std::int64_t) override {}
  void countReset() override {}
  void streamFound(std::int64_t) override {}
  void streamWritten(std::int64_t) override {
    if (++written_ == armedAfter_) arm();
  }
  void finished(std::int64_t) override {}

  void arm() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(syscall_), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      ::_exit(3);
    }
  }

 private:
  long syscall_;
  std::int64_t armedAfter_;
  std::int64_t written_ = 0;
};

// Runs killed (SIGKILL) while they replace older files under every name, at moments spread
// over their length, and killed on entering each call of a replace: afterwards each name
// holds one file whole, the older one or a new one, and at most one temporary file is left,
// holding one of them whole. For the spread kills a child runs three inputs one after the
// other into the folder, over and over, and the parent kills it after a delay drawn from the
// length of a run.
TEST(PosixFileLayer, KillDuringReplacesLeavesEachNameWhole) {
  TempFolder temp;
  constexpr int kStreams = 24;
  const auto streamOf = [](char fill, int number) {
    return std::string("\x89PNG") + std::string(40'000 + number * 997, fill) + "END\xae" + "crc";
  };
  // Every whole file a name may hold, by its name, and all of them.
  std::map<std::string, std::set<std::string>> allowed;
  std::set<std::string> every;
  const std::string fills = "abc";
  for (const char fill : fills) {
    std::string input;
    for (int i = 1; i <= kStreams; ++i) {
      const std::string stream = streamOf(fill, i);
      input += stream + "between";
      allowed[extract::nameFor({}, i)].insert(stream);
      every.insert(stream);
    }
    writeFile(temp.file(std::string("input-") + fill + ".bin"), input);
  }
  const std::string out = temp.file("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  // Checks the folder after a kill and removes the temporary file left; returns how many
  // were left.
  const auto check = [&](const std::string& kill) {
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      const std::string bytes = readFile(out + "/" + name);
      if (allowed.count(name) != 0) {
        EXPECT_EQ(allowed[name].count(bytes), 1u) << name << " after " << kill;
        continue;
      }
      others.push_back(name);
      EXPECT_EQ(name.rfind(".resource-delver-", 0), 0u) << name;
#if defined(RD_FORCE_NAMED_TEMPORARIES)
      // A file still being written has a temporary name in this build: a part of one.
      const bool whole = std::any_of(every.begin(), every.end(), [&](const std::string& s) {
        return s.compare(0, bytes.size(), bytes) == 0;
      });
#else
      const bool whole = every.count(bytes) == 1;
#endif
      EXPECT_TRUE(whole) << name << " after " << kill;
      ::unlink((out + "/" + name).c_str());
    }
    EXPECT_LE(others.size(), 1u) << "after " << kill;
    for (int i = 1; i <= kStreams; ++i) {
      EXPECT_TRUE(std::filesystem::exists(out + "/" + extract::nameFor({}, i))) << i;
    }
    return static_cast<int>(others.size());
  };
  // The older files: one run of the first input, then the time one run of the next takes.
  ASSERT_EQ(runReal(temp.file("input-a.bin"), out), "");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(runReal(temp.file("input-b.bin"), out), "");
  const auto runLength = std::chrono::steady_clock::now() - started;

  // On entering the call that links the new file in, the swap (or rename) of the names, and
  // the removal of the older file, during the replace of the first, the fifth and the last
  // stream.
  const std::pair<const char*, long> calls[] = {
      {"linkat", SYS_linkat}, {"renameat2", SYS_renameat2}, {"unlinkat", SYS_unlinkat}};
  for (const auto& [call, number] : calls) {
    for (const int after : {0, 4, kStreams - 1}) {
      const std::string kill = std::string(call) + " after stream " + std::to_string(after);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        KillingHost host(number, after);
        if (after == 0) host.arm();
        try {
          extract::scan(extract::systemFileLayer(), temp.file("input-c.bin"), out, host);
        } catch (const extract::Failure&) {
          ::_exit(1);
        }
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
        GTEST_SKIP() << "no seccomp filter here to kill a process on a call";
      }
      // A build whose files are named from the start links none.
      ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
          << kill << ": " << status;
      // Killed between its steps, a replace leaves its temporary file.
      const int left = check(kill);
      if (std::string(call) != "linkat") {
        EXPECT_EQ(left, 1) << kill;
      }
      // The next run starts over older files again.
      ASSERT_EQ(runReal(temp.file("input-a.bin"), out), "");
    }
  }

  std::mt19937 random(20261217);
  std::uniform_int_distribution<std::int64_t> delay(
      0, std::chrono::duration_cast<std::chrono::microseconds>(runLength).count() * 3);
  for (int kill = 0; kill < 30; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int run = 0;; ++run) {
        const std::string input = temp.file(std::string("input-") + fills[run % 3] + ".bin");
        if (!runReal(input, out).empty()) ::_exit(1);
      }
    }
    ::usleep(static_cast<useconds_t>(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed: " << status;
    check("kill " + std::to_string(kill));
  }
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

// Pipes, sockets and character devices are refused at once, without waiting for a writer.
TEST(PosixFileLayer, OnlyFilesAndBlockDevicesAreScanned) {
  TempFolder temp;
  ASSERT_EQ(::mkfifo(temp.file("pipe").c_str(), 0600), 0);
  EXPECT_EQ(runReal(temp.file("pipe"), temp.path()), "Not a regular file or block device");
  EXPECT_EQ(runReal("/dev/null", temp.path()), "Not a regular file or block device");
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = temp.file("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(runReal(socketPath, temp.path()), "Not a regular file or block device");
  ::close(server);
}

// A pipe is refused without being opened: a writer blocked on opening it stays blocked, and
// what it writes reaches the reader that comes later.
TEST(PosixFileLayer, RefusedPipeKeepsItsWritersData) {
  TempFolder temp;
  const std::string pipe = temp.file("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = ::open(pipe.c_str(), O_WRONLY);  // blocks until a reader opens the pipe
    const bool whole = fd >= 0 && ::write(fd, "kept", 4) == 4;
    ::_exit(whole ? 0 : 1);
  }
  // Give the writer the time to block in its open; the test holds either way.
  ::usleep(100'000);
  EXPECT_EQ(runReal(pipe, temp.path()), "Not a regular file or block device");
  ::usleep(100'000);
  const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  pollfd ready{fd, POLLIN, 0};
  std::string got;
  char buffer[16];
  while (::poll(&ready, 1, 5000) > 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_EQ(got, "kept");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A host that swaps the output folder for a link to another folder once the first file is
// written (renameat2 with RENAME_EXCHANGE), as a hostile program could.
class SwappingHost final : public extract::ScanHost {
 public:
  SwappingHost(std::string folder, std::string link) : folder_(folder), link_(link) {}
  void sizeKnown(std::int64_t) override {}
  void countReset() override {}
  void streamFound(std::int64_t) override {}
  void streamWritten(std::int64_t) override {
    if (swapped_) return;
    swapped_ =
        ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0;
  }
  void finished(std::int64_t) override {}
  bool swapped_ = false;

 private:
  std::string folder_;
  std::string link_;
};

// Every file goes into the folder opened at the start, whatever its path comes to name.
TEST(PosixFileLayer, FolderSwappedDuringARunKeepsItsFiles) {
  TempFolder temp;
  std::string input;
  for (int i = 0; i < 5; ++i) input += kStream + "between";
  writeFile(temp.file("archive.bin"), input);
  const std::string out = temp.file("out");
  const std::string elsewhere = temp.file("elsewhere");
  ::mkdir(out.c_str(), 0755);
  ::mkdir(elsewhere.c_str(), 0755);
  ASSERT_EQ(::symlink(elsewhere.c_str(), temp.file("link").c_str()), 0);
  SwappingHost host(out, temp.file("link"));
  EXPECT_EQ(extract::scan(extract::systemFileLayer(), temp.file("archive.bin"), out, host), 5);
  if (!host.swapped_) GTEST_SKIP() << "this file system cannot exchange names";
  // The folder once named "out" is named "link" now.
  const auto namesIn = [](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(namesIn(temp.file("link")),
            (std::vector<std::string>{"000001.png", "000002.png", "000003.png", "000004.png",
                                      "000005.png"}));
  EXPECT_EQ(namesIn(elsewhere), std::vector<std::string>{});
}

// A folder where nothing can be created reads as the system's code means, never as a file
// that is not there: /proc gives ENOENT for a new name in it, which is a path not found.
TEST(PosixFileLayer, FolderWhereNothingCanBeCreated) {
  TempFolder temp;
  writeFile(temp.file("archive.bin"), kStream);
  if (::access("/proc/self", F_OK) != 0) GTEST_SKIP() << "no /proc here";
  EXPECT_EQ(runReal(temp.file("archive.bin"), "/proc"), "Invalid filename");
}

// An output folder removed while the run holds it open is a folder that is missing, on file
// systems that refuse a new file in it with EPERM (ext4) as on those that say ENOENT: never
// "File access denied", as no permission was refused.
TEST(PosixFileLayer, RemovedOutputFolderIsAMissingFolder) {
  TempFolder temp;
  const std::string out = temp.file("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  const auto folder = extract::systemFileLayer().openFolder(out);
  ASSERT_EQ(::rmdir(out.c_str()), 0);
  try {
    // Where the file system makes the unnamed file (tmpfs), naming it fails.
    const auto file = folder->createTemporary("000001.png");
    file->write("x", 1);
    file->nameIfFree();
    ADD_FAILURE() << "a file was named in a removed folder";
  } catch (const extract::Failure& failure) {
    EXPECT_EQ(failure.text(), "Invalid filename");
    EXPECT_EQ(failure.systemCode(), ENOENT);
    EXPECT_EQ(failure.path(), out + "/000001.png");
  }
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

// A disk image on a loop device holding a mounted file system, where this machine lets a
// test set one up: an output folder in that file system is refused before anything is
// written, since the run would read its own outputs.
TEST(PosixFileLayer, OutputFolderOnTheScannedDeviceIsRefused) {
  TempFolder temp;
  const std::string image = temp.file("disk.img");
  writeFile(image, "");
  std::filesystem::resize_file(image, 8 << 20);
  const std::string attach = "mkfs.ext4 -q -F " + image + " > /dev/null 2>&1 && " +
                             "losetup --find --show " + image + " > " + temp.file("device") +
                             " 2> /dev/null";
  if (std::system(attach.c_str()) != 0) GTEST_SKIP() << "cannot set up a loop device here";
  std::string device = readFile(temp.file("device"));
  device.erase(device.find_last_not_of('\n') + 1);
  const std::string mounted = temp.file("mounted");
  ::mkdir(mounted.c_str(), 0755);
  if (::mount(device.c_str(), mounted.c_str(), "ext4", 0, nullptr) != 0) {
    std::system(("losetup -d " + device).c_str());
    GTEST_SKIP() << "cannot mount the loop device here";
  }
  const std::string out = mounted + "/out";
  ::mkdir(out.c_str(), 0755);
  // A stream inside the file system, which the scan of the device would find.
  writeFile(mounted + "/inside.bin", kStream);
  ::sync();
  std::vector<std::string> log;
  RecordingHost host(log);
  std::string text;
  std::string path;
  try {
    extract::scan(extract::systemFileLayer(), device, out, host);
  } catch (const extract::Failure& failure) {
    text = failure.text();
    path = failure.path();
  }
  const bool empty = std::filesystem::is_empty(out);
  // Elsewhere the same device scans.
  const std::string beside = temp.file("beside");
  ::mkdir(beside.c_str(), 0755);
  std::int64_t count = 0;
  const std::string besideText = runReal(device, beside, &count);
  ::umount2(mounted.c_str(), MNT_DETACH);
  std::system(("losetup -d " + device).c_str());
  EXPECT_EQ(text, "Output folder is on the device being scanned");
  EXPECT_EQ(path, out);
  EXPECT_TRUE(empty);
  EXPECT_EQ(log, std::vector<std::string>{});
  EXPECT_EQ(besideText, "");
  EXPECT_GE(count, 1);
}

// The system layer tells a block device from anything else by its kind alone.
TEST(PosixFileLayer, BlockDevicesAreKnownByName) {
  TempFolder temp;
  writeFile(temp.file("plain"), "x");
  auto& files = extract::systemFileLayer();
  EXPECT_FALSE(files.isBlockDevice(temp.file("plain")));
  EXPECT_FALSE(files.isBlockDevice(temp.file("missing")));
  EXPECT_FALSE(files.isBlockDevice("/dev/null"));
  EXPECT_FALSE(files.isBlockDevice(temp.path()));
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    std::error_code error;
    if (entry.is_block_file(error)) {
      EXPECT_TRUE(files.isBlockDevice(entry.path().string())) << entry.path();
      break;
    }
  }
}

// When the system has no room for a reading thread, the run fails with "Out of memory" on
// the input, as for any memory it lacks: with room for none of them, and with room for the
// first of three (which ends before the failure goes on). Run in a child whose address space
// is held to just over what it uses and the stacks that fit, so the next thread's stack
// cannot be mapped while the run's small blocks can.
TEST(PosixFileLayer, NoRoomForTheReadingThreadIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
  GTEST_SKIP() << "needs glibc's default thread attributes, and no address sanitizer";
#else
  TempFolder temp;
  writeFile(temp.file("archive.bin"), kStream);
  constexpr std::size_t kStack = 256 << 20;
  for (const std::size_t fit : {0, 1}) {
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::vector<std::string> log;
      log.reserve(64);
      RecordingHost host(log);
      std::string said = "no failure";
      long pages = 0;
      if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
      }
      const rlimit limit{static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) +
                                             fit * (kStack + (1 << 20)) + (2 << 20)),
                         RLIM_INFINITY};
      // Threads get stacks larger than any the process keeps from threads that ended, so a
      // new one must be mapped.
      pthread_attr_t attributes;
      pthread_attr_init(&attributes);
      pthread_attr_setstacksize(&attributes, kStack);
      pthread_setattr_default_np(&attributes);
      // An emulator may leave the limit to itself: then a large map still succeeds.
      const std::size_t large = fit * kStack + (64 << 20);
      const auto mapsLarge = [large] {
        void* map =
            ::mmap(nullptr, large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return false;
        ::munmap(map, large);
        return true;
      };
      if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0 || mapsLarge()) {
        said = "cannot limit";
      } else {
        try {
          extract::ScanOptions options;
          options.sizes = {64, 64, fit == 0 ? 1u : 3u};
          extract::scan(extract::systemFileLayer(), temp.file("archive.bin"), temp.path(), host,
                        options);
        } catch (const std::exception& error) {
          const auto failure = extract::Failure::fromException(error);
          said = failure.text() + "|" + failure.path();
        }
      }
      const ssize_t ignored = ::write(channel[1], said.data(), said.size());
      (void)ignored;
      ::_exit(0);
    }
    ::close(channel[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    if (said == "cannot limit") GTEST_SKIP() << "cannot limit the address space here";
    EXPECT_EQ(said, "Out of memory|" + temp.file("archive.bin")) << fit << " threads fit";
  }
#endif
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
