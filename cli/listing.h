// What the command line says of a run's streams beyond their listing (extract/stream_listing.h):
// the line after a run that names the files that are not whole PNG images, and the check that a
// report does not take the name of a file the run writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extract/file_layer.h"
#include "extract/naming.h"
#include "extract/stream_record.h"

namespace cli {

// Counts the files a run wrote and remembers those that are not whole images.
class NotWhole {
 public:
  void add(const extract::StreamRecord& record);
  // "" when every file is whole; else "3 of 5558 files are not whole PNG images: 000016.png
  // ..." with at most ten names, then "...", and " (--whole-images finds the images inside)"
  // when one of them holds a PNG signature.
  std::string summary() const;

 private:
  std::int64_t files_ = 0;
  std::int64_t broken_ = 0;
  std::int64_t hiding_ = 0;  // broken files with a signature inside
  std::vector<std::string> names_;
};

// The name a run with `naming` gives to its file whose name is `name` in some case (ASCII
// letters compared without regard to case, as file systems that fold case compare them), or
// nothing when no file of such a run has that name.
std::optional<std::string> runOutputName(const std::string& name,
                                         const extract::NamingOptions& naming);

// Whether `path` is, or would be, a file a run with `naming` writes into `folder` ("" for the
// current folder): a name the run gives, in any case, in the same folder as `files` sees it
// (extract::sameFolder).
bool isRunOutput(extract::FileLayer& files, const std::string& path, const std::string& folder,
                 const extract::NamingOptions& naming);

}  // namespace cli
