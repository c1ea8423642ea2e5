// Launcher model: initialisation and its normalisations, console profiles,
// ROM identification (headers, archives, empty and oversized files), the
// PLAY gate, rom.cfg, the hash helpers against published vectors and the
// BIOS verify callback of the hand-off.
#include <gtest/gtest.h>

#include <cctype>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/launcher_handoff.h"
#include "host/fds_bios.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_types.h"
#include "base/hash.h"
#include "machine/rur.h"

#include "tests/output_door.h"

namespace {

// The launcher's files are written here in the test's own process, through
// the program's door as the program opens it.
const testing::Environment *const DOOR = testing::AddGlobalTestEnvironment(new OutputDoorOpen);

using Bytes = std::vector<uint8_t>;

// Builds the digest's hex text in a zero-filled vector sized at two characters per byte plus one,
// so the last character is a terminator even if ostrelui_hex writes only digits; for a 32-byte
// SHA-256 that is 64 digits in 65 chars.
std::string hex_of(const uint8_t *d, size_t n)
{
    std::vector<char> text(2 * n + 1);
    ostrelui_hex(d, n, text.data());
    return text.data();
}

// ---- Hash helpers --------------------------------------------------------

TEST(LauncherHash, Crc32CheckValues)
{
    // "123456789" is the standard CRC-32 check input, and a null pointer with length zero must
    // give 0 rather than being read.
    EXPECT_EQ(ostrelui_crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(ostrelui_crc32_compute(nullptr, 0), 0u);
    // The machine's and the mod runtime's CRC are the same function.
    EXPECT_EQ(nes_crc32((const uint8_t *)"123456789", 9), 0xCBF43926u);
}

// Published FIPS 180 vectors ("abc", the 56-byte two-block message) and
// Python hashlib digests of bytes (i * 7 + 1) & 255 at the block-edge lengths.
TEST(LauncherHash, ShaVectors)
{
    struct Case {
        std::string input;
        const char *sha1, *sha256;
    };
    // Deterministic filler whose byte i is (i * 7 + 1) & 255, e.g. i = 0 gives 1, i = 1 gives 8, i
    // = 37 gives 260 & 255 = 4.
    auto pattern = [](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; i++) s += (char)((i * 7 + 1) & 255);
        return s;
    };
    // Lengths 55 and 56 straddle the point where the 0x80 pad byte and the 8-byte length no longer
    // fit in one 64-byte block, and 63 and 64 fill a block, so each padding branch of both hashes
    // is exercised.
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {pattern(55), "04bb34aef4880b625e6b1564a014abd25fc02bfe",
         "16fa57a0a3423a715d594516339f36189d6b5f93754a9714fef202616a9fabfe"},
        {pattern(56), "83b9fcb6d3e3b20f376ab989a1b6353bcc6c0f44",
         "c37b44e5f1b18554b36966f4f8e08bfbf3164c4b6c10374d12d89850892073c5"},
        {pattern(63), "ab15090e8dbe512f3733350f9623ab11f9b5165b",
         "bbba992d2c85af960fb2987a1fd05e0aa82a3db3c740dd8982a9e273b75e36a3"},
        {pattern(64), "54305ee7e4c7bc5a96afc6d1994fc52d9bcb665f",
         "66bd4633ed6f71c4ecfa4763bf7ba1c8ec7612de9aa6c0578a7b675207c71e0b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.size());
        uint8_t d1[20], d256[32];
        char text[42];
        // Prefills the 42-byte buffer so the check below catches the 40-digit hex writer running
        // past its terminator at text[40].
        memset(text, 'x', sizeof text);
        ostrelui_sha1_compute(c.input.data(), c.input.size(), d1);
        ostrelui_sha1_hex(d1, text);
        EXPECT_STREQ(text, c.sha1);
        EXPECT_EQ(text[41], 'x');
        ostrelui_sha256_compute(c.input.data(), c.input.size(), d256);
        EXPECT_EQ(hex_of(d256, 32), c.sha256);
    }
}

// ---- Files and the synthetic descriptor ----------------------------------

struct TempDir {
    // Owns a fresh directory under /tmp made by mkdtemp, which replaces the six X's in place; the
    // destructor removes it and everything written into it with rm -rf.
    std::string path;
    TempDir()
    {
        char templ[] = "/tmp/launcher-model-XXXXXX";
        path = mkdtemp(templ);
    }
    ~TempDir()
    {
        std::string cmd = "rm -rf '" + path + "'";
        (void)!system(cmd.c_str());
    }
    // Joins the directory and a relative name with a slash; the result is absolute because
    // mkdtemp's template is.
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// ASSERT_TRUE in a void helper only returns from this helper on failure; the calling test goes on.
// An empty Bytes skips fwrite but still leaves a zero-length file behind.
void write_file(const std::string &path, const Bytes &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

void write_text(const std::string &path, const std::string &text) { write_file(path, Bytes(text.begin(), text.end())); }

// Returns the sentinel "<missing>" for a file that cannot be opened, so tests can compare absence
// with EXPECT_EQ like any content.
std::string read_text(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    std::string s;
    int c;
    while ((c = fgetc(f)) != EOF) s += (char)c;
    fclose(f);
    return s;
}

// The i >> 9 term shifts the pattern by one every 512 bytes, so blocks do not repeat: with seed 5
// byte 0 is 5 and byte 512 is (15872 + 5 + 1) & 255 = 6.
Bytes body_bytes(size_t n, int seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(i * 31 + seed + (i >> 9));
    return b;
}

// Prepends a 16-byte header: the magic, then 2 and 1 in bytes 4 and 5 (iNES PRG units of 16 KiB
// and CHR units of 8 KiB) and ten zeros. For the fixture body of 32768 + 8192 bytes the file is
// 40,976 bytes.
Bytes with_header(const char magic[4], const Bytes &body)
{
    Bytes f = {
        (uint8_t)magic[0], (uint8_t)magic[1], (uint8_t)magic[2], (uint8_t)magic[3], 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// The NES descriptor as the hand-off fills it, expecting the SHA-256 of one
// PRG and CHR body.
struct Game {
    // A list of exactly one digest; info.sha256_list points into it, so overwriting digest[0]
    // changes what the model verifies against.
    uint8_t digest[1][32];
    const char *labels[6] = {"Menu", "Fast-forward (hold)", "Screenshot", "Fullscreen", "Save-state menu", "Rewind"};
    // Eight slots, but shortcut_count is 6, so only the first six are defaults; slots past the
    // count are expected to stay 0 in the settings.
    int default_keys[8] = {41, 0, 70, 68, 0, 0, 0, 0};
    int default_pads[8] = {7, 10, 0, 0, 0, 0, 0, 0};
    // Pointed to by info.defaults, which is why an initialised model reports has_defaults as 1.
    LauncherSettings defaults{};
    LauncherGameInfo info{};
    // Hashes only the body, not a header, so a file verifies when the part after any skipped
    // header hashes to this digest.
    explicit Game(const Bytes &expected_body)
    {
        ostrelui_sha256_compute(expected_body.data(), expected_body.size(), digest[0]);
        info.title = "Velmorra";
        info.sha256_list = digest;
        info.sha256_count = 1;
        info.players = 2;
        info.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
        info.console_id = "nes";
        info.media_noun = "ROM";
        info.offers_integer_scale = 1;
        info.offers_rewind = 1;
        info.offers_vsync = 1;
        info.offers_crop_sides = 1;
        info.bindings_in_settings = 1;
        info.shortcut_labels = labels;
        info.shortcut_count = 6;
        info.shortcut_default_keys = default_keys;
        info.shortcut_default_pads = default_pads;
        info.defaults = &defaults;
    }
};

// Each Model owns a freshly allocated LauncherModel that is freed at scope end, so each case in a
// loop starts from a new one; get and operator-> hand the raw pointer to the C-style API.
struct Model {
    std::unique_ptr<LauncherModel> m{new LauncherModel};
    LauncherModel *operator->() { return m.get(); }
    LauncherModel *get() { return m.get(); }
};

// Every case runs in its own working directory, so "rom.cfg" lookups see only
// what the case wrote.
class LauncherModelTest : public ::testing::Test {
protected:
    // Declaration order matters: dir exists before SetUp moves into it, and body is initialised
    // before game, whose constructor hashes it.
    TempDir dir;
    std::string old_cwd;
    Bytes body = body_bytes(2 * 16384 + 8192, 5);
    Game game{body};
    // Moves the process into the case's temp directory so relative "rom.cfg" reads and writes land
    // there; TearDown moves back before dir's destructor deletes the directory.
    void SetUp() override
    {
        char cwd[4096];
        ASSERT_TRUE(getcwd(cwd, sizeof cwd));
        old_cwd = cwd;
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(old_cwd.c_str()), 0); }
    std::string headline(LauncherModel *m)
    {
        char buf[64];
        launcher_model_rom_headline(m, buf, sizeof buf);
        return buf;
    }
};

// ---- Initialisation --------------------------------------------------------

TEST_F(LauncherModelTest, WithoutDescriptorOrSettings)
{
    Model m;
    // All three inputs null: the expected results are the SNES profile's fallbacks, and with no
    // ROM path has_rom is 0 and PLAY is refused.
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_STREQ(m->profile->id, "snes");
    EXPECT_EQ(m->players, 2);
    EXPECT_STREQ(m->media_noun, "ROM");
    EXPECT_EQ(m->chord_shortcut, -1);
    EXPECT_EQ(m->settings.Rewind.Depth, 50);
    EXPECT_EQ(m->settings.Rewind.Interval, 15);
    EXPECT_EQ(m->disc_selected, -1);
    EXPECT_EQ(m->has_rom, 0);
    EXPECT_STREQ(m->rom_file_name, "(none)");
    EXPECT_STREQ(m->rom_size_text, "--");
    EXPECT_EQ(headline(m.get()), "No ROM loaded");
    EXPECT_EQ(m->bios_ok, 1);
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
    EXPECT_STREQ(m->key_labels[0][0], "Up");
    EXPECT_STREQ(m->key_labels[0][11], "RShift");
    EXPECT_STREQ(m->pad_labels[1][3], "(unbound)");
}

TEST_F(LauncherModelTest, DescriptorPlayersAndChord)
{
    // Players are clamped to the NES range 1..4, with 0 giving 2; the chord is passed 1-based and
    // kept 0-based, so 1 gives 0 and 6 gives 5, while 0 and 7 (past the six shortcuts) give -1.
    struct Case {
        int players, chord, want_players, want_chord;
    } cases[] = {{0, 0, 2, -1}, {9, 1, 4, 0}, {-3, 7, 1, -1}, {1, 6, 1, 5}, {3, -1, 3, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.players);
        game.info.players = c.players;
        game.info.chord_shortcut = c.chord;
        Model m;
        launcher_model_init(m.get(), nullptr, &game.info, nullptr);
        EXPECT_EQ(m->players, c.want_players);
        EXPECT_EQ(m->chord_shortcut, c.want_chord);
        EXPECT_STREQ(m->profile->id, "nes");
    }
}

// The game keeps rewind depths of 4..240 and intervals of 1..60: those
// survive a launcher run (commit copies the record back); only values the
// game would not accept are reset.
TEST_F(LauncherModelTest, SettingsNormalisation)
{
    struct Case {
        int depth, interval, ff, want_depth, want_interval;
    } cases[] = {{75, 30, 5, 75, 30},  {4, 1, 0, 4, 1},     {240, 60, -1, 240, 60}, {3, 0, 2, 50, 15},
                 {241, 61, 1, 50, 15}, {-5, -1, 9, 50, 15}, {100, 15, 2, 100, 15}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        LauncherSettings s{};
        s.Rewind.Depth = c.depth;
        s.Rewind.Interval = c.interval;
        s.FastForwardSpeed = c.ff;
        // Seeds values the init must overwrite or keep: the stored key 99 survives, while the
        // netplay, patch and first memcard flags are expected back as 0.
        s.ShortcutKeys[1] = 99;
        s.NetplayLaunch[0] = 1;
        s.RomPatchEnabled = 1;
        s.MemcardEnabled[0] = -1;
        Model m;
        launcher_model_init(m.get(), &s, &game.info, nullptr);
        EXPECT_EQ(m->settings.Rewind.Depth, c.want_depth);
        EXPECT_EQ(m->settings.Rewind.Interval, c.want_interval);
        EXPECT_EQ(m->settings.FastForwardSpeed, 2);   // both NES limits are 2
        // A shortcut stored as 0 takes the default; a stored key stays.
        EXPECT_EQ(m->settings.ShortcutKeys[0], 41);
        EXPECT_EQ(m->settings.ShortcutKeys[1], 99);
        EXPECT_EQ(m->settings.ShortcutPads[1], 10);
        EXPECT_EQ(m->settings.ShortcutKeys[6], 0);   // beyond shortcut_count
        EXPECT_EQ(m->settings.NetplayLaunch[0], 0);
        EXPECT_EQ(m->settings.RomPatchEnabled, 0);
        EXPECT_EQ(m->settings.MemcardEnabled[0], 0);
        // Expected to be set to 1 although the zeroed record held 0 here.
        EXPECT_EQ(m->settings.MemcardEnabled[1], 1);
        EXPECT_EQ(m->has_defaults, 1);
    }
}

TEST_F(LauncherModelTest, DiscCountAndAspectFallback)
{
    // Three discs, the second with an empty path, are expected to leave a count of 1; DiscNumber 5
    // lies outside that range and selects index 0.
    LauncherDiscInfo discs[3] = {{1, "One", "a.cue"}, {2, "Two", ""}, {3, "Three", "c.cue"}};
    game.info.discs = discs;
    game.info.disc_count = 3;
    // With this mask the stored aspect 2 is expected to fall back to 1; with mask 0 below the
    // stored value is kept unchanged.
    game.info.aspect_mask = 2;   // 16:9 only
    LauncherSettings s{};
    s.DisplayAspect = 2;
    s.DiscNumber = 5;
    Model m;
    launcher_model_init(m.get(), &s, &game.info, nullptr);
    EXPECT_EQ(m->disc_count, 1);
    EXPECT_EQ(m->disc_selected, 0);
    EXPECT_EQ(m->settings.DisplayAspect, 1);

    // With no disc list, disc_selected stays at its unselected value of -1.
    game.info.aspect_mask = 0;
    game.info.discs = nullptr;
    Model plain;
    launcher_model_init(plain.get(), &s, &game.info, nullptr);
    EXPECT_EQ(plain->settings.DisplayAspect, 2);
    EXPECT_EQ(plain->disc_selected, -1);
}

// ---- Console profiles -------------------------------------------------------

TEST(LauncherProfiles, ChosenByConsoleName)
{
    // Name matching is case-insensitive: "FaMiCoM" and "Nintendo" select the NES profile, but
    // "NES" does not. Unknown, empty or null names fall back to SNES, or to PlayStation when a
    // BIOS row applies.
    struct Case {
        const char *name;
        int bios_applies;
        const char *id;
        int players;
    } cases[] = {
        {"NINTENDO ENTERTAINMENT SYSTEM", 1, "nes", 4},
        {"nintendo entertainment system", 0, "nes", 4},
        {"FaMiCoM", 0, "nes", 4},
        {"FAMICOM DISK SYSTEM", 1, "nes", 4},
        {"Nintendo", 0, "nes", 4},
        {"NES", 0, "snes", 2},
        {"nes", 1, "psx", 8},   // an unknown name with a PlayStation row offered
        {"Nintendo DS", 0, "nds", 1},
        {"Game Boy Color", 0, "gbc", 1},
        {"game boy", 0, "gb", 1},
        {"Sega Genesis", 0, "genesis", 4},
        {"", 0, "snes", 2},
        {nullptr, 1, "psx", 8},
        {"virtual boy", 0, "vb", 4},
        {"MASTER SYSTEM", 0, "smsgg", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        LauncherGameInfo info{};
        info.console_name = c.name;
        info.bios_applies = c.bios_applies;
        // Asks for 8 players so each expected count shows the profile's own cap, e.g. NES 4, SNES
        // 2, handhelds 1.
        info.players = 8;
        const SystemProfile *p = launcher_profile_for(&info);
        EXPECT_STREQ(p->id, c.id);
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &info, nullptr);
        EXPECT_EQ(m->players, c.players);
    }
    // A null descriptor selects the same SNES fallback as an unknown name.
    EXPECT_STREQ(launcher_profile_for(nullptr)->id, "snes");
    const SystemProfile &nes = kSystemProfileNes;
    EXPECT_EQ(nes.button_count, 8);
    EXPECT_STREQ(nes.pad_buttons[6].name, "Start");
    // The profile serves the cartridge and the disk system: a picked or
    // typed disk image is accepted as a cartridge is; another console's
    // image is not.
    const struct {
        const char *file;
        int accepted;
    } files[] = {{"game.nes", 1}, {"Game.FDS", 1}, {"side.qd", 1}, {"disc.cue", 0}, {"game.sfc", 0}};
    // Extension matching is case-insensitive ("Game.FDS"), and the disk formats .fds and .qd sit
    // in the NES list beside .nes.
    for (const auto &f : files)
        EXPECT_EQ(launcher_picker_pattern_accepts(f.file, nes.rom_patterns, nes.rom_pattern_count), f.accepted)
            << f.file;
    // A refused file is told this profile's own formats, never another
    // console's; the disc hint stays with the profile that takes cue sheets.
    const struct {
        const SystemProfile *profile;
        const char *names, *absent;
    } refusals[] = {{&nes, ".nes, .fds, .qd file.", "PlayStation"},
                    {&kSystemProfileSnes, ".sfc, .smc, .fig, .swc file.", "PlayStation"},
                    {&kSystemProfilePsx, "(for PlayStation discs, select the .cue sheet).", ".nes"}};
    for (const auto &r : refusals) {
        char text[512];
        // The refusal text is built only from the given pattern list, so each profile's message
        // names its own extensions.
        launcher_picker_refusal(r.profile->rom_patterns, r.profile->rom_pattern_count, text, sizeof text);
        EXPECT_NE(strstr(text, r.names), nullptr) << text;
        EXPECT_EQ(strstr(text, r.absent), nullptr) << text;
    }
    EXPECT_STREQ(nes.settings_panels[2], "system");
    EXPECT_EQ(nes.settings_panels[3], nullptr);
    EXPECT_EQ(kSystemProfilePsx.button_count, 24);
    // The N64 binding grid is expected to have 18 cells in total, whatever its shape.
    EXPECT_EQ(kSystemProfileN64.bind_grid_columns * kSystemProfileN64.bind_grid_rows, 18);
}

// ---- ROM identification -------------------------------------------------------

TEST_F(LauncherModelTest, RomStatusAndHeadline)
{
    // A 512-byte copier header followed by a 128 KiB body gives 131,584 bytes, exactly 512 past a
    // multiple of 1 KiB, which is the case where the header is skipped.
    Bytes copier_body = body_bytes(131072, 9);
    Bytes copier(512, 0xEE);
    copier.insert(copier.end(), copier_body.begin(), copier_body.end());
    // Starts with the ZIP local-file signature "PK\3\4" followed by a body, and is expected to be
    // reported as an archive, not hashed as a ROM.
    Bytes zip = {0x50, 0x4B, 0x03, 0x04, 20, 0, 0, 0, 8, 0};
    zip.insert(zip.end(), body.begin(), body.begin() + 100);
    // A valid iNES header over a different body, so it reaches hashing and matches no digest.
    Bytes other = with_header("NES\x1A", body_bytes(body.size(), 6));
    struct Case {
        const char *name;
        Bytes data;
        int status;
        const char *headline;
        const char *message_part;
    } cases[] = {
        {"game.nes", with_header("NES\x1A", body), 1, "ROM verified", ""},
        {"raw.bin", body, 1, "ROM verified", ""},   // the same bytes without a header
        {"other.nes", other, 4, "ROM not recognized", "matches no known dump: it may be another revision"},
        {"game.zip", zip, 5, "Archive, not a ROM",
         "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside."},
        {"game.gz", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0}, 5, "Archive, not a ROM", "This is a gzip archive"},
        {"empty.nes", {}, 6, "ROM unreadable", "This file is empty."},
        // The game's own test says what a file that is no image at all is.
        {"notes.txt",
         {'n', 'o', 't', 'e', 's'},
         4,
         "ROM not recognized",
         "This file is not an NES ROM. Velmorra needs the ROM it was built from"},
    };
    // Accepts only files starting with the iNES magic. raw.bin lacks it yet still verifies, so a
    // matching digest is expected to win over this refusal; notes.txt, matching nothing, gets this
    // text followed by what the game needs.
    game.info.refuse_rom = [](const uint8_t *bytes, size_t length, char *text, size_t size) {
        if (length >= 4 && !memcmp(bytes, "NES\x1A", 4)) return 0;
        snprintf(text, size, "This file is not an NES ROM.");
        return 1;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file(c.name), c.data);
        Model m;
        launcher_model_init(m.get(), nullptr, &game.info, dir.file(c.name).c_str());
        EXPECT_EQ(m->rom_status, c.status);
        EXPECT_EQ(headline(m.get()), c.headline);
        EXPECT_NE(std::string(m->rom_message).find(c.message_part), std::string::npos) << m->rom_message;
        EXPECT_STREQ(m->rom_file_name, c.name);
        // In this loop only a verified file (status 1) may launch; status 2 elsewhere may launch
        // as well.
        EXPECT_EQ(launcher_model_can_launch(m.get()), c.status == 1);
    }

    // A 40,976-byte iNES file reports its size; the 512-byte copier header is
    // skipped when the size is 512 past a multiple of 1 KiB.
    Model m;
    // 40,976 bytes is about 0.039 MiB, shown as 0.04 MB, and about 0.31 Mbit, shown as 0. The
    // stored SHA-256 is the body's, because the iNES header is skipped.
    launcher_model_init(m.get(), nullptr, &game.info, dir.file("game.nes").c_str());
    EXPECT_STREQ(m->rom_size_text, "0.04 MB (0 Mbit)");
    EXPECT_EQ(m->rom_sha256_hex, hex_of(game.digest[0], 32));
    // Rewrites the single listed digest to the copier body's hash; set_rom is expected to verify
    // against it, so the model reads the list through the pointer rather than a copy taken at
    // init.
    ostrelui_sha256_compute(copier_body.data(), copier_body.size(), game.digest[0]);
    write_file(dir.file("copier.smc"), copier);
    launcher_model_set_rom(m.get(), dir.file("copier.smc").c_str());
    EXPECT_EQ(m->rom_status, 1);
    EXPECT_STREQ(m->rom_size_text, "0.13 MB (1 Mbit)");
}

TEST_F(LauncherModelTest, MissingAndOversizedFiles)
{
    Model m;
    launcher_model_init(m.get(), nullptr, &game.info, nullptr);
    // A path that cannot be opened still counts as a ROM chosen (has_rom 1) but is unreadable,
    // with no size text.
    launcher_model_set_rom(m.get(), dir.file("gone.nes").c_str());
    EXPECT_EQ(m->rom_status, 6);
    EXPECT_STREQ(m->rom_message, "This file could not be opened. It may have been moved or deleted.");
    EXPECT_STREQ(m->rom_size_text, "--");
    EXPECT_EQ(m->has_rom, 1);

    // The report of an unreadable file: title and headline, file, requirement, message.
    char report[2048];
    // Returns the length of the report it wrote. With a zero-size buffer it is expected to return
    // 0.
    int n = launcher_model_rom_report(m.get(), report, sizeof report);
    std::string want = "Velmorra: ROM unreadable\nFile: " + dir.file("gone.nes") +
                       "\nRequired: the ROM it was built from (SHA-256 " + hex_of(game.digest[0], 32) +
                       ")\nThis file could not be opened. It may have been moved or deleted.\n";
    EXPECT_EQ(report, want);
    EXPECT_EQ(n, (int)want.size());
    EXPECT_EQ(launcher_model_rom_report(m.get(), report, 0), 0);

    // A file past 16 MiB is not read at all (a sparse file: nothing is written).
    std::string big = dir.file("huge.nes");
    // ftruncate to 17 << 20 = 17,825,792 bytes makes a sparse 17 MiB file without writing data;
    // the size limit must reject it before hashing, so the SHA-256 text stays empty.
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 17 << 20), 0);
    close(fd);
    launcher_model_set_rom(m.get(), big.c_str());
    EXPECT_EQ(m->rom_status, 4);
    EXPECT_EQ(headline(m.get()), "ROM not recognized");
    EXPECT_STREQ(m->rom_message, "This file is larger than 16 MB, too large to be a ROM image.");
    EXPECT_STREQ(m->rom_sha256_hex, "");
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);

    // A FIFO is neither opened for long nor read.
    std::string fifo = dir.file("pipe.nes");
    // No writer ever opens this pipe, so a blocking open or read would hang the test; the model is
    // expected to report it unreadable instead.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    launcher_model_set_rom(m.get(), fifo.c_str());
    EXPECT_EQ(m->rom_status, 6);
}

// A disk image's digest skips the 16-byte fwNES header as a cartridge's skips
// the iNES header: the same disk verifies with and without it.
TEST_F(LauncherModelTest, DiskImagesVerifyWithAndWithoutHeader)
{
    // A 65,500-byte disk hashed without a header; the headed copy carries the 16-byte "FDS\x1A"
    // header and must yield the same digest.
    Bytes disk = body_bytes(65500, 3);
    Game fds(disk);
    fds.info.console_name = "FAMICOM DISK SYSTEM";
    // The headline is built from the media noun, giving "Disk verified" instead of "ROM verified".
    fds.info.media_noun = "Disk";
    write_file(dir.file("headed.fds"), with_header("FDS\x1A", disk));
    write_file(dir.file("bare.fds"), disk);
    for (const char *name : {"headed.fds", "bare.fds"}) {
        SCOPED_TRACE(name);
        Model m;
        launcher_model_init(m.get(), nullptr, &fds.info, dir.file(name).c_str());
        EXPECT_EQ(m->rom_status, 1);
        EXPECT_EQ(headline(m.get()), "Disk verified");
        EXPECT_STREQ(m->profile->id, "nes");
    }
}

TEST_F(LauncherModelTest, KnownDumpsAndNoFingerprint)
{
    Bytes file = with_header("NES\x1A", body);
    write_file(dir.file("game.nes"), file);
    char sha1[41];
    uint8_t d[20];
    ostrelui_sha1_compute(body.data(), body.size(), d);
    ostrelui_sha1_hex(d, sha1);
    std::string upper = sha1;
    // Uppercases the SHA-1 hex so the known-dump lookup is shown to compare digests
    // case-insensitively.
    for (char &ch : upper) ch = (char)toupper((unsigned char)ch);
    // The entry with 1 in its fifth field is the one named as needed in the message; the matched
    // entry's last field is appended as advice.
    LauncherKnownDump dumps[] = {{"Nothing", nullptr, nullptr, nullptr, 1, nullptr},
                                 {"Beta (J)", nullptr, upper.c_str(), nullptr, 0, "Use the release."}};
    // Without SHA-256 digests the body is identified only through the known-dump list, giving
    // status 3, "Wrong ROM".
    game.info.sha256_count = 0;
    game.info.known_dumps = dumps;
    game.info.known_dump_count = 2;
    Model m;
    launcher_model_init(m.get(), nullptr, &game.info, dir.file("game.nes").c_str());
    EXPECT_EQ(m->rom_status, 3);
    EXPECT_STREQ(m->rom_identified_as, "Beta (J)");
    EXPECT_STREQ(m->rom_message, "This is Beta (J). Velmorra needs Nothing. Use the release.");
    EXPECT_EQ(headline(m.get()), "Wrong ROM");

    // Nothing to verify against: any readable file can be launched.
    game.info.known_dump_count = 0;
    Model free_choice;
    launcher_model_init(free_choice.get(), nullptr, &game.info, dir.file("game.nes").c_str());
    EXPECT_EQ(free_choice->rom_status, 2);
    EXPECT_EQ(launcher_model_can_launch(free_choice.get()), 1);
}

// ---- rom.cfg ---------------------------------------------------------------------

TEST_F(LauncherModelTest, RomCfgWrittenOnlyWhenVerified)
{
    std::string cfg = dir.file("rom.cfg");
    game.info.rom_cfg_path = cfg.c_str();
    write_file(dir.file("game.nes"), with_header("NES\x1A", body));
    write_file(dir.file("other.nes"), with_header("NES\x1A", body_bytes(body.size(), 1)));
    // The relative target "game.nes" resolves against the link's own directory.
    ASSERT_EQ(symlink("game.nes", dir.file("link.nes").c_str()), 0);

    Model m;
    launcher_model_init(m.get(), nullptr, &game.info, dir.file("other.nes").c_str());
    LauncherSettings out{};
    m->settings.Volume = 77;
    // An unverified ROM still gets its settings copied into out, but no rom.cfg is written.
    launcher_model_commit(m.get(), &out);
    EXPECT_EQ(out.Volume, 77);
    EXPECT_EQ(read_text(cfg), "<missing>");

    launcher_model_set_rom(m.get(), dir.file("link.nes").c_str());
    ASSERT_EQ(m->rom_status, 1);
    // A null settings record is accepted. The verified ROM's path is written as the realpath of
    // the link's target, so the symlink is resolved, followed by a newline.
    launcher_model_commit(m.get(), nullptr);
    char real[4096];
    ASSERT_TRUE(realpath(dir.file("game.nes").c_str(), real));
    EXPECT_EQ(read_text(cfg), std::string(real) + "\n");

    // The next start finds it; a readable argument wins over it.
    Model next;
    // An empty argument falls back to the path stored in rom.cfg.
    launcher_model_init(next.get(), nullptr, &game.info, "");
    EXPECT_STREQ(next->rom_path, real);
    Model arg;
    launcher_model_init(arg.get(), nullptr, &game.info, dir.file("other.nes").c_str());
    EXPECT_EQ(arg->rom_path, dir.file("other.nes"));
}

TEST_F(LauncherModelTest, RomCfgReadingSkipsMissingCandidates)
{
    write_file(dir.file("game.nes"), with_header("NES\x1A", body));
    std::string sidecar = dir.file("sub/launcher.cfg");
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    // The sidecar names a file that does not exist, while the working directory's rom.cfg names a
    // real one with a CRLF ending, which must be stripped.
    write_text(sidecar, dir.file("missing.nes") + "\n");
    write_text("rom.cfg", dir.file("game.nes") + "\r\n");

    char out[1024];
    EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out), 1);
    EXPECT_EQ(out, dir.file("game.nes"));
    EXPECT_EQ(lm_try_cached_rom_name(sidecar.c_str(), out), 0);

    // The configured sidecar leads only to a missing file and the argument is unreadable, so the
    // model is expected to fall back to the working directory's rom.cfg.
    game.info.rom_cfg_path = sidecar.c_str();
    Model m;
    launcher_model_init(m.get(), nullptr, &game.info, dir.file("unreadable.nes").c_str());
    EXPECT_EQ(m->rom_path, dir.file("game.nes"));
    EXPECT_EQ(m->rom_status, 1);

    // With nothing usable the argument stays, unreadable.
    unlink("rom.cfg");
    Model none;
    launcher_model_init(none.get(), nullptr, &game.info, dir.file("unreadable.nes").c_str());
    EXPECT_EQ(none->rom_path, dir.file("unreadable.nes"));
    EXPECT_EQ(none->rom_status, 6);
}

TEST(LauncherSidecar, CandidatePaths)
{
    char buf[64];
    // A bare name is joined to the directory, while a name containing a slash is returned as
    // given. An empty name, or a joined path longer than the buffer (e.g. more than 16 bytes),
    // returns 0.
    EXPECT_EQ(lm_cache_candidate_path("/opt/game", "rom.cfg", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/opt/game/rom.cfg");
    EXPECT_EQ(lm_cache_candidate_path("/opt/game", "cfg/rom.cfg", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "cfg/rom.cfg");
    EXPECT_EQ(lm_cache_candidate_path("/opt/game", "", buf, sizeof buf), 0);
    EXPECT_EQ(lm_cache_candidate_path("/a/very/long/directory/name/that/does/not/fit", "rom.cfg", buf, 16), 0);
    EXPECT_EQ(lps_streq_ci("ROM.cfg", "rom.CFG"), 1);
    EXPECT_EQ(lps_streq_ci("rom.cfg", nullptr), 0);
}

// ---- The BIOS verify callback ------------------------------------------------------

TEST_F(LauncherModelTest, BiosVerifyCallback)
{
    Bytes bios = body_bytes(8192, 2);
    write_file(dir.file("bios.rom"), bios);
    write_file(dir.file("short.rom"), body_bytes(4096, 2));
    write_file(dir.file("game.nes"), with_header("NES\x1A", body));
    LauncherBiosCheck check;
    // A null request yields 0, meaning no check was made.
    EXPECT_EQ(rur_ui_bios_verify(nullptr, "", "", &check), 0);

    // An empty request reports ok and not_required with empty text, even though a cartridge path
    // is passed.
    rur_fds_bios_request cartridge{};
    EXPECT_EQ(rur_ui_bios_verify(&cartridge, "", dir.file("game.nes").c_str(), &check), 1);
    EXPECT_EQ(check.ok, 1);
    EXPECT_EQ(check.not_required, 1);
    EXPECT_STREQ(check.text, "");

    rur_fds_bios_request disk{};
    // Expects the CRC-32 of the 8 KiB file. Both calls below return 1, so the return value says a
    // check ran, while ok carries the verdict; the 4,096-byte file fails and its size appears in
    // the text.
    disk.expected_crc32 = ostrelui_crc32_compute(bios.data(), bios.size());
    EXPECT_EQ(rur_ui_bios_verify(&disk, dir.file("bios.rom").c_str(), "", &check), 1);
    EXPECT_EQ(check.ok, 1);
    EXPECT_EQ(check.not_required, 0);
    EXPECT_NE(std::string(check.text).find("FDS BIOS OK"), std::string::npos) << check.text;
    EXPECT_EQ(rur_ui_bios_verify(&disk, dir.file("short.rom").c_str(), "", &check), 1);
    EXPECT_EQ(check.ok, 0);
    EXPECT_NE(std::string(check.text).find("Not the FDS BIOS: 4096 bytes"), std::string::npos) << check.text;

    // Through the model: a disk game's PLAY waits for the BIOS.
    game.info.bios_applies = 1;
    game.info.bios_name = "FDS BIOS";
    game.info.bios_verify = rur_ui_bios_verify;
    game.info.bios_verify_data = &disk;
    LauncherSettings s{};
    Model m;
    launcher_model_init(m.get(), &s, &game.info, dir.file("game.nes").c_str());
    EXPECT_EQ(m->rom_status, 1);
    EXPECT_EQ(m->bios_ok, 0);
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
    // Stores the matching BIOS path in the settings, so a fresh init runs the callback on it and
    // unlocks PLAY.
    copy_str(s.Bios, sizeof s.Bios, dir.file("bios.rom").c_str());
    Model ready;
    launcher_model_init(ready.get(), &s, &game.info, dir.file("game.nes").c_str());
    EXPECT_EQ(ready->bios_ok, 1);
    EXPECT_EQ(launcher_model_can_launch(ready.get()), 1);
}

}   // namespace
