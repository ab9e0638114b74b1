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
    m_bDeviceScanning = false;
    m_bDeviceStopped = false;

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
    EndRecordMark mark {self->m_pScanThreadRecord};
    ComPthreadSetFirst();
    AutoPool pool;
    self->scanThreadBody();
    return nullptr;
}

void ICAHandler::scanThreadBody()
{
    const Timing& t = GetTiming();
    QStringList deviceFiles;
    const ISM_SCAN_PARAM* req = m_pScanParam;
    const QString outName = req->GetOutFileName() ? *req->GetOutFileName() : QString();
    uint32_t n = GetIndex();
    PVICA_ErrorPtr requestError;
    StatusCode c = 0;

    const QString& savePath = m_deviceSavePath;
    bool askedDevice = false;  // the device was asked to scan
    bool deviceDone = false;   // and has said that no page follows
    auto deleteDeviceFiles = [&] {
        // Pages the device had written when the scan stopped early are handed out still: their
        // files are removed with the others, so that none is left beside the saved files.
        for (int k = 0; askedDevice && !deviceDone && k < 100000; ++k) {
            PVICA_ErrorPtr ignored;
            PageRecordPtr page = Device().GetImageProperty(GetTargetDevice(), req, &ignored);
            if (!page)
                deviceDone = true;
            else if (!page->imagePath.isEmpty())
                deviceFiles.append(page->imagePath);
        }
        for (const QString& f : deviceFiles)
            if (fileExists(f))
                ComDeleteFile(&f);
        deviceFiles.clear();
        if (askedDevice)
            removeDevicePageFiles();
    };
    auto waitForEndCall = [&] {
        while (!GetIsEndScanCalled())
            ComSleep(t.pollMs);
    };
    // The scan stops early when another thread has recorded a failure or the end was called.
    auto stopRequested = [&] { return GetErrorMessage() != 0 || GetIsEndScanCalled(); };

    bool failed = false;
    do {
        if ((c = BeginExchangeThread())) {
            failed = true;
            break;
        }
        const QString stale = savePath + QStringLiteral(".tiff");
        if (fileExists(stale))
            ComDeleteFile(&stale);

        ScanSize size;
        if ((c = ComputeScanSize(req, &size))) {
            failed = true;
            break;
        }
        if (stopRequested()) {
            failed = GetErrorMessage() != 0;
            break;
        }
        askedDevice = true;
        if (!Device().RequestScan(GetTargetDevice(), req, size, savePath, &requestError)) {
            c = CheckPvicaError(requestError);
            if (c == 0)
                c = 0xBCA00;
            failed = true;
            break;
        }
        m_bDeviceScanning = true;

        for (;;) {
            if (stopRequested()) {
                stopDevice();
                failed = GetErrorMessage() != 0;
                break;
            }
            PVICA_ErrorPtr pageError;
            PageRecordPtr page = Device().GetImageProperty(GetTargetDevice(), req, &pageError);
            if (page && !page->imagePath.isEmpty())
                deviceFiles.append(page->imagePath);
            if (!page)
                deviceDone = true;
            if (GetErrorMessage() != 0) {
                // The exchange thread failed while this thread waited: that failure is the cause.
                stopDevice();
                failed = true;
                break;
            }
            if ((c = CheckPvicaError(pageError))) {
                failed = true;
                break;
            }
            if (!page)
                break;
            if (page->imagePath.isEmpty() || !page->imageProperty || (req->GetOutFormat() == CM_FORMAT_AUTO && page->imageType == CM_PAGE_NOT_DETECTED)) {
                c = 0xB0C00;
                failed = true;
                break;
            }
            QString ext;
            if ((c = PageExtension(req, page->imageType, &ext))) {
                failed = true;
                break;
            }
            const QString target = outName + QString::asprintf("_%04u.", n) + ext;
            GetExchangeQueue()->PushInfo(page->imagePath, target, page);
            ++n;
        }
    } while (false);
    m_bPagesDone = true;

    if (!failed) {
        SetIsAllExchangeEnd(1);
        c = JoinExchangeThread();
        if (c == 0)
            c = CheckPvicaError(requestError);
        if (c == 0)
            c = GetErrorMessage();  // the exchange thread's failure
        if (c == 0) {
            SetIsStartScanSeqEnd(1);
            waitForEndCall();
            deleteDeviceFiles();
            return;
        }
    }

    // Failure: a failure recorded by the exchange thread stays the scan's error.
    if (c)
        SetErrorMessageIfUnset(c);
    else
        SetErrorMessageIfUnset(0xBCA01);
    SetIsCanceled(1);
    stopDevice();
    JoinExchangeThread();
    deleteDeviceFiles();
    waitForEndCall();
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
