// Dialogs for the window tests: the file-open and folder dialogs answer from a queue, the
// result message and the error box are recorded instead of shown, and so are the files and
// folders handed to the desktop.
#pragma once

#include <QFileDialog>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <functional>

#include "ui/form/dialogs.h"

class FakeDialogs final : public Dialogs {
 public:
  std::optional<QString> openFile(QFileDialog& dialog) override {
    ++opened;
    openedIn = dialog.directory().absolutePath();
    fileMode = dialog.fileMode();
    acceptMode = dialog.acceptMode();
    filters = dialog.nameFilters();
    if (answers.empty()) return {};
    const QString answer = answers.front();
    answers.pop_front();
    if (answer.isNull()) return {};
    return answer;
  }
  // Answers from the same queue: an answer names several files one a line.
  std::optional<QStringList> openFiles(QFileDialog& dialog) override {
    const std::optional<QString> answer = openFile(dialog);
    if (!answer) return {};
    return answer->split('\n');
  }
  bool showResult(const QString& text, bool filesFound) override {
    results << text;
    showFilesEnabled << filesFound;
    return pressShowFiles;
  }
  void showError(const QString& text) override { errors << text; }
  bool openUrl(const QUrl& url) override {
    openedUrls << url;
    return openSucceeds;
  }

  bool ask(const QString& text, const QString& choice) override {
    asked << text;
    choices << choice;
    return takeChoice;
  }

  // The answer that picks all of `paths` in a dialog that takes several files.
  static QString several(const QStringList& paths) { return paths.join('\n'); }

  // What the file-open dialog gives, in turn; a null QString cancels it. Where the dialog
  // takes several files, an answer names them one a line (several()).
  std::deque<QString> answers;
  int opened = 0;
  // How the file-open dialog was set up the last time it opened.
  QString openedIn;
  QFileDialog::FileMode fileMode = QFileDialog::Directory;
  QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptSave;
  QStringList filters;
  QStringList results;
  // Whether each result message offered Show Files, and whether it is pressed.
  QList<bool> showFilesEnabled;
  bool pressShowFiles = false;
  QStringList errors;
  QList<QUrl> openedUrls;
  // Whether the desktop has a program for what is opened.
  bool openSucceeds = true;
  // The questions asked, the way on each offered beside Cancel, and whether it is taken.
  QStringList asked;
  QStringList choices;
  bool takeChoice = false;
};
