// The console API: power-on RAM fill and region, clock rates, extra
// scanlines, memory views, the side-effect-free peek, battery-backed memory,
// the identity hashes and the Datach bar-code stream.
#include <gtest/gtest.h>

#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/ports.h"
#include "machine/ppu/ppu.h"
#include "machine/rur.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Multiplier for the kilobyte sizes passed to the image builders and compared against the reported
// memory sizes.
const uint32_t K = 1024;

// iNES 1.0 image; PRG bytes are their offset's low byte.
std::vector<uint8_t> ines(int mapper, int prg16, int chr8, uint8_t flags6 = 0, uint8_t byte8 = 0)
{
    // Header bytes in iNES order: magic, PRG count in 16 KB units, CHR count in 8 KB units, flags
    // 6 carrying the mapper's low nibble in its top four bits, then the mapper's high nibble. For
    // example, mapper 157 (0x9D) gives byte 6 = flags6 | 0xD0 and byte 7 = 0x90.
    std::vector<uint8_t> v = {'N',
                              'E',
                              'S',
                              0x1A,
                              (uint8_t)prg16,
                              (uint8_t)chr8,
                              (uint8_t)(flags6 | (mapper & 15) << 4),
                              (uint8_t)(mapper & 0xF0),
                              byte8};
    // Pads the header to its fixed 16 bytes with zeros before the PRG data is appended.
    v.resize(16, 0);
    // Each PRG byte equals its offset's low byte, so a peek that lands on PRG offset 5 reads 0x05.
    for (uint32_t i = 0; i < prg16 * 16 * K; i++) v.push_back((uint8_t)i);
    // CHR bytes hold bits 8-15 of their offset, so every 256-byte run shares one value.
    for (uint32_t i = 0; i < chr8 * 8 * K; i++) v.push_back((uint8_t)(i >> 8));
    return v;
}

// Sizes are given in bytes. ram10 and ram11 fill NES 2.0 bytes 10 and 11, whose low and high
// nibbles are shift counts for volatile and battery-backed RAM (64 << shift bytes). timing fills
// byte 12.
std::vector<uint8_t> nes2(int mapper, uint32_t prg, uint32_t chr, uint8_t ram10, uint8_t ram11, uint8_t timing = 0)
{
    // Byte counts are converted to the iNES unit counts. For example, 128 KB of PRG becomes 8
    // units of 16 KB.
    std::vector<uint8_t> v = ines(mapper, prg / (16 * K), chr / (8 * K));
    // Sets byte 7 bits 2-3 to binary 10, which marks the image as NES 2.0 so that bytes 10-12 are
    // read at all.
    v[7] |= 0x08;
    v[10] = ram10;
    v[11] = ram11;
    v[12] = timing;
    return v;
}

void load(const std::vector<uint8_t> &img)
{
    // A failed ASSERT returns only from this helper, so power-on is skipped but the calling test
    // keeps running.
    ASSERT_EQ(rur_load_ines(img.data(), img.size()), 1);
    rur_power_on(0);
}

// TearDown puts the two global power-on settings back, so a test that changes the RAM fill or the
// region cannot leak into the tests after it.
struct ConsoleTest : ::testing::Test {
    void TearDown() override
    {
        rur_ram_init = 0;
        rur_region_request = 0;
    }
};

// The default fill repeats F0 F0 0F 0F and inverts each alternate 16-byte block. Index 2047 is the
// last byte of block 127 (odd, so inverted), at position 3 of its group of four: 0x0F becomes
// 0xF0.
TEST_F(ConsoleTest, RamFillPatterns)
{
    std::vector<uint8_t> img = ines(0, 2, 1);
    load(img);
    const uint8_t head[8] = {0xF0, 0xF0, 0x0F, 0x0F, 0xF0, 0xF0, 0x0F, 0x0F};
    EXPECT_EQ(memcmp(rur_cpu_ram(), head, 8), 0);
    EXPECT_EQ(rur_cpu_ram()[16], 0x0F) << "inverted every 16 bytes";
    EXPECT_EQ(rur_cpu_ram()[18], 0xF0);
    EXPECT_EQ(rur_cpu_ram()[2047], 0xF0);
    // Fill mode 1 clears RAM, and mode 2 fills it with 0xFF. Each mode takes effect at the
    // power-on that follows.
    rur_ram_init = 1;
    rur_power_on(0);
    for (int i = 0; i < 2048; i++) ASSERT_EQ(rur_cpu_ram()[i], 0x00);
    rur_ram_init = 2;
    rur_power_on(0);
    for (int i = 0; i < 2048; i++) ASSERT_EQ(rur_cpu_ram()[i], 0xFF);
    EXPECT_EQ(hw.tick, 1) << "stands at the second master tick of the first cycle";
    EXPECT_EQ(hw.cycles, 0u);
}

TEST_F(ConsoleTest, RegionsAndClocks)
{
    load(ines(0, 2, 1));
    // Region 2 is refused, and the clock figures stay those of region 0.
    EXPECT_EQ(rur_set_region(2), 0);
    EXPECT_EQ(rur_region(), 0);
    EXPECT_DOUBLE_EQ(rur_cpu_hz(), 1789772.6666666667);
    EXPECT_DOUBLE_EQ(rur_frame_seconds(), 0.016639267339780495);
    // A region request is accepted at once but only read at power-on.
    ASSERT_EQ(rur_set_region(1), 1);
    EXPECT_EQ(rur_region(), 0) << "takes effect at the next power-on";
    rur_power_on(7);
    EXPECT_EQ(rur_region(), 1);
    // With region 1, power-on argument 7 yields phase 2 and align 3. Later, region 0 with argument
    // 6 yields phase 0 and align 2.
    EXPECT_EQ(hw_region_timing.phase, 2);
    EXPECT_EQ(hw.align, 3);
    EXPECT_DOUBLE_EQ(rur_cpu_hz(), 1662607.03125);
    EXPECT_DOUBLE_EQ(rur_frame_seconds(), 0.019997208826311463);
    rur_set_region(0);
    rur_power_on(6);
    EXPECT_EQ(hw_region_timing.phase, 0);
    EXPECT_EQ(hw.align, 2);
    // The cartridge's region comes from the NES 2.0 timing byte: a plain iNES image reports 0, and
    // timing 1 reports 1.
    EXPECT_EQ(rur_cart_region(), 0);
    load(nes2(0, 32 * K, 8 * K, 0, 0, 1));
    EXPECT_EQ(rur_cart_region(), 1);
}

TEST_F(ConsoleTest, ExtraScanlinesOnlyOnMmc1AndMmc3)
{
    load(ines(0, 2, 1));
    // Mapper 0 refuses any non-zero count, but setting 0 still succeeds.
    EXPECT_EQ(rur_extra_scanlines_supported(), 0);
    EXPECT_EQ(rur_set_extra_scanlines(5), 0);
    EXPECT_EQ(rur_set_extra_scanlines(0), 1);
    load(ines(1, 8, 1));
    // Mapper 1 accepts counts up to 262 and refuses 263.
    EXPECT_EQ(rur_set_extra_scanlines(263), 0);
    EXPECT_EQ(rur_set_extra_scanlines(262), 1);
    EXPECT_EQ(rur_extra_scanlines(), 262);
    // Resets the count by hand because TearDown does not restore this setting.
    rur_set_extra_scanlines(0);
}

TEST_F(ConsoleTest, MemoryViews)
{
    // n starts at 99 so the checks prove that a call returning null still writes a size of 0.
    uint64_t n = 99;
    load(ines(0, 2, 1));
    EXPECT_EQ(rur_cpu_ram(), hw.ram);
    EXPECT_EQ(rur_cart_ram(&n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(rur_chr_ram(&n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(rur_ppu_ciram(&n), ppu.CIRAM);
    EXPECT_EQ(n, 2048u);
    EXPECT_EQ(rur_ppu_palette(), ppu.palette);
    EXPECT_EQ(rur_ppu_oam(), ppu.OAM);
    EXPECT_EQ(rur_frame_index(), hw_frame_index);

    // Mapper 1 with no CHR ROM reports 32 KB of PRG RAM and an 8 KB CHR RAM buffer in chr_mem.
    load(ines(1, 8, 0));
    EXPECT_EQ(rur_cart_ram(&n), hw_cart.prg_ram);
    EXPECT_EQ(n, 32 * K);
    EXPECT_EQ(rur_chr_ram(&n), hw_cart.chr_mem);
    EXPECT_EQ(n, 8 * K);
    // flags6 = 8 is the iNES four-screen bit, which doubles CIRAM from 2048 to 4096 bytes.
    load(ines(4, 8, 8, 8));
    rur_ppu_ciram(&n);
    EXPECT_EQ(n, 4096u) << "four-screen";

    // The ARGB lookup uses the full index, emphasis bits included, not just the low six colour
    // bits.
    hw_frame_index[5] = 0x1C5;   // index with an emphasis bit
    EXPECT_EQ(rur_frame_argb()[5], hw_palette_argb[0x1C5]);
}

TEST_F(ConsoleTest, DebugPeekReadsWithoutSideEffects)
{
    load(ines(1, 8, 1));
    uint8_t v = 0x77;
    hw.ram[0x123] = 0x5A;
    // 0x1923 & 0x7FF = 0x123, so the peek sees the RAM mirror.
    ASSERT_EQ(rur_debug_peek(0x1923, &v), 1);
    EXPECT_EQ(v, 0x5A);
    ASSERT_EQ(rur_debug_peek(0x8005, &v), 1);
    EXPECT_EQ(v, 0x05);
    hw_cart.prg_ram[0x10] = 0x66;
    // $6010 maps to prg_ram offset 0x10 on this board.
    ASSERT_EQ(rur_debug_peek(0x6010, &v), 1);
    EXPECT_EQ(v, 0x66);

    // Controller state is set before the snapshots, so a peek of $4016 that shifted the controller
    // would show up as a changed struct.
    rur_set_controller(0, 0xFF);
    std::vector<uint8_t> p0((uint8_t *)&ppu, (uint8_t *)&ppu + sizeof ppu);
    std::vector<uint8_t> a0((uint8_t *)&apu, (uint8_t *)&apu + sizeof apu);
    std::vector<uint8_t> h0((uint8_t *)&hw, (uint8_t *)&hw + sizeof hw);
    v = 0x77;
    // Each of these addresses has read side effects or no plain memory behind it. The peek refuses
    // all of them and leaves v untouched.
    for (uint16_t a : {0x2002, 0x2007, 0x4015, 0x4016, 0x4017, 0x5000}) {
        EXPECT_EQ(rur_debug_peek(a, &v), 0) << std::hex << a;
        EXPECT_EQ(v, 0x77) << "out untouched";
    }
    // Byte-wise comparison of the whole PPU, APU and hardware structs proves the refused peeks
    // changed no state.
    EXPECT_EQ(memcmp(p0.data(), &ppu, sizeof ppu), 0);
    EXPECT_EQ(memcmp(a0.data(), &apu, sizeof apu), 0);
    EXPECT_EQ(memcmp(h0.data(), &hw, sizeof hw), 0);

    // prg_off holds eight 4 KB windows from $8000, so index 2 covers $A000-$AFFF. Marking it open
    // makes the peek fail there.
    hw_cart.prg_off[2] = HW_PRG_OPEN;
    EXPECT_EQ(rur_debug_peek(0xA000, &v), 0);
    load(ines(0, 2, 1));
    EXPECT_EQ(rur_debug_peek(0x6000, &v), 0) << "no work RAM";
}

TEST_F(ConsoleTest, IdentityHashes)
{
    const char *digits = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value of "123456789". An empty input yields 0.
    EXPECT_EQ(nes_crc32((const uint8_t *)digits, 9), 0xCBF43926u);
    EXPECT_EQ(nes_crc32((const uint8_t *)digits, 0), 0u);
    load(ines(0, 2, 1));
    uint32_t size = hw_cart.prg_size;
    hw_cart.prg_size = 0;
    // With zero PRG bytes the hash stays at the 32-bit FNV offset basis. Restoring the size brings
    // back a different, data-dependent hash.
    EXPECT_EQ(rur_prg_hash(), 0x811C9DC5u);
    hw_cart.prg_size = size;
    EXPECT_NE(rur_prg_hash(), 0x811C9DC5u);
    EXPECT_STREQ(rur_hw_name(), "nesostrel");
}

TEST_F(ConsoleTest, NvramPrgAndChrParts)
{
    // Byte 10 = 0x70 gives no PRG RAM and 8 KB of PRG NVRAM. Byte 11 = 0x77 gives 8 KB each of CHR
    // RAM and CHR NVRAM. Part 0 is therefore 8 + 8 = 16 KB, and part 1 is empty.
    load(nes2(0, 32 * K, 0, 0x70, 0x77));   // 8 KB PRG NVRAM, 8 KB CHR RAM + 8 KB CHR NVRAM
    ASSERT_EQ(rur_nvram_size(0), 16 * K);
    EXPECT_EQ(rur_nvram_size(1), 0u);
    std::vector<uint8_t> img(16 * K);
    // The pattern i*3+1 makes neighbouring bytes differ, so a shifted copy would fail the
    // comparison.
    for (size_t i = 0; i < img.size(); i++) img[i] = (uint8_t)(i * 3 + 1);
    ASSERT_EQ(rur_nvram_import(0, img.data(), img.size()), 1);
    EXPECT_EQ(hw_cart.prg_ram[0], img[0]);
    // The CHR NVRAM sits in chr_mem after the 8 KB volatile CHR RAM, and in the image after the
    // PRG NVRAM.
    EXPECT_EQ(hw_cart.chr_mem[8 * K], img[8 * K]) << "CHR NVRAM after the CHR RAM";
    std::vector<uint8_t> out(16 * K);
    ASSERT_EQ(rur_nvram_export(0, out.data(), out.size()), 1);
    EXPECT_EQ(out, img);
    // Export and import need the exact part size. A null buffer fails unless the part is empty and
    // the size is 0.
    EXPECT_EQ(rur_nvram_export(0, out.data(), out.size() - 1), 0);
    EXPECT_EQ(rur_nvram_import(0, img.data(), img.size() + 1), 0);
    EXPECT_EQ(rur_nvram_export(0, nullptr, out.size()), 0);
    EXPECT_EQ(rur_nvram_export(1, nullptr, 0), 1);
}

TEST_F(ConsoleTest, NvramVolatilePartFirst)
{
    // On mapper 1, byte 10 = 0x77 gives 8 KB of volatile PRG RAM followed by 8 KB of PRG NVRAM.
    // Only the battery-backed half is exported, starting at prg_ram[8 KB].
    load(nes2(1, 128 * K, 8 * K, 0x77, 0));
    ASSERT_EQ(rur_nvram_size(0), 8 * K);
    hw_cart.prg_ram[8 * K] = 0xAB;
    uint8_t out[8 * K];
    ASSERT_EQ(rur_nvram_export(0, out, sizeof out), 1);
    EXPECT_EQ(out[0], 0xAB);
}

TEST_F(ConsoleTest, NvramEepromBoards)
{
    // flags6 = 2 is the iNES battery bit. Mapper 16 then reports a 256-byte EEPROM, and mapper 157
    // reports a 128-byte part 0 and a 256-byte part 1.
    load(ines(16, 8, 16, 2));
    EXPECT_EQ(rur_nvram_size(0), 256u);
    load(ines(157, 8, 0, 2));
    EXPECT_EQ(rur_nvram_size(0), 128u);
    EXPECT_EQ(rur_nvram_size(1), 256u);
    // Without the battery bit, mapper 157 reports no NVRAM.
    load(ines(157, 8, 0));
    EXPECT_EQ(rur_nvram_size(0), 0u);
}

TEST_F(ConsoleTest, BarcodeStreams)
{
    load(ines(0, 2, 1));
    EXPECT_EQ(rur_scan_barcode("4901234567894", 1000), 0) << "not a Datach board";
    load(ines(157, 8, 0, 2));
    // The scan records the current CPU cycle as the stream's start, so cycles is preset to a
    // recognisable value.
    hw.cycles = 5000;
    ASSERT_EQ(rur_scan_barcode("4901234567894", 1000), 1);
    // EAN-13 layout: 33 leading ones, a 3-bit guard, 6 digits × 7 bits, a 5-bit middle guard, 6 ×
    // 7 bits, a 3-bit end guard and 32 trailing ones. That is 33+3+42+5+42+3+32 = 160.
    EXPECT_EQ(hw_cart.datach_bit_count, 160u);
    EXPECT_EQ(hw_cart.datach_start, 5000u);
    EXPECT_EQ(hw_cart.datach_cycles_per_bit, 1000u);
    for (int i = 0; i < 33; i++) ASSERT_EQ(hw_cart.datach_bits[i], 1);
    const uint8_t guard[3] = {0, 1, 0};   // bar, space, bar, stored inverted
    EXPECT_EQ(memcmp(hw_cart.datach_bits + 33, guard, 3), 0);
    EXPECT_EQ(memcmp(hw_cart.datach_bits + 33 + 92, guard, 3), 0) << "end guard";
    for (int i = 128; i < 160; i++) ASSERT_EQ(hw_cart.datach_bits[i], 1);
    EXPECT_EQ(rur_scan_barcode("4901234567895", 1000), 0) << "bad check digit";
    // Twelve digits are accepted further down, so this string is refused on its content rather
    // than its length.
    EXPECT_EQ(rur_scan_barcode("490123456789", 1000), 0);
    EXPECT_EQ(rur_scan_barcode("49012345678a4", 1000), 0);
    EXPECT_EQ(rur_scan_barcode("4901234567894", 0), 0);
    // A rate of 1000 cycles per bit is accepted, while 0 and 1000001 are refused.
    EXPECT_EQ(rur_scan_barcode("4901234567894", 1000001), 0);
    EXPECT_EQ(rur_scan_barcode(nullptr, 1000), 0);

    // A 12-digit UPC-A string must produce the same 192 stream bytes as its 13-digit form with a
    // leading 0.
    ASSERT_EQ(rur_scan_barcode("036000291452", 10), 1);
    std::vector<uint8_t> upc(hw_cart.datach_bits, hw_cart.datach_bits + 192);
    ASSERT_EQ(rur_scan_barcode("0036000291452", 10), 1);
    EXPECT_EQ(upc, std::vector<uint8_t>(hw_cart.datach_bits, hw_cart.datach_bits + 192));
    // First digit 0: the left half is all L code; digit 0 is 0001101.
    const uint8_t l0[7] = {1, 1, 1, 0, 0, 1, 0};
    // Offset 36 is the first data digit, after 33 leading ones and the 3-bit guard. 0001101
    // inverted is 1110010.
    EXPECT_EQ(memcmp(hw_cart.datach_bits + 36, l0, 7), 0);

    ASSERT_EQ(rur_scan_barcode("96385074", 10), 1);
    // EAN-8 has 4 digits per half: 33+3+28+5+28+3+32 = 132 bits.
    EXPECT_EQ(hw_cart.datach_bit_count, 132u);
}

}   // namespace
