// Cartridge image loading: header parsing for iNES 1.0 and NES 2.0, the
// work-RAM defaults, the size and board rules, the known-dump fix-ups, and the
// promise that a refused image leaves the installed cartridge untouched.
#include <gtest/gtest.h>

#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/run.h"
#include "machine/rur.h"

#include <cstring>
#include <vector>

namespace {

// Sizes in these tests are multiples of K; for example 16 * K is 16384 bytes, one iNES PRG unit.
const uint32_t K = 1024;

// A header and a body of PRG + CHR (+ extra) bytes with a recognisable fill.
struct Image {
    // The 'N','E','S',0x1A magic fills bytes 0 to 3. The other twelve header bytes are
    // zero-initialised, so any field a builder leaves alone reads as 0.
    uint8_t h[16] = {'N', 'E', 'S', 0x1A};
    // These are the body lengths actually written, kept apart from the header counts so a test can
    // make the two disagree. trailing adds bytes of 0x55 after CHR.
    uint32_t prg = 0, chr = 0, trailing = 0;
    // When set, bytes() puts 512 bytes of 0xEE between the header and PRG, so PRG starts at offset
    // 528 instead of 16.
    bool trainer = false;

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> v(h, h + 16);
        if (trainer) v.insert(v.end(), 512, 0xEE);
        // The i >> 12 term shifts the pattern once per 4 KB page, so the same offset in different
        // pages holds different bytes. Offset 0 holds 0, while offset 4096 holds (28672 + 1) &
        // 0xFF = 1, which exposes a wrong bank.
        for (uint32_t i = 0; i < prg; i++) v.push_back((uint8_t)(i * 7 + (i >> 12)));
        // CHR uses a different multiplier and offset than PRG, so swapped or misplaced data does
        // not compare equal by chance.
        for (uint32_t i = 0; i < chr; i++) v.push_back((uint8_t)(i * 13 + 1));
        v.insert(v.end(), trailing, 0x55);
        return v;
    }
};

// iNES 1.0 header: PRG in 16 KB units, CHR in 8 KB units.
Image ines1(int mapper, int prg16, int chr8, uint8_t flags6 = 0, uint8_t byte8 = 0)
{
    Image im;
    im.h[4] = (uint8_t)prg16;
    im.h[5] = (uint8_t)chr8;
    // The mapper's low nibble goes in the high half of byte 6, and flags6 fills the low half. In
    // this file 2 is used as battery, 4 as trainer and 8 as four-screen. Mapper 159 (0x9F) gives
    // 0xF0 here.
    im.h[6] = (uint8_t)(flags6 | (mapper & 15) << 4);
    // Only the mapper's high nibble is written to byte 7, so bits 2 and 3 stay clear and the
    // header reads as iNES 1.0. For mapper 159 this byte is 0x90.
    im.h[7] = (uint8_t)(mapper & 0xF0);
    im.h[8] = byte8;
    im.trainer = (flags6 & 4) != 0;
    // The body follows the header counts. prg16 = 8 writes 131072 PRG bytes, and chr8 = 0 writes
    // no CHR, which leaves the board on CHR RAM.
    im.prg = prg16 * 16 * K;
    im.chr = chr8 * 8 * K;
    return im;
}

// NES 2.0 header with plain size fields.
Image nes2(int mapper, int sub, uint32_t prg, uint32_t chr, uint8_t ram10, uint8_t ram11, uint8_t flags6 = 0,
           uint8_t timing = 0)
{
    Image im;
    // Byte 4 carries only the low byte of the 16 KB count and byte 9 is left at 0, so PRG sizes
    // here stay under 4 MB unless with_prg_exponent rewrites them.
    im.h[4] = (uint8_t)(prg / (16 * K));
    im.h[5] = (uint8_t)(chr / (8 * K));
    im.h[6] = (uint8_t)(flags6 | (mapper & 15) << 4);
    // 0x08 in byte 7 (bits 2 and 3 equal to binary 10) is the NES 2.0 marker.
    im.h[7] = (uint8_t)((mapper & 0xF0) | 0x08);
    // The low nibble holds mapper bits 8 to 11 and the high nibble holds the submapper. Mapper 210
    // with submapper 2 gives 0x20.
    im.h[8] = (uint8_t)((mapper >> 8) | sub << 4);
    // NES 2.0 RAM bytes hold a shift count n per nibble, meaning 64 << n bytes, with 0 meaning
    // none. Byte 10 holds PRG RAM (low nibble) and PRG NVRAM (high nibble); byte 11 holds CHR RAM
    // and CHR NVRAM the same way.
    im.h[10] = ram10;
    im.h[11] = ram11;
    // Byte 12 is the timing field. The cases accept 1 (PAL) and refuse 3 (Dendy).
    im.h[12] = timing;
    im.prg = prg;
    im.chr = chr;
    return im;
}

// Success means a return of exactly 1; any other value counts as refusal.
bool load(const Image &im)
{
    std::vector<uint8_t> b = im.bytes();
    return rur_load_ines(b.data(), b.size()) == 1;
}

// Expect holds the four work-RAM sizes the loader should settle on, compared against the
// hw_cart.hdr_* fields.
struct Expect {
    uint32_t prg_ram, prg_nvram, chr_ram, chr_nvram;
};

struct Case {
    const char *name;
    Image image;
    bool ok;
    Expect e;   // checked when ok
    // -1 means the field is not checked; RulesTable compares board, submapper and four-screen only
    // when the value is 0 or more.
    int board = -1, sub = -1, four = -1;
};

// A low nibble of 0xF in byte 9 switches byte 4 to exponent-multiplier form: PRG = 2^(byte4 >> 2)
// * ((byte4 & 3) * 2 + 1). The high nibble of byte 9 is kept, and actual_prg sets the body that is
// really written.
Image with_prg_exponent(Image im, uint8_t byte4, uint32_t actual_prg)
{
    im.h[4] = byte4;
    im.h[9] = (uint8_t)((im.h[9] & 0xF0) | 0x0F);
    im.prg = actual_prg;
    return im;
}

// with() overwrites a single header byte; the VS System and PlayChoice cases use it to set bits in
// byte 7.
Image with(Image im, int index, uint8_t value)
{
    im.h[index] = value;
    return im;
}

// truncated() shortens only the CHR body while the header count stays the same, so the file ends
// `missing` bytes early.
Image truncated(Image im, uint32_t missing)
{
    im.chr -= missing;
    return im;
}

// cases() builds the rule table. The refused entries (ok == false) are replayed by
// RefusedImageLeavesCartridgeUntouched, so a new refused case is checked by both tests.
std::vector<Case> cases()
{
    std::vector<Case> c;
    // iNES 1.0 work-RAM defaults per board.
    c.push_back({"mmc1 default 32K RAM", ines1(1, 8, 1), true, {32 * K, 0, 0, 0}});
    // The battery flag moves the same 32 KB default from RAM to NVRAM.
    c.push_back({"mmc1 battery 32K NVRAM", ines1(1, 8, 1, 2), true, {0, 32 * K, 0, 0}});
    // A nonzero byte 8 in iNES 1.0 overrides the default in 8 KB units: 2 gives 16 KB here, and 1
    // gives 8 KB in the known-dump test.
    c.push_back({"mmc1 byte8 2 = 16K", ines1(1, 8, 1, 0, 2), true, {16 * K, 0, 0, 0}});
    c.push_back({"mmc3 8K", ines1(4, 8, 16), true, {8 * K, 0, 0, 0}});
    c.push_back({"mmc5 64K", ines1(5, 8, 16), true, {64 * K, 0, 0, 0}});
    c.push_back({"namco163 no battery none", ines1(19, 8, 16), true, {0, 0, 0, 0}});
    c.push_back({"namco163 battery 8K", ines1(19, 8, 16, 2), true, {0, 8 * K, 0, 0}});
    // On mapper 34 the CHR size decides the result: 8 KB CHR gives no work RAM, while 16 KB CHR in
    // the next case gives 8 KB of RAM.
    c.push_back({"bnrom chr 8K no RAM", ines1(34, 2, 1), true, {0, 0, 0, 0}});
    c.push_back({"nina-001 chr 16K has RAM", ines1(34, 2, 2), true, {8 * K, 0, 0, 0}});
    c.push_back({"nrom no RAM, CHR RAM 8K", ines1(0, 2, 0), true, {0, 0, 8 * K, 0}});
    c.push_back({"fcg battery 256", ines1(16, 8, 16, 2), true, {0, 256, 0, 0}});
    c.push_back({"fcg no battery none", ines1(16, 8, 16), true, {0, 0, 0, 0}});
    c.push_back({"lz93d50 24c01 always 128", ines1(159, 8, 16), true, {0, 128, 0, 0}});
    // A CHR count of 0 also brings 8 KB of CHR RAM, alongside the 128-byte NVRAM.
    c.push_back({"datach battery 128", ines1(157, 8, 0, 2), true, {0, 128, 8 * K, 0}});
    c.push_back({"ba-jump2 8K NVRAM", ines1(153, 32, 0), true, {0, 8 * K, 8 * K, 0}});
    c.push_back({"x1-005 128 RAM", ines1(80, 8, 16), true, {128, 0, 0, 0}});
    c.push_back({"x1-005 battery 128 NVRAM", ines1(80, 8, 16, 2), true, {0, 128, 0, 0}});
    c.push_back({"x1-017 5120", ines1(82, 8, 16), true, {5120, 0, 0, 0}});
    // Battery alone picks the submapper on board 210: 2 without battery and 1 with it.
    c.push_back({"namco175 no battery", ines1(210, 8, 16), true, {0, 0, 0, 0}, 210, 2});
    c.push_back({"namco175 battery", ines1(210, 8, 16, 2), true, {0, 8 * K, 0, 0}, 210, 1});
    c.push_back({"cprom CHR RAM 16K", ines1(13, 2, 0), true, {0, 0, 16 * K, 0}});
    c.push_back({"oeka kids CHR RAM 32K", ines1(96, 8, 0), true, {0, 0, 32 * K, 0}});
    // 4 × 8 KB gives 32 KB of CHR ROM; the board also gets 8 KB of CHR RAM and four-screen set to
    // 1.
    c.push_back({"irem lrog017", ines1(77, 8, 4), true, {0, 0, 8 * K, 0}, 77, 0, 1});
    c.push_back({"tqrom", ines1(119, 8, 8), true, {0, 0, 8 * K, 0}});
    // The four-screen bit (flags6 8) on mapper 78 becomes submapper 3, and hdr_four_screen is
    // cleared to 0.
    c.push_back({"78 four-screen becomes submapper 3", ines1(78, 8, 8, 8), true, {0, 0, 0, 0}, 78, 3, 0});
    // NES 2.0 sizes.
    c.push_back({"nes2 ram nibbles", nes2(1, 0, 256 * K, 0, 0x77, 0x07), true, {8 * K, 8 * K, 8 * K, 0}});
    // 0x77 in byte 11 gives 64 << 7 = 8 KB of CHR RAM and 8 KB of CHR NVRAM. In the previous case,
    // 0x77 in byte 10 gave 8 KB each of PRG RAM and PRG NVRAM.
    c.push_back({"nes2 chr ram + nvram", nes2(0, 0, 32 * K, 0, 0, 0x77), true, {0, 0, 8 * K, 8 * K}});
    // 60 is 15 << 2 with multiplier 0: 2^15 * 1 = 32 KB.
    c.push_back({"nes2 exponent 32K", with_prg_exponent(nes2(0, 0, 0, 8 * K, 0, 0), 60, 32 * K), true, {0, 0, 0, 0}});
    // E = 13 and M = 1 give 2^13 * 3 = 24 KB, which is not a power of two, so the PRG buffer is
    // rounded up.
    c.push_back({"nes2 exponent 24K",
                 with_prg_exponent(nes2(0, 0, 0, 8 * K, 0, 0), (13 << 2) | 1, 24 * K),
                 true,
                 {0, 0, 0, 0}});
    // 108 is 27 << 2: 2^27 = 128 MB, which is refused.
    c.push_back({"nes2 exponent byte 108", with_prg_exponent(nes2(0, 0, 0, 8 * K, 0, 0), 108, 32 * K), false, {}});
    // 2^26 * 3 = 192 MB, over the 64 MB limit.
    c.push_back(
        {"nes2 exponent over 64M", with_prg_exponent(nes2(0, 0, 0, 8 * K, 0, 0), (26 << 2) | 1, 32 * K), false, {}});
    // 2^11 = 2 KB, below the 4 KB minimum.
    c.push_back(
        {"nes2 exponent PRG below 4K", with_prg_exponent(nes2(0, 0, 0, 8 * K, 0, 0), 11 << 2, 2 * K), false, {}});
    // Header and size refusals.
    c.push_back({"trainer", ines1(0, 2, 1, 4), true, {0, 0, 0, 0}});
    // One missing CHR byte is enough for refusal.
    c.push_back({"truncated CHR", truncated(ines1(0, 2, 1), 1), false, {}});
    c.push_back({"vs system", with(ines1(0, 2, 1), 7, 0x01), false, {}});
    c.push_back({"playchoice", with(ines1(0, 2, 1), 7, 0x02), false, {}});
    // Timing value 3 is refused while 1 is accepted in the next case.
    c.push_back({"nes2 dendy timing", nes2(0, 0, 32 * K, 8 * K, 0, 0, 0, 3), false, {}});
    c.push_back({"nes2 pal timing", nes2(0, 0, 32 * K, 8 * K, 0, 0, 0, 1), true, {0, 0, 0, 0}});
    c.push_back({"mapper 20", ines1(20, 2, 1), false, {}});
    c.push_back({"unsupported mapper 6", ines1(6, 2, 1), false, {}});
    // 0x0C gives 64 << 12 = 256 KB of PRG RAM, over 128 KB.
    c.push_back({"RAM over 128K", nes2(5, 0, 256 * K, 256 * K, 0x0C, 0), false, {}});
    // 0x0F gives 64 << 15 = 2 MB of CHR RAM, over 1 MB.
    c.push_back({"CHR RAM over 1M", nes2(0, 0, 32 * K, 0, 0, 0x0F), false, {}});
    // 8 KB of CHR ROM together with a CHR RAM nibble is refused, and so is having neither.
    c.push_back({"CHR ROM and CHR RAM", nes2(0, 0, 32 * K, 8 * K, 0, 0x07), false, {}});
    c.push_back({"no CHR at all", nes2(0, 0, 32 * K, 0, 0, 0), false, {}});
    // MMC1 rules.
    c.push_back({"mmc1 J1 SUROM", nes2(1, 1, 512 * K, 0, 0x07, 0x07), true, {8 * K, 0, 8 * K, 0}});
    // Submapper 1 accepts 512 KB PRG with 0x07 (8 KB) RAM. Here 256 KB PRG is refused, and so is
    // 0x08 (16 KB) RAM in the next case.
    c.push_back({"mmc1 J1 wrong PRG", nes2(1, 1, 256 * K, 0, 0x07, 0x07), false, {}});
    c.push_back({"mmc1 J1 wrong RAM", nes2(1, 1, 512 * K, 0, 0x08, 0x07), false, {}});
    c.push_back({"mmc1 J2 SXROM", nes2(1, 2, 256 * K, 0, 0x08, 0x07), true, {16 * K, 0, 8 * K, 0}});
    // 0x09 gives 32 KB of RAM, allowed on submapper 4.
    c.push_back({"mmc1 J4", nes2(1, 4, 256 * K, 0, 0x09, 0x07), true, {32 * K, 0, 8 * K, 0}});
    // Submapper 5 takes only 32 KB of PRG; 64 KB is refused.
    c.push_back({"mmc1 J5 SEROM", nes2(1, 5, 32 * K, 8 * K, 0, 0), true, {0, 0, 0, 0}});
    c.push_back({"mmc1 J5 64K", nes2(1, 5, 64 * K, 8 * K, 0, 0), false, {}});
    c.push_back({"mmc1 J6", nes2(1, 6, 64 * K, 8 * K, 0, 0), false, {}});
    c.push_back({"mmc1 four-screen", ines1(1, 8, 1, 8), false, {}});
    c.push_back({"mmc1 PRG over 512K", nes2(1, 0, 1024 * K, 8 * K, 0, 0), false, {}});
    c.push_back({"mmc1 512K needs CHR 8K", nes2(1, 0, 512 * K, 16 * K, 0, 0), false, {}});
    c.push_back({"mmc1 CHR over 128K", nes2(1, 0, 128 * K, 256 * K, 0, 0), false, {}});
    // 0x0A gives 64 KB, more than MMC1 takes.
    c.push_back({"mmc1 RAM 64K", nes2(1, 0, 128 * K, 8 * K, 0x0A, 0), false, {}});
    // With 16 KB CHR, 0x08 (16 KB) RAM loads but 0x09 (32 KB) does not.
    c.push_back({"mmc1 nes2 16K RAM with 16K CHR", nes2(1, 0, 128 * K, 16 * K, 0x08, 0), true, {16 * K, 0, 0, 0}});
    c.push_back({"mmc1 nes2 32K RAM with 16K CHR", nes2(1, 0, 128 * K, 16 * K, 0x09, 0), false, {}});
    // Other board rules.
    c.push_back({"uxrom J2", nes2(2, 2, 128 * K, 0, 0, 0x07), true, {0, 0, 8 * K, 0}});
    // Submapper 2 is accepted on mapper 2 but submapper 3 is not.
    c.push_back({"uxrom J3", nes2(2, 3, 128 * K, 0, 0, 0x07), false, {}});
    c.push_back({"nrom J1", nes2(0, 1, 32 * K, 8 * K, 0, 0), false, {}});
    // 4 × 16 KB = 64 KB is accepted; the 32 KB image is refused.
    c.push_back({"ntdec 2722 64K", ines1(40, 4, 1), true, {0, 0, 0, 0}});
    c.push_back({"ntdec 2722 32K", ines1(40, 2, 1), false, {}});
    c.push_back({"cnrom protection J5", nes2(185, 5, 32 * K, 8 * K, 0, 0), true, {0, 0, 0, 0}, 185, 5});
    c.push_back({"cnrom protection J3", nes2(185, 3, 32 * K, 8 * K, 0, 0), false, {}});
    c.push_back({"cnrom protection with RAM", nes2(185, 4, 32 * K, 8 * K, 0x07, 0), false, {}});
    // Submapper 2 of board 210 refuses any PRG RAM.
    c.push_back({"namco340 nes2 J2 RAM", nes2(210, 2, 128 * K, 128 * K, 0x07, 0), false, {}});
    // NES 2.0 submapper 0 on 210 is stored as 2.
    c.push_back({"namco nes2 J0 becomes 2", nes2(210, 0, 128 * K, 128 * K, 0, 0), true, {0, 0, 0, 0}, 210, 2});
    c.push_back({"namco163 J1 with RAM", nes2(19, 1, 128 * K, 128 * K, 0x07, 0), false, {}});
    // 0x20 gives 64 << 2 = 256 bytes of PRG NVRAM, refused on submapper 4.
    c.push_back({"fcg J4 with 256 NVRAM", nes2(16, 4, 128 * K, 128 * K, 0x20, 0), false, {}});
    c.push_back({"mmc5 RAM 8K", nes2(5, 0, 128 * K, 128 * K, 0x07, 0), true, {8 * K, 0, 0, 0}});
    // 0x87 gives 8 KB of RAM plus 64 << 8 = 16 KB of NVRAM, which is refused.
    c.push_back({"mmc5 RAM 8K + 16K NVRAM", nes2(5, 0, 128 * K, 128 * K, 0x87, 0), false, {}});
    c.push_back({"lrog017 without CHR ROM", ines1(77, 8, 0), false, {}});
    return c;
}

// Each case loads over whatever the previous case left installed. Refused cases only check the
// return value.
TEST(Loader, RulesTable)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(c.image), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(hw_cart.hdr_prg_ram, c.e.prg_ram);
        EXPECT_EQ(hw_cart.hdr_prg_nvram, c.e.prg_nvram);
        EXPECT_EQ(hw_cart.hdr_chr_ram, c.e.chr_ram);
        EXPECT_EQ(hw_cart.hdr_chr_nvram, c.e.chr_nvram);
        // The total PRG work area is the sum of the RAM and NVRAM sizes.
        EXPECT_EQ(hw_cart.prg_ram_total, c.e.prg_ram + c.e.prg_nvram);
        EXPECT_EQ(hw_cart.prg_size, c.image.prg);
        EXPECT_EQ(hw_cart.hdr_mapper, hw_cart.board);
        if (c.board >= 0) { EXPECT_EQ(hw_cart.board, c.board); }
        if (c.sub >= 0) { EXPECT_EQ(hw_cart.hdr_submapper, c.sub); }
        if (c.four >= 0) { EXPECT_EQ(hw_cart.hdr_four_screen, c.four); }
        // The PRG buffer must cover the image and be a power of two. The 24 KB exponent case
        // therefore needs at least 32768 bytes.
        uint32_t buf = hw_cart.prg_pages_4k * 4096;
        EXPECT_GE(buf, hw_cart.prg_size);
        EXPECT_EQ(buf & (buf - 1), 0u) << "PRG buffer is a power of two";
    }
}

TEST(Loader, BadPointersAndShortFiles)
{
    uint8_t hdr[16] = {'N', 'E', 'S', 0x1A, 2, 1};
    EXPECT_EQ(rur_load_ines(nullptr, 100), 0);
    // Fifteen bytes are refused even with a valid magic.
    EXPECT_EQ(rur_load_ines(hdr, 15), 0);
    uint8_t bad[16] = {'N', 'E', 'S', 0x1B, 2, 1};
    // A wrong fourth magic byte (0x1B) is refused.
    EXPECT_EQ(rur_load_ines(bad, 16), 0);
    // Trainer bit set, but the file ends inside the trainer.
    uint8_t tr[100] = {'N', 'E', 'S', 0x1A, 2, 1, 4};
    // 100 bytes cannot hold the 16-byte header plus the 512-byte trainer.
    EXPECT_EQ(rur_load_ines(tr, sizeof tr), 0);
}

TEST(Loader, TrainerSkippedAndTrailingIgnored)
{
    // One 16 KB PRG unit and one 8 KB CHR unit, with a trainer.
    Image im = ines1(0, 1, 1, 4);
    im.trailing = 300;
    std::vector<uint8_t> b = im.bytes();
    ASSERT_EQ(rur_load_ines(b.data(), b.size()), 1);
    // The body starts at 16 + 512 = 528.
    EXPECT_EQ(hw_cart.hdr_data_offset, 528u);
    EXPECT_EQ(hw_cart.hdr_trainer, 1);
    EXPECT_EQ(hw_cart.prg_rom[0], b[528]);
    // CHR begins right after the 16 KB of PRG.
    EXPECT_EQ(hw_cart.chr_mem[0], b[528 + 16 * K]);
    // 16 KB PRG mirrored into both halves.
    EXPECT_EQ(hw_cart.prg_off[0], hw_cart.prg_off[4]);
}

// 80 KiB of PRG and 24 KiB of CHR fill 128 KiB and 32 KiB buffers: the image
// repeats, so MMC1's power-on bank 15 at $C000 (bank 7 of the buffer) lands
// on image bank 2.  Every 16 KB bank carries a stub at its start that stores
// its bank number to $6000 and loops, with all vectors pointing at it.
TEST(Loader, ImagesOfOtherSizesRepeatToFillTheBuffer)
{
    // Mapper 1 with 5 × 16 KB = 80 KB of PRG and 3 × 8 KB = 24 KB of CHR.
    Image im = ines1(1, 5, 3);
    std::vector<uint8_t> b = im.bytes();
    for (uint32_t bank = 0; bank < 5; bank++) {
        // The + 16 skips the header to reach the start of each 16 KB bank.
        uint8_t *p = &b[16 + bank * 16 * K];
        // The stub's last three bytes, from offset 5, jump to $C005, that is to themselves. That
        // is why the program counter is expected between $C005 and $C007.
        const uint8_t stub[] = {0xA9, (uint8_t)bank, 0x8D, 0x00, 0x60, 0x4C, 0x05, 0xC0};
        memcpy(p, stub, sizeof stub);
        // The last six bytes of each bank (offsets 0x3FFA to 0x3FFF) become $FFFA to $FFFF when
        // the bank sits at $C000. Each of the three pointers is set to $C000, low byte first.
        for (uint32_t v = 0x3FFA; v < 0x4000; v += 2) {
            p[v] = 0x00;
            p[v + 1] = 0xC0;
        }
    }
    ASSERT_EQ(rur_load_ines(b.data(), b.size()), 1);
    // 80 KB rounds up to 128 KB, which is 32 pages of 4 KB. 24 KB of CHR rounds up to 32 KB, which
    // is 32 pages of 1 KB.
    ASSERT_EQ(hw_cart.prg_pages_4k, 32u);
    ASSERT_EQ(hw_cart.chr_pages_1k, 32u);
    const uint8_t *prg = &b[16], *chr = &b[16 + 80 * K];
    // Buffer offset i holds image byte i mod 80 KB. The start of buffer bank 7 (114688) therefore
    // maps to 114688 − 81920 = 32768, the start of image bank 2.
    for (uint32_t i = 0; i < 128 * K; i++) ASSERT_EQ(hw_cart.prg_rom[i], prg[i % (80 * K)]) << "PRG offset " << i;
    for (uint32_t i = 0; i < 32 * K; i++) ASSERT_EQ(hw_cart.chr_mem[i], chr[i % (24 * K)]) << "CHR offset " << i;

    // One frame after power-on lets the reset vector reach a stub and store its bank number.
    rur_power_on(0);
    rur_run_power_on();
    rur_run_frame();
    EXPECT_GE(cpu.pc, 0xC005);
    EXPECT_LE(cpu.pc, 0xC007);
    uint8_t bank = 0xFF;
    ASSERT_TRUE(rur_debug_peek(0x6000, &bank));
    EXPECT_EQ(bank, 2);
}

TEST(Loader, ChrRamAndNvramShareOneBuffer)
{
    // Byte 11 of 0x77 gives 8 KB of CHR RAM and 8 KB of CHR NVRAM. They form one 16 KB buffer
    // starting at base 0.
    ASSERT_TRUE(load(nes2(0, 0, 32 * K, 0, 0, 0x77)));
    EXPECT_EQ(hw_cart.chr_is_ram, 1);
    EXPECT_EQ(hw_cart.chr_size, 16 * K);
    EXPECT_EQ(hw_cart.chr_ram_size, 16 * K);
    EXPECT_EQ(hw_cart.chr_pages_1k, 16u);
    EXPECT_EQ(hw_cart.chr_ram_base, 0u);
}

TEST(Loader, ExtraChrRamBehindRom)
{
    // 24 KB of CHR ROM sits in a 32 KB area, and the 8 KB of CHR RAM is placed after that area, at
    // offset 32 KB.
    ASSERT_TRUE(load(ines1(77, 8, 3)));   // 24 KB CHR ROM: 32 KB area
    EXPECT_EQ(hw_cart.chr_is_ram, 0);
    EXPECT_EQ(hw_cart.chr_ram_base, 32 * K);
    EXPECT_EQ(hw_cart.chr_ram_size, 8 * K);
    EXPECT_EQ(hw_cart.chr_pages_1k, 32u);
    EXPECT_EQ(hw_cart.hdr_four_screen, 1);
}

TEST(Loader, EepromsAndBa_Jump2Fill)
{
    // With battery, board 16 gets one 256-byte EEPROM, erased to 0xFF; the second slot stays at
    // size 0.
    ASSERT_TRUE(load(ines1(16, 8, 16, 2)));
    EXPECT_EQ(hw_cart.eeprom[0].ee_size, 256);
    EXPECT_EQ(hw_cart.eeprom[1].ee_size, 0);
    EXPECT_EQ(hw_cart.eeprom[0].ee_data[17], 0xFF);
    // Board 157 gets two EEPROMs, of 256 and 128 bytes.
    ASSERT_TRUE(load(ines1(157, 8, 0, 2)));
    EXPECT_EQ(hw_cart.eeprom[0].ee_size, 256);
    EXPECT_EQ(hw_cart.eeprom[1].ee_size, 128);
    // Board 153's 8 KB NVRAM is filled with 0xFF from its first byte to its last.
    ASSERT_TRUE(load(ines1(153, 32, 0)));
    EXPECT_EQ(hw_cart.prg_ram[0], 0xFF);
    EXPECT_EQ(hw_cart.prg_ram[8 * K - 1], 0xFF);
}

TEST(Loader, RefusedImageLeavesCartridgeUntouched)
{
    // A battery-backed MMC1 cartridge is installed first. Its RAM and a register are then changed,
    // so the snapshot differs from a fresh load.
    ASSERT_TRUE(load(ines1(1, 16, 2, 2)));
    hw_cart.prg_ram[5] = 0x42;
    hw_cart.chr0 = 0x13;
    // The struct bytes and both ROM buffers are snapshotted; every refused case must leave all
    // three identical.
    std::vector<uint8_t> before((uint8_t *)&hw_cart, (uint8_t *)&hw_cart + sizeof hw_cart);
    std::vector<uint8_t> prg(hw_cart.prg_rom, hw_cart.prg_rom + hw_cart.prg_pages_4k * 4096);
    std::vector<uint8_t> chr(hw_cart.chr_mem, hw_cart.chr_mem + hw_cart.chr_pages_1k * 1024);
    for (const Case &c : cases()) {
        if (c.ok) continue;
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(load(c.image));
        ASSERT_EQ(memcmp(before.data(), &hw_cart, sizeof hw_cart), 0);
        ASSERT_EQ(memcmp(prg.data(), hw_cart.prg_rom, prg.size()), 0);
        ASSERT_EQ(memcmp(chr.data(), hw_cart.chr_mem, chr.size()), 0);
    }
    // FDS loading is refused with null pointers.
    EXPECT_EQ(rur_load_fds(nullptr, 8192, nullptr, 0, nullptr), 0);
    // A BIOS of 8191 bytes is refused as well, one fewer than the 8192 passed in the null call,
    // and the cartridge still matches the snapshot.
    uint8_t bios[8191] = {};
    EXPECT_EQ(rur_load_fds(bios, sizeof bios, bios, sizeof bios, nullptr), 0);
    EXPECT_EQ(memcmp(before.data(), &hw_cart, sizeof hw_cart), 0);
}

// ---------------------------------------------------------------- known dumps

nes_known_dump row(uint32_t crc, uint16_t board, uint16_t alias, uint8_t sub, uint8_t mirror, uint8_t ram_given,
                   uint16_t ram, uint16_t nvram, uint8_t four, uint32_t prg, uint32_t chr)
{
    // Fields in order: crc, board, alias, sub, mirror, ram_given, ram, nvram, four, prg, chr.
    return {crc, board, alias, sub, mirror, ram_given, ram, nvram, four, prg, chr};
}

// The key is a CRC-32 over PRG and CHR only. The header, the trainer and the trailing bytes are
// left out, so edits to the header do not change it.
uint32_t crc_of_body(const Image &im)
{
    std::vector<uint8_t> b = im.bytes();
    size_t off = im.trainer ? 528 : 16;
    return nes_crc32(b.data() + off, (uint64_t)im.prg + im.chr);
}

// This loads with the caller's table instead of nes_known_dumps.
bool load_with(const Image &im, const std::vector<nes_known_dump> &t)
{
    std::vector<uint8_t> b = im.bytes();
    return nes_load_ines_with(b.data(), b.size(), t.data(), (uint32_t)t.size()) == 1;
}

TEST(KnownDumps, AliasHeaderRunsAsTableBoard)
{
    Image im = ines1(19, 8, 16);   // header says Namco 163, horizontal
    // The first row only sits ahead of the row that matches. The second row names board 210 with
    // alias 19, which is the header's mapper, so it applies.
    std::vector<nes_known_dump> t = {
        row(0x12345678, 4, 4, 0, 0, 0, 0, 0, 1, 128 * K, 128 * K),
        row(crc_of_body(im), 210, 19, 1, 2, 0, 0, 0, 0, 128 * K, 128 * K),
    };
    ASSERT_TRUE(load_with(im, t));
    EXPECT_EQ(hw_cart.board, 210);
    EXPECT_EQ(hw_cart.hdr_mapper, 210);
    EXPECT_EQ(hw_cart.hdr_submapper, 1);
    // The row's mirror value 2 turns the horizontal header into vertical mirroring.
    EXPECT_EQ(hw_cart.hdr_vertical, 1);
    EXPECT_EQ(hw_cart.mirroring, 1);
    // A header naming neither the board nor the alias does not match.
    Image other = ines1(4, 8, 16);
    // The body stays the same but the header names mapper 4. The CRC still matches the row, yet
    // the board stays 4 because 4 is neither 210 nor 19.
    other.prg = im.prg;
    t[1].crc = crc_of_body(other);
    ASSERT_TRUE(load_with(other, t));
    EXPECT_EQ(hw_cart.board, 4);
}

TEST(KnownDumps, RamGivenAndTheMmc1Byte8Exception)
{
    Image im = ines1(159, 8, 16);
    // The row says ram_given with 128 bytes of NVRAM, board 159 and alias 16.
    std::vector<nes_known_dump> t = {row(crc_of_body(im), 159, 16, 0, 0, 1, 0, 128, 0, 128 * K, 128 * K)};
    Image as16 = ines1(16, 8, 16);   // the same bytes under the alias
    // The same body under a mapper-16 header becomes board 159, with battery on and a 128-byte
    // EEPROM, although the header has no battery bit.
    ASSERT_TRUE(load_with(as16, t));
    EXPECT_EQ(hw_cart.board, 159);
    EXPECT_EQ(hw_cart.hdr_prg_nvram, 128u);
    EXPECT_EQ(hw_cart.hdr_battery, 1);
    EXPECT_EQ(hw_cart.eeprom[0].ee_size, 128);

    // On board 1, a nonzero byte 8 keeps 8 KB of plain RAM, overriding the row's 8 KB of NVRAM.
    Image m = ines1(1, 8, 1, 0, 1);   // byte 8 = 1: 8 KB, kept on board 1
    std::vector<nes_known_dump> t2 = {row(crc_of_body(m), 1, 1, 0, 0, 1, 0, 8192, 0, 128 * K, 8 * K)};
    ASSERT_TRUE(load_with(m, t2));
    EXPECT_EQ(hw_cart.hdr_prg_ram, 8 * K);
    EXPECT_EQ(hw_cart.hdr_prg_nvram, 0u);
    EXPECT_EQ(hw_cart.hdr_battery, 0);
    // With byte 8 at 0, the row's NVRAM and battery apply.
    Image m0 = ines1(1, 8, 1);   // byte 8 = 0: the table decides
    t2[0].crc = crc_of_body(m0);
    ASSERT_TRUE(load_with(m0, t2));
    EXPECT_EQ(hw_cart.hdr_prg_ram, 0u);
    EXPECT_EQ(hw_cart.hdr_prg_nvram, 8 * K);
    EXPECT_EQ(hw_cart.hdr_battery, 1);
}

TEST(KnownDumps, Nes2OnlyFor185And210Submapper0)
{
    // NES 2.0 images on 185 with submapper 0 take the row's submapper, 6.
    Image im = nes2(185, 0, 32 * K, 8 * K, 0, 0);
    std::vector<nes_known_dump> t = {row(crc_of_body(im), 185, 185, 6, 0, 0, 0, 0, 0, 32 * K, 8 * K)};
    ASSERT_TRUE(load_with(im, t));
    EXPECT_EQ(hw_cart.hdr_submapper, 6);
    // A mapper-3 NES 2.0 header, even though it matches the row's alias, keeps board 3.
    Image m3 = nes2(3, 0, 32 * K, 8 * K, 0, 0);
    t[0] = row(crc_of_body(m3), 185, 3, 6, 0, 0, 0, 0, 0, 32 * K, 8 * K);
    ASSERT_TRUE(load_with(m3, t));
    EXPECT_EQ(hw_cart.board, 3) << "an NES 2.0 mapper 3 image is not changed by the table";
}

TEST(KnownDumps, WrongChrSizeRepairedFromTable)
{
    // Header claims 16 KB of CHR; the file holds 32 KB PRG + 8 KB CHR.
    Image real = ines1(3, 2, 1);
    // The header claims 16 KB of CHR, so the file is 8 KB short of the header. The row, keyed on
    // the real body's CRC, gives 8 KB.
    Image lying = real;
    lying.h[5] = 2;
    std::vector<nes_known_dump> t = {row(crc_of_body(real), 3, 3, 0, 0, 0, 0, 0, 0, 32 * K, 8 * K)};
    ASSERT_TRUE(load_with(lying, t));
    EXPECT_EQ(hw_cart.hdr_chr_rom, 8 * K);
    // With an empty table there is nothing to repair from, and the short file is refused.
    EXPECT_FALSE(load_with(lying, {})) << "without the row the file is too short";
    EXPECT_FALSE(load(lying)) << "the built-in table has no rows to repair it with";
    // A header CHR count of 0 keeps CHR at 0 (CHR RAM), the extra bytes are trailing.
    Image zero = real;
    // Because the header claims no CHR, the 8 KB of CHR bytes in the body count as trailing data.
    zero.h[5] = 0;
    ASSERT_TRUE(load_with(zero, t));
    EXPECT_EQ(hw_cart.hdr_chr_rom, 0u);
    EXPECT_EQ(hw_cart.chr_is_ram, 1);
}

TEST(KnownDumps, TrailingBytesDoNotChangeTheLookup)
{
    Image im = ines1(4, 8, 16);
    // The CRC is taken before trailing bytes are added. The row's mirror 2 and four 1 still apply,
    // which shows the lookup ignores trailing data.
    std::vector<nes_known_dump> t = {row(crc_of_body(im), 4, 4, 0, 2, 0, 0, 0, 1, 128 * K, 128 * K)};
    im.trailing = 1000;
    ASSERT_TRUE(load_with(im, t));
    EXPECT_EQ(hw_cart.hdr_four_screen, 1);
    EXPECT_EQ(hw_cart.hdr_vertical, 1);
}

TEST(Loader, SupportedBoards)
{
    EXPECT_TRUE(hw_cart_supports(1));
    // 552 is supported and 6 is not. 155 is named "MMC1A", and unknown numbers return
    // "unsupported".
    EXPECT_TRUE(hw_cart_supports(552));
    EXPECT_FALSE(hw_cart_supports(6));
    EXPECT_STREQ(hw_cart_mapper_name(999), "unsupported");
    EXPECT_STREQ(hw_cart_mapper_name(155), "MMC1A");
}

// The header read answers what the loader would install and leaves the
// installed cartridge as it was, byte for byte.
TEST(Loader, HeaderReadTouchesNoMachineState)
{
    // A battery-backed MMC3 is installed, whose state the header read must not touch.
    ASSERT_TRUE(load(ines1(4, 8, 16, 2)));
    std::vector<uint8_t> before((const uint8_t *)&hw_cart, (const uint8_t *)&hw_cart + sizeof hw_cart);
    // flags6 3 sets the battery bit (2) and bit 0; the read reports vertical mirroring and 32 KB
    // of NVRAM.
    std::vector<uint8_t> b = ines1(1, 8, 1, 3).bytes();
    nes_ines_header h;
    ASSERT_EQ(nes_ines_header_read(b.data(), b.size(), nes_known_dumps, nes_known_dump_count, &h), 1);
    EXPECT_EQ(h.board, 1u);
    EXPECT_EQ(h.prg_nvram, 32 * K);
    EXPECT_EQ(h.vertical, 1);
    EXPECT_EQ(memcmp(before.data(), &hw_cart, sizeof hw_cart), 0);
    // Fewer than 16 bytes is refused here too.
    EXPECT_EQ(nes_ines_header_read(b.data(), 15, nes_known_dumps, nes_known_dump_count, &h), 0);
}

}   // namespace
