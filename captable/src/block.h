// Block-tree tables: typed arrays and child blocks, optionally enciphered, LZW-compressed and
// delta-coded, made plain for the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace olvex {

constexpr uint32_t kBlockMagic = 0x50178516u;
constexpr uint32_t kFlagEnciphered = 0x80000000u;
constexpr uint32_t kFlagCompressed = 0x40000000u;
constexpr uint32_t kFlagDelta = 0x20000000u;
constexpr uint8_t kEntryBytes = 0x9A;
constexpr uint8_t kEntryChild = 0xDC;
constexpr uint8_t kEntryValue = 0xF8;

// Everything decoded from one block tree together may not exceed this many bytes.
constexpr size_t kMaxPlainBlockBytes = size_t(64) << 20;
constexpr int kMaxBlockDepth = 64;
// Blocks made plain for one tree, counting a child once for every entry that names it.
constexpr int kMaxBlocksPerTree = 65536;

// Makes a block plain and in host byte order. `block` holds at least the block's bytes (a longer
// buffer is cut to the block's size). On success `block` holds the plain block, which may have a
// new size when a compressed part was expanded; on failure its contents are unspecified.
bool MakeBlockPlain(std::vector<uint8_t>& block);

// Deciphers the bytes after the 16-byte header of a block whose flag bit 31 is set, in place,
// and clears the bit. The project's blocks are stored plain, so only the header is checked.
bool DecipherBlock(uint8_t* block, size_t length);

// LZW expander: codes most significant bit first, 9 to 12 bits wide, 256 clear, 257 end.
struct DecompressA;
DecompressA* OpenDecompressA(size_t outputLimit = kMaxPlainBlockBytes);
// Expands `length` bytes; gives the output and its length, or returns a negative code
// (-128 bad argument, -108 output too large, -1 damaged stream).
int32_t ProduceDecompressA(DecompressA* d, const uint8_t* input, size_t length, const uint8_t** output,
                           size_t* outputLength);
// Takes the output back so that the object can decode again.
void CompleteDecompressA(DecompressA* d);
void CloseDecompressA(DecompressA* d);

}  // namespace olvex
