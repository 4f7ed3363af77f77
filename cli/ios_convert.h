// --convert-ios: beside each whole iOS (CgBI) image a run wrote, a standard PNG of it, made by
// the engine (extract/ios_png.h), so that any viewer shows what an iOS device would.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "extract/file_layer.h"

namespace cli {

// The name of the standard PNG beside the file `name`: "000012.png" gives "000012.ios.png"; a
// name that does not end in ".png" gets ".ios.png" appended.
std::string iosStandardName(const std::string& name);

// Writes into the folder `folder` the standard PNG of each file of `written` (its name there
// and length, as the run wrote it), under iosStandardName(), replacing a file of that name.
// Returns how many were written. One that cannot be converted is passed over with a line on
// standard error, "PROGRAM: LABELNAME: not converted: WHY"; a failure of a file call is thrown
// as the run's are.
std::int64_t convertIosImages(extract::FileLayer& files, const std::string& folder,
                              const std::vector<std::pair<std::string, std::int64_t>>& written,
                              const std::string& label);

}  // namespace cli
