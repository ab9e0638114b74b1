#include "reader.h"

#include <algorithm>
#include <new>
#include <set>

namespace olvex {

int16_t TableDecode(uint8_t* bytes, int32_t length) {
    if (!bytes || length < 1 || length % 4 != 0) return -1;
    return 0;
}

int64_t matchedValueBytes(const TableHeader& h) {
    switch (h.valueType) {
    case 1:
    case 2:
    case 4:
    case 256: return int64_t(h.valueType) * h.valueCount;
    case 264: return 264;
    default: return 0;
    }
}

int64_t rowBytes(const TableHeader& h) {
    int64_t values = matchedValueBytes(h);
    if (h.valueType == 1 || h.valueType == 2) values = (values + 3) / 4 * 4;
    return int64_t(h.keyCount) * 4 + values;
}

namespace {

TableHeader parseHeader(const uint8_t* b) {
    TableHeader h;
    h.mode = loadLE16(b + 0);
    h.status = loadLE16(b + 2);
    h.keyCount = loadLE16(b + 4);
    h.valueCount = loadLE16(b + 6);
    h.valueType = loadLE16(b + 8);
    h.rowCount = loadLE16(b + 10);
    h.reserved = loadLE16(b + 12);
    for (int j = 0; j < kMaxKeys; ++j) h.keySlots[j] = loadLE32(b + 16 + 4 * j);
    return h;
}

// The header's sizes come from the file: refuse any that would reach outside the record.
bool headerFits(const TableHeader& h, size_t bodySize) {
    if (h.keyCount < 0 || h.keyCount > kMaxKeys || h.valueCount < 0 || h.rowCount < 0) return false;
    const int64_t dataBytes = int64_t(bodySize) - int64_t(kRecordHeaderSize);
    if (h.mode == 1) {
        const int32_t size = h.keySlots[0];
        if (size < 0 || size > dataBytes) return false;
        return int64_t(h.rowCount) * rowBytes(h) <= size;
    }
    for (int j = 0; j < h.keyCount; ++j)
        if (h.keySlots[j] < 0 || h.keySlots[j] >= kVectorSlots) return false;
    return int64_t(h.rowCount) * rowBytes(h) <= dataBytes;
}

bool rowMatches(const uint8_t* row, const TableHeader& h, const ConditionVector& v) {
    for (int j = 0; j < h.keyCount; ++j) {
        const int32_t key = loadLE32(row + 4 * j);
        if (key != kWildcard && key != v[size_t(h.keySlots[j])]) return false;
    }
    return true;
}

int16_t readTable(WXVSFile& file, const ConditionVector* vector, int32_t tableId, int32_t tag,
                  TableRead& out, bool headerOnly) {
    out = TableRead{};
    std::set<int32_t> visited;
    std::vector<uint8_t> body;
    int32_t id = tableId;
    for (;;) {
        // A chain that comes back to a table already read would never end.
        if (!visited.insert(id).second) return kRedirectFailed;
        const int16_t loaded = WXVSLoadTablePTR(file, tag, id, body);
        if (loaded != 0) return kRecordNotFound;
        if (TableDecode(body.data(), static_cast<int32_t>(body.size())) != 0) return kDecodeFailed;
        if (body.size() < kRecordHeaderSize) return kRecordNotFound;
        const TableHeader h = parseHeader(body.data());
        if (!headerFits(h, body.size())) return kRecordNotFound;
        const uint8_t* rows = body.data() + kRecordHeaderSize;
        const int64_t stride = rowBytes(h);
        const size_t keyBytes = size_t(h.keyCount) * 4;

        if (h.mode == 0 && vector) {
            const uint8_t* hit = nullptr;
            for (int r = 0; r < h.rowCount && !hit; ++r)
                if (rowMatches(rows + r * stride, h, *vector)) hit = rows + r * stride;
            if (!hit) return kRedirectFailed;
            if (stride - int64_t(keyBytes) < 4) return kRecordNotFound;  // no room for a table id
            id = loadLE32(hit + keyBytes);
            continue;
        }

        out.tableId = id;
        out.header = h;
        if (headerOnly) return 0;
        try {
            if (h.mode == 1) {
                out.data.assign(rows, rows + h.keySlots[0]);
                out.matchCount = h.rowCount;
                return 0;
            }
            // Rows with key columns cannot be matched without a condition vector.
            if (!vector && h.keyCount > 0) return kRecordNotFound;
            const bool firstOnly = h.mode == 0 || h.mode == 2;
            const int64_t valueBytes = matchedValueBytes(h);
            for (int r = 0; r < h.rowCount; ++r) {
                const uint8_t* row = rows + r * stride;
                if (vector && !rowMatches(row, h, *vector)) continue;
                out.data.insert(out.data.end(), row + keyBytes, row + keyBytes + valueBytes);
                ++out.matchCount;
                if (firstOnly) break;
            }
        } catch (const std::bad_alloc&) {
            return kRecordNotFound;
        }
        return 0;
    }
}

}  // namespace

int16_t AccessTables(WXVSFile& file, const ConditionVector* vector, int32_t tableId, int32_t tag,
                     TableRead& out) {
    return readTable(file, vector, tableId, tag, out, false);
}

int16_t AccessTablesHeader(WXVSFile& file, const ConditionVector* vector, int32_t tableId, int32_t tag,
                           TableRead& out) {
    return readTable(file, vector, tableId, tag, out, true);
}

std::vector<int32_t> integerValues(const TableRead& read, int16_t valueType) {
    std::vector<int32_t> values;
    if (valueType != 1 && valueType != 2 && valueType != 4) return values;
    const size_t width = size_t(valueType);
    const size_t n = read.data.size() / width;
    values.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = read.data.data() + i * width;
        if (width == 1) values.push_back(static_cast<int8_t>(p[0]));
        else if (width == 2) values.push_back(loadLE16(p));
        else values.push_back(loadLE32(p));
    }
    return values;
}

}  // namespace olvex
