// Launch, the instances' start and end, their locks, reopen and button events, and quitting.
#include "startup/CZQPV_AppDelegate.h"

#include "base/AppBundle.h"
#include "base/AppCodes.h"
#include "base/ExitStatus.h"
#include "base/Strings.h"
#include "bindings/CInterface.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"
#include "messages/ErrorMessageBox.h"
#include "startup/LaunchContext.h"
#include "ui/panel/CUIOpener.h"
#include "ui/preferences/CZQPV_DlgPreference.h"
#include "ui/widgets/AboutPanel.h"
#include "ui/widgets/AppMenus.h"
#include "windowing/AppWindows.h"

#include <VORDAK/CZQPV_ICABrowse.h>

#include <ostrel/events/launch.h>
#include <ostrel/platform/identity.h>

#include <QApplication>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {

Q_LOGGING_CATEGORY(lcStart, "ostrel.app.start")

CZQPV_AppDelegate* g_delegate = nullptr;

const char kCategoryLock[] = "ostrelhq.lumidex.pictavo.mutexByCat%1";
const char kFunctionLock[] = "ostrelhq.lumidex.pictavo.mutexByCtrlID%1";
const char kExclusiveLock[] = "ostrelhq.lumidex.pictavo.Exclusive";
constexpr uint32_t kLockWaitMs = 100;

// A failed step of the start routine, as the log says it.
struct StartFailure {
    const char* why;
};

// Category 0: the functions that may run beside a scan of another process.
int categoryOf(int function)
{
    switch (function) {
    case CM_FUNCTION_MAIN:
    case CM_FUNCTION_STITCH:
    case CM_FUNCTION_PREFERENCES:
    case CM_FUNCTION_DEVICE_SETTINGS:
    case CM_FUNCTION_DEVICE_SETTINGS_2:
    case CM_FUNCTION_PREFERENCES_2:
    case CM_FUNCTION_MAIN_2:
    case CM_FUNCTION_PULL_SELECTOR: return 0;
    default: return 1;
    }
}

int functionKeyOf(int function, const QString& caller)
{
    if (function == CM_FUNCTION_PREFERENCES) {
        if (caller == QLatin1String("FHW_Scan"))
            return AppFunction::PreferencesFromScan;
        if (caller == QLatin1String("FHW_Benchloom"))
            return AppFunction::PreferencesFromBenchloom;
    }
    return function;
}

ICMLOCK_CLASS* makeLock(const QString& name)
{
    const QString folder = CInterface::SettingsFolder();
    ICMLOCK_CLASS* lock = nullptr;
    if (NEW_CMLOCK_CLASS(&lock, &folder, &name) != 0)
        return nullptr;
    return lock;
}

bool obtain(ICMLOCK_CLASS* lock)
{
    return lock && lock->ComLock(kLockWaitMs) == 0;
}

void discard(ICMLOCK_CLASS*& lock)
{
    if (lock)
        DELETE_CMLOCK_CLASS(&lock);
    lock = nullptr;
}

// A launch refused by the locks is a failed run of this program. A reopen refused by them (the
// user started the program again while it shows the main window) is not: the running program's
// own work goes on.
void noteRefused(int slot)
{
    if (slot == 0)
        ExitStatus::NoteFailure(AppStatus::Busy);
}

// The busy message is shown by one process at a time: the one that holds the exclusive lock.
void showBusyMessageAlone()
{
    ICMLOCK_CLASS* exclusive = makeLock(QLatin1String(kExclusiveLock));
    if (obtain(exclusive)) {
        ErrorMessageBox(nullptr, AppStatus::Busy);
        exclusive->ComUnLock();
    }
    discard(exclusive);
}

}  // namespace

CZQPV_AppDelegate::CZQPV_AppDelegate(QObject* parent) : QObject(parent), m_menus(std::make_unique<AppMenus>())
{
    g_delegate = this;
    m_menus->setQuitHandler([this] { requestQuit(); });
    m_quit = [] { QCoreApplication::quit(); };
    m_receiver.installHandler(ostrel::events::kCoreEventClass, ostrel::events::kReopenApplicationEventID,
                              [this](const ostrel::events::Event& event) {
                                  // Acknowledged at once; the steps run from the event loop.
                                  QTimer::singleShot(0, this, [this, event] { applicationShouldHandleReopen(event); });
                                  return true;
                              });
    // A push scan started by another process of the user: the open preferences save first.
    CZQPV_DlgPreference::InstallPushScanHandler(m_receiver);
    // "Choose a scanner" in the boxes of an unreachable network scanner opens the pull selector.
    setNetworkSelectorOpener([](QWidget* parent) {
        uiOpener().OpenNetworkSelector(CM_FUNCTION_PULL_SELECTOR, AppString::Name, parent, AppInstance::Launch);
    });
}

CZQPV_AppDelegate::~CZQPV_AppDelegate()
{
    setNetworkSelectorOpener(nullptr);
    if (m_browsing) {
        CZQPV_ICABrowse::sharedInstance().stopBrowse();
        CZQPV_ICABrowse::sharedInstance().setDelegate(nullptr);
    }
    for (int s = 0; s < 2; ++s) {
        discard(m_pLockByCtrlID[s]);
        discard(m_pLockByCategory[s]);
    }
    if (g_delegate == this)
        g_delegate = nullptr;
}

CZQPV_AppDelegate* CZQPV_AppDelegate::shared()
{
    return g_delegate;
}

int CZQPV_AppDelegate::slot(int id)
{
    return id == AppInstance::Reopen ? 1 : 0;
}

void CZQPV_AppDelegate::listenForReopen()
{
    QString identifier = ostrel::platform::bundleIdentifier();
    if (identifier.isEmpty())
        identifier = AppBundle::infoValue(QStringLiteral("CFBundleIdentifier")).toString();
    QString error;
    // A second copy of the program finds the first one listening: it runs on without reopens.
    if (!m_receiver.listen(identifier, &error))
        qCInfo(lcStart) << "no reopen events reach this copy:" << error;
}

void CZQPV_AppDelegate::applicationWillFinishLaunching()
{
    CZQPV_ICABrowse& browser = CZQPV_ICABrowse::sharedInstance();
    browser.setDelegate(this);
    browser.startBrowse();
    m_browsing = true;
    m_menus->titleMenus();
    for (int s = 0; s < 2; ++s) {
        m_pLockByCategory[s] = nullptr;
        m_pLockByCtrlID[s] = nullptr;
        m_fCtrlIDLocked[s] = false;
        m_fInitialize[s] = 0;
    }
    m_fReopen = 0;
    listenForReopen();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        app->setQuitOnLastWindowClosed(false);
        connect(app, &QGuiApplication::lastWindowClosed, this, [this] {
            if (applicationShouldTerminateAfterLastWindowClosed())
                requestQuit();
        });
    }
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &CZQPV_AppDelegate::applicationWillTerminate);
}

void CZQPV_AppDelegate::applicationDidFinishLaunching()
{
    m_StartUpLock = std::make_unique<StartUpLock>();
    m_StartUpLock->tryLock();
    m_fReopen = 0;
    const std::optional<ostrel::events::Event> launch = LaunchContext::launchEvent();
    LaunchContext::CurrentEvent current(launch);
    if (launch && !launch->params().empty())
        StartPictavo(AppInstance::Launch);
    else
        QTimer::singleShot(m_launchDelay, this, [this, level = QThread::currentThread()->loopLevel()] {
            startLaunchFromLoopLevel(level);
        });
}

void CZQPV_AppDelegate::startLaunchFromLoopLevel(int level)
{
    // The timer may fire inside another component's wait on the main thread (the device layer's
    // panel-button query runs a nested loop): a scan started there would wait for that very
    // query to end. The start runs once control is back in the loop it was scheduled from.
    if (QThread::currentThread()->loopLevel() > level) {
        QTimer::singleShot(kNestedStartRetry, this, [this, level] { startLaunchFromLoopLevel(level); });
        return;
    }
    StartPictavo(AppInstance::Launch);
}

void CZQPV_AppDelegate::Custom_orderFrontStandardAboutPanel()
{
    ShowAboutPanel();
}

bool CZQPV_AppDelegate::applicationShouldHandleReopen(const ostrel::events::Event& event)
{
    if (m_ScanModule.IsScanning())
        return false;
    if (m_StartUpLock && !m_StartUpLock->tryLock())
        return false;
    // The user started the program again: its windows come forward.
    BringWindowsForward();
    if (!m_StartUpLock) {
        m_StartUpLock = std::make_unique<StartUpLock>();
        m_StartUpLock->tryLock();
    }
    LaunchContext::CurrentEvent current(event);
    StartPictavo(AppInstance::Reopen);
    return false;
}

void CZQPV_AppDelegate::recieveButtonInfo(const QVariantMap& buttonInfo)
{
    if (!m_ScanModule.IsScanning() && m_QNRT.isEmpty()) {
        m_QNRT = buttonInfo;
        StartPictavo(AppInstance::Reopen);
        m_QNRT.clear();
        return;
    }
    // Retried until it can start.
    QTimer::singleShot(m_buttonRetry, this, [this, buttonInfo] { recieveButtonInfo(buttonInfo); });
}

CZQPV_AppDelegate::TerminateReply CZQPV_AppDelegate::applicationShouldTerminate()
{
    if (m_ScanModule.IsScanning())
        return TerminateCancel;
    bool allClose = true;
    // Every window is asked, also after one said no.
    for (QWidget* w : ApplicationWindows())
        if (auto* window = dynamic_cast<ShouldCloseWindowInterface*>(w))
            allClose = window->ShouldCloseWindow() && allClose;
    if (!allClose || m_ScanModule.IsImageSaving())
        return TerminateCancel;
    return TerminateNow;
}

void CZQPV_AppDelegate::requestQuit()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(this, [this] { requestQuit(); }, Qt::BlockingQueuedConnection);
        return;
    }
    if (applicationShouldTerminate() == TerminateNow && m_quit)
        m_quit();
}

void CZQPV_AppDelegate::applicationWillTerminate()
{
    if (m_browsing) {
        CZQPV_ICABrowse::sharedInstance().stopBrowse();
        CZQPV_ICABrowse::sharedInstance().setDelegate(nullptr);
        m_browsing = false;
    }
    m_receiver.close();
    EndPictavo(AppInstance::Launch);
}

void CZQPV_AppDelegate::releaseStartUpLock()
{
    m_StartUpLock.reset();
}

void CZQPV_AppDelegate::takeLocks(int s, int category, int functionKey)
{
    ICMLOCK_CLASS* categoryLock = makeLock(QString::fromLatin1(kCategoryLock).arg(category));
    if (!obtain(categoryLock)) {
        discard(categoryLock);
        // Another process runs a function of this category: say so only when no process runs
        // this very function (its lock could be had).
        ICMLOCK_CLASS* functionLock = makeLock(QString::fromLatin1(kFunctionLock).arg(functionKey));
        if (obtain(functionLock)) {
            showBusyMessageAlone();
            functionLock->ComUnLock();
        }
        discard(functionLock);
        noteRefused(s);
        throw StartFailure{"a function of its kind runs already"};
    }
    m_pLockByCategory[s] = categoryLock;
    if (category == 0) {
        // A category-0 function does not run beside a category-1 function of another process.
        ICMLOCK_CLASS* other = makeLock(QString::fromLatin1(kCategoryLock).arg(1));
        const bool free = obtain(other);
        if (free)
            other->ComUnLock();
        discard(other);
        if (!free) {
            showBusyMessageAlone();
            noteRefused(s);
            throw StartFailure{"a scan of another start runs"};
        }
    }
    // The function runs whether or not its own lock can be had.
    m_pLockByCtrlID[s] = makeLock(QString::fromLatin1(kFunctionLock).arg(functionKey));
    m_fCtrlIDLocked[s] = obtain(m_pLockByCtrlID[s]);
}

void CZQPV_AppDelegate::StartPictavo(int id)
{
    const int s = slot(id);
    const auto finally = qScopeGuard([this] { releaseStartUpLock(); });
    try {
        if (id == AppInstance::Reopen)
            m_fReopen = 1;
        else if (m_fReopen)
            throw StartFailure{"a reopen started first"};
        if (m_pLockByCategory[s] || m_pLockByCtrlID[s])
            throw StartFailure{"its instance still runs"};
        m_ScanModule.LoadModule();
        m_UIControll.LoadModule();
        if (!m_UIControll.Initialize(id))
            throw StartFailure{"the settings could not be initialised"};
        m_fInitialize[s] = 1;
        CInterface::InitializeOSInfomation(id);
        if (!CInterface::AnalysisOption(id, m_QNRT))
            throw StartFailure{"its options asked for nothing more"};
        m_UIControll.Update(id, 0);
        if (!m_ScanModule.InitializeDeviceInfomation(id))
            throw StartFailure{"no scanner was registered"};
        m_UIControll.Update(id, 1);
        CInterface::InitializeOSInfomation2(id);

        const int function = m_UIControll.GetValue(id, UIID::Function);
        const QString caller = ReadStringData(id, static_cast<int>(UIID::CallerName));
        takeLocks(s, categoryOf(function), functionKeyOf(function, caller));

        // A function that is done (or failed) ends its instance, whichever instance it is: an
        // instance kept alive would hold its locks until the next button event failed on them.
        // A function that left no window open is over too, whatever it answered ("nothing to
        // do" included): nothing would ever end the instance or the application otherwise.
        if (m_ScanModule.ExecFunction(nullptr, m_UIControll.GetValue(id, UIID::Function), id) == 2 ||
            !ApplicationHasWindow()) {
            EndPictavo(id);
            if (!ApplicationHasWindow())
                requestQuit();
        }
    } catch (const StartFailure& failure) {
        qCInfo(lcStart).noquote() << "start of instance" << id << "abandoned:" << failure.why;
        if (id == AppInstance::Reopen)
            EndPictavo(AppInstance::Reopen);
        if (!ApplicationHasWindow())
            requestQuit();
    }
}

void CZQPV_AppDelegate::EndPictavo(int id)
{
    const int s = slot(id);
    if (!m_fInitialize[s])
        return;
    m_ScanModule.ReleaseModule();
    m_UIControll.Terminate(id);
    m_UIControll.ReleaseModule(id);
    m_fInitialize[s] = 0;
    // Only a lock this instance obtained is released; one it did not get is only discarded.
    if (m_pLockByCtrlID[s] && m_fCtrlIDLocked[s])
        m_pLockByCtrlID[s]->ComUnLock();
    m_fCtrlIDLocked[s] = false;
    discard(m_pLockByCtrlID[s]);
    if (m_pLockByCategory[s])
        m_pLockByCategory[s]->ComUnLock();
    discard(m_pLockByCategory[s]);
}
