// Launcher model, second half: the patch appliers (IPS, IPS32, BPS) on
// patches built here, the BIOS state and picks, the settings accessors and
// the capture state machine as tables of edge cases, and the console media
// extras (ROM-patch cache, save import and clear) on synthetic descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/input_capture.h"
#include "launcher/consoles/console_extras.h"
#include "launcher/consoles/controller_paks.h"
#include "launcher/consoles/memcard_slot.h"
#include "launcher/launcher_types.h"
#include "launcher/media_extras.h"
#include "launcher/patch_apply.h"
#include "launcher/settings_access.h"
#include "base/hash.h"

#include "tests/output_door.h"

namespace {

// The launcher's files are written here in the test's own process, through
// the program's door as the program opens it.
const testing::Environment *const DOOR = testing::AddGlobalTestEnvironment(new OutputDoorOpen);

using Bytes = std::vector<uint8_t>;

// Copies the characters of s byte for byte, so the literals "PATCH", "IPS32" and "BPS1" and the
// test texts become patch or source bytes without a terminating zero.
Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The outcome of one patch application. ok holds the applier's return value, and out stays empty
// unless ok is nonzero.
struct Applied {
    int ok = 0;
    Bytes out;
};

// Runs rom_patch_apply on IPS, IPS32 and BPS patches alike; the tests here pass all three formats
// through this one helper. It copies the produced image into a vector so that cases can compare it
// as a value.
Applied patch_with(const Bytes &src, const Bytes &patch)
{
    Applied r;
    uint8_t *out = nullptr;
    size_t len = 0;
    // On success rom_patch_apply hands back a malloc'd image in out and its length in len.
    r.ok = rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), &out, &len);
    if (r.ok) r.out.assign(out, out + len);
    // out starts as null, so freeing it on the refused path is harmless whenever the call never
    // set it.
    free(out);
    return r;
}

// ---- Patch builders ------------------------------------------------------

struct Ips {
    // The patch bytes so far: the signature followed by the records, without the terminator, which
    // end() adds.
    Bytes b;
    int offset_len;
    // IPS32 uses four-byte record offsets and the "EEOF" terminator, while plain IPS uses three
    // bytes and "EOF".
    explicit Ips(bool wide = false) : offset_len(wide ? 4 : 3) { b = bytes_of(wide ? "IPS32" : "PATCH"); }
    // Writes a record header: the offset big-endian in offset_len bytes, then the two-byte
    // big-endian size.
    void head(uint32_t offset, uint16_t size)
    {
        // Most significant byte first. For example, 0x01000010 with four bytes gives 01 00 00 10.
        // With three bytes only the low 24 bits are written.
        for (int i = offset_len - 1; i >= 0; i--) b.push_back((uint8_t)(offset >> (8 * i)));
        b.push_back((uint8_t)(size >> 8));
        b.push_back((uint8_t)size);
    }
    // A literal record. Its data must fit the 16-bit size field, because the cast at the next line
    // cuts any larger length.
    Ips &data(uint32_t offset, const std::string &d)
    {
        head(offset, (uint16_t)d.size());
        b.insert(b.end(), d.begin(), d.end());
        return *this;
    }
    // A run record: a size of 0 marks it, and it is followed by a big-endian count and the one
    // fill byte that is repeated count times.
    Ips &run(uint32_t offset, uint16_t count, uint8_t fill)
    {
        head(offset, 0);
        b.push_back((uint8_t)(count >> 8));
        b.push_back((uint8_t)count);
        b.push_back(fill);
        return *this;
    }
    // Returns a terminated copy and leaves b untouched, so cases can still use the bare b to test
    // patches that lack the terminator or are cut short.
    Bytes end() const
    {
        Bytes r = b;
        std::string t = offset_len == 4 ? "EEOF" : "EOF";
        r.insert(r.end(), t.begin(), t.end());
        return r;
    }
};

// Writes v in the BPS variable-length form: seven bits per byte, low group first, with the high
// bit set only on the last byte. Worked example: 128 gives x=0 and v=1, so 0x00 is pushed and v
// drops to 0; the next pass pushes 0x80, which yields 00 80, as BpsNumbers expects.
void put_number(Bytes &b, uint64_t v)
{
    for (;;) {
        uint8_t x = v & 0x7F;
        v >>= 7;
        if (!v) {
            b.push_back(0x80 | x);
            return;
        }
        b.push_back(x);
        // Each continuation byte stands for one more than its bits. This makes every value's
        // encoding unique: 127 is the single byte 0xFF, and 128 needs two bytes.
        v--;
    }
}

// Little-endian 32-bit, the byte order of the three checksums at the end of a BPS patch.
void put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

// Builds a BPS patch: the signature, the source size, the target size, three bytes of metadata,
// then the actions added in call order.
struct Bps {
    Bytes b = bytes_of("BPS1");
    Bps(size_t source, size_t target)
    {
        put_number(b, source);
        put_number(b, target);
        put_number(b, 3);
        b.insert(b.end(), {'m', 'e', 't'});
    }
    // Action 0 copies n bytes from the source at the current output position. Lengths are stored
    // minus one, so n must be at least 1, because 0 would wrap to a huge length.
    Bps &source_read(uint64_t n) { return put_number(b, (n - 1) << 2 | 0), *this; }
    // Action 1 writes the literal bytes of d, which must not be empty.
    Bps &target_read(const std::string &d)
    {
        put_number(b, (d.size() - 1) << 2 | 1);
        b.insert(b.end(), d.begin(), d.end());
        return *this;
    }
    // Action 2 copies from the source and action 3 from the output written so far. Each is given a
    // signed relative step, with the sign in the low bit. For example, step 7 is written as 14 and
    // step -1 as 3.
    Bps &copy(int action, uint64_t n, long long step)
    {
        put_number(b, (n - 1) << 2 | (uint64_t)action);
        put_number(b, step < 0 ? (uint64_t)(-step) << 1 | 1 : (uint64_t)step << 1);
        return *this;
    }
    // Being const, finish can be called several times on one builder to give patches that differ
    // only in the checksums, as in the target CRC case of BpsEachChecksumFails.
    Bytes finish(const Bytes &src, const Bytes &target) const
    {
        Bytes r = b;
        put32(r, ostrelui_crc32_compute(src.data(), src.size()));
        put32(r, ostrelui_crc32_compute(target.data(), target.size()));
        // The patch CRC covers every byte before it, including the source and target CRCs just
        // appended. Any change to the body or to those two checksums therefore changes it.
        put32(r, ostrelui_crc32_compute(r.data(), r.size()));
        return r;
    }
};

// ---- Patch appliers ------------------------------------------------------

TEST(PatchApply, IpsCases)
{
    // Eight bytes, so every offset from 8 up lies past the end of the source.
    const Bytes src = bytes_of("ABCDEFGH");
    struct Case {
        const char *name;
        Bytes patch;
        int ok;
        std::string want;
    } cases[] = {
        {"data and run", Ips().data(1, "xy").run(5, 2, 'z').end(), 1, "AxyDEzzH"},
        {"gap past the end is zero-filled", Ips().data(10, "pq").end(), 1, std::string("ABCDEFGH\0\0pq", 12)},
        {"no EOF after a complete record", Ips().data(0, "Q").b, 1, "QBCDEFGH"},
        {"bytes after EOF are ignored",
         [] {
             Bytes p = Ips().data(0, "Q").end();
             p.insert(p.end(), {0, 0, 4});
             return p;
         }(),
         1, "QBCDEFGH"},
        {"last record cut short",
         [] {
             Bytes p = Ips().data(0, "QRS").b;
             p.pop_back();
             return p;
         }(),
         0, ""},
        {"run header cut short",
         [] {
             Bytes p = Ips().run(0, 4, 'r').b;
             p.pop_back();
             return p;
         }(),
         0, ""},
        {"empty patch body", Ips().end(), 1, "ABCDEFGH"},
        {"header only", bytes_of("PATCH"), 0, ""},
        {"neither signature", bytes_of("PATCX\0\0\0EOF"), 0, ""},
        {"IPS32 ended by EEOF", Ips(true).data(0, "Q").end(), 1, "QBCDEFGH"},
    };
    // SCOPED_TRACE labels every failure inside the loop body with the case name. The output is
    // compared only for accepted cases.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Applied r = patch_with(src, c.patch);
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) { EXPECT_EQ(std::string(r.out.begin(), r.out.end()), c.want); }
    }
}

TEST(PatchApply, Ips32PastSixteenMegabytes)
{
    // Just past 2^24, so this offset fits only the four-byte offsets of IPS32.
    const uint32_t offset = 0x01000010;
    Applied r = patch_with(bytes_of("abc"), Ips(true).data(offset, "Z").end());
    ASSERT_EQ(r.ok, 1);
    // The image grows to offset + 1 bytes. The bytes between the end of the three-byte source and
    // the record are expected to be zero.
    ASSERT_EQ(r.out.size(), offset + 1u);
    EXPECT_EQ(r.out[offset], 'Z');
    EXPECT_EQ(r.out[2], 'c');
    EXPECT_EQ(r.out[3], 0);
    EXPECT_EQ(r.out[offset - 1], 0);
    // An offset that would need a 4 GB image is refused, not allocated.
    EXPECT_EQ(patch_with(bytes_of("abc"), Ips(true).data(0xFFFFFF00u, "Z").end()).ok, 0);
}

TEST(PatchApply, EmptySourceAndBadArguments)
{
    // An empty source is accepted: a record at offset 2 produces two zero bytes followed by the
    // data.
    Applied r = patch_with(Bytes(), Ips().data(2, "hi").end());
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.out, Bytes({0, 0, 'h', 'i'}));
    Bytes p = Ips().end(), s = bytes_of("x");
    // A sentinel that no applier would return. Together with len = 99, it shows whether a refused
    // call wrote either output.
    uint8_t *out = (uint8_t *)&p;
    size_t len = 99;
    // Each call is refused for one missing argument: no output pointer, no source with a nonzero
    // size, or no patch.
    EXPECT_EQ(ips_apply(s.data(), 1, p.data(), p.size(), nullptr, &len), 0);
    EXPECT_EQ(ips_apply(nullptr, 1, p.data(), p.size(), &out, &len), 0);
    EXPECT_EQ(bps_apply(s.data(), 1, nullptr, 0, &out, &len), 0);
    EXPECT_EQ(out, (uint8_t *)&p);
    EXPECT_EQ(len, 99u);
}

// ips_detect_format returns 1 for "PATCH", 2 for "IPS32" and 3 for "BPS1". Four bytes are enough
// for BPS, while anything shorter than its signature, or any other signature, gives 0.
TEST(PatchApply, DetectFormat)
{
    struct Case {
        std::string patch;
        int want;
    } cases[] = {{"PATCH", 1}, {"IPS32", 2}, {"BPS1x", 3}, {"BPS1", 3}, {"BPS", 0}, {"PATC", 0}, {"UPS1xx", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(ips_detect_format((const uint8_t *)c.patch.data(), c.patch.size()), c.want) << c.patch;
    EXPECT_EQ(ips_detect_format(nullptr, 10), 0);
}

// Runs all four BPS actions in one patch and checks that the output matches the target byte for
// byte.
TEST(PatchApply, BpsActionsAndRun)
{
    const Bytes src = bytes_of("0123456789");
    // Source read of 3, target read "ab", source copy of 2 from 7, then a
    // target copy of 300 from one byte back: a run of the last byte.
    Bps q(src.size(), 307);
    // The source copy starts from relative offset 0, so step 7 reads "78". The output copy then
    // moves its own offset from 0 to 6, one byte behind the write position 7. Copying forward byte
    // by byte, each byte it reads is one it just wrote, which gives 300 more '8's.
    q.source_read(3).target_read("ab").copy(2, 2, 7).copy(3, 300, 6);
    // 3 + 2 + 2 + 300 = 307 bytes, the target size declared to the builder.
    const Bytes target = bytes_of("012ab78" + std::string(300, '8'));
    Applied r = patch_with(src, q.finish(src, target));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.out, target);
}

// Builds a patch that is correct in every checksum, then breaks one input at a time so that each
// refusal has a single cause.
TEST(PatchApply, BpsEachChecksumFails)
{
    const Bytes src = bytes_of("source bytes");
    const Bytes target = bytes_of("source BYTES!");
    Bps p(src.size(), target.size());
    p.source_read(7).target_read("BYTES!");
    const Bytes good = p.finish(src, target);
    Applied r = patch_with(src, good);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.out, target);

    // Flips one bit of the source, so only the source CRC stored in the patch disagrees with it.
    Bytes other = src;
    other[0] ^= 1;
    EXPECT_EQ(patch_with(other, good).ok, 0) << "source CRC";
    Bytes body = good;
    // The last 12 bytes are the three checksums. Twenty from the end falls in the action stream,
    // so the stored CRCs are unchanged while the patch's own CRC no longer matches its bytes.
    body[body.size() - 20] ^= 0x20;
    EXPECT_EQ(patch_with(src, body).ok, 0) << "patch CRC";
    // The actions still produce "source BYTES!", but the stored target CRC is that of a different
    // text.
    EXPECT_EQ(patch_with(src, p.finish(src, bytes_of("source BYTES?"))).ok, 0) << "target CRC";
    // A wrong source size with right checksums.
    Bps q(src.size() + 1, target.size());
    // Declares a source one byte longer than the real one. The checksums are computed on the real
    // source, so only the size check can refuse it.
    q.source_read(7).target_read("BYTES!");
    EXPECT_EQ(patch_with(src, q.finish(src, target)).ok, 0) << "source size";
}

// Each patch is finished with the CRC of the given target. A refusal must therefore come from the
// bounds of a copy or of the output, not from a checksum.
TEST(PatchApply, BpsCopiesStayInBounds)
{
    const Bytes src = bytes_of("abcd");
    struct Case {
        const char *name;
        Bps patch;
        std::string target;
    } cases[] = {
        {"target copy before anything was written", Bps(4, 2).copy(3, 2, 0), "aa"},
        {"source copy with a negative offset", Bps(4, 2).copy(2, 2, -1), "ab"},
        {"source copy past the source", Bps(4, 2).copy(2, 2, 3), "da"},
        {"action longer than the target", Bps(4, 2).source_read(3), "abc"},
        {"actions end before the target is full", Bps(4, 40).target_read("xy"), std::string(40, 'x')},
    };
    // Non-const loop variable because finish is called on each case's builder. Every row is
    // expected to be refused.
    for (Case &c : cases) EXPECT_EQ(patch_with(src, c.patch.finish(src, bytes_of(c.target))).ok, 0) << c.name;
}

// Decodes single numbers with bps_read_number. Accepted rows must consume every byte, and the
// refused rows are missing a terminator, are too long or overflow 64 bits.
TEST(PatchApply, BpsNumbers)
{
    struct Case {
        Bytes b;
        int ok;
        uint64_t value;
    } cases[] = {
        {{0x80}, 1, 0},
        {{0x00, 0x80}, 1, 128},
        {{0x7F, 0x00, 0x80}, 1, 127 + 128 + 16384},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, 1, 0},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x81}, 0, 0},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, 0, 0},
        {{0x00}, 0, 0},
        {{0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x80}, 0, 0},
    };
    // pos starts at 0 and must end at the size of the encoding. v is checked only for accepted
    // rows.
    for (const Case &c : cases) {
        size_t pos = 0;
        uint64_t v = 0;
        EXPECT_EQ(bps_read_number(c.b.data(), c.b.size(), &pos, &v), c.ok) << c.b.size();
        if (c.ok) {
            EXPECT_EQ(pos, c.b.size());
            // Ten bytes that each add one past the first group sum to 2^7 + 2^14 + ... + 2^63,
            // which is 0x8102040810204080. That is why the ten-byte row expects it rather than its
            // table value. A final 0x81 would add one more 2^63 and overflow, so that row is
            // refused.
            EXPECT_EQ(v, c.b.size() == 10 ? 0x8102040810204080ull : c.value);
        }
    }
}

// ---- Model fixture -------------------------------------------------------

struct TempDir {
    // A fresh directory made from the template by mkdtemp. It is removed with everything in it
    // when the object is destroyed.
    std::string path;
    TempDir()
    {
        char templ[] = "/tmp/launcher-extras-XXXXXX";
        path = mkdtemp(templ);
    }
    ~TempDir()
    {
        std::string cmd = "rm -rf '" + path + "'";
        (void)!system(cmd.c_str());
    }
    // A path inside the directory. The file itself is not created.
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// Writes text exactly, in binary mode. The ASSERT stops only this helper when the file cannot be
// opened.
void write_file(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Reads the whole file byte by byte, so embedded zero bytes are kept.
std::string read_file(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    // "<missing>" stands for a file that cannot be opened, which lets tests assert that a save or
    // record was not written.
    if (!f) return "<missing>";
    std::string s;
    int c;
    while ((c = fgetc(f)) != EOF) s += (char)c;
    fclose(f);
    return s;
}

// Holds one heap-allocated LauncherModel that the unique_ptr frees. The arrow and get() hand out
// the raw pointer the C-style launcher_model functions take.
struct Model {
    std::unique_ptr<LauncherModel> m{new LauncherModel};
    LauncherModel *operator->() { return m.get(); }
    LauncherModel *get() { return m.get(); }
};

// The NES descriptor as the hand-off fills it (no expected digest: any image
// counts as chosen), with the FDS BIOS declared.
struct Game {
    // Six shortcut names. shortcut_count below is 6, so the two trailing entries of each default
    // array are not reached through it.
    const char *labels[6] = {"Menu", "Fast-forward (hold)", "Screenshot", "Fullscreen", "Save-state menu", "Rewind"};
    // Default keys of the six shortcuts: ResetBindings expects shortcut 0 back at 41.
    int default_keys[8] = {41, 0, 70, 68, 0, 0, 0, 0};
    int default_pads[8] = {7, 10, 0, 0, 0, 0, 0, 0};
    LauncherSettings defaults{};
    LauncherGameInfo info{};
    Game()
    {
        info.title = "Velmorra";
        info.players = 2;
        info.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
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
        // Defaults that RestoreDefaults and ResetBindings expect to come back: volume 80, key 27
        // and pad button 1 at player 0's button 4.
        defaults.Rewind.Depth = 100;
        defaults.Rewind.Interval = 4;
        defaults.Volume = 80;
        defaults.Keys[0][4] = 27;
        defaults.Pads[0][4] = 1;
    }
};

// ---- BIOS status and selection ---------------------------------------------

// Like the hand-off's check: a cartridge (not ".fds") needs no BIOS; for a
// disk image a BIOS file holding "GOOD" is accepted.
int g_verify_calls;
// Counts its calls in g_verify_calls, so tests can tell whether a pick was checked at all. It
// always returns 1, meaning an answer was given.
int fake_verify(void *, const char *bios, const char *rom, LauncherBiosCheck *out)
{
    g_verify_calls++;
    size_t n = strlen(rom);
    // A ROM name not ending in ".fds", including one shorter than four bytes, is a cartridge. For
    // these the BIOS is reported as both usable and not required.
    if (n < 4 || strcmp(rom + n - 4, ".fds") != 0) {
        out->ok = out->not_required = 1;
        return 1;
    }
    // An empty or null BIOS path reads as empty content, and so does not count as the BIOS.
    std::string content = bios && bios[0] ? read_file(bios) : "";
    out->ok = content == "GOOD";
    snprintf(out->text, sizeof out->text, out->ok ? "FDS BIOS OK" : "Not the FDS BIOS");
    return 1;
}

// The setup files the launcher saved, as the sidecar hook saw them.
std::vector<std::string> g_sidecars;
// Records the ROM's base name and the BIOS path joined by '|'. A BIOS of "" therefore shows as
// "game.fds|".
int record_sidecar(void *, const char *rom, const char *bios)
{
    const char *slash = strrchr(rom, '/');
    g_sidecars.push_back(std::string(slash ? slash + 1 : rom) + "|" + bios);
    return 1;
}

// Gives each test a temporary folder with a "GOOD" BIOS file, a "BAD!" one, and an FDS-style
// descriptor whose checks go through fake_verify and record_sidecar.
class LauncherBios : public ::testing::Test {
protected:
    TempDir dir;
    Game game;
    Model m;
    std::string good, bad;
    // The descriptor is completed here, before choose() initialises the model with it, so the
    // model sees the BIOS check and hook from the start.
    void SetUp() override
    {
        good = dir.file("good.rom");
        bad = dir.file("bad.rom");
        write_file(good, "GOOD");
        write_file(bad, "BAD!");
        game.info.bios_applies = 1;
        game.info.bios_name = "FDS BIOS";
        game.info.bios_verify = fake_verify;
        // As the hand-off: the game keeps the setup paths, the launcher only
        // tells its hook.
        game.info.host_keeps_media_paths = 1;
        game.info.sidecar_hook = record_sidecar;
        g_sidecars.clear();
    }
    // Writes a ROM file of the given name, so has_rom can hold, then initialises the model from
    // the descriptor with that ROM chosen.
    void choose(const char *rom_name)
    {
        std::string rom = dir.file(rom_name);
        write_file(rom, "image");
        launcher_model_init(m.get(), nullptr, &game.info, rom.c_str());
        ASSERT_EQ(m->has_rom, 1);
    }
};

// The descriptor applies a BIOS, but for a ".nes" ROM the check reports none is required. The BIOS
// neither applies nor blocks launching, and no status is shown.
TEST_F(LauncherBios, CartridgeNeedsNone)
{
    choose("game.nes");
    EXPECT_FALSE(launcher_model_bios_applies(m.get()));
    EXPECT_FALSE(launcher_model_bios_missing(m.get()));
    EXPECT_FALSE(launcher_model_bios_blocks_play(m.get()));
    EXPECT_TRUE(launcher_model_can_launch(m.get()));
    EXPECT_STREQ(m->bios_status_text, "");
}

// A disk image with no BIOS chosen cannot launch. A good pick is stored in its resolved form,
// which realpath gives here.
TEST_F(LauncherBios, RefusedPickKeepsTheOldPath)
{
    choose("game.fds");
    EXPECT_TRUE(launcher_model_bios_missing(m.get()));
    EXPECT_FALSE(launcher_model_can_launch(m.get()));
    launcher_model_request_bios_path(m.get(), good.c_str());
    char real[4096];
    ASSERT_TRUE(realpath(good.c_str(), real));
    // The settings hold the realpath of the pick, not the text passed in.
    EXPECT_STREQ(m->settings.Bios, real);
    EXPECT_FALSE(launcher_model_bios_missing(m.get()));
    EXPECT_TRUE(launcher_model_can_launch(m.get()));

    // The refused pick leaves the stored path alone. Its check text is still shown and
    // bios_unusable is raised, while bios_ok keeps reflecting the BIOS that was kept.
    launcher_model_request_bios_path(m.get(), bad.c_str());
    EXPECT_STREQ(m->settings.Bios, real);
    EXPECT_STREQ(m->bios_status_text, "Not the FDS BIOS");
    EXPECT_EQ(m->bios_unusable, 1);
    EXPECT_TRUE(m->bios_ok);   // the kept BIOS still counts
}

// Paths the player picks that a field of the settings cannot hold whole
// (a ROM, a BIOS, an HD pack folder past 511 bytes) are refused with the
// limit named, never cut into the name of another file; the old value
// stays. A path of 511 bytes is taken as before.
TEST_F(LauncherBios, PathsLongerThanTheirFieldsAreRefused)
{
    choose("game.fds");
    std::string deep = dir.path;
    // Nests folders of at most 200 'd's until the path reaches 560 bytes. From the 27-byte
    // temporary folder, that gives folders at 228, 429 and 561 bytes.
    while (deep.size() < 560) {
        deep += "/" + std::string(std::min<size_t>(200, 560 - deep.size()), 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    // The first 507 bytes of deep end inside its third component. Adding ".fds" names a file of
    // exactly 511 bytes under the 429-byte folder.
    std::string fits = deep.substr(0, 511 - 4) + ".fds";   // a path of 511 bytes
    // The part of fits before its last '/': the 429-byte folder, which already exists, so mkdir -p
    // changes nothing.
    std::string folder = deep.substr(0, fits.rfind('/'));
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    write_file(fits, "image");
    write_file(deep + "/game.fds", "image");
    write_file(deep + "/good.rom", "GOOD");

    // A 570-byte ROM path is refused. rom_path is emptied while rom_file_name still shows the base
    // name, and launching stays off.
    launcher_model_set_rom(m.get(), (deep + "/game.fds").c_str());
    EXPECT_EQ(m->rom_status, LAUNCHER_ROM_UNREADABLE);
    EXPECT_STREQ(m->rom_message, "This file's path is longer than the 511 bytes a path may be here. Move the file to "
                                 "a shorter path.");
    EXPECT_STREQ(m->rom_path, "");
    EXPECT_STREQ(m->rom_file_name, "game.fds");
    EXPECT_FALSE(launcher_model_can_launch(m.get()));
    // The 511-byte path is accepted in full and the earlier refusal message is cleared.
    launcher_model_set_rom(m.get(), fits.c_str());
    EXPECT_EQ(std::string(m->rom_path), fits);
    EXPECT_STREQ(m->rom_message, "");

    // A request and a direct set of the over-long BIOS path both leave settings.Bios empty. Only
    // the request sets a status text and bios_unusable.
    launcher_model_request_bios_path(m.get(), (deep + "/good.rom").c_str());
    EXPECT_STREQ(m->settings.Bios, "");
    EXPECT_STREQ(m->bios_status_text, "That file's path is longer than the 511 bytes a path may be here. Move the file "
                                      "to a shorter path.");
    EXPECT_EQ(m->bios_unusable, 1);
    launcher_model_set_bios_path(m.get(), (deep + "/good.rom").c_str());
    EXPECT_STREQ(m->settings.Bios, "");

    // A short folder is set first, so the refusal that follows can be seen to keep it. The refusal
    // is reported on stderr only.
    launcher_model_set_hdpack_dir(m.get(), dir.path.c_str());
    testing::internal::CaptureStderr();
    launcher_model_set_hdpack_dir(m.get(), deep.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "the HD pack folder " + deep + " is longer than the 511 bytes a pack folder may be; not taken\n");
    EXPECT_EQ(std::string(m->settings.HdPackDir), dir.path);
    launcher_model_set_hdpack_dir(m.get(), folder.c_str());
    EXPECT_EQ(std::string(m->settings.HdPackDir), folder);
}

// A second request of the path already stored makes no call to the verifier.
TEST_F(LauncherBios, SamePathIsNotCheckedTwice)
{
    choose("game.fds");
    launcher_model_request_bios_path(m.get(), good.c_str());
    int calls = g_verify_calls;
    launcher_model_request_bios_path(m.get(), good.c_str());
    EXPECT_EQ(g_verify_calls, calls);
    // An empty pick while none is chosen changes nothing either.
    Model fresh;
    launcher_model_init(fresh.get(), nullptr, &game.info, dir.file("game.fds").c_str());
    calls = g_verify_calls;
    // A marker in the status text shows that the empty pick on a model with no BIOS left the text
    // as it was.
    strcpy(fresh->bios_status_text, "kept");
    launcher_model_request_bios_path(fresh.get(), "");
    EXPECT_EQ(g_verify_calls, calls);
    EXPECT_STREQ(fresh->bios_status_text, "kept");
}

// An empty pick after a good one clears the stored path, so the disk image lacks its BIOS again.
TEST_F(LauncherBios, EmptyPickReturnsToNoBiosFile)
{
    choose("game.fds");
    launcher_model_request_bios_path(m.get(), good.c_str());
    launcher_model_request_bios_path(m.get(), "");
    EXPECT_STREQ(m->settings.Bios, "");
    EXPECT_TRUE(launcher_model_bios_missing(m.get()));
}

// With neither a verifier nor a BIOS name, the model shows "Using OpenBIOS." and counts the BIOS
// as usable. A pick of a file that does not exist then blocks play.
TEST_F(LauncherBios, WithoutCallback)
{
    game.info.bios_verify = nullptr;
    game.info.bios_name = nullptr;
    choose("game.fds");
    EXPECT_STREQ(m->bios_status_text, "Using OpenBIOS.");
    EXPECT_TRUE(m->bios_ok);
    launcher_model_request_bios_path(m.get(), dir.file("missing.rom").c_str());
    EXPECT_STREQ(m->bios_status_text, "BIOS file not found.");
    EXPECT_FALSE(m->bios_ok);
    EXPECT_TRUE(launcher_model_bios_blocks_play(m.get()));
}

// The second verify form checks the path alone and decides as the first
// does; a check that gives no answer is a failed one.
int fake_verify_ex(const char *bios, LauncherBiosCheck *out)
{
    // Always checks as a disk image. For an empty path it returns 0, which the model treats as a
    // failed check.
    return bios[0] ? fake_verify(nullptr, bios, "game.fds", out) : 0;
}

// Only the single-argument verifier is set. At init no BIOS is chosen, so the check has no answer
// and the model shows "BIOS verification failed.".
TEST_F(LauncherBios, SecondVerifyForm)
{
    game.info.bios_verify = nullptr;
    game.info.bios_verify_ex = fake_verify_ex;
    choose("game.fds");
    EXPECT_STREQ(m->bios_status_text, "BIOS verification failed.");
    EXPECT_FALSE(m->bios_ok);
    launcher_model_request_bios_path(m.get(), bad.c_str());
    EXPECT_STREQ(m->settings.Bios, "");
    EXPECT_STREQ(m->bios_status_text, "Not the FDS BIOS");
    EXPECT_TRUE(m->bios_unusable);
    launcher_model_request_bios_path(m.get(), good.c_str());
    EXPECT_NE(m->settings.Bios[0], 0);
    EXPECT_STREQ(m->bios_status_text, "FDS BIOS OK");
    EXPECT_TRUE(m->bios_ok);
}

// A check that wants the BIOS built in: the pick waits for confirmation; a
// cancel drops it, an accept switches with a revert armed.
int built_in_verify(void *, const char *bios, const char *, LauncherBiosCheck *out)
{
    // Never usable as a file. Any nonempty path is reported as one that must be built in, while an
    // empty path is just not ok.
    out->ok = 0;
    out->must_be_built_in = bios && bios[0];
    return 1;
}

// A pick that must be built in is held as pending behind a prompt, without changing settings.Bios.
// Cancelling closes the prompt and empties the pending path.
TEST_F(LauncherBios, BuiltInPickWaitsForConfirmation)
{
    game.info.bios_verify = built_in_verify;
    choose("game.fds");
    launcher_model_request_bios_path(m.get(), good.c_str());
    EXPECT_EQ(m->bios_switch_prompt, 1);
    EXPECT_STREQ(m->settings.Bios, "");
    EXPECT_NE(strstr(m->bios_status_text, "not compiled into the current build"), nullptr);
    // Cancel is expected to clear both the prompt flag and bios_pending_path.
    launcher_model_bios_confirm_cancel(m.get());
    EXPECT_EQ(m->bios_switch_prompt, 0);
    EXPECT_STREQ(m->bios_pending_path, "");

    launcher_model_request_bios_path(m.get(), good.c_str());
    g_sidecars.clear();
    // Accepting stores the pick and calls the sidecar hook once. Its revert is not armed, and
    // because the verifier still says not ok, play stays blocked.
    launcher_model_bios_confirm_accept(m.get());
    EXPECT_NE(m->settings.Bios[0], 0);
    // Outside first-run setup nothing builds the BIOS in: the switch is
    // kept, its revert disarmed, and the setup files saved with it.
    EXPECT_EQ(m->bios_revert_armed, 0);
    EXPECT_STREQ(m->bios_revert_path, "");
    ASSERT_EQ(g_sidecars.size(), 1u);
    EXPECT_EQ(g_sidecars[0], "game.fds|" + std::string(m->settings.Bios));
    EXPECT_TRUE(launcher_model_bios_blocks_play(m.get()));
}

// Every BIOS change reaches the setup files; a refused pick or a pick of
// the path already chosen does not.
TEST_F(LauncherBios, ChangesSaveTheSetupFiles)
{
    // Choosing the ROM alone does not call the sidecar hook. Only changes to the stored BIOS path
    // do.
    choose("game.fds");
    EXPECT_TRUE(g_sidecars.empty());
    char real[4096];
    ASSERT_TRUE(realpath(good.c_str(), real));
    std::string taken = std::string("game.fds|") + real;
    const struct {
        std::string pick, want;   // want: the hook's new call, empty for none
    } steps[] = {
        {good, taken},       // taken
        {good, ""},          // the same path again
        {bad, ""},           // refused: the old path stays
        {"", "game.fds|"},   // back to no BIOS file
    };
    // Each step compares the hook's calls before and after one request. A row with an empty want
    // must add none.
    for (const auto &step : steps) {
        size_t before = g_sidecars.size();
        launcher_model_request_bios_path(m.get(), step.pick.c_str());
        if (step.want.empty()) {
            EXPECT_EQ(g_sidecars.size(), before) << step.pick;
        } else {
            ASSERT_EQ(g_sidecars.size(), before + 1) << step.pick;
            EXPECT_EQ(g_sidecars.back(), step.want);
        }
    }
    // Setting the path directly saves too.
    launcher_model_set_bios_path(m.get(), good.c_str());
    EXPECT_EQ(g_sidecars.back(), taken);
}

// ---- Settings accessors ------------------------------------------------------

class LauncherSettingsAccess : public ::testing::Test {
protected:
    Game game;
    Model m;
    // Starts from no stored settings and no ROM. Tests that change game.info call init again so
    // the model reads the new descriptor.
    void SetUp() override { launcher_model_init(m.get(), nullptr, &game.info, nullptr); }
};

// One operation from a stored value: the field it leaves.
TEST_F(LauncherSettingsAccess, OperationTable)
{
    using Field = int *(*)(LauncherSettings *);
    using Op = void (*)(LauncherModel *);
    Field scale = [](LauncherSettings *s) { return &s->WindowScale; };
    Field freq = [](LauncherSettings *s) { return &s->AudioFreq; };
    Field fps = [](LauncherSettings *s) { return &s->FrameInterpFps; };
    Field depth = [](LauncherSettings *s) { return &s->Rewind.Depth; };
    Field interval = [](LauncherSettings *s) { return &s->Rewind.Interval; };
    Field vsync = [](LauncherSettings *s) { return &s->VSync; };
    Field dz2 = [](LauncherSettings *s) { return &s->DeadzoneP2; };
    Field full = [](LauncherSettings *s) { return &s->Fullscreen; };
    Field width = [](LauncherSettings *s) { return &s->WindowWidth; };
    Field aa = [](LauncherSettings *s) { return &s->Antialiasing; };
    Field ss = [](LauncherSettings *s) { return &s->Supersampling; };
    Field vol = [](LauncherSettings *s) { return &s->Volume; };
    Field fmv = [](LauncherSettings *s) { return &s->FmvFilter; };
    Field ahead = [](LauncherSettings *s) { return &s->RunAhead; };
    // A row stores from in the field, runs op once and expects want in the same field. The model
    // is shared between rows, and only the field under test is reset.
    struct Case {
        const char *name;
        Field field;
        int from;
        Op op;
        int want;
    } cases[] = {
        {"set_scale 0", scale, 3, [](LauncherModel *m) { launcher_model_set_scale(m, 0); }, 1},
        {"set_scale 12", scale, 3, [](LauncherModel *m) { launcher_model_set_scale(m, 12); }, 10},
        {"cycle_scale from 10", scale, 10, launcher_model_cycle_scale, 1},
        {"cycle_scale from 0", scale, 0, launcher_model_cycle_scale, 1},
        {"cycle_scale from -4", scale, -4, launcher_model_cycle_scale, 1},
        {"cycle_window_size from 1920", width, 1920, launcher_model_cycle_window_size, 960},
        {"cycle_window_size from 1000", width, 1000, launcher_model_cycle_window_size, 1280},
        {"cycle_fullscreen from -1", full, -1, launcher_model_cycle_fullscreen, 1},
        {"cycle_fullscreen from 7", full, 7, launcher_model_cycle_fullscreen, 0},
        {"toggle_fullscreen from 2", full, 2, launcher_model_toggle_fullscreen, 0},
        {"cycle_freq from 22050", freq, 22050, launcher_model_cycle_freq, 32000},
        {"cycle_freq from 48000", freq, 48000, launcher_model_cycle_freq, 32040},
        {"cycle_interp_fps from 60", fps, 60, launcher_model_cycle_interp_fps, 90},
        {"cycle_interp_fps from 200", fps, 200, launcher_model_cycle_interp_fps, 90},
        {"cycle_interp_fps from 240", fps, 240, launcher_model_cycle_interp_fps, 0},
        {"cycle_rewind_interval from 30", interval, 30, launcher_model_cycle_rewind_interval, 1},
        {"cycle_rewind_interval from 7", interval, 7, launcher_model_cycle_rewind_interval, 30},
        {"cycle_rewind_depth from 200", depth, 200, launcher_model_cycle_rewind_depth, 50},
        {"cycle_rewind_depth from 75", depth, 75, launcher_model_cycle_rewind_depth, 100},
        {"set_vsync 0", vsync, 2, [](LauncherModel *m) { launcher_model_set_vsync(m, 0); }, 2},
        {"set_vsync 4", vsync, 2, [](LauncherModel *m) { launcher_model_set_vsync(m, 4); }, 2},
        {"set_vsync 3", vsync, 2, [](LauncherModel *m) { launcher_model_set_vsync(m, 3); }, 3},
        {"cycle_vsync from 9", vsync, 9, launcher_model_cycle_vsync, 2},
        {"toggle_vsync from 3", vsync, 3, launcher_model_toggle_vsync, 2},
        {"cycle_deadzone from 47 (player 2)", dz2, 47, launcher_model_cycle_deadzone_pct, 50},
        {"cycle_deadzone from 50 (player 2)", dz2, 50, launcher_model_cycle_deadzone_pct, 0},
        {"cycle_aa from 3", aa, 3, launcher_model_cycle_aa, 0},
        {"cycle_aa from 4", aa, 4, launcher_model_cycle_aa, 8},
        {"cycle_supersampling from 0", ss, 0, launcher_model_cycle_supersampling, 2},
        {"cycle_supersampling from 9", ss, 9, launcher_model_cycle_supersampling, 1},
        {"volume_delta +30 from 90", vol, 90, [](LauncherModel *m) { launcher_model_volume_delta(m, 30); }, 100},
        {"volume_delta -30 from 10", vol, 10, [](LauncherModel *m) { launcher_model_volume_delta(m, -30); }, 0},
        // Rows the NES descriptor does not offer change nothing.
        {"cycle_fmv_filter not offered", fmv, 3, launcher_model_cycle_fmv_filter, 3},
        {"set_run_ahead not offered", ahead, 0, [](LauncherModel *m) { launcher_model_set_run_ahead(m, 3); }, 0},
    };
    // Rows run in order on one model, so fields other than the one a row writes keep what earlier
    // rows left.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        *c.field(&m->settings) = c.from;
        // The player-2 deadzone row seeds the shared Deadzone too, and afterwards expects both
        // fields to hold the same value.
        if (c.field == dz2) m->settings.Deadzone = c.from;
        c.op(m.get());
        EXPECT_EQ(*c.field(&m->settings), c.want);
        if (c.field == dz2) { EXPECT_EQ(m->settings.Deadzone, c.want); }
    }
}

// With vsync and rewind not offered, every vsync setter and the rewind toggle leave their fields
// as stored.
TEST_F(LauncherSettingsAccess, VsyncNotOffered)
{
    game.info.offers_vsync = 0;
    game.info.offers_rewind = 0;
    launcher_model_init(m.get(), nullptr, &game.info, nullptr);
    m->settings.VSync = 1;
    m->settings.Rewind.Enabled = 0;
    launcher_model_set_vsync(m.get(), 2);
    launcher_model_toggle_vsync(m.get());
    launcher_model_cycle_vsync(m.get());
    launcher_model_toggle_rewind_enabled(m.get());
    EXPECT_EQ(m->settings.VSync, 1);
    EXPECT_EQ(m->settings.Rewind.Enabled, 0);
}

// Labels are read straight from stored fields that are set by hand, including values outside the
// cycled sets. A null model yields the default label of each row that is called with it.
TEST_F(LauncherSettingsAccess, Labels)
{
    LauncherSettings &s = m->settings;
    s.WindowWidth = 0;
    s.DisplayAspect = 1;
    // Width 0 shows 960 × 540. With width 1920 and aspect 2 the height becomes 822, a different
    // ratio from the 16:9 of 960 × 540.
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), "960 \u00d7 540");
    s.WindowWidth = 1920;
    s.DisplayAspect = 2;
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), "1920 \u00d7 822");
    s.WindowScale = 0;
    EXPECT_STREQ(launcher_model_scale_label(m.get()), "1x");
    s.Rewind.Depth = 75;   // a depth the game accepts shows as it is, with its reach
    s.Rewind.Interval = 4;
    // The reach is depth × interval frames at 60 per second: 75 × 4 = 300 frames, or 5.0 s; 100 ×
    // 4 = 400, or 6.7 s.
    EXPECT_STREQ(launcher_model_rewind_depth_label(m.get()), "75 (5.0 s)");
    s.Rewind.Depth = 100;
    EXPECT_STREQ(launcher_model_rewind_depth_label(m.get()), "100 (6.7 s)");
    s.Rewind.Interval = 0;
    // Interval 0 is shown as 15 and used as 15 for the reach: 100 × 15 / 60 = 25.0 s.
    EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), "15");
    EXPECT_STREQ(launcher_model_rewind_depth_label(m.get()), "100 (25.0 s)");
    s.Antialiasing = 5;
    EXPECT_STREQ(launcher_model_aa_label(m.get()), "On");
    s.VSync = 0;
    EXPECT_STREQ(launcher_model_vsync_label(m.get()), "On");
    EXPECT_STREQ(launcher_model_vsync_label(nullptr), "On");
    EXPECT_STREQ(launcher_model_fmv_filter_label(nullptr), "Bicubic");
    EXPECT_STREQ(launcher_model_scaling_filter_label(nullptr), "Nearest");
    EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
    s.Deadzone = 70;
    // A stored deadzone of 70 is labelled at the 50% cap, and quality index 6 has an empty label.
    EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "50%");
    // The NES profile names its two renderers.
    EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 1), "Software");
    EXPECT_STREQ(launcher_model_quality_label(6), "");
}

// The toggle moves to the next value in texture_filter_values and wraps from the last to the
// first. A stored value not in the list, such as 3, goes to the first value. A value not in the
// list is labelled with the first entry.
TEST_F(LauncherSettingsAccess, TextureFilterList)
{
    static const char *labels[3] = {"Point", "Linear", "Smooth"};
    static const int values[3] = {0, 2, 5};
    m->texture_filter_labels = labels;
    m->texture_filter_values = values;
    m->texture_filter_count = 3;
    struct Case {
        int from, want;
    } cases[] = {{2, 5}, {5, 0}, {3, 0}, {0, 2}};
    for (const Case &c : cases) {
        m->settings.TextureFilter = c.from;
        launcher_model_toggle_texture_filter(m.get());
        EXPECT_EQ(m->settings.TextureFilter, c.want) << c.from;
    }
    m->settings.TextureFilter = 7;
    EXPECT_STREQ(launcher_model_texture_filter_label(m.get()), "Point");
}

// The aspect rows with a mask offering 16:9 only, and adaptive view.
TEST_F(LauncherSettingsAccess, ViewModes)
{
    // Aspect mask 2 with adaptive view offered: cycling from 0 walks 16:9, Adaptive and 4:3
    // (Native), then comes back to 16:9.
    m->aspect_mask = 2;
    m->offers_adaptive_view = 1;
    LauncherSettings &s = m->settings;
    s.DisplayAspect = 0;
    const char *seen[4];
    // Each pass cycles once and then reads the label, so seen holds the four states after the
    // start.
    for (const char *&label : seen) {
        launcher_model_cycle_view_mode(m.get());
        label = launcher_model_view_mode_label(m.get());
    }
    EXPECT_STREQ(seen[0], "16:9 (Widescreen)");
    EXPECT_STREQ(seen[1], "Adaptive");
    EXPECT_STREQ(seen[2], "4:3 (Native)");
    EXPECT_STREQ(seen[3], "16:9 (Widescreen)");
    s.DisplayAspect = 1;
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(s.DisplayAspect, 0);
    // In full screen with adaptive view on, the aspect does not move.
    s.AdaptiveView = 1;
    s.Fullscreen = 1;
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(s.DisplayAspect, 0);
}

int g_applied;
// Records the preset it was asked for and sets Supersampling to that number. This marks the
// settings the preset wrote, which quality_track later compares.
void fake_quality_apply(int preset, LauncherSettings *s)
{
    g_applied = preset;
    s->Supersampling = preset;
}

TEST_F(LauncherSettingsAccess, QualityPresets)
{
    // By the results below, preset 1 is outside this mask and preset 3 inside it. A refused select
    // neither applies nor stores.
    m->quality_mask = 0x6;   // Medium and High
    m->quality_apply = fake_quality_apply;
    g_applied = 0;
    launcher_model_quality_select(m.get(), 1);
    EXPECT_EQ(g_applied, 0);
    EXPECT_EQ(m->settings.QualityPreset, 0);
    // The preset is applied and stored. Tracking right after finds the settings as applied and
    // keeps 3, and a change to Volume does not disturb it.
    launcher_model_quality_select(m.get(), 3);
    EXPECT_EQ(g_applied, 3);
    EXPECT_EQ(m->settings.QualityPreset, 3);
    launcher_model_quality_track(m.get());
    EXPECT_EQ(m->settings.QualityPreset, 3);
    m->settings.Volume = 5;   // not a tracked setting
    launcher_model_quality_track(m.get());
    EXPECT_EQ(m->settings.QualityPreset, 3);
    // Changing antialiasing moves away from what preset 3 applied. Tracking then stores 5,
    // labelled "Custom", and keeps 3 as QualityPrevious.
    launcher_model_cycle_aa(m.get());
    launcher_model_quality_track(m.get());
    EXPECT_EQ(m->settings.QualityPreset, 5);
    EXPECT_EQ(m->settings.QualityPrevious, 3);
    EXPECT_STREQ(launcher_model_quality_label(5), "Custom");
}

TEST_F(LauncherSettingsAccess, RestoreDefaults)
{
    // The defaults are set before init so the model reads them. Depth 999 and run-ahead 9 come
    // back as 50 and 4, while interval 30 is kept.
    game.defaults.Rewind.Interval = 30;   // the game accepts 30
    game.defaults.Rewind.Depth = 999;
    game.defaults.RunAhead = 9;
    launcher_model_init(m.get(), nullptr, &game.info, nullptr);
    ASSERT_TRUE(launcher_model_can_restore_defaults(m.get()));
    m->settings.Volume = 3;
    launcher_model_request_restore_defaults(m.get());
    EXPECT_EQ(m->restore_defaults_open, 1);
    launcher_model_restore_defaults(m.get());
    EXPECT_EQ(m->restore_defaults_open, 0);
    EXPECT_EQ(m->settings.Volume, 80);
    EXPECT_EQ(m->settings.Rewind.Interval, 30);
    // The restored depth is 50, not the 999 in the defaults.
    EXPECT_EQ(m->settings.Rewind.Depth, 50);
    EXPECT_EQ(m->settings.RunAhead, 4);

    // Without defaults the confirmation still closes, but the settings are left as they were.
    game.info.defaults = nullptr;
    launcher_model_init(m.get(), nullptr, &game.info, nullptr);
    m->settings.Volume = 3;
    launcher_model_request_restore_defaults(m.get());
    launcher_model_restore_defaults(m.get());
    EXPECT_EQ(m->restore_defaults_open, 0);
    EXPECT_EQ(m->settings.Volume, 3);
}

// ---- Input sources and captures ----------------------------------------------

class LauncherCapture : public ::testing::Test {
protected:
    Game game;
    Model m;
    void SetUp() override
    {
        // Marks shortcut 1 (0-based) as one whose pad binding takes a chord of buttons.
        game.info.chord_shortcut = 2;   // shortcut 1 (0-based) takes chords
        launcher_model_init(m.get(), nullptr, &game.info, nullptr);
    }
};

TEST_F(LauncherCapture, AssistPadBinding)
{
    // For the chord shortcut, button b binds as (1 << b) + 1000; for the others, as b + 1. For
    // example, button 3 gives 1008 on shortcut 1 and 4 on shortcut 0. Button 20 is the highest one
    // accepted.
    struct Case {
        int shortcut, button, want;
    } cases[] = {
        {1, 3, 1008},
        {0, 3, 4},
        {2, 0, 1},
        {1, 0, 1001},
        {1, 20, (1 << 20) + 1000},
        // Buttons the controller does not have, including 31 (whose chord
        // value would not fit an int) and 40.
        {1, 21, 0},
        {1, 31, 0},
        {0, 31, 0},
        {0, 40, 0},
        {1, -1, 0},
    };
    // A zero result means the button is refused, on either kind of shortcut.
    for (const Case &c : cases)
        EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), c.shortcut, c.button), c.want)
            << c.shortcut << " " << c.button;
}

// Each row: captures begun, then a key and a pad value offered; what lands.
TEST_F(LauncherCapture, CaptureTable)
{
    using Op = void (*)(LauncherModel *);
    // Each row names the capture-starting operation and the four values expected after a key of 77
    // and a pad value of 88 are both offered.
    struct Case {
        const char *name;
        Op begin;
        int active, key_at_a, pad_at_a, shortcut_key1, shortcut_pad1;
    } cases[] = {
        {"key capture of A", [](LauncherModel *m) { launcher_model_begin_capture(m, 4); }, 1, 77, 0, 0, 0},
        {"pad capture of A", [](LauncherModel *m) { launcher_model_begin_pad_capture(m, 4); }, 1, 0, 88, 0, 0},
        {"button 8 does not exist on the NES", [](LauncherModel *m) { launcher_model_begin_capture(m, 8); }, 0, 0, 0, 0,
         0},
        {"pad capture out of range starts nothing", [](LauncherModel *m) { launcher_model_begin_pad_capture(m, 9); }, 0,
         0, 0, 0, 0},
        {"out of range switches a running capture to the pad",
         [](LauncherModel *m) {
             launcher_model_begin_capture(m, 4);
             launcher_model_begin_pad_capture(m, 9);
         },
         1, 0, 88, 0, 0},
        {"shortcut key", [](LauncherModel *m) { launcher_model_begin_assist_capture(m, 1, 0); }, 1, 0, 0, 77, 0},
        {"shortcut pad", [](LauncherModel *m) { launcher_model_begin_assist_capture(m, 1, 1); }, 1, 0, 0, 0, 88},
        {"shortcut 6 is beyond the six", [](LauncherModel *m) { launcher_model_begin_assist_capture(m, 6, 0); }, 0, 0,
         0, 0, 0},
        {"cancelled",
         [](LauncherModel *m) {
             launcher_model_begin_capture(m, 4);
             launcher_model_cancel_capture(m);
         },
         0, 0, 0, 0, 0},
        {"a hotkey capture ends the button capture",
         [](LauncherModel *m) {
             launcher_model_begin_capture(m, 4);
             launcher_model_begin_hk_capture(m, 3);
         },
         0, 0, 0, 0, 0},
        // Captures that belong to sibling consoles do nothing on the NES.
        {"map-all", launcher_model_begin_map_all, 0, 0, 0, 0, 0},
    };
    // Every row starts from a fresh init and zeroed target cells, so no capture carries over from
    // the row before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        launcher_model_init(m.get(), nullptr, &game.info, nullptr);
        LauncherSettings &s = m->settings;
        // Button 4, the cell the key and pad captures of A write, and shortcut 1's key and pad are
        // cleared, so any nonzero value afterwards comes from this row.
        s.Keys[0][4] = s.Pads[0][4] = s.ShortcutKeys[1] = s.ShortcutPads[1] = 0;
        c.begin(m.get());
        EXPECT_EQ(m->capture_active, c.active);
        // Both values are offered in every row. Only the kind of capture that is active takes its
        // value, and the other is ignored.
        launcher_model_set_captured_key(m.get(), 77);
        launcher_model_set_captured_pad(m.get(), 88);
        EXPECT_EQ(s.Keys[0][4], c.key_at_a);
        EXPECT_EQ(s.Pads[0][4], c.pad_at_a);
        EXPECT_EQ(s.ShortcutKeys[1], c.shortcut_key1);
        EXPECT_EQ(s.ShortcutPads[1], c.shortcut_pad1);
    }
}

// Starting one kind of capture ends the kind before it. A request out of range, such as hotkey 18,
// starts nothing and leaves the running capture on.
TEST_F(LauncherCapture, OneCaptureKindAtATime)
{
    launcher_model_begin_hk_capture(m.get(), 17);
    EXPECT_EQ(m->hotkey_capture, 1);
    launcher_model_begin_camera_capture(m.get(), 11);
    EXPECT_EQ(m->hotkey_capture, 0);
    EXPECT_EQ(m->camera_capture, 1);
    launcher_model_begin_capture(m.get(), 0);
    EXPECT_EQ(m->camera_capture, 0);
    EXPECT_EQ(m->capture_armed, 1);
    // Out of range: the button capture begun at 1345 stays active and no hotkey capture starts.
    launcher_model_begin_hk_capture(m.get(), 18);   // out of range
    EXPECT_EQ(m->hotkey_capture, 0);
    EXPECT_EQ(m->capture_active, 1);
    launcher_model_begin_camera_capture(m.get(), 12);
    EXPECT_EQ(m->camera_capture, 0);
}

TEST_F(LauncherCapture, SourcesAndLabels)
{
    // Player 1 from a gamepad source at index 3 without a name: it is shown as "Gamepad" with pad
    // number 4 (index + 1), and its label is the GUID text.
    launcher_model_set_source(m.get(), 1, 2, 3, nullptr, "030000005e040000");
    EXPECT_STREQ(m->pad_names[1], "Gamepad");
    EXPECT_EQ(m->settings.PadNumber[1], 4);
    EXPECT_EQ(m->pad_index[1], 3);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "030000005e040000");
    launcher_model_set_source(m.get(), 1, 2, 0, "Pad Pro", "");
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "Pad Pro");
    // A source above 2 is stored as 2, the gamepad source.
    launcher_model_set_source(m.get(), 1, 9, 0, "x", "y");   // sources above 2 are gamepads
    EXPECT_EQ(m->settings.SourceP2, 2);
    // Source 1 is the keyboard: the pad name, GUID and number are cleared even though a name, GUID
    // and index were passed.
    launcher_model_set_source(m.get(), 1, 1, 5, "x", "y");
    EXPECT_STREQ(m->pad_names[1], "");
    EXPECT_STREQ(m->settings.GuidP2, "");
    EXPECT_EQ(m->settings.PadNumber[1], 0);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "Keyboard");
    // From the keyboard one cycle reaches the gamepad source, and the next reaches "None".
    launcher_model_cycle_player_src(m.get(), 1);
    EXPECT_EQ(m->settings.SourceP2, 2);
    launcher_model_cycle_player_src(m.get(), 1);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "None");

    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_button_name(12), "?");
    EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
    EXPECT_STREQ(launcher_view_name(LAUNCHER_VIEW_LOBBY), "Lobby");
    EXPECT_STREQ(launcher_view_name(LAUNCHER_VIEW_CHEATS), "?");
    EXPECT_STREQ(launcher_view_name((LauncherView)-1), "?");
    // An unknown code, or an empty one, gives null. A known code gives text only when the second
    // argument is nonzero.
    EXPECT_EQ(launcher_model_relay_error_text("nope", 0), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text("", 0), nullptr);
    EXPECT_NE(strstr(launcher_model_relay_error_text("relay_unavailable", 1), "no connection"), nullptr);
}

TEST_F(LauncherCapture, OptionsAndSkipConfirmation)
{
    // Mouse sensitivity is held within 0.01 to 0.5, and the player-2 deadzone within 100.
    launcher_model_set_mouse_sensitivity(m.get(), 0);
    EXPECT_FLOAT_EQ(m->settings.MouseSensitivity, 0.01f);
    launcher_model_set_mouse_sensitivity(m.get(), 2);
    EXPECT_FLOAT_EQ(m->settings.MouseSensitivity, 0.5f);
    // Player 1 (0-based) is the DeadzoneP2 field.
    launcher_model_set_deadzone(m.get(), 1, 130);
    EXPECT_EQ(m->settings.DeadzoneP2, 100);
    // Offered to sibling consoles only: nothing changes on the NES.
    m->settings.GyroSensitivity = 1;
    launcher_model_set_gyro_sensitivity(m.get(), 9);
    EXPECT_FLOAT_EQ(m->settings.GyroSensitivity, 1);
    m->settings.PadMode[0] = 0;
    launcher_model_set_pad_mode(m.get(), 0, 2);
    EXPECT_EQ(m->settings.PadMode[0], 0);
    launcher_model_set_mouse_source(m.get(), 1);
    EXPECT_EQ(m->settings.MouseEnabled, 0);

    // Turning the skip on asks first, and a second request while the prompt is open leaves it open
    // with the value unchanged. Confirming sets it, and turning it off applies at once.
    m->settings.SkipLauncher = 0;
    launcher_model_request_skip_toggle(m.get());
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->skip_confirm_open, 1);
    EXPECT_EQ(m->settings.SkipLauncher, 0);
    launcher_model_skip_confirm(m.get());
    EXPECT_EQ(m->settings.SkipLauncher, 1);
    EXPECT_EQ(m->skip_confirm_open, 0);
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->settings.SkipLauncher, 0);
}

TEST_F(LauncherCapture, ResetBindings)
{
    // The player reset brings button 4 back to the descriptor's key 27 and pad 1. The shortcut
    // reset brings shortcut 0 back to its default key 41.
    m->settings.Keys[0][4] = 99;
    m->settings.ShortcutKeys[0] = 5;
    launcher_model_reset_player_bindings(m.get(), 0);
    launcher_model_reset_assist_bindings(m.get());
    EXPECT_EQ(m->settings.Keys[0][4], 27);
    EXPECT_EQ(m->settings.Pads[0][4], 1);
    EXPECT_EQ(m->settings.ShortcutKeys[0], 41);
}

// Sibling consoles through synthetic descriptors: a pad-mode table limits
// the buttons, and map-all walks the 24 buttons of the "psx" pad.
TEST(LauncherCaptureSibling, PsxMapAllAndPadModes)
{
    // A PlayStation descriptor selects the "psx" profile. Player 1 uses a gamepad with a GUID, so
    // map-all captures pad values.
    LauncherGameInfo info{};
    info.console_name = "PLAYSTATION";
    info.players = 2;
    info.has_pad_modes = 1;
    info.pad_mode_per_player = 1;
    LauncherSettings settings{};
    // Source 2 is the gamepad source, which is why the capture begun below is a pad capture.
    settings.SourceP1 = 2;
    strcpy(settings.GuidP1, "guid");
    Model m;
    launcher_model_init(m.get(), &settings, &info, nullptr);
    ASSERT_STREQ(m->profile->id, "psx");
    launcher_model_begin_map_all(m.get());
    EXPECT_EQ(m->capture_active, 1);
    EXPECT_EQ(m->capture_pad, 1);
    int seen = 0;
    // Each pass offers 500 plus the current capture index, then advances. The cap of 30 ends the
    // loop even if map_all_active never drops.
    while (m->map_all_active && seen < 30) {
        launcher_model_set_captured_pad(m.get(), 500 + m->capture_index);
        launcher_model_map_all_advance(m.get());
        seen++;
    }
    EXPECT_EQ(seen, 24);
    EXPECT_EQ(m->capture_active, 0);
    for (int b = 0; b < 24; b++) EXPECT_EQ(m->settings.Pads[0][b], 500 + b) << b;

    LauncherGameInfo genesis{};
    genesis.console_name = "SEGA GENESIS";
    genesis.has_pad_modes = 1;
    genesis.pad_mode_per_player = 1;
    launcher_model_init(m.get(), nullptr, &genesis, nullptr);
    // Genesis pad mode 0 gives 8 buttons and mode 1 gives 12. A mode absent from the table is
    // refused and the stored mode stays 1.
    launcher_model_set_pad_mode(m.get(), 0, 0);
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 0), 8);
    launcher_model_set_pad_mode(m.get(), 0, 1);
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 0), 12);
    launcher_model_set_pad_mode(m.get(), 0, 7);   // not in the table
    EXPECT_EQ(m->settings.PadMode[0], 1);
}

// ---- Console media extras ------------------------------------------------------

TEST(LauncherMedia, DisplayExtrasOfThisGame)
{
    // The NES descriptor offers integer scale and side cropping. The HD pack toggle and zapper
    // mouse are not offered and stay off, while the pack folder can still be set and a null clears
    // it.
    Game game;
    Model m;
    launcher_model_init(m.get(), nullptr, &game.info, nullptr);
    m->settings.IntegerScale = 1;
    launcher_model_toggle_integer_scale(m.get());
    EXPECT_EQ(m->settings.IntegerScale, 0);
    launcher_model_toggle_integer_scale(m.get());
    EXPECT_EQ(m->settings.IntegerScale, 1);
    launcher_model_toggle_crop_sides(m.get());
    EXPECT_EQ(m->settings.CropSides, 1);
    launcher_model_toggle_hdpack(m.get());   // not offered
    EXPECT_EQ(m->settings.HdPackEnabled, 0);
    launcher_model_set_hdpack_dir(m.get(), "packs/hd");
    EXPECT_STREQ(m->settings.HdPackDir, "packs/hd");
    launcher_model_set_hdpack_dir(m.get(), nullptr);
    EXPECT_STREQ(m->settings.HdPackDir, "");
    launcher_model_toggle_zapper_mouse(m.get());   // not offered
    EXPECT_EQ(m->settings.Zapper.Mouse, 0);
}

TEST(LauncherMedia, PathExtension)
{
    // The extension of the last path component, split at '/' or '\\'. The result is ".rom" when
    // there is none or when it runs past 11 characters: "abcdefghijk" (11) is kept,
    // "abcdefghijklmn" (14) is not.
    struct Case {
        const char *path, *want;
    } cases[] = {{"dir/game.sfc", ".sfc"}, {"game.abcdefghijklmn", ".rom"}, {"game.abcdefghijk", ".abcdefghijk"},
                 {"noext", ".rom"},        {"dir.d/file", ".rom"},          {"a\\b.c\\rom.smc", ".smc"}};
    for (const Case &c : cases) EXPECT_STREQ(lm_path_extension(c.path), c.want) << c.path;
}

// A sibling console's descriptor offering the ROM patch, with a ROM that
// verifies by its CRC-32.
class LauncherRomPatch : public ::testing::Test {
protected:
    // Each test gets its own cache folder inside the temporary folder, and a 4000-byte ROM whose
    // CRC-32 the descriptor expects.
    TempDir dir;
    std::string cache;
    std::string rom_bytes = std::string(4000, 'r');
    LauncherGameInfo info{};
    Model m;
    void SetUp() override
    {
        cache = dir.file("cache");
        ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
        info.console_name = "SUPER NINTENDO";
        info.offers_rom_patch = 1;
        // The descriptor points into the fixture's own string, which lives as long as the test.
        info.rom_patch_cache_dir = cache.c_str();
        info.has_expected_crc32 = 1;
        info.expected_crc32 = ostrelui_crc32_compute(rom_bytes.data(), rom_bytes.size());
    }
    // Writes the ROM under the given name and the patch as "fix.ips" whatever its format,
    // initialises the model with the ROM, and selects the patch.
    std::string choose(const std::string &name, const Bytes &patch)
    {
        std::string rom = dir.file(name);
        write_file(rom, rom_bytes);
        std::string patch_path = dir.file("fix.ips");
        write_file(patch_path, std::string(patch.begin(), patch.end()));
        launcher_model_init(m.get(), nullptr, &info, rom.c_str());
        launcher_model_set_rom_patch(m.get(), patch_path.c_str());
        return patch_path;
    }
    // Counts the entries in the cache folder, hidden ones included, through ls -A and wc. It
    // returns -1 if the count cannot be read.
    int cache_files()
    {
        int n = 0;
        std::string cmd = "ls -A '" + cache + "' | wc -l";
        if (FILE *p = popen(cmd.c_str(), "r")) {
            if (fscanf(p, "%d", &n) != 1) n = -1;
            pclose(p);
        }
        return n;
    }
};

// A verified ROM with a 7-byte IPS record at offset 1. The patched image lands in the cache, and
// its SHA-1 and CRC-32 go into the settings.
TEST_F(LauncherRomPatch, PreparedIntoTheCache)
{
    Bytes patch = Ips().data(1, "PATCHED").end();
    std::string patch_path = choose("game.sfc", patch);
    ASSERT_EQ(m->rom_status, LAUNCHER_ROM_VERIFIED);
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->rom_patch_status;
    EXPECT_STREQ(m->rom_patch_status, "Patch prepared and checksum-verified.");
    std::string image = rom_bytes;
    image.replace(1, 7, "PATCHED");
    uint8_t d[20];
    char rom_sha1[41], patch_sha1[41], image_sha1[41];
    ostrelui_sha1_compute(rom_bytes.data(), rom_bytes.size(), d);
    ostrelui_sha1_hex(d, rom_sha1);
    ostrelui_sha1_compute(patch.data(), patch.size(), d);
    ostrelui_sha1_hex(d, patch_sha1);
    ostrelui_sha1_compute(image.data(), image.size(), d);
    ostrelui_sha1_hex(d, image_sha1);
    // The cache name is the ROM's SHA-1, a '-', the patch's SHA-1 and the ROM's own extension. The
    // same ROM and patch therefore always map to the same file.
    std::string want = cache + "/" + rom_sha1 + "-" + patch_sha1 + ".sfc";
    EXPECT_STREQ(m->patched_rom_path, want.c_str());
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), want.c_str());
    EXPECT_EQ(read_file(want), image);
    EXPECT_STREQ(m->patched_rom_sha1, image_sha1);
    EXPECT_STREQ(m->settings.RomPatchSha1, image_sha1);
    // Eight lowercase hex digits plus the terminator.
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", ostrelui_crc32_compute(image.data(), image.size()));
    EXPECT_STREQ(m->settings.RomPatchCrc32, crc);

    // A second preparation uses the same name and replaces the file; no
    // temporary file is left behind.
    write_file(want, "stale");
    // The same ROM and patch map to the same cache name, so preparing again must replace the stale
    // content in place.
    launcher_model_set_rom_patch(m.get(), patch_path.c_str());
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    EXPECT_STREQ(m->patched_rom_path, want.c_str());
    EXPECT_EQ(read_file(want), image);
    // Exactly one entry shows the replacement left no other file in the cache.
    EXPECT_EQ(cache_files(), 1);
}

// The 14-character extension is refused by lm_path_extension, so the cache name ends in ".rom".
TEST_F(LauncherRomPatch, LongExtensionGivesRom)
{
    choose("game.abcdefghijklmn", Ips().data(0, "x").end());
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->rom_patch_status;
    std::string path = m->patched_rom_path;
    EXPECT_EQ(path.substr(path.size() - 4), ".rom");
}

TEST_F(LauncherRomPatch, Refusals)
{
    const Bytes src(rom_bytes.begin(), rom_bytes.end());
    // A BPS patch that copies the whole source unchanged. It is finished with the CRC of 4000
    // 'x's, so only its target checksum is wrong.
    Bps bad_target(src.size(), src.size());
    bad_target.source_read(src.size());
    Bytes wrong_crc = bad_target.finish(src, bytes_of(std::string(4000, 'x')));
    struct Case {
        const char *name;
        Bytes patch;
        const char *expected_sha1;
        const char *status;
    } cases[] = {
        {"BPS target CRC", wrong_crc, nullptr, "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"not a patch", bytes_of("hello world"), nullptr,
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"other release", Ips().data(0, "x").end(), "0000", "This executable was built for a different patch release."},
    };
    // Each row reinitialises through choose. A refusal must leave no patched path and an empty
    // cache folder.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        info.rom_patch_expected_sha1 = c.expected_sha1;
        choose("game.sfc", c.patch);
        EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
        EXPECT_STREQ(m->rom_patch_status, c.status);
        EXPECT_STREQ(m->patched_rom_path, "");
        EXPECT_EQ(cache_files(), 0);
    }
    info.rom_patch_expected_sha1 = nullptr;
    // The expected CRC no longer matches the ROM, so the patch is refused before it is applied.
    info.expected_crc32 ^= 1;   // the ROM no longer verifies
    choose("game.sfc", Ips().data(0, "x").end());
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->rom_patch_status, "The source ROM must verify before applying a patch.");
    // Patching switched off: the plain ROM is launched.
    launcher_model_toggle_rom_patch(m.get());
    // With patching switched off, prepare succeeds without a patch and records the plain ROM path
    // as RomPatchSource.
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    EXPECT_STREQ(m->settings.RomPatchSource, m->rom_path);
    launcher_model_clear_rom_patch(m.get());
    // After the patch is cleared, switching patching back on asks for a file first.
    launcher_model_toggle_rom_patch(m.get());
    EXPECT_STREQ(m->rom_patch_status, "Select a patch file first.");
}

// Importing or clearing a save keeps the old one as ".bak" first, and does
// nothing when that copy cannot be made.
TEST(LauncherMedia, SaveImportAndClear)
{
    // The save path comes from the descriptor. Import copies the chosen file over it, and both
    // import and clear first copy any existing save to the same path plus ".bak".
    TempDir dir;
    std::string save = dir.file("game.srm"), chosen = dir.file("other.srm");
    LauncherGameInfo info{};
    info.console_name = "SUPER NINTENDO";
    info.save_ram_path = save.c_str();
    Model m;
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    write_file(chosen, "NEW");

    // No save exists yet, so nothing is backed up and import still succeeds.
    EXPECT_EQ(launcher_model_import_sram(m.get(), chosen.c_str()), 1);   // no save yet: no backup
    EXPECT_EQ(read_file(save), "NEW");
    EXPECT_EQ(read_file(save + ".bak"), "<missing>");

    // Import backs up "OLD". Clear then backs up the imported "NEW" and removes the save, and a
    // second clear finds nothing and returns 0.
    write_file(save, "OLD");
    EXPECT_EQ(launcher_model_import_sram(m.get(), chosen.c_str()), 1);
    EXPECT_EQ(read_file(save), "NEW");
    EXPECT_EQ(read_file(save + ".bak"), "OLD");
    EXPECT_EQ(launcher_model_clear_sram(m.get()), 1);
    EXPECT_EQ(read_file(save), "<missing>");
    EXPECT_EQ(read_file(save + ".bak"), "NEW");
    EXPECT_EQ(launcher_model_clear_sram(m.get()), 0);   // nothing to clear

    // The backup cannot be written (a folder holds its name): both refuse.
    write_file(save, "OLD");
    // A folder under the backup's name makes the copy fail. Import and clear both refuse, leaving
    // "OLD" in place, and importing a file that does not exist is refused too.
    ASSERT_EQ(unlink((save + ".bak").c_str()), 0);
    ASSERT_EQ(mkdir((save + ".bak").c_str(), 0700), 0);
    EXPECT_EQ(launcher_model_import_sram(m.get(), chosen.c_str()), 0);
    EXPECT_EQ(launcher_model_clear_sram(m.get()), 0);
    EXPECT_EQ(read_file(save), "OLD");
    EXPECT_EQ(launcher_model_import_sram(m.get(), dir.file("missing").c_str()), 0);
    EXPECT_EQ(read_file(save), "OLD");
}

// A password is checked, normalised and written as a record at offset 100 of the file, and it can
// be read back from there.
TEST(LauncherMedia, PasswordRecord)
{
    TempDir dir;
    std::string record = dir.file("save.bin");
    LauncherGameInfo info{};
    info.console_name = "GAME BOY ADVANCE";
    info.password_record_path = record.c_str();
    info.password_record_offset = 100;
    info.password_record_size = 64;
    Model m;
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    // None of these malformed or failing entries creates the record file.
    for (const char *bad : {"1234-5678-123", "1234-5678-1239", "1234-5678-1230", "1234-5678-12x4"}) {
        launcher_model_password_commit(m.get(), bad);
        EXPECT_EQ(read_file(record), "<missing>") << bad;
    }
    // Spaces, a newline and separators are normalised to the grouped form 1234-5678-8765 before
    // the record is written.
    launcher_model_password_commit(m.get(), " 1234 5678-8765\n");
    EXPECT_STREQ(m->password_text, "1234-5678-8765");
    std::string file = read_file(record);
    // The record takes 22 bytes at offset 100 whatever the declared size of 64 allows. The bytes
    // before it are zero-filled and it starts with an 8-byte signature.
    ASSERT_EQ(file.size(), 122u);   // offset + 22 is larger than the declared 64
    EXPECT_EQ(file.substr(0, 100), std::string(100, '\0'));
    EXPECT_EQ(file.substr(100, 8), std::string("QZTPASS\0", 8));
    // A record whose check byte does not match is not read.
    file[121] ^= 1;
    // The last record byte is changed before the reload. The reload then yields no password.
    write_file(record, file);
    launcher_model_password_reload(m.get());
    EXPECT_STREQ(m->password_text, "");
}

// A formatted card with slots 0 and 2 in use, which the model reports as the bit mask 0x5.
int fake_memcard(const char *, LauncherMemcardInfo *out)
{
    out->formatted = 1;
    out->used[0] = out->used[2] = 1;
    return 1;
}

// Names the pak by whether a save path was given, so the test can see each set call re-inspect the
// slot.
int fake_pak(const char *, const char *save, LauncherPakInfo *out, int)
{
    snprintf(out->title, sizeof out->title, "%s", save ? "with save" : "no save");
    return 1;
}

// Sibling consoles: memory cards and the multitap of "psx", Transfer Paks
// of "n64", the solar sensor and the stylus.
TEST(LauncherMedia, SiblingExtras)
{
    // Four players are declared, but two are shown until the multitap is on. Turning it off with
    // player 3 selected moves the selection to player 1.
    LauncherGameInfo psx{};
    psx.console_name = "PLAYSTATION";
    psx.players = 4;
    Model m;
    launcher_model_init(m.get(), nullptr, &psx, nullptr);
    // Uninspected cards: no made-up usage.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
    m->config_player = 3;
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 4);
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(m->config_player, 1);
    // The inspector is installed and the model reinitialised. A card reads as unused until a path
    // is set for it.
    psx.memcard_inspect = fake_memcard;
    launcher_model_init(m.get(), nullptr, &psx, nullptr);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);
    launcher_model_set_memcard_path(m.get(), 1, "card1.mcr");
    // Slots 0 and 2 reported used make the mask 0x5, and the card reads as formatted.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0x5);
    EXPECT_EQ(m->memcard_formatted[1], 1);

    LauncherGameInfo n64{};
    n64.console_name = "NINTENDO 64";
    n64.players = 2;
    n64.pak_inspect = fake_pak;
    launcher_model_init(m.get(), nullptr, &n64, nullptr);
    // Two Transfer Pak ports. Setting a ROM enables the port and setting a save re-inspects it,
    // while a ROM for port 2 is refused and leaves its path empty.
    EXPECT_EQ(launcher_model_tpak_ports(m.get()), 2);
    launcher_model_set_tpak_rom(m.get(), 1, "pokemon.gb");
    EXPECT_TRUE(launcher_model_tpak_enabled(m.get(), 1));
    EXPECT_STREQ(m->pak_slots[1].title, "no save");
    launcher_model_set_tpak_save(m.get(), 1, "pokemon.sav");
    EXPECT_STREQ(m->pak_slots[1].title, "with save");
    launcher_model_toggle_tpak(m.get(), 1);
    EXPECT_FALSE(launcher_model_tpak_enabled(m.get(), 1));
    launcher_model_set_tpak_rom(m.get(), 2, "x.gb");   // no third port
    EXPECT_STREQ(m->settings.PakRomPath[2], "");
    launcher_model_clear_tpak(m.get(), 1);
    EXPECT_EQ(m->pak_slot_ok[1], 0);

    LauncherGameInfo gba{};
    gba.console_name = "GAME BOY ADVANCE";
    gba.offers_solar = 1;
    gba.offers_virtual_stylus = 1;
    launcher_model_init(m.get(), nullptr, &gba, nullptr);
    // Surrounding spaces and tabs are trimmed and the code is cut to 15 characters. The full-sun
    // irradiance is capped at 1200.
    launcher_model_set_solar_zip(m.get(), " \t 12345-6789-0123456 \t");
    EXPECT_STREQ(m->settings.SolarPostalCode, "12345-6789-0123");
    launcher_model_set_solar_full_sun(m.get(), 5000);
    EXPECT_EQ(m->settings.SolarIrradiance, 1200);
    // When offered, the virtual stylus starts on, and one toggle turns it off.
    EXPECT_TRUE(launcher_model_virtual_stylus_enabled(m.get()));
    launcher_model_toggle_virtual_stylus(m.get());
    EXPECT_FALSE(launcher_model_virtual_stylus_enabled(m.get()));
    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
}

}   // namespace
