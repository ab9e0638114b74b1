// The application's own windows, as the quit decision and the start routine see them.
#pragma once

#include <QList>

class QWidget;

// The shown top-level windows (dialogs included; menus, tool tips and the like are not windows).
QList<QWidget*> ApplicationWindows();
bool ApplicationHasWindow();
// Un-minimizes the application's windows and raises them all, the one that takes the input (a
// modal one, else the active one, else the last shown) on top and active.
void BringWindowsForward();

// A window that takes part in the quit decision (the dialog host and the stitch window).
class ShouldCloseWindowInterface {
public:
    virtual ~ShouldCloseWindowInterface() = default;
    // false keeps the application running (the window has work the user would lose).
    virtual bool ShouldCloseWindow() = 0;
};
