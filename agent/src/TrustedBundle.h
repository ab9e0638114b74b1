// Whether a program that a system-wide file names may be run as this user: nobody but root or
// the user may have been able to change the file that names it, the bundle, or the program.
#pragma once

#include <QString>

namespace nimbrel {

// A file (symbolic links resolved) that is a regular file owned by root or the user and not
// writable by group or others, in a folder of the same kind, below folders that others cannot
// write (unless sticky, like /tmp).
bool isTrustedFile(const QString& path, QString* why = nullptr);

// An absolute bundle path whose folder, Contents and Contents/MacOS folders, Info.plist and the
// program it names pass the same rule. `realBundle` receives the bundle with its symbolic links
// resolved: the one to launch.
bool isTrustedBundle(const QString& bundlePath, QString* realBundle = nullptr, QString* why = nullptr);

}  // namespace nimbrel
