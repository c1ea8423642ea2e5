// The instruction and cycle trace: line formats, which access of a cycle is
// recorded, DMA marks, the cycle hook's record, and that the hash follows
// exactly what the lines show.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/hw.h"
#include "machine/trace.h"

namespace {

// Stands in for the cartridge's PRG memory; machine_setup fills it with 0xEA (NOP) and maps it in
// order, so code that runs past the test program keeps fetching NOPs.
uint8_t prg[0x8000];

// Every test calls this first: the bus, timing, APU, cartridge, CPU and trace settings are
// process-wide globals, and a test that left tracing on or a hook set would change the next test's
// lines and hash.
void machine_setup()
{
    hw = {};
    hw_quiet_left = 0;
    hw.tick = 1;
    hw_region_timing = {};
    hw_extra_timing = {};
    hw_isolated = 0;
    apu_power_on();
    memset(prg, 0xEA, sizeof prg);
    hw_cart.prg_rom = prg;
    hw_cart.prg_size = sizeof prg;
    hw_cart.board = 0;
    // Eight 4 KiB windows laid end to end over the 32 KiB buffer, window k starting at byte k *
    // 0x1000.
    for (unsigned k = 0; k < 8; k++) hw_cart.prg_off[k] = k * 0x1000;
    cpu = {};
    rur_trace_enabled = 0;
    rur_trace_file = nullptr;
    rur_trace_cycle_hook = nullptr;
    rur_trace_hash = 0;
    rur_trace_cycle = 0;
}

// Runs the given steps with a text trace and returns its text.
struct text_trace {
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = nullptr;
    text_trace()
    {
        f = open_memstream(&buf, &size);
        rur_trace_file = f;
        rur_trace_enabled = 1;
    }
    std::string finish()
    {
        // Tracing goes off before fclose, so nothing is written to the stream after it closes.
        rur_trace_enabled = 0;
        rur_trace_file = nullptr;
        // open_memstream sets buf and size only on a flush or close, so the text is read after
        // fclose.
        fclose(f);
        std::string s(buf, size);
        free(buf);
        return s;
    }
};

TEST(Trace, InstructionAndCycleLines)
{
    machine_setup();
    // LDA $0140 ; STA $0141
    const uint8_t code[] = {0xAD, 0x40, 0x01, 0x8D, 0x41, 0x01};
    memcpy(&hw.ram[0x700], code, sizeof code);
    hw.ram[0x140] = 0x77;
    cpu.pc = 0x0700;
    cpu.s = 0xFD;
    cpu.c = 1, cpu.i = 1, cpu.v = 1, cpu.n = 1;
    text_trace t;
    cpu_interp_step();
    cpu_interp_step();
    std::string got = t.finish();
    // Each cycle line gives cycle, R or W, address, value, and db= the data bus, with "done" on an
    // instruction's last cycle. P=C5 is N 0x80 + V 0x40 + I 0x04 + C 0x01. Loading 0x77 clears N,
    // giving 0x45 on the second INSN line.
    EXPECT_EQ("0 INSN PC=0700 A=00 X=00 Y=00 S=FD P=C5\n"
              "0 R 0700 AD db=AD\n"
              "1 R 0701 40 db=40\n"
              "2 R 0702 01 db=01\n"
              "3 R 0140 77 db=77 done\n"
              "4 INSN PC=0703 A=77 X=00 Y=00 S=FD P=45\n"
              "4 R 0703 8D db=8D\n"
              "5 R 0704 41 db=41\n"
              "6 R 0705 01 db=01\n"
              "7 W 0141 77 db=77 done\n",
              got);
    // Absolute LDA and absolute STA take four cycles each: 4 + 4 = 8.
    EXPECT_EQ(8u, rur_trace_cycle);
    EXPECT_EQ(0x77, hw.ram[0x141]);
}

// Cycle ends fed directly: the first access of a cycle wins, DMA cycles are
// marked and never "done", halt cycles hash a constant whatever the address.
TEST(Trace, CycleKindsAndDmaMarks)
{
    struct access {
        uint16_t addr;
        uint8_t value;
        uint8_t write;
    };
    // dma -1 means rur_trace_dma is not called. Otherwise its value is passed: 0 gives the
    // lower-case DMA marks, 1 a halt cycle. last is the first argument to rur_trace_cycle_end.
    struct cycle_case {
        const char *what;
        std::vector<access> accesses;
        int dma;
        uint8_t last;
        const char *line;
    };
    const cycle_case cases[] = {
        {"read", {{0x1234, 0x56, 0}}, -1, 0, "0 R 1234 56 db=9A\n"},
        {"write, last", {{0x1234, 0xAB, 1}}, -1, 1, "0 W 1234 AB db=9A done\n"},
        {"first access wins", {{0x2002, 0x80, 0}, {0x0300, 0x11, 1}}, -1, 1, "0 R 2002 80 db=9A done\n"},
        {"nothing", {}, -1, 0, "0 - 0000 00 db=9A\n"},
        {"DMA read, never done", {{0x0200, 0x11, 0}}, 0, 1, "0 r 0200 11 db=9A\n"},
        {"DMA write", {{0x2004, 0x11, 1}}, 0, 0, "0 w 2004 11 db=9A\n"},
        {"DMA without access", {}, 0, 0, "0 M 0000 00 db=9A\n"},
        {"halt", {{0x4016, 0x00, 0}}, 1, 0, "0 H (4016)\n"},
    };
    for (const cycle_case &k : cases) {
        SCOPED_TRACE(k.what);
        machine_setup();
        text_trace t;
        for (const access &a : k.accesses) rur_trace_access(a.addr, a.value, a.write);
        if (k.dma >= 0) rur_trace_dma((uint8_t)k.dma);
        rur_trace_cycle_end(k.last, 0x9A);
        EXPECT_EQ(std::string(k.line), t.finish());
        // machine_setup clears the counter, and each case ends exactly one cycle.
        EXPECT_EQ(1u, rur_trace_cycle);
    }

    // A halt cycle contributes 2 << 48 whatever its address and bus.
    uint64_t hashes[2];
    // The two halt cycles differ in address, value and bus but start from the same hash, 0x1234,
    // so matching results show that none of those fields is folded in.
    for (int n = 0; n < 2; n++) {
        rur_trace_hash = 0x1234;
        rur_trace_access(n ? 0x4016 : 0x0123, (uint8_t)n, 0);
        rur_trace_dma(1);
        rur_trace_cycle_end(0, (uint8_t)(n * 7));
        hashes[n] = rur_trace_hash;
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(rur_trace_mix(0x1234, 2ull << 48), hashes[0]);
    // Any field of an ordinary cycle changes the hash; the last mark too.
    std::vector<uint64_t> seen;
    // Each variant differs from the first in exactly one field: address, value or write. Each is
    // run with last 0 and 1, and all eight hashes must differ.
    const access variants[] = {{0x0010, 1, 0}, {0x0011, 1, 0}, {0x0010, 2, 0}, {0x0010, 1, 1}};
    for (const access &a : variants) {
        for (uint8_t last = 0; last < 2; last++) {
            rur_trace_hash = 0;
            rur_trace_access(a.addr, a.value, a.write);
            rur_trace_cycle_end(last, 0x40);
            for (uint64_t h : seen) EXPECT_NE(h, rur_trace_hash);
            seen.push_back(rur_trace_hash);
        }
    }
}

// Kept at namespace scope because the hook must be a captureless lambda, which converts to a plain
// function pointer.
std::vector<rur_trace_cycle_record> records;

TEST(Trace, CycleHookRecord)
{
    machine_setup();
    hw.ram[0x700] = 0xE6;   // INC $40
    hw.ram[0x701] = 0x40;
    hw.ram[0x40] = 0x7F;
    cpu.pc = 0x0700;
    records.clear();
    rur_trace_cycle_hook = [](const rur_trace_cycle_record *r) { records.push_back(*r); };
    rur_trace_enabled = 1;
    cpu_interp_step();
    rur_trace_enabled = 0;
    // INC zero page takes five cycles: opcode, operand, read 0x7F, write back the old 0x7F, then
    // write 0x80.
    ASSERT_EQ(5u, records.size());
    const char kinds[] = "RRRWW";
    const uint16_t addrs[] = {0x0700, 0x0701, 0x0040, 0x0040, 0x0040};
    const uint8_t values[] = {0xE6, 0x40, 0x7F, 0x7F, 0x80};
    for (unsigned k = 0; k < 5; k++) {
        EXPECT_EQ(k, records[k].cycle);
        EXPECT_EQ(kinds[k], records[k].kind);
        EXPECT_EQ(addrs[k], records[k].address);
        EXPECT_EQ(values[k], records[k].value);
        EXPECT_EQ(values[k], records[k].data_bus);
        EXPECT_EQ(k == 4, records[k].last);
        EXPECT_EQ(0, records[k].dma_seen);
    }
}

// The same program gives the same hash; tracing off leaves hash and counter.
TEST(Trace, HashIsDeterministicAndOffMeansUntouched)
{
    uint64_t hashes[2];
    for (int run = 0; run < 2; run++) {
        machine_setup();
        // A loop: LDX #$05 ; DEX ; BNE -3 ; JMP $0700
        const uint8_t code[] = {0xA2, 0x05, 0xCA, 0xD0, 0xFD, 0x4C, 0x00, 0x07};
        memcpy(&hw.ram[0x700], code, sizeof code);
        cpu.pc = 0x0700;
        rur_trace_enabled = 1;
        for (int n = 0; n < 100; n++) cpu_interp_step();
        rur_trace_enabled = 0;
        hashes[run] = rur_trace_hash;
        EXPECT_NE(0u, rur_trace_hash);
        uint32_t cycles = rur_trace_cycle;
        // Both counters start at zero and tracing is on from the first step, so the trace counter
        // must equal the bus's cycle count.
        EXPECT_EQ(hw.cycles, cycles);
        // Ten more steps with tracing off must leave both the hash and the cycle counter as they
        // were.
        for (int n = 0; n < 10; n++) cpu_interp_step();
        EXPECT_EQ(hashes[run], rur_trace_hash);
        EXPECT_EQ(cycles, rur_trace_cycle);
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

}   // namespace
