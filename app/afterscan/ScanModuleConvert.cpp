// The after-scan format change: pages mapped onto outputs, one conversion job each (a move when
// nothing changes, else a save job through the engine), and the properties of a TIFF page.
#include "afterscan/FileNaming.h"
#include "afterscan/FileTransfer.h"
#include "base/AppCodes.h"
#include "base/Presets.h"
#include "base/TemporaryFolder.h"
#include "base/Units.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// The limits of the text layer of a searchable PDF and of the high PDF compression.
constexpr int32_t kMinLimitResolution = 75;
constexpr int32_t kMaxLimitResolution = 600;
constexpr int32_t kMaxLimitSide = 10200;
constexpr unsigned long kPollMs = 50;

// A page of 17 inches at 600 dpi has 10200 pixels and just passes. The lower bound also turns away
// the -1 that GetRawImageInfo writes for an unknown resolution.
bool withinLimits(const ImageInfo& info)
{
    return info.resolution >= kMinLimitResolution && info.resolution <= kMaxLimitResolution &&
           info.width <= kMaxLimitSide && info.height <= kMaxLimitSide;
}

}  // namespace

SM_ImageProperty_Struct ScanModuleInterface::pageProperty(const ImageInfo& info)
{
    // These values describe 24-bit colour and also serve any depth not listed below, such as the
    // unknown -1. The product of both gives the depth back: 48 bits are 16 for each of 3 samples.
    uint32_t bits = 8, samples = 3;
    switch (info.bitsPerPixel) {
    case 1: bits = 1; samples = 1; break;
    case 8: bits = 8; samples = 1; break;
    case 16: bits = 16; samples = 1; break;
    case 24: bits = 8; samples = 3; break;
    case 32: bits = 8; samples = 4; break;
    case 48: bits = 16; samples = 3; break;
    default: break;
    }
    const double dpi = info.resolution;
    return {uint32_t(info.width), uint32_t(info.height), bits, samples, dpi, dpi};
}

QString ScanModuleInterface::temporaryOutput(const QString& output)
{
    // The engine writes here first, under the output's own file name or a numbered variant, so the
    // user's folder receives a file only after the job has finished. A null string means that
    // there is no temporary folder or no free name; the callers then stop before starting the
    // engine.
    const QString folder = SystemTemporaryFolder();
    if (folder.isEmpty())
        return QString();
    return RenameFilenameForSaveFile(QDir(folder).filePath(QFileInfo(output).fileName()));
}

void ScanModuleInterface::reportJobStart(SM_ProgressCallback callback)
{
    if (!callback)
        return;
    SM_ProgressInfo_struct record{};
    SetProgressData(record, 0);
    callback(record);
}

// Runs the job in one of two shapes: a single output takes all the listed pages in one job, while
// several outputs are paired with the pages by index, one job each. Afterwards the page list is
// rewritten to name the files that now hold the pages. With pagesStayListed, pages whose job
// failed remain in the list. The result is 0 or the code of the job that stopped the run.
uint32_t ScanModuleInterface::runPageJobs(std::vector<ImageObject>* outputs, const PageJob& job, bool pagesStayListed)
{
    if (!outputs || outputs->empty())
        return 0;
    if (outputs->size() == 1) {
        ImageObject& output = outputs->front();
        // The free name is written back into the caller's vector, so the caller sees the path
        // really used.
        output.path = RenameFilenameForSaveFile(output.path);
        if (output.path.isNull())
            return AppStatus::NumbersExhausted;
        std::vector<ImageObject> pages = m_vecScanedImage;
        const uint32_t r = job(pages, output.path);
        // Code 2 returns at once and leaves the page list as it was.
        if (r == 2)
            return 2;
        if (r == 0 || !pagesStayListed)
            m_vecScanedImage = {output};
        return r;
    }
    if (m_vecScanedImage.empty()) {
        m_vecScanedImage = *outputs;
        return 1;
    }
    const std::vector<ImageObject> pages = m_vecScanedImage;
    uint32_t r = 0;
    size_t done = 0;
    // The caller gives an output for every page; pages beyond the outputs are not saved.
    for (; done < pages.size() && done < outputs->size(); ++done) {
        ImageObject& output = (*outputs)[done];
        output.path = RenameFilenameForSaveFile(output.path);
        std::vector<ImageObject> page{pages[done]};
        // A null name never reaches the job; it ends the loop like any other failure.
        r = output.path.isNull() ? AppStatus::NumbersExhausted : job(page, output.path);
        if (r == 2)
            return 2;
        if (r != 0)
            break;
    }
    // Finished pages are listed by their outputs and the rest by their sources. If the second of
    // three pages fails, done is 1 and the list becomes output 0, page 1, page 2, so another try
    // does not look for a source that was already converted and removed.
    if (r != 0 && pagesStayListed) {
        std::vector<ImageObject> existing(outputs->begin(), outputs->begin() + ptrdiff_t(done));
        existing.insert(existing.end(), pages.begin() + ptrdiff_t(done), pages.end());
        m_vecScanedImage = existing;
    } else {
        m_vecScanedImage = *outputs;
    }
    return r;
}

// Asks the engine every 50 ms until it reports the save as finished. There is no time limit; false
// means that the progress call is not available or has failed.
bool ScanModuleInterface::waitForJob()
{
    SM_ProgressInfo_struct record{};
    for (;;) {
        if (!SCM_GetProgressInfoL || !SCM_GetProgressInfoL(&record, 1))
            return false;
        if (record.bFinishSaveProcess)
            return true;
        QThread::msleep(kPollMs);
    }
}

uint32_t ScanModuleInterface::takeJobFailure()
{
    // The engine's error is recorded first, then the code moves from m_uiError to m_uiLastError,
    // so that the failure is handed out once and does not stay pending for the next run.
    recordEngineError();
    const uint32_t code = m_uiError;
    m_uiLastError = code;
    m_uiError = 0;
    return code;
}

uint32_t ScanModuleInterface::ExecuteXfromFormat(std::vector<ImageObject>* outputs, int rbnid, uint32_t xformType,
                                                 SM_ProgressCallback callback)
{
    if (outputs && !outputs->empty()) {
        // mkdir makes one level only, which is enough for a date folder below an existing save
        // folder. The first output's folder stands for all of them.
        const QString folder = QFileInfo(outputs->front().path).path();
        if (!QFileInfo(folder).isDir())
            QDir().mkdir(folder);
    }
    return runPageJobs(
        outputs,
        [&](std::vector<ImageObject>& inputs, const QString& output) {
            return ExecuteChangeFormat(nullptr, rbnid, inputs, output, xformType, callback);
        },
        true);
}

uint32_t ScanModuleInterface::ExecuteChangeFormat(QWidget* parent, int rbnid, std::vector<ImageObject>& inputs,
                                                  const QString& output, uint32_t xformType,
                                                  SM_ProgressCallback callback)
{
    const int32_t in = inputs.empty() ? CM_FORMAT_JPEG : GetFileFormatbyExtension(inputs.front().path);
    int32_t out = GetFileFormatbyExtension(output);
    // The extension alone cannot tell a single page from a multi-page PDF. With the multi-page
    // format, several PDF pages bound for one file differ from their input format and go through
    // the engine, not through the move below, which takes only the first input.
    if (out == CM_FORMAT_PDF_PAGE && inputs.size() > 1)
        out = CM_FORMAT_PDF_MULTI;
    // A turned page needs the engine even when the format stays the same, because a move leaves
    // its contents as they are.
    bool upright = true;
    for (const ImageObject& page : inputs)
        upright = upright && page.info.orientation == CM_ROTATION_NONE;
    if (upright && in == out) {
        const QString from = inputs.empty() ? QString() : inputs.front().path;
        return TransferFailureCode(MoveOrCopySavedFile(from, output), TransferKind::Direct);
    }

    reportJobStart(callback);
    const QString temporary = temporaryOutput(output);
    if (temporary.isNull())
        return AppStatus::CopyFailed;
    // The settings hold for the whole job, so a single page outside the limits switches the
    // feature off for all. One 1200 dpi page among 300 dpi pages rules out both; a 1-bit page
    // rules out high compression but not the text layer.
    bool highCompression = true, text = true;
    for (const ImageObject& page : inputs) {
        text = text && withinLimits(page.info);
        highCompression = highCompression && page.info.bitsPerPixel != 1 && withinLimits(page.info);
    }

    // Remembers whether the engine accepted the start, because only then is there a job to cancel
    // after a failure.
    bool started = false;
    bool ok = Initialize(false, parent, 1, rbnid);
    if (ok) {
        ISM_XFORM_INFO* xform = nullptr;
        ok = NEW_SM_XFORM_INFO(&xform) == 0;
        if (ok) {
            // The user's settings are loaded first and lowered afterwards; the other order would
            // overwrite the reductions. Only this job's copy changes.
            m_UIControll.GetXFromInfo(rbnid, xform, xformType);
            if (xform->GetPDFCompression() == int16_t(CM_PDF_HIGH_COMPRESSION) && !highCompression)
                xform->SetPDFCompression(int16_t(CM_PDF_STANDARD));
            if (xform->GetSearchablePDF() == int16_t(CM_ON) && !text)
                xform->SetSearchablePDF(int16_t(CM_OFF));
            // The settings must reach the engine before the job starts.
            ok = SCM_SetXformInfoL && SCM_SetXformInfoL(xform);
            DELETE_SM_XFORM_INFO(&xform);
        }
        ok = ok && SCM_StartXformL && SCM_StartXformL();
        started = ok;
    }
    const bool automatic = m_uiImageType != 0 && m_pScanParam && m_pScanParam->GetAutoImageProcess() == CM_ON;
    // Each page goes through a create and a release call, in page order. All of them name the same
    // temporary file, which is how several pages end up in one output. The first failure ends the
    // loop.
    for (size_t i = 0; ok && i < inputs.size(); ++i) {
        ISM_IMAGE_INFO* image = nullptr;
        ok = NEW_SM_IMAGE_INFO(&image) == 0;
        if (ok) {
            const SM_ImageProperty_Struct property = pageProperty(inputs[i].info);
            ok = image->SetInFilePath(&inputs[i].path) == 0 && image->SetOutFilePath(&temporary) == 0 &&
                 image->SetImageProperty(&property) == 0 && SCM_CreateImageInstanceL &&
                 SCM_CreateImageInstanceL(image);
            DELETE_SM_IMAGE_INFO(&image);
        }
        ISM_OPTION_INFO* option = nullptr;
        if (ok && NEW_SM_OPTION_INFO(&option) == 0) {
            // The rotation travels with the release call, not with the image description.
            option->SetRotation(inputs[i].info.orientation);
            if (automatic)
                option->SetAutoImageProcess(CM_ON);
            ok = SCM_ReleaseImageInstanceL && SCM_ReleaseImageInstanceL(option);
            DELETE_SM_OPTION_INFO(&option);
        } else {
            ok = false;
        }
    }
    // The end call closes the page sequence, but the file is complete only when the engine reports
    // the finish, so the transfer below must wait for it.
    ok = ok && SCM_EndXformL && SCM_EndXformL() && waitForJob();

    uint32_t result = 0;
    if (ok) {
        result = TransferFailureCode(MoveOrCopySavedFile(temporary, output), TransferKind::Converted);
    } else {
        result = takeJobFailure();
        // The cancelled job is waited for as well, so that it has ended before terminateRun,
        // unless the progress call itself fails.
        if (started && SCM_SetCancelFlagL) {
            SCM_SetCancelFlagL();
            waitForJob();
        }
        // The job's own failure is kept, not the cancel that followed it.
        m_uiError = 0;
    }
    terminateRun(parent, rbnid);
    // A page goes only once its output is complete: after a failure it stays for another try.
    if (result == 0)
        for (const ImageObject& page : inputs)
            QFile::remove(page.path);
    return result;
}

int ScanModuleInterface::GetRawImageInfo(QWidget* parent, int rbnid, const QString& path, ImageObject& out)
{
    if (GetFileFormatbyExtension(path) != CM_FORMAT_TIFF) {
        // Only TIFF files are read through the engine; for others -1 marks each value as unknown,
        // and the call still succeeds.
        out = ImageObject{path, ImageInfo{-1, -1, -1, -1, -1, CM_ROTATION_NONE}};
        return 0;
    }
    if (!QFileInfo::exists(path)) {
        m_uiError = AppStatus::ReadBackMissingSave;
        Terminate(parent, 0, rbnid);
        return 1;
    }
    bool ok = Initialize(false, parent, 1, rbnid);
    ISM_XFORM_INFO* xform = nullptr;
    if (ok && NEW_SM_XFORM_INFO(&xform) == 0) {
        m_UIControll.GetXFromInfo(rbnid, xform, 2);
        // The input type is kept and only the output is set to raw. This must be done before the
        // image information is requested.
        ok = xform->SetXformType(xform->GetXformInputType(), CM_FORMAT_RAW) == 0 && SCM_SetXformInfoL &&
             SCM_SetXformInfoL(xform);
        DELETE_SM_XFORM_INFO(&xform);
    } else {
        ok = false;
    }
    ISM_IMAGE_INFO* image = nullptr;
    SM_ImageProperty_Struct property{};
    if (ok && NEW_SM_IMAGE_INFO(&image) == 0) {
        uint8_t flag = 0;
        ok = image->SetInFilePath(&path) == 0 && SCM_GetRawDataImageInfoL && SCM_GetRawDataImageInfoL(image, 1, &flag);
        // The properties are copied out before the image object that holds them is deleted.
        property = *image->RefImageProperty();
        DELETE_SM_IMAGE_INFO(&image);
    } else {
        ok = false;
    }
    if (!ok) {
        // The error is recorded before Terminate ends the run.
        recordEngineError();
        Terminate(parent, 0, rbnid);
        return 1;
    }
    // The reverse of pageProperty: 8 bits for each of 3 samples give a depth of 24. The horizontal
    // resolution stands for both directions, and its fraction is cut off.
    const int32_t depth = int32_t(property.bitsPerSample * property.samplesPerPixel);
    out = ImageObject{path, ImageInfo{depth, depth, int32_t(property.width), int32_t(property.height),
                                      int32_t(property.xResolution), CM_ROTATION_NONE}};
    Terminate(parent, 0, rbnid);
    return 0;
}
