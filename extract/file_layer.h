// The engine's only door to the operating system: files and memory blocks.
//
// FileLayer is abstract so tests can put a fake behind it that fails any single call; the
// POSIX layer is what the programs use. Every call is checked as it returns and raises a
// Failure (failure.h) carrying the code; nothing is retried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace extract {

// An open file. Dropping a File that was not closed closes it without checking, which is
// only for unwinding after a Failure; a run closes every file explicitly.
class File {
 public:
  virtual ~File() = default;

  // The file's length in bytes.
  virtual std::int64_t size() = 0;
  // Moves the position to `offset` bytes from the start.
  virtual void seek(std::int64_t offset) = 0;
  // Reads up to `count` bytes at the position and returns how many arrived: fewer than
  // `count` only when the file ended first.
  virtual std::size_t read(void* buffer, std::size_t count) = 0;
  // Writes all `count` bytes at the position; a short write is continued until every byte
  // is written or the system reports its error.
  virtual void write(const void* buffer, std::size_t count) = 0;
  virtual void close() = 0;
};

class FileLayer {
 public:
  virtual ~FileLayer() = default;

  // Opens an existing file for reading only; others may go on reading and writing it.
  // A folder fails with "File access denied".
  virtual std::unique_ptr<File> openRead(const std::string& path) = 0;
  // Creates `path` for writing, or truncates it when it exists.
  virtual std::unique_ptr<File> create(const std::string& path) = 0;
  // A block of `count` bytes from the general allocator; "Out of memory" when there is none.
  virtual void* allocate(std::size_t count) = 0;
  virtual void release(void* block) = 0;
};

// The layer over POSIX calls and malloc.
FileLayer& posixFileLayer();

}  // namespace extract
