// The serial EEPROMs at the pin level: a bit-banging I2C master drives the
// chips directly and through each Bandai board's registers ($800D, and on
// the Datach the CHR register's bit 3 for the cartridge's 24C01), checking
// acknowledges, page writes and their wrap, the write delay after the stop
// condition, sequential reads with address wrap, and that the contents are
// the cartridge's battery image (rur_nvram_export / rur_nvram_import).
#include <gtest/gtest.h>

#include "machine/boards/cart.h"
#include "machine/boards/eeprom.h"
#include "machine/hw.h"
#include "machine/rur.h"
#include "tests/machine_fixture.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

// A master on two lines.  `set` drives SCL and SDA (1 = released); `sda`
// reads the line as the master sees it.
struct Master {
    std::function<void(int scl, int sda)> set;
    std::function<int()> sda;
    int scl_level = 1, sda_level = 1;

    void lines(int scl, int s)
    {
        scl_level = scl;
        sda_level = s;
        set(scl, s);
    }
    void start()
    {
        lines(0, 1);
        lines(1, 1);
        lines(1, 0);
        lines(0, 0);
    }
    void stop()
    {
        lines(0, 0);
        lines(1, 0);
        lines(1, 1);
    }
    // Sends a byte; returns 1 when the chip acknowledged.
    int put(uint8_t b)
    {
        for (int i = 7; i >= 0; i--) {
            lines(0, (b >> i) & 1);
            lines(1, (b >> i) & 1);
            lines(0, (b >> i) & 1);
        }
        lines(0, 1);
        lines(1, 1);
        int ack = !sda();
        lines(0, 1);
        return ack;
    }
    uint8_t get(int ack)
    {
        uint8_t b = 0;
        lines(0, 1);
        for (int i = 0; i < 8; i++) {
            lines(1, 1);
            b = (uint8_t)(b << 1 | (sda() & 1));
            lines(0, 1);
        }
        lines(0, ack ? 0 : 1);
        lines(1, ack ? 0 : 1);
        lines(0, ack ? 0 : 1);
        return b;
    }
};

// A bare chip, with a cycle count advancing by one per pin change.
struct Chip {
    nes_eeprom ee;
    uint64_t cycle = 100;
    Master m;
    explicit Chip(int size)
    {
        memset(&ee, 0, sizeof ee);
        memset(ee.ee_data, 0xFF, sizeof ee.ee_data);
        ee.ee_size = (uint16_t)size;
        ee.ee_scl = ee.ee_sda = 1;
        m.set = [this](int scl, int sda) { nes_eeprom_lines(&ee, scl, sda, ++cycle); };
        m.sda = [this]() { return ee.ee_drive_low ? 0 : 1; };
    }
    // Commits the pending page at the end of the write time.
    void settle()
    {
        cycle += NES_EEPROM_WRITE_CYCLES;
        nes_eeprom_commit(&ee, cycle);
    }
};

TEST(Eeprom, PageWriteWrapsInsideFourBytesAndCommitsAfterWriteTime)
{
    Chip c(256);
    c.m.start();
    ASSERT_EQ(c.m.put(0xA0), 1);
    ASSERT_EQ(c.m.put(0x0E), 1);
    const uint8_t bytes[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    for (uint8_t b : bytes) ASSERT_EQ(c.m.put(b), 1);
    c.m.stop();
    uint64_t stopped = c.cycle;
    EXPECT_EQ(c.ee.ee_write_done, stopped + NES_EEPROM_WRITE_CYCLES);
    nes_eeprom_commit(&c.ee, stopped + NES_EEPROM_WRITE_CYCLES - 1);
    EXPECT_EQ(c.ee.ee_data[0x0E], 0xFF) << "not before the write time";
    nes_eeprom_commit(&c.ee, stopped + NES_EEPROM_WRITE_CYCLES);
    EXPECT_EQ(c.ee.ee_data[0x0C], 0x33);
    EXPECT_EQ(c.ee.ee_data[0x0D], 0x44);
    EXPECT_EQ(c.ee.ee_data[0x0E], 0x55) << "fifth byte replaces the first";
    EXPECT_EQ(c.ee.ee_data[0x0F], 0x22);
    EXPECT_EQ(c.ee.ee_data[0x10], 0xFF) << "stays inside the page";
    EXPECT_EQ(c.ee.ee_data[0x0B], 0xFF);
}

TEST(Eeprom, ChipIgnoresBusWhileWriting)
{
    Chip c(256);
    c.m.start();
    c.m.put(0xA0);
    c.m.put(0x40);
    c.m.put(0x5A);
    c.m.stop();
    c.m.start();
    EXPECT_EQ(c.m.put(0xA0), 0) << "no acknowledge during the write time";
    c.m.stop();
    c.settle();
    EXPECT_EQ(c.ee.ee_data[0x40], 0x5A);
    c.m.start();
    EXPECT_EQ(c.m.put(0xA0), 1);
    c.m.stop();
}

TEST(Eeprom, DeviceAddressRules)
{
    struct Case {
        int size;
        uint8_t first;
        int ack;
    };
    const Case cases[] = {
        {256, 0xA0, 1}, {256, 0xA1, 1}, {256, 0xA2, 0},
        {256, 0x50, 0}, {128, 0x00, 1}, {128, 0xFF, 1},   // a 24C01 takes any first byte
    };
    for (const Case &k : cases) {
        Chip c(k.size);
        c.m.start();
        EXPECT_EQ(c.m.put(k.first), k.ack) << k.size << " " << (int)k.first;
        EXPECT_EQ(c.ee.ee_drive_low, 0) << "line released after the acknowledge";
        c.m.stop();
    }
}

TEST(Eeprom, SequentialReadWrapsAtChipSize)
{
    for (int size : {128, 256}) {
        Chip c(size);
        for (int i = 0; i < 256; i++) c.ee.ee_data[i] = (uint8_t)(i ^ 0x5A);
        uint8_t last = (uint8_t)(size - 1);
        c.m.start();
        if (size == 256) {
            ASSERT_EQ(c.m.put(0xA0), 1);
            ASSERT_EQ(c.m.put(last), 1);
            c.m.start();
            ASSERT_EQ(c.m.put(0xA1), 1);
        } else {
            ASSERT_EQ(c.m.put((uint8_t)(last << 1 | 1)), 1);
        }
        EXPECT_EQ(c.m.get(1), (uint8_t)(last ^ 0x5A)) << size;
        EXPECT_EQ(c.m.get(1), 0x00 ^ 0x5A) << size << ": address wraps to 0";
        EXPECT_EQ(c.m.get(0), 0x01 ^ 0x5A) << size;
        EXPECT_EQ(c.ee.ee_state, 0) << "no acknowledge ends the read";
        EXPECT_EQ(c.ee.ee_drive_low, 0);
        c.m.stop();
    }
}

TEST(Eeprom, Write24C01ThenReadBack)
{
    Chip c(128);
    c.m.start();
    ASSERT_EQ(c.m.put(0x21 << 1), 1);
    ASSERT_EQ(c.m.put(0xC3), 1);
    ASSERT_EQ(c.m.put(0x3C), 1);
    c.m.stop();
    c.settle();
    EXPECT_EQ(c.ee.ee_data[0x21], 0xC3);
    EXPECT_EQ(c.ee.ee_data[0x22], 0x3C);
    c.m.start();
    ASSERT_EQ(c.m.put(0x21 << 1 | 1), 1);
    EXPECT_EQ(c.m.get(1), 0xC3);
    EXPECT_EQ(c.m.get(0), 0x3C);
    c.m.stop();
}

TEST(Eeprom, StartConditionDropsUnfinishedPage)
{
    Chip c(256);
    c.m.start();
    c.m.put(0xA0);
    c.m.put(0x08);
    c.m.put(0x77);
    c.m.start();   // repeated start instead of stop: the buffered byte is dropped
    c.m.put(0xA1);
    c.m.get(0);
    c.m.stop();
    c.settle();
    EXPECT_EQ(c.ee.ee_data[0x08], 0xFF);
}

TEST(Eeprom, AbsentChipNeverAnswers)
{
    Chip c(0);
    c.m.start();
    EXPECT_EQ(c.m.put(0xA0), 0);
    c.m.stop();
}

// ---------------------------------------------------------------- on the boards

const uint32_t K = 1024;

std::vector<uint8_t> nes2(int board, int sub, uint32_t prg, uint32_t chr, uint8_t ram10, uint8_t ram11)
{
    return fixture_image(
        {.board = board, .sub = sub, .prg = prg, .chr = chr, .flags6 = 2, .ram10 = ram10, .ram11 = ram11});
}

struct BoardCase {
    const char *name;
    int board, sub;
    uint32_t chr;
    uint8_t ram10, ram11;
    int size;            // chip size
    int external;        // Datach cartridge 24C01 (SCL in the CHR register)
    uint32_t nv_index;   // battery image holding this chip
};

class BoardEeprom : public ::testing::TestWithParam<BoardCase> {};

// The master through the board's registers: $800D bit 5 SCL, bits 6-7 SDA
// (bit 7 also lets $6000 bit 4 show the line).  The Datach's cartridge chip
// takes its clock from bit 3 of the CHR register of the quadrant last seen.
Master board_master(const BoardCase &k)
{
    Master m;
    m.set = [k](int scl, int sda) {
        hw.cycles += 4;
        uint8_t d = sda ? 0xC0 : 0x00;
        if (k.external) {
            hw_cart_cpu_write(0x8000, scl ? 0x08 : 0x00);
            hw_cart_cpu_write(0x800D, d);
        } else {
            hw_cart_cpu_write(0x800D, (uint8_t)((scl ? 0x20 : 0) | d));
        }
    };
    m.sda = []() {
        uint8_t v = 0xEF;
        hw_cart_cpu_read(0x6000, &v);
        return (v >> 4) & 1;
    };
    return m;
}

TEST_P(BoardEeprom, WriteReadAndBatteryImage)
{
    const BoardCase &k = GetParam();
    ASSERT_NO_FATAL_FAILURE(fixture_boot(nes2(k.board, k.sub, 128 * K, k.chr, k.ram10, k.ram11)));
    Master m = board_master(k);
    auto address = [&](int read, uint8_t a) {
        m.start();
        if (k.size == 128) return m.put((uint8_t)(a << 1 | read));
        if (!m.put(0xA0)) return 0;
        if (!m.put(a)) return 0;
        if (!read) return 1;
        m.start();
        return m.put(0xA1);
    };
    ASSERT_EQ(address(0, 0x12), 1);
    ASSERT_EQ(m.put(0x9C), 1);
    m.stop();
    hw.cycles += NES_EEPROM_WRITE_CYCLES;
    hw_cart_cpu_clock();   // the per-cycle clock commits the page
    ASSERT_EQ(address(1, 0x12), 1);
    EXPECT_EQ(m.get(0), 0x9C);
    m.stop();

    uint64_t n = rur_nvram_size(k.nv_index);
    ASSERT_EQ(n, (uint64_t)k.size);
    std::vector<uint8_t> image(n);
    ASSERT_EQ(rur_nvram_export(k.nv_index, image.data(), n), 1);
    EXPECT_EQ(image[0x12], 0x9C);
    EXPECT_EQ(image[0x13], 0xFF);
    EXPECT_EQ(rur_nvram_export(k.nv_index, image.data(), n + 1), 0);

    image[0x30] = 0x42;
    ASSERT_EQ(rur_nvram_import(k.nv_index, image.data(), n), 1);
    ASSERT_EQ(address(1, 0x30), 1);
    EXPECT_EQ(m.get(0), 0x42) << "imported contents are what the game reads";
    m.stop();
}

INSTANTIATE_TEST_SUITE_P(Bandai, BoardEeprom,
                         ::testing::Values(BoardCase{"Lz93d50_24C02", 16, 5, 128 * K, 0x20, 0x00, 256, 0, 0},
                                           BoardCase{"Lz93d50_24C01", 159, 0, 128 * K, 0x10, 0x00, 128, 0, 0},
                                           BoardCase{"Datach_24C02", 157, 0, 0, 0x10, 0x07, 256, 0, 1},
                                           BoardCase{"Datach_cartridge_24C01", 157, 0, 0, 0x10, 0x07, 128, 1, 0}),
                         [](const ::testing::TestParamInfo<BoardCase> &i) { return std::string(i.param.name); });

TEST(BoardEeprom, SdaHiddenWithoutReadEnableOrOnFcg)
{
    ASSERT_NO_FATAL_FAILURE(fixture_boot(nes2(16, 4, 128 * K, 128 * K, 0, 0)));
    uint8_t v = 0x5A;
    EXPECT_EQ(hw_cart_cpu_read(0x6000, &v), 0) << "FCG (submapper 4) has no EEPROM port";
    ASSERT_NO_FATAL_FAILURE(fixture_boot(nes2(159, 0, 128 * K, 128 * K, 0x10, 0)));
    EXPECT_EQ(hw_cart_cpu_read(0x6000, &v), 0) << "$800D bit 7 clear";
    hw_cart_cpu_write(0x800D, 0x80);
    v = 0x00;
    EXPECT_EQ(hw_cart_cpu_read(0x6000, &v), 1);
    EXPECT_EQ(v, 0x10) << "open bus with bit 4 = released SDA";
}

}   // namespace
