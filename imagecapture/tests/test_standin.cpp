// The device lists over the real image-capture layer, with the stand-in scanner driver installed
// from its staged bundle.
#include <VORDAK/CZQPV_ICAScanner.h>
#include <VORDAK/CZQPV_ICASupport.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/CZQPV_ICLBrowseAccess.h>

#include <ostrel/imagecapture/browser.h>
#include <ostrel/standin/testbundle.h>
#include <ostrel/standin/virtualscanner.h>

#include <ostrel/testing/privatehome.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <set>

namespace {

struct NoDelegate : ostrel::icl::DeviceBrowserDelegate {
    void didAddDevice(ostrel::icl::DeviceBrowser&, std::shared_ptr<ostrel::icl::Device>, bool) override {}
    void didRemoveDevice(ostrel::icl::DeviceBrowser&, std::shared_ptr<ostrel::icl::Device>, bool) override {}
};

class WithStandin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these
        // are static. The application is created by the first test that finds none and is reused
        // afterwards.
        static int argc = 1;
        static char name[] = "vordak-standin-test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        ASSERT_TRUE(dir.isValid());
        qputenv("OSTREL_ROOT", dir.path().toUtf8());
        ostrel::testing::usePrivateHome(dir.path());
        module = ostrel::standin::installBundle(dir.path());
        ASSERT_FALSE(module.isEmpty());
        // The shared instance outlives a test while the temporary directory does not, so it is
        // reset once OSTREL_ROOT points at this test's directory and the bundle is installed
        // there.
        CZQPV_ICASupport::sharedInstance().resetForTesting();
        browser = std::make_shared<ostrel::icl::DeviceBrowser>();
        browser->setDelegate(&delegate);
        browser->setBrowsedDeviceTypeMask(ostrel::icl::kBrowseScannersLocalAndBonjour);
        browser->start();
        provider = ostrel::standin::provider();
        ASSERT_TRUE(provider);
        access = std::make_shared<CZQPV_ICLBrowseAccess>(browser);
        // Bonjour matching is not this layer's: the stand-in's network record is named directly.
        access->setBonjourMatcher([](const CZQPV_ICDeviceInfo& d) -> std::optional<CZQPV_BonjourMatch> {
            // Only the record with this uuid gets a match; for any other device the matcher
            // returns nullopt. The second string returned below is the one the plug-in test reads
            // back as bonjourName().
            if (d.uuidString != QStringLiteral("12340000-0000-0000-0000-000000000000"))
                return std::nullopt;
            return CZQPV_BonjourMatch{QStringLiteral("Ostrel ZQ200 series"), QStringLiteral("Ostrel ZQ200 series 7A1B2C")};
        });
        CZQPV_ICABrowseAccess::setCurrent(access);
    }
    void TearDown() override
    {
        CZQPV_ICABrowseAccess::setCurrent(nullptr);
        // A failed assertion on the provider leaves SetUp early, but googletest still runs
        // TearDown, so the pointer can be null here.
        if (provider)
            provider->removeAll();
        browser->stop();
    }

    QTemporaryDir dir;
    QString module;
    // Declared before browser and access so that it is destroyed after both, as the browser was
    // handed its address.
    NoDelegate delegate;
    std::shared_ptr<ostrel::icl::DeviceBrowser> browser;
    ostrel::standin::VirtualScannerProvider* provider = nullptr;
    std::shared_ptr<CZQPV_ICLBrowseAccess> access;
};

}  // namespace

TEST_F(WithStandin, SupportedModelsComeFromTheStandinBundle)
{
    // A set ignores order and repeats, so the test pins down which models are offered and not how
    // they are listed.
    std::set<QString> names;
    for (const auto& d : CZQPV_ICASupport::sharedInstance().arrayPictavoSupportDevices())
        names.insert(d.modelName);
    EXPECT_EQ(names, (std::set<QString>{QStringLiteral("Ostrel ZQ100 series"), QStringLiteral("Ostrel ZQ200 series"),
                                        QStringLiteral("Ostrel ZQ80 series"), QStringLiteral("Ostrel ZQ90 series"),
                                        QStringLiteral("Vexmar V10")}));
}

TEST_F(WithStandin, ScannersPluggedInWhileWaitingAreListedByName)
{
    auto usb = provider->addScanner(ostrel::standin::usbSpec());
    auto lan = provider->addScanner(ostrel::standin::networkSpec());
    // A copy of the USB spec with only the name and module path changed. It is plugged in with the
    // other two, yet is expected in neither the names nor the records: three scanners, two
    // results.
    auto refusedSpec = ostrel::standin::usbSpec();
    refusedSpec.name = QStringLiteral("Ostrel ZQ80 series");
    refusedSpec.modulePath = dir.path() + QStringLiteral("/Library/Image Capture/Devices/ostrel zqscanner2.app");
    auto refused = provider->addScanner(refusedSpec);
    // Plugged in a moment after the question, as at launch.
    QTimer::singleShot(200, [&] {
        usb->plugIn();
        lan->plugIn();
        refused->plugIn();
    });
    PVICA_ErrorPtr error;
    const auto names = CZQPV_ICAScanner::PVICA_GetDSNames(&error);
    EXPECT_FALSE(error);
    ASSERT_TRUE(names);
    // The first device found ends the wait; let the other arrive and ask again.
    QEventLoop loop;
    // Timers fire only while events are processed, so this local loop gives late arrivals 300 ms
    // before the second query.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    const auto all = CZQPV_ICAScanner::PVICA_GetDSNames(&error);
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, QStringList({QStringLiteral("Ostrel ZQ100 series"), QStringLiteral("Ostrel ZQ200 series Network")}));
    EXPECT_TRUE(access->isAlreadyGetDSNames());

    const auto records = CZQPV_ICAConnect::GetOstrelDevices();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        if (r->isUSB()) {
            EXPECT_EQ(r->usbLocationID(), 336592896);
        } else {
            EXPECT_EQ(r->bonjourName(), QStringLiteral("Ostrel ZQ200 series 7A1B2C"));
            EXPECT_EQ(r->uuid(), QStringLiteral("12340000-0000-0000-0000-000000000000"));
        }
    }
}
