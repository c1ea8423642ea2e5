// Save-state range checks: a state whose index or counter lies one step past
// what the machine can reach is refused with a message naming the field and
// leaves the machine as it was; states the machine saves while running real
// cartridges all pass.
#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/state/state.h"
#include "machine/state/state_bounds.h"
#include "tests/machine_fixture.h"
#include "tests/testroms.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> save_blob()
{
    uint8_t *blob = nullptr;
    size_t size = 0;
    char error[128] = "";
    EXPECT_EQ(rur_state_save(&blob, &size, error, sizeof error), 1) << error;
    std::vector<uint8_t> out(blob, blob + size);
    std::free(blob);
    return out;
}

// Offset of the payload of the first chunk with this tag, or 0.
size_t payload_offset(const std::vector<uint8_t> &blob, uint32_t tag)
{
    size_t pos = 32;
    while (pos + 8 <= blob.size()) {
        uint32_t t, n;
        std::memcpy(&t, &blob[pos], 4);
        std::memcpy(&n, &blob[pos + 4], 4);
        if (t == tag) return pos + 8;
        pos += 8 + n;
    }
    return 0;
}

void put_field(std::vector<uint8_t> &blob, size_t at, const state_bound &b, int32_t value)
{
    blob[at + b.offset] = (uint8_t)value;
    if (b.width == 2) blob[at + b.offset + 1] = (uint8_t)(value >> 8);
}

std::vector<uint8_t> machine_bytes()
{
    std::vector<uint8_t> m;
    auto add = [&](const void *p, size_t n) { m.insert(m.end(), (const uint8_t *)p, (const uint8_t *)p + n); };
    add(&cpu, sizeof cpu);
    add(&hw, sizeof hw);
    add(&ppu, sizeof ppu);
    uint64_t n = 0;
    void *a = apu_state_ptr(&n);
    add(a, n);
    hw_cart_record c = hw_cart;
    add(&c, sizeof c);
    return m;
}

}   // namespace

// Every row of the table, with its first value past each end: refused, the
// message names the field, nothing of the machine changes. The last value
// inside the range is not refused by that row.
TEST(SaveStateBounds, FirstBadValueOfEveryFieldIsRefused)
{
    std::vector<uint8_t> image = fixture_image({.prg = 32768, .chr = 8192, .nes2 = false});
    image[16 + 0x7FFC] = 0x00, image[16 + 0x7FFD] = 0x80;   // reset at $8000: JMP $8000
    image[16] = 0x4C, image[17] = 0x00, image[18] = 0x80;
    fixture_boot(image);
    rur_run_power_on();
    for (int f = 0; f < 3; f++) rur_run_frame();
    const std::vector<uint8_t> good = save_blob();
    rur_run_frame();
    const std::vector<uint8_t> before = machine_bytes();

    ASSERT_GT(state_bound_count, 50);
    for (int i = 0; i < state_bound_count; i++) {
        const state_bound &b = state_bounds[i];
        size_t at = payload_offset(good, b.tag);
        ASSERT_NE(at, 0u) << b.name;
        const int32_t limit = b.width == 2 ? 0xFFFF : 0xFF;
        std::vector<int32_t> bad;
        if (b.max < (b.is_signed ? limit / 2 : limit)) bad.push_back(b.max + 1);
        if (b.min > (b.is_signed ? -(limit / 2) - 1 : 0)) bad.push_back(b.min - 1);
        ASSERT_FALSE(bad.empty()) << b.name << " has no value outside its range";
        for (int32_t value : bad) {
            std::vector<uint8_t> blob = good;
            put_field(blob, at, b, value);
            char error[200] = "";
            EXPECT_EQ(rur_state_load(blob.data(), blob.size(), error, sizeof error), 0) << b.name << " = " << value;
            EXPECT_NE(std::strstr(error, b.name), nullptr) << error;
            EXPECT_EQ(std::strncmp(error, "invalid ", 8), 0) << error;
            EXPECT_TRUE(machine_bytes() == before) << b.name << ": a refused state changed the machine";
        }
        std::vector<uint8_t> edge = good;
        put_field(edge, at, b, b.max);
        uint32_t length;
        std::memcpy(&length, &edge[at - 4], 4);
        char msg[160];
        EXPECT_EQ(rur_state_bounds_check(b.tag, edge.data() + at, length, msg, sizeof msg), nullptr)
            << b.name << " refuses its own maximum: " << msg;
    }
    char error[200] = "";
    EXPECT_EQ(rur_state_load(good.data(), good.size(), error, sizeof error), 1) << error;
}

// States saved at power-on and after every frame of cartridges that drive
// the PPU, APU, DMA and an MMC3 all pass the checks.
TEST(SaveStateBounds, StatesTheMachineSavesPass)
{
    static const char *const carts[] = {
        "blargg/sprdma_and_dmc_dma/sprdma_and_dmc_dma.nes",
        "blargg/apu_test/7-dmc_basics.nes",
        "blargg/oam_read/oam_read.nes",
        "blargg/mmc3_test_2/4-scanline_timing.nes",
    };
    for (const char *rel : carts) {
        NES_TESTROM(path, rel);
        std::vector<uint8_t> image = testrom_read(path);
        ASSERT_EQ(rur_load_ines(image.data(), image.size()), 1) << rel;
        rur_power_on(0);
        rur_run_power_on();
        for (int f = 0; f <= 60; f++) {
            if (f > 0) rur_run_frame();   // frame 0: the state at power-on
            std::vector<uint8_t> blob = save_blob();
            char error[200] = "";
            ASSERT_EQ(rur_state_check(blob.data(), blob.size(), error, sizeof error), 1)
                << rel << " frame " << f << ": " << error;
        }
    }
}
