// Scans through the real save engine; only the device layer is a fake that hands out TIFF pages.
#include "Fakes.h"

#include <DOX/DOX.h>   // beside the engine's header (through Fakes.h): one progress record

#include "ostrel/imageio/imageio.h"

#include <QFile>
#include <QFileInfo>

using namespace tavtest;
namespace io = ostrel::imageio;

namespace {

class SaveEngineRoad : public EngineTest {
protected:
    void SetUp() override
    {
        // Must come first: it installs both fakes, and the next line then replaces the save
        // engine. The inherited TearDown removes both adapters.
        EngineTest::SetUp();
        tav::SetAdapters(&device, tav::DoxSaveEngine());
        // FakeDevice calls this with its mutex held, so it must not lock that mutex. A failed
        // ASSERT leaves only this lambda.
        device.pageWriter = [](const QString& path) {
            io::Image page;
            ASSERT_EQ(page.allocate(120, 80, 8, 3, false), io::Error::None);
            for (size_t i = 0; i < page.data.size(); ++i)
                page.data[i] = static_cast<uint8_t>(i * 7);
            io::WriteOptions o;
            o.xDpi = o.yDpi = 300;
            ASSERT_EQ(io::writeImage(path.toStdString(), io::FileType::Tiff, page, o), io::Error::None);
        };
    }

    void page()
    {
        PageStep s = device.photoPage();
        // Has to agree with the TIFF that pageWriter makes, which differs in size from photoPage's
        // default.
        s.record.imageProperty = SM_ImageProperty_Struct {120, 80, 8, 3, 300.0, 300.0};
        device.steps.push_back(s);
    }

    static void prepare(Request& r, uint32_t format)
    {
        r->SetOutFormat(format);
        r->SetResizeImage(4553);
        r->SetCompressionQuality(4462);
        r->SetAdjustSkew(4081);
        r->SetAdjustDirection(4081);
        r->SetSearchablePDF(4081);
        r->SetPDFCompression(4480);
    }

    // A missing file gives an empty array and a short one fewer bytes, so the comparison fails
    // cleanly.
    static QByteArray head(const QString& path, int n)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
    }
};

}  // namespace

TEST_F(SaveEngineRoad, FeederPagesBecomeImageFiles)
{
    struct Case {
        uint32_t format;
        const char* ext;
        // Built with explicit lengths, because the TIFF mark ends in a zero byte that a plain C
        // string would lose.
        QByteArray magic;
    } cases[] = {{4321, "jpg", QByteArray("\xFF\xD8\xFF", 3)}, {4322, "tif", QByteArray("II*\0", 4)},
                 {4323, "png", QByteArray("\x89PNG", 4)}};
    for (const Case& c : cases) {
        Request r;
        prepare(r, c.format);
        r->SetScanType(4169);
        r->SetADFOrientation(3614);
        r->SetADFRotateRearImage(3615);
        // The format is part of the name, so the three rounds do not share files: the first writes
        // Scan4321_0001.jpg and onwards.
        const QString name = outName() + QString::number(c.format);
        r->SetOutFileName(&name);
        // Three steps are queued; the fourth request finds none and ends the scan.
        for (int i = 0; i < 3; ++i)
            page();
        const EndResult e = scan(r);
        ASSERT_EQ(e.ok, 1) << std::hex << e.error;
        // One past the last page number used, 3.
        EXPECT_EQ(e.next, 4u);
        for (int i = 1; i <= 3; ++i) {
            const QString file = name + QString::asprintf("_%04d.", i) + c.ext;
            EXPECT_EQ(head(file, c.magic.size()), c.magic) << file.toStdString();
            io::Error err = io::Error::None;
            auto src = io::ImageSource::open(file.toStdString(), &err);
            ASSERT_TRUE(src) << file.toStdString() << " " << io::errorText(err);
            const io::ImageProperties& p = src->properties();
            // Every page turns a quarter (one way on odd pages, the other on even ones), in the
            // pixels or by the orientation tag.
            const bool turnedPixels = p.width == 80u && p.height == 120u;
            // The 120x80 page may keep its size only if an orientation other than 1 is stored with
            // it.
            const bool tagged = p.width == 120u && p.height == 80u && p.hasOrientation && p.orientation != 1;
            EXPECT_TRUE(turnedPixels || tagged) << file.toStdString() << " " << p.width << "x" << p.height;
        }
        // The list grows over the rounds, so later rounds check the earlier page files again.
        for (const QString& f : device.deliveredFiles)
            EXPECT_FALSE(QFileInfo::exists(f));
        EXPECT_TRUE(workingFolders().isEmpty());
    }
}
