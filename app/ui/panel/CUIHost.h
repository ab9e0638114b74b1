// The window that hosts a panel, as the control model sees it: its kind, its rebuild and refresh,
// sizing itself to the panel, and its default button. The dialog host window, the preferences
// window and the stitch window implement it; the model finds it as the top-level window of the
// panel's controls.
#pragma once

class QWidget;

class CUIHost {
public:
    enum class Kind { Other, DialogHost, Preferences, Stitch };

    virtual ~CUIHost();
    virtual Kind HostKind() const = 0;
    // Rebuilds the panel's rows (UpdateUI(1) of its CUIItems, with the host's fixed rows) and sizes
    // the window to it.
    virtual void UpdateUILayout() = 0;
    // The host's own refresh after a settings change.
    virtual void UpdateUI() = 0;
    // Frames the window to the panel's size (plus its title bar), keeping its top edge.
    virtual void ResizeToPanel() = 0;
    // Leaves the window without a default button while a dialog opens over it, and gives it back.
    virtual void resetDefaultButton() {}
    virtual void setDefaultButton() {}
};

// The host of a widget: its top-level window, when that is one.
CUIHost* HostOf(QWidget* widget);
