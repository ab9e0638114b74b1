// Launch options, launch and reopen events and button events, read into a real settings model.
#include "base/AppCodes.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "bindings/CInterface.h"
#include "startup/LaunchTestMode.h"

#include "tests/support/AppTestEnv.h"

#include <ostrel/events/launch.h>

#include <VORDAK/CZQPV_ICAUtility.h>

#include <QDirIterator>

using namespace apptest;
using ostrel::events::Descriptor;
using ostrel::events::fourCC;

namespace {

// The set-up, every analysis and the teardown use this one id, so the settings read back belong to
// the instance that was initialised.
constexpr int kId = AppInstance::Launch;

QByteArray agentEventBytes()
{
    // The bytes run from 0xA0 to 0xBF, all different and none zero, so a shifted, cut or
    // zero-filled copy cannot compare equal later.
    QByteArray b(32, '\0');
    for (int i = 0; i < 32; ++i)
        b[i] = char(0xA0 + i);
    return b;
}

// The agent's 'prdt': a list whose one element is the list of the button event's items.
Descriptor agentPrdt(int items = 8)
{
    // The order is what counts, since the items are read by position. The second and third build
    // the device name, the fourth is the event data and the seventh is stored under 0x2040001.
    const QList<Descriptor> all = {
        Descriptor::text(QStringLiteral("Ostrel ZQ Pictavo")),
        Descriptor::text(QStringLiteral("Network")),
        Descriptor::text(QStringLiteral("ZQ200 series")),
        Descriptor::typed(fourCC("CAgt"), agentEventBytes()),
        Descriptor::text(QStringLiteral("OstrelWX_PushScan")),
        Descriptor::text(QStringLiteral("1.0.0")),
        Descriptor::text(QStringLiteral("Ostrel ZQ200 series 7A1B2C")),
        Descriptor::text(QStringLiteral("20260101120000")),
    };
    Descriptor inner = Descriptor::list();
    // Items are dropped from the end, so 7 leaves out just the last text. The count must not
    // exceed 8, because at() does not accept an index past the list.
    for (int i = 0; i < items; ++i)
        inner.append(all.at(i));
    Descriptor outer = Descriptor::list();
    outer.append(inner);
    return outer;
}

ostrel::events::Event eventWith(const Descriptor& prdt)
{
    return ostrel::events::launchEvent(QStringLiteral("ostrelhq.zq.pictavo2"), prdt);
}

// Makes a 'TEXT' item, whose content is split into tokens. An item made with Descriptor::text is
// taken whole instead, so the two are not interchangeable in these tests.
Descriptor textItem(const char* text)
{
    Descriptor list = Descriptor::list();
    list.append(Descriptor::typed(fourCC("TEXT"), QByteArray(text)));
    return list;
}

// Reads option lines into a real settings model while a recorder notes what gets stored. A test
// calls analyse and then looks at the record through value, text and functions.
class Options : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Bindings are dropped both here and in the teardown, so a test neither starts with those
        // of another nor leaves its own behind.
        unbindAll();
        recordSettings();
        ASSERT_TRUE(m_UIControll.Initialize(kId));
        CInterface::InitializeOSInfomation(kId);
        // Whatever the two calls above stored is wiped, so that a value found later comes from the
        // options under test.
        settingsRecord().values.clear();
        settingsRecord().strings.clear();
    }
    void TearDown() override
    {
        // A test may install a lambda that refers to its local variables. It has to go before the
        // next test, when those variables no longer exist.
        setDialogTestModeOpener(nullptr);
        // The instance ends while the recording bindings are still in place, the reverse of the
        // order in SetUp.
        m_UIControll.Terminate(kId);
        unbindAll();
    }
    // Runs one start's worth of options and returns what AnalysisOption answers, which is false
    // when no function is to follow. Values, strings and push scans are cleared for each call, but
    // deletions, agent switches and message boxes add up over a test.
    bool analyse(const QStringList& options, const QVariantMap& button = {},
                 std::optional<ostrel::events::Event> event = std::nullopt)
    {
        settingsRecord().values.clear();
        settingsRecord().strings.clear();
        settingsRecord().pushScans.clear();
        env.setArguments(options);
        // The event is current just for the life of this object, which spans the analysis below.
        // With no event given, the options come from the process arguments.
        LaunchContext::CurrentEvent current(std::move(event));
        return CInterface::AnalysisOption(kId, button);
    }
    std::optional<int32_t> value(uint32_t uiid) const { return settingsRecord().value(uiid); }
    std::optional<QString> text(uint32_t uiid) const { return settingsRecord().text(uiid); }
    // Joins the main function at 0x10002 with the further ones, counted at 0x102FFFF and stored
    // from 0x1020001 on. With a count of 2 the ids 0x1020001 and 0x1020002 are read. A gap gives
    // -1, which no test expects, so it shows up as a failure.
    std::vector<int32_t> functions() const
    {
        std::vector<int32_t> f;
        if (value(0x10002))
            f.push_back(*value(0x10002));
        for (int32_t i = 0; i < value(0x102FFFF).value_or(0); ++i)
            f.push_back(value(0x1020001 + uint32_t(i)).value_or(-1));
        return f;
    }
    AppTestEnv env;
};

}  // namespace

TEST_F(Options, FunctionWordsFormatsAndFoldersAreReadAsTheTableSays)
{
    const QString folder = env.dir.filePath(QStringLiteral("Scans"));
    // A package is a directory on disk too. It has to exist here, or its refusal below would prove
    // no more than that of a missing path.
    const QString package = env.dir.filePath(QStringLiteral("Viewer.app"));
    QDir().mkpath(folder);
    QDir().mkpath(package);
    // The rows pin down the parsing: "-" and "/" both lead an option, case does not matter, and
    // quotes around the value are dropped. An empty or unknown name falls back to 3300. The word
    // photo reads as 3302 in the first rows but as 8106 once -z is given as well.
    const struct {
        QStringList options;
        std::vector<int32_t> functions;
    } cases[] = {
        {{"-O=Photo,mail"}, {3302, 3337}},
        {{"/s=photo,mail"}, {3302, 3337}},
        {{"-o="}, {3300}},
        {{"-o=foo"}, {3300}},
        {{}, {3300}},
        {{"-o=auto,stitch,lumidex,selector_pushscan,none"}, {3301, 3306, 3305, 8116, 3335}},
        {{"-o=preferences", "-s=pushscansettings"}, {3323}},   // o and s are one option: the later counts
        {{"-=photo", "o=photo", "-o", "-x"}, {3300}},           // no key, no sign, no "="
        {{"-o=\"copy,ocr\""}, {3304, 3336}},
        {{"-o=photo", "-z=/tmp/name.txt"}, {8106}},
        {{"-o=error00000102"}, {3335}},
        {{"-o=errorXY"}, {3335}},
        {{"-o=error0000GHIJ"}, {3335}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        EXPECT_TRUE(analyse(c.options));
        EXPECT_EQ(functions(), c.functions);
    }
    // The error rows raise no box either. 0x00000102 has nothing above its low 16 bits, so it goes
    // the way of the dialog pages, and the other two do not hold eight hexadecimal digits.
    EXPECT_TRUE(env.presenter->boxes.empty());

    // An unknown format keeps its place with the value 0 instead of being dropped, so the count at
    // 0x100FFFF is still 2. The id 0x1000000 repeats the first format.
    ASSERT_TRUE(analyse({"-x=jpg,foo"}));
    EXPECT_EQ(value(0x100FFFF), 2);
    EXPECT_EQ(value(0x1000001), 4321);
    EXPECT_EQ(value(0x1000002), 0);
    EXPECT_EQ(value(0x1000000), 4321);
    // JEPG reads as 4320, not as the 4321 that jpg gave above. The sixth word, auto, lands at
    // 0x1000000 + 6.
    ASSERT_TRUE(analyse({"-x=JEPG,mpdf,pdf,png,tif,auto"}));
    EXPECT_EQ(value(0x1000001), 4320);
    EXPECT_EQ(value(0x1000006), 4331);

    // None of the three is stored: a path starting with a tilde, a package and a folder that does
    // not exist. The analysis still succeeds, so a bad folder does not stop the start.
    for (const QString& p : {QStringLiteral("~/Pictures"), package, env.dir.filePath(QStringLiteral("nowhere"))}) {
        ASSERT_TRUE(analyse({"-p=" + p}));
        EXPECT_FALSE(text(0x6020001)) << p.toStdString();
    }
    // The blank before the quotes and the quotes themselves must go, as the stored text is
    // compared with the bare path.
    ASSERT_TRUE(analyse({"-p= \"" + folder + "\""}));
    EXPECT_EQ(text(0x6020001), folder);

    ASSERT_TRUE(analyse({"-f=FHW_Scan", "-l=PV_Scan", "-y=/tmp/list.txt", "-z=/tmp/name.txt"}));
    EXPECT_EQ(text(0x20001), QStringLiteral("FHW_Scan"));
    EXPECT_EQ(text(0x20004), QStringLiteral("PV_Scan"));
    EXPECT_EQ(text(0x20005), QStringLiteral("/tmp/list.txt"));
    EXPECT_EQ(text(0x20006), QStringLiteral("/tmp/name.txt"));   // stored as given
}

// An unknown device does not fail the analysis. It leaves the name unset and turns 0x10016 from
// 4910 into 4911, which is how the two cases can be told apart afterwards.
TEST_F(Options, ADeviceIsStoredOnlyWhenItsTablesExist)
{
    ASSERT_TRUE(analyse({"-d=Ostrel ZQ100 series"}));
    EXPECT_EQ(text(0x2000001), QStringLiteral("Ostrel ZQ100 series"));
    // This holds the id of the entry in use, 0x2000001, and not a device value of its own.
    EXPECT_EQ(value(0x2000000), 0x2000001);
    EXPECT_EQ(value(0x10016), 4910);
    ASSERT_TRUE(analyse({"-d=Ostrel XY9 series"}));
    EXPECT_FALSE(text(0x2000001));
    EXPECT_EQ(value(0x10016), 4911);
}

// The eight hexadecimal digits after "error" form one number. 000A0B0D becomes 0xA0B0D, with 0x0A
// above the low 16 bits, and goes to the message box; 0000FF05 has zero there and goes to the
// opener. The stored function is 3335 either way.
TEST_F(Options, TheTestModeShowsACodeWithAModuleByteAndOpensADialogPageOtherwise)
{
    std::vector<uint32_t> opened;
    setDialogTestModeOpener([&](int, uint32_t n) { opened.push_back(n); });
    ASSERT_TRUE(analyse({"-o=error000A0B0D"}));
    EXPECT_EQ(env.presenter->quietCodes, std::vector<uint32_t>{0xA0B0D});   // handed to the box, which is quiet
    EXPECT_TRUE(env.presenter->boxes.empty());
    EXPECT_EQ(functions(), std::vector<int32_t>{3335});
    ASSERT_TRUE(analyse({"-o=ERROR000bca0f"}));
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{0xBCA0F});
    ASSERT_TRUE(analyse({"-o=error0000FF05"}));
    // The list holds this one page, so neither of the two codes before it reached the opener.
    EXPECT_EQ(opened, std::vector<uint32_t>{0xFF05});
    EXPECT_EQ(functions(), std::vector<int32_t>{3335});
}

TEST_F(Options, TextItemsOfAnEventAreTokensAndTheirLastLosesItsFinalCharacter)
{
    QVariantList tokens;
    // Blanks inside quotes do not split, so the device option stays one token and keeps its
    // quotes. The X at the end is there to be lost; without it the closing quote would go.
    CInterface::AnalysisAppleEvent(textItem("-o=auto -d=\"Ostrel ZQ100 series\"X"), tokens);
    EXPECT_EQ(tokens, (QVariantList{QStringLiteral("-o=auto"), QStringLiteral("-d=\"Ostrel ZQ100 series\"")}));
    tokens.clear();
    CInterface::AnalysisAppleEvent(textItem("single"), tokens);
    EXPECT_EQ(tokens, QVariantList{QStringLiteral("singl")});

    ASSERT_TRUE(analyse({"-o=photo"}, {}, eventWith(textItem("-o=auto -d=\"Ostrel ZQ100 series\"X"))));
    EXPECT_EQ(functions(), std::vector<int32_t>{3301});   // the event's options, not the process's
    EXPECT_EQ(text(0x2000001), QStringLiteral("Ostrel ZQ100 series"));

    // A 'utxt' item is taken whole; other types are skipped; lists are flattened in place.
    Descriptor mixed = Descriptor::list();
    Descriptor nested = Descriptor::list();
    nested.append(Descriptor::text(QStringLiteral("-o=document")));
    // The number stands before the nested list, so skipping it must not end the reading of the
    // items behind it.
    mixed.append(Descriptor::int32(5));
    mixed.append(nested);
    ASSERT_TRUE(analyse({}, {}, eventWith(mixed)));
    EXPECT_EQ(functions(), std::vector<int32_t>{3303});
    // An event with items but without options: the main window.
    Descriptor empty = Descriptor::list();
    // The inner list gives the event an item, yet flattening it yields no option. That is enough
    // to keep the process's -o=photo from being used.
    empty.append(Descriptor::list());
    ASSERT_TRUE(analyse({"-o=photo"}, {}, eventWith(empty)));
    EXPECT_EQ(functions(), std::vector<int32_t>{3300});
}

// The button event overrules the function and the device of the process options, so neither 3302
// nor the ZQ100 appears.
TEST_F(Options, TheAgentsButtonEventMakesAPushScanOfItsDevice)
{
    ASSERT_TRUE(analyse({"-o=photo", "-d=Ostrel ZQ100 series", "-x=png"}, {}, eventWith(agentPrdt())));
    EXPECT_EQ(functions(), std::vector<int32_t>{3308});
    // The name is put together as "Ostrel ", the third item and the second: "Ostrel " + "ZQ200
    // series" + " " + "Network".
    EXPECT_EQ(text(0x2000001), QStringLiteral("Ostrel ZQ200 series Network"));
    EXPECT_EQ(value(0x10016), 4910);
    EXPECT_EQ(text(0x2040001), QStringLiteral("Ostrel ZQ200 series 7A1B2C"));
    EXPECT_EQ(value(0x1000001), 4323);   // the process's other options still count
    ASSERT_EQ(settingsRecord().pushScans.size(), 1u);
    EXPECT_EQ(settingsRecord().pushScans[0].second, agentEventBytes());
    EXPECT_EQ(settingsRecord().pushScans[0].first, m_UIControll.handle(kId));
}

TEST_F(Options, AButtonEventWithoutItsEightItemsRunsNothing)
{
    // Seven items make AnalysisOption answer false, and the process's -o=photo does not step in as
    // a substitute.
    EXPECT_FALSE(analyse({"-o=photo"}, {}, eventWith(agentPrdt(7))));
    EXPECT_FALSE(value(0x10002));
    EXPECT_TRUE(settingsRecord().pushScans.empty());

    // A position of the wrong type reads as empty: here the device name.
    Descriptor inner = agentPrdt().items().at(0);
    Descriptor changed = Descriptor::list();
    // Copies the items except the third, which gets a type that is not text. The loop counts from
    // 0 while item() counts from 1, hence the + 1.
    for (int i = 0; i < inner.count(); ++i)
        changed.append(i == 2 ? Descriptor::typed(fourCC("CAgt"), QByteArray("xx")) : *inner.item(i + 1));
    Descriptor outer = Descriptor::list();
    outer.append(changed);
    // Eight items are present, so the push scan is still made. The count decides whether the event
    // runs, not the type of each item.
    ASSERT_TRUE(analyse({}, {}, eventWith(outer)));
    EXPECT_EQ(functions(), std::vector<int32_t>{3308});
    EXPECT_EQ(value(0x10016), 4911);   // "Ostrel  Network" names no device
}

TEST_F(Options, TheDeviceBrowsersButtonEventTakesTheProcessOptionsAndItsOwnDevice)
{
    // The map carries the bare model, ZQ100, which is completed to "Ostrel ZQ100 series" and wins
    // over the -d option. It has no counterpart to the agent's seventh item, so 0x2040001 stays
    // unset.
    const QVariantMap button{{QStringLiteral("AppName"), QStringLiteral("Ostrel ZQ Pictavo")},
                             {QStringLiteral("Connection"), QStringLiteral("USB")},
                             {QStringLiteral("DeviceName"), QStringLiteral("ZQ100")},
                             {QStringLiteral("EventData"), QByteArray(32, '\x01')},
                             {QStringLiteral("PortName"), QStringLiteral("336592896")}};
    ASSERT_TRUE(analyse({"-o=photo", "-d=Ostrel ZQ200 series Network"}, button));
    EXPECT_EQ(functions(), std::vector<int32_t>{3308});
    EXPECT_EQ(text(0x2000001), QStringLiteral("Ostrel ZQ100 series"));
    EXPECT_FALSE(text(0x2040001));
    ASSERT_EQ(settingsRecord().pushScans.size(), 1u);
    EXPECT_EQ(settingsRecord().pushScans[0].second, QByteArray(32, '\x01'));

    QVariantMap family = button;
    family[QStringLiteral("DeviceName")] = QStringLiteral("Vexmar V10");
    ASSERT_TRUE(analyse({}, family));
    EXPECT_EQ(value(0x10016), 4911);   // kept as it is; the driver list has no tables for it
}

TEST_F(Options, MaintenanceOptionsDoTheirWorkAndEndTheStart)
{
    const QString settings = env.settingsFolder();
    ASSERT_TRUE(QDir().mkpath(settings + QStringLiteral("/Ostrel ZQ100 series")));
    const QString maker = QFileInfo(settings).path();

    EXPECT_FALSE(analyse({"-i=Install"}));
    EXPECT_EQ(env.agentSwitches, std::vector<int>{4080});
    // The number recorded with a deletion tells the two uses apart: 1 for an update and 0 for an
    // uninstall. A repair adds no deletion at all.
    EXPECT_FALSE(analyse({"-i=update", "-d=Ostrel ZQ100 series"}));
    ASSERT_EQ(settingsRecord().deletes.size(), 1u);
    EXPECT_EQ(settingsRecord().deletes[0], std::make_pair(QStringLiteral("Ostrel ZQ100 series"), 1u));
    EXPECT_FALSE(analyse({"-i=repair"}));
    EXPECT_EQ(settingsRecord().deletes.size(), 1u);

    EXPECT_FALSE(analyse({"-i=uninstall", "-d=Ostrel ZQ100 series", "-f=FHW_Scan"}));
    EXPECT_EQ(settingsRecord().deletes.back(), std::make_pair(QStringLiteral("Ostrel ZQ100 series"), 0u));
    EXPECT_EQ(text(0x20001), QStringLiteral("FHW_Scan"));
    EXPECT_TRUE(QFileInfo(settings).isDir());   // with a device only its files go
    EXPECT_EQ(env.agentSwitches.back(), 4081);

    EXPECT_FALSE(analyse({"-i=UNINSTALL"}));
    // Without -d the name handed over is null, not just empty, and the whole settings folder goes.
    EXPECT_TRUE(settingsRecord().deletes.back().first.isNull());
    EXPECT_FALSE(QFileInfo::exists(settings));
    EXPECT_FALSE(QFileInfo::exists(maker));   // nothing else of the maker was left in it
    // One switch to 4080 from the install and one to 4081 from each uninstall; update and repair
    // added none.
    EXPECT_EQ(env.agentSwitches, (std::vector<int>{4080, 4081, 4081}));
    EXPECT_FALSE(value(0x10002));
}

TEST_F(Options, UninstallKeepsTheMakersFolderWhileAnotherOfItsFoldersIsThere)
{
    const QString maker = QFileInfo(env.settingsFolder()).path();
    // Even an empty neighbour keeps the maker's folder, because that folder is removed just when
    // nothing is left in it.
    QDir().mkpath(maker + QStringLiteral("/Other Program"));
    EXPECT_FALSE(analyse({"-i=uninstall"}));
    EXPECT_FALSE(QFileInfo::exists(env.settingsFolder()));
    EXPECT_TRUE(QFileInfo(maker + QStringLiteral("/Other Program")).isDir());
}

// The settings folder, or the maker's folder around it, may be a symbolic link to a folder of the
// user's (a synchronised drive, say): uninstall removes the link as a link and touches nothing it
// points at; a device's uninstall through such a link deletes nothing.
TEST_F(Options, UninstallRemovesALinkAsALinkAndLeavesItsTargetAlone)
{
    const QString settings = env.settingsFolder();
    const QString maker = QFileInfo(settings).path();
    // The first two are names the program itself writes in its settings folder, so deleting
    // through the link would hit them. The third is a file it knows nothing of.
    const QStringList files{QStringLiteral("UICOM.DAT"), QStringLiteral("Ostrel ZQ100 series/UIDEV.DAT"),
                            QStringLiteral("photos/holiday.jpg")};
    // Lists the files by relative path, sorted, because the iterator promises no order. Hidden
    // files are included so that losing one would show as well.
    const auto victims = [&](const QString& folder) {
        QStringList left;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            left << QDir(folder).relativeFilePath(it.next());
        left.sort();
        return left;
    };
    struct Case {
        const char* name;
        bool linkTheMaker;
        QStringList options;
    };
    const Case cases[] = {{"the settings folder is a link", false, {QStringLiteral("-i=uninstall")}},
                          {"the maker's folder is a link", true, {QStringLiteral("-i=uninstall")}},
                          {"a device through a linked folder", false,
                           {QStringLiteral("-i=uninstall"), QStringLiteral("-d=Ostrel ZQ100 series")}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The distance from the start of the array numbers the case, giving target-0 to target-2.
        // This needs c to be a reference into the array; a copy would have an unrelated address.
        const QString target = env.dir.filePath(QStringLiteral("target-%1").arg(int(&c - cases)));
        for (const QString& f : files) {
            // Seen through the maker's link the files lie in the settings folder's place.
            const QString path = target + (c.linkTheMaker ? QStringLiteral("/ZQ Pictavo2/") : QStringLiteral("/")) + f;
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const QStringList before = victims(target);
        // Clears what the set-up or the case before left there, since QFile::link does not replace
        // an existing name.
        RemoveFolderTree(maker);
        if (c.linkTheMaker) {
            QDir().mkpath(QFileInfo(maker).path());
            ASSERT_TRUE(QFile::link(target, maker));
        } else {
            QDir().mkpath(maker);
            ASSERT_TRUE(QFile::link(target, settings));
        }
        EXPECT_FALSE(analyse(c.options));
        EXPECT_EQ(victims(target), before);
        const bool device = c.options.size() > 1;
        // The link has to survive in the device case and be gone in the other two, so the expected
        // value is the device flag itself.
        EXPECT_EQ(IsSymbolicLink(c.linkTheMaker ? maker : settings), device);
        if (!device) {
            // exists() follows links and the target is still there, so a link left behind would be
            // noticed here.
            EXPECT_FALSE(QFileInfo::exists(settings));
        }
    }
}

TEST_F(Options, RegisteringANetworkScannerSetsItForPullAndForPushWhenItCan)
{
    const QString bonjour = QStringLiteral("Ostrel ZQ200 series 7A1B2C");
    const QString list = CZQPV_ICAUtility::nwSelectorPlistURL();
    // Reads the file afresh at each call, because every successful registration rewrites it.
    const auto devices = [&] {
        QVariant v;
        ostrel::platform::readPlistFile(list, &v);
        return v.toMap().value(QStringLiteral("nwDevices")).toList();
    };
    // Unknown to the settings: added.
    EXPECT_FALSE(analyse({"-r=" + bonjour, "-d=Ostrel ZQ200 series Network"}));
    // Whether the device can push is taken from the model and not assumed, and the saved flag is
    // then compared with it.
    const bool push = m_UIControll.GetValue(kId, 0x1060001) == 5070;
    EXPECT_EQ(env.agentSwitches, std::vector<int>{4080});
    QVariantList saved = devices();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].toMap().value(QStringLiteral("bonjourName")).toString(), bonjour);
    EXPECT_TRUE(saved[0].toMap().value(QStringLiteral("nwPull")).toBool());
    EXPECT_EQ(saved[0].toMap().value(QStringLiteral("nwPush")).toBool(), push);

    // Known: its flags are set and no second entry is made.
    QVariantMap entry = saved[0].toMap();
    // The flags are set to the opposite of what registering should leave, so a run that changes
    // nothing cannot pass.
    entry[QStringLiteral("nwPull")] = false;
    entry[QStringLiteral("nwPush")] = !push;
    entry[QStringLiteral("nwConnect")] = false;
    QVariantMap other = entry;
    other[QStringLiteral("bonjourName")] = QStringLiteral("Ostrel ZQ200 series 000001");
    other[QStringLiteral("nwPull")] = true;
    // The entry with another name comes first, so the right one has to be found by its bonjourName
    // and not by its position.
    ASSERT_TRUE(ostrel::platform::writePlistFile(
        list, QVariantMap{{QStringLiteral("nwAllPush"), true}, {QStringLiteral("nwDevices"), QVariantList{other, entry}}}));
    EXPECT_FALSE(analyse({"-r=" + bonjour, "-d=Ostrel ZQ200 series Network"}));
    saved = devices();
    int matching = 0;
    for (const QVariant& d : saved) {
        const QVariantMap m = d.toMap();
        if (m.value(QStringLiteral("bonjourName")).toString() != bonjour)
            continue;
        ++matching;
        EXPECT_TRUE(m.value(QStringLiteral("nwPull")).toBool());
        EXPECT_EQ(m.value(QStringLiteral("nwPush")).toBool(), push);
    }
    EXPECT_EQ(matching, 1);
    EXPECT_FALSE(value(0x10002));

    // A device without tables registers nothing.
    EXPECT_FALSE(analyse({"-r=Ostrel XY series 1", "-d=Ostrel XY series Network"}));
    // Two successful registrations made two switches, and the refused one added none.
    EXPECT_EQ(env.agentSwitches.size(), 2u);
}
