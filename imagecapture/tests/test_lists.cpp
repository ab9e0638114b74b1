// Supported models, device names, the connect history and the choice of the scan device.
#include "VordakFixture.h"

#include <VORDAK/CZQPV_ConnectDevice.h>
#include <VORDAK/CZQPV_ICAScanner.h>
#include <VORDAK/CZQPV_ICASupport.h>
#include <VORDAK/CZQPV_ICAUtility.h>

#include <Brask/SMScanParam.h>

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

using namespace vordak_test;

namespace {

// Checks how installed driver bundles, connected scanners and stored plists decide which names are
// offered and which device a scan uses. Bundles fill a support list that is built once; it filters
// the scanners reported by the fake browser when names are requested. The connect history adds
// names to that answer and spares the wait for the browser. For a scan, the request's pull/push
// and interface codes choose the source of the device record: the name alone, the location of the
// last button event, the request's Bonjour name or the saved network settings. The tests therefore
// write their files and fill the fake browser before they make the call.
std::vector<std::pair<QString, uint32_t>> modelsOf(const std::vector<CZQPV_ICASupportDevice>& list)
{
    std::vector<std::pair<QString, uint32_t>> v;
    for (const auto& d : list)
        v.emplace_back(d.modelName, d.lld_year);
    // Sorted by name and then year, so the comparison does not depend on the order in which the
    // bundles are read. Duplicates are kept and compared too.
    std::sort(v.begin(), v.end());
    return v;
}

// Owns a request parameter for one scope: the constructor allocates and fills it, and the
// destructor releases it even when an ASSERT leaves the test early. A null deviceName or bonjour
// leaves that field unset.
struct ScanParam {
    ISM_SCAN_PARAM* p = nullptr;
    ScanParam(uint16_t pullPush, uint16_t interface, const char* deviceName, const char* bonjour = nullptr)
    {
        // An EXPECT, since fatal assertions cannot be used in a constructor.
        EXPECT_EQ(NEW_SM_SCAN_PARAM(&p), 0u);
        p->SetPullPushScan(pullPush);
        p->SetInterface(interface);
        if (deviceName) {
            const QString name = QString::fromUtf8(deviceName);
            p->SetDeviceName(&name);
        }
        if (bonjour)
            p->SetBonjourName(bonjour);
    }
    ~ScanParam() { DELETE_SM_SCAN_PARAM(&p); }
};

}  // namespace

class SupportedModels : public VordakTest {};

// The bundle name is matched without regard to case but needs the whole prefix: "ostrel
// zqscanner3.app" counts, while "Ostrel ZQScanne.app" and "Other Scanner.app" do not.
TEST_F(SupportedModels, ListIsReadFromTheMakersDriverBundles)
{
    writeMainBundle();
    writeBundle(QStringLiteral("ostrel zqscanner3.app"), {{QStringLiteral("Ostrel ZQ300 series"), supported(14)}});
    writeBundle(QStringLiteral("Ostrel ZQScanne.app"), {{QStringLiteral("Ostrel ZQ400 series"), supported(14)}});
    // A bundle folder without any device information has to be passed over without ending the
    // search, since ZQScanner5 is still expected in the list.
    QDir().mkpath(devicesFolder() + QStringLiteral("/Ostrel ZQScanner4.app/Contents"));
    writeBundle(QStringLiteral("Ostrel ZQScanner5.app"), {{QStringLiteral("Ostrel ZQ100 series"), supported(12)}});
    writeBundle(QStringLiteral("Other Scanner.app"), {{QStringLiteral("Ostrel ZQ500 series"), supported(14)}});
    // Marked but without a year, so ZQ70 does not appear in the expected list.
    writeBundle(QStringLiteral("Ostrel ZQScanner6.app"), {{QStringLiteral("Ostrel ZQ70 series"), QVariantMap{{QStringLiteral("Pictavo"), true}}}});

    auto& support = CZQPV_ICASupport::sharedInstance();
    // Seven entries: five from the main bundle, ZQ300 from ZQScanner3 and a second ZQ100 from
    // ZQScanner5. A model found in two bundles is listed twice; duplicates are removed later, when
    // names are offered.
    const std::vector<std::pair<QString, uint32_t>> expected{
        {QStringLiteral("Ostrel ZQ100 series"), 12}, {QStringLiteral("Ostrel ZQ100 series"), 12},
        {QStringLiteral("Ostrel ZQ200 series"), 13}, {QStringLiteral("Ostrel ZQ300 series"), 14},
        {QStringLiteral("Ostrel ZQ80 series"), 8},   {QStringLiteral("Ostrel ZQ90 series"), 9},
        {QStringLiteral("Vexmar V10"), 12}};
    EXPECT_EQ(modelsOf(support.arrayPictavoSupportDevices()), expected);

    // Built once: a bundle installed later is not seen.
    writeBundle(QStringLiteral("Ostrel ZQScanner7.app"), {{QStringLiteral("Ostrel ZQ700 series"), supported(15)}});
    EXPECT_EQ(support.arrayPictavoSupportDevices().size(), expected.size());
    // A null model name adds nothing, so the size stays at seven.
    support.addObjectWithModelName(QString(), 3);
    EXPECT_EQ(support.arrayPictavoSupportDevices().size(), expected.size());
}

// This rule differs from the one for the list in both directions. The lower-case bundle is refused
// here although its models are listed, and the bundle without a year is accepted although its
// model is not listed. What counts is the exact name and at least one marked model.
TEST_F(SupportedModels, DeviceAcceptanceNeedsTheExactBundleNameAndAMarkedModel)
{
    const QString main = writeMainBundle();
    const QString lower = writeBundle(QStringLiteral("ostrel zqscanner3.app"), {{QStringLiteral("Ostrel ZQ300 series"), supported(14)}});
    const QString noYear = writeBundle(QStringLiteral("Ostrel ZQScanner6.app"),
                                       {{QStringLiteral("Ostrel ZQ70 series"), QVariantMap{{QStringLiteral("Pictavo"), true}}}});
    const QString unmarked = writeBundle(QStringLiteral("Ostrel ZQScanner8.app"), {{QStringLiteral("Ostrel ZQ60 series"),
                                                                                   QVariantMap{{QStringLiteral("LLD_YEAR"), 12}}}});
    const QString other = writeBundle(QStringLiteral("Other.app"), {{QStringLiteral("Ostrel ZQ100 series"), supported(12)}});
    QDir().mkpath(devicesFolder() + QStringLiteral("/Ostrel ZQScanner4.app"));
    const struct {
        QString module;
        bool accepted;
    } cases[] = {
        {main, true},
        {main + QStringLiteral("/"), true},
        {lower, false},
        {noYear, true},
        {unmarked, false},
        {other, false},
        {devicesFolder() + QStringLiteral("/Ostrel ZQScanner4.app"), false},
        {QString(), false},
    };
    // The scanner is a ZQ100 in each case, also for bundles that describe only other models. The
    // noYear bundle knows just ZQ70 and is still accepted, so the scanner's own model plays no
    // part in the answer.
    for (const auto& c : cases)
        EXPECT_EQ(CZQPV_ICAUtility::isSuppotDevice(FakeBrowse::usb(QStringLiteral("Ostrel ZQ100 series"), c.module)), c.accepted)
            << c.module.toStdString();
}

TEST_F(SupportedModels, PushIsRefusedForOldModelsOnlyWithTheOlderProductInstalled)
{
    writeMainBundle();
    auto& support = CZQPV_ICASupport::sharedInstance();
    // Builds the list first, because the years that the push rule depends on come from it.
    support.arrayPictavoSupportDevices();
    // Asks again at each call with no reset in between, so the changing answers show that the
    // installed product is looked for each time and not remembered.
    auto allowed = [&](const char* model) { return support.isEnablePushScan(QLatin1String(model)); };
    EXPECT_TRUE(allowed("Ostrel ZQ80 series"));

    QDir().mkpath(root + QStringLiteral("/System/Library/Frameworks/TWAIN.framework"));
    EXPECT_TRUE(allowed("Ostrel ZQ80 series"));   // one probe alone does not count
    QDir().mkpath(root + QStringLiteral("/Applications/Ostrel ZQ Pictavo.app"));
    const QString setting = root + QStringLiteral("/Library/Application Support/Ostrel/ZQ Pictavo");
    QDir().mkpath(setting);
    ASSERT_TRUE(ostrel::platform::writePlistFile(
        setting + QStringLiteral("/CZQUtilitySetting.plist"),
        QVariantMap{{QStringLiteral("AppInfo"),
                     QVariantMap{{QStringLiteral("Pictavo"),
                                  QVariantMap{{QStringLiteral("AppPath"), QStringLiteral("/Applications/Ostrel ZQ Pictavo.app")}}}}}}));
    // The framework, the application folder and the setting that names the application are now all
    // present, and the model of year 8 is refused.
    EXPECT_FALSE(allowed("Ostrel ZQ80 series"));
    // ZQ90 has year 9, the first one allowed in this list. ZQ999 on the next line is in no bundle,
    // and an unknown model is not held back.
    EXPECT_TRUE(allowed("Ostrel ZQ90 series"));
    EXPECT_TRUE(allowed("Ostrel ZQ999 series"));
}

class DeviceNames : public VordakTest {};

// No bundle is written here, so the support list is empty. That is reported as an error, unlike a
// list with models but no scanner connected, which gives no names and no error.
TEST_F(DeviceNames, NoSupportedModelIsAnError)
{
    PVICA_ErrorPtr error;
    EXPECT_FALSE(CZQPV_ICAScanner::PVICA_GetDSNames(&error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isPVICA(0xFE600));
    // The request for names is recorded even though it failed.
    EXPECT_TRUE(browse->askedForNames);
    EXPECT_FALSE(CZQPV_ICAScanner::PVICA_GetDSNames(nullptr));   // no error out-parameter: no crash
}

TEST_F(DeviceNames, ConnectedScannersAreListedByNameOnceSorted)
{
    const QString module = writeMainBundle();
    // Six records give three names. The two ZQ100 scanners merge into one, the unlisted model is
    // dropped, and the network device "unresolved" is dropped because no Bonjour entry gives its
    // model.
    browse->list = {FakeBrowse::usb(QStringLiteral("Ostrel ZQ90 series"), module),
                    FakeBrowse::usb(QStringLiteral("Ostrel ZQ100 series"), module, 1),
                    FakeBrowse::usb(QStringLiteral("Ostrel ZQ100 series"), module, 2),
                    FakeBrowse::usb(QStringLiteral("Unlisted model"), module),
                    FakeBrowse::network(QStringLiteral("1234"), module),
                    FakeBrowse::network(QStringLiteral("unresolved"), module)};
    browse->bonjour[QStringLiteral("1234")] = {QStringLiteral("Ostrel ZQ200 series"), QStringLiteral("Ostrel ZQ200 series 7A1B2C")};
    PVICA_ErrorPtr error;
    const auto names = CZQPV_ICAScanner::PVICA_GetDSNames(&error);
    EXPECT_FALSE(error);
    ASSERT_TRUE(names);
    // The order is that of plain strings, not of model numbers: "ZQ100" comes before "ZQ200" and
    // "ZQ90" last, because '1' < '2' < '9'. Network scanners carry the suffix, which keeps them
    // apart from a USB scanner of the same model.
    EXPECT_EQ(*names, QStringList({QStringLiteral("Ostrel ZQ100 series"), QStringLiteral("Ostrel ZQ200 series Network"),
                                   QStringLiteral("Ostrel ZQ90 series")}));
    EXPECT_EQ(browse->waits, 0);
}

TEST_F(DeviceNames, WaitsForTheBrowserUnlessTheHistoryCanAnswer)
{
    const QString module = writeMainBundle();
    // A device that shows up after a few polls is waited for.
    browse->later = {FakeBrowse::usb(QStringLiteral("Ostrel ZQ100 series"), module)};
    // The device appears at the tenth poll and the call returns right there, hence exactly 10
    // waits below.
    browse->appearAfterWaits = 10;
    auto names = CZQPV_ICAScanner::PVICA_GetDSNames(nullptr);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, QStringList{QStringLiteral("Ostrel ZQ100 series")});
    EXPECT_EQ(browse->waits, 10);

    // Nothing at all: gives up after 2 s since launch, without an error.
    browse->list.clear();
    browse->appearAfterWaits = -1;
    browse->waits = 0;
    // The limit is measured from the launch, not from the start of the call, so the fake's clock
    // is set back to 0 to get the full wait.
    browse->launchSeconds = 0;
    PVICA_ErrorPtr error;
    EXPECT_FALSE(CZQPV_ICAScanner::PVICA_GetDSNames(&error));
    EXPECT_FALSE(error);
    // The loop ends at the first poll past 2 s. The upper bound shows that no longer pause is
    // added after that.
    EXPECT_GT(browse->launchSeconds, 2.0);
    EXPECT_LT(browse->launchSeconds, 2.1);

    // A history answers at once, even an empty one; its names are listed.
    browse->waits = 0;
    browse->launchSeconds = 0;
    // A history file without entries is enough to skip the wait. The call then returns no names,
    // as neither the browser nor the history has one.
    writeHistory({});
    EXPECT_FALSE(CZQPV_ICAScanner::PVICA_GetDSNames(nullptr));
    // Interface 1 marks a network entry, so the name comes back with the suffix although the
    // history stores the bare model name.
    writeHistory({CZQPV_ConnectDevice(QStringLiteral("Ostrel ZQ200 series"), 1, QDateTime::currentDateTime()).dictionaryRepresentation()});
    names = CZQPV_ICAScanner::PVICA_GetDSNames(nullptr);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, QStringList{QStringLiteral("Ostrel ZQ200 series Network")});
    EXPECT_EQ(browse->waits, 0);
}

class ConnectHistory : public VordakTest {};

// The key is model plus interface, so A over USB and A over the network are two entries. The
// updates A/0, B/1, A/1, A/0 leave B/1, A/1, A/0: the last call removes the old A/0 and appends it
// with a new time.
TEST_F(ConnectHistory, EntriesAreRecordedOncePerModelAndInterfaceLastTouchedLast)
{
    EXPECT_FALSE(CZQPV_ICAUtility::hasBeforeConnectDevice());
    QString error;
    EXPECT_TRUE(CZQPV_ICAUtility::readConnectDevicePlist(&error).empty());   // no file yet
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(CZQPV_ICAUtility::updateConnectDevicePlist(QStringLiteral("A"), 0));
    ASSERT_TRUE(CZQPV_ICAUtility::updateConnectDevicePlist(QStringLiteral("B"), 1));
    ASSERT_TRUE(CZQPV_ICAUtility::updateConnectDevicePlist(QStringLiteral("A"), 1));
    // One second of slack, so that a stored time without fractions of a second still passes as not
    // older.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_TRUE(CZQPV_ICAUtility::updateConnectDevicePlist(QStringLiteral("A"), 0));
    const QVariantList history = readHistory();
    ASSERT_EQ(history.size(), 3);
    const auto last = CZQPV_ConnectDevice::initWithDictionary(history.last());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->modelName(), QStringLiteral("A"));
    EXPECT_EQ(last->interface(), 0);
    EXPECT_GE(last->connectLatest(), before);
    EXPECT_EQ(CZQPV_ConnectDevice::initWithDictionary(history.first())->modelName(), QStringLiteral("B"));
    EXPECT_TRUE(CZQPV_ICAUtility::hasBeforeConnectDevice());
}

TEST_F(ConnectHistory, NamesChosenElsewhereAreAddedOnlyForSupportedModels)
{
    writeMainBundle();
    PVICA_ErrorPtr error;
    // An unsupported name is turned down without an error, and no history file is created for it.
    EXPECT_FALSE(CZQPV_ICAScanner::PVICA_AddDSName(QStringLiteral("Unknown Scanner"), &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(QFileInfo::exists(historyFile()));

    // The suffix of the name decides the interface. "Ostrel ZQ200 series Network" is stored as the
    // bare model with interface 1, and the same name without the suffix becomes a second entry
    // with interface 0.
    EXPECT_TRUE(CZQPV_ICAScanner::PVICA_AddDSName(QStringLiteral("Ostrel ZQ200 series Network"), &error));
    EXPECT_TRUE(CZQPV_ICAScanner::PVICA_AddDSName(QStringLiteral("Ostrel ZQ200 series"), nullptr));
    EXPECT_TRUE(CZQPV_ICAScanner::PVICA_AddDSName(QStringLiteral("Ostrel ZQ200 series"), nullptr));   // already there
    const QVariantList history = readHistory();
    ASSERT_EQ(history.size(), 2);
    const auto first = CZQPV_ConnectDevice::initWithDictionary(history[0]);
    const auto second = CZQPV_ConnectDevice::initWithDictionary(history[1]);
    EXPECT_EQ(first->modelName(), QStringLiteral("Ostrel ZQ200 series"));
    EXPECT_EQ(first->interface(), 1);
    EXPECT_EQ(second->modelName(), QStringLiteral("Ostrel ZQ200 series"));
    EXPECT_EQ(second->interface(), 0);
}

TEST_F(ConnectHistory, MergingNamesTheHistoryEntriesNotListedYet)
{
    // Without a history file the given names come back unchanged.
    EXPECT_EQ(CZQPV_ICAUtility::mergeConnectDevicePlistWithDSNames({QStringLiteral("A")}), QStringList{QStringLiteral("A")});
    const QDateTime now = QDateTime::currentDateTime();
    // A over USB is already among the given names and is not repeated. C has interface -1, which
    // is named like a network device, so the suffix is added for values other than 0 as well, not
    // just for 1.
    writeHistory({CZQPV_ConnectDevice(QStringLiteral("A"), 0, now).dictionaryRepresentation(),
                  QStringLiteral("not a record"),
                  CZQPV_ConnectDevice(QStringLiteral("B"), 1, now).dictionaryRepresentation(),
                  CZQPV_ConnectDevice(QStringLiteral("C"), -1, now).dictionaryRepresentation()});
    EXPECT_EQ(CZQPV_ICAUtility::mergeConnectDevicePlistWithDSNames({QStringLiteral("A")}),
              QStringList({QStringLiteral("A"), QStringLiteral("B Network"), QStringLiteral("C Network")}));

    // Starts with text in it to show that a successful read clears the message of an earlier
    // failure.
    QString error = QStringLiteral("stale");
    EXPECT_EQ(CZQPV_ICAUtility::readConnectDevicePlist(&error).size(), 3u);   // the element that is no record is passed over
    EXPECT_TRUE(error.isEmpty());

    // A damaged history: no entries and an error; updating it starts a new one.
    QFile f(historyFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("\x00\x01garbage");
    f.close();
    EXPECT_TRUE(CZQPV_ICAUtility::readConnectDevicePlist(&error).empty());
    EXPECT_FALSE(error.isEmpty());
    // A file that cannot be read as a history counts as none, although it exists.
    EXPECT_FALSE(CZQPV_ICAUtility::hasBeforeConnectDevice());
    EXPECT_EQ(CZQPV_ICAUtility::mergeConnectDevicePlistWithDSNames({}), QStringList());
    EXPECT_TRUE(CZQPV_ICAUtility::updateConnectDevicePlist(QStringLiteral("A"), 0));
    // One entry: nothing of the unreadable file is carried over.
    EXPECT_EQ(readHistory().size(), 1);
}

class ScanDevice : public VordakTest {};

TEST_F(ScanDevice, DeviceIsChosenByThePullPushAndInterfaceOfTheRequest)
{
    // Stands for the location left by the last button event. The pull request must ignore it and
    // the push request must take it.
    browse->targetUsb = 336592896;
    {
        // 4770 is pull and 4771 push; 4720 is USB and 4721 the network. A USB pull is described by
        // its model name alone, so the location stays 0 and the network flags stay off.
        ScanParam usbPull(4770, 4720, "Ostrel ZQ100 series");
        PVICA_ErrorPtr error;
        const auto d = CZQPV_ICAScanner::PVICA_GetScanDevice(QStringLiteral("Ostrel ZQ100 series"), usbPull.p, &error);
        ASSERT_TRUE(d);
        EXPECT_FALSE(error);
        EXPECT_EQ(d->modelName(), QStringLiteral("Ostrel ZQ100 series"));
        EXPECT_TRUE(d->isUSB());
        EXPECT_EQ(d->usbLocationID(), 0);
        EXPECT_FALSE(d->nwPull() || d->nwPush() || d->nwConnect());
    }
    {
        ScanParam usbPush(4771, 4720, "Ostrel ZQ100 series");
        const auto d = CZQPV_ICAScanner::PVICA_GetScanDevice(QStringLiteral("Ostrel ZQ100 series"), usbPush.p, nullptr);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->usbLocationID(), 336592896);
    }
    {
        // A network push gets its device from the request itself: the Bonjour name is taken over,
        // the suffix is cut from the model name and all three network flags are set. No saved
        // settings are needed.
        ScanParam lanPush(4771, 4721, "Ostrel ZQ200 series Network", "Ostrel ZQ200 series 7A1B2C");
        const auto d = CZQPV_ICAScanner::PVICA_GetScanDevice(QStringLiteral("Ostrel ZQ200 series Network"), lanPush.p, nullptr);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->modelName(), QStringLiteral("Ostrel ZQ200 series"));
        EXPECT_EQ(d->bonjourName(), QStringLiteral("Ostrel ZQ200 series 7A1B2C"));
        EXPECT_TRUE(d->isLAN());
        EXPECT_TRUE(d->nwConnect() && d->nwPull() && d->nwPush());
    }
    // Both codes have to be known. {4772, 4720} has a valid interface with an unknown mode and
    // {4771, 4722} the reverse, and both end in the same error as {0, 0}.
    for (auto [pullPush, interface] : {std::pair<uint16_t, uint16_t>{0, 0}, {4770, 0}, {4772, 4720}, {4771, 4722}}) {
        ScanParam other(pullPush, interface, "Ostrel ZQ100 series");
        PVICA_ErrorPtr error;
        EXPECT_FALSE(CZQPV_ICAScanner::PVICA_GetScanDevice(QStringLiteral("Ostrel ZQ100 series"), other.p, &error));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->isPVICA(0xF9200)) << pullPush << "/" << interface;
    }
    PVICA_ErrorPtr error;
    // The overload without a request parameter has nothing to choose by and gives that same error.
    EXPECT_FALSE(CZQPV_ICAScanner::PVICA_GetScanDevice(QStringLiteral("Ostrel ZQ100 series"), &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isPVICA(0xF9200));
}

TEST_F(ScanDevice, NetworkPullTakesTheChosenDeviceOfTheSettings)
{
    ScanParam lanPull(4770, 4721, "Ostrel ZQ200 series Network");
    const QString name = QStringLiteral("Ostrel ZQ200 series Network");
    PVICA_ErrorPtr error;
    const auto none = CZQPV_ICAScanner::PVICA_GetScanDevice(name, lanPull.p, &error);   // no settings at all
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isPVICA(0xFF800));

    // Two saved devices share the model name and differ in the pull flag. The one without it comes
    // first in the list, so picking the first match by name would return the wrong Bonjour name.
    auto notPulled = std::make_shared<CZQPV_ICADevice>();
    notPulled->setModelName(QStringLiteral("Ostrel ZQ200 series"));
    notPulled->setBonjourName(QStringLiteral("Ostrel ZQ200 series 000001"));
    notPulled->setNwPush(true);
    // A copy, so changing it leaves notPulled as it is; the model name and the push flag are
    // carried over.
    auto pulled = std::make_shared<CZQPV_ICADevice>(*notPulled);
    pulled->setBonjourName(QStringLiteral("Ostrel ZQ200 series 7A1B2C"));
    pulled->setNwPull(true);
    pulled->setUuid(QStringLiteral("12340000-0000-0000-0000-000000000000"));
    CZQPV_ICANWSelect saved;
    saved.setNwDevices({notPulled, pulled});
    ASSERT_TRUE(saved.writeToURL(CZQPV_ICAUtility::nwSelectorPlistURL()));

    // error still holds the failure of the first call, so the next check also shows that success
    // clears it.
    const auto d = CZQPV_ICAScanner::PVICA_GetScanDevice(name, lanPull.p, &error);
    EXPECT_FALSE(error);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bonjourName(), QStringLiteral("Ostrel ZQ200 series 7A1B2C"));
    EXPECT_EQ(d->uuid(), QStringLiteral("12340000-0000-0000-0000-000000000000"));
    EXPECT_TRUE(d->isLAN());

    // The name is matched with the suffix: the bare model name finds nothing.
    CZQPV_ICAScanner::PVICA_GetScanDevice(QStringLiteral("Ostrel ZQ200 series"), lanPull.p, &error);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isPVICA(0xFF800));
}

TEST_F(ScanDevice, ConnectedRecordsAreFoundByModelAndBonjourName)
{
    const QString module = writeMainBundle();
    browse->list = {FakeBrowse::usb(QStringLiteral("Ostrel ZQ100 series"), module), FakeBrowse::network(QStringLiteral("1234"), module)};
    browse->bonjour[QStringLiteral("1234")] = {QStringLiteral("Ostrel ZQ200 series"), QStringLiteral("Ostrel ZQ200 series 7A1B2C")};
    CZQPV_ICADevice usb;
    usb.setModelName(QStringLiteral("Ostrel ZQ100 series"));
    usb.setInterface(0);
    CZQPV_ICADevice lan;
    lan.setModelName(QStringLiteral("Ostrel ZQ200 series"));
    lan.setBonjourName(QStringLiteral("Ostrel ZQ200 series 7A1B2C"));
    lan.setInterface(1);
    // Each of the two variants changes one field of the connected network record. A different
    // Bonjour name means another unit of the same model, and interface 0 asks for USB on a model
    // that is connected by network only; neither counts as connected.
    CZQPV_ICADevice otherLan = lan;
    otherLan.setBonjourName(QStringLiteral("Ostrel ZQ200 series 000001"));
    CZQPV_ICADevice usbOfNetworkModel = lan;
    usbOfNetworkModel.setInterface(0);
    EXPECT_TRUE(CZQPV_ICAUtility::isConnectDevice(usb));
    EXPECT_TRUE(CZQPV_ICAUtility::isConnectDevice(lan));
    EXPECT_FALSE(CZQPV_ICAUtility::isConnectDevice(otherLan));
    EXPECT_FALSE(CZQPV_ICAUtility::isConnectDevice(usbOfNetworkModel));

    const auto records = CZQPV_ICAConnect::GetAllDevices();
    ASSERT_EQ(records.size(), 2u);
    // The records come in the order of the browser's list, USB first. The USB record has a
    // location and a null Bonjour name, while the network record takes the browser's identifier
    // "1234" as its uuid.
    EXPECT_EQ(records[0]->usbLocationID(), 336592896);
    EXPECT_TRUE(records[0]->bonjourName().isNull());
    EXPECT_EQ(records[1]->uuid(), QStringLiteral("1234"));
    EXPECT_EQ(records[1]->interface(), 1);
}

// A plain TEST, since the function works on the string alone and needs neither the fake browser
// nor a private root.
TEST(NetworkSuffix, OnlyATrailingSuffixIsRemoved)
{
    // The suffix includes its leading space: "Network" stays whole, while " Network" leaves an
    // empty name. "A Network B Network" gives "A" and not "A Network B", so the cut is made at the
    // first occurrence.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Ostrel ZQ200 series Network", "Ostrel ZQ200 series"},
        {"Ostrel ZQ200 series", "Ostrel ZQ200 series"},
        {"A Network B Network", "A"},
        {"Network", "Network"},
        {" Network", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CZQPV_ICAUtility::RemoveNetworkSuffix(QLatin1String(c.in)), QLatin1String(c.out)) << c.in;
}
