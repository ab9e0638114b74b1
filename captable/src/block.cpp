// Block-tree tables made plain: the LZW expander, deciphering, delta decoding, the bounded child walk.
#include "block.h"

#include "wxvs.h"

#include <new>

namespace olvex {

// ---- LZW expander ----------------------------------------------------------------------------

struct DecompressA {
    // Largest output in bytes that one run may produce; going past it ends the run with
    // kErrNoMemory.
    size_t limit;
    std::vector<uint8_t> output;
    // Each entry from 258 up is a string stored as a link to a shorter entry plus one last byte.
    // Codes below 256 end the chain, so their prefix is never read and never set.
    uint16_t prefix[4096];
    uint8_t suffix[4096];
    // First byte of each entry's string, kept so that a new entry's last byte is found without
    // walking a chain.
    uint8_t first[4096];
    // String length of each entry. It tells emit how much room to make before it fills the string
    // in from the back.
    uint16_t length[4096];
};

// Gives null when memory runs out. The tables are left unset here because ProduceDecompressA fills
// the 256 single-byte entries at each start.
DecompressA* OpenDecompressA(size_t outputLimit) {
    auto* d = new (std::nothrow) DecompressA;
    if (d) d->limit = outputLimit;
    return d;
}

void CloseDecompressA(DecompressA* d) { delete d; }

// Swapping with an empty vector releases the storage, which clear() would keep. The pointer handed
// out by ProduceDecompressA is invalid afterwards.
void CompleteDecompressA(DecompressA* d) {
    if (d) std::vector<uint8_t>().swap(d->output);
}

// The output stays owned by `d` and is good until the next run, CompleteDecompressA or
// CloseDecompressA. On an error the two output arguments are left untouched. Empty input succeeds
// with empty output.
int32_t ProduceDecompressA(DecompressA* d, const uint8_t* input, size_t length, const uint8_t** output,
                           size_t* outputLength) {
    if (!d || (!input && length > 0) || !output || !outputLength) return kErrBadArgument;
    constexpr int kClear = 256, kEnd = 257, kFirstFree = 258, kMaxEntries = 4096;
    auto& out = d->output;
    out.clear();
    try {
        out.reserve(1024);
        for (int c = 0; c < 256; ++c) {
            d->suffix[c] = uint8_t(c);
            d->first[c] = uint8_t(c);
            d->length[c] = 1;
        }
        int width = 9;
        int next = kFirstFree;
        int prev = -1;  // -1: the next code is the first after a clear
        size_t bitPos = 0;
        const size_t totalBits = length * 8;
        // Appends the string of one code. The chain runs from last byte to first, so the room is
        // made first and then filled backwards. Capacity at least doubles when it grows, which
        // keeps many short appends cheap.
        auto emit = [&](int code) -> bool {
            const size_t n = d->length[code];
            if (out.size() + n > d->limit) return false;
            if (out.size() + n > out.capacity()) out.reserve(std::max(out.capacity() * 2, out.size() + n));
            out.resize(out.size() + n);
            size_t pos = out.size();
            for (int c = code;; c = d->prefix[c]) {
                out[--pos] = d->suffix[c];
                if (c < 256) break;
            }
            return true;
        };
        // A tail with fewer bits than one code is ignored, so a stream may also stop without the
        // end code.
        while (bitPos + size_t(width) <= totalBits) {
            int code = 0;
            // Bits are taken from the top of each byte down: bit 9 is in byte 1, shifted right by
            // 6. The bytes 80 00 (hex) begin with the nine bits 1 0000 0000, which is 256, the
            // clear code.
            for (int i = 0; i < width; ++i, ++bitPos)
                code = (code << 1) | ((input[bitPos >> 3] >> (7 - (bitPos & 7))) & 1);
            if (code == kClear) {
                width = 9;
                next = kFirstFree;
                prev = -1;
                continue;
            }
            if (code == kEnd) break;
            // The first code after a clear has no predecessor to extend, so it must be a single
            // byte and adds no entry.
            if (prev < 0) {
                if (code > 255) return -1;
                if (!emit(code)) return kErrNoMemory;
                prev = code;
                continue;
            }
            uint8_t head;
            if (code < next) {
                if (!emit(code)) return kErrNoMemory;
                head = d->first[code];
            } else if (code == next) {
                if (!emit(prev)) return kErrNoMemory;
                head = d->first[prev];
                // emit has checked the limit only for the previous string, so the one extra byte
                // needs its own check.
                if (out.size() + 1 > d->limit) return kErrNoMemory;
                out.push_back(head);
            } else {
                return -1;
            }
            // A full table takes no further entry, so the stream has to send a clear or the end
            // code before another data code.
            if (next >= kMaxEntries) return -1;
            d->prefix[next] = uint16_t(prev);
            d->suffix[next] = head;
            d->first[next] = d->first[prev];
            d->length[next] = uint16_t(d->length[prev] + 1);
            ++next;
            // The width grows one entry early: once entry 510 is stored, next is 511 and the
            // following code is read with 10 bits. It stops growing at 12 bits, which covers the
            // 4096 entries.
            if (next == (1 << width) - 1 && width < 12) ++width;
            prev = code;
        }
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    *output = out.data();
    *outputLength = out.size();
    return 0;
}

// ---- Blocks ------------------------------------------------------------------------------------

bool DecipherBlock(uint8_t* block, size_t length) {
    if (!block || length < 16) return false;
    if (loadHost32(block) != kBlockMagic) return false;
    const int32_t size = static_cast<int32_t>(loadHost32(block + 4));
    if (size == -1 || size < 16 || size % 8 != 0 || size_t(size) > length) return false;
    storeHost32(block + 12, loadHost32(block + 12) & ~kFlagEnciphered);
    return true;
}

namespace {

// One 8-byte item of the table after the header. A positive code describes a typed array;
// otherwise its top byte selects bytes, child or value. The offset counts from the start of the
// block, and for a value entry that word is the value itself.
struct Entry {
    int32_t code;
    int32_t offset;
};

uint8_t topByte(int32_t code) { return uint8_t(uint32_t(code) >> 24); }
// Element width in bytes less one. Code 0x0C000005 gives kind 3 and count 5, so five 4-byte
// elements, 20 bytes.
int widthKind(int32_t code) { return (code >> 26) & 0xF; }
int32_t elementCount(int32_t code) { return code & 0x3FFFFFF; }

// The caller has to know that entry `i` lies inside the block. Entry 2 has its code at byte 32 and
// its offset at byte 36.
Entry entryAt(const std::vector<uint8_t>& b, size_t i) {
    return {int32_t(loadHost32(b.data() + 16 + 8 * i)), int32_t(loadHost32(b.data() + 20 + 8 * i))};
}

// The byte length of a child block stored at `offset`, read in the child's own byte order; -1 when
// the bytes there are not a block header.
int64_t childSize(const std::vector<uint8_t>& b, int64_t offset) {
    if (offset < 0 || offset + 16 > int64_t(b.size())) return -1;
    const uint8_t* p = b.data() + offset;
    uint32_t size = loadHost32(p + 4);
    if (loadHost32(p) == kBlockMagic) {
    } else if (bswap32(loadHost32(p)) == kBlockMagic) {
        size = bswap32(size);
    } else {
        return -1;
    }
    const int32_t s = int32_t(size);
    if (s < 16 || s % 8 != 0) return -1;
    return s;
}

// Checks every entry of a block against its size; gives the byte length of each entry's data.
bool checkEntries(const std::vector<uint8_t>& b, size_t count, std::vector<int64_t>& lengths) {
    const int64_t size = int64_t(b.size());
    // Data may not start inside the header or entry table; otherwise swapping or summing an array
    // could rewrite entries that have already been checked.
    const int64_t dataStart = 16 + 8 * int64_t(count);
    lengths.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        const Entry e = entryAt(b, i);
        int64_t len = 0;
        if (e.code > 0) {
            len = int64_t(widthKind(e.code) + 1) * elementCount(e.code);
        } else if (topByte(e.code) == kEntryBytes) {
            len = e.code & 0xFFFFFF;
        } else if (topByte(e.code) == kEntryChild) {
            len = childSize(b, e.offset);
            if (len < 0) return false;
        } else if (topByte(e.code) == kEntryValue) {
            continue;  // the second word is a value, not a location
        } else {
            return false;
        }
        // Subtracting keeps the test right for an offset beyond the end: the difference is
        // negative and even length 0 fails. An empty item exactly at the end passes.
        if (e.offset < dataStart || len > size - e.offset) return false;
        lengths[i] = len;
    }
    return true;
}

template <typename T, typename Load, typename Store>
void runningSums(uint8_t* p, size_t n, Load load, Store store) {
    T sum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum = T(sum + load(p + i * sizeof(T)));
        store(p + i * sizeof(T), sum);
    }
}

// Relies on checkEntries for bounds and on elements already being in host order, since sums over
// swapped values would be wrong. Child entries are passed over because a child carries its own
// delta flag.
bool deltaDecode(std::vector<uint8_t>& b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Entry e = entryAt(b, i);
        uint8_t* p = b.data() + e.offset;
        if (e.code > 0) {
            const size_t n = size_t(elementCount(e.code));
            switch (widthKind(e.code)) {
            case 0: runningSums<uint8_t>(p, n, [](const uint8_t* q) { return *q; }, [](uint8_t* q, uint8_t v) { *q = v; }); break;
            case 1: runningSums<uint16_t>(p, n, loadHost16, storeHost16); break;
            case 3: runningSums<uint32_t>(p, n, loadHost32, storeHost32); break;
            default: return false;
            }
        } else if (topByte(e.code) == kEntryBytes) {
            runningSums<uint8_t>(p, size_t(e.code & 0xFFFFFF), [](const uint8_t* q) { return *q; },
                                 [](uint8_t* q, uint8_t v) { *q = v; });
        } else if (topByte(e.code) != kEntryChild && topByte(e.code) != kEntryValue) {
            return false;
        }
    }
    return true;
}

size_t roundUp8(size_t n) { return (n + 7) & ~size_t(7); }

// A new parent with child `k` replaced by `child`. The new layout is computed from the items it
// holds (each typed array and byte array on an 8-byte boundary), so the size always covers them.
bool rebuildParent(const std::vector<uint8_t>& parent, size_t count, const std::vector<int64_t>& lengths,
                   size_t k, const std::vector<uint8_t>& child, std::vector<uint8_t>& out, size_t& budget) {
    // Header, entries and rounded items keep the total a multiple of 8, as makePlain demands of a
    // block size. Two entries holding a 40-byte child and 10 bytes of data give 32 + 40 + 16 = 88,
    // with offsets 32 and 72.
    size_t total = 16 + 8 * count;
    for (size_t i = 0; i < count; ++i) {
        const Entry e = entryAt(parent, i);
        if (e.code <= 0 && topByte(e.code) == kEntryValue) continue;
        const size_t len = i == k ? child.size() : size_t(lengths[i]);
        total += roundUp8(len);
    }
    if (total > size_t(INT32_MAX) || total > budget) return false;
    budget -= total;
    // The zero fill also sets the padding between items.
    out.assign(total, 0);
    std::memcpy(out.data(), parent.data(), 16 + 8 * count);
    storeHost32(out.data() + 4, uint32_t(total));
    size_t cursor = 16 + 8 * count;
    for (size_t i = 0; i < count; ++i) {
        const Entry e = entryAt(parent, i);
        if (e.code <= 0 && topByte(e.code) == kEntryValue) continue;
        // Items that overlapped in the old parent each get a copy of their own, so a later entry
        // naming the same child still finds that child's original bytes.
        const uint8_t* src = i == k ? child.data() : parent.data() + e.offset;
        const size_t len = i == k ? child.size() : size_t(lengths[i]);
        std::memcpy(out.data() + cursor, src, len);
        storeHost32(out.data() + 20 + 8 * i, uint32_t(cursor));
        cursor += roundUp8(len);
    }
    return true;
}

// Works inwards: header to host order, decipher, expand, entries to host order, bounds check,
// elements to host order, sums, then children. Each step reads what the one before has produced.
// `budget` and `blocksLeft` are shared by the whole tree, so siblings draw on the same allowance.
bool makePlain(std::vector<uint8_t>& b, int depth, size_t& budget, int& blocksLeft) {
    if (depth > kMaxBlockDepth || b.size() < 16 || --blocksLeft < 0) return false;
    bool foreign = false;
    if (loadHost32(b.data()) != kBlockMagic) {
        if (bswap32(loadHost32(b.data())) != kBlockMagic) return false;
        foreign = true;
        WXVSSwapData(b.data(), 4, 4);
    }
    const int32_t size = int32_t(loadHost32(b.data() + 4));
    if (size == -1 || size < 16 || size % 8 != 0 || size_t(size) > b.size()) return false;
    // From here the vector's size is the block's size, which checkEntries relies on.
    b.resize(size_t(size));
    uint32_t flags = loadHost32(b.data() + 12);
    // An unknown flag may mean an encoding this code cannot undo, so the block is refused.
    if (flags & ~(kFlagEnciphered | kFlagCompressed | kFlagDelta)) return false;

    if (flags & kFlagEnciphered) {
        if (!DecipherBlock(b.data(), b.size())) return false;
        flags &= ~kFlagEnciphered;
    }
    if (flags & kFlagCompressed) {
        // The remaining budget is the output limit, so subtracting the expanded length below
        // cannot wrap.
        DecompressA* d = OpenDecompressA(budget);
        if (!d) return false;
        const uint8_t* plain = nullptr;
        size_t plainLength = 0;
        const int32_t rc = ProduceDecompressA(d, b.data() + 16, b.size() - 16, &plain, &plainLength);
        bool ok = rc == 0 && plainLength % 8 == 0 && plainLength <= size_t(INT32_MAX) - 16;
        std::vector<uint8_t> expanded;
        if (ok) {
            budget -= plainLength;
            expanded.assign(b.begin(), b.begin() + 16);
            // Copied before the expander is completed, because `plain` points into its buffer.
            expanded.insert(expanded.end(), plain, plain + plainLength);
        }
        CompleteDecompressA(d);
        CloseDecompressA(d);
        if (!ok) return false;
        b.swap(expanded);
        flags &= ~kFlagCompressed;
        storeHost32(b.data() + 4, uint32_t(b.size()));
    }
    // At most the delta bit is left now; it stays set until the sums are done.
    storeHost32(b.data() + 12, flags);

    const int32_t count = int32_t(loadHost32(b.data() + 8));
    if (count < 0 || 16 + 8 * int64_t(count) > int64_t(b.size())) return false;
    const size_t n = size_t(count);
    // Entries are swapped only now because in a compressed block they did not exist before
    // expansion. Each has two 4-byte words.
    if (foreign) WXVSSwapData(b.data() + 16, 2 * n, 4);
    std::vector<int64_t> lengths;
    if (!checkEntries(b, n, lengths)) return false;
    if (foreign || (flags & kFlagDelta)) {
        // Entries may overlap; the work of swapping and summing is paid from the same budget as
        // the decoded bytes, so that a small hostile block cannot keep the reader busy.
        size_t work = 0;
        for (size_t i = 0; i < n; ++i) {
            const Entry e = entryAt(b, i);
            // Children are left out here; they are charged when copied in the loop below.
            if (e.code > 0 || topByte(e.code) == kEntryBytes) work += size_t(lengths[i]);
        }
        if (work > budget) return false;
        budget -= work;
    }
    if (foreign) {
        for (size_t i = 0; i < n; ++i) {
            const Entry e = entryAt(b, i);
            // Byte entries have no order to change, and a child is swapped by its own makePlain
            // call according to its own magic.
            if (e.code <= 0) continue;
            const int wk = widthKind(e.code);
            if (wk == 1) WXVSSwapData(b.data() + e.offset, size_t(elementCount(e.code)), 2);
            else if (wk == 3) WXVSSwapData(b.data() + e.offset, size_t(elementCount(e.code)), 4);
            else if (wk != 0) return false;  // no element width that could be brought into host order
        }
    }

    if (flags & kFlagDelta) {
        if (flags != kFlagDelta) return false;
        if (!deltaDecode(b, n)) return false;
        storeHost32(b.data() + 12, 0);
    }

    for (size_t i = 0; i < n; ++i) {
        const Entry e = entryAt(b, i);
        if (e.code > 0 || topByte(e.code) != kEntryChild) continue;
        const size_t oldSize = size_t(lengths[i]);
        if (oldSize > budget) return false;
        budget -= oldSize;  // several entries may name the same child
        // The child is worked on as a separate vector because expansion can change its size.
        std::vector<uint8_t> child(b.begin() + e.offset, b.begin() + e.offset + int64_t(oldSize));
        if (!makePlain(child, depth + 1, budget, blocksLeft)) return false;
        // With the size unchanged no offset moves, so the child goes back in place. A second entry
        // naming it then meets a block that is already plain.
        if (child.size() == oldSize) {
            std::memcpy(b.data() + e.offset, child.data(), oldSize);
            continue;
        }
        std::vector<uint8_t> rebuilt;
        if (!rebuildParent(b, n, lengths, i, child, rebuilt, budget)) return false;
        b.swap(rebuilt);
        // The rebuild moved the items, so the lengths are taken again for the entries still to
        // come. Entry count and order are unchanged, which keeps `i` valid.
        if (!checkEntries(b, n, lengths)) return false;
    }
    return true;
}

}  // namespace

// A compressed 1,000-byte child that expands to 4,000 bytes costs the budget 1,000 for its copy,
// 4,000 for the expansion and the full size of the rebuilt parent. Running out of memory is
// reported as false like any other failure.
bool MakeBlockPlain(std::vector<uint8_t>& block) {
    size_t budget = kMaxPlainBlockBytes;
    int blocksLeft = kMaxBlocksPerTree;
    try {
        return makePlain(block, 0, budget, blocksLeft);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace olvex
