// The driver dialog: the scanner view in a modal window.
#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICAUIOn.h>
#include <VORDAK/PVICA_Constants.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include <mutex>

namespace icl = ostrel::icl;

namespace {

std::mutex g_hookLock;
std::function<void(CZQPV_ICAUIOn&)> g_shownHook;

constexpr double kAfterDialogSeconds = 0.5;

// The application's window the dialog belongs to: the owner of the window that is modal now (the
// progress window of the scan), else the active window.
QWidget* ownerWindow()
{
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
        w = QApplication::activeWindow();
    while (w && w->parentWidget())
        w = w->parentWidget()->window();
    return w;
}

// Over its owner, as the application's other windows are: the same title, centred on it, kept in
// the owner's screen; and transient for it, so that it stays above it.
void placeOver(QWidget* window, QWidget* owner)
{
    if (!owner)
        return;
    const QWidget* modal = QApplication::activeModalWidget();
    const QString title = modal && !modal->windowTitle().isEmpty() ? modal->windowTitle() : owner->windowTitle();
    if (!title.isEmpty())
        window->setWindowTitle(title);
    window->winId();
    if (window->windowHandle() && owner->windowHandle())
        window->windowHandle()->setTransientParent(owner->windowHandle());
    // A window is placed by its frame; before it has one, the owner's decorations stand in.
    const QRect over = owner->frameGeometry();
    const QSize frame = window->size() + (over.size() - owner->size());
    const QPoint clientOffset = owner->geometry().topLeft() - over.topLeft();
    QPoint at = over.topLeft() + QPoint((over.width() - frame.width()) / 2, (over.height() - frame.height()) / 2);
    if (QScreen* screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - frame.width())));
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - frame.height())));
    }
    // Its native window exists already (it is transient for the owner) and has no decorations
    // yet: Qt takes the position as the client's.
    if (window->windowHandle() && window->windowHandle()->frameMargins().isNull())
        at += clientOffset;
    window->move(at);
}

}  // namespace

CZQPV_ICAScanWindow::CZQPV_ICAScanWindow()
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    resize(800, 600);
    setMinimumSize(800, 600);
}

void CZQPV_ICAScanWindow::closeEvent(QCloseEvent* event)
{
    if (willClose)
        willClose();
    event->accept();
}

CZQPV_ICAUIOn::CZQPV_ICAUIOn(const QString& savePath) : _savePath(savePath)
{
    _scannerWindow = std::make_unique<CZQPV_ICAScanWindow>();
    _scannerWindow->willClose = [this] { windowWillClose(); };
    _scannerView = new icl::ScannerView(_scannerWindow.get());
    _scannerView->resize(800, 600);
    _scannerView->setTransferMode(icl::kTransferModeMemoryBased);   // pages arrive as bands
    _scannerView->setHasDisplayModeSimple(false);
    _scannerView->setHasDisplayModeAdvanced(true);
    _scannerView->setMode(1);
    _scannerView->setDisplaysDownloadsDirectoryControl(false);
    _scannerView->setDocumentName(QFileInfo(savePath).fileName());
    _scannerView->setDisplaysPostProcessApplicationControl(false);
    _scannerView->setPostProcessApplication(std::nullopt);
}

CZQPV_ICAUIOn::~CZQPV_ICAUIOn()
{
    if (_scannerView) {
        _scannerView->setScannerDevice(nullptr);
        _scannerView->setDelegate(nullptr);
    }
}

void CZQPV_ICAUIOn::displayUIofICA(const std::shared_ptr<icl::ScannerDevice>& device)
{
    CZQPV_ICABrowse& browse = CZQPV_ICABrowse::sharedInstance();
    try {
        if (_scannerView) {
            auto* layout = new QVBoxLayout(_scannerWindow.get());
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(_scannerView);
            _scannerView->setDelegate(this);
            _scannerView->setScannerDevice(device);
        }
        QEventLoop loop;
        _modal = &loop;
        _scannerWindow->setWindowModality(Qt::ApplicationModal);
        placeOver(_scannerWindow.get(), ownerWindow());
        _scannerWindow->show();
        std::function<void(CZQPV_ICAUIOn&)> hook;
        {
            std::lock_guard<std::mutex> lock(g_hookLock);
            hook = g_shownHook;
        }
        if (hook)
            QTimer::singleShot(0, &loop, [this, hook] { hook(*this); });
        if (_scannerWindow->isVisible())
            loop.exec();
        _modal = nullptr;
    } catch (...) {
        _modal = nullptr;
        if (_scannerWindow->isVisible())
            _scannerWindow->close();
    }
    // The view had taken the device over: give it back to the browser.
    CZQPV_ICABrowse::waitMainThread(kAfterDialogSeconds);
    if (device)
        device->setDelegate(&browse);
}

void CZQPV_ICAUIOn::closeWindow(const PVICA_ErrorPtr& error)
{
    if (!error || error->domain != QLatin1String(PVICA_ERROR_DOMAIN_PVICA))
        return;
    if (_scannerWindow && _scannerWindow->isVisible())
        _scannerWindow->close();
}

void CZQPV_ICAUIOn::windowWillClose()
{
    if (_scannerView) {
        _scannerView->setScannerDevice(nullptr);
        _scannerView->setDelegate(nullptr);
    }
    if (_modal)
        _modal->quit();
}

void CZQPV_ICAUIOn::setShownHook(std::function<void(CZQPV_ICAUIOn&)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_shownHook = std::move(hook);
}

bool CZQPV_ICAUIOn::canShowWindows()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        return true;
    // Without a display only a test that stands in for the user gets the dialog.
    std::lock_guard<std::mutex> lock(g_hookLock);
    return bool(g_shownHook);
}

bool CZQPV_ICAUIOn::displayofICADriver(const QString& savePath, std::shared_ptr<icl::ScannerDevice> device)
{
    // A dialog nobody can see would wait for ever: the request is refused instead.
    if (!canShowWindows())
        return false;
    CZQPV_ICABrowse& browse = CZQPV_ICABrowse::sharedInstance();
    auto uion = std::make_unique<CZQPV_ICAUIOn>(savePath);
    CZQPV_ICAUIOn* raw = uion.get();
    browse.setDriverDialogCloser([raw](const PVICA_ErrorPtr& e) { raw->closeWindow(e); });
    uion->displayUIofICA(device);
    browse.setDriverDialogCloser(nullptr);
    // Pending closes posted for this dialog find no closer now.
    return true;
}

// ---- the view's callbacks, passed to the browser ----

void CZQPV_ICAUIOn::didScanToURLWithData(icl::ScannerView& view, const QString& url, const icl::Bytes& data,
                                         icl::ErrorPtr error)
{
    CZQPV_ICABrowse::sharedInstance().scannerViewDidScanToURL(view.scannerDevice(), url, &data, error);
}

void CZQPV_ICAUIOn::didScanToURL(icl::ScannerView& view, const QString& url, icl::ErrorPtr error)
{
    CZQPV_ICABrowse::sharedInstance().scannerViewDidScanToURL(view.scannerDevice(), url, nullptr, error);
}

void CZQPV_ICAUIOn::didScanToBandData(icl::ScannerView& view, const icl::BandData& band, const icl::Dict& scanInfo,
                                      icl::ErrorPtr error)
{
    CZQPV_ICABrowse::sharedInstance().scannerViewDidScanToBandData(view.scannerDevice(), band, scanInfo, error);
}

void CZQPV_ICAUIOn::didEncounterError(icl::ScannerView&, icl::ErrorPtr error)
{
    CZQPV_ICABrowse::sharedInstance().scannerViewDidEncounterError(error);
}
