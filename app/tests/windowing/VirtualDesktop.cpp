// The tests' own virtual display with its window manager.
#include "tests/windowing/VirtualDesktop.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Bounds that only catch a hang: the suite runs on busy machines.
constexpr int kStartMs = 120000;
// How long one probe window may wait to be managed before a new one is mapped.
constexpr int kProbeMs = 5000;

VirtualDesktop* g_desktop = nullptr;

// Reads the display number Xvfb writes to the pipe once it is ready ("-displayfd").
std::optional<int> readDisplayNumber(int fd, QProcess& server)
{
    QByteArray text;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kStartMs && server.state() != QProcess::NotRunning) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buffer[32];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, n);
            if (text.contains('\n'))
                break;
        }
    }
    bool number = false;
    const int display = text.trimmed().toInt(&number);
    return number ? std::optional<int>(display) : std::nullopt;
}

}  // namespace

VirtualDesktop::VirtualDesktop(int width, int height)
{
    if (width <= 0 || height <= 0) {
        m_why = QStringLiteral("no display asked for");
        return;
    }
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xvfb.isEmpty() || openbox.isEmpty() || xprop.isEmpty()) {
        m_why = QStringLiteral("Xvfb, openbox and xprop are needed (packages xvfb, openbox, x11-utils)");
        return;
    }
    if (!m_dir.isValid()) {
        m_why = QStringLiteral("no temporary folder");
        return;
    }
    int pipe[2];
    if (::pipe(pipe) != 0) {
        m_why = QStringLiteral("no pipe for the display number");
        return;
    }
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.path());
    m_server->setProcessEnvironment(env);
    // Xvfb picks a free display number itself and writes it to the pipe once it accepts clients.
    m_server->start(xvfb, {QStringLiteral("-displayfd"), QString::number(pipe[1]), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                           QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    ::close(pipe[1]);
    const std::optional<int> number = m_server->waitForStarted(kStartMs) ? readDisplayNumber(pipe[0], *m_server)
                                                                          : std::nullopt;
    ::close(pipe[0]);
    if (!number) {
        m_why = QStringLiteral("Xvfb did not start");
        return;
    }
    const QString display = QStringLiteral(":%1").arg(*number);

    m_manager = std::make_unique<QProcess>();
    env.insert(QStringLiteral("DISPLAY"), display);
    m_manager->setProcessEnvironment(env);
    m_manager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_manager->start(openbox, {QStringLiteral("--sm-disable")});
    m_display = number;
    // The window manager is there once it names its check window on the root window.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kStartMs && m_manager->state() != QProcess::NotRunning &&
           !rootProperty("_NET_SUPPORTING_WM_CHECK").contains("window id"))
        QThread::msleep(50);
    if (!rootProperty("_NET_SUPPORTING_WM_CHECK").contains("window id")) {
        m_display.reset();
        m_why = QStringLiteral("openbox did not start");
        return;
    }
    // openbox names its check window before it has read its configuration and entered its event
    // loop; a window mapped in between can stay unmanaged. It is ready once it manages a probe
    // window (xev's), and the tests start after the probe is gone again. A probe that was mapped
    // too early stays unmanaged for good, so a probe not managed within a few seconds is replaced
    // by a new one until the bound.
    bool managed = false;
    t.restart();
    while (!managed && t.elapsed() < kStartMs && m_manager->state() != QProcess::NotRunning) {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("xev"), {QStringLiteral("-display"), display, QStringLiteral("-event"),
                                            QStringLiteral("structure")});
        if (!probe.waitForStarted(kStartMs))
            break;
        QElapsedTimer attempt;
        attempt.start();
        while (attempt.elapsed() < kProbeMs && probe.state() != QProcess::NotRunning &&
               !(managed = !stacking().isEmpty()))
            QThread::msleep(50);
        probe.terminate();
        probe.waitForFinished(30000);
        QElapsedTimer gone;
        gone.start();
        while (gone.elapsed() < kStartMs && !stacking().isEmpty())
            QThread::msleep(50);
    }
    if (!managed) {
        m_display.reset();
        m_why = QStringLiteral("openbox manages no window (xev, of x11-utils, is needed to tell)");
    }
}

VirtualDesktop::~VirtualDesktop()
{
    for (QProcess* p : {m_manager.get(), m_server.get()}) {
        if (!p || p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(30000)) {
            p->kill();
            p->waitForFinished(30000);
        }
    }
}

QByteArray VirtualDesktop::rootProperty(const char* name) const
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-display"), QStringLiteral(":%1").arg(m_display.value_or(-1)),
                                          QStringLiteral("-root"), QString::fromLatin1(name)});
    xprop.waitForFinished(60000);
    return xprop.readAllStandardOutput();
}

QByteArray VirtualDesktop::property(quint64 window, const char* name) const
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-display"), display(), QStringLiteral("-id"),
                                          QStringLiteral("0x%1").arg(window, 0, 16), QString::fromLatin1(name)});
    xprop.waitForFinished(60000);
    return xprop.readAllStandardOutput();
}

QList<quint64> VirtualDesktop::stacking() const
{
    QList<quint64> windows;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    const QString text = QString::fromLatin1(rootProperty("_NET_CLIENT_LIST_STACKING"));
    for (const QRegularExpressionMatch& m : id.globalMatch(text))
        windows << m.captured().toULongLong(nullptr, 16);
    return windows;
}

quint64 VirtualDesktop::activeWindow() const
{
    static const QRegularExpression id(QStringLiteral("window id # (0x[0-9a-fA-F]+)"));
    const QRegularExpressionMatch m = id.match(QString::fromLatin1(rootProperty("_NET_ACTIVE_WINDOW")));
    return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
}

qint64 VirtualDesktop::processOf(quint64 window) const
{
    static const QRegularExpression pid(QStringLiteral("= (\\d+)"));
    const QRegularExpressionMatch m = pid.match(QString::fromLatin1(property(window, "_NET_WM_PID")));
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

VirtualDesktop& desktop()
{
    return *g_desktop;
}

void setDesktop(VirtualDesktop* desktop)
{
    g_desktop = desktop;
}
