// The steps that the job threads chain for one image. Each reads the file that the slot's
// temporary name names (or the slot's page image), writes the next file, moves the temporary
// name on once its output is written, and deletes its own input only when told to.
#include "PipelineSteps.h"

#include "PageAnalysis.h"
#include "RawIntake.h"
#include "SaveModuleCore.h"

namespace dox {

// Straightens the slot's page image and leaves it as a TIFF: PDFXform corrects the page into
// corrected, the image engine writes the result, and the slot ends with a file name in place of a
// page in memory. A slot without page data ends with SM_ERR_MISSING.
StatusCode SaveModuleCore::XformPatToPatWithAdjustSkewMXR(uint32_t slot, const ISM_XFORM_INFO* settings,
                                                          int8_t deleteInput)
{
    if (!settings) return SM_ERR_BUSY;
    // These two live outside the try so that the catch can still release them; o lives inside it,
    // so its engine and settings are already gone when the catch runs.
    PATIMG corrected{};
    PDFXform pdf;
    try {
        StepObjects o;
        PATIMG* page = RefPatImg(slot);
        if (!page || !page->data) throw SM_ERR_MISSING;
        o.makeImage(nullptr, nullptr);
        o.newSettings(SM_FORMAT_PAGE_IMAGE, SM_FORMAT_PAGE_IMAGE);
        SVM_CHECK(o.settings->SetAdjustDocumentDirection(settings->GetAdjustDocumentDirection()));
        SVM_CHECK(o.settings->SetAdjustSkew(settings->GetAdjustSkew()));
        SVM_CHECK(o.settings->SetOCRLanguage(settings->GetOCRLanguage()));
        SVM_CHECK(pdf.Initialize(RefKOBDictionaryFolderPath(), 0));
        SVM_CHECK(pdf.PrepareAdjustSkewAndMXR(o.settings, o.image));
        int8_t done = 0;
        SVM_CHECK(pdf.ExecAdjustSkewAndMXR(page, &corrected, &done));
        const QString rd = slotTempName("PV_tmpRD%03u.TIF", slot);
        SVM_CHECK(o.image->SetOutFilePath(&rd));
        o.newSettings(SM_FORMAT_PAGE_IMAGE, SM_FORMAT_TIFF);
        o.startEngine(RefTempFolderPath());
        SVM_CHECK(o.xform.PreparePatImgToTiffXform(o.settings, o.image));
        // With done at 0 the original page is written instead, so the step yields a file either
        // way. Both pages must outlive this write, which is why they are released only after the
        // engine has finished.
        SVM_CHECK(o.xform.ExecXferPatImgToTiffXform(done ? &corrected : page));
        SVM_CHECK(o.xform.FinishPatImgToTiffXform());
        pdf.FinishAdjustSkewAndMXR(&corrected);
        ReleasePatImg(slot);
        // The analysis-only document is closed here, not left open in the library.
        pdf.Close();
        // The old file goes only after the new TIFF is complete, so a failed write keeps the
        // input, and before the name is overwritten, while its path is still known.
        if (deleteInput && GetTmpFileName(slot)) ComDeleteFile(GetTmpFileName(slot));
        if (!m_tmpNames[slot]) SVM_CHECK(AllocateSaveModuleMemory(slot, 2));
        SVM_CHECK(m_tmpNames[slot]->ComWStrcpy(&rd));
        return 0;
    } catch (StatusCode c) {
        pdf.FinishAdjustSkewAndMXR(&corrected);
        pdf.Close();
        return c;
    }
}

// Scales the slot's file. An SM_FORMAT_JPEG_EXIF job gets an intermediate TIFF that the temporary
// name then points to, ready for XformTiffToFinalImage to add the Exif block; for other outputs
// the result goes straight to the job's output file and the name stays as it was.
StatusCode SaveModuleCore::XformTiffToImageWithResize(uint32_t slot, const ISM_XFORM_INFO* settings,
                                                      int8_t deleteInput, int8_t inputIsCallerFile)
{
    if (!settings) return SM_ERR_BUSY;
    try {
        StepObjects o;
        const uint32_t jobIn = settings->GetXformInputType(), jobOut = settings->GetXformOutputType();
        uint32_t in;
        // The code must describe the file being read, not the job's input: a JPEG job reads JPEG
        // only from the caller's own file and TIFF otherwise. Large TIFF keeps its code in both
        // cases.
        if (jobIn == SM_FORMAT_JPEG) in = inputIsCallerFile ? SM_FORMAT_JPEG : SM_FORMAT_TIFF;
        else if (jobIn == SM_FORMAT_RAW) in = SM_FORMAT_TIFF;
        else in = inputIsCallerFile ? readableInputCode(jobIn) : (jobIn == SM_FORMAT_LARGE_TIFF ? jobIn : SM_FORMAT_TIFF);
        const QString sz = slotTempName("PV_tmpSZ%03u.TIF", slot);
        const bool exif = jobOut == SM_FORMAT_JPEG_EXIF;
        o.cloneSettings(settings, in, exif ? SM_FORMAT_TIFF : jobOut);
        // Only the intermediate TIFF gets this fixed compression; a direct output goes by the
        // cloned job settings.
        if (exif) SVM_CHECK(o.settings->SetImageCompression(4462));
        o.makeImage(GetTmpFileName(slot), exif ? &sz : GetOutFileName(slot));
        o.startEngine(RefTempFolderPath());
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

// Converts the slot's file into the job's output file, so the temporary name is not moved on.
StatusCode SaveModuleCore::XformTiffToFinalImage(uint32_t slot, const ISM_XFORM_INFO* settings, int8_t deleteInput,
                                                 int8_t inputIsCallerFile)
{
    if (!settings) return SM_ERR_BUSY;
    try {
        StepObjects o;
        const uint32_t jobIn = settings->GetXformInputType(), jobOut = settings->GetXformOutputType();
        o.makeImage(GetTmpFileName(slot), GetOutFileName(slot));
        // A caller's file is read as JPEG whatever the job's input type says, so the flag may be
        // set only for a JPEG.
        const uint32_t in = inputIsCallerFile ? SM_FORMAT_JPEG
                                              : (jobIn == SM_FORMAT_LARGE_TIFF ? SM_FORMAT_LARGE_TIFF : SM_FORMAT_TIFF);
        o.cloneSettings(settings, in, jobOut);
        // A 4321 JPEG is written with the engine's Exif block in it, from the page's options.
        if (jobOut == SM_FORMAT_JPEG_EXIF) {
            // A slot without options also ends here with SM_ERR_NO_MEMORY. MakeExifInfo is handed
            // a clone that o frees, not the slot's own options; for other outputs o.options stays
            // null.
            if (!m_options[slot] || NEW_SM_OPTION_INFO_CLONE(&o.options, m_options[slot]) || !o.options)
                throw SM_ERR_NO_MEMORY;
            SVM_CHECK(MakeExifInfo(settings, o.options));
        }
        o.startEngine(RefTempFolderPath());
        if (in == SM_FORMAT_LARGE_TIFF) {  // the large TIFF reader as the source
            SVM_CHECK(o.xform.PrepareLTiffXform(o.settings, o.image, o.options));
            SVM_CHECK(o.xform.ExecXferLTiffData());
            SVM_CHECK(o.xform.FinishLTiffXform());
        } else {
            SVM_CHECK(o.xform.PrepareFileDataXform(o.settings, o.image, o.options));
            SVM_CHECK(o.xform.ExecXferFileData());
            SVM_CHECK(o.xform.FinishFileDataXform());
        }
        if (deleteInput && GetTmpFileName(slot)) ComDeleteFile(GetTmpFileName(slot));
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

// Reads the slot's file as JPEG without looking at the job's input type, so the caller must have
// checked that it is one.
StatusCode SaveModuleCore::XformColorJpegToExif(uint32_t slot, const ISM_XFORM_INFO* settings, int8_t deleteInput)
{
    if (!settings) return SM_ERR_BUSY;
    try {
        StepObjects o;
        o.makeImage(GetTmpFileName(slot), GetOutFileName(slot));
        o.cloneSettings(settings, SM_FORMAT_JPEG, SM_FORMAT_JPEG_EXIF);
        if (!m_options[slot] || NEW_SM_OPTION_INFO_CLONE(&o.options, m_options[slot]) || !o.options) throw SM_ERR_NO_MEMORY;
        SVM_CHECK(MakeExifInfo(settings, o.options));
        o.startEngine(RefTempFolderPath());
        SVM_CHECK(o.xform.PrepareExifImgXform(o.settings, o.image, o.options));
        SVM_CHECK(o.xform.ExecXferExifImg());
        SVM_CHECK(o.xform.FinishExifImgXform());
        if (deleteInput && GetTmpFileName(slot)) ComDeleteFile(GetTmpFileName(slot));
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

// Runs two conversions in turn on one engine object: the slot's file is scaled into a TIFF, and
// that TIFF is loaded as the slot's new page image.
StatusCode SaveModuleCore::XformImageToPatWithResize(uint32_t slot, const ISM_XFORM_INFO* settings, int8_t deleteInput)
{
    if (!settings) return SM_ERR_BUSY;
    try {
        StepObjects o;
        const uint32_t jobIn = settings->GetXformInputType();
        const QString sz = slotTempName("PV_tmpSZ%03u.TIF", slot);
        o.makeImage(GetTmpFileName(slot), &sz);
        o.cloneSettings(settings, jobIn == SM_FORMAT_RAW ? SM_FORMAT_TIFF : readableInputCode(jobIn), SM_FORMAT_TIFF);
        SVM_CHECK(o.settings->SetImageCompression(4462));
        o.startEngine(RefTempFolderPath());
        SVM_CHECK(o.xform.PrepareScaleChange(o.settings, o.image));
        SVM_CHECK(o.xform.ExecScaleChange());
        SVM_CHECK(o.xform.FinishScaleChange());
        // Ends the first conversion before its input may be deleted and before startEngine
        // initializes the same engine again.
        o.xform.Terminate();
        if (deleteInput && GetTmpFileName(slot)) ComDeleteFile(GetTmpFileName(slot));
        if (!m_tmpNames[slot]) SVM_CHECK(AllocateSaveModuleMemory(slot, 2));
        // The delete at the end goes by the slot's name, so without this move it would hit the
        // step's input and leave the resized TIFF behind.
        SVM_CHECK(m_tmpNames[slot]->ComWStrcpy(&sz));
        o.makeImage(&sz, nullptr);
        o.newSettings(SM_FORMAT_TIFF, SM_FORMAT_PAGE_IMAGE);
        // An old page is dropped only now, so a failed scaling leaves it in place.
        if (RefPatImg(slot)) ReleasePatImg(slot);
        SVM_CHECK(AllocateSaveModuleMemory(slot, 3));
        o.startEngine(RefTempFolderPath());
        SVM_CHECK(o.xform.PrepareFileToPatImgXform(o.settings, o.image));
        SVM_CHECK(o.xform.ExecXferFileToPatImg(RefPatImg(slot)));
        SVM_CHECK(o.xform.FinishFileToPatImgXform());
        // The resized page is in memory now; its file is not needed, whatever deleteInput says.
        ComDeleteFile(GetTmpFileName(slot));
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

}  // namespace dox
