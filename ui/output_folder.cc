#include "output_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

#include "dialogs.h"
#include "failure.h"
#include "paths.h"

bool isDevice(const QString& path) {
#ifdef Q_OS_WIN
  if (path.startsWith(R"(\\.\)") || path.startsWith("//./")) return true;
#endif
  std::error_code error;
  const auto status = std::filesystem::status(path.toStdU16String(), error);
  return !error && (status.type() == std::filesystem::file_type::block ||
                    status.type() == std::filesystem::file_type::character);
}

bool canWriteInto(extract::FileLayer& files, const std::string& folder) {
  try {
    // Dropped unnamed, the probe is removed; it never has a name that ends in ".png".
    files.createTemporary(extract::pathIn(folder, "probe"));
    return true;
  } catch (const extract::Failure&) {
    return false;
  }
}

std::optional<std::string> outputFolderFor(const QString& input, extract::FileLayer& files,
                                           Dialogs& dialogs, QWidget* parent) {
  const std::string path = input.toStdString();
  const std::string beside = extract::folderOf(path);
  if (!isDevice(input) && (!QFileInfo::exists(input) || canWriteInto(files, beside))) {
    return beside;
  }
  QFileDialog dialog(parent, "Choose a folder for the extracted files");
  dialog.setObjectName("FolderDialog");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setWindowModality(Qt::ApplicationModal);
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  dialog.setDirectory(QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
  const std::optional<QString> chosen = dialogs.openFile(dialog);
  if (!chosen) return std::nullopt;
  return chosen->toStdString();
}
