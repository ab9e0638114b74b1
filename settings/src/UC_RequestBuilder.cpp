// The request builder: the scan request built from the scan page's settings for the
// scan engine and the device layer, once per scanned page.
#include "UC_UIController.h"

#include <Brask/Brask.h>

#include "UC_Utility.h"

namespace rbn {

namespace {

constexpr uint32_t kMaxImageSide = 10208;
constexpr uint32_t kMaxImageLength = 14032;

// UTF-8 of `text` cut to at most `max` bytes without splitting a character.
QByteArray utf8Bounded(const QString& text, uint32_t max)
{
    QByteArray bytes = text.toUtf8();
    bytes.truncate(static_cast<qsizetype>(CMUtf8CutLength(bytes, max)));
    return bytes;
}

bool hasValue(const UC_Control* set, int32_t ctrl)
{
    return set && set->GetCtrlValue(ctrl) != -1;
}

}  // namespace

// The steps of one scan request, in the order in which they fill it; each step sets
// one group of the request's properties from the facts that the first ones gather
// (the scan page's controls, the UI table number, the converted format, scan type,
// colour and save-dialog choice). A step that throws leaves the later groups as the
// request's reset left them.
class UC_RequestBuilder {
public:
    UC_RequestBuilder(UC_UIController& uc, ISM_SCAN_PARAM* p)
        : uc_(uc), p_(p), ui_(uc.ui_.get()), lld_(uc.lld_.get()), scan_(uc.scan_.get())
    {
    }

    void Build()
    {
        openScanPage();
        setAutomaticFormats();
        readScanPage();
        setDevice();
        setImageSettings();
        setCorrections();
        setFileName();
        setOutputFormats();
        setScanSwitches();
        setDocumentInfo();
        setFormatOptions();
        uc_.CreateSaveParam();
        setImageLimits();
        setTransferTypes();
        setPaperSize();
        scan_->SetScanningParam(p_);
    }

private:
    // Resets the per-scan flags, checks that the scan page is listed and makes its
    // control set and store current; the feeder sub-pages and the UI table number.
    void openScanPage()
    {
        if (uc_.qlt_)
            uc_.qlt_->InitParameter();
        scan_->InitParameter();

        scanPage_ = uc_.routedGetValue(::UIID::ScanPage, 0);
        if (UC_UIIDInfo* common = uc_.storeOf(CM_PAGE_COMMON)) {
            if (scanPage_ != CM_PUSH_SCANNER_NO_SCAN && !common->IsValue(::UIID::PageList, scanPage_))
                throw kScanPageNotListed;
        }

        sc_ = uc_.controlsOf(scanPage_);
        if (sc_)
            uc_.currentControls_ = sc_;
        uc_.scanControls_ = sc_;
        uc_.currentStore_ = &uc_.model_.storeOf(scanPage_);
        feeder_ = uc_.controlsOf(CM_PAGE_FEEDER);
        duplexOutput_ = uc_.controlsOf(CM_PAGE_DUPLEX_OUTPUT);

        if (uc_.GetUITorvexNum(&number_) != kOK)
            throw kUnknownUITable;
        formatSet_ = number_ >= UI_TABLE_FORMATS_PER_PAGE ? sc_ : uc_.controlsOf(CM_PAGE_FORMAT);
    }

    // The formats of an automatic scan's document and photo pages: from the allowed
    // formats for the newer tables, from the format page's choices for the older ones
    // (whose one-PDF-per-page choice makes one multi-page PDF).
    void setAutomaticFormats()
    {
        if (number_ >= UI_TABLE_FORMATS_PER_PAGE) {
            check(p_->SetOutFormatAutoDoc(static_cast<uint32_t>(
                scan_->ExchangeSMCodeOutFormat(uc_.GetAutoDocPhotoFormat_14A(CM_FORMAT_PDF_MULTI)))));
            check(p_->SetOutFormatAutoPic(static_cast<uint32_t>(
                scan_->ExchangeSMCodeOutFormat(uc_.GetAutoDocPhotoFormat_14A(CM_FORMAT_JPEG_EXIF)))));
        } else {
            const UC_Control* formatPage = uc_.controlsOf(CM_PAGE_FORMAT);
            int32_t d = uc_.GetAutoDocPhotoFormat(formatPage, CTRL_AUTO_DOCUMENT_FORMAT);
            if (d != -1) {
                if (d == CM_FORMAT_PDF_PAGE)
                    d = CM_FORMAT_PDF_MULTI;
                check(p_->SetOutFormatAutoDoc(static_cast<uint32_t>(scan_->ExchangeSMCodeOutFormat(d))));
            }
            const int32_t ph = uc_.GetAutoDocPhotoFormat(formatPage, CTRL_AUTO_PHOTO_FORMAT);
            if (ph != -1)
                check(p_->SetOutFormatAutoPic(static_cast<uint32_t>(scan_->ExchangeSMCodeOutFormat(ph))));
        }
    }

    // The scan page's format, scan type and colour as the request codes them (a panel
    // scan reads the ones set on the device from the event), and its save-dialog choice.
    void readScanPage()
    {
        if (sc_) {
            fmt_ = scan_->ExchangeSMCodeOutFormat(sc_->GetCtrlValue(CTRL_FORMAT));
            scanType_ = scan_->ExchangeSMCodeScanType(sc_->GetCtrlValue(CTRL_DOCUMENT_TYPE), scanPage_);
            colour_ = scan_->ExchangeSMCodeColorMode(sc_->GetCtrlValue(CTRL_COLOR));
            saveDialog_ = UC_UIController::GetCheckBoxParam(sc_, CTRL_SAVE_DIALOG);
        }
        push_ = scan_->GetPushScanning();
    }

    // The device: its interface and type, and the chosen device's name and Bonjour name.
    void setDevice()
    {
        check(p_->SetInterface(low16(lld_->GetInterface())));
        check(p_->SetDeviceType(low16(lld_->GetDeviceType())));
        int32_t deviceIndex = -1;
        deviceName_ = uc_.selectedDeviceName(&deviceIndex);
        if (deviceName_) {
            check(p_->SetProductName(utf8Bounded(*deviceName_, SM_SCAN_PARAM_NAME_SIZE - 1).constData()));
            if (deviceIndex < uc_.routedGetStringNum(::UIID::BonjourNameList)) {
                if (const QString* bonjour =
                        uc_.routedGetString(::UIID::BonjourNameList, static_cast<uint32_t>(deviceIndex)))
                    check(p_->SetBonjourName(utf8Bounded(*bonjour, SM_SCAN_PARAM_NAME_SIZE - 1).constData()));
            }
        }
    }

    // Resize, OCR language, scan type, colour, resolution and the custom size.
    void setImageSettings()
    {
        if (sc_)
            check(p_->SetResizeImage(low16(uc_.resizeCode(sc_, scanPage_))));
        check(p_->SetOCRLanguage(low16(uc_.ocrLanguageCode())));
        if (scanType_ != -1)
            check(p_->SetScanType(static_cast<uint32_t>(scanType_)));
        if (colour_ != -1)
            check(p_->SetColorMode(low16(colour_)));
        if (hasValue(sc_, CTRL_RESOLUTION))
            check(p_->SetResolution(
                low16(scan_->ExchangeSMCodeResolution(sc_->GetCtrlValue(CTRL_RESOLUTION)))));
        // -1 is "no custom size given"; the request keeps its reset value then.
        const int32_t width = uc_.routedGetValue(::UIID::CustomWidth, 0);
        const int32_t height = uc_.routedGetValue(::UIID::CustomHeight, 0);
        if (width != -1)
            check(p_->SetCustomWidth(static_cast<uint32_t>(width)));
        if (height != -1)
            check(p_->SetCustomHeight(static_cast<uint32_t>(height)));
    }

    // The image corrections and the feeder's choices; a panel scan takes those that the
    // device table leaves to the panel from the event.
    void setCorrections()
    {
        if (sc_) {
            const UC_Control* sc = sc_;
            auto box = [&](int32_t id) { return UC_UIController::GetCheckBoxParam(sc, id); };
            auto eitherOn = [&](int32_t a, int32_t b) {
                return sc->GetCtrlValue(a) == CM_ON || sc->GetCtrlValue(b) == CM_ON ? CM_ON : CM_OFF;
            };
            check(p_->SetDeviceCompression(low16(box(CTRL_DEVICE_COMPRESSION))));
            check(p_->SetAutoImageProcess(low16(eitherOn(CTRL_AUTO_FIX, CTRL_AUTO_FIX_2))));
            check(p_->SetUSM(
                low16(scan_->ExchangeSMCodeUsm(box(CTRL_UNSHARP_MASK), lld_->GetPushSupportUnsharp()))));
            check(p_->SetDescreen(
                low16(scan_->ExchangeSMCodeDescreen(box(CTRL_DESCREEN), lld_->GetPushSupportDescreen()))));
            check(p_->SetReduceShowThrough(low16(scan_->ExchangeSMCodeShowThrough(
                box(CTRL_SHOW_THROUGH), lld_->GetPushSupportShowThrough()))));
            check(p_->SetCuBS(low16(eitherOn(CTRL_CUBS, CTRL_CUBS_2))));
            check(p_->SetAdjustSkew(low16(box(CTRL_ADJUST_SKEW))));
            check(p_->SetAdjustDirection(low16(box(CTRL_ADJUST_DIRECTION))));
            check(p_->SetADFDuplexForAutoScan(low16(scan_->ExchangeSMCodeScanSide(
                box(CTRL_DUPLEX_AUTO_SCAN), lld_->GetPushSupportDuplexScan()))));
            const bool withFeeder = sc->GetCtrlIDExist(CM_PAGE_FEEDER) && feeder_;
            const int32_t direction =
                withFeeder
                    ? UC_UIController::GetRadioButtonParam(feeder_, {CM_FEEDER_UPRIGHT, CM_FEEDER_TURNED})
                    : CM_FEEDER_UPRIGHT;
            check(p_->SetADFOrientation(
                low16(scan_->ExchangeSMCodeDocDirect(direction, lld_->GetPushSupportDocDirect()))));
            const int32_t binding =
                withFeeder ? UC_UIController::GetRadioButtonParam(feeder_, {CM_BINDING_1, CM_BINDING_2})
                           : CM_BINDING_1;
            check(p_->SetADFRotateRearImage(
                low16(scan_->ExchangeSMCodeDuplexBind(binding, lld_->GetPushSupportDuplexBind()))));
            const int32_t output = sc->GetCtrlIDExist(CM_PAGE_DUPLEX_OUTPUT) && duplexOutput_
                                       ? UC_UIController::GetRadioButtonParam(
                                             duplexOutput_, {CM_DUPLEX_OUTPUT_1, CM_DUPLEX_OUTPUT_2})
                                       : CM_DUPLEX_OUTPUT_1;
            check(p_->SetADFRejection(
                low16(scan_->ExchangeSMCodeDuplexOutPut(output, lld_->GetPushSupportDuplexOutput()))));
        }
        check(p_->SetADFAsynchronousRead(CM_ON));
    }

    // The file-name prefix chosen from the scan page's history.
    void setFileName()
    {
        if (!sc_)
            return;
        const int32_t start = sc_->GetCtrlUiidDefStart(CTRL_FILE_NAME);
        const int32_t v = sc_->GetCtrlValue(CTRL_FILE_NAME);
        if (hasList(start) && v != -1) {
            const uint32_t key = UC_UIIDInfo::GetKeyInUIID(static_cast<uint32_t>(start));
            if (v < start)
                throw kIndexBeyondEnd;
            if (const QString* prefix = uc_.routedGetString(key, static_cast<uint32_t>(v - start)))
                check(p_->SetOutFileName(prefix));
        }
    }

    // The request's output and original formats. The device delivers TIFF pages where
    // the application makes the file itself afterwards: a PDF of the driver's own dialog
    // without the save dialog (marked for the PDF made later), a multi-page PDF (whose
    // pages are asked for one by one), anything with the save dialog, and a stitch piece;
    // a large-size scan's TIFF is the save engine's large TIFF.
    void setOutputFormats()
    {
        scan_->SetHugeImage(sc_ && sc_->GetCtrlValue(CTRL_LARGE_SIZE_SCAN) == CM_ON);
        const bool huge = scan_->GetHugeImage();
        check(p_->SetLargeSizeScan(low16(UC_UIController::GetCheckBoxParam(sc_, CTRL_LARGE_SIZE_SCAN))));

        int32_t out = fmt_;
        if (CMIsPDFFormat(fmt_) && saveDialog_ != CM_ON && scanPage_ == CM_FUNCTION_DRIVER_DIALOG) {
            out = CM_FORMAT_TIFF;
            scan_->SetLXHPDF(true);
        }
        if (fmt_ == CM_FORMAT_PDF_MULTI) {
            out = CM_FORMAT_TIFF;
            scan_->SetPVAskNextPage(true);
        }
        if (saveDialog_ == CM_ON || scanPage_ == CM_FUNCTION_STITCH || out == -1)
            out = CM_FORMAT_TIFF;
        out = LargeWhenHuge(out, huge);
        const int32_t original = LargeWhenHuge(saveDialog_ != CM_ON ? fmt_ : CM_FORMAT_TIFF, huge);
        check(p_->SetOutFormat(static_cast<uint32_t>(out)));
        check(p_->SetOriginalFormat(static_cast<uint32_t>(original)));
    }

    // The save dialog, the index, the driver's own dialog, pull or push, the button type,
    // whether pages are asked for one by one, the threshold, the copy scaling and the
    // brightness, the thumbnail wizard and the PDF rotation by tag.
    void setScanSwitches()
    {
        check(p_->SetShowSaveDialog(low16(saveDialog_)));
        check(p_->SetIndex(0));
        check(p_->SetUIMode(scanPage_ == CM_FUNCTION_DRIVER_DIALOG ? CM_ON : CM_OFF));
        check(p_->SetPullPushScan(push_ ? CM_PUSH : CM_PULL));
        check(p_->SetPullPushButtonType(low16(scanPage_)));
        if (sc_) {
            const bool ask = sc_->GetCtrlValue(CTRL_FORMAT) == CM_FORMAT_PDF_MULTI &&
                             scanPage_ != CM_FUNCTION_STITCH && scanType_ != CM_SCAN_TYPE_ADF_MANUAL_DUPLEX &&
                             !push_;
            check(p_->SetAskNextPage(ask ? CM_ON : CM_OFF));
        }
        check(p_->SetThreshold(183));
        if (hasValue(sc_, CTRL_SCALING))
            scan_->SetCopyScaling(sc_->GetCtrlValue(CTRL_SCALING),
                                  uc_.routedGetValue(::UIID::CustomScale, 0));
        if (hasValue(sc_, CTRL_BRIGHTNESS))
            check(p_->SetBrightness(
                static_cast<int16_t>(UC_Scan::ExchangeSMCodeBrightness(sc_->GetCtrlValue(CTRL_BRIGHTNESS)))));
        check(p_->SetShowThumbnailWizard(CM_OFF));
        check(p_->SetPDFRotationByTag(CMIsPDFFormat(fmt_) ? CM_ON : CM_OFF));
    }

    // The software, device and producer names and the device table's PDF page limits.
    void setDocumentInfo()
    {
        const QString software = QString::fromLatin1(PVUC_SOFTWARE_NAME);
        check(p_->SetSoftwareName(&software));
        if (deviceName_)
            check(p_->SetDeviceName(deviceName_));
        const QString producer = lld_->GetProducer();
        check(p_->SetProducer(&producer));
        check(p_->SetMinPDFPrintWidth(static_cast<uint32_t>(lld_->GetMinPDFWidth())));
        check(p_->SetMinPDFPrintLength(static_cast<uint32_t>(lld_->GetMinPDFLength())));
        check(p_->SetMaxPDFPrintWidth(static_cast<uint32_t>(lld_->GetMaxPDFWidth())));
        check(p_->SetMaxPDFPrintLength(static_cast<uint32_t>(lld_->GetMaxPDFLength())));
    }

    // JPEG quality, searchable PDF and PDF compression from the format controls.
    void setFormatOptions()
    {
        if (!formatSet_)
            return;
        check(p_->SetCompressionQuality(low16(UC_UIController::jpegQualityCode(formatSet_))));
        check(p_->SetSearchablePDF(low16(UC_UIController::searchablePDFCode(formatSet_))));
        if (sc_)
            check(p_->SetPDFCompression(low16(uc_.pdfCompressionCode(formatSet_, sc_))));
    }

    // The largest image the device may deliver: no limit for a large-size scan, the PDF
    // page limits for a PDF, and a shorter one for a stitch piece's PDF when another
    // application started the scan; then the UI table number.
    void setImageLimits()
    {
        uint32_t maxWidth = kMaxImageSide, maxLength = kMaxImageLength;
        if (p_->GetLargeSizeScan() == CM_ON) {
            maxWidth = maxLength = 0xFFFFFFFFu;
        } else if (CMIsPDFFormat(fmt_) && scanPage_ != CM_FUNCTION_STITCH) {
            maxWidth = p_->GetMaxPDFPrintWidth();
            maxLength = p_->GetMaxPDFPrintLength();
        } else if (CMIsPDFFormat(fmt_) && uc_.specialLauncher()) {
            maxLength = kMaxImageSide;
        }
        check(p_->SetMaxImageWidth(maxWidth));
        check(p_->SetMaxImageLength(maxLength));
        check(p_->SetPVTorvexNumber(number_));
    }

    // How the device transfers the pages (the UI table decides for the newer tables),
    // and the office class of the device.
    void setTransferTypes()
    {
        if (sc_) {
            const UC_Control* sc = sc_;
            auto box = [&](int32_t id) { return UC_UIController::GetCheckBoxParam(sc, id); };
            int32_t device = CM_XFER_UNCOMPRESSED, book = CM_XFER_UNCOMPRESSED, adf = CM_XFER_UNCOMPRESSED,
                    fau = CM_XFER_UNCOMPRESSED;
            if (number_ >= UI_TABLE_FORMATS_PER_PAGE) {
                ui_->GetXferTypeFromListTable(sc->GetCtrlValue(CTRL_DOCUMENT_TYPE),
                                              lld_->GetDeviceAutoSupport14A(), lld_->GetTransSupportBook(),
                                              lld_->GetTransSupportADF(), lld_->GetTransSupportFAU(),
                                              lld_->GetInterface(), fmt_, box(CTRL_CUBS), box(CTRL_CUBS_2),
                                              lld_->GetJpegXferDeviceCorrect(), box(CTRL_AUTO_FIX),
                                              box(CTRL_AUTO_FIX_2), device, book, adf, fau);
            }
            check(p_->SetDeviceXferType(static_cast<uint32_t>(device)));
            check(p_->SetXferTypeAutoBook(static_cast<uint32_t>(book)));
            check(p_->SetXferTypeAutoADF(static_cast<uint32_t>(adf)));
            check(p_->SetXferTypeAutoFAU(static_cast<uint32_t>(fau)));
            check(p_->SetJPEGXferQuality(CM_XFER_QUALITY_LOW));
        }
        check(p_->SetSOHO(static_cast<uint32_t>(lld_->GetSOHO())));
    }

    // The paper size: the whole platen for a stitch piece; the photo multi-crop cuts the
    // whole items only for a photo scan (for the older tables also without the device's
    // compression), else the plain multi-crop.
    void setPaperSize()
    {
        if (scanPage_ == CM_FUNCTION_STITCH) {
            check(p_->SetPaperSize(CM_PAPER_PLATEN));
        } else if (hasValue(sc_, CTRL_PAPER_SIZE)) {
            int32_t ps = sc_->GetCtrlValue(CTRL_PAPER_SIZE);
            if (ps == CM_PAPER_MULTI_CROP_PHOTO) {
                bool whole = scanType_ == CM_SCAN_TYPE_PHOTO;
                if (number_ < UI_TABLE_FORMATS_PER_PAGE)
                    whole = whole || sc_->GetCtrlValue(CTRL_DEVICE_COMPRESSION) == CM_OFF ||
                            sc_->GetCtrlVisible(CTRL_DEVICE_COMPRESSION) == CM_HIDDEN;
                ps = whole ? CM_PAPER_MULTI_CROP_PHOTO : CM_PAPER_MULTI_CROP;
            }
            check(p_->SetPaperSize(low16(scan_->ExchangeSMCodePaperSize(ps))));
        }
    }

    UC_UIController& uc_;
    ISM_SCAN_PARAM* p_;
    UC_UITorvex* ui_;
    UC_LLDTorvex* lld_;
    UC_Scan* scan_;

    int32_t scanPage_ = 0;
    UC_Control* sc_ = nullptr;  // the scan page's control set
    const UC_Control* feeder_ = nullptr;
    const UC_Control* duplexOutput_ = nullptr;
    uint16_t number_ = 7;                                           // the UI table number
    const UC_Control* formatSet_ = nullptr;                         // where the format controls are
    int32_t fmt_ = 0, scanType_ = 0, colour_ = 0, saveDialog_ = 0;  // 0 without a scan page
    bool push_ = false;
    const QString* deviceName_ = nullptr;
};

void UC_UIController::GetScanningParam(ISM_SCAN_PARAM* p)
{
    if (!p)
        throw kInvalidArgument;
    UC_RequestBuilder(*this, p).Build();
}

}  // namespace rbn
