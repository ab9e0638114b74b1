// The exchange thread: it takes the pages the scan thread queues and has the save engine save
// them, one save job per output format, waiting for each output file.
#include "ICAHandler.h"
#include "ThreadFrame.h"

namespace tav {

namespace {

const QString* orEmpty(const QString* s)
{
    static const QString empty;
    return s ? s : &empty;
}

// The working objects of one exchange thread.
struct Work {
    ICMSTR_CLASS* deviceFile = nullptr;
    ICMSTR_CLASS* targetPath = nullptr;
    ISM_XFORM_INFO* xform = nullptr;
    ISM_IMAGE_INFO* image = nullptr;
    ISM_SCAN_PARAM* clone = nullptr;

    StatusCode make(const ISM_SCAN_PARAM* request)
    {
        if (StatusCode c = NEW_CMSTR_CLASS_LEN(&deviceFile, 1029))
            return c;
        if (StatusCode c = NEW_CMSTR_CLASS_LEN(&targetPath, 1029))
            return c;
        if (StatusCode c = NEW_SM_XFORM_INFO(&xform))
            return c;
        if (StatusCode c = NEW_SM_IMAGE_INFO(&image))
            return c;
        return NEW_SM_SCAN_PARAM_CLONE(&clone, request);
    }
    void free()
    {
        if (deviceFile)
            DELETE_CMSTR_CLASS(&deviceFile);
        if (targetPath)
            DELETE_CMSTR_CLASS(&targetPath);
        if (xform)
            DELETE_SM_XFORM_INFO(&xform);
        if (image)
            DELETE_SM_IMAGE_INFO(&image);
        if (clone)
            DELETE_SM_SCAN_PARAM(&clone);
    }
    ~Work() { free(); }
};

// The save job's output format for a page, or 0xBCA0F. For an automatic-format request the
// page's own choice; `document` tells which choice it was.
StatusCode jobOutputFormat(const ISM_SCAN_PARAM* request, const PageRecord& page, uint32_t* out, bool* document)
{
    *document = request->GetOutFormat() == CM_FORMAT_AUTO && page.imageType != CM_PAGE_PHOTO;
    const uint32_t autoFormat = page.imageType == CM_PAGE_PHOTO ? request->GetOutFormatAutoPic()
                                                                : request->GetOutFormatAutoDoc();
    *out = CMJobFormat(request->GetOutFormat(), autoFormat, request->GetPullPushScan() == CM_PUSH);
    return *out == CM_FORMAT_NONE ? 0xBCA0F : 0;
}

// The job's transform settings, in order; the first failing setter stops the chain.
StatusCode configureJob(const ISM_SCAN_PARAM* r, uint32_t input, uint32_t output, ISM_XFORM_INFO* x)
{
    StatusCode c = 0;
    auto step = [&c](StatusCode s) {
        if (c == 0)
            c = s;
    };
    step(x->SetXformType(input, output));
    step(x->SetAdjustDocumentDirection(r->GetAdjustDirection()));
    step(x->SetAdjustSkew(r->GetAdjustSkew()));
    step(x->SetImageCompression(static_cast<int16_t>(r->GetCompressionQuality())));
    step(x->SetPDFCompression(static_cast<int16_t>(r->GetPDFCompression())));
    step(x->SetResizeImage(static_cast<int16_t>(r->GetResizeImage())));
    step(x->SetImageRotationByPDFTag(CMIsPDFFormat(output) ? CM_ON : CM_OFF));
    step(x->SetSearchablePDF(static_cast<int16_t>(r->GetSearchablePDF())));
    step(x->SetOCRLanguage(r->GetOCRLanguage()));
    step(x->SetSoftwareName(orEmpty(r->GetSoftwareName())));
    step(x->SetDeviceName(orEmpty(r->GetDeviceName())));
    step(x->SetProducer(orEmpty(r->GetProducer())));
    step(x->SetMinPDFPrintLength(r->GetMinPDFPrintLength()));
    step(x->SetMinPDFPrintWidth(r->GetMinPDFPrintWidth()));
    step(x->SetMaxPDFPrintLength(r->GetMaxPDFPrintLength()));
    step(x->SetMaxPDFPrintWidth(r->GetMaxPDFPrintWidth()));
    return c;
}

}  // namespace

StatusCode ICAHandler::MakeExifInfo(const ISM_SCAN_PARAM* request, ISM_OPTION_INFO* option)
{
    const QString make = QStringLiteral("Ostrel");
    const QString* software = orEmpty(request->GetSoftwareName());
    const QString* model = orEmpty(request->GetDeviceName());
    if (StatusCode c = option->SetExifMake(&make))
        return c;
    if (StatusCode c = option->SetExifSoftware(software))
        return c;
    return option->SetExifModel(model);
}

void* ICAHandler::ExchangeFormatThread(void* arg)
{
    auto* self = static_cast<ICAHandler*>(arg);
    EndRecordMark mark {self->m_pExchangeThreadRecord};
    ComPthreadSetFirst();
    AutoPool pool;
    self->exchangeThreadBody();
    return nullptr;
}

void ICAHandler::exchangeThreadBody()
{
    const Timing& t = GetTiming();
    SaveModuleHandler& svm = m_pSaveModule ? *m_pSaveModule : SVMHandler();
    Work w;
    bool made = false;
    bool jobStarted = false;
    bool jobOpen = false;  // started and not yet ended with SM_EndXform
    uint32_t jobFormat = 0;
    uint32_t i = 1;
    StatusCode c = 0;
    bool leaveAtOnce = false;
    QString lastTarget;

    // Waits for the running job to finish all its images (used before a job of another format).
    auto waitJobDone = [&]() -> StatusCode {
        for (;;) {
            if (GetIsCanceled())
                return 0;
            SaveProgress p;
            if (StatusCode e = svm.CallGetProgressInfo(&p)) {
                SetIsDOXError(1);
                return e;
            }
            if (p.finished)
                return 0;
            ComSleep(t.pollMs);
        }
    };

    for (;;) {
        if (GetIsCanceled())
            break;
        if (GetIsDOXError()) {
            // The save engine failed (seen by a progress call): no further page can be saved.
            c = svm.CallGetErrorMessage();
            break;
        }
        QString deviceFile, target;
        PageRecordPtr page;
        if (GetExchangeQueue()->PopInfo(&deviceFile, &target, &page) == 0) {
            if (GetIsAllExchangeEnd())
                break;
            ComSleep(t.pollMs);
            continue;
        }
        lastTarget = target;
        if (!made) {
            if ((c = w.make(m_pScanParam))) {
                leaveAtOnce = true;
                break;
            }
            made = true;
        }

        // The save job: set up at the first page, and again when an automatic-format page
        // asks for another format than the running job's.
        uint32_t output = 0;
        bool document = false;
        if ((c = jobOutputFormat(m_pScanParam, *page, &output, &document))) {
            leaveAtOnce = true;
            break;
        }
        if (!jobStarted || output != jobFormat) {
            if (jobStarted) {
                c = svm.CallEndXform();
                jobOpen = false;
                if (c == 0)
                    c = waitJobDone();
                if (c == 0 && GetIsCanceled())
                    break;
            }
            if (m_pScanParam->GetOutFormat() == CM_FORMAT_AUTO || m_pScanParam->GetOutFormat() == CM_FORMAT_PDF_MULTI) {
                const uint32_t cloneFormat =
                    m_pScanParam->GetOutFormat() == CM_FORMAT_AUTO ? output : (output == CM_FORMAT_TIFF ? CM_FORMAT_TIFF : CM_FORMAT_PDF_MULTI);
                w.clone->SetOutFormat(cloneFormat);
            }
            if (m_pScanParam->GetOutFormat() == CM_FORMAT_AUTO && !jobStarted) {
                m_uiResolvedFormat = output;
                m_uiDocumentFlag = document ? CM_IMAGE_DOCUMENT : CM_IMAGE_PHOTO;
            }
            const uint32_t input = m_pScanParam->GetLargeSizeScan() == CM_ON ? CM_FORMAT_LARGE_TIFF : CM_FORMAT_TIFF;
            if (c == 0)
                c = configureJob(m_pScanParam, input, output, w.xform);
            if (c == 0)
                c = svm.CallSetXformInformation(w.xform);
            if (c == 0)
                c = svm.CallStartXform();
            SetIsSVMXformThreadStarted(1);
            jobStarted = true;
            jobOpen = true;
            jobFormat = output;
        }

        // The page.
        if (!page->imageProperty) {
            c = 0xB0C00;
            leaveAtOnce = true;
            break;
        }
        if (StatusCode e = w.image->SetImageProperty(&*page->imageProperty)) {
            c = e;
            leaveAtOnce = true;
            break;
        }
        w.deviceFile->ComWStrcpy(&deviceFile);
        w.targetPath->ComWStrcpy(&target);
        if (c == 0) {
            if (deviceFile.size() > 1023 || target.size() > 1023)
                c = 0xB7900;
            else if ((c = w.image->SetInFilePath(w.deviceFile->ComGetWString())) == 0)
                c = w.image->SetOutFilePath(w.targetPath->ComGetWString());
        }
        if (c == 0) {
            // An existing file is replaced; nothing is deleted for a page that will not be saved.
            if (fileExists(target))
                ComDeleteFile(&target);
            c = svm.CallCreateImageInstance(w.image);
            ISM_OPTION_INFO* option = nullptr;
            if (c == 0)
                c = NEW_SM_OPTION_INFO(&option);
            if (c == 0)
                c = option->SetRotation(PageRotation(w.clone, *page, i));
            if (c == 0)
                c = option->SetAutoImageProcess(page->isAlreadyAutoImageProcess ? CM_ON : CM_OFF);
            if (c == 0 && w.clone->GetOutFormat() == CM_FORMAT_JPEG_EXIF)
                c = MakeExifInfo(w.clone, option);
            if (c == 0)
                c = svm.CallReleaseImageInstance(option);
            if (option)
                DELETE_SM_OPTION_INFO(&option);
        }
        // A multi-page job writes its one file only when it ends: its pages are not waited for.
        const bool multiPageJob = jobFormat == CM_FORMAT_PDF_MULTI;
        if (c == 0 && !multiPageJob && !(w.clone->GetOutFormat() == CM_FORMAT_PDF_MULTI && i > 1)) {
            // One page in flight: wait for its file, or for the save engine to fail or finish.
            while (!fileExists(target)) {
                if (GetIsDOXError() || GetIsCanceled())
                    break;
                SaveProgress p;
                if (StatusCode e = svm.CallGetProgressInfo(&p)) {
                    SetIsDOXError(1);
                    c = e;
                    break;
                }
                if (p.finished)
                    break;
                ComSleep(t.pollMs);
            }
        }
        CountUp_m_uiIndex();
        ++i;
        if (c)
            break;
    }

    if (jobStarted && !leaveAtOnce) {
        StatusCode e = jobOpen ? svm.CallEndXform() : 0;
        if (e) {
            if (c == 0)
                c = e;
            leaveAtOnce = true;
        } else if (GetIsCanceled()) {
            if (w.clone && w.clone->GetOutFormat() == CM_FORMAT_PDF_PAGE)
                svm.CallSetCancelFlag();
            SaveProgress last;
            if (!GetIsDOXError()) {
                const uint32_t steps = t.pollMs ? t.cancelWaitMs / t.pollMs : t.cancelWaitMs;
                for (uint32_t k = 0; k < steps; ++k) {
                    SaveProgress p;
                    if (svm.CallGetProgressInfo(&p) != 0)
                        break;
                    last = p;
                    if (p.finished)
                        break;
                    ComSleep(t.pollMs);
                }
            }
            if (last.savedFiles < last.totalFiles && !lastTarget.isEmpty() && fileExists(lastTarget)) {
                // The page the save engine had not finished: no partial file is left.
                ComDeleteFile(&lastTarget);
                CountDown_m_uiIndex();
            }
        }
    } else if (leaveAtOnce && jobOpen) {
        svm.CallEndXform();
    }
    if (!jobStarted)
        SetIsSVMXformThreadStarted(1);  // the progress calls then report the end
    w.free();

    if (c) {
        // A failure after the scan thread's own one is its consequence: the first stays.
        SetErrorMessageIfUnset(c);
        stopDevice();  // a failure mid-batch also stops the device
    }
}

}  // namespace tav
