// Lays a window's controls out by the coordinates of its design, which were drawn for an
// 11-pixel form font (8 points at 96 dots per inch), and fits them to the font the window
// really has.
//
// First the whole design is scaled by the form font's size in pixels over 11, so that the
// desktop's text scaling grows the window as a whole. Then each caption, check box, button,
// group title and text box that still needs more room for its text grows to it, and what
// stands to its right in the same row moves by the same amount: a control keeps the gap the
// design leaves after the one to its left, a caption keeps at least a space before what
// follows it, and controls the design puts in one column stay in one column. The container
// grows so that every control keeps its margin on the right, and a nested container (a group
// box, a panel) grows with what it holds. Where every text fits, every control keeps its
// design geometry exactly. Heights are only scaled: the design's rows leave room for taller
// text.
//
// Once applied, a layout lays its window out again by the same rules whenever the font or the
// screen's density changes: a font set on the window, a change of the desktop's font, or the
// window moved to a screen of another dpi or device pixel ratio (QWindow::screenChanged), or
// its screen's logical dpi changed (QScreen::logicalDotsPerInchChanged).
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <vector>

class QLabel;
class QScreen;
class QWindow;
class QWidget;

class FormLayout final : public QObject {
  Q_OBJECT

 public:
  // Which edges of a control follow its container when the container grows: the left edge
  // only (the default), the right edge only, or both, so that the control stretches.
  enum class Anchor { Left, Right, LeftAndRight };

  // Lays out children of `container`, whose client area the design makes `designSize`; the
  // container owns the layout (make it with new).
  FormLayout(QWidget& container, QSize designSize);
  ~FormLayout() override;

  // Names `control` and puts it at `design`: left, top, width, height in the container's
  // client pixels at the design's scale.
  template <typename Control>
  Control* add(Control* control, const char* name, const QRect& design,
               Anchor anchor = Anchor::Left) {
    addItem(control, name, design, anchor);
    return control;
  }
  // A label at `at`, sized to its text, which it shows as plain text.
  QLabel* addLabel(const char* name, const QString& text, QPoint at);
  // Keeps room for `label`, added with addLabel, to show `widest` (say the largest number it
  // shows) without clipping: the label is never narrower than `widest`, whatever it shows.
  void reserve(QLabel* label, const QString& widest);
  // Adds a control that holds controls of its own; the returned layout places them, and is
  // applied before this one so that the control grows with them.
  FormLayout& addContainer(QWidget* control, const char* name, const QRect& design,
                           Anchor anchor = Anchor::LeftAndRight);

  // Places every control and fixes the container's size; call once every control is added,
  // on the outermost layout. From then on it is called again when the font or the screen
  // changes.
  void apply();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Item;

  void addItem(QWidget* control, const char* name, const QRect& design, Anchor anchor);
  // Places the controls in a container whose scaled design size is `size` and that is made
  // at least `width` wide; returns the size the container needs.
  QSize layOut(QSize size, int width = 0);
  // The width the control needs for its text at its scaled geometry `scaled`.
  int neededWidth(const Item& item, const QRect& scaled, int nestedWidth) const;
  // The design's scale for the container's font: its size in pixels over 11.
  double scale() const;
  // apply(), once the events at hand are handled: a change reaches the container's font and
  // metrics after its filters and the signals have seen it.
  void applyLater();
  // Follows the screen of the container's window (once it has a native window), and the
  // logical dpi of that screen.
  void watchScreen();
  void watchDensity(QScreen* screen);

  QWidget& container_;
  QSize designSize_;
  std::vector<Item> items_;
  bool watching_ = false;  // whether apply() has started watching the container
  QWindow* watchedWindow_ = nullptr;
  QMetaObject::Connection densityConnection_;
};
