// Thumbnails and properties through the source interface.
#include "TestImages.h"

using namespace ostrel::imageio;
using testutil::pattern;
using testutil::TempDir;

TEST(ImageSourceThumbnail, FitsLongerSideAndAppliesOrientation)
{
    TempDir dir;
    WriteOptions o;
    o.orientation = 6;  // stored turned: upright is a quarter turn clockwise
    o.exif.present = true;
    const std::string path = dir.file("t.jpg");
    ASSERT_EQ(writeImage(path, FileType::Jpeg, pattern(800, 400, 8, 3), o), Error::None);
    auto src = ImageSource::open(path);
    ASSERT_TRUE(src);
    Image thumb;
    ASSERT_EQ(src->thumbnail(160, &thumb), Error::None);
    EXPECT_EQ(thumb.width, 80u);
    EXPECT_EQ(thumb.height, 160u);
    EXPECT_EQ(thumb.bitsPerSample, 8u);
    // Never enlarged; 1-bit and 16-bit sources come out as 8 bits.
    ASSERT_EQ(writeImage(dir.file("s.tif"), FileType::Tiff, pattern(40, 10, 16, 1), WriteOptions()), Error::None);
    src = ImageSource::open(dir.file("s.tif"));
    ASSERT_EQ(src->thumbnail(160, &thumb), Error::None);
    EXPECT_EQ(thumb.width, 40u);
    EXPECT_EQ(thumb.height, 10u);
    EXPECT_EQ(thumb.bitsPerSample, 8u);
}
