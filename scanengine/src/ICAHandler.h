// The scan object of the engine: the values shared by the caller's thread, the scan thread and
// the exchange thread (each under its own mutex), the queue between the two threads, and the
// wrapper through which the engine calls the save engine.
#pragma once

#include "TAVAdapters.h"

#include <Brask/Brask.h>
#include <Brask/Codes.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

// The progress record is the engine's own public type; only its address crosses here.
struct SM_ProgressInfo_struct;

namespace tav {

// Throws a nonzero code; a code without a module byte gets the engine's.
void TAV_CHECK(StatusCode code);

// The stateless wrapper of the save engine's exports: a false result becomes the save engine's
// latched code, or 0xBCA01 when it gives none.
class SaveModuleHandler {
public:
    StatusCode OpenSaveModule() { return 0; }
    StatusCode CloseSaveModule() { return 0; }
    StatusCode CallInitializeSaveModule();
    StatusCode CallTerminateSaveModule();
    StatusCode CallSetTempFolderPath(const ICMSTR_CLASS* folder);
    StatusCode CallSetKOBDictionaryFolderPath(const ICMSTR_CLASS* folder);
    StatusCode CallSetXformInformation(const ISM_XFORM_INFO* info);
    StatusCode CallStartXform();
    StatusCode CallXferRawData(uint32_t startLine, uint32_t lineCount, uint64_t bytesPerLine,
                               uint64_t dataSize, uint8_t* data);
    StatusCode CallEndXform();
    StatusCode CallCreateImageInstance(const ISM_IMAGE_INFO* image);
    StatusCode CallReleaseImageInstance(const ISM_OPTION_INFO* option);
    // Serialised: the caller's progress calls and the exchange thread's never overlap.
    StatusCode CallGetProgressInfo(SaveProgress* progress);
    // True once the save job has saved more files than `savedFiles` or has ended, within `ms`
    // (not serialised: it only waits); kJobEnd waits for the job's end alone.
    static constexpr uint32_t kJobEnd = 0xFFFFFFFF;
    bool CallWaitForProgress(uint32_t savedFiles, uint32_t ms);
    StatusCode CallGetRawDataImageInfo(ISM_IMAGE_INFO* image, int8_t informationOnly, uint8_t* flag);
    StatusCode CallGetRawData(uint8_t* buffer, uint32_t size, uint32_t* bytesRead, int8_t* end);
    StatusCode CallStopGetRawData();
    StatusCode CallSetOCRInfo(uint32_t inputFormat, uint32_t language);
    StatusCode CallStartOCR();
    StatusCode CallEndOCR();
    StatusCode CallCreateImageInstanceOCR(const ISM_IMAGE_INFO* image);
    StatusCode CallReleaseImageInstanceOCR();
    StatusCode CallSetCancelFlag();
    StatusCode CallGetErrorMessage();

private:
    StatusCode result(uint8_t ok);
    std::mutex m_progressMutex;
};

// First-in first-out list of (device file, target path, page record) between the two threads.
class TAV_ExchangeInfoQueue {
public:
    TAV_ExchangeInfoQueue();
    ~TAV_ExchangeInfoQueue();
    StatusCode PushInfo(const QString& deviceFile, const QString& targetPath, const PageRecordPtr& record);
    // The number of entries before the call; 0 leaves the outputs untouched.
    uint32_t PopInfo(QString* deviceFile, QString* targetPath, PageRecordPtr* record);
    void ClearQueue();

private:
    struct Entry {
        QString deviceFile;
        QString targetPath;
        PageRecordPtr record;
    };
    void* m_pMutex = nullptr;
    std::deque<Entry> m_entries;
};

// A value with its own mutex (a common-library mutex handle).
template <typename T>
class Guarded {
public:
    Guarded() { ComPthreadMutexInit(&m_pMutex); }
    ~Guarded() { ComPthreadMutexDestroy(&m_pMutex); }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;
    T get()
    {
        ComPthreadMutexLock(&m_pMutex);
        T v = m_value;
        ComPthreadMutexUnlock(&m_pMutex);
        return v;
    }
    void set(const T& v)
    {
        ComPthreadMutexLock(&m_pMutex);
        m_value = v;
        ComPthreadMutexUnlock(&m_pMutex);
    }
    // Stores v only while the value is the default one; answers the value now held.
    T setIfUnset(const T& v)
    {
        ComPthreadMutexLock(&m_pMutex);
        if (m_value == T{})
            m_value = v;
        T now = m_value;
        ComPthreadMutexUnlock(&m_pMutex);
        return now;
    }

private:
    T m_value{};
    void* m_pMutex = nullptr;
};

// The eleven values shared by the threads of a scan.
class Exclusive {
public:
    Exclusive();
    virtual ~Exclusive();

    uint32_t GetIndex() { return m_uiIndex.get(); }
    void SetIndex(uint32_t v) { m_uiIndex.set(v); }
    StatusCode GetErrorMessage() { return m_uiError.get(); }
    void SetErrorMessage(StatusCode v)
    {
        m_uiError.set(v);
        announceChange();
    }
    PVICA_ErrorPtr GetPvicaError() { return m_pvicaError.get(); }
    void SetPvicaError(const PVICA_ErrorPtr& e) { m_pvicaError.set(e); }
    int8_t GetIsStartScanSeqEnd() { return m_bIsStartScanSeqEnd.get(); }
    void SetIsStartScanSeqEnd(int8_t v)
    {
        m_bIsStartScanSeqEnd.set(v);
        announceChange();
    }
    int8_t GetIsEndScanCalled() { return m_bIsEndScanCalled.get(); }
    void SetIsEndScanCalled(int8_t v)
    {
        m_bIsEndScanCalled.set(v);
        announceChange();
    }
    int8_t GetIsAllExchangeEnd() { return m_bIsAllExchangeEnd.get(); }
    void SetIsAllExchangeEnd(int8_t v)
    {
        m_bIsAllExchangeEnd.set(v);
        announceChange();
    }
    int8_t GetIsCanceled() { return m_bIsCanceled.get(); }
    void SetIsCanceled(int8_t v)
    {
        m_bIsCanceled.set(v);
        announceChange();
    }
    int8_t GetIsSVMXformThreadStarted() { return m_bIsSVMXformThreadStarted.get(); }
    void SetIsSVMXformThreadStarted(int8_t v) { m_bIsSVMXformThreadStarted.set(v); }
    TAV_ExchangeInfoQueue* GetExchangeQueue() { return m_pExchangeQueue.get(); }
    void SetExchangeQueue(TAV_ExchangeInfoQueue* q);
    DeviceRef GetTargetDevice() { return m_targetDevice.get(); }
    void SetTargetDevice(const DeviceRef& d) { m_targetDevice.set(d); }
    int8_t GetIsDOXError() { return m_bIsDOXError.get(); }
    void SetIsDOXError(int8_t v)
    {
        m_bIsDOXError.set(v);
        announceChange();
    }

protected:
    // Keeps an error already recorded (the cause) and answers the one now held.
    StatusCode SetErrorMessageIfUnset(StatusCode v)
    {
        const StatusCode now = m_uiError.setIfUnset(v);
        announceChange();
        return now;
    }
    // Waits until `done` holds (it reads the values through their getters), at most until
    // `until`; true when it holds. A change of the error, of the end of the pages, of the end
    // call, of the exchange's flags or a page queued wakes the wait at once.
    template <typename Done>
    bool waitForChange(Done done, std::chrono::steady_clock::time_point until)
    {
        std::unique_lock<std::mutex> l(m_changeMutex);
        return m_changed.wait_until(l, until, done);
    }
    // The changes announced so far, and a wait until another comes (at most until `until`).
    uint64_t changesSoFar()
    {
        std::lock_guard<std::mutex> l(m_changeMutex);
        return m_changes;
    }
    void waitForChangeSince(uint64_t seen, std::chrono::steady_clock::time_point until)
    {
        std::unique_lock<std::mutex> l(m_changeMutex);
        m_changed.wait_until(l, until, [&] { return m_changes != seen; });
    }
    void announceChange()
    {
        {
            std::lock_guard<std::mutex> l(m_changeMutex);
            ++m_changes;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_changeMutex;
    std::condition_variable m_changed;
    uint64_t m_changes = 0;

    Guarded<uint32_t> m_uiIndex;
    Guarded<StatusCode> m_uiError;
    Guarded<PVICA_ErrorPtr> m_pvicaError;
    Guarded<int8_t> m_bIsStartScanSeqEnd;
    Guarded<int8_t> m_bIsEndScanCalled;
    Guarded<int8_t> m_bIsAllExchangeEnd;
    Guarded<int8_t> m_bIsCanceled;
    Guarded<int8_t> m_bIsSVMXformThreadStarted;
    Guarded<TAV_ExchangeInfoQueue*> m_pExchangeQueue;
    Guarded<DeviceRef> m_targetDevice;
    Guarded<int8_t> m_bIsDOXError;
};

struct ScanRun;
struct ExchangeRun;

class ICAHandler : public Exclusive {
public:
    ICAHandler();
    ~ICAHandler() override;

    StatusCode Initialize(const ISM_SCAN_PARAM* request, uint32_t firstIndex, SaveModuleHandler* save);
    StatusCode StartScan();
    void EndScan();  // throws 0xBCA01 when waiting for the scan thread fails
    // The library goes with a scan running: the device is told to stop and both threads are
    // awaited, each at most `ms` (at exit the device's callbacks may never come, the main
    // thread's event loop having ended). A scan thread left waiting in the device layer is
    // left there; the exchange thread is stopped. True when the scan thread has ended.
    bool EndScanWhenLibraryGoes(uint32_t ms);
    // Waits at most `ms` for the scan's end (its pages saved and its save job ended, or a
    // failure): true once SCM_GetProgressInfo reports it. The end wakes the wait at once.
    bool WaitForScanEnd(uint32_t ms);
    void Finalize(uint32_t* nextIndex, uint32_t* outFormat, uint32_t* documentFlag, uint32_t* reserved);
    StatusCode CheckPvicaError(const PVICA_ErrorPtr& error);
    StatusCode SetEvent(int32_t event);
    void ResetICA();

    StatusCode SetTempFolderPath(const QString& folder);
    // Null when the object has no folder; empty until one is set.
    QString* GetTempFolderPath();
    void ClearTempFolderPath();
    PVICA_ErrorPtr GetPvicaError_inherited() { return GetPvicaError(); }

    StatusCode BeginExchangeThread();
    StatusCode JoinExchangeThread();
    StatusCode MakeExifInfo(const ISM_SCAN_PARAM* request, ISM_OPTION_INFO* option);
    void CountUp_m_uiIndex();

    static void* StartScanThread(void* arg);
    static void* ExchangeFormatThread(void* arg);

    // A scan thread has been started and not yet waited for by EndScan.
    bool ScanRunning() const { return m_pScanThreadRecord != nullptr; }
    // For tests and the exports: the request clone of the running scan.
    ISM_SCAN_PARAM* RequestClone() { return m_pScanParam; }

private:
    void CountDown_m_uiIndex();
    StatusCode waitThread(ComPthreadRecord** record);
    bool waitThreadWithin(ComPthreadRecord** record, uint32_t ms);
    // The scan thread (ScanThread.cpp): the device is asked to scan, its pages are queued for the
    // exchange thread, then the thread waits for the pages' files, or the scan fails.
    void scanThreadBody();
    bool stopRequested();
    void waitForEndCall();
    // Starts the exchange thread and asks the device to scan; false when no page is to be taken
    // (a failure, or the end called before the device was asked).
    bool startDeviceScan(ScanRun& run);
    // Takes the pages from the device until it has no more, names the output file of each and
    // queues it for the exchange thread.
    void queuePages(ScanRun& run);
    // The device failed the scan request, but it may have handed over whole pages before it
    // answered (it answers once its first page is under way): those are queued as any others, and
    // the scan fails with the request's error.
    void takePagesOfFailedRequest(ScanRun& run);
    // Waits for the exchange thread to save the queued pages, then for the end call; false when
    // the scan failed after all (the exchange thread's failure, the device's error).
    bool finishPages(ScanRun& run);
    // The device failed after handing over whole pages: they are saved as they would have been
    // had the scan ended there (the queued pages, then the end of their save job), and only then
    // does the scan fail. The user's cancel stops it as it stops any scan.
    void savePagesBeforeFailure(StatusCode failure);
    // A cancel while the pages before a failure are saved: the failure is the scan's error, then
    // the exchange thread stops.
    void cancelSavingBeforeFailure();
    // The failure recorded first stays the scan's error; the device and the exchange thread are
    // stopped and the device's page files removed.
    void failScan(ScanRun& run);
    // Removes the page files the device handed out, and those it still holds after an early stop.
    void deleteDeviceFiles(ScanRun& run);

    // The exchange thread (ExchangeThread.cpp): each queued page is saved by the save engine, in
    // one save job per output format; the end of the scan ends the last job.
    void exchangeThreadBody();
    // One page: the job of its format (started anew when the format changes), then the page
    // handed to it and, but for a multi-page job, its file awaited; false when the thread ends.
    bool exchangePage(ExchangeRun& r, const PageRecord& page, const QString& deviceFile,
                      const QString& target);
    // Ends the running job, if any, and starts the one of `output`; false when the scan was
    // cancelled while the running job finished its pages.
    bool startJob(ExchangeRun& r, uint32_t output, bool document);
    // Waits for the running job to finish all its images (before a job of another format).
    StatusCode waitJobDone(SaveModuleHandler& svm);
    // Hands the page to the running job: its paths, then its image with the page's options.
    StatusCode savePage(ExchangeRun& r, const PageRecord& page, const QString& deviceFile,
                        const QString& target);
    // One page in flight: waits for its file, or for the save engine to fail or finish.
    StatusCode waitPageFile(SaveModuleHandler& svm, const QString& target);
    // Ends the last job (at once after a failure), records the run's failure and stops the device.
    void endExchange(ExchangeRun& r);
    // The cancelled job: told to stop (a per-page PDF job), its end awaited (a minute at most) and
    // the file of a page it had not finished removed.
    void endCancelledJob(ExchangeRun& r);
    // Sends a cancel to the scan's device once per scan while it scans, its result ignored.
    void stopDevice();
    // Removes the page files the device wrote for this scan, handed out or not.
    void removeDevicePageFiles();

    uint32_t m_uiFirstIndex = 0;
    ICMSTR_CLASS* m_pTempFolder = nullptr;
    ISM_SCAN_PARAM* m_pScanParam = nullptr;
    SaveModuleHandler* m_pSaveModule = nullptr;
    uint32_t m_uiDocumentFlag = 0;
    uint32_t m_uiReserved = 0;
    ComPthreadRecord* m_pScanThreadRecord = nullptr;
    ComPthreadRecord* m_pExchangeThreadRecord = nullptr;
    uint32_t m_uiResolvedFormat = 0;
    // The path the device names its page files after, set when the scan starts.
    QString m_deviceSavePath;

    // The scan thread has left its page loop: the device delivers nothing more.
    std::atomic<bool> m_bPagesDone{false};
    // The scan thread waits only for the end call: after it nothing needs the caller's thread,
    // so EndScan joins it (its end wakes the join) instead of turning the event loop.
    std::atomic<bool> m_bOnlyEndLeft{false};
    // The device accepted the scan request; only then is there a scan to cancel.
    std::atomic<bool> m_bDeviceScanning{false};
    std::atomic<bool> m_bDeviceStopped{false};
    // The caller has cancelled the scan (SetEvent 0): what the device had not saved yet is given up.
    std::atomic<bool> m_bCancelAsked{false};
    // The pages before a device failure are being saved (savePagesBeforeFailure), and that failure.
    std::atomic<bool> m_bSavingBeforeFailure{false};
    std::atomic<StatusCode> m_uiFailureAfterPages{0};
};

// Scan size of a paper code at a resolution code (0 x 0 for codes outside the tables).
void GetDocumentSize(uint16_t paper, uint16_t resolution, ScanSize* size);
// Integer part of a non-negative length in pixels, computed without overflow.
int64_t FloatToInt16(float x);
// The scan size of a request, 0xBCA0F for a resolution code it cannot use or a size that does
// not fit the device layer's 32-bit pixel counts.
StatusCode ComputeScanSize(const ISM_SCAN_PARAM* request, ScanSize* size);
// The extension for a page ("jpg", "tif", "png", "pdf"), 0xBCA0F for a format it cannot name.
StatusCode PageExtension(const ISM_SCAN_PARAM* request, uint32_t imageType, QString* ext);
// The rotation code of page i (from 1).
int16_t PageRotation(const ISM_SCAN_PARAM* request, const PageRecord& page, uint32_t i);

ICAHandler& Handler();
SaveModuleHandler& SVMHandler();

// The library goes (the process exits, or it is unloaded) with a scan that may still run: the scan
// is cancelled, its threads are awaited and the engine is terminated, as SCM_TerminateScanModule
// does, while the device layer and the save engine are still there.
void EndWhenLibraryGoes();

}  // namespace tav
