// The scan request record and its deep clone.
#include <Brask/SMScanParam.h>

#include <Brask/CMString.h>

#include "Internal.h"
#include "SMScanParamFields.h"

#include <cstring>

using namespace brask;

namespace {

// Keeps one scan request in memory: two fixed-size char buffers, four string objects, a window
// handle pointer and a row of plain numbers. The macro lists in SMScanParamFields.h generate the
// number fields and the accessors for numbers and strings, so fields, reset and accessors follow
// one list. The clone function creates a second record and fills it through the public getters and
// setters, so it works from any ISM_SCAN_PARAM. Setters report bad input by status code, and
// IsError turns such codes into exceptions where a sequence must stop.
class SM_SCAN_PARAM final : public ISM_SCAN_PARAM {
public:
    SM_SCAN_PARAM()
    {
        // Members are made in field order; a failure frees what was made (the destructor
        // does not run for a constructor that throws).
        try {
            IsError(NEW_CMSTR_CLASS_LEN(&m_pOutFileName, SM_SCAN_PARAM_STRING_LENGTH));
            // The trailing () zeroes the buffer, so GetProductName gives an empty string before
            // the first set.
            m_pProductName = new char[SM_SCAN_PARAM_NAME_SIZE]();
            m_pBonjourName = new char[SM_SCAN_PARAM_NAME_SIZE]();
            IsError(NEW_CMSTR_CLASS_LEN(&m_pSoftwareName, SM_SCAN_PARAM_STRING_LENGTH));
            IsError(NEW_CMSTR_CLASS_LEN(&m_pDeviceName, SM_SCAN_PARAM_STRING_LENGTH));
            IsError(NEW_CMSTR_CLASS_LEN(&m_pProducer, SM_SCAN_PARAM_STRING_LENGTH));
        } catch (...) {
            release();
            // Whatever failed above, the creator sees this one code.
            throw CM_ERR_NO_MEMORY;
        }
    }
    ~SM_SCAN_PARAM() override { release(); }

    char** GetWndHandle() const override { return m_pWndHandle; }

    // Puts a used record back to its starting values without reallocating anything. The string
    // objects are reset last and can fail: an early return then leaves handle, names and numbers
    // cleared, but later strings in the list with their old text.
    StatusCode InitParameter() override
    {
        m_pWndHandle = nullptr;
        std::memset(m_pProductName, 0, SM_SCAN_PARAM_NAME_SIZE);
        std::memset(m_pBonjourName, 0, SM_SCAN_PARAM_NAME_SIZE);
#define BRASK_RESET_NUMBER(name, type) m_##name = 0;
        SM_SCAN_PARAM_NUMBERS(BRASK_RESET_NUMBER)
#undef BRASK_RESET_NUMBER
#define BRASK_RESET_STRING(name)                                 \
    if (StatusCode code = m_p##name->ComSetStrInit(); code != 0) \
        return code;
        SM_SCAN_PARAM_STRINGS(BRASK_RESET_STRING)
#undef BRASK_RESET_STRING
        return CM_OK;
    }

    // Returns the record's own buffer, so the pointer lives as long as the record and its text
    // changes with the next SetProductName.
    const char* GetProductName() const override { return m_pProductName; }
    const char* GetBonjourName() const override { return m_pBonjourName; }
    StatusCode SetWndHandle(char** value) override
    {
        // Only the pointer is stored; release() does not free it, and a clone shares it with its
        // source.
        m_pWndHandle = value;
        return CM_OK;
    }
    StatusCode SetProductName(const char* value) override { return setName(m_pProductName, value); }
    StatusCode SetBonjourName(const char* value) override { return setName(m_pBonjourName, value); }

#define BRASK_NUMBER_ACCESSORS(name, type)           \
    type Get##name() const override { return m_##name; } \
    StatusCode Set##name(type value) override         \
    {                                                 \
        m_##name = value;                             \
        return CM_OK;                                 \
    }
    // X(Brightness, int16_t), for example, yields GetBrightness and SetBrightness on int16_t.
    // Values are stored without a range check.
    SM_SCAN_PARAM_NUMBERS(BRASK_NUMBER_ACCESSORS)
#undef BRASK_NUMBER_ACCESSORS

#define BRASK_STRING_ACCESSORS(name)                                                     \
    QString* Get##name() const override { return m_p##name ? m_p##name->ComGetWString() : nullptr; } \
    StatusCode Set##name(const QString* value) override { return setText(m_p##name, value); }
    SM_SCAN_PARAM_STRINGS(BRASK_STRING_ACCESSORS)
#undef BRASK_STRING_ACCESSORS

private:
    static StatusCode setName(char* buffer, const char* value)
    {
        if (value == nullptr)
            return CM_ERR_INVALID_ARG;
        // A longer name is cut to SM_SCAN_PARAM_NAME_SIZE - 1 bytes plus the terminator, and the
        // caller still gets CM_OK.
        Strlcpy(buffer, value, SM_SCAN_PARAM_NAME_SIZE);
        return CM_OK;
    }

    static StatusCode setText(ICMSTR_CLASS* member, const QString* value)
    {
        if (value == nullptr)
            return CM_ERR_INVALID_ARG;
        if (member == nullptr)
            return CM_ERR_NOT_READY;
        return member->ComWStrcpy(value);
    }

    // Also runs on a half-built record when the constructor fails, hence the null checks on the
    // string objects; delete[] accepts null by itself.
    void release()
    {
        if (m_pOutFileName)
            DELETE_CMSTR_CLASS(&m_pOutFileName);
        delete[] m_pProductName;
        m_pProductName = nullptr;
        delete[] m_pBonjourName;
        m_pBonjourName = nullptr;
        if (m_pSoftwareName)
            DELETE_CMSTR_CLASS(&m_pSoftwareName);
        if (m_pDeviceName)
            DELETE_CMSTR_CLASS(&m_pDeviceName);
        if (m_pProducer)
            DELETE_CMSTR_CLASS(&m_pProducer);
    }

    // The null initialisers are needed by release(), which may run before every member has been
    // made.
    char** m_pWndHandle = nullptr;
    char* m_pProductName = nullptr;
    char* m_pBonjourName = nullptr;
    ICMSTR_CLASS* m_pOutFileName = nullptr;
    ICMSTR_CLASS* m_pSoftwareName = nullptr;
    ICMSTR_CLASS* m_pDeviceName = nullptr;
    ICMSTR_CLASS* m_pProducer = nullptr;
#define BRASK_NUMBER_FIELD(name, type) type m_##name = 0;
    SM_SCAN_PARAM_NUMBERS(BRASK_NUMBER_FIELD)
#undef BRASK_NUMBER_FIELD
};

}  // namespace

StatusCode NEW_SM_SCAN_PARAM(ISM_SCAN_PARAM** out)
{
    return MakeObject<ISM_SCAN_PARAM, SM_SCAN_PARAM>(out);
}

StatusCode NEW_SM_SCAN_PARAM_CLONE(ISM_SCAN_PARAM** out, const ISM_SCAN_PARAM* src)
{
    if (out == nullptr)
        return CM_ERR_INVALID_ARG;
    // The caller must pass a pointer that is already null.
    if (*out != nullptr || src == nullptr) {
        *out = nullptr;
        return CM_ERR_INVALID_ARG;
    }
    ISM_SCAN_PARAM* copy = nullptr;
    if (StatusCode code = NEW_SM_SCAN_PARAM(&copy); code != CM_OK)
        return code;
    // Every property through its getter and setter, in the interface's setter order.
    try {
#define BRASK_COPY_NUM(name) IsError(copy->Set##name(src->Get##name()));
#define BRASK_COPY_STR(name) IsError(copy->Set##name(src->Get##name()));
#define BRASK_COPY_NAME(name) IsError(copy->Set##name(src->Get##name()));
#define BRASK_COPY_PTR(name) IsError(copy->Set##name(src->Get##name()));
        // A number added to SM_SCAN_PARAM_NUMBERS but not to this list would stay 0 in the clone.
        SM_SCAN_PARAM_SETTER_ORDER(BRASK_COPY_NUM, BRASK_COPY_STR, BRASK_COPY_NAME, BRASK_COPY_PTR)
#undef BRASK_COPY_NUM
#undef BRASK_COPY_STR
#undef BRASK_COPY_NAME
#undef BRASK_COPY_PTR
    } catch (StatusCode code) {
        // The half-filled copy is dropped; the caller receives a record only after every setter
        // has succeeded.
        DELETE_SM_SCAN_PARAM(&copy);
        *out = nullptr;
        return code;
    }
    *out = copy;
    return CM_OK;
}

StatusCode DELETE_SM_SCAN_PARAM(ISM_SCAN_PARAM** p)
{
    return DeleteObject(p);
}
