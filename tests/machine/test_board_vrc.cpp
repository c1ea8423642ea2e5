// Konami boards: VRC2/VRC4 register-select address lines, the VRC IRQ
// prescaler and counter, VRC1/VRC2/VRC3 details, VRC6 and VRC7 audio in the
// machine's output, VRC7 state save/load and snapshot reproduction, the FM
// core on its own, and the state hash and dump of every board.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/apu/audio.h"
#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/boards/opll.h"
#include "machine/rur.h"
#include "machine/run.h"
#include "machine/state/snapshot.h"
#include "machine/state/state.h"
#include "tests/machine_fixture.h"

namespace {

// A cartridge of `board`: PRG filled with NOP and a reset vector to $E000
// (an endless NOP slide), CHR ROM whose every 1 KB holds its page number.
// NES 2.0 when a submapper or work RAM is given.
void load(int board, int submapper = -1, int prg_ram_shift = 0, uint32_t chr_kb = 128)
{
    const uint32_t prg_kb = 128;
    std::vector<uint8_t> image = fixture_image({.board = board,
                                                .sub = submapper < 0 ? 0 : submapper,
                                                .prg = prg_kb * 1024,
                                                .chr = chr_kb * 1024,
                                                .nes2 = submapper >= 0 || prg_ram_shift,
                                                .ram10 = (uint8_t)prg_ram_shift});
    const size_t prg_at = 16;
    memset(&image[prg_at], 0xEA, prg_kb * 1024);
    uint8_t *vectors = &image[prg_at + prg_kb * 1024 - 6];
    vectors[0] = 0x00;
    vectors[1] = 0xE0;   // NMI
    vectors[2] = 0x00;
    vectors[3] = 0xE0;   // reset
    vectors[4] = 0x00;
    vectors[5] = 0xE0;   // IRQ
    for (uint32_t i = 0; i < chr_kb * 1024; i++) image[prg_at + prg_kb * 1024 + i] = (uint8_t)(i >> 10);
    ASSERT_EQ(rur_load_ines(image.data(), image.size()), 1) << "board " << board;
    rur_power_on(0);
    hw.cycles = 1000;
}

uint8_t chr_page(int window) { return hw_cart.chr_mem[hw_cart.chr_off[window]]; }

// Clocks the board one CPU cycle as the master clock does.
void cycle()
{
    hw.cycles++;
    hw_cart_cpu_clock();
}

int cycles_until_irq(int limit)
{
    for (int n = 1; n <= limit; n++) {
        cycle();
        if (hw_cart_irq()) return n;
    }
    return -1;
}

std::string dump_text()
{
    char *text = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&text, &len);
    hw_cart_state_dump(f);
    fclose(f);
    std::string s(text, len);
    free(text);
    return s;
}

// ---------------------------------------------------------------- VRC2/VRC4

struct line_case {
    int board, submapper;
    uint16_t addr;   // a CHR register write
    int reg;         // vrc_chr index expected to change
    int high;        // 1: high nibble
};

// $B000 page: registers 0 and 1; e bit 0 picks the nibble, e bit 1 the register.
const line_case line_cases[] = {
    {21, 0, 0xB002, 0, 1}, {21, 0, 0xB040, 0, 1}, {21, 0, 0xB004, 1, 0}, {21, 0, 0xB080, 1, 0}, {21, 1, 0xB040, 0, 0},
    {21, 2, 0xB002, 0, 0}, {21, 2, 0xB040, 0, 1}, {22, 0, 0xB002, 0, 1}, {22, 0, 0xB001, 1, 0}, {23, 0, 0xB001, 0, 1},
    {23, 0, 0xB004, 0, 1}, {23, 0, 0xB002, 1, 0}, {23, 0, 0xB008, 1, 0}, {23, 1, 0xB004, 0, 0}, {23, 2, 0xB001, 0, 0},
    {23, 3, 0xB004, 0, 0}, {25, 0, 0xB002, 0, 1}, {25, 0, 0xB008, 0, 1}, {25, 0, 0xB001, 1, 0}, {25, 0, 0xB004, 1, 0},
};

TEST(Vrc24, AddressLineVariants)
{
    for (const line_case &lc : line_cases) {
        load(lc.board, lc.submapper, lc.board == 22 ? 0 : 7);
        for (int i = 0; i < 8; i++) hw_cart.vrc_chr[i] = 0;
        hw_cart_cpu_write(lc.addr, 0x05);
        for (int i = 0; i < 8; i++) {
            uint16_t want = i == lc.reg ? (lc.high ? 0x50 : 0x05) : 0;
            EXPECT_EQ(hw_cart.vrc_chr[i], want)
                << "board " << lc.board << " sub " << lc.submapper << " addr " << std::hex << lc.addr << " reg " << i;
        }
    }
}

TEST(Vrc24, BankingAndMirroring)
{
    load(21, 0, 7);
    hw_cart_cpu_write(0x8000, 3);
    hw_cart_cpu_write(0xA000, 5);
    EXPECT_EQ(hw_cart_window_byte(0x8000), 0xEA);
    EXPECT_EQ(hw_cart.prg_off[0], 3u * 8192);
    EXPECT_EQ(hw_cart.prg_off[2], 5u * 8192);
    EXPECT_EQ(hw_cart.prg_off[4], 14u * 8192);
    hw_cart_cpu_write(0x9004, 2);   // e 2: swap mode
    EXPECT_EQ(hw_cart.prg_off[0], 14u * 8192);
    EXPECT_EQ(hw_cart.prg_off[4], 3u * 8192);
    hw_cart_cpu_write(0xC000, 0x07);
    hw_cart_cpu_write(0xC002, 0x01);   // register 2 = $17
    EXPECT_EQ(chr_page(2), 0x17);
    const uint8_t mirror_of[4] = {1, 0, 2, 3};
    for (uint8_t m = 0; m < 4; m++) {
        hw_cart_cpu_write(0x9000, m);
        EXPECT_EQ(hw_cart.mirroring, mirror_of[m]);
    }
}

TEST(Vrc24, Vrc2LatchWithoutWorkRam)
{
    load(22);
    ASSERT_EQ(hw_cart.wram_present, 0);
    hw_cart_cpu_write(0x6000, 0xFF);
    uint8_t v = 0xA4;   // open bus on entry
    ASSERT_EQ(hw_cart_cpu_read(0x6000, &v), 1);
    EXPECT_EQ(v, 0xA5);
    hw_cart_cpu_write(0x6000, 0x00);
    v = 0xA5;
    ASSERT_EQ(hw_cart_cpu_read(0x6000, &v), 1);
    EXPECT_EQ(v, 0xA4);
    v = 0x33;
    EXPECT_EQ(hw_cart_cpu_read(0x7000, &v), 0);
}

// ---------------------------------------------------------------- VRC IRQ

TEST(VrcIrq, ScanlinePrescalerTiming)
{
    load(21, 0, 7);
    hw_cart_cpu_write(0xF000, 0x0D);
    hw_cart_cpu_write(0xF002, 0x0F);   // latch $FD
    hw_cart_cpu_write(0xF004, 0x02);   // enable, scanline mode, reload now
    EXPECT_EQ(hw_cart.irq_counter, 0xFD);
    // The write's next cycle does not count; three clocks of 341/3 cycles
    // each (341 CPU cycles in all) take the counter past $FF.
    EXPECT_EQ(cycles_until_irq(2000), 1 + 341);
    EXPECT_EQ(hw_cart.irq_counter, 0xFD);
    // $F003 acknowledges and copies the enable-after-acknowledge bit.
    hw_cart_cpu_write(0xF006, 0);
    EXPECT_EQ(hw_cart_irq(), 0);
    EXPECT_EQ(hw_cart.irq_enable, 0);
    hw_cart_cpu_write(0xF004, 0x03);
    hw_cart_cpu_write(0xF006, 0);
    EXPECT_EQ(hw_cart.irq_enable, 1);
}

TEST(VrcIrq, CycleModeAndReloadSkip)
{
    load(21, 0, 7);
    hw_cart_cpu_write(0xF000, 0x00);
    hw_cart_cpu_write(0xF002, 0x0F);   // latch $F0
    hw_cart_cpu_write(0xF004, 0x06);   // enable, cycle mode
    EXPECT_EQ(cycles_until_irq(100), 1 + 16);
}

TEST(VrcIrq, Vrc3SixteenAndEightBit)
{
    load(73, -1, 0, 0);
    hw_cart_cpu_write(0x8000, 0xE);
    hw_cart_cpu_write(0x9000, 0xF);
    hw_cart_cpu_write(0xA000, 0xF);
    hw_cart_cpu_write(0xB000, 0xF);   // latch $FFFE
    hw_cart_cpu_write(0xC000, 0x02);
    EXPECT_EQ(cycles_until_irq(100), 1 + 2);
    EXPECT_EQ(hw_cart.irq_counter16, 0xFFFE);
    // 8-bit mode: only the low byte reloads.
    hw_cart_cpu_write(0xD000, 0);
    hw_cart_cpu_write(0x9000, 0x0);
    hw_cart_cpu_write(0xA000, 0x3);
    hw_cart_cpu_write(0xB000, 0x1);   // latch $130E
    hw_cart.irq_counter16 = 0x42FF;
    hw_cart_cpu_write(0xC000, 0x06);   // 8-bit mode, reload from latch now
    hw_cart.irq_counter16 = 0x42FF;
    cycle();   // the write's next cycle does not count
    cycle();
    EXPECT_EQ(hw_cart.irq_counter16, 0x420E);
    EXPECT_EQ(hw_cart_irq(), 1);
}

TEST(Vrc1, Banking)
{
    load(75);
    EXPECT_EQ(hw_cart.prg_off[0], 0u);
    EXPECT_EQ(hw_cart.prg_off[6], 15u * 8192);
    hw_cart_cpu_write(0x9000, 0x07);   // horizontal, CHR high bits
    hw_cart_cpu_write(0xE000, 0x02);
    hw_cart_cpu_write(0xF000, 0x03);
    EXPECT_EQ(hw_cart.mirroring, 0);
    EXPECT_EQ(chr_page(0), (2 + 16) * 4);
    EXPECT_EQ(chr_page(4), ((3 + 16) * 4) & 127);
}

// ---------------------------------------------------------------- VRC6

TEST(Vrc6, ChannelEdgeCases)
{
    load(24);
    hw_cart_cpu_write(0x9002, 0x80);
    for (int i = 0; i < 50; i++) cycle();
    hw_cart_cpu_write(0x9002, 0x00);   // bit 7 clear restarts at step 15
    EXPECT_EQ(hw_cart.vrc6_step[0], 15);

    hw_cart_cpu_write(0x9003, 4);   // shift 8
    hw_cart_cpu_write(0xA001, 0xFF);
    hw_cart_cpu_write(0xA002, 0x8F);
    hw_cart.vrc6_timer[1] = 0;
    cycle();
    EXPECT_EQ(hw_cart.vrc6_timer[1], 15);

    hw_cart_cpu_write(0x9003, 0);
    hw_cart_cpu_write(0x9002, 0x00);
    hw_cart_cpu_write(0xA002, 0x00);
    hw_cart_cpu_write(0xB000, 42);
    hw_cart_cpu_write(0xB001, 0);
    hw_cart_cpu_write(0xB002, 0x80);
    int peak = 0;
    for (int i = 0; i < 200; i++) {
        cycle();
        if (hw_cart.vrc6_accumulator > peak) peak = hw_cart.vrc6_accumulator;
    }
    EXPECT_EQ(peak, 252);
    hw_cart.vrc6_accumulator = 252;
    EXPECT_DOUBLE_EQ(hw_cart_audio_level(), 31 * -0.00992);
}

TEST(Vrc6, SwappedLinesOnVrc6b)
{
    load(26);
    hw_cart_cpu_write(0xD001, 0x21);   // A0 set = register 2 on 26
    EXPECT_EQ(hw_cart.vrc_chr[2], 0x21);
    hw_cart_cpu_write(0xD002, 0x22);
    EXPECT_EQ(hw_cart.vrc_chr[1], 0x22);
}

// Sum of |sample| over n frames of the machine's audio output.
long audio_energy(int frames, std::vector<int16_t> *keep = nullptr)
{
    int16_t buf[4096];
    long energy = 0;
    for (int f = 0; f < frames; f++) {
        rur_run_frame();
        uint64_t n;
        while ((n = rur_audio_read(buf, 4096)) > 0) {
            for (uint64_t i = 0; i < n; i++) {
                energy += labs((long)buf[i] - buf[0]);
                if (keep) keep->push_back(buf[i]);
            }
            if (n < 4096) break;
        }
    }
    return energy;
}

TEST(Vrc6, AudioReachesTheOutput)
{
    load(24);
    ASSERT_EQ(rur_audio_enable(48000), 1);
    rur_run_power_on();
    long quiet = audio_energy(3);
    hw_cart_cpu_write(0x9000, 0x7F);   // duty 8/16, volume 15
    hw_cart_cpu_write(0x9001, 0x00);
    hw_cart_cpu_write(0x9002, 0x81);
    long loud = audio_energy(3);
    rur_audio_enable(0);
    EXPECT_GT(loud, quiet + 10000);
}

// ---------------------------------------------------------------- VRC7

// Instrument 3 on channel 0, key on.
void vrc7_note(void)
{
    const uint8_t regs[][2] = {{0x30, 0x30}, {0x10, 0x80}, {0x20, 0x19}};
    for (const auto &r : regs) {
        hw_cart_cpu_write(0x9010, r[0]);
        hw_cart_cpu_write(0x9030, r[1]);
    }
}

// The next n FM samples as the board makes them, one per 36 CPU cycles.
std::vector<int16_t> fm_samples(int n)
{
    std::vector<int16_t> out;
    while ((int)out.size() < n) {
        uint64_t phase = hw_cart.vrc7.phase;
        cycle();
        if (hw_cart.vrc7.phase < phase) out.push_back(hw_cart.vrc7.output);
    }
    return out;
}

TEST(Vrc7, RegisterShadowAndSilence)
{
    load(85);
    hw_cart_cpu_write(0x9010, 0x09);
    hw_cart_cpu_write(0x9030, 0x55);
    hw_cart_cpu_write(0x9010, 0x16);
    hw_cart_cpu_write(0x9030, 0x55);
    EXPECT_EQ(hw_cart.vrc7.reg[0x09], 0);
    EXPECT_EQ(hw_cart.vrc7.reg[0x16], 0);
    vrc7_note();
    EXPECT_EQ(hw_cart.vrc7.reg[0x30], 0x30);
    int heard = 0;
    for (int i = 0; i < 36 * 400; i++) {
        cycle();
        if (hw_cart.vrc7.output) heard = 1;
    }
    EXPECT_EQ(heard, 1);
    hw_cart_cpu_write(0xE000, 0x40);   // sound reset: silent at once
    EXPECT_EQ(hw_cart.vrc7.output, 0);
    for (int i = 0; i < 36 * 50; i++) {
        cycle();
        EXPECT_EQ(hw_cart.vrc7.output, 0);
    }
}

TEST(Vrc7, AudioInOutputAndStateReproduction)
{
    load(85);
    ASSERT_EQ(rur_audio_enable(48000), 1);
    rur_run_power_on();
    audio_energy(30);   // let the output filters settle after power-on
    long quiet = audio_energy(2);
    vrc7_note();
    long loud = audio_energy(2);
    EXPECT_GT(loud, quiet + 10000);

    rur_audio_enable(0);

    uint8_t *blob = nullptr;
    size_t size = 0;
    char error[256] = "";
    ASSERT_EQ(rur_state_save(&blob, &size, error, sizeof error), 1) << error;
    // A state load rebuilds the FM core from the register shadow; two loads
    // of the same state give the same samples, and they are not silent.
    ASSERT_EQ(rur_state_load(blob, size, error, sizeof error), 1) << error;
    std::vector<int16_t> first = fm_samples(3000);
    ASSERT_EQ(rur_state_load(blob, size, error, sizeof error), 1) << error;
    std::vector<int16_t> second = fm_samples(3000);
    free(blob);
    long e1 = 0;
    for (int16_t v : first) e1 += labs(v);
    EXPECT_GT(e1, 10000);
    EXPECT_EQ(first, second);

    // A snapshot copies the whole core: the continued run and the run after
    // restoring give identical samples.
    rur_snapshot *snap = rur_snapshot_new();
    ASSERT_NE(snap, nullptr);
    rur_snapshot_take(snap);
    std::vector<int16_t> a = fm_samples(3000);
    rur_snapshot_restore(snap);
    std::vector<int16_t> b = fm_samples(3000);
    rur_snapshot_free(snap);
    EXPECT_EQ(a, b);
}

TEST(Opll, CoreBasics)
{
    OPLL *o = OPLL_new(3579545, 49716);
    ASSERT_NE(o, nullptr);
    OPLL_reset(o);
    OPLL_setMask(o, 0x3FC0);
    o->inp_step = o->out_step;
    for (int i = 0; i < 1000; i++) EXPECT_EQ(OPLL_calc(o), 0);
    OPLL_writeReg(o, 0x30, 0x10);
    OPLL_writeReg(o, 0x10, 0xAC);
    OPLL_writeReg(o, 0x20, 0x18);   // key on, block 4
    int peak = 0, crossings = 0, prev = 0;
    for (int i = 0; i < 49716 / 10; i++) {
        int s = OPLL_calc(o);
        if (abs(s) > peak) peak = abs(s);
        if ((prev < 0) != (s < 0)) crossings++;
        prev = s;
    }
    EXPECT_GT(peak, 500);
    EXPECT_GT(crossings, 20);
    // A muted channel contributes nothing.
    OPLL_setMask(o, 0x3FC1);
    for (int i = 0; i < 100; i++) EXPECT_EQ(OPLL_calc(o), 0);
    // Key off releases towards silence.
    OPLL_setMask(o, 0x3FC0);
    OPLL_writeReg(o, 0x20, 0x08);
    for (int i = 0; i < 49716 * 3; i++) OPLL_calc(o);
    EXPECT_EQ(o->ch[0].car.env, 127);
    OPLL_delete(o);
}

// ---------------------------------------------------------------- hash and dump

TEST(VrcBoards, StateHashAndDumpFollowRegisters)
{
    struct hash_case {
        int board;
        uint16_t addr;
        uint8_t value;
        const char *line;
    };
    const hash_case cases[] = {
        {21, 0xB000, 0x03, "cart.vrc_chr[0] 003"},    {22, 0xB000, 0x03, "cart.vrc_chr[0] 003"},
        {23, 0xB000, 0x03, "cart.vrc_chr[0] 003"},    {25, 0xB000, 0x03, "cart.vrc_chr[0] 003"},
        {73, 0x8000, 0x05, "cart.irq_latch16 0005"},  {75, 0xE000, 0x03, "cart.chr0 03"},
        {24, 0x9000, 0x12, "cart.vrc6.ch0 12 00 00"}, {26, 0xD000, 0x07, "cart.vrc_chr[0] 007"},
        {85, 0xA000, 0x09, "cart.vrc_chr[0] 009"},
    };
    for (const hash_case &hc : cases) {
        load(hc.board);
        uint64_t before = hw_cart_state_hash(0);
        hw_cart_cpu_write(hc.addr, hc.value);
        EXPECT_NE(hw_cart_state_hash(0), before) << "board " << hc.board;
        EXPECT_NE(dump_text().find(hc.line), std::string::npos) << "board " << hc.board << ": " << hc.line;
    }
    // VRC7: the FM register shadow and the core's generator state.
    load(85);
    uint64_t before = hw_cart_state_hash(0);
    hw_cart_cpu_write(0x9010, 0x30);
    hw_cart_cpu_write(0x9030, 0x42);
    uint64_t after = hw_cart_state_hash(0);
    EXPECT_NE(after, before);
    EXPECT_NE(dump_text().find("cart.vrc7.reg30 42"), std::string::npos);
    vrc7_note();
    for (int i = 0; i < 36 * 10; i++) cycle();
    EXPECT_NE(hw_cart_state_hash(0), after);
}

}   // namespace
