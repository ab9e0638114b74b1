// The stitch canvas's images, resolved by base name in the application's resources.
#include "base/StitchImages.h"

#include "base/AppBundle.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPixmap>

namespace {

// Our images are small; anything larger in the resources is not one of them.
constexpr qint64 kMaxImageFileSize = 4 * 1024 * 1024;

QString resolve(const QString& name)
{
    const QString resources = AppBundle::resourcesPath();
    const QString base = QFileInfo(name).completeBaseName();
    if (resources.isEmpty() || base.isEmpty())
        return QString();
    const QDir dir(resources);
    for (const QString& candidate : {base + QStringLiteral(".png"), name}) {
        const QFileInfo file(dir.filePath(candidate));
        if (file.isFile() && file.size() <= kMaxImageFileSize)
            return file.filePath();
    }
    return QString();
}

}  // namespace

QImage StitchImage(const QString& name)
{
    // Read once per bundle and name (main thread only, like the canvas that draws them).
    static QHash<QString, QImage> cache;
    const QString key = AppBundle::resourcesPath() + QLatin1Char('\n') + name;
    auto it = cache.constFind(key);
    if (it == cache.constEnd()) {
        const QString path = resolve(name);
        it = cache.insert(key, path.isEmpty() ? QImage() : QImage(path));
    }
    return *it;
}

QCursor StitchCursor(const QString& name)
{
    const QImage image = StitchImage(name);
    if (image.isNull())
        return QCursor(Qt::ArrowCursor);
    return QCursor(QPixmap::fromImage(image), 8, 8);
}
