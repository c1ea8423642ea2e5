// Sunsoft boards: FME-7 banking, its $6000 ROM/RAM window and the IRQ
// counter that wraps through $FFFF; the 5B sound (tone periods, envelope
// shapes, noise, the mixed level from the 1.5 dB volume curve); Sunsoft-3's
// 16-bit IRQ counter loaded high byte first; Sunsoft-4's CHR-ROM nametables.
// One whole-machine run checks that the console clock drives the counter.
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
#include <string>
#include <vector>

namespace {

const uint32_t K = 1024;

std::vector<uint8_t> image(int board, uint32_t prg, uint32_t chr, uint8_t ram10, int flags6 = 0)
{
    return fixture_numbered_image({.board = board, .prg = prg, .chr = chr, .flags6 = (uint8_t)flags6, .ram10 = ram10});
}

void load(int board, uint32_t prg = 256 * K, uint32_t chr = 256 * K, uint8_t ram10 = 0x07, int flags6 = 0)
{
    fixture_boot(image(board, prg, chr, ram10, flags6));
}

void write(uint16_t addr, uint8_t value)
{
    hw.cycles += 3;
    hw_cart_cpu_write(addr, value);
}

void fme7(uint8_t command, uint8_t value)
{
    write(0x8000, command);
    write(0xA000, value);
}

void s5b(uint8_t reg, uint8_t value)
{
    write(0xC000, reg);
    write(0xE000, value);
}

void clock(int n)
{
    for (int i = 0; i < n; i++) {
        hw.cycles++;
        hw_cart_cpu_clock();
    }
}

TEST(Fme7, Banking)
{
    load(69);
    for (int i = 0; i < 8; i++) fme7((uint8_t)i, (uint8_t)(0x10 + i));
    fme7(9, 3);
    fme7(10, 0x45);   // masked to 63 then to the ROM's 32 banks
    fme7(11, 7);
    EXPECT_EQ(hw_cart.prg_off[0] >> 12, 6u);
    EXPECT_EQ(hw_cart.prg_off[2] >> 12, 10u);
    EXPECT_EQ(hw_cart.prg_off[4] >> 12, 14u);
    EXPECT_EQ(hw_cart.prg_off[6] >> 12, 62u);
    for (int i = 0; i < 8; i++) EXPECT_EQ(hw_cart.chr_off[i] >> 10, 0x10u + i);
    const int mirror[4] = {1, 0, 2, 3};
    for (int m = 0; m < 4; m++) {
        fme7(12, (uint8_t)m);
        EXPECT_EQ(hw_cart.mirroring, mirror[m]);
    }
}

TEST(Fme7, LowWindowRomOrRam)
{
    struct Case {
        uint8_t ctl;
        int ram;
        int rom_page;
    };
    const Case cases[] = {{0x00, 0, 0}, {0x03, 0, 6}, {0x83, 0, 6}, {0x40, -1, 0}, {0xC0, 1, 0}};
    for (const Case &k : cases) {
        load(69);
        hw_cart.prg_ram[0] = 0x99;
        fme7(8, k.ctl);
        write(0x6000, 0x42);
        uint8_t v = 0xEE;
        int driven = hw_cart_cpu_read(0x6000, &v);
        if (k.ram == 1) {
            EXPECT_EQ(v, 0x42) << std::hex << (int)k.ctl;
        } else if (k.ram == -1) {
            EXPECT_EQ(driven, 0) << "RAM selected but disabled: open bus";
            EXPECT_EQ(hw_cart.prg_ram[0], 0x99) << "and no write";
        } else {
            EXPECT_EQ(v, k.rom_page) << std::hex << (int)k.ctl;
            EXPECT_EQ(hw_cart.prg_ram[0], 0x99);
        }
    }
}

TEST(Fme7, IrqCounterWraps)
{
    struct Case {
        uint8_t ctrl;
        uint16_t start;
        int clocks;
        int irq;
        uint16_t end;
    };
    const Case cases[] = {
        {0x81, 0x0000, 1, 1, 0xFFFF},   // decrement from 0 raises it, counter continues
        {0x81, 0x0003, 3, 0, 0x0000}, {0x81, 0x0003, 4, 1, 0xFFFF},
        {0x80, 0x0000, 1, 0, 0xFFFF},   // counting without IRQ
        {0x01, 0x0000, 5, 0, 0x0000},   // counter stopped
    };
    for (const Case &k : cases) {
        load(69);
        fme7(14, (uint8_t)k.start);
        fme7(15, (uint8_t)(k.start >> 8));
        fme7(13, k.ctrl);
        clock(k.clocks);
        EXPECT_EQ(hw_cart_irq(), k.irq) << std::hex << (int)k.ctrl << " " << k.start;
        EXPECT_EQ(hw_cart.fme7.counter, k.end);
    }
    fme7(13, 0x81);
    EXPECT_EQ(hw_cart_irq(), 0) << "control write acknowledges";
}

// Envelope levels at successive envelope steps (period 1: one step per 16 cycles).
std::vector<int> envelope(uint8_t shape, int steps)
{
    load(69);
    s5b(11, 1);
    s5b(12, 0);
    s5b(13, shape);
    std::vector<int> v;
    for (int i = 0; i < steps; i++) {
        clock(16);
        v.push_back(hw_cart.s5b_env_level);
    }
    return v;
}

std::vector<int> ramp(int from, int to)
{
    std::vector<int> v;
    for (int x = from; from <= to ? x <= to : x >= to; x += from <= to ? 1 : -1) v.push_back(x);
    return v;
}

std::vector<int> join(std::vector<std::vector<int>> parts)
{
    std::vector<int> v;
    for (auto &p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(Sunsoft5b, EnvelopeShapes)
{
    struct Case {
        uint8_t shape;
        std::vector<int> levels;
    };
    const Case cases[] = {
        // falling once then 0 and hold
        {0x00, join({ramp(30, 0), {0, 0, 0}})},
        {0x09, join({ramp(30, 0), {0, 0, 0}})},
        // rising once then 0
        {0x04, join({ramp(1, 31), {0, 0}})},
        // sawtooth down: restart at 31
        {0x08, join({ramp(30, 0), ramp(31, 0), {31}})},
        // triangle: the direction flips at each end
        {0x0E, join({ramp(1, 31), {31}, ramp(30, 0), {0}, ramp(1, 3)})},
        // rise and hold at 31
        {0x0D, join({ramp(1, 31), {31, 31}})},
        // fall then jump to 31 and hold
        {0x0B, join({ramp(30, 0), {31, 31}})},
        // rise then 0 and hold
        {0x0F, join({ramp(1, 31), {0, 0}})},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(envelope(k.shape, (int)k.levels.size()), k.levels) << "shape " << (int)k.shape;
    }
}

TEST(Sunsoft5b, TonePeriodZeroActsAsOne)
{
    for (int period : {0, 1, 3}) {
        load(69);
        s5b(0, (uint8_t)period);
        s5b(1, 0xF0);   // only the low nibble of the high register counts
        int toggles = 0;
        uint8_t last = hw_cart.s5b_tone_out;
        for (int t = 0; t < 12; t++) {
            clock(16);
            if ((hw_cart.s5b_tone_out ^ last) & 1) toggles++;
            last = hw_cart.s5b_tone_out;
        }
        EXPECT_EQ(toggles, 12 / (period ? period : 1)) << period;
    }
}

TEST(Sunsoft5b, MixedLevelFromVolumeCurve)
{
    load(69);
    EXPECT_EQ(hw_cart_audio_level(), 0.0) << "silent at power-on";
    s5b(7, 0x3F);   // tone and noise off on every channel: constant levels
    s5b(8, 15);
    EXPECT_NEAR(hw_cart_audio_level(), 0.1488, 1e-12) << "volume 15 = curve entry 31 = 1.0";
    s5b(9, 14);
    double v29 = std::pow(10.0, -1.5 * 2 / 20.0);
    EXPECT_NEAR(hw_cart_audio_level(), 0.1488 * (1.0 + v29), 1e-12);
    s5b(10, 0x10);   // envelope mode, level 31 while falling from the start
    s5b(13, 0x00);
    EXPECT_NEAR(hw_cart_audio_level(), 0.1488 * (2.0 + v29), 1e-12);
    s5b(8, 0);
    s5b(9, 0);
    s5b(10, 1);   // volume 1 -> entry 3
    EXPECT_NEAR(hw_cart_audio_level(), 0.1488 * std::pow(10.0, -1.5 * 28 / 20.0), 1e-12);
    s5b(7, 0x3B);   // channel C: tone on (output bit low at start) -> silent
    EXPECT_EQ(hw_cart_audio_level(), 0.0);
}

TEST(Sunsoft5b, NoiseShiftsLfsrAtItsPeriod)
{
    load(69);
    s5b(6, 2);   // period 2: every 2nd noise clock; noise clock = every 2nd tick
    uint32_t l = 1;
    for (int step = 0; step < 5; step++) {
        clock(16 * 4);
        l = (l >> 1) | (((l ^ (l >> 3)) & 1u) << 16);
        EXPECT_EQ(hw_cart.s5b_lfsr, l) << step;
    }
}

TEST(Sunsoft5b, DumpLines)
{
    load(69);
    fme7(13, 0x81);
    s5b(13, 0x0E);
    char *text = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&text, &len);
    hw_cart_state_dump(f);
    fclose(f);
    std::string t(text);
    free(text);
    EXPECT_NE(t.find("cart.fme7.irq_ctrl 81\n"), std::string::npos);
    EXPECT_NE(t.find("cart.5b.env 0 up=1 hold=0 count=0\ncart.5b.lfsr 00001\n"), std::string::npos);
    EXPECT_NE(t.find("cart.5b.regD 0E\n"), std::string::npos);
    uint64_t h = hw_cart_state_hash(1);
    clock(16);
    EXPECT_NE(hw_cart_state_hash(1), h) << "5B divider and counters are in the hash";
}

TEST(Sunsoft3, CounterLoadsHighThenLow)
{
    load(67, 128 * K, 128 * K, 0);
    EXPECT_EQ(hw_cart.prg_off[0] >> 12, 0u);
    EXPECT_EQ(hw_cart.prg_off[4] >> 12, 28u);
    write(0xD800, 0x00);
    write(0xC800, 0x12);
    write(0xC800, 0x34);
    EXPECT_EQ(hw_cart.irq_counter16, 0x1234);
    write(0xC800, 0x56);
    EXPECT_EQ(hw_cart.irq_counter16, 0x5634) << "toggle alternates";
    write(0xD800, 0x10);
    write(0xC800, 0x00);
    write(0xC800, 0x02);
    clock(2);
    EXPECT_EQ(hw_cart_irq(), 0);
    clock(1);
    EXPECT_EQ(hw_cart_irq(), 1) << "decrement from 0";
    EXPECT_EQ(hw_cart.irq_enable, 0);
    EXPECT_EQ(hw_cart.irq_counter16, 0xFFFF);
    clock(5);
    EXPECT_EQ(hw_cart.irq_counter16, 0xFFFF) << "stopped";
    write(0x8000, 0);
    EXPECT_EQ(hw_cart_irq(), 0);
    write(0xF800, 3);
    EXPECT_EQ(hw_cart.prg_off[0] >> 12, 12u);
    write(0xA800, 5);
    EXPECT_EQ(hw_cart.chr_off[4] >> 10, 10u);
    EXPECT_EQ(hw_cart.chr_off[5] >> 10, 11u);
    write(0xE800, 1);
    EXPECT_EQ(hw_cart.mirroring, 0);
}

TEST(Sunsoft4, ChrRomNametables)
{
    struct Case {
        int four;
        uint8_t mirror;
        uint16_t addr;
        int page;
    };
    const Case cases[] = {
        {0, 0, 0x2000, 0x80}, {0, 0, 0x2400, 0x80}, {0, 0, 0x2800, 0x81},   // horizontal: A11
        {0, 1, 0x2400, 0x81}, {0, 1, 0x2800, 0x80},                         // vertical: A10
        {0, 2, 0x2C00, 0x80}, {0, 3, 0x2000, 0x81},                         // one-screen
        {1, 0, 0x2000, 0x80}, {1, 0, 0x2400, 0x81}, {1, 0, 0x2C00, 0x81},   // four-screen
    };
    for (const Case &k : cases) {
        load(68, 128 * K, 256 * K);
        hw_cart.hdr_four_screen = (uint8_t)k.four;   // no such image loads; the board rule still holds
        write(0xC000, 0x00);
        write(0xD000, 0x01);
        write(0xE000, (uint8_t)(0x10 | (k.mirror == 0 ? 1 : k.mirror == 1 ? 0 : k.mirror)));
        uint8_t v = 0xEE;
        ASSERT_EQ(hw_cart_nt_read(k.addr, 1, &v), 1);
        EXPECT_EQ(v, k.page) << k.four << " " << (int)k.mirror << " " << std::hex << k.addr;
        EXPECT_EQ(hw_cart_nt_write(k.addr, 1), 1);
    }
    load(68, 128 * K, 256 * K);
    uint8_t v;
    EXPECT_EQ(hw_cart_nt_read(0x2000, 1, &v), 0) << "bit 4 clear: nametable RAM";
    write(0xF000, 0x13);
    EXPECT_EQ(hw_cart.prg_off[0] >> 12, 12u);
    EXPECT_EQ(hw_cart.wram_writable, 1);
    write(0x9000, 7);
    EXPECT_EQ(hw_cart.chr_off[2] >> 10, 14u);
    EXPECT_EQ(hw_cart.chr_off[3] >> 10, 15u);
}

// Boots an FME-7 image whose program loops forever at $E000 (JMP $E000).
void boot_looping(void)
{
    std::vector<uint8_t> v = image(69, 32 * K, 8 * K, 0x07);
    uint8_t *prg = v.data() + 16;
    const uint8_t loop[3] = {0x4C, 0x00, 0xE0};
    memcpy(prg + 0x6000, loop, 3);
    prg[0x7FFC] = 0x00;
    prg[0x7FFD] = 0xE0;
    ASSERT_EQ(rur_load_ines(v.data(), v.size()), 1);
    rur_power_on(0);
    rur_run_power_on();
}

TEST(Fme7, ConsoleClockDrivesCounter)
{
    boot_looping();
    hw_cart.fme7.counter = 0xF000;
    hw_cart.fme7.irq_ctrl = 0x80;
    uint64_t c0 = hw.cycles;
    rur_run_frame();
    uint64_t ran = hw.cycles - c0;
    ASSERT_GT(ran, 1000u);
    EXPECT_NEAR((double)(uint16_t)(0xF000 - hw_cart.fme7.counter), (double)ran, 2.0);
}

// Peak-to-peak of the console's audio output over some frames of a 5B
// square tone on channel A at the given volume.
int tone_swing(uint8_t volume)
{
    boot_looping();
    rur_audio_enable(48000);
    hw_cart.s5b_reg[0] = 100;    // about 560 Hz
    hw_cart.s5b_reg[7] = 0x3E;   // tone A only
    hw_cart.s5b_reg[8] = volume;
    int16_t buf[4096];
    int lo = 32767, hi = -32768;
    for (int f = 0; f < 6; f++) {
        rur_run_frame();
        uint64_t n = rur_audio_read(buf, 4096);
        if (f < 2) continue;   // let the filters settle
        for (uint64_t i = 0; i < n; i++) {
            lo = std::min(lo, (int)buf[i]);
            hi = std::max(hi, (int)buf[i]);
        }
    }
    rur_audio_enable(0);
    return hi - lo;
}

TEST(Sunsoft5b, ToneReachesConsoleOutput)
{
    int loud = tone_swing(15), quiet = tone_swing(9), silent = tone_swing(0);
    // A level step of 0.1488 is 0.1488 x 30000 in the 16-bit output; the
    // high-pass stages let a square wave swing somewhat past that.
    EXPECT_GT(loud, 4000);
    EXPECT_LT(loud, 9000);
    EXPECT_LT(silent, 50);
    // Volume 9 = curve entry 19: 18 dB below volume 15.
    EXPECT_NEAR((double)quiet / loud, std::pow(10.0, -18.0 / 20.0), 0.03);
}

}   // namespace
