// Where a run writes: beside the input, or, for a device or a folder that takes no new file,
// wherever the person picks in a folder dialog that opens in their Pictures folder.
#include "output_folder.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <cerrno>
#include <filesystem>

#include "fake_dialogs.h"
#include "failure.h"
#include "paths.h"
#include "temp_folder.h"

namespace {

using testing_support::TempFolder;
using testing_support::writeFile;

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

// Points the user's folders into `home` for as long as it lives.
class HomeIn {
 public:
  explicit HomeIn(const std::string& home)
      : home_(qgetenv("HOME")), config_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("HOME", QByteArray::fromStdString(home));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/.config"));
  }
  ~HomeIn() {
    qputenv("HOME", home_);
    qputenv("XDG_CONFIG_HOME", config_);
  }

 private:
  const QByteArray home_, config_;
};

TEST(OutputFolder, BesideTheInputUnlessThatCannotBeWritten) {
  TempFolder home;
  std::filesystem::create_directory(home.file("Pictures"));
  const HomeIn userFolders(home.path());
  TempFolder temp;
  std::filesystem::create_directory(temp.file("disc"));
  writeFile(temp.file("game.res"), "bytes");
  writeFile(temp.file("disc/game.res"), "bytes");
  FakeMedia files(temp.file("disc/"), temp.file("card"));
  writeFile(temp.file("card"), "bytes");
  const std::string chosen = temp.file("chosen");

  const struct {
    std::string input;
    bool asks;
  } cases[] = {
      {temp.file("game.res"), false},
      {temp.file("missing.res"), false},  // fails "File not found" beside itself
      {temp.file("disc/game.res"), true},
      {temp.file("card"), true},
#ifdef Q_OS_LINUX
      {"/proc/version", true},  // a system folder: not even root makes a file there
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    for (const bool cancel : {false, true}) {
      FakeDialogs dialogs;
      dialogs.answers.push_back(cancel ? QString() : QString::fromStdString(chosen));
      const std::optional<std::string> folder =
          outputFolderFor(QString::fromStdString(c.input), files, dialogs, nullptr);
      EXPECT_EQ(dialogs.opened, c.asks ? 1 : 0);
      if (!c.asks) {
        EXPECT_EQ(folder, extract::folderOf(c.input));
        continue;
      }
      EXPECT_EQ(folder, cancel ? std::nullopt : std::optional(chosen));
      EXPECT_EQ(dialogs.fileMode, QFileDialog::Directory);
      EXPECT_EQ(dialogs.acceptMode, QFileDialog::AcceptOpen);
      EXPECT_EQ(dialogs.openedIn.toStdString(), home.file("Pictures"));
    }
  }
  // No probe is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 3);
}

}  // namespace
