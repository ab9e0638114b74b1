// The engine's neighbours, its save-engine wrapper, the exchange queue and the shared scan state.
#include "ICAHandler.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <limits>

namespace tav {

// ---- neighbours ---------------------------------------------------------------------------

namespace {

// Stand-ins used until real neighbours are installed: no device is found and every
// save-engine call fails without a code.
class NoDeviceLayer final : public IDeviceLayer {
public:
    // Gives no list and sets no error, so SCM_GetDeviceList succeeds with zero names when no
    // device layer is installed.
    std::optional<QStringList> GetDSNames(PVICA_ErrorPtr*) override { return std::nullopt; }
    DeviceRef GetScanDevice(const QString&, const ISM_SCAN_PARAM*, PVICA_ErrorPtr*) override { return nullptr; }
    bool RequestScan(const DeviceRef&, const ISM_SCAN_PARAM*, const ScanSize&, const QString&, PVICA_ErrorPtr*) override
    {
        return false;
    }
    PageRecordPtr GetImageProperty(const DeviceRef&, const ISM_SCAN_PARAM*, PVICA_ErrorPtr*) override { return nullptr; }
    // Succeeds, so a cancel without a device is not reported as an error.
    bool SetEvent(const DeviceRef&, int32_t, PVICA_ErrorPtr*) override { return true; }
    std::optional<DeviceStatus> GetStatus(const DeviceRef&, PVICA_ErrorPtr*) override { return std::nullopt; }
    // Needed even without a driver, since CheckPvicaError compares an error's domain with it.
    QString DriverErrorDomain() const override { return QStringLiteral("ostrelhq.zq.pictavo2.icadriver"); }
};

// Each 0 returned here becomes 0xBCA01 in SaveModuleHandler. WaitForProgress is not overridden, so
// the interface's own version applies.
class NoSaveEngine final : public ISaveEngine {
public:
    uint8_t InitializeSaveModule() override { return 0; }
    uint8_t TerminateSaveModule() override { return 0; }
    uint8_t SetTempFolderPath(const ICMSTR_CLASS*) override { return 0; }
    uint8_t SetKOBDictionaryFolderPath(const ICMSTR_CLASS*) override { return 0; }
    uint8_t SetXformInformation(const ISM_XFORM_INFO*) override { return 0; }
    uint8_t StartXform() override { return 0; }
    uint8_t CreateImageInstance(const ISM_IMAGE_INFO*) override { return 0; }
    uint8_t ReleaseImageInstance(const ISM_OPTION_INFO*) override { return 0; }
    uint8_t XferRawData(uint32_t, uint32_t, uint64_t, uint64_t, uint8_t*) override { return 0; }
    uint8_t EndXform() override { return 0; }
    uint8_t GetProgressInfo(SaveProgress*) override { return 0; }
    // Succeeds with code 0, which CallGetErrorMessage replaces by 0xBCA01; a failure therefore
    // never looks like success to the caller.
    uint8_t GetErrorMessage(uint32_t* code) override
    {
        if (code)
            *code = 0;
        return code ? 1 : 0;
    }
    uint8_t SetCancelFlag() override { return 0; }
    uint8_t GetRawDataImageInfo(ISM_IMAGE_INFO*, int8_t, uint8_t*) override { return 0; }
    uint8_t GetRawData(uint8_t*, uint32_t, uint32_t*, int8_t*) override { return 0; }
    uint8_t StopGetRawData() override { return 0; }
    uint8_t SetOCRInfo(uint32_t, uint32_t) override { return 0; }
    uint8_t StartOCR() override { return 0; }
    uint8_t EndOCR() override { return 0; }
    uint8_t CreateImageInstanceOCR(const ISM_IMAGE_INFO*) override { return 0; }
    uint8_t ReleaseImageInstanceOCR() override { return 0; }
};

// The objects below are function statics, so they exist as soon as they are first asked for,
// whatever the order in which the program's globals are built.
NoDeviceLayer& noDevice()
{
    static NoDeviceLayer d;
    return d;
}
NoSaveEngine& noSave()
{
    static NoSaveEngine s;
    return s;
}
std::atomic<IDeviceLayer*>& devicePtr()
{
    static std::atomic<IDeviceLayer*> p {nullptr};
    return p;
}
std::atomic<ISaveEngine*>& savePtr()
{
    static std::atomic<ISaveEngine*> p {nullptr};
    return p;
}
// Neither atomic nor locked, and GetTiming hands out a reference to it. Set it only while no scan
// thread is running.
Timing& timing()
{
    static Timing t;
    return t;
}
std::atomic<ThreadStarter>& starterPtr()
{
    static std::atomic<ThreadStarter> p {nullptr};
    return p;
}

}  // namespace

void SetAdapters(IDeviceLayer* device, ISaveEngine* save)
{
    devicePtr().store(device);
    savePtr().store(save);
}
// The pointer is read anew on every call, so a newly installed adapter takes effect with the next
// one.
IDeviceLayer& Device()
{
    IDeviceLayer* d = devicePtr().load();
    return d ? *d : noDevice();
}
ISaveEngine& Save()
{
    ISaveEngine* s = savePtr().load();
    return s ? *s : noSave();
}
void SetTiming(const Timing& t) { timing() = t; }
const Timing& GetTiming() { return timing(); }
void SetThreadStarter(ThreadStarter starter) { starterPtr().store(starter); }
// Without an installed starter, threads are created with ComPthreadCreate.
ThreadStarter GetThreadStarter()
{
    ThreadStarter s = starterPtr().load();
    return s ? s : &ComPthreadCreate;
}

// Returns for 0 and throws for anything else. Use it only where run() or another handler catches
// uint32_t.
void TAV_CHECK(StatusCode code)
{
    if (code == 0)
        return;
    // A code that names no module gets the scan engine's, so that the caller can tell where it
    // came from; codes that already carry one stay as they are.
    if (CMStatusModule(code) == 0)
        code |= static_cast<StatusCode>(CM_MODULE_SCAN_ENGINE) << 16;
    throw static_cast<uint32_t>(code);
}

// ---- save-engine wrapper ------------------------------------------------------------------

StatusCode SaveModuleHandler::result(uint8_t ok)
{
    // Common end of the wrapped calls: the engine's 1 becomes code 0, and its 0 makes the wrapper
    // ask for the engine's error code straight away.
    if (ok)
        return 0;
    return CallGetErrorMessage();
}

StatusCode SaveModuleHandler::CallGetErrorMessage()
{
    uint32_t code = 0;
    // Only called after a failure, so it must not return 0, which callers read as success. An
    // engine that cannot name its error gives 0xBCA01.
    if (!Save().GetErrorMessage(&code) || code == 0)
        return 0xBCA01;
    return code;
}

StatusCode SaveModuleHandler::CallInitializeSaveModule() { return result(Save().InitializeSaveModule()); }
StatusCode SaveModuleHandler::CallTerminateSaveModule() { return result(Save().TerminateSaveModule()); }
StatusCode SaveModuleHandler::CallSetTempFolderPath(const ICMSTR_CLASS* f) { return result(Save().SetTempFolderPath(f)); }
StatusCode SaveModuleHandler::CallSetKOBDictionaryFolderPath(const ICMSTR_CLASS* f)
{
    return result(Save().SetKOBDictionaryFolderPath(f));
}
StatusCode SaveModuleHandler::CallSetXformInformation(const ISM_XFORM_INFO* i) { return result(Save().SetXformInformation(i)); }
StatusCode SaveModuleHandler::CallStartXform() { return result(Save().StartXform()); }
StatusCode SaveModuleHandler::CallXferRawData(uint32_t s, uint32_t n, uint64_t bpl, uint64_t size, uint8_t* data)
{
    return result(Save().XferRawData(s, n, bpl, size, data));
}
StatusCode SaveModuleHandler::CallEndXform() { return result(Save().EndXform()); }
StatusCode SaveModuleHandler::CallCreateImageInstance(const ISM_IMAGE_INFO* i) { return result(Save().CreateImageInstance(i)); }
StatusCode SaveModuleHandler::CallReleaseImageInstance(const ISM_OPTION_INFO* o) { return result(Save().ReleaseImageInstance(o)); }
StatusCode SaveModuleHandler::CallGetProgressInfo(SaveProgress* p)
{
    // Both the caller's progress calls and the exchange thread come through here. The lock also
    // covers the error query inside result(), so no other progress call can come between a failure
    // and its code.
    std::lock_guard<std::mutex> lock(m_progressMutex);
    return result(Save().GetProgressInfo(p));
}
// Takes no lock: holding the progress mutex during the wait would block every progress call for up
// to ms.
bool SaveModuleHandler::CallWaitForProgress(uint32_t savedFiles, uint32_t ms)
{
    return Save().WaitForProgress(savedFiles, ms) != 0;
}
StatusCode SaveModuleHandler::CallGetRawDataImageInfo(ISM_IMAGE_INFO* i, int8_t info, uint8_t* flag)
{
    return result(Save().GetRawDataImageInfo(i, info, flag));
}
StatusCode SaveModuleHandler::CallGetRawData(uint8_t* b, uint32_t s, uint32_t* r, int8_t* e)
{
    return result(Save().GetRawData(b, s, r, e));
}
StatusCode SaveModuleHandler::CallStopGetRawData() { return result(Save().StopGetRawData()); }
StatusCode SaveModuleHandler::CallSetOCRInfo(uint32_t in, uint32_t lang) { return result(Save().SetOCRInfo(in, lang)); }
StatusCode SaveModuleHandler::CallStartOCR() { return result(Save().StartOCR()); }
StatusCode SaveModuleHandler::CallEndOCR() { return result(Save().EndOCR()); }
StatusCode SaveModuleHandler::CallCreateImageInstanceOCR(const ISM_IMAGE_INFO* i)
{
    return result(Save().CreateImageInstanceOCR(i));
}
StatusCode SaveModuleHandler::CallReleaseImageInstanceOCR() { return result(Save().ReleaseImageInstanceOCR()); }
// Does not ask the engine for its error code; any failure to cancel gives 0xBCA01.
StatusCode SaveModuleHandler::CallSetCancelFlag() { return Save().SetCancelFlag() ? 0 : 0xBCA01; }

// ---- exchange queue -----------------------------------------------------------------------

TAV_ExchangeInfoQueue::TAV_ExchangeInfoQueue() { ComPthreadMutexInit(&m_pMutex); }
TAV_ExchangeInfoQueue::~TAV_ExchangeInfoQueue()
{
    // Must come before the mutex is destroyed, because ClearQueue locks it.
    ClearQueue();
    ComPthreadMutexDestroy(&m_pMutex);
}

// Adds the page at the back and always gives 0. The push itself wakes nobody: unless a change is
// announced elsewhere, the exchange thread sees the page at its next poll.
StatusCode TAV_ExchangeInfoQueue::PushInfo(const QString& deviceFile, const QString& targetPath,
                                           const PageRecordPtr& record)
{
    ComPthreadMutexLock(&m_pMutex);
    m_entries.push_back(Entry {deviceFile, targetPath, record});
    ComPthreadMutexUnlock(&m_pMutex);
    return 0;
}

// Takes the oldest page and returns how many were queued before that. With three waiting it
// returns 3 and leaves 2; a 0 means the queue was empty and the outputs are untouched. The page is
// removed even if an output pointer is null.
uint32_t TAV_ExchangeInfoQueue::PopInfo(QString* deviceFile, QString* targetPath, PageRecordPtr* record)
{
    ComPthreadMutexLock(&m_pMutex);
    const auto before = static_cast<uint32_t>(m_entries.size());
    if (before > 0) {
        Entry e = std::move(m_entries.front());
        m_entries.pop_front();
        if (deviceFile)
            *deviceFile = e.deviceFile;
        if (targetPath)
            *targetPath = e.targetPath;
        if (record)
            *record = e.record;
    }
    ComPthreadMutexUnlock(&m_pMutex);
    return before;
}

void TAV_ExchangeInfoQueue::ClearQueue()
{
    ComPthreadMutexLock(&m_pMutex);
    m_entries.clear();
    ComPthreadMutexUnlock(&m_pMutex);
}

// ---- scan object --------------------------------------------------------------------------

Exclusive::Exclusive() { m_pExchangeQueue.set(new TAV_ExchangeInfoQueue); }

Exclusive::~Exclusive() { delete m_pExchangeQueue.get(); }

// Takes ownership of the queue and deletes the previous one, so no thread may still be using that.
// Setting the same queue again must not delete it, hence the comparison.
void Exclusive::SetExchangeQueue(TAV_ExchangeInfoQueue* q)
{
    TAV_ExchangeInfoQueue* old = m_pExchangeQueue.get();
    if (old != q)
        delete old;
    m_pExchangeQueue.set(q);
}

// The result is not looked at here; if the buffer could not be made, SetTempFolderPath answers
// CM_ERR_NOT_READY.
ICAHandler::ICAHandler() { NEW_CMSTR_CLASS_LEN(&m_pTempFolder, 1024); }

ICAHandler::~ICAHandler()
{
    if (m_pScanParam)
        DELETE_SM_SCAN_PARAM(&m_pScanParam);
    if (m_pTempFolder)
        DELETE_CMSTR_CLASS(&m_pTempFolder);
}

void ICAHandler::ResetICA()
{
    SetErrorMessage(0);
    // 1 means that no scan sequence is under way, so WaitForScanEnd does not wait for one.
    SetIsStartScanSeqEnd(1);
}

StatusCode ICAHandler::SetTempFolderPath(const QString& folder)
{
    if (!m_pTempFolder)
        return CM_ERR_NOT_READY;
    if (StatusCode c = m_pTempFolder->ComWStrcpy(&folder))
        return c;
    // The stored folder ends with a slash, so file names can be appended to it directly.
    return m_pTempFolder->ComWAddSlash();
}

QString* ICAHandler::GetTempFolderPath() { return m_pTempFolder ? m_pTempFolder->ComGetWString() : nullptr; }

void ICAHandler::ClearTempFolderPath()
{
    if (m_pTempFolder) {
        const QString empty;
        m_pTempFolder->ComWStrcpy(&empty);
    }
}

// Prepares the handler for one scan. It works on its own copy of the request, so the caller may
// change or free the original afterwards. The save module is only borrowed.
StatusCode ICAHandler::Initialize(const ISM_SCAN_PARAM* request, uint32_t firstIndex, SaveModuleHandler* save)
{
    // A scan that was never ended still uses the request: end it before it is replaced.
    if (ScanRunning())
        EndScan();
    m_pSaveModule = save;
    SetIndex(firstIndex);
    // Kept beside the running index, which moves on with each page.
    m_uiFirstIndex = firstIndex;
    if (m_pScanParam)
        DELETE_SM_SCAN_PARAM(&m_pScanParam);
    if (StatusCode c = NEW_SM_SCAN_PARAM_CLONE(&m_pScanParam, request)) {
        // Cleared so that Finalize and the destructor do not free a copy that was never made.
        m_pScanParam = nullptr;
        return c;
    }
    // For an automatic-format request this is only a starting value: startJob replaces it with the
    // format of the first job. Finalize then hands the result to the caller.
    m_uiResolvedFormat = m_pScanParam->GetOutFormat();
    m_uiDocumentFlag = CM_IMAGE_PHOTO;
    m_uiReserved = 0;
    return 0;
}

// Any output may be null. The index is the next free one: a scan that began at 5 and counted three
// pages gives 8. The scan's threads must have ended, because the request they read is freed here.
void ICAHandler::Finalize(uint32_t* nextIndex, uint32_t* outFormat, uint32_t* documentFlag, uint32_t* reserved)
{
    if (nextIndex)
        *nextIndex = GetIndex();
    if (outFormat)
        *outFormat = m_uiResolvedFormat;
    if (documentFlag)
        *documentFlag = m_uiDocumentFlag;
    if (reserved)
        *reserved = 0;
    if (m_pScanParam)
        DELETE_SM_SCAN_PARAM(&m_pScanParam);
}

// Turns a device-layer error into a status code, with 0 for no error. Only errors from the
// driver's own domain are kept for SCM_GetICAError and mapped to one of two codes; for others the
// number itself is the status code.
StatusCode ICAHandler::CheckPvicaError(const PVICA_ErrorPtr& error)
{
    if (!error)
        return 0;
    if (error->domain == Device().DriverErrorDomain()) {
        SetPvicaError(error);
        return error->code == -9924 ? 0xB0D00 : 0xB0C00;
    }
    return static_cast<StatusCode>(error->code);
}

StatusCode ICAHandler::SetEvent(int32_t event)
{
    // Event 0 is the cancel. It is noted before the device is told, so that a thread woken by the
    // device's stop already finds it.
    if (event == 0) {
        m_bCancelAsked = true;
        if (m_bSavingBeforeFailure)
            cancelSavingBeforeFailure();
    }
    PVICA_ErrorPtr error;
    if (Device().SetEvent(GetTargetDevice(), event, &error))
        return 0;
    // If the device refuses without giving an error, the code is 0 and the call counts as
    // successful.
    StatusCode c = CheckPvicaError(error);
    if (c)
        SetErrorMessage(c);
    return c;
}

void ICAHandler::stopDevice()
{
    // exchange() makes sure that only one caller sends the stop, even if two threads arrive
    // together. While the device is not scanning, the flag is left alone, so a later call can
    // still stop it.
    if (!m_bDeviceScanning || m_bDeviceStopped.exchange(true))
        return;
    PVICA_ErrorPtr ignored;
    Device().SetEvent(GetTargetDevice(), 0, &ignored);
}

void ICAHandler::CountUp_m_uiIndex()
{
    // Each accessor takes only its own mutex; the exchange thread is the only writer meanwhile.
    SetIndex(GetIndex() + 1);
}

// Used when a cancelled page's partial file is deleted, so that its number is free again.
void ICAHandler::CountDown_m_uiIndex() { SetIndex(GetIndex() - 1); }

namespace {

// False without a QCoreApplication: there is then no event loop to keep turning, and a wait may
// simply block.
bool onMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// A pause of a wait on the caller's side. On the application's main thread its event loop keeps
// turning, so that the device layer's callbacks, which arrive there, can end the scan being
// waited for.
void callerPause(uint32_t ms)
{
    if (onMainThread()) {
        // A local loop that a timer ends after ms; other events of the thread are handled
        // meanwhile.
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }
    ComSleep(ms);
}

}  // namespace

// Waits without a time limit until the thread has ended. A null record means there is no such
// thread and gives 0 at once.
StatusCode ICAHandler::waitThread(ComPthreadRecord** record)
{
    while (*record) {
        // Joined, the thread's end wakes the wait; only a thread that may still need the main
        // thread's event loop (a scan thread talking to the device) is looked at between turns
        // of the loop.
        const bool join = !onMainThread() || (record == &m_pScanThreadRecord && m_bOnlyEndLeft);
        // Worked out again on every turn, so a wait that began by polling turns into a plain join
        // once m_bOnlyEndLeft is set. On the main thread the exchange thread is always polled.
        int32_t status = CM_THREAD_RUNNING;
        if (ComPthreadEndWithTimeout(record, join ? CM_WAIT_FOREVER : 0, &status) != 0)
            return 0xBCA01;
        if (status != CM_THREAD_RUNNING)
            break;
        callerPause(GetTiming().pollMs);
    }
    return 0;
}

bool ICAHandler::WaitForScanEnd(uint32_t ms)
{
    // One deadline covers both waits. With 5000 ms, if the scan sequence takes 3000, about 2000
    // remain for the save engine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (!waitForChange([&] { return GetErrorMessage() != 0 || GetIsStartScanSeqEnd() != 0; }, until))
        return false;
    if (GetErrorMessage() != 0)
        return true;  // a failure ends the progress at once
    // The pages are saved; a multi-page job may still be writing its document.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    SaveModuleHandler& svm = m_pSaveModule ? *m_pSaveModule : SVMHandler();
    // The remainder can be negative once the deadline has passed; without the lower bound of 0 it
    // would turn into a huge unsigned wait.
    return svm.CallWaitForProgress(SaveModuleHandler::kJobEnd, uint32_t(std::max<int64_t>(0, left.count())));
}

StatusCode ICAHandler::JoinExchangeThread() { return waitThread(&m_pExchangeThreadRecord); }

// Unlike waitThread it neither turns the event loop nor waits beyond ms. A missing thread counts
// as ended; a timeout or a failed wait gives false.
bool ICAHandler::waitThreadWithin(ComPthreadRecord** record, uint32_t ms)
{
    if (!*record)
        return true;
    int32_t status = CM_THREAD_RUNNING;
    return ComPthreadEndWithTimeout(record, ms, &status) == 0 && status == CM_THREAD_ENDED;
}

// Tries to end the scan within a limited time, and returns true only if the scan thread has ended.
// The caller can then end the scan in the usual way.
bool ICAHandler::EndScanWhenLibraryGoes(uint32_t ms)
{
    SetIsEndScanCalled(1);
    // If the pages are already done, the device needs no stop.
    if (m_pScanThreadRecord && !m_bPagesDone)
        stopDevice();
    if (waitThreadWithin(&m_pScanThreadRecord, ms))
        return true;
    // Makes the exchange thread leave its loop at the next check. It is waited for before the
    // device's page files are removed, since it may still be handing one to the save engine.
    SetIsCanceled(1);
    waitThreadWithin(&m_pExchangeThreadRecord, ms);
    // The scan thread would remove the device's page files once it ends; it will not end now.
    removeDevicePageFiles();
    return false;
}

// Never destroyed: a scan still running when the library goes is ended through them
// (EndWhenLibraryGoes), after every object made on first use has already gone.
ICAHandler& Handler()
{
    static auto* h = new ICAHandler;
    return *h;
}

SaveModuleHandler& SVMHandler()
{
    static auto* s = new SaveModuleHandler;
    return *s;
}

// ---- sizes, names, rotation ---------------------------------------------------------------

int64_t FloatToInt16(float x)
{
    // Fixed point with 16 fraction bits, in 64 bits so that large pages do not overflow.
    return static_cast<int64_t>(static_cast<double>(x) * 65536.0 + 0.5) >> 16;
}

void GetDocumentSize(uint16_t paper, uint16_t resolution, ScanSize* size)
{
    if (!size)
        return;
    // Zeroed first, so an unknown paper or resolution leaves 0 by 0 and no old values.
    size->width = 0;
    size->height = 0;
    struct Paper {
        uint32_t w, h;
    };
    // Width and height in 1/19200 inch: the last entry, 163200 by 268800, is 8.5 by 14 inches.
    // Entries are found by position, so the order must follow the paper codes; the assertion below
    // checks only their number.
    static constexpr Paper table[] = {
        {68788, 41575},   {41575, 68788},   {68788, 41575},   {76800, 115200},  {115200, 76800},
        {67276, 96000},   {96000, 67276},   {75591, 111875},  {111875, 75591},  {96000, 134552},
        {134552, 96000},  {96000, 134552},  {134552, 96000},  {111875, 158741}, {158741, 111875},
        {137575, 194268}, {158741, 224504}, {163200, 211200}, {163200, 268800},
    };
    // The papers from the business card to Legal, in the order of their codes.
    static_assert(sizeof(table) / sizeof(table[0]) == CM_PAPER_LEGAL - CM_PAPER_BUSINESS_CARD_AUTO + 1);
    const uint32_t dpi = CMResolutionDpi(resolution);
    if (dpi == 0 || paper < CM_PAPER_BUSINESS_CARD_AUTO || paper > CM_PAPER_LEGAL)
        return;
    // Table units per pixel. At 300 dpi this is 19200 / 300 = 64, so Legal becomes 163200 / 64 =
    // 2550 by 268800 / 64 = 4200 pixels.
    const float c = 19200.0f / static_cast<float>(dpi);
    const Paper& p = table[paper - CM_PAPER_BUSINESS_CARD_AUTO];
    size->width = FloatToInt16(static_cast<float>(p.w) / c);
    size->height = FloatToInt16(static_cast<float>(p.h) / c);
}

StatusCode ComputeScanSize(const ISM_SCAN_PARAM* r, ScanSize* size)
{
    *size = ScanSize {};
    // An empty size with code 0 means that no size is prescribed. This comes before the resolution
    // check, so such a request passes even with an unknown resolution.
    if (r->GetScanType() == CM_SCAN_TYPE_AUTO || r->GetUIMode() == CM_ON)
        return 0;
    const uint32_t dpi = CMResolutionDpi(r->GetResolution());
    if (dpi == 0)
        return 0xBCA0F;
    switch (r->GetPaperSize()) {
    // These papers have no fixed size either, so it stays empty, but their resolution has already
    // been checked.
    case CM_PAPER_PLATEN:
    case CM_PAPER_MULTI_CROP:
    case CM_PAPER_MULTI_CROP_PHOTO:
    case CM_PAPER_35MM_SLEEVE:
    case CM_PAPER_AUTO:
        return 0;
    // The product is formed in 64 bits and only then divided: a width of 336000 at 12800 dpi gives
    // 4300800000, more than 32 bits hold, and then 224000 pixels. Fractions of a pixel are cut
    // off.
    case CM_PAPER_CUSTOM:
        // Custom lengths are in 1/19200 inch; exact at every resolution, 12800 dpi included.
        size->width = static_cast<int64_t>(static_cast<uint64_t>(r->GetCustomWidth()) * dpi / 19200);
        size->height = static_cast<int64_t>(static_cast<uint64_t>(r->GetCustomHeight()) * dpi / 19200);
        break;
    default:
        GetDocumentSize(r->GetPaperSize(), r->GetResolution(), size);
        break;
    }
    // Sizes must fit a signed 32-bit number. If either side does not, both are cleared, so a
    // failed call leaves no half-valid size behind.
    constexpr int64_t limit = std::numeric_limits<int32_t>::max();
    if (size->width > limit || size->height > limit) {
        *size = ScanSize {};
        return 0xBCA0F;
    }
    return 0;
}

// Picks between the photo and document formats by the same test as jobOutputFormat, so the file's
// extension fits the job that writes it. On failure ext is not touched.
StatusCode PageExtension(const ISM_SCAN_PARAM* r, uint32_t imageType, QString* ext)
{
    const uint32_t autoFormat = imageType == CM_PAGE_PHOTO ? r->GetOutFormatAutoPic() : r->GetOutFormatAutoDoc();
    const char* extension = CMPageExtension(r->GetOutFormat(), autoFormat, r->GetPullPushScan() == CM_PUSH);
    if (!extension)
        return 0xBCA0F;
    *ext = QString::fromLatin1(extension);
    return 0;
}

// Here i is the page's position in this scan, counted from 1, and not the file index. Odd pages
// are taken as fronts and even ones as backs, so a wrong start would swap them.
int16_t PageRotation(const ISM_SCAN_PARAM* r, const PageRecord& page, uint32_t i)
{
    const uint32_t type = r->GetScanType();
    // A page also counts as fed when its own record names the feeder as the source, whatever the
    // scan type. Other pages are never rotated.
    const bool feeder = type == CM_SCAN_TYPE_ADF_SIMPLEX || type == CM_SCAN_TYPE_ADF_MANUAL_DUPLEX ||
                        type == CM_SCAN_TYPE_ADF_AUTO_DUPLEX || type == CM_SCAN_TYPE_ADF_DUPLEX ||
                        uint32_t(page.autoDetect) == CM_SOURCE_FEEDER || uint32_t(page.docAutoDetect) == CM_SOURCE_FEEDER;
    if (!feeder)
        return CM_ROTATION_NONE;
    const bool duplex = type == CM_SCAN_TYPE_ADF_AUTO_DUPLEX || r->GetADFDuplexForAutoScan() == CM_ON;
    const bool turned = r->GetADFOrientation() == CM_FEEDER_TURNED;
    // Sheets fed turned need a quarter turn. The value for backs is half a turn away from the one
    // for fronts: NONE and HALF, or CCW and CW.
    const int16_t base = turned ? CM_ROTATION_CCW : CM_ROTATION_NONE;
    const int16_t rear = turned ? CM_ROTATION_CW : CM_ROTATION_HALF;
    const uint16_t rearCode = r->GetADFRotateRearImage();
    const bool office = r->GetSOHO() == CM_SOHO_OFFICE;
    // Which binding code turns the backs depends on the device class: CM_BINDING_1 outside the
    // office class, CM_BINDING_2 within it. CM_SCAN_TYPE_ADF_DUPLEX by itself counts only for the
    // office class.
    const bool rearRule = (duplex && rearCode == CM_BINDING_1 && !office) ||
                          ((duplex || type == CM_SCAN_TYPE_ADF_DUPLEX) && rearCode == CM_BINDING_2 && office);
    // With the rule met and sheets not turned, pages 1, 2 and 3 get NONE, HALF and NONE. Without
    // the rule every page gets the base value.
    return (rearRule && i % 2 == 0) ? rear : base;
}

}  // namespace tav
