// Image files read back through the real scan and save engines into reduced 32-bit canvases.
#include "base/AppCodes.h"
#include "bindings/CInterface.h"

#include "tests/support/AppTestEnv.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/TestImages.h"

#include <ostrel/imageio/imageio.h>

#include <QImage>

#include <atomic>
#include <thread>

using namespace apptest;

namespace {

constexpr int kId = AppInstance::Launch;

// Global because recordProgress is a free function whose only argument is the progress struct.
// SetUp empties the list, so a test sees just the values of its own loads.
std::vector<uint32_t> g_progress;
ScanModuleInterface* g_cancelling = nullptr;   // set: the callback cancels once the rows begin

// Stores the value before it looks at the cancel pointer, so the report that sets off a cancel is
// in the list as well. A report of 0 never cancels: that value comes before the rows, and the stop
// is meant to fall between them.
void recordProgress(SM_ProgressInfo_struct info)
{
    g_progress.push_back(info.uiProgress);
    if (g_cancelling && info.uiProgress > 0)
        g_cancelling->SetCancel();
}

// Runs each test on a freshly loaded module over FakeSettings. The settings are installed before
// LoadModule, and TearDown undoes the steps in reverse: the module is released first, then the
// bindings go.
class CanvasReadBack : public ::testing::Test {
protected:
    void SetUp() override
    {
        unbindAll();
        FakeSettings& s = FakeSettings::install();
        s.strings[UIID::ResourcesFolder] = QStringLiteral(OSTREL_APP_BUNDLE_DIR "/Contents/Resources");
        // Read back as an image file of any kind, as the settings ask for an ordinary page.
        s.xform = [](ISM_XFORM_INFO* info, uint32_t mode) {
            // The check sits inside the callback, so each load that asks for a transform is tested
            // for the mode it passes, not just for its result. The same format is given on both
            // sides.
            EXPECT_EQ(mode, 2u);
            info->SetXformType(CM_FORMAT_TIFF, CM_FORMAT_TIFF);
        };
        module.LoadModule();
        g_progress.clear();
        g_cancelling = nullptr;
    }
    void TearDown() override
    {
        // The pointer refers to this fixture's module, so it must be gone before the module is
        // released, also when a test ended early and did not clear it.
        g_cancelling = nullptr;
        module.ReleaseModule();
        unbindAll();
    }
    QString tiff(const char* name, uint32_t w, uint32_t h, uint32_t bits, uint32_t channels, double dpi,
                 const std::function<uint32_t(uint32_t, uint32_t, uint32_t)>& sample)
    {
        return writeTiff(env.dir.filePath(QString::fromLatin1(name)), w, h, bits, channels, dpi, sample);
    }

    // Declared before the module: members are destroyed in reverse order, so the environment
    // outlives the module that works in it.
    AppTestEnv env;
    ScanModuleInterface module;
};

}  // namespace

// The longer side sets the factor: 1000 / 100 = 10. The picture becomes 100 x 50, which leaves
// (100 - 50) / 2 = 25 white rows above and below it, and the resolution drops from 200 to 20.
TEST_F(CanvasReadBack, ModeZeroCentresThePictureInAnNByNCanvas)
{
    // 10 x 10 blocks of one grey each: block (bx, by) has grey 2 * bx + by.
    const QString path = tiff("wide.tif", 1000, 500, 8, 1, 200, [](uint32_t x, uint32_t y, uint32_t) {
        // The largest grey is 2 * 99 + 49 = 247, so no sample overflows eight bits. A block has
        // the size of the factor, so its average is exactly its own grey and needs no rounding.
        return 2 * (x / 10) + y / 10;
    });
    ImageInfo info;
    uint32_t* canvas = module.LoadRawImageData(nullptr, kId, path, info, 0, 100, recordProgress);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(info.width, 100);
    EXPECT_EQ(info.height, 100);
    EXPECT_EQ(info.resolution, 20);   // factor 10
    // The two depths differ on purpose: bitsPerPixel tells what the file holds, dataBitsPerPixel
    // what the canvas holds.
    EXPECT_EQ(info.bitsPerPixel, 8);
    EXPECT_EQ(info.dataBitsPerPixel, 32);
    // The canvas is what a 32-bit ARGB image wraps as it stands.
    const QImage wrapped(reinterpret_cast<const uchar*>(canvas), 100, 100, 400, QImage::Format_ARGB32);
    // All rows are checked because the borders at 25 and 75 lie between rows; a step of 7 is
    // enough across, where the greys simply rise.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; x += 7) {
            // Output pixel (x, y) shows block (x, y - 25). For x = 7 and y = 30 that is 2 * 7 + 5
            // = 19.
            const QRgb expected = y < 25 || y >= 75 ? qRgb(255, 255, 255) : qRgb(2 * x + (y - 25), 2 * x + (y - 25), 2 * x + (y - 25));
            ASSERT_EQ(wrapped.pixel(x, y), expected) << x << "," << y;
        }
    // The canvas belongs to the caller and is an array, hence delete[]. The QImage above only
    // wraps the memory, so it must not be read after this.
    delete[] canvas;
    // At least three reports mean one between the first at 0 and the last at 10000. The values may
    // repeat but must not fall.
    ASSERT_GE(g_progress.size(), 3u);
    EXPECT_EQ(g_progress.front(), 0u);
    EXPECT_EQ(g_progress.back(), 10000u);
    EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end()));
    EXPECT_TRUE(env.presenter->boxes.empty());
}

// Mode 1 takes n as a resolution: 300 / 75 gives the factor 4, and 403 / 4 is cut to 100. Asking
// for 600 does not enlarge, so the size stays. Mode 2 takes n as the factor itself. Mode 3 takes n
// as a limit for the longer side: 403 / 100 is rounded up to 5, which gives 80 x 60 at 300 / 5 =
// 60.
TEST_F(CanvasReadBack, ModeOneReducesToTheAskedResolutionAndModesTwoAndThreeByTheirFactor)
{
    const QString path = tiff("page.tif", 403, 301, 8, 1, 300, [](uint32_t, uint32_t, uint32_t) { return 7; });
    const struct {
        int mode;
        int n;
        int width;
        int height;
        int resolution;
    } cases[] = {{1, 75, 100, 75, 75}, {1, 600, 403, 301, 300}, {2, 3, 134, 100, 100}, {3, 100, 80, 60, 60}};
    for (const auto& c : cases) {
        ImageInfo info;
        uint32_t* canvas = module.LoadRawImageData(nullptr, kId, path, info, c.mode, c.n, nullptr);
        ASSERT_NE(canvas, nullptr) << c.mode << " " << c.n;
        EXPECT_EQ(info.width, c.width) << c.mode << " " << c.n;
        EXPECT_EQ(info.height, c.height) << c.mode << " " << c.n;
        EXPECT_EQ(info.resolution, c.resolution) << c.mode << " " << c.n;
        // The last pixel is reached only if the canvas has the full reported size and its last row
        // is filled. A page of one grey 7 gives 07 in each colour, with an opaque alpha.
        EXPECT_EQ(canvas[size_t(c.width) * size_t(c.height) - 1], 0xFF070707u) << c.mode << " " << c.n;
        delete[] canvas;
    }
}

TEST_F(CanvasReadBack, EveryDepthAveragesItsSamples)
{
    // 2 x 2 blocks, read back by the factor 2: one output pixel each.
    const uint32_t grey8[] = {10, 20, 30, 41};
    const uint32_t grey16[] = {0x1000, 0x2000, 0x3000, 0x41FF};
    // Turns a four-value table into a sample function, row by row and the same for each channel.
    // The lambda keeps only the pointer, so the tables must live as long as the cases do.
    const auto at = [](const uint32_t* v) { return [v](uint32_t x, uint32_t y, uint32_t) { return v[y * 2 + x]; }; };
    // Each pixel is the sum of four samples divided by four and cut, not rounded. One white among
    // four one-bit samples gives 255 / 4 = 63, or 3F; the greys 10 + 20 + 30 + 41 = 101 give 25,
    // or 19 in hex. The colour channels average 25, 50 and 75 and land in the order red, green,
    // blue.
    const struct {
        const char* name;
        uint32_t bits;
        uint32_t channels;
        std::function<uint32_t(uint32_t, uint32_t, uint32_t)> sample;
        uint32_t pixel;
    } cases[] = {
        {"one.tif", 1, 1, [](uint32_t x, uint32_t y, uint32_t) { return x == 1 && y == 0 ? 1u : 0u; }, 0xFF3F3F3F},
        {"eight.tif", 8, 1, at(grey8), 0xFF191919},
        {"sixteen.tif", 16, 1, at(grey16), 0xFF282828},   // (0xA1FF / 4) >> 8
        {"colour.tif", 8, 3, [](uint32_t x, uint32_t y, uint32_t c) { return (c + 1) * 10 * (y * 2 + x + 1); }, 0xFF19324B},
        {"deep.tif", 16, 3, [](uint32_t x, uint32_t y, uint32_t c) { return (c + 1) * 0x1000 * (y * 2 + x + 1); }, 0xFF285078},
    };
    for (const auto& c : cases) {
        const QString path = tiff(c.name, 2, 2, c.bits, c.channels, 150, c.sample);
        ImageInfo info;
        uint32_t* canvas = module.LoadRawImageData(nullptr, kId, path, info, 2, 2, nullptr);
        ASSERT_NE(canvas, nullptr) << c.name;
        // This is the depth of the file over all channels, 48 for the deep case, although the
        // canvas is the same 32 bits each time.
        EXPECT_EQ(info.bitsPerPixel, int(c.bits * c.channels)) << c.name;
        EXPECT_EQ(info.width, 1) << c.name;
        EXPECT_EQ(canvas[0], c.pixel) << c.name << std::hex << " got " << canvas[0];
        delete[] canvas;
    }
    EXPECT_TRUE(env.presenter->boxes.empty());
}

// A stop is not a failure: the load returns null, but the last error stays 0 and no box appears.
// Callers must therefore tell a stop from an error by the code, not by the missing canvas.
TEST_F(CanvasReadBack, AStopBetweenRowsReturnsNoCanvasAndNoCode)
{
    const QString path = tiff("stop.tif", 300, 300, 8, 1, 300, [](uint32_t, uint32_t, uint32_t) { return 1; });
    ImageInfo info;
    g_cancelling = &module;
    // Factor 1 keeps all 300 rows, so plenty of work is left when the first report above 0
    // cancels.
    EXPECT_EQ(module.LoadRawImageData(nullptr, kId, path, info, 2, 1, recordProgress), nullptr);
    g_cancelling = nullptr;
    EXPECT_EQ(module.GetScanModuleLastError(), 0u);
    EXPECT_LT(g_progress.size(), 10u);   // stopped at once

    // The loader's own flag stops it too, and a cancel left from before does not.
    std::atomic<bool> stop{true};
    EXPECT_EQ(module.LoadRawImageData(nullptr, kId, path, info, 2, 1, nullptr, &stop), nullptr);
    EXPECT_EQ(module.GetScanModuleLastError(), 0u);
    module.SetCancel();
    // The flag is cleared here so that only the earlier SetCancel could still stop the next load.
    // That load succeeds, so a cancel counts just for a load already running.
    stop = false;
    uint32_t* canvas = module.LoadRawImageData(nullptr, kId, path, info, 2, 1, nullptr, &stop);
    EXPECT_NE(canvas, nullptr);
    delete[] canvas;
    EXPECT_TRUE(env.presenter->boxes.empty());
}

// The same failing call is made on both kinds of thread. The return value and the recorded code
// agree; only the box depends on the thread.
TEST_F(CanvasReadBack, AFailureIsShownOnTheMainThreadAndOnlyRecordedOnAWorker)
{
    ImageInfo info;
    const QString missing = env.dir.filePath(QStringLiteral("missing.tif"));
    EXPECT_EQ(module.LoadRawImageData(nullptr, kId, missing, info, 0, 100, nullptr), nullptr);
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{AppStatus::ReadBackMissingStitch});
    EXPECT_EQ(module.GetScanModuleLastError(), AppStatus::ReadBackMissingStitch);

    // Starts as a non-null value that is never dereferenced, so the null seen later must have come
    // from the worker's call.
    uint32_t* canvas = reinterpret_cast<uint32_t*>(1);
    std::thread worker([&] { canvas = module.LoadRawImageData(nullptr, kId, missing, info, 0, 100, nullptr); });
    // The join orders the worker's write to canvas before the read below; without it the two
    // threads would race.
    worker.join();
    EXPECT_EQ(canvas, nullptr);
    EXPECT_EQ(env.presenter->codes().size(), 1u);   // nothing more shown
    EXPECT_EQ(module.GetScanModuleLastError(), AppStatus::ReadBackMissingStitch);

    // A file the engine cannot read fails with the engine's code, also on a worker.
    QFile text(env.dir.filePath(QStringLiteral("text.tif")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no image");
    text.close();
    std::thread again([&] { canvas = module.LoadRawImageData(nullptr, kId, text.fileName(), info, 0, 100, nullptr); });
    again.join();
    EXPECT_EQ(canvas, nullptr);
    EXPECT_EQ(env.presenter->codes().size(), 1u);
    // The shift drops the two lower bytes and leaves the module byte: 0x0A0B0D >> 16 is 0x0A. The
    // rest of the code is left open, as it is the engine's own.
    EXPECT_EQ(module.GetScanModuleLastError() >> 16, 0x0Au);   // the save engine's module byte
}

// Uses the real controller instead of FakeSettings, so the transform comes from a selected device.
// The 64 x 48 page is limited to 16, which gives the factor 4 and a 16 x 12 canvas. Red 200 must
// arrive unchanged as C8, so a transform that altered colours would show up here.
TEST(CanvasReadBackSettings, TheControllersTransformOfAnOrdinaryPageReadsTheFileBack)
{
    AppTestEnv env;
    unbindAll();
    m_UIControll.LoadModule();
    ASSERT_TRUE(m_UIControll.Initialize(kId));
    CInterface::InitializeOSInfomation(kId);
    m_UIControll.Update(kId, 0);
    ASSERT_TRUE(CInterface::SetDevice(kId, QStringLiteral("Ostrel ZQ100 series"), 0));
    // The value stored is itself a setting's ID, not a device name, hence the cast.
    m_UIControll.SetValue(kId, UIID::CurrentDevice, static_cast<int32_t>(UIID::DeviceName));
    m_UIControll.Update(kId, 1);
    ScanModuleInterface module;
    module.LoadModule();
    const QString path = writeTiff(env.dir.filePath(QStringLiteral("page.tif")), 64, 48, 8, 3, 300,
                                   [](uint32_t, uint32_t, uint32_t c) { return c == 0 ? 200u : 0u; });
    ImageInfo info;
    uint32_t* canvas = module.LoadRawImageData(nullptr, kId, path, info, 3, 16, nullptr);
    ASSERT_NE(canvas, nullptr) << std::hex << module.GetScanModuleLastError();
    EXPECT_EQ(info.width, 16);
    EXPECT_EQ(info.height, 12);
    EXPECT_EQ(canvas[0], 0xFFC80000u);
    delete[] canvas;
    // Released while the controller that it read its settings from is still up.
    module.ReleaseModule();
    m_UIControll.Terminate(kId);
    unbindAll();
}
