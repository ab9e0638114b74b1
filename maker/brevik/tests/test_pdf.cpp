// PDF documents through the library's calls, checked with independent PDF tools.
#include "TestPages.h"

#include <gtest/gtest.h>

#include <allheaders.h>

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRectF>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace testpages;

namespace {

// Tests build a document through the library and then read the finished file back with
// command-line tools, so the library's own idea of its output is not what is checked. The open
// document and the dictionary folder are held by the library and not by the fixture, which is why
// TearDown resets both after each test. The temporary folder goes away with the fixture object.
class Pdf : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs. Its calls
        // must therefore cope with no document being open, and their results are ignored.
        for (const char* tool : {"qpdf", "pdfinfo", "pdftotext", "pdffonts", "pdfimages", "pdftoppm"})
            if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        uint32_t unused = 0;
        KOBC_exclose(&unused); // a test that failed half-way leaves no document behind
        KOBC_changepath("");
    }
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }

    static void expectValid(const std::string& file, int pages) {
        // qpdf has an exit code of its own for warnings, so asking for 0 rejects files that are
        // merely repairable. The page count is compared as printed text, which is why a line end
        // is added to the number.
        RunResult check = run("qpdf", {"--check", QString::fromStdString(file)});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos) << check.out;
        EXPECT_EQ(run("qpdf", {"--show-npages", QString::fromStdString(file)}).out, std::to_string(pages) + "\n");
    }
    // A field of pdfinfo for one page ("Page size", "Page rot", "Creator", ...).
    static std::string info(const std::string& file, const std::string& field, int page = 1) {
        RunResult r = run("pdfinfo", {"-f", QString::number(page), "-l", QString::number(page), QString::fromStdString(file)});
        QString out = QString::fromStdString(r.out);
        QString key = QString::fromStdString(field);
        // With a page range pdfinfo puts the page number inside the field name, padded with
        // spaces. "Page size" for page 4 becomes the pattern "Page +4 size": mid(5) cuts off "Page
        // " and leaves "size". Other names go into the pattern as they are, so they must not
        // contain characters special to regular expressions.
        if (field == "Page size" || field == "Page rot") key = QString("Page +%1 %2").arg(page).arg(key.mid(5));
        QRegularExpression re("^" + key + ":\\s*(.*)$", QRegularExpression::MultilineOption);
        auto m = re.match(out);
        // A field that is not printed gives an empty string, and so does a run that fails. A test
        // that expects an empty value should first show with expectValid that the file can be
        // read.
        return m.hasMatch() ? m.captured(1).trimmed().toStdString() : std::string();
    }
    static std::string pageText(const std::string& file, int page) {
        // The final "-" sends the text to standard output. pdftotext ends a page with a form feed
        // even if the page has no text, so tests for a page without text must allow '\f' besides
        // spaces and line ends.
        return run("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page),
                                 QString::fromStdString(file), "-"})
            .out;
    }
    // Where pdftotext finds a word on the page as shown (points from the top left); empty if nowhere.
    static QRectF wordBox(const std::string& file, int page, const QString& word) {
        std::string bbox = run("pdftotext", {"-bbox", "-f", QString::number(page), "-l", QString::number(page),
                                             QString::fromStdString(file), "-"})
                               .out;
        // The word must match a whole word as pdftotext splits it, including any punctuation
        // attached to it. If it occurs several times on the page, the first one in the output is
        // taken.
        QRegularExpression re("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">" +
                              QRegularExpression::escape(word) + "</word>");
        auto m = re.match(QString::fromStdString(bbox));
        // The empty rectangle has its edges at 0. Callers notice a missing word because they ask
        // for a bottom edge below the baseline, which 0 can't satisfy; a check of the top edge
        // alone would pass.
        if (!m.hasMatch()) return {};
        return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                      QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
    }
    // The page rendered at 72 dpi.
    QImage render(const std::string& file, int page) {
        QString prefix = dir.filePath("render");
        // At 72 dpi one pixel is one point, so the image size can be compared directly with the
        // page size. With -singlefile the output is named "render.png" without a page number. The
        // name is the same for each call, but the image is loaded before returning, so images from
        // earlier calls stay intact.
        run("pdftoppm", {"-r", "72", "-png", "-singlefile", "-f", QString::number(page), "-l", QString::number(page),
                         QString::fromStdString(file), prefix});
        return QImage(prefix + ".png").convertToFormat(QImage::Format_RGB888);
    }
    // Documents in progress have names that begin with a dot and end in ".part". QDir leaves out
    // dot files unless Hidden is given, so without that flag the list would be empty whatever the
    // folder holds.
    QStringList leftovers() const { return QDir(dir.path()).entryList(QStringList{".*.part"}, QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
};

// The lines are joined with a space so that the last word of one line and the first of the next
// stay separate words.
std::vector<std::string> sampleWords() { return wordsOf(sampleLines().join(' ').toStdString()); }

TEST_F(Pdf, JpegPageIsEmbeddedUnchangedWithItsSizeThumbnailAndInformation) {
    std::vector<uint8_t> jpeg = jpegBytes(textPage(850, 1100, {"Page"}, 40), JpegOptions{90, 1, 150, 150});
    std::string input = path("in.jpg"), output = path("out.pdf");
    writeFile(input, jpeg);
    std::vector<uint8_t> thumb = jpegBytes(textPage(82, 106, {"P"}, 20), JpegOptions{80, 1, 72, 72, true, 0, false, true});

    ASSERT_EQ(openPdf(output, {}), KOB_OK);
    // The thumbnail is handed over before the page it belongs to, and its width and height are
    // those of the small image made above.
    ASSERT_EQ(KOBC_PDFthumbnail(thumb.data(), uint32_t(thumb.size()), 82, 106, 1, 1), KOB_OK);
    ASSERT_EQ(KOBC_addimage(input.c_str()), KOB_OK);
    // Until it is complete the document is not at its path.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(output)));
    uint32_t unused = 0;
    ASSERT_EQ(KOBC_exclose(&unused), KOB_OK);

    expectValid(output, 1);
    EXPECT_EQ(info(output, "Page size"), "408 x 528 pts"); // 850 x 1100 pixels at 150 dpi
    // The creator and producer expected here are the defaults of DocumentOptions, since the
    // document is opened with an empty set of options.
    EXPECT_EQ(info(output, "Creator"), "Ostrel SC1001");
    EXPECT_EQ(info(output, "Producer"), "Ostrel ZQ Pictavo2");
    EXPECT_EQ(info(output, "Page rot"), "0");
    // With -j pdfimages writes JPEG streams out as they are stored, numbered from 000. Equal bytes
    // therefore show that the page was not decoded and compressed again.
    run("pdfimages", {"-j", QString::fromStdString(output), dir.filePath("img")});
    EXPECT_EQ(readFile(path("img-000.jpg")), jpeg);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("img-001.jpg"))); // the thumbnail is no page image
    std::vector<uint8_t> file = readFile(output);
    std::string raw(file.begin(), file.end());
    // The names can be searched for in the raw bytes because the document is expected to be PDF
    // 1.4, where dictionaries are not packed into compressed object streams.
    EXPECT_NE(raw.find("/Thumb "), std::string::npos);
    EXPECT_EQ(raw.find("/Font"), std::string::npos);
    // rfind with position 0 can match at the very start of the file and nowhere else, so this
    // tests for a prefix.
    EXPECT_EQ(raw.rfind("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 0), 0u);
    EXPECT_TRUE(pageText(output, 1).find_first_not_of(" \n\f") == std::string::npos) << "a page without text layer";
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(Pdf, CmykJpegKeepsItsBytesAndIsShownInItsColours) {
    QImage image(64, 48, QImage::Format_RGB888);
    // A single flat colour makes one pixel in the middle enough to judge the whole page.
    image.fill(qRgb(0, 160, 220));
    JpegOptions cmyk;
    cmyk.cmyk = true;
    cmyk.quality = 95;
    std::vector<uint8_t> jpeg = jpegBytes(image, cmyk);
    std::string input = path("cmyk.jpg"), output = path("cmyk.pdf");
    writeFile(input, jpeg);
    ASSERT_EQ(openPdf(output, {}), KOB_OK);
    ASSERT_EQ(KOBC_addimage(input.c_str()), KOB_OK);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    expectValid(output, 1);
    run("pdfimages", {"-j", QString::fromStdString(output), dir.filePath("img")});
    EXPECT_EQ(readFile(path("img-000.jpg")), jpeg);
    // 64 x 48 pixels at 300 dpi: 15.36 x 11.52 points; rendered at 72 dpi the middle pixel is inside.
    QImage shown = render(output, 1);
    ASSERT_FALSE(shown.isNull());
    QColor c = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    // The ranges leave room for JPEG loss and for the conversion from CMYK to RGB. They are still
    // narrow enough to catch ink values read the wrong way round, a usual mistake with CMYK JPEG
    // files, which would give quite another colour.
    EXPECT_LT(c.red(), 60);
    EXPECT_NEAR(c.green(), 160, 40);
    EXPECT_NEAR(c.blue(), 220, 40);
}

// One page of each type, with padded lines; each is shown in its own colours and size.
TEST_F(Pdf, PageImagesOfEachTypeAreShownAsGiven) {
    QImage image(300, 200, QImage::Format_RGB888);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        // The image has three bands of 100 pixels each: black, white and red. The checks below
        // read x 50, 150 and 250, the middle of each band, far from the edges where JPEG blurs the
        // colours.
        p.fillRect(0, 0, 100, 200, Qt::black);
        p.fillRect(200, 0, 100, 200, QColor(230, 20, 20));
    }
    // Standard compression (JPEG and Flate) and high compression (JPEG and group 4 fax).
    for (int32_t mode : {KOB_MODE_PDF, KOB_MODE_PDF_HIGH}) {
        SCOPED_TRACE(mode);
        std::string output = path("types.pdf");
        // Both modes write to the same path, so the second round also replaces the finished
        // document of the first.
        ASSERT_EQ(openPdf(output, {mode}), KOB_OK);
        const int32_t types[] = {PATIMG_TYPE_COLOR, PATIMG_TYPE_GRAY, PATIMG_TYPE_BW};
        for (int32_t type : types) {
            OwnedPage page;
            // At 72 dpi the page in points is as large as the image in pixels, 300 x 200. The 3 is
            // the padding of each line: code that took the line length from the width instead of
            // bytesPerLine would show a sheared picture.
            fillPage(&page, image, type, 72, 3);
            ASSERT_EQ(KOBC_spmake(&page.page, nullptr), KOB_OK) << type;
        }
        // A one-line black-and-white page of 5 pixels, bracketed as the engine does; too small for
        // any analysis, which leaves it as it is.
        OwnedPage tiny;
        fillPage(&tiny, image.copy(0, 0, 5, 1), PATIMG_TYPE_BW, 72);
        KOB_BWPAGE_RECORD before{1, 8, 0}, after{1, 8, 5};
        // New options count for pages added from now on. The three pages already in the document
        // were added without recognition or correction.
        ASSERT_EQ(KOBC_changeoption(KOB_OPTION_SEARCHABLE | KOB_OPTION_DESKEW | KOB_OPTION_DIRECTION), KOB_OK);
        ASSERT_EQ(KOBC_submodeset(KOB_SUBMODE_BWPAGE, &before), KOB_OK);
        ASSERT_EQ(KOBC_spmake(&tiny.page, nullptr), KOB_OK);
        ASSERT_EQ(KOBC_submodeset(KOB_SUBMODE_BWPAGE, &after), KOB_OK);
        ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
        expectValid(output, 4);
        EXPECT_EQ(info(output, "Page size", 4), "5 x 1 pts");
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(types[i]);
            EXPECT_EQ(info(output, "Page size", i + 1), "300 x 200 pts");
            QImage shown = render(output, i + 1);
            ASSERT_EQ(shown.size(), QSize(300, 200));
            EXPECT_LT(qGray(shown.pixel(50, 100)), 40) << "black stays black";
            EXPECT_GT(qGray(shown.pixel(150, 100)), 215) << "white stays white";
            QColor right = shown.pixelColor(250, 100);
            if (types[i] == PATIMG_TYPE_COLOR) {
                EXPECT_GT(right.red(), 190);
                EXPECT_LT(right.blue(), 70);
            } else if (types[i] == PATIMG_TYPE_GRAY) {
                // A gray page must not show a tint, so red and blue have to be almost equal. For
                // the black-and-white page nothing is asked of the red band, as it may turn out
                // either black or white.
                EXPECT_NEAR(right.red(), right.blue(), 8);
            }
        }
    }
}

TEST_F(Pdf, RotationBitsGiveTheClockwisePageRotation) {
    struct Case {
        uint32_t bits;
        const char* rotation;
    };
    const Case cases[] = {{0, "0"}, {0x100, "0"}, {0x700, "90"}, {0x500, "180"}, {0x300, "270"}};
    std::string output = path("rotations.pdf");
    ASSERT_EQ(openPdf(output, {}), KOB_OK);
    QImage image(40, 60, QImage::Format_RGB888);
    image.fill(Qt::white);
    OwnedPage page;
    fillPage(&page, image, PATIMG_TYPE_GRAY, 100);
    for (const Case& c : cases) {
        // The same page image is added each time, so a difference in rotation can come from
        // nothing but the option bits set just before it. The table also covers that no bits at
        // all and 0x100 both mean an unturned page.
        ASSERT_EQ(KOBC_changeoption(c.bits), KOB_OK);
        ASSERT_EQ(KOBC_spmake(&page.page, nullptr), KOB_OK);
    }
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    expectValid(output, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(info(output, "Page rot", i + 1), cases[i].rotation) << "bits " << cases[i].bits;
}

// The engine turns a landscape page to portrait (direction 270) and gives it the rotation one quarter
// back (0x300, 270 degrees): the shown page is the page as scanned.
TEST_F(Pdf, TurnedLandscapePageIsShownAsScanned) {
    QImage landscape(300, 200, QImage::Format_RGB888);
    landscape.fill(Qt::white);
    {
        QPainter p(&landscape);
        // The mark is in one corner, so any wrong quarter turn or a half turn moves it away from
        // where the checks at the end look for it.
        p.fillRect(0, 0, 60, 40, Qt::black); // a mark at the top left
    }
    OwnedPage page;
    fillPage(&page, landscape, PATIMG_TYPE_COLOR, 72);
    PATIMG portrait{};
    // A turn by 270 degrees swaps the sides: 300 x 200 becomes 200 x 300. The library allocates
    // the pixels of the result, and the test has to release them with KOBF_spfreeimage.
    ASSERT_EQ(KOBF_spcorrect(&page.page, &portrait, 270, 0.0), KOB_OK);
    EXPECT_EQ(portrait.width, 200);
    EXPECT_EQ(portrait.height, 300);
    std::string output = path("landscape.pdf");
    ASSERT_EQ(openPdf(output, {KOB_MODE_PDF, 2, 0, 0x700}), KOB_OK);
    // These bits must take the place of the 0x700 given at opening. If they were merely combined,
    // 0x700 | 0x300 would remain 0x700, a turn by 90 degrees, and the mark would appear at the
    // bottom right.
    ASSERT_EQ(KOBC_changeoption(0x300), KOB_OK);
    ASSERT_EQ(KOBC_spmake(&portrait, nullptr), KOB_OK);
    // The image is released as soon as the page is added and before the document is closed, so the
    // library must not rely on the caller's pixels after KOBC_spmake returns.
    KOBF_spfreeimage(&portrait);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    expectValid(output, 1);
    QImage shown = render(output, 1);
    ASSERT_EQ(shown.size(), QSize(300, 200));
    // The mark covers 60 x 40 pixels, so (20, 15) lies inside it. The other two points are in the
    // top right and bottom left corners, which must be white.
    EXPECT_LT(qGray(shown.pixel(20, 15)), 40);
    EXPECT_GT(qGray(shown.pixel(280, 15)), 215);
    EXPECT_GT(qGray(shown.pixel(20, 185)), 215);
}

TEST_F(Pdf, SearchablePageGivesItsWordsAndOtherPagesNone) {
    QImage text = textPage(1100, 800, sampleLines(), 44);
    std::string output = path("searchable.pdf");
    ASSERT_EQ(openPdf(output, {KOB_MODE_PDF, 2, 0, KOB_OPTION_SEARCHABLE}), KOB_OK);
    OwnedPage page;
    fillPage(&page, text, PATIMG_TYPE_GRAY, 200);
    ASSERT_EQ(KOBC_spmake(&page.page, nullptr), KOB_OK);
    // The same image is added again without recognition, so any text on page 2 could only come
    // from options that wrongly stayed in force.
    ASSERT_EQ(KOBC_changeoption(0), KOB_OK);
    ASSERT_EQ(KOBC_spmake(&page.page, nullptr), KOB_OK);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);

    expectValid(output, 2);
    auto words = sampleWords();
    std::string first = pageText(output, 1);
    // Up to two words may be misread. The phrase checked next is what shows that spaces and word
    // order survive as well.
    EXPECT_GE(foundWords(first, words), int(words.size()) - 2) << first;
    EXPECT_NE(first.find("quick brown fox"), std::string::npos) << "words are separated and in order: " << first;
    EXPECT_TRUE(pageText(output, 2).find_first_not_of(" \n\f") == std::string::npos);
    std::string fonts = run("pdffonts", {QString::fromStdString(output)}).out;
    // name type encoding emb sub uni object
    QRegularExpression fontLine("GlyphLessFont\\s+CID TrueType\\s+Identity-H\\s+yes\\s+no\\s+yes");
    // The "yes no yes" columns stand for a font that is embedded, not cut down to a subset, and
    // supplied with a Unicode map. Without that map the tools could not turn its glyphs back into
    // text.
    EXPECT_TRUE(fontLine.match(QString::fromStdString(fonts)).hasMatch()) << fonts;
    // The text sits over the words: "quick" is drawn from about x 135 pixels with its baseline at
    // y 88 pixels; at 200 dpi a pixel is 0.36 points.
    QRectF quick = wordBox(output, 1, "quick");
    // 135 pixels are 48.6 points, and the baseline at 88 pixels is 31.68 points from the top, so
    // the box has to reach over that height. The limit of 30 points, about 83 pixels, keeps it to
    // a single line of text drawn at size 44.
    EXPECT_NEAR(quick.left(), 135 * 0.36, 12);
    EXPECT_LT(quick.top(), 88 * 0.36);
    EXPECT_GT(quick.bottom(), 88 * 0.36);
    EXPECT_LT(quick.height(), 30);
}

// The gray that recognition takes from a colour page: leptonica's luminance of it.
void luminanceOf(const PATIMG& colour, OwnedPage* gray) {
    Pix* rgb = pixCreate(colour.width, colour.height, 32);
    // ASSERT needs a function that returns nothing, so the result goes out through a parameter. A
    // failure here leaves this function alone: the calling test goes on, with gray not filled.
    ASSERT_NE(rgb, nullptr);
    for (int y = 0; y < colour.height; ++y)
        for (int x = 0; x < colour.width; ++x) {
            // The input must be a colour page with three bytes per pixel. Its bytes are in the
            // order blue, green, red while leptonica takes red first, hence p[2], p[1], p[0]. Each
            // line starts at a multiple of bytesPerLine, which also covers padded lines.
            const uint8_t* p = colour.data + size_t(y) * colour.bytesPerLine + 3 * x;  // blue, green, red
            pixSetRGBPixel(rgb, x, y, p[2], p[1], p[0]);
        }
    Pix* lum = pixConvertRGBToLuminance(rgb);
    pixDestroy(&rgb);
    ASSERT_NE(lum, nullptr);
    QImage image(colour.width, colour.height, QImage::Format_Grayscale8);
    for (int y = 0; y < colour.height; ++y)
        for (int x = 0; x < colour.width; ++x) {
            l_uint32 v = 0;
            pixGetPixel(lum, x, y, &v);
            image.scanLine(y)[x] = uchar(v);
        }
    pixDestroy(&lum);
    // The resolution is carried over because it sets the page size in points. With another one the
    // word boxes would differ even if recognition gave the same result.
    fillPage(gray, image, PATIMG_TYPE_GRAY, colour.xResolution);
}

// A colour page, a page image or a JPEG file, is recognised as the gray that recognition itself
// takes from colour (leptonica's luminance), so that the page is never held once more in colour
// while it is recognised: its words, and where they are, are those of that gray page.
TEST_F(Pdf, AColourPageIsRecognisedAsItsLuminance) {
    // Coloured inks, one a line band, over a tinted paper: the black text of a text page mixed
    // into them by its darkness.
    const QImage text = textPage(1100, 800, sampleLines(), 40);
    const QColor paper(0xf4, 0xec, 0xd8);
    const QColor inks[] = {QColor(0x20, 0x20, 0x20), QColor(0x8a, 0x10, 0x10), QColor(0x10, 0x3a, 0x8a),
                           QColor(0x0b, 0x6b, 0x2e)};
    QImage colour(text.size(), QImage::Format_RGB888);
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x) {
            // The darkness of the black text decides the mixture: 1 gives pure paper, 0 pure ink.
            // A half-dark edge pixel of gray 128 has white = 0.502, so with paper red 244 and ink
            // red 32 it becomes 138. The smooth edges of the letters are kept that way.
            const double white = qGray(text.pixel(x, y)) / 255.0;
            // The ink changes every 60 rows and starts again after four: rows 0 to 59 use the
            // first, rows 60 to 119 the second, and row 240 is back at the first.
            const QColor& ink = inks[(y / 60) % 4];
            auto mix = [&](int p, int i) { return int(std::lround(p * white + i * (1 - white))); };
            colour.setPixel(x, y, qRgb(mix(paper.red(), ink.red()), mix(paper.green(), ink.green()),
                                       mix(paper.blue(), ink.blue())));
        }
    // The words with their boxes of a searchable document of one page (the document's dates aside).
    auto wordsAndBoxes = [&](const char* name, const std::function<int32_t()>& addPage) {
        const std::string output = path(name);
        // The lambda returns a string, so it can't use ASSERT, which returns without a value.
        // After a failure it goes on and gives back whatever words the tool finds.
        EXPECT_EQ(openPdf(output, {KOB_MODE_PDF, 2, 0, KOB_OPTION_SEARCHABLE}), KOB_OK);
        EXPECT_EQ(addPage(), KOB_OK);
        EXPECT_EQ(KOBC_exclose(nullptr), KOB_OK);
        const QString bbox = QString::fromStdString(run("pdftotext", {"-bbox", QString::fromStdString(output), "-"}).out);
        QStringList words;
        // Only the word elements are kept, each with its coordinates in the line. Comparing these
        // lines as text thus compares the words, their order and their positions at once.
        for (const QString& line : bbox.split('\n'))
            if (line.trimmed().startsWith("<word ")) words << line.trimmed();
        return words.join('\n').toStdString();
    };

    OwnedPage page, gray;
    fillPage(&page, colour, PATIMG_TYPE_COLOR, 200);
    luminanceOf(page.page, &gray);
    const std::string fromColour = wordsAndBoxes("colour.pdf", [&] { return KOBC_spmake(&page.page, nullptr); });
    // Two documents without any words would also be equal, so the colour document must first be
    // shown to contain the sample text.
    EXPECT_GE(foundWords(pageText(path("colour.pdf"), 1), sampleWords()), int(sampleWords().size()) - 2);
    EXPECT_EQ(fromColour, wordsAndBoxes("gray.pdf", [&] { return KOBC_spmake(&gray.page, nullptr); }));

    // A JPEG file: as the luminance of its decoded pixels.
    const std::string jpeg = path("colour.jpg");
    writeFile(jpeg, jpegBytes(colour, JpegOptions{90, 1, 200, 200}));
    PATIMG decoded{};
    // The comparison page is made from the library's own decoding of the file and not from the
    // original picture, because JPEG compression has already changed the pixels that recognition
    // gets to see.
    ASSERT_EQ(KOBF_spJPEGdecode(jpeg.c_str(), 0, &decoded), KOB_OK);
    OwnedPage decodedGray;
    luminanceOf(decoded, &decodedGray);
    // luminanceOf has made its own gray copy by now, so the decoded page can be released before
    // the gray one is used.
    KOBF_spfreeimage(&decoded);
    const std::string fromJpeg = wordsAndBoxes("jpeg.pdf", [&] { return KOBC_addimage(jpeg.c_str()); });
    EXPECT_GE(foundWords(pageText(path("jpeg.pdf"), 1), sampleWords()), int(sampleWords().size()) - 2);
    EXPECT_EQ(fromJpeg, wordsAndBoxes("jpeggray.pdf", [&] { return KOBC_spmake(&decodedGray.page, nullptr); }));
}

// JPEG pages keep their bytes; a turned page is put upright by its rotation, with the text over it.
TEST_F(Pdf, TurnedJpegPageIsShownUprightAndSearchable) {
    QImage upright = textPage(1100, 800, sampleLines(), 44);
    auto words = sampleWords();
    for (int clockwise : {90, 180, 270}) {
        SCOPED_TRACE(clockwise);
        // The page is turned before it is compressed, so the file holds turned pixels and has
        // nothing but its text to tell which way is up.
        std::vector<uint8_t> jpeg = jpegBytes(quarterTurned(upright, clockwise), JpegOptions{90, 1, 200, 200});
        std::string input = path("turned.jpg"), output = path("turned.pdf");
        writeFile(input, jpeg);
        // The document starts with 0x700, a rotation of 90 degrees. The direction found in the
        // text must replace it, which shows in the rounds that expect 270 and 180.
        ASSERT_EQ(openPdf(output, {KOB_MODE_PDF, 2, 0, KOB_OPTION_SEARCHABLE | KOB_OPTION_DIRECTION | 0x700}), KOB_OK);
        ASSERT_EQ(KOBC_addimage(input.c_str()), KOB_OK);
        ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
        expectValid(output, 1);
        // The rotation undoes the turn of the scan: a page turned by 90 degrees needs 270, one
        // turned by 180 needs 180, and one turned by 270 needs 90.
        EXPECT_EQ(info(output, "Page rot"), std::to_string((360 - clockwise) % 360));
        std::string text = pageText(output, 1);
        EXPECT_GE(foundWords(text, words), int(words.size()) - 2) << text;
        EXPECT_NE(text.find("quick brown fox"), std::string::npos) << text;
        run("pdfimages", {"-j", QString::fromStdString(output), dir.filePath("img")});
        EXPECT_EQ(readFile(path("img-000.jpg")), jpeg);
        QImage shown = render(output, 1);
        EXPECT_EQ(shown.size(), QSize(396, 288)) << "shown as the upright page, 1100 x 800 at 200 dpi";
        // The first word lies at the top left of the page as shown: x 44, baseline 88 pixels.
        QRectF the = wordBox(output, 1, "The");
        // 44 pixels are 15.84 points, and the baseline at 88 pixels is 31.68 points down. The box
        // is measured on the page as shown, so a text layer laid out for the unturned pixels would
        // land elsewhere.
        EXPECT_NEAR(the.left(), 44 * 0.36, 4);
        EXPECT_LT(the.top(), 88 * 0.36);
        EXPECT_GT(the.bottom(), 88 * 0.36);
    }
}

// A page image with direction and slant correction is embedded upright and straight.
TEST_F(Pdf, PageImageIsCorrectedBeforeItIsEmbedded) {
    QImage upright = textPage(1100, 800, sampleLines(), 44);
    // The slant is applied first and the quarter turn second, so the library has to find and undo
    // both in one page.
    QImage scanned = quarterTurned(slanted(upright, 3.0), 90);
    std::string output = path("corrected.pdf");
    // The rotation of the page is replaced by the upright direction the text gives.
    ASSERT_EQ(openPdf(output, {KOB_MODE_PDF, 2, 0, KOB_OPTION_SEARCHABLE | KOB_OPTION_DESKEW | KOB_OPTION_DIRECTION | 0x300}),
              KOB_OK);
    OwnedPage page;
    fillPage(&page, scanned, PATIMG_TYPE_COLOR, 200);
    ASSERT_EQ(KOBC_spmake(&page.page, nullptr), KOB_OK);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    expectValid(output, 1);
    // Here the pixels themselves are turned, so the page needs no rotation. This is the opposite
    // of a JPEG file, whose bytes stay and whose page is rotated instead. The size, 1100 x 800
    // pixels at 200 dpi, is that of the upright page.
    EXPECT_EQ(info(output, "Page rot"), "0");
    EXPECT_EQ(info(output, "Page size"), "396 x 288 pts");
    EXPECT_NE(pageText(output, 1).find("quick brown fox"), std::string::npos);
    run("pdfimages", {"-j", QString::fromStdString(output), dir.filePath("img")});
    PATIMG embedded{};
    ASSERT_EQ(KOBF_spJPEGdecode(path("img-000.jpg").c_str(), 0, &embedded), KOB_OK);
    // The starting values would fail the checks below: -1 is no upright direction and 1 radian is
    // far more than the limit. A detection that reports success without setting them is therefore
    // noticed.
    int32_t direction = -1;
    double angle = 1;
    EXPECT_EQ(KOBD_spdetect(&embedded, &direction, &angle), KOB_OK);
    EXPECT_EQ(direction, 0);
    // The angle is in radians, so the limit of half a degree is about 0.0087. The slant before
    // correction was 3 degrees, about 0.052.
    EXPECT_LT(std::fabs(angle), 0.5 * M_PI / 180);
    KOBF_spfreeimage(&embedded);
}

// The save engine's sequence for a job of JPEG files with rotation by tag: a portrait file goes in
// unchanged; a landscape file (rotation code 4751) is decoded, turned by 270 and added with the
// rotation one quarter back (4750: bits 0x100). Then a correction step in an analysis document that
// is never closed.
TEST_F(Pdf, EngineCallSequences) {
    QString resources = dir.filePath("Resources/");
    // The folder holds no language data. That does no harm here, as none of the documents in this
    // test is opened for text recognition.
    ASSERT_TRUE(QDir().mkpath(resources));
    std::vector<uint8_t> portrait = jpegBytes(textPage(600, 800, {"Portrait"}, 40), JpegOptions{90, 1, 100, 100});
    std::vector<uint8_t> landscape = jpegBytes(textPage(800, 600, {"Landscape"}, 40), JpegOptions{90, 1, 100, 100});
    std::vector<uint8_t> thumb = jpegBytes(textPage(80, 106, {"P"}, 20), JpegOptions{80, 1, 72, 72});
    const std::string files[] = {path("p1.jpg"), path("p2.jpg")};
    writeFile(files[0], portrait);
    writeFile(files[1], landscape);
    std::string output = path("job.pdf");

    ASSERT_EQ(KOBC_changepath(resources.toUtf8().constData()), KOB_OK);
    ASSERT_EQ(openPdf(output, {KOB_MODE_PDF_HIGH, 2, 0, 0x700}), KOB_OK);
    const uint16_t codes[] = {4750, 4751};
    for (int i = 0; i < 2; ++i) {
        if (i == 0) {
            ASSERT_EQ(KOBC_PDFthumbnail(thumb.data(), uint32_t(thumb.size()), 80, 106, 1, 1), KOB_OK);
        }
        PATIMG decoded{}, turned{};
        // Each file is decoded to learn its shape, even the portrait one, which is then added from
        // the file itself. Decoded pixels belong to the test and are released further down
        // whichever way the page goes in.
        ASSERT_EQ(KOBF_spJPEGdecode(files[i].c_str(), 0, &decoded), KOB_OK);
        EXPECT_EQ(decoded.xResolution, 100);
        const bool isLandscape = decoded.width > decoded.height;
        if (isLandscape) {
            ASSERT_EQ(KOBF_spcorrect(&decoded, &turned, 270, 0.0), KOB_OK);
        }
        // One quarter back is one code lower, and the lowest code wraps round from 4750 to 4753.
        // In this job the landscape file has 4751, which becomes 4750 and so 0x100, no rotation.
        // The portrait file keeps its 4750 and gets the same bits.
        uint16_t code = isLandscape ? uint16_t(codes[i] == 4750 ? 4753 : codes[i] - 1) : codes[i];
        const uint32_t bits = code == 4750 ? 0x100 : code == 4751 ? 0x700 : code == 4752 ? 0x500 : 0x300;
        ASSERT_EQ(KOBC_changeoption(bits), KOB_OK);
        // The turned image has pixels of its own, so the decoded one can go before the page is
        // added.
        KOBF_spfreeimage(&decoded);
        if (isLandscape) {
            ASSERT_EQ(KOBC_spmake(&turned, nullptr), KOB_OK);
            KOBF_spfreeimage(&turned);
        } else {
            ASSERT_EQ(KOBC_addimage(files[i].c_str()), KOB_OK);
        }
    }
    uint32_t unused = 0;
    ASSERT_EQ(KOBC_exclose(&unused), KOB_OK);
    expectValid(output, 2);
    // 600 x 800 pixels at 100 dpi are 432 x 576 points. The landscape page has the same size
    // because its 800 x 600 pixels were turned before they were added.
    EXPECT_EQ(info(output, "Page size", 1), "432 x 576 pts");
    EXPECT_EQ(info(output, "Page size", 2), "432 x 576 pts");
    EXPECT_EQ(info(output, "Page rot", 2), "0");
    run("pdfimages", {"-j", QString::fromStdString(output), dir.filePath("img")});
    // This is asked of the first page alone: the second was added as pixels and had to be
    // compressed anew, so its bytes can't be those of the file.
    EXPECT_EQ(readFile(path("img-000.jpg")), portrait);

    // Correction of a slanted page: analysis document, detection, correction, freeing.
    OwnedPage page;
    fillPage(&page, slanted(textPage(1100, 800, sampleLines(), 44), 2.0), PATIMG_TYPE_GRAY, 200);
    ASSERT_EQ(openPdf("", {KOB_MODE_PDF, 2, 0, KOB_OPTION_DESKEW | KOB_OPTION_DIRECTION}), KOB_OK);
    int32_t direction = -1;
    double angle = 0;
    ASSERT_EQ(KOBD_spdetect(&page.page, &direction, &angle), KOB_OK);
    EXPECT_EQ(direction, 0);
    // 0.0087266 radians are half a degree, and the slant of 2 degrees is about 0.035. The size of
    // the angle is tested without its sign, since the direction of the slant does not matter here.
    EXPECT_GT(std::fabs(angle), 0.0087266);
    PATIMG corrected{};
    // The detected direction and angle are passed on unchanged: what KOBD_spdetect returns is what
    // KOBF_spcorrect takes, with no change of sign or unit between them.
    ASSERT_EQ(KOBF_spcorrect(&page.page, &corrected, direction, angle), KOB_OK);
    EXPECT_EQ(KOBF_spfreeimage(&corrected), KOB_OK);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(Pdf, InformationTextsOutsideAsciiAndWithoutCreator) {
    std::string output = path("info.pdf");
    DocumentOptions o;
    o.creator = "Ostrel SC1012";
    // The text has a letter outside ASCII, brackets and a backslash. The last two have a meaning
    // of their own inside a PDF string, so the value comes back whole only if the library encodes
    // or escapes it properly.
    o.producer = "Ostrel Scan (Büro) \\ 2";
    ASSERT_EQ(openPdf(output, o), KOB_OK);
    OwnedPage page;
    fillPage(&page, QImage(16, 16, QImage::Format_RGB888), PATIMG_TYPE_GRAY, 72);
    ASSERT_EQ(KOBC_spmake(&page.page, nullptr), KOB_OK);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    expectValid(output, 1);
    EXPECT_EQ(info(output, "Creator"), "Ostrel SC1012");
    EXPECT_EQ(info(output, "Producer"), "Ostrel Scan (Büro) \\ 2");

    // Without the creator record the document names none.
    std::string plain = path("plain.pdf");
    // The document is opened by direct calls because openPdf also sends the creator and producer,
    // which this part has to leave out.
    ASSERT_EQ(KOBC_exmodeset(KOB_MODE_PDF, 2, 0), KOB_OK);
    ASSERT_EQ(KOBC_exopen(plain.c_str(), 0, 4), KOB_OK);
    ASSERT_EQ(KOBC_spmake(&page.page, nullptr), KOB_OK);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    expectValid(plain, 1);
    // info gives an empty string for a field that is missing, so this holds when the document has
    // no creator entry. The check just above has shown that the file itself can be read.
    EXPECT_EQ(info(plain, "Creator"), "");
}

TEST_F(Pdf, OpenDocumentIsReplacedAndEmptyDocumentsLeaveNoFile) {
    OwnedPage page;
    fillPage(&page, QImage(16, 16, QImage::Format_RGB888), PATIMG_TYPE_GRAY, 72);
    std::string first = path("first.pdf"), second = path("second.pdf"), empty = path("empty.pdf");

    // A document with pages is completed when another is opened.
    ASSERT_EQ(openPdf(first, {}), KOB_OK);
    ASSERT_EQ(KOBC_spmake(&page.page, nullptr), KOB_OK);
    ASSERT_EQ(openPdf(second, {}), KOB_OK);
    // The first document is checked while the second is still open, so it must have been finished
    // by the opening call and not by a later close.
    expectValid(first, 1);
    ASSERT_EQ(KOBC_spmake(&page.page, nullptr), KOB_OK);
    ASSERT_EQ(KOBC_spmake(&page.page, nullptr), KOB_OK);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    expectValid(second, 2);

    // A file name at the length limit.
    std::string longName = dir.filePath(QString(251, QChar('n')) + ".pdf").toStdString();
    ASSERT_EQ(openPdf(longName, {}), KOB_OK);
    ASSERT_EQ(KOBC_spmake(&page.page, nullptr), KOB_OK);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    expectValid(longName, 1);

    // Analysis-only documents and page-less documents are dropped, closed or not; a file already
    // at the path (an image the caller writes there) is left alone.
    writeFile(empty, {'k', 'e', 'e', 'p'});
    ASSERT_EQ(openPdf(empty, {}), KOB_OK);
    // Opening this document drops the one before it, which has no pages yet. The later pair of
    // calls drops such a document by closing it, so both ways are covered.
    ASSERT_EQ(openPdf("", {}), KOB_OK);
    EXPECT_EQ(KOBC_spmake(&page.page, nullptr), KOB_ERR_PARAMETER) << "no file to add pages to";
    ASSERT_EQ(openPdf(empty, {}), KOB_OK);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    EXPECT_EQ(readFile(empty), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    // The close above took the last open document with it, even though that one left no file. A
    // second close has nothing to work on and says so.
    EXPECT_EQ(KOBC_exclose(nullptr), KOB_ERR_PARAMETER) << "nothing left to close";
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
}

TEST_F(Pdf, FailuresGiveTheirCodesAndKeepTheDocumentUsable) {
    std::string output = path("errors.pdf");
    std::vector<uint8_t> good = jpegBytes(textPage(200, 300, {"x"}, 20));
    std::string goodPath = path("good.jpg"), truncated = path("truncated.jpg"), missing = path("missing.jpg");
    writeFile(goodPath, good);
    // The last 200 bytes are missing, so the headers are whole and the damage lies at the end of
    // the file.
    writeFile(truncated, std::vector<uint8_t>(good.begin(), good.begin() + long(good.size()) - 200));
    OwnedPage page;
    fillPage(&page, QImage(16, 16, QImage::Format_RGB888), PATIMG_TYPE_GRAY, 72);
    KOB_OCROUTPUT_RECORD textOut{1, 8, nullptr};

    // No document yet.
    EXPECT_EQ(KOBC_spmake(&page.page, nullptr), KOB_ERR_PARAMETER);
    EXPECT_EQ(KOBC_addimage(goodPath.c_str()), KOB_ERR_PARAMETER);
    EXPECT_EQ(KOBC_changeoption(0), KOB_ERR_PARAMETER);
    EXPECT_EQ(KOBC_submodeset(KOB_SUBMODE_BWPAGE, &textOut), KOB_ERR_PARAMETER);
    EXPECT_EQ(KOBC_PDFthumbnail(good.data(), uint32_t(good.size()), 10, 10, 1, 1), KOB_ERR_PARAMETER);
    // Arguments.
    EXPECT_EQ(KOBC_changepath(nullptr), KOB_ERR_PARAMETER);
    EXPECT_EQ(KOBC_changepath(std::string(1024, 'a').c_str()), KOB_ERR_PARAMETER);
    EXPECT_EQ(KOBC_exmodeset(3, 2, 0), KOB_ERR_PARAMETER);
    ASSERT_EQ(KOBC_exmodeset(KOB_MODE_PDF, 2, 0), KOB_OK);
    // A missing folder is reported when the document is opened, before any page has been made, and
    // not when it is closed.
    EXPECT_EQ(KOBC_exopen(path("no/such/folder/out.pdf").c_str(), 0, 4), KOB_ERR_FILE);

    ASSERT_EQ(openPdf(output, {}), KOB_OK);
    EXPECT_EQ(KOBC_addimage(missing.c_str()), KOB_ERR_FILE);
    EXPECT_EQ(KOBC_addimage(truncated.c_str()), KOB_ERR_FILE);
    EXPECT_EQ(KOBC_addimage(dir.path().toUtf8().constData()), KOB_ERR_FILE);
    EXPECT_EQ(KOBC_addimage(nullptr), KOB_ERR_PARAMETER);
    EXPECT_EQ(KOBC_spmake(nullptr, nullptr), KOB_ERR_PARAMETER);
    // The copy shares its pixels with the page, which still owns them, so nothing is released for
    // it. A gray line of 16 pixels needs 16 bytes, and a line length of 3 can't hold it.
    PATIMG bad = page.page;
    bad.bytesPerLine = 3;
    EXPECT_EQ(KOBC_spmake(&bad, nullptr), KOB_ERR_PARAMETER);
    EXPECT_EQ(KOBC_submodeset(KOB_SUBMODE_PDFINFO, nullptr), KOB_ERR_PARAMETER);
    EXPECT_EQ(KOBC_submodeset(77, &textOut), KOB_ERR_PARAMETER);
    EXPECT_EQ(KOBC_submodeset(KOB_SUBMODE_OCROUTPUT, &textOut), KOB_ERR_PARAMETER) << "no text output in a PDF";
    KOB_BWPAGE_RECORD bw{1, 8, 0};
    EXPECT_EQ(KOBC_submodeset(KOB_SUBMODE_BWPAGE, &bw), KOB_OK);
    EXPECT_EQ(KOBC_PDFthumbnail(nullptr, 10, 10, 10, 1, 1), KOB_ERR_PARAMETER);
    // The data itself is good, but the length passed covers just its first 100 bytes, so the
    // library has to notice that the image is not complete.
    EXPECT_EQ(KOBC_PDFthumbnail(good.data(), 100, 10, 10, 1, 1), KOB_ERR_PARAMETER) << "a cut thumbnail";
    ASSERT_EQ(KOBC_addimage(goodPath.c_str()), KOB_OK);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    // Exactly one page shows that none of the refused calls above left a page, or part of one, in
    // the document.
    expectValid(output, 1);
    EXPECT_EQ(readFile(path("errors.pdf")).empty(), false);
}

// Cut and damaged JPEG files are refused or taken, never a crash, and the document stays valid.
TEST_F(Pdf, DamagedJpegFilesNeverBreakTheDocument) {
    std::vector<uint8_t> good = jpegBytes(textPage(120, 90, {"x y"}, 30), JpegOptions{80, 1, 150, 150});
    std::string input = path("damaged.jpg"), output = path("damaged.pdf");
    ASSERT_EQ(openPdf(output, {}), KOB_OK);
    std::vector<std::vector<uint8_t>> variants;
    // The cuts are 37 bytes apart and start at 0, so the first variant is an empty file and the
    // next ones end inside the headers.
    for (size_t cut = 0; cut < good.size(); cut += 37) variants.emplace_back(good.begin(), good.begin() + long(cut));
    // The numbers come from a fixed seed, so the same damage is made in each run and a failure can
    // be repeated. The multiplication is meant to overflow: unsigned arithmetic wraps round.
    uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> v = good;
        // A variant gets 1 to 4 changed bytes: one for i = 0, four for i = 3, then one again for i
        // = 4. Odd i spreads them over the whole file, even i keeps them to the first 700 bytes.
        for (int k = 0; k < 1 + i % 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            // Mostly the headers, where a damaged length or size field matters most.
            size_t at = (seed >> 8) % (i % 2 ? v.size() : std::min<size_t>(v.size(), 700));
            v[at] = uint8_t(seed >> 24);
        }
        variants.push_back(std::move(v));
    }
    int taken = 0;
    for (const auto& v : variants) {
        writeFile(input, v);
        int32_t rc = KOBC_addimage(input.c_str());
        // Either answer is right, because some damage still leaves a JPEG that can be used. What
        // matters is that no other code comes back and that the accepted files are counted for the
        // page count at the end.
        EXPECT_TRUE(rc == KOB_OK || rc == KOB_ERR_FILE) << rc;
        taken += rc == KOB_OK;
        PATIMG decoded{};
        rc = KOBF_spJPEGdecode(input.c_str(), 0, &decoded);
        // Decoding may also run out of memory, since a damaged size field can ask for a huge
        // image.
        EXPECT_TRUE(rc == KOB_OK || rc == KOB_ERR_FILE || rc == KOB_ERR_MEMORY) << rc;
        if (rc == KOB_OK) KOBF_spfreeimage(&decoded);
    }
    // This adds exactly one more page: the last variant once again if the library takes it,
    // otherwise the good file written over it. The document thus has a page even if every variant
    // was refused; without one it would leave no file to check.
    ASSERT_EQ(KOBC_addimage(input.c_str()) == KOB_OK ? KOB_OK : (writeFile(input, good), KOBC_addimage(input.c_str())), KOB_OK);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    expectValid(output, taken + 1);
}

TEST_F(Pdf, LanguageDataComesFromTheDictionaryFolderOrIsMissing) {
    std::string output = path("deu.pdf");
    DocumentOptions german{KOB_MODE_PDF, 32, 0, KOB_OPTION_SEARCHABLE};
    // With the variable gone the environment can't supply a data folder, so the first opening has
    // to fail.
    ASSERT_TRUE(qunsetenv("TESSDATA_PREFIX"));
    EXPECT_EQ(openPdf(output, german), KOB_ERR_DICTIONARY);
    // Language data only matters where text is recognised.
    EXPECT_EQ(openPdf("", german), KOB_OK);
    german.options = 0;
    // The same language is accepted once recognition is off. The option is set again afterwards
    // for the opening that is to succeed.
    EXPECT_EQ(openPdf(output, german), KOB_OK);
    german.options = KOB_OPTION_SEARCHABLE;

    // A dictionary folder with "tessdata/deu.traineddata" (here the English data under that name).
    QString folder = dir.filePath("Resources/");
    ASSERT_TRUE(QDir().mkpath(folder + "tessdata"));
    // The link points to where Debian and Ubuntu packages put the data of Tesseract 5. Creating it
    // does not check the target, so where the data lies elsewhere the test fails later, when the
    // document is opened.
    std::filesystem::create_symlink("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata",
                                    (folder + "tessdata/deu.traineddata").toStdString());
    // The folder passed is the one above "tessdata"; the library looks for that subfolder itself.
    ASSERT_EQ(KOBC_changepath(folder.toUtf8().constData()), KOB_OK);
    ASSERT_EQ(openPdf(output, german), KOB_OK);
    OwnedPage page;
    fillPage(&page, textPage(1100, 800, sampleLines(), 44), PATIMG_TYPE_BW, 200);
    ASSERT_EQ(KOBC_spmake(&page.page, nullptr), KOB_OK);
    ASSERT_EQ(KOBC_exclose(nullptr), KOB_OK);
    // English words are expected from a German document because the file under the German name
    // holds the English data. Finding them shows that the data really came from the dictionary
    // folder.
    EXPECT_NE(pageText(output, 1).find("quick brown fox"), std::string::npos);
}

} // namespace
