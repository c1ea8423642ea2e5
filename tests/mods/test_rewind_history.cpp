// The rewind history's compact images, in process over the fixture
// cartridge with and without its own HD pack (tests/fixture/hdpack, whose
// capture records make a state ten times larger): the snapshot ring fed a
// save state every fourth frame, as the window's rewind does, while the
// picture scrolls and stands still. Every moment comes back byte for byte;
// a run resumed from the oldest moment gives the same hash lines as the
// unbroken run; resuming drops the newer moments and the history goes on
// from there; and the moments take a tenth of their whole size at most.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/ports.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/state/snapshot_ring.h"
#include "machine/state/state.h"
#include "machine/state/state_hash.h"
#include "mods/hdpack.h"
#include "mods/mod_model.h"
#include "mods/mod_runtime.h"
#include "tests/testroms.h"

namespace {

const std::string CART = std::string(NES_BIN_DIR) + "/../generated/fixture.nes";

std::string pack_dir() { return tests_source_path("fixture/hdpack"); }

// The fixture scrolls while Right or Down is held: still for 40 frames,
// then right, then down, then still again.
uint8_t buttons_at(int frame)
{
    int phase = frame / 40 % 4;
    return phase == 1 ? 0x01 : phase == 2 ? 0x04 : 0;
}

struct Line {
    uint64_t mem, hw;
    bool operator==(const Line &o) const { return mem == o.mem && hw == o.hw; }
};

std::vector<uint8_t> save_now()
{
    uint8_t *blob = nullptr;
    size_t size = 0;
    char error[256] = {};
    EXPECT_EQ(rur_state_save(&blob, &size, error, sizeof error), 1) << error;
    std::vector<uint8_t> image(blob, blob + size);
    free(blob);
    return image;
}

class RewindHistory : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        image = testrom_read(CART);
        ASSERT_FALSE(image.empty()) << CART;
        ASSERT_EQ(rur_load_ines(image.data(), image.size()), 1);
        NESOstrel::state().hd_pack_locked = false;
        rur_hdpack_set_folder(GetParam() ? pack_dir().c_str() : nullptr);
        ASSERT_EQ(hdpack_prepare_from(nullptr), 1);
        ASSERT_EQ(hdpack_active() != 0, GetParam());
        rur_power_on(0);
        rur_run_power_on();
        ring = obe_snap_ring_create(40);
        ASSERT_NE(ring, nullptr);
    }
    void TearDown() override
    {
        obe_snap_ring_destroy(ring);
        rur_hdpack_set_folder(nullptr);
        hdpack_unload();
        NESOstrel::state() = NESOstrel::Runtime();
    }

    // Runs frame f (input, frame, hash line).
    Line frame(int f)
    {
        rur_set_controller(0, buttons_at(f));
        rur_run_frame();
        return Line{rur_mem_state_hash(), rur_hw_state_hash()};
    }

    // Runs frames first..last, a capture after every fourth into the ring
    // and into `taken`; the hash lines into `lines`.
    void run(int first, int last)
    {
        for (int f = first; f <= last; f++) {
            lines[f] = frame(f);
            if (f % 4) continue;
            std::vector<uint8_t> moment = save_now();
            uint8_t *copy = (uint8_t *)malloc(moment.size());
            memcpy(copy, moment.data(), moment.size());
            ASSERT_EQ(obe_snap_ring_store(ring, (uint32_t)f, copy, moment.size()), 1);
            taken[f] = moment;
        }
    }

    void expect_exact(uint32_t tick)
    {
        uint64_t size = 0;
        const uint8_t *p = obe_snap_ring_peek(ring, tick, &size);
        ASSERT_NE(p, nullptr) << tick;
        ASSERT_EQ(size, taken[tick].size()) << tick;
        EXPECT_EQ(memcmp(p, taken[tick].data(), size), 0) << "moment " << tick << " differs";
    }

    std::vector<uint8_t> image;
    obe_snap_ring *ring = nullptr;
    std::vector<std::vector<uint8_t>> taken = std::vector<std::vector<uint8_t>>(1000);
    std::vector<Line> lines = std::vector<Line>(1000);
};

TEST_P(RewindHistory, MomentsComeBackExactAndResumeTheSameRun)
{
    run(1, 200);   // 50 captures: the ring keeps frames 44 to 200
    ASSERT_EQ(obe_snap_ring_count(ring), 40u);
    EXPECT_EQ(obe_snap_ring_oldest_tick(ring), 44u);
    size_t whole = 0;
    for (uint32_t t = 44; t <= 200; t += 4) whole += taken[t].size();
    // Forty moments held compact: a tenth of their whole size at most
    // (with the pack's 3.7 MB states, 100 moments would then take less
    // than 40 MB of the 128 MiB limit).
    EXPECT_LT(obe_snap_ring_bytes(ring), whole / 10) << "held " << obe_snap_ring_bytes(ring) << " of " << whole;
    for (uint32_t t = 44; t <= 200; t += 4) expect_exact(t);

    // Resumed from the oldest moment, the run gives the unbroken run's
    // hash lines frame for frame.
    std::vector<Line> unbroken = lines;
    for (uint32_t from : {44u, 148u}) {
        uint64_t size = 0;
        const uint8_t *p = obe_snap_ring_peek(ring, from, &size);
        ASSERT_NE(p, nullptr);
        char error[256] = {};
        ASSERT_EQ(rur_state_load(p, (size_t)size, error, sizeof error), 1) << error;
        for (int f = (int)from + 1; f <= 200; f++)
            ASSERT_EQ(frame(f), unbroken[f]) << "from " << from << ", frame " << f;
    }

    // Resuming drops the newer moments; the history goes on from the
    // resumed one, and every moment still comes back exact.
    uint64_t size = 0;
    const uint8_t *p = obe_snap_ring_peek(ring, 116, &size);
    ASSERT_NE(p, nullptr);
    char error[256] = {};
    ASSERT_EQ(rur_state_load(p, (size_t)size, error, sizeof error), 1) << error;
    EXPECT_EQ(obe_snap_ring_drop_after(ring, 116), 21u);
    EXPECT_EQ(obe_snap_ring_newest_tick(ring), 116u);
    EXPECT_EQ(obe_snap_ring_drop_after(ring, 116), 0u);
    run(117, 180);
    EXPECT_EQ(obe_snap_ring_count(ring), 35u);
    for (uint32_t t = 44; t <= 180; t += 4) expect_exact(t);
    for (int f = 117; f <= 180; f++) EXPECT_EQ(lines[f], unbroken[f]) << f;
    // The oldest going one by one leaves the rest whole.
    for (uint32_t t = 44; t < 80; t += 4) EXPECT_EQ(obe_snap_ring_drop_tick(ring, t), 1);
    for (uint32_t t = 80; t <= 180; t += 4) expect_exact(t);
}

INSTANTIATE_TEST_SUITE_P(Pack, RewindHistory, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "WithHdPack" : "WithoutPack"; });

}   // namespace
