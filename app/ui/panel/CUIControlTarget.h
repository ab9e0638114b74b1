// The receiver of a panel's control signals: the hosting window. Its defaults hand each signal to
// the panel as every host does (clicks, choices and the end of edits, then the host's rebuild and
// refresh); a host overrides the ids its own windows treat (OK, Cancel, ...) and calls the default
// for the others.
#pragma once

#include "ui/views/CZQPV_CustomTableView.h"

#include <QString>

class CUIHost;
class CUIItems;

class CUIControlTarget : public CZQPV_CustomTableDelegate {
public:
    ~CUIControlTarget() override;

    // The panel whose controls report here, and the window that hosts it.
    virtual CUIItems& ControlPanel() = 0;
    virtual CUIHost& ControlHost() = 0;

    // A button, check box, radio button or disclosure (the radio's own id, an add-and-remove
    // control's segment tag).
    virtual void OnClicked(int tag);
    // A pop-up's chosen entry (its tag); the host rebuilds when the panel asks, then refreshes.
    virtual void OnSelendOK(int tag, int value);
    // An entry chosen in a combo box's list: the list element at that position, from 1 up.
    virtual void comboBoxSelectionDidChange(int tag, int index);
    // The slider's value (already its settings value).
    virtual void OnSlider(int tag, int value);
    // The end of editing a text field or combo box.
    virtual void controlTextDidEndEditing(int tag, const QString& text);
    // A text field or combo box's text changed while typed; returns the text to show.
    virtual QString controlTextDidChange(int tag, bool comboBox, const QString& text);
    // A file dropped on a list (the application-list dialogs take it).
    int AddItemToListCtrl(const QString&, bool) override { return -1; }
};
