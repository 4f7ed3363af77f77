// The seam between the windows and the dialogs that wait for a person: the file-open dialog,
// the result message and the error box. The program uses SystemDialogs; tests put a fake in
// its place and drive the real windows without anyone at the screen.
#pragma once

#include <QString>
#include <optional>

class QFileDialog;

// The application title: the caption of every message and error box.
inline const QString kApplicationTitle = QStringLiteral("Kestro Resource Delver");

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Shows the configured file-open dialog modally; the chosen full path, or nothing when the
  // person cancels (or the dialog fails).
  virtual std::optional<QString> openFile(QFileDialog& dialog) = 0;
  // The result message: the title as caption, no icon, one OK answering Enter and Escape.
  virtual void showResult(const QString& text) = 0;
  // The application's error box: the title as caption, the stop icon, one OK; every other
  // window is blocked while it is up. `text` already has its full stop.
  virtual void showError(const QString& text) = 0;
};

class SystemDialogs final : public Dialogs {
 public:
  std::optional<QString> openFile(QFileDialog& dialog) override;
  void showResult(const QString& text) override;
  void showError(const QString& text) override;
};
