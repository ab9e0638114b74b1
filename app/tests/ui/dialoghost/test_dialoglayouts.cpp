// The fixed layouts of the small dialogs against the recording settings controller: the records
// of the lists and the selectors, the custom size and scale with their values and ranges, and the
// about panel.
#include "base/Strings.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"

#include "tests/support/PanelFixtures.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace paneltest;

namespace {

// Every test gets a fresh set of fake settings and a visible parent. It writes settings into
// `fake().values`, opens a dialog through `open()` and then reads the panel's records or its
// widgets. Settings the layout depends on have to be written before `open()`, unless the test
// means to check a later refresh.
class DialogLayouts : public ::testing::Test {
protected:
    void SetUp() override
    {
        installFake();
        pinMetrics();
        fake().values[UIID::Function] = CM_FUNCTION_DOCUMENT;
        parent.resize(600, 400);
        parent.show();
    }
    void TearDown() override
    {
        // Some tests return with their dialogs still open, so whatever is still visible is ended
        // here. OK is refused while a value is out of range, so a test should leave its settings
        // valid by the time it finishes.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CZQPV_DlgMain*>(w); dlg && dlg->isVisible())
                dlg->Exit(CZQPV_DlgMain::kExitOK);
        // The closed dialogs are deleted while the metrics are still pinned and the fake is still
        // bound; the two calls below take those away.
        flushDeletes();
        unpinMetrics();
        apptest::unbindAll();
    }
    // The id and the control id are set before `DoModal`, which builds the layout for them. As a
    // sheet the dialog is still open when this returns, so the caller can inspect it and then end
    // it, or leave that to `TearDown`.
    CZQPV_DlgMain* open(int dialog)
    {
        CZQPV_DlgMain* dlg = CZQPV_DlgMain::dlgMain();
        dlg->SetRBNID(kId);
        dlg->setCtrlID(dialog);
        dlg->setWindowTitle(AppString::Name);
        dlg->DoModal(&parent, CZQPV_DlgMain::kSheet);
        return dlg;
    }
    // The ids of the records of a type.
    static std::vector<int> ids(CZQPV_DlgMain* dlg, int type)
    {
        std::vector<int> out;
        // Panel order is kept, so comparing the result with a vector checks the sequence of the
        // controls as well as their presence.
        for (const CUIItemCore& item : dlg->ControlPanel().GetItem())
            if (item.CtrlType() == type)
                out.push_back(item.CtrlID());
        return out;
    }
    // The lookup result is dereferenced unchecked, so the id must belong to the dialog's layout.
    // Tests call this again after a relayout instead of holding on to the earlier reference.
    static const CUIItemCore& record(CZQPV_DlgMain* dlg, int id) { return *dlg->ControlPanel().GetCtrl(id); }

    apptest::AppTestEnv env;
    QWidget parent;
};

}  // namespace

TEST_F(DialogLayouts, TheListsDifferByTheCheckBoxAndTheSelectorsByTheirButtons)
{
    struct Case {
        int dialog;
        std::vector<int> buttons;
        std::vector<int> checkBoxes;
    };
    // Button ids are listed in layout order. The two lists have the same buttons and differ only
    // in check box 9330, while the two selectors have no check box and differ in their buttons.
    const Case cases[] = {
        {AppDialog::ApplicationList, {AppControl::Cancel, AppControl::OK}, {}},
        {AppDialog::SendList, {AppControl::Cancel, AppControl::OK}, {9330}},
        {CM_FUNCTION_PULL_SELECTOR, {AppControl::HelpSelector, AppControl::PushNetworkSelector, AppControl::OK}, {}},
        {CM_FUNCTION_PUSH_SELECTOR, {AppControl::OK}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        CZQPV_DlgMain* dlg = open(c.dialog);
        EXPECT_EQ(ids(dlg, CtrlType::PushButton), c.buttons);
        EXPECT_EQ(ids(dlg, CtrlType::CheckBox), c.checkBoxes);
        // The two kinds exclude each other: a list must have the table and the add/remove control
        // but no tree, a selector the tree but neither of the others.
        const bool list = c.dialog == AppDialog::ApplicationList || c.dialog == AppDialog::SendList;
        EXPECT_EQ(ids(dlg, CtrlType::Table), list ? std::vector<int>{8032} : std::vector<int>{});
        EXPECT_EQ(ids(dlg, CtrlType::AddRemove), list ? std::vector<int>{8011} : std::vector<int>{});
        EXPECT_EQ(ids(dlg, CtrlType::Tree), list ? std::vector<int>{} : std::vector<int>{7042});
        if (!list) {
            // The same picture and caption; the descriptions differ.
            EXPECT_EQ(record(dlg, 8000).Value(), 7999);
            EXPECT_EQ(record(dlg, 9611).StringID(), 9236);
            const int description = c.dialog == CM_FUNCTION_PULL_SELECTOR ? 9609 : 9610;
            EXPECT_EQ(record(dlg, description).StringID(), c.dialog == CM_FUNCTION_PULL_SELECTOR ? 9234 : 9235);
            // The help button keeps the left edge; the others are pushed to the right margin.
            QWidget* ok = dlg->ControlPanel().GetInstance(AppControl::OK);
            ASSERT_NE(ok, nullptr);
            EXPECT_GT(ok->geometry().right(), dlg->width() - 40);
            // Only the pull selector has this button; for the push selector the lookup is expected
            // to give null and the check is skipped.
            if (QWidget* help = dlg->ControlPanel().GetInstance(AppControl::HelpSelector))
                EXPECT_LT(help->x(), 40);
        }
        // Each dialog is ended and deleted before the next case opens its own, so no two cases
        // overlap.
        dlg->Exit(CZQPV_DlgMain::kExitOK);
        flushDeletes();
    }
}

TEST_F(DialogLayouts, TheUnitPopUpFollowsTheSavedUnitAndARelayoutReadsTheValuesAgain)
{
    // The last case uses 0 in place of a named unit and expects the pop-up to fall back to
    // millimetres.
    const std::pair<int, int> cases[] = {{CM_UNIT_INCH, AppString::UnitInch},
                                         {CM_UNIT_MM, AppString::UnitMillimetre},
                                         {0, AppString::UnitMillimetre}};
    for (const auto& [unit, shown] : cases) {
        SCOPED_TRACE(unit);
        fake().values[UIID::DisplayUnit] = unit;
        fake().values[UIID::CustomWidth] = 163200;
        fake().values[UIID::CustomHeight] = 19200;
        CZQPV_DlgMain* dlg = open(AppControl::PaperSize);
        EXPECT_EQ(record(dlg, AppControl::LengthUnit).Value(), shown);
        // The choices keep the same order, millimetres first, whichever unit is selected.
        EXPECT_EQ(record(dlg, AppControl::LengthUnit).Items(),
                  (std::vector<int>{AppString::UnitMillimetre, AppString::UnitInch}));
        EXPECT_EQ(record(dlg, AppControl::CustomWidth).Value(), 163200);
        dlg->Exit(CZQPV_DlgMain::kExitOK);
        flushDeletes();
    }
    fake().values[UIID::DisplayUnit] = CM_UNIT_INCH;
    CZQPV_DlgMain* dlg = open(AppControl::PaperSize);
    // The settings change behind the open dialog's back. Only `UpdateUILayout` can bring them into
    // the records, so the checks below fail if a relayout reuses the values read at opening.
    fake().values[UIID::DisplayUnit] = CM_UNIT_MM;
    fake().values[UIID::CustomWidth] = 96000;
    dlg->UpdateUILayout();
    EXPECT_EQ(record(dlg, AppControl::LengthUnit).Value(), AppString::UnitMillimetre);
    EXPECT_EQ(record(dlg, AppControl::CustomWidth).Value(), 96000);

    fake().values[UIID::CustomScale] = 150;
    // The paper size dialog is still open at this point; both dialogs are left for `TearDown` to
    // end.
    CZQPV_DlgMain* scale = open(AppControl::CopyScale);
    EXPECT_EQ(record(scale, AppControl::CustomScale).Value(), 150);
    fake().values[UIID::CustomScale] = 80;
    scale->UpdateUILayout();
    EXPECT_EQ(record(scale, AppControl::CustomScale).Value(), 80);
}

TEST_F(DialogLayouts, TheFieldsTakeTheirRangesWhateverTheUnit)
{
    struct Case {
        int dialog;
        int field;
        int unit;
        QString text;
        bool accepted;
    };
    // The width limit is the same length in both units: 8.5 inches × 25.4 = 215.9 mm. Likewise 1
    // inch is 25.4 mm and passes, while 24 mm is too small. The scale cases take the lowest
    // accepted value, 25, and one above the range, 401.
    const Case cases[] = {
        {AppControl::PaperSize, AppControl::CustomWidth, CM_UNIT_INCH, QStringLiteral("8.5"), true},
        {AppControl::PaperSize, AppControl::CustomWidth, CM_UNIT_INCH, QStringLiteral("8.6"), false},
        {AppControl::PaperSize, AppControl::CustomWidth, CM_UNIT_MM, QStringLiteral("215.9"), true},
        {AppControl::PaperSize, AppControl::CustomWidth, CM_UNIT_MM, QStringLiteral("24"), false},
        {AppControl::PaperSize, AppControl::CustomHeight, CM_UNIT_MM, QStringLiteral("297"), true},
        {AppControl::PaperSize, AppControl::CustomHeight, CM_UNIT_MM, QStringLiteral("298"), false},
        {AppControl::PaperSize, AppControl::CustomHeight, CM_UNIT_INCH, QStringLiteral("1"), true},
        {AppControl::CopyScale, AppControl::CustomScale, CM_UNIT_MM, QStringLiteral("25"), true},
        {AppControl::CopyScale, AppControl::CustomScale, CM_UNIT_MM, QStringLiteral("401"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        fake().values[UIID::DisplayUnit] = c.unit;
        // All stored values start in range, so a message can only come from the text entered
        // below.
        fake().values[UIID::CustomWidth] = 96000;
        fake().values[UIID::CustomHeight] = 96000;
        fake().values[UIID::CustomScale] = 100;
        // The presenter outlives a single case, so messages recorded by the previous one are
        // dropped first.
        env.presenter->boxes.clear();
        CZQPV_DlgMain* dlg = open(c.dialog);
        // The end of editing is reported directly with the field's id and text, without typing
        // into the widget. An accepted text records no message code; a refused one records at
        // least one.
        dlg->controlTextDidEndEditing(c.field, c.text);
        EXPECT_EQ(env.presenter->codes().empty(), c.accepted);
        dlg->ControlPanel().ResetFieldError();
        // Cancel is used because OK would run its own check of the values.
        dlg->Exit(CZQPV_DlgMain::kExitCancel);
        flushDeletes();
    }
}

// OK checks the values nobody typed as well: a size outside the range (the -1 of a size never
// set) shows the field's message and keeps the dialog open.
TEST_F(DialogLayouts, OKRefusesAValueOutsideItsRangeThatNobodyTyped)
{
    struct Case {
        int dialog;
        uint32_t setting;
        int32_t wrong;
        int32_t right;
        uint32_t message;
    };
    // The height and scale pairs sit right at a limit: 224504 passes and 224505 does not, 25
    // passes and 24 does not. At 19200 to the inch, 297 mm gives 297 / 25.4 × 19200 = 224503.9,
    // which rounds to 224504.
    const Case cases[] = {
        {AppControl::PaperSize, UIID::CustomWidth, -1, 96000, AppStatus::WidthOutOfRange},
        {AppControl::PaperSize, UIID::CustomHeight, 224505, 224504, AppStatus::HeightOutOfRange},
        {AppControl::CopyScale, UIID::CustomScale, 24, 25, AppStatus::ScaleOutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fake().values[UIID::DisplayUnit] = CM_UNIT_MM;
        fake().values[UIID::CustomWidth] = 96000;
        fake().values[UIID::CustomHeight] = 96000;
        fake().values[UIID::CustomScale] = 100;
        // This must follow the valid defaults above, which would otherwise overwrite it. With just
        // one setting wrong, exactly one message code is expected.
        fake().values[c.setting] = c.wrong;
        env.presenter->boxes.clear();
        CZQPV_DlgMain* dlg = open(c.dialog);
        EXPECT_FALSE(dlg->Exit(CZQPV_DlgMain::kExitOK));
        EXPECT_EQ(env.presenter->codes(), (std::vector<uint32_t>{c.message}));
        EXPECT_TRUE(dlg->isVisible());
        // Once the value is right, OK ends the dialog (after the field error's second).
        fake().values[c.setting] = c.right;
        dlg->UpdateUI();
        dlg->ControlPanel().ResetFieldError();
        // Zeroing the time spares the test from waiting out that second before OK is tried again.
        dlg->ControlPanel().m_timeInvalidateInput = 0;
        EXPECT_TRUE(dlg->Exit(CZQPV_DlgMain::kExitOK));
        flushDeletes();
    }
}

TEST_F(DialogLayouts, TheAboutPanelListsItsEntriesInItsOrderAndShowsTheShortVersion)
{
    CZQPV_DlgMain* dlg = open(AppDialog::About);
    const CUIItemCore& popUp = record(dlg, 8079);
    // The order is not numeric (8076 comes between 8046 and 8047, for example), so sorting the
    // entries would break this test.
    const std::vector<int> entries{8043, 8044, 8045, 8046, 8076, 8047, 8048, 8064, 8051, 8053, 8054, 8055,
                                   8056, 8049, 8050, 8057, 8058, 8081, 8059, 8060, 8061, 8063, 8062, 8080,
                                   8065, 8066, 8067, 8068, 8069, 8070, 8071, 8052, 8072, 8073, 8074, 8075};
    EXPECT_EQ(popUp.Items(), entries);
    EXPECT_EQ(popUp.Value(), 8043);
    auto* text = qobject_cast<QLabel*>(dlg->ControlPanel().GetInstance(AppControl::CopyrightLabel));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().contains(QStringLiteral("1.1.20")));
    // The check above would also pass for the four-part version, since that contains the short
    // one; this one rules it out.
    EXPECT_FALSE(text->text().contains(QStringLiteral("1.1.20.0")));
    EXPECT_TRUE(text->text().contains(QStringLiteral("2015")));
    // Its first button is OK's exit code, the second Cancel's.
    EXPECT_EQ(ids(dlg, CtrlType::PushButton), (std::vector<int>{AppControl::OK, AppControl::Cancel}));
}
