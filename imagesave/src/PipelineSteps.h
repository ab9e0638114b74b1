// What the pipeline steps and the job threads build for one conversion and free afterwards.
#pragma once

#include <Brask/Brask.h>

#include <unistd.h>

#include <QFile>

#include "ImageToImageXform.h"
#include "SaveModuleCodes.h"

namespace dox {

inline bool fileThere(const QString* path)
{
    return path && !path->isEmpty() && ::access(QFile::encodeName(*path).constData(), F_OK) == 0;
}

inline void deleteIfThere(const QString* path)
{
    if (path && !path->isEmpty()) ComDeleteFile(path);
}

// The code under which a caller's input file is read by the scaling and the page loader:
// JPEG as JPEG, large TIFF as large TIFF (which they refuse), anything else as "any image file".
inline uint32_t readableInputCode(uint32_t jobInput)
{
    if (jobInput == SM_FORMAT_JPEG || jobInput == SM_FORMAT_LARGE_TIFF) return jobInput;
    return SM_FORMAT_TIFF;
}

struct StepObjects {
    ISM_IMAGE_INFO* image = nullptr;
    ISM_XFORM_INFO* settings = nullptr;
    ISM_OPTION_INFO* options = nullptr;
    ImageToImageXform xform;
    StepObjects() = default;
    StepObjects(const StepObjects&) = delete;
    StepObjects& operator=(const StepObjects&) = delete;
    ~StepObjects()
    {
        xform.Terminate();
        if (image) DELETE_SM_IMAGE_INFO(&image);
        if (settings) DELETE_SM_XFORM_INFO(&settings);
        if (options) DELETE_SM_OPTION_INFO(&options);
    }
    void makeImage(const QString* in, const QString* out, const SM_ImageProperty_Struct* prop = nullptr)
    {
        const QString empty;
        if (image) DELETE_SM_IMAGE_INFO(&image);
        if (NEW_SM_IMAGE_INFO_PARAM(&image, prop, in ? in : &empty, out ? out : &empty) || !image)
            throw SM_ERR_NO_MEMORY;
    }
    // A clone of the job's settings naming the conversion in -> out.
    void cloneSettings(const ISM_XFORM_INFO* from, uint32_t in, uint32_t out)
    {
        if (settings) DELETE_SM_XFORM_INFO(&settings);
        if (NEW_SM_XFORM_INFO_CLONE(&settings, from) || !settings) throw SM_ERR_NO_MEMORY;
        SVM_CHECK(settings->SetXformType(in, out));
    }
    // A new, empty set naming the conversion in -> out.
    void newSettings(uint32_t in, uint32_t out)
    {
        if (settings) DELETE_SM_XFORM_INFO(&settings);
        if (NEW_SM_XFORM_INFO(&settings) || !settings) throw SM_ERR_NO_MEMORY;
        SVM_CHECK(settings->SetXformType(in, out));
    }
    void startEngine(const ICMSTR_CLASS* tempFolder)
    {
        SVM_CHECK(xform.Initialize());
        SVM_CHECK(xform.SetTempFolderPath(tempFolder));
    }
};

}  // namespace dox
