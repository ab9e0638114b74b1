// The application's windows.
#include "windowing/AppWindows.h"

#include <QApplication>
#include <QWidget>

// Filters Qt's top-level widgets by visibility and window type; minimized windows still count as
// visible.
QList<QWidget*> ApplicationWindows()
{
    QList<QWidget*> windows;
    // Without a widget application there are no widgets to ask for, so the list is empty.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet))
            windows << w;
    }
    return windows;
}

bool ApplicationHasWindow()
{
    return !ApplicationWindows().isEmpty();
}

void BringWindowsForward()
{
    const QList<QWidget*> windows = ApplicationWindows();
    for (QWidget* w : windows) {
        if (w->isMinimized())
            w->showNormal();
        w->raise();
    }
    // Chosen after the loop, which leaves its last window on top. With the application in the
    // background there may be no active window, hence the fallback to the list.
    QWidget* front = QApplication::activeModalWidget();
    if (!front)
        front = QApplication::activeWindow();
    if (!front && !windows.isEmpty())
        front = windows.last();
    if (front) {
        front->raise();
        front->activateWindow();
    }
}
