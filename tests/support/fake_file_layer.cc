#include "fake_file_layer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "failure.h"

namespace testing_support {
namespace {

class FakeFile final : public extract::File {
 public:
  FakeFile(FakeFileLayer& layer, std::string path) : layer_(layer), path_(std::move(path)) {
    ++layer_.filesOpen;
  }
  ~FakeFile() override {
    if (open_) --layer_.filesOpen;
  }

  std::int64_t size() override {
    layer_.called("size", path_);
    return static_cast<std::int64_t>(bytes().size());
  }
  void seek(std::int64_t offset) override {
    layer_.called("seek " + std::to_string(offset), path_);
    position_ = static_cast<std::size_t>(offset);
  }
  std::size_t read(void* buffer, std::size_t count) override {
    layer_.called("read " + std::to_string(count), path_);
    const Bytes& all = bytes();
    const std::size_t got = position_ >= all.size() ? 0 : std::min(count, all.size() - position_);
    if (got > 0) std::memcpy(buffer, all.data() + position_, got);
    position_ += got;
    return got;
  }
  void write(const void* buffer, std::size_t count) override {
    layer_.called("write " + std::to_string(count), path_);
    Bytes& all = bytes();
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    all.resize(std::max(all.size(), position_ + count));
    std::copy(data, data + count, all.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += count;
  }
  void close() override {
    open_ = false;
    --layer_.filesOpen;
    layer_.called("close " + path_, path_);
  }

 private:
  Bytes& bytes() { return layer_.files[path_]; }

  FakeFileLayer& layer_;
  std::string path_;
  std::size_t position_ = 0;
  bool open_ = true;
};

}  // namespace

void FakeFileLayer::called(const std::string& entry, const std::string& path) {
  calls.push_back(entry);
  if (failNth_ < 0 || entry.rfind(failCall_, 0) != 0) return;
  if (failNth_-- > 0) return;
  if (failCall_ == "allocate") throw extract::Failure::outOfMemory();
  throw extract::Failure::fromErrno(failErrno_, path);
}

std::unique_ptr<extract::File> FakeFileLayer::openRead(const std::string& path) {
  called("open " + path, path);
  if (files.count(path) == 0) throw extract::Failure::fromErrno(ENOENT, "/" + path);
  return std::make_unique<FakeFile>(*this, path);
}

std::unique_ptr<extract::File> FakeFileLayer::create(const std::string& path) {
  called("create " + path, path);
  files[path].clear();
  return std::make_unique<FakeFile>(*this, path);
}

void* FakeFileLayer::allocate(std::size_t count) {
  called("allocate " + std::to_string(count), "");
  ++blocksHeld;
  return std::malloc(count == 0 ? 1 : count);
}

void FakeFileLayer::release(void* block) {
  calls.push_back("release");
  --blocksHeld;
  std::free(block);
}

}  // namespace testing_support
