/*
 * Keeps one image, its zoom and its decode in step. A new stream, a zoom or a resize while fitting
 * goes through layOut(), which sizes the canvas and, when the box to decode has changed, starts a
 * timer of no delay; the timer gives the loader one job, and the loader's ready signal brings back
 * the pixels that the canvas paints. key_ numbers the jobs, so an answer to any but the last is
 * dropped. An empty imageSize_ means there is no image: nothing is asked for, and message_ is
 * drawn.
 */
#include "ui/results/preview_pane.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "extract/stream_listing.h"
#include "ui/results/backdrop.h"

namespace {

// With sides held to kMaxSide, the most zoom makes a canvas of at most 65535 * 16 = 1,048,560
// pixels a side, within what a QWidget can be.
constexpr double kLeastZoom = 1.0 / 64;
constexpr double kMostZoom = 16;

QString colourTypeName(int colourType) {
  switch (colourType) {
    case 0:
      return PreviewPane::tr("grey");
    case 2:
      return PreviewPane::tr("RGB");
    case 3:
      return PreviewPane::tr("palette");
    case 4:
      return PreviewPane::tr("grey and alpha");
    case 6:
      return PreviewPane::tr("RGBA");
    default:
      return PreviewPane::tr("colour type %1").arg(colourType);
  }
}

}  // namespace

// Draws the decoded image over its whole area (scaled, as the zoom asks), or the message
// where there is none.
class PreviewPane::Canvas final : public QWidget {
 public:
  // Made without a parent, as QScrollArea::setWidget() takes ownership of it.
  explicit Canvas(PreviewPane& pane) : QWidget(nullptr), pane_(pane) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    // image_ is null until a stream's first decode comes, so "Decoding..." is drawn here too.
    if (pane_.image_.isNull() || pane_.imageSize_.isEmpty()) {
      painter.setPen(palette().color(QPalette::PlaceholderText));
      painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, pane_.message_);
      return;
    }
    // The checkerboard in squares of one size at any zoom, tiled from the image's corner.
    static const QPixmap tile = [] {
      // Made at the first paint, since a QPixmap needs the application object, and kept for later
      // ones.
      QPixmap squares(16, 16);
      QPainter on(&squares);
      drawCheckerboard(on, squares.rect());
      return squares;
    }();
    painter.fillRect(event->rect(), QBrush(tile));
    // Pixels made larger stay sharp, as pixels; made smaller, they are averaged.
    const double scale = double(width()) / pane_.image_.width();
    // The scale is against the decoded pixels, not the image's own size: an 800-pixel canvas
    // drawing a decode 1600 wide has 0.5 and is smoothed.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1);
    painter.drawImage(rect(), pane_.image_);
  }

 private:
  PreviewPane& pane_;
};

// The size drawn changes with the zoom, so each job carries its own box, asked_.
PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent), loader_(QSize(1, 1), 40 << 20, this) {
  setObjectName("preview");
  // The canvas draws the checkerboard, in squares that keep their size at any zoom.
  loader_.setBackdrop(false);
  fit_ = new QToolButton(this);
  fit_->setObjectName("zoomToFit");
  fit_->setText(tr("Fit"));
  fit_->setCheckable(true);
  actual_ = new QToolButton(this);
  actual_->setObjectName("actualSize");
  actual_->setText(tr("1:1"));
  zoomLabel_ = new QLabel(this);
  zoomLabel_->setObjectName("zoom");
  canvas_ = new Canvas(*this);
  canvas_->setObjectName("previewImage");
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("previewArea");
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setWidget(canvas_);
  // layOut() alone sizes the canvas; a resizable widget would be stretched to the viewport.
  scroll_->setWidgetResizable(false);
  scroll_->viewport()->installEventFilter(this);
  scroll_->setFocusPolicy(Qt::NoFocus);
  info_ = new QLabel(this);
  info_->setObjectName("previewInfo");
  info_->setTextFormat(Qt::PlainText);
  info_->setWordWrap(true);
  info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Three lines whatever it says, so that a new text does not resize the image's room.
  info_->setMinimumHeight(info_->fontMetrics().lineSpacing() * 3 + 4);
  // The decode is asked for once the events at hand (a layout, a resize) are handled, so
  // that one change of size asks for one decode.
  askTimer_ = new QTimer(this);
  askTimer_->setSingleShot(true);
  askTimer_->setInterval(0);
  connect(askTimer_, &QTimer::timeout, this, [this] {
    // The fields are read when the timer fires, so after three resizes in a row only the third box
    // is decoded.
    if (!asked_.isEmpty() && folder_ != nullptr) {
      loader_.want({{++key_, name_, length_, asked_, folder_}});
    }
  });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(fit_);
  buttons->addWidget(actual_);
  buttons->addWidget(zoomLabel_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(buttons);
  layout->addWidget(scroll_, 1);
  layout->addWidget(info_);

  connect(fit_, &QToolButton::clicked, this, &PreviewPane::zoomToFit);
  connect(actual_, &QToolButton::clicked, this, &PreviewPane::zoomToActualSize);
  connect(&loader_, &ThumbnailLoader::ready, this, [this](int key) {
    // The answer to an older job, for a zoom since left, would replace the image with one of the
    // wrong size.
    if (key != key_) return;
    settled_ = true;
    if (const QPixmap* pixmap = loader_.find(key)) {
      image_ = pixmap->toImage();
      image_.setDevicePixelRatio(1);
    } else {
      image_ = {};
      // With no size, layOut() returns before it asks for a decode, so a failed one is not tried
      // again.
      imageSize_ = {};
      message_ = loader_.failure(key) == ThumbnailOutcome::kTooLarge
                     ? tr("Larger than %1 pixels a side.").arg(kMaxSide)
                     : tr("The image does not decode.");
      layOut();
    }
    canvas_->update();
  });
  // Last, since layOut() uses the widgets made above.
  clear();
}

void PreviewPane::clear() {
  folder_.reset();
  name_.clear();
  imageSize_ = {};
  image_ = {};
  message_.clear();
  info_->clear();
  loader_.clear();
  askTimer_->stop();
  // Two streams of one size give the same box; were the old one kept, layOut() would see no change
  // and never ask for the second image.
  asked_ = {};
  settled_ = true;
  layOut();
}

void PreviewPane::showStream(const extract::StreamRecord& record,
                             std::shared_ptr<extract::Folder> folder) {
  clear();
  // Noted before the move, which leaves `folder` null.
  const bool written = folder != nullptr;
  folder_ = std::move(folder);
  name_ = record.name;
  length_ = record.length;
  const bool whole = record.check.status == extract::PngCheck::Status::kWhole;
  QString info;
  if (record.check.width > 0 && record.check.height > 0) {
    info += tr("%1 x %2 pixels").arg(record.check.width).arg(record.check.height);
    if (record.check.bitDepth > 0) {
      info +=
          tr(", %1-bit %2").arg(record.check.bitDepth).arg(colourTypeName(record.check.colourType));
    }
    info += '\n';
  }
  info +=
      tr("Offset %1 (0x%2)").arg(record.offset).arg(QString::number(record.offset, 16).toUpper());
  info += '\n' + QString::fromStdString(record.skipped.empty() ? extract::statusText(record.check)
                                                               : record.skipped);
  info_->setText(info);
  // Only the last branch sets imageSize_, and with it lets layOut() ask for a decode.
  if (!record.skipped.empty() || !written) {
    message_ = tr("No file was written.");
  } else if (!whole) {
    message_ = tr("Not a whole image.");
  } else if (record.check.width == 0 || record.check.height == 0) {
    message_ = tr("The image has no size.");
  } else {
    // Held to kMaxSide before the cast, as a 32-bit side may not fit an int.
    imageSize_ = QSize(static_cast<int>(std::min(record.check.width, kMaxSide)),
                       static_cast<int>(std::min(record.check.height, kMaxSide)));
    message_ = tr("Decoding...");
  }
  fitting_ = true;
  layOut();
}

void PreviewPane::zoomToFit() {
  fitting_ = true;
  layOut();
}

void PreviewPane::zoomToActualSize() {
  fitting_ = false;
  zoom_ = 1;
  layOut();
}

void PreviewPane::zoomBy(double factor) {
  if (imageSize_.isEmpty()) return;
  fitting_ = false;
  zoom_ = std::clamp(zoom_ * factor, kLeastZoom, kMostZoom);
  layOut();
}

// Zoom times size can round a pixel past the room and bring up scroll bars, so the fitted size is
// used as it is. At 1/64 a 2000 x 10 image would be 31 x 0 and is drawn as 31 x 1.
QSize PreviewPane::shownSize() const {
  if (imageSize_.isEmpty()) return {};
  if (fitting_ && !fitted_.isEmpty()) return fitted_;
  return (QSizeF(imageSize_) * zoom_).toSize().expandedTo(QSize(1, 1));
}

bool PreviewPane::settled() const { return settled_; }

QString PreviewPane::infoText() const { return info_->text(); }

void PreviewPane::layOut() {
  const QSize room = scroll_->viewport()->size();
  if (imageSize_.isEmpty()) {
    canvas_->resize(room);
    showZoom();
    canvas_->update();
    return;
  }
  if (fitting_) {
    // Fitting enlarges too: 100 x 50 in a room of 400 x 400 becomes 400 x 200, zoom 4. A 10 x 10
    // image would need zoom 40, is clamped to 16, and fitted_ is left empty so that shownSize()
    // gives 160 x 160.
    const QSize fitted = imageSize_.scaled(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
    zoom_ = std::clamp(double(fitted.width()) / imageSize_.width(), kLeastZoom, kMostZoom);
    fitted_ = zoom_ == double(fitted.width()) / imageSize_.width() ? fitted : QSize();
  }
  const QSize shown = shownSize();
  canvas_->resize(shown);
  showZoom();
  // Decoded at the size drawn, in device pixels, never larger than the image.
  const QSize box = (QSizeF(shown) * devicePixelRatioF()).toSize().boundedTo(imageSize_);
  // Once the box has reached the image's own size, zooming in further asks for nothing new.
  if (box != asked_) {
    asked_ = box;
    settled_ = false;
    askTimer_->start();
  }
  canvas_->update();
}

void PreviewPane::showZoom() {
  // A click on a checkable button toggles it, so "Fit" pressed while fitting has to be checked
  // again.
  fit_->setChecked(fitting_);
  const bool image = !imageSize_.isEmpty();
  fit_->setEnabled(image);
  actual_->setEnabled(image);
  zoomLabel_->setText(image ? tr("%1%").arg(std::lround(zoom_ * 100)) : QString());
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport()) {
    if (event->type() == QEvent::Wheel) {
      const auto* wheel = static_cast<QWheelEvent*>(event);
      const int steps = wheel->angleDelta().y();
      // Qt counts 120 to a wheel notch: one up is 1.25, one down 0.8, and a fine step of 30 about
      // 1.06. The event is taken, or the area would scroll as well.
      if (steps != 0) zoomBy(std::pow(1.25, steps / 120.0));
      return true;
    }
    if (event->type() == QEvent::Resize && fitting_) layOut();
  }
  return QWidget::eventFilter(watched, event);
}
