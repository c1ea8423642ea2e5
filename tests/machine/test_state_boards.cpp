// Save states on every board the cartridge loader accepts: a generated
// cartridge of each board (CHR ROM and CHR RAM where the board takes both,
// and the EEPROM and CHR-RAM-behind-ROM wirings) runs a program that writes
// and reads random addresses of $4000-$FFFF, so the board's registers change
// between frames and in the middle of lines; a state saved once the board
// has switched banks loads into a freshly loaded machine, and every frame's
// hash line from there on equals the uninterrupted run's.
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/hw.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/state/state.h"
#include "machine/state/state_hash.h"
#include "machine/trace.h"
#include "tests/machine_fixture.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

const uint32_t K = 1024;

// ------------------------------------------------------------ the program

// A few lines of 6502 with labels resolved when the code is complete.
struct Assembler {
    uint16_t origin;
    std::vector<uint8_t> code;
    std::map<std::string, uint16_t> labels;
    struct Fixup {
        size_t at;
        std::string label;
        bool relative;
        int addend;
    };
    std::vector<Fixup> fixups;

    void op(std::initializer_list<uint8_t> bytes) { code.insert(code.end(), bytes); }
    void label(const std::string &name) { labels[name] = (uint16_t)(origin + code.size()); }
    void absolute(uint8_t opcode, const std::string &name, int addend = 0)
    {
        code.push_back(opcode);
        fixups.push_back({code.size(), name, false, addend});
        code.insert(code.end(), {0, 0});
    }
    void branch(uint8_t opcode, const std::string &name)
    {
        code.push_back(opcode);
        fixups.push_back({code.size(), name, true, 0});
        code.push_back(0);
    }
    uint16_t at(const std::string &name) const { return labels.at(name); }
    void resolve()
    {
        for (const Fixup &f : fixups) {
            uint16_t target = (uint16_t)(labels.at(f.label) + f.addend);
            if (f.relative) {
                int distance = (int)target - (int)(origin + f.at + 1);
                ASSERT_TRUE(distance >= -128 && distance <= 127) << f.label;
                code[f.at] = (uint8_t)distance;
            } else {
                code[f.at] = (uint8_t)target;
                code[f.at + 1] = (uint8_t)(target >> 8);
            }
        }
    }
};

// clang-format off
enum : uint8_t {
    LDA_IMM = 0xA9, LDA_ZP = 0xA5, LDA_ABS = 0xAD, LDA_ABSX = 0xBD, LDA_INDY = 0xB1, STA_ZP = 0x85,
    STA_ABS = 0x8D, STA_INDY = 0x91, LDX_IMM = 0xA2, LDX_ZP = 0xA6, STX_ZP = 0x86, LDY_IMM = 0xA0,
    EOR_ZP = 0x45, AND_IMM = 0x29, ORA_IMM = 0x09, ADC_IMM = 0x69, CMP_IMM = 0xC9, CPX_IMM = 0xE0,
    BIT_ABS = 0x2C, BPL = 0x10, BCS = 0xB0, BNE = 0xD0, JSR = 0x20, JMP = 0x4C, RTS = 0x60, RTI = 0x40,
    SEI = 0x78, CLI = 0x58, CLD = 0xD8, CLC = 0x18, TXS = 0x9A, TXA = 0x8A, TAX = 0xAA, TAY = 0xA8,
    TYA = 0x98, PHA = 0x48, PLA = 0x68, INX = 0xE8, DEX = 0xCA, LSR_A = 0x4A, ROR_A = 0x6A,
};
// clang-format on

// Where the board registers lie: high bytes of $4000-$FFFF and low bytes
// (the MMC5, VRC, Jaleco, Bandai, Irem and Taito register files, the VRC
// address lines, the $xxF0-$xxFF ends of X1-005, X1-017, NINA-001 and the
// NSF banks).
const uint8_t REGISTER_PAGES[] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x48, 0x4C, 0x50, 0x51, 0x52, 0x54, 0x58, 0x5C,
                                  0x5F, 0x60, 0x61, 0x68, 0x6F, 0x70, 0x7E, 0x7F, 0x80, 0x88, 0x90, 0x98, 0xA0,
                                  0xA8, 0xB0, 0xB8, 0xC0, 0xC8, 0xD0, 0xD8, 0xE0, 0xE8, 0xF0, 0xF8};
const uint8_t REGISTER_OFFSETS[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x24, 0x28, 0x2A, 0x2B, 0x30, 0x38, 0x40, 0x44, 0x48, 0x4C, 0x80, 0x84, 0x88, 0x8C,
    0xC0, 0xC4, 0xC8, 0xCC, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF8, 0xFA, 0xFC, 0xFD, 0xFF,
};

// The program of every 4 KB PRG page, run at $F000 with its vectors at the
// page's end. Zero page: $00/$01 a 16-bit xorshift, $02/$03 the pointer,
// $04 the page and $05 the offset of the sweep.
//   main: sweeps every page x offset above with random values, two writes
//         a step, and makes one random access a step: a random value
//         written to a random address of $4000-$FFFF, then read back.
//   NMI: a random PPU address and eight random $2007 writes (CHR RAM,
//        nametables, palette), random scroll, $2000 and $2001 bits with
//        NMI and rendering kept on, and a sprite DMA from a RAM page.
//   IRQ: acknowledges the frame IRQ and makes one more random access.
std::vector<uint8_t> page_program(uint16_t *nmi, uint16_t *reset, uint16_t *irq)
{
    Assembler a{0xF000, {}, {}, {}};
    a.label("reset");
    a.op({SEI, CLD, LDX_IMM, 0xFF, TXS, LDA_IMM, 0xA5, STA_ZP, 0x00, LDA_IMM, 0x5A, STA_ZP, 0x01, LDA_IMM, 0x00, STA_ZP,
          0x04, STA_ZP, 0x05});
    a.label("warm1");
    a.op({BIT_ABS, 0x02, 0x20});
    a.branch(BPL, "warm1");
    a.label("warm2");
    a.op({BIT_ABS, 0x02, 0x20});
    a.branch(BPL, "warm2");
    a.op({LDA_IMM, 0x80, STA_ABS, 0x00, 0x20, LDA_IMM, 0x1E, STA_ABS, 0x01, 0x20, CLI});

    a.label("main");
    a.op({LDX_ZP, 0x04});
    a.absolute(LDA_ABSX, "pages");
    a.op({STA_ZP, 0x03, LDX_ZP, 0x05});
    a.absolute(LDA_ABSX, "offsets");
    a.op({STA_ZP, 0x02});
    a.absolute(JSR, "random");
    a.op({LDY_IMM, 0x00, LDA_ZP, 0x00, STA_INDY, 0x02});
    a.absolute(LDA_ABSX, "offsets", 1);
    a.op({STA_ZP, 0x02, LDA_ZP, 0x01, STA_INDY, 0x02});
    a.absolute(JSR, "access");
    a.op({LDA_ZP, 0x05, CLC, ADC_IMM, 0x02, AND_IMM, 0x3F, STA_ZP, 0x05});
    a.branch(BNE, "main");
    a.op({LDX_ZP, 0x04, INX, CPX_IMM, (uint8_t)sizeof REGISTER_PAGES});
    a.branch(BNE, "next");
    a.op({LDX_IMM, 0x00});
    a.label("next");
    a.op({STX_ZP, 0x04});
    a.absolute(JMP, "main");

    // A random value to a random address ($00-$3F taken as $40-$7F), then
    // a read of it.
    a.label("access");
    a.absolute(JSR, "random");
    a.op({LDA_ZP, 0x01, CMP_IMM, 0x40});
    a.branch(BCS, "high");
    a.op({ORA_IMM, 0x40});
    a.label("high");
    a.op({STA_ZP, 0x03, LDA_ZP, 0x00, STA_ZP, 0x02, EOR_ZP, 0x01, LDY_IMM, 0x00, STA_INDY, 0x02, LDA_INDY, 0x02, RTS});

    // 16-bit xorshift (7, 9, 8).
    a.label("random");
    a.op({LDA_ZP, 0x01,   LSR_A, LDA_ZP, 0x00, ROR_A,  EOR_ZP, 0x01,   STA_ZP, 0x01,
          ROR_A,  EOR_ZP, 0x00,  STA_ZP, 0x00, EOR_ZP, 0x01,   STA_ZP, 0x01,   RTS});

    a.label("nmi");
    a.op({PHA, TXA, PHA, TYA, PHA, LDA_ABS, 0x02, 0x20});
    a.absolute(JSR, "random");
    a.op({LDA_ZP, 0x01, AND_IMM, 0x3F, STA_ABS, 0x06, 0x20, LDA_ZP, 0x00, STA_ABS, 0x06, 0x20, LDX_IMM, 8});
    a.label("fill");
    a.absolute(JSR, "random");
    a.op({LDA_ZP, 0x00, STA_ABS, 0x07, 0x20, DEX});
    a.branch(BNE, "fill");
    a.absolute(JSR, "random");
    a.op({LDA_ZP, 0x00, STA_ABS, 0x05, 0x20, LDA_ZP, 0x01, STA_ABS, 0x05, 0x20});
    a.absolute(JSR, "random");
    a.op({LDA_ZP, 0x00, AND_IMM, 0x3B, ORA_IMM, 0x80, STA_ABS, 0x00, 0x20});
    a.op({LDA_ZP, 0x01, AND_IMM, 0xE1, ORA_IMM, 0x1E, STA_ABS, 0x01, 0x20});
    a.absolute(JSR, "random");
    a.op({LDA_ZP, 0x00, AND_IMM, 0x07, STA_ABS, 0x14, 0x40});
    a.label("restore");
    a.op({PLA, TAY, PLA, TAX, PLA, RTI});

    a.label("irq");
    a.op({PHA, TXA, PHA, TYA, PHA, LDA_ABS, 0x15, 0x40});
    a.absolute(JSR, "access");
    a.absolute(JMP, "restore");

    a.label("pages");
    a.code.insert(a.code.end(), std::begin(REGISTER_PAGES), std::end(REGISTER_PAGES));
    a.label("offsets");
    a.code.insert(a.code.end(), std::begin(REGISTER_OFFSETS), std::end(REGISTER_OFFSETS));
    a.resolve();
    *nmi = a.at("nmi");
    *reset = a.at("reset");
    *irq = a.at("irq");
    return a.code;
}

// ------------------------------------------------------------ the cartridges

struct Variant {
    int board;
    const char *kind;   // in the test's name
    fixture_cart cart;
};

// NES 2.0 RAM size bytes: 8 KB or 32 KB of RAM, 128 bytes, 256 bytes or
// 8 KB of battery-backed memory.
constexpr uint8_t RAM_8K = 0x07, RAM_32K = 0x09, NV_128 = 0x10, NV_256 = 0x20, NV_8K = 0x70;

// The header variants of one board: 128 KB of CHR ROM, or 32 KB of CHR RAM
// (so that CHR banks switch there too), each with 8 KB of work RAM, unless
// the board's size rules ask for others.
std::vector<Variant> board_variants(int board)
{
    auto rom = [&](uint32_t prg, uint32_t chr, uint8_t ram10, int sub = 0) {
        return fixture_cart{.board = board, .sub = sub, .prg = prg, .chr = chr, .ram10 = ram10};
    };
    auto ram = [&](uint32_t prg, uint8_t ram10, uint8_t ram11 = RAM_32K) {
        return fixture_cart{.board = board, .prg = prg, .chr = 0, .ram10 = ram10, .ram11 = ram11};
    };
    switch (board) {
    case BOARD_BANDAI_FCG:
        return {{board, "rom", rom(128 * K, 128 * K, 0)},
                {board, "ram", ram(128 * K, 0)},
                {board, "rom_eeprom", rom(128 * K, 128 * K, NV_256, 5)}};
    case BOARD_BANDAI_LZ93D50_24C01:
        return {{board, "rom", rom(128 * K, 128 * K, NV_128)}, {board, "ram", ram(128 * K, NV_128)}};
    case BOARD_BANDAI_DATACH:
        return {{board, "ram", ram(128 * K, 0, RAM_8K)}, {board, "ram_eeprom", ram(128 * K, NV_128, RAM_8K)}};
    case BOARD_BANDAI_BA_JUMP2: return {{board, "ram", ram(128 * K, NV_8K, RAM_8K)}};
    case BOARD_NAMCO_163:
    case BOARD_SUNSOFT4: return {{board, "rom", rom(128 * K, 128 * K, RAM_8K)}};
    case BOARD_NAMCO_175_340: return {{board, "rom", rom(128 * K, 128 * K, RAM_8K, 1)}};
    case BOARD_NTDEC_2722: return {{board, "rom", rom(64 * K, 8 * K, 0)}, {board, "ram", ram(64 * K, 0)}};
    case BOARD_CNROM_PROTECT: return {{board, "rom", rom(32 * K, 8 * K, 0)}};
    case BOARD_OEKA_KIDS: return {{board, "ram", ram(128 * K, 0)}};
    case BOARD_IREM_LROG017: {
        fixture_cart c = rom(128 * K, 32 * K, 0);
        c.ram11 = RAM_8K;
        c.flags6 = 0x08;   // four-screen
        return {{board, "rom_ram", c}};
    }
    case BOARD_TQROM: {
        fixture_cart c = rom(128 * K, 64 * K, 0);
        c.ram11 = RAM_8K;
        return {{board, "rom_ram", c}};
    }
    default: return {{board, "rom", rom(128 * K, 128 * K, RAM_8K)}, {board, "ram", ram(128 * K, RAM_8K)}};
    }
}

std::vector<Variant> all_variants()
{
    std::vector<Variant> out;
    for (int i = 0; i < hw_mapper_count; i++) {
        if (MAPPERS[i].board == BOARD_FDS) continue;   // disk images, not iNES
        for (const Variant &v : board_variants(MAPPERS[i].board)) out.push_back(v);
    }
    return out;
}

// The image: every 4 KB PRG page holds the program and, around it, bytes
// that tell the pages apart; every 1 KB CHR page likewise.
std::vector<uint8_t> variant_image(const Variant &v)
{
    std::vector<uint8_t> img = fixture_image(v.cart);
    uint16_t nmi, reset, irq;
    std::vector<uint8_t> program = page_program(&nmi, &reset, &irq);
    for (uint32_t page = 0; page < v.cart.prg / 4096; page++) {
        uint8_t *p = &img[16 + page * 4096];
        for (uint32_t i = 0; i < 4096; i++) p[i] = (uint8_t)(page * 37 + i * 11 + (i >> 8));
        std::memcpy(p, program.data(), program.size());
        const uint16_t vectors[3] = {nmi, reset, irq};
        for (int k = 0; k < 3; k++) {
            p[0xFFA + 2 * k] = (uint8_t)vectors[k];
            p[0xFFB + 2 * k] = (uint8_t)(vectors[k] >> 8);
        }
    }
    uint8_t *chr = &img[16 + v.cart.prg];
    for (uint32_t i = 0; i < v.cart.chr; i++) chr[i] = (uint8_t)((i >> 10) * 29 + i * 7 + (i >> 4));
    return img;
}

// ------------------------------------------------------------ the runs

// The frame's hash line. A state load rebuilds the VRC7's FM synthesis from
// its register shadow instead of restoring it, so on that board the line
// holds the hardware dump, which leaves the FM core out, for the hardware
// hash, which folds it in.
std::string frame_line(void)
{
    char line[160];
    std::snprintf(line, sizeof line, "trace=%016llX mem=%016llX pc=%04X cycles=%llu",
                  (unsigned long long)rur_trace_hash, (unsigned long long)rur_mem_state_hash(), cpu.pc,
                  (unsigned long long)rur_cycle_count());
    std::string out = line;
    if (hw_cart.board != BOARD_VRC7) {
        std::snprintf(line, sizeof line, " hw=%016llX", (unsigned long long)rur_hw_state_hash());
        return out + line;
    }
    char *text = nullptr;
    size_t size = 0;
    FILE *dump = open_memstream(&text, &size);
    if (!dump) return out + " no dump";
    rur_hw_state_dump(dump);
    std::fclose(dump);
    out += "\n";
    out += text;
    std::free(text);
    return out;
}

void boot(const std::vector<uint8_t> &image)
{
    ASSERT_EQ(rur_load_ines(image.data(), image.size()), 1);
    rur_power_on(0);
    rur_run_power_on();
}

struct Windows {
    uint32_t prg[8], chr[8];
    uint8_t ciram, mirroring;
    static Windows now()
    {
        Windows w;
        std::memcpy(w.prg, hw_cart.prg_off, sizeof w.prg);
        std::memcpy(w.chr, hw_cart.chr_off, sizeof w.chr);
        w.ciram = hw_cart.chr_ciram;
        w.mirroring = hw_cart.mirroring;
        return w;
    }
    bool operator==(const Windows &o) const
    {
        return !std::memcmp(prg, o.prg, sizeof prg) && !std::memcmp(chr, o.chr, sizeof chr) && ciram == o.ciram &&
               mirroring == o.mirroring;
    }
};

// The state is saved once the board's windows differ from power-on's and,
// on boards with CHR RAM behind the CHR ROM, a PPU window shows that RAM.
// NROM has no windows to move, nor has CNROM with copy protection, whose
// register only decides whether CHR answers at all.
bool banks_switched(const Windows &power_on)
{
    int fixed = hw_cart.board == BOARD_NROM || hw_cart.board == BOARD_CNROM_PROTECT;
    if (!fixed && Windows::now() == power_on) return false;
    if (!hw_cart.chr_ram_base) return true;
    for (int i = 0; i < 8; i++)
        if (!(hw_cart.chr_ciram >> i & 1) && hw_cart.chr_off[i] >= hw_cart.chr_ram_base) return true;
    return false;
}

const int FRAMES = 40, EARLIEST_SAVE = 12, LATEST_SAVE = 30;

class BoardState : public ::testing::TestWithParam<Variant> {};

TEST_P(BoardState, ResumedRunMatchesTheUninterruptedOne)
{
    const Variant &v = GetParam();
    std::vector<uint8_t> image = variant_image(v);
    rur_region_request = 0;
    rur_trace_enabled = 1;

    // The uninterrupted run, saved at the end of the first frame after the
    // board has switched banks.
    std::vector<std::string> straight;
    std::vector<uint8_t> saved;
    int save_at = -1;
    char error[160] = "";
    boot(image);
    Windows power_on = Windows::now();
    for (int f = 0; f < FRAMES; f++) {
        rur_run_frame();
        straight.push_back(frame_line());
        if (save_at < 0 && f >= EARLIEST_SAVE && banks_switched(power_on)) {
            save_at = f;
            uint8_t *blob = nullptr;
            size_t size = 0;
            ASSERT_EQ(rur_state_save(&blob, &size, error, sizeof error), 1) << error;
            saved.assign(blob, blob + size);
            std::free(blob);
            // Saving leaves the run as it was.
            ASSERT_EQ(frame_line(), straight[f]);
        }
    }
    ASSERT_TRUE(save_at >= 0 && save_at <= LATEST_SAVE) << "the board never switched banks";

    boot(image);
    ASSERT_EQ(rur_state_load(saved.data(), saved.size(), error, sizeof error), 1) << error;
    EXPECT_EQ(frame_line(), straight[save_at]);
    for (int f = save_at + 1; f < FRAMES; f++) {
        rur_run_frame();
        ASSERT_EQ(frame_line(), straight[f]) << "frame " << f << ", saved after frame " << save_at;
    }
    rur_trace_enabled = 0;
}

std::string variant_name(const ::testing::TestParamInfo<Variant> &info)
{
    char name[64];
    std::snprintf(name, sizeof name, "board%03d_%s", info.param.board, info.param.kind);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardState, ::testing::ValuesIn(all_variants()), variant_name);

// Every generated image is one the loader takes, so no board is left out.
TEST(BoardStateImages, LoaderTakesEveryVariant)
{
    for (const Variant &v : all_variants()) {
        std::vector<uint8_t> image = variant_image(v);
        EXPECT_EQ(rur_load_ines(image.data(), image.size()), 1) << "board " << v.board << " " << v.kind;
    }
}

}   // namespace
