// The network-selector settings in their file, dictionary and event forms, and their push and pull rules.
#include <VORDAK/CZQPV_ICAAppleEvent.h>
#include <VORDAK/CZQPV_ICANWSelect.h>

#include <ostrel/events/codec.h>
#include <ostrel/platform/plist.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

using ostrel::events::Descriptor;

namespace {

// Passing null for bonjour leaves the name unset, which is how the tests get a device without a
// Bonjour name. The result is a shared pointer, so a test can keep it and see what the settings
// later change in the same device.
CZQPV_ICADevicePtr device(const char* model, const char* bonjour, bool pull, bool push = false)
{
    auto d = std::make_shared<CZQPV_ICADevice>();
    d->setModelName(QLatin1String(model));
    if (bonjour)
        d->setBonjourName(QLatin1String(bonjour));
    d->setNwPull(pull);
    d->setNwPush(push);
    d->setInterface(1);
    return d;
}

// Puts the given pointers into the settings without copying the devices; the pull and push tests
// rely on that when they check their own pointers after an update.
CZQPV_ICANWSelect settingsOf(std::initializer_list<CZQPV_ICADevicePtr> devices, bool allPush = true)
{
    CZQPV_ICANWSelect s;
    s.setNwAllPush(allPush);
    s.setNwDevices(devices);
    return s;
}

// Compares by value and by position, so the same devices in another order count as a difference.
void expectSameDevices(const CZQPV_ICANWSelect& a, const CZQPV_ICANWSelect& b)
{
    EXPECT_EQ(a.nwAllPush(), b.nwAllPush());
    // Keeps the loop from indexing past the shorter list. A fatal assertion returns from this
    // helper alone, so the calling test carries on.
    ASSERT_EQ(a.nwDevices().size(), b.nwDevices().size());
    for (size_t i = 0; i < a.nwDevices().size(); ++i)
        EXPECT_EQ(*a.nwDevices()[i], *b.nwDevices()[i]) << i;
}

}  // namespace

// A null dictionary gives the defaults, with push on, but a dictionary that merely lacks the
// nwAllPush key reads as push off.
TEST(NWSelect, DictionaryDefaultsAndDamagedElements)
{
    EXPECT_TRUE(CZQPV_ICANWSelect().nwAllPush());
    EXPECT_TRUE(CZQPV_ICANWSelect::initWithDictionary(nullptr).nwAllPush());
    // Of the three elements, the string and the number are dropped, while the empty map still
    // becomes a device with its fields at their defaults, so the count is 1.
    const QVariantMap noSwitch{{QStringLiteral("nwDevices"), QVariantList{QStringLiteral("junk"), QVariantMap{}, 7}}};
    const CZQPV_ICANWSelect s = CZQPV_ICANWSelect::initWithDictionary(&noSwitch);
    EXPECT_FALSE(s.nwAllPush());
    ASSERT_EQ(s.nwDevices().size(), 1u);   // only the dictionary element is a device
    EXPECT_EQ(s.nwDevices()[0]->interface(), 0);
}

TEST(NWSelect, FileIsWrittenAndReadBackAndBadFilesGiveDefaultsWithAnError)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/CZQNWSelector.plist");
    auto dated = device("Ostrel ZQ200 series", "Ostrel ZQ200 series 7A1B2C", true, true);
    // The time is fixed in UTC at half past midnight. Read as local time west of UTC it would fall
    // on 30 April, so a mix-up of zones changes the value and fails the comparison.
    dated->setNwPushLatest(QDateTime(QDate(2014, 5, 1), QTime(0, 30), QTimeZone::utc()));
    dated->setUuid(QStringLiteral("12340000-0000-0000-0000-000000000000"));
    // Push is off here because the default is on; a read that fell back to defaults would show up.
    // The second device has no date or uuid, so absent values are written and read back too.
    const CZQPV_ICANWSelect written = settingsOf({dated, device("Ostrel ZQ300 series", "Ostrel ZQ300 series 01", false)}, false);
    QString error;
    ASSERT_TRUE(written.writeToURL(path, &error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("<?xml"));
    // Seeded so that the empty check below proves a successful read clears old error text.
    error = QStringLiteral("stale");
    expectSameDevices(CZQPV_ICANWSelect::initWithContentsOfURL(path, &error), written);
    EXPECT_TRUE(error.isEmpty());

    const QString damaged = dir.path() + QStringLiteral("/damaged.plist");
    QFile d(damaged);
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    // The text stops inside the false tag. The read must give the default of push on, not a
    // half-read value.
    d.write("<?xml version=\"1.0\"?><plist><dict><key>nwAllPush</key><fal");
    d.close();
    const QString array = dir.path() + QStringLiteral("/array.plist");
    // A well-formed property list whose root is an array, not the dictionary the settings need.
    ASSERT_TRUE(ostrel::platform::writePlistFile(array, QVariantList{1, 2}));
    for (const QString& bad : {dir.path() + QStringLiteral("/missing.plist"), damaged, array, QString()}) {
        error.clear();
        const CZQPV_ICANWSelect s = CZQPV_ICANWSelect::initWithContentsOfURL(bad, &error);
        EXPECT_TRUE(s.nwAllPush()) << bad.toStdString();
        EXPECT_TRUE(s.nwDevices().empty()) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty()) << bad.toStdString();
    }
    EXPECT_FALSE(written.writeToURL(dir.path() + QStringLiteral("/no/such/folder/x.plist"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Sends the settings the whole way: into an event, into bytes, back into an event and then through
// the reader, so the comparison covers what the encoding really carries.
TEST(NWSelect, EventFormRoundTripsThroughTheAgentsReader)
{
    auto a = device("Ostrel ZQ200 series", "Ostrel ZQ200 series 7A1B2C", true, true);
    a->setNwPushLatest(QDateTime(QDate(2014, 5, 1), QTime(0, 30), QTimeZone::utc()));
    auto b = device("Ostrel ZQ200 series", nullptr, false);   // no Bonjour name, uuid or date
    const CZQPV_ICANWSelect sent = settingsOf({a, b}, false);
    const auto event = CZQPV_ICAAppleEvent::makeRefreshPollingEvent(QStringLiteral("ostrelhq.zq.pictavo2.Nimbrel"), sent);
    EXPECT_EQ(event.eventClass(), ostrel::events::fourCC("CAgt"));
    EXPECT_EQ(event.eventID(), ostrel::events::fourCC("CAgt"));
    EXPECT_EQ(event.targetBundleIdentifier(), QStringLiteral("ostrelhq.zq.pictavo2.Nimbrel"));
    const auto wire = ostrel::events::decodeEvent(ostrel::events::encodeEvent(event));
    ASSERT_TRUE(wire);
    const auto read = CZQPV_ICAAppleEvent::analyzeAppleEventDescriptor(*wire);
    ASSERT_TRUE(read);
    expectSameDevices(*read, sent);

    // No devices: list[list[boolean, empty list]].
    const Descriptor empty = settingsOf({}).appleEventDescriptorRepresentation();
    // Descriptor lists count from 1, so item(1) is the outer list's one element, and its items 1
    // and 2 are the switch and the device list.
    ASSERT_EQ(empty.count(), 1);
    ASSERT_EQ(empty.item(1)->count(), 2);
    EXPECT_EQ(empty.item(1)->item(1)->type(), ostrel::events::type::Boolean);
    EXPECT_TRUE(empty.item(1)->item(2)->isList());
    EXPECT_EQ(empty.item(1)->item(2)->count(), 0);

    // A short list reads as push off and no devices.
    Descriptor oneItem = Descriptor::list();
    Descriptor inner = Descriptor::list();
    // The switch sent is true, yet the read gives false: with the second item missing, the reader
    // does not take the first one either.
    inner.append(Descriptor::boolean(true));
    oneItem.append(inner);
    const CZQPV_ICANWSelect shortRead = CZQPV_ICANWSelect::initWithAppleEventDescriptor(oneItem);
    EXPECT_FALSE(shortRead.nwAllPush());
    EXPECT_TRUE(shortRead.nwDevices().empty());
}

// Unlike a short list, which still yields settings, a parameter that is absent or of another type
// yields no settings at all.
TEST(NWSelect, EventWhoseParameterIsNotAListReadsAsNothing)
{
    const auto target = ostrel::events::bundleTarget(QStringLiteral("a.b"));
    ostrel::events::Event noParam(kPVICA_RefreshPollingEventClass, kPVICA_RefreshPollingEventID, target);
    EXPECT_FALSE(CZQPV_ICAAppleEvent::analyzeAppleEventDescriptor(noParam));
    // The text descriptor holds the word "list" to show that the descriptor's type decides, not
    // its content.
    for (const Descriptor& p : {Descriptor::record(), Descriptor::text(QStringLiteral("list")), Descriptor()}) {
        ostrel::events::Event e = noParam;
        e.setParam(kPVICA_RefreshPollingParamKeyword, p);
        EXPECT_FALSE(CZQPV_ICAAppleEvent::analyzeAppleEventDescriptor(e));
    }
}

// updateNWPull compares the settings with the earlier ones given as argument, changes the devices
// in place and returns whether a pull was newly switched on.
TEST(NWSelect, OnePullDevicePerModel)
{
    // A saved with pull, B newly pulled: B keeps pull, A loses it; other models are untouched.
    {
        auto a = device("M", "A", true);
        auto b = device("M", "B", true);
        auto other = device("N", "C", true);
        CZQPV_ICANWSelect s = settingsOf({a, b, other});
        // A and C already pulled in the earlier settings and B did not, so B is the newcomer of
        // model M and A gives way. C is alone in model N and keeps its pull.
        EXPECT_TRUE(s.updateNWPull(settingsOf({device("M", "A", true), device("M", "B", false), device("N", "C", true)})));
        EXPECT_FALSE(a->nwPull());
        EXPECT_TRUE(b->nwPull());
        EXPECT_TRUE(other->nwPull());
    }
    // Both new to the settings with pull: the first keeps it, they do not clear each other.
    {
        auto a = device("M", "A", true);
        auto b = device("M", "B", true);
        CZQPV_ICANWSelect s = settingsOf({a, b});
        EXPECT_TRUE(s.updateNWPull(CZQPV_ICANWSelect()));
        EXPECT_TRUE(a->nwPull());
        EXPECT_FALSE(b->nwPull());
    }
    // Nothing newly pulled: nothing changes. A device without a Bonjour name keeps its own pull.
    {
        auto a = device("M", nullptr, true);
        CZQPV_ICANWSelect s = settingsOf({a});
        // Even against empty earlier settings, a pulling device without a Bonjour name does not
        // count as newly pulled, hence false.
        EXPECT_FALSE(s.updateNWPull(CZQPV_ICANWSelect()));
        EXPECT_TRUE(a->nwPull());
        auto c = device("M", "C", true);
        CZQPV_ICANWSelect kept = settingsOf({c});
        EXPECT_FALSE(kept.updateNWPull(settingsOf({device("M", "C", true)})));
    }
}

TEST(NWSelect, PushDatesAreStampedAgainstTheSavedSettings)
{
    const QDateTime old(QDate(2014, 1, 2), QTime(), QTimeZone::utc());
    auto kept = device("M", "A", false, true);
    kept->setNwPushLatest(old);
    auto switchedOn = device("M", "B", false, true);
    auto fresh = device("M", "C", false, true);
    CZQPV_ICANWSelect s = settingsOf({kept, switchedOn, fresh});
    // A pushed before and keeps its date. B was saved with push off and C is not in the earlier
    // settings, so both count as newly pushing and get a date.
    s.updateNWPushLatest(settingsOf({device("M", "A", false, true), device("M", "B", false, false)}));
    EXPECT_EQ(kept->nwPushLatest(), old);
    EXPECT_TRUE(switchedOn->nwPushLatest().isValid());
    EXPECT_TRUE(fresh->nwPushLatest().isValid());
}
