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

namespace icl = ostrel::icl;
namespace io = ostrel::imageio;

namespace {

icl::BandData shape(uint32_t w, uint32_t h, uint32_t bpc, uint32_t nc)
{
    icl::BandData b;
    b.fullImageWidth = w;
    b.fullImageHeight = h;
    b.bitsPerComponent = bpc;
    b.numComponents = nc;
    b.bitsPerPixel = bpc * nc;
    b.pixelDataType = nc == 3 ? icl::kPixelDataTypeRGB : (bpc == 1 ? icl::kPixelDataTypeBW : icl::kPixelDataTypeGray);
    b.bytesPerRow = (w * b.bitsPerPixel + 7) / 8;
    return b;
}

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
    void TearDown() override { CZQPV_ICABand::setWriteModeSetting(1); }
    QTemporaryDir dir;
    QString save() const { return dir.path() + QStringLiteral("/page"); }
};

}  // namespace

TEST_F(BandTest, MemoryModeSpillsOnlyBeyond32MiB)
{
    CZQPV_ICABand::setWriteModeSetting(0);
    const icl::BandData page = shape(8192, 4097, 8, 1);   // 32 MiB and one row
    CZQPV_ICABand collector;
    EXPECT_EQ(collector.getWriteFileModeToBandData(), 0);
    ASSERT_FALSE(collector.appendBandData(band(page, 0, 4096, 'a'), save()));   // exactly 32 MiB
    EXPECT_TRUE(collector.tmpFilePath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(save() + QStringLiteral(".tmp")));
    ASSERT_FALSE(collector.appendBandData(band(page, 4096, 1, 'b'), save()));
    EXPECT_EQ(collector.tmpFilePath(), save() + QStringLiteral(".tmp"));
    EXPECT_EQ(QFileInfo(save() + QStringLiteral(".tmp")).size(), qint64(8192) * 4097);
    EXPECT_TRUE(collector.isAllData(page));
    uint8_t bytes[2] = {0, 0};
    EXPECT_EQ(collector.getBanDataBytesAtOffset(8, bytes, uint64_t(8192) * 4096 - 1, 2), 2u);
    EXPECT_EQ(bytes[0], 'a');
    EXPECT_EQ(bytes[1], 'b');
    collector.deleteData();
    EXPECT_FALSE(QFileInfo::exists(save() + QStringLiteral(".tmp")));
}

TEST_F(BandTest, StreamedModeTakesTheNextFreeTemporaryNameAndTheCopyOwnsTheFile)
{
    QFile(save() + QStringLiteral(".tmp")).open(QIODevice::WriteOnly);
    const icl::BandData page = shape(10, 4, 8, 1);
    CZQPV_ICABand collector;
    EXPECT_EQ(collector.getWriteFileModeToBandData(), 1);
    ASSERT_FALSE(collector.appendBandData(band(page, 0, 2, 'x'), save()));
    EXPECT_EQ(collector.tmpFilePath(), save() + QStringLiteral(" 1.tmp"));
    ASSERT_FALSE(collector.appendBandData(band(page, 2, 2, 'y'), save()));
    ASSERT_TRUE(collector.isAllData(page));
    auto copy = CZQPV_ICABand::copyICABandInfo(collector);
    collector.deleteData(false);
    EXPECT_TRUE(QFileInfo::exists(save() + QStringLiteral(" 1.tmp")));
    // The next page starts while the copy still owns its file.
    ASSERT_FALSE(collector.appendBandData(band(page, 0, 1, 'z'), save()));
    EXPECT_EQ(collector.tmpFilePath(), save() + QStringLiteral(" 2.tmp"));
    ASSERT_FALSE(copy->saveBandDataToTiff(page, 150, save() + QStringLiteral(".tiff"), {}, nullptr));
    copy->deleteData();
    EXPECT_FALSE(QFileInfo::exists(save() + QStringLiteral(" 1.tmp")));
    auto source = io::ImageSource::open(QFile::encodeName(save() + QStringLiteral(".tiff")).toStdString());
    ASSERT_TRUE(source);
    io::Image image;
    ASSERT_EQ(source->decode(&image), io::Error::None);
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
    shortRows.bytesPerRow = 100;
    icl::BandData huge = shape(60000, 60000, 16, 3);
    icl::BandData oddDepth = shape(10, 10, 8, 1);
    oddDepth.bitsPerPixel = 12;
    for (const Case& c : {Case{"rows shorter than the pixels", shortRows}, Case{"page beyond the limit", huge},
                          Case{"bits per pixel", oddDepth}}) {
        SCOPED_TRACE(c.what);
        CZQPV_ICABand collector;
        icl::BandData b = c.b;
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
    EXPECT_EQ(collector.totalDataSize(), 10u);
    // An empty band adds nothing.
    icl::BandData empty = page;
    EXPECT_FALSE(collector.appendBandData(empty, save()));
    EXPECT_EQ(collector.totalDataSize(), 10u);
    collector.deleteData();
}

TEST_F(BandTest, SixteenBitGrayIsSwappedAndWrittenWithEightBitsForAJpegRequest)
{
    for (const uint32_t format : {4320u, 4300u}) {
        SCOPED_TRACE(format);
        ISM_SCAN_PARAM* p = nullptr;
        NEW_SM_SCAN_PARAM(&p);
        p->SetOriginalFormat(format);
        CZQPV_ICAScanParam param;
        QSizeF size(0, 0);
        ASSERT_TRUE(param.setParameter(p, &size, save()));
        const icl::BandData page = shape(2, 1, 16, 1);
        icl::BandData b = page;
        auto buf = std::make_shared<QByteArray>(QByteArray::fromHex("12345678"));   // big-endian 0x1234, 0x5678
        b.dataBuffer = buf;
        b.dataSize = 4;
        CZQPV_ICABand collector;
        ASSERT_FALSE(collector.appendBandData(b, save()));
        const QString file = dir.path() + QStringLiteral("/p%1.tiff").arg(format);
        ASSERT_FALSE(collector.saveBandDataToTiff(page, 300, file, {}, &param));
        collector.deleteData();
        auto source = io::ImageSource::open(QFile::encodeName(file).toStdString());
        ASSERT_TRUE(source);
        io::Image image;
        ASSERT_EQ(source->decode(&image), io::Error::None);
        if (format == 4320) {
            EXPECT_EQ(image.bitsPerSample, 8u);
            EXPECT_EQ(image.row(0)[0], 0x12);
            EXPECT_EQ(image.row(0)[1], 0x56);
        } else {
            EXPECT_EQ(image.bitsPerSample, 16u);
            EXPECT_EQ(reinterpret_cast<const uint16_t*>(image.row(0))[0], 0x1234);
            EXPECT_EQ(reinterpret_cast<const uint16_t*>(image.row(0))[1], 0x5678);
        }
        DELETE_SM_SCAN_PARAM(&p);
    }
}

TEST_F(BandTest, ColourSpaceFollowsTheProfileOrTheDepth)
{
    EXPECT_EQ(CZQPV_ICABand::CreateColorSpaceWithData(shape(8, 1, 1, 1)).kind, CZQPV_ICAColorSpace::GenericGray);
    EXPECT_EQ(CZQPV_ICABand::CreateColorSpaceWithData(shape(8, 1, 8, 1)).kind, CZQPV_ICAColorSpace::GenericGrayGamma22);
    EXPECT_EQ(CZQPV_ICABand::CreateColorSpaceWithData(shape(8, 1, 16, 1)).kind, CZQPV_ICAColorSpace::GenericGrayGamma22);
    EXPECT_EQ(CZQPV_ICABand::CreateColorSpaceWithData(shape(8, 1, 8, 3)).kind, CZQPV_ICAColorSpace::SRGB);
    // A readable profile wins; a missing or damaged one falls back.
    QByteArray icc(200, '\0');
    icc.replace(36, 4, "acsp");
    const QString good = dir.path() + QStringLiteral("/good.icc"), bad = dir.path() + QStringLiteral("/bad.icc");
    QFile g(good);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(icc);
    g.close();
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write(QByteArray(200, 'x'));
    b.close();
    icl::BandData rgb = shape(8, 1, 8, 3);
    rgb.colorSyncProfilePath = good;
    const CZQPV_ICAColorSpace space = CZQPV_ICABand::CreateColorSpaceWithData(rgb);
    EXPECT_EQ(space.kind, CZQPV_ICAColorSpace::Profile);
    EXPECT_EQ(space.iccProfile, icc);
    for (const QString& path : {bad, dir.path() + QStringLiteral("/missing.icc")}) {
        rgb.colorSyncProfilePath = path;
        EXPECT_EQ(CZQPV_ICABand::CreateColorSpaceWithData(rgb).kind, CZQPV_ICAColorSpace::SRGB);
    }
}
