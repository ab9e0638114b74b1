// The page-analysis library's calls: PDF pages, skew and direction correction, JPEG decoding, OCR.
#include "PageAnalysis.h"

#include <Brask/CMString.h>

#include <QFile>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ExifWriter.h"
#include "RawIntake.h"
#include "SaveModuleCodes.h"
#include "ostrel/imageio/imageio.h"

namespace dox {

namespace {

// Drives the page-analysis library through a replaceable table of its calls and turns its results
// into status codes. On the PDF and OCR roads a Prepare method keeps clones of what it was given
// and opens a document, pages are then added at once or prepared under handles and committed, and
// a Finish method closes it. Inner steps throw a StatusCode, which the Prepare and transfer
// methods catch and return. The roads share the kept clones, the open flag and the options the
// document was opened with. Pixels the library makes go back through its own freeimage.
const KobCalls kLibrary = {KOBC_changepath, KOBC_exmodeset, KOBC_exopen,     KOBC_submodeset, KOBC_changeoption,
                           KOBC_spmake,     KOBC_addimage,  KOBC_PDFthumbnail, KOBC_exclose,  KOBD_spdetect,
                           KOBF_spcorrect,  KOBF_spJPEGdecode, KOBF_spfreeimage,  KOBC_spprepare, KOBC_addimageprepare,
                           KOBC_spcommit,   KOBC_spdrop};
// Atomic because pages may be prepared on several threads, and each library call reads this
// pointer.
std::atomic<const KobCalls*> g_calls{&kLibrary};

// Reads the table anew for each call, so a replaced table takes effect from the next library call
// on, also within an open document.
const KobCalls& kob()
{
    return *g_calls.load();
}

// A null object and one that holds no string both give an empty array, so callers need only one
// test.
QByteArray utf8(const ICMSTR_CLASS* s)
{
    return s && s->ComGetWString() ? s->ComGetWString()->toUtf8() : QByteArray();
}

QByteArray utf8(const QString* s)
{
    return s ? s->toUtf8() : QByteArray();
}

// A library result through the PDF / correction mapping, thrown when it is a failure.
void check(int32_t result)
{
    // Zero and positive results both pass; the positive value itself is lost here.
    SVM_CHECK(PDFXform::TranslateKOBErrorCode(result));
}

void checkOCR(int32_t result)
{
    SVM_CHECK(PDFXform::TranslateKOBErrorCodeOCR(result));
}

bool pageWithinLimits(const PATIMG* page)
{
    // A page that carries no resolution (0 dpi) counts as outside the limits.
    return WithinAnalysisLimits(page->xResolution, page->yResolution, page->width, page->height);
}

// UTF-8 into a zero-filled 64-byte buffer, cut at a character boundary so that it stays valid.
void copyText64(char (&out)[64], const QString* text)
{
    std::memset(out, 0, sizeof out);
    const QByteArray u = utf8(text);
    // One byte of the 64 is held back, so the zero fill above supplies the terminator.
    std::memcpy(out, u.constData(), CMUtf8CutLength(u, sizeof out - 1));
}

// Pixels the library made, freed through it when the holder goes.
struct LibraryPage {
    // Starts with null data, so a holder that was never filled frees nothing.
    PATIMG page{};
    ~LibraryPage()
    {
        if (page.data) kob().freeimage(&page);
    }
};

}  // namespace

const KobCalls& LibraryKobCalls()
{
    return kLibrary;
}

void SetKobCallsForTest(const KobCalls* calls)
{
    // Only the pointer is kept, so a test's table must outlive its use.
    g_calls = calls ? calls : &kLibrary;
}

bool WithinAnalysisLimits(double xDpi, double yDpi, double width, double height)
{
    // Both ends are inclusive and there is no lower bound on the sides. A page of 7016 x 9921 at
    // 600 dpi passes; one 10201 wide fails at any resolution.
    return xDpi >= 75 && xDpi <= 600 && yDpi >= 75 && yDpi <= 600 && width <= 10200 && height <= 10200;
}

PDFXform::~PDFXform()
{
    // The library's document is ended first; its result has nowhere to go from a destructor.
    Close();
    deleteClones();
}

void PDFXform::deleteClones()
{
    if (m_pImageInfo) DELETE_SM_IMAGE_INFO(&m_pImageInfo);
    if (m_pXformInfo) DELETE_SM_XFORM_INFO(&m_pXformInfo);
}

StatusCode PDFXform::keepClones(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image)
{
    // The old pair goes before the new one is made, so the arguments must not be this object's own
    // clones, such as the pointer KeptSettings() gives out.
    deleteClones();
    // Either both clones are kept or none: a failure code or a null pointer from either one drops
    // the pair and counts as out of memory.
    if (NEW_SM_XFORM_INFO_CLONE(&m_pXformInfo, settings) || !m_pXformInfo ||
        NEW_SM_IMAGE_INFO_CLONE(&m_pImageInfo, image) || !m_pImageInfo) {
        deleteClones();
        return SM_ERR_NO_MEMORY;
    }
    return 0;
}

StatusCode PDFXform::Initialize(const ICMSTR_CLASS* dictionaryFolder, int8_t ocr)
{
    try {
        // An empty folder leaves the library's path as it is. The ocr flag chooses only which
        // error mapping a failure goes through.
        const QByteArray folder = utf8(dictionaryFolder);
        if (!folder.isEmpty()) {
            const int32_t r = kob().changepath(folder.constData());
            ocr ? checkOCR(r) : check(r);
        }
        // With the last job's settings gone, a page transfer before the next Prepare call answers
        // SM_ERR_NO_SETTINGS.
        deleteClones();
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

StatusCode PDFXform::Close()
{
    // Clearing the flag makes a second call harmless. The library's result is not passed on;
    // FinishPDFXform and FinishOCR are the calls that report it.
    if (m_bDocumentOpen) {
        uint32_t unused = 0;
        kob().exclose(&unused);
        m_bDocumentOpen = false;
    }
    return 0;
}

// ---- codes and options ----

StatusCode PDFXform::TranslateKOBErrorCode(long r)
{
    if (r >= 0) return 0;
    switch (r) {
    case -1008: case -1004: return 0xAC90B;
    case -1002: return SM_ERR_NO_MEMORY;
    default: return 0xAF200;
    }
}

// Differs from the PDF mapping only for other failures: an unlisted one gives 0xAF500 here and
// 0xAF200 there, while -1003 and -1001 give 0xAF200 in both.
StatusCode PDFXform::TranslateKOBErrorCodeOCR(long r)
{
    if (r >= 0) return 0;
    switch (r) {
    case -1008: case -1004: return 0xAC90B;
    case -1003: case -1001: return 0xAF200;
    case -1002: return SM_ERR_NO_MEMORY;
    default: return 0xAF500;
    }
}

StatusCode PDFXform::GetOCRSetting(uint32_t code, uint32_t* v1, uint32_t* v2)
{
    // Indexed by the code's distance from the first language code, so the order of the rows
    // matters. The two {0, 0} rows hold the places of the refused codes 4411 and 4421, so that the
    // codes after them still find their own row.
    static const uint32_t table[27][2] = {
        {4, 0},    {4, 256},  {16, 1},    {32, 0},       {2048, 0},  {64, 0},   {4096, 0}, {8, 0},    {8, 4},
        {32, 1},   {0, 0},    {16, 0},    {3, 0},        {1048576, 0}, {128, 0}, {16384, 0}, {64, 1}, {256, 0},
        {8, 3},    {32768, 0}, {0, 0},    {8192, 5},     {2, 0},     {128, 1},  {8, 2},    {16, 2},   {32, 2}};
    if (!v1 || !v2) return SM_ERR_INVALID;
    if (code == 0) code = CM_OCR_LANGUAGE_DEFAULT;  // no language chosen: the default one
    // 4411 and 4421 name no language of the library.
    if (code < CM_OCR_LANGUAGE_FIRST || code > CM_OCR_LANGUAGE_LAST || code == 4411 || code == 4421)
        return SM_ERR_INVALID;
    *v1 = table[code - CM_OCR_LANGUAGE_FIRST][0];
    *v2 = table[code - CM_OCR_LANGUAGE_FIRST][1];
    return 0;
}

StatusCode PDFXform::GetOption(uint32_t* options, const ISM_XFORM_INFO* s, int pageIndex, uint16_t rotationCode,
                               const PATIMG* page)
{
    if (!options || !s) return SM_ERR_INVALID;
    // Without a page there is nothing to measure, and the settings are taken as they are.
    const bool inside = !page || pageWithinLimits(page);
    uint32_t o = 0;
    // Outside the limits a page loses its text layer and direction detection, but deskew below is
    // still asked for.
    if (s->GetSearchablePDF() == CM_ON && inside) o |= KOB_OPTION_SEARCHABLE;
    if (s->GetAdjustSkew() == CM_ON) o |= KOB_OPTION_DESKEW;
    if (s->GetAdjustDocumentDirection() == CM_ON && inside) o |= KOB_OPTION_DIRECTION;
    if (s->GetImageRotationByPDFTag() == CM_ON) {
        // Index -1 means the document as a whole, as OpenKOBModule asks for it; the rotation code
        // is then ignored.
        if (pageIndex == -1) {
            o |= 0x700;
        } else {
            // The values share bits (0x500 and 0x300 together make 0x700), so exactly one may be
            // added for a page.
            switch (rotationCode) {
            case CM_ROTATION_NONE: o |= 0x100; break;
            case CM_ROTATION_CW: o |= 0x700; break;
            case CM_ROTATION_HALF: o |= 0x500; break;
            case CM_ROTATION_CCW: o |= 0x300; break;
            default: return SM_ERR_INVALID;
            }
        }
    }
    *options = o;
    // The result is written only after the rotation code was accepted, so a failing call leaves
    // the caller's value untouched.
    return 0;
}

StatusCode PDFXform::GetCreatorString(ICMSTR_CLASS* out, const ISM_XFORM_INFO* s)
{
    if (!out || !s) return SM_ERR_INVALID;
    // The first digit tells whether there is a text layer, the second the compression: searchable
    // with high compression ends in 12, neither of them in 01.
    const QString text = QString::asprintf("Ostrel SC10%d%d", s->GetSearchablePDF() == CM_ON ? 1 : 0,
                                           s->GetPDFCompression() == CM_PDF_HIGH_COMPRESSION ? 2 : 1);
    return out->ComWStrcpy(&text);
}

// ---- PDF road ----

StatusCode PDFXform::OpenKOBModule(const ISM_XFORM_INFO* s, const ISM_IMAGE_INFO* image)
{
    if (!s || !image) return SM_ERR_BUSY;
    uint32_t v1 = 0, v2 = 0;
    // Resolved before the library is called, so an unknown language fails without touching its
    // state. Failures leave this method as exceptions, which the Prepare methods catch.
    SVM_CHECK(GetOCRSetting(s->GetOCRLanguage(), &v1, &v2));
    check(kob().exmodeset(s->GetPDFCompression() == CM_PDF_STANDARD ? KOB_MODE_PDF : KOB_MODE_PDF_HIGH, v1, v2));
    uint32_t options = 0;
    SVM_CHECK(GetOption(&options, s, -1, CM_ROTATION_NONE, nullptr));
    const QByteArray path = utf8(image->GetOutFilePath());
    // The library replaces a document that was left open; it is ours from here on.
    m_bDocumentOpen = false;
    // An empty output path is passed as null, not as an empty string. The flag is set only once
    // this call has succeeded, so Close does not end a document that never opened.
    check(kob().exopen(path.isEmpty() ? nullptr : path.constData(), options, 4));
    m_bDocumentOpen = true;
    // Pages use these options unchanged unless rotation by tag makes each page compute its own.
    m_documentOptions = options;
    const SM_ImageProperty_Struct* p = image->RefImageProperty();
    // Missing properties count as 0 x 0, which only a print range starting at 0 lets through;
    // otherwise the creator and producer are not set.
    const uint32_t w = p ? p->width : 0, h = p ? p->height : 0;
    if (w >= s->GetMinPDFPrintWidth() && w <= s->GetMaxPDFPrintWidth() && h >= s->GetMinPDFPrintLength() &&
        h <= s->GetMaxPDFPrintLength()) {
        ICMSTR_CLASS* creator = nullptr;
        if (NEW_CMSTR_CLASS_LEN(&creator, 64) || !creator) throw StatusCode(0xA982F);
        const StatusCode c = GetCreatorString(creator, s);
        char creatorText[64], producerText[64];
        copyText64(creatorText, creator->ComGetWString());
        // The string is deleted before its code is checked, because the throw would skip the
        // delete.
        DELETE_CMSTR_CLASS(&creator);
        SVM_CHECK(c);
        copyText64(producerText, s->GetProducer());
        // The record only points at the two local buffers, so they must live until the call below
        // returns.
        const KOB_PDFINFO_RECORD record{1, 16, 17, creatorText, producerText};
        check(kob().submodeset(KOB_SUBMODE_PDFINFO, &record));
    }
    return 0;
}

StatusCode PDFXform::PreparePDFXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image)
{
    if (!settings || !image) return SM_ERR_BUSY;
    try {
        SVM_CHECK(keepClones(settings, image));
        // Accepts JPEG, TIFF or raw input and PDF output only. A refusal comes before the library
        // has opened anything.
        const uint32_t in = m_pXformInfo->GetXformInputType(), out = m_pXformInfo->GetXformOutputType();
        if (!CMIsPDFFormat(out) ||
            (in != SM_FORMAT_JPEG && in != SM_FORMAT_TIFF && in != SM_FORMAT_RAW))
            throw SM_ERR_NOT_ALLOWED;
        // The fallback changes the clones, not the caller's settings, and so holds for the whole
        // document. Without image properties no limit is checked here.
        const SM_ImageProperty_Struct* p = m_pImageInfo->RefImageProperty();
        if (p && !WithinAnalysisLimits(p->xResolution, p->yResolution, p->width, p->height)) {
            // The library cannot analyse the page: standard compression, no text layer.
            SVM_CHECK(m_pXformInfo->SetPDFCompression(CM_PDF_STANDARD));
            SVM_CHECK(m_pXformInfo->SetSearchablePDF(CM_OFF));
        }
        return OpenKOBModule(m_pXformInfo, m_pImageInfo);
    } catch (StatusCode c) {
        return c;
    }
}

// A landscape page is handed over turned to portrait; with rotation by tag its code moves one
// quarter back, so that the page is still shown as it was scanned.
StatusCode PDFXform::turnLandscape(const PATIMG* page, PATIMG* turned, uint16_t* code) const
{
    check(kob().spcorrect(page, turned, 270, 0.0));
    // A page with code CW, for example, comes out with NONE. Without rotation by tag the code
    // stays as it was. An unknown code fails after the turned pixels exist; the caller's
    // LibraryPage frees them.
    if (m_pXformInfo->GetImageRotationByPDFTag() == CM_ON) {
        switch (*code) {
        case CM_ROTATION_NONE: *code = CM_ROTATION_CCW; break;
        case CM_ROTATION_CW: *code = CM_ROTATION_NONE; break;
        case CM_ROTATION_HALF: *code = CM_ROTATION_CW; break;
        case CM_ROTATION_CCW: *code = CM_ROTATION_HALF; break;
        default: return SM_ERR_INVALID;
        }
    }
    return 0;
}

StatusCode PDFXform::ExecXferPatImgData(const PATIMG* page, uint32_t pageIndex, uint16_t rotationCode)
{
    return xferPatImgData(page, pageIndex, rotationCode, nullptr);
}

StatusCode PDFXform::PrepareXferPatImgData(const PATIMG* page, uint32_t pageIndex, uint16_t rotationCode,
                                           int32_t* handle) const
{
    // A null handle must stop here: further down it means that the page is written at once.
    return handle ? xferPatImgData(page, pageIndex, rotationCode, handle) : SM_ERR_INVALID;
}

// Const because several pages may be prepared at once: it reads the kept settings and the
// document's options, which must not change meanwhile.
StatusCode PDFXform::xferPatImgData(const PATIMG* page, uint32_t pageIndex, uint16_t rotationCode, int32_t* handle) const
{
    if (!page) return SM_ERR_INVALID;
    if (!m_pXformInfo) return SM_ERR_NO_SETTINGS;
    try {
        // Declared outside the branch so that the turned pixels live until the library has taken
        // the page, and are freed on each way out, thrown ones included.
        LibraryPage turned;
        const bool landscape = page->width > page->height;
        if (landscape) SVM_CHECK(turnLandscape(page, &turned.page, &rotationCode));
        uint32_t options = m_documentOptions;
        if (m_pXformInfo->GetImageRotationByPDFTag() == CM_ON) {
            // Judged by the page before its turn; both sides and both resolutions have the same
            // limits, so the turn does not change the answer.
            SVM_CHECK(GetOption(&options, m_pXformInfo, int(pageIndex), rotationCode, page));
            // This changes the open document's options, which only a page written at once may do;
            // a prepared page hands its options over with its own call.
            if (!handle) check(kob().changeoption(options));
        }
        const PATIMG* add = landscape ? &turned.page : page;
        if (handle) {
            check(kob().spprepare(add, options, handle));
            return 0;
        }
        // Tested on the page as given: one of 8 x 1 is landscape and has been turned by now, so
        // the page being added would no longer match.
        const bool tinyBW = page->type == PATIMG_TYPE_BW && page->height == 1 && page->width <= 8;
        if (tinyBW) {
            // This record and the one after the page differ only in their last number, so the
            // first setting covers this page alone.
            const KOB_BWPAGE_RECORD before{1, 8, 0};
            check(kob().submodeset(KOB_SUBMODE_BWPAGE, &before));
        }
        check(kob().spmake(add, nullptr));
        if (tinyBW) {
            const KOB_BWPAGE_RECORD after{1, 8, 5};
            check(kob().submodeset(KOB_SUBMODE_BWPAGE, &after));
        }
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

StatusCode PDFXform::ExecXferJpegData(const ICMSTR_CLASS* jpegPath, uint32_t pageIndex, uint16_t rotationCode)
{
    return xferJpegData(jpegPath, pageIndex, rotationCode, nullptr);
}

StatusCode PDFXform::PrepareXferJpegData(const ICMSTR_CLASS* jpegPath, uint32_t pageIndex, uint16_t rotationCode,
                                         int32_t* handle) const
{
    return handle ? xferJpegData(jpegPath, pageIndex, rotationCode, handle) : SM_ERR_INVALID;
}

StatusCode PDFXform::xferJpegData(const ICMSTR_CLASS* jpegPath, uint32_t pageIndex, uint16_t rotationCode,
                                  int32_t* handle) const
{
    if (!jpegPath) return SM_ERR_INVALID;
    if (!m_pXformInfo) return SM_ERR_NO_SETTINGS;
    try {
        const QByteArray path = utf8(jpegPath);
        // The page's size and resolution are read from the file's header: a portrait page goes
        // into the document as the file's bytes, so decoding it would only cost time.
        PATIMG header{};
        bool known = false;
        // A file that cannot be opened, is not JPEG or has no size leaves the header unknown and
        // is decoded by the library instead.
        if (auto src = ostrel::imageio::ImageSource::open(QFile::encodeName(*jpegPath->ComGetWString()).toStdString())) {
            const auto& p = src->properties();
            if (p.type == ostrel::imageio::FileType::Jpeg && p.width && p.height) {
                header.width = int32_t(p.width);
                header.height = int32_t(p.height);
                header.xResolution = p.hasDpi ? int32_t(p.xDpi) : 300;
                header.yResolution = p.hasDpi ? int32_t(p.yDpi) : 300;
                // A landscape page stays unknown on purpose: its pixels are needed for the turn. A
                // square page counts as portrait.
                known = header.width <= header.height;
            }
        }
        LibraryPage decoded, turned;
        const PATIMG* page = &header;
        if (!known) {
            check(kob().jpegdecode(path.constData(), 0, &decoded.page));
            page = &decoded.page;
        }
        // Asked again of the page in use, since a file whose header was not read may prove to be
        // portrait once decoded.
        const bool landscape = page->width > page->height;
        if (landscape) SVM_CHECK(turnLandscape(page, &turned.page, &rotationCode));
        uint32_t options = m_documentOptions;
        if (m_pXformInfo->GetImageRotationByPDFTag() == CM_ON) {
            SVM_CHECK(GetOption(&options, m_pXformInfo, int(pageIndex), rotationCode, page));
            if (!handle) check(kob().changeoption(options));
        }
        // From here on only the turned copy or the file itself is used, so the decoded pixels can
        // go before the library works on the page.
        if (decoded.page.data) kob().freeimage(&decoded.page);
        // A file of 2480 x 3508 goes in by its path without being decoded; one of 3508 x 2480 is
        // decoded, turned to 2480 x 3508 and added as pixels.
        if (handle && landscape) check(kob().spprepare(&turned.page, options, handle));
        else if (handle) check(kob().addimageprepare(path.constData(), options, handle));
        else if (landscape) check(kob().spmake(&turned.page, nullptr));
        else check(kob().addimage(path.constData()));  // the JPEG goes in unchanged
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

StatusCode PDFXform::FinishPDFXform()
{
    uint32_t unused = 0;
    // Cleared before the call, so that a failing close is not tried again by Close or the
    // destructor.
    m_bDocumentOpen = false;
    return TranslateKOBErrorCode(kob().exclose(&unused));
}

StatusCode PDFXform::SetThumbnail(const PATIMG* page, const ICMSTR_CLASS* thumbnailFile, int8_t freePage)
{
    if (!page || !thumbnailFile) return SM_ERR_BUSY;
    std::vector<uint8_t> bytes;
    // The library takes the length as 32 bits, so larger files are refused. An unreadable, empty
    // or oversized file gives the same code.
    if (readWholeFile(thumbnailFile->ComGetWString(), &bytes) || bytes.empty() || bytes.size() >= (uint64_t(1) << 32))
        return SM_ERR_NO_MEMORY;
    uint32_t w = 0, h = 0;
    // The size shown comes from the page, not from the thumbnail file's own dimensions.
    StatusCode c = CalcResizeRect(CM_RESIZE_106, uint32_t(page->width), uint32_t(page->height), &w, &h);
    if (c == 0) {
        c = TranslateKOBErrorCode(kob().thumbnail(bytes.data(), uint32_t(bytes.size()), int32_t(w), int32_t(h),
                                                  page->type == PATIMG_TYPE_COLOR ? 1 : 0, 1));
    }
    // Done whether or not the thumbnail was accepted. With freePage set, the pixels must be ones
    // the library made, and the caller must not use them afterwards.
    if (freePage) kob().freeimage(const_cast<PATIMG*>(page));
    return c;
}

// ---- correction road ----

StatusCode PDFXform::PrepareAdjustSkewAndMXR(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image)
{
    if (!settings || !image) return SM_ERR_BUSY;
    try {
        SVM_CHECK(keepClones(settings, image));
        if (m_pXformInfo->GetXformInputType() != SM_FORMAT_PAGE_IMAGE ||
            m_pXformInfo->GetXformOutputType() != SM_FORMAT_PAGE_IMAGE)
            throw SM_ERR_NOT_ALLOWED;
        // The document stays open for the detection calls until Close ends it;
        // FinishAdjustSkewAndMXR only frees a corrected page.
        SVM_CHECK(OpenKOBModule(m_pXformInfo, m_pImageInfo));
        return 0;
    } catch (StatusCode c) {
        // Without clones, a later ExecAdjustSkewAndMXR answers SM_ERR_NO_SETTINGS.
        deleteClones();
        return c;
    }
}

StatusCode PDFXform::AdjustSkewAndMXRCore(const PATIMG* src, PATIMG* dst, bool skew, bool direction,
                                          int8_t* corrected)
{
    if (!corrected || !src || !dst) return SM_ERR_INVALID;
    *corrected = 0;
    // Success with corrected at 0 means that dst was not filled and the caller goes on with src.
    if (!skew && !direction) return 0;
    // When direction is asked for, a page outside the limits skips skew correction as well; skew
    // alone has no such limit.
    if (direction && !pageWithinLimits(src)) return 0;
    int32_t dir = 0;
    double angle = 0.0;
    // A null pointer leaves out that detection, and its value stays 0 for the test below.
    if (StatusCode c = TranslateKOBErrorCode(kob().spdetect(src, direction ? &dir : nullptr, skew ? &angle : nullptr)))
        return c;
    // With dir 0, an angle of 0.005 leaves the page as it is, while 0.01 has it corrected. With
    // any other dir the small angle is passed on too.
    if (dir == 0 && angle > -0.0087266 && angle < 0.0087266) return 0;
    // On success dst holds pixels made by the library, to be given back through
    // FinishAdjustSkewAndMXR.
    if (StatusCode c = TranslateKOBErrorCode(kob().spcorrect(src, dst, dir, angle))) return c;
    *corrected = 1;
    return 0;
}

StatusCode PDFXform::ExecAdjustSkewAndMXR(const PATIMG* src, PATIMG* dst, int8_t* corrected)
{
    if (!m_pXformInfo) return SM_ERR_NO_SETTINGS;
    return AdjustSkewAndMXRCore(src, dst, m_pXformInfo->GetAdjustSkew() == CM_ON,
                                m_pXformInfo->GetAdjustDocumentDirection() == CM_ON, corrected);
}

StatusCode PDFXform::ExecMXRforThumbnail(const PATIMG* src, PATIMG* dst, int8_t* corrected)
{
    // Needs no kept settings, so it works without a Prepare call; skew is not measured.
    return AdjustSkewAndMXRCore(src, dst, false, true, corrected);
}

StatusCode PDFXform::FinishAdjustSkewAndMXR(PATIMG* dst)
{
    // A page that was not corrected may be passed too, provided its data is null.
    if (dst && dst->data) kob().freeimage(dst);
    return 0;
}

StatusCode PDFXform::DecodeJpegFile(const ICMSTR_CLASS* path, PATIMG* page)
{
    if (!path || !page) return SM_ERR_INVALID;
    const QByteArray p = utf8(path);
    // The pixels belong to the library; FreeDecodedPatImage gives them back.
    return TranslateKOBErrorCode(kob().jpegdecode(p.constData(), 0, page));
}

StatusCode PDFXform::FreeDecodedPatImage(PATIMG* page)
{
    if (page && page->data) kob().freeimage(page);
    return 0;
}

// ---- OCR road ----

StatusCode PDFXform::OpenKOBModuleOCR(uint32_t language, const ISM_IMAGE_INFO* image)
{
    const QByteArray path = utf8(image->GetOutFilePath());
    // Text output needs a file, unlike the PDF road, which also opens documents without one.
    if (path.isEmpty()) return SM_ERR_INVALID;
    uint32_t v1 = 0, v2 = 0;
    SVM_CHECK(GetOCRSetting(language, &v1, &v2));
    checkOCR(kob().exmodeset(KOB_MODE_OCR_TEXT, v1, v2));
    m_bDocumentOpen = false;
    // Opened without a path; the text file is named by the record below.
    checkOCR(kob().exopen(nullptr, 97, 4));
    // Set before the output record is sent, so that Close still ends the document if that step
    // fails.
    m_bDocumentOpen = true;
    const KOB_OCROUTPUT_RECORD record{1, 8, path.constData()};
    checkOCR(kob().submodeset(KOB_SUBMODE_OCROUTPUT, &record));
    return 0;
}

StatusCode PDFXform::PrepareOCR(uint32_t inputFormat, uint32_t language, const ISM_IMAGE_INFO* image)
{
    if (!image) return SM_ERR_BUSY;
    try {
        // Only the image information is replaced; the OCR road reads no kept transfer settings,
        // since the language comes as an argument.
        if (m_pImageInfo) DELETE_SM_IMAGE_INFO(&m_pImageInfo);
        if (NEW_SM_IMAGE_INFO_CLONE(&m_pImageInfo, image) || !m_pImageInfo) throw SM_ERR_NO_MEMORY;
        // PNG is accepted here and raw is not, the reverse of the PDF road.
        if (inputFormat != SM_FORMAT_JPEG && inputFormat != SM_FORMAT_TIFF && inputFormat != SM_FORMAT_PNG)
            throw SM_ERR_NOT_ALLOWED;
        return OpenKOBModuleOCR(language, m_pImageInfo);
    } catch (StatusCode c) {
        return c;
    }
}

StatusCode PDFXform::ExecXferPatImgDataOCR(const PATIMG* page)
{
    if (!page) return SM_ERR_INVALID;
    // The page goes in as it is: it is neither turned to portrait nor checked against the analysis
    // limits.
    return TranslateKOBErrorCodeOCR(kob().spmake(page, nullptr));
}

StatusCode PDFXform::ExecXferJpegDataOCR(const ICMSTR_CLASS* jpegPath)
{
    if (!jpegPath) return SM_ERR_INVALID;
    const QByteArray p = utf8(jpegPath);
    return TranslateKOBErrorCodeOCR(kob().addimage(p.constData()));
}

bool PDFXform::CanPrepareAhead()
{
    const KobCalls& k = kob();
    // All four are needed: a prepared page must also be committed or dropped.
    return k.spprepare && k.addimageprepare && k.spcommit && k.spdrop;
}

StatusCode PDFXform::PrepareXferPatImgDataOCR(const PATIMG* page, int32_t* handle) const
{
    if (!page || !handle) return SM_ERR_INVALID;
    // Passes options 0, because the OCR open does not set m_documentOptions, which may still hold
    // an earlier PDF document's value.
    return TranslateKOBErrorCodeOCR(kob().spprepare(page, 0, handle));
}

StatusCode PDFXform::CommitPage(int32_t handle, bool ocr)
{
    // The ocr flag affects only the error mapping, so it should match the road on which the page
    // was prepared.
    const int32_t r = kob().spcommit(handle);
    return ocr ? TranslateKOBErrorCodeOCR(r) : TranslateKOBErrorCode(r);
}

void PDFXform::DropPage(int32_t handle)
{
    // Only positive handles name a page, so a handle still at 0 from a failed or skipped
    // preparation can be passed.
    if (handle > 0) kob().spdrop(handle);
}

StatusCode PDFXform::FinishOCR()
{
    uint32_t unused = 0;
    // Cleared first for the same reason as in FinishPDFXform; the result goes through the OCR
    // mapping.
    m_bDocumentOpen = false;
    return TranslateKOBErrorCodeOCR(kob().exclose(&unused));
}

}  // namespace dox
