// The records of a save job: the page's pixel properties, its image, option and transform records.
#pragma once

#include <Brask/BraskExport.h>
#include <Brask/CMString.h>
#include <Brask/StatusCode.h>

#include <QString>

#include <cstddef>
#include <cstdint>

// Pixel properties of one page. The layout is shared by the libraries; wrapped in a value
// object it carries the type string below.
struct SM_ImageProperty_Struct {
    // The field order and widths are a binary contract: the offset checks below and the type
    // string both spell it out, so a change here has to be made in all three places.
    uint32_t width;            // pixels
    uint32_t height;           // pixels
    // Multiplied by samplesPerPixel this gives the bits of one pixel: 1 x 1 for black and white, 8
    // x 1 for gray, 8 x 3 = 24 for colour and 16 x 3 = 48 for deep colour.
    uint32_t bitsPerSample;    // 1, 8 or 16
    uint32_t samplesPerPixel;  // 1 (black and white, gray) or 3 (colour)
    // Pixels divided by this value give inches: a width of 2480 at 300 dpi is about 8.27 in, the
    // width of A4. The two axes are kept apart, so the height has to be divided by yResolution.
    double xResolution;        // dots per inch
    double yResolution;        // dots per inch
};
// Four 4-byte integers and two 8-byte doubles make 16 + 16 = 32 bytes without padding. A fifth
// uint32_t before the doubles would move them to offset 24 and grow the record to 40, which stops
// the build here.
static_assert(sizeof(SM_ImageProperty_Struct) == 32);
static_assert(offsetof(SM_ImageProperty_Struct, width) == 0);
static_assert(offsetof(SM_ImageProperty_Struct, height) == 4);
static_assert(offsetof(SM_ImageProperty_Struct, bitsPerSample) == 8);
static_assert(offsetof(SM_ImageProperty_Struct, samplesPerPixel) == 12);
static_assert(offsetof(SM_ImageProperty_Struct, xResolution) == 16);
static_assert(offsetof(SM_ImageProperty_Struct, yResolution) == 24);
constexpr const char* SM_IMAGE_PROPERTY_TYPE_STRING = "{SM_ImageProperty_Struct=IIIIdd}";

constexpr uint32_t SM_IMAGE_INFO_PATH_LENGTH = 1024;
constexpr uint32_t SM_OPTION_INFO_STRING_LENGTH = 256;
constexpr uint32_t SM_XFORM_INFO_STRING_LENGTH = 64;

// One image of a save job: its pixel properties and its input and output paths.
class BRASK_CLASS ISM_IMAGE_INFO {
public:
    // Virtual, so that an implementation can be destroyed through an interface pointer. It is
    // declared without a body, so its definition has to be linked in.
    virtual ~ISM_IMAGE_INFO();

    // The method is const but the pointer it returns is not, so a caller holding a const record
    // can still write to the struct it gets.
    virtual SM_ImageProperty_Struct* RefImageProperty() const = 0;
    virtual ICMSTR_CLASS* RefInFilePath() const = 0;
    virtual ICMSTR_CLASS* RefOutFilePath() const = 0;
    virtual QString* GetInFilePath() const = 0;
    virtual QString* GetOutFilePath() const = 0;
    virtual StatusCode SetImageProperty(const SM_ImageProperty_Struct* prop) = 0;
    virtual StatusCode SetInFilePath(const QString* path) = 0;
    virtual StatusCode SetOutFilePath(const QString* path) = 0;
};

// Per-image save options.
class BRASK_CLASS ISM_OPTION_INFO {
public:
    virtual ~ISM_OPTION_INFO();

    virtual QString* GetExifMake() const = 0;
    virtual QString* GetExifModel() const = 0;
    virtual QString* GetExifSoftware() const = 0;
    // Signed 16 bits, the same type as the rotation constants 4750 to 4753, so these codes pass
    // through without conversion.
    virtual int16_t GetRotation() const = 0;           // CM_ROTATION_* (Codes.h)
    virtual uint16_t GetAutoImageProcess() const = 0;  // CM_ON already applied, CM_OFF not
    virtual StatusCode SetExifMake(const QString* text) = 0;
    virtual StatusCode SetExifModel(const QString* text) = 0;
    virtual StatusCode SetExifSoftware(const QString* text) = 0;
    virtual StatusCode SetRotation(int16_t rotation) = 0;
    virtual StatusCode SetAutoImageProcess(uint16_t value) = 0;
};

// The transform settings of one save job.
class BRASK_CLASS ISM_XFORM_INFO {
public:
    virtual ~ISM_XFORM_INFO();

    // Both codes travel in one word: input 4322 (0x10E2) and output 4325 (0x10E5) give 0x10E210E5.
    virtual uint32_t GetXformType() const = 0;        // input << 16 | output
    // The low half of the packed word: 0x10E210E5 gives 0x10E5, which is 4325.
    virtual uint16_t GetXformOutputType() const = 0;  // bits 0..15
    // The high half of the packed word, 0x10E2 or 4322 in the same example. An output code wider
    // than 16 bits, such as 0x10000 + 4320, would spill into this half, hence the range check of
    // the two-argument setter.
    virtual uint16_t GetXformInputType() const = 0;   // bits 16..31
    virtual int16_t GetSearchablePDF() const = 0;
    virtual uint16_t GetAdjustSkew() const = 0;
    virtual uint16_t GetAdjustDocumentDirection() const = 0;
    virtual uint32_t GetOCRLanguage() const = 0;
    virtual int16_t GetImageCompression() const = 0;
    // Signed, while the CM_RESIZE_* constants are unsigned; 4550 to 4555 lie below 32767, so the
    // conversion keeps their values.
    virtual int16_t GetResizeImage() const = 0;
    virtual int16_t GetPDFCompression() const = 0;
    virtual uint16_t GetImageRotationByPDFTag() const = 0;
    virtual uint32_t GetMinPDFPrintWidth() const = 0;
    virtual uint32_t GetMinPDFPrintLength() const = 0;
    virtual uint32_t GetMaxPDFPrintWidth() const = 0;
    virtual uint32_t GetMaxPDFPrintLength() const = 0;
    virtual ICMSTR_CLASS* RefDeviceName() const = 0;
    virtual QString* GetDeviceName() const = 0;
    virtual QString* GetSoftwareName() const = 0;
    virtual QString* GetCreator() const = 0;
    virtual QString* GetProducer() const = 0;
    // Takes the word already packed. A lone format code such as 4325 fills just the low half and
    // leaves the input half 0, so separate codes belong in the two-argument overload.
    virtual StatusCode SetXformType(uint32_t type) = 0;
    // Stores (input << 16) | output; either code beyond 16 bits gives 0xDCA01.
    virtual StatusCode SetXformType(uint32_t input, uint32_t output) = 0;
    virtual StatusCode SetSearchablePDF(int16_t value) = 0;
    virtual StatusCode SetAdjustSkew(uint16_t value) = 0;
    virtual StatusCode SetAdjustDocumentDirection(uint16_t value) = 0;
    virtual StatusCode SetOCRLanguage(uint32_t value) = 0;
    virtual StatusCode SetImageCompression(int16_t value) = 0;
    virtual StatusCode SetResizeImage(int16_t value) = 0;
    virtual StatusCode SetPDFCompression(int16_t value) = 0;
    virtual StatusCode SetImageRotationByPDFTag(uint16_t value) = 0;
    virtual StatusCode SetMinPDFPrintWidth(uint32_t value) = 0;
    virtual StatusCode SetMinPDFPrintLength(uint32_t value) = 0;
    virtual StatusCode SetMaxPDFPrintWidth(uint32_t value) = 0;
    virtual StatusCode SetMaxPDFPrintLength(uint32_t value) = 0;
    virtual StatusCode SetDeviceName(const QString* text) = 0;
    virtual StatusCode SetSoftwareName(const QString* text) = 0;
    virtual StatusCode SetCreator(const QString* text) = 0;
    virtual StatusCode SetProducer(const QString* text) = 0;
};

// The interface is abstract and cannot be constructed directly, so the new object comes back
// through out while the return value carries the status.
BRASK_API StatusCode NEW_SM_IMAGE_INFO(ISM_IMAGE_INFO** out);
BRASK_API StatusCode NEW_SM_IMAGE_INFO_PARAM(ISM_IMAGE_INFO** out, const SM_ImageProperty_Struct* prop,
                                             const QString* inPath, const QString* outPath);
BRASK_API StatusCode NEW_SM_IMAGE_INFO_CLONE(ISM_IMAGE_INFO** out, const ISM_IMAGE_INFO* src);
// Takes the address of the caller's pointer, not the pointer itself, so the function is able to
// change that variable.
BRASK_API StatusCode DELETE_SM_IMAGE_INFO(ISM_IMAGE_INFO** p);

BRASK_API StatusCode NEW_SM_OPTION_INFO(ISM_OPTION_INFO** out);
BRASK_API StatusCode NEW_SM_OPTION_INFO_CLONE(ISM_OPTION_INFO** out, const ISM_OPTION_INFO* src);
BRASK_API StatusCode DELETE_SM_OPTION_INFO(ISM_OPTION_INFO** p);

BRASK_API StatusCode NEW_SM_XFORM_INFO(ISM_XFORM_INFO** out);
BRASK_API StatusCode NEW_SM_XFORM_INFO_CLONE(ISM_XFORM_INFO** out, const ISM_XFORM_INFO* src);
BRASK_API StatusCode DELETE_SM_XFORM_INFO(ISM_XFORM_INFO** p);
