// Raw bands streamed into image files by the stream's writer thread, or by the caller's for a TIFF.
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "RawStream.h"
#include "EngineFixture.h"

using namespace dox;
namespace io = ostrel::imageio;
using dt::lastError;

namespace {

std::vector<uint8_t> grayPage(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> d(size_t(w) * h);
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i * 7 + i / w);
    return d;
}

class RawStream : public ::testing::Test {
protected:
    // Far longer than any step takes on a loaded machine: a step that ends early is told from one
    // that waited for the time-out.
    void SetUp() override { RawBandStream::SetWaitTimeoutMs(5 * 60 * 1000); }
    void TearDown() override { RawBandStream::SetWaitTimeoutMs(180000); }

    // A 4333 -> out stream of a gray page, prepared on xf.
    void prepare(ImageToImageXform& xf, uint32_t out, uint32_t w, uint32_t h, const std::string& name)
    {
        dt::Xform x(4333, out);
        dt::ImageInfo img({w, h, 8, 1, 300, 300}, QString(), dir.qfile(name));
        ASSERT_EQ(xf.Initialize(), 0u);
        ASSERT_EQ(xf.PrepareRawDataXform(x.p, img.p), 0u);
    }
    dt::TempDir dir;
};

TEST_F(RawStream, BandsInPageOrderMakeTheWholeFile)
{
    struct Band {
        uint32_t start, lines;
        bool empty;
    };
    const std::vector<std::vector<Band>> plans = {
        {{0, 100, false}, {100, 100, false}, {200, 100, false}},
        {{0, 0, true}, {0, 300, false}},  // an empty first band starts the writer thread all the same
        {{0, 1, false}, {1, 298, false}, {299, 1, false}},
    };
    const std::vector<uint8_t> page = grayPage(64, 300);
    for (size_t k = 0; k < plans.size(); ++k) {
        SCOPED_TRACE(k);
        ImageToImageXform xf;
        prepare(xf, 4322, 64, 300, "three.tif");
        // The caller's lines are longer than the rows; only the rows are written.
        std::vector<uint8_t> band(70 * 300, 0xAB);
        for (const Band& b : plans[k]) {
            for (uint32_t i = 0; i < b.lines; ++i) std::memcpy(&band[i * 70], &page[(b.start + i) * 64], 64);
            ASSERT_EQ(xf.ExecXferRawData(b.start, b.lines, 70, b.empty ? 0 : 70 * b.lines, band.data()), 0u);
        }
        ASSERT_EQ(xf.FinishRawDataXform(), 0u);
        auto src = io::ImageSource::open(dir.file("three.tif"));
        ASSERT_TRUE(src);
        io::Image img;
        ASSERT_EQ(src->decode(&img), io::Error::None);
        EXPECT_TRUE(img.data == page);
        std::filesystem::remove(dir.file("three.tif"));
    }
}

// A page released short of lines, or fed out of order, is no file: Finish says so and
// nothing is left, and a file that was there stays as it was.
TEST_F(RawStream, IncompletePagesFailAndLeaveNothing)
{
    const std::vector<uint8_t> page = grayPage(64, 300);
    dt::writeFile(dir.file("old.tif"), {9, 9});
    {
        ImageToImageXform xf;
        prepare(xf, 4322, 64, 300, "old.tif");
        ASSERT_EQ(xf.ExecXferRawData(0, 100, 64, 6400, const_cast<uint8_t*>(page.data())), 0u);
        ASSERT_EQ(xf.ExecXferRawData(100, 100, 64, 6400, const_cast<uint8_t*>(page.data()) + 6400), 0u);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(xf.FinishRawDataXform(), 0xAF207u);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::minutes(2)) << "it waited for the time-out";
    }
    {
        ImageToImageXform xf;
        prepare(xf, 4323, 64, 300, "order.png");
        ASSERT_EQ(xf.ExecXferRawData(0, 100, 64, 6400, const_cast<uint8_t*>(page.data())), 0u);
        EXPECT_EQ(xf.ExecXferRawData(150, 10, 64, 640, const_cast<uint8_t*>(page.data())), 0xACA01u);
        EXPECT_EQ(xf.ExecXferRawData(100, 10, 64, 640, const_cast<uint8_t*>(page.data())), 0xACA01u);  // latched
        EXPECT_EQ(xf.FinishRawDataXform(), 0xACA01u);
    }
    {
        ImageToImageXform xf;
        prepare(xf, 4320, 64, 300, "none.jpg");
        EXPECT_EQ(xf.FinishRawDataXform(), 0xAF207u);  // not one band
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.tif"});
    EXPECT_EQ(dt::readFile(dir.file("old.tif")), (std::vector<uint8_t>{9, 9}));
}

// Stop while the page is half written (a PNG's writer thread waiting for its next band, a TIFF
// between two of the caller's bands): it ends at once, the cancel code is kept and refuses the
// next band.
TEST_F(RawStream, StopEndsThePage)
{
    const std::vector<uint8_t> page = grayPage(64, 300);
    for (const auto& [out, name] : {std::pair{4322u, "stop.tif"}, {4323u, "stop.png"}}) {
        SCOPED_TRACE(name);
        ImageToImageXform xf;
        prepare(xf, out, 64, 300, name);
        ASSERT_EQ(xf.ExecXferRawData(0, 100, 64, 6400, const_cast<uint8_t*>(page.data())), 0u);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(xf.StopXferRawData(), 0u);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::minutes(2)) << "it waited for the time-out";
        EXPECT_EQ(xf.GetErrorMessage(), 0xA0B0Du);
        EXPECT_EQ(xf.ExecXferRawData(100, 100, 64, 6400, const_cast<uint8_t*>(page.data())), 0xA0B0Du);
        EXPECT_EQ(xf.StopXferRawData(), 0xACA04u);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
}

// A TIFF's bands are written by the caller's thread as they come, from its own lines; a PNG's
// and a JPEG's are encoded by the stream's writer thread.
std::mutex g_threadsMutex;
std::vector<std::thread::id> g_encodingThreads;
void noteEncodingThread()
{
    std::lock_guard<std::mutex> l(g_threadsMutex);
    g_encodingThreads.push_back(std::this_thread::get_id());
}

TEST_F(RawStream, TiffBandsAreWrittenByTheCallersThread)
{
    const std::vector<uint8_t> page = grayPage(64, 300);
    RawBandStream::SetBeforeBandHookForTest(&noteEncodingThread);
    for (const auto& [out, name] : {std::pair{4322u, "caller.tif"}, {4323u, "writer.png"}, {4320u, "writer.jpg"}}) {
        SCOPED_TRACE(name);
        {
            std::lock_guard<std::mutex> l(g_threadsMutex);
            g_encodingThreads.clear();
        }
        ImageToImageXform xf;
        prepare(xf, out, 64, 300, name);
        for (uint32_t y = 0; y < 300; y += 100)
            ASSERT_EQ(xf.ExecXferRawData(y, 100, 64, 6400, const_cast<uint8_t*>(page.data()) + size_t(y) * 64), 0u);
        ASSERT_EQ(xf.FinishRawDataXform(), 0u);
        std::lock_guard<std::mutex> l(g_threadsMutex);
        ASSERT_EQ(g_encodingThreads.size(), 3u);
        for (const std::thread::id& id : g_encodingThreads)
            EXPECT_EQ(id == std::this_thread::get_id(), out == 4322u);
    }
    RawBandStream::SetBeforeBandHookForTest(nullptr);
}

// An encoding that fails (here the file-size limit stands in for a full disk) ends the page
// early: the producer's next band gets the code (from the writer thread that ended, or from its
// own write of a TIFF), Finish reports the failure, and no file is left.
TEST_F(RawStream, FailedEncodeReachesProducerAndFinish)
{
    // Noise, so that not even a PNG's compression keeps the page under the limit.
    std::vector<uint8_t> page(1000 * 1000);
    uint32_t seed = 7;
    for (uint8_t& v : page) v = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    for (const auto& [out, name] : {std::pair{4322u, "full.tif"}, {4323u, "full.png"}}) {
        SCOPED_TRACE(name);
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 256 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        ImageToImageXform xf;
        prepare(xf, out, 1000, 1000, name);
        StatusCode c = 0;
        uint32_t y = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (; y < 1000 && c == 0; y += 50)
            c = xf.ExecXferRawData(y, 50, 1000, 50000, page.data() + size_t(y) * 1000);
        const StatusCode finish = xf.FinishRawDataXform();
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(c, 0xAF207u);
        EXPECT_LT(y, 1000u);
        EXPECT_EQ(finish, 0xAF207u);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::minutes(2)) << "it waited for the time-out";
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
}

// A writer thread that does not take the next band in time (a stalled disk): the producer's
// hand-off and Finish end after the wait with 0xAF207, and the thread, once it comes back,
// abandons the file on its own; nothing is freed under it.
std::atomic<bool> g_hold{false};
void holdWriter()
{
    dt::waitUntil([] { return !g_hold; });
}

TEST_F(RawStream, StalledWriterThreadDoesNotHoldTheProducer)
{
    RawBandStream::SetWaitTimeoutMs(100);
    const std::vector<uint8_t> page = grayPage(64, 300);
    {
        ImageToImageXform xf;
        prepare(xf, 4323, 64, 300, "stall.png");
        g_hold = true;
        RawBandStream::SetBeforeBandHookForTest(&holdWriter);
        ASSERT_EQ(xf.ExecXferRawData(0, 100, 64, 6400, const_cast<uint8_t*>(page.data())), 0u);
        // The next band waits in the stream while the first is encoded; the one after it waits
        // for the stalled writer, and only as long as the limit.
        ASSERT_EQ(xf.ExecXferRawData(100, 100, 64, 6400, const_cast<uint8_t*>(page.data()) + 6400), 0u);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(xf.ExecXferRawData(200, 100, 64, 6400, const_cast<uint8_t*>(page.data()) + 12800), 0xAF207u);
        EXPECT_EQ(xf.FinishRawDataXform(), 0xAF207u);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::minutes(2)) << "the producer was held";
    }  // the engine object is gone while its writer thread still holds the band
    g_hold = false;
    EXPECT_TRUE(dt::waitUntil([&] { return dir.entries().empty(); }));
    RawBandStream::SetBeforeBandHookForTest(nullptr);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST_F(RawStream, PrepareRefusals)
{
    ImageToImageXform xf;
    dt::ImageInfo img({10, 10, 8, 1, 300, 300}, QString(), dir.qfile("x.pdf"));
    for (auto [in, out] : {std::pair{4333, 4325}, {4333, 4326}, {4322, 4322}}) {
        dt::Xform x{uint32_t(in), uint32_t(out)};
        xf.Initialize();
        EXPECT_EQ(xf.PrepareRawDataXform(x.p, img.p), 0xACA03u) << out;
    }
    dt::Xform x(4333, 4322);
    xf.Initialize();
    ASSERT_EQ(xf.PrepareRawDataXform(x.p, img.p), 0u);
    EXPECT_EQ(xf.PrepareRawDataXform(x.p, img.p), 0xACA00u);
}

// Through the save road: a page released short of lines fails its release, is not counted
// and leaves no file.
TEST_F(RawStream, ShortPageThroughTheSaveRoad)
{
    SM_InitializeSaveModule();
    g_SaveModule.SetTimingForTest(SaveModuleCore::kJoinTimeoutMs, 1);
    dt::Str folder(dir.path());
    ASSERT_EQ(SM_SetTempFolderPath(folder.p), 1);
    dt::Xform x(4333, 4323);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    dt::ImageInfo img({64, 300, 8, 1, 300, 300}, QString(), dir.qfile("short.png"));
    ASSERT_EQ(SM_CreateImageInstance(img.p), 1);
    std::vector<uint8_t> page = grayPage(64, 300);
    ASSERT_EQ(SM_XferRawData(0, 299, 64, 64 * 299, page.data()), 1);
    dt::Options opt;
    EXPECT_EQ(SM_ReleaseImageInstance(opt.p), 0);
    EXPECT_EQ(lastError(), 0xAF207u);
    SM_ProgressInfo_struct info{};
    EXPECT_EQ(dt::waitForJob(&info), 0);
    EXPECT_EQ(info.uiSavedFileNum, 0u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    SM_InitializeSaveModule();
    g_SaveModule.SetTimingForTest(SaveModuleCore::kJoinTimeoutMs, 50);
}

}  // namespace
