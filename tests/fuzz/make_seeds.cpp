// Writes a few small valid cartridge images as the fuzzer's starting corpus:
// plain and NES 2.0 headers, CHR ROM and CHR RAM, a trainer, several boards.
#include "base/std_streams.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Pads the header to 16 bytes, appends `body` generated bytes and writes the file; a path that
// cannot be opened is skipped without an error.
static void seed(const char *dir, const char *name, std::vector<uint8_t> header, size_t body)
{
    header.resize(16, 0);
    // The `i >> 9` term shifts the byte pattern every 512 bytes, so equal-sized blocks of the
    // image do not repeat.
    for (size_t i = 0; i < body; i++) header.push_back((uint8_t)(i * 37 + (i >> 9)));
    std::string path = std::string(dir) + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(header.data(), 1, header.size(), f);
    fclose(f);
}

int main(int argc, char **argv)
{
    if (!std_streams_open()) return 2;
    // Exits with 2 unless the stream setup succeeds and exactly one output directory is given.
    if (argc != 2) return 2;
    const char *d = argv[1];
    // Body sizes follow the iNES units: one 16 KiB PRG bank plus one 8 KiB CHR bank gives 24576.
    seed(d, "nrom", {'N', 'E', 'S', 0x1A, 1, 1, 0x01}, 24576);
    // Flag bit 0x04 marks a trainer, so 512 bytes come before the same PRG and CHR.
    seed(d, "trainer", {'N', 'E', 'S', 0x1A, 1, 1, 0x04}, 512 + 24576);
    seed(d, "mmc1", {'N', 'E', 'S', 0x1A, 2, 0, 0x12}, 32768);
    seed(d, "uxrom", {'N', 'E', 'S', 0x1A, 4, 0, 0x20}, 65536);
    seed(d, "nes2_exp_4k", {'N', 'E', 'S', 0x1A, 48, 0, 0x00, 0x08, 0, 0x0F, 0x07, 0x07}, 4096);
    seed(d, "nes2_185", {'N', 'E', 'S', 0x1A, 2, 1, 0x90, 0xB8, 0x50}, 40960);
    seed(d, "nes2_mmc1_nvram", {'N', 'E', 'S', 0x1A, 2, 0, 0x12, 0x08, 0x00, 0, 0x70, 0x77}, 32768);
    seed(d, "cprom", {'N', 'E', 'S', 0x1A, 2, 0, 0xD0}, 32768);
    seed(d, "action52", {'N', 'E', 'S', 0x1A, 2, 1, 0x40, 0xE0}, 40960);
    return 0;
}
