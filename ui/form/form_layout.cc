#include "ui/form/form_layout.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOption>
#include <QTextBlock>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

// The design's form font is 11 pixels high; a design line of text is 13 pixels high.
constexpr double kDesignPixels = 11;
constexpr int kDesignLineHeight = 13;
// A label sized to its text keeps as much room on its right as the progress bar does.
constexpr int kDesignRightMargin = 6;

QRect scaled(const QRect& design, double scale) {
  const auto at = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
  return QRect(
      QPoint(at(design.left()), at(design.top())),
      QPoint(at(design.left() + design.width()) - 1, at(design.top() + design.height()) - 1));
}

// The text as drawn: mnemonic markers dropped, trailing spaces (which show nothing) cut.
QString visibleText(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  while (shown.endsWith(' ')) shown.chop(1);
  return shown;
}

int advance(const QWidget& widget, const QString& text) {
  return widget.fontMetrics().horizontalAdvance(visibleText(text));
}

}  // namespace

struct FormLayout::Item {
  QWidget* widget;
  QRect design;  // a label sized to its text has width 0
  Anchor anchor;
  QString widest;      // the widest text a label sized to its text keeps room for
  FormLayout* nested;  // owned by the widget

  bool sizedToText() const { return design.width() == 0; }
};

FormLayout::FormLayout(QWidget& container, QSize designSize)
    : QObject(&container), container_(container), designSize_(designSize) {}

FormLayout::~FormLayout() = default;

void FormLayout::addItem(QWidget* control, const char* name, const QRect& design, Anchor anchor) {
  control->setObjectName(name);
  items_.push_back({control, design, anchor, {}, nullptr});
}

QLabel* FormLayout::addLabel(const char* name, const QString& text, QPoint at) {
  auto* label = new QLabel(text, &container_);
  label->setTextFormat(Qt::PlainText);
  addItem(label, name, QRect(at, QSize(0, kDesignLineHeight)), Anchor::Left);
  return label;
}

void FormLayout::reserve(QLabel* label, const QString& widest) {
  for (auto& item : items_) {
    if (item.widget == label) item.widest = widest;
  }
}

FormLayout& FormLayout::addContainer(QWidget* control, const char* name, const QRect& design,
                                     Anchor anchor) {
  addItem(control, name, design, anchor);
  items_.back().nested = new FormLayout(*control, design.size());
  return *items_.back().nested;
}

void FormLayout::apply() {
  container_.setFixedSize(layOut(scaled(QRect(QPoint(), designSize_), scale()).size()));
  if (!watching_) {
    watching_ = true;
    container_.installEventFilter(this);
    watchScreen();
  }
}

bool FormLayout::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &container_) return false;
  switch (event->type()) {
    case QEvent::FontChange:
      // Sent once the container and all it holds have the new font.
      apply();
      break;
    case QEvent::ApplicationFontChange:
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    case QEvent::DevicePixelRatioChange:
#endif
      // The container takes the new font or dpi after its filters have seen the event.
      applyLater();
      break;
    case QEvent::Show:
    case QEvent::WinIdChange:
      // The window has its native window from here on (a new one after a WinIdChange).
      watchScreen();
      break;
    default:
      break;
  }
  return false;
}

void FormLayout::applyLater() {
  QMetaObject::invokeMethod(this, &FormLayout::apply, Qt::QueuedConnection);
}

void FormLayout::watchScreen() {
  QWindow* window = container_.window()->windowHandle();
  if (window == nullptr || window == watchedWindow_) return;
  if (watchedWindow_ != nullptr) disconnect(watchedWindow_, nullptr, this, nullptr);
  watchedWindow_ = window;
  connect(window, &QWindow::screenChanged, this, [this](QScreen* screen) {
    watchDensity(screen);
    applyLater();
  });
  connect(window, &QObject::destroyed, this, [this] { watchedWindow_ = nullptr; });
  watchDensity(window->screen());
}

void FormLayout::watchDensity(QScreen* screen) {
  disconnect(densityConnection_);
  if (screen != nullptr) {
    densityConnection_ =
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &FormLayout::applyLater);
  }
}

double FormLayout::scale() const {
  // A size in points is rounded to whole pixels, as the design's 8 points are 11 pixels.
  const QFont& font = container_.font();
  const double pixels = font.pixelSize() > 0
                            ? font.pixelSize()
                            : std::round(font.pointSizeF() * container_.logicalDpiY() / 72);
  return pixels / kDesignPixels;
}

int FormLayout::neededWidth(const Item& item, const QRect& scaled, int nestedWidth) const {
  QWidget& widget = *item.widget;
  if (item.sizedToText()) {
    const int text = widget.sizeHint().width();
    return item.widest.isEmpty() ? text : std::max(text, advance(widget, item.widest));
  }
  QStyle& style = *widget.style();
  if (auto* box = qobject_cast<QCheckBox*>(&widget)) {
    // The mark and its spacing take what the text area leaves of the box.
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    option.rect = QRect(QPoint(), scaled.size());
    const QRect text = style.subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    return scaled.width() - text.width() + advance(widget, box->text());
  }
  if (auto* button = qobject_cast<QPushButton*>(&widget)) {
    const int margins = style.pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                        2 * style.pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    return advance(widget, button->text()) + margins;
  }
  if (auto* text = qobject_cast<QPlainTextEdit*>(&widget)) {
    // Its lines are broken by hand: each must fit beside the scroll bar without wrapping.
    int widest = 0;
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
      widest = std::max(widest, text->fontMetrics().horizontalAdvance(block.text()));
    }
    const int chrome = 2 * text->frameWidth() +
                       2 * static_cast<int>(std::ceil(text->document()->documentMargin())) +
                       text->verticalScrollBar()->sizeHint().width() + text->cursorWidth();
    return widest + chrome;
  }
  int needed = std::max(scaled.width(), nestedWidth);
  if (auto* group = qobject_cast<QGroupBox*>(&widget)) {
    needed = std::max(needed, advance(widget, group->title()) + 2 * widget.fontMetrics().height());
  }
  return needed;
}

QSize FormLayout::layOut(QSize size, int width) {
  const double factor = scale();
  const int n = static_cast<int>(items_.size());
  std::vector<QRect> at(n);
  std::vector<int> least(n);    // the least width each control needs
  std::vector<int> textEnd(n);  // where the text of a caption or check box ends, or 0
  std::vector<int> rightMargin(n);
  for (int i = 0; i < n; ++i) {
    const Item& item = items_[i];
    at[i] = scaled(item.design, factor);
    // A label's room kept by reserve() is set below; its text alone counts here.
    if (item.sizedToText() && !item.widest.isEmpty()) item.widget->setMinimumWidth(0);
    int nestedWidth = 0;
    if (item.nested) nestedWidth = item.nested->layOut(at[i].size()).width();
    const int needed = neededWidth(item, at[i], nestedWidth);
    least[i] = item.sizedToText() ? needed : std::max(at[i].width(), needed);
    if (item.sizedToText() || qobject_cast<QCheckBox*>(item.widget)) textEnd[i] = needed;
    rightMargin[i] = item.sizedToText() ? static_cast<int>(std::lround(kDesignRightMargin * factor))
                                        : size.width() - at[i].left() - at[i].width();
  }

  // The control nearest to the left of each one in its row, by the design.
  const auto sameRow = [this](int a, int b) {
    const QRect& da = items_[a].design;
    const QRect& db = items_[b].design;
    return da.top() < db.top() + db.height() && db.top() < da.top() + da.height();
  };
  std::vector<int> leftNeighbour(n, -1);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (j == i || !sameRow(i, j) || items_[j].design.left() >= items_[i].design.left()) continue;
      const int k = leftNeighbour[i];
      if (k < 0 || items_[j].design.left() > items_[k].design.left()) leftNeighbour[i] = j;
    }
  }

  // Push each control right of its neighbour's needs, keep columns together, until settled.
  std::vector<int> left(n);
  for (int i = 0; i < n; ++i) left[i] = at[i].left();
  for (bool moved = true; moved;) {
    moved = false;
    for (int i = 0; i < n; ++i) {
      if (items_[i].anchor == Anchor::Right) continue;
      int x = left[i];
      if (const int j = leftNeighbour[i]; j >= 0) {
        // The gap the design leaves after a control of fixed width, and a space after text.
        const int gap = items_[j].sizedToText() ? 0 : at[i].left() - (at[j].left() + at[j].width());
        x = std::max(x, left[j] + least[j] + gap);
        if (textEnd[j] > 0) {
          x = std::max(
              x, left[j] + textEnd[j] + items_[j].widget->fontMetrics().horizontalAdvance(' '));
        }
      }
      for (int j = 0; j < n; ++j) {
        if (items_[j].anchor != Anchor::Right && items_[j].design.left() == items_[i].design.left())
          x = std::max(x, left[j]);
      }
      if (x > left[i]) {
        left[i] = x;
        moved = true;
      }
    }
  }

  int grownWidth = std::max(size.width(), width);
  for (int i = 0; i < n; ++i) {
    if (items_[i].anchor != Anchor::Right)
      grownWidth = std::max(grownWidth, left[i] + least[i] + rightMargin[i]);
  }
  const int growth = grownWidth - size.width();
  for (int i = 0; i < n; ++i) {
    QWidget& widget = *items_[i].widget;
    switch (items_[i].anchor) {
      case Anchor::Left:
        if (items_[i].sizedToText()) {
          if (!items_[i].widest.isEmpty())
            widget.setMinimumWidth(advance(widget, items_[i].widest));
          widget.move(left[i], at[i].top());
          widget.adjustSize();
        } else {
          widget.setGeometry(left[i], at[i].top(), least[i], at[i].height());
        }
        break;
      case Anchor::LeftAndRight:
        widget.setGeometry(left[i], at[i].top(), grownWidth - rightMargin[i] - left[i],
                           at[i].height());
        break;
      case Anchor::Right:
        widget.setGeometry(at[i].translated(growth, 0));
        break;
    }
    // A nested container may have grown past its own needs: lay its contents out again.
    if (items_[i].nested) items_[i].nested->layOut(at[i].size(), widget.width());
  }
  return QSize(grownWidth, size.height());
}
