// Reading one table: its record decoded and kept, rows matched, redirect chains followed once each.
#include "reader.h"

#include <algorithm>
#include <memory>
#include <mutex>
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

// Tables with fewer rows are matched row by row; an index would not pay for itself.
constexpr int kIndexedRows = 16;
// What the index takes per row, at most (a row number, and a hash node for a key of its own).
constexpr size_t kIndexBytesPerRow = 64;

// Loads, decodes and checks one record; `index` also indexes its rows by their first key.
std::shared_ptr<DecodedRecord> decodeRecord(WXVSFile& file, int32_t tag, int32_t id, bool index) {
    auto r = std::make_shared<DecodedRecord>();
    if (WXVSLoadTablePTR(file, tag, id, r->body) != 0) {
        r->code = kRecordNotFound;
    } else if (TableDecode(r->body.data(), static_cast<int32_t>(r->body.size())) != 0) {
        r->code = kDecodeFailed;
    } else if (r->body.size() < kRecordHeaderSize) {
        r->code = kRecordNotFound;
    } else {
        r->header = parseHeader(r->body.data());
        if (!headerFits(r->header, r->body.size())) r->code = kRecordNotFound;
    }
    const TableHeader& h = r->header;
    if (r->code != 0 || !index || h.mode == 1 || h.keyCount == 0 || h.rowCount < kIndexedRows) return r;
    const uint8_t* rows = r->body.data() + kRecordHeaderSize;
    const int64_t stride = rowBytes(h);
    for (int32_t row = 0; row < h.rowCount; ++row) {
        const int32_t key = loadLE32(rows + row * stride);
        if (key == kWildcard) r->wildcardRows.push_back(row);
        else r->rowsByFirstKey[key].push_back(row);
    }
    r->indexed = true;
    return r;
}

// The decoded record of (tag, id): in a file read whole, decoded once for every query of it.
std::shared_ptr<const DecodedRecord> loadRecord(WXVSFile& file, int32_t tag, int32_t id) {
    TableImage* image = file.image();
    if (!image) return decodeRecord(file, tag, id, false);
    const auto key = std::make_pair(tag, id);
    {
        std::lock_guard<std::mutex> lock(image->recordMutex);
        const auto it = image->records.find(key);
        if (it != image->records.end()) return it->second;
    }
    std::shared_ptr<const DecodedRecord> r = decodeRecord(file, tag, id, image->kept);
    const size_t bytes = r->body.size() + (r->indexed ? size_t(r->header.rowCount) * kIndexBytesPerRow : 0);
    std::lock_guard<std::mutex> lock(image->recordMutex);
    if (image->recordBytes + bytes > image->recordBudget()) return r;
    const auto [it, added] = image->records.emplace(key, std::move(r));
    if (added) image->recordBytes += bytes;
    return it->second;  // another query's, if it came first
}

// Calls `visit` with each row, in order, that matches `v` (every row without a vector) until it
// returns false.
template <class Visit>
void matchRows(const DecodedRecord& r, const ConditionVector* v, Visit visit) {
    const TableHeader& h = r.header;
    const uint8_t* rows = r.body.data() + kRecordHeaderSize;
    const int64_t stride = rowBytes(h);
    if (!v || !r.indexed) {
        for (int32_t row = 0; row < h.rowCount; ++row)
            if ((!v || rowMatches(rows + row * stride, h, *v)) && !visit(rows + row * stride)) return;
        return;
    }
    // Only rows whose first key is the wanted value or the wildcard can match; both lists are in
    // row order, so merging them visits the candidates in the order of the rows.
    static const std::vector<int32_t> kNone;
    const auto found = r.rowsByFirstKey.find((*v)[size_t(h.keySlots[0])]);
    const std::vector<int32_t>& exact = found == r.rowsByFirstKey.end() ? kNone : found->second;
    const std::vector<int32_t>& wild = r.wildcardRows;
    size_t i = 0, j = 0;
    while (i < exact.size() || j < wild.size()) {
        const int32_t row = j >= wild.size() || (i < exact.size() && exact[i] < wild[j]) ? exact[i++] : wild[j++];
        if (rowMatches(rows + row * stride, h, *v) && !visit(rows + row * stride)) return;
    }
}

// The tables a redirect chain has read: the first few in a small array, the rest in a set, so
// that the usual short chain costs no allocation and a long one no quadratic search.
class VisitedTables {
public:
    // False when `id` was visited already.
    bool insert(int32_t id) {
        if (std::find(first_, first_ + count_, id) != first_ + count_) return false;
        if (count_ < kFirst) {
            first_[count_++] = id;
            return true;
        }
        return rest_.insert(id).second;
    }

private:
    static constexpr size_t kFirst = 8;
    int32_t first_[kFirst];
    size_t count_ = 0;
    std::set<int32_t> rest_;
};

int16_t readTable(WXVSFile& file, const ConditionVector* vector, int32_t tableId, int32_t tag,
                  TableRead& out, bool headerOnly) {
    out = TableRead{};
    VisitedTables visited;
    int32_t id = tableId;
    for (;;) {
        // A chain that comes back to a table already read would never end.
        if (!visited.insert(id)) return kRedirectFailed;
        const std::shared_ptr<const DecodedRecord> record = loadRecord(file, tag, id);
        if (record->code != 0) return record->code;
        const TableHeader& h = record->header;
        const uint8_t* rows = record->body.data() + kRecordHeaderSize;
        const size_t keyBytes = size_t(h.keyCount) * 4;

        if (h.mode == 0 && vector) {
            const uint8_t* hit = nullptr;
            matchRows(*record, vector, [&](const uint8_t* row) {
                hit = row;
                return false;
            });
            if (!hit) return kRedirectFailed;
            if (rowBytes(h) - int64_t(keyBytes) < 4) return kRecordNotFound;  // no room for a table id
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
            matchRows(*record, vector, [&](const uint8_t* row) {
                out.data.insert(out.data.end(), row + keyBytes, row + keyBytes + valueBytes);
                ++out.matchCount;
                return !firstOnly;
            });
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
