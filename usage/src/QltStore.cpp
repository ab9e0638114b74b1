// The counter store: counting, the device id, reading and writing a device's counter file.
#include "QltStore.h"

#include <Brask/CMString.h>

#include <ostrel/platform/fixedpath.h>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace tesmer {

namespace {

const QString kCacheBase = QStringLiteral("/Library/Caches");
const QStringList kCounterFolders = {QStringLiteral("Ostrel"), QStringLiteral("ZQScanner"),
                                     QStringLiteral("QLTData")};

// A counter file is a few kilobytes; anything much larger is not one.
constexpr qint64 kFileSizeLimit = 1 << 20;

// Deepest element of a counter file: the root, its children and a few levels of foreign
// elements inside them.
constexpr int kMaxElementDepth = 8;

// The first `maxBytes` bytes of the text's UTF-8 form, without splitting a character.
QString cutUtf8(const QString& text, size_t maxBytes)
{
    const QByteArray utf8 = text.toUtf8();
    const size_t keep = CMUtf8CutLength(utf8, maxBytes);
    if (keep == static_cast<size_t>(utf8.size()))
        return text;
    return QString::fromUtf8(utf8.left(static_cast<qsizetype>(keep)));
}

// Reads hexadecimal digits after optional white space (and an optional "0x"), keeping the low
// 16 bits; text without digits reads as 0.
uint16_t parseHex16(const QString& text)
{
    int i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
        i += 2;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            break;
        value = ((value << 4) | uint32_t(digit)) & 0xFFFFu;
    }
    return uint16_t(value);
}

// Whether every character of the text may appear in an XML 1.0 document.
bool isXmlText(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return false;
            ++i;
            continue;
        }
        if (QChar::isLowSurrogate(c))
            return false;
        if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD)
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
    }
    return true;
}

QString dateText(time_t when)
{
    const QDate date = QDateTime::fromSecsSinceEpoch(qint64(when)).date();
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

UniqueFd openCounterFolder()
{
    return QLTFileMgrBase::createDirectories(ostrel::platform::resolveFixedPath(kCacheBase),
                                             kCounterFolders, QLTFileMgrBase::kSharedFolder);
}

}  // namespace

void countUp(PVQLT_Handler& handle, uint32_t index, uint32_t times)
{
    if (index >= handle.counterCount || index >= handle.counters.size())
        return;
    const uint32_t sum = uint32_t(handle.counters[index]) + std::min<uint32_t>(times, 0xFFFF);
    handle.counters[index] = uint16_t(std::min<uint32_t>(sum, 0xFFFF));
}

QString deviceIdFromName(const QString& deviceName)
{
    QString id = deviceName;
    auto removeFirst = [&id](const QString& part) {
        const qsizetype at = id.indexOf(part);
        if (at >= 0)
            id.remove(at, part.size());
    };
    removeFirst(QStringLiteral("Ostrel "));
    const qsizetype vexmar = id.indexOf(QStringLiteral("Vexmar "));
    if (vexmar >= 0) {
        id.remove(vexmar, 7);
        const qsizetype mark = id.indexOf(QStringLiteral("Mark II"));
        if (mark >= 0)
            id.replace(mark, 7, QStringLiteral("II"));
    }
    removeFirst(QStringLiteral(" Network"));
    return id;
}

bool isSafeDeviceId(const QString& deviceId)
{
    if (deviceId.contains(u'/') || deviceId.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : deviceId) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString counterFileName(const QString& deviceId)
{
    return QStringLiteral("PV") + deviceId + QStringLiteral("_info.XML");
}

bool parseCounterFile(const QByteArray& data, CounterFileContent* out)
{
    QXmlStreamReader reader(data);
    while (!reader.atEnd() && !reader.isStartElement())
        reader.readNext();
    if (!reader.isStartElement())
        return false;  // not XML, or no root element

    // The first child of the root with each name; its text is all text inside it. The text is
    // gathered in one loop rather than by recursion, and an element deeper than the format
    // and a little foreign content need is damage: the files are shared with every user of
    // the computer, and a planted file nested thousands deep must not overflow the stack.
    QHash<QString, QString> children;
    int depth = 1;  // the root is open
    QString childName;
    QString childText;
    while (depth > 0) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxElementDepth)
                return false;
            if (depth == 2) {
                childName = reader.name().toString();
                childText.clear();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 2 && !children.contains(childName))
                children.insert(childName, childText);
            --depth;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            if (depth >= 2)
                childText += reader.text();
            break;
        case QXmlStreamReader::Invalid:
        case QXmlStreamReader::EndDocument:
            return false;
        default:
            break;  // comments and processing instructions
        }
    }
    // Whatever follows the end of the root element is not looked at.

    const auto firstTime = children.constFind(QStringLiteral("FirstTime"));
    const auto deviceId = children.constFind(QStringLiteral("DevID"));
    if (firstTime == children.cend() || firstTime->isEmpty() || deviceId == children.cend()
        || deviceId->isEmpty())
        return false;

    CounterFileContent content;
    content.firstTime = cutUtf8(*firstTime, 31);
    content.deviceId = cutUtf8(*deviceId, 31);
    content.counters.assign(kCounterCount, 0);
    for (const CountTableEntry& entry : g_CountTable) {
        const auto element = children.constFind(QString::fromLatin1(entry.name));
        if (element == children.cend())
            continue;
        if (element->isEmpty())
            return false;
        content.counters[entry.index] = parseHex16(*element);
    }
    *out = std::move(content);
    return true;
}

bool buildCounterFile(const PVQLT_Handler& handle, QByteArray* out)
{
    const QString firstTime = handle.newFile ? dateText(handle.openTime) : handle.firstTime;
    if (!isXmlText(firstTime) || !isXmlText(handle.version) || !isXmlText(handle.deviceId))
        return false;

    QByteArray text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("Application"));
    writer.writeAttribute(QStringLiteral("NAME"), QStringLiteral("Pictavo"));
    writer.writeTextElement(QStringLiteral("FirstTime"), firstTime);
    if (!handle.version.isNull())
        writer.writeTextElement(QStringLiteral("Version"), handle.version);
    if (!handle.deviceId.isNull())
        writer.writeTextElement(QStringLiteral("DevID"), handle.deviceId);
    for (const CountTableEntry& entry : g_CountTable) {
        if (entry.index >= handle.counters.size() || handle.counters[entry.index] == 0)
            continue;
        writer.writeTextElement(QString::fromLatin1(entry.name),
                                QString::asprintf("%x", unsigned(handle.counters[entry.index])));
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    if (writer.hasError())
        return false;
    *out = text;
    return true;
}

bool openStore(PVQLT_Handler& handle)
{
    UniqueFd folder = openCounterFolder();
    if (!folder.valid())
        return false;
    LockedFile file;
    if (!openLocked(folder.get(), QFile::encodeName(counterFileName(handle.deviceId)), &file))
        return false;
    QByteArray data;
    if (!readWholeFile(file.file.get(), kFileSizeLimit, &data))
        return false;
    // An empty file is one that a report made for its lock and has not written yet.
    if (!data.isEmpty()) {
        CounterFileContent content;
        if (!parseCounterFile(data, &content) || !isSafeDeviceId(content.deviceId))
            return false;
        handle.firstTime = content.firstTime;
        handle.deviceId = content.deviceId;
        std::copy(content.counters.begin(), content.counters.end(), handle.counters.begin());
        handle.newFile = 0;
    }
    handle.store = std::move(file);
    return true;
}

bool closeStore(PVQLT_Handler& handle)
{
    LockedFile primary = std::move(handle.store);
    QByteArray text;
    if (!buildCounterFile(handle, &text) || !isSafeDeviceId(handle.deviceId))
        return false;

    // The file read may name another device id; then that device's file is written, under its
    // own lock.
    const QByteArray name = QFile::encodeName(counterFileName(handle.deviceId));
    LockedFile other;
    LockedFile* target = &primary;
    if (!primary.file.valid() || primary.name != name) {
        // Only the named file is written: the one read is let go first, so that two reports
        // whose files name each other do not wait for each other for ever.
        primary = LockedFile {};
        UniqueFd folder = openCounterFolder();
        if (!folder.valid() || !openLocked(folder.get(), name, &other))
            return false;
        target = &other;
    }
    if (!replaceLockedFile(*target, text))
        return false;
    return handOffToSurvey(text, handle.deviceId);
}

}  // namespace tesmer
