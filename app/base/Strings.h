// Texts of string ids, and the one substitution that fills a stored text's placeholders.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// 9153: the bundle's CFBundleName; 1 to 61439: the application's localized text ("" when it has
// none); above 61439: the settings controller's string of that UIID for the instance ("" before
// binding, a null string when the controller fails); 0 and negative ids: a null string.
QString ReadStringData(int rbnid, int id);
// Stores a text under a UIID of the settings controller.
void WriteStringData(int rbnid, uint32_t uiid, const QString& text);

// Fills the placeholders "%@", "%d", "%s" and "%u" of a text in order with `args` ("%%" is one
// "%"); a placeholder without an argument stays as it is. Stored texts are never used as a C format.
QString FormatString(const QString& format, const QStringList& args);

// The language whose strings file is read: the first of the user's interface languages that the
// bundle has a "<language>.lproj/Localizable.json" for, else "en".
QString StringsLanguage();
