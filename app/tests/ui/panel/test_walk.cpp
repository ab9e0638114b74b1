// Every page of every stand-in scanner, built by the real settings controller from the project's
// table set: every control has its widget, every caption, entry and tool tip a text, every image
// its file, and the key loop runs through every focusable control. It guards the tables, the
// strings and the images together.
#include "base/Strings.h"
#include "ui/widgets/ControlWidgets.h"

#include "tests/support/LayoutWalk.h"
#include "tests/support/PanelFixtures.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

#include <set>

using namespace paneltest;

using layoutwalk::makesControl;

TEST(Walk, EveryPageOfEveryStandInScannerShowsWithTextsAndAKeyLoop)
{
    apptest::AppTestEnv env;
    fillDesktop(*env.desktop);
    // Pages listed here are still opened and checked, but are left out of the comparison with
    // pushPages. A page found in neither table makes that comparison fail.
    const std::set<int> ownPages{3301, 3302, 3303, 3304, 3305, 3306, 3307, 3336, 3337, 3338, CM_FUNCTION_SETTINGS};
    // Keyed by the exact model name; at() throws for a model without an entry. The ids must be in
    // ascending order, because they are compared with a sorted list.
    const std::map<QString, std::vector<int>> pushPages{{QStringLiteral("Ostrel ZQ100 series"), {3309, 3311}},
                                                        {QStringLiteral("Ostrel ZQ200 series Network"), {3314, 3340}},
                                                        {QStringLiteral("Ostrel ZQ90 series"), {3316, 3317, 3318}}};
    for (const QString& model : standInModels()) {
        SCOPED_TRACE(model.toStdString());
        ASSERT_TRUE(startRealModel(kId, model));
        // The pages the model reports: the application's own, then its panel pages.
        std::vector<int> pages{CM_FUNCTION_MAIN, CM_PAGE_FEEDER, CM_PAGE_SAVE_DIALOG};
        std::vector<int> reported;
        // Page ids sit in consecutive slots: with a count of 3 the loop reads FurtherFunction + 0,
        // + 1 and + 2.
        for (int i = 0; i < m_UIControll.GetValue(kId, UIID::FurtherFunctionCount); ++i) {
            const int page = m_UIControll.GetValue(kId, UIID::FurtherFunction + static_cast<uint32_t>(i));
            pages.push_back(page);
            if (!ownPages.count(page))
                reported.push_back(page);
        }
        // Sorting makes the order of the reported pages irrelevant, but a page reported twice
        // still fails.
        std::sort(reported.begin(), reported.end());
        EXPECT_EQ(reported, pushPages.at(model));

        for (int page : pages) {
            SCOPED_TRACE(page);
            // Must come before open, which is not told the page.
            m_UIControll.SetValue(kId, UIID::Function, page);
            TestHost host;
            host.open(false);
            CUIItems& items = host.items;
            ASSERT_GT(static_cast<int>(items.GetItem().size()), 0);
            EXPECT_GT(items.GetWidth(), 0);
            layoutwalk::expectTextsAndImages(items, kId, false);
            std::vector<QWidget*> chain;
            for (CUIItemCore& item : items.GetItem()) {
                SCOPED_TRACE(item.CtrlID());
                // Skipped before the widget check, since an item of such a type may have no
                // widget.
                if (!makesControl(item.CtrlType()))
                    continue;
                QWidget* control = item.CtrlInstance();
                ASSERT_NE(control, nullptr) << "type " << item.CtrlType();
                // What the control shows.
                if (auto* label = qobject_cast<QLabel*>(control); label && item.CtrlType() != CtrlType::PathField) {
                    // Path fields are labels too, but the condition lets them through, so they may
                    // be empty.
                    EXPECT_FALSE(label->text().isEmpty()) << "label";
                }
                if (auto* box = qobject_cast<QGroupBox*>(control)) {
                    EXPECT_FALSE(box->title().isEmpty());
                }
                if (auto* combo = qobject_cast<QComboBox*>(control)) {
                    EXPECT_GT(combo->count(), 0) << "entries";
                    for (int e = 0; e < combo->count(); ++e) {
                        // Trimmed, so an entry made of spaces alone also fails.
                        EXPECT_FALSE(combo->itemText(e).trimmed().isEmpty()) << "entry " << combo->itemData(e).toInt();
                    }
                }
                if (item.CtrlType() == CtrlType::Radio) {
                    // A radio item's widget is the whole matrix, so its own cell is found by using
                    // the control id as the tag. The cell, not the matrix, joins the chain.
                    QRadioButton* cell = qobject_cast<CZQPV_RadioMatrix*>(control)->cellWithTag(item.CtrlID());
                    ASSERT_TRUE(cell);
                    EXPECT_FALSE(cell->text().isEmpty());
                    chain.push_back(cell);
                } else if ((item.CtrlType() == CtrlType::FunctionButton || item.CtrlType() == CtrlType::PushButton ||
                            item.CtrlType() == CtrlType::CheckBox)) {
                    EXPECT_FALSE(qobject_cast<QAbstractButton*>(control)->text().isEmpty()) << "button";
                }
                // TabFocus is one bit of the policy: StrongFocus contains it, ClickFocus does not.
                // Radio items are left out because their cells were added above.
                if (item.CtrlType() != CtrlType::Radio && (control->focusPolicy() & Qt::TabFocus))
                    chain.push_back(control);
            }
            // The key loop: from the first focusable control through all of them and back.
            ASSERT_FALSE(chain.empty());
            // Qt's focus chain also runs through widgets that are not expected here, such as
            // containers; the set lets the walk pass over them.
            const std::set<QWidget*> members(chain.begin(), chain.end());
            std::vector<QWidget*> walked{chain.front()};
            QWidget* w = chain.front()->nextInFocusChain();
            // The step limit ends the walk if the ring never returns to its first widget; the
            // check below then fails instead of the test hanging.
            for (int steps = 0; w != chain.front() && steps < 100000; ++steps, w = w->nextInFocusChain())
                if (members.count(w))
                    walked.push_back(w);
            EXPECT_EQ(w, chain.front());
            // Compares order as well as content: for a chain A, B, C both A, C, B and A, B fail.
            EXPECT_EQ(walked, chain);
        }
        m_UIControll.Terminate(kId);
    }
    apptest::unbindAll();
}
