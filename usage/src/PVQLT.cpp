// The exported functions of the usage counters and the rules by which a launch and a scan count.

#include <Tesmer/Tesmer.h>

#include "QltStore.h"

#include <Brask/Brask.h>

#include <ctime>
#include <memory>

using namespace tesmer;

namespace {

// Whether `text` matches `pattern`, where "*" stands for any run of characters and "?" for one.
bool matchesWildcard(QStringView text, QStringView pattern)
{
    qsizetype t = 0, p = 0, starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starT = t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

struct CodeCounter {
    uint32_t code;
    uint32_t counter;
};

// Counts the counter of `code` in `table`; false when the code is not listed.
template <size_t N>
bool countListed(PVQLT_Handler& h, uint32_t code, const CodeCounter (&table)[N])
{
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
    if (code < first || code > last)
        return false;
    countUp(h, firstCounter + (code - first));
    return true;
}

constexpr uint32_t kOn = 4080;
constexpr uint32_t kOff = 4081;

bool countFunction(PVQLT_Handler& h, uint32_t function)
{
    static const CodeCounter table[] = {
        {3301, kOneClickAutoScan},   {3302, kOneClickPhoto},     {3303, kOneClickDocument},
        {3305, kOneClickLX},         {3306, kOneClickStitch},    {3307, kOneClickCustom},
        {3309, kPushScanMFPSaveToPC}, {3310, kPushScanMFPSaveToPC}, {3311, kPushScanMFPSaveToPC},
        {3312, kPushScanMFPSaveToPC}, {3313, kPushScanMFPEMail},  {3314, kPushScanMFPEMail},
        {3315, kPushScanMFPEMail},   {3340, kPushScanMFPEMail},  {3316, kPushScanSFSAutoScan},
        {3319, kPushScanSFSPDF},     {3320, kPushScanSFSPDF},    {3321, kPushScanSFSPDF},
        {3322, kPushScanSFSPDF},     {3317, kPushScanSFSCopy},   {3318, kPushScanSFSMail},
        {3339, kPushScanSFSMail},
    };
    return countListed(h, function, table);
}

// Colour, document type, paper and resolution; not for scans through the driver's own dialog.
bool countScanSettings(PVQLT_Handler& h, const ISM_SCAN_PARAM& request)
{
    const uint32_t scanType = uint32_t(request.GetScanType());
    if (scanType == 4170) {
        countUp(h, kColorModeAuto);
    } else {
        static const CodeCounter colour[] = {
            {4220, kColorModeColor}, {4221, kColorModeGray}, {4222, kColorModeBW}};
        if (!countListed(h, uint32_t(request.GetColorMode()), colour))
            return false;
    }

    static const CodeCounter docType[] = {
        {4160, kDocTypePhoto},          {4161, kDocTypeMagazine},       {4162, kDocTypeDocument},
        {4164, kDocTypeFilmNega},       {4165, kDocTypeFilmPosi},       {4166, kDocTypeFilmAuto},
        {4167, kDocTypeADFSimplex},     {4168, kDocTypeADFManualDuplex}, {4163, kDocTypeDocumentAuto},
        {4169, kDocTypeADFAutoDuplex},  {4170, kDocTypeAuto},           {4171, kDocTypeADFDuplex},
    };
    if (!countListed(h, scanType, docType))
        return false;

    const uint32_t paper = uint32_t(request.GetPaperSize());
    static const CodeCounter paperSize[] = {
        {4240, kPaperSizeMultiCrop},    {4241, kPaperSizeMultiCrop}, {4243, kPaperSizeBusinessCard},
        {4244, kPaperSizeBusinessCard}, {4242, kPaperSizeBusinessCardAuto}};
    if (!countListed(h, paper, paperSize)
        && !countRange(h, paper, 4245, 4252, kPaperSize4x6Portrait)
        && !countRange(h, paper, 4255, 4264, kPaperSizeA5Portrait))
        return false;

    const uint32_t resolution = uint32_t(request.GetResolution());
    if (!countRange(h, resolution, 4280, 4295, kResolution75)
        && !countRange(h, resolution, 4296, 4296, kResolutionAutoMode))
        return false;
    return true;
}

void countSwitches(PVQLT_Handler& h, const ISM_SCAN_PARAM& request)
{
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
        if (s.value == kOn)
            countUp(h, s.counter);
    }
}

bool isPdf(uint32_t format)
{
    return format == 4325 || format == 4326;
}

bool isJpeg(uint32_t format)
{
    return format == 4320 || format == 4321;
}

// Save options: from the transform when the save dialog was shown, else from the request.
void countSaveOptions(PVQLT_Handler& h, const ISM_SCAN_PARAM& request,
                      const PVQLT_ScanExtraData& extra, const ISM_XFORM_INFO* transform)
{
    const uint32_t saveDialog = uint32_t(request.GetShowSaveDialog());
    const bool fromTransform = saveDialog == kOn && transform;
    const uint32_t format = fromTransform ? uint32_t(transform->GetXformOutputType())
                                          : uint32_t(request.GetOutFormat());
    if (isPdf(format) && uint32_t(request.GetSearchablePDF()) == kOn)
        countUp(h, kOptionCreateSearchablePDF);
    if (uint32_t(request.GetResizeImage()) != 4553)
        countUp(h, kOptionResizeImage);
    if (saveDialog == kOn || saveDialog == kOff) {
        const int32_t quality = fromTransform ? int32_t(transform->GetImageCompression())
                                              : int32_t(request.GetCompressionQuality());
        if (isJpeg(format) && quality != 4461)
            countUp(h, kOptionChangeImageQuality);
        const int32_t pdfCompression = fromTransform ? int32_t(transform->GetPDFCompression())
                                                     : int32_t(request.GetPDFCompression());
        if (isPdf(format) && pdfCompression != 4480)
            countUp(h, kOptionCreateCompressedPDF);
    }
    if (extra.imageRotated)
        countUp(h, kOptionRotateImage);
}

bool countFormat(PVQLT_Handler& h, const ISM_SCAN_PARAM& request, const PVQLT_ScanExtraData& extra,
                 const ISM_XFORM_INFO* transform)
{
    const bool fromTransform = uint32_t(request.GetShowSaveDialog()) == kOn && transform;
    const uint32_t format = fromTransform ? uint32_t(transform->GetXformOutputType())
                                          : uint32_t(request.GetOriginalFormat());
    if (format == 4331) {
        if (extra.imageType == 0)
            countUp(h, kFormatAutoPhoto);
        else if (extra.imageType == 1)
            countUp(h, kFormatAutoDocument);
        return true;
    }
    static const CodeCounter formats[] = {
        {4320, kFormatJPG}, {4321, kFormatExif},     {4322, kFormatTIF},  {4325, kFormatPDF},
        {4326, kFormatPDFMulti}, {4323, kFormatPng}, {4330, kFormatLTIF},
    };
    return countListed(h, format, formats);
}

void countFeederPages(PVQLT_Handler& h, const ISM_SCAN_PARAM& request, const PVQLT_ScanExtraData& extra)
{
    const uint32_t scanType = uint32_t(request.GetScanType());
    const bool feeder = scanType == 4167 || scanType == 4168 || scanType == 4169
        || (scanType == 4163 && extra.imageType == 3);
    if (!feeder)
        return;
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
        {3619, kAfterScanOpenApplication}, {3621, kAfterScanSendToApplication},
        {3620, kAfterScanAttatchEMail},    {3623, kAfterScanApplyOCR},
        {3622, kAfterScanCopyToFolder},    {3624, kAfterScanDoNothing},
    };
    countListed(h, action, actions);  // another action counts nothing here
}

bool countApplication(PVQLT_Handler& h, const QString* application)
{
    if (!application)
        return false;
    const QString& app = *application;
    uint32_t counter = kAfterScanAppOther;
    if (app == u"@Viewer")
        counter = kAfterScanAppOSViewer;
    else if (app == u"@Filer")
        counter = kAfterScanAppOSFiler;
    else if (matchesWildcard(app, u"@NewApp*"))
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

bool countScan(PVQLT_Handler& h, const ISM_SCAN_PARAM& request, const PVQLT_ScanExtraData& extra,
               const ISM_XFORM_INFO* transform)
{
    countUp(h, kScan);
    countUp(h, uint32_t(request.GetDeviceType()) == 4620 ? kScanMFP : kScanSFS);
    countUp(h, uint32_t(request.GetInterface()) == 4721 ? kScanNW : kScanUSB);
    const uint32_t function = uint32_t(request.GetPullPushButtonType());
    if (!countFunction(h, function))
        return false;
    if (function != 3305 && !countScanSettings(h, request))
        return false;
    countSwitches(h, request);
    countSaveOptions(h, request, extra, transform);
    if (!countFormat(h, request, extra, transform))
        return false;
    countFeederPages(h, request, extra);
    countAfterScanAction(h, extra.afterScanAction);
    return countApplication(h, extra.application);
}

void countLaunch(PVQLT_Handler& h, const PVQLT_BootData& data)
{
    if (!data.doNotCountThisStart) {
        if (!data.launchingApplication) {
            countUp(h, kBootByUser);
        } else {
            const QString& from = *data.launchingApplication;
            if (from == u"DeviceStage")
                countUp(h, kBootFromDeviceStage);
            else if (matchesWildcard(from, u"FHW_*"))
                countUp(h, kBootFromFHW);
            else if (from == u"DRX")
                countUp(h, kBootFromDRX);
            else if (from == u"KTL")
                countUp(h, kBootFromKTL);
            else if (from == u"User")
                countUp(h, kBootByUser);
        }
    }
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
    try {
        auto handle = std::make_unique<PVQLT_Handler>();
        handle->counters.assign(kCounterCount, 0);
        handle->counterCount = kCounterCount;
        handle->openTime = std::time(nullptr);
        handle->enabled = 1;

        if (altName && !altName->isEmpty())
            handle->deviceId = *altName;
        else if (deviceName)
            handle->deviceId = deviceIdFromName(*deviceName);
        else
            return 0;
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
    if (!handle->enabled || !request || !extra)
        return 1;
    try {
        if (uint32_t(request->GetShowSaveDialog()) == kOn && !transform)
            return 0;
        return countScan(*handle, *request, *extra, transform) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
