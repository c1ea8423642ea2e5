// The audio output stage: mixing tables, resampling step, output filters,
// console variants and the sample ring the host drains.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "machine/apu/apu.h"
#include "machine/apu/audio.h"
#include "machine/hw.h"
#include "machine/rur.h"
#include "machine/run.h"
#include "tests/testroms.h"

namespace {

class Audio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from a zeroed audio block, so tables, filter states and ring indices
        // come only from its own rur_audio_enable. The per-variant loops below call SetUp again to
        // get the same fresh start.
        std::memset(&audio, 0, sizeof audio);
        std::memset(&hw_region_timing, 0, sizeof hw_region_timing);
        console_request = 0;
    }
    void TearDown() override
    {
        std::memset(&audio, 0, sizeof audio);
        console_request = 0;
    }
    static uint32_t available() { return (audio.write - audio.read) % AUDIO_RING_SIZE; }
    // The newest sample sits one slot behind write. Adding AUDIO_RING_SIZE before subtracting
    // keeps the index in range when write is 0, which gives slot AUDIO_RING_SIZE - 1.
    static int16_t last_sample() { return audio.ring[(audio.write + AUDIO_RING_SIZE - 1) % AUDIO_RING_SIZE]; }
};

TEST_F(Audio, MixingTables)
{
    ASSERT_EQ(rur_audio_enable(48000), 1);
    EXPECT_EQ(audio.pulse_table[0], 0.0f);
    EXPECT_EQ(audio.tnd_table[0], 0.0f);
    // A full-scale pulse pair contributes 0.2575 before filtering.
    EXPECT_NEAR(audio.pulse_table[30], 0.2575, 5e-5);
    // Index 0 is checked on its own above because the formula divides by n. At n = 30: 8128 / 30 ≈
    // 270.93, plus 100 gives 370.93, and 95.52 / 370.93 ≈ 0.2575.
    for (int n = 1; n < 31; n++) EXPECT_EQ(audio.pulse_table[n], (float)(95.52 / (8128.0 / n + 100))) << n;
    for (int n = 1; n < 203; n++) EXPECT_EQ(audio.tnd_table[n], (float)(163.67 / (24329.0 / n + 100))) << n;
    EXPECT_NEAR(audio.tnd_table[202], 0.7424, 1e-4);
    for (int n = 1; n < 203; n++) EXPECT_GT(audio.tnd_table[n], audio.tnd_table[n - 1]);
}

TEST_F(Audio, ResamplingStepAndBoxAverage)
{
    ASSERT_EQ(rur_audio_enable(48000), 1);
    // step is the number of apu_audio_mix calls per emitted sample, so it lies strictly between 37
    // and 38.
    EXPECT_GT(audio.step, 37.2869);
    EXPECT_LT(audio.step, 37.2870);
    // Every emitted sample averages 37 or 38 consecutive mixed values.
    std::memset(&apu, 0, sizeof apu);
    apu.tri_output = 0;
    uint32_t last = audio.write;
    int since = 0, samples = 0;
    for (int i = 0; i < 48000; i++) {
        apu_audio_mix();
        since++;
        if (audio.write != last) {
            // The first emission is skipped because its count runs from the start of the loop, not
            // from a previous sample.
            if (samples > 0) { EXPECT_TRUE(since == 37 || since == 38) << since; }
            since = 0;
            samples++;
            last = audio.write;
        }
    }
    EXPECT_NEAR(samples, 48000 / 37.2869, 1.0);
}

TEST_F(Audio, FilterCoefficientsFromTimeConstants)
{
    ASSERT_EQ(rur_audio_enable(44100), 1);
    double dt = 1.0 / 44100;
    // High-pass coefficients take the form RC / (RC + dt) and the low-pass dt / (dt + RC). With dt
    // ≈ 22.68 µs, hp1_k ≈ 0.0017684 / 0.0017911 ≈ 0.9873.
    EXPECT_DOUBLE_EQ(audio.hp1_k, 0.0017683882565766166 / (0.0017683882565766166 + dt));
    EXPECT_DOUBLE_EQ(audio.hp2_k, 0.0003617157797543079 / (0.0003617157797543079 + dt));
    EXPECT_DOUBLE_EQ(audio.lp_k, dt / (dt + 0.000011368210220849678));
    EXPECT_DOUBLE_EQ(audio.fam_k, 0.004301484948429608 / (0.004301484948429608 + dt));
    // The time constants are those of 90 Hz, 440 Hz, 14 kHz and 37 Hz corners.
    EXPECT_NEAR(1 / (2 * M_PI * 0.0017683882565766166), 90.0, 1e-9);
    EXPECT_NEAR(1 / (2 * M_PI * 0.0003617157797543079), 440.0, 1e-9);
    EXPECT_NEAR(1 / (2 * M_PI * 0.000011368210220849678), 14000.0, 1e-6);
    EXPECT_NEAR(1 / (2 * M_PI * 0.004301484948429608), 37.0, 1e-9);
}

TEST_F(Audio, SilenceAndDcDecayToZero)
{
    for (int variant : {1, 2}) {
        SetUp();
        rur_set_console(variant);
        ASSERT_EQ(rur_audio_enable(48000), 1);
        ASSERT_EQ(audio.variant, variant);
        // A long run of zero input must settle to an exact 0 sample before the step is applied.
        for (int i = 0; i < 48000; i++) apu_debug_emit(0.0);
        EXPECT_EQ(last_sample(), 0);
        apu_debug_emit(0.5);
        EXPECT_GT(last_sample(), 1000) << variant;   // the step passes at first
        for (int i = 0; i < 48000 * 2; i++) apu_debug_emit(0.5);
        EXPECT_EQ(last_sample(), 0) << variant;   // then the high-passes remove it
    }
}

TEST_F(Audio, FamicomChainHasNoLowPass)
{
    // A tone at the Nyquist rate: the NES chain's 14 kHz low-pass cuts it
    // hard, the Famicom chain (37 Hz high-pass only) passes it nearly whole.
    int peak[3] = {0, 0, 0};
    for (int variant : {1, 2}) {
        SetUp();
        rur_set_console(variant);
        ASSERT_EQ(rur_audio_enable(48000), 1);
        // Alternating ±0.5 on each emitted sample puts the tone at half the output rate. Only
        // samples after 4000 count, once the filters have settled.
        for (int i = 0; i < 4800; i++) {
            apu_debug_emit((i & 1) ? 0.5 : -0.5);
            if (i > 4000) peak[variant] = std::max(peak[variant], std::abs((int)last_sample()));
        }
    }
    EXPECT_GT(peak[2], 14000);
    EXPECT_LT(peak[1], peak[2] / 2);
}

TEST_F(Audio, OutputClampsToSixteenBits)
{
    // The Famicom chain has no low-pass to soften the step, and ±5.0 lies far outside the 16-bit
    // range, so both samples must saturate rather than wrap.
    rur_set_console(2);
    ASSERT_EQ(rur_audio_enable(48000), 1);
    apu_debug_emit(5.0);
    EXPECT_EQ(last_sample(), 32767);
    apu_debug_emit(-5.0);
    EXPECT_EQ(last_sample(), -32768);
}

TEST_F(Audio, ConsoleVariants)
{
    EXPECT_STREQ(rur_console_name(1), "nes");
    EXPECT_STREQ(rur_console_name(2), "famicom");
    EXPECT_STREQ(rur_console_name(0), "default");
    EXPECT_STREQ(rur_console_name(7), "default");
    rur_set_console(7);
    EXPECT_EQ(rur_console(), 7);
    ASSERT_EQ(rur_audio_enable(48000), 1);
    // An unnamed variant is stored as given. Calling rur_set_console after enabling updates
    // audio.variant at once.
    EXPECT_EQ(audio.variant, 7);
    rur_set_console(2);
    EXPECT_EQ(audio.variant, 2);
    rur_set_console(0);
    EXPECT_EQ(rur_console(), audio.variant);   // resolved by the board
    // A variant other than 2 filters as the NES does.
    rur_set_console(7);
    // With the high-pass coefficients at 1 and lp_k at 0, the low-pass holds 0.25 and the Famicom
    // stage holds -0.25. The expected positive 7500 comes from the held low-pass value.
    audio.lp_out = 0.25;
    audio.fam_out = -0.25;
    audio.hp1_k = audio.hp2_k = audio.fam_k = 1;
    audio.lp_k = 0;
    apu_debug_emit(0);
    EXPECT_EQ(last_sample(), 7500);
}

TEST_F(Audio, RateZeroOrBelowDisables)
{
    ASSERT_EQ(rur_audio_enable(48000), 1);
    apu_debug_emit(0.5);
    EXPECT_EQ(rur_audio_enable(0), 0);
    EXPECT_EQ(audio.enabled, 0);
    EXPECT_EQ(rur_audio_enable(-5), 0);
    int16_t s;
    // The sample emitted before disabling is read exactly once. The second read and a zero-count
    // read both return 0.
    EXPECT_EQ(rur_audio_read(&s, 1), 1u);   // the ring stays readable
    EXPECT_EQ(rur_audio_read(&s, 1), 0u);
    EXPECT_EQ(rur_audio_read(&s, 0), 0u);
}

TEST_F(Audio, FullRingKeepsNewest32767)
{
    rur_set_console(2);
    ASSERT_EQ(rur_audio_enable(48000), 1);
    std::vector<int16_t> produced;
    // Emitting AUDIO_RING_SIZE samples overfills a ring that holds at most AUDIO_RING_SIZE - 1.
    // The oldest sample, produced[0], is therefore dropped, and the read starts at produced[1].
    for (int i = 0; i < AUDIO_RING_SIZE; i++) {
        // (i*37)%200 - 100 spans -100..99, and dividing by 150 keeps inputs within about ±0.67, so
        // no sample clamps.
        apu_debug_emit(((i * 37) % 200 - 100) / 150.0);
        produced.push_back(last_sample());
    }
    std::vector<int16_t> out(AUDIO_RING_SIZE + 10);
    uint64_t n = rur_audio_read(out.data(), out.size());
    ASSERT_EQ(n, (uint64_t)AUDIO_RING_SIZE - 1);
    for (uint64_t i = 0; i < n; i++) ASSERT_EQ(out[i], produced[i + 1]) << i;
}

TEST_F(Audio, DrainingInPiecesNeitherLosesNorRepeats)
{
    rur_set_console(2);
    ASSERT_EQ(rur_audio_enable(48000), 1);
    std::vector<int16_t> produced, drained;
    std::vector<int16_t> buf(2000);
    // Uneven frames, uneven reads, across several wraps of the ring.
    for (int frame = 0; frame < 200; frame++) {
        int count = 700 + (frame * 131) % 400;
        for (int i = 0; i < count; i++) {
            apu_debug_emit(std::sin(produced.size() * 0.05) * 0.8);
            produced.push_back(last_sample());
        }
        // Every third frame reads in 333-sample pieces and the rest in 2000. Each frame drains
        // until a read returns 0.
        uint64_t want = (frame % 3 == 0) ? 333 : buf.size();
        uint64_t got;
        while ((got = rur_audio_read(buf.data(), want)) > 0)
            drained.insert(drained.end(), buf.begin(), buf.begin() + got);
    }
    ASSERT_EQ(drained.size(), produced.size());
    EXPECT_TRUE(drained == produced);
}

// Through the whole machine: the samples read after each frame add up to the
// APU steps run, at one sample per `step` cycles.
TEST(AudioMachine, FramesYieldSamplesAtTheRate)
{
    NES_TESTROM(path, "blargg/apu_test/1-len_ctr.nes");
    std::vector<uint8_t> image = testrom_read(path);
    ASSERT_EQ(rur_load_ines(image.data(), image.size()), 1);
    rur_power_on(0);
    ASSERT_EQ(rur_audio_enable(44100), 1);
    rur_run_power_on();
    int16_t buf[4096];
    // Samples from power-on and from the first frame are drained before the cycle count is taken,
    // so the total covers just the 30 frames.
    while (rur_audio_read(buf, 4096) > 0) {}
    rur_run_frame();
    while (rur_audio_read(buf, 4096) > 0) {}
    uint64_t start = rur_cycle_count();
    uint64_t total = 0;
    for (int f = 0; f < 30; f++) {
        rur_run_frame();
        uint64_t got;
        while ((got = rur_audio_read(buf, 4096)) > 0) total += got;
    }
    // The tolerance of 1.5 allows for the partial sample interval at each end of the measured
    // span.
    double expect = (rur_cycle_count() - start) / audio.step;
    EXPECT_NEAR((double)total, expect, 1.5);
    rur_audio_enable(0);
}

}   // namespace
