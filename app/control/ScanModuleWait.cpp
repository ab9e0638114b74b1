// The progress dialog's worker for a scan: it polls the scan engine's progress record and hands
// it to the dialog until the engine has finished saving the run's pages.
#include "ScanModuleInterface.h"

#include "AppCodes.h"

#include <chrono>
#include <thread>

namespace {

constexpr std::chrono::milliseconds kPollInterval(100);
}  // namespace

uint32_t ScanModuleInterface::WaitForScanning(void*, int scanID, int, SM_ProgressCallback callback)
{
    SM_ProgressInfo_struct record{};
    record.uiScanStatusMsg = 2;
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
        std::this_thread::sleep_for(kPollInterval);
        if (record.bFinishSaveProcess)
            return 0;
    }
}
