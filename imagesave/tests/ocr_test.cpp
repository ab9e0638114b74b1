// OCR jobs: a set of image files recognised into one text file.
#include <fstream>

#include "PageAnalysis.h"
#include "pages.h"

using namespace dox;
using dt::lastError;
namespace io = ostrel::imageio;

namespace {

class Ocr : public pt::JobTest {
protected:
    // An OCR job over the files; image i names out<i>.txt as its output.
    uint8_t ocrJob(uint32_t format, uint32_t language, const std::vector<std::string>& inputs)
    {
        SM_SetOCRInfo(format, language);
        if (!SM_StartOCR()) return 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            dt::ImageInfo info({300, 200, 8, 3, 300, 300}, QString::fromStdString(inputs[i]),
                               dir.qfile("out" + std::to_string(i) + ".txt"));
            if (!SM_CreateImageInstanceOCR(info.p) || !SM_ReleaseImageInstanceOCR()) return 0;
        }
        if (!SM_EndOCR()) return 0;
        SM_ProgressInfo_struct progress{};
        return dt::waitForJob(&progress);
    }
    std::string text(const std::string& path)
    {
        const std::vector<uint8_t> b = dt::readFile(path);
        return std::string(b.begin(), b.end());
    }
};

// A library that reads nothing but writes one line per page at the close.
struct CountingLibrary {
    static inline std::string output;
    static inline int pages = 0;
    KobCalls calls = LibraryKobCalls();
    CountingLibrary()
    {
        output.clear();
        pages = 0;
        calls.changepath = [](const char*) { return 0; };
        calls.exmodeset = [](int32_t, uint32_t, uint32_t) { return 0; };
        calls.exopen = [](const char*, uint32_t, int32_t) { return 0; };
        calls.submodeset = [](int32_t kind, const void* r) {
            if (kind == KOB_SUBMODE_OCROUTPUT) output = static_cast<const KOB_OCROUTPUT_RECORD*>(r)->path;
            return 0;
        };
        calls.spmake = [](const PATIMG*, const PATIMG_RECT*) { ++pages; return 0; };
        calls.exclose = [](uint32_t*) {
            std::ofstream(output) << pages << " pages\n";
            return 0;
        };
        calls.jpegdecode = [](const char*, int32_t, PATIMG* d) {
            *d = PATIMG{static_cast<uint8_t*>(std::calloc(8, 1)), 8, 8, 1, 0, 0, PATIMG_TYPE_GRAY, 0, 0};
            return 0;
        };
        calls.freeimage = [](PATIMG* p) { std::free(p->data); p->data = nullptr; return 0; };
        calls.spprepare = nullptr;  // one page at a time, through spmake
        SetKobCallsForTest(&calls);
    }
    ~CountingLibrary() { SetKobCallsForTest(nullptr); }
};

}  // namespace

TEST_F(Ocr, ThreePagesIntoOneTextFile)
{
    const QStringList lines = pt::sampleLines();
    std::vector<std::string> jpegs, tiffs;
    for (int i = 0; i < 3; ++i) {
        const QImage page = pt::textPage(820, 160, {lines[i]}, 30);
        jpegs.push_back(dir.file("page" + std::to_string(i) + ".jpg"));
        // Without a resolution in the file the page is read at 300 dpi.
        pt::writePage(jpegs.back(), io::FileType::Jpeg, page, i == 0 ? 0 : 300);
        tiffs.push_back(dir.file("page" + std::to_string(i) + ".tif"));
        pt::writePage(tiffs.back(), io::FileType::Tiff, page, 300, true);
    }
    ASSERT_EQ(ocrJob(4320, 4423, jpegs), 1) << std::hex << lastError();
    const std::string t = text(dir.file("out0.txt"));
    for (const char* word : {"quick", "lazy", "children"}) EXPECT_NE(t.find(word), std::string::npos) << t;
    EXPECT_LT(t.find("quick"), t.find("children"));  // in arrival order
    EXPECT_FALSE(dt::exists(dir.file("out1.txt")));  // only the first image names the output
    EXPECT_FALSE(dt::exists(dir.file("out2.txt")));

    // Gray TIFF pages, language 0 (the default one).
    restart();
    std::filesystem::remove(dir.file("out0.txt"));
    ASSERT_EQ(ocrJob(4322, 0, {tiffs[1], tiffs[2]}), 1) << std::hex << lastError();
    const std::string t2 = text(dir.file("out0.txt"));
    EXPECT_NE(t2.find("lazy"), std::string::npos) << t2;
    EXPECT_NE(t2.find("children"), std::string::npos) << t2;
    EXPECT_FALSE(dt::exists(dir.file("out1.txt")));
    EXPECT_TRUE(std::filesystem::is_empty(tmp()));
}

TEST_F(Ocr, EmptyJobsBlankPagesAndRefusedInputs)
{
    // No image: the job ends without error and writes nothing.
    ASSERT_EQ(ocrJob(4320, 4423, {}), 1);
    EXPECT_EQ(lastError(), 0u);
    EXPECT_FALSE(dt::exists(dir.file("out0.txt")));

    // A blank page has no text: the empty output is reported once the job has ended.
    restart();
    QImage white(200, 120, QImage::Format_RGB888);
    white.fill(Qt::white);
    pt::writePage(dir.file("blank.png"), io::FileType::Png, white, 300);
    EXPECT_EQ(ocrJob(4323, 4423, {dir.file("blank.png")}), 0);
    EXPECT_EQ(lastError(), 0xAF500u);
    SM_ProgressInfo_struct progress{};
    EXPECT_EQ(SM_GetProgressInfo(&progress), 0);
    EXPECT_EQ(progress.bFinishSaveProcess, 1);
    EXPECT_EQ(progress.uiSavedFileNum, 1u);

    // Inputs and languages the road does not take fail on the first image.
    struct Case { uint32_t format, language; StatusCode code; };
    for (const Case& c : {Case{4330, 4423, 0xACA03}, Case{4323, 4411, 0xACA02}, Case{4323, 4403, 0xAC90B}}) {
        restart();
        std::filesystem::remove(dir.file("out0.txt"));
        EXPECT_EQ(ocrJob(c.format, c.language, {dir.file("blank.png")}), 0) << c.format;
        EXPECT_EQ(lastError(), c.code) << c.format << " " << c.language;
        EXPECT_FALSE(dt::exists(dir.file("out0.txt")));
    }
}

TEST_F(Ocr, MoreThanAThousandImagesReuseTheSlots)
{
    CountingLibrary lib;
    io::Image img;
    img.allocate(8, 8, 8, 1, false);
    ASSERT_EQ(io::writeImage(dir.file("tiny.jpg"), io::FileType::Jpeg, img, {}), io::Error::None);
    SM_SetOCRInfo(4320, 4423);
    ASSERT_EQ(SM_StartOCR(), 1);
    const uint32_t images = 1001;
    for (uint32_t i = 0; i < images; ++i) {
        // The caller stays within the ring, as the scan engine does.
        ASSERT_TRUE(dt::waitUntil(
            [] { return g_SaveModule.GetTotalImgCount() - g_SaveModule.GetFinishedImgCount() < 999; }));
        dt::ImageInfo info({8, 8, 8, 1, 300, 300}, dir.qfile("tiny.jpg"), dir.qfile("out" + std::to_string(i) + ".txt"));
        ASSERT_EQ(SM_CreateImageInstanceOCR(info.p), 1) << i << " " << std::hex << lastError();
        ASSERT_EQ(SM_ReleaseImageInstanceOCR(), 1);
    }
    ASSERT_EQ(SM_EndOCR(), 1);
    SM_ProgressInfo_struct progress{};
    ASSERT_EQ(dt::waitForJob(&progress), 1) << std::hex << lastError();
    EXPECT_EQ(progress.uiSavedFileNum, images);
    EXPECT_EQ(text(dir.file("out0.txt")), "1001 pages\n");
    EXPECT_FALSE(dt::exists(dir.file("out1000.txt")));
}
