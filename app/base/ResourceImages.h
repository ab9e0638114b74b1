// Images of the application's resources, named by file name or by a string id whose text is that
// name.
#pragma once

#include <QImage>
#include <QString>

// The image of that base name in Contents/Resources (whatever extension the name gives); a null
// image when there is none or the name is empty.
QImage ResourceImage(const QString& name);
// The image named by the text of a string id.
QImage ResourceImageOfString(int rbnid, int stringID);
