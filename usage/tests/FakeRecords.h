// Plain in-memory scan request and transform records for the tests: every property is stored
// as it is set, as the common library's records do.
#pragma once

#include <Brask/Brask.h>

#include <QByteArray>
#include <QString>

// Holds scan request and transform settings in plain members, so that a test can set a value and
// have the code under test read it back through the library's interfaces. Setters store without
// checking ranges or comparing fields and return 0; those taking text refuse a null pointer with
// 0xDCA01 and keep the old text. Text getters return pointers into the record itself, so the
// record must outlive their use. The two classes share no state: a value set in the scan record
// reaches the transform record only if a caller copies it.
class FakeScanParam final : public ISM_SCAN_PARAM {
public:
    // Gives back the very pointer that was set, or null before that. What it points to belongs to
    // the caller and must stay alive as long as it is used.
    char** GetWndHandle() const override { return m_WndHandle; }
    // The pointer leads into the record's own bytes and holds good only until the next
    // SetProductName or the end of the record. Before any name is set it points to an empty
    // string, not to null.
    const char* GetProductName() const override { return m_ProductName.constData(); }
    const char* GetBonjourName() const override { return m_BonjourName.constData(); }
    // The interface wants a writable pointer from a const method, hence the cast. The caller gets
    // the member itself, not a copy: writing through the pointer changes the record, and a later
    // SetOutFileName shows through a pointer fetched earlier.
    QString* GetOutFileName() const override { return const_cast<QString*>(&m_OutFileName); }
    // The output formats are separate values. Setting this one changes neither the two automatic
    // ones nor the original format, so a test must set each one that the code under test reads.
    uint32_t GetOutFormat() const override { return m_OutFormat; }
    uint32_t GetOutFormatAutoDoc() const override { return m_OutFormatAutoDoc; }
    uint32_t GetOutFormatAutoPic() const override { return m_OutFormatAutoPic; }
    uint32_t GetOriginalFormat() const override { return m_OriginalFormat; }
    uint32_t GetIndex() const override { return m_Index; }
    uint32_t GetMaxImageWidth() const override { return m_MaxImageWidth; }
    uint32_t GetMaxImageLength() const override { return m_MaxImageLength; }
    // The limits for the PDF print size are returned as stored. A limit that was never set reads
    // as 0, which the record does not turn into a default.
    uint32_t GetMinPDFPrintWidth() const override { return m_MinPDFPrintWidth; }
    uint32_t GetMinPDFPrintLength() const override { return m_MinPDFPrintLength; }
    uint32_t GetMaxPDFPrintWidth() const override { return m_MaxPDFPrintWidth; }
    uint32_t GetMaxPDFPrintLength() const override { return m_MaxPDFPrintLength; }
    uint16_t GetUIMode() const override { return m_UIMode; }
    uint16_t GetPullPushScan() const override { return m_PullPushScan; }
    uint16_t GetPullPushButtonType() const override { return m_PullPushButtonType; }
    uint16_t GetDeviceCompression() const override { return m_DeviceCompression; }
    uint32_t GetScanType() const override { return m_ScanType; }
    uint16_t GetPaperSize() const override { return m_PaperSize; }
    // Returned whatever the paper size is; the record does not tie the custom measures to any
    // value of GetPaperSize.
    uint32_t GetCustomWidth() const override { return m_CustomWidth; }
    uint32_t GetCustomHeight() const override { return m_CustomHeight; }
    uint16_t GetColorMode() const override { return m_ColorMode; }
    uint16_t GetAskNextPage() const override { return m_AskNextPage; }
    uint16_t GetShowSaveDialog() const override { return m_ShowSaveDialog; }
    uint16_t GetThreshold() const override { return m_Threshold; }
    // Signed, unlike the threshold: -20 comes back as -20 here, while -1 given to SetThreshold
    // would come back as 65535.
    int16_t GetBrightness() const override { return m_Brightness; }
    uint16_t GetLargeSizeScan() const override { return m_LargeSizeScan; }
    uint16_t GetResolution() const override { return m_Resolution; }
    uint16_t GetShowThumbnailWizard() const override { return m_ShowThumbnailWizard; }
    uint16_t GetADFRotateRearImage() const override { return m_ADFRotateRearImage; }
    uint16_t GetADFRejection() const override { return m_ADFRejection; }
    uint16_t GetADFOrientation() const override { return m_ADFOrientation; }
    uint16_t GetADFAsynchronousRead() const override { return m_ADFAsynchronousRead; }
    uint16_t GetADFDuplexForAutoScan() const override { return m_ADFDuplexForAutoScan; }
    uint16_t GetUSM() const override { return m_USM; }
    uint16_t GetDescreen() const override { return m_Descreen; }
    uint16_t GetCuBS() const override { return m_CuBS; }
    uint16_t GetReduceShowThrough() const override { return m_ReduceShowThrough; }
    uint16_t GetAutoImageProcess() const override { return m_AutoImageProcess; }
    uint16_t GetOCRLanguage() const override { return m_OCRLanguage; }
    uint16_t GetSearchablePDF() const override { return m_SearchablePDF; }
    uint16_t GetAdjustSkew() const override { return m_AdjustSkew; }
    uint16_t GetAdjustDirection() const override { return m_AdjustDirection; }
    uint16_t GetCompressionQuality() const override { return m_CompressionQuality; }
    uint16_t GetPDFCompression() const override { return m_PDFCompression; }
    uint16_t GetResizeImage() const override { return m_ResizeImage; }
    uint16_t GetPDFRotationByTag() const override { return m_PDFRotationByTag; }
    // Like GetOutFileName, this and the next two return the address of a member, so the result is
    // never null, even when no text has been set.
    QString* GetSoftwareName() const override { return const_cast<QString*>(&m_SoftwareName); }
    QString* GetDeviceName() const override { return const_cast<QString*>(&m_DeviceName); }
    QString* GetProducer() const override { return const_cast<QString*>(&m_Producer); }
    uint16_t GetInterface() const override { return m_Interface; }
    uint16_t GetDeviceType() const override { return m_DeviceType; }
    // Independent of the three automatic transfer types below; none of them falls back to this
    // value when left at 0.
    uint32_t GetDeviceXferType() const override { return m_DeviceXferType; }
    uint32_t GetXferTypeAutoBook() const override { return m_XferTypeAutoBook; }
    uint32_t GetXferTypeAutoADF() const override { return m_XferTypeAutoADF; }
    uint32_t GetXferTypeAutoFAU() const override { return m_XferTypeAutoFAU; }
    uint32_t GetJPEGXferQuality() const override { return m_JPEGXferQuality; }
    uint16_t GetPVTorvexNumber() const override { return m_PVTorvexNumber; }
    uint32_t GetSOHO() const override { return m_SOHO; }
    // Reports success but resets nothing: values set earlier are still there afterwards. A test
    // that needs a blank record has to construct a new one.
    StatusCode InitParameter() override { return 0; }
    // The only setter with a pointer argument that accepts null, which clears the handle. Only the
    // pointer is kept, nothing behind it is copied.
    StatusCode SetWndHandle(char** value) override { m_WndHandle = value; return 0; }
    // The null check comes first so that a refused call leaves the former name in place; without
    // it, assigning null would empty the name and still report success. The characters are copied
    // up to the terminating zero, so the caller may reuse its buffer. An empty string is accepted.
    StatusCode SetProductName(const char* value) override { if (!value) return 0xDCA01; m_ProductName = value; return 0; }
    StatusCode SetBonjourName(const char* value) override { if (!value) return 0xDCA01; m_BonjourName = value; return 0; }
    // The check must precede the dereference. The text is held by value, so later changes to the
    // caller's string do not reach the record.
    StatusCode SetOutFileName(const QString* value) override { if (!value) return 0xDCA01; m_OutFileName = *value; return 0; }
    StatusCode SetOutFormat(uint32_t value) override { m_OutFormat = value; return 0; }
    StatusCode SetOutFormatAutoDoc(uint32_t value) override { m_OutFormatAutoDoc = value; return 0; }
    StatusCode SetOutFormatAutoPic(uint32_t value) override { m_OutFormatAutoPic = value; return 0; }
    StatusCode SetOriginalFormat(uint32_t value) override { m_OriginalFormat = value; return 0; }
    StatusCode SetIndex(uint32_t value) override { m_Index = value; return 0; }
    StatusCode SetMaxImageWidth(uint32_t value) override { m_MaxImageWidth = value; return 0; }
    StatusCode SetMaxImageLength(uint32_t value) override { m_MaxImageLength = value; return 0; }
    // Minimum and maximum are not compared: a minimum of 500 followed by a maximum of 100 returns
    // 0 both times, and both numbers read back unchanged. Tests can therefore set up contradictory
    // limits in any order.
    StatusCode SetMinPDFPrintWidth(uint32_t value) override { m_MinPDFPrintWidth = value; return 0; }
    StatusCode SetMinPDFPrintLength(uint32_t value) override { m_MinPDFPrintLength = value; return 0; }
    StatusCode SetMaxPDFPrintWidth(uint32_t value) override { m_MaxPDFPrintWidth = value; return 0; }
    StatusCode SetMaxPDFPrintLength(uint32_t value) override { m_MaxPDFPrintLength = value; return 0; }
    StatusCode SetUIMode(uint16_t value) override { m_UIMode = value; return 0; }
    StatusCode SetPullPushScan(uint16_t value) override { m_PullPushScan = value; return 0; }
    StatusCode SetPullPushButtonType(uint16_t value) override { m_PullPushButtonType = value; return 0; }
    // A wider argument is cut to 16 bits by the call itself, before anything is stored: 0x10001
    // arrives as 1, and the setter still returns 0.
    StatusCode SetDeviceCompression(uint16_t value) override { m_DeviceCompression = value; return 0; }
    StatusCode SetScanType(uint32_t value) override { m_ScanType = value; return 0; }
    StatusCode SetPaperSize(uint16_t value) override { m_PaperSize = value; return 0; }
    StatusCode SetCustomWidth(uint32_t value) override { m_CustomWidth = value; return 0; }
    StatusCode SetCustomHeight(uint32_t value) override { m_CustomHeight = value; return 0; }
    StatusCode SetColorMode(uint16_t value) override { m_ColorMode = value; return 0; }
    StatusCode SetAskNextPage(uint16_t value) override { m_AskNextPage = value; return 0; }
    StatusCode SetShowSaveDialog(uint16_t value) override { m_ShowSaveDialog = value; return 0; }
    StatusCode SetThreshold(uint16_t value) override { m_Threshold = value; return 0; }
    StatusCode SetBrightness(int16_t value) override { m_Brightness = value; return 0; }
    StatusCode SetResolution(uint16_t value) override { m_Resolution = value; return 0; }
    StatusCode SetLargeSizeScan(uint16_t value) override { m_LargeSizeScan = value; return 0; }
    StatusCode SetShowThumbnailWizard(uint16_t value) override { m_ShowThumbnailWizard = value; return 0; }
    StatusCode SetADFRotateRearImage(uint16_t value) override { m_ADFRotateRearImage = value; return 0; }
    StatusCode SetADFRejection(uint16_t value) override { m_ADFRejection = value; return 0; }
    StatusCode SetADFOrientation(uint16_t value) override { m_ADFOrientation = value; return 0; }
    StatusCode SetADFAsynchronousRead(uint16_t value) override { m_ADFAsynchronousRead = value; return 0; }
    StatusCode SetADFDuplexForAutoScan(uint16_t value) override { m_ADFDuplexForAutoScan = value; return 0; }
    StatusCode SetUSM(uint16_t value) override { m_USM = value; return 0; }
    StatusCode SetDescreen(uint16_t value) override { m_Descreen = value; return 0; }
    StatusCode SetCuBS(uint16_t value) override { m_CuBS = value; return 0; }
    StatusCode SetReduceShowThrough(uint16_t value) override { m_ReduceShowThrough = value; return 0; }
    StatusCode SetAutoImageProcess(uint16_t value) override { m_AutoImageProcess = value; return 0; }
    StatusCode SetOCRLanguage(uint16_t value) override { m_OCRLanguage = value; return 0; }
    StatusCode SetSearchablePDF(uint16_t value) override { m_SearchablePDF = value; return 0; }
    StatusCode SetAdjustSkew(uint16_t value) override { m_AdjustSkew = value; return 0; }
    StatusCode SetAdjustDirection(uint16_t value) override { m_AdjustDirection = value; return 0; }
    // No range is enforced, so a quality of 150 is stored and read back as 150. Code under test
    // that must limit it has to do so itself.
    StatusCode SetCompressionQuality(uint16_t value) override { m_CompressionQuality = value; return 0; }
    StatusCode SetPDFCompression(uint16_t value) override { m_PDFCompression = value; return 0; }
    StatusCode SetResizeImage(uint16_t value) override { m_ResizeImage = value; return 0; }
    StatusCode SetPDFRotationByTag(uint16_t value) override { m_PDFRotationByTag = value; return 0; }
    // Same rule as for the output file name: null gives 0xDCA01 and keeps the old text, while an
    // empty string replaces it.
    StatusCode SetSoftwareName(const QString* value) override { if (!value) return 0xDCA01; m_SoftwareName = *value; return 0; }
    StatusCode SetDeviceName(const QString* value) override { if (!value) return 0xDCA01; m_DeviceName = *value; return 0; }
    StatusCode SetProducer(const QString* value) override { if (!value) return 0xDCA01; m_Producer = *value; return 0; }
    StatusCode SetInterface(uint16_t value) override { m_Interface = value; return 0; }
    StatusCode SetDeviceType(uint16_t value) override { m_DeviceType = value; return 0; }
    StatusCode SetDeviceXferType(uint32_t value) override { m_DeviceXferType = value; return 0; }
    StatusCode SetXferTypeAutoBook(uint32_t value) override { m_XferTypeAutoBook = value; return 0; }
    StatusCode SetXferTypeAutoADF(uint32_t value) override { m_XferTypeAutoADF = value; return 0; }
    StatusCode SetXferTypeAutoFAU(uint32_t value) override { m_XferTypeAutoFAU = value; return 0; }
    StatusCode SetJPEGXferQuality(uint32_t value) override { m_JPEGXferQuality = value; return 0; }
    StatusCode SetPVTorvexNumber(uint16_t value) override { m_PVTorvexNumber = value; return 0; }
    StatusCode SetSOHO(uint32_t value) override { m_SOHO = value; return 0; }
private:
    // Not owned: the record has no destructor that frees it, and copying a record copies only the
    // address.
    char** m_WndHandle {};
    // Kept as bytes, not as QString, because the getter returns a char pointer: a conversion made
    // inside the getter would be destroyed on return and leave the pointer dangling.
    QByteArray m_ProductName;
    QByteArray m_BonjourName;
    QString m_OutFileName;
    // The empty braces on the numeric members set them to 0, so that a getter called before its
    // setter gives a fixed result instead of an indeterminate value.
    uint32_t m_OutFormat {};
    uint32_t m_OutFormatAutoDoc {};
    uint32_t m_OutFormatAutoPic {};
    uint32_t m_OriginalFormat {};
    uint32_t m_Index {};
    uint32_t m_MaxImageWidth {};
    uint32_t m_MaxImageLength {};
    uint32_t m_MinPDFPrintWidth {};
    uint32_t m_MinPDFPrintLength {};
    uint32_t m_MaxPDFPrintWidth {};
    uint32_t m_MaxPDFPrintLength {};
    uint16_t m_UIMode {};
    uint16_t m_PullPushScan {};
    uint16_t m_PullPushButtonType {};
    uint16_t m_DeviceCompression {};
    uint32_t m_ScanType {};
    uint16_t m_PaperSize {};
    uint32_t m_CustomWidth {};
    uint32_t m_CustomHeight {};
    uint16_t m_ColorMode {};
    uint16_t m_AskNextPage {};
    uint16_t m_ShowSaveDialog {};
    uint16_t m_Threshold {};
    // The signed type must match the getter and setter, or negative values would change on the way
    // through the record.
    int16_t m_Brightness {};
    uint16_t m_LargeSizeScan {};
    uint16_t m_Resolution {};
    uint16_t m_ShowThumbnailWizard {};
    uint16_t m_ADFRotateRearImage {};
    uint16_t m_ADFRejection {};
    uint16_t m_ADFOrientation {};
    uint16_t m_ADFAsynchronousRead {};
    uint16_t m_ADFDuplexForAutoScan {};
    uint16_t m_USM {};
    uint16_t m_Descreen {};
    uint16_t m_CuBS {};
    uint16_t m_ReduceShowThrough {};
    uint16_t m_AutoImageProcess {};
    uint16_t m_OCRLanguage {};
    uint16_t m_SearchablePDF {};
    uint16_t m_AdjustSkew {};
    uint16_t m_AdjustDirection {};
    uint16_t m_CompressionQuality {};
    uint16_t m_PDFCompression {};
    uint16_t m_ResizeImage {};
    uint16_t m_PDFRotationByTag {};
    // Starts as a null QString, which also counts as empty; the getter still returns a valid
    // pointer to it.
    QString m_SoftwareName;
    QString m_DeviceName;
    QString m_Producer;
    uint16_t m_Interface {};
    uint16_t m_DeviceType {};
    uint32_t m_DeviceXferType {};
    uint32_t m_XferTypeAutoBook {};
    uint32_t m_XferTypeAutoADF {};
    uint32_t m_XferTypeAutoFAU {};
    uint32_t m_JPEGXferQuality {};
    uint16_t m_PVTorvexNumber {};
    uint32_t m_SOHO {};
};

// Transform settings for a test, stored like those of the scan record except for the type: input
// and output type share one 32-bit number, input in the high half and output in the low half. The
// two forms of SetXformType write that number, and three getters read it whole or by halves.
class FakeXformInfo final : public ISM_XFORM_INFO {
public:
    uint32_t GetXformType() const override { return m_XformType; }
    // Keeps the low 16 bits: a stored 0x00030002 gives output type 2.
    uint16_t GetXformOutputType() const override { return uint16_t(m_XformType & 0xFFFF); }
    // Shifts the high 16 bits down: the same 0x00030002 gives input type 3.
    uint16_t GetXformInputType() const override { return uint16_t(m_XformType >> 16); }
    // Signed here but unsigned in the scan record, so a value of 0xFFFF copied from there reads as
    // -1.
    int16_t GetSearchablePDF() const override { return m_SearchablePDF; }
    uint16_t GetAdjustSkew() const override { return m_AdjustSkew; }
    uint16_t GetAdjustDocumentDirection() const override { return m_AdjustDocumentDirection; }
    // 32 bits wide, while the scan record keeps its OCR language in 16; copying from here to there
    // drops the high half.
    uint32_t GetOCRLanguage() const override { return m_OCRLanguage; }
    int16_t GetImageCompression() const override { return m_ImageCompression; }
    int16_t GetResizeImage() const override { return m_ResizeImage; }
    int16_t GetPDFCompression() const override { return m_PDFCompression; }
    uint16_t GetImageRotationByPDFTag() const override { return m_ImageRotationByPDFTag; }
    uint32_t GetMinPDFPrintWidth() const override { return m_MinPDFPrintWidth; }
    uint32_t GetMinPDFPrintLength() const override { return m_MinPDFPrintLength; }
    uint32_t GetMaxPDFPrintWidth() const override { return m_MaxPDFPrintWidth; }
    uint32_t GetMaxPDFPrintLength() const override { return m_MaxPDFPrintLength; }
    // Returns the member's address through a cast, as in the scan record, so a caller that writes
    // to it alters this record.
    QString* GetDeviceName() const override { return const_cast<QString*>(&m_DeviceName); }
    QString* GetSoftwareName() const override { return const_cast<QString*>(&m_SoftwareName); }
    QString* GetCreator() const override { return const_cast<QString*>(&m_Creator); }
    QString* GetProducer() const override { return const_cast<QString*>(&m_Producer); }
    // Null even after SetDeviceName; the stored name can be had only from GetDeviceName. Code
    // under test that uses this reference must cope with null.
    ICMSTR_CLASS* RefDeviceName() const override { return nullptr; }
    // Replaces both halves at once, so a plain output type such as 2 also sets the input type to
    // 0.
    StatusCode SetXformType(uint32_t type) override { m_XformType = type; return 0; }
    // Input 3 and output 2 are stored as 0x00030002. Both must fit in 16 bits: the shift drops
    // higher bits of the input, and higher bits of the output would mix with the input half, as
    // output 0x10002 with input 2 reads back as input 3.
    StatusCode SetXformType(uint32_t input, uint32_t output) override { m_XformType = (input << 16) | output; return 0; }
    StatusCode SetSearchablePDF(int16_t value) override { m_SearchablePDF = value; return 0; }
    StatusCode SetAdjustSkew(uint16_t value) override { m_AdjustSkew = value; return 0; }
    StatusCode SetAdjustDocumentDirection(uint16_t value) override { m_AdjustDocumentDirection = value; return 0; }
    StatusCode SetOCRLanguage(uint32_t value) override { m_OCRLanguage = value; return 0; }
    StatusCode SetImageCompression(int16_t value) override { m_ImageCompression = value; return 0; }
    StatusCode SetResizeImage(int16_t value) override { m_ResizeImage = value; return 0; }
    StatusCode SetPDFCompression(int16_t value) override { m_PDFCompression = value; return 0; }
    StatusCode SetImageRotationByPDFTag(uint16_t value) override { m_ImageRotationByPDFTag = value; return 0; }
    StatusCode SetMinPDFPrintWidth(uint32_t value) override { m_MinPDFPrintWidth = value; return 0; }
    StatusCode SetMinPDFPrintLength(uint32_t value) override { m_MinPDFPrintLength = value; return 0; }
    StatusCode SetMaxPDFPrintWidth(uint32_t value) override { m_MaxPDFPrintWidth = value; return 0; }
    StatusCode SetMaxPDFPrintLength(uint32_t value) override { m_MaxPDFPrintLength = value; return 0; }
    // Refuses null with the same code as the scan record, before the dereference, and leaves the
    // earlier name as it was.
    StatusCode SetDeviceName(const QString* text) override { if (!text) return 0xDCA01; m_DeviceName = *text; return 0; }
    StatusCode SetSoftwareName(const QString* text) override { if (!text) return 0xDCA01; m_SoftwareName = *text; return 0; }
    StatusCode SetCreator(const QString* text) override { if (!text) return 0xDCA01; m_Creator = *text; return 0; }
    StatusCode SetProducer(const QString* text) override { if (!text) return 0xDCA01; m_Producer = *text; return 0; }
private:
    // The single source for both types, so the combined getter and the two halves cannot disagree.
    // At its initial 0 both halves read as 0.
    uint32_t m_XformType {};
    int16_t m_SearchablePDF {};
    uint16_t m_AdjustSkew {};
    uint16_t m_AdjustDocumentDirection {};
    uint32_t m_OCRLanguage {};
    int16_t m_ImageCompression {};
    int16_t m_ResizeImage {};
    int16_t m_PDFCompression {};
    uint16_t m_ImageRotationByPDFTag {};
    uint32_t m_MinPDFPrintWidth {};
    uint32_t m_MinPDFPrintLength {};
    uint32_t m_MaxPDFPrintWidth {};
    uint32_t m_MaxPDFPrintLength {};
    // These texts are the record's own; a device name set in the scan record does not show up
    // here.
    QString m_DeviceName;
    QString m_SoftwareName;
    QString m_Creator;
    QString m_Producer;
};
