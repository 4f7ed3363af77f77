// Export Selected: copies files a run wrote into a folder the person picks, by the engine's
// file layer, as a run writes its own: each copy is made under no name (or a temporary one)
// and takes its name only once whole, replacing a file or link of that name as a name (a
// link is never followed). What is read is what the run wrote, opened by name in the run's
// folder (Folder::openWritten): a file that is no longer a regular one of the length written,
// or is a link, is passed over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract/file_layer.h"

struct ExportItem {
  std::string source;   // the name of the file the run wrote in its folder (UTF-8)
  std::int64_t length;  // its length as written
  std::string name;     // its name in the folder exported to
};

struct ExportResult {
  std::int64_t written = 0;
  std::int64_t passedOver = 0;  // no longer as the run wrote them
};

// Copies `items`, written into `runFolder`, into `folder`. A Failure (of the layer's calls,
// other than a file refused as no longer the one written) ends it at once; the copy under way
// is dropped, the files named before stay. Where `runFolder` no longer opens, every item is
// passed over. Refuses, with Failure kOutputIsInput on
// the folder, a folder that is `runFolder` itself.
ExportResult exportFiles(extract::FileLayer& layer, const std::string& folder,
                         const std::string& runFolder, const std::vector<ExportItem>& items);

// `name`, as a run named its stream `number`, for the number `renumbered`: the digits of
// `number` at the end of its stem replaced, as wide as they were where zeros led them
// ("000012.png", 12, 1: "000001.png"; "img_12.png", 12, 3: "img_3.png"). A name without
// those digits gets `renumbered` before its ".png".
std::string renumberedName(const std::string& name, std::int64_t number, std::int64_t renumbered);
