// The image, option and transform records of a save job.
#include <Brask/SMImageInfo.h>

#include "Internal.h"

using namespace brask;

namespace {

// Implements three records behind their interfaces and the functions that make, clone and delete
// them. Texts live in ICMSTR_CLASS objects, which a StringMembers member makes in the record's
// constructor and frees in its destructor. A failure while making one is thrown as a StatusCode,
// which MakeObject turns into a return value. Option and transform clones start from a new record
// and copy each value through getters and setters, while the image clone uses the constructor that
// takes a property and two paths.
StatusCode setText(ICMSTR_CLASS* member, const QString* value)
{
    if (value == nullptr)
        return CM_ERR_INVALID_ARG;
    if (member == nullptr)
        return CM_ERR_NOT_READY;
    return member->ComWStrcpy(value);
}

// Null when the string object does not exist. The setters refuse a null text, so cloning such a
// record fails instead of silently losing the text.
QString* textOf(ICMSTR_CLASS* member)
{
    return member ? member->ComGetWString() : nullptr;
}

// String members made in order; a failure frees what was made.
class StringMembers {
public:
    // Texts are paired with members by position, and members beyond the last text are made with
    // the length limit alone. The object keeps the addresses of the owner's pointer fields, so the
    // owner must not be copied or moved.
    StringMembers(std::initializer_list<ICMSTR_CLASS**> members, uint32_t maxLength, std::initializer_list<const QString*> texts = {})
        : m_members(members)
    {
        auto text = texts.begin();
        for (ICMSTR_CLASS** m : m_members) {
            StatusCode code = 0;
            if (text != texts.end())
                code = NEW_CMSTR_CLASS_WSTR_LEN(m, *text++, maxLength);
            else
                code = NEW_CMSTR_CLASS_LEN(m, maxLength);
            if (code != CM_OK) {
                // The destructor does not run for an object whose constructor throws, so the
                // strings made so far are freed here first.
                release();
                throw code;
            }
        }
    }
    ~StringMembers() { release(); }

private:
    void release()
    {
        // Fields still null hold no string to delete; this relies on the owner having set them to
        // null beforehand.
        for (ICMSTR_CLASS** m : m_members)
            if (*m)
                DELETE_CMSTR_CLASS(m);
    }
    std::vector<ICMSTR_CLASS**> m_members;
};

// ---- image information ----

class SM_IMAGE_INFO final : public ISM_IMAGE_INFO {
public:
    SM_IMAGE_INFO() : m_strings({&m_pInFilePath, &m_pOutFilePath}, SM_IMAGE_INFO_PATH_LENGTH) {}
    SM_IMAGE_INFO(const SM_ImageProperty_Struct* prop, const QString& inPath, const QString& outPath)
        : m_strings({&m_pInFilePath, &m_pOutFilePath}, SM_IMAGE_INFO_PATH_LENGTH, {&inPath, &outPath})
    {
        // Without a property the record keeps its zeroed one.
        if (prop)
            m_property = *prop;
    }

    // Hands out the record's own struct, so a caller can change it in place without
    // SetImageProperty, even through a const record; that is why m_property is mutable.
    SM_ImageProperty_Struct* RefImageProperty() const override { return &m_property; }
    ICMSTR_CLASS* RefInFilePath() const override { return m_pInFilePath; }
    ICMSTR_CLASS* RefOutFilePath() const override { return m_pOutFilePath; }
    QString* GetInFilePath() const override { return textOf(m_pInFilePath); }
    QString* GetOutFilePath() const override { return textOf(m_pOutFilePath); }
    StatusCode SetImageProperty(const SM_ImageProperty_Struct* prop) override
    {
        if (prop == nullptr)
            return CM_ERR_INVALID_ARG;
        m_property = *prop;
        return CM_OK;
    }
    StatusCode SetInFilePath(const QString* path) override { return setText(m_pInFilePath, path); }
    StatusCode SetOutFilePath(const QString* path) override { return setText(m_pOutFilePath, path); }

private:
    mutable SM_ImageProperty_Struct m_property {};
    ICMSTR_CLASS* m_pInFilePath = nullptr;
    ICMSTR_CLASS* m_pOutFilePath = nullptr;
    // Must be declared after the pointers: members are initialised in declaration order, and a
    // later null initialiser would wipe out the strings just made. Destruction runs the other way
    // round, so the strings are freed while the pointers still exist.
    StringMembers m_strings;
};

// ---- save options ----

class SM_OPTION_INFO final : public ISM_OPTION_INFO {
public:
    SM_OPTION_INFO() : m_strings({&m_pExifMake, &m_pExifModel, &m_pExifSoftware}, SM_OPTION_INFO_STRING_LENGTH) {}

    QString* GetExifMake() const override { return textOf(m_pExifMake); }
    QString* GetExifModel() const override { return textOf(m_pExifModel); }
    QString* GetExifSoftware() const override { return textOf(m_pExifSoftware); }
    int16_t GetRotation() const override { return m_sRotation; }
    uint16_t GetAutoImageProcess() const override { return m_usAutoImageProcess; }
    StatusCode SetExifMake(const QString* text) override { return setText(m_pExifMake, text); }
    StatusCode SetExifModel(const QString* text) override { return setText(m_pExifModel, text); }
    StatusCode SetExifSoftware(const QString* text) override { return setText(m_pExifSoftware, text); }
    StatusCode SetRotation(int16_t rotation) override
    {
        m_sRotation = rotation;
        return CM_OK;
    }
    StatusCode SetAutoImageProcess(uint16_t value) override
    {
        m_usAutoImageProcess = value;
        return CM_OK;
    }

private:
    ICMSTR_CLASS* m_pExifMake = nullptr;
    ICMSTR_CLASS* m_pExifModel = nullptr;
    ICMSTR_CLASS* m_pExifSoftware = nullptr;
    StringMembers m_strings;
    int16_t m_sRotation = 0;
    uint16_t m_usAutoImageProcess = 0;
};

// ---- transform settings ----

#define SM_XFORM_INFO_NUMBERS(X)              \
    X(SearchablePDF, int16_t)                 \
    X(AdjustSkew, uint16_t)                   \
    X(AdjustDocumentDirection, uint16_t)      \
    X(OCRLanguage, uint32_t)                  \
    X(ImageCompression, int16_t)              \
    X(ResizeImage, int16_t)                   \
    X(PDFCompression, int16_t)                \
    X(ImageRotationByPDFTag, uint16_t)        \
    X(MinPDFPrintWidth, uint32_t)             \
    X(MinPDFPrintLength, uint32_t)            \
    X(MaxPDFPrintWidth, uint32_t)             \
    X(MaxPDFPrintLength, uint32_t)

// Each name listed here also needs its m_p field and its place in the m_strings list, both written
// by hand; the list yields just the accessors and the clone step.
#define SM_XFORM_INFO_STRINGS(X) X(DeviceName) X(SoftwareName) X(Creator) X(Producer)

// The type packs two 16-bit numbers into one 32-bit value, input in the high half and output in
// the low: input 2 with output 3 is stored as 0x00020003. Each entry of SM_XFORM_INFO_NUMBERS
// yields a field, a getter, a setter and a clone step.
class SM_XFORM_INFO final : public ISM_XFORM_INFO {
public:
    SM_XFORM_INFO()
        : m_strings({&m_pDeviceName, &m_pSoftwareName, &m_pCreator, &m_pProducer}, SM_XFORM_INFO_STRING_LENGTH)
    {
    }

    uint32_t GetXformType() const override { return m_uiXformType; }
    uint16_t GetXformOutputType() const override { return static_cast<uint16_t>(m_uiXformType & 0xFFFF); }
    uint16_t GetXformInputType() const override { return static_cast<uint16_t>(m_uiXformType >> 16); }
    ICMSTR_CLASS* RefDeviceName() const override { return m_pDeviceName; }
    StatusCode SetXformType(uint32_t type) override
    {
        m_uiXformType = type;
        return CM_OK;
    }
    StatusCode SetXformType(uint32_t input, uint32_t output) override
    {
        // A larger output would spill into the input half, and a larger input would lose its upper
        // bits in the shift.
        if (input > 0xFFFF || output > 0xFFFF)
            return CM_ERR_INVALID_ARG;
        m_uiXformType = (input << 16) | output;
        return CM_OK;
    }

#define BRASK_XFORM_NUMBER(name, type)                   \
    type Get##name() const override { return m_##name; } \
    StatusCode Set##name(type value) override             \
    {                                                     \
        m_##name = value;                                 \
        return CM_OK;                                     \
    }
    SM_XFORM_INFO_NUMBERS(BRASK_XFORM_NUMBER)
#undef BRASK_XFORM_NUMBER

#define BRASK_XFORM_STRING(name)                                          \
    QString* Get##name() const override { return textOf(m_p##name); }    \
    StatusCode Set##name(const QString* text) override { return setText(m_p##name, text); }
    SM_XFORM_INFO_STRINGS(BRASK_XFORM_STRING)
#undef BRASK_XFORM_STRING

private:
    ICMSTR_CLASS* m_pDeviceName = nullptr;
    ICMSTR_CLASS* m_pSoftwareName = nullptr;
    ICMSTR_CLASS* m_pCreator = nullptr;
    ICMSTR_CLASS* m_pProducer = nullptr;
    StringMembers m_strings;
    uint32_t m_uiXformType = 0;
#define BRASK_XFORM_FIELD(name, type) type m_##name = 0;
    SM_XFORM_INFO_NUMBERS(BRASK_XFORM_FIELD)
#undef BRASK_XFORM_FIELD
};

// Argument check shared by the clone functions. A slot already in use is refused and set to null,
// but the object it pointed to is not deleted, so the caller needs another pointer to it. On
// success the code is left as it was.
template <class Interface>
bool cloneArgsOk(Interface** out, const Interface* src, StatusCode* code)
{
    if (out == nullptr) {
        *code = CM_ERR_INVALID_ARG;
        return false;
    }
    if (*out != nullptr || src == nullptr) {
        *out = nullptr;
        *code = CM_ERR_INVALID_ARG;
        return false;
    }
    return true;
}

}  // namespace

StatusCode NEW_SM_IMAGE_INFO(ISM_IMAGE_INFO** out)
{
    return MakeObject<ISM_IMAGE_INFO, SM_IMAGE_INFO>(out);
}

StatusCode NEW_SM_IMAGE_INFO_PARAM(ISM_IMAGE_INFO** out, const SM_ImageProperty_Struct* prop, const QString* inPath,
                                   const QString* outPath)
{
    // The paths are dereferenced below, so they are checked here; prop may be null. The slot is
    // cleared on this failure too, as MakeObject does for a slot in use.
    if (inPath == nullptr || outPath == nullptr) {
        if (out)
            *out = nullptr;
        return CM_ERR_INVALID_ARG;
    }
    return MakeObject<ISM_IMAGE_INFO, SM_IMAGE_INFO>(out, prop, *inPath, *outPath);
}

StatusCode NEW_SM_IMAGE_INFO_CLONE(ISM_IMAGE_INFO** out, const ISM_IMAGE_INFO* src)
{
    StatusCode code = 0;
    if (!cloneArgsOk(out, src, &code))
        return code;
    if (src->GetInFilePath() == nullptr || src->GetOutFilePath() == nullptr)
        return CM_ERR_INVALID_ARG;
    return NEW_SM_IMAGE_INFO_PARAM(out, src->RefImageProperty(), src->GetInFilePath(), src->GetOutFilePath());
}

StatusCode DELETE_SM_IMAGE_INFO(ISM_IMAGE_INFO** p)
{
    // The pointer is set to null after deletion, so a second call returns CM_ERR_INVALID_ARG
    // rather than deleting twice.
    return DeleteObject(p);
}

StatusCode NEW_SM_OPTION_INFO(ISM_OPTION_INFO** out)
{
    return MakeObject<ISM_OPTION_INFO, SM_OPTION_INFO>(out);
}

StatusCode NEW_SM_OPTION_INFO_CLONE(ISM_OPTION_INFO** out, const ISM_OPTION_INFO* src)
{
    StatusCode code = 0;
    if (!cloneArgsOk(out, src, &code))
        return code;
    // The copy is filled under a local pointer, so the caller's slot stays null unless every
    // setter succeeds.
    ISM_OPTION_INFO* copy = nullptr;
    if ((code = NEW_SM_OPTION_INFO(&copy)) != CM_OK)
        return code;
    try {
        IsError(copy->SetExifMake(src->GetExifMake()));
        IsError(copy->SetExifModel(src->GetExifModel()));
        IsError(copy->SetExifSoftware(src->GetExifSoftware()));
        IsError(copy->SetRotation(src->GetRotation()));
        IsError(copy->SetAutoImageProcess(src->GetAutoImageProcess()));
    } catch (StatusCode failed) {
        DELETE_SM_OPTION_INFO(&copy);
        return failed;
    }
    *out = copy;
    return CM_OK;
}

StatusCode DELETE_SM_OPTION_INFO(ISM_OPTION_INFO** p)
{
    return DeleteObject(p);
}

StatusCode NEW_SM_XFORM_INFO(ISM_XFORM_INFO** out)
{
    return MakeObject<ISM_XFORM_INFO, SM_XFORM_INFO>(out);
}

StatusCode NEW_SM_XFORM_INFO_CLONE(ISM_XFORM_INFO** out, const ISM_XFORM_INFO* src)
{
    StatusCode code = 0;
    if (!cloneArgsOk(out, src, &code))
        return code;
    ISM_XFORM_INFO* copy = nullptr;
    if ((code = NEW_SM_XFORM_INFO(&copy)) != CM_OK)
        return code;
    try {
        // The one-argument setter moves both halves of the type at once.
        IsError(copy->SetXformType(src->GetXformType()));
#define BRASK_COPY_NUMBER(name, type) IsError(copy->Set##name(src->Get##name()));
        // Expands to one checked copy for each numeric setting, so an entry added to the list is
        // cloned without a change here.
        SM_XFORM_INFO_NUMBERS(BRASK_COPY_NUMBER)
#undef BRASK_COPY_NUMBER
#define BRASK_COPY_STRING(name) IsError(copy->Set##name(src->Get##name()));
        SM_XFORM_INFO_STRINGS(BRASK_COPY_STRING)
#undef BRASK_COPY_STRING
    } catch (StatusCode failed) {
        DELETE_SM_XFORM_INFO(&copy);
        return failed;
    }
    *out = copy;
    return CM_OK;
}

StatusCode DELETE_SM_XFORM_INFO(ISM_XFORM_INFO** p)
{
    return DeleteObject(p);
}
