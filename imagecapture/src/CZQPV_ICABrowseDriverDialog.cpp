// The driver dialog's part of a request: the runner that shows the dialog (replaceable, so that
// tests run without one), the closer that ends it for an error of the layer's own domain, and
// the scanner view's callbacks while it is shown, which take the page roads of the driver's own
// callbacks.
#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/PVICA_Constants.h>

#include <QCoreApplication>

namespace icl = ostrel::icl;

void CZQPV_ICABrowse::setDriverDialogRunner(DriverDialogRunner runner)
{
    std::lock_guard<std::mutex> lock(_paramLock);
    _dialogRunner = std::move(runner);
}

void CZQPV_ICABrowse::setDriverDialogCloser(DialogCloser closer)
{
    std::lock_guard<std::mutex> lock(_paramLock);
    _dialogCloser = std::move(closer);
}

void CZQPV_ICABrowse::closeDriverDialog(const PVICA_ErrorPtr& error)
{
    if (!error || error->domain != QLatin1String(PVICA_ERROR_DOMAIN_PVICA))
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Always later on the main thread: never inside the view's own callback, and never waited
    // for from the finalize queue.
    QMetaObject::invokeMethod(app, [this, error] {
        DialogCloser closer;
        {
            std::lock_guard<std::mutex> lock(_paramLock);
            closer = _dialogCloser;
        }
        if (closer)
            closer(error);
    }, Qt::QueuedConnection);
}

void CZQPV_ICABrowse::scannerViewDidScanToURL(const std::shared_ptr<icl::ScannerDevice>& device, const QString& path,
                                              const QByteArray* data, const icl::ErrorPtr& error)
{
    if (device)
        didScanMain(*device, &path, data, nullptr, {}, error);
}

void CZQPV_ICABrowse::scannerViewDidScanToBandData(const std::shared_ptr<icl::ScannerDevice>& device,
                                                   const icl::BandData& band, const QVariantMap& scanInfo,
                                                   const icl::ErrorPtr& error)
{
    if (device)
        didScanMain(*device, nullptr, nullptr, &band, scanInfo, error);
}

void CZQPV_ICABrowse::scannerViewDidEncounterError(const icl::ErrorPtr& error)
{
    if (_bandCollector) {
        _bandCollector->closeToTmpFile();
        _bandCollector->deleteData();
    }
    setError(error);
}
