// The host's cartridge facts (nes_cart_image) before a load are the ones the
// machine's loader installs: for headers of every RAM and CHR rule the
// record equals the loader's header block.
#include "host/image_info.h"
#include "machine/boards/cart.h"
#include "machine/rur.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sizes below are written in units of 1024 bytes.
const uint32_t K = 1024;

// A header with PRG and CHR bytes behind it.
std::vector<uint8_t> image(int mapper, uint32_t prg, uint32_t chr, uint8_t flags6 = 0, uint8_t byte8 = 0)
{
    // An iNES 1.0 header: byte 4 counts 16 KiB PRG units, byte 5 counts 8 KiB CHR units. The
    // mapper's low nibble goes into byte 6's high nibble and its high nibble into byte 7. For
    // example, mapper 210 (0xD2) with 128 KiB of PRG gives byte 4 = 8, byte 6 = 0x20 and byte 7 =
    // 0xD0.
    std::vector<uint8_t> v(16, 0);
    memcpy(v.data(), "NES\x1A", 4);
    v[4] = (uint8_t)(prg / (16 * K));
    v[5] = (uint8_t)(chr / (8 * K));
    v[6] = (uint8_t)((mapper & 15) << 4 | flags6);
    v[7] = (uint8_t)(mapper & 0xF0);
    v[8] = byte8;
    // Flags6 bit 2 puts 512 trainer bytes before PRG, which moves the data offset that the
    // "trainer" case compares.
    if (flags6 & 4) v.insert(v.end(), 512, 0xEE);
    // The data bytes vary with their position, following the formula i * 7 + (i >> 12).
    for (uint32_t i = 0; i < prg + chr; i++) v.push_back((uint8_t)(i * 7 + (i >> 12)));
    return v;
}

// Byte 7's 0x08 marks NES 2.0. Mapper bits above 8 go in byte 8's low nibble and the submapper in
// its high nibble; for mapper 552 (0x228), image gets 0x28 and byte 8 gets 2.
std::vector<uint8_t> nes2(int mapper, int sub, uint32_t prg, uint32_t chr, uint8_t ram10, uint8_t ram11)
{
    std::vector<uint8_t> v = image(mapper & 0xFF, prg, chr);
    v[7] |= 0x08;
    v[8] = (uint8_t)((mapper >> 8) | sub << 4);
    // Bytes 10 and 11 hold the RAM size nibbles, passed through unchanged.
    v[10] = ram10;
    v[11] = ram11;
    return v;
}

// The same bytes are parsed by nes_cart_image and loaded by rur_load_ines; both must return 1.
// Then every field of the host's record must equal the matching header field that the loader left
// in hw_cart.
void expect_loader_agrees(const std::vector<uint8_t> &v, const std::string &name)
{
    SCOPED_TRACE(name);
    nes_cart_info info;
    ASSERT_EQ(nes_cart_image(v.data(), v.size(), &info), 1);
    ASSERT_EQ(rur_load_ines(v.data(), v.size()), 1);
    const hw_cart_record &c = hw_cart;
    EXPECT_EQ(info.prg_size, c.hdr_prg_rom);
    EXPECT_EQ(info.chr_size, c.hdr_chr_rom);
    EXPECT_EQ(info.prg_ram, c.hdr_prg_ram);
    EXPECT_EQ(info.prg_nvram, c.hdr_prg_nvram);
    EXPECT_EQ(info.chr_ram, c.hdr_chr_ram);
    EXPECT_EQ(info.chr_nvram, c.hdr_chr_nvram);
    EXPECT_EQ(info.mapper, c.hdr_mapper);
    EXPECT_EQ(info.submapper, c.hdr_submapper);
    EXPECT_EQ(info.nes2, c.hdr_nes2);
    EXPECT_EQ(info.four_screen, c.hdr_four_screen);
    EXPECT_EQ(info.vertical, c.hdr_vertical);
    EXPECT_EQ(info.battery, c.hdr_battery);
    EXPECT_EQ(info.trainer, c.hdr_trainer);
    EXPECT_EQ(info.timing, c.hdr_timing);
    EXPECT_EQ(info.data_offset, c.hdr_data_offset);
}

// The cases cover default, battery and byte-8 work RAM, CHR ROM against CHR RAM, four-screen,
// trainer and NES 2.0 RAM nibbles, across the listed mappers.
TEST(CartImage, HeaderRulesAreTheLoaders)
{
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"mmc1 default work RAM", image(1, 128 * K, 8 * K)},
        {"mmc1 battery", image(1, 128 * K, 8 * K, 2)},
        {"mmc1 byte 8", image(1, 128 * K, 8 * K, 0, 2)},
        {"mmc3", image(4, 128 * K, 128 * K, 1)},
        {"mmc5", image(5, 128 * K, 128 * K)},
        {"jaleco ss88006 battery", image(18, 128 * K, 128 * K, 2)},
        {"namco 163 no battery", image(19, 128 * K, 128 * K)},
        {"bnrom one CHR bank", image(34, 32 * K, 8 * K)},
        {"nina-001 two CHR banks", image(34, 32 * K, 16 * K)},
        {"vrc6", image(24, 128 * K, 128 * K)},
        {"fme-7", image(69, 128 * K, 128 * K)},
        {"bandai fcg battery", image(16, 128 * K, 128 * K, 2)},
        {"bandai datach", image(157, 128 * K, 0, 2)},
        {"bandai lz93d50 24c01", image(159, 128 * K, 128 * K)},
        {"ba-jump2", image(153, 512 * K, 0)},
        {"x1-005", image(80, 128 * K, 128 * K)},
        {"x1-017 battery", image(82, 128 * K, 128 * K, 2)},
        {"x1-017 nes 2.0 without RAM", nes2(552, 0, 128 * K, 128 * K, 0, 0)},
        {"namco 175 no battery", image(210, 128 * K, 128 * K)},
        {"cprom", image(13, 32 * K, 0)},
        {"oeka kids", image(96, 128 * K, 0)},
        {"irem lrog017", image(77, 128 * K, 32 * K)},
        {"tqrom", image(119, 128 * K, 64 * K)},
        {"irem 74hc161 four-screen", image(78, 128 * K, 64 * K, 8)},
        {"trainer", image(0, 32 * K, 8 * K, 4)},
        {"nes 2.0 RAM nibbles", nes2(1, 0, 256 * K, 0, 0x77, 0x07)},
        {"nes 2.0 namco 175 submapper 0", nes2(210, 0, 128 * K, 128 * K, 0, 0)},
    };
    for (const auto &c : cases) expect_loader_agrees(c.bytes, c.name);
}

}   // namespace
