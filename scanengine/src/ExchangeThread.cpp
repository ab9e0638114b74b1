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

// The save job's output format for a page, or 0xBCA0F. For an automatic-format request the
// page's own choice; `document` tells which choice it was.
StatusCode jobOutputFormat(const ISM_SCAN_PARAM* request, const PageRecord& page, uint32_t* out,
                           bool* document)
{
    *document = request->GetOutFormat() == CM_FORMAT_AUTO && page.imageType != CM_PAGE_PHOTO;
    const uint32_t autoFormat =
        page.imageType == CM_PAGE_PHOTO ? request->GetOutFormatAutoPic() : request->GetOutFormatAutoDoc();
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

// One run of the exchange thread: its working objects, the save job in use, the number of the
// page in the scan (from 1), the code that ends the run and the last page's output file.
struct ExchangeRun {
    explicit ExchangeRun(SaveModuleHandler& handler) : svm(handler) {}
    SaveModuleHandler& svm;
    Work w;
    bool made = false;
    bool jobStarted = false;
    bool jobOpen = false;  // started and not yet ended with SM_EndXform
    uint32_t jobFormat = 0;
    uint32_t i = 1;
    StatusCode code = 0;       // what ends the run
    bool leaveAtOnce = false;  // the job is not ended in order: no wait for its last files
    QString lastTarget;
};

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
    EndRecordMark mark{self->m_pExchangeThreadRecord};
    ComPthreadSetFirst();
    AutoPool pool;
    self->exchangeThreadBody();
    return nullptr;
}

void ICAHandler::exchangeThreadBody()
{
    ExchangeRun r(m_pSaveModule ? *m_pSaveModule : SVMHandler());
    for (;;) {
        if (GetIsCanceled())
            break;
        if (GetIsDOXError()) {
            // The save engine failed (seen by a progress call): no further page can be saved.
            r.code = r.svm.CallGetErrorMessage();
            break;
        }
        QString deviceFile, target;
        PageRecordPtr page;
        const uint64_t seen = changesSoFar();
        if (GetExchangeQueue()->PopInfo(&deviceFile, &target, &page) == 0) {
            if (GetIsAllExchangeEnd())
                break;
            // A page queued, the end of the pages, a cancel or a failure wakes the wait.
            waitForChangeSince(seen, std::chrono::steady_clock::now() + std::chrono::milliseconds(GetTiming().pollMs));
            continue;
        }
        r.lastTarget = target;
        if (!r.made) {
            if ((r.code = r.w.make(m_pScanParam))) {
                r.leaveAtOnce = true;
                break;
            }
            r.made = true;
        }
        if (!exchangePage(r, *page, deviceFile, target))
            break;
    }
    endExchange(r);
}

bool ICAHandler::exchangePage(ExchangeRun& r, const PageRecord& page, const QString& deviceFile,
                              const QString& target)
{
    // The save job: set up at the first page, and again when an automatic-format page
    // asks for another format than the running job's.
    uint32_t output = 0;
    bool document = false;
    if ((r.code = jobOutputFormat(m_pScanParam, page, &output, &document))) {
        r.leaveAtOnce = true;
        return false;
    }
    if ((!r.jobStarted || output != r.jobFormat) && !startJob(r, output, document))
        return false;

    // The page.
    if (!page.imageProperty) {
        r.code = 0xB0C00;
        r.leaveAtOnce = true;
        return false;
    }
    if (StatusCode e = r.w.image->SetImageProperty(&*page.imageProperty)) {
        r.code = e;
        r.leaveAtOnce = true;
        return false;
    }
    r.w.deviceFile->ComWStrcpy(&deviceFile);
    r.w.targetPath->ComWStrcpy(&target);
    // A job that could not be set up has left its code: the page is counted, not handed over.
    if (r.code == 0)
        r.code = savePage(r, page, deviceFile, target);
    // A multi-page job writes its one file only when it ends: its pages are not waited for.
    const bool multiPageJob = r.jobFormat == CM_FORMAT_PDF_MULTI;
    if (r.code == 0 && !multiPageJob && !(r.w.clone->GetOutFormat() == CM_FORMAT_PDF_MULTI && r.i > 1))
        r.code = waitPageFile(r.svm, target);
    CountUp_m_uiIndex();
    ++r.i;
    return r.code == 0;
}

bool ICAHandler::startJob(ExchangeRun& r, uint32_t output, bool document)
{
    if (r.jobStarted) {
        r.code = r.svm.CallEndXform();
        r.jobOpen = false;
        if (r.code == 0)
            r.code = waitJobDone(r.svm);
        if (r.code == 0 && GetIsCanceled())
            return false;
    }
    if (m_pScanParam->GetOutFormat() == CM_FORMAT_AUTO ||
        m_pScanParam->GetOutFormat() == CM_FORMAT_PDF_MULTI) {
        const uint32_t cloneFormat = m_pScanParam->GetOutFormat() == CM_FORMAT_AUTO
                                         ? output
                                         : (output == CM_FORMAT_TIFF ? CM_FORMAT_TIFF : CM_FORMAT_PDF_MULTI);
        r.w.clone->SetOutFormat(cloneFormat);
    }
    if (m_pScanParam->GetOutFormat() == CM_FORMAT_AUTO && !r.jobStarted) {
        m_uiResolvedFormat = output;
        m_uiDocumentFlag = document ? CM_IMAGE_DOCUMENT : CM_IMAGE_PHOTO;
    }
    const uint32_t input = m_pScanParam->GetLargeSizeScan() == CM_ON ? CM_FORMAT_LARGE_TIFF : CM_FORMAT_TIFF;
    if (r.code == 0)
        r.code = configureJob(m_pScanParam, input, output, r.w.xform);
    if (r.code == 0)
        r.code = r.svm.CallSetXformInformation(r.w.xform);
    if (r.code == 0)
        r.code = r.svm.CallStartXform();
    SetIsSVMXformThreadStarted(1);
    r.jobStarted = true;
    r.jobOpen = true;
    r.jobFormat = output;
    return true;
}

StatusCode ICAHandler::waitJobDone(SaveModuleHandler& svm)
{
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
        svm.CallWaitForProgress(SaveModuleHandler::kJobEnd, GetTiming().pollMs);  // the job's end wakes it
    }
}

StatusCode ICAHandler::savePage(ExchangeRun& r, const PageRecord& page, const QString& deviceFile,
                                const QString& target)
{
    StatusCode c = 0;
    if (deviceFile.size() > 1023 || target.size() > 1023)
        c = 0xB7900;
    else if ((c = r.w.image->SetInFilePath(r.w.deviceFile->ComGetWString())) == 0)
        c = r.w.image->SetOutFilePath(r.w.targetPath->ComGetWString());
    if (c != 0)
        return c;
    // An existing file is replaced; nothing is deleted for a page that will not be saved.
    if (fileExists(target))
        ComDeleteFile(&target);
    c = r.svm.CallCreateImageInstance(r.w.image);
    ISM_OPTION_INFO* option = nullptr;
    if (c == 0)
        c = NEW_SM_OPTION_INFO(&option);
    if (c == 0)
        c = option->SetRotation(PageRotation(r.w.clone, page, r.i));
    if (c == 0)
        c = option->SetAutoImageProcess(page.isAlreadyAutoImageProcess ? CM_ON : CM_OFF);
    if (c == 0 && r.w.clone->GetOutFormat() == CM_FORMAT_JPEG_EXIF)
        c = MakeExifInfo(r.w.clone, option);
    if (c == 0)
        c = r.svm.CallReleaseImageInstance(option);
    if (option)
        DELETE_SM_OPTION_INFO(&option);
    return c;
}

StatusCode ICAHandler::waitPageFile(SaveModuleHandler& svm, const QString& target)
{
    while (!fileExists(target)) {
        if (GetIsDOXError() || GetIsCanceled())
            break;
        SaveProgress p;
        if (StatusCode e = svm.CallGetProgressInfo(&p)) {
            SetIsDOXError(1);
            return e;
        }
        if (p.finished)
            break;
        svm.CallWaitForProgress(p.savedFiles, GetTiming().pollMs);  // a saved page wakes it
    }
    return 0;
}

void ICAHandler::endExchange(ExchangeRun& r)
{
    if (r.jobStarted && !r.leaveAtOnce) {
        StatusCode e = r.jobOpen ? r.svm.CallEndXform() : 0;
        if (e) {
            if (r.code == 0)
                r.code = e;
            r.leaveAtOnce = true;
        } else {
            // Before a device failure the scan fails once its pages are written: their job's
            // end is awaited here, as the caller's progress awaits it after a scan that ends
            // well (a cancel ends the wait).
            if (m_bSavingBeforeFailure && r.code == 0 && !GetIsCanceled())
                r.code = waitJobDone(r.svm);
            if (GetIsCanceled())
                endCancelledJob(r);
        }
    } else if (r.leaveAtOnce && r.jobOpen) {
        r.svm.CallEndXform();
    }
    if (!r.jobStarted)
        SetIsSVMXformThreadStarted(1);  // the progress calls then report the end
    r.w.free();

    if (r.code) {
        // A failure after the scan thread's own one is its consequence: the first stays.
        SetErrorMessageIfUnset(r.code);
        stopDevice();  // a failure mid-batch also stops the device
    }
}

void ICAHandler::endCancelledJob(ExchangeRun& r)
{
    const Timing& t = GetTiming();
    if (r.w.clone && r.w.clone->GetOutFormat() == CM_FORMAT_PDF_PAGE)
        r.svm.CallSetCancelFlag();
    SaveProgress last;
    if (!GetIsDOXError()) {
        const uint32_t steps = t.pollMs ? t.cancelWaitMs / t.pollMs : t.cancelWaitMs;
        for (uint32_t k = 0; k < steps; ++k) {
            SaveProgress p;
            if (r.svm.CallGetProgressInfo(&p) != 0)
                break;
            last = p;
            if (p.finished)
                break;
            r.svm.CallWaitForProgress(SaveModuleHandler::kJobEnd, t.pollMs);
        }
    }
    if (last.savedFiles < last.totalFiles && !r.lastTarget.isEmpty() && fileExists(r.lastTarget)) {
        // The page the save engine had not finished: no partial file is left.
        ComDeleteFile(&r.lastTarget);
        CountDown_m_uiIndex();
    }
}

}  // namespace tav
