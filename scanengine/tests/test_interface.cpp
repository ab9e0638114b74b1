// The flat interface without a scan: pass-throughs, refusals, the device list, the queue.
#include "Fakes.h"
#include "ICAHandler.h"

#include <cstring>

using namespace tavtest;

namespace {

// Owns one image record for the length of a test: the constructor creates it and sets its output
// path, the destructor deletes it, also when an assertion leaves the test early.
struct ImageInfo {
    ISM_IMAGE_INFO* p = nullptr;
    explicit ImageInfo(const QString& outPath)
    {
        NEW_SM_IMAGE_INFO(&p);
        p->SetOutFilePath(&outPath);
    }
    ~ImageInfo() { DELETE_SM_IMAGE_INFO(&p); }
};

// A path of `length` characters inside `folder` (whatever the fake save engine writes there
// stays in the test's own folder).
QString pathOfLength(const QString& folder, int length)
{
    // The slash counts towards the length, so for a folder of 20 characters and a length of 1023
    // the name gets 1002 letters. The folder must be shorter than the length asked for.
    const QString head = folder + QStringLiteral("/");
    return head + QString(length - int(head.size()), QLatin1Char('a'));
}

// Latches a failure in the engine through a failing save-engine call.
void recordFailure(FakeSave& save, uint32_t code)
{
    // A nonzero latched value makes the fake refuse the call, and the engine keeps that code.
    // Clearing it afterwards leaves the engine's kept error as the only reason for later refusals.
    save.latched = code;
    SCM_SetKOBDictionaryFolderPath(nullptr);
    save.latched = 0;
}

}  // namespace

// Runs the same table of calls twice: first each call must arrive at the fake under its name,
// then, with an error kept, each must be refused before it gets there.
TEST_F(EngineTest, PassThroughsReachTheSaveEngineAndAreRefusedAfterAFailure)
{
    begin();
    ImageInfo image(out.path() + QStringLiteral("/page.tiff"));
    ISM_OPTION_INFO* option = nullptr;
    NEW_SM_OPTION_INFO(&option);
    uint8_t buffer[16];
    uint32_t bytesRead = 0;
    int8_t end = 0;
    uint8_t flag = 0;
    // The text is the name the fake records, which is not always the SCM_ name: SCM_SetXformInfo
    // arrives as SetXformInformation. The lambdas that fill results capture the locals by
    // reference, so the values can be checked after the loop.
    const std::vector<std::pair<std::string, std::function<uint8_t()>>> refusable = {
        {"SetKOBDictionaryFolderPath", [] { return SCM_SetKOBDictionaryFolderPath(nullptr); }},
        {"SetXformInformation", [] { return SCM_SetXformInfo(nullptr); }},
        {"StartXform", [] { return SCM_StartXform(); }},
        {"CreateImageInstance", [&] { return SCM_CreateImageInstance(image.p); }},
        {"ReleaseImageInstance", [&] { return SCM_ReleaseImageInstance(option); }},
        {"XferRawData", [&] { return SCM_XferRawData(0, 1, 16, 16, buffer); }},
        {"GetRawDataImageInfo", [&] { return SCM_GetRawDataImageInfo(image.p, 1, &flag); }},
        {"GetRawData", [&] { return SCM_GetRawData(buffer, 16, &bytesRead, &end); }},
        {"StopGetRawData", [] { return SCM_StopGetRawData(); }},
        {"SetOCRInfo", [] { return SCM_SetOCRInfo(4322, 1); }},
        {"StartOCR", [] { return SCM_StartOCR(); }},
        {"CreateImageInstanceOCR", [&] { return SCM_CreateImageInstanceOCR(image.p); }},
        {"ReleaseImageInstanceOCR", [] { return SCM_ReleaseImageInstanceOCR(); }},
    };
    for (const auto& [name, call] : refusable) {
        save.calls.clear();
        EXPECT_EQ(call(), 1) << name;
        EXPECT_EQ(save.calls, std::vector<std::string>({name})) << name;
    }
    // These values are set by the fake and show that the output pointers are handed through.
    EXPECT_EQ(bytesRead, 8u);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(SCM_SetImageInstance(image.p, option), 1);

    // A failing call records the save engine's own code; later ones are refused untouched.
    save.latched = 0xA7900;
    EXPECT_EQ(SCM_EndXform(), 0);
    EXPECT_EQ(error(), 0xA7900u);
    // From here the fake would accept everything again, so a refusal can only come from the error
    // the engine has kept.
    save.latched = 0;
    for (const auto& [name, call] : refusable) {
        save.calls.clear();
        EXPECT_EQ(call(), 0) << name;
        EXPECT_TRUE(save.calls.empty()) << name;
    }
    // These three are not in the table but obey the same rule: a kept error refuses them too.
    ICMSTR_CLASS* folder = nullptr;
    const QString path = base.path();
    NEW_CMSTR_CLASS_WSTR_LEN(&folder, &path, 1024);
    EXPECT_EQ(SCM_SetTempFolderPath(folder), 0);
    DELETE_CMSTR_CLASS(&folder);
    Request r;
    EXPECT_EQ(SCM_StartScan(r.p), 0);
    char** names = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(SCM_GetDeviceList(&names, &count), 0);

    // The winding-down calls still run and the first code stays.
    save.calls.clear();
    EXPECT_EQ(SCM_EndXform(), 1);
    EXPECT_EQ(SCM_EndOCR(), 1);
    EXPECT_EQ(SCM_SetCancelFlag(), 1);
    EXPECT_EQ(save.calls, std::vector<std::string>({"EndXform", "EndOCR", "SetCancelFlag"}));
    EXPECT_EQ(error(), 0xA7900u);
    DELETE_SM_OPTION_INFO(&option);
}

TEST_F(EngineTest, OutputPathLimitAndSaveFailureWithoutCode)
{
    begin();
    // The longest accepted output path has 1023 characters. One more is refused before the save
    // engine hears of it, as the empty call list shows.
    ImageInfo ok(pathOfLength(out.path(), 1023));
    ImageInfo tooLong(pathOfLength(out.path(), 1024));
    EXPECT_EQ(SCM_CreateImageInstance(ok.p), 1);
    save.calls.clear();
    EXPECT_EQ(SCM_CreateImageInstance(tooLong.p), 0);
    EXPECT_TRUE(save.calls.empty());
    EXPECT_EQ(error(), 0xB7900u);

    // Without a new operation the 0xB7900 kept from the call above would satisfy the next check by
    // itself.
    begin();
    EXPECT_EQ(SCM_CreateImageInstanceOCR(tooLong.p), 0);
    EXPECT_EQ(error(), 0xB7900u);

    begin();
    save.latched = 1;  // refuses, but reports no code
    save.giveNoCode = true;
    // When the save engine refuses without giving a code, the engine supplies 0xBCA01, so a
    // failure never ends with an error of 0.
    EXPECT_EQ(SCM_StartOCR(), 0);
    EXPECT_EQ(error(), 0xBCA01u);
}

// The second argument decides whether a failure is passed on. With 1 a failing save engine makes
// the call return 0 and records the code; with 0 the same state still returns 1.
TEST_F(EngineTest, ConversionProgressReadsTheSaveEngineAndFailsOnRequest)
{
    begin();
    tav::Handler().SetIsSVMXformThreadStarted(0);  // as after a process start (kept across operations)
    SM_ProgressInfo_struct info {};
    EXPECT_EQ(SCM_GetProgressInfo(&info, 1), 1);
    EXPECT_EQ(info.bFinishSaveProcess, 0);  // no job yet
    ASSERT_EQ(SCM_StartXform(), 1);
    EXPECT_EQ(SCM_GetProgressInfo(&info, 1), 1);
    EXPECT_EQ(info.bFinishSaveProcess, 0);
    ASSERT_EQ(SCM_EndXform(), 1);
    EXPECT_EQ(SCM_GetProgressInfo(&info, 1), 1);
    EXPECT_EQ(info.bFinishSaveProcess, 1);  // a conversion without a scan can finish
    save.progressFails = true;
    save.latched = 0xAF400;
    EXPECT_EQ(SCM_GetProgressInfo(&info, 1), 0);
    // A failed conversion also counts as finished, so a caller that polls for the end does not
    // wait for ever.
    EXPECT_EQ(info.bFinishSaveProcess, 1);
    EXPECT_EQ(error(), 0xAF400u);
    EXPECT_EQ(SCM_GetProgressInfo(&info, 0), 1);  // polling without failing
    EXPECT_EQ(SCM_GetProgressInfo(nullptr, 0), 0);
}

TEST_F(EngineTest, InitialisationClearsTheErrorAndStartsTheSaveEngine)
{
    begin();
    // Leaves an error behind, so that the 0 read after the initialisation shows a real clearing.
    recordFailure(save, 0xA1111);
    EXPECT_EQ(error(), 0xA1111u);
    save.calls.clear();
    EXPECT_EQ(SCM_InitializeScanModule(), 1);
    EXPECT_EQ(error(), 0u);
    EXPECT_EQ(save.calls, std::vector<std::string>({"InitializeSaveModule"}));
    EXPECT_EQ(tav::Handler().GetIsStartScanSeqEnd(), 1);
    EXPECT_EQ(tav::Handler().GetErrorMessage(), 0u);
    EXPECT_EQ(SCM_ShowDeviceSettingDlg(), 1);
    uint32_t code = 0;
    EXPECT_EQ(SCM_GetErrorMessage(nullptr), 0);
    EXPECT_EQ(SCM_GetErrorMessage(&code), 1);
}

// A device name gets at most 33 bytes of UTF-8 and is cut before a character that would cross that
// limit. In the second name 32 bytes and a two-byte character make 34, so 32 remain; in the third
// 31 and 3 make 34, so 31 remain; in the fourth 31 and 2 make 33, and nothing is cut.
TEST_F(EngineTest, DeviceListCutsNamesAtACharacterBoundary)
{
    const QString ascii40 = QString(40, QLatin1Char('N'));
    // 32 ASCII bytes and a two-byte character: the character does not fit in 33 bytes.
    const QString straddle = QString(32, QLatin1Char('x')) + QChar(0x00E9) + QStringLiteral("tail");
    // 31 ASCII bytes and a three-byte character: it does not fit either.
    const QString threeByte = QString(31, QLatin1Char('y')) + QChar(0x20AC);
    const QString exact = QString(31, QLatin1Char('z')) + QChar(0x00E9);  // exactly 33 bytes
    device.names = QStringList {ascii40, straddle, threeByte, exact, QStringLiteral("ZQ Virtual 100 Network")};
    begin();
    char** names = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(SCM_GetDeviceList(&names, &count), 1);
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(std::string(names[0]), std::string(33, 'N'));
    EXPECT_EQ(std::string(names[1]), std::string(32, 'x'));
    EXPECT_EQ(std::string(names[2]), std::string(31, 'y'));
    EXPECT_EQ(QString::fromUtf8(names[3]), exact);
    EXPECT_STREQ(names[4], "ZQ Virtual 100 Network");
    // Byte 33 is zero for the short names too, so each entry has at least 34 bytes and can be read
    // as a C string.
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(names[i][33], '\0');
    EXPECT_EQ(SCM_ReleaseDeviceList(names, count), 1);

    // A device layer that has no list at all gives success with a count of 0, and both that result
    // and a null list can be released.
    device.names.reset();
    ASSERT_EQ(SCM_GetDeviceList(&names, &count), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(SCM_ReleaseDeviceList(names, count), 1);
    EXPECT_EQ(SCM_ReleaseDeviceList(nullptr, 5), 1);
}

TEST_F(EngineTest, DeviceListErrorsAndTheLatestDriverError)
{
    begin();
    tav::Handler().SetPvicaError(nullptr);  // as after a process start (kept across operations)
    device.namesError = layerError(0xFE600);
    char** names = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(SCM_GetDeviceList(&names, &count), 0);
    EXPECT_EQ(error(), 0xFE600u);
    PVICA_ErrorPtr got;
    SCM_GetICAError(&got);
    EXPECT_EQ(got, nullptr);  // not of the driver's domain

    // Both driver errors map to the same code, so only the error object tells them apart. The
    // later one must replace the first.
    PVICA_ErrorPtr first = driverError(-1), second = driverError(-2);
    for (const PVICA_ErrorPtr& e : {first, second}) {
        // Each round needs a new operation, as the error kept from the round before would refuse
        // the call.
        begin();
        device.namesError = e;
        EXPECT_EQ(SCM_GetDeviceList(&names, &count), 0);
        EXPECT_EQ(error(), 0xB0C00u);
    }
    SCM_GetICAError(&got);
    EXPECT_EQ(got, second);
    EXPECT_EQ(SCM_TerminateScanModule(), 1);
    SCM_GetICAError(&got);
    EXPECT_EQ(got, second);  // it outlives the operation
}

TEST(ExchangeQueue, PopClearAndOrder)
{
    tav::TAV_ExchangeInfoQueue q;
    QString file = QStringLiteral("keep"), target = QStringLiteral("keep");
    tav::PageRecordPtr rec = std::make_shared<tav::PageRecord>();
    // Popping an empty queue returns 0 and leaves all three outputs as they were.
    EXPECT_EQ(q.PopInfo(&file, &target, &rec), 0u);
    EXPECT_EQ(file, "keep");
    EXPECT_NE(rec, nullptr);

    auto a = std::make_shared<tav::PageRecord>();
    auto b = std::make_shared<tav::PageRecord>();
    q.PushInfo("a", "A", a);
    q.PushInfo("b", "B", b);
    // The result is the number of entries before the pop: 2 here, with one still queued
    // afterwards.
    EXPECT_EQ(q.PopInfo(&file, &target, &rec), 2u);
    EXPECT_EQ(file, "a");
    EXPECT_EQ(target, "A");
    EXPECT_EQ(rec, a);
    q.PushInfo("c", "C", a);
    q.ClearQueue();
    EXPECT_EQ(b.use_count(), 1);  // the queue dropped its reference
    EXPECT_EQ(q.PopInfo(&file, &target, &rec), 0u);
}

// TAV_CHECK throws any nonzero code as a uint32_t. A code with nothing above its low 16 bits gets
// 0xB0000 added, so 0xCA0F becomes 0xBCA0F; 0xA0B0D already has a module part and is thrown
// unchanged.
TEST(StatusCodes, CodesWithoutModuleGetTheEnginesByte)
{
    try {
        tav::TAV_CHECK(0xCA0F);
        FAIL();
    } catch (uint32_t c) {
        EXPECT_EQ(c, 0xBCA0Fu);
    }
    try {
        tav::TAV_CHECK(0xA0B0D);
        FAIL();
    } catch (uint32_t c) {
        EXPECT_EQ(c, 0xA0B0Du);
    }
    EXPECT_NO_THROW(tav::TAV_CHECK(0));
}

TEST_F(EngineTest, NullArgumentsFailWithTheInvalidArgumentCode)
{
    uint32_t count = 0;
    const std::vector<std::pair<const char*, std::function<uint8_t()>>> calls = {
        {"StartScan", [] { return SCM_StartScan(nullptr); }},
        {"SetTempFolderPath", [] { return SCM_SetTempFolderPath(nullptr); }},
        {"GetDeviceList", [&] { return SCM_GetDeviceList(nullptr, &count); }},
        {"CreateImageInstance", [] { return SCM_CreateImageInstance(nullptr); }},
        {"CreateImageInstanceOCR", [] { return SCM_CreateImageInstanceOCR(nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        // Initialising clears the error of the call before, so each 0xDCA01 belongs to the call
        // just made.
        ASSERT_EQ(SCM_InitializeScanModule(), 1);
        EXPECT_EQ(call(), 0) << name;
        EXPECT_EQ(error(), 0xDCA01u) << name;
    }
}
