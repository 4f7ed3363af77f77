// An in-memory file layer for tests: files are byte vectors, every call is logged, and any
// single call can be made to fail.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "file_layer.h"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

class FakeFileLayer final : public extract::FileLayer {
 public:
  // Fails the `nth` (0-based) call whose log entry starts with `call` ("open", "size", "seek",
  // "read", "create", "write", "close", "allocate"). A failing call raises the Failure for
  // `err`; a failing "allocate" raises "Out of memory" whatever `err` is.
  void failOn(std::string call, int nth, int err) {
    failCall_ = std::move(call);
    failNth_ = nth;
    failErrno_ = err;
  }

  std::unique_ptr<extract::File> openRead(const std::string& path) override;
  std::unique_ptr<extract::File> create(const std::string& path) override;
  void* allocate(std::size_t count) override;
  void release(void* block) override;

  // Logs `entry`, then raises the planned failure if this is the call to fail.
  void called(const std::string& entry, const std::string& path);

  std::map<std::string, Bytes> files;
  std::vector<std::string> calls;
  int blocksHeld = 0;
  int filesOpen = 0;

 private:
  std::string failCall_;
  int failNth_ = -1;
  int failErrno_ = 0;
};

}  // namespace testing_support
