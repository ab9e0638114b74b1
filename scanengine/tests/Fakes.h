// Fakes of the engine's two neighbours and a fixture that runs whole scans through SCM_*.
#pragma once

#include "TAVAdapters.h"

#include <TAV/TAV.h>

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tavtest {

inline const QString kDriverDomain = QStringLiteral("test.icadriver");

// Tests wait for an event or a state; the bound only catches a hang (a loaded machine is slow,
// never this slow). A step that ends "at once" is told from one that waited this long.
constexpr std::chrono::minutes kHangBound {5};
constexpr int kAtOnceMs = 60000;

PVICA_ErrorPtr driverError(int64_t code);
PVICA_ErrorPtr layerError(uint32_t code);

// One scripted answer of GetImageProperty.
struct PageStep {
    enum Kind { Page, Error, Block } kind = Page;
    tav::PageRecord record;   // Page: imagePath is made from the save path when left empty
    PVICA_ErrorPtr error;     // Error
    bool writeFile = true;    // Page: the device file is made on disk
    std::function<bool()> waitFor;  // the answer is given once this holds (bounded wait)
};

class FakeDevice : public tav::IDeviceLayer {
public:
    // Scripting (set before the scan starts).
    std::optional<QStringList> names;
    PVICA_ErrorPtr namesError;
    bool haveDevice = true;
    PVICA_ErrorPtr deviceError;
    bool requestOk = true;
    PVICA_ErrorPtr requestError;
    std::deque<PageStep> steps;
    // What a blocked GetImageProperty answers once cancelled (null: the scan just ends).
    PVICA_ErrorPtr cancelError;
    std::optional<tav::DeviceStatus> status;
    // Writes a delivered page file (default: a few bytes that are no image).
    std::function<void(const QString& path)> pageWriter;

    // Observations.
    int requestCalls = 0;
    tav::ScanSize requestedSize;
    QString savePath;
    std::vector<int32_t> events;
    QStringList deliveredFiles;

    PageStep photoPage(uint32_t imageType = 0);

    std::optional<QStringList> GetDSNames(PVICA_ErrorPtr* error) override;
    tav::DeviceRef GetScanDevice(const QString& name, const ISM_SCAN_PARAM* request, PVICA_ErrorPtr* error) override;
    bool RequestScan(const tav::DeviceRef& device, const ISM_SCAN_PARAM* request, const tav::ScanSize& size,
                     const QString& savePath, PVICA_ErrorPtr* error) override;
    tav::PageRecordPtr GetImageProperty(const tav::DeviceRef& device, const ISM_SCAN_PARAM* request,
                                        PVICA_ErrorPtr* error) override;
    bool SetEvent(const tav::DeviceRef& device, int32_t event, PVICA_ErrorPtr* error) override;
    std::optional<tav::DeviceStatus> GetStatus(const tav::DeviceRef& device, PVICA_ErrorPtr* error) override;
    QString DriverErrorDomain() const override { return kDriverDomain; }

    std::mutex mutex;

private:
    std::condition_variable m_cv;
    bool m_cancelled = false;
    int m_pageNo = 0;
};

// A save engine that "saves" an image by writing its output file when it is released.
class FakeSave : public tav::ISaveEngine {
public:
    struct Job {
        uint32_t input = 0, output = 0;
        uint16_t rotationByTag = 0;
        QString software, device;
    };
    struct Image {
        QString in, out;
        int16_t rotation = 0;
        uint16_t autoProcess = 0;
        QString make, model, software;
        uint32_t job = 0;
    };

    // Scripting.
    uint32_t failAtImage = 0;       // the release of this image (from 1) latches failCode
    uint32_t failCode = 0xA1234;
    uint32_t holdFromImage = 0;     // from this image on a partial file is written, never finished
    bool writeOnlyFirstOfJob = false;  // later images of a job appear only at the job's end
    bool progressFails = false;     // every progress call fails (with the latched code, if any)
    uint32_t latched = 0;
    bool giveNoCode = false;        // failures give no latched code
    bool terminateFails = false;
    uint32_t progressCallsPerImage = 0;
    int failAtProgressCall = 0;     // the job thread fails (and ends) at this progress call  // an image's file appears only after that many progress calls
    std::atomic<int> progressInside {0};
    std::atomic<int> progressOverlaps {0};

    // Observations.
    std::vector<Job> jobs;
    std::vector<Image> images;
    std::vector<std::string> calls;
    int progressCalls = 0;

    uint8_t InitializeSaveModule() override;
    uint8_t TerminateSaveModule() override;
    uint8_t SetTempFolderPath(const ICMSTR_CLASS* folder) override;
    uint8_t SetKOBDictionaryFolderPath(const ICMSTR_CLASS* folder) override;
    uint8_t SetXformInformation(const ISM_XFORM_INFO* info) override;
    uint8_t StartXform() override;
    uint8_t CreateImageInstance(const ISM_IMAGE_INFO* image) override;
    uint8_t ReleaseImageInstance(const ISM_OPTION_INFO* option) override;
    uint8_t XferRawData(uint32_t, uint32_t, uint64_t, uint64_t, uint8_t*) override;
    uint8_t EndXform() override;
    uint8_t GetProgressInfo(tav::SaveProgress* progress) override;
    // 1 once a progress call would report the job finished or more files saved; the fake's state
    // moves with the other calls, so it looks again every millisecond until the time has passed.
    uint8_t WaitForProgress(uint32_t savedFiles, uint32_t ms) override;
    uint8_t GetErrorMessage(uint32_t* code) override;
    uint8_t SetCancelFlag() override;
    uint8_t GetRawDataImageInfo(ISM_IMAGE_INFO*, int8_t, uint8_t*) override;
    uint8_t GetRawData(uint8_t*, uint32_t, uint32_t*, int8_t*) override;
    uint8_t StopGetRawData() override;
    uint8_t SetOCRInfo(uint32_t, uint32_t) override;
    uint8_t StartOCR() override;
    uint8_t EndOCR() override;
    uint8_t CreateImageInstanceOCR(const ISM_IMAGE_INFO*) override;
    uint8_t ReleaseImageInstanceOCR() override;

    QString tempFolder;
    std::mutex mutex;

private:
    uint8_t refuseIfLatched(const char* name);
    uint8_t fail(uint32_t code);
    Job m_pending;
    Image m_current;
    bool m_running = false, m_ended = false;
    uint32_t m_total = 0, m_saved = 0, m_jobImages = 0;
    std::vector<QString> m_deferred;
    uint32_t m_deferredCount = 0;  // images of a multi-page job
    std::vector<QString> m_slow;   // images waiting for progress calls
    uint32_t m_slowCalls = 0;
    uint32_t m_readsAfterEnd = 0;
};

// Scan request with a plain flatbed setup; callers change what they test.
struct Request {
    ISM_SCAN_PARAM* p = nullptr;
    Request();
    ~Request();
    ISM_SCAN_PARAM* operator->() { return p; }
};

struct EndResult {
    uint8_t ok = 0;
    uint32_t next = 0, format = 0, docFlag = 0, reserved = 77;
    uint32_t error = 0;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // SCM_InitializeScanModule and SCM_SetTempFolderPath with the fixture's base folder.
    void begin();
    // Polls SCM_GetProgressInfo until it reports finished (fails the test after `limitMs`).
    SM_ProgressInfo_struct pollUntilFinished(int limitMs = int(std::chrono::milliseconds(kHangBound).count()));
    EndResult endScan();
    // A whole scan: begin, start, poll, end, terminate.
    EndResult scan(Request& r);
    uint32_t error();
    QString outName() const { return out.path() + QStringLiteral("/Scan"); }
    QStringList workingFolders() const;

    FakeDevice device;
    FakeSave save;
    QTemporaryDir base;
    QTemporaryDir out;
};

}  // namespace tavtest
