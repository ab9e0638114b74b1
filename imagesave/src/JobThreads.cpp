// The job threads of the image-file roads and the steps they chain.
#include <unistd.h>

#include <QFile>

#include "SaveModuleCodes.h"
#include "SaveModuleCore.h"

namespace dox {

namespace {

bool isOn(uint16_t v)
{
    return v == 4080;
}

bool fileThere(const QString* path)
{
    return path && !path->isEmpty() && ::access(QFile::encodeName(*path).constData(), F_OK) == 0;
}

// The objects one step builds for itself and frees before it returns.
struct StepObjects {
    ISM_IMAGE_INFO* image = nullptr;
    ISM_XFORM_INFO* settings = nullptr;
    ISM_OPTION_INFO* options = nullptr;
    ImageToImageXform xform;
    ~StepObjects()
    {
        xform.Terminate();
        if (image) DELETE_SM_IMAGE_INFO(&image);
        if (settings) DELETE_SM_XFORM_INFO(&settings);
        if (options) DELETE_SM_OPTION_INFO(&options);
    }
};

void makeImage(StepObjects& o, const QString* in, const QString* out, const SM_ImageProperty_Struct* prop = nullptr)
{
    const QString empty;
    SVM_CHECK(NEW_SM_IMAGE_INFO_PARAM(&o.image, prop, in ? in : &empty, out ? out : &empty));
}

void cloneSettings(StepObjects& o, const ISM_XFORM_INFO* settings, uint32_t in, uint32_t out)
{
    if (NEW_SM_XFORM_INFO_CLONE(&o.settings, settings) || !o.settings) throw SM_ERR_NO_MEMORY;
    SVM_CHECK(o.settings->SetXformType(in, out));
}

}  // namespace

StatusCode SaveModuleCore::XformTiffToImageWithResize(uint32_t slot, const ISM_XFORM_INFO* settings,
                                                      int8_t deleteInput, int8_t inputIsCallerFile)
{
    if (!settings) return SM_ERR_BUSY;
    try {
        StepObjects o;
        const uint32_t jobIn = settings->GetXformInputType(), jobOut = settings->GetXformOutputType();
        uint32_t in = jobIn;
        if (jobIn == SM_FORMAT_JPEG) in = inputIsCallerFile ? SM_FORMAT_JPEG : SM_FORMAT_TIFF;
        else if (jobIn == SM_FORMAT_RAW) in = SM_FORMAT_TIFF;
        const QString sz = slotTempName("PV_tmpSZ%03u.TIF", slot);
        const bool exif = jobOut == SM_FORMAT_JPEG_EXIF;
        cloneSettings(o, settings, in, exif ? SM_FORMAT_TIFF : jobOut);
        if (exif) SVM_CHECK(o.settings->SetImageCompression(4462));
        makeImage(o, GetTmpFileName(slot), exif ? &sz : GetOutFileName(slot));
        SVM_CHECK(o.xform.Initialize());
        SVM_CHECK(o.xform.SetTempFolderPath(RefTempFolderPath()));
        SVM_CHECK(o.xform.PrepareScaleChange(o.settings, o.image));
        SVM_CHECK(o.xform.ExecScaleChange());
        SVM_CHECK(o.xform.FinishScaleChange());
        if (deleteInput && GetTmpFileName(slot)) ComDeleteFile(GetTmpFileName(slot));
        if (exif) {
            if (!m_tmpNames[slot]) SVM_CHECK(AllocateSaveModuleMemory(slot, 2));
            SVM_CHECK(m_tmpNames[slot]->ComWStrcpy(&sz));
        }
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

StatusCode SaveModuleCore::XformTiffToFinalImage(uint32_t slot, const ISM_XFORM_INFO* settings, int8_t deleteInput,
                                                 int8_t inputIsCallerFile)
{
    if (!settings) return SM_ERR_BUSY;
    try {
        StepObjects o;
        const uint32_t jobIn = settings->GetXformInputType(), jobOut = settings->GetXformOutputType();
        const bool exif = jobOut == SM_FORMAT_JPEG_EXIF;
        const QString ex = slotTempName("PV_tmpEX%03u.JPG", slot);
        makeImage(o, GetTmpFileName(slot), exif ? &ex : GetOutFileName(slot));
        const uint32_t in = inputIsCallerFile ? SM_FORMAT_JPEG : (jobIn == SM_FORMAT_LARGE_TIFF ? SM_FORMAT_LARGE_TIFF : SM_FORMAT_TIFF);
        // For 4321 this writes the JPEG that the Exif step completes.
        cloneSettings(o, settings, in, exif ? SM_FORMAT_JPEG_EXIF : jobOut);
        if (in == SM_FORMAT_LARGE_TIFF) throw SM_ERR_NOT_ALLOWED;  // the large TIFF reader is not part of this engine yet
        SVM_CHECK(o.xform.Initialize());
        SVM_CHECK(o.xform.SetTempFolderPath(RefTempFolderPath()));
        SVM_CHECK(o.xform.PrepareFileDataXform(o.settings, o.image));
        SVM_CHECK(o.xform.ExecXferFileData());
        SVM_CHECK(o.xform.FinishFileDataXform());
        if (deleteInput && GetTmpFileName(slot)) ComDeleteFile(GetTmpFileName(slot));
        if (exif) {
            if (!m_tmpNames[slot]) SVM_CHECK(AllocateSaveModuleMemory(slot, 2));
            SVM_CHECK(m_tmpNames[slot]->ComWStrcpy(&ex));
        }
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

StatusCode SaveModuleCore::XformColorJpegToExif(uint32_t slot, const ISM_XFORM_INFO* settings, int8_t deleteInput)
{
    if (!settings) return SM_ERR_BUSY;
    try {
        StepObjects o;
        makeImage(o, GetTmpFileName(slot), GetOutFileName(slot));
        cloneSettings(o, settings, SM_FORMAT_JPEG, SM_FORMAT_JPEG_EXIF);
        if (!m_options[slot] || NEW_SM_OPTION_INFO_CLONE(&o.options, m_options[slot]) || !o.options) throw SM_ERR_NO_MEMORY;
        SVM_CHECK(MakeExifInfo(settings, o.options));
        SVM_CHECK(o.xform.Initialize());
        SVM_CHECK(o.xform.SetTempFolderPath(RefTempFolderPath()));
        SVM_CHECK(o.xform.PrepareExifImgXform(o.settings, o.image, o.options));
        SVM_CHECK(o.xform.ExecXferExifImg());
        SVM_CHECK(o.xform.FinishExifImgXform());
        if (deleteInput && GetTmpFileName(slot)) ComDeleteFile(GetTmpFileName(slot));
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

void* SaveModuleCore::XformThreadRawToImage(void* engine)
{
    static_cast<SaveModuleCore*>(engine)->runJob(true);
    return nullptr;
}

void* SaveModuleCore::XformThreadFileToImage(void* engine)
{
    static_cast<SaveModuleCore*>(engine)->runJob(false);
    return nullptr;
}

void SaveModuleCore::runJob(bool rawInput)
{
    struct Cleanup {
        SaveModuleCore* e;
        ~Cleanup() { SM_XformThreadCleanupHandler(e); }
    } cleanup{this};
    if (StatusCode c = ComPthreadSetFirst()) {
        SetErrorMessage(c);
        return;
    }
    void* pool = ComCreateAutoPool();
    ISM_XFORM_INFO* settings = nullptr;
    try {
        if (NEW_SM_XFORM_INFO_CLONE(&settings, GetXformInfo()) || !settings) throw SM_ERR_NO_MEMORY;
        const uint32_t in = settings->GetXformInputType(), out = settings->GetXformOutputType();
        if (out == SM_FORMAT_PDF_PAGE || out == SM_FORMAT_PDF_MULTI || (rawInput != (in == SM_FORMAT_RAW)))
            throw SM_ERR_NOT_ALLOWED;
        for (;;) {
            const uint32_t seen = m_wakeGeneration;
            if (StatusCode c = GetErrorMessage()) throw c;
            const uint32_t finished = GetFinishedImgCount();
            if (finished < GetTotalImgCount()) {
                const uint32_t slot = finished % kSlots;
                if (m_pBeforeImageHook) m_pBeforeImageHook(slot);
                if (rawInput) processRawImage(slot, settings);
                else processFileImage(slot, settings);
                // Counted only once its output is really there.
                if (!fileThere(GetOutFileName(slot)) && !(rawInput && !GetOutFileName(slot))) throw SM_ERR_DESTINATION;
                ReleaseTmpFileName(slot);
                ReleaseOutFileName(slot);
                ReleasePatImg(slot);
                ReleaseOptionInfo(slot);
                IncrementFinishedImgCount();
                continue;
            }
            if (GetEndXformFlag()) break;
            waitForWork(seen);
        }
    } catch (StatusCode c) {
        SetErrorMessage(c);
    }
    if (settings) DELETE_SM_XFORM_INFO(&settings);
    ComDeleteAutoPool(pool);
}

void SaveModuleCore::processRawImage(uint32_t slot, const ISM_XFORM_INFO* settings)
{
    const bool S = isOn(settings->GetAdjustSkew()) || isOn(settings->GetAdjustDocumentDirection());
    const bool R = settings->GetResizeImage() != 4553;
    const bool X = settings->GetXformOutputType() == SM_FORMAT_JPEG_EXIF;
    const bool F = (S || R) && (!R || X);
    if (!S && !R && !X) return;  // written while the lines arrived
    if (S) throw SM_ERR_NOT_ALLOWED;  // skew and direction correction need the page-analysis library
    if (R) SVM_CHECK(XformTiffToImageWithResize(slot, settings, 1, 0));
    if (F) SVM_CHECK(XformTiffToFinalImage(slot, settings, 1, 0));
    if (X) SVM_CHECK(XformColorJpegToExif(slot, settings, 1));
}

void SaveModuleCore::processFileImage(uint32_t slot, const ISM_XFORM_INFO* settings)
{
    const uint32_t in = settings->GetXformInputType();
    const bool S = isOn(settings->GetAdjustSkew()) || isOn(settings->GetAdjustDocumentDirection());
    const bool R = settings->GetResizeImage() != 4553;
    const bool X = settings->GetXformOutputType() == SM_FORMAT_JPEG_EXIF;
    const bool F = (in == SM_FORMAT_JPEG || in == SM_FORMAT_TIFF || in == SM_FORMAT_LARGE_TIFF) && (!R || X);
    ISM_OPTION_INFO* options = nullptr;
    if (!m_options[slot] || NEW_SM_OPTION_INFO_CLONE(&options, m_options[slot]) || !options) throw SM_ERR_NO_MEMORY;
    const int16_t rotation = options->GetRotation();
    // Only a real quarter turn is a rotation (an unset code is no turn).
    const bool T = rotation >= 4751 && rotation <= 4753;
    int8_t own = 0;  // the current file is an intermediate of this image
    try {
        if (T) {
            StepObjects o;
            const QString rt = slotTempName("PV_tmpRT%03u.TIF", slot);
            makeImage(o, GetTmpFileName(slot), &rt);
            cloneSettings(o, settings, in, SM_FORMAT_TIFF);
            SVM_CHECK(o.xform.Initialize());
            SVM_CHECK(o.xform.SetTempFolderPath(RefTempFolderPath()));
            SVM_CHECK(o.xform.PrepareImageRotation(o.settings, o.image, options));
            SVM_CHECK(o.xform.ExecImageRotation());
            SVM_CHECK(o.xform.FinishImageRotation());
            // The caller's input stays as it is; the slot now names the rotated file.
            SVM_CHECK(m_tmpNames[slot]->ComWStrcpy(&rt));
            own = 1;
        }
        if (S) throw SM_ERR_NOT_ALLOWED;  // skew and direction correction need the page-analysis library
        if (R) {
            SVM_CHECK(XformTiffToImageWithResize(slot, settings, own, (!T && !S) ? 1 : 0));
            own = 1;
        }
        if (F) {
            SVM_CHECK(XformTiffToFinalImage(slot, settings, own, (in == SM_FORMAT_JPEG && !T && !S && !R) ? 1 : 0));
            if (X) own = 1;
        }
        if (X) SVM_CHECK(XformColorJpegToExif(slot, settings, own));
    } catch (...) {
        DELETE_SM_OPTION_INFO(&options);
        throw;
    }
    DELETE_SM_OPTION_INFO(&options);
}

}  // namespace dox
