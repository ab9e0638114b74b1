// The help buttons: the help book in the desktop's browser and the web manual's page.
#include "base/AppCodes.h"
#include "desktop/ManualLauncher.h"

#include "tests/support/AppTestEnv.h"
#include "tests/support/FakeSettings.h"

#include <QUrlQuery>

using namespace apptest;

namespace {

constexpr int kId = AppInstance::Launch;

// Every test starts with the device XY1234 and a web manual name to match, the same name that
// registerBook() puts into the registration's file name. The help book is what LaunchManual uses
// until a test calls useWebManual().
class ManualTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unbindAll();
        settings = &FakeSettings::install();
        settings->setDevice(QStringLiteral("Ostrel XY1234 series"));
        settings->strings[UIID::WebManualDevice] = QStringLiteral("XY1234");
    }
    void TearDown() override { unbindAll(); }

    // Registers the XY1234 help book with the given anchors: a folder with its index page, or the
    // page itself.
    QString registerBook(const QVariantMap& anchors, const QString& bookPath = QStringLiteral("/Library/Documentation/Help/XY1234"),
                         const QString& viewer = QStringLiteral("/Applications/Help Viewer.app"))
    {
        // The ending decides the form: a path to an .html file is the page itself, anything else
        // is a folder that gets an index.html.
        const bool folder = !bookPath.endsWith(QLatin1String(".html"));
        const QString page = env.root + bookPath + (folder ? QStringLiteral("/index.html") : QString());
        QDir().mkpath(QFileInfo(page).path());
        QFile index(page);
        // Opening for writing creates an empty file. Its content does not matter, as these tests
        // look only at which page is opened.
        EXPECT_TRUE(index.open(QIODevice::WriteOnly));
        // The registration holds paths without the test root, while the page is created under it,
        // so the launcher has to put the root in front. A second call replaces the registration of
        // the first.
        EXPECT_TRUE(env.writePlist(env.root + QStringLiteral("/Library/Application Support/Ostrel/ZQ Manual/RegisterHelpBook_XY1234.plist"),
                                   QVariantMap{{QStringLiteral("AppPath"), viewer},
                                               {QStringLiteral("HelpBook"), bookPath},
                                               {QStringLiteral("Anchors"), anchors}}));
        return page;
    }
    void setWebHost(const QString& host)
    {
        // Goes through the configuration file rather than FakeSettings, because the web host is
        // not one of the controller's settings.
        ASSERT_TRUE(env.writePlist(env.dir.filePath(QStringLiteral("config/ostrelhq.zq.pictavo2.plist")),
                                   QVariantMap{{QStringLiteral("WebManualHost"), host}}));
    }
    void useWebManual() { settings->values[UIID::ManualKind] = CM_WEB_MANUAL; }

    AppTestEnv env;
    FakeSettings* settings = nullptr;
};

}  // namespace

// Three pages have help IDs of their own: PV_PAGE2 has 3634, PV_PAGE3 has 3633 and 3693, PV_PAGE4
// has 3637 and 3694. The other IDs tried, 0 among them, open PV_PAGE1.
TEST_F(ManualTest, EachHelpButtonOpensItsAnchorOfTheHelpBook)
{
    const QString index = registerBook({{QStringLiteral("PV_PAGE1"), QStringLiteral("top")},
                                        {QStringLiteral("PV_PAGE2"), QStringLiteral("storage")},
                                        {QStringLiteral("PV_PAGE3"), QStringLiteral("page three")},
                                        {QStringLiteral("PV_PAGE4"), QStringLiteral("four")}});
    const struct {
        int helpID;
        const char* anchor;
    } cases[] = {{3633, "page three"}, {3693, "page three"}, {3634, "storage"}, {3637, "four"}, {3694, "four"},
                 {9321, "top"},        {9614, "top"},        {3631, "top"},     {0, "top"}};
    for (const auto& c : cases) {
        // Emptied for each case, so that the count of one below belongs to this click alone.
        env.desktop->opened.clear();
        EXPECT_TRUE(LaunchManual(c.helpID, kId)) << c.helpID;
        ASSERT_EQ(env.desktop->opened.size(), 1u) << c.helpID;
        const QUrl url = env.desktop->opened.front();
        EXPECT_TRUE(url.isLocalFile()) << c.helpID;
        EXPECT_EQ(url.toLocalFile(), index) << c.helpID;   // the folder's index page, under the root
        // The anchor with a space checks the encoding: it is %20 in the encoded URL and must read
        // back as a space.
        EXPECT_EQ(url.fragment(), QString::fromUtf8(c.anchor)) << c.helpID;
    }
}

// Opening the page is what counts, the viewer is only preferred. LaunchManual therefore answers
// true in all six cases, and a viewer that is empty, relative, missing or fails to start makes way
// for the desktop.
TEST_F(ManualTest, TheRegisteredViewerShowsThePageWhenItIsThereElseTheDesktopDoes)
{
    // A viewer under the system root, a desktop entry and a program of the machine.
    const QString program = env.root + QStringLiteral("/Applications/Help Viewer");
    QDir().mkpath(QFileInfo(program).path());
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script is never run, as the desktop in env only records launches. It has to exist and be
    // executable to be accepted as a program.
    script.write("#!/bin/sh\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString entry = env.dir.filePath(QStringLiteral("viewer.desktop"));
    QFile desktop(entry);
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    desktop.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %u\n");
    desktop.close();
    // A path such as the first is looked up under the test root, so the launched name differs from
    // the registered one. The desktop entry is already a full path to an existing file and is
    // launched as registered. The same entry returns in the last case, where only the failed start
    // sends the page to the desktop.
    const struct {
        QString registered;
        QString launched;   // empty: the desktop's handler opens the page
        bool starts;
    } cases[] = {
        {QStringLiteral("/Applications/Help Viewer"), program, true},
        {entry, entry, true},
        {QStringLiteral("/Applications/Missing Viewer"), QString(), true},
        {QStringLiteral("relative/viewer"), QString(), true},
        {QString(), QString(), true},
        {entry, QString(), false},   // the viewer does not start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registered.toStdString());
        const QString index = registerBook({{QStringLiteral("PV_PAGE3"), QStringLiteral("preferences")}},
                                           QStringLiteral("/Library/Documentation/Help/XY1234"), c.registered);
        env.desktop->launches.clear();
        env.desktop->opened.clear();
        env.desktop->launchStarts = c.starts;
        EXPECT_TRUE(LaunchManual(3633, kId));
        QUrl page = QUrl::fromLocalFile(index);
        page.setFragment(QStringLiteral("preferences"));
        // With the failing viewer only the opened page is checked, since the attempt to launch it
        // may be on record too.
        if (!c.registered.isEmpty() && !c.launched.isEmpty()) {
            ASSERT_EQ(env.desktop->launches.size(), 1u);
            EXPECT_EQ(env.desktop->launches[0].application, c.launched);
            EXPECT_TRUE(env.desktop->launches[0].documents.isEmpty());
            // The viewer gets the encoded URL as an option, not the file as a document, because a
            // plain file path could not carry the anchor.
            EXPECT_EQ(env.desktop->launches[0].options, QStringList{QString::fromUtf8(page.toEncoded())});
            EXPECT_TRUE(env.desktop->opened.empty());
        } else {
            ASSERT_EQ(env.desktop->opened.size(), 1u);
            EXPECT_EQ(env.desktop->opened.front(), page);
        }
    }
}

// With no anchors registered the URL must have no fragment at all, not an empty one.
TEST_F(ManualTest, ABookWithoutTheAnchorOpensAtItsStartAndABookFileOpensItself)
{
    const QString file = registerBook({}, QStringLiteral("/Library/Documentation/Help/XY1234.html"));
    EXPECT_TRUE(LaunchManual(9321, kId));
    ASSERT_EQ(env.desktop->opened.size(), 1u);
    EXPECT_EQ(env.desktop->opened.front().toLocalFile(), file);
    EXPECT_FALSE(env.desktop->opened.front().hasFragment());
}

// The whole encoded URL is compared, so the order of the parameters counts as well. DEV comes from
// the web manual name of the device, and the slash in CTN is written as %2F to stay inside its
// value.
TEST_F(ManualTest, TheWebManualAsksTheRedirectServiceForThePageOverHttps)
{
    useWebManual();
    setWebHost(QStringLiteral("manual.example.test"));
    EXPECT_TRUE(LaunchManual(9321, kId));
    ASSERT_EQ(env.desktop->opened.size(), 1u);
    EXPECT_EQ(env.desktop->opened.front().toEncoded(),
              QByteArray("https://manual.example.test/rd2.cgi?FNC=PICT_V&OSV=M&DEV=XY1234&TYP=MFP&SFV=1.1.20&CTV=2.0"
                         "&LNG=en&CTN=PV%2FNTSS_PAGE1.html"));
}

// A type set by the controller wins. Without one the full device name decides: the Mark II gives
// SFS, the 7310Q without that suffix gives MFP, so a comparison by the start of the name would not
// do.
TEST_F(ManualTest, TheWebManualsTypeComesFromTheControllerElseFromTheDevice)
{
    useWebManual();
    const QString host = QStringLiteral("manual.example.test:8443");
    settings->setDevice(QStringLiteral("Vexmar 7310Q Mark II"));
    settings->strings[UIID::WebManualDevice] = QStringLiteral("7310Q II & co");
    // The device name has spaces and an ampersand. Left unencoded, the ampersand would end DEV and
    // begin another parameter, so reading the value back whole proves the encoding.
    QUrlQuery query(WebManualURL(host, 3634, kId));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("TYP")), QStringLiteral("SFS"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("DEV"), QUrl::FullyDecoded), QStringLiteral("7310Q II & co"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("CTN"), QUrl::FullyEncoded), QStringLiteral("PV%2Fstorages.html"));
    settings->strings[UIID::WebManualType] = QStringLiteral("SCN");
    EXPECT_EQ(QUrlQuery(WebManualURL(host, 3634, kId)).queryItemValue(QStringLiteral("TYP")), QStringLiteral("SCN"));
    // The entry is erased rather than emptied, to test a controller that has no such value.
    settings->strings.erase(UIID::WebManualType);
    settings->setDevice(QStringLiteral("Vexmar 7310Q"));
    EXPECT_EQ(QUrlQuery(WebManualURL(host, 3634, kId)).queryItemValue(QStringLiteral("TYP")), QStringLiteral("MFP"));
    // A host may carry a port, which has to end up as the URL's port.
    EXPECT_EQ(WebManualURL(host, 3634, kId).port(), 8443);
}

// Steps down from the web manual to the help book to nothing. The answer is false only when
// neither has a page to open.
TEST_F(ManualTest, WithoutAWebHostTheHelpBookIsUsedAndWithNeitherNothingOpens)
{
    useWebManual();
    EXPECT_FALSE(LaunchManual(9321, kId));   // no host, no registration
    EXPECT_TRUE(env.desktop->opened.empty());
    // A host that would change the URL's path or query is no host.
    for (const char* bad : {"evil.test/x?y=1", "user@evil.test", "", " "}) {
        setWebHost(QString::fromLatin1(bad));
        EXPECT_TRUE(WebManualHost().isEmpty()) << bad;
        // No book is registered yet, so the fallback has nothing to show and a true answer could
        // only mean that the bad host was used.
        EXPECT_FALSE(LaunchManual(9321, kId)) << bad;
    }
    EXPECT_TRUE(env.desktop->opened.empty());
    // The web manual is still chosen and the last bad host still set, so the local page opened now
    // comes from the fallback.
    registerBook({{QStringLiteral("PV_PAGE1"), QStringLiteral("top")}});
    EXPECT_TRUE(LaunchManual(9321, kId));
    ASSERT_EQ(env.desktop->opened.size(), 1u);
    EXPECT_TRUE(env.desktop->opened.front().isLocalFile());
}

TEST_F(ManualTest, ARegistrationWhoseBookIsMissingOrTheDesktopRefusingAnswersFalse)
{
    EXPECT_FALSE(LaunchManual(9321, kId));   // no registration at all
    registerBook({});
    // Removes the book but leaves its registration, so the file itself has to be looked for, not
    // just its entry.
    QDir(env.root + QStringLiteral("/Library/Documentation/Help/XY1234")).removeRecursively();
    EXPECT_FALSE(LaunchManual(9321, kId));
    EXPECT_TRUE(env.desktop->opened.empty());
    registerBook({});
    // Book and registration are back in place, so the refusal of the desktop is the only thing
    // left that can make the answer false.
    env.desktop->opens = false;
    EXPECT_FALSE(LaunchManual(9321, kId));
}
