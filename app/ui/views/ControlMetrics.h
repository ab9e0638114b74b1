// The platform's measures that the control model and its views lay out with: caption widths and
// heights in a control's font, the system font size and the scroller width. Tests pin them so that
// the geometry does not depend on the fonts installed.
#pragma once

#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace ControlMetrics {

// The size of a one-line text in the widget's font (null widget: the application's font).
QSize TextSize(const QWidget* widget, const QString& text);
inline int TextWidth(const QWidget* widget, const QString& text) { return TextSize(widget, text).width(); }
// The application font's size in points.
double SystemFontSize();
// The height of a label: the system font size taken as pixels at 96 per inch, truncated, and at
// least the application font's line height.
int LabelHeight();
// The width of a scroll bar.
int ScrollerWidth();

// Fixed measures: every character `charWidth` wide, every line `lineHeight` high.
struct Pinned {
    int charWidth = 7;
    int lineHeight = 16;
    double fontSize = 13.0;
    int scrollerWidth = 15;
};
// Pins the measures (nullopt: back to the platform's).
void Pin(std::optional<Pinned> pinned);

}  // namespace ControlMetrics
