// Disk-system audio: wavetable, volume envelope, modulator, profiles, the
// hardware profile's low-pass filter and the frame-log record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "machine/boards/cart.h"
#include "machine/fds/fds.h"
#include "machine/rur.h"

namespace {

void load(int profile)
{
    std::vector<uint8_t> bios(8192, 0xEA), img(16 + 65500, 0);
    memcpy(img.data(), "FDS\x1A\x01", 5);
    img[16] = 0x01;
    memcpy(&img[17], "*NINTENDO-HVC*", 14);
    rur_fds_options o;
    rur_fds_default_options(&o);
    o.profile = profile;
    ASSERT_TRUE(rur_load_fds(bios.data(), bios.size(), img.data(), img.size(), &o));
}

const fds_sound_block &S() { return *reinterpret_cast<const fds_sound_block *>(hw_cart.fds.sound); }

void clocks(int n)
{
    for (int i = 0; i < n; i++) fds_audio_clock();
}

// A ramp wavetable 0..63, full volume, master volume 0, wave frequency f.
void ramp(uint16_t f)
{
    fds_audio_write(0x4089, 0x80);
    for (int i = 0; i < 64; i++) fds_audio_write((uint16_t)(0x4040 + i), (uint8_t)i);
    fds_audio_write(0x4089, 0x00);
    fds_audio_write(0x4080, 0x80 | 40);   // envelope off, gain 40 (used as 32)
    fds_audio_write(0x4082, (uint8_t)f);
    fds_audio_write(0x4083, (uint8_t)(f >> 8));
}

}   // namespace

TEST(FdsAudio, WavetableStepsAndLevel)
{
    load(0);
    EXPECT_EQ(S().master_speed, 232);
    ramp(0x100);   // one wave step every 256 cycles
    clocks(256);
    EXPECT_EQ(S().wave_pos, 1);
    clocks(256 * 9);
    EXPECT_EQ(S().wave_pos, 10);
    clocks(1);
    EXPECT_EQ(S().out, 10);   // 36 x 32 x 10 / 1152
    EXPECT_DOUBLE_EQ(fds_audio_level(), 10 * 0.004);
    EXPECT_DOUBLE_EQ(hw_cart_audio_level(), 10 * 0.004);   // what the mixer adds
    fds_audio_write(0x4089, 0x03);                         // master volume factor 14
    clocks(1);
    EXPECT_EQ(S().out, 14 * 32 * 10 / 1152);
    uint8_t v = 0xC0;
    ASSERT_TRUE(fds_audio_read(0x4090, &v));
    EXPECT_EQ(v, 0xC0 | 40);
}

TEST(FdsAudio, WaveWriteAndHaltByProfile)
{
    for (int profile : {0, 1, 2}) {
        load(profile);
        ramp(0x100);
        clocks(256 * 5 + 1);
        ASSERT_EQ(S().wave_pos, 5);
        // While the table is writable, reads return the addressed byte.
        fds_audio_write(0x4089, 0x80);
        uint8_t v = 0;
        ASSERT_TRUE(fds_audio_read(0x4047, &v));
        EXPECT_EQ(v, 7);
        fds_audio_write(0x4089, 0x00);
        ASSERT_TRUE(fds_audio_read(0x4047, &v));
        EXPECT_EQ(v, 5);
        // Halt: mesen keeps the position at 0; the others reset it once and freeze.
        fds_audio_write(0x4083, 0x81);
        clocks(300);
        EXPECT_EQ(S().wave_pos, 0) << profile;
        EXPECT_EQ(S().out, 0) << profile;
    }
}

TEST(FdsAudio, VolumeEnvelope)
{
    load(0);
    fds_audio_write(0x4080, 0x40);   // envelope on, up, speed 0: (0 x 8 + 8) x 232 cycles a step
    clocks(1855);
    EXPECT_EQ(S().vol_gain, 0);
    clocks(1);
    EXPECT_EQ(S().vol_gain, 1);
    clocks(1856 * 40);
    EXPECT_EQ(S().vol_gain, 32);     // stops at 32
    fds_audio_write(0x4083, 0x40);   // envelopes disabled
    clocks(1856 * 2);
    EXPECT_EQ(S().vol_gain, 32);
}

TEST(FdsAudio, Modulator)
{
    load(1);
    fds_audio_write(0x4087, 0x80);   // stop the modulator to fill its table
    for (int i = 0; i < 32; i++) fds_audio_write(0x4088, i == 3 ? 4 : 1);
    EXPECT_EQ(S().mod_pos, 0);
    EXPECT_EQ(S().mod_table[6], 4);
    EXPECT_EQ(S().mod_table[7], 4);
    fds_audio_write(0x4085, 0x3F);   // counter 63
    EXPECT_EQ(S().counter, 63);
    fds_audio_write(0x4084, 0x80 | 10);   // modulation gain 10
    fds_audio_write(0x4086, 0x00);
    fds_audio_write(0x4087, 0x08);   // mod freq $800: a step every 32 cycles
    clocks(32);
    EXPECT_EQ(S().mod_pos, 1);
    EXPECT_EQ(S().counter, -64);   // 63 + 1 wraps
    clocks(32 * 5);
    EXPECT_EQ(S().counter, -59);
    clocks(32);   // entry 6 is 4: reset
    EXPECT_EQ(S().counter, 0);
    // Modulation output: counter x gain through the documented rounding.
    fds_audio_write(0x4082, 0x00);
    fds_audio_write(0x4083, 0x01);   // wave frequency $100
    fds_audio_write(0x4085, 0x05);   // counter 5, gain 10: p = 50
    // t = 50 >> 4 = 3, +2 (remainder, counter >= 0) = 5; m = 5 x 256; out = 20
    EXPECT_EQ(S().mod_out, 20);
    fds_audio_write(0x4085, 0x7B);   // counter -5: p = -50
    // t = -50 >> 4 = -4, bit 11 of p set: no adjustment; m = -1024; out = -16
    EXPECT_EQ(S().mod_out, -16);
}

TEST(FdsAudio, HardwareLowPass)
{
    load(2);
    ramp(0);   // wave frequency 0: position stays on sample 0
    fds_audio_write(0x4089, 0x80);
    fds_audio_write(0x4040, 63);
    fds_audio_write(0x4089, 0x00);
    clocks(1);
    ASSERT_EQ(S().out, 63);
    const double k = 1 - std::exp(-2 * M_PI * 2000.0 / 1789772.6666666667);
    EXPECT_NEAR(k, 0.006996619374217472, 1e-15);
    double y = 0, target = 63 * 0.00566917917977328;
    for (int i = 0; i < 1000; i++) {
        y += k * (target - y);
        ASSERT_NEAR(fds_audio_level(), y, 1e-12) << i;
    }
    EXPECT_NEAR(y, target * (1 - std::pow(1 - k, 1000)), 1e-9);
}

TEST(FdsAudio, FrameLogRecord)
{
    load(0);
    fds_audio_write(0x408A, 0x77);
    fds_audio_write(0x4082, 0x34);
    fds_audio_write(0x4083, 0x02);
    uint8_t rec[171];
    memset(rec, 0xEE, sizeof rec);
    EXPECT_EQ(rur_fds_audio_state(rec), 171u);
    EXPECT_EQ(rec[10], 0x77);
    EXPECT_EQ(rec[21], 0x77);
    EXPECT_EQ(rec[4], 0x34);
    EXPECT_EQ(rec[5], 0x02);
    EXPECT_EQ(rec[101] | rec[102] | rec[103] | rec[104], 0);
}
