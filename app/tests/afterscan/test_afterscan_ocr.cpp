// Text recognition of saved pages into text files through the real scan and save engines: pages
// mapped onto outputs, one job each, free output names, and the pages that always stay.
#include "base/AppCodes.h"
#include "base/TemporaryFolder.h"

#include "tests/support/AppTestEnv.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/TestImages.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringDecoder>

using namespace apptest;

namespace {

// Runs text recognition through a real ScanModuleInterface and reads back the text files it
// leaves. The fixture writes each page as a one-word TIFF, the tests hand pages over with
// SetScanedImage and then call ExecuteOCR with the wanted output paths. SCM_StartOCRL points at a
// counting wrapper, so g_jobs tells how many jobs a call started. A finished call leaves the
// outputs in the module's list, so the tests keep their own copy of the pages to check that those
// files remain.
constexpr int kId = AppInstance::Launch;
constexpr uint32_t kEnglish = 4423;

int g_jobs = 0;
// Counts the call and forwards it, so the job still runs and its result reaches the module
// unchanged.
uint8_t countingStartOCR()
{
    ++g_jobs;
    return SCM_StartOCR();
}

// A file that cannot be opened gives a null string, so the caller's comparison fails. Bytes that
// are not UTF-8 fail the test here, but the text is still returned.
QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder converts on assignment to the QString, so hasError is meaningful only after this
    // line.
    const QString text = utf8(f.readAll());
    EXPECT_FALSE(utf8.hasError()) << path.toStdString();
    return text;
}

class AfterScanOCR : public ::testing::Test {
protected:
    void SetUp() override
    {
        unbindAll();
        FakeSettings& s = FakeSettings::install();
        s.strings[UIID::ResourcesFolder] = QStringLiteral(OSTREL_APP_BUNDLE_DIR "/Contents/Resources");
        s.values[UIID::OCRLanguage] = int32_t(kEnglish);
        g_jobs = 0;
        // Set after unbindAll and before LoadModule; the job counts hold only if this pointer
        // stays in place through loading.
        SCM_StartOCRL = countingStartOCR;
        module.LoadModule();
        out = env.dir.filePath(QStringLiteral("saved"));
        QDir().mkpath(out);
    }
    void TearDown() override
    {
        module.ReleaseModule();
        unbindAll();
    }
    // A 300 dpi grey page with one word in large letters.
    ImageObject page(const QString& word)
    {
        QImage image(900, 240, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The inner scope ends the painter before the pixels are read below.
            QPainter p(&image);
            QFont font;
            font.setPixelSize(96);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(image.rect(), Qt::AlignCenter, word);
        }
        // The word is also the file name, so two pages with one word would share a file. At 300
        // dpi, 900 by 240 pixels make 3 by 0.8 inches.
        const QString path = writeTiff(QDir(SystemTemporaryFolder()).filePath(word + QStringLiteral(".tif")), 900, 240, 8,
                                       1, 300, [&](uint32_t x, uint32_t y, uint32_t) { return uint32_t(qGray(image.pixel(int(x), int(y)))); });
        return ImageObject{path, ImageInfo{8, 8, 900, 240, 300, CM_ROTATION_NONE}};
    }
    // A null list from the module reads as an empty one.
    QStringList listed()
    {
        QStringList paths;
        if (auto* images = module.GetScanedImage())
            for (const ImageObject& i : *images)
                paths << i.path;
        return paths;
    }

    AppTestEnv env;
    ScanModuleInterface module;
    QString out;
};

}  // namespace

TEST_F(AfterScanOCR, OneOutputTakesEveryPageInOneJobUnderAFreeName)
{
    const std::vector<ImageObject> pages{page(QStringLiteral("ALPHA")), page(QStringLiteral("BRAVO")),
                                         page(QStringLiteral("CHARLIE"))};
    module.SetScanedImage(pages);
    QFile taken(out + QStringLiteral("/scan.txt"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("keep");
    // Closing flushes the buffered bytes, so the later comparison with "keep" reads the whole
    // file.
    taken.close();

    std::vector<ImageObject> outputs{ImageObject{out + QStringLiteral("/scan.txt"), ImageInfo{}}};
    ASSERT_EQ(module.ExecuteOCR(&outputs, kId, nullptr), 0u) << std::hex << module.GetScanModuleLastError();
    EXPECT_EQ(g_jobs, 1);
    const QString made = out + QStringLiteral("/scan(0).txt");
    // The caller's vector is updated in place: scan.txt is taken, so the path becomes scan(0).txt.
    EXPECT_EQ(outputs[0].path, made);
    EXPECT_EQ(listed(), QStringList{made});
    const QString text = readText(made).toUpper();
    for (const char* word : {"ALPHA", "BRAVO", "CHARLIE"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word << " in " << text.toStdString();
    EXPECT_EQ(readText(out + QStringLiteral("/scan.txt")), QStringLiteral("keep"));
    for (const ImageObject& p : pages)
        EXPECT_TRUE(QFileInfo::exists(p.path));   // the pages stay
    EXPECT_TRUE(env.presenter->boxes.empty());
}

// With two pages and three outputs, two jobs run and 3.txt is never written, yet its path is still
// listed.
TEST_F(AfterScanOCR, SeveralOutputsTakeOnePageEachAndTheListHoldsThemAll)
{
    const std::vector<ImageObject> pages{page(QStringLiteral("DELTA")), page(QStringLiteral("ECHO"))};
    module.SetScanedImage(pages);
    std::vector<ImageObject> outputs{ImageObject{out + QStringLiteral("/1.txt"), {}},
                                     ImageObject{out + QStringLiteral("/2.txt"), {}},
                                     ImageObject{out + QStringLiteral("/3.txt"), {}}};
    ASSERT_EQ(module.ExecuteOCR(&outputs, kId, nullptr), 0u) << std::hex << module.GetScanModuleLastError();
    EXPECT_EQ(g_jobs, 2);
    EXPECT_EQ(listed(), (QStringList{out + "/1.txt", out + "/2.txt", out + "/3.txt"}));
    EXPECT_TRUE(readText(out + QStringLiteral("/1.txt")).toUpper().contains(QLatin1String("DELTA")));
    EXPECT_TRUE(readText(out + QStringLiteral("/2.txt")).toUpper().contains(QLatin1String("ECHO")));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/3.txt")));
    for (const ImageObject& p : pages)
        EXPECT_TRUE(QFileInfo::exists(p.path));
}

// Without pages the call returns 1 and starts no job, but the list still takes the output paths.
TEST_F(AfterScanOCR, NoPageRunsNoJobAndAFailedJobReturnsItsCodeUnshown)
{
    std::vector<ImageObject> outputs{ImageObject{out + QStringLiteral("/1.txt"), {}},
                                     ImageObject{out + QStringLiteral("/2.txt"), {}}};
    EXPECT_EQ(module.ExecuteOCR(&outputs, kId, nullptr), 1u);
    EXPECT_EQ(listed(), (QStringList{out + "/1.txt", out + "/2.txt"}));
    EXPECT_EQ(g_jobs, 0);

    const ImageObject kept = page(QStringLiteral("FOXTROT"));
    // The missing page comes first and a good one follows, so the failure must decide the result
    // of the whole job and leave no x.txt behind.
    module.SetScanedImage({ImageObject{out + QStringLiteral("/gone.tif"), kept.info}, kept});
    std::vector<ImageObject> one{ImageObject{out + QStringLiteral("/x.txt"), {}}};
    const uint32_t code = module.ExecuteOCR(&one, kId, nullptr);
    EXPECT_NE(code, 0u);
    EXPECT_EQ(module.GetScanModuleLastError(), code);
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/x.txt")));
    EXPECT_TRUE(QFileInfo::exists(kept.path));
    EXPECT_TRUE(env.presenter->boxes.empty());
}
