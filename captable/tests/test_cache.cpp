// The kept table files: read once while the file stays the same, read anew once it is replaced or
// rewritten, bounded, shared by threads, and giving the same results as a file read afresh.
#include "filecache.h"

#include <Olvex/Olvex.h>

#include "ostrel/tables/tablewriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using olvex::TableFileCache;

namespace {

// A file whose category 1 gives the one triple {value, 0, 0}.
QByteArray tableWith(int value) {
    QByteArray bytes;
    QString error;
    const std::string json = R"({"categories": [{"category": 1, "tables": [5001]}], "tables": [{"id": 5001, "rows": [{"values": [)" +
                             std::to_string(value) + R"(, 0, 0]}]}]})";
    EXPECT_TRUE(ostrel::tables::compileTableJson(QByteArray::fromStdString(json), &bytes, &error)) << error.toStdString();
    return bytes;
}

class KeptFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        cache().clear();
    }
    void TearDown() override {
        cache().setSettleNanosecondsForTest(TableFileCache::kSettleNanoseconds);
        cache().clear();
    }
    static TableFileCache& cache() { return TableFileCache::instance(); }
    std::string folder() const { return dir.path().toStdString(); }
    // Replaces the file the way installers and the table writer do: a new file renamed over it.
    void replace(const char* name, const QByteArray& bytes) {
        QString error;
        ASSERT_TRUE(ostrel::tables::writeTableFile(dir.filePath(name), bytes, &error)) << error.toStdString();
    }
    // Rewrites the file in place: same inode, and here the same size.
    void rewrite(const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // The first value of category 1, or the query's code.
    int32_t value(const char* name) {
        tagTXCommonV out[4];
        const int16_t n = TXGetCategoryInfoVBounded(name, folder().c_str(), 1, nullptr, 0, out, 4);
        return n > 0 ? out[0].a : n;
    }
    QTemporaryDir dir;
};

TEST_F(KeptFiles, ReadOnceThenAnewWhenReplacedOrDamaged) {
    cache().setSettleNanosecondsForTest(0);  // keep files at once
    replace("T.TBL", tableWith(1));
    const uint64_t reads = cache().readCount();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(value("T.TBL"), 1);
    EXPECT_EQ(TXGetTableFormatType("T.TBL", folder().c_str()), 0);
    EXPECT_EQ(cache().readCount(), reads + 1);  // one read for every query of the same file

    replace("T.TBL", tableWith(2));
    EXPECT_EQ(value("T.TBL"), 2);
    EXPECT_EQ(cache().readCount(), reads + 2);

    // Damaged replacements give their codes, from the first query and from the kept file.
    QByteArray inconsistent, noTable;
    QString error;
    ASSERT_TRUE(ostrel::tables::compileTableJson(R"({"consistency": 1, "categories": [{"category": 1, "tables": [5001]}],
        "tables": [{"id": 5001, "rows": [{"values": [1, 0, 0]}]}]})", &inconsistent, &error));
    ASSERT_TRUE(ostrel::tables::compileTableJson(R"({"allowDamage": true, "categories": [{"category": 1, "tables": [5001]}],
        "tables": [{"id": 5001, "rows": [{"values": [1, 0, 0]}], "damage": {"bodyBytes": 6}}]})", &noTable, &error));
    replace("T.TBL", inconsistent);
    EXPECT_EQ(value("T.TBL"), TX_ERR_INCONSISTENT);
    EXPECT_EQ(value("T.TBL"), TX_ERR_INCONSISTENT);
    replace("T.TBL", noTable);
    EXPECT_EQ(value("T.TBL"), TX_ERR_VALUE_TABLE);
    EXPECT_EQ(value("T.TBL"), TX_ERR_VALUE_TABLE);
    rewrite("T.TBL", QByteArray("not a table"));  // in place, another size
    EXPECT_EQ(value("T.TBL"), TX_ERR_CONSISTENCY_READ);

    // Gone, then back.
    ASSERT_TRUE(QFile::remove(dir.filePath("T.TBL")));
    EXPECT_EQ(value("T.TBL"), TX_ERR_OPEN);
    EXPECT_EQ(cache().fileCount(), 0u);
    replace("T.TBL", tableWith(3));
    EXPECT_EQ(value("T.TBL"), 3);
}

TEST_F(KeptFiles, FileChangedJustNowIsReadByEveryQuery) {
    // A rewrite in place of the same size within one tick of the file system's clock leaves the
    // times as they were; a file that changed so recently is therefore never kept.
    for (int i = 0; i < 20; ++i) {
        rewrite("T.TBL", tableWith(10 + i % 2));
        EXPECT_EQ(value("T.TBL"), 10 + i % 2) << i;
    }
    EXPECT_EQ(cache().fileCount(), 0u);
}

TEST_F(KeptFiles, AtMostEightFilesTheLeastRecentlyUsedGoFirst) {
    cache().setSettleNanosecondsForTest(0);
    for (int i = 0; i < 10; ++i) {
        const std::string name = "F" + std::to_string(i) + ".TBL";
        replace(name.c_str(), tableWith(i));
        EXPECT_EQ(value(name.c_str()), i);
    }
    EXPECT_EQ(cache().fileCount(), TableFileCache::kMaxFiles);
    uint64_t reads = cache().readCount();
    EXPECT_EQ(value("F9.TBL"), 9);  // kept
    EXPECT_EQ(cache().readCount(), reads);
    EXPECT_EQ(value("F0.TBL"), 0);  // gone first, read again
    EXPECT_EQ(cache().readCount(), reads + 1);
}

TEST_F(KeptFiles, LargeFileIsReadPiecewiseAndNotKept) {
    cache().setSettleNanosecondsForTest(0);
    QByteArray big = tableWith(7);
    big.append(QByteArray(int(TableFileCache::kMaxFileBytes), '\0'));  // bytes no table reaches
    replace("BIG.TBL", big);
    EXPECT_EQ(value("BIG.TBL"), 7);
    EXPECT_EQ(value("BIG.TBL"), 7);
    EXPECT_EQ(cache().fileCount(), 0u);
}

TEST_F(KeptFiles, IndexedRowsGiveWhatAFreshReadGives) {
    // Tables with enough rows are indexed by their first key once kept; their matches, with
    // wildcard rows between the others, redirects and first-match tables, must not change.
    std::string rows, redirect, first;
    for (int r = 0; r < 60; ++r) {
        const std::string k1 = r % 7 == 3 ? "\"*\"" : std::to_string(r % 5);
        const std::string k2 = r % 4 == 0 ? "\"*\"" : std::to_string(r % 3);
        rows += std::string(r ? "," : "") + R"({"keys": [)" + k1 + "," + k2 + R"(], "values": [)" + std::to_string(r) + ",0,0]}";
        redirect += std::string(r ? "," : "") + R"({"keys": [)" + k1 + R"(], "values": [)" + std::to_string(5003 + r % 2) + "]}";
        first += std::string(r ? "," : "") + R"({"keys": [)" + k1 + R"(], "values": [)" + std::to_string(100 + r) + ",0,0]}";
    }
    const std::string json = R"({"categories": [{"category": 1, "tables": [5001]}, {"category": 2, "tables": [5002]},
        {"category": 3, "tables": [5005]}],
      "tables": [{"id": 5001, "keySlots": [7, 8], "rows": [)" + rows + R"(]},
        {"id": 5002, "mode": 0, "keySlots": [7], "rows": [)" + redirect + R"(]},
        {"id": 5003, "rows": [{"values": [3, 3, 3]}]}, {"id": 5004, "rows": [{"values": [4, 4, 4]}]},
        {"id": 5005, "mode": 2, "keySlots": [7], "rows": [)" + first + R"(]}]})";
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(ostrel::tables::compileTableJson(QByteArray::fromStdString(json), &bytes, &error)) << error.toStdString();
    replace("I.TBL", bytes);
    auto results = [&](int32_t category, int32_t k1, int32_t k2) {
        std::vector<tagTXCommonV> out(TX_MAX_CATEGORY_VALUE_RESULTS);
        const tagTXCommonV conds[2] = {{7, k1, 0}, {8, k2, 0}};
        const int16_t n = TXGetCategoryInfoVBounded("I.TBL", folder().c_str(), category, conds, 2, out.data(),
                                                    int32_t(out.size()));
        std::vector<int32_t> got{n};
        for (int16_t i = 0; i < n; ++i) got.push_back(out[size_t(i)].a);
        return got;
    };
    std::vector<std::vector<int32_t>> fresh;
    for (int32_t category = 1; category <= 3; ++category)
        for (int32_t k1 = -1; k1 <= 5; ++k1)
            for (int32_t k2 = -1; k2 <= 3; ++k2) fresh.push_back(results(category, k1, k2));
    EXPECT_EQ(cache().fileCount(), 0u);  // just written: read afresh by every query

    cache().setSettleNanosecondsForTest(0);
    size_t at = 0;
    for (int32_t category = 1; category <= 3; ++category)
        for (int32_t k1 = -1; k1 <= 5; ++k1)
            for (int32_t k2 = -1; k2 <= 3; ++k2) {
                SCOPED_TRACE(std::to_string(category) + " " + std::to_string(k1) + " " + std::to_string(k2));
                EXPECT_EQ(results(category, k1, k2), fresh[at++]);
            }
    EXPECT_EQ(cache().fileCount(), 1u);
    // Spot checks against the rows as written.
    EXPECT_EQ(results(1, 2, 2), (std::vector<int32_t>{9, 2, 12, 17, 24, 32, 38, 47, 52, 59}));
    // Row 3 has the wildcard as its first key and comes before every row keyed 3 or 4.
    EXPECT_EQ(results(2, 3, 0), (std::vector<int32_t>{1, 4}));  // redirect to 5004
    EXPECT_EQ(results(3, 4, 0), (std::vector<int32_t>{1, 103}));
}

TEST_F(KeptFiles, ThreadsQueryWhileTheFileIsReplaced) {
    cache().setSettleNanosecondsForTest(0);
    const QByteArray one = tableWith(1), two = tableWith(2);
    replace("T.TBL", one);
    replace("U.TBL", two);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t)
        readers.emplace_back([&, t] {
            while (!stop) {
                const int32_t v = value(t % 2 ? "T.TBL" : "U.TBL");
                if (v != 1 && v != 2) ++wrong;
            }
        });
    for (int i = 0; i < 200; ++i) replace("T.TBL", i % 2 ? one : two);
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(value("T.TBL"), 1);  // the last one written
    EXPECT_EQ(value("U.TBL"), 2);
}

// A query scope looks each kept file up once: a replacement made inside the scope is seen from the
// scope's end on, by this thread; another thread, outside any scope, sees it at once.
TEST_F(KeptFiles, AScopeLooksEachFileUpOnce) {
    cache().setSettleNanosecondsForTest(0);
    replace("T.TBL", tableWith(1));
    EXPECT_EQ(value("T.TBL"), 1);  // kept before the scope

    TXBeginQueryScope();
    EXPECT_EQ(value("T.TBL"), 1);  // the scope's one look
    replace("T.TBL", tableWith(2));
    TXBeginQueryScope();  // nested: still the outer scope
    EXPECT_EQ(value("T.TBL"), 1);
    TXEndQueryScope();
    EXPECT_EQ(value("T.TBL"), 1);
    int32_t seenElsewhere = 0;
    std::thread([&] { seenElsewhere = value("T.TBL"); }).join();
    EXPECT_EQ(seenElsewhere, 2);
    TXEndQueryScope();
    EXPECT_EQ(value("T.TBL"), 2);

    // Each scope looks anew, and a file first read inside a scope counts as looked up in it.
    TXBeginQueryScope();
    EXPECT_EQ(value("T.TBL"), 2);
    replace("T.TBL", tableWith(3));
    replace("N.TBL", tableWith(4));
    EXPECT_EQ(value("N.TBL"), 4);
    replace("N.TBL", tableWith(5));
    EXPECT_EQ(value("T.TBL"), 2);
    EXPECT_EQ(value("N.TBL"), 4);
    TXEndQueryScope();
    TXEndQueryScope();  // one end too many changes nothing
    EXPECT_EQ(value("T.TBL"), 3);
    EXPECT_EQ(value("N.TBL"), 5);

    // A file gone within a scope after its look is still answered from what was read; the next
    // scope finds it gone.
    TXBeginQueryScope();
    EXPECT_EQ(value("N.TBL"), 5);
    ASSERT_TRUE(QFile::remove(dir.filePath("N.TBL")));
    EXPECT_EQ(value("N.TBL"), 5);
    TXEndQueryScope();
    TXBeginQueryScope();
    EXPECT_EQ(value("N.TBL"), TX_ERR_OPEN);
    TXEndQueryScope();
}

}  // namespace
