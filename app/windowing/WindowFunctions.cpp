// Window enabling and image turning.
#include "windowing/WindowFunctions.h"

#include <QApplication>
#include <QEvent>
#include <QTransform>
#include <QWidget>

bool HasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && platform != QLatin1String("offscreen") &&
           platform != QLatin1String("minimal");
}

namespace {

// While its window is disabled, refuses the close box: the window manager's close request reaches
// the window as a spontaneous event, the program's own closing does not and still goes through.
class CloseBoxGuard final : public QObject {
public:
    static constexpr char kName[] = "ostrelCloseBoxGuard";
    explicit CloseBoxGuard(QWidget* window) : QObject(window)
    {
        setObjectName(QLatin1String(kName));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Close && event->spontaneous()) {
            event->ignore();
            return true;
        }
        return false;
    }
};

void refuseCloseBox(QWidget* window, bool refuse)
{
    auto* guard = window->findChild<CloseBoxGuard*>(QLatin1String(CloseBoxGuard::kName), Qt::FindDirectChildrenOnly);
    if (refuse && !guard)
        new CloseBoxGuard(window);
    else if (!refuse)
        delete guard;   // a deleted filter is taken off its window
}

}  // namespace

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
    // The title-bar buttons are left as they are: changing a shown window's flags makes a new
    // native window, which the window manager places and stacks anew (the window creeps and
    // comes to the front). A disabled window refuses its close box instead.
    refuseCloseBox(window, !enable);
    EnableWindowSub(window, enable);
    if (enable)
        window->activateWindow();
}

void RotateImage(QImage* image, int quarterTurns)
{
    if (!image)
        return;
    const QSize turned = (quarterTurns == 1 || quarterTurns == 3) ? image->size().transposed() : image->size();
    if (quarterTurns < 0 || quarterTurns > 3) {
        QImage empty(turned, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        *image = empty;
        return;
    }
    *image = image->transformed(QTransform().rotate(90.0 * quarterTurns));
}
