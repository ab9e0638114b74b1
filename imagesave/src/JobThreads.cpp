// The job threads: one per save or OCR job, the only consumer of the slot ring. Each takes the
// images in arrival order, runs the steps of its road on each, counts an image only once its
// output is complete, and ends once the job's end flag is set and nothing is pending.
#include <QFileInfo>

#include <cstdlib>
#include <deque>
#include <memory>

#include "PageAhead.h"
#include "PageAnalysis.h"
#include "PipelineSteps.h"
#include "RawIntake.h"
#include "SaveModuleCore.h"

namespace dox {

namespace {

// Thrown at the file-to-PDF thread's cancel points: the orderly way out of a cancelled page.
struct CancelExit {};

// A page image whose pixels belong either to the library (decoded JPEG, corrected page) or to
// the engine (loaded from a file); freed the right way when it goes.
struct HeldPage {
    PDFXform* library = nullptr;  // set: the library's pixels
    PATIMG page{};
    void release()
    {
        if (!page.data) return;
        if (library) library->FreeDecodedPatImage(&page);
        else std::free(page.data);
        page.data = nullptr;
    }
    ~HeldPage() { release(); }
};

}  // namespace

class JobRunner {
public:
    enum class Kind { RawToImage, FileToImage, RawToPDF, FileToPDF, OCR };
    JobRunner(SaveModuleCore& engine, Kind kind) : e(engine), kind(kind) {}
    void run();

private:
    bool pdfThread() const { return kind == Kind::RawToPDF || kind == Kind::FileToPDF; }
    void start();
    void image(uint32_t slot);
    void rawImage(uint32_t slot);
    void fileImage(uint32_t slot);
    void rawPdfPage(uint32_t slot);
    void rawPdfFirstPage(uint32_t slot);
    void filePdfPage(uint32_t slot);
    void filePdfFirstPage(uint32_t slot);
    void ocrImage(uint32_t slot);
    void openOcrOutput(uint32_t slot);
    template <typename Use>
    StatusCode readOcrPage(uint32_t slot, Use use);
    void openDocument(uint32_t slot, bool raw);
    void writeThumbnail(uint32_t slot, PATIMG* source, bool corrected, HeldPage* freeAfterScaling);
    bool jpegThumbnail(uint32_t slot);
    void handThumbnail(const QString& jpg, PATIMG* page, bool corrected);
    void loadPageIntoSlot(uint32_t slot);
    void loadIntoSlot(uint32_t slot, uint32_t inputCode);
    void cancelPoint();
    void endPath();
    void failurePath(StatusCode code);
    void cancelExit();
    void deleteThumbnailFiles();
    // Pages prepared ahead (the pages of a searchable multi-page PDF and of an OCR job): as many at
    // once as the process's page budget allows, each on a thread of its own, written in their
    // order.
    bool pagesGoAhead() const;
    bool aheadTurn(uint32_t seen);
    void startAhead(uint32_t pageIndex, uint64_t need);
    void commitOldest();
    void stopAhead();
    StatusCode preparePdfPage(uint32_t slot, uint32_t pageIndex, uint16_t rotation, bool resize, int32_t* handle);
    StatusCode prepareOcrPage(uint32_t slot, int32_t* handle);

    SaveModuleCore& e;
    Kind kind;
    ISM_XFORM_INFO* settings = nullptr;
    PDFXform pdf;
    bool documentOpen = false;
    bool ocrOpen = false;
    QString ocrOutput;
    uint32_t currentSlot = 0;
    bool resized = false;  // the current page went through the resize step
    struct AheadPage {
        uint32_t slot = 0;
        bool resized = false;
        int32_t handle = 0;  // the library's prepared page, once the worker has it
        uint64_t need = 0;   // its share of the page budget
    };
    std::unique_ptr<PageAhead> ahead;
    std::deque<AheadPage> aheadPages;  // in page order; the workers fill their own entry
};

void* SaveModuleCore::XformThreadRawToImage(void* engine)
{
    JobRunner(*static_cast<SaveModuleCore*>(engine), JobRunner::Kind::RawToImage).run();
    return nullptr;
}

void* SaveModuleCore::XformThreadFileToImage(void* engine)
{
    JobRunner(*static_cast<SaveModuleCore*>(engine), JobRunner::Kind::FileToImage).run();
    return nullptr;
}

void* SaveModuleCore::XformThreadRawToPDF(void* engine)
{
    JobRunner(*static_cast<SaveModuleCore*>(engine), JobRunner::Kind::RawToPDF).run();
    return nullptr;
}

void* SaveModuleCore::XformThreadJpegToPDF(void* engine)
{
    JobRunner(*static_cast<SaveModuleCore*>(engine), JobRunner::Kind::FileToPDF).run();
    return nullptr;
}

void* SaveModuleCore::XformThreadOCR(void* engine)
{
    JobRunner(*static_cast<SaveModuleCore*>(engine), JobRunner::Kind::OCR).run();
    return nullptr;
}

// ---- the frame ----

void JobRunner::run()
{
    struct Cleanup {
        SaveModuleCore* e;
        ~Cleanup() { SaveModuleCore::SM_XformThreadCleanupHandler(e); }
    } cleanup{&e};
    if (StatusCode c = ComPthreadSetFirst()) {
        e.SetErrorMessage(c);
        return;
    }
    void* pool = ComCreateAutoPool();
    try {
        start();
        for (;;) {
            const uint32_t seen = e.m_wakeGeneration;
            if (StatusCode c = e.GetErrorMessage()) throw c;
            if (ahead && aheadTurn(seen)) continue;
            const uint32_t finished = e.GetFinishedImgCount();
            if (!ahead && finished < e.GetTotalImgCount()) {
                currentSlot = finished % SaveModuleCore::kSlots;
                if (e.m_pBeforeImageHook) e.m_pBeforeImageHook(currentSlot);
                image(currentSlot);
                e.ReleaseTmpFileName(currentSlot);
                e.ReleaseOutFileName(currentSlot);
                e.ReleasePatImg(currentSlot);
                e.ReleaseOptionInfo(currentSlot);
                e.IncrementFinishedImgCount();
                continue;
            }
            if (e.m_pBeforeEndCheckHook) e.m_pBeforeEndCheckHook();
            // The caller releases its last image before it sets the end flag: one released
            // between the count above and the flag is still pending and is taken first.
            if (e.GetEndXformFlag()) {
                if (e.GetFinishedImgCount() < e.GetTotalImgCount()) continue;
                break;
            }
            e.waitForWork(seen);
        }
        endPath();
    } catch (StatusCode c) {
        stopAhead();
        failurePath(c);
    } catch (CancelExit) {
        stopAhead();
        cancelExit();
    } catch (...) {
        // Out of memory deep in a conversion: the job fails like any other, the process lives.
        stopAhead();
        failurePath(SM_ERR_NO_MEMORY);
    }
    if (settings) DELETE_SM_XFORM_INFO(&settings);
    ComDeleteAutoPool(pool);
}

void JobRunner::start()
{
    if (kind == Kind::OCR) {
        SVM_CHECK(pdf.Initialize(e.RefKOBDictionaryFolderPath(), 1));
        if (pagesGoAhead()) ahead = std::make_unique<PageAhead>([this] { e.wake(); });
        return;
    }
    if (NEW_SM_XFORM_INFO_CLONE(&settings, e.GetXformInfo()) || !settings) throw SM_ERR_NO_MEMORY;
    const uint32_t in = settings->GetXformInputType(), out = settings->GetXformOutputType();
    const bool pdfOut = CMIsPDFFormat(out);
    if (kind == Kind::RawToImage && (pdfOut || in != SM_FORMAT_RAW)) throw SM_ERR_NOT_ALLOWED;
    if (kind == Kind::FileToImage && (pdfOut || in == SM_FORMAT_RAW)) throw SM_ERR_NOT_ALLOWED;
    if (pdfThread()) SVM_CHECK(pdf.Initialize(e.RefKOBDictionaryFolderPath(), 0));
    if (pagesGoAhead()) ahead = std::make_unique<PageAhead>([this] { e.wake(); });
}

void JobRunner::image(uint32_t slot)
{
    resized = false;
    switch (kind) {
    case Kind::RawToImage:
    case Kind::FileToImage:
        kind == Kind::RawToImage ? rawImage(slot) : fileImage(slot);
        // Counted only once its output is really there.
        if (!fileThere(e.GetOutFileName(slot)) && !(kind == Kind::RawToImage && !e.GetOutFileName(slot)))
            throw SM_ERR_DESTINATION;
        break;
    case Kind::RawToPDF: rawPdfPage(slot); break;
    case Kind::FileToPDF: filePdfPage(slot); break;
    case Kind::OCR: ocrImage(slot); break;
    }
}

void JobRunner::endPath()
{
    if (pdfThread() && settings->GetXformOutputType() == SM_FORMAT_PDF_MULTI && e.GetFinishedImgCount() >= 1 &&
        documentOpen) {
        documentOpen = false;
        SVM_CHECK(pdf.FinishPDFXform());
    }
    if (kind == Kind::OCR && e.GetFinishedImgCount() > 0) {
        ocrOpen = false;
        SVM_CHECK(pdf.FinishOCR());
        const QFileInfo output(ocrOutput);
        if (!output.exists()) throw SM_ERR_FILE;
        if (output.size() == 0) throw StatusCode(0xAF500);  // no text was found
    }
    pdf.Close();
}

void JobRunner::failurePath(StatusCode code)
{
    // An open document is completed with the pages it holds (one without pages leaves no file).
    if (documentOpen) pdf.FinishPDFXform();
    if (ocrOpen) pdf.FinishOCR();
    documentOpen = ocrOpen = false;
    pdf.Close();
    e.SetErrorMessage(code);
    if (pdfThread()) deleteThumbnailFiles();
    if (e.m_pFailureHook) e.m_pFailureHook();
}

void JobRunner::cancelExit()
{
    // A document is completed with its finished pages; one without any is dropped by the
    // library, so no partial file is left at the user's path.
    if (documentOpen) pdf.FinishPDFXform();
    documentOpen = false;
    if (resized) deleteIfThere(e.GetTmpFileName(currentSlot));
    e.ReleasePatImg(currentSlot);
    e.ReleaseTmpFileName(currentSlot);
    deleteThumbnailFiles();
    pdf.Close();
}

void JobRunner::cancelPoint()
{
    if (e.GetErrorMessage() == SM_ERR_CANCELLED) throw CancelExit{};
}

void JobRunner::deleteThumbnailFiles()
{
    const QString jpg = e.slotTempName("PV_tmpPT%03u.JPG", currentSlot);
    if (fileThere(&jpg)) ComDeleteFile(&jpg);
}

// ---- image-file roads ----

void JobRunner::rawImage(uint32_t slot)
{
    const bool S = settings->GetAdjustSkew() == CM_ON || settings->GetAdjustDocumentDirection() == CM_ON;
    const bool R = settings->GetResizeImage() != CM_RESIZE_NONE;
    const bool X = settings->GetXformOutputType() == SM_FORMAT_JPEG_EXIF;
    const bool F = (S || R) && (!R || X);
    if (!S && !R) return;  // written while the lines arrived (a 4321 JPEG with its Exif block)
    if (S) SVM_CHECK(e.XformPatToPatWithAdjustSkewMXR(slot, settings, 0));
    if (R) SVM_CHECK(e.XformTiffToImageWithResize(slot, settings, 1, 0));
    if (F) SVM_CHECK(e.XformTiffToFinalImage(slot, settings, 1, 0));  // a 4321 JPEG with its block
}

// A file page decoded into its slot, unless it is there already (decoded for its thumbnail).
void JobRunner::loadPageIntoSlot(uint32_t slot)
{
    if (PATIMG* page = e.RefPatImg(slot); page && page->data) return;
    e.ReleasePatImg(slot);
    SVM_CHECK(e.AllocateSaveModuleMemory(slot, 3));
    loadIntoSlot(slot, SM_FORMAT_TIFF);
}

void JobRunner::loadIntoSlot(uint32_t slot, uint32_t inputCode)
{
    StepObjects o;
    o.makeImage(e.GetTmpFileName(slot), nullptr);
    o.cloneSettings(settings, inputCode, SM_FORMAT_PAGE_IMAGE);
    o.startEngine(e.RefTempFolderPath());
    SVM_CHECK(o.xform.PrepareFileToPatImgXform(o.settings, o.image));
    SVM_CHECK(o.xform.ExecXferFileToPatImg(e.RefPatImg(slot)));
    SVM_CHECK(o.xform.FinishFileToPatImgXform());
}

void JobRunner::fileImage(uint32_t slot)
{
    const uint32_t in = settings->GetXformInputType();
    const bool S = settings->GetAdjustSkew() == CM_ON || settings->GetAdjustDocumentDirection() == CM_ON;
    const bool R = settings->GetResizeImage() != CM_RESIZE_NONE;
    const bool X = settings->GetXformOutputType() == SM_FORMAT_JPEG_EXIF;
    // Every input file gets its final conversion when nothing else writes the output, so that
    // a PNG (or any other readable file) with nothing to do is still converted.
    const bool F = !R || X;
    StepObjects o;
    if (!e.m_options[slot] || NEW_SM_OPTION_INFO_CLONE(&o.options, e.m_options[slot]) || !o.options)
        throw SM_ERR_NO_MEMORY;
    const int16_t rotation = o.options->GetRotation();
    // Only a real quarter turn is a rotation (an unset code is no turn).
    const bool T = rotation >= CM_ROTATION_CW && rotation <= CM_ROTATION_CCW;
    int8_t own = 0;  // the current file is an intermediate of this image
    if (T) {
        StepObjects r;
        const QString rt = e.slotTempName("PV_tmpRT%03u.TIF", slot);
        r.makeImage(e.GetTmpFileName(slot), &rt);
        r.cloneSettings(settings, readableInputCode(in), SM_FORMAT_TIFF);
        r.startEngine(e.RefTempFolderPath());
        SVM_CHECK(r.xform.PrepareImageRotation(r.settings, r.image, o.options));
        SVM_CHECK(r.xform.ExecImageRotation());
        SVM_CHECK(r.xform.FinishImageRotation());
        // The caller's input stays as it is; the slot now names the rotated file.
        SVM_CHECK(e.m_tmpNames[slot]->ComWStrcpy(&rt));
        own = 1;
    }
    if (S) {
        SVM_CHECK(e.AllocateSaveModuleMemory(slot, 3));
        const uint32_t code = T ? SM_FORMAT_TIFF : (in == SM_FORMAT_JPEG || in == SM_FORMAT_PNG || in == SM_FORMAT_LARGE_TIFF ? in : SM_FORMAT_TIFF);
        loadIntoSlot(slot, code);
        SVM_CHECK(e.XformPatToPatWithAdjustSkewMXR(slot, settings, own));
        own = 1;
    }
    if (R) {
        SVM_CHECK(e.XformTiffToImageWithResize(slot, settings, own, (!T && !S) ? 1 : 0));
        own = 1;
    }
    // A 4321 JPEG is written by the final conversion with its Exif block in it.
    if (F) SVM_CHECK(e.XformTiffToFinalImage(slot, settings, own, (in == SM_FORMAT_JPEG && !T && !S && !R) ? 1 : 0));
}

// ---- PDF roads ----

void JobRunner::openDocument(uint32_t slot, bool raw)
{
    PATIMG* page = e.RefPatImg(slot);
    if (!page) throw raw ? SM_ERR_RANGE : SM_ERR_BUSY;
    uint32_t w = uint32_t(page->width), h = uint32_t(page->height);
    const int16_t resize = settings->GetResizeImage();
    if (resize != CM_RESIZE_NONE) SVM_CHECK(CalcResizeRect(uint16_t(resize), w, h, &w, &h));
    SM_ImageProperty_Struct prop{w, h, 8, 1, double(page->xResolution), double(page->yResolution)};
    if (page->type == PATIMG_TYPE_BW) prop.bitsPerSample = 1;
    else if (page->type == PATIMG_TYPE_COLOR) prop.samplesPerPixel = 3;
    StepObjects o;
    o.makeImage(nullptr, e.GetOutFileName(slot), &prop);
    documentOpen = true;  // also when the open fails halfway: the library may hold it
    SVM_CHECK(pdf.PreparePDFXform(settings, o.image));
}

// The thumbnail of a document's first page: scaled from the page in memory into a small JPEG,
// handed to the library; the JPEG file is deleted afterwards.
void JobRunner::writeThumbnail(uint32_t slot, PATIMG* source, bool corrected, HeldPage* freeAfterScaling)
{
    const QString jpg = e.slotTempName("PV_tmpPT%03u.JPG", slot);
    {
        ImageToImageXform xform;
        SVM_CHECK(xform.ExecPageThumbnail(source, jpg));
    }
    if (freeAfterScaling) freeAfterScaling->release();
    handThumbnail(jpg, source, corrected);
}

// The thumbnail of a JPEG input decoded at a reduced scale, so that the page itself is never
// decoded; false (nothing done) for a file that the ordinary decoding must take.
bool JobRunner::jpegThumbnail(uint32_t slot)
{
    const QString jpg = e.slotTempName("PV_tmpPT%03u.JPG", slot);
    PATIMG header{};
    bool done = false;
    {
        ImageToImageXform xform;
        SVM_CHECK(xform.ExecJpegThumbnail(*e.GetTmpFileName(slot), jpg, &header, &done));
    }
    if (done) handThumbnail(jpg, &header, false);
    return done;
}

void JobRunner::handThumbnail(const QString& jpg, PATIMG* page, bool corrected)
{
    ICMSTR_CLASS* name = nullptr;
    if (NEW_CMSTR_CLASS_WSTR_LEN(&name, &jpg, 1024) || !name) throw SM_ERR_NO_MEMORY;
    const StatusCode c = pdf.SetThumbnail(page, name, corrected ? 1 : 0);
    DELETE_CMSTR_CLASS(&name);
    SVM_CHECK(c);
    ComDeleteFile(&jpg);
}

// A document is opened with its first page, which gives the thumbnail.
void JobRunner::rawPdfFirstPage(uint32_t slot)
{
    openDocument(slot, true);
    PATIMG* page = e.RefPatImg(slot);
    HeldPage corrected;
    corrected.library = &pdf;
    int8_t done = 0;
    if (settings->GetAdjustDocumentDirection() == CM_ON)
        SVM_CHECK(pdf.ExecMXRforThumbnail(page, &corrected.page, &done));
    writeThumbnail(slot, done ? &corrected.page : page, done, nullptr);
}

void JobRunner::rawPdfPage(uint32_t slot)
{
    const uint32_t pageIndex = e.GetFinishedImgCount();
    const uint32_t out = settings->GetXformOutputType();
    ISM_OPTION_INFO* options = e.m_options[slot];
    if (!options) throw SM_ERR_MISSING;
    const bool R = settings->GetResizeImage() != CM_RESIZE_NONE;
    if (R) {
        SVM_CHECK(e.XformImageToPatWithResize(slot, settings, 1));
        resized = true;
    }
    if (pageIndex == 0 || out == SM_FORMAT_PDF_PAGE) rawPdfFirstPage(slot);
    SVM_CHECK(pdf.ExecXferPatImgData(e.RefPatImg(slot), pageIndex, uint16_t(options->GetRotation())));
    if (out == SM_FORMAT_PDF_PAGE) {
        documentOpen = false;
        SVM_CHECK(pdf.FinishPDFXform());
    }
    if (R) deleteIfThere(e.GetTmpFileName(slot));
}

// A document is opened with its first page, which gives the thumbnail.
void JobRunner::filePdfFirstPage(uint32_t slot)
{
    const uint32_t in = settings->GetXformInputType();
    openDocument(slot, false);
    // The thumbnail comes from the full-size input, whatever the resize setting; a JPEG page
    // whose text direction is not corrected needs no more than a reduced decoding.
    const bool direction = settings->GetAdjustDocumentDirection() == CM_ON;
    if (in == SM_FORMAT_JPEG && !direction && jpegThumbnail(slot)) return;
    // Any other page is decoded into its slot once: the thumbnail is made from it, and the page
    // goes into the document from there (unless it is resized, which reads the file itself).
    const bool R = settings->GetResizeImage() != CM_RESIZE_NONE;
    HeldPage decoded;
    PATIMG* page = &decoded.page;
    if (in == SM_FORMAT_JPEG) {
        decoded.library = &pdf;
        SVM_CHECK(pdf.DecodeJpegFile(e.RefTmpFileName(slot), &decoded.page));
    } else if (R) {
        cancelPoint();
        StepObjects o;
        o.makeImage(e.GetTmpFileName(slot), nullptr);
        o.cloneSettings(settings, SM_FORMAT_TIFF, SM_FORMAT_PAGE_IMAGE);
        o.startEngine(e.RefTempFolderPath());
        SVM_CHECK(o.xform.PrepareFileToPatImgXform(o.settings, o.image));
        SVM_CHECK(o.xform.ExecXferFileToPatImg(&decoded.page));
        SVM_CHECK(o.xform.FinishFileToPatImgXform());
    } else {
        cancelPoint();
        loadPageIntoSlot(slot);
        page = e.RefPatImg(slot);
    }
    cancelPoint();
    HeldPage corrected;
    corrected.library = &pdf;
    int8_t done = 0;
    if (direction) {
        SVM_CHECK(pdf.ExecMXRforThumbnail(page, &corrected.page, &done));
        if (done) decoded.release();
    }
    cancelPoint();
    writeThumbnail(slot, done ? &corrected.page : page, done, done || !decoded.page.data ? nullptr : &decoded);
}

void JobRunner::filePdfPage(uint32_t slot)
{
    const uint32_t pageIndex = e.GetFinishedImgCount();
    const uint32_t in = settings->GetXformInputType(), out = settings->GetXformOutputType();
    const bool R = settings->GetResizeImage() != CM_RESIZE_NONE;
    if (pageIndex == 0 || out == SM_FORMAT_PDF_PAGE) filePdfFirstPage(slot);
    ISM_OPTION_INFO* options = e.m_options[slot];
    if (!options) throw SM_ERR_MISSING;
    const uint16_t rotation = uint16_t(options->GetRotation());
    if (R) {
        SVM_CHECK(e.XformImageToPatWithResize(slot, settings, 0));  // the caller's file is kept
        resized = true;
        cancelPoint();
        SVM_CHECK(pdf.ExecXferPatImgData(e.RefPatImg(slot), pageIndex, rotation));
    } else if (in == SM_FORMAT_JPEG) {
        SVM_CHECK(pdf.ExecXferJpegData(e.RefTmpFileName(slot), pageIndex, rotation));  // the file's bytes unchanged
    } else {
        cancelPoint();
        loadPageIntoSlot(slot);
        cancelPoint();
        SVM_CHECK(pdf.ExecXferPatImgData(e.RefPatImg(slot), pageIndex, rotation));
    }
    if (out == SM_FORMAT_PDF_PAGE) {
        documentOpen = false;
        SVM_CHECK(pdf.FinishPDFXform());
    }
    if (R) deleteIfThere(e.GetTmpFileName(slot));
}

// ---- pages prepared ahead ----

bool JobRunner::pagesGoAhead() const
{
    if (!PDFXform::CanPrepareAhead()) return false;
    if (kind == Kind::OCR) return true;
    return pdfThread() && settings->GetXformOutputType() == SM_FORMAT_PDF_MULTI &&
           settings->GetSearchablePDF() == CM_ON;
}

// One turn of the loop: pages are started while the budget has room for them, the oldest is
// written once ready. False when no page is pending.
bool JobRunner::aheadTurn(uint32_t seen)
{
    const uint32_t finished = e.GetFinishedImgCount(), total = e.GetTotalImgCount();
    while (finished + aheadPages.size() < total) {
        const uint32_t pageIndex = finished + uint32_t(aheadPages.size());
        const uint64_t need = PageBudget::PageNeed(e.RefPatImg(pageIndex % SaveModuleCore::kSlots));
        if (!PageBudget::process().take(need, aheadPages.size())) break;
        const size_t before = aheadPages.size();
        try {
            startAhead(pageIndex, need);
        } catch (...) {
            // A page that never got its entry gives its share back here; the others give theirs
            // when the job stops them.
            if (aheadPages.size() == before) PageBudget::process().give(need);
            throw;
        }
    }
    if (aheadPages.empty()) return false;
    if (ahead->oldestDone()) commitOldest();
    else e.waitForWork(seen);  // a page done, an image arrived, a code was latched or the budget has room
    return true;
}

// What the document needs first (its opening and the thumbnail, the OCR output) is done here on
// the job thread; the rest of the page on a worker.
void JobRunner::startAhead(uint32_t pageIndex, uint64_t need)
{
    const uint32_t slot = pageIndex % SaveModuleCore::kSlots;
    currentSlot = slot;
    if (e.m_pBeforeImageHook) e.m_pBeforeImageHook(slot);
    if (kind == Kind::OCR) {
        if (pageIndex == 0) openOcrOutput(slot);
        AheadPage& page = aheadPages.emplace_back(AheadPage{slot, false, 0, need});
        ahead->start([this, slot, &page] { return prepareOcrPage(slot, &page.handle); });
        return;
    }
    const bool R = settings->GetResizeImage() != CM_RESIZE_NONE;
    bool resizeHere = R;
    if (pageIndex == 0 && kind == Kind::RawToPDF) {
        if (R) SVM_CHECK(e.XformImageToPatWithResize(slot, settings, 1));  // the thumbnail shows the resized page
        resizeHere = false;
        rawPdfFirstPage(slot);
    } else if (pageIndex == 0) {
        filePdfFirstPage(slot);
    }
    ISM_OPTION_INFO* options = e.m_options[slot];
    if (!options) throw SM_ERR_MISSING;
    const uint16_t rotation = uint16_t(options->GetRotation());
    AheadPage& page = aheadPages.emplace_back(AheadPage{slot, R, 0, need});
    ahead->start([this, slot, pageIndex, rotation, resizeHere, &page] {
        return preparePdfPage(slot, pageIndex, rotation, resizeHere, &page.handle);
    });
}

// On a worker: the page is loaded (or resized) into its slot, prepared by the library and its
// pixels freed; only this page's slot is touched.
StatusCode JobRunner::preparePdfPage(uint32_t slot, uint32_t pageIndex, uint16_t rotation, bool resize,
                                     int32_t* handle)
{
    if (StatusCode c = e.GetErrorMessage()) return c;
    const bool R = settings->GetResizeImage() != CM_RESIZE_NONE;
    if (resize) SVM_CHECK(e.XformImageToPatWithResize(slot, settings, kind == Kind::RawToPDF ? 1 : 0));
    StatusCode c = 0;
    if (kind == Kind::FileToPDF && !R && settings->GetXformInputType() == SM_FORMAT_JPEG) {
        c = pdf.PrepareXferJpegData(e.RefTmpFileName(slot), pageIndex, rotation, handle);  // the file's bytes unchanged
    } else {
        if (kind == Kind::FileToPDF && !R) {
            loadPageIntoSlot(slot);
            if (StatusCode l = e.GetErrorMessage()) return l;
        }
        c = pdf.PrepareXferPatImgData(e.RefPatImg(slot), pageIndex, rotation, handle);
    }
    e.ReleasePatImg(slot);  // the library holds the page until it goes into the document
    return c;
}

StatusCode JobRunner::prepareOcrPage(uint32_t slot, int32_t* handle)
{
    if (StatusCode c = e.GetErrorMessage()) return c;
    const StatusCode c =
        readOcrPage(slot, [&](const PATIMG* page) { return pdf.PrepareXferPatImgDataOCR(page, handle); });
    e.ReleasePatImg(slot);
    return c;
}

// The oldest page goes into the document (a page that failed fails the job here, in its turn, so
// that the pages before it are in the file) and counts as saved.
void JobRunner::commitOldest()
{
    const StatusCode c = ahead->takeOldest();
    const AheadPage page = aheadPages.front();
    aheadPages.pop_front();
    PageBudget::process().give(page.need);
    currentSlot = page.slot;
    SVM_CHECK(c);
    SVM_CHECK(pdf.CommitPage(page.handle, kind == Kind::OCR));
    if (page.resized) deleteIfThere(e.GetTmpFileName(page.slot));
    e.ReleaseTmpFileName(page.slot);
    e.ReleaseOutFileName(page.slot);
    e.ReleasePatImg(page.slot);
    e.ReleaseOptionInfo(page.slot);
    e.IncrementFinishedImgCount();
}

// The job ends with pages still being prepared: they finish (each check the latched code before
// its long steps) and are forgotten; the slots stay for the engine's next Initialize.
void JobRunner::stopAhead()
{
    if (!ahead) return;
    ahead->waitAll();
    for (const AheadPage& page : aheadPages) {
        pdf.DropPage(page.handle);
        if (page.resized) deleteIfThere(e.GetTmpFileName(page.slot));
        PageBudget::process().give(page.need);
    }
    aheadPages.clear();
    ahead.reset();
}

// ---- OCR road ----

// The OCR output is opened with the job's first image, which names it.
void JobRunner::openOcrOutput(uint32_t slot)
{
    PATIMG* page = e.RefPatImg(slot);
    if (!page) throw SM_ERR_BUSY;
    SM_ImageProperty_Struct prop{uint32_t(page->width), uint32_t(page->height), 8, 1,
                                 double(page->xResolution), double(page->yResolution)};
    if (page->type == PATIMG_TYPE_BW) prop.bitsPerSample = 1;
    else if (page->type == PATIMG_TYPE_COLOR) prop.samplesPerPixel = 3;
    StepObjects o;
    o.makeImage(nullptr, e.GetOutFileName(slot), &prop);
    ocrOpen = true;  // also when the open fails halfway: the library may hold it
    SVM_CHECK(pdf.PrepareOCR(e.m_ocrInputFormat, e.m_ocrLanguage, o.image));
    // The first image names the one output of the whole job; kept here, so that every
    // slot's names can be released and the ring reused beyond 1000 images.
    ocrOutput = *e.GetOutFileName(slot);
}

void JobRunner::ocrImage(uint32_t slot)
{
    if (e.GetFinishedImgCount() == 0) openOcrOutput(slot);
    SVM_CHECK(readOcrPage(slot, [&](const PATIMG* page) { return pdf.ExecXferPatImgDataOCR(page); }));
}

// An OCR image in memory for `use`: a JPEG decoded by the library (read at its file's resolution),
// any other file by the image-file engine into the slot's page image.
template <typename Use>
StatusCode JobRunner::readOcrPage(uint32_t slot, Use use)
{
    const uint32_t format = e.m_ocrInputFormat;
    if (format == SM_FORMAT_JPEG) {
        HeldPage decoded;
        decoded.library = &pdf;
        SVM_CHECK(pdf.DecodeJpegFile(e.RefTmpFileName(slot), &decoded.page));
        int x = 300, y = 300;
        {
            ImageToImageXform probe;
            SVM_CHECK(probe.GetResolutionImageIO(e.RefTmpFileName(slot), x, y));
        }
        decoded.page.xResolution = x;
        decoded.page.yResolution = y;
        return use(&decoded.page);
    }
    if (e.RefPatImg(slot)) e.ReleasePatImg(slot);
    SVM_CHECK(e.AllocateSaveModuleMemory(slot, 3));
    StepObjects o;
    o.makeImage(e.GetTmpFileName(slot), nullptr);
    o.newSettings(format, SM_FORMAT_PAGE_IMAGE);
    o.startEngine(e.RefTempFolderPath());
    SVM_CHECK(o.xform.PrepareFileToPatImgXform(o.settings, o.image));
    SVM_CHECK(o.xform.ExecXferFileToPatImg(e.RefPatImg(slot)));
    SVM_CHECK(o.xform.FinishFileToPatImgXform());
    return use(e.RefPatImg(slot));
}

}  // namespace dox
