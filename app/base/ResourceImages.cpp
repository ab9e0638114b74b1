// Images of the bundle's resources folder, looked up as the stitch canvas looks up its own.
#include "base/ResourceImages.h"

#include "base/StitchImages.h"
#include "base/Strings.h"

QImage ResourceImage(const QString& name)
{
    return name.isEmpty() ? QImage() : StitchImage(name);
}

QImage ResourceImageOfString(int rbnid, int stringID)
{
    return ResourceImage(ReadStringData(rbnid, stringID));
}
