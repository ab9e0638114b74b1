// The progress dialog's worker for a scan: it polls the scan engine's progress record and hands
// it to the dialog until the engine has finished saving the run's pages; between two records it
// waits for the scan's end, which wakes it at once.
#include "base/AppCodes.h"
#include "bindings/ScanModuleInterface.h"

#include <chrono>
#include <thread>

namespace {

constexpr std::chrono::milliseconds kPollInterval(100);
}  // namespace

uint32_t ScanModuleInterface::WaitForScanning(void*, int scanID, int, SM_ProgressCallback callback)
{
    SM_ProgressInfo_struct record{};
    record.uiScanStatusMsg = 2;
    bool endAnnounced = false;
    for (;;) {
        if (!SCM_GetProgressInfoL || !SCM_GetProgressInfoL(&record, 0)) {
            recordEngineError();
            return AppStatus::ProgressPollFailed;
        }
        // The engine counts the pages of its own run; the dialog shows those of the function.
        if (record.uiScanPage != 0)
            record.uiScanPage += static_cast<uint32_t>(scanID == CM_FUNCTION_STITCH_PIECE ? m_arrCollectedPages.size()
                                                                                   : m_vecScanedImage.size());
        if (callback)
            callback(record);
        if (record.bFinishSaveProcess)
            return 0;
        // The scan's end ends the wait for the next record at once. Once the engine has said so,
        // a record that still disagrees is polled at the usual pace.
        if (endAnnounced || !SCM_WaitForScanEndL)
            std::this_thread::sleep_for(kPollInterval);
        else
            endAnnounced = SCM_WaitForScanEndL(static_cast<uint32_t>(kPollInterval.count())) != 0;
    }
}
