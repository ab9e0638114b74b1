// Placing windows with their frames inside the screen, and title widths.
#include "windowing/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Decorations assumed before any window is framed: a title bar and thin borders, as most window
// managers draw them (too much is harmless, the window is only a little smaller).
constexpr QMargins kEstimatedFrame(4, 32, 4, 8);
// What a title bar holds beside its text: the window's icon, up to four buttons and the padding.
constexpr int kTitleBarButtons = 120;

// Puts the frame's top-left corner at `at`. Qt places a window by its frame, except a native
// window that exists already and has no decorations yet: that one takes the position as its
// client's, so the decorations expected (`margins`) are added.
void moveFrameTo(QWidget* window, QPoint at, const QMargins& margins)
{
    const QWindow* native = window->windowHandle();
    if (native && !window->isVisible() && native->frameMargins().isNull())
        at += QPoint(margins.left(), margins.top());
    window->move(at);
}

bool framed(const QWidget* w)
{
    return w && w->isWindow() && w->isVisible() && w->frameGeometry() != w->geometry();
}

QMargins marginsOf(const QWidget* w)
{
    const QRect f = w->frameGeometry();
    const QRect g = w->geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// Refits the frame once the window manager has given it decorations (it tells with a move).
class FrameKeeper final : public QObject {
public:
    explicit FrameKeeper(QWidget* window) : QObject(window), m_window(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || (event->type() != QEvent::Move && event->type() != QEvent::Resize))
            return false;
        if (!framed(m_window))
            return false;
        const QRect area = AvailableArea(m_window);
        const QRect frame = m_window->frameGeometry();
        if (!area.contains(frame)) {
            const QMargins margins = marginsOf(m_window);
            const QSize client = ClientSizeWithin(m_window->size(), area, margins);
            m_window->setMinimumSize(m_window->minimumSize().boundedTo(client));
            m_window->resize(client);
            moveFrameTo(m_window, FramePositionWithin(client.grownBy(margins), frame, area), margins);
        }
        deleteLater();
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

}  // namespace

QMargins FrameMargins(const QWidget* window, const QWidget* like)
{
    if (framed(window))
        return marginsOf(window);
    if (framed(like))
        return marginsOf(like->window());
    return kEstimatedFrame;
}

QRect AvailableArea(const QWidget* window)
{
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize ClientSizeWithin(QSize wanted, const QRect& area, const QMargins& frame)
{
    if (area.isEmpty())
        return wanted;
    const QSize room = area.size().shrunkBy(frame);
    return wanted.boundedTo(room.expandedTo(QSize(1, 1)));
}

QPoint FramePositionWithin(QSize frame, const QRect& over, const QRect& area)
{
    const QRect centre = over.isEmpty() ? area : over;
    QPoint at = centre.topLeft() + QPoint((centre.width() - frame.width()) / 2, (centre.height() - frame.height()) / 2);
    if (area.isEmpty())
        return at;
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - frame.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - frame.height())));
    return at;
}

void PlaceOver(QWidget* window, const QWidget* over)
{
    const QWidget* owner = over ? over->window() : nullptr;
    const QMargins margins = FrameMargins(window, owner);
    const QRect area = AvailableArea(owner ? owner : window);
    const QRect centre = owner ? owner->frameGeometry() : QRect();
    moveFrameTo(window, FramePositionWithin(window->size().grownBy(margins), centre, area), margins);
}

void KeepFrameInside(QWidget* window)
{
    if (window)
        new FrameKeeper(window);
}

int TitleWidth(const QString& title)
{
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarButtons;
}

void WidenForTitle(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const QMargins margins = grid->contentsMargins();
    const int width = TitleWidth(box.windowTitle()) - margins.left() - margins.right();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}
