// The environment pushed into a starting instance, and the devices it registers.
#include "base/AppCodes.h"
#include "base/Strings.h"
#include "base/TemporaryFolder.h"
#include "bindings/CInterface.h"
#include "desktop/Manual.h"

#include "tests/support/AppTestEnv.h"

#include <VORDAK/CZQPV_ICASupport.h>

using namespace apptest;

namespace {

// The instance that each controller, settings and registration call below works on.
constexpr int kId = AppInstance::Launch;

// Runs each test on a freshly initialised controller while settings writes are recorded. The tests
// act through CInterface or the controller, then look up what was recorded by its id through value
// and text.
class Environment : public ::testing::Test {
protected:
    void SetUp() override
    {
        unbindAll();
        recordSettings();
        // A failure here skips the test body, but TearDown still runs, as is usual with
        // GoogleTest.
        ASSERT_TRUE(m_UIControll.Initialize(kId));
    }
    void TearDown() override
    {
        m_UIControll.Terminate(kId);
        unbindAll();
    }
    // An ASSERT in a helper leaves only the helper, so after a failed write the calling test is
    // marked failed but goes on.
    void writeVersion(const QString& framework, const char* infoPath, const char* version)
    {
        ASSERT_TRUE(env.writePlist(framework + QLatin1Char('/') + QLatin1String(infoPath),
                                   QVariantMap{{QStringLiteral("CFBundleVersion"), QString::fromLatin1(version)}}));
    }
    void touch(const QString& path)
    {
        // Opening a file for writing creates the file but not its folders, so the parent path is
        // made first.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // An empty optional means that nothing was recorded, which is not the same as a recorded 0.
    // EXPECT_FALSE on the result therefore checks that the id was never written, while a
    // comparison with 0 needs a write.
    std::optional<int32_t> value(uint32_t uiid) const { return settingsRecord().value(uiid); }
    std::optional<QString> text(uint32_t uiid) const { return settingsRecord().text(uiid); }
    AppTestEnv env;
};

}  // namespace

TEST_F(Environment, FrameworkVersionsArePackedFromTheirFourParts)
{
    const QString fw = env.dir.filePath(QStringLiteral("X.framework"));
    const struct {
        const char* version;
        int32_t packed;
    } cases[] = {{"2.5.1.12", 0x0205010C}, {"3.1", 0x03010000}, {"1.2.3.4.5", 0x01020304},
                 {"10b.2", 0x0A020000},    {"1.300", (1 << 24) | (300 << 16)}};   // parts are not masked
    for (const auto& c : cases) {
        writeVersion(fw, "Resources/Info.plist", c.version);
        EXPECT_EQ(CInterface::GetFileVersion(fw), c.packed) << c.version;
    }
    // With the first plist gone, the version can only come from Contents/Info.plist.
    QFile::remove(fw + QStringLiteral("/Resources/Info.plist"));
    writeVersion(fw, "Contents/Info.plist", "4.0.0.1");
    EXPECT_EQ(CInterface::GetFileVersion(fw), 0x04000001);
    // A framework that does not exist yields 0 rather than an error.
    EXPECT_EQ(CInterface::GetFileVersion(env.dir.filePath(QStringLiteral("Missing.framework"))), 0);
}

TEST_F(Environment, TheEnvironmentNamesFoldersOCRSetsUnitsLanguageAndVersion)
{
    // A bundle of its own, with the OCR engine, a Japanese set without its dictionary and a full
    // simplified-Chinese set.
    const QString bundle = env.dir.filePath(QStringLiteral("App.app"));
    // The bundle and its contents have to be in place before InitializeOSInfomation is called,
    // since that call looks them up.
    AppTestEnv::set("OSTREL_MAIN_BUNDLE", bundle);
    ASSERT_TRUE(env.writePlist(bundle + QStringLiteral("/Contents/Info.plist"),
                               QVariantMap{{QStringLiteral("CFBundleVersion"), QStringLiteral("2.3.40.7")}}));
    const QString fw = bundle + QStringLiteral("/Contents/Frameworks/");
    writeVersion(fw + QStringLiteral("Zindle.framework"), "Resources/Info.plist", "2.5.1.12");
    writeVersion(fw + QStringLiteral("Tulvaja.framework"), "Resources/Info.plist", "1.0");
    // An empty folder is enough for this framework; only the ones written with writeVersion have a
    // version to report.
    QDir().mkpath(fw + QStringLiteral("mxr20.framework"));
    writeVersion(fw + QStringLiteral("Tulvacn.framework"), "Contents/Info.plist", "3.1");
    QDir().mkpath(fw + QStringLiteral("mxr20cn.framework"));
    touch(bundle + QStringLiteral("/Contents/Resources/basiccn.ocr"));
    QDir().mkpath(bundle + QStringLiteral("/Contents/Resources/en.lproj"));
    QFile strings(bundle + QStringLiteral("/Contents/Resources/en.lproj/Localizable.json"));
    ASSERT_TRUE(strings.open(QIODevice::WriteOnly));
    strings.write(R"({"9137": "0x1F"})");
    // Closing flushes the text to disk, so that the reader does not find an empty file.
    strings.close();
    // The default locale decides 0x10001 and 0x10009: US English gives 4661 and 4671 here, German
    // gives 4662 and 4670 further down.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    CInterface::InitializeOSInfomation(kId);
    EXPECT_EQ(text(0x20007), env.settingsFolder());
    EXPECT_TRUE(QFileInfo(env.settingsFolder()).isDir());
    EXPECT_EQ(text(0x20002), bundle + QStringLiteral("/Contents/Resources"));
    // 4790 marks a set that was found and 4791 one that was not; the version of a found set is
    // recorded under an id of its own.
    EXPECT_EQ(value(0x1000C), 4790);
    EXPECT_EQ(value(0x10011), 0x0205010C);
    EXPECT_EQ(value(0x1000B), 4791);   // "basicj.ocr" is missing
    // The incomplete set reports version 0, although its framework does carry 1.0.
    EXPECT_EQ(value(0x10010), 0);
    EXPECT_EQ(value(0x1000D), 4790);
    EXPECT_EQ(value(0x10012), 0x03010000);
    EXPECT_EQ(value(0x1000E), 4791);
    EXPECT_EQ(value(0x1000F), 4791);
    EXPECT_EQ(value(0x10001), 4661);
    EXPECT_EQ(value(0x10006), 31);     // prefix notation
    EXPECT_EQ(value(0x10009), 4671);
    EXPECT_EQ(text(0xA000F), QStringLiteral("2,3,40"));

    // The staged bundle: its own version and language number.
    AppTestEnv::set("OSTREL_MAIN_BUNDLE", QStringLiteral(OSTREL_APP_BUNDLE_DIR));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    CInterface::InitializeOSInfomation(kId);
    EXPECT_EQ(text(0xA000F), QStringLiteral("1,1,20"));
    EXPECT_EQ(value(0x10006), 0);
    EXPECT_EQ(value(0x10001), 4662);
    EXPECT_EQ(value(0x10009), 4670);
    // The same id held 4790 after the first call, so a set that is not found has to be written as
    // such and not merely skipped.
    EXPECT_EQ(value(0x1000C), 4791);
}

TEST_F(Environment, TheSecondStepFillsTheTemporaryFolderAndTheDisplayUnitWhenUnset)
{
    CInterface::InitializeOSInfomation(kId);
    m_UIControll.Update(kId, 0);
    // This path is never created, so the stored temporary folder is not a usable one and the
    // second step must replace it.
    WriteStringData(kId, 0xA0009, env.dir.filePath(QStringLiteral("gone")));
    // A negative value stands for a unit not yet set. It has to be read before the second step,
    // which may fill it in.
    const bool unitUnset = m_UIControll.GetValue(kId, 0x50000) < 0;
    CInterface::InitializeOSInfomation2(kId);
    const QString own = SystemTemporaryFolder();
    EXPECT_EQ(text(0xA0009), own);
    EXPECT_TRUE(own.startsWith(env.dir.filePath(QStringLiteral("cache/Ostrel ZQ Pictavo2"))));
    // An unset unit takes the value recorded under 0x10001. One that is already set must not be
    // written at all, hence the check for an empty optional.
    if (unitUnset) {
        EXPECT_EQ(value(0x50000), value(0x10001));
    } else {
        EXPECT_FALSE(value(0x50000));
    }
    // The count of recorded strings shows whether the repeated call adds another one.
    const size_t stored = settingsRecord().strings.size();
    CInterface::InitializeOSInfomation2(kId);   // now a folder: left alone
    EXPECT_EQ(settingsRecord().strings.size(), stored);
}

TEST_F(Environment, ADeviceIsRegisteredWithItsTablesFolderHelpBookAndInterface)
{
    CInterface::InitializeOSInfomation(kId);
    // A name that is not supported is refused, and nothing is recorded in its slot.
    EXPECT_FALSE(CInterface::SetDevice(kId, QStringLiteral("Ostrel XY9 series"), 0));
    EXPECT_FALSE(text(0x2000001));

    // The last argument is a slot index counted from 0, while the ids count from 1: index 1 puts
    // the name at 0x2000002, the tables at 0x2020002 and 0x2030002, and the settings folder at
    // 0x2010002.
    ASSERT_TRUE(CInterface::SetDevice(kId, QStringLiteral("Ostrel ZQ200 series Network"), 1));
    EXPECT_EQ(text(0x2000002), QStringLiteral("Ostrel ZQ200 series Network"));
    EXPECT_TRUE(text(0x2020002)->endsWith(QStringLiteral("/OVZQ200.TBL")));
    EXPECT_TRUE(text(0x2030002)->endsWith(QStringLiteral("/OVUI007.TBL")));
    EXPECT_EQ(text(0x2010002), env.settingsFolder() + QStringLiteral("/Ostrel ZQ200 series Network"));
    EXPECT_TRUE(QFileInfo(*text(0x2010002)).isDir());
    // 4721 is recorded for a network device and 4720 for any other, as the next registration
    // shows.
    EXPECT_EQ(value(0x1050002), 4721);
    // No help book is registered yet, which gives 4731; once one is found the value is 4730.
    EXPECT_EQ(value(0x1040002), 4731);

    ASSERT_TRUE(CInterface::SetDevice(kId, QStringLiteral("Ostrel ZQ200 series"), 0));
    EXPECT_EQ(value(0x1050001), 4720);
    // A registered help book of the manual name.
    ASSERT_TRUE(env.writePlist(env.root + QStringLiteral("/Library/Application Support/Ostrel/ZQ Manual/RegisterHelpBook_ZQ200.plist"),
                               QVariantMap{{QStringLiteral("AppPath"), QStringLiteral("/x")}}));
    // The help book is looked up while a device is being registered, so the device is registered
    // again to pick up the new plist.
    ASSERT_TRUE(CInterface::SetDevice(kId, QStringLiteral("Ostrel ZQ200 series"), 0));
    EXPECT_EQ(value(0x1040001), 4730);
    // With the web manual every device has one.
    m_UIControll.SetValue(kId, 0x10018, 5050);
    // If the controller refused the value, the check after it would prove nothing about the web
    // manual.
    ASSERT_EQ(m_UIControll.GetValue(kId, 0x10018), 5050);
    // No help book was written for ZQ100, so 4730 can only come from the web manual setting.
    ASSERT_TRUE(CInterface::SetDevice(kId, QStringLiteral("Ostrel ZQ100 series"), 0));
    EXPECT_EQ(value(0x1040001), 4730);
}

TEST(ManualNames, ComeFromTheModelOrTheFamilyName)
{
    // The leading brand word goes, and so do "series" and what follows it. "Mark" is dropped from
    // "7310Q Mark II" while the numeral stays, and a name of one word is returned whole.
    const struct {
        const char* device;
        const char* manual;
    } cases[] = {{"Ostrel XY1234 series", "XY1234"}, {"Ostrel ZQ200 series Network", "ZQ200"},
                 {"Vexmar 7310Q Mark II", "7310Q II"}, {"Vexmar V10", "V10"}, {"Single", "Single"}};
    for (const auto& c : cases)
        EXPECT_EQ(GetManualName(QString::fromLatin1(c.device)), QString::fromLatin1(c.manual)) << c.device;
    // The match ignores case.
    EXPECT_TRUE(CInterface::IsNetworkDevice(QStringLiteral("x NETWORK")));
    EXPECT_FALSE(CInterface::IsNetworkDevice(QStringLiteral("Ostrel ZQ100 series")));
    // The parts are joined into one path and empty ones are left out: "/" and "tmp" make /tmp,
    // which exists, whereas /tmp/no/such does not.
    EXPECT_TRUE(CInterface::GetKOBInstallStatus(QStringLiteral("/"), QStringLiteral("tmp"), QString(), QString()));
    EXPECT_FALSE(CInterface::GetKOBInstallStatus(QStringLiteral("/"), QStringLiteral("tmp"), QStringLiteral("no/such"), QString()));
}

namespace {

// The binding is a plain function pointer that cannot carry state, so the count is kept in a
// global and SetUp resets it for each test.
int g_deviceListCalls = 0;
uint8_t countingGetDeviceList(char*** names, uint32_t* count)
{
    ++g_deviceListCalls;
    return fakeGetDeviceList(names, count);
}
uint8_t engineOK()
{
    return 1;
}

// Adds a loaded scan module with a faked device list to the environment, so that
// InitializeDeviceInfomation can be run against chosen driver and setup data.
class Registration : public Environment {
protected:
    void SetUp() override
    {
        // The base comes first because it clears the bindings; the ones assigned below would
        // otherwise be lost.
        Environment::SetUp();
        // A second driver bundle with a scanner of the family.
        ASSERT_TRUE(env.writePlist(env.root + QStringLiteral("/Library/Image Capture/Devices/Ostrel ZQScanner9.app/"
                                                             "Contents/Resources/OstrelDevice.plist"),
                                   QVariantMap{{QStringLiteral("Vexmar 7310Q Mark II"),
                                                QVariantMap{{QStringLiteral("CZQSDL"),
                                                             QVariantMap{{QStringLiteral("Pictavo"), true},
                                                                         {QStringLiteral("LLD_YEAR"), 12}}}}}}));
        // The shared instance outlives a single test, so it is reset once the new plist is in
        // place and cannot answer from an earlier test's data.
        CZQPV_ICASupport::sharedInstance().resetForTesting();
        g_deviceListCalls = 0;
        SCM_InitializeScanModuleL = engineOK;
        SCM_TerminateScanModuleL = engineOK;
        SCM_GetDeviceListL = countingGetDeviceList;
        SCM_ReleaseDeviceListL = fakeReleaseDeviceList;
        // The functions have to be bound before the module is loaded on top of them.
        module.LoadModule();
        CInterface::InitializeOSInfomation(kId);
        m_UIControll.Update(kId, 0);
    }
    void TearDown() override
    {
        // The module is released while its functions are still bound and the instance is alive;
        // the base then ends both.
        module.ReleaseModule();
        Environment::TearDown();
    }
    // Writes the two files a setup program leaves: the time and model of its last run, and the
    // list of models with their interfaces. It must be called before InitializeDeviceInfomation,
    // which reads them.
    void setup(const QVariant& time, const char* model, const QVariantList& models)
    {
        ASSERT_TRUE(env.writePlist(env.root + QStringLiteral("/Library/Preferences/ostrelinc.KVD.SetupInfo.plist"),
                                   QVariantMap{{QStringLiteral("Time"), time}, {QStringLiteral("Model"), QString::fromLatin1(model)}}));
        ASSERT_TRUE(env.writePlist(env.root + QStringLiteral("/Library/Preferences/ostrelhq.KVD.InterfaceInfo.plist"),
                                   QVariantMap{{QStringLiteral("ModelInfo"), models}}));
    }
    static QVariantMap entry(const char* name, int time, const char* category, const char* interface)
    {
        return {{QStringLiteral("DevName"), QString::fromLatin1(name)}, {QStringLiteral("Time"), time},
                {QStringLiteral("CAT"), QString::fromLatin1(category)},
                {QStringLiteral("Interface"), QString::fromLatin1(interface)}};
    }
    // Looks at the first four slots in order and passes over empty ones, so the result shows the
    // order of the devices but not a gap between them.
    std::vector<QString> registered() const
    {
        std::vector<QString> names;
        for (uint32_t n = 0; n < 4; ++n)
            if (const auto t = text(0x2000001 + n))
                names.push_back(*t);
        return names;
    }
    ScanModuleInterface module;
};

}  // namespace

TEST_F(Registration, DevicesWithoutTablesTakeNoSlotAndTheListIsFetchedOnce)
{
    // The names are given out of order to show that slots follow the sorted names: ZQ100 takes the
    // first and ZQ200 the second. The AA series has no tables, so it is counted among the three
    // names but gets no slot.
    fakeDeviceNames() = {"Ostrel ZQ200 series Network", "Ostrel AA series", "Ostrel ZQ100 series"};
    ASSERT_TRUE(module.InitializeDeviceInfomation(kId));
    EXPECT_EQ(value(0x200FFFF), 3);   // the count of names comes first
    EXPECT_EQ(registered(), (std::vector<QString>{"Ostrel ZQ100 series", "Ostrel ZQ200 series Network"}));
    EXPECT_EQ(value(0x1050002), 4721);
    EXPECT_FALSE(value(0x2000000));   // no initial device: the controller keeps its own choice
    // With the fake list emptied, a second fetch would find no device; success and a call count of
    // 1 show that the first list was kept.
    fakeDeviceNames().clear();
    ASSERT_TRUE(module.InitializeDeviceInfomation(kId));
    EXPECT_EQ(g_deviceListCalls, 1);
}

TEST_F(Registration, TheSetupProgramsNewDeviceBecomesCurrentAtItsSlot)
{
    fakeDeviceNames() = {"Ostrel AA series", "Ostrel ZQ200 series Network"};
    // ZQ90 is not in the driver's list and comes only from the setup files. The model name picks
    // the second entry, so the recorded time is its 7 and not the 5 of ZQ200.
    setup(100, "ZQ90 series", {entry("ZQ200 series", 5, "MFP", "Network"), entry("ZQ90 series", 7, "MFP", "USB")});
    ASSERT_TRUE(module.InitializeDeviceInfomation(kId));
    EXPECT_EQ(registered(), (std::vector<QString>{"Ostrel ZQ200 series Network", "Ostrel ZQ90 series"}));
    // The current device is stored as the id of its slot, not as an index: ZQ90 sorts second,
    // which makes it 0x2000002.
    EXPECT_EQ(value(0x2000000), 0x2000002);
    EXPECT_EQ(text(0xA0010), QStringLiteral("100"));
    EXPECT_EQ(text(0xA0011), QStringLiteral("7"));
    // The device layer's connect history now names it.
    EXPECT_TRUE(QFile(env.settingsFolder() + QStringLiteral("/CZQConnectDevices.plist")).exists());
}

TEST_F(Registration, AnUnchangedSetupLeavesTheCurrentDeviceAlone)
{
    fakeDeviceNames() = {"Ostrel ZQ100 series"};
    setup(100, "ZQ90 series", {entry("ZQ90 series", 7, "MFP", "USB")});
    // The stored time equals the one in the setup file, so the setup counts as already handled and
    // ZQ90 is not added.
    WriteStringData(kId, 0xA0010, QStringLiteral("100"));
    ASSERT_TRUE(module.InitializeDeviceInfomation(kId));
    EXPECT_EQ(registered(), std::vector<QString>{"Ostrel ZQ100 series"});
    EXPECT_FALSE(value(0x2000000));
}

TEST_F(Registration, TheSetupNameFollowsTheCategoryAndInterface)
{
    // For MFP the brand is put before the model, and "Network" is added for that interface only.
    // The SFS model "7310Q II" has to resolve to the full name in the driver plist written by
    // SetUp.
    const struct {
        const char* model;
        const char* category;
        const char* interface;
        const char* name;
    } cases[] = {
        {"ZQ200 series", "MFP", "Network", "Ostrel ZQ200 series Network"},
        {"ZQ90 series", "MFP", "USB", "Ostrel ZQ90 series"},
        {"7310Q II", "SFS", "USB", "Vexmar 7310Q Mark II"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A module keeps the list it fetched once, so each case needs a new one.
        ScanModuleInterface fresh;
        fresh.LoadModule();
        fakeDeviceNames() = {"Ostrel ZQ100 series"};
        setup(200, c.model, {entry(c.model, 9, c.category, c.interface)});
        // Each case uses time 200, so the time stored by the case before would make this setup
        // look unchanged; both stored times are emptied.
        WriteStringData(kId, 0xA0010, QString());
        WriteStringData(kId, 0xA0011, QString());
        // The case before may have left a current device, and a chosen device is registered alone,
        // without the list.
        m_UIControll.SetValue(kId, 0x2000000, 0);
        ASSERT_TRUE(fresh.InitializeDeviceInfomation(kId));
        const auto& names = fresh.deviceNames();
        EXPECT_NE(std::find(names.begin(), names.end(), std::string(c.name)), names.end());
        fresh.ReleaseModule();
    }
}

TEST_F(Registration, AChosenDeviceIsRegisteredAloneAndNoDeviceIsAnError)
{
    fakeDeviceNames() = {"Ostrel ZQ100 series", "Ostrel ZQ200 series Network"};
    // The choice takes two steps: the name goes into the first slot, and 0x2000000 is pointed at
    // that slot.
    WriteStringData(kId, 0x2000001, QStringLiteral("Ostrel ZQ90 series"));
    m_UIControll.SetValue(kId, 0x2000000, 0x2000001);
    // Clears the name this test wrote itself, so that registered() sees only what the module
    // writes.
    settingsRecord().strings.clear();
    ASSERT_TRUE(module.InitializeDeviceInfomation(kId));
    EXPECT_EQ(registered(), std::vector<QString>{"Ostrel ZQ90 series"});
    // No count is recorded, because the list of names is not gone through for a chosen device.
    EXPECT_FALSE(value(0x200FFFF));
    EXPECT_TRUE(env.presenter->boxes.empty());

    ScanModuleInterface none;
    none.LoadModule();
    none.setPagesTaken(1);   // keep the test's application running
    fakeDeviceNames() = {"Ostrel AA series"};
    // The earlier choice is undone, since it would otherwise be registered and hide the error.
    m_UIControll.SetValue(kId, 0x2000000, 0);
    WriteStringData(kId, 0x2000001, QString());
    EXPECT_FALSE(none.InitializeDeviceInfomation(kId));
    // Exactly one box is shown, and its code is also kept as the module's last error.
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{0x99200});
    EXPECT_EQ(none.GetScanModuleLastError(), 0x99200u);
    none.ReleaseModule();
}

TEST_F(Registration, TheDevicePopUpHasNoEntryForASkippedDevice)
{
    fakeDeviceNames() = {"Ostrel AA series", "Ostrel ZQ100 series", "Ostrel ZQ200 series Network"};
    ASSERT_TRUE(module.InitializeDeviceInfomation(kId));
    // The controller is updated after the registration, so that the page opened next is built with
    // the new devices.
    m_UIControll.Update(kId, 1);
    m_UIControll.SetValue(kId, UIID::Function, CM_FUNCTION_SETTINGS);
    const int32_t entries = m_UIControll.GetValue(kId, UIID::PageEntryCount);
    QStringList shown;
    for (int32_t i = 0; i < entries; ++i) {
        // Entries of the page are found by their control and not by position, so other entries may
        // come and go.
        if (m_UIControll.GetValue(kId, UIID::EntryControl + uint32_t(i)) != AppControl::Device)
            continue;
        const int32_t size = m_UIControll.GetValue(kId, UIID::EntryListSize + uint32_t(i));
        // The lists of all entries share one id range: the entry index is added directly and the
        // item index is multiplied by EntryListStep. The value found there is itself the id of the
        // string to show.
        for (int32_t j = 0; j < size; ++j)
            shown << ReadStringData(kId, m_UIControll.GetValue(kId, UIID::EntryList + uint32_t(i) + uint32_t(j) * UIID::EntryListStep));
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Ostrel ZQ100 series"), QStringLiteral("Ostrel ZQ200 series Network")}));
}
