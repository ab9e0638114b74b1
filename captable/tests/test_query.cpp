// The reader's queries over table files made with the table writer.
#include <Olvex/Olvex.h>

#include "ostrel/tables/tablewriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// One file that most cases read: categories 10 to 60, each showing one behaviour.
const char* kMain = R"({
  "consistency": 0, "formatType": 5,
  "mainStrings": {"rows": [{"id": 180, "text": "Producer", "flag": 1}, {"id": 242, "text": "DEV1", "flag": 1}]},
  "mainValues": [[2, 2, 1], [91, 3, 1], [147, -5, 1]],
  "categories": [
    {"category": 10, "kind": "V", "tables": [5001, 5002]},
    {"category": 20, "kind": "V", "tables": [6000]},
    {"category": 30, "kind": "V", "tables": [5100]},
    {"category": 40, "kind": "V", "tables": [5200]},
    {"category": 41, "kind": "V", "tables": [5201]},
    {"category": 42, "kind": "V", "tables": [5202]},
    {"category": 43, "kind": "V", "tables": [5203]},
    {"category": 50, "kind": "S", "tables": [5300]},
    {"category": 51, "kind": "S", "tables": [5301]},
    {"category": 52, "kind": "S", "tables": [5302]},
    {"category": 60, "kind": "V", "tables": [5400]},
    {"category": 70, "kind": "V", "tables": [5500]},
    {"category": 71, "kind": "V", "tables": [5501]}
  ],
  "tables": [
    {"id": 5001, "keySlots": [1], "rows": [
      {"keys": [10], "values": [1, 2, 3]}, {"keys": [11], "values": [90, 90, 90]}, {"keys": [10], "values": [4, 5, 6]}]},
    {"id": 5002, "keySlots": [1], "rows": [
      {"keys": [10], "values": [7, 8, 9]}, {"keys": ["*"], "values": [10, 11, 12]}, {"keys": [10], "values": [13, 14, 15]}]},
    {"id": 6000, "mode": 0, "keySlots": [3], "rows": [
      {"keys": [1], "values": [5010]}, {"keys": [1], "values": [5011]}, {"keys": [2], "values": [5011]}]},
    {"id": 5010, "rows": [{"values": [100, 0, 0]}]},
    {"id": 5011, "rows": [{"values": [200, 0, 0]}]},
    {"id": 5100, "keySlots": [1, 7], "rows": [
      {"keys": [30, -1], "values": [1, 0, 0]}, {"keys": [30, 5], "values": [2, 0, 0]},
      {"keys": ["*", "*"], "values": [3, 0, 0]}]},
    {"id": 5200, "valueType": 1, "rows": [{"values": [255, 1, 128]}, {"values": [127, 0, 254]}]},
    {"id": 5201, "valueType": 2, "rows": [{"values": [65535, 32767, 32768]}]},
    {"id": 5202, "mode": 2, "rows": [{"values": [1, 1, 1]}, {"values": [2, 2, 2]}]},
    {"id": 5203, "valueType": 4, "valueCount": 6, "rows": [{"values": [1, 2, 3, 4, 5, 6]}]},
    {"id": 5300, "valueType": 256, "rows": [{"text": "Alpha"}, {"text": "Beta"}]},
    {"id": 5302, "valueType": 256, "valueCount": 2, "rows": [{"texts": ["One", "Two"]}, {"texts": ["Three", "Four"]}]},
    {"id": 5301, "valueType": 264, "rows": [{"id": 7, "text": "Gamma", "flag": 9002}]},
    {"id": 5400, "keySlots": [299], "rows": [{"keys": [5], "values": [299, 0, 0]}]},
    {"id": 5500, "mode": 1, "rows": [{"values": [1, 2, 3]}, {"values": [4, 5, 6]}]},
    {"id": 5501, "status": 3, "rows": [{"values": [1, 2, 3]}]}
  ]
})";

// Files that differ from a plain one in a single point. Damaged files need "allowDamage".
const std::map<std::string, std::string> kFiles = {
    {"main", kMain},
    {"inconsistent", R"({"consistency": 1, "formatType": 6, "categories": [{"category": 1, "tables": [5001]}],
       "tables": [{"id": 5001, "rows": [{"values": [1, 2, 3]}]}]})"},
    {"negativeformat", R"({"formatType": -1, "categories": [{"category": 1, "tables": [5001]}],
       "tables": [{"id": 5001, "rows": [{"values": [1, 2, 3]}]}]})"},
    {"shortformat", R"({"tables": [{"id": 1000, "valueCount": 1, "rows": [{"values": [0]}]}]})"},
    {"bigformat", R"({"formatType": 40000, "categories": [{"category": 1, "tables": [5001]}],
       "tables": [{"id": 5001, "rows": [{"values": [1, 2, 3]}]}]})"},
    {"formatstatus", R"({
       "categories": [{"category": 1, "tables": [5001]}, {"category": 2, "kind": "S", "tables": [5002]}],
       "mainStrings": {"rows": [{"id": 1, "text": "x", "flag": 1}]}, "mainValues": [[1, 1, 1]],
       "tables": [{"id": 1000, "status": 1, "valueCount": 2, "rows": [{"values": [0, 4]}]},
                  {"id": 5001, "rows": [{"values": [1, 2, 3]}]}, {"id": 5002, "valueType": 264, "rows": [{"id": 1, "text": "x", "flag": 1}]}]})"},
    {"noformat", R"({"allowDamage": true, "damage": {"omitTables": [1000]},
       "categories": [{"category": 1, "tables": [5001]}], "tables": [{"id": 5001, "rows": [{"values": [1, 2, 3]}]}]})"},
    {"emptyvalues", R"({"mainStrings": {"rows": [{"id": 180, "text": "P", "flag": 1}]}, "mainValues": []})"},
    {"nostrings", R"({"mainValues": [[1, 2, 3]]})"},
    {"strings256", R"({"mainStrings": {"valueType": 256, "rows": [{"text": "Plain"}]}, "mainValues": [[4, 5, 6]]})"},
    {"indexstatus", R"({"categories": [{"category": 1, "tables": [5001]}],
       "tables": [{"id": 5001, "rows": [{"values": [1, 2, 3]}]},
                  {"id": 1003, "status": 2, "valueCount": 1, "keySlots": [1], "rows": [{"keys": [1], "values": [5001]}]}]})"},
    {"damaged", R"({"allowDamage": true,
       "categories": [
         {"category": 1, "tables": [5001]}, {"category": 2, "tables": [6100]}, {"category": 3, "tables": [5003]},
         {"category": 4, "tables": [5004]}, {"category": 5, "tables": [5005]}, {"category": 6, "kind": "S", "tables": [5006]},
         {"category": 7, "kind": "S", "tables": [5007]}, {"category": 8, "tables": [5008]}, {"category": 9, "tables": [5009]},
         {"category": 10, "tables": [5010]}, {"category": 11, "tables": [5011, 5300]}, {"category": 12, "tables": [5012]},
         {"category": 13, "tables": [5013]},
         {"category": 14, "tables": [5300]}, {"category": 15, "kind": "S", "tables": [5011]}],
       "tables": [
         {"id": 5001, "rows": [{"values": [1, 2, 3]}], "damage": {"bodyBytes": 6}},
         {"id": 6100, "mode": 0, "rows": [{"values": [6101]}]},
         {"id": 6101, "mode": 0, "rows": [{"values": [6100]}]},
         {"id": 5003, "rows": [{"values": [1, 2, 3]}], "damage": {"rowCount": 1000}},
         {"id": 5004, "keySlots": [2], "rows": [{"keys": [-1], "values": [1, 2, 3]}], "damage": {"keySlots": [300]}},
         {"id": 5005, "mode": 1, "rows": [{"values": [1, 2, 3]}], "damage": {"dataSize": 100000}},
         {"id": 5006, "valueType": 256, "rows": [{"text": "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"}]},
         {"id": 5007, "valueType": 264, "rows": [{"id": 3, "flag": 9000, "text": "YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY"}]},
         {"id": 5008, "valueType": 7, "rows": [{"values": []}]},
         {"id": 5009, "keySlots": [1], "rows": [{"keys": [9], "values": [5, 5, 5]}], "damage": {"mode": 0}},
         {"id": 5010, "rows": [{"values": [1, 2, 3]}], "damage": {"keyCount": 17}},
         {"id": 5011, "rows": [{"values": [1, 2, 3]}]},
         {"id": 5300, "valueType": 264, "rows": [{"id": 1, "text": "s", "flag": 1}]},
         {"id": 5012, "rows": [{"values": [1, 2, 3]}], "damage": {"valueCount": -3}},
         {"id": 5013, "rows": [{"values": [1, 2, 3]}], "damage": {"status": 0, "bodyBytes": 40}}
       ]})"},
};

// Builds a file with one table whose row i holds the values i, 0, 0. With 200 rows a query returns
// 200 results, and with 201 it gives TX_ERR_VALUE_TABLE, so the two files stand on either side of
// the limit.
std::string manyRows(int rows) {
    std::string s = R"({"allowDamage": true, "categories": [{"category": 1, "tables": [5001]}], "tables": [{"id": 5001, "rows": [)";
    // The comma goes before every row but the first. Wrapping it in std::string is needed because
    // two string literals can't be joined with +.
    for (int i = 0; i < rows; ++i) s += std::string(i ? "," : "") + R"({"values": [)" + std::to_string(i) + ",0,0]}";
    return s + "]}]}";
}

// 200 rows of twelve 8-bit values: 2400 bytes, 800 triples from one table.
std::string narrowRows() {
    // The 200 rows are at the row limit, yet each gives 12 / 3 = 4 triples and the query must
    // return 800. The limit therefore counts matched rows and not results.
    std::string s = R"({"categories": [{"category": 1, "tables": [5001]}], "tables": [{"id": 5001, "valueType": 1, "valueCount": 12, "rows": [)";
    for (int i = 0; i < 200; ++i) s += std::string(i ? "," : "") + R"({"values": [1,2,3,4,5,6,7,8,9,10,11,12]})";
    return s + "]}]}";
}

// Builds one category that lists the given number of tables, each with a single row. 39 tables
// give 39 results, while 40 are refused with TX_ERR_INDEX_READ.
std::string manyTables(int tables) {
    std::string list, defs;
    // One loop fills the id list and the definitions, so both name the same tables. For i = 2 it
    // adds 5003 to the list and a table 5003 whose row is 2, 0, 0.
    for (int i = 0; i < tables; ++i) {
        list += std::string(i ? "," : "") + std::to_string(5001 + i);
        defs += std::string(i ? "," : "") + R"({"id": )" + std::to_string(5001 + i) + R"(, "rows": [{"values": [)" +
                std::to_string(i) + ",0,0]}]}";
    }
    return R"({"allowDamage": true, "categories": [{"category": 1, "tables": [)" + list + R"(]}], "tables": [)" + defs + "]}";
}

// Compiles the table files once into a shared temporary folder, because the tests only read them.
// The members are static since SetUpTestSuite runs before any test object exists.
class QueryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        ASSERT_TRUE(dir_->isValid());
        // kFiles is const, so the files built by the functions above are added to a copy.
        std::map<std::string, std::string> files = kFiles;
        files["rows200"] = manyRows(200);
        files["rows201"] = manyRows(201);
        files["narrow"] = narrowRows();
        files["tables39"] = manyTables(39);
        files["tables40"] = manyTables(40);
        for (const auto& [name, json] : files) {
            QString error;
            // A file that fails to compile is noted by name and the loop goes on, so one run
            // reports every bad definition.
            if (!ostrel::tables::compileTableFile(QByteArray::fromStdString(json),
                                                  dir_->filePath(QString::fromStdString(name + ".TBL")), &error))
                setupError_ += name + ": " + error.toStdString() + "\n";
        }
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir removes the folder with everything in it, including the
        // subfolders that the path test makes.
        delete dir_;
        dir_ = nullptr;
    }
    // Runs before each test and stops it if any file failed to compile. Otherwise a missing file
    // would look like TX_ERR_OPEN from the reader.
    void SetUp() override { ASSERT_TRUE(setupError_.empty()) << setupError_; }
    // Returns a temporary string. Writing folder().c_str() inside a call is fine because the
    // temporary lives until the call ends, but the pointer must not be kept.
    static std::string folder() { return dir_->path().toStdString(); }
    static QTemporaryDir* dir_;
    static std::string setupError_;
};
QTemporaryDir* QueryTest::dir_ = nullptr;
std::string QueryTest::setupError_;

enum class Q { V, S, Format, Main };

// One row of the table below: a query on a file and what it must give. mainKey and conds have no
// effect for Format and Main queries.
struct Case {
    const char* what;
    const char* file;
    Q query;
    int32_t mainKey;
    // Each condition is {slot, value, 0}, applied in order, so a later one for the same slot
    // replaces an earlier one.
    std::vector<tagTXCommonV> conds;
    // For V and S queries this is the number of results or an error code. For Format it is the
    // format type itself, and for Main it is 0 on success.
    int16_t expect;
    // Left empty with a positive expect, it means that only the return value is checked, as for
    // the 800 triples.
    std::vector<std::string> results;  // "a b c" for triples, "id|text|flag" for strings
};

std::string show(const tagTXCommonV& v) {
    return std::to_string(v.a) + " " + std::to_string(v.b) + " " + std::to_string(v.c);
}
// The text is read up to its terminating zero, so a record that came back without one would show
// as a longer text.
std::string show(const tagResultS& s) {
    return std::to_string(s.id) + "|" + std::string(s.text) + "|" + std::to_string(s.flag);
}

// A 256-byte text field holds 255 characters once its last byte is the terminator. The damaged
// file stores longer runs of X and Y, which have to come back cut to this length.
const std::string k255X(255, 'X');
const std::string k255Y(255, 'Y');

// Category 30 shows the matching best. Its table has key columns for slots 1 and 7. With no
// condition slot 7 is -1, so the rows with keys (30, -1) and ("*", "*") match. With slot 7 set to
// 5 the row (30, 5) takes the place of the first. With slot 7 set to 6 only the wildcard row is
// left.
TEST_F(QueryTest, EdgeCases) {
    // Slot 1 holds the main key. The case with main key 999 and condition {1, 30, 0} still finds
    // category 30, so the condition steers the index lookup as well as the row matching. Category
    // 10 adds up table by table: two of three rows in 5001, where key 11 is passed over, and all
    // three in 5002 make five.
    const std::vector<Case> cases = {
        // Row matching and the condition vector.
        {"two tables, results in table order", "main", Q::V, 10, {}, 5,
         {"1 2 3", "4 5 6", "7 8 9", "10 11 12", "13 14 15"}},
        {"unset slot compares with -1, wildcard row matches", "main", Q::V, 30, {}, 2, {"1 0 0", "3 0 0"}},
        {"a set slot no longer matches -1", "main", Q::V, 30, {{7, 5, 0}}, 2, {"2 0 0", "3 0 0"}},
        {"condition on slot 1 replaces the main key", "main", Q::V, 999, {{1, 30, 0}}, 2, {"1 0 0", "3 0 0"}},
        {"later condition overrides an earlier one", "main", Q::V, 30, {{7, 5, 0}, {7, 6, 0}}, 1, {"3 0 0"}},
        {"redirect: first of several matches decides", "main", Q::V, 20, {{3, 1, 0}}, 1, {"100 0 0"}},
        {"redirect: single match", "main", Q::V, 20, {{3, 2, 0}}, 1, {"200 0 0"}},
        {"redirect: no match", "main", Q::V, 20, {{3, 3, 0}}, TX_ERR_VALUE_TABLE, {}},
        {"1-byte values are sign-extended", "main", Q::V, 40, {}, 2, {"-1 1 -128", "127 0 -2"}},
        {"2-byte values are sign-extended", "main", Q::V, 41, {}, 1, {"-1 32767 -32768"}},
        {"mode 2 stops at the first match", "main", Q::V, 42, {}, 1, {"1 1 1"}},
        {"six values give two triples", "main", Q::V, 43, {}, 2, {"1 2 3", "4 5 6"}},
        {"mode 1 gives the whole table", "main", Q::V, 70, {}, 2, {"1 2 3", "4 5 6"}},
        {"status word of a listed table", "main", Q::V, 71, {}, TX_ERR_VALUE_TABLE, {}},
        {"slot 299 is accepted", "main", Q::V, 60, {{299, 5, 0}}, 1, {"299 0 0"}},
        {"slot 300 is refused", "main", Q::V, 60, {{300, 5, 0}}, TX_ERR_SLOT, {}},
        {"negative slot is refused", "main", Q::V, 60, {{-1, 5, 0}}, TX_ERR_SLOT, {}},
        {"index without a matching row", "main", Q::V, 12345, {}, TX_ERR_NO_INDEX_MATCH, {}},
        {"index status word", "indexstatus", Q::V, 1, {}, TX_ERR_STATUS, {}},
        // Strings.
        {"256-byte strings: id 0, flag 1", "main", Q::S, 50, {}, 2, {"0|Alpha|1", "0|Beta|1"}},
        {"one result per 256-byte row, whatever its value count", "main", Q::S, 52, {}, 2, {"0|One|1", "0|Three|1"}},
        {"264-byte records are copied", "main", Q::S, 51, {}, 1, {"7|Gamma|9002"}},
        {"V query over string tables", "damaged", Q::V, 14, {}, TX_ERR_VALUE_TABLE, {}},
        {"S query over value tables", "damaged", Q::S, 15, {}, TX_ERR_STRING_TABLE, {}},
        {"unterminated 256-byte string is terminated", "damaged", Q::S, 6, {}, 1, {"0|" + k255X + "|1"}},
        {"unterminated 264-byte record is terminated", "damaged", Q::S, 7, {}, 1, {"3|" + k255Y + "|9000"}},
        // Consistency and format.
        {"format type of an inconsistent file", "inconsistent", Q::Format, 0, {}, 6, {}},
        {"queries refuse an inconsistent file", "inconsistent", Q::V, 1, {}, TX_ERR_INCONSISTENT, {}},
        {"main info refuses an inconsistent file", "inconsistent", Q::Main, 0, {}, TX_ERR_INCONSISTENT, {}},
        {"negative format type", "negativeformat", Q::Format, 0, {}, TX_ERR_STATUS, {}},
        {"queries refuse a negative format type", "negativeformat", Q::V, 1, {}, TX_ERR_STATUS, {}},
        {"format table with one value", "shortformat", Q::Format, 0, {}, TX_ERR_FORMAT_TABLE, {}},
        {"format type beyond a 16-bit result", "bigformat", Q::Format, 0, {}, TX_ERR_FORMAT_TABLE, {}},
        {"a large format type does not stop queries", "bigformat", Q::V, 1, {}, 1, {"1 2 3"}},
        {"format table status", "formatstatus", Q::Format, 0, {}, TX_ERR_STATUS, {}},
        {"format table status stops value queries", "formatstatus", Q::V, 1, {}, TX_ERR_STATUS, {}},
        {"format table status stops string queries", "formatstatus", Q::S, 2, {}, TX_ERR_STATUS, {}},
        {"main info ignores the format table status", "formatstatus", Q::Main, 0, {}, 0, {"1|x|1", "1 1 1"}},
        {"no format table: format query", "noformat", Q::Format, 0, {}, TX_ERR_FORMAT_TABLE, {}},
        {"no format table: category query", "noformat", Q::V, 1, {}, TX_ERR_CONSISTENCY_READ, {}},
        {"no such file", "missing", Q::V, 1, {}, TX_ERR_OPEN, {}},
        {"no such file: format", "missing", Q::Format, 0, {}, TX_ERR_OPEN, {}},
        // Main info.
        {"main info", "main", Q::Main, 0, {}, 0,
         {"180|Producer|1", "242|DEV1|1", "2 2 1", "91 3 1", "147 -5 1"}},
        {"main strings of 256 bytes", "strings256", Q::Main, 0, {}, 0, {"0|Plain|1", "4 5 6"}},
        {"main info with an empty 1002", "emptyvalues", Q::Main, 0, {}, TX_ERR_MAIN_INFO, {"180|P|1"}},
        {"main info without 1001", "nostrings", Q::Main, 0, {}, TX_ERR_MAIN_INFO, {}},
        // Limits of one query.
        {"200 matched rows", "rows200", Q::V, 1, {}, 200, {}},
        {"201 matched rows", "rows201", Q::V, 1, {}, TX_ERR_VALUE_TABLE, {}},
        {"800 triples of 8-bit values from one table", "narrow", Q::V, 1, {}, 800, {}},
        {"39 listed tables", "tables39", Q::V, 1, {}, 39, {}},
        {"40 listed tables", "tables40", Q::V, 1, {}, TX_ERR_INDEX_READ, {}},
        // Damaged records.
        {"record size 6", "damaged", Q::V, 1, {}, TX_ERR_VALUE_TABLE, {}},
        {"redirect cycle", "damaged", Q::V, 2, {}, TX_ERR_VALUE_TABLE, {}},
        {"row count past the record", "damaged", Q::V, 3, {}, TX_ERR_VALUE_TABLE, {}},
        {"key slot 300 in a record", "damaged", Q::V, 4, {}, TX_ERR_VALUE_TABLE, {}},
        {"whole-table size past the record", "damaged", Q::V, 5, {}, TX_ERR_VALUE_TABLE, {}},
        {"unknown value type gives no results", "damaged", Q::V, 8, {}, 0, {}},
        {"redirect row too short for a table id", "damaged", Q::V, 9, {}, TX_ERR_VALUE_TABLE, {}},
        {"key count above 16", "damaged", Q::V, 10, {}, TX_ERR_VALUE_TABLE, {}},
        // A 264-byte record read as 4-byte values: 66 values, 22 triples.
        {"later table of another kind is read with the first one's width", "damaged", Q::V, 11, {}, 23, {}},
        {"negative value count", "damaged", Q::V, 12, {}, TX_ERR_VALUE_TABLE, {}},
        {"record shorter than its header", "damaged", Q::V, 13, {}, TX_ERR_VALUE_TABLE, {}},
    };
    for (const Case& c : cases) {
        // Names the case in every failure inside this pass, which the shared checks at the end
        // would not show otherwise.
        SCOPED_TRACE(c.what);
        const std::string file = std::string(c.file) + ".TBL";
        std::vector<std::string> got;
        int16_t rc = 0;
        switch (c.query) {
        // Values are widened with their sign, so the stored bytes 255, 1, 128 come back as -1, 1,
        // -128, and 65535 in 16 bits as -1. Values group in threes, so a row of six gives two
        // triples.
        case Q::V: {
            // This call has no capacity argument, so the buffer must have room for the most
            // results a query may give. The -7 filling makes an entry that was counted but not
            // written stand out.
            std::vector<tagTXCommonV> out(TX_MAX_CATEGORY_VALUE_RESULTS, tagTXCommonV{-7, -7, -7});
            rc = TXGetCategoryInfoV(file.c_str(), folder().c_str(), c.mainKey, c.conds.data(), out.data(),
                                    int16_t(c.conds.size()));
            // An error code is negative, so the loop does not run for it. Cases without listed
            // results skip it too.
            for (int i = 0; i < rc && !c.results.empty(); ++i) got.push_back(show(out[size_t(i)]));
            break;
        }
        // A 256-byte row holds text alone, so it comes back with id 0 and flag 1, while a 264-byte
        // record brings its own id and flag. Table 5302 has two texts per row but gives one result
        // per row, "One" and "Three".
        case Q::S: {
            std::vector<tagResultS> out(64);
            // Here the condition count comes before the output buffer. In TXGetCategoryInfoV it is
            // the last argument, after the output, so the two calls are easy to mix up.
            rc = TXGetCategoryInfoSBounded(file.c_str(), folder().c_str(), c.mainKey, c.conds.data(),
                                           int16_t(c.conds.size()), out.data(), int32_t(out.size()));
            for (int i = 0; i < rc; ++i) got.push_back(show(out[size_t(i)]));
            break;
        }
        // The type comes back as a signed 16-bit number, which ends at 32767, so 40000 gives
        // TX_ERR_FORMAT_TABLE although category queries on that file still work. An inconsistent
        // file still reports its type, 6, while the other queries refuse it.
        case Q::Format: rc = TXGetTableFormatType(file.c_str(), folder().c_str()); break;
        case Q::Main: {
            std::vector<tagResultS> strings(8);
            std::vector<tagTXCommonV> values(8);
            // Both counts start at -1 so that a call that returns without setting them fails the
            // checks for 0 or more.
            int16_t ns = -1, nv = -1;
            rc = TXGetMainInfoBounded(file.c_str(), folder().c_str(), strings.data(), 8, values.data(), 8, &ns, &nv);
            EXPECT_GE(ns, 0);
            EXPECT_GE(nv, 0);
            // On failure no values may be counted, but strings may: with an empty 1002 table the
            // call gives TX_ERR_MAIN_INFO and still returns the one string it had read.
            if (rc != 0) {
                EXPECT_EQ(nv, 0);
            }
            // Strings go in before values, the order in which the expected results list them.
            for (int i = 0; i < ns; ++i) got.push_back(show(strings[size_t(i)]));
            for (int i = 0; i < nv; ++i) got.push_back(show(values[size_t(i)]));
            break;
        }
        }
        EXPECT_EQ(rc, c.expect);
        // A positive return without listed results is a count-only case and is not compared. At 0
        // or below the comparison is made even with an empty list, which catches main info that
        // reports entries after an error.
        if (!c.results.empty() || rc <= 0) {
            EXPECT_EQ(got, c.results);
        }
    }
}

TEST_F(QueryTest, CapacityIsNeverExceeded) {
    // Five results (2 from table 5001, 3 from 5002) into room for four: 5001's stay, nothing past the room.
    std::vector<tagTXCommonV> out(6, tagTXCommonV{-7, -7, -7});
    // Results are taken over one table at a time. After the two from 5001 there is room for two
    // more, but 5002 brings three, so none of them is written and the query fails.
    EXPECT_EQ(TXGetCategoryInfoVBounded("main.TBL", folder().c_str(), 10, nullptr, 0, out.data(), 4), TX_ERR_VALUE_TABLE);
    EXPECT_EQ(show(out[0]), "1 2 3");
    EXPECT_EQ(show(out[1]), "4 5 6");
    // Entries 2 and 3 are inside the given capacity and 4 and 5 outside it. All four must be
    // untouched, so a half-copied table shows up as well as an overrun.
    for (size_t i = 2; i < out.size(); ++i) EXPECT_EQ(show(out[i]), "-7 -7 -7") << i;
    EXPECT_EQ(TXGetCategoryInfoVBounded("main.TBL", folder().c_str(), 10, nullptr, 0, out.data(), 5), 5);
    // A null buffer with capacity 0 is not a way to ask for the count: it gives the same error as
    // a buffer that is too small.
    EXPECT_EQ(TXGetCategoryInfoVBounded("main.TBL", folder().c_str(), 10, nullptr, 0, nullptr, 0), TX_ERR_VALUE_TABLE);

    std::vector<tagResultS> s(2);
    // Category 50 has two strings, Alpha and Beta, and there is room for one.
    EXPECT_EQ(TXGetCategoryInfoSBounded("main.TBL", folder().c_str(), 50, nullptr, 0, s.data(), 1), TX_ERR_STRING_TABLE);

    tagResultS strings[2];
    tagTXCommonV values[3];
    int16_t ns = -1, nv = -1;
    // The two strings fit exactly, but the three values do not fit in two places. The strings stay
    // counted and the value count is 0, not 2.
    EXPECT_EQ(TXGetMainInfoBounded("main.TBL", folder().c_str(), strings, 2, values, 2, &ns, &nv), TX_ERR_MAIN_INFO);
    EXPECT_EQ(ns, 2);
    EXPECT_EQ(nv, 0);
    EXPECT_EQ(TXGetMainInfoBounded("main.TBL", folder().c_str(), strings, 2, values, 3, &ns, &nv), 0);
    EXPECT_EQ(nv, 3);
    // The arrays have just the size that this file needs, two strings and three values, because
    // this form takes no capacities. The call must fail here because the pointer for the string
    // count is null.
    EXPECT_EQ(TXGetMainInfo("main.TBL", folder().c_str(), strings, values, nullptr, &nv), TX_ERR_MAIN_INFO);
}

TEST_F(QueryTest, PathLimitAndFolderSlash) {
    // Build folders whose path has an exact length, each holding an 8-byte file name.
    const QByteArray base = QFile::encodeName(dir_->path());
    // Extends the base folder with nested folders until the path has the wanted length, then puts
    // a copy of the main file there. The base must be shorter than that length; if it isn't, the
    // loop adds nothing and the size check below fails.
    auto folderOfLength = [&](int length, bool trailingSlash) {
        QByteArray path = base;
        // With a trailing slash one byte is held back, because the slash is added after the folder
        // has been made.
        int remaining = (trailingSlash ? length - 1 : length) - int(path.size());
        while (remaining > 0) {
            // Each step adds a slash and up to 100 letters, which keeps the single folder names
            // well below the usual limit of 255 bytes.
            int chunk = std::min(remaining - 1, 100);
            // A single byte left over would have room for a slash but no name. With 102 bytes to
            // go, a chunk of 100 would leave 1, so it becomes 99; that leaves 2, which the next
            // step fills with "/d".
            if (remaining - (chunk + 1) == 1) --chunk;  // never leave a single byte over
            path += "/" + QByteArray(chunk, 'd');
            remaining -= chunk + 1;
        }
        EXPECT_TRUE(QDir().mkpath(QFile::decodeName(path)));
        // A length of 279 with a slash leads to the same folder as 278 without one. The second
        // copy then finds the file in place, and as QFile::copy does not overwrite, the first copy
        // stays and serves both.
        QFile::copy(dir_->filePath("main.TBL"), QFile::decodeName(path) + "/ABCD.TBL");
        if (trailingSlash) path += '/';
        EXPECT_EQ(path.size(), length);
        return path.toStdString();
    };
    const std::string f279 = folderOfLength(279, false);     // 279 + "/" + 8 = 288
    const std::string f278 = folderOfLength(278, false);     // 287
    // The reader must not add a second slash here. If it did, the path would come to 288 bytes and
    // be refused like the first one.
    const std::string f279s = folderOfLength(279, true);      // 279 with its "/" + 8 = 287
    // 288 bytes is the shortest path that is refused and 287 the longest that is accepted. The
    // file exists in both folders, so TX_ERR_OPEN here comes from the length.
    EXPECT_EQ(TXGetTableFormatType("ABCD.TBL", f279.c_str()), TX_ERR_OPEN);
    EXPECT_EQ(TXGetCategoryInfoV("ABCD.TBL", f279.c_str(), 10, nullptr, nullptr, 0), TX_ERR_OPEN);
    EXPECT_EQ(TXGetTableFormatType("ABCD.TBL", f278.c_str()), 5);
    EXPECT_EQ(TXGetTableFormatType("ABCD.TBL", f279s.c_str()), 5);
    // An empty file name, an empty folder and a null file name all end in the same open error. The
    // last call shows that a folder with its own slash works at ordinary lengths too.
    EXPECT_EQ(TXGetTableFormatType("", folder().c_str()), TX_ERR_OPEN);
    EXPECT_EQ(TXGetTableFormatType("main.TBL", ""), TX_ERR_OPEN);
    EXPECT_EQ(TXGetTableFormatType(nullptr, folder().c_str()), TX_ERR_OPEN);
    EXPECT_EQ(TXGetTableFormatType("main.TBL", (folder() + "/").c_str()), 5);

    // The writer refuses to make a file the reader could never open.
    QString error;
    // kMain compiles without error for the other tests, so this refusal comes from the path.
    // WXYZ.TBL has 8 bytes, which again makes 279 + 1 + 8 = 288, the number the message has to
    // contain.
    EXPECT_FALSE(ostrel::tables::compileTableFile(kMain, QString::fromStdString(f279 + "/WXYZ.TBL"), &error));
    EXPECT_TRUE(error.contains("288")) << error.toStdString();
}

}  // namespace
