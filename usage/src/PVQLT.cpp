// The exported functions of the usage counters and the rules by which a launch and a scan count.

#include <Tesmer/Tesmer.h>

#include "QltStore.h"

#include <Brask/Brask.h>
#include <Brask/Codes.h>

#include <ctime>
#include <memory>

using namespace tesmer;

namespace {

// Whether `text` matches `pattern`, where "*" stands for any run of characters and "?" for one:
// the common library's match, so that the counters read a pattern as the settings do.
bool matchesWildcard(const QString& text, const QString& pattern)
{
    // Starts at 1 so that a call which fails or leaves the flag alone reads as no match. Both the
    // return code and the flag must agree before the text counts as matching.
    int32_t notFound = 1;
    return ComWStrMacth(&text, &pattern, &notFound) == CM_OK && notFound == 0;
}

// One row of a lookup table. Several codes may name the same counter, which is how variants of one
// choice are added up together.
struct CodeCounter {
    uint32_t code;
    uint32_t counter;
};

// Counts the counter of `code` in `table`; false when the code is not listed.
template <size_t N>
bool countListed(PVQLT_Handler& h, uint32_t code, const CodeCounter (&table)[N])
{
    // The search stops at the first matching row, so a code adds at most one to one counter even
    // if a table listed it twice.
    for (const CodeCounter& row : table) {
        if (row.code == code) {
            countUp(h, row.counter);
            return true;
        }
    }
    return false;
}

// Counts the counter of `code` when it lies in [first, last], the counters from `firstCounter`
// in order.
bool countRange(PVQLT_Handler& h, uint32_t code, uint32_t first, uint32_t last, uint32_t firstCounter)
{
    // Both ends belong to the range. The test must come before the subtraction below, which is
    // unsigned and would wrap to a huge counter index for a code under first.
    if (code < first || code > last)
        return false;
    // This holds only while the counters are numbered in the same order as the codes and without
    // gaps. A code of first + 2 goes to firstCounter + 2, so inserting a code or a counter in the
    // middle of either list shifts every count after it.
    countUp(h, firstCounter + (code - first));
    return true;
}

// Maps the button or one-click function that started the scan to its counter. An unlisted function
// returns false, which makes countScan stop before settings, format and application are looked at.
bool countFunction(PVQLT_Handler& h, uint32_t function)
{
    // The four save-to-PC codes share one counter, as do the four mail codes and the four scanner
    // PDF codes, so the numbered variants can't be told apart in the counts.
    static const CodeCounter table[] = {
        {CM_FUNCTION_AUTO, kOneClickAutoScan},        {CM_FUNCTION_PHOTO, kOneClickPhoto},
        {CM_FUNCTION_DOCUMENT, kOneClickDocument},    {CM_FUNCTION_DRIVER_DIALOG, kOneClickLX},
        {CM_FUNCTION_STITCH, kOneClickStitch},        {CM_FUNCTION_CUSTOM, kOneClickCustom},
        {CM_PUSH_MFP_PC_3, kPushScanMFPSaveToPC},     {CM_PUSH_MFP_PC_2, kPushScanMFPSaveToPC},
        {CM_PUSH_MFP_PC_1, kPushScanMFPSaveToPC},     {CM_PUSH_MFP_PC_4, kPushScanMFPSaveToPC},
        {CM_PUSH_MFP_MAIL_2, kPushScanMFPEMail},      {CM_PUSH_MFP_MAIL_1, kPushScanMFPEMail},
        {CM_PUSH_MFP_MAIL_4, kPushScanMFPEMail},      {CM_PUSH_MFP_MAIL_3, kPushScanMFPEMail},
        {CM_PUSH_SCANNER_AUTO, kPushScanSFSAutoScan}, {CM_PUSH_SCANNER_PDF, kPushScanSFSPDF},
        {CM_PUSH_SCANNER_PDF_1, kPushScanSFSPDF},     {CM_PUSH_SCANNER_PDF_2, kPushScanSFSPDF},
        {CM_PUSH_SCANNER_PDF_3, kPushScanSFSPDF},     {CM_PUSH_SCANNER_COPY, kPushScanSFSCopy},
        {CM_PUSH_SCANNER_MAIL, kPushScanSFSMail},     {CM_PUSH_SCANNER_SEND, kPushScanSFSMail},
    };
    return countListed(h, function, table);
}

// Colour, document type, paper and resolution; not for scans through the driver's own dialog.
bool countScanSettings(PVQLT_Handler& h, const ISM_SCAN_PARAM& request)
{
    const uint32_t scanType = uint32_t(request.GetScanType());
    // An automatic scan counts as automatic colour whatever colour mode the request holds. That
    // mode isn't even read, so an unlisted one can't fail the scan here.
    if (scanType == CM_SCAN_TYPE_AUTO) {
        countUp(h, kColorModeAuto);
    } else {
        static const CodeCounter colour[] = {
            {CM_COLOR, kColorModeColor}, {CM_GRAY, kColorModeGray}, {CM_BLACK_AND_WHITE, kColorModeBW}};
        if (!countListed(h, uint32_t(request.GetColorMode()), colour))
            return false;
    }

    // The automatic type is listed too, because the branch above counts only its colour and then
    // carries on to this table.
    static const CodeCounter docType[] = {
        {CM_SCAN_TYPE_PHOTO, kDocTypePhoto},
        {CM_SCAN_TYPE_MAGAZINE, kDocTypeMagazine},
        {CM_SCAN_TYPE_DOCUMENT, kDocTypeDocument},
        {CM_SCAN_TYPE_FILM_NEGATIVE, kDocTypeFilmNega},
        {CM_SCAN_TYPE_FILM_POSITIVE, kDocTypeFilmPosi},
        {CM_SCAN_TYPE_FILM_AUTO, kDocTypeFilmAuto},
        {CM_SCAN_TYPE_ADF_SIMPLEX, kDocTypeADFSimplex},
        {CM_SCAN_TYPE_ADF_MANUAL_DUPLEX, kDocTypeADFManualDuplex},
        {CM_SCAN_TYPE_DOCUMENT_AUTO, kDocTypeDocumentAuto},
        {CM_SCAN_TYPE_ADF_AUTO_DUPLEX, kDocTypeADFAutoDuplex},
        {CM_SCAN_TYPE_AUTO, kDocTypeAuto},
        {CM_SCAN_TYPE_ADF_DUPLEX, kDocTypeADFDuplex},
    };
    if (!countListed(h, scanType, docType))
        return false;

    const uint32_t paper = uint32_t(request.GetPaperSize());
    // Codes that share a counter, or that stand outside the two ordered runs, are looked up here
    // first. The condition below stops at the first lookup that succeeds, so one paper size never
    // raises two counters.
    static const CodeCounter paperSize[] = {{CM_PAPER_MULTI_CROP, kPaperSizeMultiCrop},
                                            {CM_PAPER_MULTI_CROP_PHOTO, kPaperSizeMultiCrop},
                                            {CM_PAPER_BUSINESS_CARD_PORTRAIT, kPaperSizeBusinessCard},
                                            {CM_PAPER_BUSINESS_CARD_LANDSCAPE, kPaperSizeBusinessCard},
                                            {CM_PAPER_BUSINESS_CARD_AUTO, kPaperSizeBusinessCardAuto}};
    // The counters of the sizes follow the codes' order; the second 2L pair is not counted.
    if (!countListed(h, paper, paperSize) &&
        !countRange(h, paper, CM_PAPER_4X6_PORTRAIT, CM_PAPER_2L_LANDSCAPE, kPaperSize4x6Portrait) &&
        !countRange(h, paper, CM_PAPER_A5_PORTRAIT, CM_PAPER_AUTO, kPaperSizeA5Portrait))
        return false;

    // The automatic resolution is tried as a range of one code: first and last are equal, the
    // offset is 0, and exactly kResolutionAutoMode goes up.
    const uint32_t resolution = uint32_t(request.GetResolution());
    if (!countRange(h, resolution, CM_RESOLUTION_75, CM_RESOLUTION_12800, kResolution75) &&
        !countRange(h, resolution, CM_RESOLUTION_AUTO, CM_RESOLUTION_AUTO, kResolutionAutoMode))
        return false;
    return true;
}

// Each switch is independent, so one scan can raise several of these counters or none. A value
// other than CM_ON is passed over and never fails the scan.
void countSwitches(PVQLT_Handler& h, const ISM_SCAN_PARAM& request)
{
    // Not static, unlike the code tables: the rows hold values of the current request and must be
    // built anew on every call.
    const struct {
        uint32_t value;
        uint32_t counter;
    } switches[] = {
        {uint32_t(request.GetAutoImageProcess()), kImageProcessAutoDocumentCorrect},
        {uint32_t(request.GetUSM()), kImageProcessUnsharpMask},
        {uint32_t(request.GetReduceShowThrough()), kImageProcessReduceShowThrough},
        {uint32_t(request.GetDescreen()), kImageProcessDescreen},
        {uint32_t(request.GetCuBS()), kImageProcessCuBS},
        {uint32_t(request.GetAdjustSkew()), kImageProcessAdjustSkew},
        {uint32_t(request.GetAdjustDirection()), kImageProcessRotateDocumentDirection},
        {uint32_t(request.GetLargeSizeScan()), kLargeImageScan},
        {uint32_t(request.GetDeviceCompression()), kDeviceCompression},
        {uint32_t(request.GetShowSaveDialog()), kShowSaveDialog},
    };
    for (const auto& s : switches) {
        if (s.value == CM_ON)
            countUp(h, s.counter);
    }
}

// Save options: from the transform when the save dialog was shown, else from the request.
void countSaveOptions(PVQLT_Handler& h, const ISM_SCAN_PARAM& request,
                      const PVQLT_ScanExtraData& extra, const ISM_XFORM_INFO* transform)
{
    // PVQLT_CountUpScanData turns away a shown dialog without a transform, so the null test here
    // only matters if another caller is added.
    const uint32_t saveDialog = uint32_t(request.GetShowSaveDialog());
    const bool fromTransform = saveDialog == CM_ON && transform;
    const uint32_t format = fromTransform ? uint32_t(transform->GetXformOutputType())
                                          : uint32_t(request.GetOutFormat());
    // The format may come from the transform, but the searchable setting is read from the request
    // in both cases.
    if (CMIsPDFFormat(format) && uint32_t(request.GetSearchablePDF()) == CM_ON)
        countUp(h, kOptionCreateSearchablePDF);
    if (uint32_t(request.GetResizeImage()) != CM_RESIZE_NONE)
        countUp(h, kOptionResizeImage);
    // A dialog value that is neither on nor off skips both compression counters, while the
    // counters before and after this block still apply.
    if (saveDialog == CM_ON || saveDialog == CM_OFF) {
        const int32_t quality = fromTransform ? int32_t(transform->GetImageCompression())
                                              : int32_t(request.GetCompressionQuality());
        // Quality matters only for JPEG output and PDF compression only for PDF output, so at most
        // one of these two counters goes up for a scan.
        if (CMFormatFileKind(format) == CMFileKind::Jpeg && quality != CM_JPEG_QUALITY_STANDARD)
            countUp(h, kOptionChangeImageQuality);
        const int32_t pdfCompression = fromTransform ? int32_t(transform->GetPDFCompression())
                                                     : int32_t(request.GetPDFCompression());
        if (CMIsPDFFormat(format) && pdfCompression != CM_PDF_STANDARD)
            countUp(h, kOptionCreateCompressedPDF);
    }
    if (extra.imageRotated)
        countUp(h, kOptionRotateImage);
}

bool countFormat(PVQLT_Handler& h, const ISM_SCAN_PARAM& request, const PVQLT_ScanExtraData& extra,
                 const ISM_XFORM_INFO* transform)
{
    // The transform is chosen under the same condition as in countSaveOptions, but without it this
    // reads the original format, not the output format. The two functions can therefore judge one
    // scan by different formats.
    const bool fromTransform = uint32_t(request.GetShowSaveDialog()) == CM_ON && transform;
    const uint32_t format = fromTransform ? uint32_t(transform->GetXformOutputType())
                                          : uint32_t(request.GetOriginalFormat());
    // Under the automatic format the image type decides the counter. Any other image type counts
    // nothing yet still returns true, so the remaining steps of countScan go ahead.
    if (format == CM_FORMAT_AUTO) {
        if (extra.imageType == CM_IMAGE_PHOTO)
            countUp(h, kFormatAutoPhoto);
        else if (extra.imageType == CM_IMAGE_DOCUMENT)
            countUp(h, kFormatAutoDocument);
        return true;
    }
    static const CodeCounter formats[] = {
        {CM_FORMAT_JPEG, kFormatJPG},           {CM_FORMAT_JPEG_EXIF, kFormatExif},
        {CM_FORMAT_TIFF, kFormatTIF},           {CM_FORMAT_PDF_PAGE, kFormatPDF},
        {CM_FORMAT_PDF_MULTI, kFormatPDFMulti}, {CM_FORMAT_PNG, kFormatPng},
        {CM_FORMAT_LARGE_TIFF, kFormatLTIF},
    };
    return countListed(h, format, formats);
}

void countFeederPages(PVQLT_Handler& h, const ISM_SCAN_PARAM& request, const PVQLT_ScanExtraData& extra)
{
    // The automatic document type can also come from the glass, so it counts as a feeder scan only
    // when the caller reports feeder pages. The other types listed here need no such check.
    const uint32_t scanType = uint32_t(request.GetScanType());
    const bool feeder = scanType == CM_SCAN_TYPE_ADF_SIMPLEX || scanType == CM_SCAN_TYPE_ADF_MANUAL_DUPLEX ||
                        scanType == CM_SCAN_TYPE_ADF_AUTO_DUPLEX ||
                        (scanType == CM_SCAN_TYPE_DOCUMENT_AUTO && extra.imageType == CM_IMAGE_FEEDER);
    if (!feeder)
        return;
    // The upper bounds are inclusive: 5 pages fall under kADFPageUnder6, 6 under kADFPage6to10, 20
    // under kADFPage16to20 and 21 under kADFPageOver20. The counter goes up by one per scan, not
    // by the number of pages.
    const uint32_t pages = extra.scannedPages;
    countUp(h, pages <= 5 ? kADFPageUnder6
               : pages <= 10 ? kADFPage6to10
               : pages <= 15 ? kADFPage11to15
               : pages <= 20 ? kADFPage16to20
                             : kADFPageOver20);
}

void countAfterScanAction(PVQLT_Handler& h, uint32_t action)
{
    static const CodeCounter actions[] = {
        {CM_AFTER_OPEN_APPLICATION, kAfterScanOpenApplication},
        {CM_AFTER_SEND_TO_APPLICATION, kAfterScanSendToApplication},
        {CM_AFTER_MAIL, kAfterScanAttatchEMail},
        {CM_AFTER_OCR, kAfterScanApplyOCR},
        {CM_AFTER_COPY_TO_FOLDER, kAfterScanCopyToFolder},
        {CM_AFTER_NOTHING, kAfterScanDoNothing},
    };
    countListed(h, action, actions);  // another action counts nothing here
}

// Runs last in countScan, so a null application makes the whole report return 0 although
// everything before it has been counted.
bool countApplication(PVQLT_Handler& h, const QString* application)
{
    if (!application)
        return false;
    const QString& app = *application;
    // Stays in force when no test below matches. The first match wins: a text containing both
    // PHOTOSHOP and MICROSOFT OFFICE counts as Photoshop. Those two ignore case, whereas the keys
    // compared with == must match exactly, so "@viewer" ends up here.
    uint32_t counter = kAfterScanAppOther;
    if (app == u"@Viewer")
        counter = kAfterScanAppOSViewer;
    else if (app == u"@Filer")
        counter = kAfterScanAppOSFiler;
    else if (matchesWildcard(app, QStringLiteral("@NewApp*")))
        counter = kAfterScanAppFHW;
    else if (app.contains(u"PHOTOSHOP", Qt::CaseInsensitive))
        counter = kAfterScanAppPhotoshop;
    else if (app.contains(u"MICROSOFT OFFICE", Qt::CaseInsensitive))
        counter = kAfterScanAppOffice;
    else if (app == u"@Evernote")
        counter = kAfterScanAppEverNote;
    else if (app == u"@DropBox")
        counter = kAfterScanAppDropBox;
    countUp(h, counter);
    return true;
}

// Counters go up as each step is reached and nothing is rolled back. With an unlisted paper size,
// for example, the scan, device, interface, function, colour and document type are already
// counted, while switches, save options, format, feeder pages and application are not.
bool countScan(PVQLT_Handler& h, const ISM_SCAN_PARAM& request, const PVQLT_ScanExtraData& extra,
               const ISM_XFORM_INFO* transform)
{
    countUp(h, kScan);
    // Device and interface have only two outcomes each: whatever isn't CM_DEVICE_MFP counts as a
    // scanner and whatever isn't CM_NETWORK as USB, so neither can fail the scan.
    countUp(h, uint32_t(request.GetDeviceType()) == CM_DEVICE_MFP ? kScanMFP : kScanSFS);
    countUp(h, uint32_t(request.GetInterface()) == CM_NETWORK ? kScanNW : kScanUSB);
    const uint32_t function = uint32_t(request.GetPullPushButtonType());
    if (!countFunction(h, function))
        return false;
    // For the driver's dialog only this step is left out; switches, save options and format are
    // still counted from the request.
    if (function != CM_FUNCTION_DRIVER_DIALOG && !countScanSettings(h, request))
        return false;
    countSwitches(h, request);
    countSaveOptions(h, request, extra, transform);
    // Comes after the switches and save options, so those stay counted when the format has no
    // counter.
    if (!countFormat(h, request, extra, transform))
        return false;
    countFeederPages(h, request, extra);
    countAfterScanAction(h, extra.afterScanAction);
    return countApplication(h, extra.application);
}

void countLaunch(PVQLT_Handler& h, const PVQLT_BootData& data)
{
    // The flag suppresses only the launch source; the help counts at the end are added either way.
    if (!data.doNotCountThisStart) {
        if (!data.launchingApplication) {
            countUp(h, kBootByUser);
        } else {
            // The names must match exactly, apart from the pattern, which takes any text starting
            // with "FHW_". An unknown source raises no counter, unlike a missing one, which counts
            // as a start by the user.
            const QString& from = *data.launchingApplication;
            if (from == u"DeviceStage")
                countUp(h, kBootFromDeviceStage);
            else if (matchesWildcard(from, QStringLiteral("FHW_*")))
                countUp(h, kBootFromFHW);
            else if (from == u"DRX")
                countUp(h, kBootFromDRX);
            else if (from == u"KTL")
                countUp(h, kBootFromKTL);
            else if (from == u"User")
                countUp(h, kBootByUser);
        }
    }
    // The last argument is the amount to add, since the caller reports how often each help was
    // opened.
    countUp(h, kToolHelpMain, data.helpMain);
    countUp(h, kToolHelpScan, data.helpScan);
    countUp(h, kToolHelpStitch, data.helpStitch);
    countUp(h, kToolHelpSpecial, data.helpSpecial);
}

}  // namespace

extern "C" {

int32_t PVQLT_Initialize(PVQLT_Handler** out, const QString* deviceName, const QString* altName,
                         const QString* version)
{
    if (!out)
        return 0;
    // Exceptions must not cross the C interface, so every exported function that does real work
    // catches them and turns them into a result code.
    try {
        // The unique_ptr owns the handle until it is released to the caller, so each early return
        // below frees it and leaves *out as it was.
        auto handle = std::make_unique<PVQLT_Handler>();
        // The counters get their full size before openStore runs, and the counting functions index
        // into them.
        handle->counters.assign(kCounterCount, 0);
        handle->counterCount = kCounterCount;
        handle->openTime = std::time(nullptr);
        // The other exported functions test this flag: at 0, counting reports success without
        // counting and PVQLT_Terminate skips closeStore.
        handle->enabled = 1;

        if (altName && !altName->isEmpty())
            handle->deviceId = *altName;
        else if (deviceName)
            handle->deviceId = deviceIdFromName(*deviceName);
        else
            return 0;
        // The version is required even when the device id was found.
        if (!version)
            return 0;
        handle->version = *version;
        // The device id becomes part of a file name in a folder shared by all users.
        if (!isSafeDeviceId(handle->deviceId) || !openStore(*handle))
            return 0;
        *out = handle.release();
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t PVQLT_Terminate(PVQLT_Handler** handle)
{
    if (!handle || !*handle)
        return 0;
    // Ownership moves here and the caller's pointer is cleared before anything can throw. The
    // handle is thus freed on every path, and a second call with the same pointer returns 0
    // instead of freeing it twice.
    std::unique_ptr<PVQLT_Handler> owned(*handle);
    *handle = nullptr;
    try {
        if (owned->enabled)
            closeStore(*owned);  // a failed write or hand-off only loses this report
    } catch (...) {
    }
    return 1;
}

int32_t PVQLT_CountUpBootData(PVQLT_Handler* handle, const PVQLT_BootData* data)
{
    if (!handle || !data)
        return 0;
    if (!handle->enabled)
        return 1;
    try {
        countLaunch(*handle, *data);
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t PVQLT_CountUpScanData(PVQLT_Handler* handle, const ISM_SCAN_PARAM* request,
                              const PVQLT_ScanExtraData* extra, const ISM_XFORM_INFO* transform)
{
    if (!handle)
        return 0;
    // Must stay ahead of the dialog test below, which dereferences the request.
    if (!handle->enabled || !request || !extra)
        return 1;
    try {
        // Refused before countScan starts, so not even the total number of scans goes up.
        if (uint32_t(request->GetShowSaveDialog()) == CM_ON && !transform)
            return 0;
        return countScan(*handle, *request, *extra, transform) ? 1 : 0;
    } catch (...) {
        // Counts made before the exception remain in the handle and still go to closeStore when it
        // is terminated.
        return 0;
    }
}

}  // extern "C"
