// A user of the device layer builds against its public headers with the layer's target alone:
// the event and image libraries those headers use come with it.
#include <VORDAK/CZQPV_ICABand.h>
#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICAScanner.h>

#include <ostrel/events/descriptor.h>
#include <ostrel/imageio/image.h>
#include <ostrel/imageio/source.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

TEST(VordakUsage, HeadersAndTheirLibrariesComeWithTheLayer)
{
    // Out-of-line functions of both libraries, so that the link shows they are passed on.
    EXPECT_EQ(ostrel::events::fourCCText(ostrel::events::fourCC("mged")), QStringLiteral("mged"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(ostrel::imageio::ImageSource::open(QFile::encodeName(dir.path() + QStringLiteral("/none.tiff")).toStdString()));
    ostrel::imageio::Image image;
    EXPECT_TRUE(image.empty());
}
