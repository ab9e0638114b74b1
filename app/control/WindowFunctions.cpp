// Window enabling and image turning.
#include "WindowFunctions.h"

#include <QTransform>
#include <QVariant>
#include <QWidget>

namespace {

// The title-bar buttons a window had when it was disabled, to give back when it is enabled.
constexpr char kDisabledButtons[] = "ostrelDisabledTitleButtons";

constexpr Qt::WindowFlags kTitleButtons =
    Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;

}  // namespace

// Works depth first through direct children and gives each one an explicit state, so enabling also
// enables widgets that were disabled individually before. Child windows are skipped together with
// everything below them; the view itself is not changed.
void EnableWindowSub(QWidget* view, char enable)
{
    if (!view)
        return;
    for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        EnableWindowSub(child, enable);
        child->setEnabled(enable != 0);
    }
}

void EnableWindow(QWidget* window, char enable)
{
    if (!window)
        return;
    // Read before the flags change, because setWindowFlags hides a shown window and the earlier
    // state would be lost.
    const bool visible = window->isVisible();
    if (!enable) {
        const Qt::WindowFlags had = window->windowFlags() & kTitleButtons;
        // A valid property marks buttons already saved, so a repeated disable cannot overwrite the
        // first saved set.
        if (had && !window->property(kDisabledButtons).isValid()) {
            window->setProperty(kDisabledButtons, static_cast<int>(had));
            window->setWindowFlags(window->windowFlags() & ~had);
        }
    } else if (window->property(kDisabledButtons).isValid()) {
        const Qt::WindowFlags had(window->property(kDisabledButtons).toInt());
        // Setting an invalid QVariant removes the dynamic property, so the next disable can save
        // the buttons afresh.
        window->setProperty(kDisabledButtons, QVariant());
        window->setWindowFlags(window->windowFlags() | had);
    }
    // Changing a shown window's flags hides it; show it again as it was.
    if (visible && !window->isVisible())
        window->show();
    EnableWindowSub(window, enable);
    if (enable)
        window->activateWindow();
}

// Turns clockwise in steps of 90 degrees and replaces the image in place: with 1 or 3, a 200x100
// image becomes 100x200.
void RotateImage(QImage* image, int quarterTurns)
{
    if (!image)
        return;
    const QSize turned = (quarterTurns == 1 || quarterTurns == 3) ? image->size().transposed() : image->size();
    // Other counts do not wrap round: 4 or -1 gives a fully transparent image of the unchanged
    // size.
    if (quarterTurns < 0 || quarterTurns > 3) {
        QImage empty(turned, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        *image = empty;
        return;
    }
    *image = image->transformed(QTransform().rotate(90.0 * quarterTurns));
}
