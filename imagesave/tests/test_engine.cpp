// The flat interface over the engine: latch, slots, counters, progress, joins and whole jobs.
#include <atomic>
#include <functional>
#include <thread>

#include "EngineFixture.h"

using namespace dox;
using dt::lastError;

namespace {

// The gate starts open and the fixture opens it again before and after each test, so gateHook
// holds a thread only where a test has closed it.
std::atomic<bool> g_gateOpen{true};
// This counts arrivals at the hook and is not lowered when a thread moves on. A value above 0
// therefore means that the job thread has reached an image, and a test that waits on it must first
// set it to 0.
std::atomic<int> g_parked{0};
// Goes into m_pBeforeImageHook and runs on the job thread before each image. The count is raised
// before the wait starts, so a test that sees g_parked above 0 knows the thread is at the hook
// and, with the gate closed, has not yet worked on the image.
void gateHook(uint32_t)
{
    ++g_parked;
    dt::waitUntil([] { return g_gateOpen.load(); });
}

// The tests share the one global g_SaveModule, so the hook, the timing and the latched code would
// pass from one test to the next unless they were put back here. The hook for the end check is not
// among them: a test that sets it must clear it itself.
class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The gate opens before the engine is initialised, because initialising joins a job thread
        // that is still running, and a thread held at the gate could not finish in time.
        g_gateOpen = true;
        g_SaveModule.m_pBeforeImageHook = nullptr;
        g_SaveModule.SetTimingForTest(SaveModuleCore::kJoinTimeoutMs, 1);
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        dt::Str temp(dir.path());
        ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
    }
    void TearDown() override
    {
        // The order matters as in SetUp: a test that stopped at a failed ASSERT may leave a thread
        // at the gate, and it must be let go before the join below. The folder member is destroyed
        // only after this method, so the thread has its files until then.
        g_gateOpen = true;
        g_SaveModule.m_pBeforeImageHook = nullptr;
        SM_InitializeSaveModule();
        g_SaveModule.SetTimingForTest(SaveModuleCore::kJoinTimeoutMs, 50);
    }
    // Opens, feeds and releases one raw page.
    uint8_t rawPage(const std::string& out, uint32_t w, uint32_t h, uint32_t bits, uint32_t samples,
                    uint32_t lines = 0, double dpi = 300)
    {
        const SM_ImageProperty_Struct prop{w, h, bits, samples, dpi, dpi};
        // The empty input path goes with pages that arrive through SM_XferRawData; images read
        // from a file give both paths.
        dt::ImageInfo info(prop, "", QString::fromStdString(out));
        // A refusal returns at once, here and after a failed transfer, so lastError() still holds
        // the code of the step that failed and the caller can check it.
        if (!SM_CreateImageInstance(info.p)) return 0;
        // The line is rounded up to whole bytes and gets 4 bytes of padding, so the engine must
        // step by the given line length and not by the width. For 100 pixels of 3 samples at 8
        // bits this is (2400 + 7) / 8 + 4 = 304 bytes.
        const size_t bpl = (size_t(w) * bits * samples + 7) / 8 + 4;  // padded lines
        std::vector<uint8_t> page = dt::rawPage(w, h, bits * samples, bpl);
        // Zero lines means the whole page. A smaller number releases the page short of lines,
        // which the failure tests need; it must not exceed h, as the page buffer is made for h
        // lines.
        const uint32_t total = lines ? lines : h;
        // The lines go over in bands of at most 64: a page of 100 lines is sent as 64 and 36, and
        // 50 lines go as one band.
        for (uint32_t y = 0; y < total; y += 64) {
            const uint32_t n = std::min(64u, total - y);
            if (!SM_XferRawData(y, n, bpl, n * bpl, page.data() + y * bpl)) return 0;
        }
        dt::Options opt;
        return SM_ReleaseImageInstance(opt.p);
    }
    dt::TempDir dir;
};

}  // namespace

// Walks the latch through its states: a first code is kept against later failures and against
// cancel, a cancel on a clean engine leaves its own code, and only initialising lifts either.
TEST_F(Engine, FirstCodeIsLatchedAndRefusesUntilInitialised)
{
    // Without settings the job functions belong to no job family.
    EXPECT_EQ(SM_StartXform(), 0);
    EXPECT_EQ(lastError(), 0xACA02u);
    // Create, release and end are each tried on a freshly initialised engine. Without that, the
    // code latched by the call before would explain the refusal, and the missing settings would
    // not be tested.
    for (int step = 0; step < 3; ++step) {
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        dt::ImageInfo info({10, 10, 8, 1, 300, 300}, dir.qfile("in"), dir.qfile("out"));
        dt::Options opt;
        const uint8_t r = step == 0 ? SM_CreateImageInstance(info.p) : step == 1 ? SM_ReleaseImageInstance(opt.p) : SM_EndXform();
        EXPECT_EQ(r, 0);
        EXPECT_EQ(lastError(), 0xACA02u);
    }
    ASSERT_EQ(SM_InitializeSaveModule(), 1);
    dt::ImageInfo info({10, 10, 8, 1, 300, 300}, dir.qfile("in"), dir.qfile("out"));
    uint8_t flag = 0;
    // A size of 0 gives a code that differs from the 0xACA02 above and from the cancel code below,
    // so the next checks can tell which of them the latch holds.
    EXPECT_EQ(SM_GetRawDataImageInfo(info.p, 0, &flag), 0);
    EXPECT_EQ(lastError(), 0xACA03u);

    // A later failure does not replace the first code; cancel after a failure keeps it.
    EXPECT_EQ(SM_SetCancelFlag(), 1);
    EXPECT_EQ(lastError(), 0xACA03u);
    ASSERT_EQ(SM_InitializeSaveModule(), 1);
    EXPECT_EQ(lastError(), 0u);
    // The same cancel that changed nothing a moment ago now leaves its own code, because the latch
    // was empty.
    EXPECT_EQ(SM_SetCancelFlag(), 1);
    EXPECT_EQ(lastError(), 0xA0B0Du);
    dt::Xform x(4322, 4322);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);  // setters are accepted while latched
    EXPECT_EQ(SM_StartXform(), 0);
    EXPECT_EQ(SM_CreateImageInstance(info.p), 0);
    EXPECT_EQ(lastError(), 0xA0B0Du);
    EXPECT_EQ(g_SaveModule.GetTmpFileName(0), nullptr);  // refused: nothing changed
    // Asking for the code with a null pointer fails too, yet it does not put a new code in place
    // of the cancel.
    EXPECT_EQ(SM_GetErrorMessage(nullptr), 0);
    EXPECT_EQ(lastError(), 0xA0B0Du);
    // The same settings and the same image pass after initialising, which shows that the latch
    // caused the refusals above and not the arguments.
    ASSERT_EQ(SM_InitializeSaveModule(), 1);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    EXPECT_EQ(SM_CreateImageInstance(info.p), 1);
}

TEST_F(Engine, FoldersAndImageValidation)
{
    // 1008 characters are accepted, 1009 are not; the kept folder ends in '/'.
    std::string folder = dir.path();
    // Each round adds one slash and a name of at most 200 characters, as file systems commonly
    // limit a single name to 255. From 900 characters, 1008 - 900 - 1 = 107 letters and the slash
    // land exactly on 1008. Every level is created in turn because create_directory makes only the
    // last part of a path.
    while (folder.size() < 1008) {
        folder += "/" + std::string(std::min<size_t>(200, 1008 - folder.size() - 1), 'f');
        std::filesystem::create_directory(folder);
    }
    ASSERT_EQ(folder.size(), 1008u);
    // The longer folder is never created, yet it must fail with the code for length and not with
    // the one for a missing folder, so the length has to be checked first.
    dt::Str ok(folder), tooLong(folder + "g");
    EXPECT_EQ(SM_SetTempFolderPath(ok.p), 1);
    EXPECT_EQ(g_SaveModule.GetTempFolderPath()->toStdString(), folder + "/");
    EXPECT_EQ(SM_SetTempFolderPath(tooLong.p), 0);
    EXPECT_EQ(lastError(), 0xA7900u);
    ASSERT_EQ(SM_InitializeSaveModule(), 1);
    dt::Str missing(dir.file("nope"));
    EXPECT_EQ(SM_SetTempFolderPath(missing.p), 0);
    EXPECT_EQ(lastError(), 0xAF400u);
    ASSERT_EQ(SM_InitializeSaveModule(), 1);
    EXPECT_EQ(SM_SetKOBDictionaryFolderPath(nullptr), 0);
    EXPECT_EQ(lastError(), 0xACA02u);

    // Raw images: at least 1 dpi, and an output path of 1 to 1023 characters.
    struct Case {
        double dpi;
        size_t pathLength;
        uint8_t result;
    };
    // The values sit on both sides of each limit: 0.99 and 1.0 dpi, 1023 and 1024 characters, and
    // the empty path. Only the first of the two resolutions varies; the second stays at 300.
    const Case cases[] = {{0.99, 20, 0}, {1.0, 20, 1}, {300, 1024, 0}, {300, 1023, 1}, {300, 0, 0}};
    dt::Xform x(4333, 4322);
    x.p->SetAdjustSkew(4080);  // the page stays in memory: no file is made for the test
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, path " << c.pathLength);
        // Initialising in each round lifts the code of a refused case and also drops the image
        // that an accepted case leaves open, since nothing releases it here.
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        ASSERT_EQ(SM_SetXformInformation(x.p), 1);
        dt::ImageInfo info({8, 8, 8, 1, c.dpi, 300}, "", QString(int(c.pathLength), 'p'));
        EXPECT_EQ(SM_CreateImageInstance(info.p), c.result);
        if (!c.result) {
            EXPECT_EQ(lastError(), 0xACA02u);
        }
    }
}

TEST_F(Engine, StartRefusesOutputsWithoutWriterAndSecondJobs)
{
    struct Case {
        uint32_t in, out;
        uint32_t code;
    };
    // Two codes are told apart: the first two pairs are refused with 0xACA02, the other three with
    // 0xAF207. The settings themselves are accepted in every case; the refusal comes at the start
    // of the job.
    const Case cases[] = {{4333, 4329, 0xACA02}, {4322, 4331, 0xACA02}, {4333, 4324, 0xAF207},
                          {4322, 4327, 0xAF207}, {4322, 4328, 0xAF207}};
    for (const Case& c : cases) {
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        dt::Xform x(c.in, c.out);
        ASSERT_EQ(SM_SetXformInformation(x.p), 1);
        EXPECT_EQ(SM_StartXform(), 0);
        EXPECT_EQ(lastError(), c.code) << c.out;
    }
    ASSERT_EQ(SM_InitializeSaveModule(), 1);
    dt::Xform x(4322, 4322);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    // The end is only requested here. The thread still counts as the current job until a progress
    // query or an initialise has reaped it.
    ASSERT_EQ(SM_EndXform(), 1);
    EXPECT_EQ(SM_StartXform(), 0);  // the first thread has not been reaped yet
    EXPECT_EQ(lastError(), 0xACA04u);
}

TEST_F(Engine, ProgressWithoutJobAndCountersOfAJob)
{
    SM_ProgressInfo_struct info;
    // The pattern makes untouched fields visible: a field the call does not write still reads
    // 0x5A5A5A5A afterwards.
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(SM_GetProgressInfo(&info), 1);
    EXPECT_EQ(info.uiTotalFileNum, 0u);
    EXPECT_EQ(info.uiSavedFileNum, 0u);
    // Having no job counts as finished, so a caller that polls for the end does not wait forever.
    EXPECT_EQ(info.bFinishSaveProcess, 1);
    EXPECT_EQ(info.uiProgress, 0x5A5A5A5Au);  // the scan engine's fields stay untouched
    EXPECT_EQ(SM_GetProgressInfo(nullptr), 0);
    EXPECT_EQ(lastError(), 0xACA02u);
    // The null query above has latched a code, so the engine must be initialised again before the
    // job can start, and the temp folder is set anew.
    ASSERT_EQ(SM_InitializeSaveModule(), 1);
    dt::Str temp(dir.path());
    ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);

    // Three TIFF files to TIFF; the thread is held before each image.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ostrel::imageio::writeImage(dir.file("in" + std::to_string(i) + ".tif"), ostrel::imageio::FileType::Tiff,
                                              [] { ostrel::imageio::Image m; m.allocate(6, 4, 8, 1, false); return m; }(), {}),
                  ostrel::imageio::Error::None);
    // The gate is closed and the count cleared before the hook is installed and the job started;
    // otherwise the first image could slip through and the count of 0 saved images would depend on
    // timing.
    g_gateOpen = false;
    g_parked = 0;
    g_SaveModule.m_pBeforeImageHook = gateHook;
    dt::Xform x(4322, 4322);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    for (int i = 0; i < 3; ++i) {
        dt::ImageInfo img({6, 4, 8, 1, 300, 300}, dir.qfile("in" + std::to_string(i) + ".tif"),
                          dir.qfile("out" + std::to_string(i) + ".tif"));
        ASSERT_EQ(SM_CreateImageInstance(img.p), 1);
        dt::Options opt;
        ASSERT_EQ(SM_ReleaseImageInstance(opt.p), 1);
    }
    // Once the thread is at the hook the numbers are stable: all three images were released, so
    // the total is 3, and none can be saved while the gate is closed.
    ASSERT_TRUE(dt::waitUntil([] { return g_parked > 0; }));
    ASSERT_EQ(SM_GetProgressInfo(&info), 1);
    EXPECT_EQ(info.uiTotalFileNum, 3u);
    EXPECT_EQ(info.uiSavedFileNum, 0u);
    EXPECT_EQ(info.bFinishSaveProcess, 0);
    g_gateOpen = true;
    // The end is asked for only after all images were released. It does not wait for them, so the
    // final numbers are read after waitForJob.
    ASSERT_EQ(SM_EndXform(), 1);
    ASSERT_EQ(dt::waitForJob(&info), 1);
    EXPECT_EQ(info.uiSavedFileNum, 3u);
    EXPECT_EQ(info.bFinishSaveProcess, 1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(dt::exists(dir.file("out" + std::to_string(i) + ".tif")));
    // Reaped: a new job may start.
    ASSERT_EQ(SM_StartXform(), 1);
}

// A wait for the job's progress: at once without a job, the whole time while the job is held,
// woken by a saved image and by the job's end well before its time, after which the progress
// reports each.
TEST_F(Engine, ASavedImageAndTheJobsEndWakeAWaitForThem)
{
    // No saved count can go beyond 0xFFFFFFFF, so only the end of a job can satisfy this wait.
    // Without a job it is satisfied already, even with a time of 0.
    EXPECT_EQ(SM_WaitForProgress(0xFFFFFFFF, 0), 1);
    ASSERT_EQ(ostrel::imageio::writeImage(dir.file("in.tif"), ostrel::imageio::FileType::Tiff,
                                          [] { ostrel::imageio::Image m; m.allocate(6, 4, 8, 1, false); return m; }(), {}),
              ostrel::imageio::Error::None);
    g_gateOpen = false;
    g_parked = 0;
    g_SaveModule.m_pBeforeImageHook = gateHook;
    dt::Xform x(4322, 4322);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    dt::ImageInfo img({6, 4, 8, 1, 300, 300}, dir.qfile("in.tif"), dir.qfile("out.tif"));
    ASSERT_EQ(SM_CreateImageInstance(img.p), 1);
    dt::Options opt;
    ASSERT_EQ(SM_ReleaseImageInstance(opt.p), 1);
    ASSERT_TRUE(dt::waitUntil([] { return g_parked > 0; }));
    // The caller knows of 0 saved images and the held thread cannot save one, so the 20 run out
    // and the answer is 0.
    EXPECT_EQ(SM_WaitForProgress(0, 20), 0);
    SM_ProgressInfo_struct info{};
    ASSERT_EQ(SM_GetProgressInfo(&info), 1);
    EXPECT_EQ(info.uiSavedFileNum, 0u);
    EXPECT_EQ(info.bFinishSaveProcess, 0);

    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(dt::kHangBound);
    // Runs the wait on this thread while another one causes the event a little later, so that the
    // wait has normally begun by then. The answer 1 alone would not show a prompt wake, hence the
    // limit of half the bound. The helper thread is joined before the references it holds go out
    // of scope.
    auto timed = [&](uint32_t saved, const std::function<void()>& meanwhile) {
        std::thread other([&] {
            ComSleep(20);
            meanwhile();
        });
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(SM_WaitForProgress(saved, uint32_t(bound.count())), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, bound / 2) << "the wait took its whole time";
        other.join();
    };
    timed(0, [] { g_gateOpen = true; });  // the image is saved; the job goes on
    ASSERT_EQ(SM_GetProgressInfo(&info), 1);
    EXPECT_EQ(info.uiSavedFileNum, 1u);
    EXPECT_EQ(info.bFinishSaveProcess, 0);
    // One image is saved by now, which must not satisfy this wait; the progress read next has to
    // show the job finished.
    timed(0xFFFFFFFF, [] { SM_EndXform(); });
    ASSERT_EQ(SM_GetProgressInfo(&info), 1);
    EXPECT_EQ(info.bFinishSaveProcess, 1);
    EXPECT_EQ(info.uiSavedFileNum, 1u);
    EXPECT_EQ(SM_WaitForProgress(0xFFFFFFFF, 0), 1);
}

namespace {
// Stays null until the test has its options ready, and the hook does nothing as long as it is
// null.
std::atomic<ISM_OPTION_INFO*> g_lateOptions{nullptr};
// Plays the caller releasing its last image and ending the job in the moment between the
// thread's look at the counts and its look at the end flag.
void releaseAndEndHook()
{
    // The exchange hands the pointer out once, so the release and the end happen a single time
    // however often the thread passes this point.
    if (ISM_OPTION_INFO* o = g_lateOptions.exchange(nullptr)) {
        SM_ReleaseImageInstance(o);
        SM_EndXform();
    }
}
}  // namespace

TEST_F(Engine, ImageReleasedJustBeforeTheEndIsStillSaved)
{
    ASSERT_EQ(ostrel::imageio::writeImage(dir.file("in.tif"), ostrel::imageio::FileType::Tiff,
                                          [] { ostrel::imageio::Image m; m.allocate(6, 4, 8, 1, false); return m; }(), {}),
              ostrel::imageio::Error::None);
    dt::Xform x(4322, 4322);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    dt::ImageInfo img({6, 4, 8, 1, 300, 300}, dir.qfile("in.tif"), dir.qfile("out.tif"));
    ASSERT_EQ(SM_CreateImageInstance(img.p), 1);
    dt::Options opt;
    // The hook is set while the job is already running with one image open and unreleased. A
    // thread that relied on its earlier look at the counts would see the end flag and leave with
    // that image unsaved.
    g_SaveModule.m_pBeforeEndCheckHook = releaseAndEndHook;
    g_lateOptions = opt.p;
    SM_ProgressInfo_struct info;
    const uint8_t ok = dt::waitForJob(&info);
    // The fixture does not reset this hook, so it is cleared before the ASSERT below, which leaves
    // the test when it fails.
    g_SaveModule.m_pBeforeEndCheckHook = nullptr;
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(info.uiTotalFileNum, 1u);
    EXPECT_EQ(info.uiSavedFileNum, 1u);
    EXPECT_EQ(info.bFinishSaveProcess, 1);
    EXPECT_TRUE(dt::exists(dir.file("out.tif")));
}

// Covers both outcomes of the join inside initialise: an idle thread that ends when told to, and a
// thread held in an image that cannot end within the time allowed.
TEST_F(Engine, JoinTimesOutWithoutSuccessAndStopsAnIdleJob)
{
    // An idle job that was never ended: the engine tells it to end, so the join succeeds.
    dt::Xform x(4322, 4322);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    g_SaveModule.SetTimingForTest(SaveModuleCore::kJoinTimeoutMs, 1);
    EXPECT_EQ(SM_InitializeSaveModule(), 1);
    EXPECT_EQ(lastError(), 0u);

    // A thread that stays busy past the (shortened) join time: not reported as success.
    ASSERT_EQ(ostrel::imageio::writeImage(dir.file("in.tif"), ostrel::imageio::FileType::Tiff,
                                          [] { ostrel::imageio::Image m; m.allocate(4, 4, 8, 1, false); return m; }(), {}),
              ostrel::imageio::Error::None);
    g_gateOpen = false;
    g_parked = 0;
    g_SaveModule.m_pBeforeImageHook = gateHook;
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    dt::ImageInfo img({4, 4, 8, 1, 300, 300}, dir.qfile("in.tif"), dir.qfile("out.tif"));
    ASSERT_EQ(SM_CreateImageInstance(img.p), 1);
    dt::Options opt;
    ASSERT_EQ(SM_ReleaseImageInstance(opt.p), 1);
    ASSERT_TRUE(dt::waitUntil([] { return g_parked > 0; }));
    // The thread is known to be at the gate, so a short join time of 100 is certain to run out and
    // keeps the test quick.
    g_SaveModule.SetTimingForTest(100, 1);
    EXPECT_EQ(SM_InitializeSaveModule(), 0);
    EXPECT_EQ(lastError(), 0xACA09u);
    EXPECT_NE(g_SaveModule.GetTmpFileName(0), nullptr);  // nothing was reset under the thread
    // Terminating has to join the same thread and so fails for the same reason.
    EXPECT_EQ(SM_TerminateSaveModule(), 0);
    // The gate opens and the normal join time returns before the next attempt. Now the thread can
    // finish, and the successful initialise also lifts the latched 0xACA09.
    g_gateOpen = true;
    g_SaveModule.SetTimingForTest(SaveModuleCore::kJoinTimeoutMs, 1);
    EXPECT_EQ(SM_InitializeSaveModule(), 1);
    EXPECT_EQ(lastError(), 0u);
}

// There are 1000 slots, numbered 0 to 999, and images take them in turn: image index 999 uses the
// last one and index 1000 comes back to slot 0.
TEST_F(Engine, SlotRingReusesSlotZeroForImage1001)
{
    dt::Xform x(4333, 4322);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    std::filesystem::create_directory(dir.file("out"));
    for (int i = 0; i < 1001; ++i) {
        ASSERT_EQ(rawPage(dir.file("out/p" + std::to_string(i) + ".tif"), 2, 2, 8, 1), 1) << i << " " << std::hex << lastError();
        if (i == 999) {
            // Slot 0 must be released by the thread before image 1001 takes it.
            SM_ProgressInfo_struct info;
            // The wait makes the reuse independent of the thread's speed. With 1000 images saved,
            // the first must be among them, and its entry in slot 0 must be gone.
            EXPECT_TRUE(dt::waitUntil([&] { return SM_GetProgressInfo(&info) && info.uiSavedFileNum >= 1000; }));
            EXPECT_EQ(g_SaveModule.RefOptionInfo(0), nullptr);
        }
    }
    ASSERT_EQ(SM_EndXform(), 1);
    SM_ProgressInfo_struct info;
    ASSERT_EQ(dt::waitForJob(&info), 1);
    EXPECT_EQ(info.uiTotalFileNum, 1001u);
    EXPECT_EQ(info.uiSavedFileNum, 1001u);
    EXPECT_TRUE(dt::exists(dir.file("out/p1000.tif")));
    // An entry still present when its slot comes round again refuses the image.
    SaveModuleCore local;
    // A separate core is used so that slots can be filled directly, without a job thread that
    // would free them.
    ASSERT_EQ(local.AllocateSaveModuleMemory(0, 1), 0u);
    // The same slot a second time is refused as occupied. The two calls after it fail on the
    // second argument 4 and on index 1000, which is one past the last slot, each with a code of
    // its own.
    EXPECT_EQ(local.AllocateSaveModuleMemory(0, 1), 0xACA04u);
    EXPECT_EQ(local.AllocateSaveModuleMemory(0, 4), 0xACA02u);
    EXPECT_EQ(local.AllocateSaveModuleMemory(1000, 1), 0xACA01u);
    EXPECT_EQ(local.RefPatImg(1000), nullptr);
    // The code on record is the one for an index out of range, not the 0xACA04 or 0xACA02 that the
    // earlier calls returned.
    EXPECT_EQ(local.GetErrorMessage(), 0xACA01u);
}

TEST_F(Engine, FailedRawReleaseLeavesNoFile)
{
    for (uint32_t out : {4322u, 4321u, 4320u}) {
        SCOPED_TRACE(out);
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        dt::Str temp(dir.path());
        ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
        dt::Xform x(4333, out);
        ASSERT_EQ(SM_SetXformInformation(x.p), 1);
        ASSERT_EQ(SM_StartXform(), 1);
        // Only half of the lines arrive before the release.
        EXPECT_EQ(rawPage(dir.file("half.out"), 100, 100, 8, 3, 50), 0);
        EXPECT_EQ(lastError(), 0xAF207u);
        EXPECT_FALSE(dt::exists(dir.file("half.out")));
        // Initialising ends the job that is still running before the folder is looked at, so the
        // check covers temporary files as well as the output.
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        // The message part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_EQ(dir.entries().size(), 0u) << dir.entries().front();
    }
}

TEST_F(Engine, FailedRawReleaseKeepsAFileThatWasAlreadyThere)
{
    // A page that fails never reached its output path, so whatever stood there stays.
    struct Case {
        uint32_t out;
        int16_t resize;
    };
    const Case cases[] = {{4322, 4553}, {4330, 4553}, {4321, 4553}, {4322, 4550}, {4325, 4550}};
    for (const Case& c : cases) {
        // Packs both numbers of the case into one for the trace: 4322 and 4553 show as 43224553.
        SCOPED_TRACE(c.out * 10000 + c.resize);
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        dt::Str temp(dir.path());
        ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
        const std::string kept = dir.file("kept.out");
        { std::ofstream(kept) << "the user's earlier file"; }
        dt::Xform x(4333, c.out, c.resize);
        ASSERT_EQ(SM_SetXformInformation(x.p), 1);
        ASSERT_EQ(SM_StartXform(), 1);
        EXPECT_EQ(rawPage(kept, 100, 100, 8, 3, 50), 0);  // released short of lines
        // Only the presence of a code is checked, as the same short page is run through different
        // outputs and resize settings.
        EXPECT_NE(lastError(), 0u);
        const std::vector<uint8_t> bytes = dt::readFile(kept);
        // The content is compared because a file that was replaced or cut short would still exist.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the user's earlier file");
        // The kept file is removed first, so anything the count below still finds was left by the
        // engine.
        std::filesystem::remove(kept);
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        EXPECT_EQ(dir.entries().size(), 0u) << dir.entries().front();
    }
}

TEST_F(Engine, AbandoningAFileImageKeepsTheCallersFile)
{
    ostrel::imageio::Image m;
    m.allocate(4, 4, 8, 1, false);
    ASSERT_EQ(ostrel::imageio::writeImage(dir.file("in.tif"), ostrel::imageio::FileType::Tiff, m, {}), ostrel::imageio::Error::None);
    dt::Xform x(4322, 4323);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    dt::ImageInfo img({4, 4, 8, 1, 300, 300}, dir.qfile("in.tif"), dir.qfile("out.png"));
    ASSERT_EQ(SM_CreateImageInstance(img.p), 1);
    // The image is given up after opening and before release. Its pixels come from the caller's
    // own file, which must not be cleaned up like a temporary one.
    ASSERT_EQ(SM_StopXferRawData(), 1);
    EXPECT_TRUE(dt::exists(dir.file("in.tif")));
    // The slot is free again: the same image opens and is saved.
    ASSERT_EQ(SM_CreateImageInstance(img.p), 1);
    dt::Options opt;
    ASSERT_EQ(SM_ReleaseImageInstance(opt.p), 1);
    ASSERT_EQ(SM_EndXform(), 1);
    SM_ProgressInfo_struct info;
    ASSERT_EQ(dt::waitForJob(&info), 1);
    // The abandoned attempt does not count: only the second opening of the image is reported as
    // saved.
    EXPECT_EQ(info.uiSavedFileNum, 1u);
    EXPECT_TRUE(dt::exists(dir.file("in.tif")));
    EXPECT_TRUE(dt::exists(dir.file("out.png")));
}

TEST_F(Engine, JobThreadOutOfMemoryFailsTheJobOnly)
{
    ostrel::imageio::Image m;
    m.allocate(4, 4, 8, 1, false);
    ASSERT_EQ(ostrel::imageio::writeImage(dir.file("in.tif"), ostrel::imageio::FileType::Tiff, m, {}), ostrel::imageio::Error::None);
    // The exception is thrown on the job thread. It must be caught there and turned into a code,
    // since an exception that leaves a thread's function ends the whole process.
    g_SaveModule.m_pBeforeImageHook = [](uint32_t) { throw std::bad_alloc(); };
    dt::Xform x(4322, 4322);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    dt::ImageInfo img({4, 4, 8, 1, 300, 300}, dir.qfile("in.tif"), dir.qfile("out.tif"));
    ASSERT_EQ(SM_CreateImageInstance(img.p), 1);
    dt::Options opt;
    ASSERT_EQ(SM_ReleaseImageInstance(opt.p), 1);
    // The job thread may have failed on the page already, and a failed job refuses its end, so
    // the end's answer tells nothing here; the job's own end does.
    SM_EndXform();
    SM_ProgressInfo_struct info;
    EXPECT_EQ(dt::waitForJob(&info), 0);
    g_SaveModule.m_pBeforeImageHook = nullptr;
    // A failed job still reports itself finished, so a caller that polls for the end gets out of
    // its loop and learns of the failure from the code.
    EXPECT_EQ(info.bFinishSaveProcess, 1);
    EXPECT_EQ(info.uiSavedFileNum, 0u);
    EXPECT_EQ(lastError(), 0xA9800u);
}

TEST_F(Engine, PngFileJobWithNothingToDoIsConverted)
{
    // A PNG input with nothing else to do still gets its final conversion.
    ostrel::imageio::Image m;
    m.allocate(4, 4, 8, 3, false);
    ASSERT_EQ(ostrel::imageio::writeImage(dir.file("in.png"), ostrel::imageio::FileType::Png, m, {}), ostrel::imageio::Error::None);
    // No resize or other setting is given, so writing the PNG's pixels as TIFF is the only work in
    // this job.
    dt::Xform x(4323, 4322);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    dt::ImageInfo img({4, 4, 8, 3, 300, 300}, dir.qfile("in.png"), dir.qfile("out.tif"));
    ASSERT_EQ(SM_CreateImageInstance(img.p), 1);
    dt::Options opt;
    ASSERT_EQ(SM_ReleaseImageInstance(opt.p), 1);
    ASSERT_EQ(SM_EndXform(), 1);
    SM_ProgressInfo_struct info;
    EXPECT_EQ(dt::waitForJob(&info), 1);
    EXPECT_EQ(info.bFinishSaveProcess, 1);
    EXPECT_EQ(info.uiSavedFileNum, 1u);
    EXPECT_EQ(lastError(), 0u);
    EXPECT_TRUE(dt::exists(dir.file("out.tif")));
}

TEST_F(Engine, DamagedInputFailsTheJobAndLeavesNoOutput)
{
    ostrel::imageio::Image m;
    m.allocate(300, 200, 8, 3, false);
    // The product is cut to 8 bits, for example 9 * 31 = 279 becomes 23. The varied pixels give
    // the JPEG a good amount of image data.
    for (size_t i = 0; i < m.data.size(); ++i) m.data[i] = uint8_t(i * 31);
    ASSERT_EQ(ostrel::imageio::writeImage(dir.file("a.jpg"), ostrel::imageio::FileType::Jpeg, m, {}), ostrel::imageio::Error::None);
    auto bytes = dt::readFile(dir.file("a.jpg"));
    // Half of the file is cut away at the end. Its beginning stays, so the damage lies in missing
    // data and not in a file that is absent or empty.
    bytes.resize(bytes.size() / 2);
    dt::writeFile(dir.file("half.jpg"), bytes);
    // The same damaged input goes through four outputs. The output name is the same each time, so
    // the number in the settings selects the format and not the extension.
    for (uint32_t out : {4320u, 4321u, 4322u, 4323u}) {
        SCOPED_TRACE(out);
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        dt::Str temp(dir.path());
        ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
        dt::Xform x(4320, out);
        ASSERT_EQ(SM_SetXformInformation(x.p), 1);
        ASSERT_EQ(SM_StartXform(), 1);
        dt::ImageInfo img({300, 200, 8, 3, 300, 300}, dir.qfile("half.jpg"), dir.qfile("out.file"));
        // Opening the image is expected to succeed in spite of the damage; the failure belongs to
        // the job and shows in the result of waitForJob.
        ASSERT_EQ(SM_CreateImageInstance(img.p), 1);
        dt::Options opt;
        ASSERT_EQ(SM_ReleaseImageInstance(opt.p), 1);
        SM_EndXform();  // refused where the job has failed on the page already
        SM_ProgressInfo_struct info;
        EXPECT_EQ(dt::waitForJob(&info), 0);
        EXPECT_NE(lastError(), 0u);
        EXPECT_EQ(info.uiSavedFileNum, 0u);
        EXPECT_FALSE(dt::exists(dir.file("out.file")));
        EXPECT_TRUE(dt::exists(dir.file("half.jpg")));  // the caller's file stays
    }
}
