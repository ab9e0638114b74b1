// Property lists: round trips, hand-written XML, hostile and bad input, files.
#include "ostrel/platform/plist.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

using namespace ostrel::platform;

namespace {

// One value of each kind the round trips cover. The numbers include a negative one and 2^40, which
// does not fit in 32 bits; the date is a leap day in whole seconds, since the XML form has no
// fractions.
QVariantMap sample()
{
    QVariantMap inner;
    inner.insert(QStringLiteral("AppPath"), QStringLiteral("/Applications/Ä b/x.app"));
    inner.insert(QStringLiteral("neg"), qint64(-5));
    inner.insert(QStringLiteral("big"), qint64(1) << 40);
    QVariantMap m;
    m.insert(QStringLiteral("dict"), inner);
    m.insert(QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), 3.5, true, false});
    // The explicit length keeps the bytes after the leading zero; without it the literal would end
    // there and the data would be empty.
    m.insert(QStringLiteral("data"), QByteArray("\x00\x01\xff", 3));
    m.insert(QStringLiteral("date"), QDateTime(QDate(2024, 2, 29), QTime(12, 30, 15), QTimeZone::utc()));
    m.insert(QStringLiteral("empty"), QString());
    m.insert(QStringLiteral("emptyList"), QVariantList{});
    return m;
}

// Checks types as well as values where a format could blur them: a boolean must not come back as a
// number, nor a real as text.
void expectSample(const QVariant& v)
{
    const QVariantMap m = v.toMap();
    const QVariantMap inner = m.value(QStringLiteral("dict")).toMap();
    EXPECT_EQ(inner.value(QStringLiteral("AppPath")).toString(), QStringLiteral("/Applications/Ä b/x.app"));
    EXPECT_EQ(inner.value(QStringLiteral("neg")).toLongLong(), -5);
    EXPECT_EQ(inner.value(QStringLiteral("big")).toLongLong(), qint64(1) << 40);
    const QVariantList list = m.value(QStringLiteral("list")).toList();
    // The fatal check guards the indexing below. It leaves only this helper, not the test that
    // called it.
    ASSERT_EQ(list.size(), 5);
    // sample() puts in a plain int; reading gives every integer back as 64 bits, so the type
    // differs from the one written.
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
    // One second after the zero point of Core Foundation dates, 2001-01-01 UTC. Counting from 1970
    // by mistake would put the text 31 years off.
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
    ASSERT_TRUE(fromPlistData(xml, &v));
    const QVariantMap info = v.toMap().value(QStringLiteral("AppInfo")).toMap();
    EXPECT_EQ(info.value(QStringLiteral("n")).toLongLong(), -12);
    EXPECT_DOUBLE_EQ(info.value(QStringLiteral("r")).toDouble(), 0.25);
    EXPECT_TRUE(info.value(QStringLiteral("t")).toBool());
}

TEST(Plist, RefusesBadInputAndUnwritableValues)
{
    // The 7 is a marker: a reader that cleared or half filled the result before failing would
    // change it.
    QVariant v = 7;
    QString error;
    EXPECT_FALSE(fromPlistData(QByteArray(), &v, &error));
    EXPECT_FALSE(fromPlistData("<plist><dict><key>a</key>", &v, &error));
    EXPECT_FALSE(fromPlistData("garbage that is no property list", &v, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(v.toInt(), 7);  // untouched on failure
    // An empty byte array is how the writer reports failure. A null value has no property list
    // form, and neither has a QSize; one such value inside a map makes the whole map fail.
    EXPECT_TRUE(toPlistData(QVariant(), PlistFormat::Xml).isEmpty());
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
    // Writes over the XML file of the same name, so the "bplist" prefix below also shows that the
    // old content was replaced.
    ASSERT_TRUE(writePlistFile(path, sample(), PlistFormat::Binary));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(6) == "bplist");
    QString error;
    EXPECT_FALSE(readPlistFile(dir.filePath(QStringLiteral("missing.plist")), &v, &error));
    // The parent folders do not exist, and writing must fail instead of creating them.
    EXPECT_FALSE(writePlistFile(dir.filePath(QStringLiteral("no/such/folder.plist")), sample(), PlistFormat::Xml, &error));
}

namespace {

// A binary property list of the given objects (each already encoded), one-byte offsets and
// references, with `top` as its root.
QByteArray binaryPlist(const QList<QByteArray>& objects, uint8_t top = 0)
{
    QByteArray out = "bplist00";
    QByteArray offsets;
    for (const QByteArray& object : objects) {
        // Offsets count from the start of the file, so the first object is at 8, right after the
        // header. One byte each means that the objects must start below 256.
        offsets.append(char(out.size()));
        out.append(object);
    }
    const int table = int(out.size());
    out.append(offsets);
    // The trailer is the last 32 bytes. Its counts are eight-byte big-endian numbers, so setting
    // bytes 15, 23 and 31 fills just their lowest byte. With a single one-byte object the offset
    // is 8, the table starts at 9 and the file has 8 + 1 + 1 + 32 = 42 bytes.
    QByteArray trailer(32, '\0');
    trailer[6] = 1;  // offset size
    trailer[7] = 1;  // reference size
    trailer[15] = char(objects.size());
    trailer[23] = char(top);
    trailer[31] = char(table);
    return out + trailer;
}

QByteArray array(std::initializer_list<uint8_t> refs)
{
    // The low half of the marker byte holds the count, which works for up to 14 references; {1, 7}
    // becomes A2 01 07.
    QByteArray a(1, char(0xA0 | refs.size()));
    for (uint8_t r : refs)
        a.append(char(r));
    return a;
}

}  // namespace

TEST(Plist, HostileInputIsRefusedBeforeItReachesTheParser)
{
    // Forty arrays, each holding the next one twice: 2^40 values once every reference is
    // expanded.
    QList<QByteArray> doubled;
    // Object i refers twice to object i + 1, and object 40 is the single leaf. The objects take 40
    // * 3 + 1 = 121 bytes, so the table starts at 129 and one-byte offsets are enough.
    for (uint8_t i = 0; i < 40; ++i)
        doubled << array({uint8_t(i + 1), uint8_t(i + 1)});
    doubled << QByteArray(1, '\x09');
    // There are only objects 0 and 1, so reference 7 points at nothing.
    QList<QByteArray> outOfRange = {array({1, 7}), QByteArray(1, '\x09')};
    QByteArray offsetOutside = binaryPlist({array({1}), QByteArray(1, '\x09')});
    // The byte just before the trailer is the last entry of the offset table, here that of object
    // 1. It now says 240 in a file of 45 bytes.
    offsetOutside[offsetOutside.size() - 32 - 1] = char(0xF0);
    QByteArray tableOutside = binaryPlist({QByteArray(1, '\x09')});
    // The last byte of the trailer is the low byte of the table's position: 255 in a file of 42
    // bytes.
    tableOutside[tableOutside.size() - 1] = char(0xFF);
    QByteArray lengthOutside = binaryPlist({QByteArray("\x5F\x12\x7F\xFF\xFF\xFF", 6)});  // 2 GB of text

    const QByteArray open = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // The documents with 600 levels and with 300,000 values are well formed, so only a limit can
    // refuse them. The second is barely nested, which shows that values are counted apart from
    // depth.
    const QList<std::pair<const char*, QByteArray>> cases = {
        {"binary, doubly referenced forty deep", binaryPlist(doubled)},
        {"binary, an array inside itself", binaryPlist({array({0})})},
        {"binary, reference to no object", binaryPlist(outOfRange)},
        {"binary, offset beyond the objects", offsetOutside},
        {"binary, offset table beyond the file", tableOutside},
        {"binary, text longer than the file", lengthOutside},
        {"XML nested 300,000 deep", open + QByteArray("<array>").repeated(300000) + QByteArray("</array>").repeated(300000)},
        {"XML, 200,000 unclosed arrays", open + QByteArray("<array>").repeated(200000)},
        {"XML nested 600 deep", open + QByteArray("<array>").repeated(600) + QByteArray("</array>").repeated(600) + "</plist>"},
        {"XML, 300,000 values", open + "<array>" + QByteArray("<true/>").repeated(300000) + "</array></plist>"},
        {"beyond the size limit", open + "<string>" + QByteArray(4 * 1024 * 1024, 'x') + "</string></plist>"},
    };
    for (const auto& [what, data] : cases) {
        SCOPED_TRACE(what);
        // Set anew for each case, so that one case cannot hide what another did to the result.
        QVariant v = 7;
        QString error;
        EXPECT_FALSE(fromPlistData(data, &v, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(v.toInt(), 7);
    }

    // Sharing that a writer does on its own (equal values stored once) and nesting well
    // within the limit still read.
    QVariantList same;
    // The values stay in the low thousands even with every reference expanded. That separates this
    // list from the doubled arrays above, although both refer to one object many times.
    for (int i = 0; i < 1000; ++i)
        same << QStringLiteral("shared") << QVariantList {QStringLiteral("shared")};
    QVariant back;
    ASSERT_TRUE(fromPlistData(toPlistData(same, PlistFormat::Binary), &back));
    EXPECT_EQ(back.toList(), same);
    QVariant deep = QVariantList {};
    // 400 wraps around an empty list give 401 levels, which must pass where 600 are refused.
    for (int i = 0; i < 400; ++i)
        deep = QVariantList {deep};
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        ASSERT_TRUE(fromPlistData(toPlistData(deep, format), &back));
        EXPECT_EQ(back, deep);
    }
    // The tags inside the comment and the CDATA section are text. A depth count that took them for
    // elements would find arrays that never close.
    const QByteArray commented = open + "<!-- <array><array> --><dict><key>a&gt;</key>"
                                        "<string><![CDATA[<array>]]></string></dict></plist>";
    ASSERT_TRUE(fromPlistData(commented, &back));
    EXPECT_EQ(back.toMap().value(QStringLiteral("a>")).toString(), QStringLiteral("<array>"));
}

TEST(Plist, OnlyRegularFilesAreRead)
{
    // A blocking open of the FIFO would never return: the alarm ends the test instead.
    ::alarm(120);
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.plist"));
    // Mode 0600 lets the user open the FIFO, so the refusal has to come from the kind of file and
    // not from its permissions.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = dir.filePath(QStringLiteral("big.plist"));
    {
        // One byte over 4 MiB. The inner block closes the file before it is read.
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(4 * 1024 * 1024 + 1));
    }
    // The FIFO has no writer and /dev/zero has no end, so waiting for data or reading up to the
    // end would never finish.
    for (const QString& path : {fifo, QStringLiteral("/dev/zero"), dir.path(), big}) {
        SCOPED_TRACE(path.toStdString());
        QVariant v = 7;
        QString error;
        EXPECT_FALSE(readPlistFile(path, &v, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(v.toInt(), 7);
    }
    ::alarm(0);
}
