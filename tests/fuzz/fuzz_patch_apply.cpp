// libFuzzer target for the launcher's patch appliers: the low 7 bits of the
// first byte pick how much of the rest is the source image, the remainder is
// the patch, given to the format choice and to each applier directly. With
// the top bit set, a BPS patch's source and patch CRC-32s are made right
// first, so the fuzzer reaches the actions behind them. Every input must
// be applied or refused without any access outside the buffers; a success
// must return a buffer of its reported length, a failure must leave the out
// pointers untouched. NES_PATCH_SEEDS names a folder for small valid seeds.
#include "launcher/patch_apply.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/hash.h"

static void put32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i));
}

static void write_seed(const char *dir, const char *name, const std::string &bytes)
{
    std::string path = std::string(dir) + "/" + name;
    if (FILE *f = fopen(path.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

// Seeds: a 16-byte source (first byte 16) followed by an IPS, IPS32 and BPS patch.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *dir = getenv("NES_PATCH_SEEDS");
    if (!dir) return 0;
    std::string source = "0123456789abcdef";
    write_seed(dir, "ips",
               "\x10" + source + std::string("PATCH\x00\x00\x02\x00\x02xy\x00\x00\x20\x00\x00\x00\x04zEOF", 24));
    write_seed(dir, "ips32", "\x10" + source + std::string("IPS32\x00\x00\x00\x02\x00\x01qEEOF", 17));
    // BPS: source read of 4, target read "WXYZ", target copy 8 bytes one back.
    std::string bps = "BPS1";
    bps += (char)(0x80 | 16);
    bps += (char)(0x80 | 16);
    bps += (char)0x80;
    bps += (char)(0x80 | (3 << 2 | 0));
    bps += (char)(0x80 | (3 << 2 | 1));
    bps += "WXYZ";
    bps += (char)(0x80 | (7 << 2 | 3));
    bps += (char)(0x80 | 3);
    std::string target = "0123WXYZZZZZZZZZ";
    put32(bps, ostrelui_crc32_compute(source.data(), source.size()));
    put32(bps, ostrelui_crc32_compute(target.data(), target.size()));
    put32(bps, ostrelui_crc32_compute(bps.data(), bps.size()));
    write_seed(dir, "bps", "\x10" + source + bps);
    write_seed(dir, "bps-fixed", "\x90" + source + bps);
    return 0;
}

typedef int (*Applier)(const uint8_t *, size_t, const uint8_t *, size_t, uint8_t **, size_t *);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    size_t source_len = (size_t)(data[0] & 0x7F) < size - 1 ? (size_t)(data[0] & 0x7F) : size - 1;
    const uint8_t *source = data + 1;
    std::string fixed((const char *)source + source_len, size - 1 - source_len);
    if ((data[0] & 0x80) && fixed.size() > 18 && fixed.compare(0, 4, "BPS1") == 0) {
        std::string body = fixed.substr(0, fixed.size() - 12), footer = fixed.substr(fixed.size() - 12);
        std::string crcs;
        put32(crcs, ostrelui_crc32_compute(source, source_len));
        fixed = body + crcs + footer.substr(4, 4);
        put32(fixed, ostrelui_crc32_compute(fixed.data(), fixed.size()));
    }
    const uint8_t *patch = (const uint8_t *)fixed.data();
    size_t patch_len = fixed.size();
    static const Applier appliers[] = {rom_patch_apply, ips_apply, bps_apply};
    for (Applier apply : appliers) {
        uint8_t *out = (uint8_t *)(uintptr_t)1;
        size_t out_len = 7;
        if (apply(source, source_len, patch, patch_len, &out, &out_len)) {
            if (out_len > ROM_PATCH_MAX_OUTPUT || !out) __builtin_trap();
            if (out_len) out[out_len - 1] ^= out[0];
            free(out);
        } else if (out != (uint8_t *)(uintptr_t)1 || out_len != 7) {
            __builtin_trap();
        }
    }
    return 0;
}
