// Whole-machine runs of the APU, DMA and interrupt test cartridges: each
// reports its result at $6000 (status $80 while running, 0 when passed) with
// the signature $DE $B0 $61 at $6001 and its text from $6004.
#include <gtest/gtest.h>

#include <string>

#include "machine/audio.h"
#include "machine/rur.h"
#include "machine/run.h"
#include "tests/testroms.h"

namespace {

// One test cartridge, by its relative path, and how many frames it may run before the test stops
// waiting for a verdict; the DMC, DMA and length-timing cartridges get 900 frames.
struct rom_case {
    const char *path;
    int max_frames;
};

const rom_case rom_cases[] = {
    {"blargg/apu_test/1-len_ctr.nes", 600},
    {"blargg/apu_test/2-len_table.nes", 600},
    {"blargg/apu_test/3-irq_flag.nes", 600},
    {"blargg/apu_test/4-jitter.nes", 600},
    {"blargg/apu_test/5-len_timing.nes", 900},
    {"blargg/apu_test/6-irq_flag_timing.nes", 600},
    {"blargg/apu_test/7-dmc_basics.nes", 900},
    {"blargg/apu_test/8-dmc_rates.nes", 900},
    {"blargg/sprdma_and_dmc_dma/sprdma_and_dmc_dma.nes", 900},
    {"blargg/sprdma_and_dmc_dma/sprdma_and_dmc_dma_512.nes", 900},
    {"blargg/cpu_interrupts_v2/4-irq_and_dma.nes", 900},
};

uint8_t peek(uint16_t address)
{
    // Starts at 0 so the result is defined even if the peek does not write it.
    uint8_t v = 0;
    rur_debug_peek(address, &v);
    return v;
}

std::string report_text()
{
    std::string text;
    // Collects bytes up to the first zero, stopping at $7000 at the latest so a report with no
    // terminator cannot run on.
    for (uint16_t a = 0x6004; a < 0x7000; a++) {
        uint8_t c = peek(a);
        if (c == 0) break;
        text += (char)c;
    }
    return text;
}

class ApuRom : public ::testing::TestWithParam<rom_case> {};

TEST_P(ApuRom, ReportsPassed)
{
    const rom_case &rc = GetParam();
    NES_TESTROM(path, rc.path);
    std::vector<uint8_t> image = testrom_read(path);
    ASSERT_FALSE(image.empty());
    ASSERT_EQ(rur_load_ines(image.data(), image.size()), 1);
    rur_power_on(0);
    // Audio output on, so the channel timers and the mixer run as in play.
    ASSERT_EQ(rur_audio_enable(48000), 1);
    rur_run_power_on();
    int16_t drain[4096];
    int status = -1;
    for (int frame = 0; frame < rc.max_frames; frame++) {
        rur_run_frame();
        // Reads again as long as a read fills all 4096 samples, so each frame empties the audio
        // queue and samples do not pile up over hundreds of frames.
        while (rur_audio_read(drain, 4096) == 4096) {
        }
        // $6000 is only read once the signature shows the cartridge has set up its report; until
        // then it can hold anything.
        if (peek(0x6001) == 0xDE && peek(0x6002) == 0xB0 && peek(0x6003) == 0x61) {
            uint8_t s = peek(0x6000);
            // $80 means still running, so the loop goes on; any other value is the final result.
            // If the frames run out first, status stays -1 and the expectation fails, printing
            // whatever text is there.
            if (s != 0x80) {
                status = s;
                break;
            }
        }
    }
    rur_audio_enable(0);
    EXPECT_EQ(status, 0) << rc.path << ": " << report_text();
}

std::string case_name(const ::testing::TestParamInfo<rom_case> &info)
{
    std::string name = info.param.path;
    // For example blargg/apu_test/1-len_ctr.nes becomes 1-len_ctr here and 1_len_ctr below, since
    // test names allow only letters, digits and underscores; with no slash, rfind gives npos and
    // npos + 1 is 0, which keeps the whole string.
    name = name.substr(name.rfind('/') + 1);
    name = name.substr(0, name.rfind('.'));
    for (char &c : name)
        if (!isalnum((unsigned char)c)) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cartridges, ApuRom, ::testing::ValuesIn(rom_cases), case_name);

} // namespace
