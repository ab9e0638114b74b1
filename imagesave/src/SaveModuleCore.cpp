// The save engine object: job slots, counters and error latch, folders, the job frame, raw bands.
#include "SaveModuleCore.h"

#include <unistd.h>

#include <QFile>

#include <cstdlib>
#include <cstring>

#include "SaveModuleCodes.h"

namespace dox {

// Runs one save job at a time between a caller, who fills pages into a ring of slots, and a job
// thread that takes them. The page being filled is in slot total count % kSlots; counting it in
// ReleaseImageInstance hands it over and moves the caller to the next slot. The calls go
// Initialize, SetXformInfo, StartXform, then for each page CreateImageInstance, XferRawData for
// raw bands and ReleaseImageInstance, and at last EndXform while GetProgressInfo is polled. Both
// sides share the end flag, the two counters and an error latch that keeps the first code.
SaveModuleCore g_SaveModule;

namespace {

void deleteFile(const QString* path)
{
    // Callers pass slot names that may not be set, so a null or empty path is simply no work.
    if (path && !path->isEmpty()) ComDeleteFile(path);
}

}  // namespace

JobMode ModeOf(uint32_t type)
{
    // The type packs the input format into the upper 16 bits and the output format into the lower:
    // 0x00030005 splits into input 3 and output 5. Only raw input is told apart; any other input
    // counts as a file.
    const uint32_t in = type >> 16, out = type & 0xFFFF;
    const bool raw = in == SM_FORMAT_RAW;
    if (CMIsImageFileFormat(out)) return raw ? JobMode::RawToImage : JobMode::FileToImage;
    if (out == SM_FORMAT_PDF_PAGE) return raw ? JobMode::RawToSinglePDF : JobMode::FileToSinglePDF;
    if (out == SM_FORMAT_PDF_MULTI) return raw ? JobMode::RawToMultiPDF : JobMode::FileToMultiPDF;
    return JobMode::None;
}

SaveModuleCore::SaveModuleCore() = default;

SaveModuleCore::~SaveModuleCore()
{
    // When the job thread could not be joined, the folder strings stay allocated, because that
    // thread may still read them.
    if (Terminate() == 0) {
        if (m_pTempFolder) DELETE_CMSTR_CLASS(&m_pTempFolder);
        if (m_pKOBFolder) DELETE_CMSTR_CLASS(&m_pKOBFolder);
    }
}

// ---- counters, flag and latch ----

void SaveModuleCore::wake()
{
    {
        std::lock_guard<std::mutex> l(m_wakeMutex);
        // A waiter compares this number with the one it read earlier, so a wake that comes before
        // it sleeps is not lost.
        ++m_wakeGeneration;
    }
    m_wakeCondition.notify_all();
}

// seen must be the generation read before looking for work: with 7 read and a wake raising it to 8
// in between, the wait returns at once. Without a wake it returns after m_pollMs.
void SaveModuleCore::waitForWork(uint32_t seen)
{
    std::unique_lock<std::mutex> l(m_wakeMutex);
    m_wakeCondition.wait_for(l, std::chrono::milliseconds(m_pollMs.load()), [&] { return m_wakeGeneration != seen; });
}

void SaveModuleCore::SetEndXformFlag(int8_t f)
{
    {
        std::lock_guard<std::mutex> l(m_endMutex);
        m_endFlag = f;
    }
    wake();
}
int8_t SaveModuleCore::GetEndXformFlag() { std::lock_guard<std::mutex> l(m_endMutex); return m_endFlag; }
uint32_t SaveModuleCore::GetTotalImgCount() { std::lock_guard<std::mutex> l(m_totalMutex); return m_totalCount; }
// Counting a page hands over its slot: from here on total % kSlots names the next one, so
// everything the page needs must be in its slot before this call.
void SaveModuleCore::IncrementTotalImgCount()
{
    {
        std::lock_guard<std::mutex> l(m_totalMutex);
        ++m_totalCount;
    }
    wake();
}
void SaveModuleCore::ResetTotalImgCount() { std::lock_guard<std::mutex> l(m_totalMutex); m_totalCount = 0; }
uint32_t SaveModuleCore::GetFinishedImgCount() { std::lock_guard<std::mutex> l(m_finishedMutex); return m_finishedCount; }
// m_finishedMutex is released before m_endingMutex is taken. WaitForProgress reads this counter
// while it holds m_endingMutex, so holding both here in the other order could deadlock.
void SaveModuleCore::IncrementFinishedImgCount()
{
    {
        std::lock_guard<std::mutex> l(m_finishedMutex);
        ++m_finishedCount;
    }
    { std::lock_guard<std::mutex> l(m_endingMutex); }
    // The empty lock just before makes this notify wait until a waiter that has tested its
    // condition is really asleep; without it the notify could fall in between and the waiter would
    // sleep out its whole time.
    m_endingCondition.notify_all();  // a wait for progress
}
void SaveModuleCore::ResetFinishedImgCount() { std::lock_guard<std::mutex> l(m_finishedMutex); m_finishedCount = 0; }

void SaveModuleCore::SetErrorMessage(StatusCode code)
{
    {
        std::lock_guard<std::mutex> l(m_errorMutex);
        // After 0xAF207 a later 0xA0B0D changes nothing until ResetErrorMessage, so the cause is
        // reported and not what followed from it.
        if (m_error == 0) m_error = code;
    }
    wake();
}
StatusCode SaveModuleCore::GetErrorMessage() { std::lock_guard<std::mutex> l(m_errorMutex); return m_error; }
void SaveModuleCore::ResetErrorMessage() { std::lock_guard<std::mutex> l(m_errorMutex); m_error = 0; }

uint32_t SaveModuleCore::GetXformType() const
{
    // Callers split the result like a type: without settings 0xACA00 becomes input 0x000A and
    // output 0xCA00, so 0xCA00 must not become an output format that ModeOf knows.
    return m_pXformInfo ? m_pXformInfo->GetXformType() : SM_ERR_NO_SETTINGS;
}

StatusCode SaveModuleCore::SetXformInfo(const ISM_XFORM_INFO* settings)
{
    if (!settings) return SM_ERR_INVALID;
    ISM_XFORM_INFO* clone = nullptr;
    // The clone is made first, so a failed one leaves the old settings in force.
    if (StatusCode c = NEW_SM_XFORM_INFO_CLONE(&clone, settings)) return c;
    if (m_pXformInfo) DELETE_SM_XFORM_INFO(&m_pXformInfo);
    m_pXformInfo = clone;
    return 0;
}

// ---- slots ----

bool SaveModuleCore::slotOk(uint32_t slot)
{
    if (slot < kSlots) return true;
    // A bad index is latched as the job's error and so fails the whole job; the Release functions
    // and AllocateSaveModuleMemory test the range themselves and latch nothing.
    SetErrorMessage(SM_ERR_RANGE);
    return false;
}

ICMSTR_CLASS* SaveModuleCore::RefOutFileName(uint32_t s) { return slotOk(s) ? m_outNames[s] : nullptr; }
ICMSTR_CLASS* SaveModuleCore::RefTmpFileName(uint32_t s) { return slotOk(s) ? m_tmpNames[s] : nullptr; }
QString* SaveModuleCore::GetOutFileName(uint32_t s) { auto* o = RefOutFileName(s); return o ? o->ComGetWString() : nullptr; }
QString* SaveModuleCore::GetTmpFileName(uint32_t s) { auto* o = RefTmpFileName(s); return o ? o->ComGetWString() : nullptr; }
PATIMG* SaveModuleCore::RefPatImg(uint32_t s) { return slotOk(s) ? m_patImgs[s] : nullptr; }
PATIMG** SaveModuleCore::RefPatImg2(uint32_t s) { return slotOk(s) ? &m_patImgs[s] : nullptr; }
ISM_OPTION_INFO* SaveModuleCore::RefOptionInfo(uint32_t s) { return slotOk(s) ? m_options[s] : nullptr; }

void SaveModuleCore::ReleaseOutFileName(uint32_t s) { if (s < kSlots && m_outNames[s]) DELETE_CMSTR_CLASS(&m_outNames[s]); }
void SaveModuleCore::ReleaseTmpFileName(uint32_t s) { if (s < kSlots && m_tmpNames[s]) DELETE_CMSTR_CLASS(&m_tmpNames[s]); }
void SaveModuleCore::ReleaseOptionInfo(uint32_t s) { if (s < kSlots && m_options[s]) DELETE_SM_OPTION_INFO(&m_options[s]); }
void SaveModuleCore::ReleasePatImg(uint32_t s)
{
    if (s >= kSlots || !m_patImgs[s]) return;
    // The pixels come from calloc and the record from new, so each goes back its own way. A record
    // without pixels holds null, which free accepts.
    std::free(m_patImgs[s]->data);
    delete m_patImgs[s];
    m_patImgs[s] = nullptr;
}

// Kind 1 is the output name, 2 the temporary name, 3 the page record. An occupied entry is refused
// with SM_ERR_BUSY, which stops a caller that has gone round the whole ring: page number kSlots,
// counted from 0, lands on slot 0 again and must find it released.
StatusCode SaveModuleCore::AllocateSaveModuleMemory(uint32_t slot, int kind)
{
    if (slot >= kSlots) return SM_ERR_RANGE;
    switch (kind) {
    case 1:
        if (m_outNames[slot]) return SM_ERR_BUSY;
        return NEW_CMSTR_CLASS_LEN(&m_outNames[slot], 1024) ? SM_ERR_OUT_NAME : 0;
    case 2:
        if (m_tmpNames[slot]) return SM_ERR_BUSY;
        return NEW_CMSTR_CLASS_LEN(&m_tmpNames[slot], 1024) ? SM_ERR_TMP_NAME : 0;
    case 3:
        if (m_patImgs[slot]) return SM_ERR_BUSY;
        m_patImgs[slot] = new (std::nothrow) PATIMG{};
        return m_patImgs[slot] ? 0 : SM_ERR_PAGE_RECORD;
    default: return SM_ERR_INVALID;
    }
}

// kind must be 1 or 2 here. If the copy fails, the new string stays in the slot until it is
// released.
StatusCode SaveModuleCore::setSlotName(uint32_t slot, int kind, const QString* text)
{
    if (StatusCode c = AllocateSaveModuleMemory(slot, kind)) return c;
    ICMSTR_CLASS* s = kind == 1 ? m_outNames[slot] : m_tmpNames[slot];
    return s->ComWStrcpy(text);
}

QString SaveModuleCore::slotTempName(const char* format, uint32_t slot)
{
    QString folder = GetTempFolderPath() ? *GetTempFolderPath() : QString();
    // For slot 7, PV_tmpTF%03u.TIF gives PV_tmpTF007.TIF. A folder set by the caller already ends
    // in a slash from keepFolder; with none set the name is relative.
    return folder + QString::asprintf(format, unsigned(slot));
}

// ---- folders ----

namespace {
// The string is allocated once and overwritten afterwards. It gets a slash at its end if it has
// none, so that names can be appended directly: /a/b is kept as /a/b/.
StatusCode keepFolder(ICMSTR_CLASS** kept, const ICMSTR_CLASS* folder)
{
    if (!*kept && NEW_CMSTR_CLASS_LEN(kept, 1024)) return SM_ERR_NO_MEMORY;
    if (StatusCode c = (*kept)->ComWStrcpy(folder->ComGetWString())) return c;
    const QString* t = (*kept)->ComGetWString();
    if (t && !t->endsWith('/')) return (*kept)->ComWAddSlash();
    return 0;
}
}  // namespace

StatusCode SaveModuleCore::SetTempFolderPath(const ICMSTR_CLASS* folder)
{
    if (!folder || !folder->ComGetWString()) return SM_ERR_INVALID;
    // The longest folder accepted, 1008 characters, comes to 1009 with its slash and to 1024 with
    // a 15-character name such as PV_tmpTF007.TIF.
    if (folder->ComGetWString()->size() > 1008) return SM_ERR_TEMP_PATH_LONG;
    char writable = 0;
    // A failed query counts as not writable. The test comes before keepFolder, so a refused folder
    // leaves the kept one unchanged.
    if (ComFileAttribute(folder->ComGetWString(), &writable) || !writable) return SM_ERR_NOT_WRITABLE;
    if (StatusCode c = keepFolder(&m_pTempFolder, folder)) return c;
    // The image engine gets the kept string, with its slash, not the caller's.
    return m_imageXform.SetTempFolderPath(m_pTempFolder);
}

StatusCode SaveModuleCore::SetKOBDictionaryFolderPath(const ICMSTR_CLASS* folder)
{
    if (!folder || !folder->ComGetWString()) return SM_ERR_INVALID;
    return keepFolder(&m_pKOBFolder, folder);
}

ICMSTR_CLASS* SaveModuleCore::RefTempFolderPath() { return m_pTempFolder; }
QString* SaveModuleCore::GetTempFolderPath() { return m_pTempFolder ? m_pTempFolder->ComGetWString() : nullptr; }
ICMSTR_CLASS* SaveModuleCore::RefKOBDictionaryFolderPath() { return m_pKOBFolder; }
QString* SaveModuleCore::GetKOBDictionaryFolderPath() { return m_pKOBFolder ? m_pKOBFolder->ComGetWString() : nullptr; }

// ---- life cycle ----

StatusCode SaveModuleCore::joinOldJob()
{
    ComPthreadRecord* rec;
    {
        std::lock_guard<std::mutex> l(m_threadMutex);
        // The pointer is copied and the mutex let go before the join, because the ending thread
        // takes m_threadMutex in its cleanup handler; held here, it would keep that thread from
        // ending until the time-out.
        rec = m_pThread;
    }
    if (!rec) return 0;
    // Tell the old job to stop at its next check, so that the join can succeed.
    SetEndXformFlag(1);
    // This does not replace a code the old job has already latched.
    SetErrorMessage(SM_ERR_CANCELLED);
    int32_t status = CM_THREAD_RUNNING;
    const StatusCode c = ComPthreadEndWithTimeout(&rec, m_joinTimeoutMs, &status);
    if (c || status != CM_THREAD_ENDED) {
        // Nothing can be reset while the thread may still use the slots: say so.
        std::lock_guard<std::mutex> e(m_errorMutex);
        // Written past SetErrorMessage on purpose: the latch already holds 0xA0B0D or an earlier
        // code and would refuse this one.
        m_error = SM_ERR_JOIN_TIMEOUT;
        return SM_ERR_JOIN_TIMEOUT;
    }
    std::lock_guard<std::mutex> l(m_threadMutex);
    m_pThread = nullptr;
    return 0;
}

StatusCode SaveModuleCore::Initialize()
{
    if (!m_pTempFolder && NEW_CMSTR_CLASS_LEN(&m_pTempFolder, 1024)) return SM_ERR_NO_MEMORY;
    if (!m_pKOBFolder && NEW_CMSTR_CLASS_LEN(&m_pKOBFolder, 1024)) return SM_ERR_NO_MEMORY;
    if (StatusCode c = joinOldJob()) return c;
    m_imageXform.Initialize();
    m_largeTiff.Initialize();
    // The settings go with the old job, so SetXformInfo has to be called after Initialize, not
    // before.
    if (m_pXformInfo) DELETE_SM_XFORM_INFO(&m_pXformInfo);
    for (uint32_t s = 0; s < kSlots; ++s) {
        ReleasePatImg(s);
        ReleaseOutFileName(s);
        ReleaseTmpFileName(s);
        ReleaseOptionInfo(s);
    }
    m_rawOutputPath.clear();
    // 1 means idle: startThread refuses to start while the flag is 0.
    SetEndXformFlag(1);
    // joinOldJob may have latched 0xA0B0D to stop the old job; left in place, it would make
    // ReleaseImageInstance refuse the first raw page of the next one.
    ResetErrorMessage();
    ResetTotalImgCount();
    ResetFinishedImgCount();
    return 0;
}

// Frees the slots, settings and engines but keeps folders and counters, so the object can be
// initialized again; the destructor drops the folders afterwards.
StatusCode SaveModuleCore::Terminate()
{
    if (StatusCode c = joinOldJob()) return c;
    for (uint32_t s = 0; s < kSlots; ++s) {
        ReleasePatImg(s);
        ReleaseOutFileName(s);
        ReleaseTmpFileName(s);
        ReleaseOptionInfo(s);
    }
    if (m_pXformInfo) DELETE_SM_XFORM_INFO(&m_pXformInfo);
    m_imageXform.Terminate();
    m_largeTiff.Terminate();
    ResetErrorMessage();
    return 0;
}

StatusCode SaveModuleCore::WaitXformThread(int8_t* finished)
{
    std::lock_guard<std::mutex> l(m_threadMutex);
    if (!m_pThread) {
        *finished = 1;
        return 0;
    }
    int32_t status = CM_THREAD_RUNNING;
    // A wait of 0 only asks for the state. Once the thread is found ended its record is cleared,
    // and later calls take the early return above. On an error finished is left as the caller set
    // it.
    if (ComPthreadEndWithTimeout(&m_pThread, 0, &status)) return SM_ERR_RANGE;
    *finished = status == CM_THREAD_ENDED ? 1 : 0;
    if (status == CM_THREAD_ENDED) m_pThread = nullptr;
    return 0;
}

void SaveModuleCore::SM_XformThreadCleanupHandler(void* engine)
{
    if (!engine) return;
    auto* e = static_cast<SaveModuleCore*>(engine);
    // The record is written by the starter while it holds the thread mutex.
    ComPthreadRecord* rec;
    {
        // A job that ends at once waits here until startThread has stored its record and let go of
        // the mutex.
        std::lock_guard<std::mutex> l(e->m_threadMutex);
        rec = e->m_pThread;
    }
    if (!rec) return;
    // Announced before the record is marked: once it is, the engine may go (at exit) and
    // nothing of it may be touched here.
    {
        std::lock_guard<std::mutex> l(e->m_endingMutex);
        e->m_jobEnding = true;
    }
    e->m_endingCondition.notify_all();
    ComPthreadSetLast(rec);
}

// True means there is something new to look at: no thread, more than savedImages finished, or a
// job that has ended and been joined. False is a time-out or a join that did not happen. With
// savedImages 3, the fourth finished image ends the wait.
bool SaveModuleCore::WaitForProgress(uint32_t savedImages, uint32_t ms)
{
    {
        std::lock_guard<std::mutex> l(m_threadMutex);
        if (!m_pThread) return true;
    }
    {
        std::unique_lock<std::mutex> l(m_endingMutex);
        if (!m_endingCondition.wait_for(l, std::chrono::milliseconds(ms), [&] {
                return m_jobEnding.load() || GetFinishedImgCount() > savedImages;
            }))
            return false;
    }
    if (!m_jobEnding) return true;  // an image finished
    std::lock_guard<std::mutex> l(m_threadMutex);
    // Joined meanwhile by another caller, or a new job started since (its thread is not ending).
    if (!m_pThread) return true;
    if (!m_jobEnding) return false;
    // The thread has only its end record left to mark: joined, it ends the wait at once.
    int32_t status = CM_THREAD_RUNNING;
    // Waiting without limit under m_threadMutex does not block the ending thread: its cleanup
    // handler took and released that mutex before it set m_jobEnding.
    if (ComPthreadEndWithTimeout(&m_pThread, CM_WAIT_FOREVER, &status) || status != CM_THREAD_ENDED) return false;
    m_pThread = nullptr;
    return true;
}

StatusCode SaveModuleCore::startThread(ComPthreadStartRoutine body)
{
    std::lock_guard<std::mutex> l(m_threadMutex);
    // A thread that has ended but was not joined still counts as running; WaitXformThread,
    // WaitForProgress or Initialize clears its record.
    if (m_pThread || GetEndXformFlag() == 0) return SM_ERR_BUSY;
    // Flag, counters and m_jobEnding are reset before the thread exists, so its first look sees a
    // fresh job. The counters restart at 0, so pages must not be counted before the start.
    SetEndXformFlag(0);
    ResetTotalImgCount();
    ResetFinishedImgCount();
    m_jobEnding = false;
    return ComPthreadCreate(&m_pThread, body, this);
}

// ---- job operations ----

StatusCode SaveModuleCore::StartXform()
{
    const uint32_t type = GetXformType();
    const uint32_t out = type & 0xFFFF;
    switch (ModeOf(type)) {
    case JobMode::RawToImage:
    case JobMode::FileToImage:
        // PICT and "PDF through the platform" have no caller and no writer.
        if (out == SM_FORMAT_PICT || out == SM_FORMAT_PICT2 || out == SM_FORMAT_PDF_PLATFORM) return SM_ERR_DESTINATION;
        return startThread(ModeOf(type) == JobMode::RawToImage ? &SaveModuleCore::XformThreadRawToImage
                                                               : &SaveModuleCore::XformThreadFileToImage);
    case JobMode::RawToSinglePDF:
    case JobMode::RawToMultiPDF:
    case JobMode::FileToSinglePDF:
    case JobMode::FileToMultiPDF:
        // Single and multi-page documents share a thread body; only the input decides which of the
        // two runs.
        return startThread((type >> 16) == SM_FORMAT_RAW ? &SaveModuleCore::XformThreadRawToPDF
                                                         : &SaveModuleCore::XformThreadJpegToPDF);
    case JobMode::None: break;
    }
    return SM_ERR_INVALID;
}

StatusCode SaveModuleCore::EndXform()
{
    if (ModeOf(GetXformType()) == JobMode::None) return SM_ERR_INVALID;
    // Only raises the flag and wakes the thread, without waiting for it; the join is left to
    // WaitXformThread, WaitForProgress or the next Initialize.
    SetEndXformFlag(1);
    return 0;
}

StatusCode SaveModuleCore::CreateImageInstance(const ISM_IMAGE_INFO* image)
{
    if (!image) return SM_ERR_INVALID;
    const uint32_t type = GetXformType();
    const JobMode mode = ModeOf(type);
    const bool raw = (type >> 16) == SM_FORMAT_RAW;
    // A missing path keeps length 0 and is refused below, so the create functions can use the
    // output path without a null test.
    uint32_t outLen = 0, inLen = 0;
    if (image->RefOutFilePath()) image->RefOutFilePath()->ComWStrlen(&outLen);
    if (image->RefInFilePath()) image->RefInFilePath()->ComWStrlen(&inLen);
    if (raw) {
        const SM_ImageProperty_Struct* p = image->RefImageProperty();
        // Raw lines carry no geometry of their own, so the size, depth and channels must all be
        // given here. A resolution of 0.5 is refused, 1.0 passes.
        if (!p || !p->width || !p->height || !p->bitsPerSample || !p->samplesPerPixel || p->xResolution < 1.0 ||
            p->yResolution < 1.0 || outLen < 1 || outLen > 1023)
            return SM_ERR_INVALID;
    } else if (inLen < 1 || inLen == 1024 || outLen < 1 || outLen == 1024) {
        return SM_ERR_INVALID;
    }
    switch (mode) {
    case JobMode::RawToImage: return createRawToImage(image);
    case JobMode::RawToSinglePDF:
    case JobMode::RawToMultiPDF: return createRawToPDF(image);
    case JobMode::FileToImage:
    case JobMode::FileToSinglePDF:
    case JobMode::FileToMultiPDF: return createFile(image, mode);
    case JobMode::None: break;
    }
    return SM_ERR_INVALID;
}

StatusCode SaveModuleCore::allocatePageBuffer(PATIMG* page, size_t size)
{
    // At least one byte is asked for, since calloc may return null for a size of 0 and that would
    // look like a lack of memory. The buffer starts zeroed, so lines that were not handed over
    // read as 0.
    page->data = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
    if (page->data) return 0;
    // With every counted page finished there is nothing the job thread could still give back, so
    // waiting would be pointless.
    if (GetTotalImgCount() <= GetFinishedImgCount()) return SM_ERR_NO_MEMORY;
    // Memory comes back as the job thread finishes the pending pages.
    while (GetTotalImgCount() > GetFinishedImgCount()) {
        // A job that has failed may finish no further page; without this test the loop could run
        // forever.
        if (StatusCode c = GetErrorMessage()) return c;
        ComSleep(100);
    }
    page->data = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
    return page->data ? 0 : SM_ERR_PAGE_BUFFER;
}

StatusCode SaveModuleCore::createRawToImage(const ISM_IMAGE_INFO* image)
{
    const uint32_t type = GetXformType();
    if (CMIsPDFFormat(type & 0xFFFF) || (type >> 16) != SM_FORMAT_RAW)
        return SM_ERR_NOT_ALLOWED;
    const uint32_t slot = GetTotalImgCount() % kSlots;
    // XferRawData converts the bands by this copy, so it must describe the page whose bands come
    // next.
    m_rawProperty = *image->RefImageProperty();
    m_rawOutputPath.clear();
    m_imageXform.Initialize();
    if (m_pTempFolder) m_imageXform.SetTempFolderPath(m_pTempFolder);
    ISM_XFORM_INFO* local = nullptr;
    ISM_IMAGE_INFO* streamImage = nullptr;
    // The code is tested inside the try block, so that a failed clone also passes through the
    // clean-up at the end.
    StatusCode c = NEW_SM_XFORM_INFO_CLONE(&local, m_pXformInfo);
    try {
        SVM_CHECK(c);
        const uint32_t out = local->GetXformOutputType();
        // Correction wins over resizing: with both on, the page is gathered in memory and no
        // temporary TIFF is made. rawWriteTarget decides in the same order for the bands, so the
        // two must be changed together.
        const bool correct = local->GetAdjustSkew() == CM_ON || local->GetAdjustDocumentDirection() == CM_ON;
        const bool resize = local->GetResizeImage() != CM_RESIZE_NONE;
        if (correct) {  // route 1: the whole page in memory
            SVM_CHECK(AllocateSaveModuleMemory(slot, 3));
            PATIMG* page = m_patImgs[slot];
            SVM_CHECK(SetPATIMGParam(&m_rawProperty, page));
            SVM_CHECK(allocatePageBuffer(page, size_t(page->height) * size_t(page->bytesPerLine)));
            SVM_CHECK(setSlotName(slot, 1, image->GetOutFilePath()));
        } else {
            QString streamPath;
            if (resize) {  // route 2: a temporary TIFF for the resize step
                streamPath = slotTempName("PV_tmpTF%03u.TIF", slot);
                // Only the clone is turned to TIFF; m_pXformInfo keeps the output format the job
                // was asked for.
                SVM_CHECK(local->SetXformType(SM_FORMAT_RAW, SM_FORMAT_TIFF));
            }
            if (!streamPath.isEmpty()) {
                SVM_CHECK(setSlotName(slot, 2, &streamPath));
                SVM_CHECK(setSlotName(slot, 1, image->GetOutFilePath()));
            } else {  // route 4: straight into the output file (a 4321 JPEG with its Exif block)
                streamPath = *image->GetOutFilePath();
                // Set on this route alone. ReleaseImageInstance deletes this path when a completed
                // page is not counted, and on the other routes the empty string makes that a
                // no-op.
                m_rawOutputPath = streamPath;
            }
            SVM_CHECK(NEW_SM_IMAGE_INFO_PARAM(&streamImage, &m_rawProperty, image->GetInFilePath(), &streamPath));
            // Straight into a large TIFF through the engine's own writer.
            if (m_rawOutputPath == streamPath && out == SM_FORMAT_LARGE_TIFF)
                SVM_CHECK(m_largeTiff.PrepareRawDataXform(local, streamImage));
            else
                SVM_CHECK(m_imageXform.PrepareRawDataXform(local, streamImage));
        }
    } catch (StatusCode code) {
        c = code;
        ReleasePatImg(slot);
    }
    if (local) DELETE_SM_XFORM_INFO(&local);
    if (streamImage) DELETE_SM_IMAGE_INFO(&streamImage);
    return c;
}

StatusCode SaveModuleCore::createRawToPDF(const ISM_IMAGE_INFO* image)
{
    const uint32_t slot = GetTotalImgCount() % kSlots;
    m_rawProperty = *image->RefImageProperty();
    m_imageXform.Initialize();
    if (m_pTempFolder) m_imageXform.SetTempFolderPath(m_pTempFolder);
    ISM_XFORM_INFO* local = nullptr;
    ISM_IMAGE_INFO* streamImage = nullptr;
    StatusCode c = NEW_SM_XFORM_INFO_CLONE(&local, m_pXformInfo);
    try {
        if (c || !local) throw SM_ERR_NO_MEMORY;
        // rawWriteTarget repeats this choice for the bands: a resized page goes to a TIFF stream,
        // otherwise the target is the PDF format itself. A change here needs the same change
        // there.
        if (local->GetResizeImage() != CM_RESIZE_NONE) {
            const QString streamPath = slotTempName("PV_tmpTF%03u.TIF", slot);
            SVM_CHECK(local->SetXformType(SM_FORMAT_RAW, SM_FORMAT_TIFF));
            SVM_CHECK(setSlotName(slot, 2, &streamPath));
            SVM_CHECK(NEW_SM_IMAGE_INFO_PARAM(&streamImage, &m_rawProperty, image->GetInFilePath(), &streamPath));
            SVM_CHECK(m_imageXform.PrepareRawDataXform(local, streamImage));
        } else {
            SVM_CHECK(AllocateSaveModuleMemory(slot, 3));
            PATIMG* page = m_patImgs[slot];
            SVM_CHECK(SetPATIMGParam(&m_rawProperty, page));
            SVM_CHECK(allocatePageBuffer(page, size_t(page->height) * size_t(page->bytesPerLine)));
        }
        SVM_CHECK(setSlotName(slot, 1, image->GetOutFilePath()));
    } catch (StatusCode code) {
        c = code;
        ReleasePatImg(slot);
    }
    if (local) DELETE_SM_XFORM_INFO(&local);
    if (streamImage) DELETE_SM_IMAGE_INFO(&streamImage);
    return c;
}

StatusCode SaveModuleCore::createFile(const ISM_IMAGE_INFO* image, JobMode mode)
{
    const uint32_t out = GetXformType() & 0xFFFF;
    if (mode == JobMode::FileToImage && CMIsPDFFormat(out)) return SM_ERR_NOT_ALLOWED;
    const uint32_t slot = GetTotalImgCount() % kSlots;
    try {
        SVM_CHECK(setSlotName(slot, 2, image->GetInFilePath()));
        // The page record of a file carries its properties only; no pixel buffer is allocated
        // here.
        if (mode != JobMode::FileToImage) {
            SVM_CHECK(AllocateSaveModuleMemory(slot, 3));
            SVM_CHECK(SetPATIMGParam(image->RefImageProperty(), m_patImgs[slot]));
        }
        SVM_CHECK(setSlotName(slot, 1, image->GetOutFilePath()));
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

StatusCode SaveModuleCore::ReleaseImageInstance(const ISM_OPTION_INFO* options)
{
    const uint32_t type = GetXformType();
    const JobMode mode = ModeOf(type);
    const uint32_t slot = GetTotalImgCount() % kSlots;
    if (mode == JobMode::None) return SM_ERR_INVALID;
    // Frees a clone left in the slot before storing the new one. Null options, or a clone that
    // comes back empty, give the code passed in as missing, which differs between raw and file
    // pages.
    auto cloneOptions = [&](StatusCode missing) -> StatusCode {
        ReleaseOptionInfo(slot);
        if (!options) return missing;
        if (StatusCode c = NEW_SM_OPTION_INFO_CLONE(&m_options[slot], options)) return c;
        return m_options[slot] ? 0 : missing;
    };
    if (mode == JobMode::RawToImage) {
        // The options come before the stream is finished, because setStreamExifOptions reads them
        // from the slot.
        StatusCode c = cloneOptions(SM_ERR_RAW_OPTION_CLONE);
        if (c) {
            ReleaseOptionInfo(slot);
            return c;
        }
        // A page to be corrected was gathered in memory, so it has no stream to finish.
        const bool correct = m_pXformInfo && (m_pXformInfo->GetAdjustSkew() == CM_ON || m_pXformInfo->GetAdjustDocumentDirection() == CM_ON);
        StatusCode f = 0;
        if (!correct) {
            // A 4321 JPEG streamed into its output gets the block from these options as it completes.
            if (rawWriteTarget() == SM_FORMAT_JPEG_EXIF) f = setStreamExifOptions(slot);
            if (!f)
                f = rawWriteTarget() == SM_FORMAT_LARGE_TIFF ? m_largeTiff.FinishRawDataXform()
                                                             : m_imageXform.FinishRawDataXform();
            // Latched rather than returned, so that the one exit below serves both this failure
            // and a code the job thread latched earlier for another page.
            if (f) SetErrorMessage(f);
        }
        if (StatusCode latched = GetErrorMessage()) {
            // A page that failed leaves no file of its own behind. The streams write beside
            // the target and rename only a complete page, so a failed one never reached the
            // output path: a file already there is not ours and stays. Only a page that was
            // completed straight into its output and then not counted is removed.
            if (f == 0 && !correct) deleteFile(&m_rawOutputPath);
            m_rawOutputPath.clear();
            deleteFile(GetTmpFileName(slot));
            ReleaseOptionInfo(slot);
            return latched;
        }
        m_rawOutputPath.clear();
        IncrementTotalImgCount();
        return 0;
    }
    if (mode == JobMode::RawToSinglePDF || mode == JobMode::RawToMultiPDF) {
        // Only a resized page went through a stream; otherwise the bands are already in the slot's
        // page buffer.
        if (m_pXformInfo && m_pXformInfo->GetResizeImage() != CM_RESIZE_NONE) {
            if (StatusCode f = m_imageXform.FinishRawDataXform()) SetErrorMessage(f);
        }
        if (StatusCode latched = GetErrorMessage()) {
            // The document is written by the job thread, after the release: the output path
            // holds nothing of this page (for a multi-page document it may hold the pages
            // the thread has completed), so only the page's temporary file goes.
            deleteFile(GetTmpFileName(slot));
            return latched;
        }
        // Cloned after the latch test, as finishing this stream needs no options.
        if (StatusCode c = cloneOptions(SM_ERR_RAW_OPTION_CLONE)) {
            ReleaseOptionInfo(slot);
            return c;
        }
        IncrementTotalImgCount();
        return 0;
    }
    if (mode == JobMode::FileToImage && CMIsPDFFormat(type & 0xFFFF))
        return SM_ERR_NOT_ALLOWED;
    if (StatusCode c = cloneOptions(SM_ERR_FILE_OPTION_CLONE)) {
        ReleaseOptionInfo(slot);
        return c;
    }
    IncrementTotalImgCount();
    return 0;
}

uint8_t SaveModuleCore::GetProgressInfo(SM_ProgressInfo_struct* info)
{
    if (!info) {
        SetErrorMessage(SM_ERR_INVALID);
        return 0;
    }
    // The counters are read before the thread is asked for. If it finishes page 5 of 5 and ends in
    // between, this call still shows 4 and not finished; the next one reports the end.
    const uint32_t finished = GetFinishedImgCount(), total = GetTotalImgCount();
    info->uiSavedFileNum = finished;
    info->uiTotalFileNum = total;
    int8_t gone = 0;
    if (StatusCode c = WaitXformThread(&gone)) SetErrorMessage(c);
    info->bFinishSaveProcess = finished == total ? gone : 0;
    if (GetErrorMessage() == 0) return 1;
    // An error is reported as the end only once the thread is gone; until then 1 tells the caller
    // to go on polling.
    if (!gone) {
        info->bFinishSaveProcess = 0;
        return 1;
    }
    info->bFinishSaveProcess = 1;
    return 0;
}

// ---- raw bands ----

// The options a 4321 JPEG streamed into its output takes its Exif block from; a page that cannot
// have them is abandoned.
StatusCode SaveModuleCore::setStreamExifOptions(uint32_t slot)
{
    ISM_OPTION_INFO* options = nullptr;
    // MakeExifInfo writes into the options, so it works on a clone and the slot keeps what the
    // caller passed.
    StatusCode c = NEW_SM_OPTION_INFO_CLONE(&options, m_options[slot]);
    if (!c && !options) c = SM_ERR_NO_MEMORY;
    if (!c) c = MakeExifInfo(m_pXformInfo, options);
    if (!c) c = m_imageXform.SetExifOptions(options);
    if (options) DELETE_SM_OPTION_INFO(&options);
    // The caller skips FinishRawDataXform when this fails, so the stream has to be stopped here.
    if (c) m_imageXform.StopXferRawData();
    return c;
}

uint32_t SaveModuleCore::rawWriteTarget() const
{
    const uint32_t out = m_pXformInfo->GetXformOutputType();
    const bool resize = m_pXformInfo->GetResizeImage() != CM_RESIZE_NONE;
    // PDF is tested first, so for a PDF the correction settings do not count, only resizing. For
    // an image, correction and resizing together give SM_FORMAT_PAGE_IMAGE. The settings must be
    // in place; callers see to that.
    if (CMIsPDFFormat(out)) return resize ? SM_FORMAT_TIFF : out;
    if (m_pXformInfo->GetAdjustSkew() == CM_ON || m_pXformInfo->GetAdjustDocumentDirection() == CM_ON) return SM_FORMAT_PAGE_IMAGE;
    return resize ? SM_FORMAT_TIFF : out;
}

StatusCode SaveModuleCore::XferRawData(uint32_t startLine, uint32_t lineCount, uint64_t bytesPerLine, uint64_t,
                                       uint8_t* data)
{
    if (!m_pXformInfo) return SM_ERR_NO_SETTINGS;
    const uint32_t width = m_rawProperty.width;
    const uint32_t bpp = m_rawProperty.bitsPerSample * m_rawProperty.samplesPerPixel;
    const uint32_t target = rawWriteTarget();
    LinePlan plan;
    if (StatusCode c = PlanLines(bpp, width, target, &plan)) return c;
    // A null pointer passes only together with a line count of 0.
    if (!data && lineCount) return SM_ERR_INVALID;
    const bool convert = plan.grayToRGB || plan.sixteenToEight || plan.blackWhiteToGray;
    uint8_t* band = data;
    uint64_t bandLine = bytesPerLine;
    std::unique_ptr<uint8_t[]> owned;
    // A line length other than the planned one is enough for a copy: if the plan has 300 bytes and
    // the caller sends 304, each line is repacked even when no sample changes.
    if (convert || bytesPerLine != plan.dstBytesPerLine) {
        const uint64_t size = plan.dstBytesPerLine * lineCount;
        owned.reset(new (std::nothrow) uint8_t[size ? size : 1]);
        if (!owned) return SM_ERR_NO_MEMORY;
        band = owned.get();
        bandLine = plan.dstBytesPerLine;
        if (StatusCode c = AlignmentData(data, width, lineCount, bpp, bytesPerLine, band, bandLine, 0, plan.grayToRGB,
                                         plan.sixteenToEight, plan.swapRedBlue, plan.blackWhiteToGray, plan.invert))
            return c;
    } else if (plan.swapRedBlue || plan.invert) {
        // Red-blue swap and inversion keep the line length, so they are done in place: the
        // caller's own band is changed and must be writable.
        if (StatusCode c = AlignmentData(data, width, lineCount, bpp, bytesPerLine, data, bytesPerLine, 1, 0, 0,
                                         plan.swapRedBlue, 0, plan.invert))
            return c;
    }
    if (GathersIntoPageImage(target)) {
        // This is the slot the create call filled, as the total only moves on in
        // ReleaseImageInstance.
        PATIMG* page = m_patImgs[GetTotalImgCount() % kSlots];
        if (!page || !page->data) return SM_ERR_BUSY;
        if (uint64_t(startLine) + lineCount > uint64_t(page->height)) return SM_ERR_RANGE;
        std::memcpy(page->data + plan.dstBytesPerLine * startLine, band, size_t(bandLine * lineCount));
        return 0;
    }
    if (target == SM_FORMAT_LARGE_TIFF) return m_largeTiff.ExecXferRawData(startLine, lineCount, bandLine, bandLine * lineCount, band);
    return m_imageXform.ExecXferRawData(startLine, lineCount, bandLine, bandLine * lineCount, band);
}

StatusCode SaveModuleCore::StopXferRawData()
{
    if (!m_pXformInfo) return 0;
    const uint32_t slot = GetTotalImgCount() % kSlots;
    const bool correct = m_pXformInfo->GetAdjustSkew() == CM_ON || m_pXformInfo->GetAdjustDocumentDirection() == CM_ON;
    // Only a raw image has a stream and a temporary file of the engine; the temporary name
    // of a file image is the caller's own input, which is never deleted.
    const bool raw = m_pXformInfo->GetXformInputType() == SM_FORMAT_RAW;
    if (raw && !correct) {
        const uint32_t target = rawWriteTarget();
        if (!GathersIntoPageImage(target)) {
            if (target == SM_FORMAT_LARGE_TIFF) m_largeTiff.StopXferRawData();
            else m_imageXform.StopXferRawData();
            // The path lives in the slot, so the file has to go before ReleaseTmpFileName below.
            deleteFile(GetTmpFileName(slot));
            m_rawOutputPath.clear();
        }
    }
    // Emptied here, the slot can take the same page number again, since the total was not raised.
    // Options are left alone; ReleaseImageInstance frees a leftover before it stores new ones.
    ReleaseOutFileName(slot);
    ReleaseTmpFileName(slot);
    ReleasePatImg(slot);
    return 0;
}

// ---- Exif texts and OCR frame ----

StatusCode SaveModuleCore::MakeExifInfo(const ISM_XFORM_INFO* settings, ISM_OPTION_INFO* options)
{
    if (!settings || !options) return SM_ERR_BUSY;
    const QString make = QStringLiteral("Ostrel");
    // The make is a fixed text, software and model come from the settings. The first failure
    // returns and leaves the options partly filled.
    if (StatusCode c = options->SetExifMake(&make)) return c;
    if (StatusCode c = options->SetExifSoftware(settings->GetSoftwareName())) return c;
    return options->SetExifModel(settings->GetDeviceName());
}

void SaveModuleCore::SetOCRInfo(uint32_t inputFormat, uint32_t language)
{
    m_ocrInputFormat = inputFormat;
    m_ocrLanguage = language;
}

StatusCode SaveModuleCore::StartOCR()
{
    // Unlike StartXform this asks for no settings, but it shares the thread record and end flag,
    // so it is refused while another job runs.
    return startThread(&SaveModuleCore::XformThreadOCR);
}

StatusCode SaveModuleCore::CreateImageInstanceOCR(const ISM_IMAGE_INFO* image)
{
    if (!image) return SM_ERR_INVALID;
    const uint32_t slot = GetTotalImgCount() % kSlots;
    const SM_ImageProperty_Struct* p = image->RefImageProperty();
    // One or three samples pass; a four-sample image is refused before anything is put into the
    // slot.
    if (!p || (p->samplesPerPixel != 1 && p->samplesPerPixel != 3)) return SM_ERR_NOT_ALLOWED;
    try {
        // Laid out as for a file page: the input path goes in as the temporary name, the record
        // gets the properties, and no pixel buffer is allocated. The page is not counted here.
        SVM_CHECK(setSlotName(slot, 2, image->GetInFilePath()));
        SVM_CHECK(AllocateSaveModuleMemory(slot, 3));
        SVM_CHECK(SetPATIMGParam(p, m_patImgs[slot]));
        SVM_CHECK(setSlotName(slot, 1, image->GetOutFilePath()));
        return 0;
    } catch (StatusCode c) {
        return c;
    }
}

}  // namespace dox
