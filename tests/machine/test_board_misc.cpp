// Jaleco SS88006, Irem G-101 / H3001, Taito X1-005 / X1-017 and MMC2 / MMC4:
// nibble-assembled registers and the masked IRQ counter, the H3001 down
// counter, X1 RAM behind enable keys and PRG bit orders, board 207's
// nametable pages, and the tile latches that tell MMC2 from MMC4 (a fetch
// at $0FD9), both directly and through the PPU's own $2007 reads.
#include <gtest/gtest.h>

#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/cpu/cpu.h"
#include "machine/rur.h"
#include "tests/machine_fixture.h"

#include <cstring>
#include <vector>

namespace {

const uint32_t K = 1024;

// ram10 goes into the image's RAM-size byte; tests that touch work RAM pass 0x07. sub picks the
// submapper.
void load(int board, uint32_t prg, uint32_t chr, uint8_t ram10 = 0, int sub = 0)
{
    fixture_boot(fixture_numbered_image({.board = board, .sub = sub, .prg = prg, .chr = chr, .ram10 = ram10}));
}

void write(uint16_t addr, uint8_t value)
{
    // Each write first moves hw.cycles on by 3, so successive register writes fall on distinct
    // cycles.
    hw.cycles += 3;
    hw_cart_cpu_write(addr, value);
}

int read(uint16_t addr)
{
    // When the board leaves the bus open, the hook returns zero and that becomes -1, so a test can
    // expect a byte or -1 in one comparison.
    uint8_t v = 0xEE;
    return hw_cart_cpu_read(addr, &v) ? v : -1;
}

void clock(int n)
{
    for (int i = 0; i < n; i++) {
        hw.cycles++;
        hw_cart_cpu_clock();
    }
}

std::vector<int> prg8()
{
    std::vector<int> v;
    // Entries 0, 2, 4 and 6, shifted down by 13, give the 8 KB bank in each of the four PRG
    // windows.
    for (int i = 0; i < 8; i += 2) v.push_back((int)(hw_cart.prg_off[i] >> 13));
    return v;
}

std::vector<int> chr1()
{
    std::vector<int> v;
    // Each CHR offset shifted down by 10 is its 1 KB page.
    for (int i = 0; i < 8; i++) v.push_back((int)(hw_cart.chr_off[i] >> 10));
    return v;
}

// ---------------------------------------------------------------- Jaleco

TEST(Jaleco, NibbleRegistersAndMirroring)
{
    load(18, 256 * K, 256 * K, 0x07);
    write(0x8000, 0x05);
    write(0x8001, 0x01);
    write(0x8002, 0x0A);
    write(0x9000, 0x03);
    write(0x9001, 0xF2);   // upper bits of the value ignored
    // Each bank is a low nibble at the even address plus a high nibble at the odd one. 5 and 1
    // give 0x15, and 0x0A alone gives 0x0A. 3 and 0xF2 give 0x23, which the 32-bank mask cuts to
    // 3. The last window stays on bank 31.
    EXPECT_EQ(prg8(), (std::vector<int>{0x15, 0x0A, 0x23 & 31, 31}));
    write(0xA002, 0x07);
    write(0xA003, 0x01);
    write(0xD002, 0x0F);
    write(0xD003, 0x0F);
    // $A002/$A003 assemble page 1 as 0x17, and $D002/$D003 assemble page 7 as 0xFF, the last of
    // 256 pages.
    EXPECT_EQ(hw_cart.chr_off[1] >> 10, 0x17u);
    EXPECT_EQ(hw_cart.chr_off[7] >> 10, 0xFFu & 255u);
    const int mirror[4] = {0, 1, 2, 3};
    for (int m = 0; m < 4; m++) {
        write(0xF002, (uint8_t)m);
        EXPECT_EQ(hw_cart.mirroring, mirror[m]);
    }
}

TEST(Jaleco, WorkRamEnableBits)
{
    struct Case {
        uint8_t enable;
        int readable;
        int writable;
    };
    // Bit 0 of $9002 opens reads, and writes need bits 0 and 1 together, so 2 alone leaves the RAM
    // closed. prg_ram[0] starts at 0x11 so that a refused write still shows the old byte.
    const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 1}};
    for (const Case &k : cases) {
        load(18, 128 * K, 128 * K, 0x07);
        hw_cart.prg_ram[0] = 0x11;
        write(0x9002, k.enable);
        write(0x9003, 0x03);   // ignored
        write(0x6000, 0x22);
        int r = read(0x6000);
        EXPECT_EQ(r, k.readable ? (k.writable ? 0x22 : 0x11) : -1) << (int)k.enable;
        EXPECT_EQ(hw_cart.prg_ram[0], k.writable ? 0x22 : 0x11);
    }
}

TEST(Jaleco, IrqCounterWidthByControl)
{
    struct Case {
        uint8_t control;
        uint16_t reload;
        int first;
        int period;
        uint16_t keep;
    };
    // first is the masked reload plus one: 0xABC3 in 4-bit mode counts 3, 2, 1, 0 and fires on
    // cycle 4. period is 2 to the width, and keep is the bits above the width, which must never
    // change.
    const Case cases[] = {
        {0x9, 0xABC3, 4, 16, 0xABC0},      // 4-bit: repeats every 16 cycles, upper 12 bits fixed
        {0x5, 0xAB02, 3, 256, 0xAB00},     // 8-bit
        {0x3, 0xA005, 6, 4096, 0xA000},    // 12-bit
        {0x1, 0x0002, 3, 65536, 0x0000},   // 16-bit
    };
    for (const Case &k : cases) {
        load(18, 128 * K, 128 * K);
        // The reload takes four nibbles, lowest first at $E000. The bytes carry higher bits too,
        // and the check below shows that only each low nibble is kept.
        for (int i = 0; i < 4; i++) write((uint16_t)(0xE000 + i), (uint8_t)(k.reload >> (4 * i)));
        write(0xF000, 0);
        EXPECT_EQ(hw_cart.jaleco_irq_counter, k.reload);
        write(0xF001, k.control);
        std::vector<int> at;
        // The 20000-cycle cap ends the 16-bit case after its first IRQ, so only the narrower
        // widths also check the period.
        for (int c = 1; c <= k.first + 2 * k.period && c <= 20000; c++) {
            clock(1);
            if (hw_cart_irq()) {
                at.push_back(c);
                // Rewriting the control clears the IRQ without reloading, so the next one follows
                // a full period later.
                write(0xF001, k.control);   // acknowledge, keep counting
            }
            ASSERT_EQ(hw_cart.jaleco_irq_counter & ~(uint16_t)(k.period - 1), k.keep) << (int)k.control;
        }
        ASSERT_GE(at.size(), 1u);
        EXPECT_EQ(at[0], k.first) << (int)k.control;
        if (at.size() > 1) { EXPECT_EQ(at[1] - at[0], k.period) << (int)k.control; }
    }
    load(18, 128 * K, 128 * K);
    write(0xF001, 0x08);
    clock(40);
    EXPECT_EQ(hw_cart_irq(), 0) << "bit 0 clear: no counting";
}

// ---------------------------------------------------------------- Irem

TEST(Irem, G101ModesAndSubmapper)
{
    // At power-on $8000 and $A000 hold bank 0, and the last two windows hold banks 30 and 31 of
    // 32.
    load(32, 256 * K, 128 * K);
    EXPECT_EQ(prg8(), (std::vector<int>{0, 0, 30, 31}));
    write(0x8000, 5);
    write(0xA000, 6);
    EXPECT_EQ(prg8(), (std::vector<int>{5, 6, 30, 31}));
    write(0x9000, 2);
    // Bit 1 of $9000 moves the $8000 register to $C000 and puts bank 30 at $8000. Bit 0 clear
    // gives mirroring 1, set gives 0.
    EXPECT_EQ(prg8(), (std::vector<int>{30, 6, 5, 31}));
    EXPECT_EQ(hw_cart.mirroring, 1);
    write(0x9000, 3);
    EXPECT_EQ(hw_cart.mirroring, 0);
    write(0xB003, 0x21);
    EXPECT_EQ(hw_cart.chr_off[3] >> 10, 0x21u);
    // Submapper 1 ignores the swap bit and holds mirroring at 3.
    load(32, 256 * K, 128 * K, 0, 1);
    write(0x8000, 5);
    write(0x9000, 2);
    EXPECT_EQ(prg8(), (std::vector<int>{5, 0, 30, 31})) << "submapper 1 never swaps";
    EXPECT_EQ(hw_cart.mirroring, 3);
}

TEST(Irem, H3001BankingAndMirroring)
{
    load(65, 256 * K, 256 * K);
    EXPECT_EQ(prg8(), (std::vector<int>{0, 1, 30, 31}));
    write(0x8000, 4);
    write(0x9000, 0x80);
    EXPECT_EQ(prg8(), (std::vector<int>{30, 1, 4, 31}));
    struct M {
        uint8_t v;
        int m;
    };
    // Bits 7-6 of $9001 decide: 00 gives 1, 10 gives 0, and bit 6 set gives 2 whatever bit 7 is.
    // The low six bits are ignored.
    for (M k : {M{0x00, 1}, M{0x3F, 1}, M{0x80, 0}, M{0xBF, 0}, M{0x40, 2}, M{0xC0, 2}}) {
        write(0x9001, k.v);
        EXPECT_EQ(hw_cart.mirroring, k.m) << (int)k.v;
    }
    write(0xB007, 0x33);
    EXPECT_EQ(hw_cart.chr_off[7] >> 10, 0x33u);
}

TEST(Irem, H3001IrqCounter)
{
    load(65, 128 * K, 128 * K);
    // $9006 is the latch's low byte and $9005 its high byte, so this latch is 1. $9004 loads it
    // into the counter, and bit 7 of $9003 starts counting.
    write(0x9005, 0x00);
    write(0x9006, 0x01);
    write(0x9004, 0);
    write(0x9003, 0x80);
    clock(1);
    EXPECT_EQ(hw_cart_irq(), 1) << "latch 1 fires on the first counting cycle";
    clock(10);
    EXPECT_EQ(hw_cart.irq_counter16, 0) << "stops at 0";
    // The $9003 write clears the IRQ, and a counter already at 0 does not restart.
    write(0x9003, 0x80);
    EXPECT_EQ(hw_cart_irq(), 0);
    clock(10);
    EXPECT_EQ(hw_cart_irq(), 0) << "no second IRQ from 0";
    // With latch 0x100, the counter reaches 0 on the 256th counting cycle, and not before.
    write(0x9005, 0x01);
    write(0x9006, 0x00);
    write(0x9004, 0);
    clock(255);
    EXPECT_EQ(hw_cart_irq(), 0);
    clock(1);
    EXPECT_EQ(hw_cart_irq(), 1);
    write(0x9004, 0);
    write(0x9003, 0x00);
    clock(300);
    EXPECT_EQ(hw_cart.irq_counter16, 0x100) << "disabled";
}

// ---------------------------------------------------------------- Taito X1

TEST(TaitoX1, X1017RamKeys)
{
    load(82, 128 * K, 128 * K, 0x07);
    struct Step {
        uint16_t key_addr;
        uint8_t key;
        std::vector<int> open;
    };
    const uint16_t probe[3] = {0x6000, 0x6800, 0x7000};
    // Each step writes one key, then probes all three areas. 0xCA at $7EF7 opens $6000, 0x69 at
    // $7EF8 opens $6800, and 0x84 at $7EF9 opens $7000. 0xCB at $7EF7 closes only $6000.
    const Step steps[] = {
        {0, 0, {0, 0, 0}},         {0x7EF7, 0xCA, {1, 0, 0}}, {0x7EF8, 0x69, {1, 1, 0}},
        {0x7EF9, 0x84, {1, 1, 1}}, {0x7EF7, 0xCB, {0, 1, 1}},
    };
    for (const Step &s : steps) {
        if (s.key_addr) write(s.key_addr, s.key);
        for (int i = 0; i < 3; i++) {
            write(probe[i], (uint8_t)(0x30 + i));
            EXPECT_EQ(read(probe[i]), s.open[i] ? 0x30 + i : -1) << std::hex << s.key_addr << " " << probe[i];
        }
    }
    // $73FF lies in the $7000 area and was never written, so it reads 0. $7400 lies beyond it.
    EXPECT_EQ(read(0x73FF), 0x00);
    EXPECT_EQ(read(0x7400), -1) << "past the RAM";
    EXPECT_EQ(hw_cart.prg_ram[0x800], 0x31) << "$6800 is RAM offset $800";
}

TEST(TaitoX1, X1005RamKeyAndMirror)
{
    load(80, 128 * K, 128 * K, 0x07);
    write(0x7F00, 0x12);
    EXPECT_EQ(read(0x7F00), -1);
    write(0x7EF8, 0xA3);
    write(0x7F05, 0x12);
    // Only 128 bytes exist, so $7F85 reads the byte written at $7F05.
    EXPECT_EQ(read(0x7F85), 0x12) << "128 bytes mirrored";
    // These addresses share the low bits but must not reach the RAM.
    write(0x8005, 0x99);
    write(0xFF05, 0x99);
    EXPECT_EQ(read(0x7F05), 0x12) << "the RAM answers at $7F00-$7FFF only";
    EXPECT_EQ(read(0x8005), -1);
    write(0x7EF8, 0x00);
    EXPECT_EQ(read(0x7F05), -1);
    write(0x7EF9, 0xA3);
    EXPECT_EQ(read(0x7F05), 0x12) << "$7EF9 is the same key";
    EXPECT_EQ(read(0x6000), -1);
    write(0x7EF6, 1);
    EXPECT_EQ(hw_cart.mirroring, 1);
}

TEST(TaitoX1, PrgBitOrders)
{
    struct Case {
        int board;
        uint16_t reg;
        uint8_t v;
        int bank;
    };
    // All cases use 16 banks. X1-005 takes the value as the bank, and its $7EFB also sets $8000,
    // with 0x45 arriving as 5. X1-017 drops the two low bits, so 0x14 gives 5 and 0x03 gives 0.
    // Board 552 moves bit 0 to bank bit 5, bit 5 to bit 0 and bit 4 to bit 1, and 32 is then cut
    // to 0.
    const Case cases[] = {
        {80, 0x7EFA, 0x05, 5}, {80, 0x7EFB, 0x45, 5},        {207, 0x7EFA, 0x07, 7}, {82, 0x7EFA, 0x14, 5},
        {82, 0x7EFA, 0x03, 0}, {552, 0x7EFA, 0x01, 32 & 15}, {552, 0x7EFA, 0x20, 1}, {552, 0x7EFA, 0x10, 2},
    };
    for (const Case &k : cases) {
        load(k.board, 128 * K, 128 * K);
        write(k.reg, k.v);
        EXPECT_EQ(prg8()[0], k.bank) << k.board << " " << (int)k.v;
        EXPECT_EQ(prg8()[3], 15);
    }
    // With 64 banks the moved bit 5 survives.
    load(552, 512 * K, 128 * K);
    write(0x7EFA, 0x01);
    EXPECT_EQ(prg8()[0], 32) << "bit 0 becomes bank bit 5";
}

TEST(TaitoX1, ChrBanksAndHalfSwap)
{
    load(82, 128 * K, 256 * K);
    // $7EF0 and $7EF1 map 2 KB by dropping bit 0, so 0x11 maps pages 0x10 and 0x11. $7EF2-$7EF5
    // each map one 1 KB page from $1000.
    write(0x7EF0, 0x11);
    write(0x7EF1, 0x20);
    for (int i = 2; i < 6; i++) write((uint16_t)(0x7EF0 + i), (uint8_t)(0x40 + i));
    EXPECT_EQ(chr1(), (std::vector<int>{0x10, 0x11, 0x20, 0x21, 0x42, 0x43, 0x44, 0x45}));
    // Bit 1 of $7EF6 swaps the $0000 and $1000 halves.
    write(0x7EF6, 0x02);
    EXPECT_EQ(chr1(), (std::vector<int>{0x42, 0x43, 0x44, 0x45, 0x10, 0x11, 0x20, 0x21}));
    load(80, 128 * K, 256 * K);
    write(0x7EF0, 0x11);
    write(0x7EF6, 0x02);
    EXPECT_EQ(chr1()[0], 0x10) << "X1-005 has no swap";
}

TEST(TaitoX1, Board207NametablesFromChrRegisters)
{
    load(207, 128 * K, 128 * K);
    // Bit 7 of $7EF0 puts $2000 and $2400 on page 1 (A10 = 0x400), and bit 7 of $7EF1 does the
    // same for $2800 and $2C00.
    write(0x7EF0, 0x80);
    write(0x7EF1, 0x00);
    EXPECT_EQ(hw_cart_nt_a10(0x2000), 0x400);
    EXPECT_EQ(hw_cart_nt_a10(0x2400), 0x400);
    EXPECT_EQ(hw_cart_nt_a10(0x2800), 0x000);
    EXPECT_EQ(hw_cart_nt_a10(0x2C00), 0x000);
    write(0x7EF1, 0x81);
    EXPECT_EQ(hw_cart_nt_a10(0x2C00), 0x400);
}

// ---------------------------------------------------------------- MMC2 / MMC4

// Pattern fetch at `addr` followed by the read strobe's release.
void fetch(uint16_t addr)
{
    // The fetch only records its address. The latch moves when the strobe is released.
    hw_cart_chr_read(addr);
    ASSERT_EQ(hw_cart.pattern_pending, 1);
    hw_cart_ppu_rd(0);
    ASSERT_EQ(hw_cart.pattern_pending, 0);
}

TEST(Mmc24, LatchKeys)
{
    struct Case {
        int board;
        uint16_t addr;
        int chr0;
        int chr1;
    };
    // MMC2 clears chr0 only at exactly $0FD8, but clears chr1 anywhere in $1FD8-$1FDF. MMC4 takes
    // the whole $xFD8-$xFDF row for both latches.
    const Case cases[] = {
        {9, 0x0FD8, 0, 1},  {9, 0x0FD9, 1, 1},  {9, 0x0FDF, 1, 1},  {9, 0x0FE8, 1, 1},  {9, 0x1FD8, 1, 0},
        {9, 0x1FD9, 1, 0},  {9, 0x1FDF, 1, 0},  {9, 0x1FE0, 1, 1},  {10, 0x0FD8, 0, 1}, {10, 0x0FD9, 0, 1},
        {10, 0x0FDF, 0, 1}, {10, 0x0FE0, 1, 1}, {10, 0x1FDA, 1, 0}, {10, 0x0000, 1, 1},
    };
    for (const Case &k : cases) {
        load(k.board, 128 * K, 128 * K);
        // Both latches start at 1, so a row expecting 1 shows either no change or a key that sets
        // 1.
        EXPECT_EQ(hw_cart.chr0, 1);
        EXPECT_EQ(hw_cart.chr1, 1);
        fetch(k.addr);
        EXPECT_EQ(hw_cart.chr0, k.chr0) << k.board << " " << std::hex << k.addr;
        EXPECT_EQ(hw_cart.chr1, k.chr1) << k.board << " " << std::hex << k.addr;
    }
}

TEST(Mmc24, LatchSelectsChrRegister)
{
    load(9, 128 * K, 128 * K);
    write(0xB000, 1);
    write(0xC000, 2);
    write(0xD000, 3);
    write(0xE000, 0x24);   // masked to 31
    // With latches at 1, $C000 selects bank 2 (pages 8-11) and $E000 selects 0x24 masked to 4
    // (pages 16-19). After the two $xFD8 fetches, $B000 selects bank 1 (pages 4-7) and $D000
    // selects bank 3 (pages 12-15).
    EXPECT_EQ(chr1(), (std::vector<int>{8, 9, 10, 11, 16, 17, 18, 19}));
    fetch(0x0FD8);
    fetch(0x1FD8);
    EXPECT_EQ(chr1(), (std::vector<int>{4, 5, 6, 7, 12, 13, 14, 15}));
    // A second fetch before the strobe release keeps the first address.
    hw_cart_chr_read(0x0FE8);
    hw_cart_chr_read(0x0FD8);
    // The strobe is still active, so nothing is applied yet. On release $0FE8 sets chr0 to 1, and
    // $0FD8 is dropped.
    hw_cart_ppu_rd(1);
    EXPECT_EQ(hw_cart.pattern_pending, 1) << "strobe still active";
    hw_cart_ppu_rd(0);
    EXPECT_EQ(hw_cart.chr0, 1);
    write(0xF000, 1);
    EXPECT_EQ(hw_cart.mirroring, 0);
    write(0xF000, 0);
    EXPECT_EQ(hw_cart.mirroring, 1);
}

TEST(Mmc24, PrgLayouts)
{
    load(9, 128 * K, 128 * K);
    // MMC2 switches 8 KB at $8000 and fixes the rest. 0x13 in 16 banks gives 3.
    EXPECT_EQ(prg8(), (std::vector<int>{0, 13, 14, 15}));
    write(0xA000, 0x13);
    EXPECT_EQ(prg8(), (std::vector<int>{3, 13, 14, 15}));
    load(10, 128 * K, 128 * K);
    // MMC4 switches 16 KB, so 0x13 becomes 16 KB bank 3, which is 8 KB banks 6 and 7.
    EXPECT_EQ(prg8(), (std::vector<int>{0, 1, 14, 15}));
    write(0xA000, 0x13);
    EXPECT_EQ(prg8(), (std::vector<int>{6, 7, 14, 15}));
}

// Through the PPU: point v at the tile row with $2006 and read $2007 with
// rendering off; the PPU's own pattern read and strobe release move the latch.
int latch_after_ppu_read(int board, uint16_t addr)
{
    load(board, 128 * K, 128 * K);
    // $B000 and $C000 differ, so the two latch states map differently. These writes bypass
    // write()'s cycle step.
    hw_cart_cpu_write(0xB000, 0);
    hw_cart_cpu_write(0xC000, 1);
    // $2006 takes the high byte first, and the $2007 read makes the PPU fetch from that address.
    cpu_write(0x2006, (uint8_t)(addr >> 8), 4);
    cpu_write(0x2006, (uint8_t)addr, 4);
    cpu_read(0x2007, 4);
    // The added CPU cycles give the PPU time to finish the read and release its strobe before chr0
    // is sampled.
    for (int i = 0; i < 4; i++) cpu_read(0x0000, 4);
    return hw_cart.chr0;
}

TEST(Mmc24, PpuDataReadsMoveTheLatch)
{
    EXPECT_EQ(latch_after_ppu_read(9, 0x0FD8), 0);
    EXPECT_EQ(latch_after_ppu_read(9, 0x0FD9), 1) << "MMC2 needs the exact address";
    EXPECT_EQ(latch_after_ppu_read(10, 0x0FD9), 0) << "MMC4 takes the tile row";
    EXPECT_EQ(latch_after_ppu_read(10, 0x0FC0), 1);
}

TEST(Mmc24, StateHashAndDumpShowPendingFetch)
{
    load(10, 128 * K, 128 * K);
    // An unreleased fetch is part of the state: it changes the hash and shows in the dump with its
    // address in hex.
    uint64_t h = hw_cart_state_hash(2);
    hw_cart_chr_read(0x0123);
    EXPECT_NE(hw_cart_state_hash(2), h);
    char *text = nullptr;
    size_t len = 0;
    // open_memstream gathers the dump in memory, and fclose completes text and len before it is
    // searched and freed.
    FILE *f = open_memstream(&text, &len);
    hw_cart_state_dump(f);
    fclose(f);
    EXPECT_NE(strstr(text, "cart.pattern_pending 1\ncart.pattern_addr 0123\n"), nullptr);
    free(text);
}

// Each board's own state reaches the cartridge hash; the IRQ boards with
// 16-bit counters also show them in the dump.
TEST(MiscBoards, StateHashAndDump)
{
    struct Case {
        int board;
        void (*change)();
        const char *line;
    };
    // Each change touches a state the board keeps for itself. Where line is set, that dump line
    // must appear after the change.
    const Case cases[] = {
        {18, [] { write(0xF001, 0x01); }, nullptr},
        {18, [] { hw_cart.jaleco_irq_counter ^= 0x100; }, nullptr},
        {65, [] { write(0x9006, 0x34); }, "cart.irq_latch16 0034\n"},
        {32, [] { write(0x9000, 0x02); }, "cart.ctrl 02\n"},
        {82, [] { write(0x7EF9, 0x84); }, nullptr},
        {552, [] { write(0x7EFA, 0x01); }, "cart.reg[6] 01\n"},
        {9, [] { write(0xF000, 0x00); }, "cart.mirroring 01\n"},
    };
    for (const Case &k : cases) {
        load(k.board, 128 * K, 128 * K, 0x07);
        uint64_t h = hw_cart_state_hash(5);
        k.change();
        EXPECT_NE(hw_cart_state_hash(5), h) << k.board;
        if (!k.line) continue;
        char *text = nullptr;
        size_t len = 0;
        FILE *f = open_memstream(&text, &len);
        hw_cart_state_dump(f);
        fclose(f);
        EXPECT_NE(strstr(text, k.line), nullptr) << k.board << ": " << k.line;
        free(text);
    }
}

}   // namespace
