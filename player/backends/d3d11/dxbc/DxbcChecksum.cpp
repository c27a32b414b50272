/*
 * Computes the 16-byte checksum stored at the start of a bytecode container. It runs MD5 block
 * transforms over every byte after offset 20, but builds the final block in the container's own
 * way. Transform folds each 64-byte block into a four-word state, and ComputeChecksum feeds it
 * whole blocks, then finishes with the tail. Words are read and written little-endian, whatever
 * the host's byte order.
 */
#include "d3d11/dxbc/DxbcChecksum.h"

#include <cstring>

namespace mirzel::dxbc {

namespace {

// Rotation amount for each of the 64 steps, indexed by step number.
constexpr uint32_t Shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Constant added at each of the 64 steps, indexed by step number.
constexpr uint32_t Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Callers pass counts taken from Shifts, all between 4 and 23, so neither shift reaches 32.
uint32_t RotateLeft(uint32_t value, uint32_t count)
{
    return (value << count) | (value >> (32 - count));
}

// Runs 64 steps in four rounds of 16. Each round has its own mixing function and its own order of
// message words; for example, step 17 uses word (5*17+1)%16 = 6. The result is added into the
// state.
void Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t words[16];
    for (int i = 0; i < 16; ++i)
        words[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
                   uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f, g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + RotateLeft(a + f + Sines[i] + words[g], Shifts[i]);
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void StoreWord(uint8_t* to, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        to[i] = uint8_t(value >> (8 * i));
}

} // namespace

// Returns false for a null container or one shorter than 20 bytes. Otherwise it fills `checksum`
// with the four final state words.
bool ComputeChecksum(const uint8_t* container, size_t size, std::array<uint32_t, 4>& checksum)
{
    if (!container || size < ChecksumSkippedBytes)
        return false;
    const uint8_t* data = container + ChecksumSkippedBytes;
    size_t left = size - ChecksumSkippedBytes;
    // Counts the covered bits in 32 bits, so the value is modulo 2^32.
    const uint32_t bits = uint32_t(left * 8);
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (; left >= 64; left -= 64, data += 64)
        Transform(state, data);

    // The tail: the bit count leads the last block instead of ending it, and
    // the block's last word is (bits / 4) | 1.
    uint8_t block[64] = {};
    // With the bit count leading the block, the tail fits only when 4 + left + 1 <= 60, that is,
    // left <= 55. A tail of 56 to 63 bytes is padded and transformed alone, and the final block
    // then carries only the two words.
    if (left >= 56) {
        std::memcpy(block, data, left);
        block[left] = 0x80;
        Transform(state, block);
        std::memset(block, 0, sizeof(block));
    } else {
        // Example: a 30-byte container leaves 10 bytes and bits = 80. The block gets 80 at bytes 0
        // to 3, the data at 4 to 13, 0x80 at 14, and (80>>2)|1 = 21 as its last word.
        std::memcpy(block + 4, data, left);
        block[4 + left] = 0x80;
    }
    StoreWord(block, bits);
    StoreWord(block + 60, (bits >> 2) | 1);
    Transform(state, block);
    for (int i = 0; i < 4; ++i)
        checksum[size_t(i)] = state[i];
    return true;
}

} // namespace mirzel::dxbc
