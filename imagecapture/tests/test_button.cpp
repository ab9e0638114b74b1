// Panel-button events of USB scanners through the stand-in driver's 'mged' answers.
#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICAScanner.h>
#include <VORDAK/CZQPV_ICASupport.h>
#include <VORDAK/CZQPV_ICAUtility.h>

#include <Brask/SMScanParam.h>

#include <ostrel/imagecapture/clock.h>
#include <ostrel/platform/plist.h>
#include <ostrel/standin/testbundle.h>
#include <ostrel/standin/virtualscanner.h>

#include <ostrel/testing/privatehome.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <stdexcept>

#include "Waits.h"

namespace st = ostrel::standin;
namespace icl = ostrel::icl;
using vordak_test::pumpFor;
using vordak_test::pumpUntil;

namespace {

QCoreApplication* app()
{
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are
    // static like the object itself.
    static int argc = 1;
    static char name[] = "vordak-button-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

// Keeps a copy of each delivered dictionary in order of arrival, so the size of events is the
// number of deliveries.
struct Delegate : CZQPV_ICABrowseDelegate {
    std::vector<QVariantMap> events;
    void recieveButtonInfo(const QVariantMap& info) override { events.push_back(info); }
};

class ButtonTest : public ::testing::Test {
protected:
    // The environment is set before the singletons are reset and browsing starts, so that paths
    // looked up from then on lie in this test's directory. The delegate is also in place before
    // browsing, or an early event would find no receiver.
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        qputenv("OSTREL_ROOT", dir.path().toUtf8());
        ostrel::testing::usePrivateHome(dir.path());
        qputenv("OSTREL_BONJOUR", "fake");
        ASSERT_FALSE(st::installBundle(dir.path()).isEmpty());
        // The support list is built once and then kept, so without this reset a test would see the
        // models of an earlier test's directory.
        CZQPV_ICASupport::sharedInstance().resetForTesting();
        browse().setDelegate(&delegate);
        browse().startBrowse();
        // Every test starts as a fresh launch, whatever ran before it in this process.
        browse().relaunchForTesting();
        provider = st::provider();
        ASSERT_TRUE(provider);
    }
    // GoogleTest runs this even when an assertion in SetUp failed, which is why unplugAll checks
    // provider for null. Scanners go first, while browsing still runs and can notice the removal.
    // The delegate is a member of the fixture and has to be detached before the fixture is
    // destroyed.
    void TearDown() override
    {
        unplugAll();
        browse().setDelegate(nullptr);
        browse().stopBrowse();
    }
    static CZQPV_ICABrowse& browse() { return CZQPV_ICABrowse::sharedInstance(); }
    void unplugAll()
    {
        if (provider)
            provider->removeAll();
        EXPECT_TRUE(pumpUntil([] { return browse().scanners().empty(); }));
    }
    // Returns once the browser lists a device. The wait accepts whatever device is there, so a
    // test that plugs in a second scanner has to call unplugAll first. The check is an EXPECT
    // because a fatal assertion cannot be used in a function that returns a value.
    std::shared_ptr<st::VirtualScanner> plug(const st::Scenario& sc = {}, st::ScannerSpec spec = st::usbSpec())
    {
        auto s = provider->addScanner(spec, sc);
        s->plugIn();
        EXPECT_TRUE(pumpUntil([] { return !browse().GetICDevices().empty(); }));
        return s;
    }
    // Reports the first device that has a record and ignores later ones, which is enough while a
    // test has one scanner plugged in. Without a device the answer is false.
    static bool sessionOpen()
    {
        for (const auto& d : browse().GetICDevices())
            if (auto dev = browse().GetICDevice(d.get()))
                return dev->hasOpenSession();
        return false;
    }

    QTemporaryDir dir;
    Delegate delegate;
    st::VirtualScannerProvider* provider = nullptr;
};

}  // namespace

TEST_F(ButtonTest, TheLaunchQueryHandsAFreshEventToTheApplicationOnceAndKeepsTheSession)
{
    auto s = plug();
    st::ButtonEvent press;
    press.eventData = st::ButtonEvent::eventData0(0x01);
    s->pressButton(press);
    ASSERT_TRUE(pumpUntil([&] { return !delegate.events.empty(); }));
    pumpFor(300);   // no second event follows
    ASSERT_EQ(delegate.events.size(), 1u);
    const QVariantMap& info = delegate.events[0];
    for (const char* k : {ButtonInfoKey::AppName, ButtonInfoKey::Connection, ButtonInfoKey::DeviceName,
                          ButtonInfoKey::EventData, ButtonInfoKey::FileID, ButtonInfoKey::PortName,
                          ButtonInfoKey::Version, ButtonInfoKey::EventTime})
        EXPECT_TRUE(info.contains(QLatin1String(k))) << k;
    EXPECT_EQ(info.value(QStringLiteral("Connection")).toString(), QStringLiteral("USB"));
    EXPECT_EQ(info.value(QStringLiteral("EventData")).toByteArray(), press.eventData);
    // 336592896 is 0x14100000, the location of the plugged-in scanner. A USB push scan later takes
    // its device from this value.
    EXPECT_EQ(browse().deviceCommon().targetUsbLocationID(), 336592896);
    // The session stays open for the push scan that follows.
    EXPECT_TRUE(sessionOpen());
    // A single open in the log shows that the session still open is the one the query opened, not
    // a second one.
    EXPECT_EQ(s->log(QStringLiteral("open")).size(), 1u);
    EXPECT_TRUE(browse().notOpenScanSequence(*browse().GetICDevices().at(0)));
}

TEST_F(ButtonTest, NoLaunchQueryOnceTheApplicationAskedForTheNames)
{
    // Set before the scanner is plugged in, so the flag already holds when the launch query falls
    // due.
    browse().deviceCommon().setIsAlreadyGetDSNames(true);
    auto s = plug();
    st::ButtonEvent press;
    press.eventData = st::ButtonEvent::eventData0(0x01);
    s->pressButton(press);
    pumpFor(1500);   // past the time of the launch query
    EXPECT_TRUE(delegate.events.empty());
    // The press is not merely dropped after a query: the driver was not opened at all.
    EXPECT_TRUE(s->log(QStringLiteral("open")).empty());
}

TEST_F(ButtonTest, SelectRequestsDeliverOnlyFreshRealEvents)
{
    browse().deviceCommon().setIsAlreadyGetDSNames(true);
    struct Case {
        const char* what;
        std::function<void(st::Scenario&)> setup;
        bool idle;
        bool delivered;
    };
    // The two ages put the limit between 59 s and 61 s. An event without a time is judged by its
    // data instead: idle data is dropped and real data is delivered.
    const std::vector<Case> cases = {
        {"pressed 61 s ago", [](st::Scenario& sc) { sc.mgedEventAgeSeconds = 61; }, false, false},
        {"idle event without a time", [](st::Scenario& sc) { sc.mgedNoEventTime = true; }, true, false},
        {"another connection", [](st::Scenario& sc) { sc.mgedConnection = QStringLiteral("WIFI"); }, false, false},
        {"a reply that is no archive", [](st::Scenario& sc) { sc.mgedGarbage = true; }, false, false},
        {"pressed 59 s ago", [](st::Scenario& sc) { sc.mgedEventAgeSeconds = 59; }, false, true},
        {"no time but a real event", [](st::Scenario& sc) { sc.mgedNoEventTime = true; }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's scanner has to be gone from the browser's list, or the wait in plug
        // would end at once on the old device. The scenario is handed over when a scanner is
        // added, so each case needs a new one.
        unplugAll();
        delegate.events.clear();
        st::Scenario sc;
        c.setup(sc);
        auto s = plug(sc);
        st::ButtonEvent press;
        press.eventData = c.idle ? st::ButtonEvent::idleEventData() : st::ButtonEvent::eventData0(0x00, 0x03);
        press.selectRequest = true;
        s->pressButton(press);
        // A delivered event keeps the session; any other answer closes it.
        ASSERT_TRUE(pumpUntil([&] {
            // A refused answer produces no event to wait for. Its end is seen from the logged
            // close together with the closed session, after which the missing event can be checked
            // without a fixed pause.
            return c.delivered ? !delegate.events.empty() : !s->log(QStringLiteral("close")).empty() && !sessionOpen();
        }));
        EXPECT_EQ(delegate.events.size(), c.delivered ? 1u : 0u);
        EXPECT_EQ(sessionOpen(), c.delivered);   // kept for the push scan, else closed
        // One press leads to one query, whatever the answer was.
        EXPECT_EQ(s->log(QStringLiteral("mged")).size(), 1u);
    }
}

TEST_F(ButtonTest, ADriverThatDoesNotAnswerGivesNoEventAndLeavesNoSessionOpen)
{
    browse().deviceCommon().setIsAlreadyGetDSNames(true);
    st::Scenario sc;
    sc.mgedNoReply = true;
    auto s = plug(sc);
    st::ButtonEvent press;
    press.eventData = st::ButtonEvent::eventData0(0x01);
    press.selectRequest = true;
    // The 10 s wait for the reply, passed with a running clock (the timer also fires inside the
    // layer's own waits on this thread).
    QTimer clock;
    // Each 10 ms tick moves the layer's clock by 0.25 s, so the 10 s wait takes 40 ticks, or about
    // 0.4 s of real time. The timer has to be running before the press, because the wait begins
    // while the press is handled.
    QObject::connect(&clock, &QTimer::timeout, [] { icl::advanceClockForTesting(0.25); });
    clock.start(10);
    s->pressButton(press);
    ASSERT_TRUE(pumpUntil([&] { return !s->log(QStringLiteral("close")).empty() && !sessionOpen(); }));
    clock.stop();
    EXPECT_EQ(s->log(QStringLiteral("mged")).size(), 1u);
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_FALSE(sessionOpen());
}

TEST_F(ButtonTest, ModelNamesOfTheEventAreCompletedBeforeThePushTest)
{
    const QString root = dir.path();
    QDir().mkpath(root + QStringLiteral("/System/Library/Frameworks/TWAIN.framework"));
    QDir().mkpath(root + QStringLiteral("/Applications/Ostrel ZQ Pictavo.app"));
    const QString setting = root + QStringLiteral("/Library/Application Support/Ostrel/ZQ Pictavo");
    QDir().mkpath(setting);
    ASSERT_TRUE(ostrel::platform::writePlistFile(
        setting + QStringLiteral("/CZQUtilitySetting.plist"),
        QVariantMap{{QStringLiteral("AppInfo"),
                     QVariantMap{{QStringLiteral("Pictavo"),
                                  QVariantMap{{QStringLiteral("AppPath"), QStringLiteral("/Applications/Ostrel ZQ Pictavo.app")}}}}}}));
    // SetUp ran before these folders existed, so the state is dropped again. The call that follows
    // is made for its side effect of building the list, and its result is not needed.
    CZQPV_ICASupport::sharedInstance().resetForTesting();
    CZQPV_ICASupport::sharedInstance().arrayPictavoSupportDevices();
    // Each spelling of ZQ80 is refused like the full model name, so the missing maker's name or "
    // series" must be filled in before the lookup. A lookup of the bare "ZQ80" would find no model
    // and allow it.
    for (const auto& [name, allowed] : std::vector<std::pair<const char*, bool>>{
             {"ZQ80", false}, {"ZQ80 series", false}, {"Ostrel ZQ80", false}, {"Ostrel ZQ80 series", false},
             {"ZQ90", true}, {"Vexmar V10", true}}) {
        const QVariantMap info{{QStringLiteral("DeviceName"), QLatin1String(name)}};
        EXPECT_EQ(CZQPV_ICAUtility::hasPushSettingForButtonInfo(info), allowed) << name;
    }
    EXPECT_TRUE(CZQPV_ICAUtility::hasPushSettingForButtonInfo(std::nullopt));
    // Freshness needs no device: no dictionary is never old; short event data is not idle.
    EXPECT_FALSE(CZQPV_ICAUtility::isOldEvnetData(std::nullopt));
    EXPECT_FALSE(CZQPV_ICAUtility::isOldEvnetData(QVariantMap{{QStringLiteral("EventData"), QByteArray(1, 0x10)}}));
    // Neither dictionary carries a time, so the idle data alone makes this one old.
    EXPECT_TRUE(CZQPV_ICAUtility::isOldEvnetData(QVariantMap{{QStringLiteral("EventData"), CZQPV_ICAUtility::idleEventData()}}));
}

TEST_F(ButtonTest, AScannerAddedAfterAnEmptyLaunchQueryIsAskedOnItsArrival)
{
    // The launch query runs and finds no USB scanner.
    ASSERT_TRUE(pumpUntil([] { return browse().deviceCommon().isMissLaunchPushEventSequence(); }));
    // Added without plug(), so that the press can be queued before the scanner arrives.
    auto s = provider->addScanner(st::usbSpec());
    st::ButtonEvent press;
    press.eventData = st::ButtonEvent::eventData0(0x22);
    s->pressButton(press);   // held for the driver's next answer
    s->plugIn();
    ASSERT_TRUE(pumpUntil([&] { return !delegate.events.empty(); }));
    EXPECT_EQ(delegate.events[0].value(QStringLiteral("EventData")).toByteArray(), press.eventData);
}

TEST_F(ButtonTest, AUSBLocationAboveTwoToTheThirtyOneAddressesThePushScanDevice)
{
    browse().deviceCommon().setIsAlreadyGetDSNames(true);
    st::ScannerSpec spec = st::usbSpec();
    // As a signed 32-bit value this is -99483648. The same bits read as unsigned give 4195483648,
    // the text expected in PortName, so a signed conversion anywhere on the way would show.
    spec.usbLocationID = int32_t(0xFA120000u);   // bus 0xFA: the high bit of the location is set
    auto s = plug({}, spec);
    st::ButtonEvent press;
    press.eventData = st::ButtonEvent::eventData0(0x01);
    press.selectRequest = true;
    s->pressButton(press);
    ASSERT_TRUE(pumpUntil([&] { return !delegate.events.empty(); }));
    EXPECT_EQ(delegate.events[0].value(QStringLiteral("PortName")).toString(), QStringLiteral("4195483648"));
    EXPECT_EQ(uint32_t(browse().deviceCommon().targetUsbLocationID()), 0xFA120000u);
    // The push scan's device record carries that location.
    ISM_SCAN_PARAM* p = nullptr;
    NEW_SM_SCAN_PARAM(&p);
    // 4771 with 4720 asks for a push scan over USB, the combination that takes its location from
    // the last button event. A pull request would leave the location at 0.
    p->SetPullPushScan(4771);
    p->SetInterface(4720);
    const QString name = QStringLiteral("Ostrel ZQ100 series");
    p->SetDeviceName(&name);
    PVICA_ErrorPtr e;
    const auto device = CZQPV_ICAScanner::PVICA_GetScanDevice(name, p, &e);
    // Released before the assertions, since a failing ASSERT leaves the test at once and would
    // skip the release.
    DELETE_SM_SCAN_PARAM(&p);
    ASSERT_TRUE(device) << (e ? e->code : 0);
    EXPECT_EQ(uint32_t(device->usbLocationID()), 0xFA120000u);
}

TEST_F(ButtonTest, AnyFailureOfASelectRequestStaysInsideTheCallback)
{
    browse().deviceCommon().setIsAlreadyGetDSNames(true);
    // Counts the call before throwing, so the wait below can tell that the delegate was reached
    // and that the recorded error followed from it.
    struct Throwing : CZQPV_ICABrowseDelegate {
        int calls = 0;
        void recieveButtonInfo(const QVariantMap&) override
        {
            ++calls;
            throw std::runtime_error("the application failed");
        }
    } throwing;
    browse().setDelegate(&throwing);
    auto s = plug();
    st::ButtonEvent press;
    press.eventData = st::ButtonEvent::eventData0(0x01);
    press.selectRequest = true;
    s->pressButton(press);
    // The event loop goes on: the failure is recorded as the operations would report it.
    ASSERT_TRUE(pumpUntil([&] { return throwing.calls > 0 && browse().deviceCommon().error(); }));
    EXPECT_EQ(browse().deviceCommon().error()->code, int64_t(PVICA_Code::ExceptionOther));
    // throwing is a local of this test and is gone before TearDown runs, so the browser must not
    // keep pointing to it.
    browse().setDelegate(&delegate);
}
