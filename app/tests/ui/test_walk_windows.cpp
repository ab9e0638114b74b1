// The windows' own texts and images, for every stand-in scanner: every dialog of the catalogue
// built by the dialog host (its layout behind the settings controller's rows), the stitch window
// with its tool bar, and the preferences window with its tabs and every page of its table. A
// string or image that a window names and the resources lack fails here. (The progress dialog's
// rows and panels are walked where its worker runs, in test_progress.cpp.)
#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/preferences/CZQPV_DlgPreference.h"
#include "ui/stitch/CZQPV_DlgImageMerge.h"

#include "tests/support/LayoutWalk.h"
#include "tests/support/PanelFixtures.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>

#include <set>

using namespace paneltest;
using layoutwalk::expectImage;
using layoutwalk::expectText;

namespace {

// The dialog ids of the catalogue that the dialog host lays out, with their titles.
struct CatalogueEntry {
    int dialog;
    int title;
};
const std::vector<CatalogueEntry> kCatalogue{
    {CM_FUNCTION_MAIN, AppString::Name},
    {CM_PAGE_FEEDER, AppString::TitleFeeder},
    {CM_PAGE_FORMAT, AppString::TitleFormat},
    {CM_PAGE_DUPLEX_OUTPUT, AppString::TitleDuplexOutput},
    {CM_PAGE_SAVE_DIALOG, 9144},
    {AppControl::PaperSize, AppString::TitleCustomSize},
    {AppControl::CopyScale, AppString::TitleCustomScale},
    {AppDialog::About, AppString::Name},
    {AppDialog::ApplicationList, AppString::TitleApplication},
    {AppDialog::TurnOverLeftLong, AppString::TitleTurnOver},
    {AppDialog::TurnOverLeftShort, AppString::TitleTurnOver},
    {AppDialog::TurnOverTopLong, AppString::TitleTurnOver},
    {AppDialog::TurnOverTopShort, AppString::TitleTurnOver},
    {CM_FUNCTION_PULL_SELECTOR, AppString::Name},
    {CM_FUNCTION_PUSH_SELECTOR, AppString::Name},
    {AppDialog::AutoScanMessage, AppString::Name},
    {AppDialog::ButtonInformation7, AppString::Name},
    {AppDialog::ButtonInformation5, AppString::Name},
    {AppDialog::PanelColor, AppString::Name},
    {AppDialog::PanelBlack, AppString::Name},
    {AppDialog::PanelCustom, AppString::Name},
    {AppDialog::PanelPDF, AppString::Name},
    {AppDialog::ScanFinish, AppString::TitleScanFinish},
    {AppDialog::SendList, AppString::TitleFolder},
};

class WindowWalk : public ::testing::Test {
protected:
    void SetUp() override { fillDesktop(*env.desktop); }
    void TearDown() override
    {
        flushDeletes();
        apptest::unbindAll();
    }
    apptest::AppTestEnv env;
};

}  // namespace

TEST_F(WindowWalk, EveryDialogOfTheCatalogueNamesTextsAndImagesThatExist)
{
    for (const QString& model : standInModels()) {
        SCOPED_TRACE(model.toStdString());
        ASSERT_TRUE(startRealModel(kId, model));
        // With the web manual the help buttons read the other set of tips: both are walked.
        for (const CatalogueEntry& c : kCatalogue) {
            SCOPED_TRACE(c.dialog);
            expectText(kId, c.title, "title");
            CZQPV_DlgMain* dialog = CZQPV_DlgMain::dlgMain();
            dialog->SetRBNID(kId);
            dialog->setCtrlID(c.dialog);
            dialog->setWindowTitle(c.title);
            dialog->DoModal(nullptr, 7);   // laid out, not shown
            EXPECT_FALSE(dialog->ControlPanel().GetItem().empty());
            layoutwalk::expectTextsAndImages(dialog->ControlPanel(), kId);
            delete dialog;
        }
        m_UIControll.Terminate(kId);
    }
}

TEST_F(WindowWalk, TheStitchWindowsSheetAndToolBarNameTextsAndImagesThatExist)
{
    ASSERT_TRUE(startRealModel(kId, standInModels()[0]));
    m_UIControll.SetValue(kId, UIID::ManualKind, CM_WEB_MANUAL);   // the help button joins the tool bar
    CZQPV_DlgImageMerge* window = CZQPV_DlgImageMerge::dlgImageMerge();
    window->SetRBNID(kId);
    window->setCtrlID(AppDialog::ImageMerge);
    window->setWindowTitle(AppString::TitleImageMerge);
    window->DoModal(nullptr, 7);   // built, not shown
    expectText(kId, AppString::TitleImageMerge, "title");
    layoutwalk::expectTextsAndImages(window->ControlPanel(), kId);
    // The tool bar: each button its image and (but help, which is asked) its tip.
    const std::map<int, int> images{{8036, 764}, {8037, 767}, {8040, 785}, {8039, 784}, {8041, 786}, {3637, 773}};
    for (int tag : window->toolBarOrder()) {
        if (tag == 0)
            continue;
        SCOPED_TRACE(tag);
        ASSERT_TRUE(images.count(tag));
        expectImage(kId, images.at(tag), "tool");
        ASSERT_NE(window->toolButton(tag), nullptr);
        EXPECT_FALSE(window->toolButton(tag)->icon().isNull());
        expectText(kId, tag, "tool tip");
    }
    EXPECT_EQ(window->toolBarOrder().size(), 9u);
    delete window;
    m_UIControll.Terminate(kId);
}

TEST_F(WindowWalk, ThePreferencesListEveryPageOfEachScannerWithItsOwnLabelAndIcon)
{
    for (const QString& model : standInModels()) {
        SCOPED_TRACE(model.toStdString());
        ASSERT_TRUE(startRealModel(kId, model));
        std::set<int> named;
        for (int i = 0; i < m_UIControll.GetValue(kId, UIID::FurtherFunctionCount); ++i)
            named.insert(m_UIControll.GetValue(kId, UIID::FurtherFunction + static_cast<uint32_t>(i)));
        CZQPV_DlgPreference* w = CZQPV_DlgPreference::dlgPreference();
        w->SetRBNID(kId);
        w->setCtrlID(CM_FUNCTION_PREFERENCES);
        w->setWindowTitle(AppString::Name);
        w->DoModal(nullptr, 2);
        ASSERT_NE(w->toolBar(), nullptr);
        // Each tab its own image and tip.
        std::set<QString> tabImages;
        const QList<QAction*> tabs = w->toolBar()->actions();
        ASSERT_EQ(tabs.size(), w->ToolBarItems().size());
        for (int t = 0; t < tabs.size(); ++t) {
            const int tab = w->ToolBarItems()[t].toInt();
            SCOPED_TRACE(tab);
            expectImage(kId, tab, "tab");
            expectText(kId, tab == 755 ? 7043 : tab == 756 ? 7044 : 7045, "tab tip");
            EXPECT_FALSE(tabs[t]->toolTip().isEmpty());
            const QImage image = ResourceImageOfString(kId, tab);
            EXPECT_EQ(tabs[t]->icon().pixmap(image.size()).toImage().convertToFormat(QImage::Format_ARGB32),
                      image.convertToFormat(QImage::Format_ARGB32));
            EXPECT_TRUE(tabImages.insert(ReadStringData(kId, tab)).second) << "image twice";
        }
        // Every page the scanner names is listed, each under a label and an icon of its own.
        std::set<int> listed;
        for (const QString& identifier : w->ToolBarItems()) {
            const size_t t = static_cast<size_t>(identifier.toInt() - 755);
            ASSERT_LT(t, w->Preferences().size());
            w->OnTcnSelChangeTabSettings(identifier);
            std::set<QString> icons, labels;
            for (const SPreferences& p : w->Preferences()[t]) {
                SCOPED_TRACE(p.nCtrlID);
                if (p.nLabel == 0)
                    continue;   // a page the table does not know (it is not listed)
                expectText(kId, p.nLabel, "page label");
                expectImage(kId, p.nIcon, "page icon");
                EXPECT_TRUE(labels.insert(ReadStringData(kId, p.nLabel)).second) << "label twice";
                EXPECT_TRUE(icons.insert(ReadStringData(kId, p.nIcon)).second) << "icon twice";
            }
            for (int id : w->ListedPages())
                listed.insert(id);
        }
        named.erase(CM_FUNCTION_COPY);   // the table has no page for these two
        named.erase(CM_FUNCTION_PDF);
        EXPECT_EQ(listed, named);
        w->Exit(1);
        flushDeletes();
        m_UIControll.Terminate(kId);
    }
}

TEST_F(WindowWalk, EveryPageOfThePreferencesTableHasADistinctLabelAndAnIcon)
{
    installFake();
    const std::vector<int> all{3301, 3302, 3303, 3305, 3306, 3307, 3336, 3337, 3309, 3311, 3310, 3312, 3340,
                               3314, 3313, 3315, 3316, 3317, 3318, 3319, 3320, 3321, 3322, 3339, 3323};
    fake().values[UIID::FurtherFunctionCount] = static_cast<int>(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        fake().values[UIID::FurtherFunction + static_cast<uint32_t>(i)] = all[i];
    CZQPV_DlgPreference* w = CZQPV_DlgPreference::dlgPreference();
    w->SetRBNID(kId);
    w->setCtrlID(CM_FUNCTION_PREFERENCES);
    w->DoModal(nullptr, 2);
    std::set<QString> labels;
    std::vector<int> listed;
    for (const QString& tab : w->ToolBarItems()) {
        w->OnTcnSelChangeTabSettings(tab);
        for (int id : w->ListedPages())
            listed.push_back(id);
    }
    for (const auto& tab : w->Preferences())
        for (const SPreferences& p : tab) {
            SCOPED_TRACE(p.nCtrlID);
            expectImage(kId, p.nIcon, "page icon");
            EXPECT_TRUE(labels.insert(ReadStringData(kId, p.nLabel)).second) << "label twice";
        }
    std::sort(listed.begin(), listed.end());
    std::vector<int> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listed, sorted);   // none is left out for a missing text
    w->Exit(1);
}
