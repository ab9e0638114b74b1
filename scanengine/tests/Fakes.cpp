// The fake device layer and save engine, the scan request and the whole-scan test fixture.
#include "Fakes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <chrono>
#include <thread>

namespace tavtest {

namespace {

// A file the fakes write stands for a page; one that cannot be written fails the test, so that
// a test never goes on as if its page were there (or writes it somewhere it cannot check).
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // A short write counts as a failure too. ADD_FAILURE records it and returns, so the calling
    // fake carries on and still counts the file.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        ADD_FAILURE() << "the fake could not write " << path.toStdString() << ": " << f.errorString().toStdString();
}

// A null string becomes an empty one, so the recorded fields do not tell an unset value from an
// empty value.
QString text(const QString* s) { return s ? *s : QString(); }

}  // namespace

// Carries the same domain that FakeDevice::DriverErrorDomain reports, while layerError uses a
// different one; that is what sets the two kinds apart.
PVICA_ErrorPtr driverError(int64_t code)
{
    auto e = std::make_shared<PVICA_Error>();
    e->domain = kDriverDomain;
    e->code = code;
    e->localizedDescription = QStringLiteral("driver error %1").arg(code);
    return e;
}

PVICA_ErrorPtr layerError(uint32_t code)
{
    auto e = std::make_shared<PVICA_Error>();
    e->domain = QStringLiteral("test.layer");
    e->code = code;
    return e;
}

// ---- device -------------------------------------------------------------------------------

PageStep FakeDevice::photoPage(uint32_t imageType)
{
    // The step keeps its defaults: kind Page, writeFile true and an empty imagePath.
    // GetImageProperty therefore makes up the path and writes the file itself.
    PageStep s;
    s.record.imageProperty = SM_ImageProperty_Struct {100, 140, 8, 3, 300.0, 300.0};
    s.record.imageType = imageType;
    return s;
}

std::optional<QStringList> FakeDevice::GetDSNames(PVICA_ErrorPtr* error)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The error and the list are scripted independently, and *error is left untouched when no
    // error is scripted.
    if (namesError)
        *error = namesError;
    return names;
}

tav::DeviceRef FakeDevice::GetScanDevice(const QString&, const ISM_SCAN_PARAM*, PVICA_ErrorPtr* error)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Opening the device starts a new run: a cancel from an earlier scan must not end the next
    // Block step at once, and page files number from 1 again. Steps still queued are kept.
    m_cancelled = false;
    m_pageNo = 0;
    if (deviceError)
        *error = deviceError;
    // The handle only has to be non-null; the other methods of this fake ignore it.
    return haveDevice ? std::make_shared<int>(1) : nullptr;
}

bool FakeDevice::RequestScan(const tav::DeviceRef&, const ISM_SCAN_PARAM*, const tav::ScanSize& size,
                             const QString& path, PVICA_ErrorPtr* error)
{
    std::lock_guard<std::mutex> lock(mutex);
    ++requestCalls;
    requestedSize = size;
    savePath = path;
    // A refusal without a scripted requestError returns false and leaves *error alone. The call,
    // size and path are recorded either way.
    if (!requestOk && requestError)
        *error = requestError;
    return requestOk;
}

tav::PageRecordPtr FakeDevice::GetImageProperty(const tav::DeviceRef&, const ISM_SCAN_PARAM*, PVICA_ErrorPtr* error)
{
    std::unique_lock<std::mutex> lock(mutex);
    // A used-up script answers null without an error, which is how a scan ends after its last
    // page.
    if (steps.empty())
        return nullptr;
    // Copied and removed before the wait below, because the lock is dropped there and the queue
    // may change meanwhile.
    PageStep step = steps.front();
    steps.pop_front();
    if (step.waitFor) {
        // The condition runs without the lock, so it may lock the mutex itself and SetEvent can
        // get in. Once the bound has passed, the answer is given even if the condition still does
        // not hold.
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + kHangBound;
        while (!step.waitFor() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lock.lock();
    }
    switch (step.kind) {
    case PageStep::Error:
        *error = step.error;
        return nullptr;
    case PageStep::Block:
        // A feeder waiting for a page that only a cancel ends (bounded, so a fault fails the test).
        m_cv.wait_for(lock, kHangBound, [&] { return m_cancelled; });
        if (cancelError)
            *error = cancelError;
        return nullptr;
    case PageStep::Page:
        break;
    }
    // Every Page step counts, even one that brings its own path or writes no file. With a save
    // path of "/t/p", the second page becomes "/t/p2.tiff".
    ++m_pageNo;
    auto record = std::make_shared<tav::PageRecord>(step.record);
    if (record->imagePath.isEmpty() && step.writeFile) {
        record->imagePath = savePath + QString::number(m_pageNo) + QStringLiteral(".tiff");
        if (pageWriter)
            pageWriter(record->imagePath);
        else
            writeFile(record->imagePath, "page");
        deliveredFiles.append(record->imagePath);
    }
    return record;
}

bool FakeDevice::SetEvent(const tav::DeviceRef&, int32_t event, PVICA_ErrorPtr*)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Every event is recorded, but only event 0 cancels. The flag then stays set until
    // GetScanDevice is called again.
    events.push_back(event);
    if (event == 0) {
        m_cancelled = true;
        m_cv.notify_all();
    }
    return true;
}

std::optional<tav::DeviceStatus> FakeDevice::GetStatus(const tav::DeviceRef&, PVICA_ErrorPtr*)
{
    std::lock_guard<std::mutex> lock(mutex);
    return status;
}

// ---- save engine --------------------------------------------------------------------------

uint8_t FakeSave::fail(uint32_t code)
{
    // The first code wins and stays until InitializeSaveModule clears it. The caller must already
    // hold the mutex, which is not recursive; the same goes for refuseIfLatched.
    if (latched == 0)
        latched = code;
    return 0;
}

uint8_t FakeSave::refuseIfLatched(const char* name)
{
    // Returns 1 to go on and 0 to refuse. The name is recorded before the check, so refused calls
    // appear in `calls` as well.
    calls.push_back(name);
    return latched == 0 ? 1 : 0;
}

uint8_t FakeSave::InitializeSaveModule()
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("InitializeSaveModule");
    // Clears any code a test latched beforehand. The recorded jobs, images and calls are kept and
    // add up over several scans.
    latched = 0;
    m_running = m_ended = false;
    m_total = m_saved = 0;
    return 1;
}

uint8_t FakeSave::TerminateSaveModule()
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("TerminateSaveModule");
    return terminateFails ? 0 : 1;
}

uint8_t FakeSave::SetTempFolderPath(const ICMSTR_CLASS* folder)
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("SetTempFolderPath");
    tempFolder = folder ? text(folder->ComGetWString()) : QString();
    return 1;
}

uint8_t FakeSave::SetKOBDictionaryFolderPath(const ICMSTR_CLASS*)
{
    std::lock_guard<std::mutex> lock(mutex);
    return refuseIfLatched("SetKOBDictionaryFolderPath");
}

uint8_t FakeSave::SetXformInformation(const ISM_XFORM_INFO* info)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!refuseIfLatched("SetXformInformation"))
        return 0;
    // Only stored here; StartXform copies it into a job. A null info leaves the previous settings
    // in place.
    if (info) {
        m_pending.input = info->GetXformInputType();
        m_pending.output = info->GetXformOutputType();
        m_pending.rotationByTag = info->GetImageRotationByPDFTag();
        m_pending.software = text(info->GetSoftwareName());
        m_pending.device = text(info->GetDeviceName());
    }
    return 1;
}

uint8_t FakeSave::StartXform()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!refuseIfLatched("StartXform"))
        return 0;
    // A new job may follow only when the previous one was ended and all its images are saved. With
    // 3 images released and 2 saved, this latches 0xACA04, and later calls are refused too.
    if (m_running && !(m_ended && m_saved == m_total))
        return fail(0xACA04);
    jobs.push_back(m_pending);
    m_running = true;
    m_ended = false;
    // Counts within the job, whereas m_total and m_saved run on across jobs until the module is
    // initialized again.
    m_jobImages = 0;
    return 1;
}

uint8_t FakeSave::CreateImageInstance(const ISM_IMAGE_INFO* image)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!refuseIfLatched("CreateImageInstance"))
        return 0;
    m_current = Image {};
    if (image) {
        m_current.in = text(image->GetInFilePath());
        m_current.out = text(image->GetOutFilePath());
    }
    return 1;
}

uint8_t FakeSave::ReleaseImageInstance(const ISM_OPTION_INFO* option)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!refuseIfLatched("ReleaseImageInstance"))
        return 0;
    if (option) {
        m_current.rotation = option->GetRotation();
        m_current.autoProcess = option->GetAutoImageProcess();
        m_current.make = text(option->GetExifMake());
        m_current.model = text(option->GetExifModel());
        m_current.software = text(option->GetExifSoftware());
    }
    // Jobs number from 1 here, so job 1 is jobs[0]; 0 means that no job had been started.
    m_current.job = static_cast<uint32_t>(jobs.size());
    images.push_back(m_current);
    ++m_total;
    ++m_jobImages;
    // The image is already recorded and counted but never written. With failAtImage 2, the second
    // release returns 0 and leaves m_total at 2 and m_saved at 1.
    if (failAtImage == m_total)
        return fail(failCode);
    // Tested first, so holding overrides the other modes. m_saved is not raised for a held image,
    // so the job can never report finished.
    if (holdFromImage && m_total >= holdFromImage) {
        writeFile(m_current.out, "part");
    } else if (progressCallsPerImage) {
        m_slow.push_back(m_current.out);
    } else if (!jobs.empty() && jobs.back().output == 4326) {
        // A multi-page document: one file, named after its first page, when the job ends.
        if (m_jobImages == 1)
            m_deferred.push_back(m_current.out);
        m_deferredCount++;
    } else if (writeOnlyFirstOfJob && m_jobImages > 1) {
        // Unlike the pages of a multi-page document, each of these has a file of its own, so
        // EndXform counts them one by one and m_deferredCount stays 0.
        m_deferred.push_back(m_current.out);
    } else {
        writeFile(m_current.out, "saved");
        ++m_saved;
    }
    return 1;
}

uint8_t FakeSave::XferRawData(uint32_t, uint32_t, uint64_t, uint64_t, uint8_t*)
{
    std::lock_guard<std::mutex> lock(mutex);
    return refuseIfLatched("XferRawData");
}

uint8_t FakeSave::EndXform()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!refuseIfLatched("EndXform"))
        return 0;
    m_ended = true;
    m_readsAfterEnd = 0;
    for (const QString& path : m_deferred) {
        writeFile(path, "saved");
        ++m_saved;
    }
    // Pages without a file of their own count as saved too. Three pages of one document give one
    // file, so the loop adds 1 and this adds 2, which makes m_saved equal m_total. The test for
    // zero keeps the unsigned count from wrapping.
    m_saved += m_deferredCount > 0 ? m_deferredCount - 1 : 0;
    m_deferredCount = 0;
    m_deferred.clear();
    return 1;
}

uint8_t FakeSave::GetProgressInfo(tav::SaveProgress* p)
{
    // The engine must never be inside this call twice at once.
    if (progressInside.fetch_add(1) != 0)
        ++progressOverlaps;
    // Sleeps before taking the mutex, which leaves a wide window in which a second caller shows up
    // as an overlap and does not hold up the other calls.
    std::this_thread::sleep_for(std::chrono::microseconds(4000));
    // Lowers the count on every return path. It is declared before the lock, so it is destroyed
    // after it and the count drops only once the mutex is free.
    struct Leave {
        std::atomic<int>& n;
        ~Leave() { --n; }
    } leave {progressInside};
    std::lock_guard<std::mutex> lock(mutex);
    ++progressCalls;
    if (failAtProgressCall == progressCalls) {
        fail(failCode);
        m_running = false;
    }
    // The calls are counted for the front image only. With progressCallsPerImage 3, the first
    // waiting file is written at the third call and the next at the sixth.
    if (!m_slow.empty() && ++m_slowCalls >= progressCallsPerImage) {
        writeFile(m_slow.front(), "saved");
        m_slow.erase(m_slow.begin());
        ++m_saved;
        m_slowCalls = 0;
    }
    if (progressFails)
        return 0;
    p->totalFiles = m_total;
    p->savedFiles = m_saved;
    if (latched) {
        // Like the real engine: not finished while its job thread runs, then a failure. The
        // thread ends a couple of reads after the job was ended.
        if (!m_running)
            return 0;
        // When a code is latched after EndXform, the first two reads return 1 with finished 0, and
        // the third returns 0.
        if (m_ended && ++m_readsAfterEnd >= 2)
            m_running = false;
        p->finished = 0;
        return 1;
    }
    // With no job started this is 1 at once, as 0 of 0 files are saved. A running job that was not
    // ended is never finished, even with every image saved, since more may come.
    p->finished = ((!m_running || m_ended) && m_saved == m_total) ? 1 : 0;
    return 1;
}

uint8_t FakeSave::WaitForProgress(uint32_t savedFiles, uint32_t ms)
{
    for (uint32_t waited = 0;; ++waited) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // 0xFFFFFFFF switches the file count off, so that only the end of the job ends the
            // wait.
            if (savedFiles != 0xFFFFFFFF && m_saved > savedFiles)
                return 1;
            // A latched code or progressFails rules this answer out, so the wait then runs its
            // full time unless the saved count rises. With ms 0 it looks just once.
            if (!latched && !progressFails && m_slow.empty() && (!m_running || m_ended) && m_saved == m_total)
                return 1;
        }
        if (waited >= ms)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Reading the code does not clear it. giveNoCode only hides it from the caller: the other calls
// are still refused.
uint8_t FakeSave::GetErrorMessage(uint32_t* code)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!code)
        return 0;
    *code = giveNoCode ? 0 : latched;
    return 1;
}

uint8_t FakeSave::SetCancelFlag()
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("SetCancelFlag");
    // A cancel is latched like a failure, though the call itself succeeds. If 0xA1234 was latched
    // before, that code stays.
    fail(0xA0B0D);
    return 1;
}

uint8_t FakeSave::GetRawDataImageInfo(ISM_IMAGE_INFO*, int8_t, uint8_t* flag)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (flag)
        *flag = 7;
    return refuseIfLatched("GetRawDataImageInfo");
}

uint8_t FakeSave::GetRawData(uint8_t*, uint32_t size, uint32_t* bytesRead, int8_t* end)
{
    // The outputs are filled before the latch is checked, so they are set even when the call is
    // refused. A size of 100 reports 50 bytes read.
    std::lock_guard<std::mutex> lock(mutex);
    if (bytesRead)
        *bytesRead = size / 2;
    if (end)
        *end = 1;
    return refuseIfLatched("GetRawData");
}

uint8_t FakeSave::StopGetRawData()
{
    std::lock_guard<std::mutex> lock(mutex);
    return refuseIfLatched("StopGetRawData");
}

uint8_t FakeSave::SetOCRInfo(uint32_t, uint32_t)
{
    std::lock_guard<std::mutex> lock(mutex);
    return refuseIfLatched("SetOCRInfo");
}

uint8_t FakeSave::StartOCR()
{
    std::lock_guard<std::mutex> lock(mutex);
    return refuseIfLatched("StartOCR");
}

uint8_t FakeSave::EndOCR()
{
    std::lock_guard<std::mutex> lock(mutex);
    return refuseIfLatched("EndOCR");
}

uint8_t FakeSave::CreateImageInstanceOCR(const ISM_IMAGE_INFO*)
{
    std::lock_guard<std::mutex> lock(mutex);
    return refuseIfLatched("CreateImageInstanceOCR");
}

uint8_t FakeSave::ReleaseImageInstanceOCR()
{
    std::lock_guard<std::mutex> lock(mutex);
    return refuseIfLatched("ReleaseImageInstanceOCR");
}

// ---- request and fixture ------------------------------------------------------------------

Request::Request()
{
    // The request owns p until its destructor. No output file name is set here; EngineTest::scan
    // fills one in when it is missing.
    NEW_SM_SCAN_PARAM(&p);
    p->SetProductName("ZQ Virtual 100");
    p->SetOutFormat(4321);
    p->SetScanType(4160);
    p->SetResolution(4284);
    p->SetPaperSize(4258);
    p->SetIndex(1);
    p->SetUIMode(4081);
    p->SetLargeSizeScan(4081);
    p->SetPullPushScan(4770);
    const QString software = QStringLiteral("Pictavo2");
    const QString model = QStringLiteral("ZQ-100");
    p->SetSoftwareName(&software);
    p->SetDeviceName(&model);
}

Request::~Request() { DELETE_SM_SCAN_PARAM(&p); }

void EngineTest::SetUp()
{
    ASSERT_TRUE(base.isValid());
    ASSERT_TRUE(out.isValid());
    // The engine gets plain pointers to members of this fixture, so TearDown has to take them out
    // before the fixture goes.
    tav::SetAdapters(&device, &save);
    tav::Timing t;
    t.pollMs = 2;
    t.cancelWaitMs = 300;
    tav::SetTiming(t);
    tav::SetThreadStarter(nullptr);
}

void EngineTest::TearDown()
{
    // Runs even after a test that stopped halfway, so the results are ignored. The scan must end
    // and the module terminate before the adapters go, because a running scan still uses the
    // fakes.
    SCM_EndScan(nullptr, nullptr, nullptr, nullptr);
    SCM_TerminateScanModule();
    tav::SetThreadStarter(nullptr);
    tav::SetAdapters(nullptr, nullptr);
}

void EngineTest::begin()
{
    ASSERT_EQ(SCM_InitializeScanModule(), 1);
    ICMSTR_CLASS* folder = nullptr;
    const QString path = base.path();
    ASSERT_EQ(NEW_CMSTR_CLASS_WSTR_LEN(&folder, &path, 1024), 0u);
    // EXPECT rather than ASSERT, so that the folder string is deleted on failure too.
    EXPECT_EQ(SCM_SetTempFolderPath(folder), 1) << std::hex << error();
    DELETE_CMSTR_CLASS(&folder);
}

SM_ProgressInfo_struct EngineTest::pollUntilFinished(int limitMs)
{
    SM_ProgressInfo_struct info {};
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limitMs) {
        // The return value is ignored: a failed poll is simply repeated until the finished flag is
        // set or the time is up.
        SCM_GetProgressInfo(&info, 0);
        if (info.bFinishSaveProcess == 1)
            return info;
        QThread::msleep(2);
    }
    ADD_FAILURE() << "the scan did not finish within " << limitMs << " ms";
    return info;
}

EndResult EngineTest::endScan()
{
    EndResult r;
    r.ok = SCM_EndScan(&r.next, &r.format, &r.docFlag, &r.reserved);
    // Read straight after the end call, before scan() terminates the module.
    r.error = error();
    return r;
}

EndResult EngineTest::scan(Request& r)
{
    if (!r->GetOutFileName() || r->GetOutFileName()->isEmpty()) {
        const QString name = outName();
        r->SetOutFileName(&name);
    }
    begin();
    // A refused start is recorded, but the run still goes through polling, ending and terminating.
    EXPECT_EQ(SCM_StartScan(r.p), 1) << std::hex << error();
    pollUntilFinished();
    EndResult result = endScan();
    EXPECT_EQ(SCM_TerminateScanModule(), 1);
    return result;
}

uint32_t EngineTest::error()
{
    uint32_t code = 0;
    SCM_GetErrorMessage(&code);
    return code;
}

QStringList EngineTest::workingFolders() const
{
    // Gives bare names, not paths. A base folder that does not exist gives an empty list as well.
    return QDir(base.path()).entryList({QStringLiteral("ZQ_PICTAVO*")}, QDir::Dirs | QDir::Hidden);
}

}  // namespace tavtest
