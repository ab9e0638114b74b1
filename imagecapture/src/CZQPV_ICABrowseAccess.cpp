// The current device-list access (an idle one before the browser starts) and its main-thread wait.
#include <VORDAK/CZQPV_ICABrowseAccess.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// No browser yet: no devices, and the launch clock starts with the first use of the layer.
class IdleBrowse final : public CZQPV_ICABrowseAccess {
public:
    IdleBrowse() { m_clock.start(); }
    std::vector<CZQPV_ICDeviceInfo> devices() const override { return {}; }
    std::optional<CZQPV_BonjourMatch> bonjourDeviceMatching(const CZQPV_ICDeviceInfo&) const override
    {
        return std::nullopt;
    }
    // The division is done in double, so 1500 ms gives 1.5 s and not 1.
    double timeSinceAppLaunch() const override { return double(m_clock.elapsed()) / 1000.0; }
    int32_t targetUsbLocationID() const override { return 0; }
    void setAlreadyGetDSNames() override {}

private:
    QElapsedTimer m_clock;
};

// Guards g_current in both accessors, so two threads making the first call share one idle object.
std::mutex g_mutex;
std::shared_ptr<CZQPV_ICABrowseAccess> g_current;

}  // namespace

CZQPV_ICABrowseAccess::~CZQPV_ICABrowseAccess() = default;

// On the application's thread the wait runs a nested event loop: timers and queued calls still
// run, so the caller's state may change before this returns. Other threads, or a process without
// an application object, just sleep.
void CZQPV_ICABrowseAccess::waitMainThread(double seconds)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        QEventLoop loop;
        // Fractions of a millisecond are cut off: 0.0015 s waits 1 ms.
        QTimer::singleShot(int(seconds * 1000.0), &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::shared_ptr<CZQPV_ICABrowseAccess> CZQPV_ICABrowseAccess::current()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_current)
        g_current = std::make_shared<IdleBrowse>();
    // The returned copy shares ownership, so the object outlives a later setCurrent for as long as
    // the caller holds it.
    return g_current;
}

void CZQPV_ICABrowseAccess::setCurrent(std::shared_ptr<CZQPV_ICABrowseAccess> access)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Null installs a new idle access whose clock starts at zero, so current() never returns null.
    g_current = access ? std::move(access) : std::make_shared<IdleBrowse>();
}
