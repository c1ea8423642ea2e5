// Disk drive and registers: head timing, transfer and interrupt flags, CRC
// checks, writes and the profile differences, first through the registers
// directly, then with the stub BIOS running on the whole machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/boards/cart.h"
#include "machine/fds/fds.h"
#include "machine/hw.h"
#include "machine/ring.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "tests/testroms.h"

namespace {

std::vector<uint8_t> bios() { return testrom_read(std::string(NES_FDS_DIR) + "/bios.bin"); }
std::vector<uint8_t> two_sided() { return testrom_read(std::string(NES_FDS_DIR) + "/two_sided.fds"); }

void load(int profile, int write_at = 0, int write_protect = 0)
{
    std::vector<uint8_t> b = bios(), img = two_sided();
    ASSERT_EQ(b.size(), 8192u);
    rur_fds_options o;
    rur_fds_default_options(&o);
    o.profile = profile;
    o.write_at = write_at;
    o.write_protect = (uint8_t)write_protect;
    ASSERT_TRUE(rur_load_fds(b.data(), b.size(), img.data(), img.size(), &o));
    ASSERT_EQ(hw_cart.board, 20);
}

void clocks(uint64_t n)
{
    for (uint64_t i = 0; i < n; i++) fds_cpu_clock();
}

uint8_t reg(uint16_t addr, uint8_t open_bus = 0)
{
    uint8_t v = open_bus;
    EXPECT_TRUE(fds_cpu_read(addr, &v)) << std::hex << addr;
    return v;
}

const hw_fds_block &F() { return hw_cart.fds; }

// Starts the motor in read mode and runs the head to just after the byte at
// stream position pos has been read.
void read_to(uint32_t pos, uint8_t ctrl)
{
    fds_cpu_write(0x4025, ctrl);
    clocks(1 + 50000 + 1 + (uint64_t)pos * 150);
}

}   // namespace

TEST(FdsDrive, HeadTiming)
{
    load(0);
    fds_cpu_clock();   // motor off: end of head
    fds_cpu_write(0x4025, 0x25);
    clocks(50001);
    EXPECT_EQ(F().position, 0u);
    EXPECT_EQ(F().scanning, 0);
    fds_cpu_clock();   // the 50,002nd clock after the write's own: first step
    EXPECT_EQ(F().position, 1u);
    EXPECT_EQ(F().scanning, 1);
    clocks(149);
    EXPECT_EQ(F().position, 1u);
    fds_cpu_clock();
    EXPECT_EQ(F().position, 2u);
    // Transfer reset holds the head before it scans.
    load(0);
    fds_cpu_clock();
    fds_cpu_write(0x4025, 0x27);
    clocks(60000);
    EXPECT_EQ(F().position, 0u);
    EXPECT_EQ(F().scanning, 0);
}

struct ProfileCase {
    int profile;
    uint8_t open_mask;
    int mirrors_bit3;
    int end_irq;
    int reset_bit;
};

class FdsDriveProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(FdsDriveProfile, TransferAndInterruptFlags)
{
    const ProfileCase &c = GetParam();
    load(c.profile);
    fds_cpu_clock();
    // The gap-end mark sets transfer without an interrupt; the next byte interrupts.
    read_to(3537, 0xE5);
    EXPECT_EQ(F().read_data, 0x80);
    EXPECT_EQ(F().transfer, 1);
    EXPECT_EQ(F().disk_irq, 0);
    clocks(150);
    EXPECT_EQ(F().read_data, 0x01);
    EXPECT_EQ(F().disk_irq, 1);
    EXPECT_TRUE(fds_irq());
    // $4031 clears the disk interrupt and transfer, not the timer.
    hw_cart.fds.timer_irq = 1;
    EXPECT_EQ(reg(0x4031), 0x01);
    EXPECT_EQ(F().disk_irq, 0);
    EXPECT_EQ(F().transfer, 0);
    EXPECT_EQ(F().timer_irq, 1);
    // $4030 reports and clears all three.
    clocks(150);
    uint8_t v = reg(0x4030, 0xFF);
    EXPECT_EQ(v & 0x03, 0x03);
    EXPECT_EQ(v & 0xEC, c.open_mask);   // open-bus bits kept; bit 3 clear in $4025
    EXPECT_EQ(F().timer_irq | F().disk_irq | F().transfer, 0);
    // Bit 3 mirrors $4025 bit 3 (with horizontal mirroring chosen).
    fds_cpu_write(0x4025, 0xED);
    EXPECT_EQ(hw_cart.mirroring, 0);
    EXPECT_EQ((reg(0x4030) & 0x08) != 0, c.mirrors_bit3 == 1);
    // $4033: hardware reports transfer reset clear in bit 7.
    fds_cpu_write(0x4026, 0xFF);
    EXPECT_EQ(reg(0x4033), 0xFF);
    fds_cpu_write(0x4025, 0xEF);
    EXPECT_EQ(reg(0x4033), c.reset_bit ? 0x7F : 0xFF);
}

TEST_P(FdsDriveProfile, EndOfSide)
{
    const ProfileCase &c = GetParam();
    load(c.profile);
    std::vector<uint8_t> tiny(20, 0);
    ASSERT_TRUE(rur_fds_set_side_stream(0, tiny.data(), (uint32_t)tiny.size()));
    fds_cpu_clock();
    read_to(19, 0x85);
    EXPECT_EQ(F().motor, 0);
    EXPECT_EQ(F().at_end, 1);
    EXPECT_EQ(F().disk_irq, c.end_irq);
    EXPECT_EQ((reg(0x4030) & 0x40) != 0, c.profile == 2);
    // The next motor start rewinds.
    fds_cpu_clock();
    fds_cpu_write(0x4025, 0x85);
    fds_cpu_clock();
    EXPECT_EQ(F().position, 0u);
    EXPECT_EQ(F().delay, 50000u);
}

TEST_P(FdsDriveProfile, BlockCrcCheck)
{
    const ProfileCase &c = GetParam();
    for (int corrupt : {0, 1}) {
        load(c.profile);
        if (corrupt) {
            uint32_t len;
            std::vector<uint8_t> s(rur_fds_side_stream(0, &len), rur_fds_side_stream(0, &len) + len);
            s[3537 + 20] ^= 0x40;
            ASSERT_TRUE(rur_fds_set_side_stream(0, s.data(), len));
        }
        fds_cpu_clock();
        read_to(3537 + 57, 0x65);      // mark, 56 block bytes, first CRC byte
        fds_cpu_write(0x4025, 0x75);   // CRC control for the second CRC byte
        clocks(150);
        EXPECT_EQ(F().bad_crc, corrupt) << c.profile;
        int reported = (reg(0x4030) & 0x10) != 0;
        EXPECT_EQ(reported, c.profile == 2 && corrupt) << c.profile;
    }
}

static std::string profile_name(const ::testing::TestParamInfo<ProfileCase> &i)
{
    static const char *names[] = {"mesen", "mesen2", "hardware"};
    return names[i.param.profile];
}

static const ProfileCase PROFILE_CASES[] = {
    {0, 0x2C, 0, 0, 0},
    {1, 0x24, 1, 1, 0},
    {2, 0x24, 1, 1, 1},
};
INSTANTIATE_TEST_SUITE_P(Profiles, FdsDriveProfile, ::testing::ValuesIn(PROFILE_CASES), profile_name);

TEST(FdsDrive, StatusWithEmptyDriveAndGating)
{
    load(0);
    ASSERT_TRUE(rur_fds_eject());
    EXPECT_EQ(reg(0x4032, 0xF8) & 0x07, 0x07);
    EXPECT_EQ(reg(0x4032, 0x00), 0x07);
    // Disk registers off: $4030-$4033 are not driven and $4024-$4026 ignored.
    fds_cpu_write(0x4023, 0x02);
    uint8_t v = 0x55;
    EXPECT_FALSE(fds_cpu_read(0x4030, &v));
    fds_cpu_write(0x4026, 0x12);
    EXPECT_EQ(F().ext_out, 0);
    // Sound registers answer while enabled.
    EXPECT_TRUE(fds_cpu_read(0x4090, &v));
    fds_cpu_write(0x4023, 0x01);
    EXPECT_FALSE(fds_cpu_read(0x4090, &v));
    // Work RAM at $6000-$DFFF.
    fds_cpu_write(0x6001, 0x5A);
    fds_cpu_write(0xDFFF, 0xA5);
    EXPECT_EQ(hw_cart.prg_ram[1], 0x5A);
    EXPECT_EQ(hw_cart.prg_ram[0x7FFF], 0xA5);
    EXPECT_TRUE(fds_cpu_read(0x6001, &v));
    EXPECT_EQ(v, 0x5A);
}

// A side's stream cannot be replaced under the spinning head; another side,
// or the same side with the motor off, can, and a shorter stream pulls the
// head back onto its last byte.
TEST(FdsDrive, SideStreamRefusedWhileSpinningAndHeadClamped)
{
    load(0);
    fds_cpu_clock();
    read_to(2000, 0x25);
    ASSERT_TRUE(rur_fds_motor_on());
    uint32_t len = 0;
    const uint8_t *s = rur_fds_side_stream(0, &len);
    std::vector<uint8_t> full(s, s + len), shorter(s, s + 1000);
    uint32_t head = F().position;
    ASSERT_GE(head, 2000u);
    EXPECT_FALSE(rur_fds_set_side_stream(0, shorter.data(), 1000)) << "the side in the drive spins";
    rur_fds_side_stream(0, &len);
    EXPECT_EQ(len, full.size());

    s = rur_fds_side_stream(1, &len);
    std::vector<uint8_t> other(s, s + 500);
    EXPECT_TRUE(rur_fds_set_side_stream(1, other.data(), 500)) << "side 1 is not in the drive";
    EXPECT_EQ(F().position, head);

    fds_cpu_write(0x4025, 0x24);
    ASSERT_FALSE(rur_fds_motor_on());
    EXPECT_TRUE(rur_fds_set_side_stream(0, shorter.data(), 1000));
    EXPECT_EQ(F().position, 999u);
    EXPECT_TRUE(rur_fds_set_side_stream(0, full.data(), (uint32_t)full.size()));
    EXPECT_EQ(F().position, 999u) << "a longer stream leaves the head where it is";
}

TEST(FdsDrive, TimerInterrupt)
{
    load(0);
    fds_cpu_write(0x4020, 3);
    fds_cpu_write(0x4021, 0);
    fds_cpu_write(0x4022, 0x03);   // enabled, repeat
    clocks(3);
    EXPECT_EQ(F().timer_irq, 0);
    fds_cpu_clock();
    EXPECT_EQ(F().timer_irq, 1);
    EXPECT_EQ(F().irq_enabled, 1);
    EXPECT_EQ(reg(0x4030) & 1, 1);
    EXPECT_EQ(F().timer_irq, 0);
    fds_cpu_write(0x4022, 0x02);   // one-shot
    clocks(4);
    EXPECT_EQ(F().timer_irq, 1);
    EXPECT_EQ(F().irq_enabled, 0);
    fds_cpu_write(0x4023, 0x00);   // disk registers off acknowledge it
    EXPECT_EQ(F().timer_irq, 0);
}

struct WriteCase {
    int write_at;
    int write_protect;
};

class FdsDriveWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(FdsDriveWrite, BytesLandAndCount)
{
    const WriteCase &c = GetParam();
    load(2, c.write_at, c.write_protect);
    uint32_t len;
    const uint8_t *s = rur_fds_side_stream(0, &len);
    uint8_t before[8];
    memcpy(before, s + 100, 8);
    fds_cpu_clock();
    // Read up to position 99, then switch to writing 0xC3 from position 100.
    read_to(99, 0x25);
    fds_cpu_write(0x4024, 0xC3);
    fds_cpu_write(0x4025, 0x61);   // write mode, rw_start
    clocks(150 * 4);               // positions 100-103
    fds_cpu_write(0x4025, 0x25);   // back to reading closes the run
    clocks(150);
    s = rur_fds_side_stream(0, &len);
    if (c.write_protect) {
        EXPECT_EQ(memcmp(s + 100, before, 8), 0);
        EXPECT_EQ(rur_fds_disk_writes(), 0u);
        return;
    }
    int shift = c.write_at ? 2 : 0;
    for (int i = 0; i < 4; i++) EXPECT_EQ(s[100 - shift + i], 0xC3) << i;
    EXPECT_EQ(s[104 - shift], before[4 - shift]);
    EXPECT_EQ(rur_fds_disk_writes(), 4u);
    // The run record went to the ring as "fds.wrun" with count 4.
    rur_ring_event e{};
    bool found = false;
    for (uint64_t i = rur_ring_oldest(); i < rur_ring_total(); i++)
        if (rur_ring_get(i, &e) && e.kind == 12) {
            found = true;
            EXPECT_EQ(e.extra, 4u);
        }
    EXPECT_TRUE(found);
    // Writing the same bytes again counts in the run but not in disk writes.
    uint64_t gen = rur_fds_disk_generation();
    fds_cpu_write(0x4025, 0x24);   // motor off, then a fresh start
    fds_cpu_clock();
    read_to(99, 0x25);
    fds_cpu_write(0x4025, 0x61);
    clocks(150 * 4);
    EXPECT_EQ(rur_fds_disk_writes(), 4u);
    EXPECT_EQ(media.run.count, 4u);
    EXPECT_EQ(media.run.changed, 0u);
    EXPECT_EQ(rur_fds_disk_generation(), gen);
    EXPECT_TRUE(rur_fds_writing());
}

static std::string write_name(const ::testing::TestParamInfo<WriteCase> &i)
{
    return i.param.write_protect ? "protected" : i.param.write_at ? "mesen_position" : "head";
}

static const WriteCase WRITE_CASES[] = {{0, 0}, {1, 0}, {0, 1}};
INSTANTIATE_TEST_SUITE_P(Modes, FdsDriveWrite, ::testing::ValuesIn(WRITE_CASES), write_name);

// The stub BIOS starts the motor, reads the first block through $4030/$4031
// and checks its CRC; the ring shows the head timing.
TEST(FdsDrive, StubBiosReadsTheFirstBlock)
{
    load(2);
    rur_power_on(0);
    rur_run_power_on();
    rur_run_frame();
    hw.ram[0xF2] = 0;
    hw.ram[0xF0] = 3;
    int frames = 0;
    while (hw.ram[0xF2] != 1 && frames++ < 120) rur_run_frame();
    ASSERT_EQ(hw.ram[0xF2], 1) << "the stub BIOS did not finish reading";
    uint32_t len;
    const uint8_t *s = rur_fds_side_stream(0, &len);
    EXPECT_EQ(memcmp(&hw.ram[0x300], s + 3537, 58), 0);
    EXPECT_EQ(hw.ram[0x301], 0x01);
    EXPECT_EQ(hw.ram[0xF1] & 0x12, 0x02);   // transfer seen, CRC good

    // The $4025 write's cycle has run its drive clock before the access, so
    // the motor starts turning (rewind) in the next cycle; the first byte
    // comes 50,001 cycles after that, then one every 150.
    uint64_t motor = 0, rewind = 0, first = 0, second = 0;
    rur_ring_event e{};
    for (uint64_t i = rur_ring_oldest(); i < rur_ring_total(); i++) {
        if (!rur_ring_get(i, &e)) continue;
        if (e.kind == 6 && e.b == 1 && !motor) motor = e.cycle;
        else if (e.kind == 7 && motor && !rewind) rewind = e.cycle;
        else if (e.kind == 5 && rewind && !first) first = e.cycle;
        else if (e.kind == 5 && first && !second) second = e.cycle;
    }
    ASSERT_NE(motor, 0u);
    EXPECT_EQ(rewind - motor, 1u);
    EXPECT_EQ(first - rewind, 50001u);
    EXPECT_EQ(second - first, 150u);
}
