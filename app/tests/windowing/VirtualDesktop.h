// A desktop of the tests' own: a virtual display (Xvfb, on a display number it picks itself) with
// a window manager (openbox), and what the window manager says of its windows (read with xprop).
// The tests that need a window manager run on it; without the programs they are skipped with the
// reason.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class VirtualDesktop {
public:
    // Starts the display of `width` x `height` (none for an empty size) and its window manager;
    // ok() tells whether both run.
    VirtualDesktop(int width, int height);
    ~VirtualDesktop();
    VirtualDesktop(const VirtualDesktop&) = delete;
    VirtualDesktop& operator=(const VirtualDesktop&) = delete;

    bool ok() const { return m_display.has_value(); }
    // Why there is no desktop (a program missing, or one that did not start).
    QString why() const { return m_why; }
    // ":<n>".
    QString display() const { return m_display ? QStringLiteral(":%1").arg(*m_display) : QString(); }

    // The window manager's managed windows, bottom to top.
    QList<quint64> stacking() const;
    // The window the window manager made active (0 for none).
    quint64 activeWindow() const;
    // The process that owns a managed window (its _NET_WM_PID), 0 when it does not say.
    qint64 processOf(quint64 window) const;

private:
    QByteArray rootProperty(const char* name) const;
    QByteArray property(quint64 window, const char* name) const;

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_manager;
    std::optional<int> m_display;
    QString m_why;
};

// The one desktop of the test program (made by its main before the application object).
VirtualDesktop& desktop();
void setDesktop(VirtualDesktop* desktop);
