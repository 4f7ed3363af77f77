#include "file_layer.h"

namespace extract {

bool sameFile(const FileId& a, const FileId& b) {
  if (a.volume != b.volume) return false;
  if (a.index == b.index) return true;
  return a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

}  // namespace extract
