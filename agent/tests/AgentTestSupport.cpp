// The agent tests' clock, sandbox and fake application records.
#include "AgentTestSupport.h"

#include <VORDAK/CZQPV_ICANWSelect.h>

#include <ostrel/events/codec.h>
#include <ostrel/events/launch.h>
#include <ostrel/platform/plist.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QVariantMap>

#include <csignal>
#include <thread>

using ostrel::events::Descriptor;
using ostrel::events::Event;

// Gives the agent tests a fast clock, event-loop waits, a private folder tree and readers for what
// the fake application recorded. A test creates the sandbox first, because its constructor points
// the environment at that tree; it then installs the fake application and writes settings, lets
// the agent act while spinning the event loop, and reads back launches and reopen events from the
// records folder. The event check at the end compares a button event's descriptor with expected
// values.
int64_t CountingClock::wholeSeconds() const
{
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    // Real time is scaled by m_second and the slept seconds are added on top. With
    // m_second.count() at 1000, a reading of 7250 ms and 3 sleeps give 7 + 3 = 10.
    return now.count() / m_second.count() + m_slept.load();
}

void CountingClock::sleepOneSecond()
{
    // Counts a whole second but really waits 1 ms, so code that loops over seconds finishes
    // quickly while still seeing time pass. The counter is atomic in use, so sleeping threads do
    // not lose each other's additions.
    m_slept.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero timeout, and one that came true during the last sleep still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Events are processed here because the awaited change may itself be delivered through
        // this thread's event loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void spinFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    // Has no early way out: it suits checks that something does not happen within the given time.
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

namespace {

void closeToOthers(const QString& path, QFile::Permissions permissions)
{
    QFile::setPermissions(path, permissions);
}

const QFile::Permissions kFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                   QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
const QFile::Permissions kFile = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

void makeFolders(const QString& base, const QString& relative)
{
    QString current = base;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // One level at a time, so that each new folder gets its mode set explicitly. With a umask
        // of 002 a plain mkpath would leave 0775, which the group-write test in TrustedBundle.cpp
        // refuses.
        current += QLatin1Char('/') + part;
        QDir().mkdir(current);
        closeToOthers(current, kFolder);
    }
}

}  // namespace

AgentSandbox::AgentSandbox()
{
    for (const char* folder : {"home", "root", "sockets", "run", "records"})
        QDir().mkpath(path(QLatin1String(folder)));
    QFile::setPermissions(path(QStringLiteral("sockets")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(path(QStringLiteral("root")), kFolder);
    ostrel::testing::usePrivateHome(path(QStringLiteral("home")));
    // These variables hold for the whole process and the destructor does not reset them, so a
    // sandbox must exist before the tested code reads them, and two at once would both use the
    // later one's folders.
    qputenv("OSTREL_ROOT", QFile::encodeName(path(QStringLiteral("root"))));
    qputenv("OSTREL_EVENT_SOCKET_DIR", QFile::encodeName(path(QStringLiteral("sockets"))));
    qputenv("OSTREL_RUNTIME_DIR", QFile::encodeName(path(QStringLiteral("run"))));
    qputenv("OSTREL_BONJOUR", "fake");
    qputenv("NIMBREL_FAKE_APP_RECORD", QFile::encodeName(path(QStringLiteral("records"))));
}

// Members are destroyed after this body, so the records folder can still be listed here.
AgentSandbox::~AgentSandbox()
{
    // The fake application writes its pid first in each record of a start.
    const QStringList starts = QDir(path(QStringLiteral("records"))).entryList({QStringLiteral("start-*.txt")});
    for (const QString& start : starts) {
        // "start-4711.txt" loses its first 6 and last 4 characters and gives 4711.
        const qint64 pid = start.mid(6).chopped(4).toLongLong();
        // A name without a plain number converts to 0, and kill() with 0 would signal the test's
        // own process group.
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
    }
}

QString AgentSandbox::path(const QString& relative) const
{
    return relative.isEmpty() ? m_dir.path() : m_dir.filePath(relative);
}

QString AgentSandbox::utilitySettingPath() const
{
    return path(QStringLiteral("root/Library/Application Support/Ostrel/ZQ Pictavo2/CZQUtilitySetting.plist"));
}

void AgentSandbox::writeUtilitySetting(const QString& appPath)
{
    makeFolders(path(QStringLiteral("root")), QStringLiteral("Library/Application Support/Ostrel/ZQ Pictavo2"));
    const QVariantMap setting{{QStringLiteral("AppInfo"),
                               QVariantMap{{QStringLiteral("Pictavo"), QVariantMap{{QStringLiteral("AppPath"), appPath}}}}}};
    // ASSERT leaves only this function; the calling test goes on unless it checks for a fatal
    // failure itself.
    ASSERT_TRUE(ostrel::platform::writePlistFile(utilitySettingPath(), setting));
    // Set after writing, because the mode of a new file depends on the umask.
    closeToOthers(utilitySettingPath(), kFile);
}

QString AgentSandbox::installFakeApp()
{
    const QString relative = QStringLiteral("Applications/Ostrel ZQ Pictavo2.app");
    makeFolders(path(QStringLiteral("root")), relative + QStringLiteral("/Contents/MacOS"));
    const QString bundle = path(QStringLiteral("root/") + relative);
    const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QLatin1String(kFakeAppIdentifier)},
                           {QStringLiteral("CFBundleExecutable"), QStringLiteral("FakeApp")}};
    const QString plist = bundle + QStringLiteral("/Contents/Info.plist");
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(ostrel::platform::writePlistFile(plist, info));
    closeToOthers(plist, kFile);
    const QString program = bundle + QStringLiteral("/Contents/MacOS/FakeApp");
    // QFile::copy does not overwrite, so a second install in the same sandbox fails this
    // expectation.
    EXPECT_TRUE(QFile::copy(QStringLiteral(NIMBREL_FAKE_APP), program));
    // The folder mode, 0755, serves for the program too, since it needs the execute bits.
    closeToOthers(program, kFolder);
    writeUtilitySetting(bundle);
    return bundle;
}

QString AgentSandbox::nimbrelPlistPath() const
{
    return path(QStringLiteral("home/.config/Ostrel/ZQ Pictavo2/Nimbrel.plist"));
}

namespace {

// Shared by the settings file and the settings descriptor, so both describe a device identically.
// The uuid is built from the Bonjour name, so entries that are to differ need different names.
QVariantList deviceDictionaries(const std::vector<DeviceEntry>& devices)
{
    QVariantList list;
    for (const DeviceEntry& d : devices) {
        QVariantMap m{{QStringLiteral("modelName"), d.model},
                      {QStringLiteral("bonjourName"), d.bonjourName},
                      {QStringLiteral("nwConnect"), true},
                      {QStringLiteral("nwPull"), false},
                      {QStringLiteral("nwPushLatest"), QStringLiteral("2024-05-01T10:00:00+0000")},
                      {QStringLiteral("interface"), 1},
                      {QStringLiteral("uuid"), QStringLiteral("uuid-") + d.bonjourName},
                      {QStringLiteral("usbLocationID"), 0}};
        // Without the flag the key is left out altogether, which lets a test tell a missing push
        // setting from one that is false.
        if (d.withPushKey)
            m.insert(QStringLiteral("nwPush"), d.push);
        list.append(m);
    }
    return list;
}

}  // namespace

void AgentSandbox::writeNimbrelPlist(const std::vector<DeviceEntry>& devices, bool allPush) const
{
    QDir().mkpath(QFileInfo(nimbrelPlistPath()).absolutePath());
    const QVariantMap settings{{QStringLiteral("nwAllPush"), allPush},
                               {QStringLiteral("nwDevices"), deviceDictionaries(devices)}};
    ASSERT_TRUE(ostrel::platform::writePlistFile(nimbrelPlistPath(), settings));
}

Descriptor AgentSandbox::settingsDescriptor(const std::vector<DeviceEntry>& devices, bool allPush)
{
    const QVariantMap settings{{QStringLiteral("nwAllPush"), allPush},
                               {QStringLiteral("nwDevices"), deviceDictionaries(devices)}};
    // Built through the same class that represents the selection, so the descriptor has the form
    // that class produces rather than one made up here.
    return CZQPV_ICANWSelect::initWithDictionary(&settings).appleEventDescriptorRepresentation();
}

namespace {

QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Record files in the order they were written (their names carry a nanosecond stamp).
QStringList records(const QString& folder, const QString& pattern)
{
    // Sorting by name matches time order as long as the stamps have the same number of digits.
    QStringList files = QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
    for (QString& f : files)
        f = folder + QLatin1Char('/') + f;
    return files;
}

}  // namespace

std::vector<QStringList> AgentSandbox::launches() const
{
    std::vector<QStringList> out;
    for (const QString& file : records(path(QStringLiteral("records")), QStringLiteral("args-*.txt"))) {
        // One inner list per recorded launch, a line per entry; empty lines are dropped, so an
        // empty argument would not show up.
        QStringList lines = QString::fromUtf8(readAll(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        out.push_back(lines);
    }
    return out;
}

std::vector<Event> AgentSandbox::reopens() const
{
    std::vector<Event> out;
    for (const QString& file : records(path(QStringLiteral("records")), QStringLiteral("reopen-*.txt"))) {
        const std::optional<Event> event = ostrel::events::decodeEvent(QByteArray::fromBase64(readAll(file)));
        // A record that cannot be read or decoded is passed over, so the result may be shorter
        // than the number of files.
        if (event)
            out.push_back(*event);
    }
    return out;
}

void expectButtonEvent(const Descriptor& prdt, const QByteArray& eventData, const QString& bonjourName,
                       const QString& deviceName, const QString& version)
{
    ASSERT_TRUE(prdt.isList());
    // The counts are asserted before items are dereferenced, since item() yields an optional and a
    // shorter list must end the check here. Item numbers start at 1.
    ASSERT_EQ(prdt.count(), 1);
    const Descriptor inner = *prdt.item(1);
    ASSERT_EQ(inner.count(), 8);
    // From here on EXPECT is used, so one wrong field does not hide the others.
    EXPECT_EQ(inner.item(1)->stringValue(), QStringLiteral("Ostrel ZQ Pictavo"));
    EXPECT_EQ(inner.item(2)->stringValue(), QStringLiteral("Network"));
    EXPECT_EQ(inner.item(3)->stringValue(), deviceName);
    EXPECT_EQ(inner.item(4)->type(), ostrel::events::fourCC("CAgt"));
    EXPECT_EQ(inner.item(4)->bytes(), eventData);
    EXPECT_EQ(inner.item(5)->stringValue(), QStringLiteral("OstrelWX_PushScan"));
    EXPECT_EQ(inner.item(6)->stringValue(), version);
    EXPECT_EQ(inner.item(7)->stringValue(), bonjourName);
    // A missing string becomes empty and fails the pattern, which takes 14 digits such as
    // 20240501100000.
    const QString time = inner.item(8)->stringValue().value_or(QString());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{14}$")).match(time).hasMatch()) << time.toStdString();
}
