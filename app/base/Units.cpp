// Length conversions, the user's unit and the format extensions.
#include "base/Units.h"

#include <Brask/Codes.h>

#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace {

constexpr double kUnitsPerInch = 19200.0;
constexpr double kMillimetresPerInch = 25.4;
// Text such as "0.01" times 19200 lands a hair above a whole count in binary floating point;
// anything closer than this to the count below counts as that count.
constexpr double kRoundingSlack = 1e-7;

bool localeIsMetric()
{
    // The British imperial setting still means metric paper and lengths in practice.
    return QLocale().measurementSystem() != QLocale::ImperialUSSystem;
}

}  // namespace

QString LengthToString(int32_t length, int32_t unit)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    if (unit == CM_UNIT_MM)
        return locale.toString(std::floor(length * kMillimetresPerInch * 10.0 / kUnitsPerInch) / 10.0, 'f', 1);
    if (unit == CM_UNIT_INCH)
        return locale.toString(std::floor(length * 100.0 / kUnitsPerInch) / 100.0, 'f', 2);
    return locale.toString(static_cast<qlonglong>(length));
}

int32_t StringToLength(const QString& text, int32_t unit, char& valid)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) {
        valid = 0;
        return 0;
    }
    valid = 1;
    double length = value;
    if (unit == CM_UNIT_MM)
        length = std::ceil(value / kMillimetresPerInch * kUnitsPerInch - kRoundingSlack);
    else if (unit == CM_UNIT_INCH)
        length = std::ceil(value * kUnitsPerInch - kRoundingSlack);
    if (length >= 2147483647.0)
        return INT32_MAX;
    if (length <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(std::trunc(length));
}

int32_t GetLengthUnit()
{
    return localeIsMetric() ? CM_UNIT_MM : CM_UNIT_INCH;
}

bool IsLetter()
{
    return !localeIsMetric();
}

QString GetExtension(int32_t format)
{
    switch (format) {
    // An automatic format is written as TIFF until the page's kind is known.
    case CM_FORMAT_AUTO: return QStringLiteral(".tif");
    // Formats without a saved file of their own: no extension.
    case CM_FORMAT_PICT:
    case CM_FORMAT_RAW: return QStringLiteral("");
    default: break;
    }
    const char* ext = CMFormatExtension(static_cast<uint32_t>(format));
    return ext ? QLatin1Char('.') + QString::fromLatin1(ext) : QString();
}

int32_t GetFileFormatbyExtension(const QString& path)
{
    static const struct {
        const char* extension;
        int32_t format;
    } kReadBack[] = {{"jpg", CM_FORMAT_JPEG}, {"tif", CM_FORMAT_TIFF}, {"png", CM_FORMAT_PNG},
                     {"bmp", CM_FORMAT_PICT}, {"pdf", CM_FORMAT_PDF_PAGE}};
    const QString suffix = QFileInfo(path).suffix();
    for (const auto& entry : kReadBack)
        if (suffix.compare(QLatin1String(entry.extension), Qt::CaseInsensitive) == 0)
            return entry.format;
    return CM_FORMAT_RAW;
}
