// Device table queries against small writer-made tables.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <random>

#include "RBNStatus.h"
#include "TableFixture.h"
#include "TestUtil.h"
#include "UC_LLDTorvex.h"

using namespace rbn;
using rbntest::codeOf;
using rbntest::SRow;
using rbntest::TableFixture;
using rbntest::VRow;

namespace {

using Main = std::vector<std::array<int32_t, 3>>;

// The smallest device table the controller accepts: a read base position, the
// categories it always asks (1, 7, 12) and the given main values.
TableFixture deviceTable(const Main& mainValues, int32_t format = 4) {
  TableFixture t;
  // Main values are {category, value, flag}. Category 12 needs its one flagged row, because Update
  // refuses a table without a read base position. Push pages need format 5, so the tests that
  // expect them pass it instead of the default 4.
  t.formatType(format)
      .mainStrings({{{}, 1, "unused", 1}})
      .mainValues(mainValues)
      .v(1, {}, {})
      .v(7, {3}, {})
      .v(12, {2}, {{{1}, 40, 1, 1}});
  return t;
}

bool no() { return false; }
bool yes() { return true; }

class DeviceTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    dev_.Initialize();
  }
  // Writes the table under a new file name and points the shared dev_ at it, but does not load it:
  // the test must call Update afterwards. Since dev_ lives through the whole test, a second use
  // also checks that values from the previous table are replaced.
  void use(const TableFixture& t, int32_t interfaceCode = 4720) {
    const QString path = dir_.path() + QStringLiteral("/DEV%1.TBL").arg(n_++);
    t.write(path);
    dev_.SetTorvexTablePath(path, 1024);
    dev_.SetInterface(interfaceCode);
  }
  QTemporaryDir dir_;
  UC_LLDTorvex dev_;
  int n_ = 0;
};

}  // namespace

TEST_F(DeviceTable, MainRowsGiveTheDeviceProperties) {
  TableFixture t = deviceTable({{91, 3, 0},  // the kind counts without its flag
                                {2, 1, 1}, {2, 2, 1}, {75, 2, 1},
                                {147, 9, 1}, {181, 8000, 1}, {184, 20, 1}, {182, 7000, 0},
                                {251, 1, 1}, {246, 3, 1}, {252, 3, 1},
                                {253, 1, 1}, {253, 5, 1}, {254, 5, 1}});
  t.mainStrings({{{}, 233, "FNC", 1}, {{}, 234, "DEV", 1}, {{}, 240, "CTN4", 1},
                 {{}, 242, "ID7", 1}, {{}, 241, "unused", 1}, {{}, 180, "ignored", 0}});
  use(t);
  dev_.Update();
  EXPECT_EQ(dev_.GetDeviceType(), 4620);
  EXPECT_EQ(dev_.GetScanMethod(), 4632);
  EXPECT_EQ(dev_.GetLLDYear(), 9);
  EXPECT_EQ(dev_.GetMaxPDFWidth(), 8000);
  EXPECT_EQ(dev_.GetMaxPDFLength(), 9600);  // flag 0 does not count
  // No row supplies a minimum width, so 16 is the built-in value, whereas the minimum length of 20
  // comes from row 184.
  EXPECT_EQ(dev_.GetMinPDFWidth(), 16);
  EXPECT_EQ(dev_.GetMinPDFLength(), 20);
  EXPECT_EQ(dev_.GetSOHO(), 5103);
  EXPECT_EQ(dev_.GetJpegXferDeviceCorrect(), 5201);
  // The list of sizes is judged as a whole. One-sided has exactly 1 and 5, which gives 5211;
  // duplex has only 5, which gives 5210. In DerivedCodes, adding 4 to the one-sided pair also
  // leads to 5210.
  EXPECT_EQ(dev_.GetADFDocSizeSupportOneside(), 5211);
  EXPECT_EQ(dev_.GetADFDocSizeSupportDuplex(), 5210);
  EXPECT_EQ(dev_.GetWebManual(), 5050);
  // The producer string 180 has flag 0, so the built-in name is used. TransferAndAutomaticSupport
  // has the same string flagged and gets its text.
  EXPECT_EQ(dev_.GetProducer(), "ZQ Pictavo");
  EXPECT_EQ(dev_.GetWebManual_FNC(), "FNC");
  EXPECT_EQ(dev_.GetWebManual_DEV(), "DEV");
  EXPECT_EQ(dev_.GetWebManual_TYP(), "");
  EXPECT_EQ(dev_.GetWebManual_CTN4(), "CTN4");
  EXPECT_EQ(dev_.GetDeviceID(), "ID7");
  EXPECT_EQ(dev_.GetReadBasePos(), 4890);
  EXPECT_EQ(dev_.GetDeviceAutoSupport14A(), 5171);
  EXPECT_EQ(dev_.GetDuplexADF(), 0);
}

TEST_F(DeviceTable, DerivedCodes) {
  struct Case {
    const char* what;
    Main main;
    int32_t scanMethod, soho, oneSide;
  } cases[] = {
      {"platen and film", {{2, 1, 1}, {2, 3, 1}}, 4633, 5100, 5210},
      {"feeder", {{2, 2, 1}}, 4631, 5100, 5210},
      {"no sources", {}, 4630, 5100, 5210},
      {"office value 1", {{251, 1, 1}, {246, 1, 1}}, 4630, 5102, 5210},
      {"office value 4", {{251, 1, 1}, {246, 4, 1}}, 4630, 5101, 5210},
      {"office switch 0", {{251, 0, 1}, {246, 1, 1}}, 4630, 5100, 5210},
      {"sizes {1}", {{253, 1, 1}}, 4630, 5100, 5212},
      {"sizes {1, 5, 4}", {{253, 1, 1}, {253, 5, 1}, {253, 4, 1}}, 4630, 5100, 5210},
      {"sizes {5}", {{253, 5, 1}}, 4630, 5100, 5210},
  };
  // The cases share one device object, so an office or size code left over from an earlier case
  // would show up as a failure in a later one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Main main = c.main;
    main.push_back({91, 1, 1});  // a table needs at least one main value
    use(deviceTable(main));
    dev_.Update();
    EXPECT_EQ(dev_.GetDeviceType(), 4621);
    EXPECT_EQ(dev_.GetScanMethod(), c.scanMethod);
    EXPECT_EQ(dev_.GetSOHO(), c.soho);
    EXPECT_EQ(dev_.GetADFDocSizeSupportOneside(), c.oneSide);
  }
}

TEST_F(DeviceTable, TransferAndAutomaticSupport) {
  TableFixture t;
  t.formatType(4)
      .mainStrings({{{}, 180, "Producer X", 1}})
      .mainValues({{2, 2, 1}})
      .v(1, {}, {{{}, 248, 1, 1}, {{}, 248, 0, 0}})
      .v(7, {3}, {{{4}, 6, 2, 0}, {{5}, 6, 2, 1}, {{1}, 6, 2, 1}})
      .v(7, {2}, {{{1}, 5, 2, 1}, {{2}, 5, 2, 1}, {{2}, 5, 4, 0}})
      .v(12, {2}, {{{1}, 40, 3, 1}});
  use(t, 4721);  // network: candidates 4 and 5
  dev_.Update();
  // Candidate 4 has flag 0, but candidate 5 has a flagged row with value 2, and one such row is
  // enough for 4850. The row for 1 plays no part over the network.
  EXPECT_EQ(dev_.GetJpegTrans(), 4850);
  EXPECT_EQ(dev_.GetTransSupportBook(), 5130);
  EXPECT_EQ(dev_.GetTransSupportADF(), 5132);
  EXPECT_EQ(dev_.GetTransSupportFAU(), 5131);
  EXPECT_EQ(dev_.GetDeviceAutoSupport14A(), 5170);  // the flag-0 row does not count
  // The code is 4889 plus the position: 1 gives 4890, 3 gives 4892 and 5 gives 4894.
  EXPECT_EQ(dev_.GetReadBasePos(), 4892);
  EXPECT_EQ(dev_.GetProducer(), "Producer X");
}

TEST_F(DeviceTable, JpegTransferNeedsAFlaggedRow) {
  TableFixture t = deviceTable({{91, 1, 1}});
  // Each row misses one condition: 4 is no USB candidate, 1 has flag 0, and 2 is flagged but holds
  // 3 instead of 2. The result is therefore 4851.
  t.v(7, {3}, {{{4}, 6, 2, 1}, {{1}, 6, 2, 0}, {{2}, 6, 3, 1}});
  use(t, 4720);  // USB: candidates 1, 2, 6
  dev_.Update();
  EXPECT_EQ(dev_.GetJpegTrans(), 4851);
}

TEST_F(DeviceTable, ReadBasePositionIsMandatory) {
  struct Case {
    const char* what;
    std::vector<VRow> rows;
    int32_t expect;  // 0: refused
  } cases[] = {
      {"none", {}, 0},
      {"outside 1..5", {{{1}, 40, 6, 1}}, 0},
      {"unflagged first, then valid", {{{1}, 40, 2, 0}, {{1}, 40, 5, 1}}, 4894},
      {"for another source only", {{{2}, 40, 1, 1}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TableFixture t;
    // The table is built by hand because deviceTable always adds a valid base position, which
    // would hide the refusals tested here.
    t.formatType(4).mainStrings({{{}, 1, "x", 1}}).mainValues({{91, 1, 1}}).v(1, {}, {}).v(7, {3}, {}).v(12, {2}, c.rows);
    use(t);
    if (c.expect == 0) {
      EXPECT_EQ(codeOf([&] { dev_.Update(); }), kTableQueryFailed);
    } else {
      dev_.Update();
      EXPECT_EQ(dev_.GetReadBasePos(), c.expect);
    }
  }
}

TEST_F(DeviceTable, MainInformationLimits) {
  std::vector<SRow> strings(70, SRow{{}, 233, "x", 1});
  TableFixture t = deviceTable({{91, 1, 1}});
  t.mainStrings(strings);
  use(t);
  EXPECT_EQ(codeOf([&] { dev_.Update(); }), kTableQueryFailed);  // 70 strings, room for 69

  // The rows are identical, so the limit applies to the number of rows and not to the number of
  // different values.
  Main values(455, {2, 1, 1});
  use(deviceTable(values));
  EXPECT_EQ(codeOf([&] { dev_.Update(); }), kTableQueryFailed);  // 455 values, room for 454

  TableFixture noValues;
  noValues.formatType(4).mainStrings({{{}, 1, "x", 1}}).v(12, {2}, {{{1}, 40, 1, 1}});
  use(noValues);
  EXPECT_EQ(codeOf([&] { dev_.Update(); }), kTableQueryFailed);

  use(deviceTable({{91, 1, 1}}));  // the object is still usable
  dev_.Update();
  EXPECT_EQ(dev_.GetDeviceType(), 4621);
}

namespace {

// A multifunction printer with push modes 1 and 2 over USB.
TableFixture printerTable() {
  // Value 3 in category 91 makes this a printer, and {164, 1} enables push over USB. The keys in
  // the first block below are therefore interface, mode and function.
  TableFixture t = deviceTable({{91, 3, 1}, {154, 1, 1}, {154, 2, 1}, {164, 1, 1}}, 5);
  t.v(25, {164, 154, 166},
      {{{1, 1, 1}, 166, 1, 1},    // mode 1, function 1 -> 3309
       {{1, 1, 3}, 166, 3, 0},    // function 3 not supported -> no 3310
       {{1, 2, 3}, 166, 3, 1}})   // mode 2, function 3 -> 3313
      .v(25, {154, 166, 168},
         {{{1, 1, 2}, 168, 2, 1},   // read set 2: format
          {{1, 1, 3}, 169, 1, 1},   // resolution
          {{2, 3, 1}, 170, 3, 1},   // unsharp mask
          {{2, 3, 1}, 170, 2, 0},   // descreen: flag 0 does not count
          {{2, 3, 4}, 167, 5, 1}})  // skew
      .v(25, {154}, {{{1}, 167, 2, 1}, {{2}, 167, 1, 1}, {{2}, 167, 4, 1}, {{2}, 167, 3, 0}});
  return t;
}

}  // namespace

TEST_F(DeviceTable, PrinterPushRecords) {
  use(printerTable());
  dev_.Update();
  std::vector<int32_t> pages;
  dev_.GetPushPageID(pages);
  EXPECT_EQ(pages, std::vector<int32_t>({3309, 3313}));

  // SetPageID selects the record that the push getters read, so it must come before them; it
  // returns false for a page without a record. The getters answer 4710 for supported and 4711 for
  // not supported.
  EXPECT_TRUE(dev_.SetPageID(3309));
  EXPECT_EQ(dev_.GetPushSupportColor(), 4710);
  EXPECT_EQ(dev_.GetPushSupportFormat(), 4710);
  EXPECT_EQ(dev_.GetPushSupportResolution(), 4710);
  EXPECT_EQ(dev_.GetPushSupportUnsharp(), 4711);
  EXPECT_EQ(dev_.GetPushSupportDuplexScan(), 4710);  // mode 1's feeder record
  EXPECT_EQ(dev_.GetPushSupportDocDirect(), 4711);

  EXPECT_TRUE(dev_.SetPageID(3313));
  EXPECT_EQ(dev_.GetPushSupportFormat(), 4711);
  EXPECT_EQ(dev_.GetPushSupportUnsharp(), 4710);
  EXPECT_EQ(dev_.GetPushSupportDescreen(), 4711);
  EXPECT_EQ(dev_.GetPushSupportAdjustSkew(), 4710);
  // The flagged feeder values of mode 2 are 1 and 4, which support DocDirect and DuplexOutput.
  // Value 2 is absent and value 3 has flag 0, so DuplexScan and DuplexBind below give 4711.
  EXPECT_EQ(dev_.GetPushSupportDocDirect(), 4710);  // mode 2's feeder record
  EXPECT_EQ(dev_.GetPushSupportDuplexOutput(), 4710);
  EXPECT_EQ(dev_.GetPushSupportDuplexScan(), 4711);
  EXPECT_EQ(dev_.GetPushSupportDuplexBind(), 4711);

  // A failed selection also drops the previous one: DuplexOutput was 4710 for page 3313 and must
  // now read 4711 instead of keeping the old answer.
  EXPECT_FALSE(dev_.SetPageID(3300));
  EXPECT_EQ(dev_.GetPushSupportColor(), 4711);
  EXPECT_EQ(dev_.GetPushSupportDuplexOutput(), 4711);
  EXPECT_FALSE(dev_.IsSendDevice());

  // Over the network the printer has no push support.
  use(printerTable(), 4721);
  dev_.Update();
  // The vector still holds the two pages from the first load, so an empty result also shows that
  // the call replaces its contents and does not append.
  dev_.GetPushPageID(pages);
  EXPECT_TRUE(pages.empty());
}

TEST_F(DeviceTable, ScannerPushButtons) {
  struct Case {
    const char* what;
    Main buttons;
    std::vector<int32_t> pages;
    int32_t fourButtonPdf;
    bool send;
  } cases[] = {
      {"13, 11, 9", {{153, 13, 1}, {153, 11, 1}, {153, 9, 1}}, {3316, 3319}, 5180, false},
      {"17 and an unflagged 4", {{153, 17, 1}, {153, 4, 0}}, {3339}, 5181, true},
      {"button whose row is unflagged", {{153, 5, 1}}, {}, 5181, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Main main = c.buttons;
    main.push_back({91, 1, 1});
    TableFixture t = deviceTable(main, 5);
    // A button counts only if its main row and its row here are both flagged. Button 4 fails on
    // the main row, button 5 on this one, and neither yields a page.
    t.v(22, {153}, {{{13}, 0, 13, 1}, {{11}, 0, 11, 1}, {{9}, 0, 9, 1}, {{17}, 0, 17, 1},
                    {{4}, 0, 4, 1}, {{5}, 0, 5, 0}}, 2);
    use(t);
    dev_.Update();
    std::vector<int32_t> pages;
    dev_.GetPushPageID(pages);
    EXPECT_EQ(pages, c.pages);
    // The number counts pages, not buttons: the first case has three flagged buttons but two
    // pages, so it is 2.
    EXPECT_EQ(dev_.GetSFSButtonNum(), static_cast<int32_t>(c.pages.size()));
    EXPECT_EQ(dev_.GetSFS4BTNPDF(), c.fourButtonPdf);
    EXPECT_EQ(dev_.IsSendDevice(), c.send);
  }
}

TEST_F(DeviceTable, ButtonQueryAllowsOneRow) {
  TableFixture t = deviceTable({{91, 1, 1}, {153, 13, 1}}, 5);
  // The other button tables pass a trailing 2. Without it the query returns both rows for button
  // 13, and as one is the most it accepts, Update fails.
  t.v(22, {153}, {{{13}, 0, 13, 1}, {{13}, 0, 4, 1}});  // all matches: two rows
  use(t);
  EXPECT_EQ(codeOf([&] { dev_.Update(); }), kTableQueryFailed);
}

TEST_F(DeviceTable, OlderTableDropsThePreviousDevicesPushRecords) {
  use(printerTable());
  dev_.Update();
  // A page is selected on purpose, so that the later loads have a selection to drop as well as the
  // records.
  ASSERT_TRUE(dev_.SetPageID(3309));

  TableFixture scanner = deviceTable({{91, 1, 1}, {153, 13, 1}}, 5);
  scanner.v(22, {153}, {{{13}, 0, 13, 1}}, 2);
  use(scanner);
  dev_.Update();
  ASSERT_EQ(dev_.GetSFSButtonNum(), 1);

  // The 154 and 164 rows still describe a push printer, but format 4 brings no push records of its
  // own. Both the printer's pages and the scanner's button count of 1 have to be cleared, not
  // merely left unread.
  use(deviceTable({{91, 3, 1}, {154, 1, 1}, {164, 1, 1}}, 4));
  dev_.Update();
  std::vector<int32_t> pages;
  dev_.GetPushPageID(pages);
  EXPECT_TRUE(pages.empty());
  EXPECT_FALSE(dev_.SetPageID(3309));
  EXPECT_EQ(dev_.GetPushSupportColor(), 4711);
  EXPECT_EQ(dev_.GetSFSButtonNum(), 0);
  EXPECT_FALSE(dev_.IsSendDevice());
}

TEST_F(DeviceTable, PreReadPushSupportCodes) {
  struct Case {
    const char* what;
    Main main;
    int32_t interfaceCode;
    bool olderProduct;
    int32_t usb, network;
  } cases[] = {
      {"USB push over USB", {{164, 1, 1}}, 4720, false, 5080, 5071},
      {"no USB push", {{164, 2, 1}}, 4720, false, 5081, 5071},
      {"network push", {{164, 2, 1}}, 4721, false, 5081, 5070},
      {"network push, older product, old table", {{164, 2, 1}, {147, 8, 1}}, 4721, true, 5081, 5071},
      {"network push, older product, newer table", {{164, 2, 1}, {147, 9, 1}}, 4721, true, 5081, 5070},
      {"unflagged network row", {{164, 2, 0}}, 4721, false, 5081, 5071},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UC_LLDEnvironment env;
    // The environment checks are replaced by fixed answers, so the result does not depend on what
    // is installed on the machine running the test.
    env.isWindows = no;
    env.twainExists = yes;
    env.olderProductExists = c.olderProduct ? yes : no;
    UC_LLDTorvex pre(env);
    pre.Initialize();
    const QString path = dir_.path() + QStringLiteral("/PRE%1.TBL").arg(n_++);
    deviceTable(c.main).write(path);
    pre.SetTorvexTablePath(path, 1024);
    pre.SetInterface(c.interfaceCode);
    // The USB list starts with an entry to show that PreReadLLDTorvex appends one code to each
    // list and leaves earlier entries alone.
    std::vector<int32_t> usb = {1}, network;
    pre.PreReadLLDTorvex(usb, network);
    EXPECT_EQ(usb, std::vector<int32_t>({1, c.usb}));
    EXPECT_EQ(network, std::vector<int32_t>({c.network}));
  }
}

TEST(WebManualDevice, NameToParameter) {
  struct Case {
    const char* name;
    // An absent result and an empty string mean different things. In the cases here, a name whose
    // second part is missing after the leading maker word gives nullopt, while one that yields no
    // parameter gives an empty text. The word Mark is skipped, so "M Mark S" becomes "M+S".
    std::optional<QString> expect;
  } cases[] = {
      {"Vexmar M Mark S", QString("M+S")},
      {"Vexmar M T U", QString("M+T")},
      {"Vexmar M", std::nullopt},
      {"Vexmar M Mark", std::nullopt},
      {"M series", QString("")},
      {"Maker M series", QString("M+series")},
      {"Maker A M series", QString("M+series")},
      {"Maker Vexmar M", QString("")},
      {"Other", QString("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetDeviceForWebManual(c.name), c.expect);
  }
}

TEST_F(DeviceTable, RandomDamageNeverCrashes) {
  TableFixture t = printerTable();
  t.v(22, {153}, {{{13}, 0, 13, 1}}, 2);
  const QByteArray good = t.compile();
  const QString path = dir_.path() + "/FUZZ.TBL";
  // The fixed seed makes every run damage the same bytes, so a crash can be reproduced.
  std::mt19937 rng(99);
  dev_.SetInterface(4720);
  auto run = [&](const QByteArray& bytes) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    dev_.SetTorvexTablePath(path, 1024);
    std::vector<int32_t> usb, network, pages;
    const uint32_t a = codeOf([&] { dev_.Update(); });
    const uint32_t b = codeOf([&] { dev_.PreReadLLDTorvex(usb, network); });
    dev_.GetPushPageID(pages);
    for (int32_t page : pages) dev_.SetPageID(page);
    (void)dev_.GetPushSupportColor();
    // The result is 0 only if both loads succeeded. The damaged rounds ignore it, since either
    // outcome is acceptable there as long as the calls return.
    return a | b;
  };
  for (int round = 0; round < 200; ++round) {
    // Each round damages a new copy, so damage does not add up and the size used in the modulo
    // below is always that of the full table.
    QByteArray bytes = good;
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < flips; ++k)
      bytes[static_cast<qsizetype>(rng() % bytes.size())] = static_cast<char>(rng());
    // Every tenth round, starting with round 0, also cuts the file to a length from 0 up to one
    // byte less than full, so an empty file is possible.
    if (round % 10 == 0) bytes.truncate(static_cast<qsizetype>(rng() % bytes.size()));
    run(bytes);
  }
  // After all the damaged loads, the same object must still load the intact table without an error
  // and offer page 3309, so no failure may leave lasting state behind.
  EXPECT_EQ(run(good), 0u);
  EXPECT_TRUE(dev_.SetPageID(3309));
}
