// An in-memory file layer for tests: files are byte vectors, every call is logged, and any
// single call can be made to fail.
//
// The input is read by two threads at once, so the calls on files opened with openRead go
// into a log of their own (`inputCalls`), whose reads may come in either thread's order;
// everything else (the layer's calls, the calls on written files, and what a RecordingHost
// reports) goes into `calls`, which has one order on every run. All calls hold one lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "extract/file_layer.h"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

class FakeFileLayer final : public extract::FileLayer {
 public:
  // Fails the `nth` (0-based) call whose log entry starts with `call` ("open", "size", "id",
  // "read", or "read @OFFSET " for a read from that offset, "folder", "createTemporary",
  // "write", "close", "nameIfFree", "idOf", "nameReplacing", "remove"), in either log. A
  // failing call raises the Failure for `err` on its path. Several failures can be planned;
  // each counts its own calls.
  void failOn(std::string call, int nth, int err) { plans_.push_back({std::move(call), nth, err}); }

  std::unique_ptr<extract::File> openRead(const std::string& path) override;
  // Any folder opens ("folder PATH" in the log); its files are those whose names begin with
  // its path, and it lies on the input named in `folderDevices` for it.
  std::unique_ptr<extract::Folder> openFolder(const std::string& path) override;
  bool isBlockDevice(const std::string& path) override { return devices.count(path) > 0; }
  // What `kinds` says of `path`; else a file of `files` is regular, and a path in `folders`,
  // the current folder, or one that holds a file of `files` is a folder; else missing.
  extract::FileKind kindOf(const std::string& path) override;
  std::string followLinks(const std::string& path) override;
  // "makeFolder PATH": adds the folder to `folders` (false when it was there); a file of that
  // name fails with EEXIST. An open folder's makeFolder logs the same, fails with ENOTDIR for
  // a file or a name in `links`, and opens the folder.
  bool makeFolder(const std::string& path) override;
  // "removeEmptyFolder PATH": drops it from `folders` when no file lies in it.
  bool removeEmptyFolder(const std::string& path) override;
  // "openStream PATH": an existing file (or one `kinds` names) written from its end.
  std::unique_ptr<extract::File> openStream(const std::string& path) override;
  // "standardOutput": writes go into files[kStandardOutput].
  std::unique_ptr<extract::File> standardOutput() override;
  static constexpr const char* kStandardOutput = "(standard output)";
  // What the open folders do, by the whole path. A new file lies under a temporary name
  // (".resource-delver-N.part", N counting from 1) until it is named, so a test sees one that
  // could not be removed.
  std::unique_ptr<extract::NewFile> createTemporary(const std::string& target);
  std::optional<extract::FileId> idOf(const std::string& path);
  // What an open folder's openWritten() does, by the whole path ("openWritten PATH" in
  // `readBackCalls`, as are its file's calls): a name in `links` fails with ELOOP, one that
  // `kinds` makes no regular file, or whose bytes are not `length` long, with
  // "Not a regular file or block device". Safe from any thread, as every call here.
  std::unique_ptr<extract::File> openWritten(const std::string& path, std::int64_t length);

  // Logs `entry` into `log`, then raises the planned failure if this is the call to fail.
  // The caller holds `lock`.
  void called(std::vector<std::string>& log, const std::string& entry, const std::string& path);
  // The id of `path`: a fresh one the first time a file gets that name.
  std::uint64_t idFor(const std::string& path);
  // The whole id of the file that `path` names: its index is that of the spelling `path`,
  // its size and times those of the file.
  extract::FileId fileIdOf(const std::string& path);
  // The name in `files` that `path` leads to: itself, or where names fold case, the one that
  // is `path` in other case.
  std::string stored(const std::string& path) const;
  // Gives the file at `from` the name `to`.
  void move(const std::string& from, const std::string& to);

  std::map<std::string, Bytes> files;
  // Which file each name is; two names with the same id are links to one file.
  std::map<std::string, std::uint64_t> ids;
  // Names that differ only in (ASCII) case are one name, as on a FUSE vfat file system: each
  // spelling still gets its own index, while the size and times are the file's.
  bool foldsCase = false;
  // The names among `files` that are block devices.
  std::set<std::string> devices;
  // For a folder's path, the device (a name in `devices`) whose file system holds it.
  std::map<std::string, std::string> folderDevices;
  // Kinds of names other than plain files and folders (a FIFO, a terminal), by path.
  std::map<std::string, extract::FileKind> kinds;
  // Folders known to be there (without a trailing separator); others are there when a file
  // lies in them.
  std::set<std::string> folders;
  // Links: the path each leads to (followLinks).
  std::map<std::string, std::string> links;
  // The id a folder (without a trailing separator) gives as idOf("."); others have none.
  std::map<std::string, extract::FileId> folderIds;
  std::vector<std::string> calls;
  std::vector<std::string> inputCalls;
  // The calls that read back what a run wrote (openWritten), from whichever thread.
  std::vector<std::string> readBackCalls;
  int filesOpen = 0;
  std::recursive_mutex lock;

 private:
  struct Plan {
    std::string call;
    int nth;
    int err;
  };
  std::vector<Plan> plans_;
  int temporaries_ = 0;
  std::uint64_t nextId_ = 1;
};

}  // namespace testing_support
