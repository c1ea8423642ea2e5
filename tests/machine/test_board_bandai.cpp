// Bandai boards: the LZ93D50 / FCG register windows by submapper, the 16-bit
// IRQ counter (latched on the LZ93D50, direct on the FCG), the Datach
// bar-code bit at $6000 following the queued stream and its timing, and
// BA-JUMP2's outer 256 KB bank from the CHR registers of the PPU quadrant.
#include <gtest/gtest.h>

#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/rur.h"
#include "tests/machine_fixture.h"

#include <cstring>
#include <vector>

namespace {

const uint32_t K = 1024;

// NES 2.0 image; PRG byte 0 of each 4 KB page holds the page number.
void load(int board, int sub, uint32_t prg, uint32_t chr, uint8_t ram10, uint8_t ram11)
{
    fixture_boot(fixture_numbered_image(
        {.board = board, .sub = sub, .prg = prg, .chr = chr, .ram10 = ram10, .ram11 = ram11}, false));
}

// Gives window w's PRG offset in 4 KB pages. With 256 KB (64 pages), the fixed last 16 KB starts
// at page 60, which window 4 shows.
int page(int w) { return (int)(hw_cart.prg_off[w] >> 12); }

void write(uint16_t addr, uint8_t value)
{
    // Each write first moves the CPU clock on by 3 cycles, so successive writes land on distinct
    // cycles.
    hw.cycles += 3;
    hw_cart_cpu_write(addr, value);
}

// Clocks cycle by cycle until the IRQ rises; returns the clocks taken (or -1).
int clocks_to_irq(int limit)
{
    // The count starts at 1, so the result includes the clock that raised the IRQ.
    for (int i = 1; i <= limit; i++) {
        hw.cycles++;
        hw_cart_cpu_clock();
        if (hw_cart_irq()) return i;
    }
    return -1;
}

TEST(Bandai, RegisterWindowsBySubmapper)
{
    struct Case {
        int sub;
        uint16_t base;
        int taken;
    };
    const Case cases[] = {
        {0, 0x6000, 1}, {0, 0x8000, 1}, {4, 0x6000, 1}, {4, 0x8000, 0}, {5, 0x6000, 0}, {5, 0xC000, 1},
    };
    for (const Case &k : cases) {
        load(16, k.sub, 256 * K, 128 * K, k.sub == 4 ? 0 : 0x20, 0);
        // Register 8 picks a 16 KB bank, so 5 shows as page 20 (5 × 4). Register 3 sets the CHR
        // slot 3 bank to 9, and register 9 moves mirroring from 1 to 0.
        write(k.base + 8, 5);
        write(k.base + 3, 9);
        write(k.base + 9, 1);
        EXPECT_EQ(page(0), k.taken ? 20 : 0) << k.sub << " " << std::hex << k.base;
        EXPECT_EQ(page(4), 60) << "last 16 KB fixed";
        EXPECT_EQ(hw_cart.chr_off[3] >> 10, k.taken ? 9u : 0u);
        EXPECT_EQ(hw_cart.mirroring, k.taken ? 0 : 1);
    }
}

TEST(Bandai, Lz93d50CounterLoadsFromLatch)
{
    load(16, 5, 128 * K, 128 * K, 0x20, 0);
    // $800B and $800C fill only the latch. Writing 1 to $800A copies the latch into the counter.
    write(0x800B, 0x02);
    write(0x800C, 0x00);
    EXPECT_EQ(hw_cart.irq_counter16, 0) << "the latch, not the counter";
    write(0x800A, 0x01);
    EXPECT_EQ(hw_cart.irq_counter16, 2);
    // The cycle after the write does not count; then 2, 1, 0 and the
    // decrement from 0 raises the IRQ.
    EXPECT_EQ(clocks_to_irq(100), 4);
    EXPECT_EQ(hw_cart.irq_counter16, 0xFFFF);
    write(0x800A, 0x00);
    EXPECT_EQ(hw_cart_irq(), 0) << "acknowledged";
}

TEST(Bandai, FcgCounterWrittenDirectly)
{
    load(16, 4, 128 * K, 128 * K, 0, 0);
    write(0x800B, 0x05);
    write(0x800A, 0x01);
    EXPECT_EQ(hw_cart.irq_enable, 0) << "$8000 writes ignored on submapper 4";
    write(0x600B, 0x03);
    write(0x600C, 0x00);
    write(0x600A, 0x01);
    EXPECT_EQ(hw_cart.irq_counter16, 3);
    // As on the LZ93D50, the cycle after the write is skipped and then 3, 2, 1 and 0 are clocked:
    // 3 + 2 = 5 clocks.
    EXPECT_EQ(clocks_to_irq(100), 5);
}

TEST(Bandai, DatachBarcodeBitFollowsQueuedStream)
{
    load(157, 0, 256 * K, 0, 0x10, 0x07);
    write(0x800D, 0x80);
    uint8_t v = 0xFF;
    ASSERT_EQ(hw_cart_cpu_read(0x6000, &v), 1);
    EXPECT_EQ(v & 0x08, 0) << "nothing queued";

    // The scan is queued at cycle 5000 with 100 cycles per bit, so bit i is held from 5000 + 100·i
    // through 99 cycles later. Bit 2, for example, covers cycles 5200 to 5299.
    hw.cycles = 5000;
    ASSERT_EQ(rur_scan_barcode("4902030000003", 100), 0) << "wrong check digit refused";
    ASSERT_EQ(rur_scan_barcode("4902030000004", 100), 1);
    const uint32_t n = hw_cart.datach_bit_count;
    ASSERT_EQ(n, 160u);
    for (uint32_t i = 0; i < n; i++) {
        for (uint64_t at : {0ull, 99ull}) {
            hw.cycles = 5000 + i * 100ull + at;
            v = 0xFF;
            hw_cart_cpu_read(0x6000, &v);
            ASSERT_EQ((v >> 3) & 1, hw_cart.datach_bits[i]) << "bit " << i << " +" << at;
        }
    }
    // The start guard (bar, space, bar) after 33 quiet bits: bars read 0.
    EXPECT_EQ(hw_cart.datach_bits[33], 0);
    EXPECT_EQ(hw_cart.datach_bits[34], 1);
    EXPECT_EQ(hw_cart.datach_bits[35], 0);
    hw.cycles = 5000 + n * 100ull;
    v = 0xFF;
    hw_cart_cpu_read(0x6000, &v);
    EXPECT_EQ(v & 0x08, 0) << "after the stream";
    hw.cycles = 4999;
    v = 0xFF;
    hw_cart_cpu_read(0x6000, &v);
    EXPECT_EQ(v & 0x08, 0) << "before the start";
}

TEST(Bandai, DatachRegistersAndChrRam)
{
    load(157, 0, 256 * K, 0, 0x10, 0x07);
    write(0x8008, 3);
    EXPECT_EQ(page(0), 12);
    EXPECT_EQ(page(4), 60);
    write(0x8002, 0x17);
    // The $8002 write leaves CHR alone: 8 KB of CHR RAM stays mapped 1 KB to 1 KB and writable.
    for (int i = 0; i < 8; i++) EXPECT_EQ(hw_cart.chr_off[i], i * 1024u) << "8 KB CHR RAM";
    EXPECT_EQ(hw_cart.chr_writable[0], 1);
}

TEST(Bandai, BaJump2OuterBankFollowsQuadrant)
{
    load(153, 0, 512 * K, 0, 0x70, 0x07);
    write(0x8008, 2);
    EXPECT_EQ(page(0), 8);
    EXPECT_EQ(page(4), 60) << "inner bank 15 of the lower 256 KB";
    EXPECT_EQ(hw_prg_is_stable(), 1);
    for (uint16_t r = 0x8000; r < 0x8004; r++) write(r, 1);
    // With bit 0 set in all four registers, the outer bank adds 64 pages (256 KB / 4 KB). Page 8
    // becomes 72, and the fixed page 60 becomes 124.
    EXPECT_EQ(page(0), 64 + 8) << "all four registers bit 0: upper 256 KB";
    EXPECT_EQ(page(4), 124);
    EXPECT_EQ(hw_prg_is_stable(), 1);
    write(0x8002, 0);
    // Once the four bits disagree, the mapping is reported unstable and follows the PPU address.
    EXPECT_EQ(hw_prg_is_stable(), 0);
    struct Step {
        uint16_t ppu;
        int page0;
    };
    const Step steps[] = {{0x2000, 72}, {0x2800, 8}, {0x2C00, 72}, {0x0800, 8}, {0x2400, 72}};
    for (const Step &s : steps) {
        // PPU address bits 10–11 pick the register. $2800 and $0800 both give 2, whose bit 0 was
        // cleared, so they show page 8. $2000, $2400 and $2C00 pick registers 0, 1 and 3, still
        // set to 1, so they show page 72.
        hw_cart_ppu_addr_watched(s.ppu);
        EXPECT_EQ(page(0), s.page0) << std::hex << s.ppu;
    }
}

TEST(Bandai, BaJump2WorkRamEnableAndReadBit4)
{
    load(153, 0, 512 * K, 0, 0x70, 0x07);
    uint8_t v = 0x33;
    write(0x6000, 0xFF);
    EXPECT_EQ(hw_cart_cpu_read(0x6000, &v), 0) << "disabled";
    write(0x800D, 0x20);
    write(0x6000, 0xFF);
    ASSERT_EQ(hw_cart_cpu_read(0x6000, &v), 1);
    EXPECT_EQ(v, 0xFF);
    write(0x800D, 0xA0);
    ASSERT_EQ(hw_cart_cpu_read(0x6000, &v), 1);
    EXPECT_EQ(v, 0xEF) << "bit 4 forced low while $800D bit 7 is set";
    write(0x800D, 0x80);
    v = 0xFF;
    // v starts at 0xFF as the open-bus value. Even with bit 5 clear the read still answers, with
    // bit 4 cleared.
    ASSERT_EQ(hw_cart_cpu_read(0x6000, &v), 1);
    EXPECT_EQ(v, 0xEF) << "also over open bus";
}

TEST(Bandai, StateHashCoversEepromAndDatachBlocks)
{
    load(157, 0, 256 * K, 0, 0x10, 0x07);
    // Flipping one EEPROM bit, and then one queued bar-code bit, must each change the hash.
    uint64_t h0 = hw_cart_state_hash(7);
    hw_cart.eeprom[1].ee_data[5] ^= 1;
    uint64_t h1 = hw_cart_state_hash(7);
    EXPECT_NE(h0, h1);
    hw_cart.datach_bits[3] ^= 1;
    EXPECT_NE(hw_cart_state_hash(7), h1);
    char *text = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&text, &len);
    hw_cart_state_dump(f);
    fclose(f);
    EXPECT_NE(strstr(text, "cart.irq_counter16 "), nullptr);
    EXPECT_NE(strstr(text, "cart.vrc_chr[7] "), nullptr);
    free(text);
}

}   // namespace

namespace {

// Known-dump rows filed under mapper 16: the LZ93D50 with a 24C01 (159,
// 128 bytes of NVRAM) and a Datach game (157, CHR RAM).
TEST(Bandai, KnownDumpRowsPickBoardAndEeprom)
{
    struct Case {
        int board;
        uint32_t chr;
        uint16_t nvram;
        uint16_t ee0, ee1;
    };
    // There is one case per known-dump row. Board 159 has 128 KB CHR ROM and one 128-byte EEPROM;
    // board 157 has CHR RAM and two EEPROMs of 256 and 128 bytes.
    for (Case k : {Case{159, 128 * K, 128, 128, 0}, Case{157, 0, 128, 256, 128}}) {
        std::vector<uint8_t> v(16, 0);
        memcpy(v.data(), "NES\x1A", 4);
        // 16 units of 16 KB make 256 KB of PRG. Byte 5 counts 8 KB CHR units: 16 for 128 KB, 0 for
        // CHR RAM.
        v[4] = 16;
        v[5] = (uint8_t)(k.chr / (8 * K));
        v[6] = 0x02;   // mapper 16, battery
        // Byte 7's upper nibble 1, combined with byte 6's upper nibble 0, gives mapper 0x10 = 16.
        v[7] = 0x10;
        v.resize(16 + 256 * K + k.chr, 0);
        for (size_t i = 16; i < v.size(); i++) v[i] = (uint8_t)(i * 13 + k.board);
        // The row is matched by the CRC over PRG and CHR together, the bytes after the 16-byte
        // header.
        uint32_t crc = nes_crc32(v.data() + 16, 256 * K + k.chr);
        const nes_known_dump row = {crc, (uint16_t)k.board, 16, 0, 0, 1, 0, k.nvram, 0, 256 * K, k.chr};
        ASSERT_EQ(nes_load_ines_with(v.data(), v.size(), &row, 1), 1);
        rur_power_on(0);
        EXPECT_EQ(hw_cart.board, k.board);
        EXPECT_EQ(hw_cart.eeprom[0].ee_size, k.ee0);
        EXPECT_EQ(hw_cart.eeprom[1].ee_size, k.ee1);
        EXPECT_EQ(hw_cart.wram_present, 0) << "the battery memory is the EEPROM, not work RAM";
        write(0x8008, 2);
        EXPECT_EQ(page(0), 8);
    }
}

}   // namespace
