// Controller ports and the Zapper: strobe and serial shift, the value a
// $4016/$4017 read puts on the bus, and the Zapper's light sense.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/apu/apu.h"
#include "machine/apu/audio.h"
#include "machine/hw.h"
#include "machine/ports.h"
#include "machine/ppu/ppu.h"
#include "machine/rur.h"

namespace {

class Ports : public ::testing::Test {
protected:
    void SetUp() override
    {
        audio.enabled = 0;
        rur_region_request = 0;
        rur_power_on(0);
    }
    void TearDown() override { hw_zapper_reset(); }
    // One CPU cycle: the access, then the APU step of the cycle.
    static void cycle() { apu_cycle(); }
    static int read(int port)
    {
        int b = apu_read_controller(port);
        cycle();
        return b;
    }
    static void strobe()
    {
        apu_write(0x4016, 1);
        cycle();
        cycle();   // a get step falls in one of the two
        apu_write(0x4016, 0);
        cycle();
    }
    // A CPU read of $4016/$4017 as the bus composes it.
    static uint8_t bus_read(uint16_t addr, uint8_t open_bus)
    {
        hw.cpu_addr = addr;
        hw.cpu_reading = 1;
        hw.data_bus = open_bus;
        uint8_t v = hw_bus_read(addr);
        cycle();
        return v;
    }
};

TEST_F(Ports, SerialReadShiftsOutBit7FirstThenOnes)
{
    rur_set_controller(0, 0xA5);
    rur_set_controller(1, 0x3C);
    strobe();
    int bits0 = 0, bits1 = 0;
    for (int i = 0; i < 8; i++) {
        bits0 = bits0 << 1 | read(0);
        cycle();
        bits1 = bits1 << 1 | read(1);
        cycle();
    }
    EXPECT_EQ(bits0, 0xA5);
    EXPECT_EQ(bits1, 0x3C);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(read(0), 1);
        cycle();
    }
}

TEST_F(Ports, ConsecutiveReadsReturnTheSameBit)
{
    rur_set_controller(0, 0x80);
    strobe();
    EXPECT_EQ(read(0), 1);
    EXPECT_EQ(read(0), 1);   // the register advances two steps after a read
    cycle();
    EXPECT_EQ(read(0), 0);
}

TEST_F(Ports, HeldStrobeReturnsBit7OfTheLastLoad)
{
    rur_set_controller(0, 0x80);
    apu_write(0x4016, 1);
    cycle();
    cycle();
    for (int i = 0; i < 5; i++) EXPECT_EQ(read(0), 1);
    // A new byte is loaded at the first get step after a read.
    rur_set_controller(0, 0x7F);
    read(0);
    cycle();
    for (int i = 0; i < 5; i++) EXPECT_EQ(read(0), 0);
    EXPECT_EQ(apu.shift_delay[0], 0);
}

TEST_F(Ports, BusValueKeepsOpenBusBits)
{
    rur_set_controller(0, 0x80);
    rur_set_controller(1, 0x00);
    strobe();
    EXPECT_EQ(bus_read(0x4016, 0xFF), 0xE1);
    EXPECT_EQ(bus_read(0x4017, 0x5A), 0x40);
    EXPECT_EQ(hw.internal_bus, 0x40);
}

TEST_F(Ports, ZapperOnPortTwoLeavesPortOneWorking)
{
    ASSERT_EQ(rur_zapper_attach(2), 1);
    rur_set_controller(0, 0x80);
    rur_set_controller(1, 0xFF);
    strobe();
    EXPECT_EQ(bus_read(0x4016, 0x00), 0x01);
    EXPECT_EQ(bus_read(0x4017, 0x00), 0x08);   // no light, trigger released, bit 0 = 0
    rur_set_zapper(100, 100, 1);
    EXPECT_EQ(bus_read(0x4017, 0x00), 0x18);
    EXPECT_EQ(apu.shift_delay[1], 1);   // the controller register is still read (2, one step ago)
}

TEST_F(Ports, ZapperSeesBrightPixelsNearTheAim)
{
    ASSERT_EQ(rur_zapper_attach(1), 1);
    rur_set_zapper(120, 80, 0);
    const uint16_t white = 0x30, black = 0x0F;
    hw_zapper.light_clock = 1000;
    hw_zapper_pixel(125, 80, white);   // 5 pixels off
    hw_zapper_pixel(120, 85, white);
    hw_zapper_pixel(116, 76, black);
    EXPECT_EQ(hw_zapper_light(), 0);
    hw_zapper_pixel(116, 84, white | 0x1C0);   // emphasis bits: index & 511
    EXPECT_EQ(hw_zapper_light(), 1);
    EXPECT_EQ(hw_zapper.light_until, 1000u + 6820u);
    hw_zapper.light_clock += 6819;
    EXPECT_EQ(bus_read(0x4016, 0x00) & 0x08, 0);
    hw_zapper.light_clock += 1;
    EXPECT_EQ(bus_read(0x4016, 0x00) & 0x08, 0x08);
    rur_zapper_info info;
    EXPECT_EQ(rur_zapper_state(&info), &info);
    EXPECT_EQ(info.port, 1);
    EXPECT_EQ(info.x, 120);
    EXPECT_EQ(info.y, 80);
    EXPECT_EQ(info.light, 0);
}

TEST_F(Ports, ZapperAttachAndAim)
{
    EXPECT_EQ(rur_zapper_attach(3), 0);
    EXPECT_EQ(hw_zapper.port, 0);
    ASSERT_EQ(rur_zapper_attach(2), 1);
    rur_set_zapper(255, 239, 7);
    rur_zapper_info info;
    rur_zapper_state(&info);
    EXPECT_EQ(info.x, 255);
    EXPECT_EQ(info.y, 239);
    EXPECT_EQ(info.trigger, 1);
    EXPECT_EQ(hw_zapper.trigger, 7);   // stored unchanged
    EXPECT_EQ(rur_zapper_attach(5), 0);
    EXPECT_EQ(hw_zapper.port, 2);   // refused: state unchanged
    for (auto xy : {std::pair<int, int>{256, 10}, {-1, 10}, {10, 240}, {10, -3}}) {
        rur_set_zapper(xy.first, xy.second, 0);
        EXPECT_EQ(hw_zapper.aim_x, -1);
        EXPECT_EQ(hw_zapper.aim_y, -1);
    }
    hw_zapper_pixel(0, 0, 0x30);   // off-screen aim senses nothing
    EXPECT_EQ(hw_zapper_light(), 0);
    ASSERT_EQ(rur_zapper_attach(0), 1);
    EXPECT_EQ(hw_zapper.port, 0);
    EXPECT_EQ(hw_zapper.aim_x, -1);
}

}   // namespace
