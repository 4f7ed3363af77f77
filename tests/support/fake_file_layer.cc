/*
 * Keeps a whole file system in memory, so that failures, links, devices and case folding can be
 * played out without a disk. Contents live in the layer's `files` map under their paths; the file
 * and folder objects hold only a path and a reference to the layer, so the layer must outlive
 * them. Logged calls go through `called`, which records them and may throw a planned failure
 * before the work is done. The methods that callers use take the layer's lock, while helpers such
 * as `called`, `stored`, `fileIdOf` and `move` expect it to be held already. New files start under
 * a temporary name and reach their target through `move`.
 */
#include "fake_file_layer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "extract/failure.h"
#include "extract/paths.h"

namespace testing_support {
namespace {

// `path` without its trailing separators ("" stays "").
std::string withoutSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An open file of the layer, with `Base` choosing the interface it serves. It holds no bytes
// itself, and its calls are recorded in the log given by whoever opened it, which keeps reads of
// the input apart from other calls.
template <typename Base>
class FakeFile : public Base {
 public:
  // Writes go after the first `position` bytes.
  FakeFile(FakeFileLayer& layer, std::string path, std::vector<std::string>& log,
           std::size_t position = 0)
      : layer_(layer), path_(std::move(path)), log_(log), position_(position) {
    // No lock is taken here, because the layer's methods that create files already hold it.
    ++layer_.filesOpen;
  }
  ~FakeFile() override {
    std::lock_guard guard(layer_.lock);
    // A file that was closed or named has already been taken off the count.
    if (open_) --layer_.filesOpen;
  }

  std::int64_t size() override {
    std::lock_guard guard(layer_.lock);
    layer_.called(log_, "size", path_);
    return static_cast<std::int64_t>(bytes().size());
  }
  std::size_t readAt(std::int64_t offset, void* buffer, std::size_t count) override {
    std::lock_guard guard(layer_.lock);
    layer_.called(log_, "read @" + std::to_string(offset) + " " + std::to_string(count), path_);
    const Bytes& all = bytes();
    const auto at = static_cast<std::size_t>(offset);
    // The end is tested first because the unsigned subtraction would wrap past it. With 10 bytes
    // stored, reading 4 at offset 8 gives 2, and reading at 10 or beyond gives 0.
    const std::size_t got = at >= all.size() ? 0 : std::min(count, all.size() - at);
    if (got > 0) std::memcpy(buffer, all.data() + at, got);
    return got;
  }
  void write(const void* buffer, std::size_t count) override {
    std::lock_guard guard(layer_.lock);
    layer_.called(log_, "write " + std::to_string(count), path_);
    Bytes& all = bytes();
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    // Grows the file where needed but never cuts it: 4 bytes written at position 3 of a 5-byte
    // file make it 7 long. The resize must come before `begin()` is taken, as it may move the
    // bytes.
    all.resize(std::max(all.size(), position_ + count));
    std::copy(data, data + count, all.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += count;
  }
  void close() override {
    std::lock_guard guard(layer_.lock);
    // The file counts as closed before `called` may throw, so a planned failure of close leaves
    // nothing open and the destructor doesn't count it down again.
    open_ = false;
    --layer_.filesOpen;
    layer_.called(log_, "close " + path_, path_);
  }
  const std::string& path() const { return path_; }
  extract::FileId id() override {
    std::lock_guard guard(layer_.lock);
    layer_.called(log_, "id", path_);
    return layer_.fileIdOf(path_);
  }

 protected:
  // Looked up afresh on each call, since a file may be renamed or replaced between calls. A path
  // with no entry gets an empty one.
  Bytes& bytes() { return layer_.files[layer_.stored(path_)]; }

  FakeFileLayer& layer_;
  std::string path_;
  std::vector<std::string>& log_;
  std::size_t position_ = 0;
  bool open_ = true;
};

// A new file under a temporary name until it is named; its calls are logged with its target.
class FakeNewFile final : public FakeFile<extract::NewFile> {
 public:
  FakeNewFile(FakeFileLayer& layer, std::string temporary, std::string target)
      : FakeFile(layer, std::move(temporary), layer.calls), target_(std::move(target)) {}
  // A file that was never named is removed again. The base destructor takes the lock itself
  // afterwards, once this body has released it.
  ~FakeNewFile() override {
    std::lock_guard guard(layer_.lock);
    if (named_) return;
    // A planned failure of "remove" is thrown before the erasing, and it must be caught here
    // because an exception leaving a destructor ends the program.
    try {
      layer_.called(layer_.calls, "remove " + path_, path_);
      layer_.files.erase(path_);
      layer_.ids.erase(path_);
    } catch (const extract::Failure&) {
      // A file that cannot be removed stays, as on a real disk.
    }
  }

  // The lock is held from the check to the naming, so no other thread can take the name in
  // between. On false the file keeps its temporary name and stays open, ready for `retarget` and
  // another try. With case folding, a name that differs only in case counts as taken.
  bool nameIfFree() override {
    std::lock_guard guard(layer_.lock);
    layer_.called(layer_.calls, "nameIfFree " + target_, target_);
    if (layer_.files.count(layer_.stored(target_)) > 0) return false;
    name();
    return true;
  }
  void nameReplacing() override {
    std::lock_guard guard(layer_.lock);
    layer_.called(layer_.calls, "nameReplacing " + target_, target_);
    name();
  }
  // Changes only the target that a later naming will use; the bytes stay under the temporary name.
  void retarget(const std::string& name) override { target_ = extract::folderOf(target_) + name; }
  void moveInto(extract::Folder& folder, const std::string& name) override;

 private:
  // Naming also closes a file that is still open. Setting `named_` last means the destructor no
  // longer removes it. The caller holds the lock.
  void name() {
    if (open_) {
      open_ = false;
      --layer_.filesOpen;
    }
    layer_.move(path_, target_);
    named_ = true;
  }

  std::string target_;
  bool named_ = false;
};

// An open folder of the fake layer: its files' calls are the layer's, under the whole path.
class FakeFolder final : public extract::Folder {
 public:
  FakeFolder(FakeFileLayer& layer, std::string path) : layer_(layer), path_(std::move(path)) {}

  std::unique_ptr<extract::NewFile> createTemporary(const std::string& name) override {
    return layer_.createTemporary(extract::pathIn(path_, name));
  }
  std::optional<extract::FileId> idOf(const std::string& name) override {
    // A folder's own id comes from `folderIds`, whose keys have no trailing separator. Without an
    // entry there, the lookup goes on like that of any other name.
    if (name == ".") {
      std::lock_guard guard(layer_.lock);
      const auto id = layer_.folderIds.find(withoutSeparator(path_));
      if (id != layer_.folderIds.end()) {
        layer_.called(layer_.calls, "idOf " + extract::pathIn(path_, name), path_);
        return id->second;
      }
    }
    // The guard above has ended by now, as the layer's `idOf` takes the same lock itself.
    return layer_.idOf(extract::pathIn(path_, name));
  }
  std::unique_ptr<extract::File> openWritten(const std::string& name,
                                             std::int64_t length) override {
    return layer_.openWritten(extract::pathIn(path_, name), length);
  }
  // True when `folderDevices` maps this folder's path to the path the input was opened under. The
  // key must be spelled as the folder holds it, with any trailing separator. An input that isn't
  // this layer's own kind of file gives false.
  bool liesOn(extract::File& input) override {
    const auto* file = dynamic_cast<FakeFile<extract::File>*>(&input);
    const auto device = layer_.folderDevices.find(path_);
    return file != nullptr && device != layer_.folderDevices.end() &&
           device->second == file->path();
  }
  // A folder that already exists is simply opened, while a link or a file in its place is refused.
  // The name is stored without a separator, as `kindOf` looks it up, but the returned folder's
  // path ends in one.
  std::unique_ptr<extract::Folder> makeFolder(const std::string& name) override {
    const std::string path = extract::pathIn(path_, name);
    std::lock_guard guard(layer_.lock);
    layer_.called(layer_.calls, "makeFolder " + path, path);
    if (layer_.links.count(path) > 0) throw extract::Failure::fromErrno(ENOTDIR, path);
    if (layer_.files.count(layer_.stored(path)) > 0) {
      throw extract::Failure::fromErrno(ENOTDIR, path);
    }
    layer_.folders.insert(path);
    return std::make_unique<FakeFolder>(layer_, path + "/");
  }
  const std::string& path() const { return path_; }

 private:
  FakeFileLayer& layer_;
  std::string path_;
};

// Defined down here because it needs the complete `FakeFolder`. A folder from another layer makes
// the cast throw `std::bad_cast`.
void FakeNewFile::moveInto(extract::Folder& folder, const std::string& name) {
  target_ = extract::pathIn(dynamic_cast<FakeFolder&>(folder).path(), name);
}

}  // namespace

void FakeFileLayer::called(std::vector<std::string>& log, const std::string& entry,
                           const std::string& path) {
  // Recorded before the plans are checked, so a call that fails still appears in the log.
  log.push_back(entry);
  for (Plan& plan : plans_) {
    // A negative `nth` marks a plan as spent. Calls match by prefix: "open " leaves "openWritten"
    // alone, but "id" would also count "idOf".
    if (plan.nth < 0 || entry.rfind(plan.call, 0) != 0) continue;
    // Counts down the matching calls to let through: with `nth` 2, two pass and the third throws,
    // leaving -1, so each plan fires once.
    if (plan.nth-- > 0) continue;
    // The input's lookup in its folder is what tells a missing file, as in the system layer.
    const bool lookup = entry.rfind("open ", 0) == 0;
    throw extract::Failure::fromErrno(
        plan.err, path,
        lookup ? extract::Failure::Missing::kFile : extract::Failure::Missing::kFolder);
  }
}

// Gives a path its number at first sight and the same one from then on; `nextId_` moves only when
// a number is used.
std::uint64_t FakeFileLayer::idFor(const std::string& path) {
  auto [at, added] = ids.try_emplace(path, nextId_);
  if (added) ++nextId_;
  return at->second;
}

// The spelling under which a file is kept. With `foldsCase`, "a.PNG" finds a stored "a.png", but
// an exact match wins, and only ASCII letters are folded. An unknown path comes back unchanged, so
// a new file gets the spelling asked for.
std::string FakeFileLayer::stored(const std::string& path) const {
  if (!foldsCase || files.count(path) > 0) return path;
  const auto folded = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  for (const auto& [name, bytes] : files) {
    if (folded(name) == folded(path)) return name;
  }
  return path;
}

// Another spelling of a stored file gets its own number but shares the stamps: if "a.png" has 5
// and "A.png" gets 6, both carry stamp 5. Callers check that the file exists, since `files[name]`
// would create it.
extract::FileId FakeFileLayer::fileIdOf(const std::string& path) {
  const std::string name = stored(path);
  // A file's times stand for the file itself: its first name's id serves as both.
  const auto stamp = static_cast<std::int64_t>(idFor(name));
  return {1, idFor(path), static_cast<std::int64_t>(files[name].size()), stamp, stamp};
}

std::unique_ptr<extract::File> FakeFileLayer::openRead(const std::string& path) {
  std::lock_guard guard(lock);
  called(calls, "open " + path, path);
  if (files.count(stored(path)) == 0) {
    throw extract::Failure::fromErrno(ENOENT, path, extract::Failure::Missing::kFile);
  }
  return std::make_unique<FakeFile<extract::File>>(*this, path, inputCalls);
}

// Opens a finished file for reading back, logged in `readBackCalls`. A link is refused even if its
// target exists, and so is a file whose size isn't exactly `length`.
std::unique_ptr<extract::File> FakeFileLayer::openWritten(const std::string& path,
                                                          std::int64_t length) {
  std::lock_guard guard(lock);
  called(readBackCalls, "openWritten " + path, path);
  if (links.count(path) > 0) throw extract::Failure::fromErrno(ELOOP, path);
  const auto kind = kinds.find(path);
  if (kind != kinds.end() && kind->second != extract::FileKind::kRegular) {
    throw extract::Failure::notScannable(path);
  }
  const auto file = files.find(stored(path));
  if (file == files.end()) {
    throw extract::Failure::fromErrno(ENOENT, path, extract::Failure::Missing::kFile);
  }
  if (static_cast<std::int64_t>(file->second.size()) != length) {
    throw extract::Failure::notScannable(path);
  }
  return std::make_unique<FakeFile<extract::File>>(*this, path, readBackCalls);
}

std::unique_ptr<extract::Folder> FakeFileLayer::openFolder(const std::string& path) {
  std::lock_guard guard(lock);
  called(calls, "folder " + path, path);
  return std::make_unique<FakeFolder>(*this, path);
}

std::unique_ptr<extract::NewFile> FakeFileLayer::createTemporary(const std::string& target) {
  std::lock_guard guard(lock);
  called(calls, "createTemporary " + target, target);
  const std::string temporary =
      extract::folderOf(target) + ".resource-delver-" + std::to_string(++temporaries_) + ".part";
  files[temporary].clear();
  // Any id left under this name is dropped, so the new file gets a number no earlier file had.
  ids.erase(temporary);
  idFor(temporary);
  return std::make_unique<FakeNewFile>(*this, temporary, target);
}

// Renames a file, replacing whatever is at `to`. The id travels with the contents, so a file is
// still recognised after naming. The two paths must differ, because `from` is erased at the end.
void FakeFileLayer::move(const std::string& from, const std::string& to) {
  Bytes moved = std::move(files[from]);
  const std::string replaced = stored(to);
  // The replaced file may be stored in another case; without this, both spellings would remain.
  if (replaced != to) {
    files.erase(replaced);
    ids.erase(replaced);
  }
  files[to] = std::move(moved);
  files.erase(from);
  ids[to] = ids[from];
  ids.erase(from);
}

std::optional<extract::FileId> FakeFileLayer::idOf(const std::string& path) {
  std::lock_guard guard(lock);
  called(calls, "idOf " + path, path);
  if (files.count(stored(path)) == 0) return std::nullopt;
  return fileIdOf(path);
}

}  // namespace testing_support

namespace testing_support {

// An entry in `kinds` wins over everything else, which lets a test declare a device or pipe at any
// path.
extract::FileKind FakeFileLayer::kindOf(const std::string& path) {
  std::lock_guard guard(lock);
  called(calls, "kindOf " + path, path);
  const std::string name = withoutSeparator(path);
  if (const auto kind = kinds.find(name); kind != kinds.end()) return kind->second;
  if (files.count(stored(name)) > 0) return extract::FileKind::kRegular;
  if (name.empty() || name == "." || folders.count(name) > 0) return extract::FileKind::kFolder;
  for (const auto& [file, bytes] : files) {
    // A folder also exists through the files below it: "out/a.png" makes "out" a folder. The added
    // "/" keeps "output.png" from doing so.
    if (file.rfind(name + "/", 0) == 0) return extract::FileKind::kFolder;
  }
  return extract::FileKind::kMissing;
}

// Follows a single link and isn't logged; a path without a link comes back as it is.
std::string FakeFileLayer::followLinks(const std::string& path) {
  std::lock_guard guard(lock);
  const auto link = links.find(path);
  return link == links.end() ? path : link->second;
}

bool FakeFileLayer::makeFolder(const std::string& path) {
  std::lock_guard guard(lock);
  called(calls, "makeFolder " + path, path);
  const std::string name = withoutSeparator(path);
  if (files.count(stored(name)) > 0) throw extract::Failure::fromErrno(EEXIST, path);
  // True only if the folder wasn't yet listed; an existing one is no error here.
  return folders.insert(name).second;
}

bool FakeFileLayer::removeEmptyFolder(const std::string& path) {
  std::lock_guard guard(lock);
  called(calls, "removeEmptyFolder " + path, path);
  const std::string name = withoutSeparator(path);
  for (const auto& [file, bytes] : files) {
    if (file.rfind(name + "/", 0) == 0) return false;
  }
  return folders.erase(name) > 0;
}

std::unique_ptr<extract::File> FakeFileLayer::openStream(const std::string& path) {
  std::lock_guard guard(lock);
  called(calls, "openStream " + path, path);
  if (files.count(stored(path)) == 0 && kinds.count(path) == 0) {
    throw extract::Failure::fromErrno(ENOENT, path, extract::Failure::Missing::kFile);
  }
  // Makes an empty entry for a device or pipe known only from `kinds`, so that writes have
  // somewhere to go.
  files[stored(path)];
  // Starting at the current size makes writes append to what is already there.
  return std::make_unique<FakeFile<extract::File>>(*this, path, calls, files[stored(path)].size());
}

// Standard output is kept as a file under `kStandardOutput`, so each new handle continues after
// the earlier output.
std::unique_ptr<extract::File> FakeFileLayer::standardOutput() {
  std::lock_guard guard(lock);
  called(calls, "standardOutput", kStandardOutput);
  return std::make_unique<FakeFile<extract::File>>(*this, kStandardOutput, calls,
                                                   files[kStandardOutput].size());
}

}  // namespace testing_support
