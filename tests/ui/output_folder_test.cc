// Where a run writes: beside the input, or, for a device or a folder that takes no new file,
// wherever the person picks in a folder dialog that opens in their Pictures folder.
#include "ui/output_folder.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <cerrno>
#include <filesystem>

#include "extract/failure.h"
#include "extract/paths.h"
#include "fake_dialogs.h"
#include "fake_media.h"
#include "temp_folder.h"

namespace {

using testing_support::TempFolder;
using testing_support::writeFile;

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
      EXPECT_EQ(dialogs.openedIn.toStdString(), userFolders.pictures());
    }
  }
  // No probe is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 3);
}

}  // namespace
