// The package installer's DEFLATE decoder (RFC 1951: stored, fixed and
// dynamic Huffman blocks). Its output is bounded by the size the archive
// declares: nothing is written past it, a copy never reaches before the
// start of the entry, and the stream must end at exactly that size.
#include "mods/mod_install.h"

namespace NESOstrel {

// Builds a canonical Huffman table: counts[len] holds the number of codes of each length, and
// symbols lists the coded symbols ordered by length, then by symbol value.
bool build_huffman(const std::vector<uint8_t> &lengths, DeflateHuffman &code)
{
    code = DeflateHuffman();
    for (uint8_t l : lengths) {
        if (l > 15) return false;
        code.counts[l]++;
    }
    // A table with no coded symbol is refused.
    if (code.counts[0] == lengths.size()) return false;
    int free_codes = 1;
    for (int len = 1; len <= 15; len++) {
        // free_codes is the number of unused codes of length len; below zero the lengths are
        // over-subscribed, as three 1-bit codes give 2 - 3 = -1, while incomplete codes pass.
        free_codes = free_codes * 2 - code.counts[len];
        if (free_codes < 0) return false;
    }
    uint16_t offsets[16] = {};
    // offsets[len] is where codes of that length start in symbols: lengths {2,1,3,3} give offsets
    // 0, 1, 2 for lengths 1, 2, 3 and symbols [1, 0, 2, 3].
    for (int len = 1; len < 15; len++) offsets[len + 1] = (uint16_t)(offsets[len] + code.counts[len]);
    code.symbols.assign(lengths.size() - code.counts[0], 0);
    for (size_t symbol = 0; symbol < lengths.size(); symbol++)
        if (lengths[symbol]) code.symbols[offsets[lengths[symbol]]++] = (uint16_t)symbol;
    return true;
}

namespace {

struct Bits {
    const uint8_t *data;
    size_t size, pos = 0;
    uint32_t buffer = 0;
    int count = 0;
    bool failed = false;

    // Reads n bits least-significant first, as DEFLATE packs them, and get(0) returns 0; on
    // running out it sets failed and returns 0, leaving callers to check failed.
    uint32_t get(int n)
    {
        // Loads a byte only when short of bits, so after each call at most 7 unread bits remain.
        while (count < n) {
            if (pos >= size) {
                failed = true;
                return 0;
            }
            buffer |= (uint32_t)data[pos++] << count;
            count += 8;
        }
        uint32_t v = buffer & ((1u << n) - 1);
        buffer >>= n;
        count -= n;
        return v;
    }
};

// One symbol, a bit at a time against the canonical code; -1 on failure.
int decode(Bits &in, const DeflateHuffman &h)
{
    // Canonical decoding: code grows a bit per length, first is the lowest code of that length and
    // index the position of its first symbol; with the table above, bit 0 gives symbol 1, while
    // bits 1 then 0 give code 2, equal to first at length 2, so symbol 0.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; len++) {
        code |= (int)in.get(1);
        if (in.failed) return -1;
        int count = h.counts[len];
        if (code - first < count) return h.symbols[(size_t)(index + code - first)];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// Base lengths and extra-bit counts for length symbols 257-285 as RFC 1951 lists them; symbol 285
// is length 258 with no extra bits.
const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Base distances and extra-bit counts for distance codes 0-29.
const uint16_t distance_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool codes(Bits &in, const DeflateHuffman &lit, const DeflateHuffman &dist, size_t expected, std::vector<uint8_t> &out)
{
    for (;;) {
        int symbol = decode(in, lit);
        if (symbol < 0) return false;
        if (symbol < 256) {
            // A literal beyond the declared size fails instead of being written.
            if (out.size() >= expected) return false;
            out.push_back((uint8_t)symbol);
            continue;
        }
        if (symbol == 256) return true;
        symbol -= 257;
        // Length symbols 286 and 287 are invalid.
        if (symbol >= 29) return false;
        size_t length = length_base[symbol] + in.get(length_extra[symbol]);
        int d = decode(in, dist);
        // Distance codes 30 and 31 are invalid.
        if (d < 0 || d >= 30 || in.failed) return false;
        size_t distance = distance_base[d] + in.get(distance_extra[d]);
        // The copy may neither reach before the start of out nor run past expected.
        if (in.failed || distance > out.size() || length > expected - out.size()) return false;
        size_t from = out.size() - distance;
        // Copying byte by byte lets an overlapping copy repeat itself: distance 1 with length 5
        // writes the last byte five more times.
        for (size_t i = 0; i < length; i++) out.push_back(out[from + i]);
    }
}

}   // namespace

bool inflate_deflate(const uint8_t *data, size_t size, size_t expected_size, std::vector<uint8_t> &out)
{
    out.clear();
    out.reserve(expected_size);
    Bits in{data, size};
    int last = 0;
    while (!last) {
        last = (int)in.get(1);
        int type = (int)in.get(2);
        if (in.failed) return false;
        if (type == 0) {
            // Since Bits holds at most 7 unread bits, all from the current byte, dropping them
            // reaches the byte boundary where LEN and NLEN start.
            in.buffer = 0, in.count = 0;   // to the byte boundary
            if (in.size - in.pos < 4) return false;
            size_t len = in.data[in.pos] | in.data[in.pos + 1] << 8;
            size_t check = in.data[in.pos + 2] | in.data[in.pos + 3] << 8;
            in.pos += 4;
            // NLEN must be the one's complement of LEN, and the stored bytes must be present and
            // fit within the declared size.
            if (len != (~check & 0xFFFF) || in.size - in.pos < len || len > expected_size - out.size()) return false;
            out.insert(out.end(), in.data + in.pos, in.data + in.pos + len);
            in.pos += len;
        } else if (type == 1) {
            // Fixed code: literal lengths are 8 for 0-143 and 280-287, 9 for 144-255 and 7 for
            // 256-279, with 32 distance codes of 5 bits.
            std::vector<uint8_t> lengths(288, 8);
            for (int i = 144; i < 256; i++) lengths[(size_t)i] = 9;
            for (int i = 256; i < 280; i++) lengths[(size_t)i] = 7;
            DeflateHuffman lit, dist;
            if (!build_huffman(lengths, lit) || !build_huffman(std::vector<uint8_t>(32, 5), dist)) return false;
            if (!codes(in, lit, dist, expected_size, out)) return false;
        } else if (type == 2) {
            // hlit gives 257-288 literal/length codes, hdist 1-32 distance codes and hclen 4-19
            // code-length codes.
            size_t hlit = in.get(5) + 257, hdist = in.get(5) + 1, hclen = in.get(4) + 4;
            if (in.failed) return false;
            static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
            std::vector<uint8_t> cl(19, 0);
            // Code-length code lengths arrive in this fixed order, and the ones not sent stay 0.
            for (size_t i = 0; i < hclen; i++) cl[order[i]] = (uint8_t)in.get(3);
            DeflateHuffman clcode;
            if (in.failed || !build_huffman(cl, clcode)) return false;
            std::vector<uint8_t> lengths;
            while (lengths.size() < hlit + hdist) {
                int symbol = decode(in, clcode);
                if (symbol < 0) return false;
                if (symbol < 16) {
                    lengths.push_back((uint8_t)symbol);
                    continue;
                }
                uint8_t value = 0;
                size_t repeat;
                // 16 repeats the previous length 3-6 times, 17 writes 3-10 zeros and 18 writes
                // 11-138 zeros; a run may cross from the literal lengths into the distance
                // lengths.
                if (symbol == 16) {
                    if (lengths.empty()) return false;
                    value = lengths.back();
                    repeat = 3 + in.get(2);
                } else if (symbol == 17) {
                    repeat = 3 + in.get(3);
                } else {
                    repeat = 11 + in.get(7);
                }
                // A run that overshoots the declared total fails.
                if (in.failed || lengths.size() + repeat > hlit + hdist) return false;
                lengths.insert(lengths.end(), repeat, value);
            }
            DeflateHuffman lit, dist;
            if (!build_huffman(std::vector<uint8_t>(lengths.begin(), lengths.begin() + (long)hlit), lit) ||
                !build_huffman(std::vector<uint8_t>(lengths.begin() + (long)hlit, lengths.end()), dist))
                return false;
            if (!codes(in, lit, dist, expected_size, out)) return false;
        } else {
            return false;
        }
    }
    // The stream must end at exactly the declared size.
    return out.size() == expected_size;
}

}   // namespace NESOstrel
