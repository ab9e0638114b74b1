// The usage counters through their flat functions: launches, scans, stored files, unsafe names, the plug-in.
#include "FakeRecords.h"

#include <Tesmer/QuorrinPlugin.h>
#include <Tesmer/Tesmer.h>
#include <ostrel/testing/privatehome.h>

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a counter file holds, read independently of the library.
struct CounterFile {
    // Turns true only when the root and its children were read without a parse error. While it is
    // false the other members may be empty or partly filled.
    bool valid = false;
    QString root;
    QString nameAttribute;
    QStringList order;              // child element names in file order
    // Inserting replaces an earlier value, so for two children of the same name the last text is
    // kept here, while order lists the name twice.
    QMap<QString, QString> values;  // child element name -> text

    // Drops the three bookkeeping elements and keeps whatever else the file holds, so comparing
    // the result with an expected map also catches a counter that should not be there.
    QMap<QString, QString> counters() const
    {
        QMap<QString, QString> c = values;
        c.remove("FirstTime");
        c.remove("Version");
        c.remove("DevID");
        return c;
    }
};

CounterFile readCounterFile(const QString& path)
{
    CounterFile file;
    QFile f(path);
    // A file that is missing gives an invalid result whose counters() is an empty map. A test that
    // expects no counters and also needs the file to exist must check valid as well.
    if (!f.open(QIODevice::ReadOnly))
        return file;
    QXmlStreamReader reader(&f);
    if (!reader.readNextStartElement())
        return file;
    file.root = reader.name().toString();
    file.nameAttribute = reader.attributes().value("NAME").toString();
    // The loop ends at the closing tag of the root or at the first error. What follows the root is
    // not read, so it does not affect valid.
    while (reader.readNextStartElement()) {
        // Copied into a string of its own, because the name the reader returns refers to its
        // current position and readElementText() below moves on.
        const QString name = reader.name().toString();
        file.order << name;
        // With its default behaviour this call raises a reader error when the child holds an
        // element of its own. The loop then stops and valid stays false, so a written file must be
        // flat to pass.
        file.values.insert(name, reader.readElementText());
    }
    file.valid = !reader.hasError();
    return file;
}

// `depth` elements named `name`, each inside the one before, around `text`.
QByteArray nested(const QByteArray& name, int depth, const QByteArray& text)
{
    // A depth of 2 gives two opening tags, the text and two closing tags. Inside a root element
    // the deepest level is depth plus one: 7 makes a document eight deep, 8 makes one nine deep.
    return ("<" + name + ">").repeated(depth) + text + ("</" + name + ">").repeated(depth);
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // An unreadable file and an empty one both give an empty array, so a caller for whom the
    // difference matters has to test for it first.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed assertion here leaves only this helper; the calling test is marked as failed but runs
// on. The file is closed when f goes out of scope, so the bytes are on their way to the library's
// next open.
void writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// All files below a folder, relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Hidden entries and broken links are listed too, so comparing with an exact list also reveals
    // leftover temporary files. Folders appear as entries of their own.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order. After sorting, a folder comes before what it contains, which
    // is how the expected lists are written.
    files.sort();
    return files;
}

// Reads the mode of the path itself, not of a link's target. The mask keeps the sticky bit, so a
// shared folder shows as 01777 and not as 0777. A path that does not exist gives 0.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The expected map for counters that were counted once. A name listed twice collapses into one
// entry and still expects "1".
QMap<QString, QString> ones(const QStringList& names)
{
    QMap<QString, QString> m;
    for (const QString& n : names)
        m.insert(n, "1");
    return m;
}

// Owns one fake record and hands it out as the interface pointer the library takes. The pointer is
// valid as long as this object, so the object has to outlive the report. A test makes a new one
// per case to keep settings from carrying over.
class ScanRequest {
public:
    ISM_SCAN_PARAM* operator->() { return &m_p; }
    ISM_SCAN_PARAM* get() { return &m_p; }

private:
    FakeScanParam m_p;
};

// The same wrapper for the transform record. It exists in every scan case, but the library
// receives it only where the case sets withTransform.
class Transform {
public:
    ISM_XFORM_INFO* operator->() { return &m_p; }
    ISM_XFORM_INFO* get() { return &m_p; }

private:
    FakeXformInfo m_p;
};

// The one-click document scan of the usage rules: USB, multifunction printer, colour, document,
// A4, 300 dpi, no corrections, save dialog not shown, compressed PDF, do nothing, "@Filer".
void documentScan(ISM_SCAN_PARAM* r)
{
    // The starting point from which the scan cases change single values. A change here shifts the
    // expectations of those cases and has to be matched in kDocumentScanCounters.
    r->SetPullPushButtonType(3303);
    r->SetDeviceType(4620);
    r->SetInterface(4720);
    r->SetColorMode(4220);
    r->SetScanType(4162);
    r->SetPaperSize(4258);
    r->SetResolution(4284);
    // Sets eleven switches to 4081 through member pointers; the cases use 4080 to turn one on. The
    // list deduces one element type, so a setter with a different parameter type cannot join it.
    for (auto set : {&ISM_SCAN_PARAM::SetAutoImageProcess, &ISM_SCAN_PARAM::SetUSM,
                     &ISM_SCAN_PARAM::SetReduceShowThrough, &ISM_SCAN_PARAM::SetDescreen,
                     &ISM_SCAN_PARAM::SetCuBS, &ISM_SCAN_PARAM::SetAdjustSkew,
                     &ISM_SCAN_PARAM::SetAdjustDirection, &ISM_SCAN_PARAM::SetLargeSizeScan,
                     &ISM_SCAN_PARAM::SetDeviceCompression, &ISM_SCAN_PARAM::SetShowSaveDialog,
                     &ISM_SCAN_PARAM::SetSearchablePDF})
        (r->*set)(4081);
    r->SetOutFormat(4325);
    // While the save dialog is not shown, this value decides the format counter: replacing it with
    // 4330 alone yields FormatLTIF, and 4324 makes the count stop with 0.
    r->SetOriginalFormat(4325);
    // This value yields OptionCreateCompressedPDF; with 4480 in its place the counter is absent
    // and the rest stays the same.
    r->SetPDFCompression(4481);
    r->SetCompressionQuality(4461);
    r->SetResizeImage(4553);
}

// What documentScan() yields together with the extra data the tests pass beside it. The two
// AfterScan entries come from that extra data, from action 3624 and application "@Filer", not from
// the request.
const QStringList kDocumentScanCounters = {
    "Scan",           "ScanMFP",       "ScanUSB",     "OneClickDocument",          "ColorModeColor",
    "DocTypeDocument", "PaperSizeA4",  "Resolution300", "OptionCreateCompressedPDF", "FormatPDF",
    "AfterScanDoNothing", "AfterScanAppOSFiler"};

// Gives each test its own temporary root and home and points the library there through the
// environment. Tests run a report through open, count and close, then read the resulting file with
// readCounterFile(), which shares no code with the library.
class UsageCounters : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_root = m_tmp.path() + "/root";
        // Only Library/Caches is made beforehand. The folders below it are left to the library,
        // because the tests check the modes it gives them and, for rejected names, that it made
        // none.
        ASSERT_TRUE(QDir().mkpath(m_root + "/Library/Caches"));
        ASSERT_TRUE(QDir().mkpath(m_tmp.path() + "/home"));
        qputenv("OSTREL_ROOT", QFile::encodeName(m_root));
        ostrel::testing::usePrivateHome(m_tmp.path() + "/home");
        // Clears values inherited from the calling shell, so the recording plug-in starts without
        // a record path or a forced answer until a test sets them.
        qunsetenv("FAKE_QUORRIN_RECORD");
        qunsetenv("FAKE_QUORRIN_RESULT");
    }

    QString counterFolder() const { return m_root + "/Library/Caches/Ostrel/ZQScanner/QLTData"; }
    // The name the library is expected to build from a device id: "Help" gives PVHelp_info.XML.
    QString counterPath(const QString& id) const { return counterFolder() + "/PV" + id + "_info.XML"; }
    // The first character of the configured path is cut off because the separator is already
    // supplied, which places the bundle below the test's root.
    QString pluginBundle() const { return m_root + "/" + QString(QUORRIN_BUNDLE_PATH).mid(1); }

    // For tests that plant a file before the first report. The folders then have the process's
    // default modes, not those the library sets, so mode checks do not belong in such tests.
    void makeCounterFolder() { ASSERT_TRUE(QDir().mkpath(counterFolder())); }

    // Installs the recording plug-in; returns the file it records to.
    QString installPlugin()
    {
        const QString library = pluginBundle() + "/" + QUORRIN_LIBRARY_IN_BUNDLE;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(library).path()));
        // QFile::copy() refuses to overwrite, and a test may install the plug-in repeatedly, so
        // the old library has to go first.
        QFile::remove(library);
        EXPECT_TRUE(QFile::copy(FAKE_QUORRIN_PATH, library));
        const QString record = m_tmp.path() + "/plugin-record";
        // The existence of this file tells whether the plug-in ran. A record left from an earlier
        // installation would make a later case look as if it had been called.
        QFile::remove(record);
        qputenv("FAKE_QUORRIN_RECORD", QFile::encodeName(record));
        return record;
    }

    // One report: open, count (by `count`, when given), close.
    int32_t report(const QString* deviceName, const QString* altName,
                   const std::function<int32_t(PVQLT_Handler*)>& count)
    {
        const QString version = "1.0";
        PVQLT_Handler* handle = nullptr;
        // An open that fails gives -1, which keeps it apart from the 0 of a count that failed
        // after a successful open.
        if (PVQLT_Initialize(&handle, deviceName, altName, &version) != 1)
            return -1;
        // Without a count function the report is just open and close, which still creates the
        // file. The result is held back until after the close, so a count that returned 0 is
        // closed too and what it had counted by then reaches the file.
        const int32_t result = count ? count(handle) : 1;
        EXPECT_EQ(PVQLT_Terminate(&handle), 1);
        EXPECT_EQ(handle, nullptr);
        return result;
    }

    int32_t reportBoot(const QString& id, const PVQLT_BootData& data)
    {
        // Passes no device name and gives the id as the alternative name, so the id goes into the
        // file name as it stands, without the shortening applied to device names.
        return report(nullptr, &id, [&](PVQLT_Handler* h) { return PVQLT_CountUpBootData(h, &data); });
    }

    int32_t reportScan(const QString& id, const ISM_SCAN_PARAM* request,
                       const PVQLT_ScanExtraData* extra, const ISM_XFORM_INFO* transform)
    {
        // Capturing by reference is fine here because report() runs the function before it
        // returns.
        return report(nullptr, &id, [&](PVQLT_Handler* h) {
            return PVQLT_CountUpScanData(h, request, extra, transform);
        });
    }

    // Constructed before SetUp() runs, so it meets the variables as they were before the fixture
    // changes them; as the first member it is also destroyed last. A variable that a new test sets
    // belongs in this list.
    ostrel::testing::EnvironmentGuard m_environment{"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                                   "OSTREL_ROOT", "FAKE_QUORRIN_RECORD", "FAKE_QUORRIN_RESULT"};
    QTemporaryDir m_tmp;
    QString m_root;
};

// ---- launches --------------------------------------------------------------------------------

TEST_F(UsageCounters, LaunchCountsByLaunchingApplication)
{
    // The rows show that the match is exact in case and that the FHW_ prefix needs its underscore:
    // "FHW_Photo" counts, "FHWPhoto" and "fhw_photo" do not. In the last row doNotCount suppresses
    // the launch counter while the help counter still goes up by 3.
    struct Case {
        const char* from;  // null: no launching application
        uint8_t doNotCount;
        uint32_t helpMain;
        QMap<QString, QString> expected;
    };
    const QList<Case> cases = {
        {nullptr, 0, 0, ones({"BootByUser"})},
        {"DeviceStage", 0, 0, ones({"BootFromDeviceStage"})},
        {"DRX", 0, 0, ones({"BootFromDRX"})},
        {"KTL", 0, 0, ones({"BootFromKTL"})},
        {"User", 0, 0, ones({"BootByUser"})},
        {"FHW_", 0, 0, ones({"BootFromFHW"})},
        {"FHW_Photo", 0, 0, ones({"BootFromFHW"})},
        {"FHW_*2", 0, 0, ones({"BootFromFHW"})},  // a "*" in the name is a character like any other
        {"FHWPhoto", 0, 0, {}},
        {"fhw_photo", 0, 0, {}},
        {"Somebody", 0, 0, {}},
        {"DeviceStage", 1, 3, {{"ToolHelpMain", "3"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from ? c.from : "(none)");
        // A separate id, and so a separate file, per case: Dev0 to Dev11. With a shared file the
        // counts of earlier cases would add to later ones.
        const QString id = QString("Dev%1").arg(n++);
        const QString from = c.from ? QString(c.from) : QString();
        // The structure holds a pointer, so from must live until the report is done. A null
        // pointer stands for no launching application, which counts as a launch by the user.
        const PVQLT_BootData data {c.from ? &from : nullptr, nullptr, c.helpMain, 0, 0, 0, c.doNotCount};
        // The result is 1 even for an unknown application, where no counter changes.
        EXPECT_EQ(reportBoot(id, data), 1);
        EXPECT_EQ(readCounterFile(counterPath(id)).counters(), c.expected);
    }
}

TEST_F(UsageCounters, HelpCountsAddUpAndSaturate)
{
    // Sent twice, and the file stores hexadecimal: 2 + 2 gives "4", 0x20 + 0x20 gives "40", 1 + 1
    // gives "2". 70000 is above 0xffff, so that counter is held at "ffff". The final 1 keeps the
    // launch itself from being counted.
    const PVQLT_BootData data {nullptr, nullptr, 2, 0x20, 70000, 1, 1};
    ASSERT_EQ(reportBoot("Help", data), 1);
    ASSERT_EQ(reportBoot("Help", data), 1);
    EXPECT_EQ(readCounterFile(counterPath("Help")).counters(),
              (QMap<QString, QString> {{"ToolHelpMain", "4"}, {"ToolHelpScan", "40"},
                                       {"ToolHelpStitch", "ffff"}, {"ToolHelpSpecial", "2"}}));
}

TEST_F(UsageCounters, FirstLaunchWritesNewFileInSharedFolders)
{
    const QString name = "Ostrel AB1234 series Network";
    const PVQLT_BootData data {nullptr, nullptr, 0, 0, 0, 0, 0};
    ASSERT_EQ(report(&name, nullptr, [&](PVQLT_Handler* h) { return PVQLT_CountUpBootData(h, &data); }), 1);

    // The id is the device name without "Ostrel " in front and " Network" behind.
    const QString path = counterFolder() + "/PVAB1234 series_info.XML";
    const CounterFile file = readCounterFile(path);
    ASSERT_TRUE(file.valid);
    EXPECT_EQ(file.root, "Application");
    EXPECT_EQ(file.nameAttribute, "Pictavo");
    // The three bookkeeping elements come first and the counter follows them. The map alone would
    // not show this order.
    EXPECT_EQ(file.order, (QStringList {"FirstTime", "Version", "DevID", "BootByUser"}));
    EXPECT_EQ(file.values["FirstTime"], QDate::currentDate().toString("yyyy-MM-dd"));
    EXPECT_EQ(file.values["Version"], "1.0");
    EXPECT_EQ(file.values["DevID"], "AB1234 series");
    EXPECT_EQ(file.values["BootByUser"], "1");

    // World-writable with the sticky bit: any user can add a file, but only its owner, the
    // folder's owner or root can remove or replace it.
    for (const QString& folder : {m_root + "/Library/Caches/Ostrel", m_root + "/Library/Caches/Ostrel/ZQScanner",
                                  counterFolder()})
        EXPECT_EQ(modeOf(folder), 01777u) << folder.toStdString();
    // Users other than the creator need write access to add their counts, so the mode must hold
    // whatever the process's umask is.
    EXPECT_EQ(modeOf(path), 0666u);
    EXPECT_EQ(filesBelow(counterFolder()), QStringList {"PVAB1234 series_info.XML"});

    // The same device without " Network" shares the file; its first time stays.
    writeBytes(path, readBytes(path).replace(file.values["FirstTime"].toUtf8(), "2001-02-03"));
    // The date in the file was changed to an old one above because a first time written anew today
    // would otherwise look the same as one that was kept.
    const QString usb = "Ostrel AB1234 series";
    ASSERT_EQ(report(&usb, nullptr, [&](PVQLT_Handler* h) { return PVQLT_CountUpBootData(h, &data); }), 1);
    const CounterFile again = readCounterFile(path);
    EXPECT_EQ(again.values["BootByUser"], "2");
    EXPECT_EQ(again.values["FirstTime"], "2001-02-03");
}

TEST_F(UsageCounters, DeviceIdFromDeviceName)
{
    // The third name loses both leading words, the "Mark" and the " Network". The last has neither
    // leading word and keeps its "Mark", so that word is dropped only from names that begin with
    // the known ones.
    const QList<std::pair<QString, QString>> cases = {
        {"Ostrel AB1234 series Network", "AB1234 series"},
        {"Vexmar 1200U Mark II", "1200U II"},
        {"Ostrel Vexmar 1200U Mark II Network", "1200U II"},
        {"Other 55 Mark II", "Other 55 Mark II"},
    };
    for (const auto& [name, id] : cases) {
        // No count function is given: opening and closing alone must create the file under the
        // derived id.
        EXPECT_EQ(report(&name, nullptr, nullptr), 1);
        EXPECT_TRUE(QFile::exists(counterPath(id))) << id.toStdString();
    }
    // An alternative id takes the place of the derived one.
    const QString name = "Ostrel AB1234 series";
    const QString alt = "Alternative";
    EXPECT_EQ(report(&name, &alt, nullptr), 1);
    EXPECT_EQ(readCounterFile(counterPath("Alternative")).values["DevID"], "Alternative");
}

// ---- scans -----------------------------------------------------------------------------------

TEST_F(UsageCounters, ScanCountsExactlyItsCounters)
{
    // A row names the change to the document scan, the expected result and the full set of
    // counters. Rows with result 0 still list counters, because what was counted before the stop
    // stays in the file.
    struct Case {
        const char* what;
        std::function<void(ISM_SCAN_PARAM*, PVQLT_ScanExtraData&, ISM_XFORM_INFO*)> change;
        bool withTransform;
        int32_t result;
        QStringList expected;  // each counted once
    };
    // Takes the list by value, so the shared baseline is not altered. Names that are not in the
    // list are ignored.
    auto without = [](QStringList list, const QStringList& drop) {
        for (const QString& d : drop)
            list.removeAll(d);
        return list;
    };
    auto with = [](QStringList list, const QStringList& add) { return list + add; };
    // The baseline counters in the order they are counted, ending before the resolution. It serves
    // the case where counting stops at the paper size.
    const QStringList upToResolution = {"Scan", "ScanMFP", "ScanUSB", "OneClickDocument",
                                        "ColorModeColor", "DocTypeDocument", "PaperSizeA4"};
    const QList<Case> cases = {
        {"document scan", nullptr, false, 1, kDocumentScanCounters},
        {"standard PDF compression",
         [](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData&, ISM_XFORM_INFO*) { r->SetPDFCompression(4480); },
         false, 1, without(kDocumentScanCounters, {"OptionCreateCompressedPDF"})},
        {"driver dialog",
         [](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData&, ISM_XFORM_INFO*) {
             // This function skips colour, document type, paper size and resolution but goes on
             // with the options, format and after-scan counters, hence the five names removed
             // below and the single one added.
             r->SetPullPushButtonType(3305);
             r->SetColorMode(1);  // not looked at
         },
         false, 1,
         with(without(kDocumentScanCounters, {"OneClickDocument", "ColorModeColor", "DocTypeDocument",
                                              "PaperSizeA4", "Resolution300"}),
              {"OneClickLX"})},
        {"unlisted paper size",
         [](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData&, ISM_XFORM_INFO*) {
             // An unlisted size ends the count with 0. The resolution and everything after it are
             // absent, while the colour and document type before it remain.
             r->SetPaperSize(4253);
             // Would yield ImageProcessUnsharpMask if the count went on. Its absence from the
             // expected list shows that the later steps are not reached.
             r->SetUSM(4080);
         },
         false, 0, without(upToResolution, {"PaperSizeA4"})},
        {"unlisted function",
         [](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData&, ISM_XFORM_INFO*) { r->SetPullPushButtonType(3304); },
         false, 0, {"Scan", "ScanMFP", "ScanUSB"}},
        {"feeder, 12 pages, network scanner, push scan",
         [](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData& e, ISM_XFORM_INFO*) {
             r->SetScanType(4167);
             r->SetDeviceType(4621);
             r->SetInterface(4721);
             r->SetPullPushButtonType(3340);
             // 12 pages fall into the range of ADFPage11to15.
             e.scannedPages = 12;
         },
         false, 1,
         with(without(kDocumentScanCounters,
                      {"DocTypeDocument", "ScanMFP", "ScanUSB", "OneClickDocument"}),
              {"DocTypeADFSimplex", "ScanSFS", "ScanNW", "PushScanMFPEMail", "ADFPage11to15"})},
        {"automatic document kind counts feeder pages of image type 3",
         [](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData& e, ISM_XFORM_INFO*) {
             r->SetScanType(4163);
             // Scan type 4163 has no feeder in its own counter name; with this image type the
             // pages are counted all the same, and 21 is the first number above the 20 of
             // ADFPageOver20.
             e.imageType = 3;
             e.scannedPages = 21;
         },
         false, 1,
         with(without(kDocumentScanCounters, {"DocTypeDocument"}), {"DocTypeDocumentAuto", "ADFPageOver20"})},
        {"automatic scan type, automatic format",
         [](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData& e, ISM_XFORM_INFO*) {
             r->SetScanType(4170);
             r->SetColorMode(9999);  // not looked at under the automatic scan type
             // Together with image type 1 below, this automatic format is counted as
             // FormatAutoDocument in place of FormatPDF.
             r->SetOriginalFormat(4331);
             e.imageType = 1;
         },
         false, 1,
         with(without(kDocumentScanCounters, {"ColorModeColor", "DocTypeDocument", "FormatPDF"}),
              {"ColorModeAuto", "DocTypeAuto", "FormatAutoDocument"})},
        {"switches, resize, rotation, other action and application",
         [](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData& e, ISM_XFORM_INFO*) {
             // Each of these four switches adds one counter of its own. The baseline's
             // OptionCreateCompressedPDF stays, so it and the searchable PDF option can be counted
             // in the same scan.
             r->SetUSM(4080);
             r->SetCuBS(4080);
             r->SetDeviceCompression(4080);
             r->SetSearchablePDF(4080);
             r->SetResizeImage(4550);
             e.imageRotated = 1;
             // This action yields no counter of its own and, unlike an unlisted paper size or
             // format, does not end the count: the application is still counted and the result is
             // 1.
             e.afterScanAction = 3000;
             // The extra data keeps only a pointer that is read after this function has returned.
             // A plain local would be gone by then.
             static const QString app = "Adobe Photoshop Elements";
             e.application = &app;
         },
         false, 1,
         with(without(kDocumentScanCounters, {"AfterScanDoNothing", "AfterScanAppOSFiler"}),
              {"ImageProcessUnsharpMask", "ImageProcessCuBS", "DeviceCompression",
               "OptionCreateSearchablePDF", "OptionResizeImage", "OptionRotateImage",
               "AfterScanAppPhotoshop"})},
        {"save dialog shown: options and format from the transform",
         [](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData&, ISM_XFORM_INFO* x) {
             r->SetShowSaveDialog(4080);
             // Equal to the baseline value, which yields no quality counter.
             // OptionChangeImageQuality must therefore come from the transform's 4462.
             r->SetCompressionQuality(4461);
             // With the dialog shown, the format comes from here: FormatJPG is expected although
             // the request still holds 4325, which alone gives FormatPDF.
             x->SetXformType(4333, 4320);
             x->SetImageCompression(4462);
         },
         true, 1,
         with(without(kDocumentScanCounters, {"OptionCreateCompressedPDF", "FormatPDF"}),
              {"ShowSaveDialog", "OptionChangeImageQuality", "FormatJPG"})},
        {"save dialog neither shown nor hidden skips the quality tests",
         [](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData&, ISM_XFORM_INFO*) { r->SetShowSaveDialog(0); },
         false, 1, without(kDocumentScanCounters, {"OptionCreateCompressedPDF"})},
        {"unlisted format",
         [](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData&, ISM_XFORM_INFO*) {
             // The format is looked at after the options and before the after-scan counters, so
             // OptionCreateCompressedPDF is still counted and both AfterScan names are missing.
             r->SetOriginalFormat(4324);
             r->SetScanType(4169);
         },
         false, 0,
         {"Scan", "ScanMFP", "ScanUSB", "OneClickDocument", "ColorModeColor", "DocTypeADFAutoDuplex",
          "PaperSizeA4", "Resolution300", "OptionCreateCompressedPDF"}},
        {"no application name",
         [](ISM_SCAN_PARAM*, PVQLT_ScanExtraData& e, ISM_XFORM_INFO*) { e.application = nullptr; },
         false, 0, without(kDocumentScanCounters, {"AfterScanAppOSFiler"})},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New records for each case, set to the baseline before the change is applied, so a row
        // depends on nothing in the rows above it.
        ScanRequest request;
        Transform transform;
        documentScan(request.get());
        const QString filer = "@Filer";
        PVQLT_ScanExtraData extra {1, 0, 3624, &filer, 0};
        if (c.change)
            c.change(request.get(), extra, transform.get());
        const QString id = QString("Scan%1").arg(n++);
        EXPECT_EQ(reportScan(id, request.get(), &extra, c.withTransform ? transform.get() : nullptr),
                  c.result);
        // Compares the whole map, so an additional counter fails the case as much as a missing
        // one.
        EXPECT_EQ(readCounterFile(counterPath(id)).counters(), ones(c.expected));
    }
}

// Complements the previous test: many codes, but only the one named counter is checked for each.
// Side effects on other counters are not seen here.
TEST_F(UsageCounters, ScanCountsParametersPerCode)
{
    struct Case {
        std::function<void(ISM_SCAN_PARAM*, PVQLT_ScanExtraData&)> change;
        QString counter;
    };
    // "@DropBox" and "@dropbox" differ only in case, and the second is expected under
    // AfterScanAppOther, while the Office name is recognised in lower case.
    const QString viewer = "@Viewer", newApp = "@NewApp12", office = "microsoft office word",
                  evernote = "@Evernote", dropbox = "@DropBox", other = "@dropbox";
    // These helpers return a function that runs after they have returned, so the code is captured
    // by value. app captures a pointer instead, which holds because the strings above live until
    // the test ends.
    auto fn = [](uint16_t f) { return [f](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData&) { r->SetPullPushButtonType(f); }; };
    auto paper = [](uint16_t p) { return [p](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData&) { r->SetPaperSize(p); }; };
    auto res = [](uint16_t v) { return [v](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData&) { r->SetResolution(v); }; };
    auto app = [](const QString* a) { return [a](ISM_SCAN_PARAM*, PVQLT_ScanExtraData& e) { e.application = a; }; };
    const QList<Case> cases = {
        {fn(3301), "OneClickAutoScan"},      {fn(3312), "PushScanMFPSaveToPC"},
        {fn(3316), "PushScanSFSAutoScan"},   {fn(3319), "PushScanSFSPDF"},
        {fn(3317), "PushScanSFSCopy"},       {fn(3339), "PushScanSFSMail"},
        {paper(4241), "PaperSizeMultiCrop"}, {paper(4242), "PaperSizeBusinessCardAuto"},
        {paper(4244), "PaperSizeBusinessCard"}, {paper(4245), "PaperSize4x6Portrait"},
        {paper(4252), "PaperSize2LLandscape"}, {paper(4255), "PaperSizeA5Portrait"},
        {paper(4264), "PaperSizeAutoMode"},  {res(4280), "Resolution75"},
        {res(4295), "Resolution12800"},      {res(4296), "ResolutionAutoMode"},
        {[](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData&) { r->SetColorMode(4222); }, "ColorModeBW"},
        {[](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData&) { r->SetScanType(4171); }, "DocTypeADFDuplex"},
        {[](ISM_SCAN_PARAM* r, PVQLT_ScanExtraData&) { r->SetOriginalFormat(4330); }, "FormatLTIF"},
        {[](ISM_SCAN_PARAM*, PVQLT_ScanExtraData& e) { e.afterScanAction = 3620; }, "AfterScanAttatchEMail"},
        {app(&viewer), "AfterScanAppOSViewer"}, {app(&newApp), "AfterScanAppFHW"},
        {app(&office), "AfterScanAppOffice"},   {app(&evernote), "AfterScanAppEverNote"},
        {app(&dropbox), "AfterScanAppDropBox"}, {app(&other), "AfterScanAppOther"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter.toStdString());
        ScanRequest request;
        documentScan(request.get());
        const QString filer = "@Filer";
        PVQLT_ScanExtraData extra {1, 0, 3624, &filer, 0};
        c.change(request.get(), extra);
        // The counter's name doubles as the id. The names in the table are distinct, so each case
        // starts with a new file.
        EXPECT_EQ(reportScan(c.counter, request.get(), &extra, nullptr), 1);
        EXPECT_EQ(readCounterFile(counterPath(c.counter)).counters().value(c.counter), "1");
    }
}

TEST_F(UsageCounters, ScanArgumentsAndSaveDialogWithoutTransform)
{
    ScanRequest request;
    documentScan(request.get());
    const QString filer = "@Filer";
    PVQLT_ScanExtraData extra {1, 0, 3624, &filer, 0};

    EXPECT_EQ(PVQLT_CountUpScanData(nullptr, request.get(), &extra, nullptr), 0);
    // A missing request or missing extra data is answered with 1 and counts nothing, whereas a
    // missing handle gives 0.
    EXPECT_EQ(reportScan("Args", nullptr, &extra, nullptr), 1);
    EXPECT_EQ(reportScan("Args", request.get(), nullptr, nullptr), 1);
    request->SetShowSaveDialog(4080);
    // A shown dialog needs a transform. The check comes before any counting, since not even Scan
    // appears in the file afterwards.
    EXPECT_EQ(reportScan("Args", request.get(), &extra, nullptr), 0);
    const CounterFile file = readCounterFile(counterPath("Args"));
    // Needed because a missing file would pass the next check as well. It shows that the three
    // reports did write a file, one without counters.
    EXPECT_TRUE(file.valid);
    EXPECT_TRUE(file.counters().isEmpty());
}

// ---- the stored file -------------------------------------------------------------------------

TEST_F(UsageCounters, StoredCountersAreReadAndSaturate)
{
    makeCounterFolder();
    // Stored values are hexadecimal with an upper limit of ffff. BootByUser goes from 1a to 1b and
    // BootFromKTL stays at ffff. BootFromDRX holds 10000, one above the limit, and is missing from
    // the expected result.
    writeBytes(counterPath("Stored"),
               "<Application NAME=\"Pictavo\"><FirstTime>2010-01-01</FirstTime><DevID>Stored</DevID>"
               "<BootByUser>1a</BootByUser><BootFromDRX>10000</BootFromDRX><Scan>fffe</Scan>"
               "<BootFromKTL>ffff</BootFromKTL></Application>");
    const QString ktl = "KTL";
    const PVQLT_BootData boot {&ktl, nullptr, 0, 0, 0, 0, 0};
    ASSERT_EQ(reportBoot("Stored", boot), 1);
    const PVQLT_BootData user {nullptr, nullptr, 0, 0, 0, 0, 0};
    ASSERT_EQ(reportBoot("Stored", user), 1);
    ScanRequest request;
    const PVQLT_ScanExtraData extra {};
    // The first pass takes Scan from fffe to ffff and the second leaves it there, while ScanSFS
    // and ScanUSB start from nothing and reach 2.
    for (int i = 0; i < 2; ++i)
        reportScan("Stored", request.get(), &extra, nullptr);  // counts Scan, then stops
    const CounterFile file = readCounterFile(counterPath("Stored"));
    EXPECT_EQ(file.values["FirstTime"], "2010-01-01");
    EXPECT_EQ(file.counters(),
              (QMap<QString, QString> {{"BootByUser", "1b"}, {"BootFromKTL", "ffff"}, {"Scan", "ffff"},
                                       {"ScanSFS", "2"}, {"ScanUSB", "2"}}));
}

TEST_F(UsageCounters, DeviceIdReadFromTheFileNamesTheFileWritten)
{
    makeCounterFolder();
    const QByteArray text =
        "<Application><FirstTime>2012-01-01</FirstTime><DevID>Other</DevID><Scan>5</Scan></Application>";
    writeBytes(counterPath("Named"), text);
    const PVQLT_BootData data {nullptr, nullptr, 0, 0, 0, 0, 0};
    ASSERT_EQ(reportBoot("Named", data), 1);
    // The file that was opened stays byte for byte as it was. The updated counters and the first
    // time go to the file named by the DevID inside it.
    EXPECT_EQ(readBytes(counterPath("Named")), text);
    const CounterFile other = readCounterFile(counterPath("Other"));
    EXPECT_EQ(other.values["FirstTime"], "2012-01-01");
    EXPECT_EQ(other.counters(), (QMap<QString, QString> {{"Scan", "5"}, {"BootByUser", "1"}}));
}

TEST_F(UsageCounters, FilesNamingEachOtherDoNotBlockTheReports)
{
    makeCounterFolder();
    writeBytes(counterPath("East"),
               "<Application><FirstTime>2012-01-01</FirstTime><DevID>West</DevID><Scan>1</Scan></Application>");
    writeBytes(counterPath("West"),
               "<Application><FirstTime>2012-01-01</FirstTime><DevID>East</DevID><Scan>2</Scan></Application>");
    // Both reports are open, each holding its own file, before either is closed.
    const QString east = "East", west = "West", version = "1.0";
    // Closing East has to write West's file while the other report may still hold it, and the
    // other way round. If each close waited for the other's file with its own still held, neither
    // would finish.
    PVQLT_Handler* eastHandle = nullptr;
    PVQLT_Handler* westHandle = nullptr;
    ASSERT_EQ(PVQLT_Initialize(&eastHandle, nullptr, &east, &version), 1);
    ASSERT_EQ(PVQLT_Initialize(&westHandle, nullptr, &west, &version), 1);
    auto closeAsync = [](PVQLT_Handler* handle) {
        // The promise is shared with the detached thread, so it stays alive if the test gives up
        // waiting. The future of std::async would wait in its destructor, and a hang would then
        // block the test instead of failing it.
        auto done = std::make_shared<std::promise<int32_t>>();
        std::future<int32_t> result = done->get_future();
        // The handle is captured as a copy, and the lambda is mutable because PVQLT_Terminate()
        // sets the handle it is given to null.
        std::thread([handle, done]() mutable { done->set_value(PVQLT_Terminate(&handle)); }).detach();
        return result;
    };
    std::future<int32_t> eastClosed = closeAsync(eastHandle);
    std::future<int32_t> westClosed = closeAsync(westHandle);
    // The bound only catches a hang.
    ASSERT_EQ(eastClosed.wait_for(std::chrono::minutes(5)), std::future_status::ready);
    ASSERT_EQ(westClosed.wait_for(std::chrono::minutes(5)), std::future_status::ready);
    EXPECT_EQ(eastClosed.get(), 1);
    EXPECT_EQ(westClosed.get(), 1);
    // Each report wrote the file of the id it read.
    EXPECT_EQ(readCounterFile(counterPath("West")).values["Scan"], "1");
    // The values are swapped compared with the start: the report opened as West read 2 and wrote
    // it under East, and the one opened as East wrote its 1 under West.
    EXPECT_EQ(readCounterFile(counterPath("East")).values["Scan"], "2");
}

TEST_F(UsageCounters, LenientReadingOfOlderFiles)
{
    // Each text holds a Scan of 3 that must become 4. Where a second Scan of 7 follows, the result
    // shows that the first one is used. The last row is the deepest nesting accepted: seven
    // elements inside the root.
    const QList<std::pair<const char*, QByteArray>> cases = {
        {"no declaration, one line",
         "<Application NAME=\"Pictavo\"><FirstTime>2011-05-06</FirstTime><DevID>Old</DevID><Scan>3</Scan></Application>"},
        {"declaration, comments, white space, foreign parts",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<!-- kept -->\n"
         "<Application NAME=\"Pictavo\" Extra=\"1\">\n\t<Unknown><Deep>x</Deep></Unknown>\n"
         "\t<FirstTime>2011-05-06</FirstTime>\n\t<DevID>Old</DevID>\n\t<Scan>3</Scan>\n"
         "\t<Scan>7</Scan>\n</Application>\n"},
        {"other encoding", QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Application>"
                                      "<FirstTime>2011-05-06</FirstTime><DevID>Old</DevID><Scan>3</Scan>"
                                      "<Version>\xe9</Version></Application>")},
        {"byte order mark and trailing text",
         "\xEF\xBB\xBF<Application><FirstTime>2011-05-06</FirstTime><DevID>Old</DevID><Scan>3</Scan>"
         "</Application>\n\x00garbage<"},
        {"upper-case digits and spaces",
         "<Application><FirstTime>2011-05-06</FirstTime><DevID>Old</DevID><Scan> 0x3</Scan></Application>"},
        {"foreign elements eight deep",
         "<Application><FirstTime>2011-05-06</FirstTime><DevID>Old</DevID><Scan>3</Scan>"
             + nested("f", 7, "x") + "</Application>"},
    };
    makeCounterFolder();
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        writeBytes(counterPath("Old"), text);
        ScanRequest request;
        const PVQLT_ScanExtraData extra {};
        // The untouched request ends the count early, hence 0, but Scan has been counted by then
        // and is saved at the close.
        EXPECT_EQ(reportScan("Old", request.get(), &extra, nullptr), 0);
        const CounterFile file = readCounterFile(counterPath("Old"));
        EXPECT_EQ(file.values["FirstTime"], "2011-05-06");
        EXPECT_EQ(file.values["Scan"], "4");
    }
}

TEST_F(UsageCounters, UnreadableFileFailsTheOpenAndStaysAsItIs)
{
    // Covers both broken XML and well-formed files that lack a required part or hold an unusable
    // id. The binary row states its length because its first byte is zero, which would otherwise
    // end the text. Nine levels is one more than the previous test accepts.
    const QList<std::pair<const char*, QByteArray>> cases = {
        {"not XML", "this is not a counter file"},
        {"binary", QByteArray("\x00\x01\x02\xff", 4)},
        {"cut off", "<Application><FirstTime>2011-05-06</FirstTime><DevID>Bad</DevID><Scan>3"},
        {"mismatched tags", "<Application><FirstTime>2011-05-06</FirstTime><DevID>Bad</Dev></Application>"},
        {"no DevID", "<Application><FirstTime>2011-05-06</FirstTime><Scan>3</Scan></Application>"},
        {"no FirstTime", "<Application><DevID>Bad</DevID><Scan>3</Scan></Application>"},
        {"counter without text", "<Application><FirstTime>x</FirstTime><DevID>Bad</DevID><Scan/></Application>"},
        {"foreign document", "<?xml version=\"1.0\"?><html><body><p>FirstTime</p></body></html>"},
        {"nested, not children of the root",
         "<Application><Inner><FirstTime>x</FirstTime><DevID>Bad</DevID></Inner></Application>"},
        {"device id leaving the folder",
         "<Application><FirstTime>x</FirstTime><DevID>../../../../Evil</DevID></Application>"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
         "<Application><FirstTime>x</FirstTime><DevID>&e;</DevID></Application>"},
        {"elements nine deep",
         "<Application><FirstTime>x</FirstTime><DevID>Bad</DevID>" + nested("f", 8, "x") + "</Application>"},
        {"elements 80,000 deep inside a counter",
         "<Application><FirstTime>x</FirstTime><DevID>Bad</DevID><Scan>" + nested("a", 80000, "1")
             + "</Scan></Application>"},
    };
    makeCounterFolder();
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        writeBytes(counterPath("Bad"), text);
        // A marker that is compared but not dereferenced. Starting from null would not show
        // whether a failed open had overwritten the caller's pointer with null.
        PVQLT_Handler* handle = reinterpret_cast<PVQLT_Handler*>(0x1);
        const QString id = "Bad", version = "1.0";
        EXPECT_EQ(PVQLT_Initialize(&handle, nullptr, &id, &version), 0);
        EXPECT_EQ(handle, reinterpret_cast<PVQLT_Handler*>(0x1));
        EXPECT_EQ(readBytes(counterPath("Bad")), text);
        // Lists the whole root, so a temporary file or one written under an id that leads
        // elsewhere in it would show up.
        EXPECT_EQ(filesBelow(m_root), (QStringList {"Library", "Library/Caches", "Library/Caches/Ostrel",
                                                    "Library/Caches/Ostrel/ZQScanner",
                                                    "Library/Caches/Ostrel/ZQScanner/QLTData",
                                                    "Library/Caches/Ostrel/ZQScanner/QLTData/PVBad_info.XML"}));
    }
}

TEST_F(UsageCounters, PlantedDeepFileFailsOnlyItsOwnDevice)
{
    makeCounterFolder();
    const QByteArray good = "<Application><FirstTime>2011-05-06</FirstTime><DevID>Good</DevID><Scan>5</Scan></Application>";
    const QByteArray deep = "<Application><FirstTime>x</FirstTime><DevID>Deep</DevID><Scan>" + nested("a", 80000, "1")
        + "</Scan></Application>";
    writeBytes(counterPath("Good"), good);
    writeBytes(counterPath("Deep"), deep);
    ScanRequest request;
    const PVQLT_ScanExtraData extra {};
    // The -1 comes from report() and means the open itself failed. The 0 for the other device
    // below means that the count stopped after Scan, which still went from 5 to 6.
    EXPECT_EQ(reportScan("Deep", request.get(), &extra, nullptr), -1);
    EXPECT_EQ(readBytes(counterPath("Good")), good);
    EXPECT_EQ(reportScan("Good", request.get(), &extra, nullptr), 0);
    EXPECT_EQ(readCounterFile(counterPath("Good")).values["Scan"], "6");
    EXPECT_EQ(readBytes(counterPath("Deep")), deep);
}

TEST_F(UsageCounters, OpeningChecksItsArguments)
{
    const QString name = "Ostrel AB1234 series", version = "1.0";
    PVQLT_Handler* handle = nullptr;
    // An open needs somewhere to put the handle, a device name or an alternative one, and a
    // version. Each line leaves out one of these.
    EXPECT_EQ(PVQLT_Initialize(nullptr, &name, nullptr, &version), 0);
    EXPECT_EQ(PVQLT_Initialize(&handle, nullptr, nullptr, &version), 0);
    EXPECT_EQ(PVQLT_Initialize(&handle, &name, nullptr, nullptr), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(PVQLT_Terminate(nullptr), 0);
    // A pointer to a null handle is refused like a null pointer, so closing the same variable
    // twice gives 0 the second time.
    EXPECT_EQ(PVQLT_Terminate(&handle), 0);
    const PVQLT_BootData data {};
    EXPECT_EQ(PVQLT_CountUpBootData(nullptr, &data), 0);
    // Missing launch data gives 0, unlike the missing scan request, which gives 1. The report's
    // open and close still succeed.
    EXPECT_EQ(report(&name, nullptr, [](PVQLT_Handler* h) { return PVQLT_CountUpBootData(h, nullptr); }), 0);
}

// ---- unsafe names and planted links ----------------------------------------------------------

TEST_F(UsageCounters, UnsafeDeviceIdIsDropped)
{
    // Path separators, the parent folder and control characters. The last name remains unusable
    // after the leading "Ostrel " has been dropped.
    const QList<QString> names = {"../evil", "a/b", "..", "x\x01y", QString("tab\there"), "Ostrel ../../x"};
    for (const QString& id : names) {
        SCOPED_TRACE(id.toStdString());
        const QString version = "1.0";
        PVQLT_Handler* handle = nullptr;
        EXPECT_EQ(PVQLT_Initialize(&handle, nullptr, &id, &version), 0);
        // The same text once more as a device name, so the id derived from it has to pass the same
        // check as one given directly.
        EXPECT_EQ(PVQLT_Initialize(&handle, &id, nullptr, &version), 0);
        EXPECT_EQ(handle, nullptr);
    }
    // Not even the Ostrel folder exists, so the id is rejected before any folder is made.
    EXPECT_EQ(filesBelow(m_root), (QStringList {"Library", "Library/Caches"}));
}

TEST_F(UsageCounters, PlantedSymbolicLinksAreNotFollowed)
{
    // Outside the library's root but inside the temporary folder, so whatever follows a link lands
    // where the test can see it and is removed with the rest.
    const QString outside = m_tmp.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    writeBytes(outside + "/victim", "precious");
    const QString id = "Linked", version = "1.0";

    // A link at the file's path.
    makeCounterFolder();
    ASSERT_TRUE(QFile::link(outside + "/victim", counterPath(id)));
    PVQLT_Handler* handle = nullptr;
    // The link's target exists and is no counter file; the checks at the end show that it was
    // neither replaced nor changed.
    EXPECT_EQ(PVQLT_Initialize(&handle, nullptr, &id, &version), 0);
    // A dangling link, which a creating open would follow.
    ASSERT_TRUE(QFile::link(outside + "/new", counterPath("Dangling")));
    const QString dangling = "Dangling";
    EXPECT_EQ(PVQLT_Initialize(&handle, nullptr, &dangling, &version), 0);

    // A link in place of the counter folder.
    ASSERT_TRUE(QDir(counterFolder()).removeRecursively());
    // The real folder had to be removed first, since a link cannot be created on an existing path.
    // The last part of the path is now itself a link, and the open must still fail.
    ASSERT_TRUE(QFile::link(outside, counterFolder()));
    EXPECT_EQ(PVQLT_Initialize(&handle, nullptr, &id, &version), 0);

    EXPECT_EQ(handle, nullptr);
    // A followed dangling link would have created "new" here, and a followed folder link a counter
    // file.
    EXPECT_EQ(filesBelow(outside), QStringList {"victim"});
    EXPECT_EQ(readBytes(outside + "/victim"), "precious");
}

// ---- the survey plug-in ----------------------------------------------------------------------

TEST_F(UsageCounters, PluginReceivesTheFilesText)
{
    const QString record = installPlugin();
    const QString name = "Ostrel AB1234 series Network";
    const PVQLT_BootData data {nullptr, nullptr, 1, 0, 0, 0, 0};
    ASSERT_EQ(report(&name, nullptr, [&](PVQLT_Handler* h) { return PVQLT_CountUpBootData(h, &data); }), 1);

    const QByteArray file = readBytes(counterPath("AB1234 series"));
    ASSERT_FALSE(file.isEmpty());
    // The record holds the application name joined to the device id, a line with 0, the size in
    // bytes and the text. Comparing with the file read after the close shows that the plug-in got
    // exactly what was stored.
    EXPECT_EQ(readBytes(record),
              "PictavoAB1234 series\n0\n" + QByteArray::number(file.size()) + "\n" + file);
    for (const char* folder : {"Ostrel Inkjet Kelmoor", "Ostrel Inkjet Kelmoor/Logs"})
        EXPECT_EQ(modeOf(m_root + "/Library/Caches/Ostrel/" + QString(folder)), 01777u);
}

TEST_F(UsageCounters, UntrustedOrFailingPluginStillKeepsTheCounts)
{
    // The rows that spoil a path set the plug-in's answer to "1", so it is the missing record, not
    // the answer, that shows the plug-in was not run. A null path from spoil leaves the modes as
    // installed.
    struct Case {
        const char* what;
        std::function<QString(const QString& bundle)> spoil;  // returns the path made writable
        const char* result;
        bool called;
    };
    const QList<Case> cases = {
        {"trusted, answering NO", [](const QString&) { return QString(); }, "0", true},
        {"library writable by others",
         [](const QString& b) { return b + "/" + QUORRIN_LIBRARY_IN_BUNDLE; }, "1", false},
        {"bundle folder writable by the group", [](const QString& b) { return b; }, "1", false},
        {"plug-in folder writable by others",
         [](const QString& b) { return QFileInfo(b).path(); }, "1", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs for each case, which puts back a new library and removes the record of the case
        // before.
        const QString record = installPlugin();
        const QString spoiled = c.spoil(pluginBundle());
        if (!spoiled.isEmpty()) {
            // The mode is chosen by the word "group" in the case's label, so rewording a label can
            // change what is tested. 0775 adds write access for the group, 0757 for others but not
            // for the group.
            const bool group = QFileInfo(spoiled).isDir() && QString(c.what).contains("group");
            ASSERT_EQ(::chmod(QFile::encodeName(spoiled).constData(), group ? 0775 : 0757), 0);
        }
        qputenv("FAKE_QUORRIN_RESULT", c.result);
        const QString id = QString("Plug%1").arg(n++);
        const PVQLT_BootData data {nullptr, nullptr, 0, 0, 0, 0, 0};
        // The report succeeds and the launch is counted in each of these cases, whatever happened
        // to the plug-in.
        EXPECT_EQ(reportBoot(id, data), 1);
        EXPECT_EQ(readCounterFile(counterPath(id)).counters(), ones({"BootByUser"}));
        EXPECT_EQ(QFile::exists(record), c.called);
        // The bundle's folders are reused by the next case. Without putting the mode back, that
        // case would be refused because of this path instead of its own.
        if (!spoiled.isEmpty())
            ::chmod(QFile::encodeName(spoiled).constData(), 0755);
    }
    // No plug-in at all.
    ASSERT_TRUE(QDir(pluginBundle()).removeRecursively());
    const PVQLT_BootData data {nullptr, nullptr, 0, 0, 0, 0, 0};
    EXPECT_EQ(reportBoot("NoPlugin", data), 1);
    EXPECT_EQ(readCounterFile(counterPath("NoPlugin")).counters(), ones({"BootByUser"}));
}

// ---- several processes -----------------------------------------------------------------------

TEST_F(UsageCounters, ConcurrentReportsLoseNoCount)
{
    // 8 times 100 gives 800, stored as "320". The product has to stay at or below 0xffff, where
    // counters stop rising.
    constexpr int kProcesses = 8;
    constexpr int kScansEach = 100;
    QList<QProcess*> processes;
    for (int i = 0; i < kProcesses; ++i) {
        auto* p = new QProcess;
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Returns without waiting for the helper to end, so the processes overlap. They inherit
        // this process's environment and with it the test's root, which makes them share one file.
        p->start(QLT_REPORT_HELPER_PATH, {"Ostrel AB1234 series", QString::number(kScansEach)});
        processes << p;
    }
    for (QProcess* p : processes) {
        EXPECT_TRUE(p->waitForFinished(120000));
        // Checked beside the exit code, which has no meaning after a crash.
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        delete p;
    }
    const CounterFile file = readCounterFile(counterPath("AB1234 series"));
    ASSERT_TRUE(file.valid);
    // Without base 16 the stored "320" would be read as 320 instead of 800.
    EXPECT_EQ(file.values["Scan"].toUInt(nullptr, 16), uint(kProcesses * kScansEach));
    EXPECT_EQ(file.values["OneClickDocument"].toUInt(nullptr, 16), uint(kProcesses * kScansEach));
    EXPECT_EQ(filesBelow(counterFolder()), QStringList {"PVAB1234 series_info.XML"});
}

TEST_F(UsageCounters, AnotherUserUpdatesTheSharedFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to report as a second user";
    // A QTemporaryDir is accessible to its owner alone. The second user must be able to pass
    // through these folders to reach the counter file.
    for (const QString& folder : {m_tmp.path(), m_root, m_root + "/Library", m_root + "/Library/Caches"})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const QString name = "Ostrel AB1234 series";
    const PVQLT_BootData data {nullptr, nullptr, 0, 0, 0, 0, 0};
    ASSERT_EQ(report(&name, nullptr, [&](PVQLT_Handler* h) { return PVQLT_CountUpBootData(h, &data); }), 1);

    // The file belongs to root in a sticky folder: the other user cannot replace it and
    // rewrites it in place instead.
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The third argument makes the helper switch to that group and user before it reports three
    // scans.
    other.start(QLT_REPORT_HELPER_PATH, {name, "3", "65534"});
    ASSERT_TRUE(other.waitForFinished(60000));
    EXPECT_EQ(other.exitCode(), 0);
    const CounterFile file = readCounterFile(counterPath("AB1234 series"));
    // The launch counted by root must survive the other user's three updates, which shows that
    // they added to the file instead of starting a new one.
    EXPECT_EQ(file.values["BootByUser"], "1");
    EXPECT_EQ(file.values["Scan"], "3");
    EXPECT_EQ(filesBelow(counterFolder()), QStringList {"PVAB1234 series_info.XML"});

    // And root's next report still counts on top.
    ASSERT_EQ(report(&name, nullptr, [&](PVQLT_Handler* h) { return PVQLT_CountUpBootData(h, &data); }), 1);
    // The launch count goes from 1 to 2, so root can still read and update the file after the
    // other user has rewritten it.
    EXPECT_EQ(readCounterFile(counterPath("AB1234 series")).values["BootByUser"], "2");
}

}  // namespace
