// Images of the application's resources, named by file name (with or without its extension) or by
// a string id whose text is that name.
#pragma once

#include <QImage>
#include <QString>

// The image "<Contents/Resources>/<name>", trying ".png", ".tif" and ".tiff" after a name without
// an extension; a null image when there is none or the name is empty or leaves the folder.
QImage ResourceImage(const QString& name);
// The image named by the text of a string id.
QImage ResourceImageOfString(int rbnid, int stringID);
