// The application delegate: launch and quit, the start routine of the two settings-controller
// instances with their inter-process locks, reopen events and the device browser's button events.
#pragma once

#include <Brask/CMLock.h>
#include <Brask/DelegateProtocols.h>

#include <ostrel/events/channel.h>

#include <QObject>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

class AppMenus;
class QTimer;

class CZQPV_AppDelegate : public QObject, public CZQPV_ICABrowseDelegate {
    Q_OBJECT
public:
    enum TerminateReply { TerminateCancel, TerminateNow };

    explicit CZQPV_AppDelegate(QObject* parent = nullptr);
    ~CZQPV_AppDelegate() override;
    // The one delegate of the process (null before it is made).
    static CZQPV_AppDelegate* shared();

    // Before the event loop runs: the device browser, the menus, the reopen receiver.
    void applicationWillFinishLaunching();
    // Once the loop runs, with the launch event current: the start of instance 123456, at once
    // when the launch event has items, otherwise after the launch delay (1.1 s).
    void applicationDidFinishLaunching();
    void Custom_orderFrontStandardAboutPanel();
    // The reopen steps, with `event` current; always false (the platform does nothing more).
    bool applicationShouldHandleReopen(const ostrel::events::Event& event);
    // A panel button reported by the device browser (main thread).
    void recieveButtonInfo(const QVariantMap& buttonInfo) override;
    TerminateReply applicationShouldTerminate();
    void applicationWillTerminate();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

    void StartPictavo(int id);
    void EndPictavo(int id);

    // Every way to quit comes here: the quit decision, then the event loop's end. Any thread.
    void requestQuit();
    // An ending signal: the application ends as Quit ends it. From now on nobody answers (every
    // dialog takes the answer it takes without a display), a running scan ends as the user's
    // Cancel ends it (the pages so far are kept and saved), and the application quits once the
    // function is back in the main loop; what still runs after kEndingBound is cut short, with
    // the locks released.
    void endSession(int signal);
    static constexpr std::chrono::milliseconds kEndingBound{8000};

    AppMenus& menus() { return *m_menus; }

    // Seams of the timing and of the loop's end (the defaults are the application's).
    void setLaunchStartDelay(std::chrono::milliseconds delay) { m_launchDelay = delay; }
    void setButtonRetryDelay(std::chrono::milliseconds delay) { m_buttonRetry = delay; }
    void setQuitAction(std::function<void()> quit) { m_quit = std::move(quit); }

    // State, for whoever must wait for it.
    bool instanceLives(int id) const { return m_fInitialize[slot(id)] != 0; }
    bool holdsLocks(int id) const { return m_pLockByCategory[slot(id)] || m_pLockByCtrlID[slot(id)]; }
    bool startPending() const { return m_StartUpLock != nullptr; }
    bool reopenStarted() const { return m_fReopen != 0; }
    bool listensForReopen() const { return m_receiver.isListening(); }

private:
    // A lock held from the request of a start until that start routine ends (main thread only).
    struct StartUpLock {
        bool locked = false;
        bool tryLock()
        {
            if (locked)
                return false;
            locked = true;
            return true;
        }
    };

    static int slot(int id);
    void takeLocks(int s, int category, int functionKey);
    void releaseStartUpLock();
    void listenForReopen();
    // The launch start, run from the event loop at `level` (not inside a nested wait).
    void startLaunchFromLoopLevel(int level);
    // One step of the ending, every 100 ms until the loop is over.
    void endingStep();
    // The locks of both instances released at once (the ending cut short).
    void releaseLocksNow();

    ICMLOCK_CLASS* m_pLockByCategory[2] = {nullptr, nullptr};
    ICMLOCK_CLASS* m_pLockByCtrlID[2] = {nullptr, nullptr};
    // Whether the function lock was obtained (a busy one is kept only to be discarded).
    bool m_fCtrlIDLocked[2] = {false, false};
    char m_fInitialize[2] = {0, 0};
    QVariantMap m_QNRT;
    std::unique_ptr<StartUpLock> m_StartUpLock;
    char m_fReopen = 0;

    std::unique_ptr<AppMenus> m_menus;
    ostrel::events::EventReceiver m_receiver;
    std::chrono::milliseconds m_launchDelay{1100};
    static constexpr std::chrono::milliseconds kNestedStartRetry{50};
    std::chrono::milliseconds m_buttonRetry{1000};
    std::function<void()> m_quit;
    bool m_browsing = false;
    QTimer* m_endingTimer = nullptr;
    std::chrono::steady_clock::time_point m_endingSince;
    std::chrono::steady_clock::time_point m_endingCancelSent;
};
