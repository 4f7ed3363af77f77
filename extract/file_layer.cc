#include "file_layer.h"

#include <cerrno>

#include "failure.h"
#include "paths.h"

namespace extract {

bool sameFile(const FileId& a, const FileId& b) {
  if (a.volume != b.volume) return false;
  if (a.index == b.index) return true;
  return a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

namespace {

std::optional<FileId> folderId(FileLayer& files, const std::string& folder) {
  try {
    return files.openFolder(folder)->idOf(".");
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// `folder` without its trailing separators; "." for the current folder.
std::string trimmed(const std::string& folder) {
  std::string text = folder;
  while (text.size() > 1 && (text.back() == '/'
#if defined(_WIN32)
                             || text.back() == '\\'
#endif
                             )) {
    text.pop_back();
  }
  return text.empty() ? "." : text;
}

// `text` with ASCII letters in lower case.
std::string foldedCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool oneFolder(const FileId& a, const FileId& b) {
  return a.volume == b.volume && a.index == b.index;
}

// The failure of a call that this layer does not give.
[[noreturn]] void notGiven(const std::string& path) { throw Failure::fromErrno(ENOSYS, path); }

}  // namespace

FileKind FileLayer::kindOf(const std::string& path) {
  if (isBlockDevice(path)) return FileKind::kBlockDevice;
  try {
    openFolder(path);
    return FileKind::kFolder;
  } catch (const Failure&) {
  }
  try {
    openRead(path)->close();
    return FileKind::kRegular;
  } catch (const Failure& failure) {
    if (failure.kind() == Failure::kNotScannable) return FileKind::kOther;
    if (failure.kind() == Failure::kFileNotFound || failure.kind() == Failure::kInvalidFilename) {
      return FileKind::kMissing;
    }
    throw;
  }
}

bool FileLayer::makeFolder(const std::string& path) { notGiven(path); }

void NewFile::moveInto(Folder&, const std::string& name) { notGiven(name); }

std::unique_ptr<Folder> Folder::makeFolder(const std::string& name) { notGiven(name); }

bool FileLayer::removeEmptyFolder(const std::string&) { return false; }

std::unique_ptr<File> FileLayer::openStream(const std::string& path) { notGiven(path); }

std::unique_ptr<File> FileLayer::standardOutput() { notGiven("standard output"); }

bool sameFolder(FileLayer& files, const std::string& a, const std::string& b) {
  const std::optional<FileId> idA = folderId(files, a);
  const std::optional<FileId> idB = folderId(files, b);
  const std::string textA = trimmed(a);
  const std::string textB = trimmed(b);
  const std::string aboveA = folderOf(textA);
  const std::string aboveB = folderOf(textB);
  const std::string nameA = textA.substr(aboveA.size());
  const std::string nameB = textB.substr(aboveB.size());
  const auto plain = [](const std::string& name) {
    return !name.empty() && name != "." && name != "..";
  };
  // Whether the two last names can be compared in the folders that hold them.
  const bool named = plain(nameA) && plain(nameB) && (!aboveA.empty() || !aboveB.empty());
  if (idA && idB) {
    if (oneFolder(*idA, *idB)) return true;
    // Folders made together share their size and times to the system's tick, so that alone
    // would take siblings for one. But a file system that folds case and gives each spelling
    // its own index (a FUSE vfat driver) shows one folder so: names alike but for case, in
    // one folder, with the same size and times.
    return named && sameFile(*idA, *idB) && foldedCase(nameA) == foldedCase(nameB) &&
           sameFolder(files, aboveA, aboveB);
  }
  // Neither is there yet: by their last names, in the folders that hold them.
  if (!idA && !idB && named) return nameA == nameB && sameFolder(files, aboveA, aboveB);
  return textA == textB;
}

bool liesWithin(FileLayer& files, const std::string& folder, const std::string& top) {
  const std::optional<FileId> topId = folderId(files, top);
  if (!topId) return false;
  std::string path = folder.empty() ? "." : folder;
  std::optional<FileId> id = folderId(files, path);
  // Deeper than this no system folder reaches.
  for (int depth = 0; id && depth < 64; ++depth) {
    if (oneFolder(*id, *topId)) return true;
    path = pathIn(path, "..");
    const std::optional<FileId> above = folderId(files, path);
    if (above && oneFolder(*above, *id)) return false;  // the root
    id = above;
  }
  return false;
}

}  // namespace extract
