// The start and end of a scan and the scan thread: it asks the device layer for the pages, names
// the output file of each and queues them for the exchange thread.
#include "ICAHandler.h"
#include "ThreadFrame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace tav {

StatusCode ICAHandler::StartScan()
{
    if (!m_pScanParam)
        return 0xBCA04;
    SetErrorMessage(0);
    SetIsStartScanSeqEnd(0);
    SetIsEndScanCalled(0);
    SetIsSVMXformThreadStarted(0);
    SetIsAllExchangeEnd(0);
    SetIsCanceled(0);
    SetIsDOXError(0);
    m_bPagesDone = false;
    m_bOnlyEndLeft = false;
    m_bDeviceScanning = false;
    m_bDeviceStopped = false;
    m_bCancelAsked = false;
    m_bSavingBeforeFailure = false;

    const QString outName = m_pScanParam->GetOutFileName() ? *m_pScanParam->GetOutFileName() : QString();
    m_deviceSavePath = outName + QString::asprintf("_%04u__", GetIndex());

    PVICA_ErrorPtr error;
    const QString name = QString::fromUtf8(m_pScanParam->GetProductName());
    DeviceRef device = Device().GetScanDevice(name, m_pScanParam, &error);
    StatusCode c = CheckPvicaError(error);
    if (c == 0 && device) {
        SetTargetDevice(device);
        c = GetThreadStarter()(&m_pScanThreadRecord, &ICAHandler::StartScanThread, this);
        if (c) {
            // A thread that never ran leaves nothing to wait for.
            m_pScanThreadRecord = nullptr;
            SetErrorMessage(c);
        }
        return c;
    }
    if (c == 0)
        c = 0xBCA00;
    SetErrorMessage(c);
    return c;
}

void* ICAHandler::StartScanThread(void* arg)
{
    auto* self = static_cast<ICAHandler*>(arg);
    EndRecordMark mark{self->m_pScanThreadRecord};
    ComPthreadSetFirst();
    AutoPool pool;
    self->scanThreadBody();
    return nullptr;
}

// One run of the scan thread: how far the device got, the page files it handed out, and the
// code and failure that end the run.
struct ScanRun {
    uint32_t index = 0;           // the number in the next page's output name
    QStringList deviceFiles;      // the page files the device handed out
    bool askedDevice = false;     // the device was asked to scan
    bool deviceDone = false;      // and has said that no page follows
    PVICA_ErrorPtr requestError;  // the device's error of the scan request
    StatusCode code = 0;
    bool failed = false;
    bool deviceFailed = false;    // the failure is the device's own, not asked for by the caller
};

void ICAHandler::scanThreadBody()
{
    ScanRun run;
    run.index = GetIndex();
    if (startDeviceScan(run))
        queuePages(run);
    else if (run.requestError && !m_bCancelAsked)
        takePagesOfFailedRequest(run);
    m_bPagesDone = true;
    if (run.deviceFailed)
        savePagesBeforeFailure(run.code);
    if (!run.failed && finishPages(run))
        return;
    failScan(run);
}

// The scan stops early when another thread has recorded a failure or the end was called.
bool ICAHandler::stopRequested()
{
    return GetErrorMessage() != 0 || GetIsEndScanCalled();
}

void ICAHandler::waitForEndCall()
{
    m_bOnlyEndLeft = true;
    while (!waitForChange([&] { return GetIsEndScanCalled() != 0; },
                          std::chrono::steady_clock::now() + std::chrono::hours(1))) {
    }
}

bool ICAHandler::startDeviceScan(ScanRun& run)
{
    if ((run.code = BeginExchangeThread())) {
        run.failed = true;
        return false;
    }
    const QString stale = m_deviceSavePath + QStringLiteral(".tiff");
    if (fileExists(stale))
        ComDeleteFile(&stale);

    ScanSize size;
    if ((run.code = ComputeScanSize(m_pScanParam, &size))) {
        run.failed = true;
        return false;
    }
    if (stopRequested()) {
        run.failed = GetErrorMessage() != 0;
        return false;
    }
    run.askedDevice = true;
    if (!Device().RequestScan(GetTargetDevice(), m_pScanParam, size, m_deviceSavePath, &run.requestError)) {
        run.code = CheckPvicaError(run.requestError);
        if (run.code == 0)
            run.code = 0xBCA00;
        run.failed = true;
        return false;
    }
    m_bDeviceScanning = true;
    return true;
}

void ICAHandler::queuePages(ScanRun& run)
{
    const ISM_SCAN_PARAM* req = m_pScanParam;
    const QString outName = req->GetOutFileName() ? *req->GetOutFileName() : QString();
    for (;;) {
        if (stopRequested()) {
            stopDevice();
            run.failed = GetErrorMessage() != 0;
            return;
        }
        PVICA_ErrorPtr pageError;
        PageRecordPtr page = Device().GetImageProperty(GetTargetDevice(), req, &pageError);
        if (page && !page->imagePath.isEmpty())
            run.deviceFiles.append(page->imagePath);
        if (!page)
            run.deviceDone = true;
        if (GetErrorMessage() != 0) {
            // The exchange thread failed while this thread waited: that failure is the cause.
            stopDevice();
            run.failed = true;
            return;
        }
        if ((run.code = CheckPvicaError(pageError))) {
            run.failed = true;
            run.deviceFailed = !m_bCancelAsked;
            return;
        }
        if (!page)
            return;
        if (page->imagePath.isEmpty() || !page->imageProperty ||
            (req->GetOutFormat() == CM_FORMAT_AUTO && page->imageType == CM_PAGE_NOT_DETECTED)) {
            run.code = 0xB0C00;
            run.failed = true;
            return;
        }
        QString ext;
        if ((run.code = PageExtension(req, page->imageType, &ext))) {
            run.failed = true;
            return;
        }
        const QString target = outName + QString::asprintf("_%04u.", run.index) + ext;
        GetExchangeQueue()->PushInfo(page->imagePath, target, page);
        announceChange();  // the exchange thread takes it at once
        ++run.index;
    }
}

void ICAHandler::takePagesOfFailedRequest(ScanRun& run)
{
    const StatusCode requestCode = run.code;
    run.failed = false;
    queuePages(run);
    if (!run.failed || run.deviceFailed) {
        // The pages ended, or ended with the device's error (the request's own, as a rule).
        run.code = requestCode;
        run.failed = true;
        run.deviceFailed = !m_bCancelAsked;
    }
}

bool ICAHandler::finishPages(ScanRun& run)
{
    SetIsAllExchangeEnd(1);
    run.code = JoinExchangeThread();
    if (run.code == 0)
        run.code = CheckPvicaError(run.requestError);
    if (run.code == 0)
        run.code = GetErrorMessage();  // the exchange thread's failure
    if (run.code != 0)
        return false;
    SetIsStartScanSeqEnd(1);
    waitForEndCall();
    deleteDeviceFiles(run);
    return true;
}

void ICAHandler::savePagesBeforeFailure(StatusCode failure)
{
    m_uiFailureAfterPages = failure;
    m_bSavingBeforeFailure = true;
    if (m_bCancelAsked)
        cancelSavingBeforeFailure();  // cancelled just before this began
    SetIsAllExchangeEnd(1);
    JoinExchangeThread();  // a failed wait leaves the exchange thread to failScan
    m_bSavingBeforeFailure = false;
}

void ICAHandler::cancelSavingBeforeFailure()
{
    // The failure comes first, so that the save job's cancel code does not take its place.
    SetErrorMessageIfUnset(m_uiFailureAfterPages);
    SetIsCanceled(1);
}

void ICAHandler::failScan(ScanRun& run)
{
    // A failure recorded by the exchange thread stays the scan's error.
    if (run.code)
        SetErrorMessageIfUnset(run.code);
    else
        SetErrorMessageIfUnset(0xBCA01);
    SetIsCanceled(1);
    stopDevice();
    JoinExchangeThread();
    deleteDeviceFiles(run);
    waitForEndCall();
}

void ICAHandler::deleteDeviceFiles(ScanRun& run)
{
    // Pages the device had written when the scan stopped early are handed out still: their
    // files are removed with the others, so that none is left beside the saved files.
    for (int k = 0; run.askedDevice && !run.deviceDone && k < 100000; ++k) {
        PVICA_ErrorPtr ignored;
        PageRecordPtr page = Device().GetImageProperty(GetTargetDevice(), m_pScanParam, &ignored);
        if (!page)
            run.deviceDone = true;
        else if (!page->imagePath.isEmpty())
            run.deviceFiles.append(page->imagePath);
    }
    for (const QString& f : run.deviceFiles)
        if (fileExists(f))
            ComDeleteFile(&f);
    run.deviceFiles.clear();
    if (run.askedDevice)
        removeDevicePageFiles();
}

StatusCode ICAHandler::BeginExchangeThread()
{
    SetIsAllExchangeEnd(0);
    StatusCode c = GetThreadStarter()(&m_pExchangeThreadRecord, &ICAHandler::ExchangeFormatThread, this);
    if (c)
        m_pExchangeThreadRecord = nullptr;
    return c;
}

// A page the device wrote while it was being stopped is never handed out; it is named from the
// save path as the others ("<save path>.tiff", "<save path> 2.tiff", ...).
void ICAHandler::removeDevicePageFiles()
{
    const QFileInfo saveInfo(m_deviceSavePath);
    const QDir folder = saveInfo.dir();
    const QRegularExpression own(QStringLiteral("^") + QRegularExpression::escape(saveInfo.fileName()) +
                                 QStringLiteral("( [0-9]+)?\\.[A-Za-z]+$"));
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QString path = folder.filePath(name);
        if (own.match(name).hasMatch())
            ComDeleteFile(&path);
    }
}

void ICAHandler::EndScan()
{
    SetIsEndScanCalled(1);
    if (m_pScanThreadRecord && !m_bPagesDone)
        stopDevice();  // the thread may be waiting for a page that will never come
    StatusCode c = waitThread(&m_pScanThreadRecord);
    SetTargetDevice(nullptr);
    GetExchangeQueue()->ClearQueue();
    TAV_CHECK(c);
}

}  // namespace tav
