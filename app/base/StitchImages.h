// The stitch canvas's images: its cursors and its placement guide, looked up in the application's
// resources by base name, so that a name asked for with another extension ("CursHand.tif") finds
// the PNG the application ships ("CursHand.png").
#pragma once

#include <QCursor>
#include <QImage>
#include <QString>

// The resource image of that base name; a null image when the application has none.
QImage StitchImage(const QString& name);
// A cursor of the named image with its hot spot at (8, 8); the arrow when the image is missing.
QCursor StitchCursor(const QString& name);
