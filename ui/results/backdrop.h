// What transparent pixels are shown on: a checkerboard of two mid greys, as image viewers
// draw, on which a white image and a black one both show (a white icon on the views' white
// would vanish). The thumbnails and the preview are drawn on it.
#pragma once

#include <QImage>
#include <QRect>

class QPainter;

// Fills `area` with the checkerboard, its squares counted from the area's top left.
void drawCheckerboard(QPainter& painter, const QRect& area);
// `image` over the checkerboard, opaque, the same size. Safe on any thread.
QImage onCheckerboard(const QImage& image);
