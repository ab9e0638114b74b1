// Test frame of the device layer: temporary home and system roots, driver bundle fixtures, a
// scripted device browser, and an agent stub that listens on the local channel.
#pragma once

#include <VORDAK/CZQPV_ICABrowseAccess.h>
#include <VORDAK/CZQPV_ICAAppleEvent.h>
#include <VORDAK/CZQPV_ICASupport.h>

#include <ostrel/events/channel.h>
#include <ostrel/platform/plist.h>
#include <ostrel/testing/privatehome.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <condition_variable>

#include "Waits.h"
#include <mutex>
#include <optional>

namespace vordak_test {

// Gives each test a private world: temporary home, system root, bundle and socket folders, a
// scripted device list in place of the real browser, and an agent that records the events it
// receives. SetUp points the environment at these folders before it resets the shared support
// object and installs the FakeBrowse; TearDown takes the fake out and clears the variables again.
// A test then writes driver bundles or history files, fills browse, and may start an AgentStub,
// which runs on its own thread and shares its results under a lock.
inline QCoreApplication* app()
{
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these must
    // be static.
    static int argc = 1;
    static char name[] = "vordak-test";
    static char* argv[] = {name, nullptr};
    // One process may hold only one application object. It is made on the first call, reused by
    // later tests and never deleted.
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

// SetUp writes this identifier into the agent's bundle and AgentStub listens under it; the two
// must agree for an event to reach the stub.
inline const char* kAgentIdentifier = "ostrelhq.zq.pictavo2.Nimbrel";

// The device browser as the tests script it. The launch clock moves only by the layer's waits.
class FakeBrowse : public CZQPV_ICABrowseAccess {
public:
    std::vector<CZQPV_ICDeviceInfo> list;
    std::map<QString, CZQPV_BonjourMatch> bonjour;   // by uuid
    double launchSeconds = 0.0;
    int32_t targetUsb = 0;
    int waits = 0;
    // Records that the layer called setAlreadyGetDSNames, for a test to check.
    bool askedForNames = false;
    // Devices that appear after that many waits.
    int appearAfterWaits = -1;
    std::vector<CZQPV_ICDeviceInfo> later;

    std::vector<CZQPV_ICDeviceInfo> devices() const override { return list; }
    std::optional<CZQPV_BonjourMatch> bonjourDeviceMatching(const CZQPV_ICDeviceInfo& d) const override
    {
        auto it = bonjour.find(d.uuidString);
        if (it == bonjour.end())
            return std::nullopt;
        return it->second;
    }
    double timeSinceAppLaunch() const override { return launchSeconds; }
    int32_t targetUsbLocationID() const override { return targetUsb; }
    void setAlreadyGetDSNames() override { askedForNames = true; }
    void waitMainThread(double seconds) override
    {
        // Nothing sleeps here: three waits of 0.5 seconds move the clock to 1.5 at once.
        ++waits;
        launchSeconds += seconds;
        // The default of -1 is never reached, since waits counts up from 0. Comparing for equality
        // adds the later devices exactly once.
        if (waits == appearAfterWaits)
            list.insert(list.end(), later.begin(), later.end());
    }

    static CZQPV_ICDeviceInfo usb(const QString& model, const QString& module, int32_t location = 336592896)
    {
        CZQPV_ICDeviceInfo d;
        d.name = model;
        d.modulePath = module;
        d.usbLocationID = location;
        return d;
    }
    // The name is the same for each network device, so tests tell them apart by uuid, which is
    // also the key into bonjour.
    static CZQPV_ICDeviceInfo network(const QString& uuid, const QString& module)
    {
        CZQPV_ICDeviceInfo d;
        d.name = QStringLiteral("Ostrel ZQ200 series 7A1B2C");
        d.isTCPIP = true;
        d.modulePath = module;
        d.uuidString = uuid;
        return d;
    }
};

// Stands in for the agent: receives RefreshPollingEvent on its own thread.
class AgentStub : public QThread {
public:
    explicit AgentStub(ostrel::events::PeerUidReader peer = nullptr) : m_peer(std::move(peer)) {}
    // The thread uses the members below, so it has to end before they are destroyed. When
    // listening failed, run() has no event loop and wait() returns as soon as it is through.
    ~AgentStub() override
    {
        quit();
        wait();
    }
    // Blocks until run() has reported, so a caller that gets true can send at once. The flag in
    // the wait also covers a report made before the wait began.
    bool startListening()
    {
        start();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_ready; });
        return m_listening;
    }
    // Returns a copy, because the stub's thread may append while the test reads.
    std::vector<ostrel::events::Event> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

protected:
    void run() override
    {
        // Made inside run() so that it belongs to this thread and is served by the event loop
        // below.
        ostrel::events::EventReceiver receiver;
        if (m_peer)
            receiver.setPeerUidReader(m_peer);
        // Installed before listen(), so that no event can arrive without a handler.
        receiver.installHandler(kPVICA_RefreshPollingEventClass, kPVICA_RefreshPollingEventID,
                                [this](const ostrel::events::Event& e) {
                                    std::lock_guard<std::mutex> lock(m_mutex);
                                    m_events.push_back(e);
                                    return true;
                                });
        const bool ok = receiver.listen(QLatin1String(kAgentIdentifier));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_listening = ok;
            // Set after a failed listen as well; otherwise startListening would wait for ever.
            m_ready = true;
        }
        m_cv.notify_all();
        if (ok)
            exec();
    }

private:
    ostrel::events::PeerUidReader m_peer;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_ready = false;
    bool m_listening = false;
    std::vector<ostrel::events::Event> m_events;
};

// The paths lie below tmp, so what a test writes disappears with the fixture.
class VordakTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // A fatal check: without the folder the paths below would point at the root of the file
        // system.
        ASSERT_TRUE(tmp.isValid());
        home = tmp.path() + QStringLiteral("/home");
        root = tmp.path() + QStringLiteral("/root");
        bundle = tmp.path() + QStringLiteral("/Ostrel ZQ Pictavo2.app");
        QDir().mkpath(home);
        QDir().mkpath(root);
        ostrel::testing::usePrivateHome(home);
        qputenv("OSTREL_ROOT", QFile::encodeName(root));
        qputenv("OSTREL_MAIN_BUNDLE", QFile::encodeName(bundle));
        qputenv("OSTREL_EVENT_SOCKET_DIR", QFile::encodeName(tmp.path() + QStringLiteral("/sockets")));
        writeAgentBundle(QLatin1String(kAgentIdentifier));
        // The shared object outlives a test, so it is reset once the new roots are in place and
        // again in TearDown.
        CZQPV_ICASupport::sharedInstance().resetForTesting();
        browse = std::make_shared<FakeBrowse>();
        CZQPV_ICABrowseAccess::setCurrent(browse);
        // A send to a listening agent ends with its answer: the limit only catches a hang.
        CZQPV_ICAAppleEvent::setSendTimeout(std::chrono::milliseconds(kHangMs));
    }
    void TearDown() override
    {
        // The fake is withdrawn first, so the layer no longer uses it while the rest is taken
        // down.
        CZQPV_ICABrowseAccess::setCurrent(nullptr);
        CZQPV_ICASupport::sharedInstance().resetForTesting();
        for (const char* v : {"OSTREL_ROOT", "OSTREL_MAIN_BUNDLE", "OSTREL_EVENT_SOCKET_DIR"})
            qunsetenv(v);
    }

    QString devicesFolder() const { return root + QStringLiteral("/Library/Image Capture/Devices"); }

    // A driver bundle with a device list: model -> CZQSDL settings.
    QString writeBundle(const QString& entry, const QVariantMap& models)
    {
        const QString path = devicesFolder() + QLatin1Char('/') + entry;
        // Checks in these helpers are EXPECT because gtest's ASSERT only works in functions that
        // return nothing.
        EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/Contents/Resources")));
        QVariantMap list;
        for (auto it = models.begin(); it != models.end(); ++it)
            list.insert(it.key(), QVariantMap{{QStringLiteral("CZQSDL"), it.value()},
                                              {QStringLiteral("OtherSoftware"), QVariantMap()}});
        EXPECT_TRUE(ostrel::platform::writePlistFile(path + QStringLiteral("/Contents/Resources/OstrelDevice.plist"), list));
        return path;
    }
    static QVariantMap supported(qint64 year)
    {
        return QVariantMap{{QStringLiteral("Pictavo"), true}, {QStringLiteral("LLD_YEAR"), year}};
    }
    // The main driver bundle of the maker, as the stand-in driver installs it.
    QString writeMainBundle()
    {
        // The models differ on purpose: the flag as a boolean and as the text "1", years 8, 9, 12
        // and 13, one model without a year, one without the flag, and one whose name has another
        // maker.
        return writeBundle(QStringLiteral("Ostrel ZQScanner2.app"),
                           {{QStringLiteral("Ostrel ZQ100 series"), supported(12)},
                            {QStringLiteral("Ostrel ZQ200 series"),
                             QVariantMap{{QStringLiteral("Pictavo"), QStringLiteral("1")}, {QStringLiteral("LLD_YEAR"), 13}}},
                            {QStringLiteral("Ostrel ZQ80 series"), supported(8)},
                            {QStringLiteral("Ostrel ZQ90 series"), supported(9)},
                            {QStringLiteral("Ostrel ZQ70 series"), QVariantMap{{QStringLiteral("Pictavo"), true}}},
                            {QStringLiteral("Ostrel ZQ60 series"), QVariantMap{{QStringLiteral("LLD_YEAR"), 12}}},
                            {QStringLiteral("Vexmar V10"), supported(12)}});
    }
    void writeAgentBundle(const QString& identifier)
    {
        const QString contents = bundle + QStringLiteral("/Contents/Library/LoginItems/Nimbrel.app/Contents");
        QDir().mkpath(contents);
        QVariantMap info{{QStringLiteral("CFBundleName"), QStringLiteral("Nimbrel")}};
        // A null identifier writes an Info.plist without the key; an empty one that is not null
        // still writes it.
        if (!identifier.isNull())
            info.insert(QStringLiteral("CFBundleIdentifier"), identifier);
        EXPECT_TRUE(ostrel::platform::writePlistFile(contents + QStringLiteral("/Info.plist"), info));
    }
    QString selectorFile() const
    {
        return home + QStringLiteral("/.config/Ostrel/ZQ Pictavo2/CZQNWSelector.plist");
    }
    QString historyFile() const
    {
        return home + QStringLiteral("/.config/Ostrel/ZQ Pictavo2/CZQConnectDevices.plist");
    }
    QVariantList readHistory() const
    {
        QVariant v;
        ostrel::platform::readPlistFile(historyFile(), &v);
        // An unset value, or one that is not a list, gives an empty list.
        return v.toList();
    }
    void writeHistory(const QVariantList& history)
    {
        // The folder is made first, since the private home starts out empty.
        QDir().mkpath(QFileInfo(historyFile()).absolutePath());
        EXPECT_TRUE(ostrel::platform::writePlistFile(historyFile(), history));
    }

    QTemporaryDir tmp;
    QString home, root, bundle;
    std::shared_ptr<FakeBrowse> browse;
};

}  // namespace vordak_test
