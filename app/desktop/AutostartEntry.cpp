// XDG autostart entries, in the form the agent's README states.
#include "desktop/AutostartEntry.h"

#include <ostrel/platform/atomicfile.h>
#include <ostrel/platform/fixedpath.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace AutostartEntry {
namespace {

QString autostartFolder()
{
    return ostrel::platform::configHome() + QStringLiteral("/autostart");
}

// The program as one quoted argument of Exec: the quoting rule escapes ", `, $ and \, the rule
// of string values then doubles every backslash, and % stands for itself only as %%.
QString quotedExec(const QString& program)
{
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

}  // namespace

QString path(const QString& identifier)
{
    return autostartFolder() + QLatin1Char('/') + identifier + QStringLiteral(".desktop");
}

QString text(const QString& name, const QString& program)
{
    if (!QDir::isAbsolutePath(program) || name.contains(QLatin1Char('\n')))
        return {};
    for (const QChar c : program)
        if (c.category() == QChar::Other_Control)
            return {};
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "NoDisplay=true\n"
                          "X-GNOME-Autostart-enabled=true\n"
                          "Exec=%2\n")
        .arg(name, quotedExec(program));
}

bool write(const QString& identifier, const QString& name, const QString& program)
{
    const QString entry = text(name, program);
    if (entry.isEmpty() || !QDir().mkpath(autostartFolder()))
        return false;
    return ostrel::platform::writeFileAtomically(path(identifier), entry.toUtf8());
}

bool remove(const QString& identifier)
{
    const QString file = path(identifier);
    // A link in the entry's place is removed itself, never what it points to.
    if (!QFileInfo(file).isSymLink() && !QFileInfo::exists(file))
        return true;
    return QFile::remove(file);
}

}  // namespace AutostartEntry
