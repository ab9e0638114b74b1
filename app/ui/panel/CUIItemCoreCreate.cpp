// A control record's Qt control: which one each type makes, its settings, and its images.
#include "base/AppCodes.h"
#include "base/ResourceImages.h"
#include "base/Strings.h"
#include "ui/panel/CUIItemCore.h"
#include "ui/views/CZQPV_CustomListView.h"
#include "ui/views/CZQPV_CustomTableView.h"
#include "ui/views/CZQPV_CustomTreeView.h"
#include "ui/widgets/ControlWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDebug>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <stdexcept>

namespace {

// The rotate images of the icon buttons: the strings whose texts name them.
constexpr int kRotateLeftImage = 785;
// These two button ids matter for a list of fewer than two elements, where CreateItem picks the
// image from the button's id and the layout direction.
constexpr int kRotateRightImage = 786;
constexpr int kRotateRightButton = 3649;
constexpr int kRotateLeftButton = 3648;
constexpr int kMissingImageSize = 32;

// The matrix that a radio group's first member made, for the members that follow it.
struct SharedMatrix {
    // The weak pointer does not keep the matrix's holder alive: the members' own m_pCtrl do that.
    // Once they have let go, lock() returns null and a late member gets no control instead of a
    // stale one.
    std::weak_ptr<CUIControlHolder> holder;
    // The id of the group's first member, compared with element 1 of a later member's list so that
    // it can't join another group's matrix.
    int first = 0;
};
SharedMatrix& sharedMatrix()
{
    // One instance serves the whole process, and each new group's first member overwrites it. A
    // group's members therefore have to be created after their first member and before another
    // group's first.
    static SharedMatrix shared;
    return shared;
}

bool rightToLeft()
{
    return QApplication::layoutDirection() == Qt::RightToLeft;
}

QIcon iconOf(const QImage& image)
{
    // A null image gives an empty icon, which leaves the button with its text alone.
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

}  // namespace

// Makes the control for m_nCtrlType once, wraps it in a holder and fills it through UpdateString
// and UpdateValue. On a record that already has its control it only raises Layout, so that the
// next SetItemPosition places the control again.
void CUIItemCore::CreateItem(QWidget* parent)
{
    if (m_pCtrl) {
        m_nUpdateInfo |= UpdateFlag::Layout;
        return;
    }
    m_pParentView = parent;
    QWidget* control = nullptr;
    std::shared_ptr<CUIControlHolder> holder;
    bool addToParent = true;
    // A reference, not a copy: elements that a case appends to m_vecItems are seen through it. Its
    // at() throws std::out_of_range for an element that isn't there, which the catch below turns
    // into a record without a control.
    const auto& list = m_vecItems;
    try {
        switch (m_nCtrlType) {
        case CtrlType::Label:
        case CtrlType::WrappedLabel:
        case CtrlType::RightLabel:
        case CtrlType::WrappingLabel:
        case CtrlType::GroupCaption: {
            auto* label = new QLabel(parent);
            label->setTextInteractionFlags(Qt::NoTextInteraction);
            const bool wraps = m_nCtrlType == CtrlType::WrappedLabel || m_nCtrlType == CtrlType::WrappingLabel;
            label->setWordWrap(wraps);
            // The side follows the layout's direction, not the text's (Qt would align an English
            // caption to the left in a right-to-left window).
            const bool trailing = m_nCtrlType == CtrlType::RightLabel || m_nCtrlType == CtrlType::WrappingLabel;
            // A RightLabel gives true != false, so right, in a left-to-right layout, and true !=
            // true, so left, in a right-to-left one. A plain Label gives the opposite side in
            // each.
            Qt::Alignment side = (trailing != rightToLeft()) ? Qt::AlignRight : Qt::AlignLeft;
            // A group caption keeps Qt's own mirroring. The other labels have their side worked
            // out already, and AlignAbsolute stops Qt from turning it round a second time.
            if (m_nCtrlType == CtrlType::GroupCaption)
                side = Qt::AlignLeading;
            else
                side |= Qt::AlignAbsolute;
            label->setAlignment(side | (wraps ? Qt::AlignTop : Qt::AlignVCenter));
            control = label;
            break;
        }
        case CtrlType::Line:
        case CtrlType::VerticalLine: {
            auto* line = new QFrame(parent);
            line->setFrameShape(m_nCtrlType == CtrlType::Line ? QFrame::HLine : QFrame::VLine);
            line->setFrameShadow(QFrame::Sunken);
            control = line;
            break;
        }
        case CtrlType::Image:
        case CtrlType::CentredImage:
        case CtrlType::RightImage: {
            // The list has to hold a width and a height, so a shorter one is filled from the image
            // itself. With a 48 by 20 image, an empty list becomes 48, 20; a list of one keeps its
            // element as the width and gains 20.
            if (list.size() < 2) {
                const QImage image = ResourceImageOfString(m_nRBNID, m_nValue);
                if (!image.isNull()) {
                    if (list.empty())
                        m_vecItems.push_back(image.width());
                    m_vecItems.push_back(image.height());
                } else {
                    m_vecItems.push_back(kMissingImageSize);
                    m_vecItems.push_back(kMissingImageSize);
                }
            }
            // The view starts without a picture; UpdateValue, called at the end, sets it from
            // m_nValue.
            control = new CZQPV_ImageView(parent);
            break;
        }
        case CtrlType::GroupBox:
            control = new QGroupBox(parent);
            break;
        case CtrlType::FunctionButton: {
            auto* button = new QToolButton(parent);
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            control = button;
            break;
        }
        case CtrlType::PushButton:
            // The list's length chooses the kind of button: three elements give a tool button with
            // its image beside the text, eight a flat push button with an image, any other length
            // a plain push button. In the first two, element 2 is the string that names the image.
            if (list.size() == 3) {
                auto* button = new QToolButton(parent);
                button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                const QImage image = ResourceImageOfString(m_nRBNID, list.at(2));
                button->setIcon(iconOf(image));
                if (!image.isNull())
                    button->setIconSize(image.size());
                control = button;
            } else if (list.size() == 8) {
                auto* button = new QPushButton(parent);
                button->setFlat(true);
                const QImage image = ResourceImageOfString(m_nRBNID, list.at(2));
                button->setIcon(iconOf(image));
                if (!image.isNull())
                    button->setIconSize(image.size());
                // A first size only. SetItemPosition gives the final frame and, for this
                // eight-element form, resizes the icon with it.
                button->resize(list.at(0), list.at(1));
                control = button;
            } else {
                control = new QPushButton(parent);
            }
            break;
        case CtrlType::IconButton: {
            int imageString = 0;
            // The two images change places with the layout direction. Left to right, button 3649
            // gets image 786 and others 785; right to left, button 3648 gets 786 and others 785.
            if (list.size() < 2) {
                if (rightToLeft())
                    imageString = m_nCtrlID == kRotateLeftButton ? kRotateRightImage : kRotateLeftImage;
                else
                    imageString = m_nCtrlID == kRotateRightButton ? kRotateRightImage : kRotateLeftImage;
            } else {
                imageString = list.at(2);   // a list of exactly two has no image element
            }
            auto* button = new QToolButton(parent);
            button->setAutoRaise(true);   // the border shows while the pointer is over it
            const QImage image = ResourceImageOfString(m_nRBNID, imageString);
            button->setIcon(iconOf(image));
            if (!image.isNull())
                button->setIconSize(image.size());
            button->setProperty("imageString", imageString);
            control = button;
            break;
        }
        case CtrlType::CheckBox:
            control = new QCheckBox(parent);
            break;
        case CtrlType::Radio: {
            // The list: columns, then the members' ids.
            const int columns = list.at(0);
            // The search skips element 0, so a column count that happens to equal the id is not
            // taken for a member. An empty list never gets here, because at(0) has already thrown.
            const auto own = std::find(list.begin() + 1, list.end(), m_nCtrlID);
            if (columns < 1 || own == list.end())
                throw std::out_of_range("radio button outside its group");
            // The zero-based place in the group. With the list 2, 10, 11, 12, id 12 is at index 3
            // and so at position 2, which putCell below receives as row 1, column 0.
            const int position = static_cast<int>(own - list.begin()) - 1;
            const int members = static_cast<int>(list.size()) - 1;
            if (list.at(1) == m_nCtrlID) {
                // Members divided by columns, rounded up; the list's size is one more than the
                // members, hence the 2. Three members in two columns give (2 + 4 - 2) / 2 = 2
                // rows.
                const int rows = (columns + static_cast<int>(list.size()) - 2) / columns;
                control = new CZQPV_RadioMatrix(rows, columns, members, parent);
                holder = std::make_shared<CUIControlHolder>();
                holder->widget = control;
                sharedMatrix() = {holder, m_nCtrlID};
            } else {
                // A later member shares the first one's holder, so all the group's records point
                // to one matrix and it is neither made nor shown again.
                holder = sharedMatrix().first == list.at(1) ? sharedMatrix().holder.lock() : nullptr;
                if (!holder || !holder->widget)
                    throw std::out_of_range("radio button without its group's first member");
                control = holder->widget;
                addToParent = false;
            }
            static_cast<CZQPV_RadioMatrix*>(control)->putCell(position / columns, position % columns, m_nCtrlID);
            break;
        }
        case CtrlType::Disclosure:
            control = new CZQPV_DisclosureButton(parent);
            break;
        case CtrlType::AddRemove:
            // Both elements are required: a shorter list throws here and the record stays without
            // a control.
            control = new CZQPV_AddRemoveButtons(list.at(0), list.at(1), parent);
            break;
        case CtrlType::PopUp: {
            auto* popUp = new CZQPV_PopUpButton(parent);
            popUp->setEditable(false);
            popUp->setIconSize(QSize(16, 16));
            control = popUp;
            break;
        }
        case CtrlType::ComboBox: {
            auto* combo = new CZQPV_PopUpButton(parent);
            combo->setEditable(true);
            // Pressing Enter on typed text adds no entry, so the entries stay those that
            // UpdateString made from the list.
            combo->setInsertPolicy(QComboBox::NoInsert);
            if (combo->completer())
                combo->completer()->setCompletionMode(QCompleter::InlineCompletion);
            control = combo;
            break;
        }
        case CtrlType::PathField:
            control = new CZQPV_PathField(parent);
            break;
        case CtrlType::NumberField:
        case CtrlType::TextField1:
        case CtrlType::TextField2:
        case CtrlType::TextField3:
            control = new QLineEdit(parent);
            break;
        case CtrlType::Stepper:
            // Missing elements count as 0, so a short list still makes a stepper.
            control = new CZQPV_Stepper(list.size() > 0 ? list[0] : 0, list.size() > 1 ? list[1] : 0, parent);
            break;
        case CtrlType::Slider: {
            if (list.size() < 2)
                throw std::out_of_range("slider without its minimum and maximum");
            auto* slider = new QSlider(Qt::Horizontal, parent);
            // Seven positions, 0 to 6, whatever numbers the list holds; UpdateValue converts the
            // value to one of them with SliderStep.
            slider->setRange(0, 6);
            slider->setTickPosition(QSlider::TicksBelow);
            slider->setTickInterval(1);
            slider->setSingleStep(1);
            slider->setPageStep(1);
            control = slider;
            break;
        }
        case CtrlType::Thumbnails: {
            m_vecItems.push_back(0);
            m_vecItems.push_back(0);
            m_vecItems.push_back(3);   // thumbnails across
            auto* strip = new CZQPV_CustomListView(parent);
            strip->setTag(m_nCtrlID);
            strip->setCanDragDrop(true);
            strip->setHasString(true);
            control = strip;
            break;
        }
        case CtrlType::Table: {
            auto* table = new CZQPV_CustomTableView(parent);
            table->setTag(m_nCtrlID);
            control = table;
            break;
        }
        case CtrlType::Progress: {
            auto* progress = new QProgressBar(parent);
            progress->setTextVisible(false);
            // The value is read only here to choose the range, since UpdateValue has no case for a
            // progress bar. Changing m_nValue later does not switch it between measured and busy.
            if (m_nValue == 1)
                progress->setRange(0, 10000);
            else
                progress->setRange(0, 0);   // busy
            progress->setValue(0);
            control = progress;
            break;
        }
        case CtrlType::Tree: {
            auto* tree = new CZQPV_CustomTreeView(parent);
            tree->setTag(m_nCtrlID);
            control = tree;
            break;
        }
        default:
            // m_pCtrl stays null and no update flag is raised.
            return;   // a layout marker or a space: no control
        }
    } catch (const std::out_of_range&) {
        // A table can describe a control its list cannot make: the record stays without one.
        qWarning("control %d of type %d: its list of %d elements makes no control", m_nCtrlID, m_nCtrlType,
                 static_cast<int>(list.size()));
        // Since m_pCtrl is still null, a later CreateItem call will try again with whatever the
        // list holds then.
        delete control;
        return;
    }
    if (!holder) {
        holder = std::make_shared<CUIControlHolder>();
        holder->widget = control;
    }
    // The control id is the control's tag (a radio member's is its button's id in the group).
    if (m_nCtrlType != CtrlType::Stepper && m_nCtrlType != CtrlType::Radio)
        control->setProperty("ctrlID", m_nCtrlID);
    // The holder and the flags come first because both update calls look the control up and return
    // early when their flag is not set. UpdateString precedes UpdateValue because a pop-up's
    // entries must exist before one can be selected.
    m_pCtrl = holder;
    m_nUpdateInfo |= UpdateFlag::All;
    UpdateString();
    UpdateValue();
    // A child added to a parent that is already visible stays hidden until it is shown. The radio
    // matrix is shown once, by its first member.
    if (addToParent)
        control->show();
}
