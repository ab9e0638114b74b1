// The platform's measures, or the pinned ones of a test.
#include "ui/views/ControlMetrics.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

std::optional<ControlMetrics::Pinned>& pinned()
{
    static std::optional<ControlMetrics::Pinned> value;
    return value;
}

}  // namespace

namespace ControlMetrics {

QSize TextSize(const QWidget* widget, const QString& text)
{
    if (pinned())
        return {static_cast<int>(text.size()) * pinned()->charWidth, pinned()->lineHeight};
    const QFontMetrics fm(widget ? widget->font() : QApplication::font());
    return {fm.horizontalAdvance(text), fm.height()};
}

double SystemFontSize()
{
    if (pinned())
        return pinned()->fontSize;
    const QFont font = QApplication::font();
    // A font given in pixels has no point size: take its pixels back to points.
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / 96.0;
}

int LabelHeight()
{
    // The font size taken as pixels; Qt's fonts need their full line height, which is a little more.
    const int rule = static_cast<int>(std::trunc(SystemFontSize() * 96.0 / 72.0));
    return std::max(rule, TextSize(nullptr, QStringLiteral("Xg")).height());
}

int ScrollerWidth()
{
    if (pinned())
        return pinned()->scrollerWidth;
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void Pin(std::optional<Pinned> value)
{
    pinned() = value;
}

}  // namespace ControlMetrics
