// The launch of the application named by the system-wide utility setting: only a program that
// nobody but root or the user could have chosen is run; and the older application's settings path.
#include "AgentTestSupport.h"
#include "CZQAGENT_WXNP_Polling.h"
#include "TrustedBundle.h"

#include <ostrel/events/launch.h>
#include <ostrel/platform/plist.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <sys/stat.h>
#include <unistd.h>

using namespace nimbrel;
using namespace std::chrono_literals;

namespace {

// Exercises the choice and start of a program by CZQAGENT_WXNP_Polling against a sandbox holding a
// fake application bundle. A test first alters the bundle, the folders around it or the setting
// that names it, then asks a prepared client to launch, or calls isTrustedBundle or the static
// path functions directly. Success is judged twice: by the returned value and by the launch
// records the sandbox gathers, which arrive later than the return.
class Launch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox->ok());
        bundle = sandbox->installFakeApp();
    }
    // A client that has just taken a button event.
    bool launchOnce()
    {
        // The client is local and gone on return, so a started program can be seen only through
        // the sandbox's records, and no state passes from one launch to the next.
        CZQAGENT_WXNP_Polling client;
        client.setPollingInfo(QStringLiteral("ZQ500 A"), QString(), QStringLiteral("Ostrel ZQ500 series"));
        client.setEventSize(32);
        client.setBundleVersion(QStringLiteral("2.0"));
        client.setButtonInfo();
        return client.launchPushScanApplication();
    }
    void resetSandbox()
    {
        // The old sandbox is destroyed before the new one is built. A plain assignment would build
        // the new one first and run the old one's destructor last, where its clean-up could touch
        // what the new one has just set up.
        sandbox.reset();
        sandbox = std::make_unique<AgentSandbox>();
        // The path belongs to the new sandbox; the former value names a bundle of the destroyed
        // one.
        bundle = sandbox->installFakeApp();
    }
    // The fatal assertion leaves only this helper, so a failed chmod is reported but the calling
    // test still goes on.
    static void chmodPath(const QString& path, mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0); }

    std::unique_ptr<AgentSandbox> sandbox = std::make_unique<AgentSandbox>();
    QString bundle;
};

}  // namespace

TEST_F(Launch, ATrustedBundleIsStarted)
{
    EXPECT_TRUE(launchOnce());
    // A true result only says that the start was made; the program leaves its record in its own
    // time, so the record is waited for.
    ASSERT_TRUE(spinUntil([&] { return sandbox->launches().size() == 1; }));
}

TEST_F(Launch, AProgramOthersCouldHaveChosenIsNotRun)
{
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    // Both paths are worked out at each call, because resetSandbox replaces the bundle and the
    // sandbox between cases. Strings computed here would point into the first sandbox.
    auto contents = [this] { return bundle + QStringLiteral("/Contents"); };
    auto setting = [this] { return sandbox->utilitySettingPath(); };
    // Each mode adds one write bit to an otherwise ordinary one: 0775 is 0755 plus the group's
    // 020, 0757 is 0755 plus the others' 002, and 0664 is 0644 plus 020.
    const Case cases[] = {
        {"relative application path", [&] { sandbox->writeUtilitySetting(QStringLiteral("Applications/Ostrel ZQ Pictavo2.app")); }},
        {"missing bundle", [&] { sandbox->writeUtilitySetting(bundle + QStringLiteral(".gone")); }},
        {"bundle writable by the group", [&] { chmodPath(bundle, 0775); }},
        {"Contents writable by others", [&] { chmodPath(contents(), 0757); }},
        {"MacOS writable by the group", [&] { chmodPath(contents() + QStringLiteral("/MacOS"), 0775); }},
        {"program writable by others", [&] { chmodPath(contents() + QStringLiteral("/MacOS/FakeApp"), 0757); }},
        {"Info.plist writable by the group", [&] { chmodPath(contents() + QStringLiteral("/Info.plist"), 0664); }},
        {"setting writable by the group", [&] { chmodPath(setting(), 0664); }},
        {"setting folder writable by others", [&] { chmodPath(QFileInfo(setting()).path(), 0757); }},
        {"a folder above the bundle writable by others", [&] { chmodPath(QFileInfo(bundle).path(), 0777); }},
        {"program a link to a program others may change", [&] {
             const QString outside = sandbox->path(QStringLiteral("loose"));
             QDir().mkpath(outside);
             // The bundle's own folders keep their modes in this case, so a refusal has to come
             // from looking at where the link leads.
             chmodPath(outside, 0777);
             QFile::copy(contents() + QStringLiteral("/MacOS/FakeApp"), outside + QStringLiteral("/FakeApp"));
             // QFile::link does not replace an existing file, so the program must go first.
             QFile::remove(contents() + QStringLiteral("/MacOS/FakeApp"));
             QFile::link(outside + QStringLiteral("/FakeApp"), contents() + QStringLiteral("/MacOS/FakeApp"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sandbox for each case leaves exactly one thing spoiled; otherwise the first
        // fault would hide whether the later ones are noticed.
        resetSandbox();
        c.spoil();
        EXPECT_FALSE(launchOnce());
        // An absence cannot be waited for: the pause gives a wrongly started program time to leave
        // its record before the list is checked.
        spinFor(200ms);
        EXPECT_TRUE(sandbox->launches().empty());
    }
}

TEST_F(Launch, AStickyFolderAboveTheBundleIsAccepted)
{
    // With the sticky bit, as on /tmp, users may write to the folder but cannot rename or remove
    // entries of others, so the bundle cannot be swapped. The same folder with 0777 is refused in
    // the test above.
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(bundle).path()).constData(), 01777), 0);
    QString real;
    EXPECT_TRUE(isTrustedBundle(bundle, &real));
    EXPECT_EQ(real, QFileInfo(bundle).canonicalFilePath());
}

TEST_F(Launch, ABundleOfAnotherUserIsNotRun)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    // The modes stay as they were, so ownership alone must cause the refusal.
    ASSERT_EQ(::chown(QFile::encodeName(bundle).constData(), 65534, 65534), 0);
    QString why;
    EXPECT_FALSE(isTrustedBundle(bundle, nullptr, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("changed by others"))) << why.toStdString();
}

TEST_F(Launch, WithoutTheUtilitySettingNothingIsLaunched)
{
    QFile::remove(sandbox->utilitySettingPath());
    EXPECT_TRUE(CZQAGENT_WXNP_Polling::getZQPictavoAppPath().isNull());
    EXPECT_FALSE(launchOnce());
    // The path is found as soon as the setting is back, so the earlier null result must not be
    // remembered.
    sandbox->writeUtilitySetting(bundle);
    EXPECT_EQ(CZQAGENT_WXNP_Polling::getZQPictavoAppPath(), bundle);
}

TEST_F(Launch, TheOlderApplicationsPathTakesOnlyAPlainModelName)
{
    const QString folder = sandbox->path(QStringLiteral("root/Library/Preferences"));
    QDir().mkpath(folder);
    // Both files get the same map. The file name carries the model in small letters with an
    // underscore, zq_500, while the key inside keeps its exact form, "ZQ 500".
    const QVariantMap entries{{QStringLiteral("ZQ 500"), QVariantMap{{QStringLiteral("AppPath"), bundle}}},
                              {QStringLiteral("Long"), QVariantMap{{QStringLiteral("AppPath"), QString(2000, 'x')}}}};
    ASSERT_TRUE(ostrel::platform::writePlistFile(folder + QStringLiteral("/ostrelhq.tdw.net_device.zq_500.plist"), entries));
    ASSERT_TRUE(ostrel::platform::writePlistFile(folder + QStringLiteral("/ostrelhq.tdw.net_device.long.plist"), entries));

    // The path of the "Long" entry has 2000 characters and cannot fit into these 1024 bytes.
    char out[1024] = {};
    ASSERT_TRUE(CZQAGENT_WXNP_Polling::getTidewellBoxPath(out, "ZQ 500"));
    EXPECT_EQ(QString::fromUtf8(out), bundle);
    EXPECT_TRUE(CZQAGENT_WXNP_Polling::isTidewellBoxInstalled("ZQ 500"));
    EXPECT_FALSE(CZQAGENT_WXNP_Polling::getTidewellBoxPath(out, "zq 500"));   // the entry is named exactly
    EXPECT_FALSE(CZQAGENT_WXNP_Polling::getTidewellBoxPath(out, "Long"));     // does not fit: not cut
    // Names that could lead to another folder, and empty or null ones, must be refused.
    for (const char* model : std::initializer_list<const char*>{"../zq_500", "a/b", "", "..", nullptr})
        EXPECT_FALSE(CZQAGENT_WXNP_Polling::getTidewellBoxPath(out, model)) << (model ? model : "null");
    const std::string tooLong(300, 'z');
    EXPECT_FALSE(CZQAGENT_WXNP_Polling::getTidewellBoxPath(out, tooLong.c_str()));
    EXPECT_EQ(CZQAGENT_WXNP_Polling::largeToSmall('Q'), 'q');
    EXPECT_EQ(CZQAGENT_WXNP_Polling::largeToSmall('5'), '5');

    EXPECT_TRUE(CZQAGENT_WXNP_Polling::launchTidewellBox("ZQ 500"));
    ASSERT_TRUE(spinUntil([&] { return sandbox->launches().size() == 1; }));
    // A copy is needed, since takeLaunchEvent takes the event out of the list it is given.
    QStringList args = sandbox->launches()[0];
    const auto event = ostrel::events::takeLaunchEvent(args);
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->param(ostrel::events::kLaunchParameterKeyword));   // a plain start, no button event
}
