// The driver dialog's part of a request: the runner that shows the dialog (replaceable, so that
// tests run without one), the closer that ends it for an error of the layer's own domain, and
// the scanner view's callbacks while it is shown, which take the page roads of the driver's own
// callbacks.
#include "CZQPV_ICABrowseShared.h"

#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Constants.h>

#include <QCoreApplication>

namespace icl = ostrel::icl;
using namespace pvica_browse;

PVICA_ErrorPtr CZQPV_ICABrowse::runDriverDialog(const QString& savePath,
                                                const std::shared_ptr<icl::ScannerDevice>& device)
{
    _deviceCommon.resetParameter();
    _deviceCommon.setDetailStatus(PVICA_Detail::DriverDialog);
    _uionFlg = false;
    DriverDialogRunner runner;
    {
        std::lock_guard<std::mutex> lock(_paramLock);
        runner = _dialogRunner;
    }
    bool shown = false;
    auto show = [&] {
        shown = runner(savePath, device);
        // A page cut short by the closing of the dialog is dropped with its spill file.
        if (_bandCollector)
            _bandCollector->deleteData();
    };
    if (runner) {
        if (onMainThread())
            show();
        else if (QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), show, Qt::BlockingQueuedConnection);
    }
    _uionFlg = shown;
    // Told apart from a user who closed the dialog without scanning (no error, no page).
    if (!shown)
        return CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::DriverDialogUnavailable);
    // The pages of the dialog's scans that are still being written are part of this request:
    // the page calls return at once as soon as the queue of records is empty.
    drainFinalizeQueue();
    const PVICA_ErrorPtr error = _deviceCommon.error();
    return error && error->domain == QLatin1String(PVICA_ERROR_DOMAIN_PVICA) ? error : nullptr;
}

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
    QMetaObject::invokeMethod(
        app,
        [this, error] {
            DialogCloser closer;
            {
                std::lock_guard<std::mutex> lock(_paramLock);
                closer = _dialogCloser;
            }
            if (closer)
                closer(error);
        },
        Qt::QueuedConnection);
}

void CZQPV_ICABrowse::scannerViewDidScanToURL(const std::shared_ptr<icl::ScannerDevice>& device,
                                              const QString& path, const QByteArray* data,
                                              const icl::ErrorPtr& error)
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
