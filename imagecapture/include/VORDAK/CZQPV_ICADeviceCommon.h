// The running scan's state: its finished pages, source results, detail status and snapshots.
#pragma once

#include <VORDAK/PVICA_Error.h>
#include <VORDAK/VORDAKExport.h>

#include <Brask/SMImageInfo.h>

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CZQPV_ICAScanParam;

// One finished page handed to the scan engine: the page file, its pixel description and the
// results of the driver's automatic source detection.
class VORDAK_CLASS CZQPV_ICAIMAGEPROPERTY {
public:
    SM_ImageProperty_Struct imageProperty{};
    QString imageURL;                   // local path of the page file
    uint32_t imageType = 0;             // photo or document: 0 none, 1, 2
    uint32_t autoFilmDetect = 0;        // platen or film: 0 none, 1, 2
    uint32_t autoDetect = 0;            // platen or feeder: 0, 1, 2
    uint32_t docAutoDetect = 0;         // feeder check: 0 not checked, 1 empty, 2 loaded
    bool isAlreadyAutoImageProcess = false;
    // The driver's source-type notice for this page has been applied to it.
    bool hasSourceTypeResult = false;
};
using CZQPV_ICAIMAGEPROPERTYPtr = std::shared_ptr<CZQPV_ICAIMAGEPROPERTY>;

// Results of one source-type notice.
struct VORDAK_CLASS CZQPV_ICASourceResult {
    bool isAlreadyAutoImageProcess = false;
    uint32_t photoOrDoc = 0;
    uint32_t bookOrFilm = 0;
    uint32_t bookOrADF = 0;
};

// Detail status of a scan request.
namespace PVICA_Detail {
inline constexpr uint32_t Accepted = 1;
inline constexpr uint32_t DriverDialog = 2;
inline constexpr uint32_t SessionOpen = 3;
inline constexpr uint32_t Ready = 4;
inline constexpr uint32_t WarmingUp = 5;
inline constexpr uint32_t WarmedUp = 6;     // also: one page of a multi-page scan done
inline constexpr uint32_t PageSaved = 7;
inline constexpr uint32_t MultiPageStarted = 8;
inline constexpr uint32_t ScanComplete = 9;
inline constexpr uint32_t SessionClosed = 10;
}  // namespace PVICA_Detail

// The state of the running scan. The image-capture callbacks write it on the main thread and the
// request thread polls it, so every access takes the record's lock.
class VORDAK_CLASS CZQPV_ICADeviceCommon {
public:
    // Back to the start of a request: everything but the names-asked, any-device-open and
    // missed-launch-query marks.
    void resetParameter();

    uint32_t progress() const;
    void setProgress(uint32_t v);
    bool isAlreadyAutoImageProcess() const;
    uint32_t imageType() const;
    uint32_t autoFilmDetect() const;
    uint32_t autoDetect() const;
    uint32_t docAutoDetect() const;
    void setDocAutoDetect(uint32_t v);
    bool isPageCountDone() const;
    void setIsPageCountDone(bool v);
    uint32_t scanPage() const;
    void setScanPage(uint32_t v);
    // Counts the current page unless it was counted (onlyFirst: only while the counter is 0).
    void countPage(bool onlyWhileZero);
    bool isCanceled() const;
    void setIsCanceled(bool v);
    uint32_t detailStatus() const;
    void setDetailStatus(uint32_t v);
    bool isCommingFU() const;
    void setIsCommingFU(bool v);
    bool isAlreadyGetDSNames() const;
    void setIsAlreadyGetDSNames(bool v);
    int32_t targetUsbLocationID() const;
    void setTargetUsbLocationID(int32_t v);
    bool isOpenAnyDevice() const;
    void setIsOpenAnyDevice(bool v);
    bool isMissLaunchPushEventSequence() const;
    void setIsMissLaunchPushEventSequence(bool v);
    PVICA_ErrorPtr error() const;
    void setError(PVICA_ErrorPtr e);

    // A source-type notice: the results are kept, and given to the oldest queued page that has
    // none yet (when copyToQueued), or else to the next page queued.
    void applySourceResult(const CZQPV_ICASourceResult& result, bool copyToQueued);
    // Queues a page record with the current results (and a waiting source-type notice).
    void addImageProperty(const CZQPV_ICAIMAGEPROPERTYPtr& record);
    // The oldest record, without removing it.
    CZQPV_ICAIMAGEPROPERTYPtr firstImageProperty() const;
    CZQPV_ICAIMAGEPROPERTYPtr takeFirstImageProperty();
    // Drops the queued records whose page file no longer exists.
    void removeImagePropertiesWithoutFile();
    bool hasImageProperties() const;
    // A copy of the queue; nothing when it was never made.
    std::optional<std::vector<CZQPV_ICAIMAGEPROPERTYPtr>> imageProperties() const;

private:
    mutable std::recursive_mutex m_mutex;
    uint32_t _progress = 0;
    CZQPV_ICASourceResult _result;
    bool _pendingSourceResult = false;
    uint32_t _docAutoDetect = 0;
    bool _isPageCountDone = false;
    uint32_t _scanPage = 0;
    std::optional<std::deque<CZQPV_ICAIMAGEPROPERTYPtr>> _imageProperties;
    bool _isCanceled = false;
    uint32_t _detailStatus = 0;
    bool _isCommingFU = false;
    bool _isAlreadyGetDSNames = false;
    int32_t _targetUsbLocationID = 0;
    bool _isOpenAnyDevice = false;
    bool _isMissLaunchPushEventSequence = false;
    PVICA_ErrorPtr _error;
};

// One status snapshot for the scan engine's progress dialog.
class VORDAK_CLASS CZQPV_ICAStatus {
public:
    PVICA_ErrorPtr error;
    uint32_t progress = 0;
    uint32_t scanPage = 0;
    uint32_t scanStatus = 0;
    int32_t scanStatusMsg = 0;
    int32_t scanStatusProgressInfo = 0;
    int32_t scanStatusCancelButton = 0;

    uint32_t detailStatus() const { return _detailStatus; }
    // Stores the value; scan status 8 for detail 6, 2 for 5, 0 for 9; detail 0 clears both.
    void setDetailStatus(uint32_t v);
    // The message code, progress info, cancel button and page to show for a detail status.
    void SetScanStatus(uint32_t detailStatus, const CZQPV_ICAScanParam* scanParam, uint32_t progress,
                       uint32_t scanPageCounter);

    // The message code of the latest snapshot (shared by all snapshots).
    static int32_t lastScanStatusMsg();
    static void resetLastScanStatusMsgForTesting();

private:
    uint32_t _detailStatus = 0;
};
using CZQPV_ICAStatusPtr = std::shared_ptr<CZQPV_ICAStatus>;
