// The flat SM_* interface over the one engine object.
#include "DOX/DOX.h"
#include "SaveModuleCodes.h"
#include "SaveModuleCore.h"

using dox::g_SaveModule;

namespace {

// Runs an engine operation: refused (0, nothing latched) while a code is latched when asked
// to; a failing operation latches its code (with the engine's module byte) and gives 0.
template <typename Op>
uint8_t run(bool refusedWhileLatched, Op op)
{
    // The setters and SM_StopXferRawData pass false here, so they still reach the engine after an
    // error or a cancel, while the steps of a job pass true and stop at the first latched code.
    if (refusedWhileLatched && g_SaveModule.GetErrorMessage()) return 0;
    try {
        // SVM_CHECK leaves by exception when the operation gives a non-zero code, so the return of
        // 1 is reached on success alone.
        dox::SVM_CHECK(op());
        return 1;
    } catch (StatusCode c) {
        g_SaveModule.SetErrorMessage(c);
        return 0;
    } catch (...) {
        // Whatever else is thrown, std::bad_alloc for example, is reported as lack of memory; no
        // C++ exception may cross the flat interface.
        g_SaveModule.SetErrorMessage(dox::SM_ERR_NO_MEMORY);
        return 0;
    }
}

}  // namespace

// Both report failure when the old job's thread could not be joined: nothing was reset then,
// and the code (0xACA09) stays latched.
DOX_API uint8_t SM_InitializeSaveModule(void)
{
    // The engine counts 0 as success and the flat interface 1, so the result is turned round here.
    return g_SaveModule.Initialize() == 0 ? 1 : 0;
}

DOX_API uint8_t SM_TerminateSaveModule(void)
{
    return g_SaveModule.Terminate() == 0 ? 1 : 0;
}

DOX_API uint8_t SM_SetTempFolderPath(const ICMSTR_CLASS* folder)
{
    return run(false, [&] { return g_SaveModule.SetTempFolderPath(folder); });
}

DOX_API uint8_t SM_SetKOBDictionaryFolderPath(const ICMSTR_CLASS* folder)
{
    return run(false, [&] { return g_SaveModule.SetKOBDictionaryFolderPath(folder); });
}

DOX_API uint8_t SM_SetXformInformation(const ISM_XFORM_INFO* settings)
{
    return run(false, [&] { return g_SaveModule.SetXformInfo(settings); });
}

DOX_API uint8_t SM_StartXform(void)
{
    return run(true, [&] { return g_SaveModule.StartXform(); });
}

DOX_API uint8_t SM_CreateImageInstance(const ISM_IMAGE_INFO* image)
{
    return run(true, [&] { return g_SaveModule.CreateImageInstance(image); });
}

DOX_API uint8_t SM_XferRawData(uint32_t startLine, uint32_t lineCount, uint64_t bytesPerLine, uint64_t dataSize,
                               uint8_t* data)
{
    return run(true, [&] { return g_SaveModule.XferRawData(startLine, lineCount, bytesPerLine, dataSize, data); });
}

DOX_API uint8_t SM_StopXferRawData(void)
{
    // Not refused while a code is latched: a cancelled transfer must still be stoppable.
    return run(false, [&] { return g_SaveModule.StopXferRawData(); });
}

DOX_API uint8_t SM_ReleaseImageInstance(const ISM_OPTION_INFO* options)
{
    return run(true, [&] { return g_SaveModule.ReleaseImageInstance(options); });
}

DOX_API uint8_t SM_EndXform(void)
{
    return run(true, [&] { return g_SaveModule.EndXform(); });
}

DOX_API uint8_t SM_GetProgressInfo(SM_ProgressInfo_struct* info)
{
    return g_SaveModule.GetProgressInfo(info);
}

DOX_API uint8_t SM_WaitForProgress(uint32_t savedFiles, uint32_t milliseconds)
{
    return g_SaveModule.WaitForProgress(savedFiles, milliseconds) ? 1 : 0;
}

DOX_API uint8_t SM_GetErrorMessage(uint32_t* code)
{
    // The return value tells whether the code was delivered, not whether there is an error: with
    // no error it is 1 and the code is 0.
    if (!code) return 0;
    *code = g_SaveModule.GetErrorMessage();
    return 1;
}

DOX_API uint8_t SM_SetCancelFlag(void)
{
    // Cancelling just latches a code. Nothing is stopped here; calls that go through run(true,
    // ...) are refused from then on.
    g_SaveModule.SetErrorMessage(dox::SM_ERR_CANCELLED);
    return 1;
}

DOX_API uint8_t SM_GetRawDataImageInfo(ISM_IMAGE_INFO* image, int8_t infoOnly, uint8_t* result)
{
    return run(true, [&]() -> StatusCode {
        if (!image || !result) return dox::SM_ERR_INVALID;
        // Raw data may be asked for without earlier settings, so an empty settings object is
        // installed first.
        if (!g_SaveModule.GetXformInfo()) {
            ISM_XFORM_INFO* empty = nullptr;
            if (StatusCode c = NEW_SM_XFORM_INFO(&empty)) return c;
            // The code is held until the temporary object is deleted, so that a refusal does not
            // leak it.
            const StatusCode c = g_SaveModule.SetXformInfo(empty);
            DELETE_SM_XFORM_INFO(&empty);
            if (c) return c;
        }
        return g_SaveModule.GetRawDataImageInfo(image, infoOnly, result);
    });
}

DOX_API uint8_t SM_GetRawData(uint8_t* buffer, uint32_t size, uint32_t* bytesRead, int8_t* end)
{
    return run(true, [&] { return g_SaveModule.GetRawData(buffer, size, bytesRead, end); });
}

DOX_API uint8_t SM_StopGetRawData(void)
{
    return run(true, [&] { return g_SaveModule.StopGetRawData(); });
}

DOX_API uint8_t SM_SetOCRInfo(uint32_t inputFormat, uint32_t language)
{
    // Goes round run(), so a latched code neither blocks this call nor changes its result.
    g_SaveModule.SetOCRInfo(inputFormat, language);
    return 1;
}

DOX_API uint8_t SM_StartOCR(void)
{
    return run(true, [&] { return g_SaveModule.StartOCR(); });
}

DOX_API uint8_t SM_CreateImageInstanceOCR(const ISM_IMAGE_INFO* image)
{
    return run(true, [&] { return g_SaveModule.CreateImageInstanceOCR(image); });
}

DOX_API uint8_t SM_ReleaseImageInstanceOCR(void)
{
    return run(true, [&]() -> StatusCode {
        // Releasing an OCR page only raises the image total; no options are taken.
        g_SaveModule.IncrementTotalImgCount();
        return 0;
    });
}

DOX_API uint8_t SM_EndOCR(void)
{
    return run(true, [&]() -> StatusCode {
        // Only the end flag is set; this call does not wait for pages still in work.
        g_SaveModule.SetEndXformFlag(1);
        return 0;
    });
}
