// The stitch merge through the real scan and save engines: pieces composed on the crop of the
// output page, read back with the image layer; the job of the progress dialog and its end.
#include "base/AppCodes.h"
#include "stitch/CStitchController.h"
#include "stitch/SMergeItem.h"
#include "stitch/StitchSource.h"

#include "tests/support/AppTestEnv.h"
#include "tests/support/FakeSettings.h"

#include <ostrel/imageio/imageio.h>

#include <QFileInfo>

#include <atomic>
#include <thread>

using namespace apptest;
namespace io = ostrel::imageio;

namespace {

constexpr int kId = AppInstance::Launch;
constexpr uint32_t kRed = 0xFFE02020;
constexpr uint32_t kBlue = 0xFF2040C0;
constexpr uint32_t kGreen = 0xFF20C040;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// A piece of `w` x `h` pixels at `dpi` whose cell is its own size, moved by (dx, dy) units; its
// top-left quarter `corner`, the rest `fill`.
SMergeItem piece(int w, int h, int dpi, int depth, double dx, double dy, int z, uint32_t fill, uint32_t corner)
{
    SMergeItem item;
    item.info = ImageInfo{depth, 32, w, h, dpi, CM_ROTATION_NONE};
    item.stitch.pixels.reset(new uint32_t[size_t(w) * size_t(h)]);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            item.stitch.pixels[size_t(y) * size_t(w) + size_t(x)] = x < w / 2 && y < h / 2 ? corner : fill;
    const double cw = w * 600.0 / dpi, ch = h * 600.0 / dpi;
    item.stitch.source[0] = QPointF(0, 0);
    item.stitch.source[1] = QPointF(cw, 0);
    item.stitch.source[2] = QPointF(0, ch);
    const double a[6] = {1, 0, dx, 0, 1, dy};
    std::copy(std::begin(a), std::end(a), item.stitch.transform);
    item.stitch.z = z;
    return item;
}

struct Decoded {
    io::ImageProperties props;
    io::Image image;
    // The pixel as 0xFFRRGGBB (8-bit samples).
    uint32_t at(uint32_t x, uint32_t y) const
    {
        const uint8_t* row = image.row(y);
        // 16-bit samples are little-endian: their upper byte follows.
        const uint32_t step = image.bitsPerSample == 16 ? 2 : 1, high = step - 1;
        const auto sample = [&](uint32_t i) { return uint32_t(row[i * step + high]); };
        if (image.channels == 1) {
            const uint32_t v = image.bitsPerSample == 1 ? ((row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0) : sample(x);
            return 0xFF000000u | (v << 16) | (v << 8) | v;
        }
        return 0xFF000000u | (sample(3 * x) << 16) | (sample(3 * x + 1) << 8) | sample(3 * x + 2);
    }
};

Decoded decode(const QString& path)
{
    Decoded d;
    io::Error error = io::Error::None;
    auto source = io::ImageSource::open(QFile::encodeName(path).toStdString(), &error);
    EXPECT_TRUE(source) << path.toStdString();
    if (!source)
        return d;
    d.props = source->properties();
    EXPECT_EQ(source->decode(&d.image), io::Error::None);
    return d;
}

// A grey 8-bit TIFF at 300 dpi: white with a black mark of `mark` pixels at its top-left corner.
QString markedPiece(const QString& path, uint32_t w, uint32_t h, uint32_t mark)
{
    io::Image img;
    EXPECT_EQ(img.allocate(w, h, 8, 1, false), io::Error::None);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = img.row(y);
        for (uint32_t x = 0; x < w; ++x)
            row[x] = x < mark && y < mark ? 0 : 255;
    }
    io::WriteOptions options;
    options.xDpi = options.yDpi = 300;
    EXPECT_EQ(io::writeImage(QFile::encodeName(path).toStdString(), io::FileType::Tiff, img, options), io::Error::None);
    return path;
}

// The stitch window as the merge sees it.
class Source final : public StitchSource {
public:
    QString GetFileName() const override { return output; }
    int GetImageCount() const override { return model ? model->GetImageCount() : count; }
    SMergeItem* GetItem() override { return model ? model->GetItem() : items; }
    QRectF GetCrop() const override { return crop; }

    QString output;
    CStitchController* model = nullptr;
    SMergeItem items[4];
    int count = 0;
    QRectF crop;
};

class StitchMerge : public ::testing::Test {
protected:
    void SetUp() override
    {
        unbindAll();
        FakeSettings& s = FakeSettings::install();
        s.strings[UIID::ResourcesFolder] = QStringLiteral(OSTREL_APP_BUNDLE_DIR "/Contents/Resources");
        // Pieces read back as image files; the merge saves TIFF.
        s.xform = [](ISM_XFORM_INFO* info, uint32_t) {
            info->SetXformType(CM_FORMAT_TIFF, CM_FORMAT_TIFF);
            info->SetResizeImage(CM_RESIZE_NONE);
            info->SetAdjustSkew(CM_OFF);
            info->SetAdjustDocumentDirection(CM_OFF);
            info->SetImageCompression(CM_JPEG_QUALITY_HIGH);
        };
        m_ScanModule.LoadModule();
        m_ScanModule.setError(0);
    }
    void TearDown() override
    {
        // A merge appends its output to the collected pages; the next test starts without it.
        m_ScanModule.clearCollectedPages();
        m_ScanModule.ReleaseModule();
        unbindAll();
    }
    QString path(const char* name) const { return env.dir.filePath(QString::fromLatin1(name)); }
    // A file standing for a piece's scan (the merge deletes it after a merge).
    QString pieceFile(const char* name) const
    {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.write("piece");
        return f.fileName();
    }
    bool merge(SMergeItem* items, int count, const QRectF& crop, const QString& output, uint32_t* failure = nullptr)
    {
        return m_ScanModule.ExecuteImageMerge(nullptr, kId, items, count, crop, output, nullptr, failure);
    }

    AppTestEnv env;
};

}  // namespace

TEST_F(StitchMerge, TheCropAtTheHighestResolutionGivesTheOutputSizeAndThePieceFilesGo)
{
    SMergeItem items[2] = {piece(100, 100, 300, 24, 0, 0, 0, kBlue, kRed), piece(100, 100, 150, 8, 5000, 0, 1, kBlue, kRed)};
    items[0].path = pieceFile("IMG_0001.tif");
    items[1].path = pieceFile("IMG_0002.tif");
    const QStringList before = m_ScanModule.collectedPages();
    ASSERT_TRUE(merge(items, 2, QRectF(0, 0, 5100, 6600), path("IMG_0001.jpg")));
    // The extension follows the output format; the first piece's file is replaced, the other goes.
    const QString output = path("IMG_0001.tif");
    const Decoded d = decode(output);
    EXPECT_EQ(d.props.width, 2550u);
    EXPECT_EQ(d.props.height, 3300u);
    EXPECT_DOUBLE_EQ(d.props.xDpi, 300);
    EXPECT_EQ(d.at(10, 10), kRed);
    EXPECT_EQ(d.at(60, 60), kBlue);
    EXPECT_EQ(d.at(2000, 3000), kWhite);
    EXPECT_FALSE(QFile::exists(items[1].path));
    EXPECT_EQ(m_ScanModule.collectedPages(), before + QStringList{output});
    EXPECT_TRUE(env.presenter->boxes.empty());
}

TEST_F(StitchMerge, WhereTwoPiecesOverlapTheHigherZShowsAndOutsideEveryPieceIsWhite)
{
    const struct {
        int zFirst;
        int zSecond;
        uint32_t overlap;
    } cases[] = {{1, 0, kRed}, {0, 1, kBlue}, {1, 1, kBlue}};   // of equal z the later slot wins
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zFirst * 10 + c.zSecond);
        // 150 x 150 pixels each at 300 dpi (300 units); the second moved by 150 units (75 pixels).
        SMergeItem items[2] = {piece(150, 150, 300, 24, 0, 0, c.zFirst, kRed, kRed),
                               piece(150, 150, 300, 24, 150, 150, c.zSecond, kBlue, kBlue)};
        ASSERT_TRUE(merge(items, 2, QRectF(0, 0, 600, 600), path("out.tif")));
        const Decoded d = decode(path("out.tif"));
        ASSERT_EQ(d.props.width, 300u);
        EXPECT_EQ(d.at(10, 10), kRed);
        EXPECT_EQ(d.at(100, 100), c.overlap);
        EXPECT_EQ(d.at(200, 200), kBlue);
        EXPECT_EQ(d.at(299, 0), kWhite);
        EXPECT_EQ(d.at(0, 299), kWhite);
    }
}

TEST_F(StitchMerge, APieceOfLowerResolutionKeepsItsTrueSizeAndPlace)
{
    // 600 dpi red piece of 300 units; a 300 dpi piece of 300 units beside it with a green quarter.
    SMergeItem items[2] = {piece(300, 300, 600, 24, 0, 0, 0, kRed, kRed),
                           piece(150, 150, 300, 24, 300, 0, 0, kBlue, kGreen)};
    ASSERT_TRUE(merge(items, 2, QRectF(0, 0, 600, 300), path("out.tif")));
    const Decoded d = decode(path("out.tif"));
    ASSERT_EQ(d.props.width, 600u);
    ASSERT_EQ(d.props.height, 300u);
    EXPECT_DOUBLE_EQ(d.props.xDpi, 600);
    EXPECT_EQ(d.at(299, 10), kRed);
    EXPECT_EQ(d.at(300, 0), kGreen);
    EXPECT_EQ(d.at(449, 149), kGreen);
    EXPECT_EQ(d.at(450, 10), kBlue);
    EXPECT_EQ(d.at(310, 150), kBlue);
    EXPECT_EQ(d.at(599, 299), kBlue);
}

TEST_F(StitchMerge, TheOutputDepthFollowsTheDeepestPiece)
{
    const struct {
        int first;
        int second;
        uint32_t bits;
        uint32_t channels;
    } cases[] = {{8, 24, 8, 3}, {8, 8, 8, 1}, {1, 1, 1, 1}, {16, 8, 16, 1}, {48, 24, 16, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first * 100 + c.second);
        SMergeItem items[2] = {piece(40, 40, 300, c.first, 0, 0, 0, kWhite, 0xFF000000),
                               piece(40, 40, 300, c.second, 80, 0, 0, kWhite, 0xFF000000)};
        ASSERT_TRUE(merge(items, 2, QRectF(0, 0, 160, 80), path("depth.tif")));
        const Decoded d = decode(path("depth.tif"));
        EXPECT_EQ(d.props.bitsPerSample, c.bits);
        EXPECT_EQ(d.props.colourChannels, c.channels);
        // The black quarter comes through at every depth.
        EXPECT_EQ(d.at(5, 5), 0xFF000000u);
        EXPECT_EQ(d.at(30, 30), kWhite);
    }
}

TEST_F(StitchMerge, APieceSmallerThanItsCellReadsNothingPastItsCanvas)
{
    // A 10 x 10 canvas in a cell of 300 x 300 units (150 pixels at 300 dpi).
    SMergeItem item = piece(10, 10, 300, 24, 0, 0, 0, kRed, kRed);
    item.stitch.source[1] = QPointF(300, 0);
    item.stitch.source[2] = QPointF(0, 300);
    ASSERT_TRUE(merge(&item, 1, QRectF(0, 0, 300, 300), path("small.tif")));
    const Decoded d = decode(path("small.tif"));
    EXPECT_EQ(d.at(9, 9), kRed);
    EXPECT_EQ(d.at(10, 0), kWhite);
    EXPECT_EQ(d.at(0, 10), kWhite);
    EXPECT_EQ(d.at(149, 149), kWhite);
}

TEST_F(StitchMerge, AFailedSaveJobAnswersFalseWithItsCodeShowsNothingAndKeepsThePieces)
{
    SMergeItem items[2] = {piece(40, 40, 300, 24, 0, 0, 0, kRed, kRed), piece(40, 40, 300, 24, 80, 0, 1, kBlue, kBlue)};
    items[0].path = pieceFile("a.tif");
    items[1].path = pieceFile("b.tif");
    const QStringList before = m_ScanModule.collectedPages();
    uint32_t failure = 0;
    EXPECT_FALSE(merge(items, 2, QRectF(0, 0, 160, 80), path("missing/out.tif"), &failure));
    EXPECT_NE(failure, 0u);
    EXPECT_EQ(m_ScanModule.error(), 0u);   // handed over, not left for the next run
    EXPECT_TRUE(QFile::exists(items[0].path));
    EXPECT_TRUE(QFile::exists(items[1].path));
    EXPECT_EQ(m_ScanModule.collectedPages(), before);
    EXPECT_TRUE(env.presenter->boxes.empty());
    // Nothing to merge is a failure too, with a code of its own.
    SMergeItem none[1];
    EXPECT_FALSE(merge(none, 1, QRectF(0, 0, 160, 80), path("none.tif"), &failure));
    EXPECT_EQ(failure, AppStatus::StitchMergeFailed);
}

// The job of the progress dialog over the layout model: two real piece files on the largest
// output, whose cells are whole pixels at 300 dpi.
class StitchJob : public StitchMerge {
protected:
    void SetUp() override
    {
        StitchMerge::SetUp();
        model.CreateImage(10208, 7016);
        first = markedPiece(path("IMG_0001.tif"), 2552, 3508, 40);
        second = markedPiece(path("IMG_0002.tif"), 2552, 3508, 40);
        ASSERT_EQ(model.SetImage(first, 1.0f, kId), 0);
        ASSERT_EQ(model.SetImage(second, 1.0f, kId), 1);
        source.model = &model;
        source.output = model.GetFilePath();
        source.crop = QRectF(0, 0, 10208, 7016);
    }
    CStitchController model;
    Source source;
    QString first;
    QString second;
};

TEST_F(StitchJob, ThePiecesAreReadBackAtFullSizeAndTheSecondLandsTurnedHalf)
{
    ASSERT_EQ(m_ScanModule.ExecuteImageStitch(&source, kId, nullptr), 0u);
    const Decoded d = decode(first);
    ASSERT_EQ(d.props.width, 5104u);
    ASSERT_EQ(d.props.height, 3508u);
    // The first piece's mark at the top-left; the second's, turned half, at the bottom-right.
    EXPECT_EQ(d.at(5, 5), 0xFF000000u);
    EXPECT_EQ(d.at(45, 45), kWhite);
    EXPECT_EQ(d.at(5103 - 5, 3507 - 5), 0xFF000000u);
    EXPECT_EQ(d.at(5103 - 45, 3507), kWhite);
    EXPECT_EQ(d.at(2552 + 5, 3507 - 5), kWhite);
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_TRUE(env.presenter->boxes.empty());
}

TEST_F(StitchJob, AStopWhileReadingBackGivesNoCodeAndKeepsThePieces)
{
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done)
            m_ScanModule.SetCancel();
    });
    const uint32_t r = m_ScanModule.ExecuteImageStitch(&source, kId, nullptr);
    done = true;
    canceller.join();
    EXPECT_EQ(r, AppStatus::QuietStop);
    EXPECT_EQ(m_ScanModule.error(), 0u);
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_TRUE(env.presenter->boxes.empty());
}

TEST_F(StitchJob, TheProgressDialogRunsTheMergeAndAFailureIsShownOnceWithThePiecesKept)
{
    // A save job that cannot write: the code is shown once and the pieces stay for another try.
    source.output = path("missing/IMG_0001.tif");
    EXPECT_EQ(m_ScanModule.EndStitchScan(1, &source, nullptr, kId), 0);
    EXPECT_EQ(env.presenter->codes().size(), 1u);
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(second));

    source.output = model.GetFilePath();
    EXPECT_EQ(m_ScanModule.EndStitchScan(1, &source, nullptr, kId), 1);
    EXPECT_EQ(env.presenter->codes().size(), 1u);
    EXPECT_EQ(decode(first).props.width, 5104u);
    EXPECT_FALSE(QFile::exists(second));
}

TEST_F(StitchJob, CancellingDeletesEveryPieceFile)
{
    EXPECT_EQ(m_ScanModule.EndStitchScan(2, &source, nullptr, kId), 2);
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_EQ(m_ScanModule.EndStitchScan(7, &source, nullptr, kId), 7);
}
