#include "file_layer.h"

#include "failure.h"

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

}  // namespace

bool sameFolder(FileLayer& files, const std::string& a, const std::string& b) {
  const std::optional<FileId> idA = folderId(files, a);
  const std::optional<FileId> idB = folderId(files, b);
  // By the volume and index alone: folders made together share their size and times to the
  // system's tick, so sameFile's second test would take siblings for one.
  if (idA && idB) return idA->volume == idB->volume && idA->index == idB->index;
  return trimmed(a) == trimmed(b);
}

}  // namespace extract
