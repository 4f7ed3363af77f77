// The system's file layer on real files, the same on every system: the codes for inputs and
// folders that are not there, read-only and shared inputs, names outside ASCII, the input
// under an output name, and offsets and streams far past 32 bits.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "extract/failure.h"
#include "extract/scanner.h"
#include "real_run.h"
#include "recording_host.h"
#include "temp_folder.h"

namespace {

using testing_support::fsPath;
using testing_support::kStream;
using testing_support::readFile;
using testing_support::RecordingHost;
using testing_support::runReal;
using testing_support::TempFolder;
using testing_support::writeFile;
using testing_support::writeSparseFile;

TEST(SystemFileLayer, InputsThatCannotBeOpened) {
  TempFolder temp;
  writeFile(temp.file("plain"), "x");
  EXPECT_EQ(runReal(temp.file("missing.bin"), temp.path()), "File not found");
  EXPECT_EQ(runReal(temp.file("no-folder/missing.bin"), temp.path()), "Invalid filename");
  EXPECT_EQ(runReal(temp.file("plain/missing.bin"), temp.path()), "Invalid filename");
  EXPECT_EQ(runReal(temp.path(), temp.path()), "File access denied");
}

// A written file is read back by its name in the open folder, and only as it was written:
// of exactly its length, a regular file, not through a link. What is refused raises the
// Failure of the open; the folder's path moved since it was opened does not matter.
TEST(SystemFileLayer, WrittenFileOpensOnlyAsWritten) {
  TempFolder temp;
  const std::string out = temp.file("out");
  std::filesystem::create_directory(fsPath(out));
  writeFile(out + "/000001.png", "written");
  std::filesystem::create_directory(fsPath(out + "/000002.png"));
#ifndef _WIN32
  // The C++ library makes no links under Wine, nor FIFOs: the other cases stand for Windows,
  // where files are opened by the folder's path.
  std::filesystem::create_symlink("000001.png", fsPath(out + "/000003.png"));
  ASSERT_EQ(::mkfifo((out + "/000005.png").c_str(), 0600), 0);
#endif
  const auto folder = extract::systemFileLayer().openFolder(out);
#ifndef _WIN32
  std::filesystem::rename(fsPath(out), fsPath(temp.file("moved")));
#endif
  const auto written = folder->openWritten("000001.png", 7);
  char bytes[8] = {};
  ASSERT_EQ(written->readAt(0, bytes, sizeof bytes), 7u);
  EXPECT_STREQ(bytes, "written");
  const struct {
    const char* what;
    const char* name;
    std::int64_t length;
  } refused[] = {
      {"a byte longer than written", "000001.png", 6},
      {"a byte shorter than written", "000001.png", 8},
      {"a folder", "000002.png", 0},
#ifndef _WIN32
      {"a link to the file written", "000003.png", 7},
      {"a FIFO, without waiting for a writer", "000005.png", 0},
#endif
      {"missing", "000004.png", 0},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    try {
      folder->openWritten(c.name, c.length);
      ADD_FAILURE() << "opened";
    } catch (const extract::Failure& failure) {
      EXPECT_EQ(failure.path(), out + "/" + c.name);
    }
  }
}

TEST(SystemFileLayer, ReadOnlyInputIsScanned) {
  TempFolder temp;
  const std::string input = temp.file("archive.bin");
  writeFile(input, "lead" + kStream + "trail");
  std::filesystem::permissions(fsPath(input), std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::group_read |
                                                  std::filesystem::perms::others_read);
  std::int64_t count = 0;
  EXPECT_EQ(runReal(input, temp.path(), &count), "");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(readFile(temp.file("000001.png")), kStream);
}

// Another program writing the input at the same time does not keep a run from reading it.
TEST(SystemFileLayer, InputOpenForWritingElsewhereIsScanned) {
  TempFolder temp;
  const std::string input = temp.file("archive.bin");
  std::ofstream writer(fsPath(input), std::ios::binary);
  writer << "lead" << kStream << "trail" << std::flush;
  std::int64_t count = 0;
  EXPECT_EQ(runReal(input, temp.path(), &count), "");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(readFile(temp.file("000001.png")), kStream);
}

// Paths are UTF-8 throughout, whatever the system's own encoding of names.
TEST(SystemFileLayer, NamesOutsideAscii) {
  TempFolder temp;
  const std::string folder = temp.file("Bilder \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x9c\x93 \xe5\x9b\xbe");
  std::filesystem::create_directory(fsPath(folder));
  const std::string input = folder + "/Sp\xc3\xa9l \xf0\x9f\x8e\xae.dat";
  writeFile(input, "lead" + kStream + "trail");
  std::int64_t count = 0;
  EXPECT_EQ(runReal(input, extract::folderOf(input), &count), "");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(readFile(folder + "/000001.png"), kStream);
  EXPECT_EQ(runReal(folder + "/fehlt \xc3\xa4.dat", folder), "File not found");
}

TEST(SystemFileLayer, MissingOutputFolderIsAnInvalidFilename) {
  TempFolder temp;
  writeFile(temp.file("archive.bin"), kStream);
  EXPECT_EQ(runReal(temp.file("archive.bin"), temp.file("gone")), "Invalid filename");
}

// The input itself under an output name, as a file of that name or as a second link to it:
// the run fails before that name changes, and the input stays byte for byte.
TEST(SystemFileLayer, InputUnderAnOutputNameIsNeverWritten) {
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
  std::filesystem::remove(fsPath(temp.file("000001.png")));
  std::filesystem::create_hard_link(fsPath(temp.file("archive.bin")),
                                    fsPath(temp.file("000002.png")));
  EXPECT_EQ(runReal(temp.file("archive.bin"), temp.path()), "Output would replace the input file");
  EXPECT_EQ(readFile(temp.file("archive.bin")), input);
  EXPECT_EQ(readFile(temp.file("000001.png")), kStream);
}

#ifndef _WIN32
// The most memory the process has held in RAM so far, in bytes.
std::int64_t peakResident() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}
#endif

// A new file that notes the names in its folder at its first write.
struct WatchedFile final : extract::NewFile {
  WatchedFile(std::unique_ptr<extract::NewFile> file, std::string folder,
              std::vector<std::string>& seen)
      : file(std::move(file)), folder(std::move(folder)), seen(seen) {}
  std::int64_t size() override { return file->size(); }
  std::size_t readAt(std::int64_t offset, void* buffer, std::size_t count) override {
    return file->readAt(offset, buffer, count);
  }
  void write(const void* buffer, std::size_t count) override {
    if (seen.empty()) {
      for (const auto& entry : std::filesystem::directory_iterator(fsPath(folder))) {
        seen.push_back(testing_support::utf8Of(entry.path().filename()));
      }
    }
    file->write(buffer, count);
  }
  void close() override { file->close(); }
  extract::FileId id() override { return file->id(); }
  bool nameIfFree() override { return file->nameIfFree(); }
  void nameReplacing() override { file->nameReplacing(); }
  void retarget(const std::string& name) override { file->retarget(name); }

  std::unique_ptr<extract::NewFile> file;
  std::string folder;
  std::vector<std::string>& seen;
};

// The system layer, noting the names in a new file's folder at its first write.
class WatchedFileLayer final : public extract::FileLayer {
 public:
  std::unique_ptr<extract::File> openRead(const std::string& path) override {
    return system().openRead(path);
  }
  std::unique_ptr<extract::Folder> openFolder(const std::string& path) override {
    struct WatchedFolder final : extract::Folder {
      WatchedFolder(std::unique_ptr<extract::Folder> folder, std::string path,
                    std::vector<std::string>& seen)
          : folder(std::move(folder)), path(std::move(path)), seen(seen) {}
      std::unique_ptr<extract::NewFile> createTemporary(const std::string& name) override {
        return std::make_unique<WatchedFile>(folder->createTemporary(name), path, seen);
      }
      std::optional<extract::FileId> idOf(const std::string& name) override {
        return folder->idOf(name);
      }
      bool liesOn(extract::File& input) override { return folder->liesOn(input); }
      std::unique_ptr<extract::File> openWritten(const std::string& name,
                                                 std::int64_t length) override {
        return folder->openWritten(name, length);
      }

      std::unique_ptr<extract::Folder> folder;
      std::string path;
      std::vector<std::string>& seen;
    };
    return std::make_unique<WatchedFolder>(system().openFolder(path), path, seen);
  }
  bool isBlockDevice(const std::string& path) override { return system().isBlockDevice(path); }

  std::vector<std::string> seen;  // the folder's names

 private:
  static extract::FileLayer& system() { return extract::systemFileLayer(); }
};

// While a stream is written, no output name leads to its file: the file has no name at all,
// or (on systems and file systems without unnamed files, and in the build that forces names)
// one ".resource-delver-XXXXXX.part" beside the outputs. None is left once the run is done.
TEST(SystemFileLayer, FileBeingWrittenHasNoOutputName) {
  TempFolder temp;
  writeFile(temp.file("archive.bin"), "lead" + kStream + "trail");
  WatchedFileLayer files;
  std::vector<std::string> log;
  RecordingHost host(log);
  EXPECT_EQ(extract::scan(files, temp.file("archive.bin"), temp.path(), host), 1);
  std::vector<std::string> others;
  for (const std::string& name : files.seen) {
    if (name != "archive.bin") others.push_back(name);
  }
  EXPECT_EQ(others.size() + 1, files.seen.size()) << "the input was not there";
#if defined(RD_FORCE_NAMED_TEMPORARIES) || defined(_WIN32)
  ASSERT_EQ(others.size(), 1u);
#endif
  for (const std::string& name : others) {
    EXPECT_EQ(name.size(), std::string(".resource-delver-XXXXXX.part").size()) << name;
    EXPECT_EQ(name.rfind(".resource-delver-", 0), 0u) << name;
    EXPECT_TRUE(name.ends_with(".part")) << name;
  }
  std::vector<std::string> after;
  for (const auto& entry : std::filesystem::directory_iterator(fsPath(temp.path()))) {
    after.push_back(testing_support::utf8Of(entry.path().filename()));
  }
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, (std::vector<std::string>{"000001.png", "archive.bin"}));
  EXPECT_EQ(readFile(temp.file("000001.png")), kStream);
}

// One stream of 300 MiB, in a sparse input: the file is the same bytes, and (where the
// system tells the process's peak memory) the run holds about its window and one piece, far
// less than the stream.
TEST(SystemFileLayer, StreamFarLongerThanTheWindow) {
  TempFolder temp;
  const std::string input = temp.file("long.bin");
  constexpr std::int64_t kLength = 300LL << 20;
  const std::string head = "\x89PNG head";
  const std::string tail =
      "tail END\xae"
      "crc";
  writeSparseFile(input, kLength + 1000,
                  {{100, head}, {100 + kLength - static_cast<std::int64_t>(tail.size()), tail}});
#ifndef _WIN32
  const std::int64_t before = peakResident();
#endif
  std::int64_t count = 0;
  EXPECT_EQ(runReal(input, temp.path(), &count), "");
  EXPECT_EQ(count, 1);
#ifndef _WIN32
  // Room for the reader's thread and the allocator's own bookkeeping beside the blocks.
  constexpr std::int64_t kSlack = 32 << 20;
  EXPECT_LE(
      peakResident() - before,
      static_cast<std::int64_t>(extract::ScanSizes{}.window + extract::ScanSizes{}.piece) + kSlack);
#endif
  std::ifstream whole(fsPath(input), std::ios::binary);
  std::ifstream copy(fsPath(temp.file("000001.png")), std::ios::binary);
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
TEST(SystemFileLayer, InputsBeyondFourGibibytes) {
  TempFolder temp;
  const std::string input = temp.file("huge.bin");
  const std::int64_t marks[] = {(1LL << 31) - 5, (1LL << 32) - 2, (1LL << 32) + 12'345};
  writeSparseFile(input, (1LL << 32) + 100'000,
                  {{marks[0], kStream}, {marks[1], kStream}, {marks[2], kStream}});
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
