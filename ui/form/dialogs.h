// The seam between the windows and what waits for a person or hands work to the desktop: the
// file-open and folder dialogs, the result message, the error box, and the desktop's own
// programs that open a file or a folder. The program uses SystemDialogs; tests put a fake in
// its place and drive the real windows without anyone at the screen.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QFileDialog;
class QUrl;

// The application title: the caption of every message and error box.
inline const QString kApplicationTitle = QStringLiteral("Kestro Resource Delver");

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Shows the configured file-open (or folder) dialog modally; the chosen full path, or
  // nothing when the person cancels (or the dialog fails).
  virtual std::optional<QString> openFile(QFileDialog& dialog) = 0;
  // The same for a dialog that may give several files (QFileDialog::ExistingFiles): every
  // chosen full path, in the dialog's order, or nothing when the person cancels. By default
  // openFile's one answer, for stand-ins that pick one file.
  virtual std::optional<QStringList> openFiles(QFileDialog& dialog) {
    const std::optional<QString> one = openFile(dialog);
    if (!one) return std::nullopt;
    return QStringList{*one};
  }
  // The result message: the title as caption, no icon, OK answering Enter and Escape, and
  // "Show Files", enabled when `filesFound`. True when Show Files was pressed.
  virtual bool showResult(const QString& text, bool filesFound) = 0;
  // The application's error box: the title as caption, the stop icon, one OK; every other
  // window is blocked while it is up. `text` already has its full stop.
  virtual void showError(const QString& text) = 0;
  // Opens `url` in the program the desktop has for it (QDesktopServices); false when none
  // could be started.
  virtual bool openUrl(const QUrl& url) = 0;
  // A question with one way on: the title as caption, the question icon, `text`, and the
  // buttons `choice` and Cancel, which Escape presses; every other window is blocked while
  // it is up. True when `choice` was pressed; by default Cancel, for stand-ins that answer
  // nothing else.
  virtual bool ask(const QString&, const QString&) { return false; }
};

class SystemDialogs final : public Dialogs {
 public:
  std::optional<QString> openFile(QFileDialog& dialog) override;
  std::optional<QStringList> openFiles(QFileDialog& dialog) override;
  bool showResult(const QString& text, bool filesFound) override;
  void showError(const QString& text) override;
  bool openUrl(const QUrl& url) override;
  bool ask(const QString& text, const QString& choice) override;
};
