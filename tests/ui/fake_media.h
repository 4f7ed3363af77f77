// A file layer with a read-only medium and a device, and the user's folders in a folder of
// the test's own, for the tests of where a run writes.
#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <cerrno>
#include <memory>
#include <string>

#include "extract/failure.h"
#include "extract/file_layer.h"

// The system's file layer, but the folder `readOnly` takes no new file, as on a read-only
// medium (the same to root as to anyone), and `device` is a block device.
class FakeMedia final : public extract::FileLayer {
 public:
  FakeMedia(std::string readOnly, std::string device)
      : readOnly_(std::move(readOnly)), device_(std::move(device)) {}

  std::unique_ptr<extract::File> openRead(const std::string& path) override {
    return system().openRead(path);
  }
  std::unique_ptr<extract::Folder> openFolder(const std::string& path) override {
    struct ReadOnly final : extract::Folder {
      std::unique_ptr<extract::NewFile> createTemporary(const std::string& name) override {
        throw extract::Failure::fromErrno(EROFS, name);
      }
      std::optional<extract::FileId> idOf(const std::string&) override { return std::nullopt; }
      bool liesOn(extract::File&) override { return false; }
      std::unique_ptr<extract::File> openWritten(const std::string& name, std::int64_t) override {
        throw extract::Failure::fromErrno(ENOENT, name, extract::Failure::Missing::kFile);
      }
    };
    if (path == readOnly_) return std::make_unique<ReadOnly>();
    return system().openFolder(path);
  }
  bool isBlockDevice(const std::string& path) override {
    return path == device_ || system().isBlockDevice(path);
  }

 private:
  static extract::FileLayer& system() { return extract::systemFileLayer(); }
  const std::string readOnly_;
  const std::string device_;
};

// Points the user's folders into `home` for as long as it lives, where the system takes them
// from the environment. Windows takes them from the user's profile instead, which stays.
class HomeIn {
 public:
  explicit HomeIn(const std::string& home)
      : path_(home), home_(qgetenv("HOME")), config_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("HOME", QByteArray::fromStdString(home));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/.config"));
  }
  ~HomeIn() {
    qputenv("HOME", home_);
    qputenv("XDG_CONFIG_HOME", config_);
  }

  // The user's Pictures folder: `home`/Pictures, or on Windows the profile's own.
  std::string pictures() const {
#ifdef _WIN32
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
#else
    return path_ + "/Pictures";
#endif
  }

 private:
  const std::string path_;
  const QByteArray home_, config_;
};
