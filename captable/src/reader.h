// Reading one table of a capability table file: record lookup, decoding, redirects and row matching.
#pragma once

#include "wxvs.h"

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace olvex {

constexpr int32_t kTagMain = 8;  // tag group 0
constexpr int kVectorSlots = 300;
constexpr int kMaxKeys = 16;
constexpr int32_t kWildcard = -32768;
constexpr size_t kRecordHeaderSize = 80;

// Reader-level codes.
constexpr int16_t kRecordNotFound = -2007;
constexpr int16_t kRedirectFailed = -2008;
constexpr int16_t kDecodeFailed = -2010;

using ConditionVector = std::array<int32_t, kVectorSlots>;

// Turns one record body into its plain form in place. The project's tables are stored plain,
// so the bytes stay as they are; a null pointer or a length that is not a positive multiple of 4
// is refused with -1.
int16_t TableDecode(uint8_t* bytes, int32_t length);

struct TableHeader {
    int16_t mode = 0;
    int16_t status = 0;
    int16_t keyCount = 0;
    int16_t valueCount = 0;
    int16_t valueType = 0;
    int16_t rowCount = 0;
    int16_t reserved = 0;
    std::array<int32_t, kMaxKeys> keySlots{};
};

// Bytes of matched values that one row gives (no padding), and the whole row with its padding.
int64_t matchedValueBytes(const TableHeader& h);
int64_t rowBytes(const TableHeader& h);

// One record as a read sees it: decoded, its header parsed and checked against the body, and
// (in a kept file) its rows indexed by their first key. Kept files keep these between queries.
struct DecodedRecord {
    int16_t code = 0;  // 0, or the reader-level code of loading, decoding or checking the record
    std::vector<uint8_t> body;
    TableHeader header;
    bool indexed = false;
    // Rows (by number, in order) whose first key is a given value, and those whose first key is
    // the wildcard: a row can match a condition vector only if it is in one of the two lists.
    std::unordered_map<int32_t, std::vector<int32_t>> rowsByFirstKey;
    std::vector<int32_t> wildcardRows;
};

struct TableRead {
    int32_t tableId = 0;     // the table the read ended on, after redirects
    TableHeader header;      // its header
    int32_t matchCount = 0;  // matched rows (mode 1: the row count)
    std::vector<uint8_t> data;  // the matched values, one row's after another (mode 1: the data)
};

// One read of table `tableId` in tag group `tag` with condition vector `vector` (or none).
// Returns 0 or a reader-level code. The status word is reported in out.header.status.
int16_t AccessTables(WXVSFile& file, const ConditionVector* vector, int32_t tableId, int32_t tag,
                     TableRead& out);
// The same redirects, giving only the header of the table the read ends on.
int16_t AccessTablesHeader(WXVSFile& file, const ConditionVector* vector, int32_t tableId, int32_t tag,
                           TableRead& out);

// The integer values of a read (value types 1, 2 and 4, sign-extended), in order.
std::vector<int32_t> integerValues(const TableRead& read, int16_t valueType);

}  // namespace olvex
