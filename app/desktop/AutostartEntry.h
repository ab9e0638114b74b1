// A login item as the desktop knows it: an XDG autostart entry that starts a program at login.
#pragma once

#include <QString>

namespace AutostartEntry {

// "$XDG_CONFIG_HOME/autostart/<identifier>.desktop" ("~/.config" when the variable is unset or
// not an absolute path).
QString path(const QString& identifier);
// The text of a hidden entry named `name` that starts an absolute program path; empty for a path
// that an entry cannot hold (a relative one, or one with control characters).
QString text(const QString& name, const QString& program);
// Writes the entry atomically (its folder made when missing); false when it cannot be written.
bool write(const QString& identifier, const QString& name, const QString& program);
// Removes the entry; true when none is left.
bool remove(const QString& identifier);

}  // namespace AutostartEntry
