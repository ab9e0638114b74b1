// The frame of every operation, the layer's errors, and saving the network settings.
#include "VordakFixture.h"

#include <VORDAK/CZQPV_ICAScanner.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Guard.h>

#include <Brask/SMScanParam.h>

#include <QTimeZone>

#include <stdexcept>
#include <sys/stat.h>

using namespace vordak_test;

namespace {

// Every device built here has interface 1. Leaving out latest gives an invalid date, which stands
// for a device that has not been stamped yet.
CZQPV_ICADevicePtr nwDevice(const char* model, const char* bonjour, bool pull, bool push,
                            const QDateTime& latest = QDateTime())
{
    auto d = std::make_shared<CZQPV_ICADevice>();
    d->setModelName(QLatin1String(model));
    d->setBonjourName(QLatin1String(bonjour));
    d->setNwPull(pull);
    d->setNwPush(push);
    d->setNwPushLatest(latest);
    d->setInterface(1);
    return d;
}

// Noon UTC on the given day of January 2014, so d must be 1 to 31. Larger days compare as later,
// and a stamp taken from the current clock is later than all of them.
QDateTime day(int d)
{
    return QDateTime(QDate(2014, 1, d), QTime(12, 0), QTimeZone::utc());
}

// Drops the error text. An unreadable file comes back as default settings with no devices, so
// callers check the device count before they index into the list.
CZQPV_ICANWSelect readSaved(const QString& path)
{
    return CZQPV_ICANWSelect::initWithContentsOfURL(path);
}

}  // namespace

// ---- the frame of every operation ----

TEST(OperationGuard, FailuresInsideAWorkerBecomeErrors)
{
    // A worker has the shape the guard expects: it can report failure by throwing or by filling
    // the error pointer it is given. Domain and code are what the caller must then find.
    struct Case {
        const char* name;
        std::function<bool(PVICA_ErrorPtr*)> worker;
        const char* domain;
        int64_t code;
    };
    const Case cases[] = {
        {"named range failure", [](PVICA_ErrorPtr*) -> bool { throw PVICA_Exception(PVICA_Exception::RangeException); },
         PVICA_ERROR_DOMAIN_PVICA, 0xFCA12},
        {"nameless failure", [](PVICA_ErrorPtr*) -> bool { throw PVICA_Exception(QString()); }, PVICA_ERROR_DOMAIN_PVICA,
         0xFCA10},
        {"port time-out", [](PVICA_ErrorPtr*) -> bool { throw PVICA_Exception(PVICA_Exception::PortTimeoutException); },
         PVICA_ERROR_DOMAIN_PVICA, 0xFCA21},
        {"out of memory", [](PVICA_ErrorPtr*) -> bool { throw std::bad_alloc(); }, PVICA_ERROR_DOMAIN_PVICA, 0xF9810},
        {"runtime range", [](PVICA_ErrorPtr*) -> bool { throw std::out_of_range("x"); }, PVICA_ERROR_DOMAIN_PVICA, 0xFCA12},
        {"thrown driver error",
         [](PVICA_ErrorPtr*) -> bool { throw PVICA_Error{QLatin1String(PVICA_ERROR_DOMAIN_ICADRIVER), -9924, {}, {}}; },
         PVICA_ERROR_DOMAIN_ICADRIVER, -9924},
        {"error set by the worker",
         [](PVICA_ErrorPtr* e) {
             *e = CZQPV_ICAUtility::errorWithPVICAError(0xFCA07);
             // The worker claims success but has set an error; the error wins and the guard
             // returns false.
             return true;
         },
         PVICA_ERROR_DOMAIN_PVICA, 0xFCA07},
    };
    for (const auto& c : cases) {
        PVICA_ErrorPtr error;
        // True is passed in as the second argument, so the false that comes out shows the failure
        // replaced it.
        EXPECT_FALSE(pvica_guard::run(&error, true, c.worker)) << c.name;
        // Fatal, because the next lines dereference the error.
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->domain, QLatin1String(c.domain)) << c.name;
        EXPECT_EQ(error->code, c.code) << c.name;
        // Without an error out-parameter the result is the same and nothing crashes.
        EXPECT_FALSE(pvica_guard::run(nullptr, true, c.worker)) << c.name;
    }
    // Object results stay as the worker left them; a failure gives nothing.
    PVICA_ErrorPtr error;
    EXPECT_FALSE(pvica_guard::run(&error, CZQPV_ICADevicePtr(), [](PVICA_ErrorPtr*) -> CZQPV_ICADevicePtr {
        throw PVICA_Exception(PVICA_Exception::InvalidArgumentException);
    }));
    EXPECT_EQ(error->code, 0xFCA13);
    // Anything else is not the guard's to catch.
    EXPECT_THROW(pvica_guard::run(&error, true, [](PVICA_ErrorPtr*) -> bool { throw 42; }), int);
}

// The NetworkPushScan code is a notice, not a failure. Whether the worker sets it or throws it,
// the caller gets a true result and an empty error.
TEST(OperationGuard, NetworkPushNoticeIsNeverReported)
{
    PVICA_ErrorPtr error = CZQPV_ICAUtility::errorWithPVICAError(0xF9C00);   // stale value is replaced
    EXPECT_TRUE(pvica_guard::run(&error, true, [](PVICA_ErrorPtr* e) {
        *e = CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::NetworkPushScan);
        return true;
    }));
    EXPECT_FALSE(error);
    // The worker throws and so returns no value of its own; the result is still the true that was
    // handed in.
    EXPECT_TRUE(pvica_guard::run(&error, true, [](PVICA_ErrorPtr*) -> bool {
        throw PVICA_Error{QLatin1String(PVICA_ERROR_DOMAIN_PVICA), PVICA_Code::NetworkPushScan, {}, {}};
    }));
    EXPECT_FALSE(error);
}

// Unknown and empty names both fall back to 0xFCA10, the code a nameless failure gets in the guard
// test. NSMallocException gives 0xF9810, the same as a std::bad_alloc caught by the guard.
TEST(Errors, ExceptionNamesMapToTheirCodes)
{
    const std::pair<const char*, uint32_t> table[] = {
        {"NSGenericException", 0xFCA11},           {"NSRangeException", 0xFCA12},
        {"NSInvalidArgumentException", 0xFCA13},   {"NSInternalInconsistencyException", 0xFCA14},
        {"NSMallocException", 0xF9810},            {"NSObjectInaccessibleException", 0xFCA15},
        {"NSObjectNotAvailableException", 0xFCA16}, {"NSDestinationInvalidException", 0xFCA17},
        {"NSPortTimeoutException", 0xFCA21},       {"NSInvalidSendPortException", 0xFCA19},
        {"NSInvalidReceivePortException", 0xFCA20}, {"NSPortSendException", 0xFCA21},
        {"NSPortReceiveException", 0xFCA22},       {"NSOldStyleException", 0xFCA23},
        {"SomethingElse", 0xFCA10},                {"", 0xFCA10},
    };
    for (const auto& [name, code] : table) {
        const auto e = CZQPV_ICAUtility::errorWithException(PVICA_Exception(QLatin1String(name)));
        EXPECT_TRUE(e->isPVICA(code)) << name;
        EXPECT_TRUE(e->userInfo.isEmpty());
    }
}

// There are three outcomes: -9922 is translated to a code of this layer, another driver code keeps
// its number under the driver domain, and an error already in this layer's domain keeps its code.
TEST(Errors, DriverErrorsAreRewrapped)
{
    const QVariantMap info{{QStringLiteral("k"), 1}};
    const auto noWay = CZQPV_ICAUtility::errorWithDriverError({QStringLiteral("icl.driver"), -9922, info, {}});
    EXPECT_TRUE(noWay->isPVICA(0xF9200));
    // The extra information must survive even when the code is translated.
    EXPECT_EQ(noWay->userInfo, info);
    const auto other = CZQPV_ICAUtility::errorWithDriverError(
        {QStringLiteral("icl.driver"), -9928, info, QStringLiteral("The scanner cover is open.")});
    EXPECT_EQ(other->domain, QLatin1String(PVICA_ERROR_DOMAIN_ICADRIVER));
    EXPECT_EQ(other->code, -9928);
    EXPECT_EQ(other->userInfo, info);
    // The driver's own text is what the user is shown for it.
    EXPECT_EQ(other->localizedDescription, QStringLiteral("The scanner cover is open."));
    const auto own = CZQPV_ICAUtility::errorWithDriverError({QLatin1String(PVICA_ERROR_DOMAIN_PVICA), 0xFCA06, info, {}});
    EXPECT_TRUE(own->isPVICA(0xFCA06));
}

// The interface picks the base code and the flag adds one: 4721 gives 0xF9D00 or 0xF9D01, while
// 4720 gives 0xF9C00 or 0xF9C01. A null parameter block or device gets the same codes as 4720.
TEST(Errors, NotConnectedCodesFollowTheInterface)
{
    ISM_SCAN_PARAM* p = nullptr;
    // The block is allocated here and must be released with DELETE_SM_SCAN_PARAM. The checks in
    // between are non-fatal, so a mismatch does not skip the release.
    ASSERT_EQ(NEW_SM_SCAN_PARAM(&p), 0u);
    p->SetInterface(4721);
    EXPECT_EQ(CZQPV_ICAUtility::errorWithNotConnectErrorWithScanParam(p, false)->code, 0xF9D00);
    EXPECT_EQ(CZQPV_ICAUtility::errorWithNotConnectErrorWithScanParam(p, true)->code, 0xF9D01);
    p->SetInterface(4720);
    EXPECT_EQ(CZQPV_ICAUtility::errorWithNotConnectErrorWithScanParam(p, true)->code, 0xF9C01);
    EXPECT_EQ(CZQPV_ICAUtility::errorWithNotConnectErrorWithScanParam(nullptr, false)->code, 0xF9C00);
    DELETE_SM_SCAN_PARAM(&p);

    CZQPV_ICADevice lan;
    // Devices number their interfaces differently from scan parameters: 1 here leads to the codes
    // that 4721 gives above, and 0 to those of 4720.
    lan.setInterface(1);
    CZQPV_ICADevice usb;
    usb.setInterface(0);
    EXPECT_EQ(CZQPV_ICAUtility::errorWithNotConnectErrorWithPVDevice(&lan, true)->code, 0xF9D01);
    EXPECT_EQ(CZQPV_ICAUtility::errorWithNotConnectErrorWithPVDevice(&usb, false)->code, 0xF9C00);
    EXPECT_EQ(CZQPV_ICAUtility::errorWithNotConnectErrorWithPVDevice(nullptr, true)->code, 0xF9C01);
}

// ---- network settings ----

class NetworkSettings : public VordakTest {};

// PVICA_SetNWDevices stamps the caller's own settings object, then writes the file and sends the
// event. Both copies are compared with that object, so a stamp made after either step would show
// as a difference in the date.
TEST_F(NetworkSettings, SavingWritesTheFileAndSendsTheSettingsToTheAgent)
{
    AgentStub agent;
    // The stub must listen before the save; with nobody listening the save returns false with
    // 0xFCA08.
    ASSERT_TRUE(agent.startListening());
    auto settings = std::make_shared<CZQPV_ICANWSelect>();
    settings->setNwAllPush(false);
    auto added = nwDevice("Ostrel ZQ200 series", "Ostrel ZQ200 series 7A1B2C", true, true);   // no uuid
    settings->setNwDevices({added, nwDevice("Ostrel ZQ300 series", "Ostrel ZQ300 series 01", false, false)});

    PVICA_ErrorPtr error;
    EXPECT_TRUE(CZQPV_ICAScanner::PVICA_SetNWDevices(settings, &error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(added->nwPushLatest().isValid());   // new and pushing: stamped

    const auto events = agent.events();
    ASSERT_EQ(events.size(), 1u);
    // The event is addressed with the identifier from the agent's bundle; when a later test blanks
    // that identifier, nothing is sent.
    EXPECT_EQ(events[0].targetBundleIdentifier(), QLatin1String(kAgentIdentifier));
    const auto received = CZQPV_ICAAppleEvent::analyzeAppleEventDescriptor(events[0]);
    ASSERT_TRUE(received);
    EXPECT_FALSE(received->nwAllPush());
    const CZQPV_ICANWSelect saved = readSaved(selectorFile());
    ASSERT_EQ(received->nwDevices().size(), 2u);
    ASSERT_EQ(saved.nwDevices().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(*received->nwDevices()[i], *settings->nwDevices()[i]) << i;
        EXPECT_EQ(*saved.nwDevices()[i], *settings->nwDevices()[i]) << i;
    }
    // A uuid that was never set arrives as an empty string and does not make the event unreadable.
    EXPECT_TRUE(received->nwDevices()[0]->uuid().isEmpty());
}

// When a fourth device starts to push, the one with the earliest push date is switched off. Here
// A, B and C carry days 1, 2 and 3 and D joins, so A loses push and B, C and D remain.
TEST_F(NetworkSettings, AtMostThreeDevicesPushTheOldestLosesPush)
{
    AgentStub agent;
    ASSERT_TRUE(agent.startListening());
    CZQPV_ICANWSelect earlier;   // three devices that push since earlier saves
    earlier.setNwDevices({nwDevice("M", "A", false, true, day(1)), nwDevice("M", "B", false, true, day(2)),
                          nwDevice("M", "C", false, true, day(3)), nwDevice("M", "D", false, false)});
    // Written directly, not through PVICA_SetNWDevices, so the dates stay exactly as given and the
    // file serves as the earlier settings for the save below.
    ASSERT_TRUE(earlier.writeToURL(CZQPV_ICAUtility::nwSelectorPlistURL()));

    // The fourth is switched on now: it is stamped and the oldest of the three loses push.
    auto next = std::make_shared<CZQPV_ICANWSelect>(readSaved(selectorFile()));
    // The settings were just read from the file, so this flag is the one difference from the saved
    // state and D is the one device that counts as newly pushing.
    next->nwDevices()[3]->setNwPush(true);
    ASSERT_TRUE(CZQPV_ICAScanner::PVICA_SetNWDevices(next, nullptr));
    const CZQPV_ICANWSelect saved = readSaved(selectorFile());
    ASSERT_EQ(saved.nwDevices().size(), 4u);
    EXPECT_FALSE(saved.nwDevices()[0]->nwPush());
    EXPECT_TRUE(saved.nwDevices()[1]->nwPush());
    EXPECT_TRUE(saved.nwDevices()[2]->nwPush());
    EXPECT_TRUE(saved.nwDevices()[3]->nwPush());
    // B was already pushing, so it keeps its old date. Stamping it again would lose the order that
    // decides who gives way next.
    EXPECT_EQ(saved.nwDevices()[1]->nwPushLatest(), day(2));
    EXPECT_GT(saved.nwDevices()[3]->nwPushLatest(), day(3));
}

// Each way to fail has its own code: 0xFCA08 when the agent is not reached, 0xFCA09 when the file
// cannot be written and 0xFCA01 when there are no settings.
TEST_F(NetworkSettings, FailuresToSaveOrToReachTheAgentAreErrors)
{
    auto settings = std::make_shared<CZQPV_ICANWSelect>();
    settings->setNwDevices({nwDevice("M", "A", true, false)});

    // Nobody listens: the file is written all the same.
    PVICA_ErrorPtr error;
    EXPECT_FALSE(CZQPV_ICAScanner::PVICA_SetNWDevices(settings, &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isPVICA(0xFCA08));
    EXPECT_EQ(readSaved(selectorFile()).nwDevices().size(), 1u);

    // An agent bundle without an identifier: nothing is sent.
    {
        // The stub lives for this block and its event count builds up: still 0 after the two saves
        // without an identifier, then 1 after the save whose file cannot be written.
        AgentStub agent;
        ASSERT_TRUE(agent.startListening());
        writeAgentBundle(QString());
        EXPECT_FALSE(CZQPV_ICAScanner::PVICA_SetNWDevices(settings, &error));
        EXPECT_TRUE(error && error->isPVICA(0xFCA08));
        // An empty identifier must stop the sending just as a missing one does.
        writeAgentBundle(QStringLiteral(""));
        EXPECT_FALSE(CZQPV_ICAScanner::PVICA_SetNWDevices(settings, &error));
        EXPECT_TRUE(agent.events().empty());

        // The settings file cannot be written: that is reported, and the agent still hears of it.
        writeAgentBundle(QLatin1String(kAgentIdentifier));
        const QString folder = QFileInfo(selectorFile()).absolutePath();
        // The file has to go first, since a folder cannot be made where a file stands. The folder
        // then blocks the write while its parent stays usable.
        QFile::remove(selectorFile());
        ASSERT_TRUE(QDir().mkpath(selectorFile()));   // a folder in the file's place
        EXPECT_FALSE(CZQPV_ICAScanner::PVICA_SetNWDevices(settings, &error));
        ASSERT_TRUE(error);
        // The event did arrive, so the file failure is the one reported.
        EXPECT_TRUE(error->isPVICA(0xFCA09));
        EXPECT_EQ(agent.events().size(), 1u);
        // Frees the path again for a normal settings file.
        ASSERT_TRUE(QDir(selectorFile()).removeRecursively());
        (void)folder;
    }

    // No stub is in scope any more, yet the code is 0xFCA01 and not 0xFCA08: null settings are
    // refused before the agent comes into it.
    EXPECT_FALSE(CZQPV_ICAScanner::PVICA_SetNWDevices(nullptr, &error));
    EXPECT_TRUE(error->isPVICA(0xFCA01));
}

TEST_F(NetworkSettings, AgentRefusesASenderOfAnotherUser)
{
    // The function stands in for the lookup of the sender's user id and answers with a number one
    // above the user running the test, so the stub takes the sender for somebody else.
    AgentStub agent([](int) { return std::optional<uid_t>(geteuid() + 1); });
    ASSERT_TRUE(agent.startListening());
    auto settings = std::make_shared<CZQPV_ICANWSelect>();
    PVICA_ErrorPtr error;
    // To the sender a refusal looks the same as an agent that is not there: false with 0xFCA08.
    EXPECT_FALSE(CZQPV_ICAScanner::PVICA_SetNWDevices(settings, &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isPVICA(0xFCA08));
    EXPECT_TRUE(agent.events().empty());
}

// Live network scanners and saved devices are joined by their names. A saved device that is not
// live stays while it has a pull or push flag, so four live entries and three saved ones come down
// to three, in name order and not in the order found.
TEST_F(NetworkSettings, SelectorListMergesLiveScannersWithTheSavedChoice)
{
    const QString module = writeMainBundle();
    // The USB scanner must not appear in the result, and u1-again is the same scanner as u1 under
    // a second uuid.
    browse->list = {FakeBrowse::network(QStringLiteral("u1"), module), FakeBrowse::network(QStringLiteral("u2"), module),
                    FakeBrowse::network(QStringLiteral("u1-again"), module),
                    FakeBrowse::usb(QStringLiteral("Ostrel ZQ100 series"), module)};
    // The lookup goes from uuid to model and Bonjour name. Scanner 02 is listed before 01 so that
    // the order of the result has to come from sorting.
    browse->bonjour[QStringLiteral("u1")] = {QStringLiteral("Ostrel ZQ200 series"), QStringLiteral("Ostrel ZQ200 series 02")};
    // Two uuids with the same names must give one entry, not two.
    browse->bonjour[QStringLiteral("u1-again")] = browse->bonjour[QStringLiteral("u1")];
    browse->bonjour[QStringLiteral("u2")] = {QStringLiteral("Ostrel ZQ200 series"), QStringLiteral("Ostrel ZQ200 series 01")};

    CZQPV_ICANWSelect saved;
    saved.setNwAllPush(false);
    saved.setNwDevices({nwDevice("Ostrel ZQ200 series", "Ostrel ZQ200 series 01", false, true, day(5)),
                        nwDevice("Ostrel ZQ100 series", "Ostrel ZQ100 series off", true, false),   // switched off
                        nwDevice("Ostrel ZQ900 series", "gone", false, false)});                  // no flags left
    ASSERT_TRUE(saved.writeToURL(CZQPV_ICAUtility::nwSelectorPlistURL()));

    PVICA_ErrorPtr error;
    const auto list = CZQPV_ICAScanner::PVICA_GetNWDevices(&error);
    EXPECT_FALSE(error);
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->nwAllPush());
    const auto& d = list->nwDevices();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0]->bonjourName(), QStringLiteral("Ostrel ZQ100 series off"));
    // nwConnect tells whether the scanner was found just now. This one is known from the file
    // alone and is kept for its pull flag.
    EXPECT_FALSE(d[0]->nwConnect());
    EXPECT_TRUE(d[0]->nwPull());
    EXPECT_EQ(d[1]->bonjourName(), QStringLiteral("Ostrel ZQ200 series 01"));
    EXPECT_TRUE(d[1]->nwConnect());
    EXPECT_TRUE(d[1]->nwPush());
    EXPECT_EQ(d[1]->nwPushLatest(), day(5));
    // The entry is put together from both sides: push flag and date come from the file, the uuid
    // from the live scanner.
    EXPECT_EQ(d[1]->uuid(), QStringLiteral("u2"));
    EXPECT_EQ(d[2]->bonjourName(), QStringLiteral("Ostrel ZQ200 series 02"));
    EXPECT_TRUE(d[2]->nwConnect());
    EXPECT_FALSE(d[2]->nwPull() || d[2]->nwPush());

    // A damaged settings file reads as no saved choice.
    QFile f(selectorFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("<plist><dict><key>nwAllPush");
    f.close();
    const auto fromDamaged = CZQPV_ICAScanner::PVICA_GetNWDevices(nullptr);
    ASSERT_TRUE(fromDamaged);
    EXPECT_TRUE(fromDamaged->nwAllPush());
    // The two live network scanners remain. The switched-off one was known from the file alone, so
    // it goes when the file cannot be read.
    EXPECT_EQ(fromDamaged->nwDevices().size(), 2u);
}

// Adding always sets pull, takes push from the third argument, and then follows the path of a
// normal save, with pull rule, stamp, file and event.
TEST_F(NetworkSettings, AddingANetworkScannerMakesItThePullDeviceOfItsModel)
{
    AgentStub agent;
    ASSERT_TRUE(agent.startListening());
    CZQPV_ICANWSelect saved;
    // The first entry pulls for the same model and must give way. The second has the Bonjour name
    // about to be added but another model, so it must not be taken for the same device.
    saved.setNwDevices({nwDevice("Ostrel ZQ200 series", "Ostrel ZQ200 series 01", true, false),
                        nwDevice("Ostrel ZQ250 series", "Ostrel ZQ200 series 7A1B2C", false, false)});
    ASSERT_TRUE(saved.writeToURL(CZQPV_ICAUtility::nwSelectorPlistURL()));

    PVICA_ErrorPtr error;
    // The name passed in ends in " Network"; the entry is saved without that ending, and the match
    // and the one-pull rule work on the shortened model name.
    EXPECT_TRUE(CZQPV_ICAScanner::PVICA_AddNWDevice(QStringLiteral("Ostrel ZQ200 series Network"),
                                                    QStringLiteral("Ostrel ZQ200 series 7A1B2C"), true, &error));
    EXPECT_FALSE(error);
    const CZQPV_ICANWSelect now = readSaved(selectorFile());
    ASSERT_EQ(now.nwDevices().size(), 3u);   // saved under another model: a new entry
    EXPECT_FALSE(now.nwDevices()[0]->nwPull());
    const auto& added = now.nwDevices()[2];
    EXPECT_EQ(added->modelName(), QStringLiteral("Ostrel ZQ200 series"));
    EXPECT_TRUE(added->nwPull());
    EXPECT_TRUE(added->nwPush());
    // Adding records a choice and does not claim that the scanner is connected.
    EXPECT_FALSE(added->nwConnect());
    EXPECT_TRUE(added->nwPushLatest().isValid());
    // The direct writeToURL above sends nothing, so the single event belongs to the add.
    EXPECT_EQ(agent.events().size(), 1u);

    // Adding it again only updates it; removing is done by switching both flags off.
    EXPECT_TRUE(CZQPV_ICAScanner::PVICA_AddNWDevice(QStringLiteral("Ostrel ZQ200 series Network"),
                                                    QStringLiteral("Ostrel ZQ200 series 7A1B2C"), false, &error));
    const CZQPV_ICANWSelect again = readSaved(selectorFile());
    // The model and the Bonjour name both match this time, so entry 2 is updated in place and the
    // count stays at 3.
    ASSERT_EQ(again.nwDevices().size(), 3u);
    EXPECT_FALSE(again.nwDevices()[2]->nwPush());
}

TEST_F(NetworkSettings, AgentIsFoundInTheApplicationBundle)
{
    EXPECT_EQ(CZQPV_ICAUtility::agentURL(), bundle + QStringLiteral("/Contents/Library/LoginItems/Nimbrel.app"));
    // Takes effect on the next call, so agentURL looks the bundle up again each time and does not
    // keep its first answer.
    qunsetenv("OSTREL_MAIN_BUNDLE");
    // The test program is not inside an application bundle.
    EXPECT_TRUE(CZQPV_ICAUtility::agentURL().isNull());
    // Without an agent bundle there is no identifier to address, so sending returns false.
    EXPECT_FALSE(CZQPV_ICAAppleEvent().sendAppleEventWithNWSelect(CZQPV_ICANWSelect()));
}
