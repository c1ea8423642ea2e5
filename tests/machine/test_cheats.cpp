// ROM-read overrides and cheats: published Game Genie codes decode to their
// documented address, value and compare byte; the bus (and only for
// $8000-$FFFF) replaces bytes by the override table; the cheat-file grammar
// and its messages; and the switch to the interpreter when a code or a
// plugin override hits a byte compiled into translated code, undone by the
// next cheat file or by clearing the overrides.
#include <gtest/gtest.h>

#include "machine/boards/cart.h"
#include "machine/cheats.h"
#include "machine/cpu/cpu.h"
#include "machine/hw.h"
#include "machine/run.h"
#include "machine/rur.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const uint32_t K = 1024;

// NROM 32 KB: byte i of PRG ROM is (i * 7 + 3) & $FF, `code` at $8000 and
// the reset vector pointing there.
void boot(const std::vector<uint8_t> &code = {})
{
    std::vector<uint8_t> v = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0};
    v.resize(16, 0);
    size_t base = v.size();
    v.resize(base + 32 * K);
    for (uint32_t i = 0; i < 32 * K; i++) v[base + i] = (uint8_t)(i * 7 + 3);
    if (!code.empty()) memcpy(&v[base], code.data(), code.size());
    v[base + 32 * K - 4] = 0x00;
    v[base + 32 * K - 3] = 0x80;
    v.resize(v.size() + 8 * K, 0);
    ASSERT_EQ(rur_load_ines(v.data(), v.size()), 1);
    rur_power_on(0);
    rur_run_power_on();
}

// A synthetic translated-byte map for the cartridge above.
std::set<uint32_t> g_translated;
int translated(uint32_t offset) { return g_translated.count(offset) ? 1 : 0; }

std::string temp_file(const std::string &text)
{
    char path[] = "/tmp/cheatsXXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    return path;
}

struct Applied {
    int codes;
    std::string out, err;
};

Applied apply_text(const std::string &text)
{
    std::string path = temp_file(text);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int n = rur_cheats_apply_file(path.c_str());
    fflush(stdout);
    fflush(stderr);
    Applied a = {n, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    unlink(path.c_str());
    return a;
}

struct CheatsTest : ::testing::Test {
    void SetUp() override
    {
        g_translated.clear();
        rur_cheats_use_code_map(translated);
        rur_run_native = 1;
        boot();
        rur_mod_clear_rom_read_overrides();
    }
    void TearDown() override
    {
        rur_mod_clear_rom_read_overrides();
        rur_cheats_use_code_map(nullptr);
        rur_run_native = 1;
        hw_prg_data_modified = 0;
    }
};

// ---------------------------------------------------------------- Game Genie

struct GgCase {
    const char *code;
    int ok;
    uint16_t address;
    uint8_t value, has_compare, compare;
};

// Decodes published in the Game Genie code documentation and code books.
const GgCase GG_CASES[] = {
    {"SXIOPO", 1, 0x91D9, 0xAD, 0, 0x00},   // Super Mario Bros.: infinite lives
    {"sxiopo", 1, 0x91D9, 0xAD, 0, 0x00},   // case does not matter
    {"GOSSIP", 1, 0xD1DD, 0x14, 0, 0x00},
    {"ZEXPYGLA", 1, 0x94A7, 0x02, 1, 0x03},
    {"zexpygla", 1, 0x94A7, 0x02, 1, 0x03},
    {"AAAAAA", 1, 0x8000, 0x00, 0, 0x00},   // every address has bit 15 set
    {"NNNNNNNN", 1, 0xFFFF, 0xFF, 1, 0xFF},
    {"SXIOPOX", 0, 0, 0, 0, 0},   // 7 letters
    {"SXIOP", 0, 0, 0, 0, 0},
    {"ZEXPYGLAA", 0, 0, 0, 0, 0},
    {"SXIOPB", 0, 0, 0, 0, 0},   // B is not a Game Genie letter
    {"SXIO1O", 0, 0, 0, 0, 0},
    {"", 0, 0, 0, 0, 0},
};

TEST(GameGenie, DecodesPublishedCodes)
{
    for (const GgCase &c : GG_CASES) {
        uint16_t a = 0;
        uint8_t v = 0, h = 9, cmp = 0;
        ASSERT_EQ(rur_gg_decode(c.code, &a, &v, &h, &cmp), c.ok) << c.code;
        if (!c.ok) continue;
        EXPECT_EQ(a, c.address) << c.code;
        EXPECT_EQ(v, c.value) << c.code;
        EXPECT_EQ(h, c.has_compare) << c.code;
        EXPECT_EQ(cmp, c.compare) << c.code;
    }
    EXPECT_EQ(rur_gg_decode(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// ---------------------------------------------------------------- overrides on the bus

TEST_F(CheatsTest, BusReadsTakeTheFirstMatchingOverride)
{
    uint8_t real = hw_cart.prg_rom[0x1234];   // $9234
    ASSERT_EQ(rur_mod_rom_read_override_count(), 0u);
    EXPECT_EQ(rur_mod_rom_read_overrides, nullptr);
    EXPECT_EQ(hw_bus_read(0x9234), real);

    EXPECT_EQ(rur_mod_set_rom_read_override_cmp(0x9234, (uint8_t)(real + 1), 0x11), 1);
    EXPECT_EQ(hw_bus_read(0x9234), real) << "compare byte differs: no match";
    EXPECT_EQ(rur_mod_set_rom_read_override_cmp(0x9234, real, 0x22), 1);
    EXPECT_EQ(hw_bus_read(0x9234), 0x22);
    EXPECT_EQ(rur_mod_set_rom_read_override(0x9234, 0x33), 1);
    EXPECT_EQ(hw_bus_read(0x9234), 0x22) << "table order: the compare entry came first";
    EXPECT_EQ(rur_mod_rom_read_override_count(), 3u);
    EXPECT_EQ(rur_mod_set_rom_read_override(0x9234, 0x44), 1) << "same address entry updated";
    EXPECT_EQ(rur_mod_rom_read_override_count(), 3u);

    // PRG-offset entry: offset $2345 is read at $A345.
    uint8_t b = hw_cart.prg_rom[0x2345];
    EXPECT_EQ(rur_mod_set_prg_read_override(0x2345, (uint8_t)(b + 1), 0x55), 0) << "expected byte differs";
    EXPECT_EQ(rur_mod_set_prg_read_override(32 * K, 0, 0x55), 0) << "offset outside PRG ROM";
    EXPECT_EQ(rur_mod_set_prg_read_override(0x2345, b, 0x55), 1);
    EXPECT_EQ(hw_bus_read(0xA345), 0x55);
    EXPECT_EQ(rur_mod_set_prg_read_override(0x2345, b, 0x66), 1);
    EXPECT_EQ(hw_bus_read(0xA345), 0x66);
    EXPECT_EQ(rur_mod_rom_read_override_count(), 4u);

    EXPECT_EQ(rur_mod_set_rom_read_override(0x7FFF, 1), 0) << "below $8000";
    EXPECT_EQ(rur_mod_set_rom_read_override_cmp(0x1000, 1, 2), 0) << "below $8000";

    rur_mod_clear_rom_read_overrides();
    EXPECT_EQ(rur_mod_rom_read_overrides, nullptr);
    EXPECT_EQ(hw_bus_read(0x9234), real);
    EXPECT_EQ(hw_bus_read(0xA345), b);
}

TEST_F(CheatsTest, TableHoldsSixtyFourEntries)
{
    for (int i = 0; i < 64; i++) ASSERT_EQ(rur_mod_set_rom_read_override((uint16_t)(0x8000 + i), 1), 1);
    EXPECT_EQ(rur_mod_set_rom_read_override(0x9000, 1), 0);
    EXPECT_EQ(rur_mod_set_rom_read_override_cmp(0x9000, 1, 1), 0);
    EXPECT_EQ(rur_mod_set_prg_read_override(0x10, hw_cart.prg_rom[0x10], 1), 0);
    EXPECT_EQ(rur_mod_set_rom_read_override(0x8005, 9), 1) << "updating an entry still works";
    EXPECT_EQ(rur_mod_rom_read_override_count(), 64u);
}

// The fixed bytes of RAM-code views are read with hw_read_rom at RAM
// addresses; the window of slot (addr >> 12) & 7 is not theirs, so no
// override (and no board snoop) may apply there.
TEST_F(CheatsTest, RomReadsBelow8000IgnoreTheOverrides)
{
    uint8_t b = hw_cart.prg_rom[0x0023];
    ASSERT_EQ(rur_mod_set_prg_read_override(0x0023, b, 0x99), 1);
    ASSERT_EQ(rur_mod_set_rom_read_override(0x8023, 0x98), 1);
    EXPECT_EQ(hw_read_rom(0x0023, 0x4C), 0x4C);
    EXPECT_EQ(hw_read_rom(0x8023, b), 0x99) << "the PRG-offset entry comes first";
    hw_prg_data_modified = 1;
    EXPECT_EQ(hw_read_rom(0x0023, 0x4C), 0x4C);
    EXPECT_EQ(hw_read_rom(0x8023, 0x00), 0x99) << "mapped byte, then the override";
}

// ---------------------------------------------------------------- cheat file

struct FileCase {
    const char *text;
    int codes;
    const char *out;
    const char *err;
};

const FileCase FILE_CASES[] = {
    {"SXIOPO\n", 1, "[cheats] SXIOPO: $91D9 = AD\n", ""},
    {"ZEXPYGLA\n", 1, "[cheats] ZEXPYGLA: $94A7 = 02 if 03\n", ""},
    {"on SXIOPO\n", 1, "[cheats] SXIOPO: $91D9 = AD\n", ""},
    {"ON SXIOPO\n", 1, "[cheats] SXIOPO: $91D9 = AD\n", ""},
    {"off SXIOPO\n", 0, "", ""},
    {"OFF SXIOPO\n", 0, "", ""},
    {"on\n", 0, "", ""},
    {"On SXIOPO\n", 0, "", "[cheats] ignoring 'On': not a Game Genie code\n"},
    {"Off SXIOPO\n", 0, "", "[cheats] ignoring 'Off': not a Game Genie code\n"},
    {"SXIOPO # infinite lives\n", 1, "[cheats] SXIOPO: $91D9 = AD\n", ""},
    {"SXIOPO#no blank before the comment", 1, "[cheats] SXIOPO: $91D9 = AD\n", ""},
    {"# SXIOPO\n\n   \n", 0, "", ""},
    {"  \tsxiopo  third words are ignored\r\n", 1, "[cheats] sxiopo: $91D9 = AD\n", ""},
    {"SXIOPOX\n", 0, "", "[cheats] ignoring 'SXIOPOX': not a Game Genie code\n"},
    {"SXIOPB\n", 0, "", "[cheats] ignoring 'SXIOPB': not a Game Genie code\n"},
    {"SXIOPO\nSXIOPO\n", 2, "[cheats] SXIOPO: $91D9 = AD\n[cheats] SXIOPO: $91D9 = AD\n", ""},
};

TEST_F(CheatsTest, CheatFileGrammarAndMessages)
{
    for (const FileCase &c : FILE_CASES) {
        Applied a = apply_text(c.text);
        EXPECT_EQ(a.codes, c.codes) << c.text;
        EXPECT_EQ(a.out, c.out) << c.text;
        EXPECT_EQ(a.err, c.err) << c.text;
        EXPECT_EQ(rur_run_native, 1) << c.text;
    }
    // The same code twice keeps one entry.
    apply_text("SXIOPO\nSXIOPO\n");
    EXPECT_EQ(rur_mod_rom_read_override_count(), 1u);
}

TEST_F(CheatsTest, MissingFilesApplyNothingAndClearTheTable)
{
    ASSERT_EQ(rur_mod_set_rom_read_override(0x9000, 1), 1);
    EXPECT_EQ(rur_cheats_apply_file(nullptr), 0);
    EXPECT_EQ(rur_mod_rom_read_override_count(), 0u);
    ASSERT_EQ(rur_mod_set_rom_read_override(0x9000, 1), 1);
    EXPECT_EQ(rur_cheats_apply_file(""), 0);
    EXPECT_EQ(rur_mod_rom_read_overrides, nullptr);
    EXPECT_EQ(rur_cheats_apply_file("/nonexistent-dir/cheats.txt"), 0);
}

TEST_F(CheatsTest, SixtyFifthCodeIsTooMany)
{
    std::string text;
    char code[7] = "AAAAAA";
    // 65 distinct addresses: vary letters 4 and 5 (address bits).
    int made = 0;
    for (int l4 = 0; l4 < 16 && made < 65; l4++)
        for (int l5 = 0; l5 < 16 && made < 65; l5++, made++) {
            code[3] = "APZLGITYEOXUKSVN"[l4];
            code[4] = "APZLGITYEOXUKSVN"[l5];
            text += std::string(code) + "\n";
        }
    Applied a = apply_text(text);
    EXPECT_EQ(a.codes, 64);
    EXPECT_EQ(a.err, std::string("[cheats] '") + code + "': too many codes\n");
    EXPECT_EQ(rur_mod_rom_read_override_count(), 64u);
}

TEST_F(CheatsTest, OverLongLineIsOneLine)
{
    std::string text = std::string(600, 'A') + " SXIOPO\nGOSSIP\n";
    Applied a = apply_text(text);
    EXPECT_EQ(a.codes, 1);
    EXPECT_EQ(a.out, "[cheats] GOSSIP: $D1DD = 14\n");
    EXPECT_EQ(a.err, "[cheats] ignoring '" + std::string(31, 'A') + "': not a Game Genie code\n");
}

// ---------------------------------------------------------------- translated code

TEST_F(CheatsTest, GameCodeSwitchesToTheInterpreterUntilTheNextFile)
{
    // SXIOPO patches $91D9: offset $1D9 of each 4 KB page; page 6 is translated.
    g_translated.insert(6 * 4096 + 0x1D9);
    Applied a = apply_text("SXIOPO\nGOSSIP\n");
    EXPECT_EQ(a.codes, 2);
    EXPECT_EQ(a.out, "[cheats] SXIOPO: $91D9 = AD (game code)\n"
                     "[cheats] GOSSIP: $D1DD = 14\n"
                     "[cheats] 1 code(s) change game code: running on the interpreter\n");
    EXPECT_EQ(rur_run_native, 0);

    // The same file again: still one switch message, still interpreted.
    a = apply_text("SXIOPO\n");
    EXPECT_EQ(a.out, "[cheats] SXIOPO: $91D9 = AD (game code)\n"
                     "[cheats] 1 code(s) change game code: running on the interpreter\n");
    EXPECT_EQ(rur_run_native, 0);

    a = apply_text("GOSSIP\n");
    EXPECT_EQ(a.out, "[cheats] GOSSIP: $D1DD = 14\n");
    EXPECT_EQ(rur_run_native, 1) << "a file without game-code changes switches translated code back on";
}

TEST_F(CheatsTest, InterpreterChosenByTheHostStaysOn)
{
    g_translated.insert(0x1D9);
    rur_run_native = 0;   // --interp-only
    Applied a = apply_text("SXIOPO\n");
    EXPECT_EQ(a.out, "[cheats] SXIOPO: $91D9 = AD (game code)\n");
    a = apply_text("GOSSIP\n");
    EXPECT_EQ(rur_run_native, 0);
}

TEST_F(CheatsTest, CompareCodeChangesGameCodeOnlyWhereTheCompareByteIs)
{
    // ZEXPYGLA: $94A7 = 02 if 03.  Page 2 holds $03 at $4A7, page 5 is translated.
    hw_cart.prg_rom[2 * 4096 + 0x4A7] = 0x03;
    hw_cart.prg_rom[5 * 4096 + 0x4A7] = 0x04;
    g_translated.insert(5 * 4096 + 0x4A7);
    Applied a = apply_text("ZEXPYGLA\n");
    EXPECT_EQ(a.out, "[cheats] ZEXPYGLA: $94A7 = 02 if 03\n");
    EXPECT_EQ(rur_run_native, 1);

    g_translated.insert(2 * 4096 + 0x4A7);
    a = apply_text("ZEXPYGLA\n");
    EXPECT_EQ(a.out, "[cheats] ZEXPYGLA: $94A7 = 02 if 03 (game code)\n"
                     "[cheats] 1 code(s) change game code: running on the interpreter\n");
    EXPECT_EQ(rur_run_native, 0);
}

// The interpreter sees the cheat on every ROM read.
TEST_F(CheatsTest, InterpretedCodeReadsTheCheat)
{
    // $8000: LDA $91D9; STA $10; LDA $94A7; STA $11; JMP $800C
    boot({0xAD, 0xD9, 0x91, 0x85, 0x10, 0xAD, 0xA7, 0x94, 0x85, 0x11, 0xEA, 0xEA, 0x4C, 0x0C, 0x80});
    hw_cart.prg_rom[0x14A7] = 0x03;   // the compare byte of ZEXPYGLA at $94A7
    Applied a = apply_text("SXIOPO\nZEXPYGLA\n");
    ASSERT_EQ(a.codes, 2);
    if (cpu.power_on_pending) cpu_power_on_sequence();
    ASSERT_EQ(cpu.pc, 0x8000);
    for (int i = 0; i < 8; i++) dispatch();
    EXPECT_EQ(hw.ram[0x10], 0xAD);
    EXPECT_EQ(hw.ram[0x11], 0x02);
}

// Plugin setters: an override on a translated byte runs the machine on the
// interpreter until the overrides are cleared.
struct PluginCase {
    const char *what;
    int (*set)(void);
};

const PluginCase PLUGIN_CASES[] = {
    {"address", [] { return rur_mod_set_rom_read_override(0x91D9, 0xEA); }},
    {"address with compare", [] { return rur_mod_set_rom_read_override_cmp(0x91D9, hw_cart.prg_rom[0x11D9], 0xEA); }},
    {"PRG offset", [] { return rur_mod_set_prg_read_override(0x11D9, hw_cart.prg_rom[0x11D9], 0xEA); }},
};

TEST_F(CheatsTest, PluginOverridesOnGameCodeFallBackToTheInterpreter)
{
    for (const PluginCase &c : PLUGIN_CASES) {
        g_translated.clear();
        rur_mod_clear_rom_read_overrides();
        testing::internal::CaptureStderr();
        ASSERT_EQ(c.set(), 1) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(rur_run_native, 1) << c.what << ": no translated byte there";

        g_translated.insert(0x11D9);
        rur_mod_clear_rom_read_overrides();
        testing::internal::CaptureStderr();
        ASSERT_EQ(c.set(), 1) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[rur mod] a ROM-read override changes game code: running on the interpreter\n")
            << c.what;
        EXPECT_EQ(rur_run_native, 0) << c.what;
        rur_mod_clear_rom_read_overrides();
        EXPECT_EQ(rur_run_native, 1) << c.what << ": clearing undoes the switch";
    }

    // A cheat file clears the plugin's entries, and so its switch.
    ASSERT_EQ(PLUGIN_CASES[0].set(), 1);
    ASSERT_EQ(rur_run_native, 0);
    apply_text("GOSSIP\n");
    EXPECT_EQ(rur_run_native, 1);

    // The host's --interp-only is never undone.
    rur_run_native = 0;
    ASSERT_EQ(PLUGIN_CASES[0].set(), 1);
    rur_mod_clear_rom_read_overrides();
    EXPECT_EQ(rur_run_native, 0);
}

}   // namespace
