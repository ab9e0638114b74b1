// The save engine object: job slots, counters, the error latch, the folders, the job frame
// and the job threads of the image-file roads.
#pragma once

#include <Brask/Brask.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "DOX/DOX.h"
#include "ImageToImageXform.h"
#include "LargeTiffXform.h"
#include "RawIntake.h"

namespace dox {

enum class JobMode { None, RawToImage, RawToSinglePDF, RawToMultiPDF, FileToImage, FileToSinglePDF, FileToMultiPDF };
JobMode ModeOf(uint32_t xformType);

class SaveModuleCore {
public:
    static constexpr uint32_t kSlots = 1000;
    static constexpr uint32_t kJoinTimeoutMs = 180000;

    SaveModuleCore();
    ~SaveModuleCore();

    StatusCode Initialize();
    StatusCode Terminate();

    void SetEndXformFlag(int8_t flag);
    int8_t GetEndXformFlag();
    uint32_t GetTotalImgCount();
    void IncrementTotalImgCount();
    void ResetTotalImgCount();
    uint32_t GetFinishedImgCount();
    void IncrementFinishedImgCount();
    void ResetFinishedImgCount();
    void SetErrorMessage(StatusCode code);  // first code wins
    StatusCode GetErrorMessage();
    void ResetErrorMessage();

    ISM_XFORM_INFO* GetXformInfo() const { return m_pXformInfo; }
    uint32_t GetXformType() const;
    StatusCode SetXformInfo(const ISM_XFORM_INFO* settings);

    ICMSTR_CLASS* RefOutFileName(uint32_t slot);
    ICMSTR_CLASS* RefTmpFileName(uint32_t slot);
    QString* GetOutFileName(uint32_t slot);
    QString* GetTmpFileName(uint32_t slot);
    PATIMG* RefPatImg(uint32_t slot);
    PATIMG** RefPatImg2(uint32_t slot);
    ISM_OPTION_INFO* RefOptionInfo(uint32_t slot);
    void ReleaseOutFileName(uint32_t slot);
    void ReleaseTmpFileName(uint32_t slot);
    void ReleasePatImg(uint32_t slot);
    void ReleaseOptionInfo(uint32_t slot);
    StatusCode AllocateSaveModuleMemory(uint32_t slot, int kind);

    StatusCode SetTempFolderPath(const ICMSTR_CLASS* folder);
    StatusCode SetKOBDictionaryFolderPath(const ICMSTR_CLASS* folder);
    ICMSTR_CLASS* RefTempFolderPath();
    QString* GetTempFolderPath();
    ICMSTR_CLASS* RefKOBDictionaryFolderPath();
    QString* GetKOBDictionaryFolderPath();

    StatusCode WaitXformThread(int8_t* finished);
    static void SM_XformThreadCleanupHandler(void* engine);
    // Waits at most `ms` until the job has finished more images than `savedImages` or its thread
    // has ended (true; either wakes the wait at once), false when the time ran out.
    bool WaitForProgress(uint32_t savedImages, uint32_t ms);

    // Job operations (dispatched on the transform type).
    StatusCode StartXform();
    StatusCode CreateImageInstance(const ISM_IMAGE_INFO* image);
    StatusCode ReleaseImageInstance(const ISM_OPTION_INFO* options);
    StatusCode EndXform();
    // 1 = success, 0 = failure (the code is latched).
    uint8_t GetProgressInfo(SM_ProgressInfo_struct* info);

    StatusCode XferRawData(uint32_t startLine, uint32_t lineCount, uint64_t bytesPerLine, uint64_t dataSize,
                           uint8_t* data);
    StatusCode StopXferRawData();

    StatusCode MakeExifInfo(const ISM_XFORM_INFO* settings, ISM_OPTION_INFO* options);
    void SetOCRInfo(uint32_t inputFormat, uint32_t language);
    StatusCode StartOCR();
    StatusCode CreateImageInstanceOCR(const ISM_IMAGE_INFO* image);

    // Pipeline steps of the image-file roads.
    StatusCode XformTiffToImageWithResize(uint32_t slot, const ISM_XFORM_INFO* settings, int8_t deleteInput,
                                          int8_t inputIsCallerFile);
    StatusCode XformTiffToFinalImage(uint32_t slot, const ISM_XFORM_INFO* settings, int8_t deleteInput,
                                     int8_t inputIsCallerFile);
    StatusCode XformColorJpegToExif(uint32_t slot, const ISM_XFORM_INFO* settings, int8_t deleteInput);

    StatusCode XformPatToPatWithAdjustSkewMXR(uint32_t slot, const ISM_XFORM_INFO* settings, int8_t deleteInput);
    StatusCode XformImageToPatWithResize(uint32_t slot, const ISM_XFORM_INFO* settings, int8_t deleteInput);

    static void* XformThreadRawToImage(void* engine);
    static void* XformThreadFileToImage(void* engine);
    static void* XformThreadRawToPDF(void* engine);
    static void* XformThreadJpegToPDF(void* engine);
    static void* XformThreadOCR(void* engine);

    ImageToImageXform& ImageXform() { return m_imageXform; }
    LargeTiffXform& LargeTiff() { return m_largeTiff; }

    // Read-back by the input code of the kept settings: 4322 image files, 4330 large TIFF.
    StatusCode GetRawDataImageInfo(ISM_IMAGE_INFO* image, int8_t infoOnly, uint8_t* flag);
    StatusCode GetRawData(uint8_t* buffer, uint32_t size, uint32_t* bytesRead, int8_t* end);
    StatusCode StopGetRawData();

    // The join and poll times; shortened by tests.
    void SetTimingForTest(uint32_t joinTimeoutMs, uint32_t pollMs)
    {
        m_joinTimeoutMs = joinTimeoutMs;
        m_pollMs = pollMs;
    }
    // Called once per image by the job thread before it starts on the image (tests block it here).
    void (*m_pBeforeImageHook)(uint32_t slot) = nullptr;
    // Called by a failing job thread once its code is latched, before the thread ends.
    void (*m_pFailureHook)() = nullptr;
    // Called by the job thread when it found nothing pending, before it looks at the end flag.
    void (*m_pBeforeEndCheckHook)() = nullptr;

private:
    bool slotOk(uint32_t slot);
    StatusCode joinOldJob();
    StatusCode startThread(ComPthreadStartRoutine body);
    uint32_t rawWriteTarget() const;
    StatusCode setStreamExifOptions(uint32_t slot);
    StatusCode allocatePageBuffer(PATIMG* page, size_t size);
    StatusCode createRawToImage(const ISM_IMAGE_INFO* image);
    StatusCode createRawToPDF(const ISM_IMAGE_INFO* image);
    StatusCode createFile(const ISM_IMAGE_INFO* image, JobMode mode);
    StatusCode setSlotName(uint32_t slot, int kind, const QString* text);
    QString slotTempName(const char* format, uint32_t slot);
    friend class JobRunner;  // the job threads (JobThreads.cpp)

    ImageToImageXform m_imageXform;
    LargeTiffXform m_largeTiff;
    ISM_XFORM_INFO* m_pXformInfo = nullptr;
    SM_ImageProperty_Struct m_rawProperty{};
    QString m_rawOutputPath;  // the file a raw image writes directly (no slot output name)
    ComPthreadRecord* m_pThread = nullptr;
    std::mutex m_threadMutex;
    // Set by the job thread just before its end record is marked; the waits for progress see it,
    // and an image counted as finished.
    std::atomic<bool> m_jobEnding{false};
    std::mutex m_endingMutex;
    std::condition_variable m_endingCondition;
    ICMSTR_CLASS* m_outNames[kSlots] = {};
    ICMSTR_CLASS* m_tmpNames[kSlots] = {};
    PATIMG* m_patImgs[kSlots] = {};
    ISM_OPTION_INFO* m_options[kSlots] = {};
    uint32_t m_totalCount = 0;
    std::mutex m_totalMutex;
    uint32_t m_finishedCount = 0;
    std::mutex m_finishedMutex;
    int8_t m_endFlag = 1;
    std::mutex m_endMutex;
    StatusCode m_error = 0;
    std::mutex m_errorMutex;
    ICMSTR_CLASS* m_pTempFolder = nullptr;
    ICMSTR_CLASS* m_pKOBFolder = nullptr;
    uint32_t m_ocrInputFormat = 0;
    uint32_t m_ocrLanguage = 0;
    // The job thread's 50 ms wait ends early when an image, the end flag or a code arrives.
    void wake();
    void waitForWork(uint32_t seen);
    std::atomic<uint32_t> m_wakeGeneration{0};
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
    std::atomic<uint32_t> m_joinTimeoutMs{kJoinTimeoutMs};
    std::atomic<uint32_t> m_pollMs{50};
};

extern SaveModuleCore g_SaveModule;

}  // namespace dox
