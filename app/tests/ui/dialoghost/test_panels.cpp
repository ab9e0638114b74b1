// The fixed layouts of the turn-over dialogs and of the scan's message and push-scan panels, built by
// the dialog host without being shown: their records, columns and the places of their controls.
#include "base/Strings.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"

#include "tests/support/PanelFixtures.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using namespace paneltest;

namespace {

class FixedLayouts : public ::testing::Test {
protected:
    void SetUp() override
    {
        installFake();
        pinMetrics();
    }
    void TearDown() override
    {
        flushDeletes();
        unpinMetrics();
        apptest::unbindAll();
    }
    // The dialog laid out for its id and not shown (it goes with the next deferred deletions).
    CZQPV_DlgMain* build(int dialogID)
    {
        CZQPV_DlgMain* dialog = CZQPV_DlgMain::dlgMain();
        dialog->SetRBNID(kId);
        dialog->setCtrlID(dialogID);
        dialog->setWindowTitle(AppString::Name);
        EXPECT_EQ(dialog->DoModal(nullptr, 7), 1);
        return dialog;
    }
    // The records of the built layout that have a control, in order.
    static std::vector<CUIItemCore*> controls(CZQPV_DlgMain* dialog)
    {
        std::vector<CUIItemCore*> out;
        for (CUIItemCore& item : dialog->ControlPanel().GetItem())
            if (item.CtrlInstance())
                out.push_back(&item);
        return out;
    }
    static std::vector<CUIItemCore*> ofType(CZQPV_DlgMain* dialog, int type)
    {
        std::vector<CUIItemCore*> out;
        for (CUIItemCore* item : controls(dialog))
            if (item->CtrlType() == type)
                out.push_back(item);
        return out;
    }
    static QRect frame(const CUIItemCore* item) { return item->CtrlInstance()->geometry(); }
    static QRect frame(CZQPV_DlgMain* dialog, int id) { return dialog->ControlPanel().GetInstance(id)->geometry(); }

    apptest::AppTestEnv env;
};

struct TurnOverCase {
    int dialog;
    std::vector<int> images;
    std::vector<int> captions;
};

TEST_F(FixedLayouts, EveryTurnOverDialogShowsItsThreePicturesAboveTheirCaptionsInThreeColumns)
{
    const std::vector<TurnOverCase> cases{{AppDialog::TurnOverLeftLong, {700, 701, 702}, {9002, 9003, 9004}},
                                          {AppDialog::TurnOverLeftShort, {703, 704, 705}, {9005, 9006, 9007}},
                                          {AppDialog::TurnOverTopLong, {706, 707, 708}, {9009, 9010, 9011}},
                                          {AppDialog::TurnOverTopShort, {709, 710, 711}, {9012, 9013, 9014}}};
    int width = -1;
    for (const TurnOverCase& c : cases) {
        SCOPED_TRACE(c.dialog);
        CZQPV_DlgMain* dialog = build(c.dialog);
        // Nothing but the heading, three pictures, three captions, the separator and two buttons.
        std::vector<int> kinds;
        for (CUIItemCore* item : controls(dialog))
            kinds.push_back(item->CtrlType());
        EXPECT_EQ(kinds, (std::vector<int>{3404, 3407, 3407, 3407, 3404, 3404, 3404, 3406, 3417, 3417}));

        const std::vector<CUIItemCore*> pictures = ofType(dialog, CtrlType::Image);
        const std::vector<CUIItemCore*> labels = ofType(dialog, CtrlType::WrappedLabel);
        ASSERT_EQ(pictures.size(), 3u);
        ASSERT_EQ(labels.size(), 4u);
        EXPECT_EQ(labels[0]->StringID(), AppString::TurnOverHeading);
        EXPECT_EQ(pictures[0]->CtrlID(), AppControl::Picture1);
        EXPECT_EQ(pictures[2]->CtrlID(), AppControl::Picture3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(pictures[i]->Value(), c.images[i]);
            EXPECT_EQ(labels[i + 1]->StringID(), c.captions[i]);
            // Each picture starts its column, above the caption of that column.
            EXPECT_EQ(frame(pictures[i]).x(), frame(labels[i + 1]).x());
            EXPECT_LE(frame(pictures[i]).bottom(), frame(labels[i + 1]).top());
            EXPECT_LE(frame(labels[0]).bottom(), frame(pictures[i]).top());
        }
        // Columns of 160 with the margin of 4 between them.
        EXPECT_EQ(frame(labels[2]).x() - frame(labels[1]).x(), 164);
        EXPECT_EQ(frame(labels[3]).x() - frame(labels[2]).x(), 164);
        // The heading spans the dialog; Cancel comes before OK, at the right.
        EXPECT_GE(frame(labels[0]).width(), 160);
        EXPECT_LT(frame(dialog, AppControl::Cancel).x(), frame(dialog, AppControl::OK).x());
        EXPECT_EQ(qobject_cast<QPushButton*>(dialog->ControlPanel().GetInstance(AppControl::OK))->text(),
                  ReadStringData(kId, AppString::OK));
        // The pictures' widths do not widen the dialog: all four members are equally wide.
        if (width >= 0)
            EXPECT_EQ(dialog->ControlPanel().GetWidth(), width);
        width = dialog->ControlPanel().GetWidth();
    }
}

TEST_F(FixedLayouts, TheSevenButtonPanelHasThreeIconRowsAboveItsSeparatorAndOneBelow)
{
    CZQPV_DlgMain* dialog = build(AppDialog::ButtonInformation7);
    // As wide as its columns [36, 100, 400] (and margins): the heading across it, though wider
    // than the first column, widens nothing.
    EXPECT_GE(dialog->ControlPanel().GetWidth(), 536);
    EXPECT_LT(dialog->ControlPanel().GetWidth(), 700);
    const QRect separator = frame(dialog, AppControl::PanelSeparator);
    std::vector<int> above, below;
    for (CUIItemCore* icon : ofType(dialog, CtrlType::Image))
        (frame(icon).bottom() < separator.top() ? above : below).push_back(icon->Value());
    EXPECT_EQ(above, (std::vector<int>{788, 789, 821}));
    EXPECT_EQ(below, (std::vector<int>{823}));
    for (CUIItemCore* icon : ofType(dialog, CtrlType::Image))
        EXPECT_EQ(frame(icon).size(), QSize(36, 36));

    // Three columns: the captions in the second, the descriptions in the third; the first
    // description is stretched to end 30 points below the separator.
    const QRect first = frame(ofType(dialog, CtrlType::Image)[0]);
    const QRect description = frame(dialog, AppControl::PanelDescription);
    EXPECT_EQ(description.bottom(), separator.bottom() + 30);
    std::vector<int> captions;
    int captionX = -1;
    for (CUIItemCore* label : ofType(dialog, CtrlType::Label))
        if (frame(label).x() > first.x()) {
            captions.push_back(label->StringID());
            captionX = frame(label).x();
            EXPECT_LT(frame(label).right(), description.x());
        }
    EXPECT_EQ(captions, (std::vector<int>{9244, 9245, 9246, 9247}));
    EXPECT_GT(captionX, first.right());
    auto* box = qobject_cast<QCheckBox*>(dialog->ControlPanel().GetInstance(AppControl::ButtonInformation));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    EXPECT_LT(frame(dialog, AppControl::ButtonInformation).x(), frame(dialog, AppControl::OK).x());
}

TEST_F(FixedLayouts, TheFiveButtonPanelHasOneIconRowAboveItsSeparatorAndOneBelow)
{
    CZQPV_DlgMain* dialog = build(AppDialog::ButtonInformation5);
    EXPECT_GE(dialog->ControlPanel().GetWidth(), 496);
    EXPECT_LT(dialog->ControlPanel().GetWidth(), 650);
    const std::vector<CUIItemCore*> lines = ofType(dialog, CtrlType::Line);
    ASSERT_EQ(lines.size(), 1u);
    const QRect separator = frame(lines[0]);
    std::vector<int> above, below;
    for (CUIItemCore* icon : ofType(dialog, CtrlType::Image))
        (frame(icon).bottom() < separator.top() ? above : below).push_back(icon->Value());
    EXPECT_EQ(above, (std::vector<int>{822}));
    EXPECT_EQ(below, (std::vector<int>{823}));
    // The description beside the caption, 100 high, in the row above the separator.
    const QRect caption = frame(ofType(dialog, CtrlType::Label)[1]);
    const QRect description = frame(dialog, AppControl::PanelDescription);
    EXPECT_EQ(ofType(dialog, CtrlType::Label)[1]->StringID(), 9251);
    EXPECT_GT(description.x(), caption.right());
    EXPECT_EQ(description.height(), 100);
    EXPECT_LT(description.top(), separator.top());
}

TEST_F(FixedLayouts, TheMultiPagePanelsEndAndScanNextWithTheirOwnIcon)
{
    const std::vector<std::pair<int, int>> members{{AppDialog::PanelColor, 788}, {AppDialog::PanelBlack, 789},
                                                   {AppDialog::PanelCustom, 821}, {AppDialog::PanelPDF, 822}};
    for (const auto& [id, icon] : members) {
        SCOPED_TRACE(id);
        CZQPV_DlgMain* dialog = build(id);
        CUIItems& items = dialog->ControlPanel();
        ASSERT_NE(items.GetCtrl(AppControl::MultiPageEnd), items.GetItem().end());
        ASSERT_NE(items.GetCtrl(AppControl::MultiPageNext), items.GetItem().end());
        EXPECT_EQ(items.GetCtrl(AppControl::MultiPageEnd)->Items(), (std::vector<int>{150, 48, 823}));
        EXPECT_EQ(items.GetCtrl(AppControl::MultiPageNext)->Items(), (std::vector<int>{150, 48, icon}));
        // The first column stays empty; end and scan next, 150 x 48 each, follow side by side
        // below the message.
        const QRect message = frame(ofType(dialog, CtrlType::WrappedLabel)[0]);
        const QRect end = frame(dialog, AppControl::MultiPageEnd);
        const QRect next = frame(dialog, AppControl::MultiPageNext);
        EXPECT_EQ(message.height(), 120);
        EXPECT_EQ(end.size(), QSize(150, 48));
        EXPECT_EQ(next.x() - end.x(), 154);
        EXPECT_GT(end.x(), message.x() + 4);
        EXPECT_EQ(end.y(), next.y());
        EXPECT_GT(end.y(), message.bottom());
    }
}

TEST_F(FixedLayouts, TheAutoScanMessageAndThePanelBetweenPages)
{
    CZQPV_DlgMain* message = build(AppDialog::AutoScanMessage);
    const QRect text = frame(message, AppControl::AutoScanText);
    EXPECT_GE(text.width(), 455);
    EXPECT_EQ(text.height(), 80);
    EXPECT_FALSE(qobject_cast<QCheckBox*>(message->ControlPanel().GetInstance(AppControl::AutoScanMessage))->isChecked());
    EXPECT_EQ(frame(message, AppControl::HelpSource).width(), 120);
    EXPECT_EQ(frame(message, AppControl::OK).width(), 120);
    EXPECT_LT(frame(message, AppControl::HelpSource).x(), frame(message, AppControl::OK).x());

    CZQPV_DlgMain* finish = build(AppDialog::ScanFinish);
    const std::vector<CUIItemCore*> labels = ofType(finish, CtrlType::WrappedLabel);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(frame(labels[0]).size(), QSize(580, 120));
    auto* finishButton = qobject_cast<QPushButton*>(finish->ControlPanel().GetInstance(AppControl::Cancel));
    auto* nextButton = qobject_cast<QPushButton*>(finish->ControlPanel().GetInstance(AppControl::OK));
    ASSERT_TRUE(finishButton && nextButton);
    EXPECT_EQ(finishButton->text(), ReadStringData(kId, AppString::Finish));
    EXPECT_EQ(nextButton->text(), ReadStringData(kId, AppString::ScanNext));
    EXPECT_EQ(finishButton->width(), 100);
}

}  // namespace
