// The scan request that the settings build and the scan engine and device layer read.
#pragma once

#include <Brask/BraskExport.h>
#include <Brask/StatusCode.h>

#include <QString>

#include <cstdint>

// Size of the two name buffers of the scan request (ProductName, BonjourName), terminating
// zero included.
constexpr uint32_t SM_SCAN_PARAM_NAME_SIZE = 1024;
// Maximum length of the request's string members.
constexpr uint32_t SM_SCAN_PARAM_STRING_LENGTH = 1024;

// One scan request: 61 passive properties, each with a getter and a setter. After
// construction and after InitParameter every number is 0, the window handle null, the name
// buffers all zero and the texts empty. The two name getters return the record's own
// zero-terminated buffer; the text getters the record's own QString (null when missing).
// The order of the operations below is part of the interface between the libraries.
class BRASK_CLASS ISM_SCAN_PARAM {
public:
    // Virtual because callers hold a request only through this abstract type: deleting it through
    // the base pointer has to run the destructor of the concrete record. It is also the one member
    // here that is not pure.
    virtual ~ISM_SCAN_PARAM();

    // Null until a handle has been set, so test it before dereferencing. It is a pointer to a
    // pointer, and the setter takes the same type.
    virtual char** GetWndHandle() const = 0;
    // Puts a used request back to its state after construction, so that it can be filled again
    // without values left from an earlier scan. It stands between the first two getters, and
    // moving it would shift every operation that follows.
    virtual StatusCode InitParameter() = 0;
    // The pointer leads into the record itself: don't free it, and don't use it once the record is
    // deleted. Take a copy if the text has to survive a later change of the name. With 1024 bytes,
    // terminator included, at most 1023 bytes of text fit.
    virtual const char* GetProductName() const = 0;
    virtual const char* GetBonjourName() const = 0;
    // Check for null before use. Although the getter is const, the string it returns is not, so
    // writing through the pointer changes the request without going through SetOutFileName.
    virtual QString* GetOutFileName() const = 0;
    virtual uint32_t GetOutFormat() const = 0;
    virtual uint32_t GetOutFormatAutoDoc() const = 0;
    virtual uint32_t GetOutFormatAutoPic() const = 0;
    virtual uint32_t GetOriginalFormat() const = 0;
    // A 0 read here may be a value somebody set or the one left by InitParameter; the request
    // keeps no mark to tell the two apart.
    virtual uint32_t GetIndex() const = 0;
    virtual uint32_t GetMaxImageWidth() const = 0;
    virtual uint32_t GetMaxImageLength() const = 0;
    virtual uint32_t GetMinPDFPrintWidth() const = 0;
    virtual uint32_t GetMinPDFPrintLength() const = 0;
    virtual uint32_t GetMaxPDFPrintWidth() const = 0;
    virtual uint32_t GetMaxPDFPrintLength() const = 0;
    virtual uint16_t GetUIMode() const = 0;
    virtual uint16_t GetPullPushScan() const = 0;
    virtual uint16_t GetPullPushButtonType() const = 0;
    virtual uint16_t GetDeviceCompression() const = 0;
    // 32 bits wide, unlike its 16-bit neighbours, so keep the result in a uint32_t.
    virtual uint32_t GetScanType() const = 0;
    virtual uint16_t GetPaperSize() const = 0;
    virtual uint32_t GetCustomWidth() const = 0;
    virtual uint32_t GetCustomHeight() const = 0;
    virtual uint16_t GetColorMode() const = 0;
    virtual uint16_t GetAskNextPage() const = 0;
    virtual uint16_t GetShowSaveDialog() const = 0;
    virtual uint16_t GetThreshold() const = 0;
    // The only signed number of the request. Holding it in a uint16_t loses the sign: -10 would
    // read as 65526.
    virtual int16_t GetBrightness() const = 0;
    // Stands before GetResolution here, while among the setters SetResolution comes first. The two
    // lists therefore don't run in step, and a setter's position can't be worked out from its
    // getter's.
    virtual uint16_t GetLargeSizeScan() const = 0;
    virtual uint16_t GetResolution() const = 0;
    virtual uint16_t GetShowThumbnailWizard() const = 0;
    virtual uint16_t GetADFRotateRearImage() const = 0;
    virtual uint16_t GetADFRejection() const = 0;
    virtual uint16_t GetADFOrientation() const = 0;
    virtual uint16_t GetADFAsynchronousRead() const = 0;
    virtual uint16_t GetADFDuplexForAutoScan() const = 0;
    virtual uint16_t GetUSM() const = 0;
    virtual uint16_t GetDescreen() const = 0;
    virtual uint16_t GetCuBS() const = 0;
    virtual uint16_t GetReduceShowThrough() const = 0;
    virtual uint16_t GetAutoImageProcess() const = 0;
    virtual uint16_t GetOCRLanguage() const = 0;
    virtual uint16_t GetSearchablePDF() const = 0;
    virtual uint16_t GetAdjustSkew() const = 0;
    virtual uint16_t GetAdjustDirection() const = 0;
    // 16 bits wide, while GetJPEGXferQuality gives 32 bits; the two are separate properties with
    // their own setters.
    virtual uint16_t GetCompressionQuality() const = 0;
    virtual uint16_t GetPDFCompression() const = 0;
    virtual uint16_t GetResizeImage() const = 0;
    virtual uint16_t GetPDFRotationByTag() const = 0;
    virtual QString* GetSoftwareName() const = 0;
    virtual QString* GetDeviceName() const = 0;
    virtual QString* GetProducer() const = 0;
    virtual uint16_t GetInterface() const = 0;
    virtual uint16_t GetDeviceType() const = 0;
    virtual uint32_t GetDeviceXferType() const = 0;
    virtual uint32_t GetXferTypeAutoBook() const = 0;
    virtual uint32_t GetXferTypeAutoADF() const = 0;
    virtual uint32_t GetXferTypeAutoFAU() const = 0;
    virtual uint32_t GetJPEGXferQuality() const = 0;
    virtual uint16_t GetPVTorvexNumber() const = 0;
    // Last of the 61 getters. A getter added after it would move all 61 setters, and a library
    // built against the former order would then call the wrong operation.
    virtual uint32_t GetSOHO() const = 0;
    // Like every setter, this returns a StatusCode, where 0 is success. Setters are not const, so
    // code that holds a const request can only read it.
    virtual StatusCode SetWndHandle(char** value) = 0;
    // Takes plain bytes, as SetBonjourName does, while the other texts are passed as QString. A
    // caller that converts a QString must keep the resulting QByteArray alive until the call
    // returns.
    virtual StatusCode SetProductName(const char* value) = 0;
    virtual StatusCode SetBonjourName(const char* value) = 0;
    virtual StatusCode SetOutFileName(const QString* value) = 0;
    virtual StatusCode SetOutFormat(uint32_t value) = 0;
    virtual StatusCode SetOutFormatAutoDoc(uint32_t value) = 0;
    virtual StatusCode SetOutFormatAutoPic(uint32_t value) = 0;
    virtual StatusCode SetOriginalFormat(uint32_t value) = 0;
    // The parameter is unsigned, so a negative number converts without an error: -1 arrives as
    // 4294967295.
    virtual StatusCode SetIndex(uint32_t value) = 0;
    virtual StatusCode SetMaxImageWidth(uint32_t value) = 0;
    virtual StatusCode SetMaxImageLength(uint32_t value) = 0;
    virtual StatusCode SetMinPDFPrintWidth(uint32_t value) = 0;
    virtual StatusCode SetMinPDFPrintLength(uint32_t value) = 0;
    virtual StatusCode SetMaxPDFPrintWidth(uint32_t value) = 0;
    virtual StatusCode SetMaxPDFPrintLength(uint32_t value) = 0;
    // First of the 16-bit setters. A larger number is cut to its low 16 bits before the setter
    // sees it, so 65536 arrives as 0 and 65537 as 1; check the range in the caller.
    virtual StatusCode SetUIMode(uint16_t value) = 0;
    virtual StatusCode SetPullPushScan(uint16_t value) = 0;
    virtual StatusCode SetPullPushButtonType(uint16_t value) = 0;
    virtual StatusCode SetDeviceCompression(uint16_t value) = 0;
    virtual StatusCode SetScanType(uint32_t value) = 0;
    virtual StatusCode SetPaperSize(uint16_t value) = 0;
    virtual StatusCode SetCustomWidth(uint32_t value) = 0;
    virtual StatusCode SetCustomHeight(uint32_t value) = 0;
    virtual StatusCode SetColorMode(uint16_t value) = 0;
    virtual StatusCode SetAskNextPage(uint16_t value) = 0;
    virtual StatusCode SetShowSaveDialog(uint16_t value) = 0;
    virtual StatusCode SetThreshold(uint16_t value) = 0;
    virtual StatusCode SetBrightness(int16_t value) = 0;
    virtual StatusCode SetResolution(uint16_t value) = 0;
    virtual StatusCode SetLargeSizeScan(uint16_t value) = 0;
    virtual StatusCode SetShowThumbnailWizard(uint16_t value) = 0;
    virtual StatusCode SetADFRotateRearImage(uint16_t value) = 0;
    virtual StatusCode SetADFRejection(uint16_t value) = 0;
    virtual StatusCode SetADFOrientation(uint16_t value) = 0;
    virtual StatusCode SetADFAsynchronousRead(uint16_t value) = 0;
    virtual StatusCode SetADFDuplexForAutoScan(uint16_t value) = 0;
    virtual StatusCode SetUSM(uint16_t value) = 0;
    virtual StatusCode SetDescreen(uint16_t value) = 0;
    virtual StatusCode SetCuBS(uint16_t value) = 0;
    virtual StatusCode SetReduceShowThrough(uint16_t value) = 0;
    virtual StatusCode SetAutoImageProcess(uint16_t value) = 0;
    virtual StatusCode SetOCRLanguage(uint16_t value) = 0;
    virtual StatusCode SetSearchablePDF(uint16_t value) = 0;
    virtual StatusCode SetAdjustSkew(uint16_t value) = 0;
    virtual StatusCode SetAdjustDirection(uint16_t value) = 0;
    virtual StatusCode SetCompressionQuality(uint16_t value) = 0;
    virtual StatusCode SetPDFCompression(uint16_t value) = 0;
    virtual StatusCode SetResizeImage(uint16_t value) = 0;
    virtual StatusCode SetPDFRotationByTag(uint16_t value) = 0;
    virtual StatusCode SetSoftwareName(const QString* value) = 0;
    virtual StatusCode SetDeviceName(const QString* value) = 0;
    virtual StatusCode SetProducer(const QString* value) = 0;
    virtual StatusCode SetInterface(uint16_t value) = 0;
    virtual StatusCode SetDeviceType(uint16_t value) = 0;
    virtual StatusCode SetDeviceXferType(uint32_t value) = 0;
    virtual StatusCode SetXferTypeAutoBook(uint32_t value) = 0;
    virtual StatusCode SetXferTypeAutoADF(uint32_t value) = 0;
    virtual StatusCode SetXferTypeAutoFAU(uint32_t value) = 0;
    virtual StatusCode SetJPEGXferQuality(uint32_t value) = 0;
    virtual StatusCode SetPVTorvexNumber(uint16_t value) = 0;
    // Last operation of the interface. One added after it leaves the positions of all the others
    // as they are.
    virtual StatusCode SetSOHO(uint32_t value) = 0;
};

// Hands the new request back through `out`. The caller owns it and gives it up with
// DELETE_SM_SCAN_PARAM rather than with `delete`, so that the library that made the object also
// frees it.
BRASK_API StatusCode NEW_SM_SCAN_PARAM(ISM_SCAN_PARAM** out);
// The source is const, so only its getters can be called on it. The clone is a second object with
// an owner of its own, and needs its own DELETE_SM_SCAN_PARAM.
BRASK_API StatusCode NEW_SM_SCAN_PARAM_CLONE(ISM_SCAN_PARAM** out, const ISM_SCAN_PARAM* src);
// Takes the address of the caller's pointer, not the pointer itself.
BRASK_API StatusCode DELETE_SM_SCAN_PARAM(ISM_SCAN_PARAM** p);
