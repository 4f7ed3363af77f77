// libFuzzer target: the scanner on random inputs, random small windows and pieces must give exactly
// the byte-by-byte reference walk's reports, output files and failure, and close every file.
#include <cstdlib>
#include <cstring>

#include "extract/failure.h"
#include "extract/scanner.h"
#include "fake_file_layer.h"
#include "recording_host.h"
#include "reference_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the window, 4 to 67 bytes; the second its pieces, 1 to 16 bytes.
  const std::size_t window = 4 + data[0] % 64;
  const std::size_t piece = 1 + data[1] % 16;
  const testing_support::Bytes input(data + 2, data + size);

  testing_support::FakeFileLayer files;
  files.files["in"] = input;
  std::vector<std::string> reports;
  testing_support::RecordingHost host(reports);
  std::string failure;
  try {
    extract::scan(files, "in", "", host, testing_support::sized({window, piece}));
  } catch (const extract::Failure& f) {
    failure = f.text();
  }
  files.files.erase("in");

  const auto expected = testing_support::referenceScan(input, {window, piece});
  if (reports != expected.reports || files.files != expected.outputs ||
      failure != expected.failure || files.filesOpen != 0) {
    std::abort();
  }
  return 0;
}
