// Namco 163, 175 and 340: PRG/CHR banking with nametable-RAM pattern
// windows and CHR-ROM nametables, the work-RAM write protect, the 15-bit IRQ
// counter, the internal RAM port, and the wavetable sound (channel order,
// phase, 8-bit wrap of the sample address inside the 128-byte RAM) with its
// output level by submapper as the mixer receives it.
#include <gtest/gtest.h>

#include "machine/apu/audio.h"
#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "tests/machine_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const uint32_t K = 1024;

// Boots a cartridge of 128 KB PRG and 128 KB CHR whose 1 KB CHR pages hold their own page number.
// The value in vertical goes into iNES flags 6, where bit 0 set means vertical mirroring.
void load(int board, int sub, uint8_t ram10 = 0, int vertical = 0)
{
    fixture_boot(fixture_numbered_image(
        {.board = board, .sub = sub, .prg = 128 * K, .chr = 128 * K, .flags6 = (uint8_t)vertical, .ram10 = ram10}));
}

void write(uint16_t addr, uint8_t value)
{
    // The cycle count advances, but the board clock is not called. Counters therefore move only
    // through clock(): after the high byte is set to $80 and the low byte to 0, 100 clocks give
    // exactly $8064.
    hw.cycles += 3;
    hw_cart_cpu_write(addr, value);
}

// hw_cart_cpu_read leaves v untouched when the board does not drive the bus, so the caller's open
// value comes back. The write-protect cases pass 0x00 so that an unstored byte reads as zero.
uint8_t read(uint16_t addr, uint8_t open = 0xEE)
{
    uint8_t v = open;
    hw_cart_cpu_read(addr, &v);
    return v;
}

void clock(int n)
{
    for (int i = 0; i < n; i++) {
        hw.cycles++;
        hw_cart_cpu_clock();
    }
}

// Internal RAM through the data port with auto-increment.
void poke_sound(uint8_t addr, std::vector<uint8_t> bytes)
{
    // Bit 7 of the $F800 value turns on auto-increment and the low 7 bits are the RAM address.
    // Without bit 7, repeated data writes overwrite one byte.
    write(0xF800, (uint8_t)(0x80 | addr));
    for (uint8_t b : bytes) write(0x4800, b);
}

TEST(Namco163, BankingAndNametableRamWindows)
{
    load(19, 0);
    write(0xE000, 3);
    write(0xE800, 5);
    write(0xF000, 7);
    // prg_off counts bytes and the shift gives 4 KB units, so 8 KB bank n shows as 2n: bank 3
    // gives 6, and the fixed last bank of sixteen gives 30.
    EXPECT_EQ(hw_cart.prg_off[0] >> 12, 6u);
    EXPECT_EQ(hw_cart.prg_off[2] >> 12, 10u);
    EXPECT_EQ(hw_cart.prg_off[4] >> 12, 14u);
    EXPECT_EQ(hw_cart.prg_off[6] >> 12, 30u) << "last 8 KB";
    // With $E800 = 5, bits 6 and 7 are clear, so both pattern halves allow nametable RAM. Values
    // of $E0 and up then pick a RAM page by bit 0, and chr_ciram gets one bit per 1 KB slot.
    write(0x8000, 0xE1);
    write(0x9800, 0x12);
    EXPECT_EQ(hw_cart.chr_ciram, 0x01);
    EXPECT_EQ(hw_cart.chr_off[0], 0x400u) << "nametable RAM page 1";
    EXPECT_EQ(hw_cart.chr_writable[0], 1);
    EXPECT_EQ(hw_cart.chr_off[3] >> 10, 0x12u);
    EXPECT_EQ(hw_cart.chr_writable[3], 0);
    // Bit 6 covers slots 0-3 and bit 7 covers slots 4-7. Once a half is disabled, its $E0+ values
    // fall back to CHR ROM banks masked to the 128 pages.
    write(0xE800, 0x45);   // low half: nametable RAM disabled
    EXPECT_EQ(hw_cart.chr_ciram, 0x00);
    EXPECT_EQ(hw_cart.chr_off[0] >> 10, 0xE1u & 127u) << "CHR ROM bank, masked";
    write(0xA000, 0xE0);
    EXPECT_EQ(hw_cart.chr_ciram, 0x10) << "high half still enabled";
    write(0xE800, 0x85);
    EXPECT_EQ(hw_cart.chr_ciram, 0x01) << "only the high half disabled";
}

TEST(Namco163, NametablesFromChrRomOrRam)
{
    load(19, 0);
    // Each quadrant register below $E0 maps a CHR ROM page into the nametable, so a read returns
    // the page number. Writes there are consumed by the board. $E0 and up hand the access to
    // console nametable RAM, and the cart read returns 0.
    write(0xC000, 0x05);
    write(0xC800, 0xE1);
    write(0xD000, 0xE0);
    write(0xD800, 0x83);
    uint8_t v = 0;
    ASSERT_EQ(hw_cart_nt_read(0x2010, 1, &v), 1);
    EXPECT_EQ(v, 5) << "CHR ROM page 5";
    EXPECT_EQ(hw_cart_nt_write(0x2010, 9), 1) << "swallowed";
    EXPECT_EQ(hw_cart_nt_read(0x2410, 1, &v), 0);
    EXPECT_EQ(hw_cart_nt_a10(0x2410), 0x400);
    EXPECT_EQ(hw_cart_nt_a10(0x2810), 0x000);
    EXPECT_EQ(hw_cart_nt_write(0x2810, 9), 0);
    // The fourth quadrant holds $83, and with 128 CHR pages this reads as page 3.
    ASSERT_EQ(hw_cart_nt_read(0x3F10, 1, &v), 1) << "palette range reads the fourth quadrant";
    EXPECT_EQ(v, 0x03);
}

TEST(Namco163, WorkRamWriteProtect)
{
    struct Case {
        uint8_t protect;
        uint16_t addr;
        int stored;
    };
    // Writes land only when the upper nibble of $F800 is 4 and the bit for the address's 2 KB
    // quarter is clear. Bits 0-3 stand for $6000, $6800, $7000 and $7800. Both $00 and $50 block
    // the write.
    const Case cases[] = {
        {0x40, 0x6000, 1}, {0x40, 0x7FFF, 1}, {0x41, 0x6000, 0}, {0x41, 0x67FF, 0}, {0x41, 0x6800, 1},
        {0x48, 0x7800, 0}, {0x48, 0x7000, 1}, {0x00, 0x6800, 0}, {0x50, 0x6800, 0},
    };
    for (const Case &k : cases) {
        // Each case reloads, so RAM holds zeros before the write.
        load(19, 0, 0x07);
        write(0xF800, k.protect);
        write(k.addr, 0x5A);
        EXPECT_EQ(read(k.addr, 0x00), k.stored ? 0x5A : 0x00) << std::hex << (int)k.protect << " " << k.addr;
    }
}

TEST(Namco163, IrqCounterCountsUpToMax)
{
    load(19, 0);
    // $5000 is the low byte and $5800 the high byte, whose bit 7 enables counting. This starts at
    // $FFFE, which reaches $FFFF after one clock, raises the IRQ and stops there.
    write(0x5800, 0xFF);
    write(0x5000, 0xFE);
    EXPECT_EQ(hw_cart_irq(), 0);
    clock(1);
    EXPECT_EQ(hw_cart_irq(), 1);
    EXPECT_EQ(hw_cart.namco_irq_counter, 0xFFFF);
    clock(10);
    EXPECT_EQ(hw_cart.namco_irq_counter, 0xFFFF) << "count stays";
    EXPECT_EQ(read(0x5000), 0xFF);
    EXPECT_EQ(read(0x5800), 0xFF);
    write(0x5800, 0x80);
    EXPECT_EQ(hw_cart_irq(), 0) << "write acknowledges";
    // The high byte $80 with low byte 0 makes $8000, and 100 clocks give $8064. Clearing bit 7
    // afterwards freezes the low 15 bits.
    write(0x5000, 0x00);
    clock(100);
    EXPECT_EQ(hw_cart.namco_irq_counter, 0x8064);
    write(0x5800, 0x00);
    clock(100);
    EXPECT_EQ(hw_cart.namco_irq_counter, 0x0064) << "disabled: no counting";
}

TEST(Namco163, SoundPortAutoIncrementStopsAt127)
{
    load(19, 0);
    // Addresses 125 and 126 take the first two bytes. The address then sticks at 127, so the last
    // byte there wins and byte 128 is never touched.
    poke_sound(125, {1, 2, 3, 4});
    EXPECT_EQ(hw_cart.exram[125], 1);
    EXPECT_EQ(hw_cart.exram[126], 2);
    EXPECT_EQ(hw_cart.exram[127], 4) << "third and fourth both land on 127";
    EXPECT_EQ(hw_cart.exram[128], 0);
    write(0xF800, 0x80 | 126);
    // Reads auto-increment the same way and also stop at 127.
    EXPECT_EQ(read(0x4800), 2);
    EXPECT_EQ(read(0x4800), 4);
    EXPECT_EQ(read(0x4800), 4);
    write(0xF800, 10);
    write(0x4800, 7);
    write(0x4800, 8);
    EXPECT_EQ(hw_cart.exram[10], 8) << "no increment";
}

TEST(Namco163, ChannelsUpdateInTurn)
{
    struct Case {
        int n;
        int period;
    };
    // The high nibble of byte 127 gives N, and the channels 7-N through 7 are active. Each channel
    // update takes 15 cycles, so one round of N+1 channels is 15·(N+1) cycles: 15, 60 and 120 for
    // N of 0, 3 and 7.
    for (Case k : {Case{0, 15}, Case{3, 60}, Case{7, 120}}) {
        load(19, 0);
        poke_sound(127, {(uint8_t)(k.n << 4)});
        // Every channel: frequency 1, full length.
        for (int ch = 0; ch < 8; ch++) poke_sound((uint8_t)(64 + 8 * ch), {1, 0, 0, 0, 0, 0, 0, 0});
        // The channel 7 block ends at byte 127 and cleared N with its zero byte, so N is written
        // again.
        poke_sound(127, {(uint8_t)(k.n << 4)});
        clock(k.period * 4);
        for (int ch = 0; ch < 8; ch++) {
            int phase = hw_cart.exram[64 + 8 * ch + 1];
            // Four rounds with frequency 1 add 1 to each active channel's phase four times.
            int expected = ch >= 7 - k.n ? 4 : 0;
            EXPECT_EQ(phase, expected) << "N=" << k.n << " channel " << ch;
        }
        EXPECT_EQ(hw_cart.namco_channel, 7);
    }
}

TEST(Namco163, SampleAddressWrapsInsideSoundRam)
{
    // Nibble address 2 (byte 1, low nibble) holds 3; byte 0 high nibble 9.
    // Channel 7, length 256, frequency 0, volume 15: one update reads the
    // nibble at wave start + phase.
    struct Case {
        uint8_t start, phase;
        int sample;
    };
    const Case cases[] = {
        {2, 0, 3},      // plain
        {0x00, 1, 9},   // odd nibble: high half of byte 0
        {0xFE, 4, 3},   // 0xFE + 4 = 0x102 wraps to nibble 2
        {0xFF, 2, 9},   // 0x101 wraps to nibble 1
    };
    for (const Case &k : cases) {
        int out;
        {
            load(19, 0);
            poke_sound(0, {0x90, 0x03});
            // If a wrapped address ran past byte 127, these bytes would give nibble 15 instead of
            // 3 or 9.
            hw_cart.exram[128] = 0xFF;   // bytes past the sound RAM must not be read
            hw_cart.exram[129] = 0xFF;
            poke_sound(127, {0x0F});
            // Only seven bytes go in, so byte 127 keeps volume 15 and N = 0. The phase goes in the
            // integer phase byte and the start in the wave-address byte.
            poke_sound(64 + 56, {0, 0, 0, 0, 0, k.phase, k.start});
            clock(15);
            out = hw_cart.namco_output;
        }
        // The output is (nibble - 8) × volume, for example (3 - 8) × 15 = -75.
        EXPECT_EQ(out, (k.sample - 8) * 15) << "start " << (int)k.start << " phase " << (int)k.phase;
    }
}

TEST(Namco163, PhaseWrapsAtLength)
{
    load(19, 0);
    poke_sound(127, {0x0F});
    // Frequency $30000 (bits 16-17 = 3), length 256 - 252 = 4 samples.
    poke_sound(64 + 56, {0x00, 0x00, 0x00, 0x00, 0xFF, 0x02, 0x00});
    clock(15);
    // phase 0x020000 + 0x030000 = 0x050000 -> mod 0x040000 = 0x010000.
    EXPECT_EQ(hw_cart.exram[64 + 56 + 5], 0x01);
    EXPECT_EQ(hw_cart.exram[64 + 56 + 3], 0x00);
}

TEST(Namco163, OutputLevelBySubmapper)
{
    struct Case {
        int sub;
        double db;
    };
    const Case cases[] = {{0, 12.0}, {1, 12.0}, {3, 12.0}, {4, 16.5}, {5, 18.75}, {2, -1}};
    for (const Case &k : cases) {
        load(19, k.sub, k.sub == 1 ? 0 : 0x07);
        poke_sound(0, {0x0F});   // nibble 0 = 15
        poke_sound(127, {0x0F});
        clock(15);
        // Nibble 15 at volume 15 gives (15 - 8) × 15 = 105.
        ASSERT_EQ(hw_cart.namco_output, 7 * 15);
        // Submapper 2 is silent. Others scale 105 by their gain: at 12 dB this is 105 × 3.981 ×
        // 0.1488 / 225 ≈ 0.2765.
        double want = k.db < 0 ? 0.0 : 105 * std::pow(10.0, k.db / 20.0) * 0.1488 / 225.0;
        EXPECT_NEAR(hw_cart_audio_level(), want, 1e-12) << "submapper " << k.sub;
    }
}

TEST(Namco163, SoundDisableSilencesButIrqCounts)
{
    load(19, 0);
    poke_sound(0, {0x0F});
    poke_sound(127, {0x0F});
    clock(15);
    ASSERT_NE(hw_cart_audio_level(), 0.0);
    // Bit 6 of $E000 disables sound. The low bits select PRG bank 0.
    write(0xE000, 0x40);
    write(0x5800, 0x80);
    uint8_t phase_before = hw_cart.exram[64 + 56 + 1];
    int ch = hw_cart.namco_channel, div = hw_cart.namco_sound_div;
    clock(300);
    EXPECT_EQ(hw_cart_audio_level(), 0.0);
    EXPECT_EQ(hw_cart.exram[64 + 56 + 1], phase_before);
    EXPECT_EQ(hw_cart.namco_channel, ch);
    EXPECT_EQ(hw_cart.namco_sound_div, div);
    // Only the low byte was written, and it stayed zero, so the counter started at $8000. The 300
    // clocks still count while sound is frozen.
    EXPECT_EQ(hw_cart.namco_irq_counter & 0x7FFF, 300);
}

TEST(Namco175, RamEnableAndHeaderMirroring)
{
    // This boots board 210, submapper 1, with vertical mirroring from the header. Its work RAM
    // stays disabled until bit 0 of $C000 is set.
    load(210, 1, 0x07, 1);
    write(0x6000, 0x77);
    EXPECT_EQ(read(0x6000, 0x00), 0x00) << "RAM disabled at power-on";
    write(0xC000, 0x01);
    write(0x6000, 0x77);
    EXPECT_EQ(read(0x6000, 0x00), 0x77);
    // The top two bits would set mirroring on the 340, and the low bits select PRG bank 2, seen as
    // 4 KB unit 4.
    write(0xE000, 0xC2);
    EXPECT_EQ(hw_cart.mirroring, 1) << "175 keeps the header's mirroring";
    EXPECT_EQ(hw_cart.prg_off[0] >> 12, 4u);
    write(0xF800, 0x85);
    EXPECT_EQ(hw_cart.namco_sound_addr, 0) << "no sound port on 175";
    // With no nametable-RAM selection, $E3 masks to CHR bank $63.
    write(0x8000, 0xE3);
    EXPECT_EQ(hw_cart.chr_ciram, 0);
    EXPECT_EQ(hw_cart.chr_off[0] >> 10, 0x63u);
}

TEST(Namco340, MirroringFromPrgRegister)
{
    // These are the mirroring values for the top two $E000 bits 0-3. Bank 1 in the low bits shows
    // as unit 2 each time.
    const int expect[4] = {2, 1, 3, 0};
    load(210, 2);
    for (int m = 0; m < 4; m++) {
        write(0xE000, (uint8_t)(m << 6 | 1));
        EXPECT_EQ(hw_cart.mirroring, expect[m]) << m;
        EXPECT_EQ(hw_cart.prg_off[0] >> 12, 2u);
    }
    write(0xC000, 0x01);
    EXPECT_EQ(hw_cart.namco_ram_enable, 0) << "$C000 is a 175 register only";
}

TEST(Namco163, StateHashFollowsBlockAndCiramMap)
{
    load(19, 0);
    // Writing $F800 here changes the hash. The second check shows that bit 7 of chr_ciram is
    // hashed even though the first register write did not set it.
    uint64_t h0 = hw_cart_state_hash(3);
    write(0xF800, 0x40);
    uint64_t h1 = hw_cart_state_hash(3);
    EXPECT_NE(h0, h1);
    hw_cart.chr_ciram ^= 0x80;
    EXPECT_NE(hw_cart_state_hash(3), h1);
}

}   // namespace

namespace {

// An old iNES header naming mapper 19 for a dump that a known-dump row lists
// as board 210: the row's board, submapper and mirroring take over.
TEST(Namco175, KnownDumpRowRewritesMapper19)
{
    struct Case {
        uint8_t sub;
        uint8_t mirroring;
        int vertical;
    };
    for (Case k : {Case{1, 2, 1}, Case{2, 0, 0}}) {
        std::vector<uint8_t> v(16, 0);
        memcpy(v.data(), "NES\x1A", 4);
        // 8 × 16 KB of PRG and 16 × 8 KB of CHR make 256 KB. Mapper 19 is high nibble 1 from byte
        // 7 and low nibble 3 from byte 6.
        v[4] = 8;
        v[5] = 16;
        v[6] = 0x30;   // mapper 19 (low nibble 3), horizontal
        v[7] = 0x10;
        v.resize(16 + 256 * K, 0);
        // The fill depends on k.sub, so each case has its own CRC.
        for (size_t i = 16; i < v.size(); i++) v[i] = (uint8_t)(i * 7 + k.sub);
        uint32_t crc = nes_crc32(v.data() + 16, 256 * K);
        // The first row's CRC differs by one bit and never matches, so only the second row can
        // apply.
        const nes_known_dump rows[2] = {
            {crc ^ 1, 210, 19, 2, 0, 0, 0, 0, 0, 128 * K, 128 * K},
            {crc, 210, 19, k.sub, k.mirroring, 0, 0, 0, 0, 128 * K, 128 * K},
        };
        ASSERT_EQ(nes_load_ines_with(v.data(), v.size(), rows, 2), 1);
        rur_power_on(0);
        EXPECT_EQ(hw_cart.board, 210);
        EXPECT_EQ(hw_cart.hdr_submapper, k.sub);
        EXPECT_EQ(hw_cart.mirroring, k.sub == 2 ? 2 : k.vertical) << "340: one-screen from reg 12 = 0";
        EXPECT_EQ(hw_cart.cpu_clock, 0) << "no Namco 163 clock";
        // $C1 sets the top bits to 3. The 340 then gives mirroring 0, while the 175 keeps its
        // mirroring.
        write(0xE000, 0xC1);
        EXPECT_EQ(hw_cart.mirroring, k.sub == 2 ? 0 : k.vertical);
    }
}

}   // namespace

namespace {

// Peak-to-peak of the console's audio output while channel 7 plays a square
// wave (8 nibbles of 15, 8 of 0) at about 500 Hz with the given volume.
int wave_swing(int sub, uint8_t volume, uint8_t reg12)
{
    std::vector<uint8_t> v(16, 0);
    memcpy(v.data(), "NES\x1A", 4);
    // This builds 32 KB PRG and 8 KB CHR for mapper 19. Byte 7 bits 2-3 mark NES 2.0, and byte 8
    // carries the submapper in its high nibble.
    v[4] = 2;
    v[5] = 1;
    v[6] = 0x30;
    v[7] = 0x18;
    v[8] = (uint8_t)(sub << 4);
    v.resize(16 + 32 * K + 8 * K, 0);
    uint8_t *prg = v.data() + 16;
    const uint8_t loop[3] = {0x4C, 0x00, 0xE0};
    // PRG offset $6000 is CPU $E000. The reset vector at $FFFC points there, so the CPU spins in
    // one JMP.
    memcpy(prg + 0x6000, loop, 3);
    prg[0x7FFC] = 0x00;
    prg[0x7FFD] = 0xE0;
    EXPECT_EQ(rur_load_ines(v.data(), v.size()), 1);
    rur_power_on(0);
    rur_run_power_on();
    rur_audio_enable(48000);
    uint8_t *ram = hw_cart.exram;
    // Bytes 0-3 set nibbles 0-7 to 15 and leave the rest at 0. Byte 4 = $F0 gives a length of 256
    // - 240 = 16.
    for (int i = 0; i < 4; i++) ram[i] = 0xFF;
    uint8_t *ch = ram + 64 + 56;
    const uint32_t freq = 4395;
    ch[0] = (uint8_t)freq;
    ch[2] = (uint8_t)(freq >> 8);
    ch[4] = 0xF0;   // 16 samples
    ch[6] = 0;
    ch[7] = volume;
    // A value of $40 in this register silences the sound, as bit 6 of $E000 does.
    hw_cart.namco_reg[12] = reg12;
    int16_t buf[4096];
    int lo = 32767, hi = -32768;
    for (int f = 0; f < 6; f++) {
        rur_run_frame();
        uint64_t n = rur_audio_read(buf, 4096);
        // The first two frames are skipped to let the output filters settle.
        if (f < 2) continue;
        for (uint64_t i = 0; i < n; i++) {
            lo = std::min(lo, (int)buf[i]);
            hi = std::max(hi, (int)buf[i]);
        }
    }
    rur_audio_enable(0);
    return hi - lo;
}

TEST(Namco163, WaveReachesConsoleOutputAtSubmapperLevel)
{
    int base = wave_swing(0, 4, 0), loud = wave_swing(5, 4, 0);
    // Swing 4 x (15 - 0) = 60 steps: 60 x 10^(12/20) x 0.1488 / 225 of the mix.
    double step = 60 * std::pow(10.0, 12.0 / 20.0) * 0.1488 / 225.0 * 30000.0;
    EXPECT_GT(base, 0.9 * step);
    EXPECT_LT(base, 2.0 * step);
    // Submapper 5 is 18.75 - 12 = 6.75 dB above submapper 0, a ratio of about 2.175.
    EXPECT_NEAR((double)loud / base, std::pow(10.0, 6.75 / 20.0), 0.05);
    EXPECT_LT(wave_swing(0, 0, 0), 50) << "volume 0";
    EXPECT_LT(wave_swing(0, 4, 0x40), 50) << "sound disabled";
    EXPECT_LT(wave_swing(2, 4, 0), 50) << "submapper 2 has no sound";
}

}   // namespace
