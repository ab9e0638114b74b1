// Damaged files: mutated writer output and random bytes must give codes, never a crash, a hang or
// a write past the caller's room.
#include "block.h"
#include "wxvs.h"

#include <Olvex/Olvex.h>

#include "ostrel/tables/tablewriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

// Sends damaged table files through the public queries and checks that results stay inside the
// caller's room. The JSON below is compiled by the table writer, its bytes are mutated and written
// to F.TBL, and runEveryQuery queries that file with Guarded buffers. Another test does the same
// with random bytes, and the last mutates a block body in memory and hands it straight to
// MakeBlockPlain. The generators have fixed seeds, so a run repeats the same sequence of numbers.
const char* kSeedFile = R"({
  "formatType": 5,
  "mainStrings": {"rows": [{"id": 180, "text": "Producer", "flag": 1}]},
  "mainValues": [[2, 2, 1], [91, 3, 1]],
  "categories": [
    {"category": 1, "kind": "V", "tables": [5001, 5002]},
    {"category": 2, "kind": "V", "tables": [6000]},
    {"category": 3, "kind": "S", "tables": [5300]},
    {"category": 4, "kind": "S", "tables": [5301]},
    {"category": 5, "kind": "V", "tables": [5200]},
    {"category": 6, "kind": "V", "tables": [5500]}],
  "blocks": [{"category": 7, "table": 7001}],
  "tables": [
    {"id": 5001, "keySlots": [1, 7], "rows": [{"keys": [1, -1], "values": [1, 2, 3]}, {"keys": ["*", 4], "values": [4, 5, 6]}]},
    {"id": 5002, "mode": 2, "keySlots": [1], "rows": [{"keys": [1], "values": [7, 8, 9]}]},
    {"id": 6000, "mode": 0, "keySlots": [3], "rows": [{"keys": [-1], "values": [5001]}, {"keys": [2], "values": [5002]}]},
    {"id": 5300, "valueType": 256, "rows": [{"text": "Alpha"}]},
    {"id": 5301, "valueType": 264, "rows": [{"id": 1, "text": "Beta", "flag": 9000}]},
    {"id": 5200, "valueType": 1, "rows": [{"values": [255, 1, 2]}]},
    {"id": 5500, "mode": 1, "rows": [{"values": [1, 2, 3]}]},
    {"id": 7001, "block": {"delta": true, "compress": true, "entries": [
      {"u16": [1, 2, 3]}, {"bytes": "0a0b"}, {"value": 4},
      {"child": {"compress": true, "entries": [{"u32": [5, 6]}]}}]}}]
})";

constexpr int kRoom = 16;

// Result buffers with four entries more than the queries are told of. Those start at -77, so a
// write to a checked field past index 15 shows as a changed marker.
struct Guarded {
    std::vector<tagTXCommonV> v = std::vector<tagTXCommonV>(kRoom + 4, tagTXCommonV{-77, -77, -77});
    std::vector<tagResultS> s = std::vector<tagResultS>(kRoom + 4);
    Guarded() {
        for (auto& r : s) r.id = -77;
    }
    bool intact() const {
        for (int i = kRoom; i < kRoom + 4; ++i)
            if (v[size_t(i)].a != -77 || v[size_t(i)].c != -77 || s[size_t(i)].id != -77) return false;
        return true;
    }
};

void runEveryQuery(const char* folder) {
    // In the seed, {3, 2, 0} fits the row of table 6000 keyed 2, and {7, 4, 0} the second row of
    // table 5001.
    static const tagTXCommonV conds[] = {{3, 2, 0}, {7, 4, 0}};
    for (int category = 1; category <= 7; ++category) {
        // n is 0 or 2: each query runs once without conditions and once with both.
        for (int16_t n = 0; n <= 2; n += 2) {
            Guarded g;
            const int16_t v = TXGetCategoryInfoVBounded("F.TBL", folder, category, conds, n, g.v.data(), kRoom);
            const int16_t s = TXGetCategoryInfoSBounded("F.TBL", folder, category, conds, n, g.s.data(), kRoom);
            // Only the upper bound is checked, as a negative code is a proper answer to a damaged
            // file.
            EXPECT_LE(v, kRoom);
            EXPECT_LE(s, kRoom);
            EXPECT_TRUE(g.intact()) << "category " << category;
            // A length below 256 shows that the text was terminated. With a negative s the loop
            // does not run.
            for (int i = 0; i < s; ++i) EXPECT_LT(std::strlen(g.s[size_t(i)].text), 256u);
            // Asked of each category, not only 7, the one the seed gives a block, and freed at
            // once so that nothing piles up over the iterations.
            TXFreeTable(TXGetTable("F.TBL", folder, category, conds, n));
        }
    }
    Guarded g;
    // Starting at -1 lets the bounds below hold even if a failing call leaves the counts unset.
    int16_t ns = -1, nv = -1;
    const int16_t rc = TXGetMainInfoBounded("F.TBL", folder, g.s.data(), kRoom, g.v.data(), kRoom, &ns, &nv);
    EXPECT_TRUE(rc == 0 || rc < 0);
    EXPECT_LE(ns, kRoom);
    EXPECT_LE(nv, kRoom);
    EXPECT_TRUE(g.intact());
    // The format type itself does not matter here, only that the call returns.
    TXGetTableFormatType("F.TBL", folder);
}

TEST(Fuzz, MutatedWriterOutputNeverBreaksTheReader) {
    QByteArray seed;
    QString error;
    ASSERT_TRUE(ostrel::tables::compileTableJson(kSeedFile, &seed, &error)) << error.toStdString();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const QString path = dir.filePath("F.TBL");
    // The file is closed, and so flushed, when the lambda ends, before any query opens it. A
    // failed ASSERT leaves only the lambda, not the test.
    auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };

    // The seed itself reads cleanly.
    write(seed);
    tagTXCommonV out[8];
    // The seed must be readable first; otherwise the mutations would exercise little beyond early
    // refusals.
    ASSERT_EQ(TXGetCategoryInfoVBounded("F.TBL", folder.c_str(), 1, nullptr, 0, out, 8), 2);
    void* block = TXGetTable("F.TBL", folder.c_str(), 7, nullptr, 0);
    ASSERT_NE(block, nullptr);
    TXFreeTable(block);

    std::mt19937 rng(20261218);
    // Among these are the limits of 16 and 32 bits and their neighbours, and 256 and 264, which
    // the seed uses as value types.
    const int32_t interesting[] = {0, -1, 1, 2, 3, 4, 6, 16, 17, 80, 255, 256, 264, 299, 300, 1000, 32767,
                                   -32768, 0x7FFFFFFF, int32_t(0x80000000), 0x50178516, 0x16851750};
    for (int iteration = 0; iteration < 600; ++iteration) {
        QByteArray bytes = seed;
        // One kind of damage per iteration, applied one to four times to the same bytes.
        const int kind = int(rng() % 5);
        const int edits = 1 + int(rng() % 4);
        // Truncating at 0 empties the file, and the remainder by a size of 0 below would be
        // undefined.
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const qsizetype at = qsizetype(rng() % uint32_t(bytes.size()));
            switch (kind) {
            case 0: bytes[at] = char(rng()); break;  // one byte
            case 1: {  // one aligned word set to a value that sizes or selects something
                // Clearing the low two bits rounds down to a word: 14 becomes 12. The check after
                // it skips a last word cut short by the end.
                const qsizetype w = at & ~qsizetype(3);
                if (w + 4 <= bytes.size()) {
                    const int32_t v = interesting[rng() % (sizeof interesting / sizeof *interesting)];
                    // Stored low byte first, as table files are: 264 gives 08 01 00 00.
                    for (int i = 0; i < 4; ++i) bytes[w + i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
                }
                break;
            }
            case 2: {  // a 16-bit header field
                const qsizetype w = at & ~qsizetype(1);
                if (w + 2 <= bytes.size()) {
                    // Narrowing keeps the low 16 bits, so 0x7FFFFFFF is stored as -1 and
                    // 0x80000000 as 0.
                    const int16_t v = int16_t(interesting[rng() % (sizeof interesting / sizeof *interesting)]);
                    bytes[w] = char(uint16_t(v) & 0xFF);
                    bytes[w + 1] = char(uint16_t(v) >> 8);
                }
                break;
            }
            case 3: bytes.truncate(at); break;
            // Inserting one to eight equal bytes shifts all that follows, so stored offsets past
            // this point no longer fit.
            default: bytes.insert(at, QByteArray(int(1 + rng() % 8), char(rng()))); break;
            }
        }
        write(bytes);
        SCOPED_TRACE(iteration);
        runEveryQuery(folder.c_str());
        QByteArray dumped;
        ostrel::tables::dumpTableFile(bytes, &dumped, nullptr);  // the writer's dump takes damaged files too
        // Stops at the first failing iteration, while F.TBL still holds its bytes; the trace gives
        // its number.
        if (HasFailure()) break;
    }
}

TEST(Fuzz, RandomBytes) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    std::mt19937 rng(7);
    for (int iteration = 0; iteration < 100; ++iteration) {
        // Sizes run from 0 to 599, so empty files and files shorter than a header occur too.
        QByteArray bytes(int(rng() % 600), '\0');
        for (auto& c : bytes) c = char(rng());
        // Point the tag list at the first bytes sometimes, so that parsing goes deeper.
        if (bytes.size() >= 16 && iteration % 2) {
            // The word at 8 is the list offset of category 1. Set to 12, it points just behind
            // itself, where the next line puts a small word of 1 to 4.
            bytes[8] = 12, bytes[9] = bytes[10] = bytes[11] = 0;
            bytes[12] = char(1 + rng() % 4), bytes[13] = bytes[14] = bytes[15] = 0;
        }
        QFile f(dir.filePath("F.TBL"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        // f is still in scope during the queries, so without this close its buffered bytes might
        // not be on disk yet.
        f.close();
        SCOPED_TRACE(iteration);
        runEveryQuery(folder.c_str());
        if (HasFailure()) break;
    }
}

TEST(Fuzz, MutatedBlocks) {
    std::vector<uint8_t> seed;
    {
        QByteArray file;
        QString error;
        ASSERT_TRUE(ostrel::tables::compileTableJson(R"({"tables": [{"id": 7001, "block": {"delta": true, "entries": [
            {"u16": [1, 2, 3]}, {"bytes": "0a0b"},
            {"child": {"compress": true, "bigEndian": true, "entries": [{"u32": [5, 6]}, {"child": {"entries": [{"u8": [1]}]}}]}}]}}]})",
                                                     &file, &error));
        const int32_t list = olvex::loadLE32(reinterpret_cast<const uint8_t*>(file.constData()) + 8);
        // Skips the list's leading word and its first 12-byte entry, then reads the offset field,
        // 8 bytes into the second: with list at 100, the word at 124.
        const int32_t off = olvex::loadLE32(reinterpret_cast<const uint8_t*>(file.constData()) + list + 4 + 12 + 8);
        // The body starts 4 bytes into the record and is taken up to the end of the file.
        seed.assign(file.begin() + off + 4, file.end());
    }
    // MakeBlockPlain works in place, so the check runs on a copy and seed stays as written for the
    // mutations.
    std::vector<uint8_t> plain = seed;
    ASSERT_TRUE(olvex::MakeBlockPlain(plain));
    std::mt19937 rng(99);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        std::vector<uint8_t> b = seed;
        // The limit is drawn anew at each test: the first edit is certain, a second follows two
        // times in three, a third then one time in three, and never a fourth.
        for (int e = 0; e < 1 + int(rng() % 3); ++e) {
            const size_t at = rng() % b.size();
            // About half the edits change one byte. The others set a whole aligned word, two times
            // in three to a value below 64, which is small enough to pass as a count or offset.
            if (rng() % 2) b[at] = uint8_t(rng());
            else if ((at & ~size_t(3)) + 4 <= b.size())
                olvex::storeHost32(b.data() + (at & ~size_t(3)), rng() % 3 ? rng() % 64 : rng());
        }
        // The result is ignored: a mutated block may be accepted or refused, as long as the call
        // returns.
        olvex::MakeBlockPlain(b);
    }
}

}  // namespace
