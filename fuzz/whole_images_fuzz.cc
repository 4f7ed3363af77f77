// libFuzzer target: the chunk-walking carve (--whole-images) on random inputs, random small
// windows and pieces must write exactly the images of the plain reference carve, each with
// its record, and leave no file open.
#include <cstdlib>

#include "extract/failure.h"
#include "extract/naming.h"
#include "extract/scanner.h"
#include "fake_file_layer.h"
#include "record_collector.h"
#include "reference_png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the window, 4 to 67 bytes; the second its pieces, 1 to 16 bytes.
  extract::ScanOptions options;
  options.wholeImages = true;
  options.sizes = {4 + data[0] % 64u, 1 + data[1] % 16u};
  const testing_support::Bytes input(data + 2, data + size);

  testing_support::FakeFileLayer files;
  files.files["in"] = input;
  testing_support::RecordCollector host;
  std::int64_t count = -1;
  try {
    count = extract::scan(files, "in", "", host, options);
  } catch (const extract::Failure&) {
    std::abort();  // no read of the carve goes past the input's end
  }
  files.files.erase("in");

  const auto images = testing_support::referenceWholeImages(input);
  std::map<std::string, testing_support::Bytes> expected;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto [offset, length] = images[i];
    const std::string name = extract::nameFor({}, static_cast<std::int64_t>(i + 1));
    expected[name] =
        testing_support::Bytes(input.begin() + offset, input.begin() + offset + length);
    if (i >= host.records.size() || host.records[i].offset != offset ||
        host.records[i].length != length || host.records[i].name != name ||
        host.records[i].check.status != extract::PngCheck::Status::kWhole) {
      std::abort();
    }
  }
  if (files.files != expected || count != static_cast<std::int64_t>(images.size()) ||
      host.records.size() != images.size() || files.filesOpen != 0) {
    std::abort();
  }
  return 0;
}
