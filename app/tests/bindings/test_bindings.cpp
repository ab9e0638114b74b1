// The two bindings: the settings controller's handles and entry points, and the scan engine's
// entry points, engine runs and recorded failures.
#include "base/AppCodes.h"
#include "base/Strings.h"
#include "base/TemporaryFolder.h"
#include "startup/CZQPV_AppDelegate.h"

#include "tests/support/AppTestEnv.h"

using namespace apptest;

namespace {

// Both ends of a test unbind the entry points, so a test begins with nothing bound and calls
// LoadModule itself when it needs the controller.
class SettingsBinding : public ::testing::Test {
protected:
    void SetUp() override { unbindAll(); }
    void TearDown() override
    {
        // A test may end with nothing bound, as the unbound-defaults one does, so the module is
        // loaded first to give Terminate its entry points. Both instances are then closed because
        // m_UIControll is not a fixture member and its handles would carry over into the next
        // test.
        m_UIControll.LoadModule();
        m_UIControll.Terminate(AppInstance::Launch);
        m_UIControll.Terminate(AppInstance::Reopen);
        unbindAll();
    }
    AppTestEnv env;
};

uint32_t g_failCode = 0;
// Signals failure through the zero return and leaves the handle untouched, so a failed start
// yields no handle.
uint8_t failingInitialize(UIControllerHandle*)
{
    return 0;
}
// Ignores the handle, so it can still supply a code after a start that produced none. Set
// g_failCode before calling Initialize.
uint8_t fixedLastError(UIControllerHandle, uint32_t* code)
{
    *code = g_failCode;
    return 1;
}

}  // namespace

TEST_F(SettingsBinding, UnboundOperationsAnswerTheirDefaults)
{
    EXPECT_EQ(m_UIControll.GetString(0, 0x6020001), QStringLiteral(""));
    // Qt's equality does not tell a null string from an empty one, so nullness needs its own
    // check. Unbound reads give a non-null string, whereas a loaded controller without a string
    // for the UIID gives a null one.
    EXPECT_FALSE(m_UIControll.GetString(0, 0x6020001).isNull());
    // Unbound reads answer 0, which differs from the -1 given when the module is loaded but the
    // instance has no handle.
    EXPECT_EQ(m_UIControll.GetValue(0, 0x10002), 0);
    EXPECT_FALSE(m_UIControll.SetValue(0, 0x10002, 3300));
    EXPECT_FALSE(m_UIControll.Initialize(AppInstance::Launch));
    EXPECT_FALSE(m_UIControll.SetPushScan(0, QByteArray(32, 'x')));
    // Both fields start non-zero, so the zero found in nextMode proves that the unbound call wrote
    // to the structure.
    UTLP_RequireNextParam next{8, 3};
    m_UIControll.GetRequireNextParam(0, &next, 0);
    EXPECT_EQ(next.nextMode, 0u);
    // 77 is an arbitrary marker: unlike the call above, an unbound GetLastError must leave the
    // caller's variable as it was.
    uint32_t code = 77;
    m_UIControll.GetLastError(0, &code);
    EXPECT_EQ(code, 77u);
    EXPECT_TRUE(env.presenter->boxes.empty());
}

TEST_F(SettingsBinding, IdentifiersChooseTheHandleOfTheirInstance)
{
    m_UIControll.LoadModule();
    ASSERT_TRUE(m_UIControll.Initialize(AppInstance::Launch));
    ASSERT_TRUE(m_UIControll.Initialize(AppInstance::Reopen));
    EXPECT_NE(m_UIControll.handle(AppInstance::Launch), m_UIControll.handle(AppInstance::Reopen));
    // Identifiers other than Reopen, even -1, fall back to the Launch handle instead of failing.
    for (int id : {0, 1, 123456, 999999, -1})
        EXPECT_EQ(m_UIControll.handle(id), m_UIControll.handle(AppInstance::Launch)) << id;

    m_UIControll.SetString(0, 0x20001, QStringLiteral("FHW_Scan"));   // 0 reaches instance 123456
    m_UIControll.SetString(AppInstance::Reopen, 0x20001, QStringLiteral("QJ"));
    QString first = m_UIControll.GetString(AppInstance::Launch, 0x20001);
    EXPECT_EQ(first, QStringLiteral("FHW_Scan"));
    EXPECT_EQ(m_UIControll.GetString(AppInstance::Reopen, 0x20001), QStringLiteral("QJ"));
    // The text is a copy: changing the item does not change what was read.
    m_UIControll.SetString(AppInstance::Launch, 0x20001, QStringLiteral("Other"));
    EXPECT_EQ(first, QStringLiteral("FHW_Scan"));
    // A UIID the controller has no string for stays a null string.
    EXPECT_TRUE(m_UIControll.GetString(AppInstance::Launch, 0x7FFFFF1).isNull());

    m_UIControll.Terminate(AppInstance::Reopen);
    EXPECT_EQ(m_UIControll.handle(AppInstance::Reopen), nullptr);
    EXPECT_EQ(m_UIControll.GetString(AppInstance::Launch, 0x20001), QStringLiteral("Other"));
    // A missing handle answers -1: "no value".
    EXPECT_EQ(m_UIControll.GetValue(AppInstance::Reopen, 0x10002), -1);
}

TEST_F(SettingsBinding, AFailedStartShowsTheControllersCode)
{
    UIController_InitializeL = failingInitialize;
    UIController_GetLastErrorL = fixedLastError;
    g_failCode = 0xE9801;
    m_UIControll.LoadModule();
    EXPECT_FALSE(m_UIControll.Initialize(AppInstance::Launch));
    EXPECT_EQ(env.presenter->codes(), (std::vector<uint32_t>{0xE9801}));
    // Without the error entry point nothing is shown.
    UIController_GetLastErrorL = nullptr;
    EXPECT_FALSE(m_UIControll.Initialize(AppInstance::Launch));
    // The count covers both attempts, so the second failure added no box.
    EXPECT_EQ(env.presenter->boxes.size(), 1u);
}

namespace {

// Shared between the tests and the fake entry points, which are plain functions and cannot carry
// state of their own. The fakes fill the counters and lists; a test sets code, icaError and
// failTemp to steer their answers.
struct EngineLog {
    int initializes = 0;
    int terminates = 0;
    QStringList tempFolders;
    QStringList dictionaries;
    uint32_t code = 0;
    PVICA_ErrorPtr icaError;
    bool failTemp = false;
};
EngineLog& engine()
{
    static EngineLog log;
    return log;
}
uint8_t fakeInitialize()
{
    ++engine().initializes;
    return 1;
}
uint8_t fakeTerminate()
{
    ++engine().terminates;
    return 1;
}
// Logs the path before answering, so a refused folder appears in the list too.
uint8_t fakeTemp(const ICMSTR_CLASS* folder)
{
    engine().tempFolders << *folder->ComGetWString();
    return engine().failTemp ? 0 : 1;
}
uint8_t fakeDictionary(const ICMSTR_CLASS* folder)
{
    engine().dictionaries << *folder->ComGetWString();
    return 1;
}
// Returns success even when the code is 0, so "no code recorded" shows in the value and not in the
// return.
uint8_t fakeErrorMessage(uint32_t* code)
{
    *code = engine().code;
    return 1;
}
uint8_t fakeICAError(PVICA_ErrorPtr* error)
{
    *error = engine().icaError;
    return 1;
}

class EngineBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        unbindAll();
        engine() = EngineLog();
        SCM_InitializeScanModuleL = fakeInitialize;
        SCM_TerminateScanModuleL = fakeTerminate;
        SCM_SetTempFolderPathL = fakeTemp;
        SCM_SetKOBDictionaryFolderPathL = fakeDictionary;
        SCM_GetErrorMessageL = fakeErrorMessage;
        SCM_GetICAErrorL = fakeICAError;
        // Must follow the assignments above: loading keeps these fakes and binds the remaining
        // entry points, such as SCM_StartScanL. It also takes the one reference that the tests
        // start with.
        module.LoadModule();
        delegate.setQuitAction([this] { ++quits; });
    }
    void TearDown() override
    {
        // Tests end with different reference counts, so releasing continues until none is left; a
        // test that already reached zero skips the loop.
        while (module.moduleReferences() > 0)
            module.ReleaseModule();
        unbindAll();
    }
    // Declared first, so it is built before the module and the delegate and destroyed after them.
    AppTestEnv env;
    ScanModuleInterface module;
    CZQPV_AppDelegate delegate;
    int quits = 0;
};

}  // namespace

TEST_F(EngineBinding, EntryPointsStayBoundWhileAnyInstanceHoldsThem)
{
    // The count goes from 1 to 2 and back to 1, so everything stays bound; the next release
    // reaches 0 and clears the scan entry points, including the fakes from SetUp.
    module.LoadModule();
    module.ReleaseModule();
    EXPECT_NE(SCM_StartScanL, nullptr);
    EXPECT_NE(SCM_GetDeviceListL, nullptr);
    module.ReleaseModule();
    EXPECT_EQ(SCM_StartScanL, nullptr);
    EXPECT_EQ(SCM_InitializeScanModuleL, nullptr);
    EXPECT_EQ(SCM_GetICAErrorL, nullptr);
    // The save-job calls stay.
    for (const void* p : {(const void*)SCM_SetXformInfoL, (const void*)SCM_StartXformL, (const void*)SCM_EndXformL,
                          (const void*)SCM_CreateImageInstanceL, (const void*)SCM_ReleaseImageInstanceL,
                          (const void*)SCM_SetOCRInfoL})
        EXPECT_NE(p, nullptr);
    module.ReleaseModule();   // one too many changes nothing
    EXPECT_EQ(module.moduleReferences(), 0);
}

TEST_F(EngineBinding, AnUnusableStoredTemporaryFolderIsReplacedByTheUsersOwn)
{
    recordSettings();
    ASSERT_TRUE(m_UIControll.Initialize(AppInstance::Launch));
    const QString own = SystemTemporaryFolder();
    ASSERT_FALSE(own.isEmpty());
    EXPECT_EQ(QFileInfo(own).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    // An existing, writable folder whose path is 939 characters long.
    QString longFolder = env.dir.path();
    // Each pass adds a slash and at most 200 letters, and the last pass is cut to fit. From a
    // 60-character base the lengths run 261, 462, 663, 864; then min(200, 74) letters plus the
    // slash give exactly 939.
    while (longFolder.size() < 939)
        longFolder += QLatin1Char('/') + QString(std::min<qsizetype>(200, 939 - longFolder.size() - 1), QLatin1Char('d'));
    ASSERT_EQ(longFolder.size(), 939);
    ASSERT_TRUE(QDir().mkpath(longFolder));
    const QString fine = env.dir.filePath(QStringLiteral("fine"));
    QDir().mkpath(fine);
    // The first two cases, too long and missing, fall back to the user's own folder; the third is
    // usable and must be kept.
    const struct {
        QString stored;
        QString used;
    } cases[] = {{longFolder, own}, {env.dir.filePath(QStringLiteral("missing")), own}, {fine, fine}};
    for (const auto& c : cases) {
        WriteStringData(AppInstance::Launch, 0xA0009, c.stored);
        // Cleared so the comparison sees this run alone. The dictionary list is left to grow,
        // which is why it holds 3 entries after the loop.
        engine().tempFolders.clear();
        EXPECT_TRUE(module.Initialize(false, nullptr, 1, AppInstance::Launch));
        EXPECT_EQ(engine().tempFolders, QStringList{c.used});
        // The replacement is also written back to the setting, not just handed to the engine.
        EXPECT_EQ(ReadStringData(AppInstance::Launch, 0xA0009), c.used);
        module.Terminate(nullptr, 0, AppInstance::Launch);
    }
    EXPECT_EQ(engine().dictionaries.size(), 3);
    m_UIControll.Terminate(AppInstance::Launch);
}

TEST_F(EngineBinding, ARecordedFailureIsShownOnceWhenTheRunEnds)
{
    // The refused folder makes Initialize fail, and the module then takes its error from the
    // engine's recorded code.
    engine().failTemp = true;
    engine().code = 0xBF400;
    EXPECT_FALSE(module.Initialize(false, nullptr, 1, 0));
    EXPECT_EQ(module.error(), 0xBF400u);
    module.setPagesTaken(1);   // something was scanned: the application stays
    module.Terminate(nullptr, 0, 0);
    EXPECT_EQ(env.presenter->codes(), (std::vector<uint32_t>{0xBF400}));
    // Terminate moves the pending error into the last error and clears it, so a later run does not
    // show it again. The engine is terminated even though its start failed.
    EXPECT_EQ(module.GetScanModuleLastError(), 0xBF400u);
    EXPECT_EQ(module.error(), 0u);
    EXPECT_EQ(engine().terminates, 1);
    EXPECT_EQ(quits, 0);

    // A failing step for which the engine kept no code is still a failure.
    engine().code = 0;
    // Initialize has to put some non-zero error in place of the engine's 0, otherwise Terminate
    // would have nothing to show.
    EXPECT_FALSE(module.Initialize(false, nullptr, 1, 0));
    EXPECT_NE(module.error(), 0u);
    module.Terminate(nullptr, 0, 0);
    EXPECT_EQ(env.presenter->boxes.size(), 2u);
}

TEST_F(EngineBinding, QuietStopsAndNetworkPushNoticesShowNothing)
{
    module.setPagesTaken(1);
    ASSERT_TRUE(module.Initialize(true, nullptr, 0, 0));
    EXPECT_TRUE(module.IsScanning());
    module.setError(AppStatus::QuietStop);
    module.Terminate(nullptr, 0, 0);
    EXPECT_FALSE(module.IsScanning());
    EXPECT_TRUE(env.presenter->boxes.empty());
    // The quiet stop suppresses the box but is still kept as the last error.
    EXPECT_EQ(module.GetScanModuleLastError(), AppStatus::QuietStop);

    // Domain and code are the same for every error built here, so the description alone makes the
    // difference between the cases below.
    auto driverError = [](const char* description) {
        auto e = std::make_shared<PVICA_Error>();
        e->domain = QStringLiteral("driver");
        e->code = -9930;
        e->localizedDescription = QString::fromUtf8(description);
        return e;
    };
    engine().icaError = driverError("ERROR: Network Push Scan");
    for (uint8_t status : {uint8_t(12), uint8_t(13)}) {
        ASSERT_TRUE(module.Initialize(true, nullptr, 0, 0));
        module.setError(0xB0C00);
        module.setEngineStatus(status);
        module.Terminate(nullptr, 0, 0);
    }
    EXPECT_TRUE(env.presenter->boxes.empty());
    // Repeats status 12 and error 0xB0C00 from the silent case with another description. This time
    // a box appears, carrying the driver's text.
    engine().icaError = driverError("The cover is open.");
    ASSERT_TRUE(module.Initialize(true, nullptr, 0, 0));
    module.setError(0xB0C00);
    module.setEngineStatus(12);
    module.Terminate(nullptr, 0, 0);
    ASSERT_EQ(env.presenter->boxes.size(), 1u);
    EXPECT_EQ(env.presenter->boxes[0].text, QStringLiteral("The cover is open."));
}

TEST_F(EngineBinding, AFailureBeforeTheFirstPageClosesAWindowlessApplication)
{
    engine().failTemp = true;
    engine().code = 0xBCA00;
    EXPECT_FALSE(module.Initialize(false, nullptr, 1, 0));
    module.Terminate(nullptr, 0, 0);
    // No pages were recorded, so ending the failed run triggers the quit action, which the fixture
    // counts instead of closing anything.
    EXPECT_EQ(quits, 1);
    // The same after a page was taken: the application stays.
    module.setPagesTaken(2);
    EXPECT_FALSE(module.Initialize(false, nullptr, 1, 0));
    module.Terminate(nullptr, 0, 0);
    EXPECT_EQ(quits, 1);
}

TEST_F(EngineBinding, TheScannedImageListAndStatesAnswerTheQuitDecision)
{
    EXPECT_EQ(module.GetScanedImage(), nullptr);
    // State 5 shows that a non-zero state is not enough to count as saving, while state 3 does.
    module.setProcessState(5);
    EXPECT_FALSE(module.IsImageSaving());
    module.setProcessState(3);
    EXPECT_TRUE(module.IsImageSaving());
    module.setProcessState(0);
    module.SetCancel();
    EXPECT_TRUE(module.IsCancel());
    module.ClearScanedImage();
    EXPECT_FALSE(module.IsScanning());
}
