// One extraction run: find every PNG stream in a file and copy each into a file of its own.
//
// A stream starts at any 0x89 "PNG" and ends three bytes after the 0xAE of the first
// "END" 0xAE behind it, so the copy holds the whole IEND CRC; nothing else of PNG is checked.
// While a stream is followed no new start is looked for; after a stream whose 0xAE lies at
// offset k, the search goes on with the four bytes ending at k + 2. A start with no end
// before the end of the input is dropped. The input is read in windows of `windowSize`
// bytes (one block, allocated once per run), and each stream is read whole with one seek
// and one read, then written to the file its host names. Windows hold at least 4 bytes.
//
// The run reports to its host and never prints or draws. It stops at the first Failure
// (failure.h), which it lets through: no `finished` follows, files already written stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_layer.h"

namespace extract {

inline constexpr std::size_t kWindowSize = 10'000'000;

// What a run tells its host, in this order: sizeKnown, countReset, then for each stream
// streamFound, nameFor and streamWritten, and at the end finished. Each returns before the
// run goes on.
class ScanHost {
 public:
  virtual ~ScanHost() = default;

  // Right after the input is opened.
  virtual void sizeKnown(std::int64_t size) = 0;
  // Right after sizeKnown: the count starts at 0.
  virtual void countReset() = 0;
  // A stream's end was found; `count` already includes it, even if its copy then fails.
  virtual void streamFound(std::int64_t count) = 0;
  // The name of the file for stream number `count`, relative to the output folder.
  virtual std::string nameFor(std::int64_t count) = 0;
  // A stream's file is written and closed; `endMarker` is the offset of its 0xAE byte.
  virtual void streamWritten(std::int64_t endMarker) = 0;
  // The scan is done and its window released; the input is closed after this returns.
  virtual void finished(std::int64_t count) = 0;
};

// Runs one extraction of `inputPath`, writing into `outputFolder` ("" for the current one),
// and returns the number of streams found. Raises Failure on the first failing call.
std::int64_t scan(FileLayer& files, const std::string& inputPath, const std::string& outputFolder,
                  ScanHost& host, std::size_t windowSize = kWindowSize);

// Where `name` lands in `folder`.
std::string pathIn(const std::string& folder, const std::string& name);
// The folder holding `path`, with its trailing "/", or "" (the current folder) for a bare name:
// where a run's files go by default.
std::string folderOf(const std::string& path);

}  // namespace extract
