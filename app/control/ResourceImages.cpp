// Images of the bundle's resources folder.
#include "ResourceImages.h"

#include "AppBundle.h"
#include "Strings.h"

#include <QFileInfo>

QImage ResourceImage(const QString& name)
{
    // A name is a file of the folder itself, never a path out of it.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") ||
        AppBundle::resourcesPath().isEmpty())
        return QImage();
    const QString base = AppBundle::resourcesPath() + QLatin1Char('/') + name;
    QStringList candidates{base};
    if (QFileInfo(name).suffix().isEmpty())
        candidates << base + QStringLiteral(".png") << base + QStringLiteral(".tif") << base + QStringLiteral(".tiff");
    for (const QString& path : candidates)
        if (QFileInfo(path).isFile()) {
            QImage image(path);
            if (!image.isNull())
                return image;
        }
    return QImage();
}

QImage ResourceImageOfString(int rbnid, int stringID)
{
    return ResourceImage(ReadStringData(rbnid, stringID));
}
