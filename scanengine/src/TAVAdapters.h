// The engine's two neighbours, each behind a small interface: the device layer's scan
// operations and the save engine's exports. The library installs the real ones when it is
// loaded; tests install fakes. This header does not include the engine's public header, so
// that the save-engine adapter can be built beside the save engine's own header.
#pragma once

#include <Brask/Brask.h>
#include <VORDAK/PVICA_Error.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace tav {

// The device of a running scan, as the device layer hands it out; the engine only holds it.
using DeviceRef = std::shared_ptr<void>;

// One finished page as the device layer reports it.
struct PageRecord {
    QString imagePath;                                   // local path of the page file; empty: none
    std::optional<SM_ImageProperty_Struct> imageProperty;
    uint32_t imageType = 0;                              // automatic scan: 1 photo, 2 document; else 0
    int32_t autoDetect = 0;                              // 2 when the feeder was detected
    int32_t docAutoDetect = 0;                           // 2 when a document was loaded in the feeder
    bool isAlreadyAutoImageProcess = false;              // the driver already corrected the image
};
using PageRecordPtr = std::shared_ptr<const PageRecord>;

// A status snapshot of the running scan.
struct DeviceStatus {
    uint32_t progress = 0;
    uint32_t scanStatus = 0;
    int32_t scanStatusMsg = 0;
    int32_t scanStatusProgressInfo = 0;
    int32_t scanStatusCancelButton = 0;
    uint32_t scanPage = 0;
};

// Scan size in pixels; 0 x 0 is the whole area.
struct ScanSize {
    int64_t width = 0;
    int64_t height = 0;
};

// The device layer's operations the engine uses. Each may run on any of the engine's threads.
class IDeviceLayer {
public:
    virtual ~IDeviceLayer() = default;
    // Sorted names of the supported scanners; nothing (and no error) when none is found.
    virtual std::optional<QStringList> GetDSNames(PVICA_ErrorPtr* error) = 0;
    virtual DeviceRef GetScanDevice(const QString& name, const ISM_SCAN_PARAM* request, PVICA_ErrorPtr* error) = 0;
    // Starts the scan sequence; the pages are named from savePath (no extension).
    virtual bool RequestScan(const DeviceRef& device, const ISM_SCAN_PARAM* request, const ScanSize& size,
                             const QString& savePath, PVICA_ErrorPtr* error) = 0;
    // The next page in the order of arrival, waiting for it; null when the scan is complete,
    // null with an error when it failed or was cancelled.
    virtual PageRecordPtr GetImageProperty(const DeviceRef& device, const ISM_SCAN_PARAM* request,
                                           PVICA_ErrorPtr* error) = 0;
    // 0 cancels the device's running scan; 1 and 2 do nothing.
    virtual bool SetEvent(const DeviceRef& device, int32_t event, PVICA_ErrorPtr* error) = 0;
    virtual std::optional<DeviceStatus> GetStatus(const DeviceRef& device, PVICA_ErrorPtr* error) = 0;
    // The error domain of failures passed through from the scanner driver.
    virtual QString DriverErrorDomain() const = 0;
};

// What the save engine's progress call writes.
struct SaveProgress {
    uint32_t totalFiles = 0;
    uint32_t savedFiles = 0;
    int8_t finished = 0;
};

// The save engine's exports, one member each, with the same results (1 success, 0 failure).
class ISaveEngine {
public:
    virtual ~ISaveEngine() = default;
    virtual uint8_t InitializeSaveModule() = 0;
    virtual uint8_t TerminateSaveModule() = 0;
    virtual uint8_t SetTempFolderPath(const ICMSTR_CLASS* folder) = 0;
    virtual uint8_t SetKOBDictionaryFolderPath(const ICMSTR_CLASS* folder) = 0;
    virtual uint8_t SetXformInformation(const ISM_XFORM_INFO* info) = 0;
    virtual uint8_t StartXform() = 0;
    virtual uint8_t CreateImageInstance(const ISM_IMAGE_INFO* image) = 0;
    virtual uint8_t ReleaseImageInstance(const ISM_OPTION_INFO* option) = 0;
    virtual uint8_t XferRawData(uint32_t startLine, uint32_t lineCount, uint64_t bytesPerLine, uint64_t dataSize,
                                uint8_t* data) = 0;
    virtual uint8_t EndXform() = 0;
    virtual uint8_t GetProgressInfo(SaveProgress* progress) = 0;
    // Waits at most `ms` until the save job has saved more files than `savedFiles` or has
    // ended: 1 once one has happened. An engine that cannot tell sleeps the time and answers 0.
    virtual uint8_t WaitForProgress(uint32_t savedFiles, uint32_t ms)
    {
        (void)savedFiles;
        ComSleep(ms);
        return 0;
    }
    virtual uint8_t GetErrorMessage(uint32_t* code) = 0;
    virtual uint8_t SetCancelFlag() = 0;
    virtual uint8_t GetRawDataImageInfo(ISM_IMAGE_INFO* image, int8_t informationOnly, uint8_t* flag) = 0;
    virtual uint8_t GetRawData(uint8_t* buffer, uint32_t size, uint32_t* bytesRead, int8_t* end) = 0;
    virtual uint8_t StopGetRawData() = 0;
    virtual uint8_t SetOCRInfo(uint32_t inputFormat, uint32_t language) = 0;
    virtual uint8_t StartOCR() = 0;
    virtual uint8_t EndOCR() = 0;
    virtual uint8_t CreateImageInstanceOCR(const ISM_IMAGE_INFO* image) = 0;
    virtual uint8_t ReleaseImageInstanceOCR() = 0;
};

// Waits of the engine's threads. The defaults are the product's; tests shorten them.
struct Timing {
    uint32_t pollMs = 50;              // every wait polls in steps of this length
    uint32_t cancelWaitMs = 60000;     // the longest wait for a cancelled save job
};

// Starts a worker thread; replaceable so that a failed start can be tried.
using ThreadStarter = StatusCode (*)(ComPthreadRecord** record, ComPthreadStartRoutine start, void* arg);

// The neighbours in use. Neither pointer is owned; null restores the built-in stand-ins, which
// find no device and fail every save-engine call.
void SetAdapters(IDeviceLayer* device, ISaveEngine* save);
IDeviceLayer& Device();
ISaveEngine& Save();
void SetTiming(const Timing& timing);
const Timing& GetTiming();
void SetThreadStarter(ThreadStarter starter);  // null restores ComPthreadCreate
ThreadStarter GetThreadStarter();

// The real neighbours (each defined only where the library is built with it).
ISaveEngine* DoxSaveEngine();
IDeviceLayer* VordakDeviceLayer();

}  // namespace tav
