// The scanner and connect-history records: fresh values, their dictionary and event forms, dates, order.
#include <VORDAK/CZQPV_ConnectDevice.h>
#include <VORDAK/CZQPV_ICADevice.h>

#include <ostrel/events/codec.h>
#include <ostrel/platform/plist.h>

#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>
#include <ctime>

using ostrel::events::Descriptor;

namespace {

// The time parts default to zero, so utc(2014, 1, 2) is midnight. Naming the UTC zone keeps the
// expected instants the same whatever TZ a test has set.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// A network record with both names, a uuid and a push date, so the round-trip tests have filled
// fields to compare. The dictionary test turns it into a USB record by changing interface and
// location.
CZQPV_ICADevice fullDevice()
{
    CZQPV_ICADevice d;
    d.setModelName(QStringLiteral("Ostrel ZQ200 series"));
    d.setBonjourName(QStringLiteral("Ostrel ZQ200 series 7A1B2C"));
    d.setNwConnect(true);
    d.setNwPull(false);
    d.setNwPush(true);
    d.setNwPushLatest(utc(2014, 5, 1, 0, 30));
    d.setInterface(1);
    d.setUuid(QStringLiteral("12340000-0000-0000-0000-000000000000"));
    d.setUsbLocationID(0);
    return d;
}

// Sets the process time zone for one test.
class ScopedTZ {
public:
    explicit ScopedTZ(const char* tz)
    {
        // setenv may overwrite or move the text that getenv points to, so the old value is copied
        // into m_old before TZ changes.
        if (const char* old = getenv("TZ"))
            m_old = old;
        setenv("TZ", tz, 1);
        // setenv changes the environment alone; tzset makes the C library take the new zone from
        // it.
        tzset();
    }
    ~ScopedTZ()
    {
        // With no saved value the variable is removed rather than set to an empty string, which
        // the C library would read as UTC.
        if (m_old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_old.c_str(), 1);
        tzset();
    }

private:
    std::string m_old;
};

}  // namespace

TEST(DeviceRecord, FreshAndEmptyRecords)
{
    const CZQPV_ICADevice fresh;
    EXPECT_EQ(fresh.interface(), -1);
    EXPECT_FALSE(fresh.isUSB());
    EXPECT_FALSE(fresh.isLAN());
    EXPECT_TRUE(fresh.modelName().isNull());
    EXPECT_EQ(CZQPV_ICADevice::initWithDictionary(nullptr).interface(), -1);

    // A null dictionary pointer leaves interface at -1, but a dictionary that is there and lacks
    // the key is read as 0, and 0 counts as USB.
    const QVariantMap empty;
    const CZQPV_ICADevice fromEmpty = CZQPV_ICADevice::initWithDictionary(&empty);
    EXPECT_EQ(fromEmpty.interface(), 0);
    EXPECT_TRUE(fromEmpty.isUSB());

    // Short or empty event lists leave the record empty, with interface 0.
    Descriptor shortInner = Descriptor::list();
    // Eight fields are one short of the nine that the event form writes for a device.
    for (int i = 0; i < 8; ++i)
        shortInner.append(Descriptor::text(QStringLiteral("x")));
    Descriptor shortOuter = Descriptor::list();
    shortOuter.append(shortInner);
    Descriptor notAList = Descriptor::list();
    notAList.append(Descriptor::text(QStringLiteral("x")));
    // The four inputs are an empty list, a device list that is too short, text where a device list
    // belongs, and a default descriptor. None may fail or fill a field halfway.
    for (const Descriptor& d : {Descriptor::list(), shortOuter, notAList, Descriptor()}) {
        const CZQPV_ICADevice r = CZQPV_ICADevice::initWithAppleEventDescriptor(d);
        EXPECT_EQ(r.interface(), 0);
        EXPECT_TRUE(r.modelName().isNull());
        EXPECT_FALSE(r.nwPush());
    }
}

TEST(DeviceRecord, DictionaryFormRoundTripsThroughAPropertyList)
{
    CZQPV_ICADevice usb = fullDevice();
    usb.setInterface(0);
    usb.setUsbLocationID(336592896);
    // Going through real XML bytes, not just the map, shows that each value also survives the
    // types a property list can hold.
    const QByteArray xml = ostrel::platform::toPlistData(usb.dictionaryRepresentation(), ostrel::platform::PlistFormat::Xml);
    QVariant back;
    ASSERT_TRUE(ostrel::platform::fromPlistData(xml, &back));
    const QVariantMap m = back.toMap();
    const CZQPV_ICADevice read = CZQPV_ICADevice::initWithDictionary(&m);
    // The file holds network scanners: interface comes back as 1 whatever was written.
    CZQPV_ICADevice expected = usb;
    expected.setInterface(1);
    EXPECT_EQ(read, expected) << read.description().toStdString();
    // This record keeps its date as text, unlike the connect-history record, which writes a native
    // date.
    EXPECT_EQ(m.value(QStringLiteral("nwPushLatest")).typeId(), QMetaType::QString);

    // Missing values are absent keys, not empty strings.
    const QVariantMap bare = CZQPV_ICADevice().dictionaryRepresentation();
    for (const char* key : {"modelName", "bonjourName", "nwPushLatest", "uuid"})
        EXPECT_FALSE(bare.contains(QLatin1String(key))) << key;
    // A fresh record has interface -1, and even that is written as 1.
    EXPECT_EQ(bare.value(QStringLiteral("interface")).toInt(), 1);

    // A file may hold other types; they are read as the dictionary form allows.
    const QVariantMap odd{{QStringLiteral("modelName"), 5},
                          {QStringLiteral("nwPush"), QStringLiteral("YES")},
                          {QStringLiteral("interface"), QStringLiteral("1")},
                          {QStringLiteral("nwPushLatest"), QStringLiteral("yesterday")}};
    // The number 5 is not turned into a name, while the text "YES" reads as true and the text "1"
    // as interface 1. A date that cannot be parsed leaves the date invalid and does not fail the
    // whole record.
    const CZQPV_ICADevice oddRead = CZQPV_ICADevice::initWithDictionary(&odd);
    EXPECT_TRUE(oddRead.modelName().isNull());
    EXPECT_TRUE(oddRead.nwPush());
    EXPECT_TRUE(oddRead.isLAN());
    EXPECT_FALSE(oddRead.nwPushLatest().isValid());
}

TEST(DeviceRecord, EventFormRoundTripsAndCarriesDevicesWithoutUuidOrDate)
{
    const CZQPV_ICADevice full = fullDevice();
    CZQPV_ICADevice added;   // as a network device added by name only: no uuid, no date
    added.setModelName(QStringLiteral("Ostrel ZQ200 series"));
    added.setBonjourName(QStringLiteral("Ostrel ZQ200 series 7A1B2C"));
    added.setNwPull(true);
    added.setInterface(1);
    CZQPV_ICADevice usb;
    usb.setModelName(QStringLiteral("Ostrel ZQ100 series"));
    usb.setInterface(0);
    // A negative location shows that the sign survives the event form and the wire encoding.
    usb.setUsbLocationID(-5);

    for (const CZQPV_ICADevice& d : {full, added, usb}) {
        const Descriptor form = d.appleEventDescriptorRepresentation();
        // The outer list holds one entry, the device, and that entry is the list of nine fields
        // which the reader expects.
        ASSERT_EQ(form.count(), 1);
        EXPECT_EQ(form.item(1)->count(), 9);
        // Through the wire, as the agent receives it.
        const auto wire = ostrel::events::decodeDescriptor(ostrel::events::encodeDescriptor(form));
        ASSERT_TRUE(wire);
        const CZQPV_ICADevice read = CZQPV_ICADevice::initWithAppleEventDescriptor(*wire);
        EXPECT_EQ(read, d) << read.description().toStdString();
    }
    const CZQPV_ICADevice read = CZQPV_ICADevice::initWithAppleEventDescriptor(added.appleEventDescriptorRepresentation());
    EXPECT_TRUE(read.nwPull());
    EXPECT_TRUE(read.uuid().isEmpty());
    EXPECT_FALSE(read.nwPushLatest().isValid());
}

TEST(DeviceRecord, DateTextIsFixedFormatInTheCurrentZoneWhateverTheLocale)
{
    // POSIX zone strings count west of UTC as positive, so "JST-9" is nine hours ahead: 00:30 UTC
    // becomes 09:30+0900.
    ScopedTZ tz("JST-9");
    // A default-constructed QLocale copies the current default, which is put back below so that
    // later tests keep their locale.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));   // other digits
    EXPECT_EQ(CZQPV_ICADevice::convertStringFromDate(utc(2014, 5, 1, 0, 30)), QStringLiteral("2014-05-01T09:30:00+0900"));
    // The calendar customary in this locale counts 2014 as 2557, so a date text that followed the
    // locale would show another year.
    QLocale::setDefault(QLocale(QLocale::Thai, QLocale::Thailand));
    EXPECT_EQ(CZQPV_ICADevice::convertStringFromDate(utc(2014, 5, 1, 0, 30)), QStringLiteral("2014-05-01T09:30:00+0900"));
    QLocale::setDefault(saved);

    // The instant is the written time minus its offset: 09:30 at +0900 is 00:30 UTC, and 09:30 at
    // -0130 is 11:00 UTC.
    struct {
        const char* text;
        QDateTime expected;
    } good[] = {
        {"2014-05-01T09:30:00+0900", utc(2014, 5, 1, 0, 30)},
        {"2014-05-01T09:30:00-0130", utc(2014, 5, 1, 11, 0)},
        {"2014-05-01T09:30:00+09:00", utc(2014, 5, 1, 0, 30)},
        {"2014-05-01T09:30:00Z", utc(2014, 5, 1, 9, 30)},
    };
    // QDateTime compares instants, so the time zone the parsed value carries is not part of this
    // check.
    for (const auto& c : good)
        EXPECT_EQ(CZQPV_ICADevice::convertDateFromString(QLatin1String(c.text)), c.expected) << c.text;
    // Among the refused texts are a date without time, month 13, a time without zone and an offset
    // of 25 hours.
    for (const char* bad : {"", "2014-05-01", "2014-13-01T00:00:00+0000", "2014-05-01T09:30:00", "garbage",
                            "2014-05-01T09:30:00+2500", "2014-05-01 09:30:00 +0900"})
        EXPECT_FALSE(CZQPV_ICADevice::convertDateFromString(QLatin1String(bad)).isValid()) << bad;
    EXPECT_TRUE(CZQPV_ICADevice::convertStringFromDate(QDateTime()).isNull());
}

TEST(DeviceRecord, PushDateIsStampedOnlyWhenPushIsNewlyOn)
{
    const QDateTime old = utc(2014, 1, 2);
    // A device that pushes is stamped when it is new, when push was off before, or when pull has
    // just been added to a push that was already on. Without push there is no stamp, whatever pull
    // does.
    struct Case {
        const char* name;
        bool hasPrevious, prevPull, prevPush, pull, push;
        bool stamped;
    } cases[] = {
        {"push switched on", true, false, false, false, true, true},
        {"push stays on, pull unchanged", true, false, true, false, true, false},
        {"push stays on, pull newly on", true, false, true, true, true, true},
        {"pull newly on without push", true, false, false, true, false, false},
        {"pull stays on", true, true, true, true, true, false},
        {"new device pushing", false, false, false, false, true, true},
        {"new device not pushing", false, false, false, true, false, false},
    };
    for (const auto& c : cases) {
        CZQPV_ICADevice previous;
        previous.setNwPull(c.prevPull);
        previous.setNwPush(c.prevPush);
        CZQPV_ICADevice d;
        d.setNwPull(c.pull);
        d.setNwPush(c.push);
        d.setNwPushLatest(old);
        // One second of slack lets a stamp pass even if its fraction of a second was dropped.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // A null previous record stands for a device not seen before. The return value tells
        // whether the date was changed.
        EXPECT_EQ(d.updateNWPushLatest(c.hasPrevious ? &previous : nullptr), c.stamped) << c.name;
        if (c.stamped)
            EXPECT_GE(d.nwPushLatest(), before) << c.name;
        else
            EXPECT_EQ(d.nwPushLatest(), old) << c.name;
    }
}

TEST(DeviceRecord, SortingByDatePutsTheNewestFirstAndUndatedLast)
{
    // The undated record starts in front and the older date comes before the newer one, so the
    // sort has to move all three.
    std::vector<CZQPV_ICADevice> v(3);
    v[1].setNwPushLatest(utc(2014, 1, 2));
    v[2].setNwPushLatest(utc(2014, 3, 4));
    // compareByDate is negative when the record itself is newer, which is why "less than zero"
    // sorts the newest to the front.
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.compareByDate(b) < 0; });
    EXPECT_EQ(v[0].nwPushLatest(), utc(2014, 3, 4));
    EXPECT_EQ(v[1].nwPushLatest(), utc(2014, 1, 2));
    EXPECT_FALSE(v[2].nwPushLatest().isValid());
    // Two undated records compare as equal; the sort needs that for a consistent order.
    EXPECT_EQ(v[2].compareByDate(CZQPV_ICADevice()), 0);
}

TEST(ConnectDeviceRecord, DictionaryForm)
{
    const CZQPV_ConnectDevice fresh;
    EXPECT_EQ(fresh.interface(), -1);
    // Input that is not a dictionary gives no record at all here, whereas the scanner record above
    // answers with a default one.
    EXPECT_FALSE(CZQPV_ConnectDevice::initWithDictionary(QVariant()));
    EXPECT_FALSE(CZQPV_ConnectDevice::initWithDictionary(QStringLiteral("Ostrel ZQ100 series")));

    // The time has whole seconds because property-list dates in XML carry no fraction; otherwise
    // the equality below could not hold.
    const CZQPV_ConnectDevice d(QStringLiteral("Ostrel ZQ100 series"), 1, utc(2020, 2, 3, 4, 5, 6));
    const QByteArray xml = ostrel::platform::toPlistData(d.dictionaryRepresentation(), ostrel::platform::PlistFormat::Xml);
    EXPECT_TRUE(xml.contains("<date>"));   // a native date, not text
    QVariant back;
    ASSERT_TRUE(ostrel::platform::fromPlistData(xml, &back));
    const auto read = CZQPV_ConnectDevice::initWithDictionary(back);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->modelName(), d.modelName());
    EXPECT_EQ(read->interface(), 1);
    EXPECT_EQ(read->connectLatest(), d.connectLatest());

    // A name alone is enough for a record, and the missing interface is read as 0.
    const auto noInterface = CZQPV_ConnectDevice::initWithDictionary(QVariantMap{{QStringLiteral("modelName"), QStringLiteral("M")}});
    ASSERT_TRUE(noInterface);
    EXPECT_EQ(noInterface->interface(), 0);
}
