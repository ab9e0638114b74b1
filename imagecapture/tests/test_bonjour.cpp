// Bonjour browsing for the maker's network scanners (fake backend) and the device matching.
#include <VORDAK/CZQPV_ICABonjour.h>
#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICASupport.h>

#include <ostrel/imagecapture/netservice.h>
#include <ostrel/standin/testbundle.h>
#include <ostrel/standin/virtualscanner.h>

#include <ostrel/testing/privatehome.h>

#include <gtest/gtest.h>

#include "Waits.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace st = ostrel::standin;
namespace icl = ostrel::icl;

namespace {

// QCoreApplication keeps references to argc and argv for its whole life, so all three are static.
// The object is made on the first call and never deleted; later tests get the same one.
QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "vordak-bonjour-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

// Keeps the notifications in order of arrival, so a test can check their sequence as well as their
// number.
struct Delegate : CZQPV_ICABonjourDelegate {
    std::vector<uint32_t> kinds;
    void updateBonjourDevice(uint32_t kind) override { kinds.push_back(kind); }
};

using vordak_test::pumpFor;   // only where nothing is to happen
using vordak_test::pumpUntil;

// Reads the shared browser's current list, so it turns false again once a withdrawn service has
// been dropped. That makes it usable as a wait condition for both arrival and removal.
bool recorded(const QString& name)
{
    for (const auto& d : CZQPV_ICABonjour::sharedInstance().getBonjourDevices())
        if (d.bonjourName == name)
            return true;
    return false;
}

// Builds a service with two four-byte addresses around a sixteen-byte one. Code that made a record
// per address would therefore produce duplicates, which the first test rules out by expecting
// exactly one.
icl::ServiceRecord service(const QString& name, const QByteArray& mdl, const QByteArray& uuid = "1234")
{
    icl::ServiceRecord r;
    r.name = name;
    r.txt = {{QStringLiteral("mdl"), mdl}, {QStringLiteral("uuid"), uuid}};
    r.addresses = {{2, QByteArray::fromHex("c000020a"), 80},
                   {10, QByteArray::fromHex("20010db8000000000000000000000010"), 80},
                   {2, QByteArray::fromHex("c000020b"), 80}};
    return r;
}

// The Bonjour object is a process-wide singleton, so each test attaches its own delegate and
// starts browsing in SetUp, then undoes both in TearDown.
class BonjourTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        // The environment has to be in place before the bundle is installed and browsing starts,
        // so that both work on the temporary directory and the fake backend.
        qputenv("OSTREL_ROOT", dir.path().toUtf8());
        ostrel::testing::usePrivateHome(dir.path());
        qputenv("OSTREL_BONJOUR", "fake");
        ASSERT_FALSE(st::installBundle(dir.path()).isEmpty());
        CZQPV_ICASupport::sharedInstance().resetForTesting();
        // The value is in seconds: 0.002 is 2 ms, which lets the retry test run through a dozen
        // timeouts quickly.
        icl::setFakeResolveTimeoutCap(0.002);
        // Attached before browsing starts, so that no early notification is missed.
        bonjour().setDelegate(&delegate);
        bonjour().startBonjour();
    }
    void TearDown() override
    {
        // Detached before stopping, so nothing sent while browsing shuts down reaches a delegate
        // that is about to be destroyed with the fixture.
        bonjour().setDelegate(nullptr);
        bonjour().stopBonjour();
    }
    static CZQPV_ICABonjour& bonjour() { return CZQPV_ICABonjour::sharedInstance(); }
    QTemporaryDir dir;
    Delegate delegate;
};

}  // namespace

TEST_F(BonjourTest, ASupportedServiceGivesOneRecordAndItsRemovalTellsTheDelegate)
{
    icl::publishFakeService(service(QStringLiteral("Ostrel ZQ200 series 7A1B2C"), "ZQ200 series"));
    icl::publishFakeService(service(QStringLiteral("Other 1"), "XY999"));   // not a supported model
    ASSERT_TRUE(pumpUntil([] { return recorded(QStringLiteral("Ostrel ZQ200 series 7A1B2C")); }));
    pumpFor(100);   // the other one is never recorded
    const auto records = bonjour().getBonjourDevices();
    ASSERT_EQ(records.size(), 1u);   // two IPv4 addresses, one record
    EXPECT_EQ(records[0].model, QStringLiteral("Ostrel ZQ200 series"));
    EXPECT_EQ(records[0].bonjourName, QStringLiteral("Ostrel ZQ200 series 7A1B2C"));
    EXPECT_EQ(records[0].uuid, QStringLiteral("1234"));
    // Exactly one 0 shows that neither the second IPv4 address nor the unsupported service caused
    // a notification of its own.
    EXPECT_EQ(delegate.kinds, std::vector<uint32_t>{0});
    EXPECT_TRUE(records[0].description().contains(QStringLiteral("_uuid = 1234")));

    icl::withdrawFakeService(QStringLiteral("Other 1"), QStringLiteral("_scanner._tcp."));
    pumpFor(50);
    EXPECT_EQ(delegate.kinds, std::vector<uint32_t>{0});   // nothing recorded: nothing told
    icl::withdrawFakeService(QStringLiteral("Ostrel ZQ200 series 7A1B2C"), QStringLiteral("_scanner._tcp."));
    // One removal sends two notifications, 1 and then 2, after the 0 from the arrival. Waiting for
    // the third entry avoids comparing the list halfway through.
    ASSERT_TRUE(pumpUntil([&] { return delegate.kinds.size() >= 3; }));
    EXPECT_EQ(delegate.kinds, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_TRUE(bonjour().getBonjourDevices().empty());
}

TEST_F(BonjourTest, ResolveTimeOutsAreRetriedTwelveTimes)
{
    // The limit is tested from both sides. With 12 timeouts the first attempt and 11 retries fail
    // and the twelfth retry, the 13th resolve, succeeds; with 13 that last resolve fails too and
    // nothing is recorded.
    for (const auto& [timeouts, shouldRecord] : std::vector<std::pair<int, bool>>{{12, true}, {13, false}}) {
        SCOPED_TRACE(timeouts);
        // The previous round's withdrawal also adds entries, and the size check below must count
        // this round only.
        delegate.kinds.clear();
        icl::ServiceRecord r = service(QStringLiteral("Ostrel ZQ200 series T%1").arg(timeouts), "ZQ200 series");
        r.resolveTimeouts = timeouts;
        icl::publishFakeService(r);
        if (shouldRecord) {
            ASSERT_TRUE(pumpUntil([&] { return recorded(r.name); }));
        } else {
            pumpFor(300);   // far longer than 13 resolves of 2 ms: no 14th comes
        }
        EXPECT_EQ(recorded(r.name), shouldRecord);
        EXPECT_EQ(delegate.kinds.size(), shouldRecord ? 1u : 0u);
        icl::withdrawFakeService(r.name, r.type);
        if (shouldRecord) {
            // A service that was never recorded has no removal to wait for, so only the successful
            // round waits here.
            ASSERT_TRUE(pumpUntil([&] { return !recorded(r.name); }));
        }
    }
}

// Needs neither the fixture nor an event loop: the matching gets its device and its candidate
// records as arguments.
TEST(Matching, NetworkDevicesPairWithTheirRecords)
{
    const CZQPV_ICABonjourDevice zq{QStringLiteral("Ostrel ZQ200 series"), QStringLiteral("Ostrel ZQ200 series 7A1B2C"),
                                    QStringLiteral("1234")};
    // Has no uuid, so only its name can match. Without the model, "  9F9F9F " is left, which trims
    // to "9F9F9F".
    const CZQPV_ICABonjourDevice blanks{QStringLiteral("Ostrel ZQ200 series"),
                                        QStringLiteral("Ostrel ZQ200 series  9F9F9F "), QString()};
    const CZQPV_ICABonjourDevice long33{QStringLiteral("Ostrel ZQ200 series"), QStringLiteral("Ostrel ZQ200 series L"),
                                        QString(33, QLatin1Char('1'))};
    const CZQPV_ICABonjourDevice letter{QStringLiteral("Ostrel ZQ200 series"), QStringLiteral("Ostrel ZQ200 series A"),
                                        QStringLiteral("a234")};
    struct Case {
        const char* what;
        QString uuid, location, name, serviceName;
        CZQPV_ICAMatching::Records records;
        QString expected;   // service name; empty: no match
    };
    // The location "zzz" fits no record, so those rows depend on the uuid alone. "1234" has to
    // match whether the zeros that fill it up to 32 digits come after or before it. The
    // 33-character row would match if the record's uuid were cut to 32, and the "a234" row would
    // match if it were padded like the others. Where two records are given, the wrong one comes
    // first, so simply taking the first fails.
    const std::vector<Case> cases = {
        {"uuid padded at the end", QStringLiteral("12340000-0000-0000-0000-000000000000"), QStringLiteral("zzz"), {}, {},
         {blanks, zq}, zq.bonjourName},
        {"uuid padded in front", QStringLiteral("00000000-0000-0000-0000-000000001234"), QStringLiteral("zzz"), {}, {},
         {zq}, zq.bonjourName},
        {"33 characters never match", QString(32, QLatin1Char('1')), QStringLiteral("zzz"), {}, {}, {long33}, {}},
        {"a uuid that starts with a letter is skipped", QStringLiteral("a2340000000000000000000000000000"),
         QStringLiteral("zzz"), {}, {}, {letter}, {}},
        {"location equal to the trimmed rest of the name", {}, QStringLiteral("9F9F9F"), {}, {}, {zq, blanks},
         blanks.bonjourName},
        {"empty location: the device name", {}, {}, QStringLiteral("Ostrel ZQ200 series 7A1B2C"), {}, {blanks, zq},
         zq.bonjourName},
        {"last resort: the service name property", {}, QStringLiteral("nothing"), {},
         QStringLiteral("Ostrel ZQ200 series 7A1B2C"), {zq}, zq.bonjourName},
        {"no match at all", {}, QStringLiteral("nothing"), {}, {}, {zq}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZQPV_ICDeviceInfo d;
        d.isTCPIP = true;
        d.uuidString = c.uuid;
        d.locationDescription = c.location;
        d.name = c.name;
        d.bonjourServiceName = c.serviceName;
        const auto match = CZQPV_ICAMatching::bonjourDeviceMatching(d, c.records);
        // Qt treats a null and an empty QString as equal, so a missing match satisfies the rows
        // whose expected name is {}.
        EXPECT_EQ(match ? match->bonjourName : QString(), c.expected);
    }
    // Too long an input gives a null string, not a shortened one.
    EXPECT_TRUE(CZQPV_ICAMatching::getUUIDStringFromBonjourUUID_AddZeroFromEnd(QString(33, QLatin1Char('1'))).isNull());
    // Only the dashes go, including a trailing one; no zeros are added here.
    EXPECT_EQ(CZQPV_ICAMatching::getUUIDStringFromUUIDFormat(QStringLiteral("12-34-")), QStringLiteral("1234"));
}

// Joins both halves: the scanner must turn up in the device list and over Bonjour, and the two
// must be paired for the name check to hold.
TEST_F(BonjourTest, ANetworkScannerIsListedUnderItsBonjourName)
{
    CZQPV_ICABrowse& browse = CZQPV_ICABrowse::sharedInstance();
    browse.deviceCommon().setIsAlreadyGetDSNames(true);
    browse.startBrowse();
    auto* provider = st::provider();
    ASSERT_TRUE(provider);
    auto s = provider->addScanner(st::networkSpec());
    s->plugIn();
    // The device list and the Bonjour record fill up separately, so the wait covers both before
    // anything is compared.
    ASSERT_TRUE(pumpUntil([&] { return !browse.GetICDevices().empty() && !delegate.kinds.empty(); }));
    const auto records = browse.GetICDevices();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->modelName(), QStringLiteral("Ostrel ZQ200 series"));
    EXPECT_EQ(records[0]->bonjourName(), QStringLiteral("Ostrel ZQ200 series 7A1B2C"));
    EXPECT_EQ(records[0]->interface(), 1);
    EXPECT_FALSE(delegate.kinds.empty());
    provider->removeAll();
    // The removal is delivered through the event loop, so the list is left to empty before
    // browsing stops.
    EXPECT_TRUE(pumpUntil([&] { return browse.scanners().empty(); }));
    browse.stopBrowse();
}
