// Help through the windows, on the stand-in help book as the build stages it: the main window's
// and the preferences window's help buttons open the book's page for them, each of its pages
// exists in the book, and every stand-in model has its registration.
#include "desktop/Manual.h"
#include "desktop/ManualLauncher.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/preferences/CZQPV_DlgPreference.h"

#include "tests/support/PanelFixtures.h"

#include <ostrel/platform/plist.h>

#include <QAbstractButton>
#include <QRegularExpression>

using namespace paneltest;

namespace {

// Gives each test a system root whose help folders are links to the staged book, and a running
// controller for the first model. The tests then press real buttons and read what the recording
// desktop in env was asked to open.
class Help : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The staged book and its registrations in this test's root.
        const QString library = env.root + QStringLiteral("/Library");
        // QFile::link does not create missing parent folders, so both must exist before the links
        // are made.
        QDir().mkpath(library + QStringLiteral("/Documentation/Help"));
        QDir().mkpath(library + QStringLiteral("/Application Support/Ostrel"));
        ASSERT_TRUE(QFile::link(QStringLiteral(OSTREL_HELPBOOK_DIR),
                                library + QStringLiteral("/Documentation/Help/Ostrel ZQ Manual")));
        ASSERT_TRUE(QFile::link(QStringLiteral(OSTREL_HELPBOOK_REGISTRATIONS),
                                library + QStringLiteral("/Application Support/Ostrel/ZQ Manual")));
        ASSERT_TRUE(startRealModel(kId, standInModels()[0]));
    }
    void TearDown() override
    {
        // Windows closed by a test may still wait for their deferred deletion. They are destroyed
        // here, while the controller they work with has not been terminated yet.
        flushDeletes();
        m_UIControll.Terminate(kId);
        apptest::unbindAll();
    }
    // The page the book opened, by the registered viewer or by the desktop; clears the records.
    QUrl openedPage()
    {
        QUrl page;
        // A viewer receives the page as its first option, while the desktop's handler receives the
        // URL itself, so the two records are read differently.
        if (!env.desktop->launches.empty())
            page = QUrl(env.desktop->launches.front().options.value(0));
        else if (!env.desktop->opened.empty())
            page = env.desktop->opened.front();
        // Exactly one record may exist, so a page opened by both ways or twice is noticed. It is
        // an EXPECT because an ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(env.desktop->launches.size() + env.desktop->opened.size(), 1u);
        env.desktop->launches.clear();
        env.desktop->opened.clear();
        return page;
    }
    // Builds the expected value in the same form as shown(). Both take the canonical path, since
    // the application reaches the book through the link under the test root while this path names
    // the folder directly.
    static QString bookPage(const char* anchor)
    {
        QUrl url = QUrl::fromLocalFile(QStringLiteral(OSTREL_HELPBOOK_DIR "/index.html"));
        url.setFragment(QString::fromLatin1(anchor));
        return QFileInfo(url.toLocalFile()).canonicalFilePath() + QLatin1Char('#') + url.fragment();
    }
    static QString shown(const QUrl& page)
    {
        return QFileInfo(page.toLocalFile()).canonicalFilePath() + QLatin1Char('#') + page.fragment();
    }
    // The ASSERT leaves only this helper, not the calling test; it keeps a null or foreign widget
    // from being dereferenced.
    static void click(QWidget* button)
    {
        ASSERT_NE(qobject_cast<QAbstractButton*>(button), nullptr);
        qobject_cast<QAbstractButton*>(button)->click();
    }

    apptest::AppTestEnv env;
};

}  // namespace

// Both windows come from static accessors and are given their ID, function and title before
// DoModal. openedPage() empties the records after the first click, so the second check sees the
// preferences page alone.
TEST_F(Help, TheMainWindowsAndThePreferencesHelpOpenTheirPagesOfTheBook)
{
    CZQPV_DlgMain* main = CZQPV_DlgMain::dlgMain();
    main->SetRBNID(kId);
    main->setCtrlID(CM_FUNCTION_MAIN);
    main->setWindowTitle(AppString::Name);
    // Shown modeless so that the call returns and the test can click while the window is up.
    main->DoModal(nullptr, CZQPV_DlgMain::kModeless);
    click(main->ControlPanel().GetInstance(AppControl::HelpMain));
    EXPECT_EQ(shown(openedPage()), bookPage("one-click"));

    CZQPV_DlgPreference* preferences = CZQPV_DlgPreference::dlgPreference();
    preferences->SetRBNID(kId);
    preferences->setCtrlID(CM_FUNCTION_PREFERENCES);
    preferences->setWindowTitle(AppString::Name);
    preferences->DoModal(nullptr, 2);
    // Buttons are told apart by their ctrlID property. The pointer stays null if none matches,
    // which the ASSERT below catches before it is used.
    QAbstractButton* help = nullptr;
    for (QAbstractButton* b : preferences->findChildren<QAbstractButton*>())
        if (b->property("ctrlID").toInt() == AppControl::HelpPage3)
            help = b;
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());   // the scanner has a help book
    help->click();
    EXPECT_EQ(shown(openedPage()), bookPage("preferences"));
    preferences->Exit(1);
    main->Exit(CZQPV_DlgMain::kExitOK);
}

// Follows each model from its manual name to its registration file, from there to the four
// anchors, and from each anchor to a section in the page.
TEST_F(Help, EveryModelIsRegisteredAndEveryAnchorIsAPageOfTheBook)
{
    QFile book(QStringLiteral(OSTREL_HELPBOOK_DIR "/index.html"));
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    // Read once, as the registrations of all models are checked against the same page.
    const QString html = QString::fromUtf8(book.readAll());
    for (const QString& model : standInModels()) {
        SCOPED_TRACE(model.toStdString());
        QVariant registration;
        ASSERT_TRUE(ostrel::platform::readPlistFile(HelpBookRegistrationPath(GetManualName(model)), &registration));
        const QVariantMap anchors = registration.toMap().value(QStringLiteral("Anchors")).toMap();
        for (const char* key : {"PV_PAGE1", "PV_PAGE2", "PV_PAGE3", "PV_PAGE4"}) {
            const QString anchor = anchors.value(QString::fromLatin1(key)).toString();
            // An empty anchor ends the test here, before it could be turned into a search for a
            // section with an empty id.
            ASSERT_FALSE(anchor.isEmpty()) << key;
            // The whole opening tag is searched for, so the id has to be the section's first and
            // only attribute in the book.
            EXPECT_TRUE(html.contains(QStringLiteral("<section id=\"%1\">").arg(anchor))) << key;
        }
        // The lookup must also work from end to end: it answers an empty URL when it finds no
        // page.
        EXPECT_FALSE(HelpBookPageOf(GetManualName(model), 0).url.isEmpty());
    }
}
