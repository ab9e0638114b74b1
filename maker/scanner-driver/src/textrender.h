// Lines of real text on the stand-in scanner's pages: glyphs of the plain sans face that
// fontconfig names for "Sans" (the face Qt's offscreen platform uses too), drawn with FreeType,
// so that any process can render them, with or without a GUI application.
#pragma once

#include <QImage>
#include <QString>

namespace ostrel::standin {

// Draws one line in black on a Grayscale8 or RGB888 image, the left end of its baseline at
// (x, baseline), glyphs of pixelSize pixels per em. False when no font could be loaded (nothing
// is drawn then).
bool drawTextLine(QImage& image, double x, double baseline, int pixelSize, const QString& text);

}  // namespace ostrel::standin
