// The exported queries of the table reader.
#include "Olvex/Olvex.h"

#include "block.h"
#include "filecache.h"
#include "reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace olvex;

namespace {

// Answers the exported queries by opening a table file for one call, reading its tables through
// AccessTables and turning the matched bytes into result records. A query starts at table 1000,
// which can stop it before other tables are read. Category and block queries then build a
// condition vector, and with it read an index table that names what to load next. Main info reads
// two fixed tables without a vector instead. Results go into arrays of the caller, except for
// TXGetTable, which hands out an allocated block that TXFreeTable releases.
constexpr int32_t kConsistencyTable = 1000;
constexpr int32_t kMainStrings = 1001;
constexpr int32_t kMainValues = 1002;
constexpr int32_t kValueIndex = 1003;
constexpr int32_t kStringIndex = 1004;
constexpr int32_t kBlockIndex = 1005;

constexpr size_t kIndexListWords = 40;            // the id list ends at its first 0 within these
constexpr size_t kValueTableBytes = TX_MAX_VALUE_TABLE_BYTES;
constexpr size_t kStringTableBytes = TX_MAX_STRING_TABLE_BYTES;

bool isIntegerType(int16_t t) { return t == 1 || t == 2 || t == 4; }
bool isStringType(int16_t t) { return t == 256 || t == 264; }

// Table 1000: consistency value and format type, read without a condition vector.
struct FormatTable {
    int16_t readCode = 0;  // reader-level code of the read
    // Copied from the header only when the read succeeded, so readCode has to be tested before
    // this.
    int16_t status = 0;
    // Element 0 is the consistency value and element 1 the format type; the list may be shorter
    // than that.
    std::vector<int32_t> values;
};

// Stores what the read gave without judging it. A non-zero status still gets its values filled in,
// because consistencyOf ignores the status while storedFormatType refuses it.
FormatTable readFormatTable(WXVSFile& file) {
    FormatTable t;
    TableRead read;
    t.readCode = AccessTables(file, nullptr, kConsistencyTable, kTagMain, read);
    if (t.readCode == 0) {
        t.status = read.header.status;
        t.values = integerValues(read, read.header.valueType);
    }
    return t;
}

// The format type as stored, or -2025/-2030.
int32_t storedFormatType(const FormatTable& t) {
    // Errors are negative and a stored negative format is turned into one, so callers need only
    // test the sign of the result.
    if (t.readCode != 0) return TX_ERR_FORMAT_TABLE;
    if (t.status != 0) return TX_ERR_STATUS;
    if (t.values.size() < 2) return TX_ERR_FORMAT_TABLE;
    const int32_t format = t.values[1];
    if (format < 0) return TX_ERR_STATUS;
    return format;
}

// The format type as a 16-bit result, or -2025/-2030.
int16_t formatTypeOf(const FormatTable& t) {
    const int32_t format = storedFormatType(t);
    // Without this test a stored 40000 would narrow to -25536 and look like an error code. The
    // negative codes pass through the cast unchanged.
    if (format > INT16_MAX) return TX_ERR_FORMAT_TABLE;  // cannot be reported as a 16-bit result
    return static_cast<int16_t>(format);
}

// The consistency check every value, string and block query runs first.
int16_t consistencyOf(const FormatTable& t) {
    // Only the first value counts here: 0 or less passes, 1 or more is reported as inconsistent.
    if (t.readCode != 0 || t.values.empty()) return TX_ERR_CONSISTENCY_READ;
    if (t.values[0] > 0) return TX_ERR_INCONSISTENT;
    return 0;
}

int16_t buildVector(int32_t mainKey, const tagTXCommonV* conds, int16_t nConds, ConditionVector& v) {
    // Slots without a condition keep -1, so a row key on such a slot matches only if it is -1 or
    // the wildcard.
    v.fill(-1);
    // Set before the conditions are applied, so a condition that names slot 1 replaces the main
    // key.
    v[1] = mainKey;
    if (nConds > 0 && !conds) return TX_ERR_SLOT;
    for (int i = 0; i < nConds; ++i) {
        // Slots run from 0 to kVectorSlots - 1, that is 0 to 299. The test keeps the write below
        // inside the array, and one bad slot refuses the whole query. When a slot is named twice,
        // the later condition wins.
        if (conds[i].a < 0 || conds[i].a >= kVectorSlots) return TX_ERR_SLOT;
        v[size_t(conds[i].a)] = conds[i].b;
    }
    return 0;
}

// Open, check consistency and format type, build the vector: shared by the category and block queries.
int16_t prepareQuery(WXVSFile& file, const char* name, const char* folder, int32_t mainKey,
                     const tagTXCommonV* conds, int16_t nConds, ConditionVector& v) {
    // The exported functions take the name first and the folder second, while open wants them the
    // other way round.
    if (!file.open(folder, name)) return TX_ERR_OPEN;
    const FormatTable t = readFormatTable(file);
    // Tested before the format type, so a file that fails both checks reports the consistency
    // code.
    if (int16_t rc = consistencyOf(t)) return rc;
    // Any format type of 0 or more will do here, also one too large for a 16-bit result.
    const int32_t format = storedFormatType(t);
    if (format < 0) return static_cast<int16_t>(format);
    return buildVector(mainKey, conds, nConds, v);
}

void copyText(char (&dst)[256], const uint8_t* src) {
    // Copies all 256 bytes whatever the length of the text, so the source must have that many
    // readable bytes.
    std::memcpy(dst, src, 256);
    dst[255] = '\0';  // a row without a terminating zero still gives a terminated text
}

tagResultS stringResult(const uint8_t* p, int16_t valueType) {
    tagResultS r{};
    // The 264-byte layout is a 4-byte id, 256 bytes of text from offset 4, and a 4-byte flag at
    // offset 260. The other layout is text alone, which gets id 0 and flag 1. The caller must
    // supply the full 264 or 256 bytes.
    if (valueType == 264) {
        r.id = loadLE32(p);
        copyText(r.text, p + 4);
        r.flag = loadLE32(p + 260);
    } else {
        r.id = 0;
        copyText(r.text, p);
        r.flag = 1;
    }
    return r;
}

// One string result per matched row, read as `valueType` (the first listed table's): a 264-byte
// record, or the row's first 256 bytes. A row shorter than that reads as if padded with zeros.
std::vector<tagResultS> stringResults(const TableRead& read, int16_t valueType) {
    std::vector<tagResultS> out;
    // Also keeps the division below from dividing by zero.
    if (read.matchCount <= 0) return out;
    // Matched rows of one table give equally many bytes, so the row size follows from the total: 3
    // matches in 792 bytes give a stride of 264.
    const size_t stride = read.data.size() / size_t(read.matchCount);
    const size_t need = valueType == 264 ? 264 : 256;
    std::vector<uint8_t> row(need);
    for (size_t i = 0; i < size_t(read.matchCount); ++i) {
        // The buffer is reused, so without clearing it a short row would end in bytes of the row
        // before it.
        std::fill(row.begin(), row.end(), 0);
        std::memcpy(row.data(), read.data.data() + i * stride, std::min(stride, need));
        out.push_back(stringResult(row.data(), valueType));
    }
    return out;
}

enum class Kind { Values, Strings };

int16_t categoryQuery(const char* name, const char* folder, int32_t mainKey, const tagTXCommonV* conds,
                      int16_t nConds, Kind kind, tagTXCommonV* outV, tagResultS* outS, int32_t capacity) {
    WXVSFile file;
    ConditionVector v;
    // Nothing has been written to the output array when this returns an error.
    if (int16_t rc = prepareQuery(file, name, folder, mainKey, conds, nConds, v)) return rc;
    capacity = std::max<int32_t>(capacity, 0);

    TableRead index;
    const int32_t indexId = kind == Kind::Values ? kValueIndex : kStringIndex;
    // The vector picks the index row, so the conditions decide which tables are read below.
    if (AccessTables(file, &v, indexId, kTagMain, index) != 0) return TX_ERR_INDEX_READ;
    if (index.header.status != 0) return TX_ERR_STATUS;
    if (index.matchCount == 0) return TX_ERR_NO_INDEX_MATCH;
    // A list above 160 bytes is refused, not cut short.
    if (index.data.size() > kIndexListWords * 4) return TX_ERR_INDEX_READ;
    std::vector<int32_t> ids;
    // Reads 4-byte ids whatever value type the index header gives; one to three bytes left at the
    // end are ignored. The words 7, 9, 0, 5 give the ids 7 and 9.
    for (size_t i = 0; i + 4 <= index.data.size(); i += 4) {
        const int32_t id = loadLE32(index.data.data() + i);
        if (id == 0) break;
        ids.push_back(id);
    }
    if (ids.size() > TX_MAX_INDEX_IDS) return TX_ERR_INDEX_READ;

    TableRead first;
    // Only the header is needed to learn the type. Redirects are followed with the same vector, so
    // it is the type of the table the read ends on. The empty test must come first, as front()
    // needs an element.
    if (ids.empty() || AccessTablesHeader(file, &v, ids.front(), kTagMain, first) != 0)
        return TX_ERR_VALUE_TABLE;
    const int16_t type = first.header.valueType;
    // A value type that is neither integer nor string counts as no results, not as an error.
    if (!isIntegerType(type) && !isStringType(type)) return 0;
    // Past the test above, a type that is not integer is a string type, so this one comparison
    // catches both mismatches.
    if (isIntegerType(type) != (kind == Kind::Values))
        return kind == Kind::Values ? TX_ERR_VALUE_TABLE : TX_ERR_STRING_TABLE;
    const int16_t failure = kind == Kind::Values ? TX_ERR_VALUE_TABLE : TX_ERR_STRING_TABLE;
    // A null output array is accepted only with capacity 0, where the checks below let no result
    // be written.
    if ((kind == Kind::Values ? static_cast<void*>(outV) : static_cast<void*>(outS)) == nullptr && capacity > 0)
        return failure;

    int32_t total = 0;
    for (int32_t id : ids) {
        TableRead read;
        if (AccessTables(file, &v, id, kTagMain, read) != 0 || read.header.status != 0) return failure;
        const size_t limitBytes = kind == Kind::Values ? kValueTableBytes : kStringTableBytes;
        // Checked before the bytes are converted, so an oversized table costs no further work.
        if (read.matchCount > TX_MAX_ROWS_PER_TABLE || read.data.size() > limitBytes) return failure;
        if (kind == Kind::Values) {
            const std::vector<int32_t> values = integerValues(read, type);
            // Three values make one result; with 7 values there are 2 results and the seventh is
            // dropped.
            const int32_t n = static_cast<int32_t>(values.size() / 3);
            // The total never exceeds the capacity, so the subtraction cannot go negative. With
            // capacity 10 and 8 results stored, a table giving 3 fails the query, and the 8 stay
            // in the array.
            if (n > capacity - total) return failure;
            for (int32_t i = 0; i < n; ++i)
                outV[total + i] = tagTXCommonV{values[3 * size_t(i)], values[3 * size_t(i) + 1],
                                               values[3 * size_t(i) + 2]};
            total += n;
        } else {
            const std::vector<tagResultS> results = stringResults(read, type);
            const int32_t n = static_cast<int32_t>(results.size());
            if (n > capacity - total) return failure;
            std::copy(results.begin(), results.end(), outS + total);
            total += n;
        }
    }
    return static_cast<int16_t>(total);
}

}  // namespace

extern "C" {

OLVEX_API int16_t TXGetTableFormatType(const char* name, const char* folder) {
    WXVSFile file;
    if (!file.open(folder, name)) return TX_ERR_OPEN;
    // Runs no consistency check, so the format type of an inconsistent file can still be asked
    // for.
    return formatTypeOf(readFormatTable(file));
}

OLVEX_API int16_t TXGetMainInfoBounded(const char* name, const char* folder, tagResultS* strings,
                                       int32_t stringCapacity, tagTXCommonV* values, int32_t valueCapacity,
                                       int16_t* nStrings, int16_t* nValues) {
    // Cleared ahead of every check, so an early error leaves the counts at 0 instead of unset.
    if (nStrings) *nStrings = 0;
    if (nValues) *nValues = 0;
    if (!nStrings || !nValues) return TX_ERR_MAIN_INFO;
    // A negative capacity becomes 0, and a larger one than TX_MAX_MAIN_RESULTS is lowered to it
    // even if the array has more room.
    stringCapacity = std::clamp<int32_t>(stringCapacity, 0, TX_MAX_MAIN_RESULTS);
    valueCapacity = std::clamp<int32_t>(valueCapacity, 0, TX_MAX_MAIN_RESULTS);

    WXVSFile file;
    if (!file.open(folder, name)) return TX_ERR_OPEN;
    // Only consistency matters here; the format type is not looked at.
    if (int16_t rc = consistencyOf(readFormatTable(file))) return rc;

    TableRead read;
    // Without a vector the reader refuses a row table that has key columns.
    if (AccessTables(file, nullptr, kMainStrings, kTagMain, read) != 0 || read.header.status != 0)
        return TX_ERR_MAIN_INFO;
    const int16_t stype = read.header.valueType;
    if (!isStringType(stype)) return TX_ERR_MAIN_INFO;
    const std::vector<tagResultS> found = stringResults(read, stype);
    const size_t ns = found.size();
    // All or nothing: no strings at all, or more than fit, is an error and nothing is copied.
    if (ns == 0 || ns > size_t(stringCapacity) || !strings) return TX_ERR_MAIN_INFO;
    std::copy(found.begin(), found.end(), strings);
    *nStrings = static_cast<int16_t>(ns);

    // The reader resets its output first, so the same object can be used again. If this half
    // fails, the strings and their count stay filled in while the value count stays 0.
    if (AccessTables(file, nullptr, kMainValues, kTagMain, read) != 0 || read.header.status != 0)
        return TX_ERR_MAIN_INFO;
    if (!isIntegerType(read.header.valueType)) return TX_ERR_MAIN_INFO;
    const std::vector<int32_t> v = integerValues(read, read.header.valueType);
    const size_t nv = v.size() / 3;
    if (nv == 0 || nv > size_t(valueCapacity) || !values) return TX_ERR_MAIN_INFO;
    for (size_t i = 0; i < nv; ++i) values[i] = tagTXCommonV{v[3 * i], v[3 * i + 1], v[3 * i + 2]};
    *nValues = static_cast<int16_t>(nv);
    return 0;
}

OLVEX_API int16_t TXGetMainInfo(const char* name, const char* folder, tagResultS* strings, tagTXCommonV* values,
                                int16_t* nStrings, int16_t* nValues) {
    // No sizes are passed in, so each array must have room for TX_MAX_MAIN_RESULTS entries.
    return TXGetMainInfoBounded(name, folder, strings, TX_MAX_MAIN_RESULTS, values, TX_MAX_MAIN_RESULTS, nStrings,
                                nValues);
}

OLVEX_API int16_t TXGetCategoryInfoVBounded(const char* name, const char* folder, int32_t mainKey,
                                            const tagTXCommonV* conds, int16_t nConds, tagTXCommonV* out,
                                            int32_t capacity) {
    return categoryQuery(name, folder, mainKey, conds, nConds, Kind::Values, out, nullptr, capacity);
}

OLVEX_API int16_t TXGetCategoryInfoSBounded(const char* name, const char* folder, int32_t mainKey,
                                            const tagTXCommonV* conds, int16_t nConds, tagResultS* out,
                                            int32_t capacity) {
    return categoryQuery(name, folder, mainKey, conds, nConds, Kind::Strings, nullptr, out, capacity);
}

OLVEX_API int16_t TXGetCategoryInfoV(const char* name, const char* folder, int32_t mainKey,
                                     const tagTXCommonV* conds, tagTXCommonV* out, int16_t nConds) {
    // The caller's array must hold TX_MAX_CATEGORY_VALUE_RESULTS entries. The condition count
    // comes last here, but before the output in the bounded form.
    return TXGetCategoryInfoVBounded(name, folder, mainKey, conds, nConds, out, TX_MAX_CATEGORY_VALUE_RESULTS);
}

OLVEX_API int16_t TXGetCategoryInfoS(const char* name, const char* folder, int32_t mainKey,
                                     const tagTXCommonV* conds, tagResultS* out, int16_t nConds) {
    // Here the array must hold TX_MAX_CATEGORY_RESULTS entries.
    return TXGetCategoryInfoSBounded(name, folder, mainKey, conds, nConds, out, TX_MAX_CATEGORY_RESULTS);
}

OLVEX_API void* TXGetTable(const char* name, const char* folder, int32_t mainKey, const tagTXCommonV* conds,
                           int16_t nConds) {
    WXVSFile file;
    ConditionVector v;
    if (prepareQuery(file, name, folder, mainKey, conds, nConds, v) != 0) return nullptr;
    TableRead index;
    if (AccessTables(file, &v, kBlockIndex, kTagMain, index) != 0 || index.header.status != 0) return nullptr;
    // Two matched rows of 12 bytes are expected; the 24-byte minimum keeps the loads in the loop
    // inside the data.
    if (index.matchCount != 2 || index.data.size() < 24 || index.data.size() > kValueTableBytes) return nullptr;
    int32_t tagPosition = 0, tableId = 0;
    bool haveTag = false, haveId = false;
    for (size_t m = 0; m < 2; ++m) {
        const int32_t what = loadLE32(index.data.data() + 12 * m);
        const int32_t value = loadLE32(index.data.data() + 12 * m + 4);
        // The first word of an entry says what its second word is, so the two entries may come in
        // either order. The third word is not read.
        if (what == 80) {
            tagPosition = value;
            haveTag = true;
        } else if (what == 81) {
            tableId = value;
            haveId = true;
        } else {
            return nullptr;
        }
    }
    // Two entries of the same sort leave one flag unset and end here. Table id 0 is accepted, tag
    // position 0 is not.
    if (!haveTag || !haveId || tagPosition == 0) return nullptr;
    std::vector<uint8_t> block;
    // Fetches the record body directly, without the header parsing and row matching of
    // AccessTables.
    if (WXVSLoadTablePTR(file, tagPosition, tableId, block) != 0) return nullptr;
    if (!MakeBlockPlain(block)) return nullptr;
    // The vector is destroyed on return, so the caller gets its own copy. It comes from malloc
    // because TXFreeTable gives it back with free.
    void* result = std::malloc(block.size());
    if (!result) return nullptr;
    std::memcpy(result, block.data(), block.size());
    return result;
}

OLVEX_API void* TXFreeTable(void* block) {
    // A null block is fine, as free ignores it. The null result lets a caller clear its pointer in
    // the same statement.
    std::free(block);
    return nullptr;
}

OLVEX_API void TXBeginQueryScope(void) { TableFileCache::beginScope(); }

OLVEX_API void TXEndQueryScope(void) { TableFileCache::endScope(); }

}  // extern "C"
