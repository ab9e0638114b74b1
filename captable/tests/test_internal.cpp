// Reader internals: record reads with their reader-level codes, block tables and the LZW expander.
#include "block.h"
#include "reader.h"

#include <Olvex/Olvex.h>

#include "ostrel/tables/tablewriter.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace olvex;

namespace {

// A failed compile is recorded with EXPECT rather than ASSERT, because ASSERT needs a function
// that returns void. The test then runs on with whatever bytes the writer left, and the printed
// error text tells why later checks fail.
QByteArray compile(const char* json) {
    QByteArray bytes;
    QString error;
    EXPECT_TRUE(ostrel::tables::compileTableJson(json, &bytes, &error)) << error.toStdString();
    return bytes;
}

// Lengths 6, 0 and -4 and a null buffer are refused with -1, while 8 is accepted. The good call
// comes first and leaves its last byte at 8, so a decoder that altered a plain body would show up
// there.
TEST(TableDecode, RefusesBadArguments) {
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(TableDecode(buf, 8), 0);
    EXPECT_EQ(buf[7], 8);  // plain bodies stay as they are
    EXPECT_EQ(TableDecode(buf, 6), -1);
    EXPECT_EQ(TableDecode(buf, 0), -1);
    EXPECT_EQ(TableDecode(buf, -4), -1);
    EXPECT_EQ(TableDecode(nullptr, 8), -1);
}

TEST(AccessTables, ReaderLevelCodes) {
    QTemporaryDir dir;
    const QByteArray file = compile(R"({"allowDamage": true, "tables": [
        {"id": 1, "rows": [{"values": [1, 2, 3]}], "damage": {"bodyBytes": 6}},
        {"id": 2, "mode": 0, "keySlots": [3], "rows": [{"keys": [1], "values": [5]}, {"keys": [1], "values": [6]}]},
        {"id": 3, "mode": 0, "rows": [{"values": [4]}]},
        {"id": 4, "mode": 0, "rows": [{"values": [3]}]},
        {"id": 5, "rows": [{"values": [50, 0, 0]}]},
        {"id": 6, "rows": [{"values": [60, 0, 0]}]},
        {"id": 7, "keySlots": [3], "rows": [{"keys": [1], "values": [1, 2, 3]}]},
        {"id": 8, "rows": [{"values": [1, 2, 3]}], "damage": {"rowCount": 2}},
        {"id": 9, "rows": [{"values": [1, 2, 3]}], "damage": {"bodyBytes": 0}}]})");
    QFile f(dir.filePath("T.TBL"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
    // Closing flushes what QFile still buffers. Without it the reader opened next could see a
    // short file.
    f.close();
    WXVSFile tf;
    ASSERT_TRUE(tf.open(dir.path().toUtf8().constData(), "T.TBL"));
    ConditionVector v;
    // -1 marks a slot as unset. Setting slot 3 to 1 then matches both rows of table 2, whose
    // values name tables 5 and 6, so the result shows which match decides.
    v.fill(-1);
    v[3] = 1;
    struct {
        int32_t id;
        bool withVector;
        int16_t code;
    } cases[] = {
        {1, true, kDecodeFailed},     // record size 6
        {2, true, 0},                 // several matches: the first decides
        {3, true, kRedirectFailed},   // 3 -> 4 -> 3
        {7, false, kRecordNotFound},  // key columns but no vector
        {8, true, kRecordNotFound},   // row count past the record
        {9, true, kRecordNotFound},   // size 0
        {42, true, kRecordNotFound},  // no such table
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // A new TableRead for each case keeps the outcome of one read from colouring the next.
        TableRead read;
        EXPECT_EQ(AccessTables(tf, c.withVector ? &v : nullptr, c.id, kTagMain, read), c.code);
    }
    TableRead read;
    // The redirect is followed through: table 2 has two rows with key 1, the first names table 5,
    // and so tableId is 5 and not the requested 2. The values are those of table 5, {50, 0, 0},
    // and not the 60 of table 6.
    ASSERT_EQ(AccessTables(tf, &v, 2, kTagMain, read), 0);
    EXPECT_EQ(read.tableId, 5);
    EXPECT_EQ(integerValues(read, 4), (std::vector<int32_t>{50, 0, 0}));
    // No row of table 2 has key 2, so there is no table to go on to. The full read and the header
    // read must agree on kRedirectFailed, not on kRecordNotFound, since table 2 itself was found.
    v[3] = 2;
    EXPECT_EQ(AccessTables(tf, &v, 2, kTagMain, read), kRedirectFailed);
    EXPECT_EQ(AccessTablesHeader(tf, &v, 2, kTagMain, read), kRedirectFailed);
    v[3] = 1;
    // The header read follows the same redirect to table 5 but leaves data empty, even though this
    // TableRead held a full record earlier in the test.
    ASSERT_EQ(AccessTablesHeader(tf, &v, 2, kTagMain, read), 0);
    EXPECT_EQ(read.tableId, 5);
    EXPECT_TRUE(read.data.empty());
}

// ---- LZW ----------------------------------------------------------------------------------------

QByteArray packCodes(std::initializer_list<std::pair<int, int>> codes) {
    // Codes are packed most significant bit first with no gap between them. {256, 9} followed by
    // {65, 9} gives 18 bits, stored as 0x80 0x10 0x40, where the last six bits are zero padding.
    QByteArray out;
    size_t bits = 0;
    for (auto [code, width] : codes)
        for (int i = width - 1; i >= 0; --i, ++bits) {
            if (bits % 8 == 0) out.append('\0');
            // The mask moves from 0x80 down to 0x01 within a byte. The cast to uint8_t keeps a
            // byte of 0x80 or more from being sign-extended before the OR.
            if ((code >> i) & 1) out[out.size() - 1] = char(uint8_t(out.back()) | (0x80 >> (bits % 8)));
        }
    return out;
}

// Runs a whole stream through one decompressor: open, one produce call, complete, close. A failure
// gives an empty string, so tests that expect an error pass rc and look at its sign.
std::string expand(const QByteArray& in, int32_t* rc = nullptr) {
    DecompressA* d = OpenDecompressA();
    const uint8_t* out = nullptr;
    size_t n = 0;
    const int32_t r = ProduceDecompressA(d, reinterpret_cast<const uint8_t*>(in.constData()), size_t(in.size()), &out, &n);
    if (rc) *rc = r;
    // The output is copied into a string before the decompressor that handed out the pointer is
    // completed and closed. out and n are used only when the call returned 0.
    std::string s = r == 0 ? std::string(reinterpret_cast<const char*>(out), n) : std::string();
    CompleteDecompressA(d);
    CloseDecompressA(d);
    return s;
}

TEST(Lzw, Expands) {
    // 256 clears the table, 65 and 66 give "A" and "B", and reading 66 adds "AB" as code 258. Code
    // 258 then yields "AB" again and 257 ends the stream.
    EXPECT_EQ(expand(packCodes({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {257, 9}})), "ABAB");
    // A code equal to the next free one: previous string + its first byte.
    EXPECT_EQ(expand(packCodes({{256, 9}, {65, 9}, {258, 9}, {257, 9}})), "AAA");
    // Input that stops before the end code ends the output there.
    EXPECT_EQ(expand(packCodes({{256, 9}, {67, 9}, {68, 9}})), "CD");
    int32_t rc = 0;
    // After the clear and 65 the next free code is 258, so 300 refers to a string that can't exist
    // yet.
    expand(packCodes({{256, 9}, {65, 9}, {300, 9}}), &rc);
    EXPECT_LT(rc, 0);  // a code above the next free one
    expand(packCodes({{256, 9}, {258, 9}}), &rc);
    EXPECT_LT(rc, 0);  // the first code after a clear must be a byte
}

TEST(Lzw, RoundTripsThroughTheWritersEncoder) {
    // Long enough to run through every code width and past a full table (clear and restart).
    std::string text;
    // A fixed seed and wrapping unsigned arithmetic produce the same text on each run, so a
    // failure can be repeated.
    uint32_t x = 12345;
    for (int i = 0; i < 200000; ++i) {
        x = x * 1103515245u + 12345u;
        // The letters alternate between runs of 1500 drawn from a to d and runs of 1500 drawn from
        // a to z, which changes how well the text compresses. The shift by 16 skips the low bits
        // of the generator, which repeat after short periods.
        text.push_back(char('a' + (x >> 16) % (i % 3000 < 1500 ? 4 : 26)));
    }
    const QByteArray packed = ostrel::tables::lzwCompress(QByteArray::fromStdString(text));
    // An encoder that wrote single bytes as 9-bit codes would still round-trip but would make the
    // data larger. This check rules that out.
    EXPECT_LT(packed.size(), qsizetype(text.size()));
    EXPECT_EQ(expand(packed), text);
    EXPECT_EQ(expand(ostrel::tables::lzwCompress(QByteArray())), "");
}

TEST(Lzw, OutputLimit) {
    const QByteArray packed = ostrel::tables::lzwCompress(QByteArray(100000, 'z'));
    // The stream expands to 100000 bytes against a limit of 5000, so the produce call must give
    // kErrNoMemory instead of a shortened result. The decompressor is still closed after the
    // failure.
    DecompressA* d = OpenDecompressA(5000);
    const uint8_t* out = nullptr;
    size_t n = 0;
    EXPECT_EQ(ProduceDecompressA(d, reinterpret_cast<const uint8_t*>(packed.constData()), size_t(packed.size()), &out, &n),
              kErrNoMemory);
    CloseDecompressA(d);
}

// ---- Blocks -------------------------------------------------------------------------------------

// A block as the writer stores it, taken from a one-table file.
std::vector<uint8_t> storedBlock(const std::string& blockJson) {
    const std::string json = R"({"tables": [{"id": 7001, "block": )" + blockJson + "}]}";
    const QByteArray file = compile(json.c_str());
    // The word at byte 8 of the file gives the position of the table list. The reads below skip 4
    // bytes and one 12-byte entry, then take the offset 8 bytes into the second entry, so with a
    // list at L it is read at L + 24.
    const int32_t list = loadLE32(reinterpret_cast<const uint8_t*>(file.constData()) + 8);
    const int32_t offset = loadLE32(reinterpret_cast<const uint8_t*>(file.constData()) + list + 4 + 12 + 8);
    // The record begins with its own size, and the block follows 4 bytes later. The size word is
    // left out of the returned bytes because offsets inside a block count from the block's first
    // byte.
    const int32_t size = loadLE32(reinterpret_cast<const uint8_t*>(file.constData()) + offset);
    return std::vector<uint8_t>(file.begin() + offset + 4, file.begin() + offset + 4 + size);
}

// One 8-byte entry from the table behind the 16-byte block header. For a plain value the second
// word is the value itself and not an offset, which is why it is signed: the block tests expect -9
// there.
struct Entry {
    int32_t code;
    int32_t offset;
};
// Entry i has its code at 16 + 8 * i and its offset at 20 + 8 * i, so entry 3 is read from bytes
// 40 and 44. There is no range check, and the words must be in host byte order.
Entry entry(const std::vector<uint8_t>& b, int i) {
    return {int32_t(loadHost32(b.data() + 16 + 8 * i)), int32_t(loadHost32(b.data() + 20 + 8 * i))};
}
// Unpacks an array entry: the low 26 bits of the code are the element count and the next four bits
// the width less one. Four 16-bit values have the code 0x04000004, which gives width 2 and count
// 4.
std::vector<uint32_t> typedArray(const std::vector<uint8_t>& b, int i) {
    const Entry e = entry(b, i);
    const int width = ((e.code >> 26) & 0xF) + 1;
    const int count = e.code & 0x3FFFFFF;
    std::vector<uint32_t> out;
    for (int k = 0; k < count; ++k) {
        const uint8_t* p = b.data() + e.offset + k * width;
        // Any width other than 1 or 2 is loaded as 32 bits, so use this with arrays of 1, 2 or
        // 4-byte elements.
        out.push_back(width == 1 ? *p : width == 2 ? loadHost16(p) : loadHost32(p));
    }
    return out;
}

TEST(Block, PlainFormsOfStoredBlocks) {
    // The order matters, because the checks below address entries by index. The arrays also fall
    // as well as rise, so delta coding has to wrap at the element width: 250 to 3 in 8 bits is a
    // step of 9, since 259 wraps to 3.
    const char* entries = R"("entries": [{"u16": [5, 6, 7, 8]}, {"u8": [250, 3, 9]}, {"u32": [1, 4294967295, 3]},
                                         {"bytes": "010203"}, {"value": -9}])";
    struct {
        const char* what;
        // Spliced in directly before the entries, so a non-empty option text has to end with a
        // comma.
        std::string options;
    } cases[] = {
        {"plain", ""},
        {"delta-coded", R"("delta": true,)"},
        {"other byte order", R"("bigEndian": true,)"},
        {"enciphered", R"("encipher": true,)"},
        {"compressed", R"("compress": true,)"},
        {"everything", R"("delta": true, "compress": true, "bigEndian": true, "encipher": true,)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = storedBlock("{" + c.options + entries + "}");
        ASSERT_TRUE(MakeBlockPlain(b));
        // Whatever form was stored, the result has the same shape: magic in host order, a size
        // word equal to the vector's size, and no flags left.
        EXPECT_EQ(loadHost32(b.data()), kBlockMagic);
        EXPECT_EQ(loadHost32(b.data() + 4), b.size());
        EXPECT_EQ(loadHost32(b.data() + 12), 0u);
        ASSERT_EQ(loadHost32(b.data() + 8), 5u);
        EXPECT_EQ(typedArray(b, 0), (std::vector<uint32_t>{5, 6, 7, 8}));
        EXPECT_EQ(typedArray(b, 1), (std::vector<uint32_t>{250, 3, 9}));
        EXPECT_EQ(typedArray(b, 2), (std::vector<uint32_t>{1, 4294967295u, 3}));
        const Entry bytes = entry(b, 3);
        EXPECT_EQ(uint32_t(bytes.code), 0x9A000003u);
        EXPECT_EQ(std::memcmp(b.data() + bytes.offset, "\x01\x02\x03", 3), 0);
        EXPECT_EQ(entry(b, 4).offset, -9);
    }
}

TEST(Block, DeltaExample) {
    // Stored {5, 1, 1, 1} delta-coded comes back as {5, 6, 7, 8}.
    std::vector<uint8_t> b = storedBlock(R"({"entries": [{"u16": [5, 1, 1, 1]}]})");
    // This replaces the whole flag word of a plain block, so the untouched array is now read as
    // differences. The first element stays 5 and each later one is added to the one before it: 6,
    // 7, 8.
    storeHost32(b.data() + 12, kFlagDelta);
    ASSERT_TRUE(MakeBlockPlain(b));
    EXPECT_EQ(typedArray(b, 0), (std::vector<uint32_t>{5, 6, 7, 8}));
}

TEST(Block, CompressedChildRebuildsTheParent) {
    std::vector<uint8_t> b = storedBlock(R"({"entries": [
        {"bytes": "0102030405060708"},
        {"child": {"compress": true, "delta": true, "entries": [{"u32": [10, 20, 30, 40, 50, 60, 70, 80]}]}},
        {"u8": [7]},
        {"child": {"bigEndian": true, "entries": [{"u16": [1, 2]}]}}]})");
    const size_t storedSize = b.size();
    ASSERT_TRUE(MakeBlockPlain(b));
    EXPECT_EQ(loadHost32(b.data() + 4), b.size());
    // Expanding the child changes its length, so the parent can't keep its stored size and the
    // items after the child have to move. The offsets are therefore checked again below.
    EXPECT_NE(b.size(), storedSize);
    // Every item lies inside the rebuilt parent and on an 8-byte boundary.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entry(b, i).offset % 8, 0) << i;
        EXPECT_LE(size_t(entry(b, i).offset), b.size()) << i;
    }
    EXPECT_EQ(std::memcmp(b.data() + entry(b, 0).offset, "\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0);
    EXPECT_EQ(typedArray(b, 2), (std::vector<uint32_t>{7}));
    // The child's length is known only from its own size word, so the copy first runs to the end
    // of the parent and is then cut. Copying also makes the child's offsets count from the start
    // of the vector, as typedArray expects.
    std::vector<uint8_t> child(b.begin() + entry(b, 1).offset, b.end());
    child.resize(loadHost32(child.data() + 4));
    EXPECT_EQ(loadHost32(child.data() + 12), 0u);
    EXPECT_EQ(typedArray(child, 0), (std::vector<uint32_t>{10, 20, 30, 40, 50, 60, 70, 80}));
    std::vector<uint8_t> second(b.begin() + entry(b, 3).offset, b.end());
    ASSERT_EQ(loadHost32(second.data()), kBlockMagic);
    second.resize(loadHost32(second.data() + 4));
    EXPECT_EQ(typedArray(second, 0), (std::vector<uint32_t>{1, 2}));
}

TEST(Block, RefusesDamage) {
    // The damage below relies on this layout: the array's code and offset are at bytes 16 and 20,
    // and the child's offset is at byte 28.
    const std::vector<uint8_t> good = storedBlock(R"({"entries": [{"u16": [1, 2]}, {"child": {"entries": [{"u8": [1]}]}}]})");
    struct {
        const char* what;
        // Each function spoils one point and leaves the rest valid. The size past the buffer grows
        // by 8, for instance, so it is still a multiple of 8 and only the bounds check can catch
        // it. A child offset of 0 makes the parent its own child.
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"bad magic", [](auto& b) { storeHost32(b.data(), 0x12345678); }},
        {"size -1", [](auto& b) { storeHost32(b.data() + 4, 0xFFFFFFFF); }},
        {"size not a multiple of 8", [](auto& b) { storeHost32(b.data() + 4, 20); }},
        {"size past the buffer", [](auto& b) { storeHost32(b.data() + 4, uint32_t(b.size() + 8)); }},
        {"unknown flag", [](auto& b) { storeHost32(b.data() + 12, 0x00000001); }},
        {"too many entries", [](auto& b) { storeHost32(b.data() + 8, 1000); }},
        {"array past the end", [](auto& b) { storeHost32(b.data() + 16, (1u << 26) | 1000u); }},
        {"array over the header", [](auto& b) { storeHost32(b.data() + 20, 0); }},
        {"unknown entry code", [](auto& b) { storeHost32(b.data() + 16, 0xAB000000u); }},
        {"delta with a 3-byte width", [](auto& b) { storeHost32(b.data() + 16, (2u << 26) | 2u); storeHost32(b.data() + 12, kFlagDelta); }},
        {"delta with compression left", [](auto& b) { storeHost32(b.data() + 12, kFlagDelta | 0x10000000u); }},
        {"child that is not a block", [](auto& b) { storeHost32(b.data() + loadHost32(b.data() + 28), 0); }},
        {"child pointing at itself", [](auto& b) { storeHost32(b.data() + 28, 0); }},
        {"compressed garbage", [](auto& b) { storeHost32(b.data() + 12, kFlagCompressed); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = good;
        c.damage(b);
        EXPECT_FALSE(MakeBlockPlain(b));
    }
    // The undamaged block passes, which shows that the refusals above come from the damage. The
    // last buffer, at 8 bytes, is shorter than the 16-byte header.
    std::vector<uint8_t> b = good;
    EXPECT_TRUE(MakeBlockPlain(b));
    std::vector<uint8_t> tiny(8, 0);
    EXPECT_FALSE(MakeBlockPlain(tiny));
}

// ---- TXGetTable ---------------------------------------------------------------------------------

TEST(GetTable, FindsTheBlockOfACategory) {
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(ostrel::tables::compileTableFile(R"({
        "blocks": [{"category": 5, "table": 7001}, {"category": 6, "table": 7002}],
        "tables": [
          {"id": 7001, "block": {"entries": [{"u16": [1, 2, 3]}]}},
          {"id": 7002, "block": {"compress": true, "entries": [{"u32": [9, 9]}]}},
          {"id": 1005, "mode": 3, "keySlots": [1], "rows": [
            {"keys": [5], "values": [80, 8, 0]}, {"keys": [5], "values": [81, 7001, 0]},
            {"keys": [6], "values": [81, 7002, 0]}, {"keys": [6], "values": [80, 8, 0]},
            {"keys": [7], "values": [80, 8, 0]}, {"keys": [7], "values": [81, 7001, 0]}, {"keys": [7], "values": [81, 7001, 0]},
            {"keys": [8], "values": [80, 8, 0]}, {"keys": [8], "values": [82, 7001, 0]},
            {"keys": [9], "values": [80, 0, 0]}, {"keys": [9], "values": [81, 7001, 0]},
            {"keys": [10], "values": [80, 8, 0]}, {"keys": [10], "values": [81, 7999, 0]}]}]})",
                                                 dir.filePath("B.TBL"), &error))
        << error.toStdString();
    const std::string folder = dir.path().toStdString();
    void* block = TXGetTable("B.TBL", folder.c_str(), 5, nullptr, 0);
    ASSERT_NE(block, nullptr);
    // The returned pointer carries no length, so the 16 header bytes are copied first and the size
    // word in them sets the second copy. That size is read from b before assign replaces its
    // contents, as arguments are evaluated before the call.
    std::vector<uint8_t> b(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + 16);
    b.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + loadHost32(b.data() + 4));
    EXPECT_EQ(typedArray(b, 0), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(TXFreeTable(block), nullptr);
    // A compressed block comes back expanded (rows in either order).
    block = TXGetTable("B.TBL", folder.c_str(), 6, nullptr, 0);
    ASSERT_NE(block, nullptr);
    b.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + 16);
    b.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + loadHost32(b.data() + 4));
    EXPECT_EQ(typedArray(b, 0), (std::vector<uint32_t>{9, 9}));
    TXFreeTable(block);
    EXPECT_EQ(TXFreeTable(nullptr), nullptr);
    struct {
        int32_t category;
        std::vector<tagTXCommonV> conds;
        const char* what;
    } failures[] = {
        {7, {}, "three matching rows"},
        {8, {}, "a row that is neither 80 nor 81"},
        {9, {}, "tag position 0"},
        {10, {}, "a table that is not there"},
        {11, {}, "no matching row"},
        {5, {{300, 1, 0}}, "slot 300"},
    };
    // Category 5 was found above without conditions, so its failure here comes from slot 300
    // alone.
    for (const auto& f : failures)
        EXPECT_EQ(TXGetTable("B.TBL", folder.c_str(), f.category, f.conds.data(), int16_t(f.conds.size())), nullptr) << f.what;
    EXPECT_EQ(TXGetTable("missing.TBL", folder.c_str(), 5, nullptr, 0), nullptr);
}

}  // namespace

namespace {

// Hostile shapes that are small on disk but would cost a great deal of work if followed naively.
TEST(Hostile, BlockWorkIsBounded) {
    // 8000 overlapping delta-coded arrays over the same 64 KB.
    {
        // Followed one by one, 8000 arrays of 65536 bytes would mean touching about 524 million
        // bytes for a block of 129552 bytes.
        const uint32_t n = 8000, data = 65536;
        std::vector<uint8_t> b(16 + 8 * n + data, 0);
        storeHost32(b.data(), kBlockMagic);
        storeHost32(b.data() + 4, uint32_t(b.size()));
        storeHost32(b.data() + 8, n);
        storeHost32(b.data() + 12, kFlagDelta);
        for (uint32_t i = 0; i < n; ++i) {
            // Each entry is valid on its own: 16384 elements of 4 bytes, starting right after the
            // entry table and ending exactly at the end of the buffer. The refusal has to come
            // from looking at the arrays together.
            storeHost32(b.data() + 16 + 8 * i, (3u << 26) | (data / 4));
            storeHost32(b.data() + 20 + 8 * i, 16 + 8 * n);
        }
        EXPECT_FALSE(MakeBlockPlain(b));
    }
    // 40 levels, each naming its one child twice: 2^40 visits if nothing stopped it.
    {
        const int levels = 40;
        // A level takes 32 bytes, a 16-byte header and two entries, and the last level is a header
        // alone: 40 * 32 + 16 = 1296 bytes.
        std::vector<uint8_t> b(size_t(levels) * 32 + 16, 0);
        for (int l = 0; l <= levels; ++l) {
            uint8_t* p = b.data() + 32 * l;
            storeHost32(p, kBlockMagic);
            // A level's size covers everything to the end of the buffer, so each child lies inside
            // its parent. Both entries hold offset 32, counted from the level's own start, which
            // is the next level.
            storeHost32(p + 4, uint32_t(b.size() - 32 * size_t(l)));
            storeHost32(p + 8, l < levels ? 2 : 0);
            if (l < levels)
                for (int e = 0; e < 2; ++e) {
                    storeHost32(p + 16 + 8 * e, 0xDC000000u);
                    storeHost32(p + 20 + 8 * e, 32);
                }
        }
        EXPECT_FALSE(MakeBlockPlain(b));
    }
}

TEST(Hostile, LongRedirectChainIsFollowedQuickly) {
    std::string tables;
    const int n = 3000;
    // Table 10000 + i has one row without keys that names table 10001 + i. The chain starts at
    // 10000 and ends after 3000 steps at table 13000, which has no mode 0 and holds the values 1,
    // 2, 3.
    for (int i = 0; i < n; ++i)
        tables += R"({"id": )" + std::to_string(10000 + i) + R"(, "mode": 0, "rows": [{"values": [)" +
                  std::to_string(10001 + i) + "]}]},";
    tables += R"({"id": )" + std::to_string(10000 + n) + R"(, "rows": [{"values": [1, 2, 3]}]})";
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(ostrel::tables::compileTableFile(
        QByteArray::fromStdString(R"({"categories": [{"category": 1, "tables": [10000]}], "tables": [)" + tables + "]}"),
        dir.filePath("R.TBL"), &error))
        << error.toStdString();
    tagTXCommonV out[4];
    EXPECT_EQ(TXGetCategoryInfoVBounded("R.TBL", dir.path().toUtf8().constData(), 1, nullptr, 0, out, 4), 1);
    EXPECT_EQ(out[0].c, 3);
}

TEST(Hostile, FolderInsteadOfFile) {
    QTemporaryDir dir;
    // The name exists in the folder but is itself a folder, so it must be reported as a file that
    // can't be opened.
    ASSERT_TRUE(QDir(dir.path()).mkdir("X.TBL"));
    EXPECT_EQ(TXGetTableFormatType("X.TBL", dir.path().toUtf8().constData()), TX_ERR_OPEN);
}

}  // namespace
