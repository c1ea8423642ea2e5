// MMC5: frame and scanline detection from the PPU's read pattern, the
// scanline IRQ and $5204, ExRAM modes, split screen, PRG RAM banking, CHR
// register sets for 8x16 sprites, multiplier, timer, PCM and pulse audio,
// and the state hash and dump.  The PPU's reads are played to the board
// through the same hooks the PPU calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/apu/audio.h"
#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/rur.h"
#include "machine/run.h"
#include "tests/machine_fixture.h"

namespace {

class Mmc5 : public ::testing::Test {
protected:
    // 128 KB PRG (each byte its 8 KB bank number, NOP-free is fine: no CPU
    // runs here), 128 KB CHR (each byte its 1 KB page), NES 2.0 RAM sizes.
    void load(uint8_t ram_byte10 = 0x07)
    {
        std::vector<uint8_t> image =
            fixture_image({.board = 5, .prg = 128 * 1024, .chr = 128 * 1024, .ram10 = ram_byte10});
        for (uint32_t i = 0; i < 128 * 1024; i++) image[16 + i] = (uint8_t)(i >> 13);
        for (uint32_t i = 0; i < 128 * 1024; i++) image[16 + 128 * 1024 + i] = (uint8_t)(i >> 10);
        ASSERT_NO_FATAL_FAILURE(fixture_boot(image));
        hw.cycles = 1000;
    }
    void SetUp() override { load(); }

    // One PPU read cycle: strobe active, the read, strobe released.
    static uint8_t nt_read(uint16_t addr)
    {
        uint8_t v = 0;
        hw_cart_ppu_rd(1);
        hw_cart_nt_read(addr, 1, &v);
        hw_cart_ppu_rd(0);
        return v;
    }
    static uint8_t pt_read(uint16_t addr)
    {
        hw_cart_ppu_rd(1);
        uint8_t v = hw_cart_chr_read(addr);
        hw_cart_ppu_rd(0);
        return v;
    }
    // The three identical nametable reads that end a line, then the next
    // line's first tile fetch.
    static void line_end(uint16_t nt = 0x2000)
    {
        nt_read(nt);
        nt_read(nt);
        nt_read(nt);
        nt_read(0x2001);
    }
    static uint8_t reg(uint16_t addr)
    {
        uint8_t v = 0;
        hw_cart_cpu_read(addr, &v);
        return v;
    }
    static void clock(int n)
    {
        for (int i = 0; i < n; i++) {
            hw.cycles++;
            hw_cart_cpu_clock();
        }
    }
};

TEST_F(Mmc5, FrameDetectionAndScanlineIrq)
{
    hw_cart_cpu_write(0x2001, 0x18);
    hw_cart_cpu_write(0x5203, 2);
    hw_cart_cpu_write(0x5204, 0x80);
    line_end();
    EXPECT_EQ(hw_cart.mmc5_in_frame, 1);
    EXPECT_EQ(hw_cart.mmc5_scanline, 0);
    EXPECT_EQ(reg(0x5204), 0x40);
    line_end();
    EXPECT_EQ(hw_cart_irq(), 0);
    line_end();
    EXPECT_EQ(hw_cart.mmc5_scanline, 2);
    EXPECT_EQ(hw_cart_irq(), 1);
    EXPECT_EQ(reg(0x5204), 0xC0);   // pending and in frame; reading clears pending only
    EXPECT_EQ(hw_cart_irq(), 0);
    EXPECT_EQ(reg(0x5204), 0x40);
}

TEST_F(Mmc5, IdleEndsFrameAndNewFrameStartsWithoutIrq)
{
    hw_cart_cpu_write(0x2001, 0x18);
    hw_cart_cpu_write(0x5203, 1);
    hw_cart_cpu_write(0x5204, 0x80);
    line_end();
    ASSERT_EQ(hw_cart.mmc5_in_frame, 1);
    clock(3);   // three CPU cycles without a PPU read
    EXPECT_EQ(hw_cart.mmc5_in_frame, 0);
    line_end();
    EXPECT_EQ(hw_cart.mmc5_in_frame, 1);
    EXPECT_EQ(hw_cart.mmc5_scanline, 0);
    EXPECT_EQ(hw_cart_irq(), 0);
}

TEST_F(Mmc5, IrqLineZeroNeverRaises)
{
    hw_cart_cpu_write(0x2001, 0x18);
    hw_cart_cpu_write(0x5203, 0);
    hw_cart_cpu_write(0x5204, 0x80);
    for (int i = 0; i < 250; i++) {
        line_end();
        EXPECT_EQ(hw_cart_irq(), 0);
    }
    EXPECT_EQ(hw_cart.mmc5_in_frame, 1);   // line 240 ended the frame, the next began one
}

TEST_F(Mmc5, ExramWriteModes)
{
    struct exram_case {
        uint8_t mode;
        uint8_t expect;
    };
    const exram_case cases[] = {{0, 0x00}, {1, 0x00}, {2, 0x5A}, {3, 0x11}};
    for (const exram_case &ec : cases) {
        hw_cart.exram[5] = 0x11;
        hw_cart_cpu_write(0x5104, ec.mode);
        hw_cart_cpu_write(0x5C05, 0x5A);   // outside rendering
        EXPECT_EQ(hw_cart.exram[5], ec.expect) << "mode " << (int)ec.mode;
    }
    hw_cart_cpu_write(0x5104, 2);
    hw_cart_cpu_write(0x5C05, 0x5A);
    EXPECT_EQ(reg(0x5C05), 0x5A);   // readable in modes 2 and 3
    uint8_t open = 0x77;
    hw_cart_cpu_write(0x5104, 1);
    EXPECT_EQ(hw_cart_cpu_read(0x5C05, &open), 0);   // open bus in modes 0 and 1
}

TEST_F(Mmc5, NametableMapAndFill)
{
    hw_cart_cpu_write(0x5104, 1);
    hw_cart_cpu_write(0x5105, 0xE4);   // quadrants: page 0, page 1, ExRAM, fill
    hw_cart_cpu_write(0x5106, 0x37);
    hw_cart_cpu_write(0x5107, 2);
    hw_cart.exram[0x10] = 0x99;
    hw_cart_nt_write(0x2410, 0x44);
    EXPECT_EQ(nt_read(0x2410), 0x44);
    EXPECT_EQ(nt_read(0x2810), 0x99);
    EXPECT_EQ(nt_read(0x2C10), 0x37);
    EXPECT_EQ(nt_read(0x2FC0), 0xAA);
}

TEST_F(Mmc5, SplitScreenTilesAndChr)
{
    hw_cart_cpu_write(0x5104, 1);
    hw_cart_cpu_write(0x5200, 0x80 | 4);   // split left of column 4
    hw_cart_cpu_write(0x5201, 0);
    hw_cart_cpu_write(0x5202, 3);   // split CHR: 4 KB bank 3
    hw_cart_cpu_write(0x2001, 0x18);
    line_end();   // first line; the next read is column 2
    for (int i = 0; i < 1024; i++) hw_cart.exram[i] = (uint8_t)i;
    // Tile fetch for column 2+ of row 0 (fetch index 4: column 3).
    nt_read(0x23C0);   // attribute
    pt_read(0x0000);
    pt_read(0x0008);
    uint8_t tile = nt_read(0x2005);
    EXPECT_EQ(hw_cart.mmc5_in_split, 1);
    EXPECT_EQ(tile, hw_cart.exram[hw_cart.mmc5_split_nt]);
    EXPECT_EQ(pt_read(0x0010), 3 * 4);   // split bank 3 = 1 KB page 12
}

TEST_F(Mmc5, PrgRamBankingWithRamAndNvram)
{
    load(0x77);   // 8 KB RAM + 8 KB NVRAM
    hw_cart_cpu_write(0x5102, 2);
    hw_cart_cpu_write(0x5103, 1);
    hw_cart_cpu_write(0x5113, 4);
    hw_cart_cpu_write(0x6000, 0xA1);
    hw_cart_cpu_write(0x5113, 0);
    hw_cart_cpu_write(0x6000, 0xB2);
    EXPECT_EQ(hw_cart.prg_ram[0], 0xA1);      // volatile part
    EXPECT_EQ(hw_cart.prg_ram[8192], 0xB2);   // battery-backed part
    EXPECT_EQ(reg(0x6000), 0xB2);
    hw_cart_cpu_write(0x5113, 4);
    EXPECT_EQ(reg(0x6000), 0xA1);
    // Protect values other than (2, 1) refuse writes.
    hw_cart_cpu_write(0x5103, 0);
    hw_cart_cpu_write(0x6000, 0xCC);
    EXPECT_EQ(reg(0x6000), 0xA1);
    // RAM mapped into $8000 (mode 3, $5114 bit 7 clear).
    hw_cart_cpu_write(0x5103, 1);
    hw_cart_cpu_write(0x5114, 0x04);
    EXPECT_EQ(hw_prg_is_rom(0x8000), 0);
    hw_cart_cpu_write(0x8001, 0xDD);
    EXPECT_EQ(hw_cart.prg_ram[1], 0xDD);
    hw_cart_cpu_write(0x5114, 0x85);
    EXPECT_EQ(hw_cart_window_byte(0x8000), 5);
}

TEST_F(Mmc5, ChrSetsFor8x16Sprites)
{
    hw_cart_cpu_write(0x5101, 3);   // 1 KB banks
    for (int i = 0; i < 8; i++) hw_cart_cpu_write((uint16_t)(0x5120 + i), (uint8_t)(0x10 + i));
    for (int i = 0; i < 4; i++) hw_cart_cpu_write((uint16_t)(0x5128 + i), (uint8_t)(0x20 + i));
    hw_cart_cpu_write(0x2000, 0x20);
    hw_cart_cpu_write(0x2001, 0x18);
    line_end();
    hw_cart.mmc5_fetch_index = 10;   // background fetch
    EXPECT_EQ(hw_cart_mmc5_chr_index(0x0400) >> 10, 0x21u);
    hw_cart.mmc5_fetch_index = 130;   // sprite fetch
    EXPECT_EQ(hw_cart_mmc5_chr_index(0x0400) >> 10, 0x11u);
    // Outside rendering: the last written set ($5128-$512B).
    hw_cart_cpu_write(0x2001, 0x00);
    hw_cart.mmc5_in_frame = 0;
    EXPECT_EQ(hw_cart_mmc5_chr_index(0x1400) >> 10, 0x21u);
    hw_cart_cpu_write(0x5127, 0x17);
    EXPECT_EQ(hw_cart_mmc5_chr_index(0x1400) >> 10, 0x15u);
}

TEST_F(Mmc5, MultiplierTimerAndPcm)
{
    hw_cart_cpu_write(0x5205, 200);
    hw_cart_cpu_write(0x5206, 100);
    EXPECT_EQ(reg(0x5205) | reg(0x5206) << 8, 20000);

    hw_cart_cpu_write(0x5209, 3);
    clock(1);   // the write's next cycle does not count
    clock(2);
    EXPECT_EQ(hw_cart_irq(), 0);
    clock(1);
    EXPECT_EQ(hw_cart_irq(), 1);
    EXPECT_EQ(reg(0x5209), 0x80);
    EXPECT_EQ(hw_cart_irq(), 0);

    double before = hw_cart_audio_level();
    hw_cart_cpu_write(0x5010, 0x80);
    hw_cart_cpu_write(0x5011, 0x00);   // write mode, 0: IRQ, level unchanged
    EXPECT_EQ(hw_cart_irq(), 1);
    EXPECT_DOUBLE_EQ(hw_cart_audio_level(), before);
    EXPECT_EQ(reg(0x5010), 0x81);
    EXPECT_EQ(hw_cart_irq(), 0);
}

TEST_F(Mmc5, PulseAudioReachesTheOutput)
{
    hw_cart_cpu_write(0x5015, 0x01);
    hw_cart_cpu_write(0x5000, 0xBF);   // duty 2, constant volume 15
    hw_cart_cpu_write(0x5002, 0xFD);
    hw_cart_cpu_write(0x5003, 0x00);
    EXPECT_EQ(reg(0x5015), 1);
    double lo = 0, hi = 0;
    for (int i = 0; i < 8000; i++) {
        clock(1);
        double l = hw_cart_audio_level();
        if (l < lo) lo = l;
        if (l > hi || i == 0) hi = l;
    }
    EXPECT_NEAR(hi - lo, 15 * 0.00992, 1e-9);
}

TEST_F(Mmc5, StateHashAndDumpFollowRegisters)
{
    const uint16_t addrs[] = {0x5100, 0x5104, 0x5105, 0x5113, 0x5120, 0x5200, 0x5203, 0x5205, 0x5000};
    for (uint16_t a : addrs) {
        uint64_t before = hw_cart_state_hash(0);
        hw_cart_cpu_write(a, 0x02);
        EXPECT_NE(hw_cart_state_hash(0), before) << std::hex << a;
    }
    char *text = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&text, &len);
    hw_cart_state_dump(f);
    fclose(f);
    EXPECT_NE(std::string(text).find("cart.prg_off[0]"), std::string::npos);
    free(text);
}

}   // namespace
