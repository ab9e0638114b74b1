// Strings, units, formats, paths, numbering, table paths, presets and display names.
#include "afterscan/FileNaming.h"
#include "base/AppCodes.h"
#include "base/CustomSize.h"
#include "base/Paths.h"
#include "base/Presets.h"
#include "base/Strings.h"
#include "base/Units.h"
#include "desktop/ApplicationResolvers.h"
#include "desktop/PathDescription.h"
#include "startup/TorvexPath.h"
#include "windowing/WindowFunctions.h"

#include "tests/support/AppTestEnv.h"
#include "tests/support/EventWatch.h"

#include <QDate>
#include <QProcess>
#include <QStandardPaths>
#include <QCloseEvent>
#include <QWidget>
#include <QWindow>

using namespace apptest;

namespace {

class Functions : public ::testing::Test {
protected:
    void SetUp() override { unbindAll(); }
    // Creates the missing parent folders and an empty file; an existing file is truncated. A
    // failed ASSERT leaves only this helper, not the calling test.
    void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    AppTestEnv env;
};

}  // namespace

// Three outcomes are kept apart: a known id gives its text, an unknown positive id such as 4 gives
// an empty but non-null string, and 0 or a negative id gives a null one.
TEST_F(Functions, StringIdsGiveTheBundleNameLocalizedTextsOrNothing)
{
    EXPECT_EQ(ReadStringData(0, 9153), QStringLiteral("ZQ Pictavo2"));   // from Info.plist, not the strings
    EXPECT_EQ(ReadStringData(0, 3899), QStringLiteral("OK"));
    const QString missing = ReadStringData(0, 4);
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_FALSE(missing.isNull());   // never the number itself, never nil
    EXPECT_TRUE(ReadStringData(0, 0).isNull());
    EXPECT_TRUE(ReadStringData(0, -5).isNull());
    // A settings-controller string before binding: "".
    EXPECT_EQ(ReadStringData(0, 0x6020001), QStringLiteral(""));
    // QString compares null and empty as equal, so the comparison above cannot tell them apart and
    // this check is needed.
    EXPECT_FALSE(ReadStringData(0, 0x6020001).isNull());
}

// The placeholders %@, %d and %s draw from one argument list in order, whatever their letter, and
// the arguments are already text. A doubled percent sign becomes one and uses up no argument. In
// "%n %x %@" the single argument "a" therefore goes to %@, since the first two are not
// placeholders.
TEST_F(Functions, PlaceholdersAreFilledInOrderAndNeverAsACFormat)
{
    const struct {
        const char* format;
        QStringList args;
        const char* out;
    } cases[] = {
        {"About %@", {"ZQ Pictavo2"}, "About ZQ Pictavo2"},
        {"%d x %d pixels", {"10208", "14032"}, "10208 x 14032 pixels"},
        {"Unit: %s (1 in = %s, at most %s)", {"mm", "25.4 mm", "297.0 mm"}, "Unit: mm (1 in = 25.4 mm, at most 297.0 mm)"},
        {"100%% of %@", {"x"}, "100% of x"},
        {"%@ and %@", {"one"}, "one and %@"},            // a missing argument leaves the placeholder
        {"%n %x %@", {"a"}, "%n %x a"},                  // anything else is plain text
        {"no placeholder", {"unused"}, "no placeholder"},
        {"ends with %", {}, "ends with %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatString(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.out)) << c.format;
}

TEST_F(Functions, LengthsAreShownRoundedDownAndReadRoundedUp)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // CM_UNIT_NUMBER and the unknown unit 4660 both show the raw count without conversion.
    const struct {
        int32_t length;
        int32_t unit;
        const char* text;
    } shown[] = {
        {19200, CM_UNIT_MM, "25.4"}, {19199, CM_UNIT_MM, "25.3"}, {163200, CM_UNIT_MM, "215.9"},
        {19200, CM_UNIT_INCH, "1.00"}, {19199, CM_UNIT_INCH, "0.99"}, {1920000, CM_UNIT_INCH, "100.00"},
        {19200, CM_UNIT_NUMBER, "19200"}, {25, 4660, "25"},
    };
    for (const auto& c : shown)
        EXPECT_EQ(LengthToString(c.length, c.unit), QString::fromLatin1(c.text)) << c.length << " " << c.unit;
    // The locale's decimal separator, no grouping.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // 1920000 units are 2540 mm; with grouping the German text would read 2540 with a dot after
    // the 2.
    EXPECT_EQ(LengthToString(19200 * 100, CM_UNIT_MM), QStringLiteral("2540,0"));

    // Text that is not a number, the empty string included, gives length 0 with valid set to 0, so
    // a caller must look at the flag to tell it from a real zero.
    const struct {
        const char* text;
        int32_t unit;
        int32_t length;
        char valid;
    } read[] = {
        {"25.4", CM_UNIT_MM, 19200, 1}, {"0.01", CM_UNIT_INCH, 192, 1}, {"1", CM_UNIT_INCH, 19200, 1},
        {"0.1", CM_UNIT_MM, 76, 1},     {"12", 4660, 12, 1},             {"abc", CM_UNIT_MM, 0, 0},
        {"", CM_UNIT_INCH, 0, 0},
    };
    for (const auto& c : read) {
        // Starts at a value that is neither 0 nor 1, so a call that leaves the flag unwritten is
        // noticed.
        char valid = 9;
        EXPECT_EQ(StringToLength(QString::fromLatin1(c.text), c.unit, valid), c.length) << c.text;
        EXPECT_EQ(valid, c.valid) << c.text;
    }
}

// Both answers come from the default locale at the time of the call: switching it from United
// States to Germany changes them at once, from inches and Letter to millimetres and not Letter.
TEST_F(Functions, TheUnitAndPaperFollowTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(GetLengthUnit(), CM_UNIT_INCH);
    EXPECT_TRUE(IsLetter());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(GetLengthUnit(), CM_UNIT_MM);
    EXPECT_FALSE(IsLetter());
}

TEST_F(Functions, FormatsHaveTheirExtensionsBothWays)
{
    // An empty extension (4324, 4333) differs from a null one (4327, 0). The two compare equal as
    // QString, so the loop checks isNull separately before comparing the text.
    const struct {
        int32_t format;
        const char* extension;   // null: none at all
    } written[] = {{4320, ".jpg"}, {4321, ".jpg"}, {4322, ".tif"}, {4323, ".png"}, {4324, ""},   {4325, ".pdf"},
                   {4326, ".pdf"}, {4330, ".tif"}, {4331, ".tif"}, {4333, ""},     {4327, nullptr}, {0, nullptr}};
    for (const auto& c : written) {
        const QString ext = GetExtension(c.format);
        EXPECT_EQ(ext.isNull(), c.extension == nullptr) << c.format;
        if (c.extension) {
            EXPECT_EQ(ext, QString::fromLatin1(c.extension)) << c.format;
        }
    }
    // The extension is matched without regard to case and only in the last path component, so
    // "dir.pdf/x" has none. What is not recognised, "x.jpeg" among it, gives 4333. The two
    // directions are not inverses: ".bmp" reads as 4324, but 4324 writes an empty extension.
    const struct {
        const char* path;
        int32_t format;
    } read[] = {{"/a/x.JPG", 4320}, {"x.tif", 4322}, {"x.png", 4323}, {"x.bmp", 4324},
                {"x.Pdf", 4325},    {"x.jpeg", 4333}, {"x", 4333},    {"dir.pdf/x", 4333}};
    for (const auto& c : read)
        EXPECT_EQ(GetFileFormatbyExtension(QString::fromLatin1(c.path)), c.format) << c.path;
}

// A name counts when the prefix, an underscore and digits alone stand before the extension. Case
// and the kind of extension do not matter, so scan_0012.pdf gives 12 for "Scan", while
// Scan_12a.jpg and Scan.jpg are passed over. No match and a missing folder both give 0.
TEST_F(Functions, FileNumbersCountOnlyPrefixAndDigits)
{
    const QString folder = env.dir.filePath(QStringLiteral("scans"));
    for (const char* name : {"Scan_0007.jpg", "scan_0012.pdf", "Scan_12a.jpg", "Scan.jpg", "Other_0099.jpg",
                             "Scan_0003.tif"})
        touch(folder + QLatin1Char('/') + QLatin1String(name));
    EXPECT_EQ(FindMaxFileNumber(folder, QStringLiteral("Scan")), 12);
    EXPECT_EQ(FindMaxFileNumber(folder, QStringLiteral("/elsewhere/Scan")), 12);   // the prefix's last component
    EXPECT_EQ(FindMaxFileNumber(folder, QStringLiteral("None")), 0);
    EXPECT_EQ(FindMaxFileNumber(env.dir.filePath(QStringLiteral("missing")), QStringLiteral("Scan")), 0);
    // The precomposed form of a decomposed name counts.
    touch(folder + QStringLiteral("/Cafe\u0301_0040.jpg"));
    // The file on disk spells the last letter as e plus a combining accent, the prefix as one
    // character. They match only if both are brought to the same Unicode form.
    EXPECT_EQ(FindMaxFileNumber(folder, QStringLiteral("Caf\u00e9")), 40);
}

// A free path comes back unchanged. Otherwise a number in parentheses goes before the extension,
// counting from 0: scan.jpg and scan(0).jpg exist, so the answer is scan(1).jpg. A name without an
// extension gets the number at its end.
TEST_F(Functions, CopiesGetTheFirstFreeNumberAndNeverOverwrite)
{
    const QString folder = env.dir.filePath(QStringLiteral("copies"));
    touch(folder + QStringLiteral("/scan.jpg"));
    touch(folder + QStringLiteral("/scan(0).jpg"));
    EXPECT_EQ(RenameFilenameForSaveFile(folder + QStringLiteral("/free.jpg")), folder + QStringLiteral("/free.jpg"));
    EXPECT_EQ(RenameFilenameForSaveFile(folder + QStringLiteral("/scan.jpg")), folder + QStringLiteral("/scan(1).jpg"));
    touch(folder + QStringLiteral("/plain"));
    EXPECT_EQ(RenameFilenameForSaveFile(folder + QStringLiteral("/plain")), folder + QStringLiteral("/plain(0)"));
    // When every number is taken there is no name, rather than the taken one.
    touch(folder + QStringLiteral("/scan(1).jpg"));
    // The limit 2 allows the numbers 0 and 1, and both files exist by now. A caller has to test
    // for the null string before saving.
    EXPECT_TRUE(RenameFilenameForSaveFile(folder + QStringLiteral("/scan.jpg"), 2).isNull());
}

// The package is a real folder on disk, recognised by its ending in either case, so IsDirectory
// denies it and IsExec accepts it. Relative paths fail both tests.
TEST_F(Functions, PathTestsTreatAnApplicationPackageAsOneFile)
{
    const QString folder = env.dir.filePath(QStringLiteral("Folder"));
    const QString package = env.dir.filePath(QStringLiteral("Tool.APP"));
    const QString program = env.dir.filePath(QStringLiteral("program"));
    QDir().mkpath(folder);
    QDir().mkpath(package);
    touch(program);
    // The file is created without execute permission, so it must be granted before IsExec can
    // accept the plain program.
    QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(IsDirectory(folder));
    EXPECT_FALSE(IsDirectory(package));
    EXPECT_FALSE(IsDirectory(QStringLiteral("relative")));
    EXPECT_TRUE(IsExec(package));
    EXPECT_TRUE(IsExec(program));
    // Folders normally carry the execute bit as well, so the permission alone must not make one a
    // program.
    EXPECT_FALSE(IsExec(folder));
    EXPECT_FALSE(IsExec(QStringLiteral("program")));
    EXPECT_TRUE(IsValidFileName(QStringLiteral("a b")));
    EXPECT_FALSE(IsValidFileName(QStringLiteral("a:b")));
    EXPECT_FALSE(IsValidFileName(QString()));
    EXPECT_FALSE(IsVisibleFileName(QStringLiteral(".hidden")));

    // A leading @ marks a key that is resolved below the home folder; an absolute path passes
    // through unchanged, and an unknown key gives a null string instead of a path.
    EXPECT_EQ(ExpandDirectory(QStringLiteral("@Picture")), env.home + QStringLiteral("/Pictures"));
    EXPECT_EQ(ExpandDirectory(QStringLiteral("@TDWEXFolder")), env.home + QStringLiteral("/Pictures/Tidewell Box Ex"));
    EXPECT_EQ(ExpandDirectory(QStringLiteral("/abs/x")), QStringLiteral("/abs/x"));
    EXPECT_TRUE(ExpandDirectory(QStringLiteral("@Nowhere")).isNull());

    CreateDeepDirectory(env.dir.filePath(QStringLiteral("a/b/c")));
    EXPECT_TRUE(QFileInfo(env.dir.filePath(QStringLiteral("a/b/c"))).isDir());
    // The two amounts are extremes, one that practically every disk has free and one that none
    // has, so the result does not depend on the machine.
    EXPECT_TRUE(CheckDiskspace(env.dir.path(), 0.001));
    EXPECT_FALSE(CheckDiskspace(env.dir.path(), 1e15));
    // Free space that cannot be read is no reason to ask about little free space.
    EXPECT_TRUE(CheckDiskspace(env.dir.filePath(QStringLiteral("no/such/folder")), 1e15));
    EXPECT_TRUE(CheckDiskspace(QString(), 1e15));
}

// With no settings bound, the path is built as Pictures, a folder named after today, then the file
// name. The format only adds the extension, and -1 adds none.
TEST_F(Functions, TheOutputPathIsThePicturesFolderWithTodaysFolderWhenNothingIsSet)
{
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd"));
    EXPECT_EQ(GetOutputPath(QStringLiteral("IMG_0001"), CM_FORMAT_PDF_PAGE, 0),
              env.home + QStringLiteral("/Pictures/") + date + QStringLiteral("/IMG_0001.pdf"));
    EXPECT_EQ(GetOutputPath(QStringLiteral("IMG"), -1, 0), env.home + QStringLiteral("/Pictures/") + date + QStringLiteral("/IMG"));
    // Called directly with 0, AddDateFolder leaves the path alone, although GetOutputPath above
    // still inserts the date folder.
    EXPECT_EQ(AddDateFolder(QStringLiteral("/x"), 0), QStringLiteral("/x"));
    EXPECT_EQ(StringAddTimeStamp(QStringLiteral("IMG"), 0),
              QStringLiteral("IMG_") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    // The second argument works in reverse to what one may expect: 0 appends the date and 1 leaves
    // the name as it is.
    EXPECT_EQ(StringAddTimeStamp(QStringLiteral("IMG"), 1), QStringLiteral("IMG"));
}

// Index 0 asks for the device table and index 1 for the UI table. The first is the absolute path
// in the driver's list placed under the test root; the second is a bare file name looked up in the
// application's resources.
TEST_F(Functions, TablePathsComeFromTheDriverBundlesModelList)
{
    // A driver bundle of its own, and an application bundle whose resources hold UI tables.
    const QString bundle = env.root + QStringLiteral("/Library/Image Capture/Devices/Ostrel ZQScanner9.app");
    const QVariantMap withYear{{QStringLiteral("LLD_YEAR"), 12},
                               {QStringLiteral("TORVEX"), QStringLiteral("/Library/Printers/Ostrel/T/AB.TBL")},
                               {QStringLiteral("TORVEX_UI"), QStringLiteral("OVUI003.TBL")}};
    // Copies the complete entry and drops only the year, so an empty result for the CD series can
    // have no other cause.
    QVariantMap noYear = withYear;
    noYear.remove(QStringLiteral("LLD_YEAR"));
    ASSERT_TRUE(env.writePlist(bundle + QStringLiteral("/Contents/Resources/OstrelDevice.plist"),
                               QVariantMap{{QStringLiteral("Ostrel AB series"), QVariantMap{{QStringLiteral("CZQSDL"), withYear}}},
                                           {QStringLiteral("Ostrel CD series"), QVariantMap{{QStringLiteral("CZQSDL"), noYear}}}}));
    const QString app = env.dir.filePath(QStringLiteral("App.app"));
    AppTestEnv::set("OSTREL_MAIN_BUNDLE", app);
    // The named table OVUI003.TBL is left out on purpose. Of these four, OVUI002 is older, OVUI009
    // has the wrong extension, and OVUI004 lies closer than OVUI005, so 004 is the expected
    // substitute.
    for (const char* name : {"OVUI005.TBL", "OVUI004.TBL", "OVUI002.TBL", "OVUI009.txt"})
        touch(app + QStringLiteral("/Contents/Resources/") + QLatin1String(name));

    // The path is returned although no file exists there; DeviceTablesExist is the call that
    // checks the disk.
    EXPECT_EQ(GetTorvexPath(QStringLiteral("Ostrel AB series"), 0), env.root + QStringLiteral("/Library/Printers/Ostrel/T/AB.TBL"));
    // The " Network" ending is ignored when the model is looked up.
    EXPECT_EQ(GetTorvexPath(QStringLiteral("Ostrel AB series Network"), 0),
              env.root + QStringLiteral("/Library/Printers/Ostrel/T/AB.TBL"));
    // The named UI table is missing: the next newer one.
    EXPECT_EQ(GetTorvexPath(QStringLiteral("Ostrel AB series"), 1), app + QStringLiteral("/Contents/Resources/OVUI004.TBL"));
    touch(app + QStringLiteral("/Contents/Resources/OVUI003.TBL"));
    // Once the named table exists it wins over the newer ones, so the search is repeated on this
    // call and not remembered from the last.
    EXPECT_EQ(GetTorvexPath(QStringLiteral("Ostrel AB series"), 1), app + QStringLiteral("/Contents/Resources/OVUI003.TBL"));
    // No table year: no tables at all; an unknown model neither.
    EXPECT_TRUE(GetTorvexPath(QStringLiteral("Ostrel CD series"), 0).isNull());
    EXPECT_TRUE(GetTorvexPath(QStringLiteral("Ostrel CD series"), 1).isNull());
    EXPECT_TRUE(GetTorvexPath(QStringLiteral("Ostrel XY series"), 0).isNull());
    EXPECT_FALSE(DeviceTablesExist(QStringLiteral("Ostrel AB series")));   // the device table file is missing
    // The stand-in's own models, with the project's table set.
    AppTestEnv::set("OSTREL_MAIN_BUNDLE", QStringLiteral(OSTREL_APP_BUNDLE_DIR));
    EXPECT_TRUE(DeviceTablesExist(QStringLiteral("Ostrel ZQ100 series")));
    EXPECT_TRUE(DeviceTablesExist(QStringLiteral("Ostrel ZQ200 series Network")));
}

// An id without a size, such as 9127 or 9999, has type 0 and must leave the caller's rectangle as
// it was.
TEST_F(Functions, PresetsAndPresetProgressRecords)
{
    const struct {
        int id;
        QRect rect;
        int type;
    } cases[] = {{9122, {0, 0, 19842, 14030}, 0x402}, {9123, {0, 0, 9921, 14030}, 0x202},
                 {9125, {0, 0, 8598, 6070}, 0x201},   {9131, {0, 0, 10208, 7016}, 0x201},
                 {9127, {1, 2, 3, 4}, 0},             {9999, {1, 2, 3, 4}, 0}};
    for (const auto& c : cases) {
        // Filled with values that no preset uses, so an untouched rectangle can be told from one
        // set to zero.
        QRect r(1, 2, 3, 4);
        GetPresetSize(c.id, r);
        EXPECT_EQ(r, c.rect) << c.id;
        EXPECT_EQ(GetPresetType(c.id), c.type) << c.id;
    }
    SM_ProgressInfo_struct info{};
    // In this state the counts hold the largest 32-bit value and the save counts as finished.
    SetUndefineProgressData(info);
    EXPECT_EQ(info.uiTotalFileNum, 0xFFFFFFFFu);
    EXPECT_EQ(info.uiScanPage, 0xFFFFFFFFu);
    EXPECT_EQ(info.bFinishSaveProcess, 1);
    EXPECT_EQ(info.uiScanStatusMsg, 10);
    // Works on the same record, so the checks below also prove that the undefined counts are
    // cleared to 0 and the finished flag is taken back.
    SetProgressData(info, 5000);
    EXPECT_EQ(info.uiProgress, 5000u);
    EXPECT_EQ(info.uiTotalFileNum, 0u);
    EXPECT_EQ(info.bFinishSaveProcess, 0);
    EXPECT_EQ(info.uiScanStatusMsg, 11);
    EXPECT_EQ(info.uiScanStatusProgressInfo, 2);
}

// A marked corner is followed through the turns. For width 4 and height 2, one turn moves (x, y)
// to (1 - y, x), so (0, 0) lands on (1, 0) and the size becomes 2 by 4. Two turns move it to (3 -
// x, 1 - y), which is (3, 1).
TEST_F(Functions, ImagesTurnClockwiseByQuarterTurns)
{
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(255, 0, 0));   // the top-left corner
    QImage turned = image;
    RotateImage(&turned, 1);
    EXPECT_EQ(turned.size(), QSize(2, 4));
    EXPECT_EQ(turned.pixel(1, 0), qRgb(255, 0, 0));   // now top-right
    // Each case starts again from the untouched image, because RotateImage changes its argument in
    // place.
    turned = image;
    RotateImage(&turned, 2);
    EXPECT_EQ(turned.pixel(3, 1), qRgb(255, 0, 0));
    turned = image;
    // 7 is not reduced to three turns, which would give 2 by 4. The size stays and the pixels
    // become transparent, so the result must have an alpha channel that the RGB32 source lacks.
    RotateImage(&turned, 7);
    EXPECT_EQ(turned.size(), QSize(4, 2));
    EXPECT_EQ(qAlpha(turned.pixel(0, 0)), 0);   // empty
}

// Keys for an application take their name from the desktop's default for a MIME type:
// inode/directory for @Filer, image/jpeg for @Viewer and the mailto scheme for @Mailer. A path
// that is no key shows its last component or itself.
TEST_F(Functions, TargetsAndFoldersAreShownUnderTheirNames)
{
    env.desktop->defaults[QStringLiteral("inode/directory")] = {QStringLiteral("Files"), QStringLiteral("/x/files.desktop"), {}};
    env.desktop->defaults[QStringLiteral("image/jpeg")] = {QStringLiteral("Image Viewer"), QStringLiteral("/x/iv.desktop"), {}};
    env.desktop->defaults[QStringLiteral("x-scheme-handler/mailto")] = {QStringLiteral("Mail Client"), QStringLiteral("/x/mail.desktop"), {}};
    QDir().mkpath(env.home + QStringLiteral("/DropBox"));
    const QString folder = env.dir.filePath(QStringLiteral("Scans Here"));
    QDir().mkpath(folder);
    const QString photo = env.root + QStringLiteral("/Applications/Ostrel Utilities/Fernhollow/Fernhollow.app");
    ASSERT_TRUE(env.writePlist(photo + QStringLiteral("/Contents/Info.plist"),
                               QVariantMap{{QStringLiteral("CFBundleName"), QStringLiteral("Fernhollow")}}));

    const struct {
        const char* key;
        const char* name;   // null: left as it was
    } cases[] = {
        {"@None", "None"},          {"@Filer", "Files"},         {"@Manual", "Choose Later"},
        {"@ManualSend", "Choose Later"}, {"@Mailer", "Mail Client"}, {"@OCR", ""},
        {"@NewApp", "Fernhollow"},  {"@PVOCR", "Text File (OCR)"}, {"@Viewer", "Image Viewer"},
        {"@Evernote", ""},          {"@DropBox", "DropBox"},     {"@Picture", "Pictures"},
        {"@TDWFolder", "Tidewell Box"}, {"@SugerSync", nullptr}, {"@Unknown", nullptr},
        {"relative/path", "relative/path"},
    };
    for (const auto& c : cases) {
        // Preset so that a name set to empty, as for @OCR and @Evernote without an application,
        // differs from a name never written, as for @SugerSync.
        QString name = QStringLiteral("unchanged");
        QIcon icon;
        GetPathDescription(QString::fromUtf8(c.key), name, &icon);
        EXPECT_EQ(name, c.name ? QString::fromUtf8(c.name) : QStringLiteral("unchanged")) << c.key;
    }
    QString name;
    // The icon pointer may be null when only the name is wanted.
    GetPathDescription(folder, name, nullptr);
    EXPECT_EQ(name, QStringLiteral("Scans Here"));
    name = QStringLiteral("kept");
    GetPathDescription(QString(), name, nullptr);
    EXPECT_EQ(name, QStringLiteral("kept"));
}

// What a fresh desktop may lack: the key folders before the first scan made them, and an
// application for folders. Each still shows as what it will be, with a folder icon.
TEST_F(Functions, KeyFoldersNotMadeYetAndTheFileManagerKeepTheirNamesAndFolderIcons)
{
    for (const char* key : {"@Picture", "@Document", "@Filer"}) {
        SCOPED_TRACE(key);
        const QString folder = ExpandDirectory(QString::fromUtf8(key));
        // Guards the premise: if the folder already existed, the checks below would pass without
        // reaching the fallback.
        ASSERT_TRUE(folder.isEmpty() || !QFileInfo::exists(folder));
        QString name;
        QIcon icon;
        GetPathDescription(QString::fromUtf8(key), name, &icon);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_FALSE(icon.isNull());
        // An icon can be non-null and still have nothing to draw, so an actual pixmap is
        // requested.
        EXPECT_FALSE(icon.pixmap(16, 16).isNull());
    }
    QString name;
    GetPathDescription(QStringLiteral("@Filer"), name, nullptr);
    // No default for folders is registered in this test, so the generic name stands in for the
    // application's own.
    EXPECT_EQ(name, QStringLiteral("File Manager"));
}

// The first half runs before the application folders exist, the second after they are made, so the
// order of the steps matters. An application that is not found clears name and path but leaves the
// option alone.
TEST_F(Functions, TheAfterScanApplicationsAreFoundOrLeftEmpty)
{
    // The strings start filled, so the empty results below show that the calls cleared them.
    QString name = QStringLiteral("x"), path = QStringLiteral("x"), option = QStringLiteral("untouched");
    GetMAPIMailer(&name, &path);
    EXPECT_EQ(name, QString());
    EXPECT_EQ(path, QString());
    GetNewApplication(&name, &path, &option, 0, 0);
    EXPECT_EQ(path, QString());
    EXPECT_EQ(option, QStringLiteral("untouched"));
    GetOCRApplication(&name, &path);
    EXPECT_EQ(name, QString());

    const QString photo = env.root + QStringLiteral("/Applications/Ostrel Utilities/Fernhollow/Fernhollow.app");
    // An empty folder with the package's name at the expected place is enough to be found, and the
    // displayed name is that folder name without its ending.
    QDir().mkpath(photo);
    const QString ocr = env.root + QStringLiteral("/Applications/読取革命Lite/読取革命Lite.app");
    QDir().mkpath(ocr);
    GetNewApplication(&name, &path, &option, 0, 3);
    EXPECT_EQ(path, photo);
    EXPECT_EQ(name, QStringLiteral("Fernhollow"));
    // The last argument chooses the option: 3 gives PV_Scan and 0 gives PV_FolderView.
    EXPECT_EQ(option, QStringLiteral("-f=\"PV_Scan\""));
    // Name and path may be null when only the option is wanted; the option is still written.
    GetNewApplication(nullptr, nullptr, &option, 0, 0);
    EXPECT_EQ(option, QStringLiteral("-f=\"PV_FolderView\""));
    GetOCRApplication(&name, &path);
    EXPECT_EQ(path, ocr);
    EXPECT_EQ(name, QStringLiteral("読取革命Lite"));
}

// Works on real desktop entry files and a real mimeapps.list in the test's own folders, and is
// skipped where xdg-mime is not installed.
TEST(DesktopEntries, TheRealDesktopFindsDefaultsAndNamesInTheXdgFolders)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        GTEST_SKIP() << "xdg-mime is not installed";
    AppTestEnv env;
    setDesktopServices(nullptr);   // the real one
    const QString apps = env.dir.filePath(QStringLiteral("data/applications"));
    QDir().mkpath(apps);
    // The file closes when the lambda returns, so the entry is complete on disk before a lookup.
    // The ASSERT leaves the lambda only.
    auto write = [&](const QString& file, const QByteArray& text) {
        QFile f(apps + QLatin1Char('/') + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(QStringLiteral("org.example.Viewer.desktop"),
          "[Desktop Entry]\nType=Application\nName=Example Viewer\nName[en_GB]=Example Viewer (GB)\n"
          "Icon=example-viewer\nExec=true %f\n");
    write(QStringLiteral("evernote.desktop"), "[Desktop Entry]\nType=Application\nName=Evernote\nExec=evernote\n");
    write(QStringLiteral("broken.desktop"), "[Desktop Entry]\nName=No Type\n");
    QDir().mkpath(env.dir.filePath(QStringLiteral("config")));
    QFile list(env.dir.filePath(QStringLiteral("config/mimeapps.list")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\nimage/jpeg=org.example.Viewer.desktop\n");
    // The list must be flushed before the first lookup, since its content is read from disk and
    // not through this object.
    list.close();

    const auto viewer = desktopServices().defaultApplication(QStringLiteral("image/jpeg"));
    // Stops the test here if nothing was found, because the next lines dereference the result.
    ASSERT_TRUE(viewer);
    // The localized name is preferred to the plain Name entry.
    EXPECT_EQ(viewer->name, QStringLiteral("Example Viewer (GB)"));
    EXPECT_EQ(viewer->iconName, QStringLiteral("example-viewer"));
    EXPECT_FALSE(desktopServices().defaultApplication(QStringLiteral("text/x-nothing-here")));
    EXPECT_FALSE(desktopServices().defaultApplication(QStringLiteral("bad type; rm -rf")));
    // The request uses a package name, and its ending is dropped to match the desktop entry called
    // Evernote.
    const auto evernote = desktopServices().findApplication(QStringLiteral("Evernote.app"));
    ASSERT_TRUE(evernote);
    EXPECT_EQ(evernote->name, QStringLiteral("Evernote"));
    // The entry in broken.desktop carries this name but no Type, so it does not count as an
    // application.
    EXPECT_FALSE(desktopServices().findApplication(QStringLiteral("No Type")));
}

// The custom size opens as the size stored when it lies in the range, else as the paper in use
// brought into the range, else as the smallest size.
TEST_F(Functions, TheCustomSizeOpensWithAValidSize)
{
    using CustomSize::Size;
    // A stored size, the paper in use, and the size expected to open.
    struct Case {
        Size stored;
        int paper;
        Size opened;
    };
    // Both sides must lie between 19200 and 224504, or the stored pair is dropped as a whole: {-1,
    // 96000} opens as Letter, not as a mix. A4 is 210 mm, or 158740.2 units, rounded up to 158741.
    // Legal keeps its width of 163200, while its 268800 units of height are cut to 224504. Platen
    // and custom bring no size of their own, so the smallest one is used.
    const Case cases[] = {
        {{96000, 120000}, CM_PAPER_A4, {96000, 120000}},
        {{-1, -1}, CM_PAPER_A4, {158741, 224504}},
        {{-1, 96000}, CM_PAPER_LETTER, {163200, 211200}},
        {{96000, 224505}, CM_PAPER_LEGAL, {163200, 224504}},   // 14 inches is beyond the range
        {{19199, 19200}, CM_PAPER_4X6_LANDSCAPE, {115200, 76800}},
        {{-1, -1}, CM_PAPER_PLATEN, {19200, 19200}},
        {{-1, -1}, CM_PAPER_CUSTOM, {19200, 19200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.width << " x " << c.stored.height << " paper " << c.paper);
        const Size opened = CustomSize::SizeToOpen(c.stored, c.paper);
        EXPECT_EQ(opened.width, c.opened.width);
        EXPECT_EQ(opened.height, c.opened.height);
    }
    // A scale outside the range falls back to 100 and is not moved to the nearest limit, so 401
    // does not open as the maximum.
    EXPECT_EQ(CustomSize::ScaleToOpen(-1), 100);
    EXPECT_EQ(CustomSize::ScaleToOpen(401), 100);
    EXPECT_EQ(CustomSize::ScaleToOpen(25), 25);
}

// Disabling keeps the native window: a window whose flags changed is unmapped and mapped again,
// and the window manager places it anew (it creeps up by its title bar) and raises it.
TEST_F(Functions, AWindowIsDisabledAndEnabledAsAWholeWithoutBeingShownAgain)
{
    QWidget window;
    auto* inner = new QWidget(&window);
    auto* deep = new QWidget(inner);
    window.setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    window.show();
    // Flags and native id are taken after show, when the native window exists, and are compared
    // once the rounds are over.
    const Qt::WindowFlags flags = window.windowFlags();
    const WId native = window.winId();
    int hidden = 0;
    // Counts hide events, because a window unmapped and mapped again at once would still look
    // visible to isVisible.
    EventWatch watch(&window, [&](QEvent* e) { hidden += e->type() == QEvent::Hide; });
    // The window manager's close request, as the platform hands it to the native window.
    const auto closeBox = [&window] {
        // A close event starts out accepted, so the result is false only if something on the way
        // refused it. It is sent to the native window handle, not to the widget, to take the same
        // route as a real request.
        QCloseEvent request;
        QCoreApplication::sendEvent(window.windowHandle(), &request);
        return request.isAccepted();
    };
    // Several rounds show that nothing adds up from one disable and enable to the next.
    for (int scan = 0; scan < 3; ++scan) {
        EnableWindow(&window, 0);
        EXPECT_FALSE(inner->isEnabled());
        EXPECT_FALSE(deep->isEnabled());
        // The close box is refused while the window is disabled; the program's own close is not.
        EXPECT_FALSE(closeBox());
        EXPECT_TRUE(window.isVisible());
        EnableWindow(&window, 1);
        EXPECT_TRUE(deep->isEnabled());
    }
    // Has to come before the close calls below, which hide the window themselves and would raise
    // the count.
    EXPECT_EQ(hidden, 0);
    EXPECT_EQ(window.windowFlags(), flags);
    EXPECT_EQ(window.winId(), native);
    EnableWindow(&window, 0);
    window.close();
    EXPECT_FALSE(window.isVisible());
    // The window is shown again while still disabled and only then enabled, so the refusal of the
    // close box must be lifted even after a hide in between.
    window.show();
    EnableWindow(&window, 1);
    EXPECT_TRUE(closeBox());
    EXPECT_FALSE(window.isVisible());
    // A null window is accepted and does nothing the test could notice.
    EnableWindow(nullptr, 1);
}
