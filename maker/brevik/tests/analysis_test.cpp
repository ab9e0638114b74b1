// Page analysis: text direction, slant, turning and straightening, JPEG decoding, freeing.
#include "TestPages.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

using namespace testpages;

namespace {

// The library's angles are in radians; tests multiply by this to state limits in degrees and
// divide by it to print them.
constexpr double kDegree = M_PI / 180.0;

// Frees library pixels at the end of a test.
struct LibraryPage {
    PATIMG page{};
    // Runs also when a failed ASSERT leaves the test early. A page that was never filled has null
    // data and is skipped.
    ~LibraryPage() {
        if (page.data) KOBF_spfreeimage(&page);
    }
};

QImage testText() { return textPage(1100, 800, sampleLines(), 44); }

TEST(Analysis, SlantOfThreeDegreesIsMeasuredAndStraightened) {
    for (int32_t type : {PATIMG_TYPE_COLOR, PATIMG_TYPE_GRAY, PATIMG_TYPE_BW}) {
        SCOPED_TRACE(type);
        // Both signs are tried, because a detector or a correction that handles only one way of
        // leaning would pass with a single slant.
        for (double slant : {3.0, -3.0}) {
            OwnedPage page;
            fillPage(&page, slanted(testText(), slant), type, 200);
            double angle = 0;
            ASSERT_EQ(KOBD_spdetect(&page.page, nullptr, &angle), KOB_OK);
            // Only the size of the angle is checked, since its sign is the library's own
            // convention. The sign is covered below: the measured angle goes unchanged into the
            // correction, and a mismatch would double the slant to about 6 degrees instead of
            // removing it.
            EXPECT_NEAR(std::fabs(angle), 3.0 * kDegree, 0.5 * kDegree);

            LibraryPage straight;
            ASSERT_EQ(KOBF_spcorrect(&page.page, &straight.page, 0, angle), KOB_OK);
            EXPECT_EQ(straight.page.width, page.page.width);
            EXPECT_EQ(straight.page.type, type);
            // Starts far above the limit of half a degree (about 0.0087 radians), so a call that
            // returns KOB_OK without writing the angle fails the test.
            double after = 1;
            ASSERT_EQ(KOBD_spdetect(&straight.page, nullptr, &after), KOB_OK);
            EXPECT_LT(std::fabs(after), 0.5 * kDegree) << "slant " << slant << " measured " << angle / kDegree;
        }
    }
}

TEST(Analysis, StraightPageAndBlankPageHaveNoSlant) {
    OwnedPage page;
    fillPage(&page, testText(), PATIMG_TYPE_GRAY, 200);
    double angle = 1;
    ASSERT_EQ(KOBD_spdetect(&page.page, nullptr, &angle), KOB_OK);
    // Tighter than the limit after straightening: a page that was never turned may read at most
    // 0.2 degrees, about 0.0035 radians.
    EXPECT_LT(std::fabs(angle), 0.2 * kDegree);

    QImage blank(600, 800, QImage::Format_RGB888);
    blank.fill(Qt::white);
    OwnedPage empty;
    fillPage(&empty, blank, PATIMG_TYPE_COLOR, 200);
    // Both outputs start with wrong values, so the zeros expected below prove that they are
    // written even when the page has no text to measure.
    angle = 1;
    int32_t direction = 7;
    ASSERT_EQ(KOBD_spdetect(&empty.page, &direction, &angle), KOB_OK);
    EXPECT_EQ(angle, 0.0);
    EXPECT_EQ(direction, 0);
}

TEST(Analysis, QuarterAndHalfTurnsAreDetectedAndPutUpright) {
    const QImage upright = testText();
    OwnedPage original;
    fillPage(&original, upright, PATIMG_TYPE_GRAY, 200);
    int32_t direction = -1;
    // The angle pointer is null here and the direction pointer is null in the slant test: each
    // output can be left out by itself.
    ASSERT_EQ(KOBD_spdetect(&original.page, &direction, nullptr), KOB_OK);
    EXPECT_EQ(direction, 0);
    for (int clockwise : {90, 180, 270}) {
        SCOPED_TRACE(clockwise);
        OwnedPage turned;
        fillPage(&turned, quarterTurned(upright, clockwise), PATIMG_TYPE_GRAY, 200);
        direction = -1;
        double angle = 1;
        ASSERT_EQ(KOBD_spdetect(&turned.page, &direction, &angle), KOB_OK);
        // The page was turned clockwise; the counter-clockwise turn of the same size undoes it.
        EXPECT_EQ(direction, clockwise);
        EXPECT_LT(std::fabs(angle), 0.2 * kDegree);

        LibraryPage fixed;
        // The detected direction is used as it came, so this checks that detection and correction
        // agree on its meaning, not just that each works alone.
        ASSERT_EQ(KOBF_spcorrect(&turned.page, &fixed.page, direction, 0.0), KOB_OK);
        // The sizes are asserted first: an 1100 x 800 page turned by 90 is 800 x 1100 and must
        // come back to 1100 x 800.
        ASSERT_EQ(fixed.page.width, original.page.width);
        ASSERT_EQ(fixed.page.height, original.page.height);
        // Exact equality is fair because quarter turns only move pixels, and the gray value of
        // each pixel does not depend on its place.
        EXPECT_EQ(imageOf(fixed.page), imageOf(original.page));
    }
}

// A 3 x 2 page with distinct pixels, turned by each direction, for each page type.
TEST(Analysis, TurnsAreCounterClockwiseAndSwapSizeAndResolution) {
    QImage small(3, 2, QImage::Format_RGB888);
    const QRgb colours[2][3] = {{qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 255, 255)},
                                {qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(0, 0, 0)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) small.setPixel(x, y, colours[y][x]);
    // The finished pattern looks different after every turn, so a wrong direction or a mirrored
    // result cannot pass. Turned by direction 90 its rows read "B B", "W W", "B W". Pure black and
    // white also survives the conversion to all three page types unchanged.
    small.setPixel(2, 0, qRgb(0, 0, 0)); // top right black too: rows "B W B" / "W W B"
    struct Case {
        int32_t direction;
        int clockwiseEquivalent;
    };
    for (int32_t type : {PATIMG_TYPE_COLOR, PATIMG_TYPE_GRAY, PATIMG_TYPE_BW}) {
        // Directions count counter-clockwise and quarterTurned counts clockwise, so each pair adds
        // up to a multiple of 360. -90 is the same turn as 270, and 450 the same as 90, so
        // directions outside 0 to 270 must wrap round.
        for (Case c : {Case{0, 0}, Case{90, 270}, Case{180, 180}, Case{270, 90}, Case{-90, 90}, Case{450, 270}}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " direction " << c.direction);
            OwnedPage page;
            // Five padding bytes make the line length differ from the pixel bytes, 14 against 9 in
            // colour, so code that takes lines to be packed reads the wrong pixels.
            fillPage(&page, small, type, 0, 5);
            // Unequal resolutions make the swap visible: a quarter turn must exchange them with
            // the axes, a half turn must not.
            page.page.xResolution = 200;
            page.page.yResolution = 100;
            LibraryPage turned;
            ASSERT_EQ(KOBF_spcorrect(&page.page, &turned.page, c.direction, 0.0), KOB_OK);
            OwnedPage expected;
            fillPage(&expected, quarterTurned(small, c.clockwiseEquivalent), type, 0);
            EXPECT_EQ(imageOf(turned.page), imageOf(expected.page));
            EXPECT_EQ(turned.page.type, type);
            EXPECT_EQ(turned.page.reserved1, 0);
            bool quarter = c.clockwiseEquivalent % 180 != 0;
            EXPECT_EQ(turned.page.xResolution, quarter ? 100 : 200);
            EXPECT_EQ(turned.page.yResolution, quarter ? 200 : 100);
        }
    }
}

TEST(Analysis, JpegDecodingGivesTypeColourOrderAndResolution) {
    QTemporaryDir dir;
    QImage image(40, 30, QImage::Format_RGB888);
    image.fill(qRgb(220, 20, 30));
    struct Case {
        const char* name;
        JpegOptions options;
        int32_t type;
        int xDpi, yDpi;
    };
    JpegOptions dpi{};
    dpi.xDensity = 200;
    dpi.yDensity = 150;
    JpegOptions dpcm{};
    // 118 dots per cm are 299.72 dpi, and the expected 299 shows that the result is cut, not
    // rounded.
    dpcm.densityUnit = 2;
    dpcm.xDensity = 118;
    dpcm.yDensity = 118;
    JpegOptions none{};
    // Without a unit the densities are only an aspect ratio, so the 1 x 1 here must not be taken
    // for dpi; 300 is expected instead.
    none.densityUnit = 0;
    none.xDensity = none.yDensity = 1;
    JpegOptions exif = none;
    // The JFIF header still has no unit, so the resolution has to come from the Exif segment.
    exif.exifDpi = 240;
    JpegOptions gray{};
    gray.gray = true;
    JpegOptions cmyk{};
    // jpegBytes writes no JFIF header for CMYK, so the 300 dpi expected here is again the
    // fallback. The stored inks 255, 24, 35, 220 must come back as about 220, 20, 30; reading them
    // as not inverted would miss by far.
    cmyk.cmyk = true;
    for (const Case& c : {Case{"dpi", dpi, PATIMG_TYPE_COLOR, 200, 150}, Case{"dpcm", dpcm, PATIMG_TYPE_COLOR, 299, 299},
                          Case{"none", none, PATIMG_TYPE_COLOR, 300, 300}, Case{"exif", exif, PATIMG_TYPE_COLOR, 240, 240},
                          Case{"gray", gray, PATIMG_TYPE_GRAY, 300, 300}, Case{"cmyk", cmyk, PATIMG_TYPE_COLOR, 300, 300}}) {
        SCOPED_TRACE(c.name);
        std::string path = dir.filePath(QString(c.name) + ".jpg").toStdString();
        writeFile(path, jpegBytes(image, c.options));
        LibraryPage decoded;
        ASSERT_EQ(KOBF_spJPEGdecode(path.c_str(), 0, &decoded.page), KOB_OK);
        EXPECT_EQ(decoded.page.width, 40);
        EXPECT_EQ(decoded.page.height, 30);
        EXPECT_EQ(decoded.page.type, c.type);
        EXPECT_EQ(decoded.page.xResolution, c.xDpi);
        EXPECT_EQ(decoded.page.yResolution, c.yDpi);
        // Row 15, column 20, the middle of the 40 x 30 image. This offset fits three bytes a
        // pixel; the gray case computes its own.
        const uint8_t* p = decoded.page.data + 15 * decoded.page.bytesPerLine + 3 * 20;
        if (c.type == PATIMG_TYPE_COLOR) {
            // JPEG is lossy, so a single flat colour is compared with a tolerance. That is still
            // far too narrow for swapped red and blue to pass.
            EXPECT_NEAR(p[2], 220, 12); // red last
            EXPECT_NEAR(p[1], 20, 12);
            EXPECT_NEAR(p[0], 30, 12);
        } else {
            // The expected gray is 80940 / 1000 = 80, the same weighting as in jpegBytes.
            EXPECT_NEAR(decoded.page.data[15 * decoded.page.bytesPerLine + 20], (220 * 299 + 20 * 587 + 30 * 114) / 1000, 6);
        }
    }
}

TEST(Analysis, BadInputIsRefusedWithoutHarm) {
    QTemporaryDir dir;
    std::vector<uint8_t> good = jpegBytes(testText());
    std::string truncated = dir.filePath("truncated.jpg").toStdString();
    // The first half keeps a valid header but loses picture data. Such a file must be refused, not
    // returned as a partly filled page.
    writeFile(truncated, std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)));
    std::string notJpeg = dir.filePath("text.jpg").toStdString();
    writeFile(notJpeg, {'h', 'e', 'l', 'l', 'o'});
    std::string missing = dir.filePath("missing.jpg").toStdString();

    PATIMG out{};
    EXPECT_EQ(KOBF_spJPEGdecode(truncated.c_str(), 0, &out), KOB_ERR_FILE);
    EXPECT_EQ(KOBF_spJPEGdecode(notJpeg.c_str(), 0, &out), KOB_ERR_FILE);
    EXPECT_EQ(KOBF_spJPEGdecode(missing.c_str(), 0, &out), KOB_ERR_FILE);
    // The path exists but is a directory, so a check for existence alone would not be enough.
    EXPECT_EQ(KOBF_spJPEGdecode(dir.path().toUtf8().constData(), 0, &out), KOB_ERR_FILE);
    EXPECT_EQ(KOBF_spJPEGdecode(nullptr, 0, &out), KOB_ERR_PARAMETER);
    EXPECT_EQ(KOBF_spJPEGdecode(missing.c_str(), 0, nullptr), KOB_ERR_PARAMETER);
    // Failed calls must leave the record without pixels, so a caller has nothing to free after an
    // error.
    EXPECT_EQ(out.data, nullptr);

    OwnedPage page;
    // The image is never filled, as these calls are judged by the record's fields and the
    // arguments, not by the pixels.
    fillPage(&page, QImage(8, 8, QImage::Format_RGB888), PATIMG_TYPE_GRAY, 200);
    PATIMG bad = page.page;
    int32_t direction = 0;
    double angle = 0;
    EXPECT_EQ(KOBD_spdetect(nullptr, &direction, &angle), KOB_ERR_PARAMETER);
    EXPECT_EQ(KOBF_spcorrect(nullptr, &out, 0, 0), KOB_ERR_PARAMETER);
    EXPECT_EQ(KOBF_spcorrect(&page.page, nullptr, 0, 0), KOB_ERR_PARAMETER);
    EXPECT_EQ(KOBF_spcorrect(&page.page, &out, 45, 0), KOB_ERR_PARAMETER);
    EXPECT_EQ(KOBF_spcorrect(&page.page, &out, 0, std::nan("")), KOB_ERR_PARAMETER);
    // The plus turns each lambda into a plain function pointer; without it every lambda has its
    // own type and the list could not be looped over.
    for (auto spoil : {+[](PATIMG& p) { p.data = nullptr; }, +[](PATIMG& p) { p.type = 24; },
                       +[](PATIMG& p) { p.width = 0; }, +[](PATIMG& p) { p.height = -1; },
                       +[](PATIMG& p) { p.bytesPerLine = p.width - 1; }}) {
        // Starts from the good record each time, so exactly one field is wrong and no refusal can
        // be owed to an earlier change.
        bad = page.page;
        spoil(bad);
        EXPECT_EQ(KOBD_spdetect(&bad, &direction, &angle), KOB_ERR_PARAMETER);
        EXPECT_EQ(KOBF_spcorrect(&bad, &out, 90, 0), KOB_ERR_PARAMETER);
    }
    EXPECT_EQ(out.data, nullptr);

    // Only pixels the library made are freed.
    EXPECT_EQ(KOBF_spfreeimage(nullptr), KOB_ERR_PARAMETER);
    PATIMG foreign = page.page;
    // These pixels belong to the vector in page, so the library must refuse them and leave the
    // record as it was.
    EXPECT_EQ(KOBF_spfreeimage(&foreign), KOB_ERR_PARAMETER);
    EXPECT_EQ(foreign.data, page.bytes.data());
    PATIMG mine{};
    ASSERT_EQ(KOBF_spcorrect(&page.page, &mine, 90, 0), KOB_OK);
    ASSERT_NE(mine.data, nullptr);
    // Copies the record, not the pixels: both now hold the same pointer. Freeing through mine
    // clears only mine, and the stale pointer left in copy must be recognised and refused.
    PATIMG copy = mine;
    EXPECT_EQ(KOBF_spfreeimage(&mine), KOB_OK);
    EXPECT_EQ(mine.data, nullptr);
    // A record with null data counts as already freed and succeeds, unlike a null record pointer,
    // which is a parameter error.
    EXPECT_EQ(KOBF_spfreeimage(&mine), KOB_OK); // nothing left to free
    EXPECT_EQ(KOBF_spfreeimage(&copy), KOB_ERR_PARAMETER); // freed once only
}

} // namespace
