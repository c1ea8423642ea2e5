// CRC-32, SHA-1 and SHA-256 (see hash.h). The CRC table is a constant built
// at compile time, so any thread may hash at any time.
#include "base/hash.h"

#include <array>
#include <cstring>

// CRC-32 is computed a byte at a time from a 256-entry table built at compile time, so no code has
// to fill it first. SHA-1 and SHA-256 share md_run, which pads the message and feeds each 64-byte
// block, in order, to the algorithm's block function that folds it into the state words h.
// put_words then writes those words big-endian as the digest. ostrelui_hex turns any digest into
// lower-case text.
static constexpr std::array<uint32_t, 256> make_crc_table()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        // Eight shift steps per byte: when the low bit is set, the reflected polynomial is xored
        // in after the shift. Entry 0 stays 0.
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
static constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

uint32_t ostrelui_crc32_update(uint32_t reg, const void *data, size_t length)
{
    const uint8_t *p = (const uint8_t *)data;
    // The register's low byte xored with the data byte picks the entry, and the register moves
    // down a byte. Calls may be chained over split buffers with the same result as one call, since
    // the caller applies the initial value and the final complement.
    for (size_t i = 0; i < length; i++) reg = kCrcTable[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
    return reg;
}

uint32_t ostrelui_crc32_compute(const void *data, size_t length)
{
    // This matches the general path: for no bytes it would return ~0xFFFFFFFF, which is 0.
    if (length == 0) return 0;
    return ~ostrelui_crc32_update(0xFFFFFFFFu, data, length);
}

// n must be 1 to 31, since n of 0 would shift by 32; the callers pass only constants in that
// range.
static inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
static inline uint32_t ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
// The most significant byte comes first: bytes 01 02 03 04 give 0x01020304.
static inline uint32_t be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static void sha1_block(uint32_t h[5], const uint8_t block[64])
{
    uint32_t w[80];
    for (int i = 0; i < 16; i++) w[i] = be32(block + 4 * i);
    // This expands the 16 message words to 80, each the xor of four earlier words rotated left by
    // one.
    for (int i = 16; i < 80; i++) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        // The round function and constant change every 20 rounds; rounds 60 to 79 reuse the parity
        // function of rounds 20 to 39.
        if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
        else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
        else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        else f = b ^ c ^ d, k = 0xCA62C1D6;
        uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d, d = c, c = rol(b, 30), b = a, a = t;
    }
    // h carries the state from block to block, so blocks must be fed in message order.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

// One constant per round, indexed by the round number in sha256_block.
static const uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

static void sha256_block(uint32_t h[8], const uint8_t block[64])
{
    uint32_t w[64];
    for (int i = 0; i < 16; i++) w[i] = be32(block + 4 * i);
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = ror(w[i - 15], 7) ^ ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = ror(w[i - 2], 17) ^ ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // k holds the eighth working variable, because the name h is taken by the state array.
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; i++) {
        uint32_t t1 = k + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
        uint32_t t2 = (ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

// Runs the whole blocks, then the padded tail (0x80, zeros, the 64-bit
// big-endian bit length: two blocks when fewer than 9 bytes remain).
template <typename Block>
static void md_run(const void *data, size_t length, uint32_t *h, Block block)
{
    const uint8_t *p = (const uint8_t *)data;
    // This rounds length down to whole blocks: a length of 70 gives 64 here and leaves a rest of
    // 6.
    size_t whole = length / 64 * 64;
    for (size_t i = 0; i < whole; i += 64) block(h, p + i);
    // The array is zeroed so that the padding between the 0x80 marker and the length is zero; 128
    // bytes covers the two-block case.
    uint8_t tail[128] = {0};
    size_t rest = length - whole;
    if (rest) memcpy(tail, p + whole, rest);
    tail[rest] = 0x80;
    // The marker and the 8 length bytes fit in one block only when rest is below 56. A rest of 6
    // gives 64 with the length at bytes 56 to 63; a rest of 56 needs 128.
    size_t n = rest < 56 ? 64 : 128;
    uint64_t bits = (uint64_t)length * 8;
    // The bit length goes big-endian into the last 8 bytes of the tail: 70 bytes gives 560.
    for (int i = 0; i < 8; i++) tail[n - 1 - i] = (uint8_t)(bits >> (8 * i));
    for (size_t i = 0; i < n; i += 64) block(h, tail + i);
}

static void put_words(const uint32_t *h, int words, uint8_t *out)
{
    for (int i = 0; i < words; i++) {
        out[4 * i] = (uint8_t)(h[i] >> 24);
        out[4 * i + 1] = (uint8_t)(h[i] >> 16);
        out[4 * i + 2] = (uint8_t)(h[i] >> 8);
        out[4 * i + 3] = (uint8_t)h[i];
    }
}

void ostrelui_sha1_compute(const void *data, size_t length, uint8_t out[20])
{
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    md_run(data, length, h, sha1_block);
    put_words(h, 5, out);
}

void ostrelui_sha256_compute(const void *data, size_t length, uint8_t out[32])
{
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    md_run(data, length, h, sha256_block);
    put_words(h, 8, out);
}

void ostrelui_hex(const uint8_t *digest, size_t length, char *out)
{
    static const char digits[] = "0123456789abcdef";
    // The high nibble comes first: 0xA5 gives "a5". out needs 2 * length + 1 bytes.
    for (size_t i = 0; i < length; i++) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 15];
    }
    out[2 * length] = 0;
}

void ostrelui_sha1_hex(const uint8_t digest[20], char out[41]) { ostrelui_hex(digest, 20, out); }
