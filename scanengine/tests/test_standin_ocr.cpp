// A page of the stand-in scanner through the scan engine into text: scanned to a searchable PDF
// whose words pdftotext finds, and scanned to TIFF and recognised by an OCR job into a text file.
#include "StandinRequest.h"

#include <TAV/TAV.h>
#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICASupport.h>

#include <Brask/CMString.h>
#include <Brask/SMImageInfo.h>
#include <Brask/SMScanParam.h>

#include <ostrel/standin/testbundle.h>
#include <ostrel/standin/virtualscanner.h>

#include <ostrel/testing/privatehome.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

namespace st = ostrel::standin;

namespace {

constexpr char kModel[] = "Ostrel ZQ100 series";
// Recognition of a page takes seconds alone and far longer on a loaded machine: the bound of a
// wait only catches a hang.
constexpr qint64 kHangMs = 10 * 60 * 1000;
// Words of the stand-in's page, from its heading and from its body.
const char* const kPageWords[] = {"quick brown fox", "virtual scanner"};

QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "tav-standin-ocr-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = QCoreApplication::instance() ? QCoreApplication::instance()
                                                               : new QCoreApplication(argc, argv);
    return a;
}

void turnEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

uint32_t engineError()
{
    uint32_t code = 0;
    SCM_GetErrorMessage(&code);
    return code;
}

// Turns the event loop (the device layer's callbacks arrive there) until the engine reports the
// job finished; false when the bound passed first.
bool waitUntilFinished(SM_ProgressInfo_struct* progress)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        SCM_GetProgressInfo(progress, 0);
        if (progress->bFinishSaveProcess == 1)
            return true;
        if (t.elapsed() > kHangMs)
            return false;
        turnEventLoop(20);
    }
}

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Recognised text may break a line anywhere: words are compared with single blanks between them.
QString simplified(const QString& text) { return text.simplified(); }

class StandinOcr : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        qputenv("OSTREL_BONJOUR", "fake");
        qputenv("OSTREL_ROOT", dir.path().toUtf8());
        ostrel::testing::usePrivateHome(dir.path());
        qputenv("OSTREL_RUNTIME_DIR", (dir.path() + QStringLiteral("/run")).toUtf8());
        qputenv("OSTREL_EVENT_SOCKET_DIR", (dir.path() + QStringLiteral("/sockets")).toUtf8());
        ASSERT_FALSE(st::installBundle(dir.path()).isEmpty());
        CZQPV_ICASupport::sharedInstance().resetForTesting();
        CZQPV_ICABrowse& browse = CZQPV_ICABrowse::sharedInstance();
        browse.deviceCommon().setIsAlreadyGetDSNames(true);   // no panel-button query of its own
        browse.startBrowse();
        provider = st::provider();
        ASSERT_TRUE(provider);
        st::Scenario sc;
        sc.uniformPage = false;   // the test document with its text
        provider->addScanner(st::usbSpec(), sc)->plugIn();
        QElapsedTimer t;
        t.start();
        while (browse.GetICDevices().empty() && t.elapsed() < kHangMs)
            turnEventLoop(10);
        ASSERT_FALSE(browse.GetICDevices().empty());
        out = dir.path() + QStringLiteral("/out");
        ASSERT_TRUE(QDir().mkpath(out));
        begin();
    }

    void TearDown() override
    {
        // Whatever a failed test left running is stopped before its folders go.
        SCM_SetCancelFlag();
        SCM_EndScan(nullptr, nullptr, nullptr, nullptr);
        SCM_TerminateScanModule();
        CZQPV_ICABrowse& browse = CZQPV_ICABrowse::sharedInstance();
        provider->removeAll();
        QElapsedTimer t;
        t.start();
        while (!browse.scanners().empty() && t.elapsed() < kHangMs)
            turnEventLoop(10);
        browse.stopBrowse();
    }

    void begin()
    {
        ASSERT_EQ(SCM_InitializeScanModule(), 1);
        const QString base = dir.path() + QStringLiteral("/work");
        ICMSTR_CLASS* folder = nullptr;
        ASSERT_EQ(NEW_CMSTR_CLASS_WSTR_LEN(&folder, &base, 1024), 0u);
        EXPECT_EQ(SCM_SetTempFolderPath(folder), 1) << std::hex << engineError();
        DELETE_CMSTR_CLASS(&folder);
    }

    // One A4 gray page at 300 dpi scanned into `format`; the saved file, empty on failure.
    QString scanPage(uint32_t format, bool searchable, const char* ext)
    {
        ISM_SCAN_PARAM* p = NewStandinA4Request(format, kModel);
        p->SetColorMode(4221);
        p->SetSearchablePDF(searchable ? 4080 : 4081);
        p->SetOCRLanguage(4423);
        const QString name = QStringLiteral("Page") + QString::number(format);
        const QString outName = out + QLatin1Char('/') + name;
        p->SetOutFileName(&outName);
        const uint8_t started = SCM_StartScan(p);
        SM_ProgressInfo_struct progress{};
        const bool finished = started == 1 && waitUntilFinished(&progress);
        EXPECT_EQ(started, 1) << std::hex << engineError();
        EXPECT_TRUE(finished || started != 1) << "the scan did not finish";
        uint32_t next = 0, outFormat = 0, documentFlag = 0;
        const uint8_t ended = SCM_EndScan(&next, &outFormat, &documentFlag, nullptr);
        EXPECT_EQ(ended, 1) << std::hex << engineError();
        DELETE_SM_SCAN_PARAM(&p);
        const QString path = out + QLatin1Char('/') + name + QStringLiteral("_0001.") + QLatin1String(ext);
        return started == 1 && finished && ended == 1 && QFileInfo::exists(path) ? path : QString();
    }

    QTemporaryDir dir;
    QString out;
    st::VirtualScannerProvider* provider = nullptr;
};

}  // namespace

TEST_F(StandinOcr, ASearchablePdfOfTheScannedPageHoldsItsWords)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed: the PDF's text cannot be read";
    const QString pdf = scanPage(4325, true, "pdf");
    ASSERT_FALSE(pdf.isEmpty()) << std::hex << engineError();
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(tool.waitForFinished(int(kHangMs)));
    ASSERT_EQ(tool.exitCode(), 0);
    const QString text = simplified(QString::fromUtf8(tool.readAllStandardOutput()));
    for (const char* words : kPageWords)
        EXPECT_TRUE(text.contains(QLatin1String(words), Qt::CaseInsensitive)) << words << " in: " << text.toStdString();
}

TEST_F(StandinOcr, AnOcrJobTurnsTheScannedPageIntoItsText)
{
    const QString tiff = scanPage(4322, false, "tif");
    ASSERT_FALSE(tiff.isEmpty()) << std::hex << engineError();
    // A job of its own after the scan, as the application runs it.
    ASSERT_EQ(SCM_TerminateScanModule(), 1);
    begin();
    const QString text = out + QStringLiteral("/Page.txt");
    ASSERT_EQ(SCM_SetOCRInfo(4322, 4423), 1) << std::hex << engineError();
    ASSERT_EQ(SCM_StartOCR(), 1) << std::hex << engineError();
    const SM_ImageProperty_Struct page{2480, 3507, 8, 1, 300, 300};
    ISM_IMAGE_INFO* info = nullptr;
    ASSERT_EQ(NEW_SM_IMAGE_INFO_PARAM(&info, &page, &tiff, &text), 0u);
    EXPECT_EQ(SCM_CreateImageInstanceOCR(info), 1) << std::hex << engineError();
    EXPECT_EQ(SCM_ReleaseImageInstanceOCR(), 1) << std::hex << engineError();
    DELETE_SM_IMAGE_INFO(&info);
    EXPECT_EQ(SCM_EndOCR(), 1) << std::hex << engineError();
    SM_ProgressInfo_struct progress{};
    ASSERT_TRUE(waitUntilFinished(&progress)) << "the OCR job did not finish";
    EXPECT_EQ(engineError(), 0u);
    EXPECT_EQ(progress.uiSavedFileNum, 1u);
    const QString recognised = simplified(readText(text));
    for (const char* words : kPageWords)
        EXPECT_TRUE(recognised.contains(QLatin1String(words), Qt::CaseInsensitive))
            << words << " in: " << recognised.toStdString();
}
