// A control record's update passes: its enable state, its caption or entries (measured for the
// layout) and its value, shown in its control.
#include "base/AppBundle.h"
#include "base/AppCodes.h"
#include "base/CustomSize.h"
#include "base/ResourceImages.h"
#include "base/Strings.h"
#include "base/Units.h"
#include "bindings/UIControllInterface.h"
#include "desktop/PathDescription.h"
#include "ui/panel/CUIItemCore.h"
#include "ui/views/ControlMetrics.h"
#include "ui/widgets/ControlWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace {

constexpr int kCopyrightYear = 2015;
// The limit between the two readings of a number field's value: 999 is shown as digits, while 1000
// is taken as a string id and its text is shown.
constexpr int kLargestPlainNumber = 999;

QString unitName(int rbnid, int32_t unit)
{
    if (unit == CM_UNIT_INCH)
        return ReadStringData(rbnid, AppString::UnitInch);
    if (unit == CM_UNIT_MM)
        return ReadStringData(rbnid, AppString::UnitMillimetre);
    return QStringLiteral("");
}

int32_t displayUnit(int rbnid)
{
    // Read afresh at each call, so texts follow the current setting, but only when the pass that
    // builds them runs again.
    return m_UIControll.GetValue(rbnid, UIID::DisplayUnit);
}

}  // namespace

// The widget that stands for this record alone. Radio members share one matrix, so enabling or
// hiding the matrix itself would affect the whole group; callers get the member's own cell
// instead, and test it for null.
QWidget* CUIItemCore::target() const
{
    QWidget* control = CtrlInstance();
    if (m_nCtrlType == CtrlType::Radio)
        if (auto* matrix = qobject_cast<CZQPV_RadioMatrix*>(control))
            return matrix->cellWithTag(m_nCtrlID);
    return control;
}

void CUIItemCore::showChecked(bool on)
{
    QWidget* control = CtrlInstance();
    switch (m_nCtrlType) {
    case CtrlType::CheckBox:
        if (auto* box = qobject_cast<QAbstractButton*>(control))
            box->setChecked(on);
        break;
    case CtrlType::Disclosure:
        if (auto* disclosure = qobject_cast<CZQPV_DisclosureButton*>(control))
            disclosure->setOpen(on);
        break;
    case CtrlType::Radio:
        if (auto* matrix = qobject_cast<CZQPV_RadioMatrix*>(control)) {
            if (on) {
                matrix->selectCellWithTag(m_nCtrlID);
            } else if (QRadioButton* cell = matrix->cellWithTag(m_nCtrlID)) {
                // An exclusive button group refuses to uncheck its checked button, so exclusivity
                // is lifted for the moment of the change and then restored.
                matrix->group()->setExclusive(false);
                cell->setChecked(false);
                matrix->group()->setExclusive(true);
            }
        }
        break;
    default:
        break;
    }
}

void CUIItemCore::UpdateEnable()
{
    // The flag is dropped even when there is no control. Nothing is lost by that, because
    // CreateItem raises UpdateFlag::All once it has made one.
    if (!CtrlInstance() || !(m_nUpdateInfo & UpdateFlag::Enable)) {
        m_nUpdateInfo &= ~UpdateFlag::Enable;
        return;
    }
    m_nUpdateInfo &= ~UpdateFlag::Enable;
    switch (m_nCtrlType) {
    // These types use up the flag but keep their enable state, whatever m_nEnable says.
    case CtrlType::Line: case CtrlType::GroupBox: case CtrlType::GroupBoxEnd: case CtrlType::Table:
    case CtrlType::Progress: case CtrlType::VerticalLine:
        return;
    default:
        break;
    }
    if (QWidget* w = target())
        w->setEnabled(m_nEnable == CM_ENABLED);
}

// Applies visibility without moving anything. It uses up the same Layout flag as SetItemPosition,
// so a SetItemPosition call after it does nothing until the flag is raised again. Without a
// control the flag is left as it is.
void CUIItemCore::UpdateVisible()
{
    if (!CtrlInstance() || !(m_nUpdateInfo & UpdateFlag::Layout))
        return;
    m_nUpdateInfo &= ~UpdateFlag::Layout;
    if (QWidget* w = target())
        w->setHidden(m_nVisible != CM_SHOWN);
}

QString CUIItemCore::labelText() const
{
    const QString caption = ReadStringData(m_nRBNID, m_nStringID);
    switch (m_nCtrlID) {
    case AppControl::CopyrightLabel: {
        QString version = AppBundle::version();
        // Drops the last part of the version: "2.5.1" becomes "2.5". With no dot lastIndexOf gives
        // -1, which left() would treat as the whole string; the max turns it into 0 and so an
        // empty text.
        version = version.left(std::max<qsizetype>(version.lastIndexOf(QLatin1Char('.')), 0));
        return FormatString(caption, {QString::number(kCopyrightYear), version});
    }
    case AppControl::SizeUnitLabel:
    case AppControl::SizeUnitLabelLetter: {
        const int32_t unit = displayUnit(m_nRBNID);
        // The range of the field: one inch to the longest A4 side or the Letter width.
        const int32_t longest = m_nCtrlID == AppControl::SizeUnitLabel ? CustomSize::kHeightMax : CustomSize::kWidthMax;
        return FormatString(ReadStringData(m_nRBNID, AppString::SizeUnitFormat),
                            {unitName(m_nRBNID, unit), LengthToString(CustomSize::kLengthMin, unit), LengthToString(longest, unit)});
    }
    case AppControl::PageNumberLabel:
        // The page number is part of the caption, so a new m_nValue appears only with the Caption
        // flag: UpdateValue has no case for labels.
        return FormatString(caption, {LengthToString(m_nValue, CM_UNIT_NUMBER)});
    default:
        return m_nStringID > 0 ? caption : QStringLiteral("");
    }
}

// Writes the caption or the entries into the control and leaves the measured size in m_nTextWidth
// and m_nTextHeight for the layout. The height is -1 unless this very call measured a wrapping
// label with an empty list.
void CUIItemCore::UpdateString()
{
    m_nTextHeight = -1;
    QWidget* control = CtrlInstance();
    if (!control || !(m_nUpdateInfo & UpdateFlag::Caption)) {
        m_nUpdateInfo &= ~UpdateFlag::Caption;
        return;
    }
    m_nUpdateInfo &= ~UpdateFlag::Caption;
    double w = 0;
    switch (m_nCtrlType) {
    case CtrlType::FunctionButton:
    case CtrlType::PushButton:
    case CtrlType::CheckBox: {
        const QString title = ReadStringData(m_nRBNID, m_nStringID);
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->setText(title);
        // The width is the text plus room for the button's own parts. A text 50 wide gives 74 for
        // a function button, 78 for a push button (80 right to left) and 60 for a check box.
        w = ControlMetrics::TextWidth(control, title);
        if (m_nCtrlType == CtrlType::FunctionButton)
            w += 24;
        else if (m_nCtrlType == CtrlType::PushButton)
            w += 28 + (QApplication::layoutDirection() == Qt::RightToLeft ? 2 : 0);
        else
            w += 10;
        break;
    }
    case CtrlType::Label:
    case CtrlType::WrappedLabel:
    case CtrlType::RightLabel:
    case CtrlType::WrappingLabel: {
        const QString text = labelText();
        if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(text);
        if (!text.isEmpty()) {
            const QSize s = ControlMetrics::TextSize(control, text);
            if ((m_nCtrlType == CtrlType::WrappedLabel || m_nCtrlType == CtrlType::WrappingLabel) && m_vecItems.empty())
                m_nTextHeight = (s.width() / 190 + 1) * s.height();
            // Only the labels that don't wrap report a width; for the wrapping ones it stays 0.
            if (m_nCtrlType == CtrlType::Label || m_nCtrlType == CtrlType::RightLabel)
                w = s.width() + 6;
        }
        break;
    }
    case CtrlType::GroupBox: {
        const QString title = ReadStringData(m_nRBNID, m_nStringID);
        if (auto* box = qobject_cast<QGroupBox*>(control))
            box->setTitle(title);
        w = ControlMetrics::TextWidth(control, title);
        break;
    }
    case CtrlType::GroupCaption:
        if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(ReadStringData(m_nRBNID, m_nStringID));
        break;
    case CtrlType::Radio:
        // Text and width belong to this member's cell, not to the shared matrix.
        if (QWidget* cell = target()) {
            const QString title = ReadStringData(m_nRBNID, m_nStringID);
            static_cast<QAbstractButton*>(cell)->setText(title);
            w = ControlMetrics::TextWidth(cell, title) + 36;
        }
        break;
    case CtrlType::PopUp:
        updatePopUpEntries();
        break;
    case CtrlType::ComboBox:
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // Clearing and refilling would otherwise signal changes that the user did not make.
            // Clearing also wipes the edit line, so the typed text is saved before it and put back
            // after the entries are in.
            const QSignalBlocker block(combo);
            const QString typed = combo->currentText();
            combo->clear();
            for (int id : m_vecItems) {
                QString text = ReadStringData(m_nRBNID, id);
                if (text.isEmpty())
                    continue;
                combo->addItem(text.replace(QLatin1Char(':'), QLatin1Char('/')));
            }
            combo->setEditText(typed);
        }
        break;
    default:
        break;
    }
    // The fraction is cut off, not rounded: 78.9 becomes 78. Types that measure nothing, pop-ups
    // and combo boxes among them, store 0.
    m_nTextWidth = static_cast<int>(std::trunc(w));
}

// Rebuilds the pop-up from the ids in m_vecItems, in list order. The old selection is lost with
// the old entries, so UpdateValue has to run afterwards, with its flag set, to select m_nValue
// again.
void CUIItemCore::updatePopUpEntries()
{
    auto* popUp = qobject_cast<QComboBox*>(CtrlInstance());
    if (!popUp)
        return;
    const QSignalBlocker block(popUp);
    // This comes before the check for the host's pop-ups, so a caption pass empties those two as
    // well and the host must fill them after it.
    popUp->clear();
    // The host fills these two itself.
    if (m_nCtrlID == AppControl::HostFilledPopUp || m_nCtrlID == AppControl::HostFilledPopUpMain)
        return;
    for (int id : m_vecItems) {
        const QString text = ReadStringData(m_nRBNID, id);
        QString title;
        QIcon icon;
        if (id == CM_SCALE_CUSTOM) {
            // A value never set (-1) shows as the one its dialog opens with.
            const int32_t scale = CustomSize::ScaleToOpen(m_UIControll.GetValue(m_nRBNID, UIID::CustomScale));
            title = FormatString(text, {LengthToString(scale, CM_UNIT_NUMBER)});
        } else if (id == CM_PAPER_CUSTOM) {
            const int32_t unit = displayUnit(m_nRBNID);
            const CustomSize::Size size = CustomSize::SizeToOpen(
                {m_UIControll.GetValue(m_nRBNID, UIID::CustomWidth), m_UIControll.GetValue(m_nRBNID, UIID::CustomHeight)},
                m_nValue);
            title = FormatString(text, {LengthToString(size.width, unit), LengthToString(size.height, unit),
                                        unitName(m_nRBNID, unit)});
        } else if (text == QLatin1String("@None")) {
            // "None" only as the first entry.
            if (popUp->count() == 0)
                GetPathDescription(text, title, &icon, m_nRBNID);
        } else if (id >= 0x10000) {
            // Ids from 0x10000 (65536) up name places: the call supplies both title and icon, and
            // a title left empty hides the entry.
            GetPathDescription(text, title, &icon, m_nRBNID);
        } else {
            title = text;
        }
        // The title is also empty for a string without text and for "@None" after the first entry.
        // With the value 70000 hidden, the value becomes 70001; if that id comes next and is
        // hidden too, it becomes 70002, which works because the loop meets the ids in order.
        if (title.isEmpty()) {
            // A hidden entry (an application that is gone) passes the choice to the next id.
            if (m_nCtrlID != AppControl::SaveFolder && m_nValue == id)
                m_nValue = id + 1;
            continue;
        }
        if (text == QLatin1String("@Evernote")) {
            const QImage image = ResourceImage(QStringLiteral("Evernote_16.png"));
            icon = image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
        }
        // The id travels as the entry's data. Skipped entries make an entry's index differ from
        // its place in the list, so UpdateValue searches by this data.
        popUp->addItem(icon, title, id);
        if (OpensDialog(id))
            popUp->setItemData(popUp->count() - 1, true, CZQPV_PopUpButton::OpensDialogRole);
    }
}

// Shows m_nValue in the control, in the way its type reads it: as a state, an entry's id, a string
// id or a number. Pop-ups and combo boxes need their entries first, so UpdateString has to come
// before it.
void CUIItemCore::UpdateValue()
{
    QWidget* control = CtrlInstance();
    if (!control || !(m_nUpdateInfo & UpdateFlag::Value)) {
        m_nUpdateInfo &= ~UpdateFlag::Value;
        return;
    }
    m_nUpdateInfo &= ~UpdateFlag::Value;
    switch (m_nCtrlType) {
    case CtrlType::Image:
    case CtrlType::CentredImage:
    case CtrlType::RightImage: {
        const QImage image = ResourceImageOfString(m_nRBNID, m_nValue);
        // When no image is found, the view keeps the one it has.
        if (!image.isNull())
            static_cast<CZQPV_ImageView*>(control)->setImage(image);
        break;
    }
    case CtrlType::CheckBox:
        showChecked(m_nValue != CM_OFF);
        break;
    case CtrlType::Radio:
        // Only the chosen member acts. Selecting it unchecks the others through the exclusive
        // group, so members that are off need no step of their own.
        if (m_nValue == CM_RADIO_ON)
            showChecked(true);
        break;
    case CtrlType::Disclosure:
        showChecked(m_nValue == CM_DISCLOSURE_OPEN);
        break;
    case CtrlType::PopUp: {
        auto* popUp = qobject_cast<QComboBox*>(control);
        if (!popUp)
            break;
        const QSignalBlocker block(popUp);
        const int index = popUp->findData(m_nValue);
        if (index >= 0) {
            popUp->setCurrentIndex(index);
        } else if (popUp->count() > 0) {
            // The value names no entry (an application that was removed): the first one is chosen.
            popUp->setCurrentIndex(0);
            // The record takes over the id of the entry now shown. The pop-up's signals are
            // blocked here, so SetUIAction is what passes the new value on. An empty pop-up skips
            // this and keeps its value.
            m_nValue = popUp->itemData(0).toInt();
            m_UIControll.SetUIAction(m_nRBNID, 1, m_nCtrlID, m_nValue);
        }
        break;
    }
    case CtrlType::ComboBox: {
        auto* combo = qobject_cast<QComboBox*>(control);
        if (!combo)
            break;
        const QSignalBlocker block(combo);
        // A value that is not in the list leaves the combo box alone, so a text the user typed
        // stays.
        const auto it = std::find(m_vecItems.begin(), m_vecItems.end(), m_nValue);
        const int position = static_cast<int>(it - m_vecItems.begin());
        if (it != m_vecItems.end() && position < combo->count())
            combo->setCurrentIndex(position);
        break;
    }
    case CtrlType::PathField:
        // The value is a string id here, and that string's text is the path.
        static_cast<CZQPV_PathField*>(control)->setPath(ReadStringData(m_nRBNID, m_nValue));
        break;
    case CtrlType::NumberField: {
        QString text;
        // The custom width and height are written in the current display unit and the custom scale
        // as a plain number; other fields follow the limit of kLargestPlainNumber.
        if (m_nCtrlID == AppControl::CustomHeight || m_nCtrlID == AppControl::CustomWidth)
            text = LengthToString(m_nValue, displayUnit(m_nRBNID));
        else if (m_nCtrlID == AppControl::CustomScale)
            text = LengthToString(m_nValue, CM_UNIT_NUMBER);
        else if (m_nValue <= kLargestPlainNumber)
            text = QString::number(m_nValue);
        else
            text = ReadStringData(m_nRBNID, m_nValue);
        if (auto* field = qobject_cast<QLineEdit*>(control))
            field->setText(text);
        break;
    }
    case CtrlType::Slider:
        if (auto* slider = qobject_cast<QSlider*>(control)) {
            // Setting the position from the record must not come back as a move by the user.
            const QSignalBlocker block(slider);
            slider->setValue(SliderStep(m_nValue));
        }
        break;
    default:
        break;
    }
}
