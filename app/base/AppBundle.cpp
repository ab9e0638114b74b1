// The application bundle's folder and Info.plist values.
#include "base/AppBundle.h"

#include <ostrel/platform/bundlepath.h>
#include <ostrel/platform/plist.h>

#include <QDir>
#include <QMutex>
#include <QVariantMap>

namespace AppBundle {
namespace {

// The version this build writes into the bundle's Info.plist.
constexpr char kBuiltVersion[] = "1.1.20.0";

// The Info.plist of the bundle last asked for, read once per bundle folder.
QVariantMap info()
{
    static QMutex mutex;
    static QString cachedFor;
    static QVariantMap cached;
    const QString bundle = path();
    QMutexLocker lock(&mutex);
    if (bundle != cachedFor) {
        QVariant value;
        cached = !bundle.isEmpty() && ostrel::platform::readPlistFile(bundle + QStringLiteral("/Contents/Info.plist"), &value)
                     ? value.toMap()
                     : QVariantMap();
        cachedFor = bundle;
    }
    return cached;
}

}  // namespace

QString path()
{
    return ostrel::platform::mainBundlePath();
}

QString resourcesPath()
{
    const QString bundle = path();
    return bundle.isEmpty() ? QString() : bundle + QStringLiteral("/Contents/Resources");
}

QVariant infoValue(const QString& key)
{
    return info().value(key);
}

QString name()
{
    return infoValue(QStringLiteral("CFBundleName")).toString();
}

QString version()
{
    const QString v = infoValue(QStringLiteral("CFBundleVersion")).toString();
    return v.isEmpty() ? QString::fromLatin1(kBuiltVersion) : v;
}

}  // namespace AppBundle
