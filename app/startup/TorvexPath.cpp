// The capability-table paths of a device, from the driver bundles' model lists.
#include "startup/TorvexPath.h"

#include "base/AppBundle.h"

#include <ostrel/platform/fixedpath.h>
#include <ostrel/platform/plist.h>

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <optional>

namespace {

// The model's "CZQSDL" dictionary from the first driver bundle that lists the model.
std::optional<QVariantMap> modelTableEntry(const QString& model)
{
    const QDir devices(ostrel::platform::resolveFixedPath(QStringLiteral("/Library/Image Capture/Devices")));
    const QStringList entries = devices.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (!entry.contains(QLatin1String("Ostrel ZQScanner")))
            continue;
        QVariant list;
        if (!ostrel::platform::readPlistFile(
                devices.filePath(entry + QStringLiteral("/Contents/Resources/OstrelDevice.plist")), &list))
            continue;
        const QVariantMap models = list.toMap();
        if (models.contains(model))
            return models.value(model).toMap().value(QStringLiteral("CZQSDL")).toMap();
    }
    return std::nullopt;
}

// The number in characters 5 to 7 of a UI table's name ("OVUI003.TBL" gives 3), -1 when none.
int uiTableNumber(const QString& fileName)
{
    bool ok = false;
    const int n = fileName.mid(4, 3).toInt(&ok);
    return ok ? n : -1;
}

// The UI table named by the device, else the next newer one among the resources.
QString uiTablePath(const QString& named)
{
    const QDir resources(AppBundle::resourcesPath());
    const QString path = resources.filePath(named);
    if (QFileInfo::exists(path))
        return path;
    const int wanted = uiTableNumber(named);
    QString best;
    int bestNumber = -1;
    for (const QString& entry : resources.entryList(QDir::Files)) {
        if (!entry.startsWith(QLatin1String("OVUI")) ||
            QFileInfo(entry).suffix().compare(QLatin1String("TBL"), Qt::CaseInsensitive) != 0)
            continue;
        const int n = uiTableNumber(entry);
        if (n > wanted && (bestNumber < 0 || n < bestNumber)) {
            best = entry;
            bestNumber = n;
        }
    }
    return best.isEmpty() ? path : resources.filePath(best);
}

}  // namespace

QString GetTorvexPath(const QString& deviceName, int which)
{
    QString model = deviceName;
    if (model.contains(QLatin1String("Network"), Qt::CaseInsensitive))
        model.chop(8);   // the " Network" suffix of a network device
    const std::optional<QVariantMap> tables = modelTableEntry(model);
    if (!tables || !tables->contains(QStringLiteral("LLD_YEAR")))
        return QString();
    if (which == 0) {
        // Stored as a system path; it lives under the system root like every other.
        const QString stored = tables->value(QStringLiteral("TORVEX")).toString();
        return stored.isEmpty() ? QString() : ostrel::platform::resolveFixedPath(stored);
    }
    const QString named = tables->value(QStringLiteral("TORVEX_UI")).toString();
    return named.isEmpty() ? QString() : uiTablePath(named);
}

bool DeviceTablesExist(const QString& deviceName)
{
    const QString deviceTable = GetTorvexPath(deviceName, 0);
    const QString uiTable = GetTorvexPath(deviceName, 1);
    return !deviceTable.isEmpty() && !uiTable.isEmpty() && QFileInfo(deviceTable).isFile() &&
           QFileInfo(uiTable).isFile();
}
