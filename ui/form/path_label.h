// A label that shows a file's path on one line, as plain text, escaped as shownPath escapes
// it. A path too long for the label is elided in the middle, so that its start and the file
// name at its end stay in sight; the label's text and its tooltip are always the whole path. A
// lead-in before the path ("4 of 4 shown, in ") is shown whole, and only the path is elided.
#pragma once

#include <QLabel>

// `path` (or a file's name) as the windows show it: with the system's separators, and what
// could garble or reorder the text around it escaped as the engine's shownText escapes it
// ("evil\u{202E}gnp.exe"). Only for showing: a file is opened by its true path.
QString shownPath(const QString& path);

class PathLabel final : public QLabel {
  Q_OBJECT

 public:
  // Shows `text` (not a path) until the first setPath.
  PathLabel(const QString& text, QWidget* parent);

  // Shows `lead` then `path`; the tooltip is the path alone.
  void setPath(const QString& path, const QString& lead = {});
  // What the label draws: its text, elided in the middle to the label's width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString lead_;
};
