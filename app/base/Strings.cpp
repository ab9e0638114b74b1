// String ids: the application's localized strings file, its name, and the settings controller's texts.
#include "base/Strings.h"

#include "base/AppBundle.h"
#include "base/AppCodes.h"
#include "bindings/UIControllInterface.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutex>

#include <map>

namespace {

// The strings file is an object keyed by the decimal id; a larger file is not ours.
constexpr qint64 kMaxStringsFileSize = 4 * 1024 * 1024;

QString stringsFile(const QString& language)
{
    return AppBundle::resourcesPath() + QLatin1Char('/') + language + QStringLiteral(".lproj/Localizable.json");
}

QJsonObject readStringsFile(const QString& path)
{
    QFile file(path);
    // A missing, oversized or unreadable file gives an empty object, as does malformed JSON below,
    // so each of its ids then reads as having no text.
    if (!QFileInfo(path).isFile() || file.size() > kMaxStringsFileSize || !file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The strings of the current bundle and language, read once for each.
QString localizedString(int id)
{
    static QMutex mutex;
    static std::map<QString, QJsonObject> files;
    const QString path = stringsFile(StringsLanguage());
    // The lock covers the lookup, the first read and the access to the entry, since threads share
    // the map. An empty result is cached too, so a file that appears later under the same path is
    // not picked up.
    QMutexLocker lock(&mutex);
    auto it = files.find(path);
    if (it == files.end())
        it = files.emplace(path, readStringsFile(path)).first;
    // An id that is absent or whose value is not a JSON string gives a null QString, which
    // ReadStringData turns into an empty one.
    return it->second.value(QString::number(id)).toString();
}

}  // namespace

QString StringsLanguage()
{
    for (const QString& language : QLocale().uiLanguages()) {
        QString name = language;
        name.replace(QLatin1Char('-'), QLatin1Char('_'));
        // The full name goes first, then the part before the first underscore: "pt-BR" tries
        // pt_BR, then pt, before the next preferred language.
        for (const QString& candidate : {name, name.section(QLatin1Char('_'), 0, 0)})
            if (QFileInfo(stringsFile(candidate)).isFile())
                return candidate;
    }
    return QStringLiteral("en");
}

QString ReadStringData(int rbnid, int id)
{
    if (id <= 0)
        return QString();
    // This id lies within the localized range, so it must be tested before that branch or the name
    // would be looked up in the strings file.
    if (id == AppString::Name)
        return AppBundle::name();
    if (id <= AppString::LastLocalized) {
        const QString text = localizedString(id);
        // A text that is only its own key is no translation.
        return text == QString::number(id) ? QStringLiteral("") : (text.isNull() ? QStringLiteral("") : text);
    }
    // Only this branch uses `rbnid`; the texts below come from the application whatever instance
    // is asked for.
    return m_UIControll.GetString(rbnid, static_cast<uint32_t>(id));
}

void WriteStringData(int rbnid, uint32_t uiid, const QString& text)
{
    // Goes to the settings controller for any id, while ReadStringData takes ids up to
    // LastLocalized from the file, so a text written under such an id is not read back there.
    m_UIControll.SetString(rbnid, uiid, text);
}

// Arguments are inserted in order, whatever the placeholder's letter, and are not scanned again,
// so a "%" inside one stays as it is. "Page %d" with "3" gives "Page 3".
QString FormatString(const QString& format, const QStringList& args)
{
    QString out;
    out.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QChar d = format.at(i + 1);
        if (d == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
        } else if (d == QLatin1Char('@') || d == QLatin1Char('d') || d == QLatin1Char('s') || d == QLatin1Char('u')) {
            if (next < args.size()) {
                out += args.at(next++);
            } else {
                // With the arguments used up, the placeholder stays visible in the text; surplus
                // arguments are ignored.
                out += c;
                out += d;
            }
            ++i;
        } else {
            // Widths and other forms are not understood: "%5d" comes out unchanged and uses no
            // argument.
            out += c;
        }
    }
    return out;
}
