// Manual names of devices.
#include "desktop/Manual.h"

#include <ostrel/platform/fixedpath.h>

#include <QStringList>

namespace {
// Derives a device's manual name from its full name and builds the path of the help-book
// registration from it.
const char kFamily[] = "Vexmar";
}

QString GetManualName(const QString& deviceName)
{
    const QString family = QLatin1String(kFamily);
    if (deviceName.contains(family)) {
        QString name = deviceName;
        if (name == QLatin1String("Vexmar 7310Q Mark II"))
            name = QStringLiteral("Vexmar 7310Q II");
        // The family name stands first, followed by one separating character.
        const qsizetype at = name.indexOf(family);
        // For "Vexmar 7310Q II" this skips 0 + 6 + 1 characters and leaves "7310Q II".
        return name.mid(at + family.size() + 1);
    }
    // Empty parts are skipped so that a double space does not count as the second word.
    const QStringList parts = deviceName.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return parts.size() >= 2 ? parts.at(1) : deviceName;
}

QString HelpBookRegistrationPath(const QString& manualName)
{
    return ostrel::platform::resolveFixedPath(
        QStringLiteral("/Library/Application Support/Ostrel/ZQ Manual/RegisterHelpBook_%1.plist").arg(manualName));
}
