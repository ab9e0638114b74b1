// Print settings per device in "printer.dat", a property list of our own keys.
#include "printing/PrintSettingsStore.h"

#include "base/AppCodes.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "bindings/CInterface.h"
#include "bindings/UIControllInterface.h"
#include "printing/PrintingSystem.h"

#include <ostrel/platform/plist.h>

#include <QDir>
#include <QPrinter>
#include <QVariantMap>

namespace {

// Turns a printer's paper, orientation and drawing factor into a property list and back, one file
// per device. Saving and loading both take their path from PrintSettingsFile, and an empty path
// ends either at once. Loading is all or nothing: one missing or out-of-range number rejects the
// whole record.
const char kFileName[] = "printer.dat";
const char kPrinterName[] = "PrinterName";
const char kPageSizeID[] = "PageSizeID";
const char kPageWidth[] = "PageWidth";     // points, for a custom paper
const char kPageHeight[] = "PageHeight";
const char kOrientation[] = "Orientation"; // 0 portrait, 1 landscape
const char kScaling[] = "Scaling";

// Larger papers and factors than these are no settings of ours.
constexpr double kMaxPaperSide = 14400.0;   // 200 in
constexpr double kMaxScaling = 10.0;

// Strings and booleans are refused because QVariant would quietly convert them, and a missing key
// because it would read as 0.
bool isNumber(const QVariant& v)
{
    const int type = v.typeId();
    return type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::Double;
}

}  // namespace

PrintSettings PrintSettings::shared()
{
    QPrinter printer;
    return of(printer, 1.0);
}

PrintSettings PrintSettings::of(const QPrinter& printer, double scaling)
{
    PrintSettings s;
    // Only native output has a printer behind it; otherwise the name stays empty, which makes
    // applyTo leave the printer alone.
    s.printerName = printer.outputFormat() == QPrinter::NativeFormat ? printer.printerName() : QString();
    s.pageSize = printer.pageLayout().pageSize();
    s.orientation = printer.pageLayout().orientation();
    s.scaling = scaling;
    return s;
}

void PrintSettings::applyTo(QPrinter& printer) const
{
    // An empty name must not reach setPrinterName, which would switch to PDF output. The paper
    // follows, so that it is set on the printer chosen. Scaling is not applied here and is left to
    // whoever draws the pages.
    if (!printerName.isEmpty() && printingSystem().printerNames().contains(printerName))
        printer.setPrinterName(printerName);
    if (pageSize.isValid())
        printer.setPageSize(pageSize);
    printer.setPageOrientation(orientation);
}

QString PrintSettingsFile(int rbnid)
{
    const QString device = ReadStringData(rbnid, m_UIControll.GetValue(rbnid, UIID::CurrentDevice));
    // The name comes from a driver or from the network: it names one folder, never a path.
    if (device.isEmpty() || device == QLatin1String(".") || device == QLatin1String("..") ||
        device.contains(QLatin1Char('/')) || device.contains(QChar(0)))
        return {};
    // With settings folder /S and device Office this gives /S/Office/printer.dat. QDir::filePath
    // returns an absolute name unchanged, so a device name with a leading slash would leave the
    // settings folder.
    return QDir(CInterface::SettingsFolder()).filePath(device) + QLatin1Char('/') + QLatin1String(kFileName);
}

std::optional<PrintSettings> LoadPrintInfo(int rbnid)
{
    const QString file = PrintSettingsFile(rbnid);
    QVariant stored;
    if (file.isEmpty() || !ostrel::platform::readPlistFile(file, &stored) || stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = stored.toMap();
    const QVariant id = map.value(QLatin1String(kPageSizeID));
    const QVariant width = map.value(QLatin1String(kPageWidth));
    const QVariant height = map.value(QLatin1String(kPageHeight));
    const QVariant orientation = map.value(QLatin1String(kOrientation));
    const QVariant scaling = map.value(QLatin1String(kScaling));
    if (!isNumber(id) || !isNumber(width) || !isNumber(height) || !isNumber(orientation) || !isNumber(scaling))
        return std::nullopt;
    const qint64 idValue = id.toLongLong();
    const double w = width.toDouble(), h = height.toDouble(), f = scaling.toDouble();
    const qint64 o = orientation.toLongLong();
    // The side and factor tests are negated so that NaN fails too. Width and height must be valid
    // even for a standard paper, whose id alone is used below.
    if (idValue < 0 || idValue > QPageSize::LastPageSize || !(w > 0 && w <= kMaxPaperSide) ||
        !(h > 0 && h <= kMaxPaperSide) || (o != 0 && o != 1) || !(f > 0 && f <= kMaxScaling))
        return std::nullopt;

    PrintSettings s;
    s.printerName = map.value(QLatin1String(kPrinterName)).toString();
    const auto pageID = static_cast<QPageSize::PageSizeId>(idValue);
    // Qt matches a custom size loosely against the standard ones, so 595 by 842 points comes back
    // as A4.
    s.pageSize = pageID == QPageSize::Custom ? QPageSize(QSizeF(w, h), QPageSize::Point) : QPageSize(pageID);
    s.orientation = o == 1 ? QPageLayout::Landscape : QPageLayout::Portrait;
    s.scaling = f;
    return s;
}

bool SavePrintInfo(int rbnid, const PrintSettings& settings)
{
    const QString file = PrintSettingsFile(rbnid);
    if (file.isEmpty() || !settings.pageSize.isValid())
        return false;
    CreateDeepDirectory(QFileInfo(file).path());
    const QSizeF paper = settings.pageSize.size(QPageSize::Point);
    // Whole numbers go in as qint64, and the paper's size is written for standard ids too, since
    // LoadPrintInfo demands all five numbers in types isNumber accepts.
    const QVariantMap map{
        {QLatin1String(kPrinterName), settings.printerName},
        {QLatin1String(kPageSizeID), static_cast<qint64>(settings.pageSize.id())},
        {QLatin1String(kPageWidth), paper.width()},
        {QLatin1String(kPageHeight), paper.height()},
        {QLatin1String(kOrientation), static_cast<qint64>(settings.orientation == QPageLayout::Landscape ? 1 : 0)},
        {QLatin1String(kScaling), settings.scaling},
    };
    return ostrel::platform::writePlistFile(file, map);
}
