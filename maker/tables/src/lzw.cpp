// The LZW compressor of the table writer, in the code form the table reader expands.
#include "ostrel/tables/tablewriter.h"

#include <unordered_map>

namespace ostrel::tables {

namespace {

// Compresses bytes with LZW into codes of 9 to 12 bits: lzwCompress looks for the longest strings
// it has already numbered, and BitWriter packs their codes from the highest bit down, leaving the
// unused bits of the last byte zero.
class BitWriter {
public:
    void put(int code, int width) {
        for (int i = width - 1; i >= 0; --i) {
            if (bits_ % 8 == 0) out_.append('\0');
            if ((code >> i) & 1) out_[out_.size() - 1] = char(uint8_t(out_.back()) | (0x80 >> (bits_ % 8)));
            ++bits_;
        }
    }
    QByteArray take() { return out_; }

private:
    QByteArray out_;
    size_t bits_ = 0;
};

}  // namespace

QByteArray lzwCompress(const QByteArray& plain) {
    constexpr int kClear = 256, kEnd = 257, kFirstFree = 258, kLastEntry = 4095;
    BitWriter bits;
    std::unordered_map<uint32_t, int> dict;
    // The encoder follows the expander's own code counter, so that both change width together.
    int width = 9, readerNext = kFirstFree, next = kFirstFree;
    bool firstAfterClear = true;
    auto emitCode = [&](int code) {
        bits.put(code, width);
        // The first code after a clear adds no entry for the reader, so readerNext stays one
        // behind next. It reaches 511 with the 254th code, and the 255th is the first of 10 bits.
        if (firstAfterClear) {
            firstAfterClear = false;
            return;
        }
        ++readerNext;
        if (readerNext == (1 << width) - 1 && width < 12) ++width;
    };
    auto clear = [&] {
        bits.put(kClear, width);
        width = 9;
        readerNext = kFirstFree;
        next = kFirstFree;
        firstAfterClear = true;
        dict.clear();
    };
    clear();
    int w = -1;
    for (char ch : plain) {
        const int c = uint8_t(ch);
        if (w < 0) {
            w = c;
            continue;
        }
        const uint32_t key = (uint32_t(w) << 8) | uint32_t(c);
        auto it = dict.find(key);
        if (it != dict.end()) {
            w = it->second;
            continue;
        }
        emitCode(w);
        // Entries take the codes 258 to 4094. When next reaches 4095, the clear code goes out at
        // the current width and counting restarts, with c still pending.
        if (next < kLastEntry) dict.emplace(key, next++);
        else clear();
        w = c;
    }
    if (w >= 0) emitCode(w);
    bits.put(kEnd, width);
    return bits.take();
}

}  // namespace ostrel::tables
