// What a built panel names must exist: every control its widget, every caption, entry and tool tip
// its text, every image its file in the bundle's resources. Shared by the walks over the settings
// pages and over the fixed windows.
#pragma once

#include "base/AppCodes.h"
#include "base/ResourceImages.h"
#include "base/Strings.h"
#include "ui/panel/CUIItems.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace layoutwalk {

// The record types that make a control.
inline bool makesControl(int type)
{
    switch (type) {
    case CtrlType::RowEnd: case CtrlType::Indent: case CtrlType::ButtonRow: case CtrlType::GroupBoxEnd:
    case CtrlType::GroupCaptionEnd: case 3412: case 3413: case CtrlType::ColumnSpace: case CtrlType::Columns:
    case CtrlType::ButtonSpace: case CtrlType::SmallSpace: case 3436: case 3437:
        return false;
    default:
        return type >= CtrlType::Label;
    }
}

// The controls a user works with, whose id names their tool tip.
inline bool hasToolTip(int type)
{
    switch (type) {
    case CtrlType::Label: case CtrlType::WrappedLabel: case CtrlType::RightLabel: case CtrlType::WrappingLabel:
    case CtrlType::GroupCaption: case CtrlType::GroupBox: case CtrlType::Line: case CtrlType::VerticalLine:
    case CtrlType::Image: case CtrlType::CentredImage: case CtrlType::RightImage: case CtrlType::Progress:
        return false;
    default:
        return makesControl(type);
    }
}

inline void expectText(int rbnid, int stringID, const char* what)
{
    EXPECT_FALSE(ReadStringData(rbnid, stringID).trimmed().isEmpty()) << what << " " << stringID;
}

inline void expectImage(int rbnid, int stringID, const char* what)
{
    EXPECT_FALSE(ReadStringData(rbnid, stringID).isEmpty()) << what << " image name " << stringID;
    EXPECT_FALSE(ResourceImageOfString(rbnid, stringID).isNull())
        << what << " image " << stringID << " \"" << ReadStringData(rbnid, stringID).toStdString() << "\"";
}

// The tool tips of the help buttons come from both sets of strings, the help book's and the web
// manual's.
inline bool isHelpButton(int id)
{
    return id == AppControl::HelpMain || id == AppControl::HelpPage3 || id == AppControl::HelpPage4;
}

// Walks the built records of a panel. OK and Cancel (controls 1 and 2) explain themselves and
// take no tool tip. The function buttons' images are the dialog host's to give: a plain host
// leaves them out (`hostGivesImages` false).
inline void expectTextsAndImages(CUIItems& items, int rbnid, bool hostGivesImages = true)
{
    for (CUIItemCore& item : items.GetItem()) {
        const int type = item.CtrlType(), id = item.CtrlID();
        if (!makesControl(type))
            continue;
        SCOPED_TRACE(testing::Message() << "control " << id << " type " << type);
        QWidget* control = item.CtrlInstance();
        ASSERT_NE(control, nullptr);
        if (item.StringID() > 0)
            expectText(rbnid, item.StringID(), "caption");
        if (id == AppControl::OK || id == AppControl::Cancel)
            EXPECT_TRUE(control->toolTip().isEmpty()) << control->toolTip().toStdString();
        if (hasToolTip(type) && id > AppControl::Cancel) {
            if (isHelpButton(id)) {
                expectText(rbnid, id, "help tool tip");
                expectText(rbnid, id + (AppControl::HelpWebMain - AppControl::HelpMain), "web help tool tip");
            } else if (type == CtrlType::AddRemove) {
                expectText(rbnid, id, "segment tool tip");
                expectText(rbnid, id + 1, "segment tool tip");
            } else {
                expectText(rbnid, id == CM_FUNCTION_DRIVER_DIALOG ? AppString::ToolTipDriverDialog : id, "tool tip");
            }
        }
        const std::vector<int>& list = item.Items();
        switch (type) {
        case CtrlType::Image: case CtrlType::CentredImage: case CtrlType::RightImage:
            expectImage(rbnid, item.Value(), "picture");
            break;
        case CtrlType::PushButton:
            // Three elements: the image beside the caption; eight: the button's images.
            if (list.size() == 3 || list.size() == 8)
                for (size_t i = 2; i < list.size(); ++i)
                    expectImage(rbnid, list[i], "button");
            break;
        case CtrlType::IconButton:
            if (list.size() > 2)
                expectImage(rbnid, list[2], "icon button");
            else
                expectImage(rbnid, id == AppControl::RotateRight ? 786 : 785, "icon button");   // the turns' own
            break;
        case CtrlType::FunctionButton:
            // The host window gives it the image of its function.
            if (auto* button = qobject_cast<QAbstractButton*>(control); button && hostGivesImages) {
                EXPECT_FALSE(button->icon().isNull()) << "function button image";
            }
            break;
        case CtrlType::PopUp:
            for (int entry : list)
                if (entry > 0 && entry < 0x10000)
                    expectText(rbnid, entry, "entry");
            break;
        default:
            break;
        }
    }
}

}  // namespace layoutwalk
