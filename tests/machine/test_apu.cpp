// The APU channels and frame counter, stepped directly: each "cycle" below is
// one CPU cycle whose register access comes before its APU step, as on the
// bus. Positions are counted from the step of the writing cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/apu/apu.h"
#include "machine/apu/audio.h"
#include "machine/hw.h"
#include "machine/rur.h"

namespace {

class Apu : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(&hw_region_timing, 0, sizeof hw_region_timing);
        std::memset(&hw_extra_timing, 0, sizeof hw_extra_timing);
        audio.enabled = 0;
        apu_power_on();
        apu_cycle();   // power-on primes one step
    }
    void TearDown() override { audio.enabled = 0; }

    static void steps(int n)
    {
        for (int i = 0; i < n; i++) apu_cycle();
    }
    static void write(uint16_t a, uint8_t v)
    {
        apu_write(a, v);
        apu_cycle();
    }
    // Runs until the next step is frame-counter position n (counter = n - 1).
    static void run_to_position(uint16_t n)
    {
        for (int i = 0; i < 40000 && apu.counter != n - 1; i++) apu_cycle();
        ASSERT_EQ(apu.counter, n - 1);
    }
};

TEST_F(Apu, PowerOnState)
{
    apu_power_on();
    EXPECT_EQ(apu.put, 1);
    EXPECT_EQ(apu.reset_delay, -1);
    EXPECT_EQ(apu.dmc_rate, 428);
    EXPECT_EQ(apu.dmc_timer, 1022);
    EXPECT_EQ(apu.dmc_addr, 0xC000);
    EXPECT_EQ(apu.dmc_sample_len, 1);
    EXPECT_EQ(apu.noise_lfsr, 1);
    EXPECT_EQ(apu.tri_output, 15);
    uint64_t size = 0;
    EXPECT_EQ(apu_state_ptr(&size), (void *)&apu);
    EXPECT_EQ(size, 132u);
    hw_region_timing.pal = 1;
    apu_power_on();
    EXPECT_EQ(apu.dmc_rate, 398);
}

// $4017 restarts the counter on the 4th step after a write on a put cycle,
// the 5th after a get cycle; the flag then rises at position 29828.
TEST_F(Apu, FrameIrqFlagTimingAndStatusRead)
{
    for (int parity = 0; parity < 2; parity++) {
        SetUp();
        if (parity) steps(1);
        int put = apu.put;
        write(0x4017, 0x00);
        int n = 1;
        while (!apu.frame_irq && n < 40000) {
            apu_cycle();
            n++;
        }
        EXPECT_EQ(n, (put ? 4 : 5) + 29827) << "put " << put;
        EXPECT_EQ(apu_read_status() & 0x40, 0x40);   // seen on the cycle it is set
        apu.frame_irq_clear = 0;
        steps(2);   // the flag is set again at 29829 and 29830
        // A read sees the flag; it clears at the next put step, not at the read.
        uint8_t status = apu_read_status();
        EXPECT_EQ(status & 0x40, 0x40);
        EXPECT_EQ(hw.internal_bus, status);
        EXPECT_EQ(apu.frame_irq, 1);
        int cleared_at_put = apu.put;
        apu_cycle();
        if (cleared_at_put) {
            EXPECT_EQ(apu.frame_irq, 0);
        } else {
            EXPECT_EQ(apu.frame_irq, 1);
            apu_cycle();
            EXPECT_EQ(apu.frame_irq, 0);
        }
        EXPECT_EQ(apu.frame_irq_out, 0);
    }
}

TEST_F(Apu, PalPositionsAndTables)
{
    hw_region_timing.pal = 1;
    apu_power_on();
    apu_cycle();
    int put = apu.put;
    write(0x4017, 0x00);
    int n = 1;
    while (!apu.frame_irq && n < 40000) {
        apu_cycle();
        n++;
    }
    EXPECT_EQ(n, (put ? 4 : 5) + 33251);
    write(0x400E, 0x0F);
    EXPECT_EQ(apu.noise_period, 3778);
    write(0x4010, 0x00);
    EXPECT_EQ(apu.dmc_rate, 398);
    // The table is chosen by the region at the time of the write.
    hw_region_timing.pal = 0;
    write(0x400E, 0x0F);
    EXPECT_EQ(apu.noise_period, 4068);
    write(0x4010, 0x0F);
    EXPECT_EQ(apu.dmc_rate, 54);
}

TEST_F(Apu, InhibitedFrameIrqFlagsButNeverRaisesLine)
{
    write(0x4017, 0x40);
    hw.irq_line = 0;
    int seen = 0, line = 0;
    for (int i = 0; i < 30000; i++) {
        apu_cycle();
        apu_sample_irq();
        line |= hw.irq_line;
        if (apu.frame_irq) {
            seen++;
            EXPECT_GE(apu.counter, 29828);
            EXPECT_LE(apu.counter, 29829);
        }
    }
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(apu.frame_irq, 0);
}

TEST_F(Apu, FrameIrqReachesLineAtNextSample)
{
    write(0x4017, 0x00);
    run_to_position(29828);
    apu_cycle();
    ASSERT_EQ(apu.frame_irq, 1);
    apu_sample_irq();
    EXPECT_EQ(hw.irq_line, 0);
    apu_cycle();
    apu_sample_irq();
    EXPECT_EQ(hw.irq_line, 1);
    EXPECT_EQ(apu_irq_output(), 1);
}

TEST_F(Apu, FiveStepWriteClocksLengthAtOnce)
{
    write(0x4015, 0x01);
    write(0x4003, 0x08);   // length index 1: 254
    ASSERT_EQ(apu.len[0].counter, 254);
    write(0x4017, 0x80);
    EXPECT_EQ(apu.len[0].counter, 253);
    write(0x4017, 0x00);
    EXPECT_EQ(apu.len[0].counter, 253);
}

TEST_F(Apu, LengthReloadOnHalfFrameStep)
{
    write(0x4015, 0x0F);
    write(0x4003, 0x00);   // 10
    ASSERT_EQ(apu.len[0].counter, 10);
    run_to_position(14913);
    write(0x4003, 0x08);   // reload written on the half-frame step: lost
    EXPECT_EQ(apu.len[0].counter, 9);
    apu_cycle();
    EXPECT_EQ(apu.len[0].counter, 9);

    // Counter at 0: the reload is taken, without a decrement.
    run_to_position(14913);
    write(0x400F, 0x08);   // noise, 254
    EXPECT_EQ(apu.len[3].counter, 254);
    apu_cycle();
    EXPECT_EQ(apu.len[3].counter, 254);
}

TEST_F(Apu, HaltWrittenOnHalfFrameStepIsLate)
{
    write(0x4015, 0x02);
    write(0x4007, 0x00);   // 10
    run_to_position(14913);
    write(0x4004, 0x20);   // halt
    EXPECT_EQ(apu.len[1].counter, 9);
    run_to_position(29829);
    apu_cycle();
    EXPECT_EQ(apu.len[1].counter, 9);
}

TEST_F(Apu, DisabledChannelLosesLengthAndRefusesReload)
{
    write(0x4015, 0x04);
    write(0x400B, 0x08);
    EXPECT_EQ(apu_read_status() & 0x04, 0x04);
    write(0x4015, 0x00);
    EXPECT_EQ(apu.len[2].counter, 0);
    write(0x400B, 0x08);
    EXPECT_EQ(apu.len[2].counter, 0);
    EXPECT_EQ(apu_read_status() & 0x0F, 0);
}

TEST_F(Apu, PulseSilencedByPeriodOrSweepTarget)
{
    struct {
        uint8_t sweep;
        uint16_t period;
        uint8_t level;
    } cases[] = {
        {0x00, 5, 0},                           // below 8
        {0x00, 8, 15},     {0x01, 0x400, 15},   // target $600
        {0x01, 0x600, 0},                       // target $900, sweep disabled
        {0x09, 0x600, 15},                      // negated target
        {0x00, 0x7FF, 0},                       // shift 0, no negate: target 2P = $FFE
    };
    for (auto &c : cases) {
        SetUp();
        write(0x4015, 0x01);
        write(0x4000, 0xDF);   // duty 3, halt, constant volume 15
        write(0x4001, c.sweep);
        write(0x4002, (uint8_t)(c.period & 0xFF));
        write(0x4003, (uint8_t)(c.period >> 8 | 0x08));
        uint8_t l[5];
        apu_channel_levels(l);
        EXPECT_EQ(l[0], c.level) << "sweep " << int(c.sweep) << " period " << c.period;
    }
}

TEST_F(Apu, TrianglePeriodZeroOrOneFreezesOutput)
{
    audio.enabled = 1;
    audio.step = 1e30;   // mix without emitting
    write(0x4015, 0x04);
    write(0x4008, 0xFF);
    write(0x400A, 0x20);
    write(0x400B, 0x08);
    write(0x4017, 0x80);   // quarter clock loads the linear counter
    ASSERT_NE(apu.tri_linear, 0);
    steps(500);
    for (uint8_t period : {0, 1}) {
        write(0x400A, period);
        write(0x400B, 0x08);
        uint8_t out = apu.tri_output, step = apu.tri_step;
        steps(300);
        EXPECT_NE(apu.tri_step, step);
        EXPECT_EQ(apu.tri_output, out);
    }
}

TEST_F(Apu, ChannelsStandStillWhileAudioIsOff)
{
    write(0x4015, 0x0F);
    write(0x400E, 0x00);
    write(0x4008, 0xFF);
    write(0x400A, 0x10);
    write(0x400B, 0x08);
    write(0x4017, 0x80);
    uint8_t step = apu.tri_step;
    steps(2000);
    EXPECT_EQ(apu_noise_lfsr(), 1);
    EXPECT_EQ(apu.tri_step, step);
    EXPECT_EQ(apu_read_status() & 0x0F, 0x04);   // lengths still run
    audio.enabled = 1;
    audio.step = 1e30;
    steps(2000);
    EXPECT_NE(apu_noise_lfsr(), 1);
}

TEST_F(Apu, NoiseLfsrFeedback)
{
    audio.enabled = 1;
    audio.step = 1e30;
    apu_debug_set_noise(1, 0);
    write(0x400E, 0x00);
    EXPECT_EQ(apu_noise_lfsr(), 0x4000);   // bit0 ^ bit1 = 1 into bit 14
    apu_debug_set_noise(0x41, 0);
    write(0x400E, 0x80);                 // mode: bit 6 taps
    EXPECT_EQ(apu_noise_lfsr(), 0x20);   // 1 ^ 1 = 0
}

TEST_F(Apu, DmcDisableClearsStatusAtOnceBytesLater)
{
    write(0x4013, 0x01);   // 17 bytes
    write(0x4015, 0x10);
    EXPECT_EQ(apu.dmc_bytes, 17);
    EXPECT_EQ(apu_read_status() & 0x10, 0x10);
    for (int parity = 0; parity < 2; parity++) {
        apu.dmc_bytes = 17;
        apu.dmc_enable = 1;
        int put = apu.put;
        apu_write(0x4015, 0x00);
        EXPECT_EQ(apu_read_status() & 0x10, 0);
        int n = 0;
        while (apu.dmc_bytes && n < 10) {
            apu_cycle();
            n++;
        }
        EXPECT_EQ(n, put ? 3 : 4);
        if (parity == 0) apu_cycle();
    }
}

TEST_F(Apu, DmcRegistersAndOutputUnit)
{
    write(0x4010, 0x8F);
    EXPECT_EQ(apu.dmc_rate, 54);
    EXPECT_EQ(apu.dmc_irq_enable, 1);
    write(0x4011, 0xFF);
    EXPECT_EQ(apu.dmc_level, 127);
    write(0x4012, 0xFF);
    EXPECT_EQ(apu.dmc_sample_addr, 0xFFC0);
    write(0x4013, 0xFF);
    EXPECT_EQ(apu.dmc_sample_len, 0xFF1);
    apu.dmc_irq = 1;
    write(0x4010, 0x0F);
    EXPECT_EQ(apu.dmc_irq, 0);
    // Output unit: a byte of ones raises the level by 2 per bit, capped below 126.
    apu.dmc_level = 100;
    apu.dmc_buffer = 0xFF;
    apu.dmc_have_buffer = 1;
    apu.dmc_bits = 1;
    apu_debug_set_dmc_timer(2);
    if (apu.put) apu_cycle();
    apu_cycle();   // output cycle starts with the buffered byte
    EXPECT_EQ(apu.dmc_out_silent, 0);
    EXPECT_EQ(apu.dmc_shifter, 0xFF);
    for (int bit = 0; bit < 8; bit++) {
        apu_debug_set_dmc_timer(2);
        if (apu.put) apu_cycle();
        apu_cycle();
    }
    EXPECT_EQ(apu.dmc_level, 116);
    apu_dmc_debug d;
    apu_debug_dmc(&d);
    EXPECT_EQ(d.dmc_bits, apu.dmc_bits);
    EXPECT_EQ(d.dmc_timer, apu.dmc_timer);
}

TEST_F(Apu, LoadedRecordRunsOnAsSaved)
{
    // A record copied in through apu_state_ptr, as a state load does, runs on
    // exactly as it did when it was saved, whatever the steps in between
    // left behind: saved right after a write, before that write's step, or
    // just short of a frame-counter event.
    struct write_op {
        uint16_t address;
        uint8_t value;
    };
    struct {
        const char *what;
        write_op last;   // written just before the save, without its step
        int before;      // steps run before that write
    } cases[] = {
        {"pulse halt and envelope", {0x4000, 0x9A}, 100},
        {"pulse length and period", {0x4003, 0x09}, 100},
        {"triangle period from 0", {0x400B, 0x08}, 100},
        {"noise length", {0x400F, 0x18}, 100},
        {"channel enables", {0x4015, 0x0B}, 100},
        {"five-step sequence", {0x4017, 0x80}, 100},
        {"DMC level", {0x4011, 0x40}, 100},
        {"four-step IRQ soon", {0x4008, 0xFF}, 29808},
    };
    const write_op setup[] = {
        {0x4015, 0x1F}, {0x4000, 0xBF}, {0x4002, 0x40}, {0x4003, 0x0A}, {0x4004, 0x5C},
        {0x4006, 0x10}, {0x4007, 0x02}, {0x4008, 0x81}, {0x400A, 0x01}, {0x400B, 0x00},
        {0x400C, 0x37}, {0x400E, 0x03}, {0x400F, 0x08}, {0x4010, 0x0F}, {0x4013, 0x02},
    };
    for (auto &c : cases) {
        SetUp();
        ASSERT_EQ(rur_audio_enable(48000), 1);
        audio.step = 1e30;   // sum the mix without emitting
        for (const write_op &w : setup) write(w.address, w.value);
        steps(c.before);
        apu_write(c.last.address, c.last.value);
        uint64_t size = 0;
        void *record = apu_state_ptr(&size);
        ASSERT_EQ(size, sizeof(apu_record));
        apu_record saved;
        std::memcpy(&saved, record, size);
        std::vector<apu_record> records[2];
        std::vector<double> sums[2];
        for (int run = 0; run < 2; run++) {
            if (run == 1) std::memcpy(apu_state_ptr(nullptr), &saved, sizeof saved);
            audio.sum = audio.phase = 0;
            audio.count = 0;
            for (int i = 0; i < 40000; i++) {
                apu_cycle();
                records[run].push_back(apu);
                sums[run].push_back(audio.sum);
            }
        }
        for (int i = 0; i < 40000; i++) {
            ASSERT_EQ(std::memcmp(&records[0][i], &records[1][i], sizeof(apu_record)), 0) << c.what << " step " << i;
            ASSERT_EQ(sums[0][i], sums[1][i]) << c.what << " step " << i;
        }
        EXPECT_NE(sums[0].back(), 0.0) << c.what;
    }
    audio.enabled = 0;
}

TEST_F(Apu, OwedStepsAreTheStepsTheyStandFor)
{
    // A quiet cycle owes its step, and skips its IRQ sample, while
    // apu_owe_horizon allows; apu_sync later takes the steps. Against a run
    // sampled and stepped every cycle, the owing run must show the same IRQ
    // line and DMA request on every cycle, and the same record and mix sum
    // whenever it syncs. The cases cross the events the horizon stops at:
    // the DMC timer at its fastest and slowest rate, frame-counter steps and
    // the IRQ of the four-step sequence, the five-step sequence, a strobed
    // controller port; with sound on and off.
    struct write_op {
        uint16_t address;
        uint8_t value;
    };
    const write_op channels[] = {
        {0x4015, 0x0F}, {0x4000, 0xBF}, {0x4002, 0x40}, {0x4003, 0x0A}, {0x4004, 0x5C}, {0x4006, 0x10}, {0x4007, 0x02},
        {0x4008, 0x81}, {0x400A, 0x21}, {0x400B, 0x00}, {0x400C, 0x37}, {0x400E, 0x03}, {0x400F, 0x08},
    };
    struct {
        const char *what;
        write_op ops[3];
        bool owes;   // most steps may be owed
    } cases[] = {
        {"four-step, IRQ on", {{0x4017, 0x00}, {0x4010, 0x00}, {0x4010, 0x00}}, true},
        {"DMC fastest rate, IRQ on", {{0x4010, 0x8F}, {0x4013, 0x01}, {0x4015, 0x1F}}, true},
        {"DMC slowest rate, looping", {{0x4010, 0x40}, {0x4013, 0x04}, {0x4015, 0x1F}}, true},
        {"five-step", {{0x4017, 0x80}, {0x4010, 0x0C}, {0x4015, 0x1F}}, true},
        {"controller strobed", {{0x4016, 0x01}, {0x4017, 0x40}, {0x4010, 0x00}}, false},
    };
    const int N = 60000;
    for (int sound = 1; sound >= 0; sound--)
        for (auto &c : cases) {
            std::string what = std::string(c.what) + (sound ? "" : ", sound off");
            for (int run = 0; run < 2; run++) {
                SetUp();
                if (sound) { ASSERT_EQ(rur_audio_enable(48000), 1); }
                audio.step = 1e30;   // sum the mix without emitting
                for (const write_op &w : channels) write(w.address, w.value);
                for (const write_op &w : c.ops) write(w.address, w.value);
                audio.sum = audio.phase = 0;
                audio.count = 0;
                hw.irq_line = 0;
                static std::vector<apu_record> records;
                static std::vector<double> sums;
                static std::vector<uint8_t> lines, dma;
                if (run == 0) {
                    records.clear(), sums.clear(), lines.clear(), dma.clear();
                    for (int i = 0; i < N; i++) {
                        apu_sample_irq();
                        lines.push_back(hw.irq_line);
                        dma.push_back(apu.dmc_dma);
                        apu_cycle();
                        records.push_back(apu);
                        sums.push_back(audio.sum);
                    }
                    continue;
                }
                int owed_cycles = 0;
                for (int i = 0; i < N; i++) {
                    if (!apu_owe_left) {
                        apu_sync();
                        apu_sample_irq();
                        apu_owe_left = apu_owe_horizon();
                    }
                    ASSERT_EQ(hw.irq_line, lines[i]) << what << " cycle " << i;
                    ASSERT_EQ(apu.dmc_dma, dma[i]) << what << " cycle " << i;
                    if (apu_owe_left) {
                        apu_owe_left--;
                        apu_owed++;
                        owed_cycles++;
                    } else {
                        apu_cycle();
                    }
                    if (i % 997 == 0 || i == N - 1) {
                        apu_sync();
                        ASSERT_EQ(std::memcmp(&apu, &records[i], sizeof(apu_record)), 0) << what << " cycle " << i;
                        ASSERT_EQ(audio.sum, sums[i]) << what << " cycle " << i;
                    }
                }
                if (c.owes) EXPECT_GT(owed_cycles, N / 2) << what;
                else EXPECT_EQ(owed_cycles, 0) << what;
            }
        }
    audio.enabled = 0;
}

TEST_F(Apu, HashAndDumpCoverTheTabledFields)
{
    uint64_t h1 = apu_state_hash(0);
    apu.noise_lfsr ^= 0x1234;   // channel internals are not in the table
    EXPECT_EQ(apu_state_hash(0), h1);
    apu.buttons[1] ^= 1;
    EXPECT_NE(apu_state_hash(0), h1);

    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    apu_state_dump(f);
    std::fclose(f);
    std::string text(buf, len);
    free(buf);
    int lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 49);
    EXPECT_NE(text.find("apu.put "), std::string::npos);
    EXPECT_NE(text.find("apu.dmc_timer "), std::string::npos);
    char want[32];
    std::snprintf(want, sizeof want, "apu.dmc_rate %02X%02X\n", apu.dmc_rate & 0xFF, apu.dmc_rate >> 8);
    EXPECT_NE(text.find(want), std::string::npos);
    EXPECT_EQ(text.find("apu.dmc_buffer"),
              text.find("apu.dmc_addr") + text.substr(text.find("apu.dmc_addr")).find('\n') + 1);
}

}   // namespace
