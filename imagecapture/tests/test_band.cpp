// The band collector and the band page writer without a driver.
#include <VORDAK/CZQPV_ICAAdjust.h>
#include <VORDAK/CZQPV_ICABand.h>
#include <VORDAK/CZQPV_ICAScanParam.h>

#include <Brask/SMScanParam.h>

#include <ostrel/imageio/source.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <functional>

#include <tiffio.h>

namespace icl = ostrel::icl;
namespace io = ostrel::imageio;

namespace {

// Checks the band collector, the page writer and the image corrections with pages made by hand.
// shape() describes a page and band() cuts a run of filled rows from it; the BandTest tests append
// such bands to a CZQPV_ICABand, save the page as a TIFF in a temporary folder and read it back to
// compare pixels. The Adjust tests work on descriptions and images in memory, and check results
// against worked values or one way through the corrections against another.
icl::BandData shape(uint32_t w, uint32_t h, uint32_t bpc, uint32_t nc)
{
    icl::BandData b;
    b.fullImageWidth = w;
    b.fullImageHeight = h;
    b.bitsPerComponent = bpc;
    b.numComponents = nc;
    b.bitsPerPixel = bpc * nc;
    // Three components are RGB; a single one is black and white at 1 bit and gray at any other
    // depth.
    b.pixelDataType = nc == 3 ? icl::kPixelDataTypeRGB : (bpc == 1 ? icl::kPixelDataTypeBW : icl::kPixelDataTypeGray);
    // Rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    b.bytesPerRow = (w * b.bitsPerPixel + 7) / 8;
    return b;
}

// Copies the page's description and gives it its own rows, so two rows of a page 10 bytes wide
// carry 20 bytes. The page itself keeps no buffer and serves the tests as the description of the
// whole.
icl::BandData band(const icl::BandData& page, uint32_t start, uint32_t rows, char fill)
{
    icl::BandData b = page;
    b.dataStartRow = start;
    b.dataNumRows = rows;
    auto buf = std::make_shared<QByteArray>(qsizetype(page.bytesPerRow) * rows, fill);
    b.dataSize = uint32_t(buf->size());
    b.dataBuffer = buf;
    return b;
}

class BandTest : public ::testing::Test {
protected:
    // The write mode is shared by all collectors, so a test that sets 0 would change the next
    // ones. 1 is the mode the streamed test expects.
    void TearDown() override { CZQPV_ICABand::setWriteModeSetting(1); }
    QTemporaryDir dir;
    // A base path without a suffix; the collector adds ".tmp" and the tests add ".tiff".
    QString save() const { return dir.path() + QStringLiteral("/page"); }
};

}  // namespace

// The limit is tested from both sides: 8192 x 4096 bytes are exactly 33554432 and stay in memory,
// and a single further row moves the page to a file.
TEST_F(BandTest, MemoryModeSpillsOnlyBeyond32MiB)
{
    CZQPV_ICABand::setWriteModeSetting(0);
    const icl::BandData page = shape(8192, 4097, 8, 1);   // 32 MiB and one row
    CZQPV_ICABand collector;
    EXPECT_EQ(collector.getWriteFileModeToBandData(), 0);
    // A result that tests as false means that the band was taken.
    ASSERT_FALSE(collector.appendBandData(band(page, 0, 4096, 'a'), save()));   // exactly 32 MiB
    EXPECT_TRUE(collector.tmpFilePath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(save() + QStringLiteral(".tmp")));
    ASSERT_FALSE(collector.appendBandData(band(page, 4096, 1, 'b'), save()));
    EXPECT_EQ(collector.tmpFilePath(), save() + QStringLiteral(".tmp"));
    // The file holds the whole page, so the rows kept in memory were written out ahead of the new
    // one.
    EXPECT_EQ(QFileInfo(save() + QStringLiteral(".tmp")).size(), qint64(8192) * 4097);
    EXPECT_TRUE(collector.isAllData(page));
    uint8_t bytes[2] = {0, 0};
    // Reads across the seam: this offset is the last byte of the first band, and the byte after it
    // is the first of the second.
    EXPECT_EQ(collector.getBanDataBytesAtOffset(page, bytes, uint64_t(8192) * 4096 - 1, 2), 2u);
    EXPECT_EQ(bytes[0], 'a');
    EXPECT_EQ(bytes[1], 'b');
    collector.deleteData();
    EXPECT_FALSE(QFileInfo::exists(save() + QStringLiteral(".tmp")));
}

// Follows one page from the collector to its copy while the next page begins. The file must have
// one owner at a time, or it would be deleted too early or left behind.
TEST_F(BandTest, StreamedModeTakesTheNextFreeTemporaryNameAndTheCopyOwnsTheFile)
{
    // Occupies the first name, so that the collector has to number its own file.
    QFile(save() + QStringLiteral(".tmp")).open(QIODevice::WriteOnly);
    const icl::BandData page = shape(10, 4, 8, 1);
    CZQPV_ICABand collector;
    EXPECT_EQ(collector.getWriteFileModeToBandData(), 1);
    ASSERT_FALSE(collector.appendBandData(band(page, 0, 2, 'x'), save()));
    // In this mode the very first band goes to the file, however small it is.
    EXPECT_EQ(collector.tmpFilePath(), save() + QStringLiteral(" 1.tmp"));
    ASSERT_FALSE(collector.appendBandData(band(page, 2, 2, 'y'), save()));
    ASSERT_TRUE(collector.isAllData(page));
    auto copy = CZQPV_ICABand::copyICABandInfo(collector);
    // With false the collector lets go of the page but leaves the file, which now belongs to the
    // copy.
    collector.deleteData(false);
    EXPECT_TRUE(QFileInfo::exists(save() + QStringLiteral(" 1.tmp")));
    // The next page starts while the copy still owns its file.
    ASSERT_FALSE(collector.appendBandData(band(page, 0, 1, 'z'), save()));
    // " 1.tmp" is still in use by the copy, so the collector has to move on to the next number.
    EXPECT_EQ(collector.tmpFilePath(), save() + QStringLiteral(" 2.tmp"));
    ASSERT_FALSE(copy->saveBandDataToTiff(page, 150, save() + QStringLiteral(".tiff"), {}, nullptr));
    copy->deleteData();
    EXPECT_FALSE(QFileInfo::exists(save() + QStringLiteral(" 1.tmp")));
    auto source = io::ImageSource::open(QFile::encodeName(save() + QStringLiteral(".tiff")).toStdString());
    ASSERT_TRUE(source);
    io::Image image;
    ASSERT_EQ(source->decode(&image), io::Error::None);
    // Rows 0 and 1 came from the band of 'x' and rows 2 and 3 from that of 'y'; the first and last
    // pixel of the page show that both were written in order.
    EXPECT_EQ(image.row(0)[0], 'x');
    EXPECT_EQ(image.row(3)[9], 'y');
    EXPECT_DOUBLE_EQ(source->properties().xDpi, 150.0);
}

TEST_F(BandTest, BadBandsAreRefusedBeforeAnythingIsAllocated)
{
    struct Case {
        const char* what;
        icl::BandData b;
    };
    icl::BandData shortRows = shape(100, 10, 8, 3);
    // 100 pixels of three bytes need 300 bytes a row, and this band states 100.
    shortRows.bytesPerRow = 100;
    // At six bytes a pixel this page would take 21.6 thousand million bytes, so it must be refused
    // from its numbers alone.
    icl::BandData huge = shape(60000, 60000, 16, 3);
    icl::BandData oddDepth = shape(10, 10, 8, 1);
    // One component of 8 bits cannot make 12 bits a pixel.
    oddDepth.bitsPerPixel = 12;
    for (const Case& c : {Case{"rows shorter than the pixels", shortRows}, Case{"page beyond the limit", huge},
                          Case{"bits per pixel", oddDepth}}) {
        SCOPED_TRACE(c.what);
        CZQPV_ICABand collector;
        icl::BandData b = c.b;
        // Real bytes are supplied, so a refusal cannot come from an empty band.
        b.dataBuffer = std::make_shared<QByteArray>(16, 'q');
        b.dataSize = 16;
        EXPECT_TRUE(collector.appendBandData(b, save()));
        EXPECT_EQ(collector.totalDataSize(), 0u);
    }
    // A band that claims more bytes than it carries adds only what it carries.
    const icl::BandData page = shape(10, 4, 8, 1);
    icl::BandData lying = band(page, 0, 1, 'l');
    lying.dataSize = 1000;
    CZQPV_ICABand collector;
    EXPECT_FALSE(collector.appendBandData(lying, save()));
    // One row of ten bytes counts, not the stated 1000; trusting the number would read past the
    // buffer.
    EXPECT_EQ(collector.totalDataSize(), 10u);
    // An empty band adds nothing.
    icl::BandData empty = page;
    // This band has no buffer at all. It is accepted and the total stays at 10.
    EXPECT_FALSE(collector.appendBandData(empty, save()));
    EXPECT_EQ(collector.totalDataSize(), 10u);
    collector.deleteData();
}

// Each layout is saved for two formats: 4320 has to give 8 bits a sample and 4300 has to keep 16.
TEST_F(BandTest, SixteenBitGrayIsSwappedRowByRowAndWrittenWithEightBitsForAJpegRequest)
{
    struct Case {
        const char* what;
        uint32_t height, bytesPerRow;
        QByteArray rows;
    };
    // Big-endian samples 0x1234 and 0x5678 in every row; with a pad byte at the end of each row,
    // every other row starts at an odd offset.
    for (const Case& c : {Case{"rows without padding", 1, 4, QByteArray::fromHex("12345678")},
                          Case{"rows with a pad byte", 3, 5, QByteArray::fromHex("123456789a123456789a123456789a")}}) {
        for (const uint32_t format : {4320u, 4300u}) {
            SCOPED_TRACE(testing::Message() << c.what << ", format " << format);
            // The request is deleted before param is used for saving, so the test relies on
            // setParameter having taken over what it needs.
            ISM_SCAN_PARAM* p = nullptr;
            NEW_SM_SCAN_PARAM(&p);
            p->SetOriginalFormat(format);
            CZQPV_ICAScanParam param;
            QSizeF size(0, 0);
            ASSERT_TRUE(param.setParameter(p, &size, save()));
            DELETE_SM_SCAN_PARAM(&p);
            icl::BandData page = shape(2, c.height, 16, 1);
            // shape() gives 4 bytes for two 16-bit samples; the padded rows have 5. Swapping the
            // buffer as one run of pairs would then join the pad byte 9a with the 12 of the next
            // row.
            page.bytesPerRow = c.bytesPerRow;
            icl::BandData b = page;
            b.dataBuffer = std::make_shared<QByteArray>(c.rows);
            b.dataSize = uint32_t(c.rows.size());
            CZQPV_ICABand collector;
            ASSERT_FALSE(collector.appendBandData(b, save()));
            const QString file = dir.path() + QStringLiteral("/p%1-%2.tiff").arg(format).arg(c.bytesPerRow);
            ASSERT_FALSE(collector.saveBandDataToTiff(page, 300, file, {}, &param));
            collector.deleteData();
            auto source = io::ImageSource::open(QFile::encodeName(file).toStdString());
            ASSERT_TRUE(source);
            io::Image image;
            ASSERT_EQ(source->decode(&image), io::Error::None);
            EXPECT_EQ(image.bitsPerSample, format == 4320 ? 8u : 16u);
            for (uint32_t y = 0; y < c.height; ++y) {
                SCOPED_TRACE(y);
                if (format == 4320) {
                    // Eight bits keep the high byte of each sample: 0x1234 becomes 0x12 and 0x5678
                    // becomes 0x56.
                    EXPECT_EQ(image.row(y)[0], 0x12);
                    EXPECT_EQ(image.row(y)[1], 0x56);
                } else {
                    uint16_t v[2];
                    // The row is a byte pointer, so the samples are copied into 16-bit values
                    // before they are compared in the machine's own order.
                    std::memcpy(v, image.row(y), 4);
                    EXPECT_EQ(v[0], 0x1234);
                    EXPECT_EQ(v[1], 0x5678);
                }
            }
        }
    }
}

// The inner scope is the point of this test: both objects end with it, and the copy's destructor
// has to remove the file although nobody called deleteData() on the copy.
TEST_F(BandTest, ABandObjectThatGoesWithItsPageTakesItsTemporaryFileAlong)
{
    const icl::BandData page = shape(10, 4, 8, 1);
    QString spill;
    {
        CZQPV_ICABand collector;
        ASSERT_FALSE(collector.appendBandData(band(page, 0, 2, 'x'), save()));
        spill = collector.tmpFilePath();
        ASSERT_TRUE(QFileInfo::exists(spill));
        // The page handed on: the copy owns the file, the collector no longer names it.
        auto copy = CZQPV_ICABand::copyICABandInfo(collector);
        collector.deleteData(false);
        ASSERT_TRUE(QFileInfo::exists(spill));
        // The copy is dropped without being written (its writing failed).
    }
    EXPECT_FALSE(QFileInfo::exists(spill));
    // The folder must be empty, which also shows that no second file was left under another name.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// Without a profile, 1-bit gray is told apart from the deeper grays, which share one colour space,
// and three components give sRGB.
TEST_F(BandTest, ColourSpaceFollowsTheProfileOrTheDepth)
{
    EXPECT_EQ(CZQPV_ICABand::CreateColorSpaceWithData(shape(8, 1, 1, 1)).kind, CZQPV_ICAColorSpace::GenericGray);
    EXPECT_EQ(CZQPV_ICABand::CreateColorSpaceWithData(shape(8, 1, 8, 1)).kind, CZQPV_ICAColorSpace::GenericGrayGamma22);
    EXPECT_EQ(CZQPV_ICABand::CreateColorSpaceWithData(shape(8, 1, 16, 1)).kind, CZQPV_ICAColorSpace::GenericGrayGamma22);
    EXPECT_EQ(CZQPV_ICABand::CreateColorSpaceWithData(shape(8, 1, 8, 3)).kind, CZQPV_ICAColorSpace::SRGB);
    // A readable profile wins; a missing or damaged one falls back.
    QByteArray icc(200, '\0');
    // ICC profiles carry the signature "acsp" at byte 36 of a header of 128 bytes; that and the
    // length are all this one offers.
    icc.replace(36, 4, "acsp");
    const QString good = dir.path() + QStringLiteral("/good.icc"), bad = dir.path() + QStringLiteral("/bad.icc");
    QFile g(good);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(icc);
    g.close();
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    // As long as the good file but without the signature, so only the content can give it away.
    b.write(QByteArray(200, 'x'));
    b.close();
    icl::BandData rgb = shape(8, 1, 8, 3);
    rgb.colorSyncProfilePath = good;
    const CZQPV_ICAColorSpace space = CZQPV_ICABand::CreateColorSpaceWithData(rgb);
    EXPECT_EQ(space.kind, CZQPV_ICAColorSpace::Profile);
    EXPECT_EQ(space.iccProfile, icc);
    // The profile goes into the page file.
    icl::BandData pixels = rgb;
    // One row of 8 pixels with three bytes each, the whole page.
    pixels.dataBuffer = std::make_shared<QByteArray>(24, 'c');
    pixels.dataSize = 24;
    CZQPV_ICABand collector;
    ASSERT_FALSE(collector.appendBandData(pixels, save()));
    const QString file = dir.path() + QStringLiteral("/profiled.tiff");
    ASSERT_FALSE(collector.saveBandDataToTiff(rgb, 300, file, {}, nullptr));
    collector.deleteData();
    // Read with libtiff itself, to see the profile tag as it stands in the file.
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
    ASSERT_TRUE(tif);
    uint32_t length = 0;
    void* data = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &data));
    // The bytes belong to the open file, so they are compared before TIFFClose.
    EXPECT_EQ(QByteArray(static_cast<const char*>(data), int(length)), icc);
    TIFFClose(tif);
    // A damaged and a missing profile must both end at the colour space chosen by depth, not at an
    // error.
    for (const QString& path : {bad, dir.path() + QStringLiteral("/missing.icc")}) {
        rgb.colorSyncProfilePath = path;
        EXPECT_EQ(CZQPV_ICABand::CreateColorSpaceWithData(rgb).kind, CZQPV_ICAColorSpace::SRGB);
    }
}

// ---- corrections and rotation ----

namespace {

// An 8-bit gray page whose pixel (x, y) is value(x, y).
io::Image grayPage(uint32_t w, uint32_t h, const std::function<uint8_t(uint32_t, uint32_t)>& value)
{
    io::Image page;
    // A failed allocation gives an empty image, which is why the callers check empty() before they
    // use the page.
    if (page.allocate(w, h, 8, 1, false) != io::Error::None)
        return {};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            page.row(y)[x] = value(x, y);
    return page;
}

// The selection is fixed at one inch square. The area is in inches and the angle in radians.
QVariantMap scanInfo(int dpi, QRectF nonClippedInches, double angle = 0)
{
    return QVariantMap{{QStringLiteral("scanResolution"), dpi},
                       {QStringLiteral("selectionSizeInInches"), QSizeF(1.0, 1.0)},
                       {QStringLiteral("scanRectNonClippedInInches"), nonClippedInches},
                       {QStringLiteral("rotationAngle"), angle}};
}

}  // namespace

TEST(Adjust, AreasTooFarBeyondThePlatenOrTooFineAreLeftAlone)
{
    const icl::BandData page = shape(300, 300, 8, 1);
    struct Case {
        const char* what;
        int dpi;
        QRectF area;
        bool adjust;
    };
    // The refused cases each break one rule and keep the others. An area 4 inches high may start
    // 1.1 inches above as far as the half-height rule goes, so only the one-inch rule can refuse
    // it; one of 1 inch starting 0.6 above breaks only the half-height rule. The platen ends at
    // 112256 / 9600, about 11.69 inches.
    for (const Case& c : {Case{"600 dpi", 600, QRectF(0, 0, 1, 1), true},
                          Case{"1200 dpi", 1200, QRectF(0, 0, 1, 1), false},
                          Case{"more than an inch above", 300, QRectF(0, -1.1, 4, 4), false},
                          Case{"more than half its height above", 300, QRectF(0, -0.6, 1, 1), false},
                          Case{"more than an inch left", 300, QRectF(-1.1, 0, 4, 4), false},
                          Case{"ending more than 3 inches below", 300, QRectF(0, 0, 4, 112256.0 / 9600 + 3.1), false},
                          Case{"slightly left of the platen", 300, QRectF(-0.1, 0, 8.5, 11), true}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CZQPV_ICAAdjust(page, scanInfo(c.dpi, c.area)).isAdjust(), c.adjust);
    }
}

TEST(Adjust, AnglesAndWhereThePageLies)
{
    const icl::BandData page = shape(300, 400, 8, 1);
    CZQPV_ICAAdjust minus(page, scanInfo(300, QRectF(-0.1, 0, 8.5, 11), -0.1));
    // Negative angles are brought into one full turn: -0.1 becomes about 6.18.
    EXPECT_NEAR(minus.GetAngleWithin360(), 2 * M_PI - 0.1, 1e-9);
    // The type is the quarter of the circle the angle falls in, counted from 0: 6.18 lies in the
    // last, 0.1 in the first, and 1.7 is just past a quarter turn of about 1.57.
    EXPECT_EQ(minus.GetAngleType(), 3);
    EXPECT_EQ(CZQPV_ICAAdjust(page, scanInfo(300, QRectF(0, 0, 1, 1), 0.1)).GetAngleType(), 0);
    EXPECT_EQ(CZQPV_ICAAdjust(page, scanInfo(300, QRectF(0, 0, 1, 1), 1.7)).GetAngleType(), 1);
    // 30 px left of the platen at 300 dpi: the page lies 30 px from the left of a work area as
    // wide as the requested area.
    EXPECT_DOUBLE_EQ(minus.GetImageDrawRect().x(), 30.0);
    // 8.5 inches at 300 dpi.
    EXPECT_DOUBLE_EQ(minus.workSize().width(), 2550.0);
    // Without an area the band's size is taken.
    CZQPV_ICAAdjust none(page, QVariantMap{{QStringLiteral("scanResolution"), 300}});
    EXPECT_EQ(none.nonClippedRectByPixel().size(), QSizeF(300, 400));
    EXPECT_EQ(none.selectUISizeByPixel(), QSizeF(300, 400));
}

TEST(Adjust, CorrectionsChangeThePixelsAndRotationCutsToTheSelection)
{
    const icl::BandData band = shape(40, 30, 8, 1);
    // A ramp from 0 at the left to 234 at the right, the same in each row.
    const io::Image page = grayPage(40, 30, [](uint32_t x, uint32_t) { return uint8_t(x * 6); });
    ASSERT_FALSE(page.empty());
    QVariantMap info{{QStringLiteral("scanResolution"), 100}};
    // The second filter does not exist. It has to be passed over without spoiling the first one or
    // failing the whole step.
    info[QStringLiteral("imageCorrection")] = QVariantList{
        QVariantMap{{QStringLiteral("ciFilterClass"), QStringLiteral("CIColorControls")},
                    {QStringLiteral("inputBrightness"), 0.2}},
        QVariantMap{{QStringLiteral("ciFilterClass"), QStringLiteral("NoSuchFilter")}}};
    io::Image brighter;
    ASSERT_TRUE(CZQPV_ICAAdjust(band, info).imageAdjust(page, &brighter));
    ASSERT_EQ(brighter.width, 40u);
    ASSERT_EQ(brighter.height, 30u);
    EXPECT_EQ(brighter.row(10)[0], 51);   // 0 + 0.2 of white
    // 234 + 51 is more than 255 and has to stop at white, not wrap round to a dark value.
    EXPECT_EQ(brighter.row(10)[39], 255);
    info[QStringLiteral("rotationAngle")] = 0.1;
    io::Image turned;
    ASSERT_TRUE(CZQPV_ICAAdjust(band, info).imageRotate(page, &turned));
    EXPECT_EQ(turned.width, 39u);   // no selection: the band's size, one pixel less each way
    EXPECT_EQ(turned.height, 29u);
    // At 1200 dpi neither step applies.
    info[QStringLiteral("scanResolution")] = 1200;
    io::Image untouched;
    EXPECT_FALSE(CZQPV_ICAAdjust(band, info).imageAdjust(page, &untouched));
    EXPECT_FALSE(CZQPV_ICAAdjust(band, info).imageRotate(page, &untouched));
    // A step that does not apply must leave its output alone, since the caller goes on with the
    // page it has.
    EXPECT_TRUE(untouched.empty());
}

TEST(Adjust, ColourControlsOnEightBitColourAgreeWithTheGeneralChain)
{
    // The colour controls alone on 8-bit colour take a road of their own; a chain of two filters
    // (the second one changing nothing) takes the general one. Both give the same page within a
    // level, and settings far out of the usual range still come out right.
    const icl::BandData band = shape(64, 64, 8, 3);
    io::Image page;
    ASSERT_EQ(page.allocate(64, 64, 8, 3, false), io::Error::None);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            uint8_t* p = page.row(y) + 3 * x;
            // Red runs from 3 to 255 across, green from 0 to 252 down, and blue is scattered, so
            // the page covers dark, bright and strongly coloured pixels.
            p[0] = uint8_t(x * 4 + 3);
            p[1] = uint8_t(y * 4);
            p[2] = uint8_t((x * 37 + y * 11) & 0xFF);
        }
    struct Case {
        double saturation, brightness, contrast;
        int tolerance;
    };
    // A tolerance of 1 leaves room for rounding. The neutral setting and the two extreme ones have
    // to agree exactly.
    for (const Case c : {Case{1, 0, 1, 0}, Case{1.2, 0.05, 1.1, 1}, Case{0, -0.3, 2, 1}, Case{2.5, 0.2, 0.5, 1},
                         Case{-1, 0.5, 3, 1}, Case{1e4, 0, 1, 0}, Case{1, 0.1, 1e6, 0}}) {
        SCOPED_TRACE(testing::Message() << c.saturation << " " << c.brightness << " " << c.contrast);
        const QVariantMap controls{{QStringLiteral("ciFilterClass"), QStringLiteral("CIColorControls")},
                                   {QStringLiteral("inputSaturation"), c.saturation},
                                   {QStringLiteral("inputBrightness"), c.brightness},
                                   {QStringLiteral("inputContrast"), c.contrast}};
        // It changes nothing, but it makes the list two filters long and so sends the page down
        // the general road.
        const QVariantMap nothing{{QStringLiteral("ciFilterClass"), QStringLiteral("IKTintCorrection")},
                                  {QStringLiteral("inputPower"), 0}};
        QVariantMap info{{QStringLiteral("scanResolution"), 100}};
        info[QStringLiteral("imageCorrection")] = QVariantList{controls};
        io::Image own, general;
        ASSERT_TRUE(CZQPV_ICAAdjust(band, info).imageAdjust(page, &own));
        info[QStringLiteral("imageCorrection")] = QVariantList{controls, nothing};
        ASSERT_TRUE(CZQPV_ICAAdjust(band, info).imageAdjust(page, &general));
        ASSERT_EQ(own.data.size(), general.data.size());
        int worst = 0;
        // The largest difference of any byte counts. The values are widened to int first, because
        // a difference of bytes could not be negative.
        for (size_t i = 0; i < own.data.size(); ++i)
            worst = std::max(worst, std::abs(int(own.data[i]) - int(general.data[i])));
        EXPECT_LE(worst, c.tolerance);
        if (c.saturation == 1 && c.brightness == 0 && c.contrast == 1) {
            // Compared with the input itself, since two roads that agree could still both be
            // wrong.
            EXPECT_EQ(own.data, page.data);   // no change at all
        }
    }
}

TEST(Adjust, CorrectedAndTurnedInOneGoIsTheCorrectedPageTurned)
{
    // The rows of a page corrected and then turned, read as the page writer reads them, against
    // the page corrected whole and then turned whole. The requested area is smaller than the
    // page, so part of the page lies beyond it (white, uncorrected).
    struct Case {
        const char* what;
        uint32_t channels;
        QVariantMap filter;
        double angle;
    };
    const QVariantMap controls{{QStringLiteral("ciFilterClass"), QStringLiteral("CIColorControls")},
                               {QStringLiteral("inputSaturation"), 1.4},
                               {QStringLiteral("inputBrightness"), -0.1},
                               {QStringLiteral("inputContrast"), 1.3}};
    const QVariantMap hue{{QStringLiteral("ciFilterClass"), QStringLiteral("CIHueAdjust")},
                          {QStringLiteral("inputAngle"), 0.7}};
    // The cases take both the special road and the general one, colour and gray, and turns either
    // way. The angle 2.0 lies past a quarter turn, where the output reads the page in another
    // direction.
    for (const Case& c : {Case{"colour controls on colour", 3, controls, 0.1},
                          Case{"colour controls on gray", 1, controls, -0.2},
                          Case{"colour controls on colour, turned a lot", 3, controls, 2.0},
                          Case{"hue on colour (general road)", 3, hue, 0.1}}) {
        SCOPED_TRACE(c.what);
        const icl::BandData band = shape(64, 48, 8, c.channels);
        io::Image page;
        ASSERT_EQ(page.allocate(64, 48, 8, c.channels, false), io::Error::None);
        // Neighbouring bytes differ strongly, so a row or column taken from the wrong place shows
        // up.
        for (size_t i = 0; i < page.data.size(); ++i)
            page.data[i] = uint8_t(i * 29 + i / 7);
        // At 100 dpi the area is 50 x 40 pixels on a page of 64 x 48, which leaves 14 columns and
        // 8 rows beyond it.
        QVariantMap info{{QStringLiteral("scanResolution"), 100},
                         {QStringLiteral("scanRectNonClippedInInches"), QRectF(0, 0, 0.5, 0.4)},
                         {QStringLiteral("selectionSizeInInches"), QSizeF(0.5, 0.4)},
                         {QStringLiteral("rotationAngle"), c.angle}};
        info[QStringLiteral("imageCorrection")] = QVariantList{c.filter};
        const CZQPV_ICAAdjust adjust(band, info);
        io::Image corrected, expected;
        // The expected page is made in two whole steps, each with the full image in memory.
        ASSERT_TRUE(adjust.imageAdjust(page, &corrected));
        ASSERT_TRUE(adjust.imageRotate(corrected, &expected));
        std::unique_ptr<CZQPV_ICAPageRows> rows = std::make_unique<CZQPV_ICAImageRows>(page);
        // Correction comes before turning, as in the expected page. Both calls take the address of
        // the pointer, and the reader it holds afterwards has the shape of the turned page.
        ASSERT_TRUE(adjust.adjustRows(&rows));
        ASSERT_TRUE(adjust.rotateRows(&rows));
        ASSERT_EQ(rows->shape().width, expected.width);
        ASSERT_EQ(rows->shape().height, expected.height);
        const size_t rowBytes = rows->shape().rowBytes();
        std::vector<uint8_t> got(rowBytes * expected.height);
        for (uint32_t y = 0; y < expected.height; y += 5) {
            // The last run is shortened when the height is not a multiple of 5, since a run may
            // not reach past the page.
            const uint32_t n = std::min(5u, expected.height - y);
            ASSERT_TRUE(rows->readRows(y, n, got.data() + y * rowBytes));
        }
        EXPECT_EQ(got, expected.data);
        // Read again from the bottom up, in runs of another size: the rows read ahead for the
        // order of the writer are no help then, and change nothing.
        std::vector<uint8_t> again(got.size());
        // end is the first row already read, so each run lies just above the one before, and the
        // last is cut to stop at row 0.
        for (uint32_t end = expected.height; end > 0;) {
            const uint32_t n = std::min(7u, end);
            end -= n;
            ASSERT_TRUE(rows->readRows(end, n, again.data() + end * rowBytes));
        }
        EXPECT_EQ(again, expected.data);
    }
}

TEST(Adjust, TurningByAHalfOrAQuarterTurnMovesEveryPixelWhereItBelongs)
{
    // A 16 x 16 page whose work area and selection are the page itself.
    const icl::BandData band = shape(16, 16, 8, 1);
    // x + 16 * y gives each of the 256 pixels its own value from 0 to 255, so a pixel from the
    // wrong place cannot pass unnoticed.
    const io::Image page = grayPage(16, 16, [](uint32_t x, uint32_t y) { return uint8_t(x + 16 * y); });
    ASSERT_FALSE(page.empty());
    struct Case {
        const char* what;
        double angle;
        std::function<uint8_t(uint32_t x, uint32_t y)> source;
    };
    // For the output pixel (0, 0) the half turn expects the source pixel (15, 15), value 255, and
    // the quarter turn expects (0, 15), value 240.
    for (const Case& c : {Case{"half turn", M_PI, [](uint32_t x, uint32_t y) { return uint8_t((15 - x) + 16 * (15 - y)); }},
                          Case{"quarter turn", M_PI / 2, [](uint32_t x, uint32_t y) { return uint8_t(y + 16 * (15 - x)); }}}) {
        SCOPED_TRACE(c.what);
        // 0.16 inches at 100 dpi are 16 pixels, the size of the page, so neither an offset nor a
        // margin enters the sums.
        const QVariantMap info{{QStringLiteral("scanResolution"), 100},
                               {QStringLiteral("scanRectNonClippedInInches"), QRectF(0, 0, 0.16, 0.16)},
                               {QStringLiteral("selectionSizeInInches"), QSizeF(0.16, 0.16)},
                               {QStringLiteral("rotationAngle"), c.angle}};
        // Read row by row, as the page writer reads: the rows of the page held follow the output.
        std::unique_ptr<CZQPV_ICAPageRows> rows = std::make_unique<CZQPV_ICAImageRows>(page);
        ASSERT_TRUE(CZQPV_ICAAdjust(band, info).rotateRows(&rows));
        // A turned page comes out one pixel smaller each way than its selection, so the comparison
        // stops at 14.
        ASSERT_EQ(rows->shape().width, 15u);
        ASSERT_EQ(rows->shape().height, 15u);
        for (uint32_t y = 0; y < 15; ++y) {
            uint8_t row[15];
            ASSERT_TRUE(rows->readRows(y, 1, row));
            for (uint32_t x = 0; x < 15; ++x)
                ASSERT_EQ(row[x], c.source(x, y)) << x << "," << y;
        }
    }
}

// 5640 x 8760 pixels of three samples are 148219200, more than the 134217728 of 2^27. The height
// of 14.6 inches stays just under the platen's 11.69 plus the 3 inches allowed below it.
TEST_F(BandTest, CorrectionsAndRotationApplyHoweverLargeTheRequestedArea)
{
    // A small colour page of an area of 9.4 by 14.6 inches at 600 dpi: within the margins of the
    // platen, and a work area of more than 2^27 samples, which is never held whole.
    const icl::BandData page = shape(40, 30, 8, 3);
    // The selection is exactly the 40 x 30 pixels of the page, so the size of the result does not
    // depend on the huge area.
    QVariantMap info{{QStringLiteral("scanResolution"), 600},
                     {QStringLiteral("scanRectNonClippedInInches"), QRectF(0, 0, 9.4, 14.6)},
                     {QStringLiteral("selectionSizeInInches"), QSizeF(40.0 / 600, 30.0 / 600)}};
    info[QStringLiteral("imageCorrection")] =
        QVariantList{QVariantMap{{QStringLiteral("ciFilterClass"), QStringLiteral("CIColorControls")},
                                 {QStringLiteral("inputBrightness"), 0.2}}};
    // Guards the test itself: if the area were refused, the corrections would be skipped and the
    // checks below would say nothing about large areas.
    ASSERT_TRUE(CZQPV_ICAAdjust(page, info).isAdjust());
    // An angle of 0 exercises the correction alone; 0.1 adds the turning.
    for (const double angle : {0.0, 0.1}) {
        SCOPED_TRACE(angle);
        info[QStringLiteral("rotationAngle")] = angle;
        CZQPV_ICABand collector;
        ASSERT_FALSE(collector.appendBandData(band(page, 0, 30, '\0'), save()));   // a black page
        const QString file = dir.path() + QStringLiteral("/large%1.tiff").arg(angle);
        ASSERT_FALSE(collector.saveBandDataToTiff(page, 600, file, info, nullptr));
        collector.deleteData();
        auto source = io::ImageSource::open(QFile::encodeName(file).toStdString());
        ASSERT_TRUE(source);
        io::Image image;
        ASSERT_EQ(source->decode(&image), io::Error::None);
        if (angle == 0) {
            EXPECT_EQ(image.width, 40u);
            EXPECT_EQ(image.height, 30u);
            // Index 3 * 20 is the first component of pixel 20, and 0.2 of 255 is 51. An
            // uncorrected page would show 0.
            EXPECT_EQ(image.row(10)[3 * 20], 51);   // black brightened by 0.2 of white
        } else {   // turned and cut to the selection
            EXPECT_EQ(image.width, 39u);
            EXPECT_EQ(image.height, 29u);
        }
    }
}

// Sets a failed write against an empty page, which must not be mistaken for one another.
TEST_F(BandTest, APageThatCannotBeWrittenIsAnError)
{
    const icl::BandData page = shape(10, 2, 8, 1);
    CZQPV_ICABand collector;
    ASSERT_FALSE(collector.appendBandData(band(page, 0, 2, 'w'), save()));
    // The parent folder does not exist, so the file cannot be created.
    const auto e = collector.saveBandDataToTiff(page, 300, dir.path() + QStringLiteral("/missing/folder/p.tiff"), {},
                                                nullptr);
    ASSERT_TRUE(e);
    // Checks domain and code together, so an error from another source with the same number would
    // fail here.
    EXPECT_TRUE(e->isPVICA(PVICA_Code::BandPageWrite));
    collector.deleteData();
    // A page that received nothing writes nothing and is no error.
    CZQPV_ICABand nothing;
    // No error does not prove that a file exists: a caller has to know whether the page received
    // data at all.
    EXPECT_FALSE(nothing.saveBandDataToTiff(page, 300, dir.path() + QStringLiteral("/n.tiff"), {}, nullptr));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/n.tiff")));
}
