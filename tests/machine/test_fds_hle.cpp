// Disk high-level loader with the stub BIOS on the whole machine: the disk-ID
// check swaps the asked-for side in, stuck detection bumps the same side
// first and advances later; the disk state travels in save states.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/boards/cart.h"
#include "machine/fds/fds.h"
#include "machine/hw.h"
#include "machine/ring.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/state/state.h"
#include "machine/trace.h"
#include "tests/testroms.h"

namespace {

const uint16_t CHECK_ADDR = 0xE200;   // check_id in the stub BIOS
const uint16_t MODE = 0xF0;

void boot(int boot_side, uint8_t auto_swap, const std::vector<uint8_t> *image = nullptr)
{
    std::vector<uint8_t> bios = testrom_read(std::string(NES_FDS_DIR) + "/bios.bin");
    std::vector<uint8_t> img = image ? *image : testrom_read(std::string(NES_FDS_DIR) + "/two_sided.fds");
    rur_fds_options o;
    rur_fds_default_options(&o);
    o.boot_side = boot_side;
    ASSERT_TRUE(rur_load_fds(bios.data(), bios.size(), img.data(), img.size(), &o));
    rur_fds_hle_setup setup = {auto_swap, 0, CHECK_ADDR, 0x00};
    rur_fds_hle_configure(&setup);
    rur_power_on(0);
    rur_run_power_on();
    rur_run_frame();
}

// Points the ID pointer at $0010 and stores the ID of the given side there.
void ask_for(uint8_t side)
{
    static const uint8_t id[10] = {0x5A, 'T', 'S', 'T', 0x20, 0x00, 0, 0x00, 0x00, 0x00};
    hw.ram[0] = 0x10;
    hw.ram[1] = 0x00;
    memcpy(&hw.ram[0x10], id, 10);
    hw.ram[0x16] = side;
    hw.ram[MODE] = 2;
}

// The "fds.hle" codes recorded so far, in order.
std::vector<int> hle_codes(std::vector<rur_ring_event> *events = nullptr)
{
    std::vector<int> codes;
    rur_ring_event e{};
    for (uint64_t i = rur_ring_oldest(); i < rur_ring_total(); i++) {
        if (!rur_ring_get(i, &e) || e.kind != 27) continue;
        codes.push_back(e.a);
        if (events) events->push_back(e);
    }
    return codes;
}

void frames(int n)
{
    for (int i = 0; i < n; i++) rur_run_frame();
}

}   // namespace

TEST(FdsHle, DiskIdRequestSwapsTheSideIn)
{
    boot(0, 1);
    ask_for(1);
    frames(1);
    rur_fds_hle_report r;
    EXPECT_EQ(rur_fds_hle_status(&r), &r);
    EXPECT_EQ(r.id_requests, 1u);
    EXPECT_EQ(r.pending_swap_side, 1);
    EXPECT_EQ(r.anchor_known, 1);
    // Request, then eject at the next frame end, insert three frame ends later.
    frames(5);
    std::vector<rur_ring_event> ev;
    std::vector<int> codes = hle_codes(&ev);
    ASSERT_EQ(codes, (std::vector<int>{1, 3, 7, 8}));
    EXPECT_EQ(ev[1].b, 1u);       // swap side 1
    EXPECT_EQ(ev[1].extra, 2u);   // match mask
    EXPECT_EQ(ev[2].b, 0u);       // side 0 ejected
    EXPECT_EQ(ev[3].b, 1u);       // side 1 inserted
    EXPECT_EQ(ev[3].frame - ev[2].frame, 3u);
    EXPECT_EQ(rur_fds_side(), 1);
    rur_fds_hle_status(&r);
    EXPECT_EQ(r.auto_swaps, 1u);
    EXPECT_EQ(r.disk_bumps, 0u);
    EXPECT_EQ(r.pending_swap_side, -1);
    EXPECT_TRUE(rur_fds_hle_loading());   // quiet countdown after the request

    // The right side already in: kept. With the drive empty, a wildcard ID
    // matches both sides: ambiguous, nothing swapped.
    ask_for(1);
    frames(2);
    EXPECT_EQ(hle_codes().back(), 2);
    ASSERT_TRUE(rur_fds_eject());
    ask_for(0);
    memset(&hw.ram[0x10], 0xFF, 10);
    frames(6);
    codes = hle_codes(&ev);
    EXPECT_EQ(codes.back(), 4);
    EXPECT_EQ(ev.back().b, 3u);
    EXPECT_EQ(rur_fds_side(), -1);
}

TEST(FdsHle, WithoutAutoSwapOnlyCounts)
{
    boot(0, 0);
    ask_for(1);
    frames(8);
    rur_fds_hle_report r;
    rur_fds_hle_status(&r);
    EXPECT_EQ(r.id_requests, 1u);
    EXPECT_EQ(rur_fds_side(), 0);
    EXPECT_TRUE(hle_codes().empty());
}

TEST(FdsHle, HostInsertCancelsAPendingSwap)
{
    boot(0, 1);
    ask_for(1);
    frames(2);   // ejected, waiting to insert
    ASSERT_EQ(rur_fds_side(), -1);
    ASSERT_TRUE(rur_fds_insert(0));
    frames(5);
    EXPECT_EQ(hle_codes().back(), 9);
    EXPECT_EQ(rur_fds_side(), 0);
}

TEST(FdsHle, TurningAutoSwapOffInsertsAtOnce)
{
    boot(0, 1);
    ask_for(1);
    frames(2);
    ASSERT_EQ(rur_fds_side(), -1);
    rur_fds_hle_setup off = {0, 0, CHECK_ADDR, 0};
    rur_fds_hle_configure(&off);
    EXPECT_EQ(rur_fds_side(), 1);
    rur_fds_hle_report r;
    EXPECT_EQ(rur_fds_hle_status(&r)->pending_swap_side, -1);
}

TEST(FdsHle, StuckDetectionBumpsFirstThenAdvances)
{
    boot(0, 1);
    ask_for(0);        // right side in; then the BIOS polls $4032
    frames(60 + 22);   // quiet countdown, then 20 polling frames
    std::vector<rur_ring_event> ev;
    std::vector<int> codes = hle_codes(&ev);
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes[1], 2);
    EXPECT_EQ(codes[2], 6);
    EXPECT_EQ(ev[2].b, 0u);   // put back the same side
    frames(12);
    rur_fds_hle_report r;
    rur_fds_hle_status(&r);
    EXPECT_EQ(r.disk_bumps, 1u);
    EXPECT_EQ(r.auto_swaps, 0u);
    EXPECT_EQ(rur_fds_side(), 0);

    // Disk activity re-arms the watch; the next stuck round takes the next side.
    hw.ram[0xF2] = 0;
    hw.ram[MODE] = 3;
    for (int i = 0; i < 120 && hw.ram[0xF2] != 1; i++) frames(1);
    ASSERT_EQ(hw.ram[0xF2], 1);
    hw.ram[MODE] = 1;
    frames(24 + 12);
    ev.clear();
    codes = hle_codes(&ev);
    ASSERT_EQ(codes.back(), 8);
    EXPECT_EQ(ev.back().b, 1u);
    rur_fds_hle_status(&r);
    EXPECT_EQ(r.auto_swaps, 1u);
    EXPECT_EQ(rur_fds_side(), 1);
}

TEST(FdsHle, DiskStateTravelsInSaveStates)
{
    boot(0, 1);
    ask_for(1);
    frames(2);   // a swap waits to insert
    uint8_t *blob = nullptr;
    size_t size = 0;
    char err[128] = "";
    ASSERT_TRUE(rur_state_save(&blob, &size, err, sizeof err)) << err;
    uint64_t hw_hash = rur_trace_mix(0, fds_media_hash(0));
    frames(5);
    ASSERT_EQ(rur_fds_side(), 1);
    ASSERT_TRUE(rur_state_load(blob, size, err, sizeof err)) << err;
    EXPECT_EQ(rur_fds_side(), -1);
    EXPECT_EQ(rur_trace_mix(0, fds_media_hash(0)), hw_hash);
    rur_fds_hle_report r;
    EXPECT_EQ(rur_fds_hle_status(&r)->pending_swap_side, 1);
    frames(5);
    EXPECT_EQ(rur_fds_side(), 1);

    // Another disk image (same side count) refuses the state.
    std::vector<uint8_t> other = testrom_read(std::string(NES_FDS_DIR) + "/two_sided.fds");
    other[16 + 30] ^= 0x01;
    boot(0, 1, &other);
    EXPECT_FALSE(rur_state_load(blob, size, err, sizeof err));
    EXPECT_STREQ(err, "save state of another disk image or FDS options");
    free(blob);
}
