// Replacing a file's content so that a crash never leaves it half written.
#pragma once

#include <QByteArray>
#include <QString>

namespace ostrel::platform {

// Replaces the file at `path` with `data` so that a crash leaves either the old or the new
// content, never a half-written file: the data goes to a temporary file in the same folder,
// is flushed to disk, and is renamed over `path`. An existing file keeps its permission
// bits; a new one gets 0666 less the umask. The folder must exist.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

}  // namespace ostrel::platform
