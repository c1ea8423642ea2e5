// nestest against its golden log: started at $C000 with the log's first
// registers and 7 cycles counted, the CPU must reproduce every logged line
// (PC, A, X, Y, P, SP and the CPU cycle count), official and unofficial
// opcodes alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/cpu/cpu.h"
#include "machine/hw.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "tests/testroms.h"

namespace {

struct log_line {
    uint16_t pc;
    uint8_t a, x, y, p, sp;
    uint64_t cycles;
};

// Parses "C000  4C F5 C5  JMP $C5F5   A:00 X:00 Y:00 P:24 SP:FD PPU:  0, 21 CYC:7".
bool parse_line(const std::string &text, log_line *out)
{
    unsigned pc, a, x, y, p, sp;
    unsigned long long cyc;
    size_t regs = text.find("A:");
    size_t cyc_at = text.find("CYC:");
    if (regs == std::string::npos || cyc_at == std::string::npos) return false;
    if (sscanf(text.c_str(), "%4x", &pc) != 1) return false;
    if (sscanf(text.c_str() + regs, "A:%2x X:%2x Y:%2x P:%2x SP:%2x", &a, &x, &y, &p, &sp) != 5) return false;
    if (sscanf(text.c_str() + cyc_at, "CYC:%llu", &cyc) != 1) return false;
    *out = {(uint16_t)pc, (uint8_t)a, (uint8_t)x, (uint8_t)y, (uint8_t)p, (uint8_t)sp, cyc};
    return true;
}

std::string show(const log_line &l)
{
    char text[96];
    snprintf(text, sizeof text, "%04X A:%02X X:%02X Y:%02X P:%02X SP:%02X CYC:%llu", l.pc, l.a, l.x, l.y, l.p, l.sp,
             (unsigned long long)l.cycles);
    return text;
}

// The cartridge loaded and the console powered on; the seven reset cycles
// run, then PC is set to $C000 as the log's automated mode expects.
bool start_nestest(const std::vector<uint8_t> &image)
{
    if (!rur_load_ines(image.data(), image.size())) return false;
    rur_ram_init = 1;   // zeroed RAM, so the error bytes at $02/$03 start clear
    rur_power_on(0);
    cpu_power_on();
    cpu_power_on_sequence();
    cpu.pc = 0xC000;
    return true;
}

TEST(Nestest, EveryLogLineMatches)
{
    NES_TESTROM(rom, "nestest/nestest.nes");
    NES_TESTROM(log_path, "nestest/nestest.log");
    std::vector<uint8_t> image = testrom_read(rom);
    ASSERT_TRUE(start_nestest(image)) << "the loader refused the image";

    FILE *f = fopen(log_path.c_str(), "r");
    ASSERT_NE(nullptr, f);
    std::vector<log_line> lines;
    char buf[256];
    while (fgets(buf, sizeof buf, f)) {
        log_line l;
        if (parse_line(buf, &l)) lines.push_back(l);
    }
    fclose(f);
    ASSERT_GT(lines.size(), 8000u);

    size_t matched = 0;
    for (const log_line &want : lines) {
        log_line got = {cpu.pc, cpu.a, cpu.x, cpu.y, cpu_get_p(0), cpu.s, hw_cycles_now()};
        if (show(want) != show(got)) {
            ADD_FAILURE() << "line " << matched + 1 << "\n  log: " << show(want) << "\n  cpu: " << show(got);
            break;
        }
        matched++;
        dispatch();
        ASSERT_EQ(0, cpu.jammed) << "jammed after " << show(want);
    }
    EXPECT_EQ(lines.size(), matched);
    // The program's own verdict: it stores error codes at $02 and $03.
    EXPECT_EQ(0, hw.ram[2]);
    EXPECT_EQ(0, hw.ram[3]);
}

}   // namespace
