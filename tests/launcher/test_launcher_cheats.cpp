// The launcher's cheats list and file: the exact bytes written after adding,
// switching and deleting codes, each save a new file renamed over the old;
// refused additions; the Game Genie patches shown; the cheat-file line
// parser the launcher shares with the game, so both read on/off and names
// alike; the warning beyond the codes the game applies; the code field's
// character filter; a list that cannot be read or written kept with a word.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "imgui.h"
#include "launcher/cheats_file.h"
#include "launcher_ui/launcher_cheats.h"
#include "machine/cheats.h"
#include "machine/run.h"
#include "tests/output_door.h"
#include "tests/scratch_files.h"

namespace {

// The launcher's files are written here in the test's own process, through
// the program's door as the program opens it.
const testing::Environment *const DOOR = testing::AddGlobalTestEnvironment(new OutputDoorOpen);

const std::string HEAD = "# Game Genie codes, edited by the launcher's Cheats page.\n"
                         "# One per line: on/off, the 6- or 8-letter code, then an optional name.\n";

struct CheatsFile : ::testing::Test {
    std::string path;
    void SetUp() override
    {
        path = scratch_path("cheats_", testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt";
        unlink(path.c_str());
        g_cheat_entries.clear();
        g_cheats_loaded_path.clear();
        g_cheat_status.clear();
        g_cheat_status_error = false;
    }
    void TearDown() override { unlink(path.c_str()); }
    // Loads the file afresh, as a new launcher run would.
    void reload()
    {
        g_cheats_loaded_path.clear();
        cheats_load(path.c_str());
    }
};

TEST_F(CheatsFile, EditsGiveTheExactFileBytes)
{
    struct Step {
        char op;            // a add, t toggle, d delete
        const char *code;   // add: the code; t/d: unused
        const char *name;
        int index;
        bool on;
        const char *status;
        const char *body;   // the file after HEAD
    } steps[] = {
        {'a', "ZEXPYG", "Extra item", 0, 0, "Added ZEXPYG.", "on  ZEXPYG   Extra item\n"},
        {'a', "ZEXPYGLA", "", 0, 0, "Added ZEXPYGLA.", "on  ZEXPYG   Extra item\non  ZEXPYGLA \n"},
        {'a', "SXIOPO", "  lives  ", 0, 0, "Added SXIOPO.",
         "on  ZEXPYG   Extra item\non  ZEXPYGLA \non  SXIOPO   lives\n"},
        {'t', "", "", 1, false, "Added SXIOPO.", "on  ZEXPYG   Extra item\noff ZEXPYGLA \non  SXIOPO   lives\n"},
        {'d', "", "", 0, 0, "Deleted ZEXPYG.", "off ZEXPYGLA \non  SXIOPO   lives\n"},
        {'t', "", "", 0, true, "Deleted ZEXPYG.", "on  ZEXPYGLA \non  SXIOPO   lives\n"},
        {'d', "", "", 1, 0, "Deleted SXIOPO.", "on  ZEXPYGLA \n"},
        {'d', "", "", 0, 0, "Deleted ZEXPYGLA.", ""},
    };
    cheats_load(path.c_str());
    EXPECT_TRUE(g_cheat_entries.empty());
    EXPECT_EQ(g_cheat_status, "");   // a missing file is no error
    std::string dir = path.substr(0, path.rfind('/')), base = path.substr(path.rfind('/') + 1);
    std::string held = dir + "/held_" + base;
    for (const Step &s : steps) {
        // A hard link to the file as it was before the edit keeps the old
        // bytes: the save writes a new file and renames it over the name,
        // so a reader never meets a half-written list.
        std::string old = scratch_read(path);
        unlink(held.c_str());
        bool linked = link(path.c_str(), held.c_str()) == 0;
        EXPECT_EQ(linked, &s != steps) << "no file before the first save";
        if (s.op == 'a') { EXPECT_EQ(cheats_add(path.c_str(), s.code, s.name), 1) << s.code; }
        if (s.op == 't') cheats_set_enabled(path.c_str(), s.index, s.on);
        if (s.op == 'd') cheats_delete(path.c_str(), s.index);
        EXPECT_EQ(scratch_read(path), HEAD + s.body) << s.op << s.index;
        if (linked) { EXPECT_EQ(scratch_read(held), old) << s.op << s.index; }
        EXPECT_EQ(g_cheat_status, s.status);
        EXPECT_FALSE(g_cheat_status_error);
        // What was written reads back as the same list.
        std::vector<CheatEntry> before = g_cheat_entries;
        reload();
        ASSERT_EQ(g_cheat_entries.size(), before.size());
        for (size_t i = 0; i < before.size(); i++) {
            EXPECT_EQ(g_cheat_entries[i].enabled, before[i].enabled);
            EXPECT_EQ(g_cheat_entries[i].code, before[i].code);
            EXPECT_EQ(g_cheat_entries[i].name, before[i].name);
        }
    }
    unlink(held.c_str());
    // No save left a temporary beside the file.
    int beside = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *de = readdir(d)) beside += std::string(de->d_name).rfind(base, 0) == 0;
        closedir(d);
    }
    EXPECT_EQ(beside, 1);
}

TEST_F(CheatsFile, RefusedAdditionsKeepTheListAndTheFile)
{
    ASSERT_EQ(cheats_add(path.c_str(), "ZEXPYG", "Extra item"), 1);
    const std::string saved = scratch_read(path);
    const char *letters = "A Game Genie code has 6 or 8 letters from A E G I K L N O P S T U V X Y Z.";
    struct Case {
        const char *code, *name, *status;
    } cases[] = {
        {"ZEXPYGL", "", letters},   // 7 letters
        {"ZEXPY", "", letters},
        {"", "", letters},
        {"ZEXPYB", "", letters},   // B is no code letter
        {"ZEXPYG", "again", "That code is already in the list."},
        {"SXIOPO", "lives # 99", "A name cannot hold '#': the cheats file reads the rest of the line as a comment."},
        {"SXIOPO", "#", "A name cannot hold '#': the cheats file reads the rest of the line as a comment."},
    };
    for (const Case &c : cases) {
        g_cheat_status.clear();
        EXPECT_EQ(cheats_add(path.c_str(), c.code, c.name), 0) << c.code << " " << c.name;
        EXPECT_EQ(g_cheat_status, c.status) << c.code;
        EXPECT_TRUE(g_cheat_status_error) << c.code;
        EXPECT_EQ(g_cheat_entries.size(), 1u) << c.code;
        EXPECT_EQ(scratch_read(path), saved) << c.code;
    }
    // A lower-case duplicate is another string: the list compares codes as typed.
    EXPECT_EQ(cheats_add(path.c_str(), "zexpyg", ""), 1);
}

TEST_F(CheatsFile, FailedSaveKeepsTheChangeAndSaysSo)
{
    std::string bad = path + ".d/none/cheats.txt";
    EXPECT_EQ(cheats_add(bad.c_str(), "SXIOPO", ""), 1);   // added, fields emptied
    EXPECT_EQ(g_cheat_entries.size(), 1u);
    EXPECT_EQ(g_cheat_status, "Could not save the cheats file: cannot write " + bad + ": No such file or directory.");
    EXPECT_TRUE(g_cheat_status_error);
    EXPECT_FALSE(cheats_save(nullptr));
    // A folder in the file's place is refused and left as it is.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    EXPECT_FALSE(cheats_save(path.c_str()));
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    rmdir(path.c_str());
    // The next good save writes the whole list.
    EXPECT_TRUE(cheats_save(path.c_str()));
    EXPECT_EQ(scratch_read(path), HEAD + "on  SXIOPO   \n");
}

// A list that is there but cannot be read (a FIFO, a read-only file for the
// save) is named with the reason and never written over.
TEST_F(CheatsFile, AListThatCannotBeReadOrWrittenIsKept)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    alarm(30);   // a FIFO opened for reading would block: the test ends instead
    reload();
    alarm(0);
    const std::string unread = "The cheats file " + path + " cannot be read: not a regular file. It is kept as it is.";
    EXPECT_TRUE(g_cheat_entries.empty());
    EXPECT_EQ(g_cheat_status, unread);
    EXPECT_TRUE(g_cheat_status_error);
    EXPECT_EQ(cheats_add(path.c_str(), "SXIOPO", ""), 1);
    EXPECT_EQ(g_cheat_status, unread);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    unlink(path.c_str());

    scratch_write(path, HEAD + "on  SXIOPO   \n");
    chmod(path.c_str(), 0444);
    reload();
    ASSERT_EQ(g_cheat_entries.size(), 1u);
    cheats_set_enabled(path.c_str(), 0, false);
    EXPECT_EQ(g_cheat_status, "Could not save the cheats file: cannot write " + path + ": the file is read-only.");
    EXPECT_EQ(scratch_read(path), HEAD + "on  SXIOPO   \n");
    chmod(path.c_str(), 0644);
}

TEST(CheatsDecode, PatchTexts)
{
    struct Case {
        std::string code;
        const char *text;
    } cases[] = {
        {"ZEXPYG", "$94A7 = 02"},    {"ZEXPYGLA", "$94A7 = 02 if 03"}, {"zexpyg", "$94A7 = 02"},
        {"SXIOPO", "$91D9 = AD"},    {"GOSSIP", "$D1DD = 14"},         {"ZEXPYGL", "not a code"},
        {"ZEXPYGLAA", "not a code"}, {"ZEXPY1", "not a code"},         {std::string("ZEX\0YG", 6), "not a code"},
        {"", "not a code"},
    };
    for (const Case &c : cases) {
        char out[48];
        EXPECT_EQ(cheats_patch_text(c.code, out, sizeof out), strcmp(c.text, "not a code") ? 1 : 0) << c.code;
        EXPECT_STREQ(out, c.text) << c.code;
    }
    unsigned a = 0, v = 0, cmp = 9;
    bool hc = true;
    ASSERT_TRUE(cheat_gg_decode("ZEXPYG", &a, &v, &hc, &cmp));
    EXPECT_EQ(a, 0x94A7u);
    EXPECT_EQ(v, 0x02u);
    EXPECT_FALSE(hc);
    EXPECT_EQ(cmp, 0u);
}

// One line parser for the game and the launcher: only on/ON/off/OFF switch
// a code; any other first word is the code itself.
TEST_F(CheatsFile, SharedLineParserAndTheGameAgree)
{
    struct Case {
        const char *line;
        int entry, enabled;
        const char *code, *name;
    } cases[] = {
        {"ON zexpyg  Extra item  # a note\n", 1, 1, "zexpyg", "Extra item"},
        {"on  ZEXPYG   Extra item\n", 1, 1, "ZEXPYG", "Extra item"},
        {"off ZEXPYGLA \r\n", 1, 0, "ZEXPYGLA", ""},
        {"OFF SXIOPO\tlives\t\n", 1, 0, "SXIOPO", "lives"},
        {"On SXIOPO\n", 1, 1, "On", "SXIOPO"},
        {"oFF SXIOPO\n", 1, 1, "oFF", "SXIOPO"},
        {"zexpyg\n", 1, 1, "zexpyg", ""},
        {"off\n", 0, 0, "", ""},
        {"on # SXIOPO\n", 0, 0, "", ""},
        {"# SXIOPO\n", 0, 0, "", ""},
        {"   \t\n", 0, 0, "", ""},
        {"SXIOPO lives#99\n", 1, 1, "SXIOPO", "lives"},
    };
    std::string file;
    int game_codes = 0;
    for (const Case &c : cases) {
        rur_cheat_line e;
        ASSERT_EQ(rur_cheats_parse_line(c.line, &e), c.entry) << c.line;
        if (!c.entry) continue;
        EXPECT_EQ(e.enabled, c.enabled) << c.line;
        EXPECT_STREQ(e.code, c.code) << c.line;
        EXPECT_STREQ(e.name, c.name) << c.line;
        file += c.line;
        if (c.enabled && cheat_gg_decode(c.code, nullptr, nullptr, nullptr, nullptr)) game_codes++;
    }
    // The launcher lists what the game applies: the same codes on, in upper case.
    scratch_write(path, file);
    cheats_load(path.c_str());
    int launcher_on = 0;
    for (const CheatEntry &e : g_cheat_entries) {
        EXPECT_EQ(e.code.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << e.code;
        if (e.enabled && cheat_gg_decode(e.code, nullptr, nullptr, nullptr, nullptr)) launcher_on++;
    }
    EXPECT_EQ(g_cheat_entries.size(), 8u);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int applied = rur_cheats_apply_file(path.c_str());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    rur_mod_clear_rom_read_overrides();
    EXPECT_EQ(applied, game_codes);
    EXPECT_EQ(launcher_on, applied);
    // A file line longer than the reader's 511 characters is one line, its
    // tail dropped, for both readers.
    scratch_write(path, "SXIOPO " + std::string(600, 'x') + " GOSSIP\nGOSSIP\n");
    reload();
    ASSERT_EQ(g_cheat_entries.size(), 2u);
    EXPECT_EQ(g_cheat_entries[0].name, std::string(511 - 7, 'x'));
    EXPECT_EQ(g_cheat_entries[1].code, "GOSSIP");
}

// The game keeps 64 patches (one per address and compare byte); the page
// warns once the codes that are on make more.
TEST_F(CheatsFile, WarnsBeyondTheGamesLimit)
{
    std::vector<std::string> codes;
    for (int l4 = 0; l4 < 16 && codes.size() < 66; l4++)
        for (int l5 = 0; l5 < 16 && codes.size() < 66; l5++) {
            std::string c = "AAAAAA";
            c[3] = cheat_gg_letter[l4];
            c[4] = cheat_gg_letter[l5];
            codes.push_back(c);
        }
    for (int i = 0; i < RUR_ROM_OVERRIDE_MAX; i++) g_cheat_entries.push_back({true, codes[i], ""});
    g_cheat_entries.push_back({true, "AAAAAALA", "same address, with a compare byte"});
    g_cheat_entries.back().enabled = false;
    EXPECT_EQ(cheats_active_patches(), 64);
    const std::string warning = "The game applies only the first 64 codes that are on; the rest are ignored.";
    // A code at an address already patched adds no patch: no warning.
    ASSERT_EQ(cheats_add(path.c_str(), "AAAAAA", "dup"), 0);   // the very same string is refused
    g_cheat_status.clear();
    ASSERT_EQ(cheats_add(path.c_str(), "aaaaaa", "same patch"), 1);
    EXPECT_EQ(g_cheat_status, "Added aaaaaa.");
    EXPECT_FALSE(g_cheat_status_error);
    // The 65th patch.
    ASSERT_EQ(cheats_add(path.c_str(), codes[64].c_str(), ""), 1);
    EXPECT_EQ(cheats_active_patches(), 65);
    EXPECT_EQ(g_cheat_status, "Added " + codes[64] + ". " + warning);
    EXPECT_TRUE(g_cheat_status_error);
    // Switching one off brings it back under the limit; switching a code on
    // past it warns again.
    cheats_set_enabled(path.c_str(), 1, false);
    EXPECT_EQ(cheats_active_patches(), 64);
    g_cheat_status.clear();
    cheats_set_enabled(path.c_str(), RUR_ROM_OVERRIDE_MAX, true);   // the compare code
    EXPECT_EQ(cheats_active_patches(), 65);
    EXPECT_EQ(g_cheat_status, warning);
    // The game indeed stops at 64 patches.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    rur_cheats_apply_file(path.c_str());
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rur_mod_rom_read_override_count(), 64u);
    rur_mod_clear_rom_read_overrides();
    EXPECT_NE(err.find("too many codes"), std::string::npos);
}

TEST(CheatsPage, CodeFieldTakesOnlyCodeLetters)
{
    struct Case {
        ImWchar c;
        int result;
    } cases[] = {{'A', 0}, {'z', 0}, {'x', 0}, {'N', 0},  {'B', 1},  {'1', 1},
                 {' ', 1}, {'#', 1}, {0, 1},   {0xC4, 1}, {0x410, 1}};
    for (const Case &c : cases) {
        ImGuiInputTextCallbackData d = {};
        d.EventFlag = ImGuiInputTextFlags_CallbackCharFilter;
        d.EventChar = c.c;
        EXPECT_EQ(cheat_code_filter(&d), c.result) << (int)c.c;
    }
}

}   // namespace
