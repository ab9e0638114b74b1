// Where the application's windows go on the desktop: over the window they belong to, with their
// whole frame (title bar included) inside the screen's available area, and at least as wide as the
// window manager needs for their title.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

class QMessageBox;
class QWidget;

// The window manager's decorations around `window`; before it is framed, those of `like` (a
// framed window of the same application), else an estimate.
QMargins FrameMargins(const QWidget* window, const QWidget* like = nullptr);
// The available area of the screen `window` is on (the primary screen without one).
QRect AvailableArea(const QWidget* window);

// The largest client size up to `wanted` whose frame fits into `area`.
QSize ClientSizeWithin(QSize wanted, const QRect& area, const QMargins& frame);
// Where a frame of `frame` size goes: centred over `over` (the area's centre when it is empty),
// then moved inside `area` (its top-left corner kept in it when the frame is larger).
QPoint FramePositionWithin(QSize frame, const QRect& over, const QRect& area);

// Centres `window` over `over` (null: on the screen), its frame inside the available area.
void PlaceOver(QWidget* window, const QWidget* over);
// Once the window manager has framed the shown `window`, shrinks and moves it so that its frame
// lies inside the available area (the guess of its decorations may have been short).
void KeepFrameInside(QWidget* window);

// The width a window needs for `title` in the window manager's title bar, with its buttons.
int TitleWidth(const QString& title);
// Makes a message box at least as wide as its title needs (a message box sizes itself to its
// text and ignores a minimum width: the width goes into its layout).
void WidenForTitle(QMessageBox& box);
