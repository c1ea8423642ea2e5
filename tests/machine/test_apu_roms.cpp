// Whole-machine runs of the APU, DMA and interrupt test cartridges: each
// reports its result at $6000 (status $80 while running, 0 when passed) with
// the signature $DE $B0 $61 at $6001 and its text from $6004.
#include <gtest/gtest.h>

#include <string>

#include "machine/apu/audio.h"
#include "machine/rur.h"
#include "machine/run.h"
#include "tests/machine_fixture.h"
#include "tests/testroms.h"

namespace {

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
    int status = fixture_run_to_report(rc.max_frames, FIXTURE_DRAIN_AUDIO);
    rur_audio_enable(0);
    EXPECT_EQ(status, 0) << rc.path << ": " << fixture_report_text();
}

std::string case_name(const ::testing::TestParamInfo<rom_case> &info)
{
    return fixture_cartridge_name(info.param.path);
}

INSTANTIATE_TEST_SUITE_P(Cartridges, ApuRom, ::testing::ValuesIn(rom_cases), case_name);

}   // namespace
