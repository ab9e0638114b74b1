// The table writer: what it refuses, and dumps that compile back to the same bytes.
#include "ostrel/tables/tablewriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

using ostrel::tables::compileTableJson;
using ostrel::tables::dumpTableFile;

// Joins n identical row objects with commas and adds no surrounding brackets, so callers can chain
// batches of different keys inside one array. The keys text is pasted in as raw JSON and must
// bring its own brackets and quotes, as in [3572] or ["*"]. With n of 0 the result is empty, and a
// comma joined to it would break the JSON.
std::string rows(int n, const char* keys) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + R"({"keys": )" + keys + R"(, "values": [1, 2, 3]})";
    return s;
}

// Declares every table it lists, so listOf(40) gives ids 5001 to 5040 and the only thing left to
// refuse is the length of the list, one over the 39 allowed.
std::string listOf(int n) {
    std::string ids, tables;
    for (int i = 0; i < n; ++i) {
        ids += std::string(i ? "," : "") + std::to_string(5001 + i);
        tables += std::string(i ? "," : "") + R"({"id": )" + std::to_string(5001 + i) + R"(, "rows": []})";
    }
    return R"({"categories": [{"category": 1, "tables": [)" + ids + R"(]}], "tables": [)" + tables + "]}";
}

TEST(TableWriter, RefusesWhatTheReaderWouldRefuse) {
    // A table with one key slot, one key and the three values expected when no value count is
    // given. Cases reuse it so that the refusal comes from what surrounds it, and using it twice
    // gives the duplicate id.
    const std::string t = R"({"id": 5001, "keySlots": [1], "rows": [{"keys": [1], "values": [1, 2, 3]}]})";
    // The match limits count rows per key value, with "*" rows added to each. 200 rows of 3572
    // plus one "*" row make 201 matches, one over 200. For table 3022 the 13 rows of 3572 plus the
    // "*" row make 14, while 3573 reaches only 5 + 1 = 6, so the expected 14 is the worst key and
    // not the total of 19 rows. In mode 0 the values are ids of other tables: 6000 and 6001 point
    // at each other to form a cycle, and a category listing only 6000 still mixes value types
    // through 5001 and 5002.
    struct {
        std::string json;
        // A fragment of the expected error. Some entries stop mid-sentence, so the rest of the
        // wording can change without touching the test.
        const char* message;
    } cases[] = {
        {"[1, 2]", "not a JSON object"},
        {R"({"tables": [{"id": 5001, "keySlots": [300], "rows": []}]})", "table 5001: key slot 300 is outside 0..299"},
        {R"({"tables": [{"id": 5001, "keySlots": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17], "rows": []}]})",
         "table 5001: 17 key columns, at most 16"},
        {R"({"tables": [{"id": 5001, "keySlots": [1], "rows": [{"keys": [1], "values": [1, 2, 3]}, {"keys": [1, 2], "values": [1, 2, 3]}]}]})",
         "table 5001, row 1: 2 keys for 1 key slots"},
        {R"({"tables": [{"id": 5001, "rows": [{"values": [1, 2]}]}]})", "table 5001, row 0: 2 values for value count 3"},
        {R"({"tables": [{"id": 5001, "valueType": 1, "rows": [{"values": [1, 256, 3]}]}]})", "table 5001, row 0, values: 256"},
        {R"({"tables": [{"id": 5001, "valueType": 3, "rows": []}]})", "table 5001: value type 3 is not"},
        {R"({"tables": [{"id": 5001, "valueType": 264, "rows": [{"id": 1, "flag": 1, "text": ")" + std::string(256, 'x') + R"("}]}]})",
         "table 5001, row 0: text of 256 bytes leaves no room"},
        {R"({"tables": [)" + t + "," + t + "]}", "table 5001: declared twice"},
        {R"({"tables": [{"id": 0, "rows": []}]})", "table 0: table ids must not be 0"},
        {R"({"mainValues": [[1, 2]]})", "table 1002, row 0: a main value is a triple"},
        {R"({"categories": [{"category": 1, "tables": [5001, 5002]}], "tables": [)" + t +
             R"(, {"id": 5002, "valueType": 2, "rows": []}]})",
         "category 1 (V): its listed tables mix value types"},
        {R"({"categories": [{"category": 1, "kind": "S", "tables": [5001]}], "tables": [)" + t + "]}",
         "category 1 (S): its tables hold integers"},
        {R"({"categories": [{"category": 1, "tables": [5001, 0]}], "tables": [)" + t + "]}",
         "category 1 (V), table 1 of the list: a 0 would end the list there"},
        {R"({"categories": [{"category": 1, "tables": [9]}]})", "category 1 (V): lists table 9, which is not declared"},
        {listOf(40), "category 1 (V): lists 40 tables, at most 39"},
        {R"({"categories": [{"category": 1, "tables": [5001]}, {"category": 1, "tables": [5002]}], "tables": [)" + t +
             R"(, {"id": 5002, "valueType": 2, "rows": []}]})",
         "category 1 (V): declared twice"},
        {R"({"categories": [{"category": 1, "tables": [5001]}], "tables": [{"id": 5001, "keySlots": [5], "rows": [)" +
             rows(200, "[3572]") + "," + rows(1, R"(["*"])") + "]}]}",
         "category 1 (V): table 5001 can match 201 rows, at most 200"},
        {R"({"tables": [{"id": 3022, "maxMatches": 13, "keySlots": [5], "rows": [)" + rows(13, "[3572]") + "," +
             rows(1, R"(["*"])") + "," + rows(5, "[3573]") + "]}]}",
         "table 3022: can match 14 rows, more than its maxMatches 13"},
        {R"({"tables": [{"id": 6000, "mode": 0, "rows": [{"values": [42]}]}]})",
         "table 6000, row 0: redirect to table 42, which is not declared"},
        {R"({"tables": [{"id": 6000, "mode": 0, "rows": [{"values": [6001]}]}, {"id": 6001, "mode": 0, "rows": [{"values": [6000]}]}]})",
         "redirect chain comes back to it"},
        {R"({"categories": [{"category": 1, "tables": [6000]}], "tables": [)" + t +
             R"(, {"id": 5002, "valueType": 264, "rows": []},
              {"id": 6000, "mode": 0, "keySlots": [3], "rows": [{"keys": [1], "values": [5001]}, {"keys": [2], "values": [5002]}]}]})",
         "category 1 (V): its listed tables mix value types"},
        {R"({"tables": [{"id": 7001, "block": {"entries": [{"u8": []}]}}]})", "table 7001, entry 0: an array needs at least one element"},
        {R"({"blocks": [{"category": 5, "table": 7001}, {"category": 5, "table": 7001}],
             "tables": [{"id": 7001, "block": {"entries": [{"u8": [1]}]}}]})", "block category 5: declared twice"},
        {R"({"blocks": [{"category": 5, "table": 7002}]})", "block category 5: table 7002 is not declared"},
        {R"({"blocks": [{"category": 5, "table": 5001}], "tables": [)" + t + "]}", "block category 5: table 5001 is not a block"},
    };
    for (const auto& c : cases) {
        // All cases share the same two checks, so the trace is what tells which one failed.
        SCOPED_TRACE(c.message);
        // Declared inside the loop so that an error left by one case cannot satisfy the next.
        QByteArray out;
        QString error;
        EXPECT_FALSE(compileTableJson(QByteArray::fromStdString(c.json), &out, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
    }
}

// Compiles JSON to bytes, dumps those to JSON and compiles that again. Comparing the two binaries
// rather than the JSON texts leaves the dump free to lay out its output differently.
TEST(TableWriter, DumpCompilesBackToTheSameBytes) {
    const char* files[] = {
        R"({"consistency": -1, "formatType": 7,
            "mainStrings": {"rows": [{"id": 180, "text": "Producer \u00e9", "flag": 1}]},
            "mainValues": [[2, 2, 1], [147, -5, 1]],
            "categories": [{"category": 3000, "tables": [3000]}, {"category": 3145, "kind": "S", "tables": [3145]}],
            "blocks": [{"category": 5, "table": 7001}],
            "tables": [
              {"id": 3000, "keySlots": [1, 3], "rows": [{"keys": [3000, "*"], "values": [1, 3330, -1]}]},
              {"id": 3145, "mode": 2, "valueType": 264, "keySlots": [5], "rows": [{"keys": [3619], "id": 1, "text": "@None", "flag": 9002}]},
              {"id": 5200, "valueType": 1, "valueCount": 5, "rows": [{"values": [-1, 2, 3, 4, 5]}]},
              {"id": 5201, "valueType": 256, "valueCount": 2, "rows": [{"texts": ["a", "b"]}]},
              {"id": 5202, "mode": 1, "status": 4, "rows": [{"values": [1, 2, 3]}]},
              {"id": 7001, "block": {"compress": true, "entries": [{"u16": [1, 2]}]}}]})",
        R"({"allowDamage": true, "tables": [{"id": 5001, "rows": [{"values": [1, 2, 3]}], "damage": {"rowCount": 99}}]})",
    };
    for (const char* json : files) {
        QByteArray first, dumped, second;
        QString error;
        // Each step feeds the next, so a failure ends the whole test here instead of comparing
        // empty or stale output.
        ASSERT_TRUE(compileTableJson(json, &first, &error)) << error.toStdString();
        ASSERT_TRUE(dumpTableFile(first, &dumped, &error)) << error.toStdString();
        ASSERT_TRUE(compileTableJson(dumped, &second, &error)) << error.toStdString() << dumped.toStdString();
        EXPECT_EQ(first, second) << dumped.toStdString();
    }
    // Sizes that do not fit the file are reported instead of being followed.
    QByteArray bytes, dumped;
    QString error;
    ASSERT_TRUE(compileTableJson(R"({"allowDamage": true, "damage": {"recordSizes": {"5001": 4000}},
                                     "tables": [{"id": 5001, "rows": []}]})", &bytes, &error));
    // The dump still succeeds on the oversized record size of 4000; the complaint is looked for in
    // the dumped text, not in error. Input too short to be a table file, below, fails outright.
    ASSERT_TRUE(dumpTableFile(bytes, &dumped, &error));
    EXPECT_TRUE(dumped.contains("table 5001: record size 4000 does not fit the file")) << dumped.toStdString();
    EXPECT_FALSE(dumpTableFile(QByteArray("short"), &dumped, &error));
}

TEST(TableWriter, ToolCompilesAndDumps) {
    QTemporaryDir dir;
    QFile in(dir.filePath("t.json"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(R"({"formatType": 5, "categories": [{"category": 1, "tables": [5001]}],
                 "tables": [{"id": 5001, "rows": [{"values": [1, 2, 3]}]}]})");
    // Closing flushes the JSON to disk before the separate process reads it.
    in.close();
    QProcess p;
    p.start(TABLEWRITER_TOOL, {"compile", dir.filePath("t.json"), dir.filePath("T.TBL")});
    // Five minutes in milliseconds, in place of Qt's default of 30 seconds. It also returns false
    // if the tool could not be started.
    ASSERT_TRUE(p.waitForFinished(5 * 60 * 1000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The same QProcess can be started again only because the previous run has finished.
    p.start(TABLEWRITER_TOOL, {"dump", dir.filePath("T.TBL")});
    ASSERT_TRUE(p.waitForFinished(5 * 60 * 1000));
    EXPECT_EQ(p.exitCode(), 0);
    // Output that is not valid JSON parses to an empty object, which the table count then catches
    // as 0.
    const QJsonObject dump = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    EXPECT_EQ(dump.value("tables").toArray().size(), 3);  // 1000, 1003, 5001

    // The new text is shorter than the old one, so without truncation the old tail would remain
    // behind it.
    in.open(QIODevice::WriteOnly | QIODevice::Truncate);
    in.write(R"({"tables": [{"id": 5001, "keySlots": [300], "rows": []}]})");
    in.close();
    // Writes to a new name, because T.TBL already exists from the first run and could not show
    // that a refused compile leaves no output.
    p.start(TABLEWRITER_TOOL, {"compile", dir.filePath("t.json"), dir.filePath("U.TBL")});
    ASSERT_TRUE(p.waitForFinished(5 * 60 * 1000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("table 5001: key slot 300"));
    EXPECT_FALSE(QFile::exists(dir.filePath("U.TBL")));
}

}  // namespace
