// OCR text mode: the recognised text of a job's pages in one UTF-8 text file.
#include "TestPages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

using namespace testpages;

namespace {

// Each test opens its own document, and the library's calls carry no document handle, so an open
// document outlives the test body. TearDown therefore closes it and ignores the result: after a
// test that has closed its own, the call finds nothing to close.
class OcrText : public ::testing::Test {
protected:
    void TearDown() override { KOBC_exclose(nullptr); }
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    // The engine's sequence: mode 1, an analysis document, the output path.
    static int32_t openText(const std::string& output, uint32_t v1 = 2, uint32_t v2 = 0) {
        // Negative codes are errors, and the first one ends the sequence. A test thus gets the
        // failing step's own code, such as KOB_ERR_DICTIONARY for missing language data.
        int32_t rc = KOBC_exmodeset(KOB_MODE_OCR_TEXT, v1, v2);
        if (rc < 0) return rc;
        rc = KOBC_exopen(nullptr, 97, 4);
        if (rc < 0) return rc;
        // The record holds a bare pointer into the caller's string, so that string must live at
        // least as long as the call that takes the record.
        KOB_OCROUTPUT_RECORD record{1, 8, output.c_str()};
        return KOBC_submodeset(KOB_SUBMODE_OCROUTPUT, &record);
    }
    QTemporaryDir dir;
};

TEST_F(OcrText, PagesOfAJobGoIntoOneTextFile) {
    QStringList second = {"Seven zebras graze quietly", "beside the northern lake"};
    std::string jpeg = path("second.jpg"), output = path("job.txt");
    writeFile(jpeg, jpegBytes(textPage(1000, 400, second, 44), JpegOptions{90, 1, 200, 200}));
    QImage blank(500, 700, QImage::Format_RGB888);
    blank.fill(Qt::white);

    ASSERT_EQ(openText(output), KOB_OK);
    OwnedPage first, empty;
    fillPage(&first, textPage(1100, 800, sampleLines(), 44), PATIMG_TYPE_COLOR, 200);
    fillPage(&empty, blank, PATIMG_TYPE_BW, 200);
    // The blank page goes in between the two with text, and the last page comes from a file rather
    // than from memory, so both ways of adding pages feed the same output.
    ASSERT_EQ(KOBC_spmake(&first.page, nullptr), KOB_OK);
    ASSERT_EQ(KOBC_spmake(&empty.page, nullptr), KOB_OK);
    ASSERT_EQ(KOBC_addimage(jpeg.c_str()), KOB_OK);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(output))) << "the file appears when complete";
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);

    std::vector<uint8_t> bytes = readFile(output);
    std::string text(bytes.begin(), bytes.end());
    auto wanted = wordsOf(sampleLines().join(' ').toStdString());
    // Two words may be misread, so that a small recognition error does not fail the test.
    EXPECT_GE(foundWords(text, wanted), int(wanted.size()) - 2) << text;
    EXPECT_NE(text.find("Seven zebras graze quietly"), std::string::npos) << text;
    // The pages with text, in order, each ended by a form feed.
    EXPECT_LT(text.find("quick"), text.find("zebras"));
    // Three pages went in but two form feeds are expected: the blank page adds neither text nor a
    // page end.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2) << text;
    EXPECT_TRUE(QDir(dir.path()).entryList(QStringList{".*.part"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(OcrText, JobWithoutTextGivesAnEmptyFile) {
    std::string output = path("blank.txt");
    writeFile(output, {'o', 'l', 'd'}); // an earlier result is replaced
    QImage blank(500, 700, QImage::Format_RGB888);
    blank.fill(Qt::white);
    OwnedPage page;
    fillPage(&page, blank, PATIMG_TYPE_GRAY, 200);
    ASSERT_EQ(openText(output), KOB_OK);
    ASSERT_EQ(KOBC_spmake(&page.page, nullptr), KOB_OK);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(output)));
    // The three bytes written at the start must be gone, so a job without text still replaces the
    // file and does not leave the old one.
    EXPECT_EQ(QFileInfo(QString::fromStdString(output)).size(), 0);
}

TEST_F(OcrText, FailuresGiveTheirCodes) {
    OwnedPage page;
    fillPage(&page, QImage(16, 16, QImage::Format_RGB888), PATIMG_TYPE_GRAY, 200);
    // No output named yet.
    ASSERT_EQ(KOBC_exmodeset(KOB_MODE_OCR_TEXT, 2, 0), KOB_OK);
    ASSERT_EQ(KOBC_exopen(nullptr, 97, 4), KOB_OK);
    // Opening succeeds without an output; it is the first page that is refused.
    EXPECT_EQ(KOBC_spmake(&page.page, nullptr), KOB_ERR_PARAMETER);
    KOB_OCROUTPUT_RECORD noPath{1, 8, nullptr};
    EXPECT_EQ(KOBC_submodeset(KOB_SUBMODE_OCROUTPUT, &noPath), KOB_ERR_PARAMETER);
    std::string unwritable = path("missing/folder/out.txt");
    KOB_OCROUTPUT_RECORD bad{1, 8, unwritable.c_str()};
    EXPECT_EQ(KOBC_submodeset(KOB_SUBMODE_OCROUTPUT, &bad), KOB_ERR_FILE);
    // The refused page and the two refused records leave the document open, so closing it still
    // succeeds.
    EXPECT_EQ(KOBC_exclose(nullptr), KOB_OK);

    // A missing page file or broken JPEG.
    std::string output = path("out.txt"), truncated = path("cut.jpg");
    std::vector<uint8_t> jpeg = jpegBytes(textPage(300, 200, {"cut"}, 30));
    // Half of the bytes are kept: the file starts like a JPEG but its data ends early.
    writeFile(truncated, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)));
    ASSERT_EQ(openText(output), KOB_OK);
    EXPECT_EQ(KOBC_addimage(path("none.jpg").c_str()), KOB_ERR_FILE);
    EXPECT_EQ(KOBC_addimage(truncated.c_str()), KOB_ERR_FILE);
    EXPECT_EQ(KOBC_exclose(nullptr), KOB_OK);

    // A language whose data is not installed (German here).
    ASSERT_TRUE(qunsetenv("TESSDATA_PREFIX"));
    // The variable is removed first so that it cannot lead to a folder that has the data.
    EXPECT_EQ(openText(output, 32, 0), KOB_ERR_DICTIONARY);
    // Pairs that name no language fall back to English.
    EXPECT_EQ(openText(output, 8, 4), KOB_OK);
}

} // namespace
