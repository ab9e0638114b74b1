// The flat interface of the engine.
#include "ICAHandler.h"
#include "TempFolders.h"
#include "ThreadFrame.h"

#include <TAV/TAV.h>

#include <Brask/CMString.h>

#include <atomic>
#include <cstring>

using namespace tav;

namespace {

// The first failure of the operation; 0 = none.
std::atomic<uint32_t> g_uiErrorMessage {0};

// The code of the flat interface, separate from the one the handler keeps for its threads. The
// handler's code reaches this one through SCM_GetProgressInfo and SCM_EndScan.
uint32_t GetErrorMessage() { return g_uiErrorMessage.load(); }
// Stores the code only while the slot still holds 0, in one atomic step. If 0xBCA0F is recorded
// first and 0xBCA01 follows, 0xBCA0F stays, so callers see the cause and not its consequences.
void SetErrorMessage(uint32_t code)
{
    uint32_t none = 0;
    g_uiErrorMessage.compare_exchange_strong(none, code);
}
// Called only by SCM_InitializeScanModule. Until then a recorded failure keeps blocking every
// export that passes kRefused.
void ResetErrorMessage() { g_uiErrorMessage.store(0); }

// Runs one export: a thrown code is recorded and gives 0.
template <typename Body>
uint8_t run(bool refused, Body body)
{
    // After a failure the body is not run at all, and the first code stays as it is.
    if (refused && GetErrorMessage() != 0)
        return 0;
    // No exception may cross the C interface. The catch type must be exactly uint32_t, which is
    // what TAV_CHECK throws; anything else, such as a failed allocation, ends up as 0xBCA01.
    try {
        body();
        return 1;
    } catch (uint32_t code) {
        SetErrorMessage(code);
        return 0;
    } catch (...) {
        SetErrorMessage(0xBCA01);
        return 0;
    }
}

// Exports that begin or continue work are refused after a failure. Those that initialise, end or
// pass on an event use kNotRefused, so that clean-up and cancelling still work then.
constexpr bool kRefused = true;
constexpr bool kNotRefused = false;

// Throws through TAV_CHECK, so it must be called inside run(). A missing path is let through; a
// path of 1023 UTF-16 units passes and one of 1024 fails.
void checkOutputPath(const ISM_IMAGE_INFO* image)
{
    if (!image)
        TAV_CHECK(CM_ERR_INVALID_ARG);
    const QString* out = image->GetOutFilePath();
    if (out && out->size() >= 1024)
        TAV_CHECK(TAV_ERR_PATH_TOO_LONG);
}

}  // namespace

TAV_API uint8_t SCM_InitializeScanModule(void)
{
    // Both error stores are cleared before anything can fail, so that a code recorded below
    // belongs to this operation. The save module must be open before it can be initialised.
    ResetErrorMessage();
    Handler().ResetICA();
    return run(kNotRefused, [] {
        TAV_CHECK(SVMHandler().OpenSaveModule());
        ForgetBaseFolder();
        TAV_CHECK(SVMHandler().CallInitializeSaveModule());
    });
}

TAV_API uint8_t SCM_TerminateScanModule(void)
{
    return run(kNotRefused, [] {
        // Holds the first failure while the later steps still run; TAV_CHECK comes last because
        // throwing earlier would skip the remaining clean-up.
        StatusCode c = 0;
        if (Handler().ScanRunning()) {
            // A scan that was never ended is ended first, so that nothing is freed under its threads.
            try {
                Handler().EndScan();
            } catch (uint32_t code) {
                c = code;
            }
        }
        // Nobody collects the results here; the call is made to free the copy of the scan request,
        // which is why the scan has to be ended above.
        Handler().Finalize(nullptr, nullptr, nullptr, nullptr);
        const StatusCode t = SVMHandler().CallTerminateSaveModule();
        if (c == 0)
            c = t;
        // The working folders go whether or not the save engine ended cleanly.
        const StatusCode f = RemoveTempFolders();
        if (c == 0)
            c = f;
        // The module is closed only when every step before it succeeded.
        if (c == 0)
            c = SVMHandler().CloseSaveModule();
        TAV_CHECK(c);
    });
}

namespace tav {

// Ends a scan that is still running when the library is unloaded. It must not wait forever, so the
// usual ending is used only if the scan thread finishes in time.
void EndWhenLibraryGoes()
{
    if (!Handler().ScanRunning())
        return;
    // The save job stops after its page.
    SCM_SetCancelFlag();
    // The limit applies to each thread in turn: 10 seconds for the scan thread and, if that runs
    // out, up to 10 more for the exchange thread, about 20 in all.
    constexpr uint32_t kThreadEndMs = 10000;
    if (Handler().EndScanWhenLibraryGoes(kThreadEndMs)) {
        SCM_TerminateScanModule();
        return;
    }
    // The scan thread waits in the device layer, whose objects live until the process ends; the
    // save engine and the working folders are ended without it.
    SVMHandler().CallTerminateSaveModule();
    RemoveTempFolders();
}

}  // namespace tav

TAV_API uint8_t SCM_SetTempFolderPath(const ICMSTR_CLASS* baseFolder)
{
    return run(kRefused, [&] { TAV_CHECK(SetTempFolder(baseFolder)); });
}

TAV_API uint8_t SCM_SetKOBDictionaryFolderPath(const ICMSTR_CLASS* folder)
{
    return run(kRefused, [&] { TAV_CHECK(SVMHandler().CallSetKOBDictionaryFolderPath(folder)); });
}

// Gives the caller an array of separately allocated names, which must go back to
// SCM_ReleaseDeviceList with the same count. Both outputs are cleared before the query, so a
// failed query or an empty list leaves null and 0.
TAV_API uint8_t SCM_GetDeviceList(char*** names, uint32_t* count)
{
    return run(kRefused, [&] {
        if (!names || !count)
            TAV_CHECK(CM_ERR_INVALID_ARG);
        *names = nullptr;
        *count = 0;
        PVICA_ErrorPtr error;
        const std::optional<QStringList> list = Device().GetDSNames(&error);
        if (StatusCode c = Handler().CheckPvicaError(error)) {
            // Recorded in the handler as well, because TAV_CHECK only reaches the code of the flat
            // interface.
            Handler().SetErrorMessage(c);
            TAV_CHECK(c);
        }
        // No list and no error counts as success with zero names.
        const QStringList found = list.value_or(QStringList());
        if (!found.isEmpty()) {
            const auto n = static_cast<uint32_t>(found.size());
            char** array = new char*[n];
            for (uint32_t i = 0; i < n; ++i) {
                // The 34 bytes start as zeros and at most 33 are copied, so the last one always
                // ends the string.
                array[i] = new char[34]();
                const QByteArray utf8 = found[static_cast<int>(i)].toUtf8();
                std::memcpy(array[i], utf8.constData(), CMUtf8CutLength(utf8, 33));
            }
            *names = array;
            *count = n;
        }
        // Finalize frees the request copy, which a running scan still reads.
        if (!Handler().ScanRunning())
            Handler().Finalize(nullptr, nullptr, nullptr, nullptr);
    });
}

// The count must be the one SCM_GetDeviceList gave, since every entry up to it is freed. A null
// array is accepted and also gives 1.
TAV_API uint8_t SCM_ReleaseDeviceList(char** names, uint32_t count)
{
    if (names) {
        for (uint32_t i = 0; i < count; ++i)
            delete[] names[i];
        delete[] names;
    }
    return 1;
}

TAV_API uint8_t SCM_StartScan(const ISM_SCAN_PARAM* request)
{
    return run(kRefused, [&] {
        ICAHandler& h = Handler();
        // A null request is left for Initialize to judge; it must only not be read here.
        const uint32_t first = request ? request->GetIndex() : 0;
        TAV_CHECK(h.Initialize(request, first, &SVMHandler()));
        const StatusCode c = h.StartScan();
        if (c) {
            // A failed start is still ended, so that nothing it began is left running. A second
            // failure from the ending is dropped, so the code reported is the one from the start.
            try {
                h.EndScan();
            } catch (uint32_t) {
            }
            TAV_CHECK(c);
        }
    });
}

TAV_API uint8_t SCM_EndScan(uint32_t* nextIndex, uint32_t* outFormat, uint32_t* documentFlag, uint32_t* reserved)
{
    const uint8_t ended = run(kNotRefused, [] { Handler().EndScan(); });
    // A failure of the scan's threads that no progress call has seen yet is recorded here, so
    // that a failed scan never ends as a success.
    if (StatusCode c = Handler().GetErrorMessage())
        SetErrorMessage(c);
    // Runs outside run() and after a failure too, so the caller learns the next index and the
    // format even of a failed scan. It comes after EndScan because it frees the request.
    Handler().Finalize(nextIndex, outFormat, documentFlag, reserved);
    // A clean ending is not enough: a failure recorded earlier in the same operation, for example
    // by SCM_StartScan, also makes this 0.
    return (ended && GetErrorMessage() == 0) ? 1 : 0;
}

// Fills in the device's state first and then the save job's counts. A failure of the scan's
// threads is recorded here for SCM_GetErrorMessage, so a caller that polls learns of it without
// ending the scan.
TAV_API uint8_t SCM_GetProgressInfo(SM_ProgressInfo_struct* info, int8_t failOnError)
{
    if (!info) {
        SetErrorMessage(CM_ERR_INVALID_ARG);
        return 0;
    }
    ICAHandler& h = Handler();
    {
        AutoPool pool;
        // A failed status query does not fail the scan; the device fields then keep the values the
        // caller passed in.
        PVICA_ErrorPtr ignored;
        const std::optional<DeviceStatus> s = Device().GetStatus(h.GetTargetDevice(), &ignored);
        if (s) {
            info->uiProgress = s->progress;
            info->uiStatus = s->scanStatus;
            info->uiScanStatusMsg = s->scanStatusMsg;
            info->uiScanStatusProgressInfo = s->scanStatusProgressInfo;
            info->uiScanStatusCancelButton = s->scanStatusCancelButton;
            info->uiScanPage = s->scanPage;
        }
    }
    StatusCode error = h.GetErrorMessage();
    if (error == 0) {
        // No save job has been started yet, so the counts are zero and the save engine is not
        // asked. The exchange thread sets the flag even when it ends without a job, so a caller is
        // not left waiting in this state.
        if (!h.GetIsSVMXformThreadStarted()) {
            info->uiTotalFileNum = 0;
            info->uiSavedFileNum = 0;
            info->bFinishSaveProcess = 0;
            return 1;
        }
        SaveProgress p;
        p.totalFiles = info->uiTotalFileNum;
        p.savedFiles = info->uiSavedFileNum;
        p.finished = info->bFinishSaveProcess;
        error = SVMHandler().CallGetProgressInfo(&p);
        info->uiTotalFileNum = p.totalFiles;
        info->uiSavedFileNum = p.savedFiles;
        info->bFinishSaveProcess = p.finished;
        if (error) {
            // The exchange thread checks this flag before each page and stops taking pages once it
            // is set.
            h.SetIsDOXError(1);
        } else {
            // A finished job is not yet a finished scan, as an automatic-format scan can run
            // several jobs. If the engine reports 1 while the scan sequence is still going, the
            // caller gets 0 and keeps polling.
            if (info->bFinishSaveProcess == 1)
                info->bFinishSaveProcess = h.GetIsStartScanSeqEnd();
            return 1;
        }
    }
    SetErrorMessage(error);
    // Marked finished so that a polling loop ends. Without failOnError the result is still 1, and
    // the caller must read SCM_GetErrorMessage to tell failure from success.
    info->bFinishSaveProcess = 1;
    return failOnError ? 0 : 1;
}

// A 0 means only that the time ran out; no error is recorded. A failed scan also gives 1, as the
// wait is over.
TAV_API uint8_t SCM_WaitForScanEnd(uint32_t milliseconds)
{
    return Handler().WaitForScanEnd(milliseconds) ? 1 : 0;
}

// Reading does not clear the code, so it can be asked for repeatedly.
TAV_API uint8_t SCM_GetErrorMessage(uint32_t* code)
{
    if (!code)
        return 0;
    *code = GetErrorMessage();
    return 1;
}

TAV_API uint8_t SCM_GetICAError(PVICA_ErrorPtr* error)
{
    if (error)
        *error = Handler().GetPvicaError_inherited();
    return 1;
}

TAV_API uint8_t SCM_SetEvent(int32_t event)
{
    // Not refused after a failure: a cancel must still reach the device.
    return run(kNotRefused, [&] { TAV_CHECK(Handler().SetEvent(event)); });
}

TAV_API uint8_t SCM_ShowDeviceSettingDlg(void) { return GetErrorMessage() == 0 ? 1 : 0; }

// Gives 1 whatever the save engine answers, and records no code.
TAV_API uint8_t SCM_SetCancelFlag(void)
{
    SVMHandler().CallSetCancelFlag();
    return 1;
}

TAV_API uint8_t SCM_SetXformInfo(const ISM_XFORM_INFO* info)
{
    return run(kRefused, [&] { TAV_CHECK(SVMHandler().CallSetXformInformation(info)); });
}

TAV_API uint8_t SCM_StartXform(void)
{
    return run(kRefused, [] {
        const StatusCode c = SVMHandler().CallStartXform();
        // Set before the result is checked, so that progress calls go on to ask the save engine
        // even if the start failed.
        Handler().SetIsSVMXformThreadStarted(1);
        TAV_CHECK(c);
    });
}

// Allowed after a failure, so that a job already started can still be ended.
TAV_API uint8_t SCM_EndXform(void)
{
    return run(kNotRefused, [] { TAV_CHECK(SVMHandler().CallEndXform()); });
}

TAV_API uint8_t SCM_CreateImageInstance(const ISM_IMAGE_INFO* image)
{
    return run(kRefused, [&] {
        checkOutputPath(image);
        TAV_CHECK(SVMHandler().CallCreateImageInstance(image));
    });
}

TAV_API uint8_t SCM_ReleaseImageInstance(const ISM_OPTION_INFO* option)
{
    return run(kRefused, [&] { TAV_CHECK(SVMHandler().CallReleaseImageInstance(option)); });
}

TAV_API uint8_t SCM_SetImageInstance(const ISM_IMAGE_INFO* image, const ISM_OPTION_INFO* option)
{
    return run(kRefused, [&] {
        // Both halves of one page in a single call. If the create step fails, TAV_CHECK throws and
        // the release step is not reached.
        TAV_CHECK(SVMHandler().CallCreateImageInstance(image));
        TAV_CHECK(SVMHandler().CallReleaseImageInstance(option));
    });
}

TAV_API uint8_t SCM_XferRawData(uint32_t startLine, uint32_t lineCount, uint64_t bytesPerLine, uint64_t dataSize,
                                uint8_t* data)
{
    return run(kRefused,
               [&] { TAV_CHECK(SVMHandler().CallXferRawData(startLine, lineCount, bytesPerLine, dataSize, data)); });
}

TAV_API uint8_t SCM_GetRawDataImageInfo(ISM_IMAGE_INFO* image, int8_t informationOnly, uint8_t* flag)
{
    return run(kRefused, [&] { TAV_CHECK(SVMHandler().CallGetRawDataImageInfo(image, informationOnly, flag)); });
}

TAV_API uint8_t SCM_GetRawData(uint8_t* buffer, uint32_t bufferSize, uint32_t* bytesRead, int8_t* end)
{
    return run(kRefused, [&] { TAV_CHECK(SVMHandler().CallGetRawData(buffer, bufferSize, bytesRead, end)); });
}

TAV_API uint8_t SCM_StopGetRawData(void)
{
    return run(kRefused, [] { TAV_CHECK(SVMHandler().CallStopGetRawData()); });
}

TAV_API uint8_t SCM_SetOCRInfo(uint32_t inputFormat, uint32_t language)
{
    return run(kRefused, [&] { TAV_CHECK(SVMHandler().CallSetOCRInfo(inputFormat, language)); });
}

TAV_API uint8_t SCM_StartOCR(void)
{
    return run(kRefused, [] {
        const StatusCode c = SVMHandler().CallStartOCR();
        // The same flag as for a transform job: SCM_GetProgressInfo reports zeros until it is set.
        Handler().SetIsSVMXformThreadStarted(1);
        TAV_CHECK(c);
    });
}

TAV_API uint8_t SCM_EndOCR(void)
{
    return run(kNotRefused, [] { TAV_CHECK(SVMHandler().CallEndOCR()); });
}

TAV_API uint8_t SCM_CreateImageInstanceOCR(const ISM_IMAGE_INFO* image)
{
    return run(kRefused, [&] {
        checkOutputPath(image);
        TAV_CHECK(SVMHandler().CallCreateImageInstanceOCR(image));
    });
}

TAV_API uint8_t SCM_ReleaseImageInstanceOCR(void)
{
    return run(kRefused, [] { TAV_CHECK(SVMHandler().CallReleaseImageInstanceOCR()); });
}
