// CPU bus: address decoding, the open-bus model, the $4015-$4017 register
// composition (also for DMA reads while the CPU is halted on them),
// hw_read_rom, the RAM code watch, isolated-run write accounting and the
// PRG window accessors. Everything goes through the real bus functions over
// the global records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/ports.h"
#include "tests/machine_fixture.h"

namespace {

std::vector<uint8_t> rom(32768);

struct code_write_call {
    uint16_t index;
    uint8_t value;
    uint8_t ram_before;
};
std::vector<code_write_call> code_writes;

void record_code_write(uint16_t index, uint8_t value) { code_writes.push_back({index, value, hw.ram[index & 0x7FF]}); }

class Bus : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture_clear_bus();
        std::memset(&apu, 0, sizeof apu);
        std::memset(&hw_zapper, 0, sizeof hw_zapper);
        std::memset(hw_code_watch, 0, sizeof hw_code_watch);
        hw_isolated_io_writes = 0;
        hw_prg_data_modified = 0;
        code_writes.clear();
        for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i * 7 + (i >> 8));
        hw_cart.prg_rom = rom.data();
        hw_cart.prg_size = (uint32_t)rom.size();
        hw_cart.prg_pages_4k = 8;
        for (int i = 0; i < 8; i++) hw_cart.prg_off[i] = (uint32_t)i * 0x1000;
    }

    // A CPU read cycle's access (the address of the cycle in progress is
    // what selects the internal registers).
    static uint8_t cpu_read_at(uint16_t addr)
    {
        hw.cpu_addr = addr;
        hw.cpu_reading = 1;
        return hw_read(addr);
    }

    // Put a known value on the data bus with a RAM read.
    static void drive_bus(uint8_t v)
    {
        hw.ram[0x7F0] = v;
        cpu_read_at(0x07F0);
        ASSERT_EQ(hw.data_bus, v);
    }
};

TEST_F(Bus, ReadDecodeAndOpenBus)
{
    struct Case {
        const char *what;
        uint16_t addr;
        int expect;   // -1: open bus (the previous bus value)
    } cases[] = {
        {"RAM", 0x0123, 0x77},
        {"RAM mirror", 0x0923, 0x77},
        {"RAM top mirror", 0x1923, 0x77},
        {"ROM window", 0x9234, -2},
        {"PRG RAM window", 0xA456, 0xCD},
        {"PRG RAM window masked to 128 KB", 0xB123, 0xEE},
        {"open-bus window", 0xC000, -1},
        {"open-bus window, other byte", 0xCFFF, -1},
        {"unmapped I/O $4018", 0x4018, -1},
        {"unmapped I/O $401F", 0x401F, -1},
        {"cartridge space refused by the board", 0x5000, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        hw.ram[0x123] = 0x77;
        hw_cart.prg_off[2] = 0x80000000u | 0x2000;
        hw_cart.prg_ram[0x2456] = 0xCD;
        hw_cart.prg_off[3] = 0x80000000u | 0x1F000;
        hw_cart.prg_ram[0x1F123] = 0xEE;
        hw_cart.prg_off[4] = 0x40000000u;
        drive_bus(0x5E);
        uint8_t got = cpu_read_at(c.addr);
        if (c.expect == -1) {
            EXPECT_EQ(got, 0x5E);
            EXPECT_EQ(hw.data_driven, 0);
        } else {
            int want = c.expect == -2 ? rom[0x1234] : c.expect;
            EXPECT_EQ(got, want);
            EXPECT_EQ(hw.data_driven, 1);
        }
        EXPECT_EQ(hw.data_bus, got);
        EXPECT_EQ(hw.internal_bus, got);
    }
}

TEST_F(Bus, StatusReadLeavesTheDataBusAlone)
{
    drive_bus(0x3C);
    cpu_read_at(0x4015);
    EXPECT_EQ(hw.data_bus, 0x3C);
    // A following open-bus read returns the byte from before the $4015 read.
    EXPECT_EQ(cpu_read_at(0x4018), 0x3C);
}

TEST_F(Bus, ControllerReadComposesOpenBusAndTheSerialBit)
{
    struct Case {
        uint8_t bus;
        uint8_t shift;
        uint8_t want;
    } cases[] = {
        {0xFF, 0x80, 0xE1},
        {0xFF, 0x00, 0xE0},
        {0x40, 0x80, 0x41},
        {0x1E, 0xFF, 0x01},   // bits 4-1 clear whatever the bus held
    };
    for (const Case &c : cases) {
        SetUp();
        drive_bus(c.bus);
        apu.shift[0] = c.shift;
        apu.shift[1] = c.shift;
        EXPECT_EQ(cpu_read_at(0x4016), c.want);
        EXPECT_EQ(hw.data_driven, 0);
        SetUp();
        drive_bus(c.bus);
        apu.shift[1] = c.shift;
        EXPECT_EQ(cpu_read_at(0x4017), c.want);
    }
}

TEST_F(Bus, WrittenValueIsOnTheBusForEveryAddress)
{
    const uint16_t addrs[] = {0x0010, 0x4016, 0x4018, 0x5000, 0x6000};
    for (uint16_t a : addrs) {
        SetUp();
        hw.data_driven = 1;
        hw.cpu_addr = a;
        hw_write(a, 0x81);
        EXPECT_EQ(hw.data_bus, 0x81) << a;
        EXPECT_EQ(hw.internal_bus, 0x81) << a;
        EXPECT_EQ(hw.data_driven, 1) << a;
    }
    EXPECT_EQ(hw.ram[0x10], 0x00);
    hw_write(0x0810, 0x81);
    EXPECT_EQ(hw.ram[0x10], 0x81);
}

TEST_F(Bus, ZapperPortGivesTriggerAndLightBits)
{
    struct Case {
        uint8_t port;
        uint8_t trigger;
        uint64_t light_until;   // light clock is 100
        uint16_t addr;
        uint8_t want;
    } cases[] = {
        {1, 0, 0, 0x4016, 0xE8},                                // no light: bit 3 set
        {1, 1, 0, 0x4016, 0xF8},                                // trigger: bit 4
        {1, 1, 200, 0x4016, 0xF0},                              // light seen: bit 3 clear
        {1, 0, 101, 0x4016, 0xE0}, {1, 0, 100, 0x4016, 0xE8},   // light ends when the clock reaches it
        {2, 0, 0, 0x4017, 0xE8},   {2, 0, 0, 0x4016, 0xE1},     // the other port keeps its controller
        {1, 0, 0, 0x4017, 0xE1},
    };
    for (const Case &c : cases) {
        SetUp();
        drive_bus(0xFF);
        apu.shift[0] = apu.shift[1] = 0x80;
        hw_zapper.port = c.port;
        hw_zapper.trigger = c.trigger;
        hw_zapper.light_clock = 100;
        hw_zapper.light_until = c.light_until;
        EXPECT_EQ(cpu_read_at(c.addr), c.want) << "port " << int(c.port) << " addr " << c.addr;
    }
}

TEST_F(Bus, DmaReadWhileTheCpuIsHaltedOnThePort)
{
    // A sprite DMA reads $0216 while the halted CPU's cycle is at $4016:
    // the port is clocked, the DMA gets the RAM byte.
    hw.ram[0x216] = 0x42;
    apu.shift[0] = 0x80;
    apu.oam_dma = 1;
    hw.cpu_addr = 0x4016;
    hw.cpu_reading = 1;
    EXPECT_EQ(hw_bus_read(0x0216), 0x42);
    EXPECT_EQ(hw.data_bus, 0x42);
    EXPECT_EQ(apu.shift_delay[0], 2);   // the port was read

    // Without a sprite DMA the same read is composed like a port read.
    SetUp();
    hw.ram[0x216] = 0x42;
    apu.shift[0] = 0x80;
    hw.cpu_addr = 0x4016;
    EXPECT_EQ(hw_bus_read(0x0216), 0x41);

    // A read of the CPU's own port address during DMA is still composed.
    SetUp();
    drive_bus(0xA0);
    apu.shift[0] = 0x80;
    apu.oam_dma = 1;
    hw.cpu_addr = 0x4016;
    EXPECT_EQ(hw_bus_read(0x4016), 0xA1);

    // The PPU registers are never taken for internal registers.
    SetUp();
    apu.shift[0] = 0x80;
    hw.cpu_addr = 0x4016;
    hw_bus_read(0x2016);
    EXPECT_EQ(apu.shift_delay[0], 0);
}

TEST_F(Bus, ReadRomReturnsTheTranslatedByteUnlessPrgDataChanged)
{
    struct Case {
        uint8_t modified;
        uint16_t addr;
        int want;   // -1: the mapped ROM byte
    } cases[] = {
        {0, 0x8123, 0xA9}, {1, 0x8123, -1}, {0, 0x0502, 0xA9}, {1, 0x0502, 0xA9}, {1, 0xF000, -1},
    };
    for (const Case &c : cases) {
        SetUp();
        rom[0x0123] = 0x4C;
        hw.ram[0x502] = 0x11;
        hw_prg_data_modified = c.modified;
        uint8_t want = c.want == -1 ? rom[c.addr & 0x7FFF] : (uint8_t)c.want;
        EXPECT_EQ(hw_read_rom(c.addr, 0xA9), want) << c.addr;
        EXPECT_EQ(hw.data_bus, want);
        EXPECT_EQ(hw.internal_bus, want);
        EXPECT_EQ(hw.data_driven, 1);
    }
    // An open-bus window under modified PRG gives the bus value.
    SetUp();
    hw_cart.prg_off[7] = 0x40000000u;
    hw_prg_data_modified = 1;
    drive_bus(0x66);
    EXPECT_EQ(hw_read_rom(0xFFFC, 0x00), 0x66);
}

TEST_F(Bus, CodeWatchSeesOnlyChangingWritesToWatchedBytes)
{
    struct Case {
        uint16_t addr;
        uint8_t watched;
        uint8_t old_value;
        uint8_t value;
        bool called;
    } cases[] = {
        {0x0023, 1, 0x4C, 0x60, true},  {0x0023, 1, 0x4C, 0x4C, false},   // same value: no call
        {0x0023, 0, 0x4C, 0x60, false}, {0x0823, 1, 0x4C, 0x60, true},    // mirror: index 0x023
        {0x1FFF, 1, 0x00, 0x01, true},
    };
    hw_code_write_fn saved = hw_code_write;
    for (const Case &c : cases) {
        SetUp();
        hw_code_write = record_code_write;
        uint16_t index = c.addr & 0x7FF;
        hw_code_watch[index] = c.watched;
        hw.ram[index] = c.old_value;
        hw_write(c.addr, c.value);
        ASSERT_EQ(code_writes.size(), c.called ? 1u : 0u) << c.addr;
        if (c.called) {
            EXPECT_EQ(code_writes[0].index, index);
            EXPECT_EQ(code_writes[0].value, c.value);
            EXPECT_EQ(code_writes[0].ram_before, c.old_value);   // called first
        }
        EXPECT_EQ(hw.ram[index], c.value);
    }
    hw_code_write = saved;
}

TEST_F(Bus, IsolatedRunsCountDeviceWritesOnly)
{
    struct Case {
        uint16_t board;
        uint16_t addr;
        int counted;
    } cases[] = {
        {0, 0x0010, 0},  {0, 0x1FFF, 0},  {0, 0x2000, 1},  {0, 0x3FFF, 1},  {0, 0x4015, 1}, {0, 0x401F, 1},
        {0, 0x5FFF, 1},  {0, 0x6000, 0},  {0, 0x7FFF, 0},  {0, 0x8000, 1},  {0, 0xFFFF, 1}, {20, 0x5FFF, 1},
        {20, 0x6000, 0}, {20, 0x8000, 0}, {20, 0xDFFF, 0}, {20, 0xE000, 1},
    };
    for (const Case &c : cases) {
        SetUp();
        hw_cart.board = c.board;
        hw_isolated = 1;
        hw_write(c.addr, 0x00);
        EXPECT_EQ(hw_isolated_io_writes, (uint64_t)c.counted) << c.board << " " << c.addr;
        hw_isolated = 0;
        hw_write(c.addr, 0x00);
        EXPECT_EQ(hw_isolated_io_writes, (uint64_t)c.counted);
    }
    // Isolated writes still land.
    SetUp();
    hw_isolated = 1;
    hw_write(0x0042, 0x99);
    EXPECT_EQ(hw.ram[0x42], 0x99);
    hw_isolated = 0;
}

TEST_F(Bus, PrgBankAccessors)
{
    hw_cart.prg_off[0] = 0x6000;                 // $8000 window: ROM page 6
    hw_cart.prg_off[5] = 0x40000000u;            // $D000: open bus
    hw_cart.prg_off[6] = 0x80000000u | 0x3000;   // $E000: PRG RAM
    EXPECT_EQ(hw_prg_bank4(0x8123), 6u);
    EXPECT_EQ(hw_prg_bank(0x8123), 3u);
    EXPECT_GE(hw_prg_bank4(0xD000), 0x40000u);
    EXPECT_GE(hw_prg_bank4(0xEFFF), 0x40000u);
    // The slot is taken from address bits 12-14 for any address.
    EXPECT_EQ(hw_prg_bank4(0x0123), 6u);
}

}   // namespace
