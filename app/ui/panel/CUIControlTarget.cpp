// The hosts' shared handling of a panel's signals.
#include "ui/panel/CUIControlTarget.h"

#include "base/AppCodes.h"
#include "ui/panel/CUIHost.h"
#include "ui/panel/CUIItems.h"

CUIControlTarget::~CUIControlTarget() = default;

void CUIControlTarget::OnClicked(int tag)
{
    ControlPanel().OnClicked(tag);
}

// The panel takes the choice first, since only then can it tell whether rows must appear or go. A
// rebuild runs before the refresh, so that UpdateUI works on the final rows.
void CUIControlTarget::OnSelendOK(int tag, int value)
{
    CUIItems& panel = ControlPanel();
    panel.OnSelendOK(tag, value);
    CUIHost& host = ControlHost();
    if (panel.IsRequireUpdateLayout())
        host.UpdateUILayout();
    host.UpdateUI();
}

// The position is checked against the record's own list; an unknown tag, an index outside it or an
// element below 1 ends here. With the list {0, 501}, index 0 does nothing and index 1 passes on
// 501.
void CUIControlTarget::comboBoxSelectionDidChange(int tag, int index)
{
    CUIItems& panel = ControlPanel();
    const auto item = panel.GetCtrl(tag);
    if (item == panel.GetItem().end() || index < 0 || index >= static_cast<int>(item->Items().size()))
        return;
    const int value = item->Items()[static_cast<size_t>(index)];
    if (value < 1)
        return;
    panel.OnSelendOK(tag, value);
    ControlHost().UpdateUI();
}

void CUIControlTarget::OnSlider(int tag, int value)
{
    // The end-of-edit path takes text, so 42 travels as "42".
    ControlPanel().OnKillFocus(tag, QString::number(value));
}

void CUIControlTarget::controlTextDidEndEditing(int tag, const QString& text)
{
    if (tag == AppControl::FilePrefix) {
        // A file name holds no ":"; the field shows it as "/".
        QString prefix = text;
        prefix.replace(QLatin1Char('/'), QLatin1Char(':'));
        ControlPanel().OnKillFocus(tag, prefix);
        ControlHost().UpdateUI();
        return;
    }
    ControlPanel().OnKillFocus(tag, text);
}

QString CUIControlTarget::controlTextDidChange(int tag, bool comboBox, const QString& text)
{
    // A colon typed into a combo box is shown as a dash: "10:30" comes back as "10-30".
    QString shown = text;
    if (comboBox)
        shown.replace(QLatin1Char(':'), QLatin1Char('-'));
    if (tag == AppControl::FilePrefix)
        ControlHost().UpdateUI();
    return shown;
}
