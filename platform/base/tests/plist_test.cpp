/*
 * Checks the conversion between QVariant trees and property lists, in memory and through files.
 * One nested sample goes through the writer, and a shared checker compares what the reader gives
 * back, so a new kind of value has to be added to both. The remaining cases feed in fixed text,
 * damaged input and values that have no property list form. They hold the reader to leaving its
 * result argument alone on failure.
 */
#include "ostrel/platform/plist.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace ostrel::platform;

namespace {

QVariantMap sample()
{
    QVariantMap inner;
    inner.insert(QStringLiteral("AppPath"), QStringLiteral("/Applications/Ä b/x.app"));
    inner.insert(QStringLiteral("neg"), qint64(-5));
    // 2 to the 40th is 1099511627776, too wide for 32 bits, so code that narrows integers on the
    // way fails here. The cast comes before the shift because a plain int could not hold the
    // result.
    inner.insert(QStringLiteral("big"), qint64(1) << 40);
    QVariantMap m;
    m.insert(QStringLiteral("dict"), inner);
    // The 1 goes in as an int, and the checker expects it back as a 64-bit integer. The booleans
    // sit beside it to show that they do not turn into numbers.
    m.insert(QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), 3.5, true, false});
    // The length is given because the first byte is zero: without it the array would end there and
    // be empty.
    m.insert(QStringLiteral("data"), QByteArray("\x00\x01\xff", 3));
    m.insert(QStringLiteral("date"), QDateTime(QDate(2024, 2, 29), QTime(12, 30, 15), QTimeZone::utc()));
    m.insert(QStringLiteral("empty"), QString());
    m.insert(QStringLiteral("emptyList"), QVariantList{});
    return m;
}

// An ASSERT here returns from this function only, and the calling test goes on. The size check has
// to come before the list is indexed.
void expectSample(const QVariant& v)
{
    const QVariantMap m = v.toMap();
    const QVariantMap inner = m.value(QStringLiteral("dict")).toMap();
    EXPECT_EQ(inner.value(QStringLiteral("AppPath")).toString(), QStringLiteral("/Applications/Ä b/x.app"));
    EXPECT_EQ(inner.value(QStringLiteral("neg")).toLongLong(), -5);
    EXPECT_EQ(inner.value(QStringLiteral("big")).toLongLong(), qint64(1) << 40);
    const QVariantList list = m.value(QStringLiteral("list")).toList();
    ASSERT_EQ(list.size(), 5);
    // The type is checked as well as the value, since toLongLong would also convert a double or a
    // numeric string.
    EXPECT_EQ(list[0].typeId(), QMetaType::LongLong);
    EXPECT_EQ(list[0].toLongLong(), 1);
    EXPECT_EQ(list[1].toString(), QStringLiteral("two"));
    EXPECT_EQ(list[2].typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(list[2].toDouble(), 3.5);
    EXPECT_EQ(list[3].typeId(), QMetaType::Bool);
    EXPECT_TRUE(list[3].toBool());
    EXPECT_FALSE(list[4].toBool());
    EXPECT_EQ(m.value(QStringLiteral("data")).toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(m.value(QStringLiteral("date")).toDateTime().toUTC(),
              QDateTime(QDate(2024, 2, 29), QTime(12, 30, 15), QTimeZone::utc()));
    // Qt compares a null and an empty string as equal, so either one passes.
    EXPECT_EQ(m.value(QStringLiteral("empty")).toString(), QString());
    EXPECT_TRUE(m.value(QStringLiteral("emptyList")).toList().isEmpty());
}

}  // namespace

TEST(Plist, RoundTripsEveryKindInBothFormats)
{
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        const QByteArray data = toPlistData(sample(), format);
        ASSERT_FALSE(data.isEmpty());
        QVariant back;
        QString error;
        ASSERT_TRUE(fromPlistData(data, &back, &error)) << error.toStdString();
        expectSample(back);
    }
}

TEST(Plist, XmlDatesUseTheReferenceEpoch)
{
    // The root is a bare date, not a dictionary. It lies one second after the start of 2001, so
    // counting from 1970 by mistake would show up as a year 31 off.
    const QByteArray data = toPlistData(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1), QTimeZone::utc()), PlistFormat::Xml);
    EXPECT_TRUE(data.contains("<date>2001-01-01T00:00:01Z</date>")) << data.constData();
}

TEST(Plist, ReadsHandWrittenXml)
{
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict><key>AppInfo</key><dict><key>n</key><integer>-12</integer>"
        "<key>r</key><real>0.25</real><key>t</key><true/></dict></dict></plist>\n";
    QVariant v;
    // The error argument is left out, so the reader has to work without one.
    ASSERT_TRUE(fromPlistData(xml, &v));
    const QVariantMap info = v.toMap().value(QStringLiteral("AppInfo")).toMap();
    EXPECT_EQ(info.value(QStringLiteral("n")).toLongLong(), -12);
    EXPECT_DOUBLE_EQ(info.value(QStringLiteral("r")).toDouble(), 0.25);
    EXPECT_TRUE(info.value(QStringLiteral("t")).toBool());
}

TEST(Plist, RefusesBadInputAndUnwritableValues)
{
    // A known value goes in first, so that a failed read which still wrote to it would be noticed.
    QVariant v = 7;
    QString error;
    EXPECT_FALSE(fromPlistData(QByteArray(), &v, &error));
    // Well-formed up to the point where it breaks off: the dict and the plist are never closed.
    EXPECT_FALSE(fromPlistData("<plist><dict><key>a</key>", &v, &error));
    EXPECT_FALSE(fromPlistData("garbage that is no property list", &v, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(v.toInt(), 7);  // untouched on failure
    EXPECT_TRUE(toPlistData(QVariant(), PlistFormat::Xml).isEmpty());
    // One value without a property list form, here a QSize, makes the whole write fail with an
    // empty result; the key is not silently dropped.
    EXPECT_TRUE(toPlistData(QVariantMap{{QStringLiteral("k"), QVariant::fromValue(QSize(1, 2))}}, PlistFormat::Xml).isEmpty());
}

TEST(Plist, FilesAreWrittenAndReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.plist"));
    ASSERT_TRUE(writePlistFile(path, sample()));
    QVariant v;
    ASSERT_TRUE(readPlistFile(path, &v));
    expectSample(v);
    // Writes over the XML file at the same path. The reader is never told the format, so it has to
    // recognise it from the content.
    ASSERT_TRUE(writePlistFile(path, sample(), PlistFormat::Binary));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(6) == "bplist");
    QString error;
    EXPECT_FALSE(readPlistFile(dir.filePath(QStringLiteral("missing.plist")), &v, &error));
    // Missing parent folders are not created; the write fails.
    EXPECT_FALSE(writePlistFile(dir.filePath(QStringLiteral("no/such/folder.plist")), sample(), PlistFormat::Xml, &error));
}
