#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace ui {

// An application image by the name the screens use ("Tick.png", "Clover"): looked up in the bundle's
// images folder (":/bundle/images/"), then the bundle root, with or without the extension, as PNG or
// SVG. A null image when there is none.
QImage imageNamed(const QString &name);
// Draws these images on a worker thread ahead of the screens that show them (a later imageNamed of one
// still being drawn waits for it rather than drawing it again).
void prefetchImagesNamed(const QStringList &names);

// The image's shape filled with one colour, keeping its transparency (template images, tinted icons).
QImage tintedImage(const QImage &image, const QColor &color);

} // namespace ui
