// UI table queries against small writer-made tables.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <random>

#include "RBNStatus.h"
#include "TableFixture.h"
#include "TestUtil.h"
#include "UC_UITorvex.h"

using namespace rbn;
using rbntest::codeOf;
using rbntest::SRow;
using rbntest::TableFixture;
using rbntest::VRow;

namespace {

// Row flags, the last column of a fixture row. Queries that filter by flag accept these two and
// skip others such as 1, while some queries ignore the flag altogether.
constexpr int32_t E = TABLE_ENTRY;
constexpr int32_t D = TABLE_DEFAULT_ENTRY;

// Gives every test its own temporary folder and its own query object, so table files and object
// state do not carry over between tests.
class UITable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ui_.Initialize();
  }
  // Writes the table and points the query object at it.
  void use(const TableFixture& t, const QString& name = "OVUI005.TBL") {
    const QString path = dir_.path() + "/" + name;
    // The file is written before the object is pointed at it. A second use() with the default name
    // overwrites the earlier table in the same folder.
    t.write(path);
    ui_.SetTorvexTablePath(path, 1024);
  }
  QTemporaryDir dir_;
  UC_UITorvex ui_;
};

// The struct's order is page, control, value, slot, so the two arguments land in reverse order. An
// item built here supplies the value that a table keyed by that slot is matched against.
PVUC_SearchItem_struct item(int32_t slot, int32_t value) { return {0, 0, value, slot}; }

// Row i carries the value 100 + i, which lets a test see from a field's value which row filled it.
// Row 5 also gets a recognisable value object, since its object column is read as well. The flag
// is 0 throughout, so a query using these rows must not filter on flags.
std::vector<VRow> propertyRows(int32_t ctrl, int n, int32_t valueObject = 46) {
  std::vector<VRow> rows;
  for (int i = 1; i <= n; ++i) rows.push_back({{ctrl}, i == 5 ? valueObject : i, 100 + i, 0});
  return rows;
}

}  // namespace

// Walks the chain a caller follows: page list, then the table number for a page, then the controls
// in that table. For page 3300 that is table 5300 and controls 3572 and 3573, in table order.
TEST_F(UITable, PageAndControlLists) {
  use(TableFixture()
          .v(3000, {}, {{{}, 0, 3300, E}, {{}, 0, 3330, E}, {{}, 0, 3323, E}})
          .v(3001, {3}, {{{3300}, 0, 5300, E}, {{3330}, 0, 5330, E}}, 2)
          .v(5300, {}, {{{}, 0, 3572, E}, {{}, 0, 3573, E}})
          .v(5330, {}, {})
          .v(3028, {}, {{{}, 0, 3573, E}}));
  std::vector<int32_t> pages;
  ui_.GetInitializeList(pages);
  EXPECT_EQ(pages, std::vector<int32_t>({3300, 3330, 3323}));
  EXPECT_EQ(ui_.GetInitializeTable(3300), 5300);
  std::vector<int32_t> ids;
  ui_.GetControlIDList(ids, 5300);
  EXPECT_EQ(ids, std::vector<int32_t>({3572, 3573}));
  // A table that exists but has no rows is a valid, empty answer, and it clears the ids left in
  // the vector by the previous call.
  ui_.GetControlIDList(ids, 5330);
  EXPECT_TRUE(ids.empty());
  ui_.GetCtrlsSavedEveryDocs(ids);
  EXPECT_EQ(ids, std::vector<int32_t>({3573}));
  // A page the table does not list: no row is a failed query.
  EXPECT_EQ(codeOf([&] { ui_.GetInitializeTable(3301); }), kTableQueryFailed);
}

// A query for one number needs exactly one matching row. Two matches fail just as none does, so
// the first row is not silently taken.
TEST_F(UITable, SingleRowQueriesRefuseMoreRows) {
  use(TableFixture()
          .v(3001, {3}, {{{3300}, 0, 1, E}, {{3300}, 0, 2, E}})  // all matches: two rows
          .v(3023, {5, 3}, {{{3574, 3301}, 0, 6001, E}, {{3574, 3302}, 0, 6002, E}}));
  EXPECT_EQ(codeOf([&] { ui_.GetInitializeTable(3300); }), kTableQueryFailed);
  // Category 3023 is keyed by control and page together; both rows share control 3574, and the
  // page alone decides between 6001 and 6002.
  EXPECT_EQ(ui_.GetTableNoFromOtherList(3574, 3302), 6002);
  EXPECT_EQ(codeOf([&] { ui_.GetTableNoFromOtherList(3574, 3303); }), kTableQueryFailed);
}

// The thirteen rows are read by position, not by an identifier in the row, so a missing or extra
// row would shift or spoil the fields. Twelve and fourteen rows test both sides of the exact
// count.
TEST_F(UITable, ControlPropertyNeedsExactlyThirteenRows) {
  use(TableFixture()
          .v(3022, {5}, propertyRows(3576, 13))
          .v(3022, {5}, propertyRows(3577, 12))
          .v(3022, {5}, propertyRows(3578, 14)));
  PVUC_CtrlProperty_struct p;
  // Filled beforehand to show that reading the property does not touch the list, which
  // DecideValueFromListTable fills.
  p.list = {1, 2};
  ui_.GetControlProperty(p, 3576);
  EXPECT_EQ(p.ctrlID, 3576);
  EXPECT_EQ(p.type, 101);
  EXPECT_EQ(p.stringID, 102);
  EXPECT_EQ(p.visible, 103);
  EXPECT_EQ(p.enable, 104);
  // Row 5 feeds two fields: its value column gives 105 and its object column gives 46.
  EXPECT_EQ(p.value, 105);
  EXPECT_EQ(p.valueObject, 46);
  EXPECT_EQ(p.stateTableCategory, 106);  // row 6
  EXPECT_EQ(p.listTableCategory, 107);   // row 7
  EXPECT_EQ(p.stringTableCategory, 108);
  EXPECT_EQ(p.uiidDefStart, 109);
  EXPECT_EQ(p.uiidDefEnd, 110);
  EXPECT_EQ(p.specialRun, 111);
  EXPECT_EQ(p.save, 112);
  EXPECT_EQ(p.async, 113);
  EXPECT_EQ(p.list, std::vector<int32_t>({1, 2}));  // left as it was

  EXPECT_EQ(codeOf([&] { ui_.GetControlProperty(p, 3577); }), kTableQueryFailed);
  EXPECT_EQ(codeOf([&] { ui_.GetControlProperty(p, 3578); }), kTableQueryFailed);
}

// Rows are joined in pairs, object 3 marking a page and object 5 a control. The last argument
// picks the category and the order in a pair: 1 reads 3024 as page then control, 0 reads 3025 as
// control then page.
TEST_F(UITable, SearchItems) {
  use(TableFixture()
          .v(3024, {5},
             {{{3594}, 3, 3300, E}, {{3594}, 5, 3576, E}, {{3594}, 3, 3330, E},
              {{3594}, 5, 3612, E}, {{3594}, 5, 3691, E}, {{3594}, 3, 9999, E}})
          .v(3025, {5}, {{{3594}, 5, 3572, E}, {{3594}, 3, 3328, E}, {{3594}, 3, 3335, E},
                         {{3594}, 7, 1, E}})
          .v(3024, {5}, {{{3600}, 3, 3300, E}, {{3600}, 7, 3576, E}})
          .v(3024, {5}, std::vector<VRow>(21, VRow{{3601}, 3, 3300, E})));
  std::vector<PVUC_SearchItem_struct> items;
  // 3300 pairs with 3576 and 3330 with 3612. The row with 3691 then ends the list, so 9999 after
  // it is not left as a page without a control.
  ui_.GetSearchItemList(items, 3594, 1);
  EXPECT_EQ(items, (std::vector<PVUC_SearchItem_struct>{{3300, 3576, 0, 0}, {3330, 3612, 0, 0}}));
  items.clear();
  ui_.GetSearchItemList(items, 3594, 0);  // control first, then page; 3335 ends
  EXPECT_EQ(items, (std::vector<PVUC_SearchItem_struct>{{3328, 3572, 0, 0}}));
  // Object 7 where a control should follow the page is an error. The same object in control 3594's
  // rows of 3025 does no harm, because it comes after the end marker 3335.
  EXPECT_EQ(codeOf([&] { ui_.GetSearchItemList(items, 3600, 1); }), kTableQueryFailed);
  EXPECT_EQ(codeOf([&] { ui_.GetSearchItemList(items, 3601, 1); }), kTableQueryFailed);  // 21 rows
}

// The result list doubles as the work queue: the dependents of each entry are looked up in turn,
// and those not yet listed are appended. That check is what ends the loop between 1, 11 and 13.
TEST_F(UITable, DependentsAreClosedTransitively) {
  use(TableFixture()
          .v(3026, {5},
             {{{1}, 5, 11, E}, {{1}, 5, 12, E}, {{1}, 5, 3691, E}, {{1}, 5, 99, E},
              {{11}, 5, 12, E}, {{11}, 5, 13, E},
              {{13}, 5, 1, E}, {{13}, 5, 14, E},  // a loop back to 1
              {{14}, 5, 11, E}})
          .v(3027, {3}, {{{3301}, 5, 13, E}, {{3301}, 5, 13, E}}));
  std::vector<int32_t> list;
  // Control 1 gives 11 and 12, and 3691 stops the reading before 99. Then 11 adds 13, 12 has no
  // rows, 13 adds 1 and 14, and 14 adds nothing. The starting control appears because it was not
  // in the list at the outset.
  ui_.GetListDependOnSearchID(list, 5, 1);
  EXPECT_EQ(list, std::vector<int32_t>({11, 12, 13, 1, 14}));
  list.clear();
  // Kind 3 takes the first pass from the page table 3027; the later passes use the control table
  // 3026. The repeated 13 stays, but its second lookup adds nothing new.
  ui_.GetListDependOnSearchID(list, 3, 3301);  // the first pass keeps the table's repeats
  EXPECT_EQ(list, std::vector<int32_t>({13, 13, 1, 14, 11, 12}));
  list = {7};
  ui_.GetListDependOnSearchID(list, 5, 500);  // no rows: unchanged
  EXPECT_EQ(list, std::vector<int32_t>({7}));
  // The kind must be 3 for a page or 5 for a control; another kind is refused as a bad argument,
  // not reported as a failed query.
  EXPECT_EQ(codeOf([&] { ui_.GetListDependOnSearchID(list, 4, 1); }), kInvalidArgument);
}

TEST_F(UITable, ApplicationStrings) {
  use(TableFixture()
          .s(3145, {5}, {{{3619}, 0, "@Skip", 1}, {{3619}, 0, "@Viewer", D}, {{3619}, 0, "@Mailer", E}})
          .s(3146, {}, {})
          .s(3147, {}, {{{}, 0, "@None", 1}})
          .s(3148, {}, {{{}, 0, "@Printer", 5}, {{}, 0, "@Other", E}}));
  QString text = "kept";
  // The row flagged 1 is passed over, and the default row answers ahead of the ordinary row behind
  // it.
  ui_.GetInsuranceApplication(3619, text);
  EXPECT_EQ(text, "@Viewer");
  text = "kept";
  // With no row for the control the caller's text is kept, unlike GetAppFhw below, which clears it
  // when its category is empty.
  ui_.GetInsuranceApplication(3620, text);
  EXPECT_EQ(text, "kept");
  ui_.GetAppFhw(text);
  EXPECT_EQ(text, "");
  ui_.GetAppNone(text);
  EXPECT_EQ(text, "@None");  // the first row whatever its flag
  ui_.GetAppPrinter(text);
  EXPECT_EQ(text, "@Printer");
}

TEST_F(UITable, TransferTypesFromTheListTable) {
  // Rows keyed by the document type (slot 46) and the interface (slot 75).
  use(TableFixture().v(3169, {46, 75},
                       {{{4162, 4720}, 0, 5140, E},
                        {{4162, 4720}, 0, 5142, 0},
                        {{4160, -32768}, 0, 5141, D}}));
  // Distinct start values show which outputs a call writes. Row 5140 drives the first output, 5141
  // the second and 5142 the third; flags E and D give 5151, flag 0 gives 5150. An output without a
  // matching row keeps its value, here 2 and 4.
  int32_t o[4] = {1, 2, 3, 4};
  ui_.GetXferTypeFromListTable(4162, 5170, 5130, 5131, 5131, 4720, 4320, 4081, 4081, 5200, 4081,
                               4081, o[0], o[1], o[2], o[3]);
  EXPECT_EQ(o[0], 5151);
  EXPECT_EQ(o[1], 2);
  EXPECT_EQ(o[2], 5150);
  EXPECT_EQ(o[3], 4);
  // Interface 4721 has no row of its own; the row keyed -32768 matches it, so that key stands for
  // any interface.
  ui_.GetXferTypeFromListTable(4160, 0, 0, 0, 0, 4721, 0, 0, 0, 0, 0, 0, o[0], o[1], o[2], o[3]);
  EXPECT_EQ(o[1], 5151);
}

// The value is decided from the rows that match the document type and carry flag E or D. For 4162
// that is 4260 and 4261 without a default, as 4999 has flag 1; for 4160 it is 4258, 4259 and 4264,
// where the later of the two default rows counts.
TEST_F(UITable, ListDecision) {
  // Category 6000 lists paper sizes keyed by the document type's slot 46.
  use(TableFixture()
          .v(6000, {46}, {{{4162}, 48, 4260, E}, {{4162}, 48, 4261, E}, {{4162}, 0, 4999, 1}})
          .v(6000, {46}, {{{4160}, 48, 4258, E}, {{4160}, 0, 4259, D}, {{4160}, 0, 4264, D}})
          .v(6001, {46}, {}));
  // Mode 0 builds the control and prefers the default, mode 1 applies the given value, and mode 2
  // keeps the current value if the list still has it. Some types and controls differ: type 3432
  // takes a value off the list, type 3417 holds on to 4056, and control 3708 falls back to the
  // default instead of the first entry.
  struct Case {
    const char* what;
    int32_t docType, type, ctrlID, value, mode, given, expect;
  } cases[] = {
      {"given value off the list -> first entry", 4162, 3424, 3574, 1, 1, 4262, 4260},
      {"slider keeps the given value", 4162, 3432, 3574, 1, 1, 4262, 4262},
      {"given value on the list", 4162, 3424, 3574, 1, 1, 4261, 4261},
      {"given 0 -> default (none: 0)", 4162, 3424, 3574, 1, 1, 0, 0},
      {"given 0 -> last default row", 4160, 3424, 3574, 1, 1, 0, 4264},
      {"keep a valid value", 4160, 3424, 3574, 4259, 2, 0, 4259},
      {"keep an invalid value -> first", 4160, 3424, 3574, 4260, 2, 0, 4258},
      {"3708 falls back to the default", 4160, 3424, 3708, 4260, 2, 0, 4264},
      {"build: default replaces", 4160, 3424, 3574, 4258, 0, 0, 4264},
      {"build without default keeps", 4162, 3424, 3574, 4261, 0, 0, 4261},
      {"4056 stays in every mode", 4162, 3417, 3574, 4056, 1, 4262, 4056},
      {"4056 stays when building", 4160, 3417, 3574, 4056, 0, 0, 4056},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PVUC_CtrlProperty_struct p;
    p.ctrlID = c.ctrlID;
    p.type = c.type;
    p.value = c.value;
    // Stale object and list contents, so the checks below fail if the call does not overwrite
    // them. The 48 must also survive the later rows for 4160, whose object is 0.
    p.valueObject = 7;
    p.list = {1};
    p.listTableCategory = 6000;
    ui_.DecideValueFromListTable(p, {item(46, c.docType)}, c.mode, c.given);
    EXPECT_EQ(p.value, c.expect);
    EXPECT_EQ(p.valueObject, 48);  // refreshed also for 4056
    EXPECT_EQ(p.list, c.docType == 4162 ? std::vector<int32_t>({4260, 4261})
                                        : std::vector<int32_t>({4258, 4259, 4264}));
  }
  PVUC_CtrlProperty_struct p;
  p.listTableCategory = 6001;
  p.valueObject = 5;
  p.list = {1};
  p.value = 3;
  // An empty category clears the list and the value object but leaves the value alone, as there is
  // nothing to choose from.
  ui_.DecideValueFromListTable(p, {}, 0, 0);
  EXPECT_EQ(p.valueObject, 0);
  EXPECT_TRUE(p.list.empty());
  EXPECT_EQ(p.value, 3);
}

// The matching rows are read by position as visible, enable and value. Visible 4000 with enable
// 4020 makes a control usable; 4001 and 4021 make it hidden and disabled.
TEST_F(UITable, StateDecision) {
  use(TableFixture()
          .v(6100, {46}, {{{4162}, 0, 4000, E}, {{4162}, 0, 4020, E}, {{4162}, 0, 4080, E},
                          {{4160}, 0, 4001, E}, {{4160}, 0, 4021, E}, {{4160}, 0, 4081, E},
                          {{4161}, 0, 4000, E}})
          .v(6101, {}, std::vector<VRow>(4, VRow{{}, 0, 4000, E})));
  // Modes are as in the list decision, but here usability decides. A usable control takes the
  // given value in mode 1 and keeps its own in mode 2, while an unusable one drops to the table's
  // value, except for kind 3421 and control 3610. A list category of 3150 lets this table set the
  // value; 6000 leaves that to the list decision.
  struct Case {
    const char* what;
    int32_t docType, listCat, ctrlID, value, mode, given, kind;
    int32_t visible, enable, expect;
  } cases[] = {
      {"build takes the table value", 4162, 3150, 3602, 4081, 0, 0, -1, 4000, 4020, 4080},
      {"given value on a usable control", 4162, 3150, 3602, 4081, 1, 4081, -1, 4000, 4020, 4081},
      {"given value on a hidden control -> table", 4160, 3150, 3602, 4080, 1, 4080, -1, 4001, 4021, 4081},
      {"disclosure keeps its value", 4160, 3150, 3602, 4080, 1, 4080, 3421, 4001, 4021, 4080},
      {"keep while usable", 4162, 3150, 3602, 4081, 2, 0, -1, 4000, 4020, 4081},
      {"keep: hidden -> table", 4160, 3150, 3602, 4080, 2, 0, -1, 4001, 4021, 4081},
      {"keep: 3610 is never reset", 4160, 3150, 3610, 4080, 2, 0, -1, 4001, 4021, 4080},
      {"a list control's value is not decided here", 4162, 6000, 3602, 4081, 0, 0, -1, 4000, 4020, 4081},
      {"missing rows read as zero", 4161, 3150, 3602, 4081, 0, 0, -1, 4000, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PVUC_CtrlProperty_struct p;
    p.ctrlID = c.ctrlID;
    p.type = 3419;
    p.value = c.value;
    p.stateTableCategory = 6100;
    p.listTableCategory = c.listCat;
    p.stringTableCategory = 3150;
    // Type 4161 has one row, so visible is 4000 while enable and value become 0, the value even
    // overwriting 4081. Too few rows are accepted; more than three are an error.
    ui_.DecideValueFromStateTable(p, {item(46, c.docType)}, c.mode, c.given, c.kind);
    EXPECT_EQ(p.visible, c.visible);
    EXPECT_EQ(p.enable, c.enable);
    EXPECT_EQ(p.value, c.expect);
  }
  PVUC_CtrlProperty_struct p;
  p.stateTableCategory = 6101;  // four rows do not fit the three-row buffer
  EXPECT_EQ(codeOf([&] { ui_.DecideValueFromStateTable(p, {}, 0, 0, -1); }), kTableQueryFailed);
}

// The flag-1 row is dropped in both modes. Mode 0 moves the default to the front and keeps the
// rest in table order; mode 2 leaves the table order as it is, which here puts the default last.
TEST_F(UITable, StringDecision) {
  use(TableFixture()
          .s(6200, {93}, {{{4921}, 0, "~/Pictures", E}, {{4921}, 0, "skip", 1},
                          {{4921}, 0, "~/Documents", E}, {{4921}, 0, "~/Desktop", D}})
          .s(6201, {}, std::vector<SRow>(33, SRow{{}, 0, "x", E}))
          .s(3143, {93}, {{{4921}, 0, "a", E}, {{4921}, 0, "b", D}}));
  auto texts = [](const std::vector<CWSTR_ALLOC>& v) {
    std::vector<QString> out;
    for (const auto& s : v) {
      // The buffer size is fixed at 256 and does not depend on the length of the text.
      EXPECT_EQ(s.GetMaxLength(), 256u);
      out.push_back(*s.get());
    }
    return out;
  };
  PVUC_CtrlProperty_struct p;
  p.stringTableCategory = 6200;
  std::vector<CWSTR_ALLOC> out;
  ui_.DecideValueFromStringTable(p, out, {item(93, 4921)}, 0);
  EXPECT_EQ(texts(out), std::vector<QString>({"~/Desktop", "~/Pictures", "~/Documents"}));
  ui_.DecideValueFromStringTable(p, out, {item(93, 4921)}, 2);
  EXPECT_EQ(texts(out), std::vector<QString>({"~/Pictures", "~/Documents", "~/Desktop"}));
  // Key 1 matches no row, which is not an error: the three strings from the call before must be
  // gone from the output.
  ui_.DecideValueFromStringTable(p, out, {item(93, 1)}, 0);
  EXPECT_TRUE(out.empty());
  // Looks up category 3143 directly by its slot 93 value, without a control property, and uses the
  // same default-first order: b before a.
  ui_.GetSavePathString(4921, out, 0);
  EXPECT_EQ(texts(out), std::vector<QString>({"b", "a"}));
  p.stringTableCategory = 6201;  // 33 rows do not fit the 32-row buffer
  EXPECT_EQ(codeOf([&] { ui_.DecideValueFromStringTable(p, out, {}, 0); }), kTableQueryFailed);
}

// Rows from several tables of one category are gathered into a single buffer, so the limit applies
// to their sum and not to one table. Category 3000 gets five tables of 200 rows, 1000 in all,
// which fits; 3028 goes over.
TEST_F(UITable, ListBufferHolds1024Rows) {
  TableFixture t;
  for (int table = 0; table < 6; ++table) {
    std::vector<VRow> rows;
    for (int i = 0; i < 200; ++i) rows.push_back({{}, 0, table * 200 + i, E});
    t.v(table < 5 ? 3000 : 3028, {}, rows);
  }
  // 3028 gets a sixth table too: 1200 rows in all.
  std::vector<VRow> more;
  for (int i = 0; i < 200; ++i) more.push_back({{}, 0, i, E});
  for (int k = 0; k < 5; ++k) t.v(3028, {}, more);
  use(t);
  std::vector<int32_t> pages;
  ui_.GetInitializeList(pages);
  EXPECT_EQ(pages.size(), 1000u);
  EXPECT_EQ(codeOf([&] { ui_.GetCtrlsSavedEveryDocs(pages); }), kTableQueryFailed);
}

// The same query object goes through every damaged file in turn and must answer correctly at the
// end, so a failed query may not leave it stuck in an error state.
TEST_F(UITable, DamagedTablesFailAndLeaveTheObjectUsable) {
  const TableFixture good = TableFixture().v(3000, {}, {{{}, 0, 3330, E}});
  const QByteArray bytes = good.compile();
  std::vector<int32_t> pages;

  struct Case {
    const char* what;
    QByteArray file;
  } cases[] = {
      {"empty file", QByteArray()},
      {"truncated", bytes.left(bytes.size() / 2)},
      {"header only", bytes.left(112)},
      {"random bytes", QByteArray(300, '\x5a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFile f(dir_.path() + "/BAD.TBL");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.file);
    // Closing flushes the buffered bytes to disk; without it the query could read a shorter file
    // than the case intends.
    f.close();
    ui_.SetTorvexTablePath(f.fileName(), 1024);
    EXPECT_EQ(codeOf([&] { ui_.GetInitializeList(pages); }), kTableQueryFailed);
  }
  // Setting the path of a file that does not exist succeeds; the error appears when the first
  // query needs the table.
  ui_.SetTorvexTablePath(dir_.path() + "/MISSING.TBL", 1024);
  EXPECT_EQ(codeOf([&] { ui_.GetInitializeList(pages); }), kTableQueryFailed);
  // Built from a copy of the good table with just the consistency value changed, so that value
  // alone must cause the failure.
  use(TableFixture(good).consistency(1), "INCONS.TBL");
  EXPECT_EQ(codeOf([&] { ui_.GetInitializeList(pages); }), kTableQueryFailed);
  // A category that the index does not list is a failed query, not an empty answer.
  use(good);
  EXPECT_EQ(codeOf([&] { ui_.GetCtrlsSavedEveryDocs(pages); }), kTableQueryFailed);
  ui_.GetInitializeList(pages);
  EXPECT_EQ(pages, std::vector<int32_t>({3330}));
}

// These folders need not exist, because setting a path just splits it. A path without a file name,
// whether it ends in a slash or is empty, is refused.
TEST(UITorvexPath, SplitsNameAndFolder) {
  UC_UITorvex ui;
  ui.Initialize();
  ui.SetTorvexTablePath("/a/b/OVUI004.TBL", 1024);
  EXPECT_STREQ(ui.fileName(), "OVUI004.TBL");
  EXPECT_EQ(ui.folder(), "/a/b");
  EXPECT_NE(codeOf([&] { ui.SetTorvexTablePath("/a/b/", 1024); }), 0u);
  EXPECT_NE(codeOf([&] { ui.SetTorvexTablePath("", 1024); }), 0u);
  // A name longer than the buffer is cut, never overrun.
  ui.SetTorvexTablePath("/a/" + QString(2000, 'n'), 1024);
  // The 2000-character name keeps 1023 characters, leaving the last of the 1024 places for the
  // terminating zero that strlen relies on.
  EXPECT_EQ(strlen(ui.fileName()), 1023u);
}

// Feeds the queries tables with a few bytes overwritten. The fixture holds rows for each query in
// runAll, including a dependency loop between 3572 and 3576, so damage can reach many reading
// paths.
TEST_F(UITable, RandomDamageNeverCrashes) {
  const QByteArray good =
      TableFixture()
          .v(3000, {}, {{{}, 0, 3300, E}, {{}, 0, 3330, E}})
          .v(3001, {3}, {{{3300}, 0, 5300, E}}, 2)
          .v(3022, {5}, propertyRows(3576, 13))
          .v(3024, {5}, {{{3576}, 3, 3300, E}, {{3576}, 5, 3572, E}})
          .v(3026, {5}, {{{3572}, 5, 3576, E}, {{3576}, 5, 3572, E}})
          .v(6000, {46}, {{{4162}, 48, 4260, E}, {{4162}, 48, 4261, D}})
          .v(6100, {}, {{{}, 0, 4000, E}, {{}, 0, 4020, E}})
          .s(6200, {}, {{{}, 0, "~/Pictures", D}})
          .s(3146, {}, {{{}, 0, "@NewApp", E}})
          .compile();
  const QString path = dir_.path() + "/FUZZ.TBL";
  // The fixed seed repeats the same damage on every run, so a failing round can be reproduced.
  std::mt19937 rng(77);
  // Runs one query after another and counts those that report a status code. The locals are new on
  // each run, so results from one damaged table do not feed the next.
  auto runAll = [&] {
    std::vector<int32_t> list;
    PVUC_CtrlProperty_struct p;
    std::vector<PVUC_SearchItem_struct> items;
    std::vector<CWSTR_ALLOC> strings;
    QString text;
    int failures = 0;
    failures += codeOf([&] { ui_.GetInitializeList(list); }) != 0;
    failures += codeOf([&] { ui_.GetInitializeTable(3300); }) != 0;
    failures += codeOf([&] { ui_.GetControlProperty(p, 3576); }) != 0;
    failures += codeOf([&] { ui_.GetSearchItemList(items, 3576, 1); }) != 0;
    failures += codeOf([&] { ui_.GetListDependOnSearchID(list, 5, 3572); }) != 0;
    // Set after GetControlProperty, which on success fills these fields from the property rows
    // with 107, 106 and 108. Set earlier, they would be overwritten and the decisions would ask
    // for categories the table lacks.
    p.listTableCategory = 6000;
    p.stateTableCategory = 6100;
    p.stringTableCategory = 6200;
    failures += codeOf([&] { ui_.DecideValueFromListTable(p, {item(46, 4162)}, 0, 0); }) != 0;
    failures += codeOf([&] { ui_.DecideValueFromStateTable(p, {}, 0, 0, -1); }) != 0;
    failures += codeOf([&] { ui_.DecideValueFromStringTable(p, strings, {}, 0); }) != 0;
    failures += codeOf([&] { ui_.GetAppFhw(text); }) != 0;
    return failures;
  };
  for (int round = 0; round < 200; ++round) {
    // Each round starts from the intact bytes, so damage does not pile up over the 200 rounds.
    QByteArray bytes = good;
    // One to six positions are hit; a position may come up twice, or receive the value it already
    // had.
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < flips; ++k)
      bytes[static_cast<qsizetype>(rng() % bytes.size())] = static_cast<char>(rng());
    // Every tenth round also cuts the file. The new length is below the full size and may be 0,
    // which leaves an empty file.
    if (round % 10 == 0) bytes.truncate(static_cast<qsizetype>(rng() % bytes.size()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ui_.SetTorvexTablePath(path, 1024);
    // The count is ignored because a changed byte may or may not matter to a given query, so no
    // fixed number can be expected.
    runAll();  // every failure is a status code
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(good);
  f.close();
  // With the intact table back in place every query must succeed. This shows that the fixture
  // itself is valid and that the object still works after 200 damaged files.
  EXPECT_EQ(runAll(), 0);
}
