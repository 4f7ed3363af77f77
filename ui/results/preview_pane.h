// The Results window's preview: the selected stream's image, large, beside the list, with
// what its header says of it (size, bit depth, colour type), its offset and its status.
//
// The image is shown fitted to the pane (the start, and "Fit"), at its own size ("1:1"), or
// at any zoom between 1/64 and 16 (the wheel). It is decoded off the window's thread by the
// streaming decoder (png_decode.h) at the size it is shown at, in device pixels, and never
// larger than kMaxDecodeBytes allow: an image larger than that at the zoom asked for is
// decoded smaller and drawn scaled up, so no image is ever decoded whole into memory. While a
// new decode is under way the last one is drawn in its place, scaled.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "extract/stream_record.h"
#include "ui/results/results_thumbnails.h"

class QLabel;
class QScrollArea;
class QTimer;
class QToolButton;

class PreviewPane final : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewPane(QWidget* parent = nullptr);

  // Shows the stream of `record`, whose file is record.name in the run's open `folder` (null
  // when none was written), read back through the folder on the decoding thread.
  void showStream(const extract::StreamRecord& record, std::shared_ptr<extract::Folder> folder);
  // Shows nothing.
  void clear();

  void zoomToFit();
  void zoomToActualSize();
  // Zooms by `factor` from the zoom shown.
  void zoomBy(double factor);

  bool fitting() const { return fitting_; }
  // The image's size as drawn, in the pane's pixels; empty when there is no image.
  QSize shownSize() const;
  // What was decoded for the zoom shown (or the last one, while the next decodes): at most
  // kMaxDecodeBytes.
  const QImage& decoded() const { return image_; }
  // Whether the decode for the zoom shown has come.
  bool settled() const;
  QString infoText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Canvas;

  // Sizes the image for the zoom and asks for its decode at that size.
  void layOut();
  void showZoom();

  ThumbnailLoader loader_;
  QLabel* info_;
  QLabel* zoomLabel_;
  QToolButton* fit_;
  QToolButton* actual_;
  QScrollArea* scroll_;
  Canvas* canvas_;
  QTimer* askTimer_;

  std::shared_ptr<extract::Folder> folder_;  // null when nothing is to be decoded
  std::string name_;
  std::int64_t length_ = 0;
  QSize imageSize_;  // as the record has it; empty where there is no image to show
  QString message_;  // shown where there is no image
  bool fitting_ = true;
  double zoom_ = 1;  // shown size / image size
  QSize fitted_;     // while fitting, the size shown: the zoom times the size, rounded, may
                     // be a pixel more than the room
  int key_ = 0;      // of the decode asked for last
  QSize asked_;      // the box it was asked for
  bool settled_ = false;
  QImage image_;
};
