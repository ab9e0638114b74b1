// Output paths, date folders, file numbers and unique copy names.
#include "afterscan/FileNaming.h"

#include "base/AppCodes.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "base/Units.h"
#include "bindings/UIControllInterface.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <limits>

namespace {

// The path's last component without its extension, and the extension with its dot ("" when none).
void splitExtension(const QString& path, QString* base, QString* extension)
{
    // The dot counts only when a character stands before it in the last component. In "/a.b/name"
    // the dot lies before the slash, and in "/a/.rc" it directly follows it, so both paths stay
    // whole with an empty extension. The base keeps its folder part, and RenameFilenameForSaveFile
    // relies on that to build full paths.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > slash + 1) {
        *base = path.left(dot);
        *extension = path.mid(dot);
    } else {
        *base = path;
        *extension = QString();
    }
}

QString todayAs(const char* format)
{
    return QDate::currentDate().toString(QString::fromLatin1(format));
}

QString saveFolder(const QString& keyOrPath, bool dateFolder)
{
    // An empty result means that the key names no folder; GetOutputPath takes it as the sign to
    // fall back.
    const QString folder = ExpandDirectory(keyOrPath);
    if (folder.isEmpty())
        return QString();
    return AddDateFolder(folder, dateFolder ? 1 : 0);
}

}  // namespace

QString AddDateFolder(const QString& path, char add)
{
    if (!add)
        return path;
    return QDir(path).filePath(todayAs("yyyy_MM_dd"));
}

QString StringAddTimeStamp(const QString& name, char skip)
{
    if (skip)
        return name;
    return name + QLatin1Char('_') + todayAs("yyyyMMdd");
}

QString GetOutputPath(const QString& name, int32_t format, int rbnid)
{
    QString key = ReadStringData(rbnid, m_UIControll.GetValue(rbnid, UIID::SaveFolderStringID));
    if (key.isEmpty())
        key = QStringLiteral("@Picture");
    const bool dateFolder = m_UIControll.GetValue(rbnid, UIID::DateFolderMode) != CM_OFF;
    QString folder = saveFolder(key, dateFolder);
    // A key that names no folder: the pictures folder instead.
    if (folder.isEmpty())
        folder = saveFolder(QStringLiteral("@Picture"), dateFolder);
    QString path = QDir(folder).filePath(name);
    if (format >= 0)
        path += GetExtension(format);
    return path;
}

int32_t FindMaxFileNumber(const QString& folder, const QString& prefix)
{
    // With the prefix "Scan", "Scan_0007.pdf" loses its extension and "Scan_" and leaves "0007",
    // which counts as 7. "Scan0007.pdf" keeps its letters and is skipped, and "Scan_.pdf" leaves
    // nothing and counts as 0.
    const QString p = QFileInfo(prefix).fileName();
    const QString separated = p + QLatin1Char('_');
    qint64 highest = 0;
    // Folders, hidden entries and broken links occupy names too, so they are listed along with
    // plain files.
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        // Some file systems return accents in decomposed form; composing them lets the entry match
        // a prefix typed in composed form.
        const QString name = entry.normalized(QString::NormalizationForm_C);
        if (name.size() <= p.size() || !name.startsWith(p, Qt::CaseInsensitive))
            continue;
        QString base, extension;
        splitExtension(name, &base, &extension);
        base.remove(separated, Qt::CaseInsensitive);
        bool digits = true;
        for (QChar c : base)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digits)
            continue;
        bool ok = false;
        const qint64 n = base.isEmpty() ? 0 : base.toLongLong(&ok);
        // A digit string too long for 64 bits fails to parse and counts as the largest int32. The
        // next line caps parsed values the same way, so 3000000000 becomes 2147483647 and the
        // final cast loses nothing.
        const qint64 value = base.isEmpty() || ok ? n : std::numeric_limits<int32_t>::max();
        highest = std::max(highest, std::min<qint64>(value, std::numeric_limits<int32_t>::max()));
    }
    return static_cast<int32_t>(highest);
}

QString RenameFilenameForSaveFile(const QString& path, int numbers)
{
    // exists() follows links and is false for a broken one, so the link test is needed to treat
    // that name as taken.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return path;
    QString base, extension;
    splitExtension(path, &base, &extension);
    for (int n = 0; n < numbers; ++n) {
        // When "/out/a.pdf" is taken, the candidates are "/out/a(0).pdf", "/out/a(1).pdf" and so
        // on.
        const QString candidate = base + QStringLiteral("(%1)").arg(n) + extension;
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
    return QString();
}
