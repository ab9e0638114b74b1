// The save engine as the scan engine's neighbour: each member calls the export of the same name.
#include "TAVAdapters.h"

#include <DOX/DOX.h>

namespace tav {

namespace {

// Hands the engine's save calls to the DOX library and returns each result byte unchanged, 1 or 0
// as the library gives it. The class holds no data, so one instance can serve all callers.
// SaveModuleHandler reaches it through Save() and turns a 0 into a status code. Only
// GetProgressInfo does more than forward: it translates between SaveProgress and the library's own
// structure.
class DoxSaveEngineImpl final : public ISaveEngine {
public:
    uint8_t InitializeSaveModule() override { return SM_InitializeSaveModule(); }
    uint8_t TerminateSaveModule() override { return SM_TerminateSaveModule(); }
    uint8_t SetTempFolderPath(const ICMSTR_CLASS* f) override { return SM_SetTempFolderPath(f); }
    uint8_t SetKOBDictionaryFolderPath(const ICMSTR_CLASS* f) override { return SM_SetKOBDictionaryFolderPath(f); }
    uint8_t SetXformInformation(const ISM_XFORM_INFO* i) override { return SM_SetXformInformation(i); }
    uint8_t StartXform() override { return SM_StartXform(); }
    uint8_t CreateImageInstance(const ISM_IMAGE_INFO* i) override { return SM_CreateImageInstance(i); }
    uint8_t ReleaseImageInstance(const ISM_OPTION_INFO* o) override { return SM_ReleaseImageInstance(o); }
    uint8_t XferRawData(uint32_t s, uint32_t n, uint64_t bpl, uint64_t size, uint8_t* d) override
    {
        return SM_XferRawData(s, n, bpl, size, d);
    }
    uint8_t EndXform() override { return SM_EndXform(); }
    uint8_t GetProgressInfo(SaveProgress* p) override
    {
        // A null pointer is refused before the library is called, so this 0 sets no error code
        // there.
        if (!p)
            return 0;
        SM_ProgressInfo_struct info {};
        // The caller's values go in first, so a field the library leaves alone comes back with its
        // old value and not as zero.
        info.uiTotalFileNum = p->totalFiles;
        info.uiSavedFileNum = p->savedFiles;
        info.bFinishSaveProcess = p->finished;
        const uint8_t ok = SM_GetProgressInfo(&info);
        // Copied back on failure too, so read the counts only together with the returned result.
        p->totalFiles = info.uiTotalFileNum;
        p->savedFiles = info.uiSavedFileNum;
        p->finished = info.bFinishSaveProcess;
        return ok;
    }
    uint8_t WaitForProgress(uint32_t saved, uint32_t ms) override { return SM_WaitForProgress(saved, ms); }
    uint8_t GetErrorMessage(uint32_t* code) override { return SM_GetErrorMessage(code); }
    uint8_t SetCancelFlag() override { return SM_SetCancelFlag(); }
    uint8_t GetRawDataImageInfo(ISM_IMAGE_INFO* i, int8_t info, uint8_t* flag) override
    {
        return SM_GetRawDataImageInfo(i, info, flag);
    }
    uint8_t GetRawData(uint8_t* b, uint32_t s, uint32_t* r, int8_t* e) override { return SM_GetRawData(b, s, r, e); }
    uint8_t StopGetRawData() override { return SM_StopGetRawData(); }
    uint8_t SetOCRInfo(uint32_t in, uint32_t lang) override { return SM_SetOCRInfo(in, lang); }
    uint8_t StartOCR() override { return SM_StartOCR(); }
    uint8_t EndOCR() override { return SM_EndOCR(); }
    uint8_t CreateImageInstanceOCR(const ISM_IMAGE_INFO* i) override { return SM_CreateImageInstanceOCR(i); }
    uint8_t ReleaseImageInstanceOCR() override { return SM_ReleaseImageInstanceOCR(); }
};

}  // namespace

ISaveEngine* DoxSaveEngine()
{
    // Built on the first call and shared by every later one. The caller gets a plain pointer to a
    // static object and must not delete it.
    static DoxSaveEngineImpl engine;
    return &engine;
}

}  // namespace tav
