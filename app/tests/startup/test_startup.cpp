// The application's start-up, its instances and their locks, launch and reopen events, button
// events of the device browser, and the quit decision.
#include "base/AppCodes.h"
#include "startup/CZQPV_AppDelegate.h"
#include "ui/widgets/AppMenus.h"
#include "windowing/AppWindows.h"

#include "tests/support/AppTestEnv.h"

#include <Brask/CMLock.h>
#include <ostrel/events/launch.h>
#include <ostrel/platform/identity.h>
#include <ostrel/standin/virtualscanner.h>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidget>

#include <future>

using namespace apptest;
using namespace std::chrono_literals;
using ostrel::events::Descriptor;
using ostrel::events::fourCC;

namespace {

// The same identifier is set for the test process, written into the recorder's Info.plist and put
// into the launch events, so that all of them mean one application.
const QString kIdentifier = QStringLiteral("ostrelhq.zq.pictavo2");

QByteArray eventBytes()
{
    // The bytes go 1, 8, 15 and so on up to 218. They stay below 256 and never repeat, so a wrong
    // offset or length shows in a comparison.
    QByteArray b(32, '\0');
    for (int i = 0; i < 32; ++i)
        b[i] = char(i * 7 + 1);
    return b;
}

Descriptor agentPrdt(int items = 8)
{
    // The reading side goes by position, so the order must stay as it is. A smaller count cuts
    // from the end: 7 loses the last text but still has the event data and the device names.
    const QList<Descriptor> all = {
        Descriptor::text(QStringLiteral("Ostrel ZQ Pictavo")),   Descriptor::text(QStringLiteral("Network")),
        Descriptor::text(QStringLiteral("ZQ200 series")),        Descriptor::typed(fourCC("CAgt"), eventBytes()),
        Descriptor::text(QStringLiteral("OstrelWX_PushScan")),   Descriptor::text(QStringLiteral("1.0.0")),
        Descriptor::text(QStringLiteral("Ostrel ZQ200 series 7A1B2C")), Descriptor::text(QStringLiteral("20260101120000")),
    };
    Descriptor inner = Descriptor::list();
    for (int i = 0; i < items; ++i)
        inner.append(all.at(i));
    Descriptor outer = Descriptor::list();
    outer.append(inner);
    return outer;
}

// Drives a real application delegate with a recorded settings model, faked device names and lock
// files in a temporary settings folder. Tests call the delegate's launch steps in order, pump the
// event loop where a timer or another thread is involved, and look at the record, the locks and
// the number of quit requests.
class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        unbindAll();
        recordSettings();
        fakeDeviceNames() = {"Ostrel ZQ100 series", "Ostrel ZQ200 series Network"};
        // The engine's device list calls are swapped for fakes, so no driver is needed. A test
        // that wants the real list sets both back to null.
        SCM_GetDeviceListL = fakeGetDeviceList;
        SCM_ReleaseDeviceListL = fakeReleaseDeviceList;
        ostrel::platform::setBundleIdentifier(kIdentifier);
        // The folder has to exist before hold can put a lock into it, which happens in some tests
        // before any instance has started.
        QDir().mkpath(env.settingsFolder());
    }
    void TearDown() override
    {
        // The loop takes the pointer by reference because the delete call is given its address.
        // Each lock is released before its object is deleted.
        for (ICMLOCK_CLASS*& lock : held) {
            lock->ComUnLock();
            DELETE_CMLOCK_CLASS(&lock);
        }
        // The scan module outlives the fixture. A scanning flag or process state left over would
        // make the next test's quit or button event wait or be refused.
        m_ScanModule.setScanning(false);
        m_ScanModule.setProcessState(0);
        // A window a start left open (the main window) would count in the next test's quit decision.
        for (QWidget* w : ApplicationWindows())
            w->close();
        // Lets the events that closing has posted run while the bindings are still there.
        pump(20);
        unbindAll();
    }
    // A delegate that counts its quit requests instead of ending the loop.
    std::unique_ptr<CZQPV_AppDelegate> makeDelegate()
    {
        auto d = std::make_unique<CZQPV_AppDelegate>();
        // The counter belongs to the fixture, so a delegate must not outlive the test. The tests
        // keep theirs in local variables.
        d->setQuitAction([this] { ++quits; });
        return d;
    }
    // Holds a named lock in the settings folder (as a running process of the family would).
    void hold(const QString& name)
    {
        const QString folder = env.settingsFolder();
        ICMLOCK_CLASS* lock = nullptr;
        // Both calls answer 0 for success. The lock joins the list only after both have succeeded,
        // so the teardown never unlocks one that was not obtained.
        ASSERT_EQ(NEW_CMLOCK_CLASS(&lock, &folder, &name), 0u);
        ASSERT_EQ(lock->ComLock(100), 0u) << name.toStdString();
        held.push_back(lock);
    }
    QStringList lockEntries() const
    {
        // The names begin with a dot, so without the Hidden filter the list would come back empty
        // on Unix.
        return QDir(env.settingsFolder()).entryList({QStringLiteral(".LOCK_*")}, QDir::AllEntries | QDir::Hidden);
    }
    QStringList heldEntries() const
    {
        QStringList names;
        // Turns the plain names into file names, for example mutexByCat1 at the end of a name into
        // the same name with .LOCK_ in front, to compare with lockEntries.
        for (const QString& n : heldNames)
            names << QStringLiteral(".LOCK_") + n;
        return names;
    }
    // The program's bundle, whose program records its arguments (the launch event's one).
    QString recordingBundle()
    {
        const QString bundle = env.dir.filePath(QStringLiteral("Recorder.app"));
        QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
        EXPECT_TRUE(env.writePlist(bundle + QStringLiteral("/Contents/Info.plist"),
                                   QVariantMap{{QStringLiteral("CFBundleIdentifier"), kIdentifier},
                                               {QStringLiteral("CFBundleExecutable"), QStringLiteral("Recorder")}}));
        QFile script(bundle + QStringLiteral("/Contents/MacOS/Recorder"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        const QByteArray out = QFile::encodeName(argsFile());
        // The arguments go to a temporary file, one on each line, which is then renamed. The tests
        // wait for the final name to appear, and the rename ensures that the content is complete
        // by then.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out + ".tmp\"\nmv \"" + out +
                     ".tmp\" \"" + out + "\"\n");
        script.close();
        // Without the execute permission the script could not be started as the bundle's program.
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        return bundle;
    }
    QString argsFile() const { return env.dir.filePath(QStringLiteral("args.txt")); }
    // Sends from another thread while this thread serves the receiver.
    ostrel::events::LaunchResult launch(const QString& bundle, const Descriptor& prdt)
    {
        auto f = std::async(std::launch::async, [bundle, prdt] { return ostrel::events::launchApplication(bundle, prdt, 120s); });
        // The zero wait just looks whether the result is there. Calling get() straight away would
        // block this thread, which has to run its event loop to answer the sender.
        pumpUntil([&] { return f.wait_for(0ms) == std::future_status::ready; });
        return f.get();
    }
    // Both instances write to the same record, so the entries are told apart by their handle.
    std::vector<QByteArray> pushScansOf(UIControllerHandle h) const
    {
        std::vector<QByteArray> out;
        for (const auto& [handle, bytes] : settingsRecord().pushScans)
            if (handle == h)
                out.push_back(bytes);
        return out;
    }
    static std::optional<QString> textFor(UIControllerHandle h, uint32_t uiid)
    {
        const auto& s = settingsRecord().strings;
        // Searches from the end, so that of several texts stored under one id the latest counts.
        for (auto it = s.rbegin(); it != s.rend(); ++it)
            if (it->handle == h && it->uiid == uiid)
                return it->text;
        return std::nullopt;
    }

    AppTestEnv env;
    std::vector<ICMLOCK_CLASS*> held;
    // Filled by the tests themselves, not by hold. A lock taken without its name being listed here
    // would be missing from heldEntries.
    QStringList heldNames;
    int quits = 0;
};

}  // namespace

TEST_F(Startup, ALaunchWithEventItemsStartsAtOnceAndAPlainLaunchAfterTheDelay)
{
    {
        // With items in the launch event the start happens inside applicationDidFinishLaunching,
        // so the results can be checked with no pumping in between.
        LaunchContext::setLaunchEvent(ostrel::events::launchEvent(kIdentifier, agentPrdt()));
        auto app = makeDelegate();
        app->applicationWillFinishLaunching();
        app->applicationDidFinishLaunching();
        EXPECT_EQ(settingsRecord().initializes, 1);   // already started
        EXPECT_FALSE(app->instanceLives(AppInstance::Launch));   // and done: the function answered 2
        EXPECT_GE(quits, 1);   // (a failed scan asks once more)
        app->applicationWillTerminate();
    }
    // The event of the first part is taken away, or the second delegate would start at once as
    // well. The count also goes back to 0, so that the wait below sees a new start.
    LaunchContext::setLaunchEvent(std::nullopt);
    settingsRecord().initializes = 0;
    env.setArguments({QStringLiteral("-o=none")});   // a function that opens no window
    auto app = makeDelegate();
    app->applicationWillFinishLaunching();
    QElapsedTimer clock;
    clock.start();
    app->applicationDidFinishLaunching();
    // Right after the call nothing has started yet, which sets this launch apart from the one with
    // an event.
    EXPECT_EQ(settingsRecord().initializes, 0);
    ASSERT_TRUE(pumpUntil([&] { return settingsRecord().initializes == 1; }));
    // Only the lower limit is checked, since a slow machine may make the wait longer. The clock
    // was started before the delegate set its timer, so the measured time cannot be too short.
    EXPECT_GE(clock.elapsed(), 1050);
    ASSERT_TRUE(pumpUntil([&] { return !app->startPending(); }));
    // The instance ran its function and ended: settings written, locks released.
    EXPECT_FALSE(app->instanceLives(AppInstance::Launch));
    EXPECT_TRUE(QFile::exists(env.settingsFolder() + QStringLiteral("/UICOM.DAT")));
    EXPECT_TRUE(QFile::exists(env.settingsFolder() + QStringLiteral("/Ostrel ZQ100 series/UIDEV.DAT")));
    EXPECT_TRUE(lockEntries().isEmpty());
    app->applicationWillTerminate();
}

TEST_F(Startup, TheAgentsButtonEventReachesThePushScanAsALaunchAndAsAReopen)
{
    // As a launch: nobody listens, so the program is started with the launch event.
    const QString bundle = recordingBundle();
    const auto started = launch(bundle, agentPrdt());
    ASSERT_EQ(started.status, ostrel::events::LaunchStatus::Started) << started.message.toStdString();
    // The script runs in a process of its own and may finish after launch has returned, so the
    // file has to be waited for.
    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(argsFile()); }));
    QFile file(argsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList arguments = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(arguments.size(), 1);
    QString error;
    // Taking the event also removes its argument from the list. The list held one entry, so it
    // must be empty afterwards and no stray option is left to be read.
    LaunchContext::setLaunchEvent(ostrel::events::takeLaunchEvent(arguments, &error));
    ASSERT_TRUE(LaunchContext::launchEvent()) << error.toStdString();
    EXPECT_TRUE(arguments.isEmpty());

    auto app = makeDelegate();
    app->applicationWillFinishLaunching();
    ASSERT_TRUE(app->listensForReopen());
    app->applicationDidFinishLaunching();
    // The index is used only when there is a push scan. With none, the handle is null and the
    // assertion below ends the test.
    const UIControllerHandle launchHandle = settingsRecord().pushScans.empty() ? nullptr : settingsRecord().pushScans[0].first;
    ASSERT_NE(launchHandle, nullptr);
    EXPECT_EQ(pushScansOf(launchHandle), std::vector<QByteArray>{eventBytes()});
    EXPECT_EQ(textFor(launchHandle, 0x2000001), QStringLiteral("Ostrel ZQ200 series Network"));
    EXPECT_EQ(textFor(launchHandle, 0x2040001), QStringLiteral("Ostrel ZQ200 series 7A1B2C"));
    EXPECT_EQ(settingsRecord().value(0x10002), 3308);

    // As a reopen of the running program (twice: the first instance ended when its function
    // was done, so the second starts as well).
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Cleared in every round, so that the first entry read below belongs to this reopen and
        // not to an earlier one.
        settingsRecord().pushScans.clear();
        const auto reopened = launch(bundle, agentPrdt());
        ASSERT_EQ(reopened.status, ostrel::events::LaunchStatus::Reopened) << reopened.message.toStdString();
        // Waits for the push scan and also for the end of the instance. The scan is recorded while
        // the instance still lives, and the lock check below would come too early.
        ASSERT_TRUE(pumpUntil([&] { return !settingsRecord().pushScans.empty() && !app->instanceLives(AppInstance::Reopen); }));
        const UIControllerHandle reopenHandle = settingsRecord().pushScans[0].first;
        EXPECT_EQ(pushScansOf(reopenHandle), std::vector<QByteArray>{eventBytes()});
        EXPECT_EQ(textFor(reopenHandle, 0x2000001), QStringLiteral("Ostrel ZQ200 series Network"));
        EXPECT_EQ(textFor(reopenHandle, 0x2040001), QStringLiteral("Ostrel ZQ200 series 7A1B2C"));
        EXPECT_FALSE(app->holdsLocks(AppInstance::Reopen));
    }
    EXPECT_TRUE(lockEntries().isEmpty());
    app->applicationWillTerminate();
}

TEST_F(Startup, AButtonEventWithSevenItemsRunsNothing)
{
    LaunchContext::setLaunchEvent(ostrel::events::launchEvent(kIdentifier, agentPrdt(7)));
    auto app = makeDelegate();
    app->applicationWillFinishLaunching();
    app->applicationDidFinishLaunching();
    // The instance was initialised before the event was read, so a refused event still counts as
    // one start, though it stores no function.
    EXPECT_EQ(settingsRecord().initializes, 1);
    EXPECT_FALSE(settingsRecord().value(0x10002));
    EXPECT_TRUE(settingsRecord().pushScans.empty());
    EXPECT_FALSE(app->holdsLocks(AppInstance::Launch));
    EXPECT_EQ(quits, 1);   // no window: the application quits
    app->applicationWillTerminate();
}

TEST_F(Startup, AReopenDuringTheLaunchWaitIsIgnored)
{
    const QString bundle = recordingBundle();
    auto app = makeDelegate();
    // The wait must be long enough for the event to be delivered and for the 200 ms of pumping
    // below, all before the launch start comes.
    app->setLaunchStartDelay(3s);
    app->applicationWillFinishLaunching();
    app->applicationDidFinishLaunching();
    const auto reopened = launch(bundle, agentPrdt());
    EXPECT_EQ(reopened.status, ostrel::events::LaunchStatus::Reopened);   // delivered, and dropped
    // Gives a start that was wrongly queued the time to show itself before the count is checked.
    pump(200);
    EXPECT_EQ(settingsRecord().initializes, 0);
    EXPECT_FALSE(app->reopenStarted());
    ASSERT_TRUE(pumpUntil([&] { return settingsRecord().initializes == 1 && !app->startPending(); }));
    EXPECT_TRUE(settingsRecord().pushScans.empty());   // the launch start ran, from the options
    // The options name no function, so 3300 is the fallback and not something taken from the
    // dropped event.
    EXPECT_EQ(settingsRecord().value(0x10002), 3300);
    app->applicationWillTerminate();
}

TEST_F(Startup, APanelButtonDuringTheLaunchWaitStartsTheSecondInstanceAndTheLaunchStartIsRefused)
{
    // The real device list through the engine, from the stand-in USB scanner.
    SCM_GetDeviceListL = nullptr;
    SCM_ReleaseDeviceListL = nullptr;
    auto app = makeDelegate();
    app->setLaunchStartDelay(20s);   // far beyond the query, which runs 1.0 s after the browser is made
    app->applicationWillFinishLaunching();   // starts the device browser, which loads the driver
    auto* provider = ostrel::standin::provider();
    ASSERT_NE(provider, nullptr);
    ostrel::standin::Scenario sc;
    sc.mgedDeviceName = QStringLiteral("ZQ100");   // the bare model, as the driver reports it
    auto scanner = provider->addScanner(ostrel::standin::usbSpec(), sc);
    ostrel::standin::ButtonEvent press;
    press.eventData = ostrel::standin::ButtonEvent::eventData0(0x01);
    // The button is pressed before the scanner is plugged in, so the event is already set when the
    // device first appears.
    scanner->pressButton(press);
    scanner->plugIn();
    app->applicationDidFinishLaunching();

    ASSERT_TRUE(pumpUntil([&] { return !settingsRecord().pushScans.empty(); }));
    EXPECT_TRUE(app->reopenStarted());
    EXPECT_EQ(settingsRecord().pushScans[0].second, press.eventData);
    EXPECT_EQ(settingsRecord().text(0x2000001), QStringLiteral("Ostrel ZQ100 series"));
    ASSERT_TRUE(pumpUntil([&] { return !app->instanceLives(AppInstance::Reopen); }));
    // The launch start comes later and is refused; without a window the application quits.
    ASSERT_TRUE(pumpUntil([&] { return quits >= 2; }));
    // Just the second instance was initialised; the refused launch start did not get that far.
    EXPECT_EQ(settingsRecord().initializes, 1);
    EXPECT_FALSE(app->instanceLives(AppInstance::Launch));
    app->applicationWillTerminate();
    // The scanner belongs to a shared provider and is removed after the delegate has finished. The
    // short pump then lets pending events about it run out.
    provider->removeAll();
    pump(50);
}

TEST_F(Startup, AButtonEventWaitsWhileAScanRuns)
{
    auto app = makeDelegate();
    // With 50 ms between tries, the 300 ms of pumping below leave room for several of them, so the
    // test sees repeated waiting and not just a first delay.
    app->setButtonRetryDelay(50ms);
    app->applicationWillFinishLaunching();
    const QVariantMap button{{QStringLiteral("Connection"), QStringLiteral("USB")},
                             {QStringLiteral("DeviceName"), QStringLiteral("ZQ100")},
                             {QStringLiteral("EventData"), eventBytes()}};
    m_ScanModule.setScanning(true);
    app->recieveButtonInfo(button);
    pump(300);
    EXPECT_EQ(settingsRecord().initializes, 0);
    m_ScanModule.setScanning(false);
    ASSERT_TRUE(pumpUntil([&] { return !settingsRecord().pushScans.empty(); }));
    EXPECT_EQ(settingsRecord().pushScans[0].second, eventBytes());
    // However many tries the wait took, they end in a single start.
    EXPECT_EQ(settingsRecord().initializes, 1);
    app->applicationWillTerminate();
}

TEST_F(Startup, TheLocksKeepClashingFunctionsOfTwoProcessesApart)
{
    // Another process of the family runs a document scan: category 1 and the function 3303.
    heldNames = {QStringLiteral("ostrelhq.lumidex.pictavo.mutexByCat1"), QStringLiteral("ostrelhq.lumidex.pictavo.mutexByCtrlID3303")};
    for (const QString& n : heldNames)
        hold(n);
    // The held locks touch the cases differently. A photo scan meets the busy category and gets
    // the message, while a document scan finds its own function 3303 running and stops quietly.
    const struct {
        const char* option;
        bool busyMessage;
    } cases[] = {{"-o=photo", true}, {"-o=document", false}, {"-o=mainoneclick", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        env.presenter->boxes.clear();
        env.setArguments({QString::fromLatin1(c.option)});
        auto app = makeDelegate();
        app->applicationWillFinishLaunching();
        // The start is called directly, so no delay applies and the outcome can be read on the
        // next line.
        app->StartPictavo(AppInstance::Launch);
        EXPECT_EQ(env.presenter->codes(), c.busyMessage ? std::vector<uint32_t>{0x98A00} : std::vector<uint32_t>{});
        // Nothing ran: the instance lives on without the function's lock.
        EXPECT_TRUE(app->instanceLives(AppInstance::Launch));
        QStringList expected = heldEntries();
        if (QLatin1String(c.option) == QLatin1String("-o=mainoneclick"))
            expected << QStringLiteral(".LOCK_ostrelhq.lumidex.pictavo.mutexByCat0");   // kept until it ends
        expected.sort();
        QStringList entries = lockEntries();
        entries.sort();
        EXPECT_EQ(entries, expected);   // every probe released
        app->applicationWillTerminate();
        // After the termination the category lock of mainoneclick is gone too, and the locks held
        // by the test are left.
        EXPECT_EQ(lockEntries().size(), heldNames.size());
    }
}

TEST_F(Startup, PreferencesFromTheMakersProgramsHaveFunctionKeysOfTheirOwn)
{
    heldNames = {QStringLiteral("ostrelhq.lumidex.pictavo.mutexByCat0"), QStringLiteral("ostrelhq.lumidex.pictavo.mutexByCtrlID93324")};
    for (const QString& n : heldNames)
        hold(n);
    // The name after -f decides which function lock is tried. FHW_Scan passes while the held key
    // 93324 stops FHW_Benchloom, and fhw_scan gets the message as well, so the caller is matched
    // with regard to case.
    const struct {
        const char* caller;
        bool busyMessage;
    } cases[] = {{"-f=FHW_Scan", false}, {"-f=FHW_Benchloom", true}, {"-f=fhw_scan", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caller);
        env.presenter->boxes.clear();
        env.setArguments({QStringLiteral("-o=preferences"), QString::fromLatin1(c.caller)});
        auto app = makeDelegate();
        app->applicationWillFinishLaunching();
        app->StartPictavo(AppInstance::Launch);
        EXPECT_EQ(env.presenter->boxes.size(), c.busyMessage ? 1u : 0u);
        EXPECT_EQ(lockEntries().size(), heldNames.size());
        app->applicationWillTerminate();
    }
}

TEST_F(Startup, AnInstanceReleasesOnlyTheLocksItObtained)
{
    // Only the function lock is taken here, without its category. That is the difference from the
    // earlier document case, where both were held and nothing ran.
    heldNames = {QStringLiteral("ostrelhq.lumidex.pictavo.mutexByCtrlID3303")};
    hold(heldNames[0]);
    env.setArguments({QStringLiteral("-o=document")});
    auto app = makeDelegate();
    app->applicationWillFinishLaunching();
    app->StartPictavo(AppInstance::Launch);
    // It ran (its function lock was busy, which does not stop it) and ended, without the busy
    // message (the scan itself may fail here: the test has no save folder).
    EXPECT_FALSE(app->instanceLives(AppInstance::Launch));
    const std::vector<uint32_t> shown = env.presenter->codes();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0x98A00u), 0);
    EXPECT_EQ(lockEntries(), heldEntries());
    // The ending instance must not clear away the files of a lock it failed to get, so the one
    // beside the held lock is still there.
    EXPECT_TRUE(QFile::exists(env.settingsFolder() + QStringLiteral("/.PID_") + heldNames[0]));
    app->applicationWillTerminate();
}

TEST_F(Startup, AFailedStartOfTheSecondInstanceEndsItAndALaterLaunchStartIsRefused)
{
    auto app = makeDelegate();
    app->applicationWillFinishLaunching();
    heldNames = {QStringLiteral("ostrelhq.lumidex.pictavo.mutexByCat1")};
    hold(heldNames[0]);
    env.setArguments({QStringLiteral("-o=photo")});
    app->StartPictavo(AppInstance::Reopen);   // fails at the busy category: ended
    EXPECT_FALSE(app->instanceLives(AppInstance::Reopen));
    // The mark stays set although the start failed and the instance has ended. It is what makes
    // the launch start below refuse.
    EXPECT_TRUE(app->reopenStarted());
    // A launch start after a start of the second instance is refused.
    app->StartPictavo(AppInstance::Launch);
    EXPECT_FALSE(app->instanceLives(AppInstance::Launch));
    // The count of 1 comes from the second instance, which was initialised before it met the busy
    // category.
    EXPECT_EQ(settingsRecord().initializes, 1);
    app->applicationWillTerminate();
}

namespace {

// A window that answers the quit question as the test sets it and counts how often it was asked.
// Its default answer is no.
class Refusing final : public QWidget, public ShouldCloseWindowInterface {
public:
    bool ShouldCloseWindow() override
    {
        ++asked;
        return answer;
    }
    bool answer = false;
    int asked = 0;
};

}  // namespace

TEST_F(Startup, QuittingIsRefusedWhileAScanOrSaveRunsOrAWindowSaysNo)
{
    auto app = makeDelegate();
    EXPECT_EQ(app->applicationShouldTerminate(), CZQPV_AppDelegate::TerminateNow);
    m_ScanModule.setScanning(true);
    EXPECT_EQ(app->applicationShouldTerminate(), CZQPV_AppDelegate::TerminateCancel);
    m_ScanModule.setScanning(false);
    // State 4 blocks quitting as a running scan does, while state 5 no longer does.
    m_ScanModule.setProcessState(4);
    EXPECT_EQ(app->applicationShouldTerminate(), CZQPV_AppDelegate::TerminateCancel);
    m_ScanModule.setProcessState(5);
    EXPECT_EQ(app->applicationShouldTerminate(), CZQPV_AppDelegate::TerminateNow);
    m_ScanModule.setProcessState(0);

    Refusing no, yes;
    yes.answer = true;
    no.show();
    yes.show();
    app->requestQuit();
    EXPECT_EQ(quits, 0);
    // One window refuses, yet both have been asked, so the questioning does not stop at the first
    // no whatever the order of the windows.
    EXPECT_EQ(no.asked + yes.asked, 2);   // every window is asked
    no.answer = true;
    app->requestQuit();
    EXPECT_EQ(quits, 1);
    // From another thread the request runs on the main thread.
    auto other = std::async(std::launch::async, [&] { app->requestQuit(); });
    // The main thread has to keep serving its event loop here, or the request handed over to it
    // would not be carried out.
    ASSERT_TRUE(pumpUntil([&] { return other.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(quits, 2);
}

TEST_F(Startup, TheMenusAreTitledAndTheirQuitItemAsksToQuit)
{
    auto app = makeDelegate();
    app->applicationWillFinishLaunching();
    const auto& menus = app->menus().menus();
    // The assertion must hold before the entries are indexed, as a shorter list would be read past
    // its end.
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus[0]->title(), QStringLiteral("ZQ Pictavo2"));
    EXPECT_EQ(menus[1]->title(), QStringLiteral("Edit"));
    EXPECT_EQ(menus[2]->title(), QStringLiteral("Window"));
    // Items are looked up by tag and not by their place in a menu, so reordering a menu does not
    // break this table.
    const struct {
        int tag;
        const char* title;
    } items[] = {{1000, "About ZQ Pictavo2"}, {1001, "Preferences\u2026"}, {1002, "Hide ZQ Pictavo2"},
                 {1003, "Hide Others"},       {1004, "Show All"},          {1005, "Quit ZQ Pictavo2"},
                 {2000, "Cut"},               {2004, "Select All"},        {3000, "Minimize"},
                 {3001, "Zoom"},              {3002, "Bring All to Front"}};
    for (const auto& i : items) {
        ASSERT_NE(app->menus().action(i.tag), nullptr) << i.tag;
        // The ellipsis is not an ASCII character, so the titles are decoded as UTF-8 before they
        // are compared.
        EXPECT_EQ(app->menus().action(i.tag)->text(), QString::fromUtf8(i.title)) << i.tag;
    }
    app->menus().action(1005)->trigger();
    EXPECT_EQ(quits, 1);
    app->applicationWillTerminate();
}

// The items take the desktop's keys; "Hide Others" is the desktop's business and stays disabled.
TEST_F(Startup, TheMenusHaveTheDesktopsKeysAndTheirQuitKeyAsksToQuit)
{
    auto app = makeDelegate();
    app->applicationWillFinishLaunching();
    const auto key = [&](int tag) { return app->menus().action(tag)->shortcut(); };
    for (const auto& [tag, standard] : std::vector<std::pair<int, QKeySequence::StandardKey>>{
             {1005, QKeySequence::Quit}, {2000, QKeySequence::Cut}, {2001, QKeySequence::Copy},
             {2002, QKeySequence::Paste}, {2003, QKeySequence::Delete}, {2004, QKeySequence::SelectAll}}) {
        // The desktop's own binding where it has one (the offscreen platform has few).
        const QList<QKeySequence> bindings = QKeySequence::keyBindings(standard);
        if (!bindings.isEmpty())
            EXPECT_EQ(key(tag).toString().toStdString(), bindings.first().toString().toStdString()) << tag;
        // Holds even where the platform offers no binding of its own, so the menu needs a fallback
        // key for each of these items.
        EXPECT_FALSE(key(tag).isEmpty()) << tag;
    }
    EXPECT_FALSE(key(1001).isEmpty());                      // preferences
    EXPECT_EQ(key(3000), QKeySequence(QStringLiteral("Ctrl+M")));   // minimize
    EXPECT_FALSE(app->menus().action(1003)->isEnabled());
    // The signal is sent by hand, as if the menu were about to open, because item states may be
    // refreshed at that moment. "Hide Others" must still be disabled afterwards.
    emit app->menus().menus()[0]->aboutToShow();
    EXPECT_FALSE(app->menus().action(1003)->isEnabled());

    // The quit key in the window that carries the menus.
    QWidget window;
    auto* bar = new QMenuBar(&window);
    // The bar shows the delegate's menus without taking ownership, so they remain usable when the
    // window goes out of scope.
    for (QMenu* menu : app->menus().menus())
        bar->addMenu(menu);
    window.show();
    window.activateWindow();
    // Menu shortcuts work in the active window, and activation may arrive later than the request
    // for it. A key sent too early would be lost.
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &window; }));
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    app->applicationWillTerminate();
}
