// The cartridge layer and its boards: MMC1's serial register (also through a
// real INC instruction), its outer PRG bank following the PPU's A12, the
// stability answer for translated code, work-RAM banking and enable; every
// discrete board's windows after power-on and after its register writes.
#include <gtest/gtest.h>

#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/hw.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "tests/machine_fixture.h"

#include <cstring>
#include <vector>

namespace {

// Multiplier from KB counts to byte sizes, so 512 * K is 524288 bytes of PRG.
const uint32_t K = 1024;

// Describes one cartridge image for image(): by default board 0 with 32 KB PRG and 8 KB CHR ROM,
// written with an NES 2.0 header because ines1 is false.
struct Cart {
    int board = 0, sub = 0;
    uint32_t prg = 32 * K, chr = 8 * K;
    uint8_t ram10 = 0, ram11 = 0;   // NES 2.0 RAM size bytes
    bool ines1 = false;             // write an iNES 1.0 header instead
    uint8_t flags6 = 0;
};

// Image with PRG bytes 0xFF (bus conflicts keep the written value) and the
// byte at offset $800 of each 4 KB page set to the page number.
std::vector<uint8_t> image(const Cart &c, std::vector<std::pair<uint32_t, uint8_t>> pokes = {})
{
    std::vector<uint8_t> v = fixture_image({.board = c.board,
                                            .sub = c.sub,
                                            .prg = c.prg,
                                            .chr = c.chr,
                                            .flags6 = c.flags6,
                                            .nes2 = !c.ines1,
                                            .ram10 = c.ram10,
                                            .ram11 = c.ram11});
    // The image starts with the 16-byte header, so PRG begins at v[16] and CHR follows right after
    // the last PRG byte.
    const size_t base = 16;
    memset(v.data() + base, 0xFF, c.prg);
    // Each 4 KB page carries its own number at offset $800. For 512 KB the last page, at PRG
    // offset 0x7F000, gets 127 at 0x7F800. The number matches what prg_page reports, so a read at
    // $x800 shows which page a window holds.
    for (uint32_t p = 0; p < c.prg; p += 4096) v[base + p + 0x800] = (uint8_t)(p >> 12);
    // Pokes go in last, so they override both the 0xFF fill and the page markers. Their offsets
    // count from the start of PRG, not from the start of the file.
    for (auto &pk : pokes) v[base + pk.first] = pk.second;
    // Each CHR byte holds its 1 KB page number, so offset 0x1234 reads back 4.
    for (uint32_t i = 0; i < c.chr; i++) v[base + c.prg + i] = (uint8_t)(i >> 10);
    return v;
}

// Builds the image, requires rur_load_ines to accept it (result 1), then powers the machine on.
// Each test and each table row therefore starts from power-on state.
void load(const Cart &c, std::vector<std::pair<uint32_t, uint8_t>> pokes = {})
{
    std::vector<uint8_t> b = image(c, pokes);
    ASSERT_EQ(rur_load_ines(b.data(), b.size()), 1);
    rur_power_on(0);
}

// Turns a window's prg_off entry into a 4 KB page index, for example 0x6000 >> 12 = 6. The
// open-bus flag is tested first, so an entry with both flags set reports -1. The flag bits never
// reach the shift.
int prg_page(int w)
{
    uint32_t e = hw_cart.prg_off[w];
    if (e & HW_PRG_OPEN) return -1;
    if (e & HW_PRG_RAM) return -2;
    return (int)(e >> 12);
}

// One entry per 4 KB window, eight windows in all, in address order from $8000.
std::vector<int> prg_pages()
{
    std::vector<int> v;
    for (int i = 0; i < 8; i++) v.push_back(prg_page(i));
    return v;
}

// Each CHR window's offset as a 1 KB page index. Unlike prg_page there is no flag check, so every
// window yields a page number.
std::vector<int> chr_pages()
{
    std::vector<int> v;
    for (int i = 0; i < 8; i++) v.push_back((int)(hw_cart.chr_off[i] >> 10));
    return v;
}

// Builds an ascending run of page numbers, for example run(60, 4) = {60, 61, 62, 63}.
std::vector<int> run(int first, int n)
{
    std::vector<int> v;
    for (int i = 0; i < n; i++) v.push_back(first + i);
    return v;
}

std::vector<int> cat(std::vector<int> a, const std::vector<int> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Writes on cycles far apart, as a CPU would between instructions.
void write(uint16_t addr, uint8_t value)
{
    // Spacing the writes ten cycles apart keeps MMC1 from dropping one as a consecutive write (see
    // SerialRegisterAndConsecutiveWrites).
    hw.cycles += 10;
    hw_cart_cpu_write(addr, value);
}

void mmc1_reg(uint16_t addr, uint8_t value)
{
    // Shifts the value in LSB first, one bit in bit 0 of each of the five writes, so 0x05 sends 1,
    // 0, 1, 0, 0. Every value passed here is below 0x80, so the first write never carries the
    // reset bit.
    for (int i = 0; i < 5; i++) write(addr, (uint8_t)(value >> i));
}

// ---------------------------------------------------------------- MMC1

Cart mmc1_512k()
{
    Cart c;
    c.board = 1;
    c.prg = 512 * K;
    c.chr = 0;
    // NES 2.0 size nibbles give 64 << n bytes, so 0x07 means 8 KB of CHR RAM (no CHR ROM is given)
    // and 8 KB of work RAM.
    c.ram11 = 0x07;
    c.ram10 = 0x07;
    return c;
}

TEST(Mmc1, PowerOnMapsFirstAndLastBankOfFirstHalf)
{
    load(mmc1_512k());
    EXPECT_EQ(hw_cart.ctrl, 0x0C);
    // Control 0x0C is PRG mode 3. 16 KB bank 0 (pages 0-3) sits at $8000, and bank 15 of the first
    // 256 KB (15 * 4 = 60, pages 60-63) is fixed at $C000.
    EXPECT_EQ(prg_pages(), cat(run(0, 4), run(60, 4)));
}

TEST(Mmc1, SerialRegisterAndConsecutiveWrites)
{
    load(mmc1_512k());
    mmc1_reg(0xE000, 0x05);
    EXPECT_EQ(hw_cart.prg, 0x05);
    // PRG register 5 selects 16 KB bank 5, which is 4 KB pages 20-23 at $8000.
    EXPECT_EQ(prg_pages(), cat(run(20, 4), run(60, 4)));
    // A write on the cycle right after an accepted one is lost entirely.
    write(0xE000, 1);
    // write() left the cycle count at X, so this write comes at X+1, right after an accepted one.
    // It is dropped, and the count stays at the 1 from the previous write.
    hw.cycles += 1;
    hw_cart_cpu_write(0xE000, 1);
    EXPECT_EQ(hw_cart.shift_count, 1);
    uint64_t last = hw_cart.last_write;
    hw.cycles += 1;   // accepted: the lost write did not move last_write
    hw_cart_cpu_write(0xE000, 1);
    EXPECT_EQ(hw_cart.shift_count, 2);
    // The accepted write came at X+2, and last_write now holds that cycle.
    EXPECT_EQ(hw_cart.last_write, last + 2);
}

TEST(Mmc1, ResetBitMidSequenceKeepsOtherRegisters)
{
    load(mmc1_512k());
    mmc1_reg(0x8000, 0x10);   // 4 KB CHR, PRG mode 0
    mmc1_reg(0xA000, 0x03);
    write(0xE000, 1);
    write(0xE000, 1);
    // Two bits are pending when bit 7 arrives. The shift register and its count clear, and control
    // becomes 0x10 | 0x0C = 0x1C. CHR0 (3) and PRG (0) keep their values.
    write(0xE000, 0x80);
    EXPECT_EQ(hw_cart.shift_count, 0);
    EXPECT_EQ(hw_cart.shift, 0);
    EXPECT_EQ(hw_cart.ctrl, 0x1C);
    EXPECT_EQ(hw_cart.chr0, 0x03);
    EXPECT_EQ(hw_cart.prg, 0x00);
}

TEST(Mmc1, IncOnRegisterShiftsOneBit)
{
    // INC $8000 at the reset entry $C000 (bank 15 of the first half), then JMP *.
    Cart c = mmc1_512k();
    // Bank 15 starts at PRG offset 0x3C000 and is mapped at $C000 at power-on. The reset vector at
    // its offset $3FFC, which is $FFFC, points to $C000. There sit INC $8000 (EE 00 80) and then
    // JMP $C003 (4C 03 C0).
    uint32_t entry = 15 * 16 * K;
    std::vector<std::pair<uint32_t, uint8_t>> pokes = {
        {0, 0x01},   // the byte INC reads and writes back first: bit 0 set
        {entry + 0, 0xEE}, {entry + 1, 0x00}, {entry + 2, 0x80},      {entry + 3, 0x4C},
        {entry + 4, 0x03}, {entry + 5, 0xC0}, {entry + 0x3FFC, 0x00}, {entry + 0x3FFD, 0xC0},
    };
    load(c, pokes);
    rur_run_native = 0;
    rur_run_power_on();
    cpu_power_on_sequence();
    ASSERT_EQ(cpu.pc, 0xC000);
    // One dispatch runs the three-byte INC, which ends at $C003.
    dispatch();
    EXPECT_EQ(cpu.pc, 0xC003);
    EXPECT_EQ(hw_cart.shift_count, 1) << "the second write of INC is ignored";
    // INC's first write of the read byte 0x01 is accepted. Its bit 0 enters the register at bit 4,
    // giving 0x10.
    EXPECT_EQ(hw_cart.shift, 0x10);
    rur_run_native = 1;
}

TEST(Mmc1, OuterBankFollowsA12In4KChrMode)
{
    load(mmc1_512k());
    mmc1_reg(0x8000, 0x1C);   // 4 KB CHR, PRG mode 3
    mmc1_reg(0xA000, 0x10);
    mmc1_reg(0xC000, 0x00);
    hw_cart_ppu_addr_watched(0x0123);   // fetches from $0000-$0FFF: chr0 in effect
    // With A12 low, CHR0 = 0x10 is in effect. Its bit 4 selects the second 256 KB, so the pages
    // are 64-67 and 64 + 60 = 124-127. Because the outer bank depends on A12, the mapping is
    // reported as not stable.
    EXPECT_EQ(prg_pages(), cat(run(64, 4), run(124, 4)));
    EXPECT_EQ(hw_prg_is_stable(), 0);
    hw_cart_ppu_addr_watched(0x1123);   // $1000-$1FFF: chr1 in effect
    EXPECT_EQ(hw_cart.a12, 1);
    EXPECT_EQ(prg_pages(), cat(run(0, 4), run(60, 4)));
    mmc1_reg(0x8000, 0x0C);   // 8 KB CHR mode: chr0 always
    EXPECT_EQ(hw_prg_is_stable(), 1);
    // In 8 KB CHR mode only CHR0 counts. The outer bank no longer follows A12, so it returns to
    // the second half and stability is reported again.
    EXPECT_EQ(prg_pages(), cat(run(64, 4), run(124, 4)));
}

TEST(Mmc1, SubmapperFiveMapsFirst32K)
{
    Cart c;
    c.board = 1;
    c.sub = 5;
    load(c);
    mmc1_reg(0xE000, 0x01);
    // With submapper 5 the 32 KB PRG stays mapped in order even after PRG register 1 is written.
    EXPECT_EQ(prg_pages(), run(0, 8));
}

TEST(Mmc1, WorkRamDisabledByChrBit4On8KBoards)
{
    Cart c;
    c.board = 1;
    c.prg = 128 * K;
    c.ram10 = 0x07;
    load(c);
    uint8_t v = 0x5A;
    write(0x6000, 0x77);
    ASSERT_EQ(hw_cart_cpu_read(0x6000, &v), 1);
    EXPECT_EQ(v, 0x77);
    mmc1_reg(0xA000, 0x10);
    v = 0x5A;
    EXPECT_EQ(hw_cart_cpu_read(0x6000, &v), 0);
    // While disabled, a read reports failure (0) and leaves the caller's byte untouched.
    EXPECT_EQ(v, 0x5A) << "open bus";
    write(0x6000, 0x11);
    mmc1_reg(0xA000, 0x00);
    ASSERT_EQ(hw_cart_cpu_read(0x6000, &v), 1);
    EXPECT_EQ(v, 0x77) << "the write while disabled changed nothing";
}

TEST(Mmc1, PrgBit4DisablesWorkRamExceptOnMmc1A)
{
    for (int board : {1, 155}) {
        Cart c;
        c.board = board;
        c.prg = 128 * K;
        c.ram10 = 0x07;
        load(c);
        mmc1_reg(0xE000, 0x10);
        uint8_t v = 0;
        // The read's result is compared with the bool board == 155, so only board 155 still
        // reaches work RAM with PRG bit 4 set.
        EXPECT_EQ(hw_cart_cpu_read(0x6000, &v), board == 155) << "board " << board;
    }
}

TEST(Mmc1, WorkRamBankFromChrRegister)
{
    Cart c;
    c.board = 1;
    c.prg = 128 * K;
    c.ram10 = 0x09;   // 32 KB
    load(c);
    mmc1_reg(0xA000, 0x08);   // bits 2-3 = 2
    // Bits 2-3 of CHR0 = 0x08 give bank 2, and 2 * 8 KB = 16 KB into the 32 KB work RAM.
    EXPECT_EQ(hw_cart.wram_off, 16 * K);
    write(0x6001, 0x99);
    EXPECT_EQ(hw_cart.prg_ram[16 * K + 1], 0x99);
}

TEST(Cart, BatteryRamSurvivesPowerOnVolatileRamCleared)
{
    Cart c;
    c.board = 1;
    c.prg = 128 * K;
    // The low nibble is volatile RAM and the high nibble battery RAM. Volatile RAM comes first in
    // prg_ram, so offset 8 K + 10 is battery-backed.
    c.ram10 = 0x77;   // 8 KB RAM + 8 KB NVRAM
    load(c);
    hw_cart.prg_ram[10] = 1;
    hw_cart.prg_ram[8 * K + 10] = 2;
    hw_cart_power_on();
    EXPECT_EQ(hw_cart.prg_ram[10], 0);
    EXPECT_EQ(hw_cart.prg_ram[8 * K + 10], 2);
}

TEST(Cart, NoWorkRamMeansOpenBusAndIgnoredWrites)
{
    Cart c;
    load(c);
    write(0x6000, 0x12);
    uint8_t v = 0x34;
    EXPECT_EQ(hw_cart_cpu_read(0x6000, &v), 0);
    EXPECT_EQ(v, 0x34);
    // Window index is (addr >> 12) & 7, so $9000 and $A000 check windows 1 and 2, the entries
    // overridden below.
    EXPECT_EQ(hw_prg_is_rom(0x7FFF), 0);
    EXPECT_EQ(hw_prg_is_rom(0x8000), 1);
    hw_cart.prg_off[1] = HW_PRG_OPEN;
    hw_cart.prg_off[2] = HW_PRG_RAM;
    EXPECT_EQ(hw_prg_is_rom(0x9000), 0);
    EXPECT_EQ(hw_prg_is_rom(0xA000), 0);
}

TEST(Cart, StateHashSeesX1RamKeysDumpDoesNot)
{
    Cart c;
    c.board = 80;
    c.prg = 128 * K;
    c.chr = 128 * K;
    load(c);
    // The hash taken with argument 1 covers vrc_chr[0], but the text dump does not, so after the
    // change the hash differs and the two dumps are equal. open_memstream buffers become valid
    // strings at fclose and are released with free.
    uint64_t a = hw_cart_state_hash(1);
    char *t1 = nullptr, *t2 = nullptr;
    size_t n1 = 0, n2 = 0;
    FILE *f = open_memstream(&t1, &n1);
    hw_cart_state_dump(f);
    fclose(f);
    hw_cart.vrc_chr[0] = 0xA3;
    EXPECT_NE(hw_cart_state_hash(1), a);
    f = open_memstream(&t2, &n2);
    hw_cart_state_dump(f);
    fclose(f);
    EXPECT_STREQ(t1, t2);
    free(t1);
    free(t2);
}

// ---------------------------------------------------------------- discrete

struct Write {
    uint16_t addr;
    uint8_t value;
};

// One table row: the image, the register writes applied in order through write(), the expected PRG
// and CHR pages per window, the expected mirroring value and the PRG pokes made before loading.
struct Board {
    const char *name;
    Cart cart;
    std::vector<Write> writes;
    std::vector<int> prg;   // 4 KB page per window, -1 open bus
    std::vector<int> chr;   // 1 KB page per window
    int mirroring;
    std::vector<std::pair<uint32_t, uint8_t>> pokes = {};
};

Cart cart(int board, uint32_t prg_k, uint32_t chr_k, int sub = 0, uint8_t ram11 = 0)
{
    Cart c;
    c.board = board;
    c.prg = prg_k * K;
    c.chr = chr_k * K;
    c.sub = sub;
    // CHR RAM size is only set when there is no CHR ROM: the given ram11, else 0x07 (8 KB). For
    // example, 0x08 gives CPROM 16 KB, so its second 4 KB bank 2 starts at 1 KB page 8.
    c.ram11 = chr_k ? 0 : (ram11 ? ram11 : 0x07);
    return c;
}

Cart ines(Cart c)
{
    c.ines1 = true;
    return c;
}

// LROG017: CHR ROM plus 8 KB CHR RAM, four-screen.
Cart irem77()
{
    Cart c = cart(77, 128, 32);
    // 8 KB of CHR RAM beside the 32 KB of CHR ROM. Flags6 bit 3 requests four-screen layout. In
    // the table row, windows 2-7 land on pages 32-37, just past the 32 ROM pages.
    c.ram11 = 0x07;
    c.flags6 = 8;
    return c;
}

std::vector<Board> boards()
{
    std::vector<int> chr0 = run(0, 8);
    // UxROM power-on with 128 KB: bank 0 at $8000 and the last 16 KB (pages 28-31) fixed at $C000.
    std::vector<int> ux128 = cat(run(0, 4), run(28, 4));
    // The pokes {0, 0x01} set PRG byte 0 to 1, and conflict rows see the written value ANDed with
    // it. For "uxrom J2 conflict", 5 & 1 = 1 gives pages 4-7. For "color dreams conflict", 0x53 &
    // 1 = 1 selects PRG bank 1 and CHR bank 0.
    std::vector<Board> b = {
        {"nrom 16K", cart(0, 16, 8), {}, cat(run(0, 4), run(0, 4)), chr0, 0},
        {"uxrom power-on", cart(2, 128, 0), {}, ux128, chr0, 0},
        {"uxrom", cart(2, 128, 0), {{0x8000, 5}}, cat(run(20, 4), run(28, 4)), chr0, 0},
        {"uxrom J2 conflict", cart(2, 128, 0, 2), {{0x8000, 5}}, cat(run(4, 4), run(28, 4)), chr0, 0, {{0, 0x01}}},
        {"cnrom", cart(3, 32, 32), {{0x8000, 3}}, run(0, 8), run(24, 8), 0},
        {"cnrom J0 no conflict", cart(3, 32, 32), {{0x8000, 3}}, run(0, 8), run(24, 8), 0, {{0, 0x01}}},
        {"cnrom J2 conflict", cart(3, 32, 32, 2), {{0x8000, 3}}, run(0, 8), run(8, 8), 0, {{0, 0x01}}},
        {"axrom power-on", cart(7, 128, 0), {}, run(0, 8), chr0, 2},
        {"axrom", cart(7, 128, 0), {{0x8000, 0x13}}, run(24, 8), chr0, 3},
        {"color dreams", cart(11, 128, 128), {{0x8000, 0x52}}, run(16, 8), run(40, 8), 0},
        {"color dreams 144", cart(144, 128, 128), {{0x8000, 0x52}}, run(24, 8), run(40, 8), 0},
        {"color dreams conflict", cart(11, 128, 128), {{0x8000, 0x53}}, run(8, 8), run(0, 8), 0, {{0, 0x01}}},
        {"cprom power-on", cart(13, 32, 0, 0, 0x08), {}, run(0, 8), cat(run(0, 4), run(0, 4)), 1},
        {"cprom", cart(13, 32, 0, 0, 0x08), {{0x8000, 2}}, run(0, 8), cat(run(0, 4), run(8, 4)), 1},
        {"nsf power-on", cart(31, 128, 8), {}, {0, 0, 0, 0, 0, 0, 0, 31}, chr0, 0},
        {"nsf", cart(31, 128, 8), {{0x5003, 0x25}}, {0, 0, 0, 5, 0, 0, 0, 31}, chr0, 0},
        {"bnrom", cart(34, 128, 0), {{0x8000, 2}}, run(16, 8), chr0, 0},
        {"nina-001",
         cart(34, 64, 16, 1),
         {{0x7FFD, 1}, {0x7FFE, 2}, {0x7FFF, 3}},
         run(8, 8),
         cat(run(8, 4), run(12, 4)),
         0},
        {"ntdec power-on", cart(40, 64, 8), {}, {8, 9, 10, 11, 0, 1, 14, 15}, chr0, 0},
        {"ntdec", cart(40, 64, 8), {{0xE000, 3}}, {8, 9, 10, 11, 6, 7, 14, 15}, chr0, 0},
        {"caltron", cart(41, 256, 128), {{0x6015, 0}}, run(40, 8), run(64, 8), 1},
        {"caltron inner", cart(41, 256, 128), {{0x6015, 0}, {0x8000, 3}}, run(40, 8), run(88, 8), 1},
        {"caltron inner locked", cart(41, 256, 128), {{0x6013, 0}, {0x8000, 3}}, run(24, 8), run(64, 8), 1},
        {"gxrom", cart(66, 128, 32), {{0x8000, 0x31}}, run(24, 8), run(8, 8), 0},
        {"bandai 70", cart(70, 128, 128), {{0x8000, 0x35}}, cat(run(12, 4), run(28, 4)), run(40, 8), 0},
        {"bandai 152", cart(152, 128, 128), {{0x8000, 0xB5}}, cat(run(12, 4), run(28, 4)), run(40, 8), 3},
        {"camerica",
         ines(cart(71, 128, 0)),
         {{0xC000, 5}, {0x9000, 0x10}, {0x8000, 0}},
         cat(run(20, 4), run(28, 4)),
         chr0,
         3},
        {"camerica $A000 no mirroring", ines(cart(71, 128, 0)), {{0xA000, 0x10}, {0xB000, 0x10}}, ux128, chr0, 0},
        {"camerica J0 no mirroring", cart(71, 128, 0), {{0x9000, 0x10}}, ux128, chr0, 0},
        {"camerica J1", cart(71, 128, 0, 1), {{0x8000, 0x10}}, ux128, chr0, 3},
        {"camerica J1 $A000 no mirroring", cart(71, 128, 0, 1), {{0xA000, 0x10}, {0xB000, 0x10}}, ux128, chr0, 0},
        {"jaleco 72",
         cart(72, 128, 128),
         {{0x8000, 0x83}, {0x8000, 0x84}, {0x8000, 0x04}, {0x8000, 0x45}},
         cat(run(12, 4), run(28, 4)),
         run(40, 8),
         0},
        {"jaleco 92", cart(92, 128, 128), {{0x8000, 0x83}}, cat(run(0, 4), run(12, 4)), chr0, 0},
        {"irem 77", irem77(), {{0x8000, 0x21}}, run(8, 8), {4, 5, 32, 33, 34, 35, 36, 37}, 0},
        {"irem 78", cart(78, 128, 128), {{0x8000, 0x5B}}, cat(run(12, 4), run(28, 4)), run(40, 8), 3},
        {"irem 78 J3", cart(78, 128, 128, 3), {{0x8000, 0x5B}}, cat(run(12, 4), run(28, 4)), run(40, 8), 1},
        {"nina-003", cart(79, 64, 64), {{0x4100, 0x0D}}, run(8, 8), run(40, 8), 0},
        {"sachen 146", cart(146, 64, 64), {{0x5F00, 0x0D}}, run(8, 8), run(40, 8), 0},
        {"jaleco 86", cart(86, 128, 64), {{0x6000, 0x21}, {0x7000, 0x00}}, run(16, 8), run(8, 8), 0},
        {"j87", cart(87, 32, 32), {{0x6000, 0x01}}, run(0, 8), run(16, 8), 0},
        {"sunsoft-2 89", cart(89, 128, 128), {{0x8000, 0x9D}}, cat(run(4, 4), run(28, 4)), run(104, 8), 3},
        {"sunsoft-2 93", cart(93, 128, 0), {{0x8000, 0x30}}, cat(run(12, 4), run(28, 4)), chr0, 0},
        {"un1rom", cart(94, 128, 0), {{0x8000, 0x0C}}, cat(run(12, 4), run(28, 4)), chr0, 0},
        {"oeka kids power-on", cart(96, 128, 0, 0, 0x09), {}, run(0, 8), cat(run(0, 4), run(12, 4)), 0},
        {"oeka kids", cart(96, 128, 0, 0, 0x09), {{0x8000, 0x06}}, run(16, 8), cat(run(16, 4), run(28, 4)), 0},
        {"tam-s1", cart(97, 128, 8), {{0x8000, 0x85}}, cat(run(28, 4), run(20, 4)), chr0, 1},
        {"tam-s1 power-on", cart(97, 128, 8), {}, cat(run(28, 4), run(0, 4)), chr0, 0},
        {"jaleco 101", cart(101, 32, 32), {{0x6000, 3}}, run(0, 8), run(24, 8), 0},
        {"hes", cart(113, 256, 128), {{0x4100, 0x9B}}, run(24, 8), run(24, 8), 1},
        {"jaleco 140", cart(140, 128, 128), {{0x6000, 0x25}}, run(16, 8), run(40, 8), 0},
        {"sachen 148", cart(148, 64, 64), {{0x8000, 0x0D}}, run(8, 8), run(40, 8), 0},
        {"crazy climber", cart(180, 128, 0), {{0x8000, 5}}, cat(run(0, 4), run(20, 4)), chr0, 0},
        {"sunsoft-1 power-on", cart(184, 32, 32), {}, run(0, 8), cat(run(0, 4), run(16, 4)), 0},
        {"sunsoft-1", cart(184, 32, 32), {{0x6000, 0x23}}, run(0, 8), cat(run(12, 4), run(24, 4)), 0},
        {"action 52 power-on", cart(228, 1024, 256), {}, run(0, 8), chr0, 1},
        {"action 52", cart(228, 1024, 256), {{0x88E5, 2}}, cat(run(140, 4), run(140, 4)), run(176, 8), 1},
        {"action 52 1.5M chip 2", cart(228, 1536, 256), {{0x9000, 0}}, {-1, -1, -1, -1, -1, -1, -1, -1}, chr0, 1},
        {"action 52 1.5M chip 3", cart(228, 1536, 256), {{0x9840, 0}}, run(256, 8), chr0, 1},
        {"quattro", cart(232, 256, 0), {{0x8000, 0x18}, {0xC000, 2}}, cat(run(56, 4), run(60, 4)), chr0, 0},
        {"quattro power-on", cart(232, 256, 0), {}, cat(run(0, 4), run(12, 4)), chr0, 0},
    };
    return b;
}

TEST(Discrete, BoardsBankAsSpecified)
{
    for (const Board &t : boards()) {
        SCOPED_TRACE(t.name);
        // Each row reloads and powers on, so no row's writes carry over into the next.
        load(t.cart, t.pokes);
        for (const Write &w : t.writes) write(w.addr, w.value);
        EXPECT_EQ(prg_pages(), t.prg);
        EXPECT_EQ(chr_pages(), t.chr);
        EXPECT_EQ(hw_cart.mirroring, t.mirroring);
    }
}

TEST(Discrete, Nina001WritesAlsoReachWorkRam)
{
    Cart c = cart(34, 64, 16, 1);
    c.ram10 = 0x07;
    load(c);
    write(0x7FFE, 0x02);
    uint8_t v = 0;
    ASSERT_EQ(hw_cart_cpu_read(0x7FFE, &v), 1);
    // The write at $7FFE both switches the bank and is stored in work RAM.
    EXPECT_EQ(v, 0x02);
}

TEST(Discrete, Irem77ChrRamWindowsWritable)
{
    load(irem77());
    // Windows 2-7 are the CHR RAM pages from the table row and are writable; the ROM windows 0-1
    // are not.
    for (int i = 0; i < 8; i++) EXPECT_EQ(hw_cart.chr_writable[i], i >= 2) << i;
}

TEST(Discrete, Sunsoft93ChrDisable)
{
    load(cart(93, 128, 0));
    EXPECT_EQ(hw_cart_chr_read(0x0123), 0) << "CHR RAM starts zeroed";
    write(0x8000, 0x00);
    // After writing 0 to $8000, a read at $0123 returns 0x23 and no window can be written. Writing
    // 1 makes window 3 writable again.
    EXPECT_EQ(hw_cart_chr_read(0x0123), 0x23);
    for (int i = 0; i < 8; i++) EXPECT_EQ(hw_cart.chr_writable[i], 0);
    write(0x8000, 0x01);
    EXPECT_EQ(hw_cart.chr_writable[3], 1);
}

TEST(Discrete, CnromProtectionSubmapper0UntilThirdDataRead)
{
    load(cart(185, 32, 8));
    EXPECT_EQ(hw_cart_chr_read(0x1234), 0x35);
    hw_cart_ppu_data_read(0x2007);
    hw_cart_ppu_data_read(0x2007);
    // Two $2007 data reads still return 0x35; the CHR data appears only after the third.
    EXPECT_EQ(hw_cart_chr_read(0x1234), 0x35);
    hw_cart_ppu_data_read(0x2007);
    EXPECT_EQ(hw_cart_chr_read(0x1234), 0x04) << "CHR byte of 1 KB page 4";
}

TEST(Discrete, CnromProtectionSubmapperNamesEnableValue)
{
    load(cart(185, 32, 8, 6));
    EXPECT_EQ(hw_cart_chr_read(0x0010), 0x11);
    write(0x8000, 0x02);
    // Writing 2 exposes the real CHR byte, 0 from page 0. Writing 3 brings back 0x11.
    EXPECT_EQ(hw_cart_chr_read(0x0010), 0x00);
    write(0x8000, 0x03);
    EXPECT_EQ(hw_cart_chr_read(0x0010), 0x11);
}

TEST(Discrete, Ntdec2722Irq)
{
    load(cart(40, 64, 8));
    write(0xA000, 0);
    uint64_t enabled_at = hw.cycles;
    for (uint64_t n = 1; n <= 4096; n++) {
        // The cycle count is set directly so that each hw_cart_cpu_clock call sees exactly one
        // more cycle. Since the first cycle after the enable is not counted, 4096 counted cycles
        // end at n = 4097.
        hw.cycles = enabled_at + n;
        hw_cart_cpu_clock();
        // The cycle right after the enabling write is not counted.
        ASSERT_EQ(hw_cart_irq(), 0) << n;
    }
    hw.cycles = enabled_at + 4097;
    hw_cart_cpu_clock();
    EXPECT_EQ(hw_cart_irq(), 1);
    hw.cycles += 1;
    hw_cart_cpu_clock();
    write(0xA000, 0);
    EXPECT_EQ(hw_cart_irq(), 1) << "stays until a write to $8000-$9FFF";
    write(0x8000, 0);
    EXPECT_EQ(hw_cart_irq(), 0);
    uint8_t v = 0;
    ASSERT_EQ(hw_cart_cpu_read(0x6800, &v), 1);
    // $6800 is offset $800 of the 8 KB window. PRG offset $C000 is page 12, whose marker at $C800
    // reads 12.
    EXPECT_EQ(v, 12) << "the 8 KB at PRG offset $C000";
}

TEST(Discrete, OekaKidsFollowsNametableAddress)
{
    load(cart(96, 128, 0, 0, 0x09));
    hw_cart_ppu_addr_watched(0x0000);
    hw_cart_ppu_addr_watched(0x2200);
    // Nametable address $2200 sets CHR0 to 2, which maps pages 2 * 4 = 8-11 at $0000. The upper
    // half keeps pages 12-15, as at power-on.
    EXPECT_EQ(chr_pages(), cat(run(8, 4), run(12, 4)));
    hw_cart_ppu_addr_watched(0x2300);   // still inside: no change
    EXPECT_EQ(hw_cart.chr0, 2);
}

}   // namespace
