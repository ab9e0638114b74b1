// DC-only decoding of baseline JPEGs on several threads.
#include "JpegDcDecoder.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace dox {

namespace io = ostrel::imageio;

namespace {

constexpr size_t kMaxBlocks = size_t(8) << 20;   // about 350 million pixels of 4:2:0
constexpr size_t kBytesPerThread = 128 * 1024;   // less data is not worth a thread of its own
// Zero bytes behind the data: more than the longest block (27 bits of DC, 63 x 26 of AC), so
// that a block begun before the end never reads past the buffer.
constexpr size_t kPadding = 256;

// One Huffman table in the decoder's form: codes of up to 9 bits by lookup, longer ones by
// their canonical ranges.
struct HuffTable {
    static constexpr int kFastBits = 9;
    uint16_t fast[1 << kFastBits];  // (length << 8) | symbol, 0 for none
    // AC tables: skipping one coefficient by lookup, bits used | (coefficients advanced << 8)
    uint16_t skip[1 << kFastBits];
    int32_t maxcode[17];
    int32_t offset[17];
    uint8_t values[256];
    uint16_t codeOf[256];   // the code of each symbol, and its length (0: none)
    uint8_t lengthOf[256];
    bool present = false;

    bool build(const uint8_t* counts, const uint8_t* symbols, size_t available)
    {
        std::memset(fast, 0, sizeof fast);
        std::memset(skip, 0, sizeof skip);
        std::memset(lengthOf, 0, sizeof lengthOf);
        size_t total = 0;
        for (int i = 0; i < 16; ++i) total += counts[i];
        if (total > 256 || total > available) return false;
        int32_t code = 0;
        int k = 0;
        for (int len = 1; len <= 16; ++len) {
            offset[len] = k - code;
            for (int i = 0; i < counts[len - 1]; ++i, ++k, ++code) {
                if (code >= (1 << len)) return false;
                values[k] = symbols[k];
                codeOf[symbols[k]] = uint16_t(code);
                lengthOf[symbols[k]] = uint8_t(len);
                if (len > kFastBits) continue;
                const int span = 1 << (kFastBits - len);
                const uint8_t sym = symbols[k];
                const int run = sym >> 4, size = sym & 15;
                // Size 0 but the run of 16 zeros ends the block, as baseline decoders take it.
                const int advance = size ? run + 1 : run == 15 ? 16 : 64;
                for (int j = 0; j < span; ++j) {
                    fast[(code << (kFastBits - len)) + j] = uint16_t(len << 8 | sym);
                    if (len + size <= 16) skip[(code << (kFastBits - len)) + j] = uint16_t((len + size) | advance << 8);
                }
            }
            maxcode[len] = counts[len - 1] ? code - 1 : -1;
            code <<= 1;
        }
        present = true;
        return true;
    }

    // The symbol whose code begins the 16 bits `top`.
    bool decode(uint32_t top, int* length, int* symbol) const
    {
        if (const uint16_t f = fast[top >> (16 - kFastBits)]) {
            *length = f >> 8;
            *symbol = f & 0xFF;
            return true;
        }
        for (int len = kFastBits + 1; len <= 16; ++len) {
            const int32_t c = int32_t(top >> (16 - len));
            if (c <= maxcode[len]) {
                *length = len;
                *symbol = values[offset[len] + c];
                return true;
            }
        }
        return false;
    }
};

struct Component {
    int id = 0, h = 1, v = 1, quant = 0, dcTable = 0, acTable = 0;
};

struct Stream {
    std::vector<uint8_t> bits;  // the entropy-coded data without its stuffed bytes, then kPadding zeros
    uint64_t length = 0;        // in bits
    Component comps[3];
    int count = 0, hmax = 1, vmax = 1;
    uint32_t width = 0, height = 0;
    HuffTable dc[4], ac[4];
    uint16_t dcQuant[4] = {0, 0, 0, 0};
    bool quantPresent[4] = {false, false, false, false};
    std::vector<uint8_t> blockComponent;  // per block of an MCU
    // Per block of an MCU: its tables, and the bits of an empty block (no DC change, then the
    // end of block at once: most of a page of text), 0 when the tables cannot code one.
    struct BlockCoding {
        const HuffTable* dc;
        const HuffTable* ac;
        uint32_t emptyCode;
        int emptyBits;
    };
    std::vector<BlockCoding> coding;
    uint32_t mcusX = 0, mcusY = 0;

    uint32_t peek16(uint64_t at) const
    {
        const uint8_t* p = bits.data() + (at >> 3);
        const uint32_t w = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        return (w << (at & 7)) >> 16;
    }
};

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// The frame, tables and scan of the file, and its entropy-coded data; false for any JPEG this
// decoder does not take.
bool parse(const uint8_t* d, size_t n, Stream& s)
{
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    size_t p = 2;
    bool frame = false;
    while (p + 4 <= n) {
        if (d[p] != 0xFF) return false;
        const uint8_t m = d[p + 1];
        if (m == 0xFF) {
            ++p;
            continue;
        }
        const size_t len = be16(d + p + 2);
        if (len < 2 || p + 2 + len > n) return false;
        const uint8_t* b = d + p + 4;
        const size_t body = len - 2;
        switch (m) {
        case 0xDB:  // quantisation tables: only the DC entry is needed
            for (size_t o = 0; o < body;) {
                const int precision = b[o] >> 4, id = b[o] & 15;
                if (precision != 0 || id > 3 || o + 65 > body) return false;
                s.dcQuant[id] = b[o + 1];
                s.quantPresent[id] = true;
                o += 65;
            }
            break;
        case 0xC0:
        case 0xC1: {
            if (frame || body < 6 || b[0] != 8) return false;
            s.height = be16(b + 1);
            s.width = be16(b + 3);
            s.count = b[5];
            if ((s.count != 1 && s.count != 3) || body < size_t(6 + 3 * s.count) || s.width == 0 || s.height == 0)
                return false;
            for (int i = 0; i < s.count; ++i) {
                Component& c = s.comps[i];
                c.id = b[6 + 3 * i];
                c.h = b[7 + 3 * i] >> 4;
                c.v = b[7 + 3 * i] & 15;
                c.quant = b[8 + 3 * i];
                if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quant > 3) return false;
                s.hmax = std::max(s.hmax, c.h);
                s.vmax = std::max(s.vmax, c.v);
            }
            frame = true;
            break;
        }
        case 0xC4:
            for (size_t o = 0; o < body;) {
                if (o + 17 > body) return false;
                const int kind = b[o] >> 4, id = b[o] & 15;
                if (kind > 1 || id > 3) return false;
                HuffTable& t = kind ? s.ac[id] : s.dc[id];
                if (!t.build(b + o + 1, b + o + 17, body - o - 17)) return false;
                size_t total = 0;
                for (int i = 0; i < 16; ++i) total += b[o + 1 + i];
                o += 17 + total;
            }
            break;
        case 0xDD:  // restart intervals: left to the ordinary decoder
            if (body < 2 || be16(b) != 0) return false;
            break;
        case 0xDA: {
            if (!frame || body < 1 || b[0] != s.count || body < size_t(4 + 2 * s.count)) return false;
            for (int i = 0; i < s.count; ++i) {
                const int id = b[1 + 2 * i];
                Component* c = nullptr;
                for (int j = 0; j < s.count; ++j)
                    if (s.comps[j].id == id) c = &s.comps[j];
                if (!c) return false;
                c->dcTable = b[2 + 2 * i] >> 4;
                c->acTable = b[2 + 2 * i] & 15;
                if (c->dcTable > 3 || c->acTable > 3 || !s.dc[c->dcTable].present || !s.ac[c->acTable].present ||
                    !s.quantPresent[c->quant])
                    return false;
            }
            const uint8_t* spectral = b + 1 + 2 * s.count;
            if (spectral[0] != 0 || spectral[1] != 63 || spectral[2] != 0) return false;  // baseline only
            // A scan of one component has MCUs of one block, whatever its sampling factors.
            if (s.count == 1) s.comps[0].h = s.comps[0].v = s.hmax = s.vmax = 1;
            for (int i = 0; i < s.count; ++i)  // each block covers whole pixels of the 1/8 picture
                if (s.hmax % s.comps[i].h || s.vmax % s.comps[i].v) return false;
            // The entropy-coded data up to the next marker, without its stuffed zero bytes.
            size_t q = p + 2 + len;
            s.bits.reserve(n - q + kPadding);
            while (q < n) {
                const uint8_t* ff = static_cast<const uint8_t*>(std::memchr(d + q, 0xFF, n - q));
                const size_t stop = ff ? size_t(ff - d) : n;
                s.bits.insert(s.bits.end(), d + q, d + stop);
                if (!ff || stop + 1 >= n || d[stop + 1] != 0x00) break;  // a marker ends the data
                s.bits.push_back(0xFF);
                q = stop + 2;
            }
            if (s.bits.size() >= (size_t(1) << 29)) return false;  // bit positions fit 32 bits
            s.length = uint64_t(s.bits.size()) * 8;
            s.bits.resize(s.bits.size() + kPadding, 0);
            for (int i = 0; i < s.count; ++i)
                for (int k = 0; k < s.comps[i].h * s.comps[i].v; ++k) {
                    s.blockComponent.push_back(uint8_t(i));
                    const HuffTable& dc = s.dc[s.comps[i].dcTable];
                    const HuffTable& ac = s.ac[s.comps[i].acTable];
                    Stream::BlockCoding b{&dc, &ac, 0, 0};
                    if (dc.lengthOf[0] && ac.lengthOf[0] && dc.lengthOf[0] + ac.lengthOf[0] <= 16) {
                        b.emptyBits = dc.lengthOf[0] + ac.lengthOf[0];
                        b.emptyCode = uint32_t(dc.codeOf[0]) << ac.lengthOf[0] | ac.codeOf[0];
                    }
                    s.coding.push_back(b);
                }
            s.mcusX = (s.width + 8 * s.hmax - 1) / (8 * s.hmax);
            s.mcusY = (s.height + 8 * s.vmax - 1) / (8 * s.vmax);
            return size_t(s.mcusX) * s.mcusY * s.blockComponent.size() <= kMaxBlocks;
        }
        case 0xEE:  // an Adobe segment may mean colours other than YCbCr
            return false;
        default:
            if (m >= 0xC2 && m <= 0xCF) return false;  // progressive, lossless, arithmetic coding
            break;
        }
        p += 2 + len;
    }
    return false;
}

// One block at `at`: its DC difference, its AC coefficients skipped. False for a code that is not
// in the tables, a category a baseline block cannot have, or more than 64 coefficients.
inline bool decodeBlock(const Stream& s, size_t block, uint64_t& at, int32_t* diff)
{
    const Stream::BlockCoding& coding = s.coding[block];
    const uint32_t first = s.peek16(at);
    if (coding.emptyBits && first >> (16 - coding.emptyBits) == coding.emptyCode) {
        at += uint64_t(coding.emptyBits);
        *diff = 0;
        return true;
    }
    int len = 0, sym = 0;
    if (!coding.dc->decode(first, &len, &sym) || sym > 11) return false;
    at += uint64_t(len);
    if (sym) {
        const uint32_t v = (s.peek16(at) >> (16 - sym));
        at += uint64_t(sym);
        *diff = v < (1u << (sym - 1)) ? int32_t(v) - int32_t((1u << sym) - 1) : int32_t(v);
    } else {
        *diff = 0;
    }
    const HuffTable& ac = *coding.ac;
    for (int k = 1; k < 64;) {
        const uint32_t top = s.peek16(at);
        if (const uint16_t f = ac.skip[top >> (16 - HuffTable::kFastBits)]) {
            at += f & 0xFF;
            k += f >> 8;
            if (k > 64 && (f >> 8) != 64) return false;
            continue;
        }
        if (!ac.decode(top, &len, &sym)) return false;
        const int run = sym >> 4, size = sym & 15;
        at += uint64_t(len + size);
        if (size) {
            if (size > 10) return false;
            k += run + 1;
            if (k > 64) return false;
        } else if (run == 15) {
            k += 16;
            if (k > 64) return false;
        } else {
            break;
        }
    }
    return true;
}

// A block as a helper's decoding met it.
struct Record {
    uint32_t at;    // bit position of the block
    int16_t diff;   // its DC difference
    uint8_t block;  // its block within the MCU
    uint8_t reset;  // the decoding started afresh here (the data before it did not decode)
};

// One helper's share: the blocks it decoded from its start, published as it goes.
struct Share {
    uint64_t start = 0, end = 0;
    std::unique_ptr<Record[]> records;
    size_t capacity = 0;
    std::atomic<size_t> published{0};
};

// A helper: decodes its share from its start (assumed to begin an MCU) until the bit position
// passes its end, or it is told to stop.
void decodeShare(const Stream& s, Share* share, const std::atomic<bool>* stop)
{
    const size_t perMcu = s.blockComponent.size();
    uint64_t at = share->start;
    size_t block = 0, n = 0;
    uint8_t reset = 0;
    while (at < share->end && n < share->capacity && !stop->load(std::memory_order_relaxed)) {
        const uint64_t here = at;
        int32_t diff = 0;
        if (!decodeBlock(s, block, at, &diff) || diff < INT16_MIN || diff > INT16_MAX) {
            at = here + 1;
            block = 0;
            reset = 1;
            continue;
        }
        share->records[n++] = {uint32_t(here), int16_t(diff), uint8_t(block), reset};
        reset = 0;
        if (++block == perMcu) block = 0;
        if (n % 256 == 0) share->published.store(n, std::memory_order_release);
    }
    share->published.store(n, std::memory_order_release);
}

// The DC differences of every block, in order, decoded on this thread from the start of the
// data; wherever a helper has already decoded the blocks ahead (its record at this very bit
// position and block of the MCU), its results are taken instead. Nothing waits for a helper: a
// late one only does work that is not used. False for damaged data.
bool decodeAll(const Stream& s, std::vector<Share>& shares, size_t total, std::vector<int16_t>* diffs)
{
    const size_t perMcu = s.blockComponent.size();
    diffs->reserve(total);
    uint64_t at = 0;
    size_t block = 0;
    size_t next = 0;  // the share this thread is in or before
    size_t k = 0;     // its first record not yet passed
    while (diffs->size() < total) {
        while (next < shares.size() && at >= shares[next].end) {  // passed that share by itself
            ++next;
            k = 0;
        }
        if (next < shares.size() && at >= shares[next].start) {
            Share& sh = shares[next];
            const size_t ready = sh.published.load(std::memory_order_acquire);
            while (k < ready && sh.records[k].at < at) ++k;
            if (k < ready && sh.records[k].at == at && sh.records[k].block == block) {
                // Met: the helper decoded the same symbols from here on, as far as it got.
                size_t i = k;
                for (; i < ready && diffs->size() < total; ++i) {
                    if (i > k && sh.records[i].reset) break;  // this thread decodes that fault itself
                    diffs->push_back(sh.records[i].diff);
                }
                const Record& last = sh.records[i - 1];
                at = last.at;
                block = last.block;
                int32_t diff = 0;
                if (!decodeBlock(s, block, at, &diff)) return false;
                if (++block == perMcu) block = 0;
                k = i;
                continue;
            }
        }
        if (at >= s.length) return false;  // the data ended before the last block
        int32_t diff = 0;
        if (!decodeBlock(s, block, at, &diff) || diff < INT16_MIN || diff > INT16_MAX)
            return false;
        diffs->push_back(int16_t(diff));
        if (++block == perMcu) block = 0;
    }
    return true;
}

uint8_t clampByte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

bool DecodeJpegDc(const uint8_t* jpeg, size_t size, unsigned threads, uint32_t width, uint32_t height, io::Image* out)
{
    if (!jpeg || !out) return false;
    Stream s;
    try {
        if (!parse(jpeg, size, s)) return false;
        const uint32_t fullWidth = (s.width + 7) / 8, fullHeight = (s.height + 7) / 8;
        if (width == 0 || height == 0 || width > fullWidth || height > fullHeight) return false;
        const size_t perMcu = s.blockComponent.size();
        const size_t total = size_t(s.mcusX) * s.mcusY * perMcu;
        // This thread decodes from the start; each helper from its own share of the rest.
        const unsigned count = unsigned(std::clamp<size_t>(s.bits.size() / kBytesPerThread, 1, std::max(1u, threads)));
        std::vector<Share> shares(count - 1);
        for (unsigned t = 1; t < count; ++t) {
            Share& sh = shares[t - 1];
            sh.start = (s.length / count * t) & ~uint64_t(7);
            sh.end = t + 1 < count ? (s.length / count * (t + 1)) & ~uint64_t(7) : s.length;
            // A block takes two bits at least; no share has more blocks than the page.
            sh.capacity = std::min<uint64_t>(total, (sh.end - sh.start) / 2) + 64;
            sh.records.reset(new Record[sh.capacity]);
        }
        std::atomic<bool> stop{false};
        std::vector<std::thread> helpers;
        try {
            for (Share& sh : shares) helpers.emplace_back(decodeShare, std::cref(s), &sh, &stop);
        } catch (const std::system_error&) {
            // Fewer helpers than asked for: this thread decodes what they would have.
        }
        std::vector<int16_t> diffs;
        const bool decoded = decodeAll(s, shares, total, &diffs);
        stop = true;
        for (std::thread& h : helpers) h.join();
        if (!decoded) return false;

        // Each block's DC value (what an 8 x 8 inverse transform at the scale 1/8 gives: its
        // mean) is spread over the pixels of the 1/8 picture it covers, and those are averaged
        // into the pixels of the picture asked for.
        // The pixels of the 1/8 picture that each pixel averages, as the image layer's scaling
        // divides them.
        auto binsOf = [](uint32_t full, uint32_t part) {
            std::vector<uint32_t> bin(full, part - 1);
            for (uint32_t b = 0; b < part; ++b) {
                const uint32_t from = uint32_t(uint64_t(b) * full / part);
                const uint32_t to = std::max(from + 1, uint32_t(uint64_t(b + 1) * full / part));
                for (uint32_t i = from; i < to && i < full; ++i) bin[i] = b;
            }
            return bin;
        };
        const std::vector<uint32_t> binOfColumn = binsOf(fullWidth, width), binOfRow = binsOf(fullHeight, height);
        const size_t bins = size_t(width) * height;
        std::vector<int64_t> sums(bins * size_t(s.count), 0);
        std::vector<uint32_t> counts(bins * size_t(s.count), 0);
        int64_t predictor[3] = {0, 0, 0};  // damaged data may sum to anything
        size_t i = 0;
        for (uint32_t my = 0; my < s.mcusY; ++my)
            for (uint32_t mx = 0; mx < s.mcusX; ++mx)
                for (int c = 0; c < s.count; ++c) {
                    const Component& comp = s.comps[c];
                    const uint32_t spanX = uint32_t(s.hmax / comp.h), spanY = uint32_t(s.vmax / comp.v);
                    for (int by = 0; by < comp.v; ++by)
                        for (int bx = 0; bx < comp.h; ++bx) {
                            predictor[c] += diffs[i++];
                            // A sample of the 1/8 picture, limited to 0..255 as a decoder's are.
                            const int64_t value = std::clamp<int64_t>(
                                ((predictor[c] * s.dcQuant[comp.quant] + 4) >> 3) + 128, 0, 255);
                            const uint32_t x0 = (mx * uint32_t(comp.h) + uint32_t(bx)) * spanX;
                            const uint32_t y0 = (my * uint32_t(comp.v) + uint32_t(by)) * spanY;
                            for (uint32_t y = y0; y < y0 + spanY && y < fullHeight; ++y)
                                for (uint32_t x = x0; x < x0 + spanX && x < fullWidth; ++x) {
                                    const size_t at = (size_t(binOfRow[y]) * width + binOfColumn[x]) * size_t(s.count) + size_t(c);
                                    sums[at] += value;
                                    ++counts[at];
                                }
                        }
                }

        if (out->allocate(width, height, 8, uint32_t(s.count), false) != io::Error::None) return false;
        auto mean = [&](size_t at) { return counts[at] ? int32_t((sums[at] + counts[at] / 2) / counts[at]) : 0; };
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = out->row(y);
            for (uint32_t x = 0; x < width; ++x) {
                const size_t at = (size_t(y) * width + x) * size_t(s.count);
                if (s.count == 1) {
                    row[x] = clampByte(mean(at));
                    continue;
                }
                // JFIF's YCbCr to RGB in 16-bit fixed point.
                const int32_t luma = mean(at) * 65536, cb = mean(at + 1) - 128, cr = mean(at + 2) - 128;
                row[3 * x] = clampByte((luma + 91881 * cr + 32768) >> 16);
                row[3 * x + 1] = clampByte((luma - 22554 * cb - 46802 * cr + 32768) >> 16);
                row[3 * x + 2] = clampByte((luma + 116130 * cb + 32768) >> 16);
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace dox
