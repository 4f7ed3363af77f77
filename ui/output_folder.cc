/*
 * Settles where extracted files go: the input's own folder when a trial file can be made there,
 * otherwise one the user picks, and it derives the folder name for an input that needs its own.
 */
#include "ui/output_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include "extract/failure.h"
#include "extract/paths.h"
#include "ui/form/dialogs.h"

bool canWriteInto(extract::FileLayer& files, const std::string& folder) {
  try {
    // Dropped unnamed, the probe is removed; it never has a name that ends in ".png".
    files.openFolder(folder)->createTemporary("probe");
    // Only extract::Failure means "no"; any other exception passes to the caller.
    return true;
  } catch (const extract::Failure&) {
    return false;
  }
}

std::optional<std::string> outputFolderFor(const QString& input, extract::FileLayer& files,
                                           Dialogs& dialogs, QWidget* parent) {
  const std::string path = input.toStdString();
  const std::string beside = extract::folderOf(path);
  // A block device goes straight to the dialog, unprobed. A missing input gets its folder back
  // with neither probe nor dialog.
  if (!files.isBlockDevice(path) && (!QFileInfo::exists(input) || canWriteInto(files, beside))) {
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

QString ownFolderName(const QString& input) {
  const QString name = QFileInfo(input).fileName();
  const qsizetype dot = name.lastIndexOf('.');
  // Without a dot, or with only a leading one, cutting would leave the input's own name or
  // nothing, so a suffix is added: "a" gives "a images", ".pak" gives ".pak images", but
  // "a.tar.gz" gives "a.tar".
  if (dot <= 0) return name + " images";
  return name.left(dot);
}
