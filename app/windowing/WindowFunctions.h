// Whether windows can be shown, enabling a whole window, and turning an image by quarter turns.
#pragma once

#include <QImage>

class QWidget;

// Whether a user can see the program's windows: a widget application on a platform with a screen
// (Qt's offscreen and minimal platforms have none).
bool HasDisplay();

// Enables or disables every control inside the window, depth first; a disabled window refuses its
// close box. The window's flags stay, so it keeps its place and its stacking. Enabling also makes
// it the active window.
void EnableWindow(QWidget* window, char enable);
// The recursive part: the widget and everything inside it.
void EnableWindowSub(QWidget* view, char enable);
// Replaces `*image` by the image turned clockwise by `quarterTurns` x 90 degrees (0 to 3); any other
// count gives an empty (transparent) image of the turned size.
void RotateImage(QImage* image, int quarterTurns);
