// The scan road against the real engines and the stand-in scanner: one instance started as the
// launch does, with the main window open, on the one stand-in USB scanner that stays plugged in
// for every test; and the stand-in's page mark of a saved page.
#pragma once

#include "base/AppCodes.h"
#include "base/Strings.h"
#include "startup/CZQPV_AppDelegate.h"
#include "windowing/AppWindows.h"

#include "tests/support/ScanRoadFixtures.h"

#include <ostrel/imageio/source.h>
#include <ostrel/standin/virtualscanner.h>

#include <QDate>
#include <QWidget>

namespace apptest {

constexpr int kEngineRoadId = AppInstance::Launch;

// The stand-in's page mark of a saved page (gray or colour).
inline ostrel::standin::PageMark markOf(const QString& path)
{
    ostrel::imageio::Image image;
    auto source = ostrel::imageio::ImageSource::open(QFile::encodeName(path).toStdString());
    if (!source || source->decode(&image) != ostrel::imageio::Error::None || image.width < 16 || image.bitsPerSample != 8)
        return {-1, false};
    uint8_t edge[16] = {};
    for (uint32_t i = 0; i < 16; ++i)
        edge[i] = image.row(0)[i * image.channels];
    return ostrel::standin::decodePageMark(edge);
}

inline QString today(const char* format)
{
    return QDate::currentDate().toString(QLatin1String(format));
}

// One instance started as the launch does, with the main window open, on the one stand-in USB
// scanner that stays plugged in for every test (a scanner unplugged with the button query's
// session open would leave the next one without a session).
class EngineRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        unbindAll();
        QDir().mkpath(env.home + QStringLiteral("/Pictures"));
        app = std::make_unique<CZQPV_AppDelegate>();
        app->setQuitAction([this] { ++quits; });
        app->applicationWillFinishLaunching();
        scanner = sharedScanner();
        ASSERT_TRUE(scanner);
        ostrel::standin::Scenario sc;
        sc.uniformPage = false;   // the page marks are wanted
        sc.sheetsInFeeder = 3;
        sc.openDelayMs = sc.readyDelayMs = sc.selectDelayMs = sc.messageDelayMs = 2;
        sc.closeDelayMs = sc.completeDelayMs = 2;
        scanner->setScenario(sc);
        scanner->setDocumentsInFeeder(3);
        env.setArguments({QStringLiteral("-o=mainoneclick")});
        app->StartPictavo(kEngineRoadId);
        ASSERT_TRUE(app->instanceLives(kEngineRoadId));
        temporary = ReadStringData(kEngineRoadId, static_cast<int>(UIID::TemporaryFolder));
        ASSERT_FALSE(temporary.isEmpty());
        scanner->clearLog();
    }
    void TearDown() override
    {
        m_ScanModule.ClearScanedImage();
        for (QWidget* w : ApplicationWindows())
            w->close();
        pump(20);
        app->EndPictavo(kEngineRoadId);
        unbindAll();
    }
    static std::shared_ptr<ostrel::standin::VirtualScanner> sharedScanner()
    {
        static std::shared_ptr<ostrel::standin::VirtualScanner> shared;
        if (shared)
            return shared;
        ostrel::standin::VirtualScannerProvider* provider = ostrel::standin::provider();
        if (!provider)
            return nullptr;
        shared = provider->addScanner(ostrel::standin::usbSpec());
        shared->plugIn();
        // Until the browser has asked it for its panel buttons (and let go of it).
        pumpUntil([] {
            for (const auto& e : shared->log(QStringLiteral("callback")))
                if (e.name == QLatin1String("messageCompleted"))
                    return true;
            return false;
        });
        pump(200);
        return shared;
    }
    // Sets a control of a page as the user would.
    void choose(int page, int control, int value)
    {
        m_UIControll.SetValue(kEngineRoadId, UIID::Function, page);
        ASSERT_TRUE(m_UIControll.SetUIAction(kEngineRoadId, 0, control, value));
    }
    QStringList listed() const
    {
        QStringList paths;
        if (auto* list = m_ScanModule.GetScanedImage())
            for (const ImageObject& image : *list)
                paths << image.path;
        return paths;
    }
    int scans() const { return int(scanner->log(QStringLiteral("scan")).size()); }
    QString page(const QString& stamped, int n, const char* extension) const
    {
        return QDir(temporary).filePath(stamped + QStringLiteral("_%1").arg(n, 4, 10, QLatin1Char('0')) +
                                        QLatin1String(extension));
    }

    AppTestEnv env;
    std::unique_ptr<CZQPV_AppDelegate> app;
    std::shared_ptr<ostrel::standin::VirtualScanner> scanner;
    QString temporary;
    int quits = 0;
};

}  // namespace apptest
