// Save states and machine snapshots: resuming from a state reproduces an
// uninterrupted run; every refusal leaves the machine untouched; host and
// mod sections travel with the state.
#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/hw.h"
#include "machine/ports.h"
#include "machine/ppu/ppu.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/state/snapshot.h"
#include "machine/state/state.h"
#include "machine/state/state_hash.h"
#include "machine/state/state_hooks.h"
#include "machine/trace.h"
#include "tests/machine_fixture.h"
#include "tests/testroms.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ------------------------------------------------------------ fixtures

// NROM-256 with CHR ROM: NMI on, the main loop counts in $10, the NMI
// handler in $11.
static std::vector<uint8_t> small_cart(void)
{
    // A 16-byte iNES header precedes 32 KB of PRG mapped at $8000, so CPU address $8000 + n is
    // img[16 + n].
    std::vector<uint8_t> img = fixture_image({.prg = 32768, .chr = 8192, .nes2 = false});
    const uint8_t code[] = {
        0xA9, 0x80, 0x8D, 0x00, 0x20,   // $8000 LDA #$80; STA $2000
        0xE6, 0x10, 0x4C, 0x05, 0x80,   // $8005 INC $10; JMP $8005
        0xE6, 0x11, 0x40,               // $800A INC $11; RTI
    };
    std::memcpy(&img[16], code, sizeof code);
    // The vectors at $FFFA-$FFFF sit at PRG offset $7FFA. NMI and IRQ both enter the $800A
    // handler, low byte first.
    uint8_t *vectors = &img[16 + 0x7FFA];
    vectors[0] = 0x0A, vectors[1] = 0x80;   // NMI
    vectors[2] = 0x00, vectors[3] = 0x80;   // reset
    vectors[4] = 0x0A, vectors[5] = 0x80;   // IRQ
    return img;
}

// An ASSERT in a void helper returns only from boot, so a failed load is reported but the caller
// carries on.
static void boot(const std::vector<uint8_t> &image)
{
    ASSERT_EQ(rur_load_ines(image.data(), image.size()), 1);
    rur_power_on(0);
    rur_run_power_on();
}

// Two runs agree on a frame only if the trace hash, both state hashes, PC and cycle count all
// match. expect_resume_matches turns tracing on, so the trace hash takes part.
static std::string frame_line(void)
{
    char line[160];
    std::snprintf(line, sizeof line, "trace=%016llX mem=%016llX hw=%016llX pc=%04X cycles=%llu",
                  (unsigned long long)rur_trace_hash, (unsigned long long)rur_mem_state_hash(),
                  (unsigned long long)rur_hw_state_hash(), cpu.pc, (unsigned long long)rur_cycle_count());
    return line;
}

// Copies the blob the library allocated into a vector and frees it. A failed save is reported with
// its error text, and the vector is then empty.
static std::vector<uint8_t> save_blob(void)
{
    uint8_t *blob = nullptr;
    size_t size = 0;
    char error[128] = "";
    EXPECT_EQ(rur_state_save(&blob, &size, error, sizeof error), 1) << error;
    std::vector<uint8_t> out(blob, blob + size);
    std::free(blob);
    return out;
}

// Returns "" only for result 1. Any other result returns the error text, including 2 (loaded, but
// a section did not take its data), and the tests compare that text whole.
static std::string load_blob(const std::vector<uint8_t> &blob, int *result = nullptr)
{
    char error[160] = "";
    int r = rur_state_load(blob.data(), blob.size(), error, sizeof error);
    if (result) *result = r;
    return r == 1 ? "" : error;
}

// A blob as a list of chunks, for crafting damaged states.
struct Chunk {
    std::string tag;
    std::vector<uint8_t> data;
};

// Reads the layout the tests rely on: a 32-byte header, then records of a 4-character tag, a
// 4-byte host-order length and the data. It stops at the "END " record, which it leaves out, or
// when fewer than 8 bytes remain; a record at 32 with length 16 moves pos to 56.
static std::vector<Chunk> split(const std::vector<uint8_t> &blob)
{
    std::vector<Chunk> chunks;
    size_t pos = 32;
    while (pos + 8 <= blob.size()) {
        Chunk c;
        c.tag.assign((const char *)&blob[pos], 4);
        uint32_t n;
        std::memcpy(&n, &blob[pos + 4], 4);
        c.data.assign(blob.begin() + pos + 8, blob.begin() + pos + 8 + n);
        pos += 8 + n;
        if (c.tag == "END ") break;
        chunks.push_back(c);
    }
    return chunks;
}

// The inverse of split: the first 32 header bytes, each chunk in order, then an empty "END "
// record unless end is false. The 256-record case uses that to leave the terminator off.
static std::vector<uint8_t> join(const std::vector<uint8_t> &header, const std::vector<Chunk> &chunks, bool end = true)
{
    std::vector<uint8_t> out(header.begin(), header.begin() + 32);
    auto put = [&](const std::string &tag, const std::vector<uint8_t> &data) {
        out.insert(out.end(), tag.begin(), tag.end());
        uint32_t n = (uint32_t)data.size();
        out.insert(out.end(), (uint8_t *)&n, (uint8_t *)&n + 4);
        out.insert(out.end(), data.begin(), data.end());
    };
    for (const Chunk &c : chunks) put(c.tag, c.data);
    if (end) put("END ", {});
    return out;
}

// The result points into the vector and lasts only until the vector is resized. It is nullptr when
// no chunk has the tag.
static Chunk *find(std::vector<Chunk> &chunks, const char *tag)
{
    for (Chunk &c : chunks)
        if (c.tag == tag) return &c;
    return nullptr;
}

// ------------------------------------------------------------ resuming

// Saves after frame 100, runs on to 150, loads and runs to frame 300: every
// frame line after the load equals the uninterrupted run's.
static void expect_resume_matches(const std::vector<uint8_t> &image, int region, int zapper)
{
    // Region and tracing are globals set for both runs. The second run saves after the frame with
    // f == 100, runs 49 more frames, then loads to rewind, so frame 101 is the first compared. The
    // Zapper trigger is input, so after the load it is replayed at frame 140 as in the straight
    // run.
    rur_region_request = region;
    rur_trace_enabled = 1;
    std::vector<std::string> straight;
    boot(image);
    if (zapper) rur_zapper_attach(2), rur_set_zapper(100, 120, 0);
    for (int f = 0; f < 300; f++) {
        if (zapper && f == 140) rur_set_zapper(30, 40, 1);
        rur_run_frame();
        straight.push_back(frame_line());
    }
    boot(image);
    if (zapper) rur_zapper_attach(2), rur_set_zapper(100, 120, 0);
    std::vector<uint8_t> blob;
    for (int f = 0; f < 150; f++) {
        rur_run_frame();
        if (f == 100) blob = save_blob();
    }
    ASSERT_EQ(load_blob(blob), "");
    for (int f = 101; f < 300; f++) {
        if (zapper && f == 140) rur_set_zapper(30, 40, 1);
        rur_run_frame();
        ASSERT_EQ(frame_line(), straight[f]) << "frame " << f << " region " << region << " zapper " << zapper;
    }
    rur_trace_enabled = 0;
    rur_region_request = 0;
}

// Runs NTSC, PAL (region 1), and NTSC with a Zapper on port 2.
TEST(SaveState, ResumeMatchesAnUninterruptedRun)
{
    NES_TESTROM(path, "blargg/ppu_vbl_nmi/01-vbl_basics.nes");
    std::vector<uint8_t> image = testrom_read(path);
    expect_resume_matches(image, 0, 0);
    expect_resume_matches(image, 1, 0);
    expect_resume_matches(image, 0, 1);
}

// ------------------------------------------------------------ refusals

struct MachineImage {
    // Raw bytes of the global machine records, compared whole to show that nothing changed. The
    // APU record's address and size come from apu_state_ptr.
    std::vector<uint8_t> bytes;
    static MachineImage take(void)
    {
        MachineImage m;
        auto add = [&](const void *p, size_t n) {
            m.bytes.insert(m.bytes.end(), (const uint8_t *)p, (const uint8_t *)p + n);
        };
        add(&cpu, sizeof cpu);
        add(&hw, sizeof hw);
        add(&hw_cart, sizeof hw_cart);
        add(&ppu, sizeof ppu);
        uint64_t n = 0;
        void *a = apu_state_ptr(&n);
        add(a, n);
        add(&hw_zapper, sizeof hw_zapper);
        add(&hw_extra_timing, sizeof hw_extra_timing);
        add(&rur_trace_hash, sizeof rur_trace_hash);
        return m;
    }
};

TEST(SaveState, RefusalsLeaveTheMachineUnchanged)
{
    rur_region_request = 0;
    boot(small_cart());
    for (int f = 0; f < 3; f++) rur_run_frame();
    // The good blob is taken at frame 3. Each case boots afresh and runs 5 frames, so any load
    // that gets through would change what MachineImage captures.
    const std::vector<uint8_t> good = save_blob();
    const std::vector<Chunk> chunks = split(good);
    for (int f = 0; f < 2; f++) rur_run_frame();   // the machine moves on from the saved point

    // Overwrites one 4-byte header field. The cases use offset 0 for the magic, 8 for the version,
    // 12 for the PRG hash, 16 for the cart hash, 20 for the layout and 24 for the program name.
    auto with_header = [&](int offset, uint32_t value) {
        std::vector<uint8_t> b = good;
        std::memcpy(&b[offset], &value, 4);
        return b;
    };
    // Edits a copy of the chunks and rejoins them behind the good header with an END record. The
    // chunk pointer is nullptr if the tag is absent.
    auto edited = [&](const char *tag, auto edit) {
        std::vector<Chunk> c = chunks;
        edit(c, find(c, tag));
        return join(good, c);
    };
    // Erases every chunk with the tag. The i-- after erase revisits the index the next chunk moved
    // into, and the unsigned wrap from 0 comes back to 0 on ++.
    auto without = [&](const char *tag) {
        return edited(tag, [&](std::vector<Chunk> &c, Chunk *) {
            for (size_t i = 0; i < c.size(); i++)
                if (c[i].tag == tag) c.erase(c.begin() + i--);
        });
    };
    // Adds the chunk last, just before END.
    auto with_chunk = [&](const char *tag, std::vector<uint8_t> data) {
        std::vector<Chunk> c = chunks;
        c.push_back({tag, data});
        return join(good, c);
    };
    // Padding to 255 chunks of 2 bytes makes 256 records with END, and that loads. One more chunk
    // without END is refused as truncated.
    std::vector<uint8_t> filler_255 = good, filler_256 = good;
    {
        std::vector<Chunk> c = chunks;
        while (c.size() < 255) c.push_back({"XTRA", {1, 2}});
        filler_255 = join(good, c);
        c.push_back({"XTRA", {}});
        filler_256 = join(good, c, false);
    }
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    // A plain NTSC save with no Zapper is version 2, the base the header edits start from.
    uint32_t version;
    std::memcpy(&version, &good[8], 4);
    ASSERT_EQ(version, 2u);

    // TIME data starts with a 16-bit extra-line count, a 16-bit line and an active byte. A load
    // refuses 263 extra lines, and it refuses active with zero lines.
    auto time_with = [&](uint16_t scanlines, uint16_t line, uint8_t active) {
        return edited("TIME", [&](std::vector<Chunk> &, Chunk *t) {
            std::memcpy(&t->data[0], &scanlines, 2);
            std::memcpy(&t->data[2], &line, 2);
            t->data[4] = active;
        });
    };
    // Builds a ZAPP chunk from a hw_zapper_record and marks the header version 3, the NTSC version
    // that carries a Zapper. light_until may be at most 6820 cycles past light_clock: 1000 to 7820
    // loads, 1000 to 7821 is refused, and so is port 0.
    auto zapper_blob = [&](uint64_t clock, uint64_t until, uint8_t port) {
        hw_zapper_record z = {};
        z.light_clock = clock, z.light_until = until, z.aim_x = z.aim_y = -1, z.port = port;
        std::vector<uint8_t> zb((uint8_t *)&z, (uint8_t *)&z + sizeof z);
        std::vector<uint8_t> b = with_chunk("ZAPP", zb);
        uint32_t v3 = 3;
        std::memcpy(&b[8], &v3, 4);
        return b;
    };
    // Edits the CART chunk in place through the hw_cart_record layout.
    auto cart_edit = [&](auto edit) {
        return edited("CART", [&](std::vector<Chunk> &, Chunk *c) {
            hw_cart_record *r = (hw_cart_record *)c->data.data();
            edit(r);
        });
    };
    // Version 1 keeps the TIME chunk that the good blob carries, and that version refuses it.
    std::vector<uint8_t> v1_with_time = good;
    {
        uint32_t v1 = 1;
        std::memcpy(&v1_with_time[8], &v1, 4);
    }

    struct Case {
        const char *name;
        std::vector<uint8_t> blob;
        const char *message;   // "" loads
    } cases[] = {
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 20), "not a save state"},
        {"magic", with_header(0, 0x53594358), "not a save state"},
        {"version 0", with_header(8, 0), "save state of another version"},
        {"version 5", with_header(8, 5), "save state of another version"},
        {"prg hash", with_header(12, 0x12345678), "save state of another program"},
        {"cart hash", with_header(16, 0x12345678), "save state of another program"},
        {"program name", with_header(24, 0x12345678), "save state of another program"},
        {"layout", with_header(20, 0x12345678), "save state of another build"},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 32), "truncated save state"},
        {"cut payload", std::vector<uint8_t>(good.begin(), good.begin() + 100), "truncated save state"},
        {"trailing", trailing, "trailing bytes after the save state"},
        {"end first", join(good, {}), "save state sections do not match this machine"},
        {"256 records", filler_256, "truncated save state"},
        {"255 records", filler_255, ""},
        {"no CPU", without("CPU "), "save state sections do not match this machine"},
        {"short CPU", edited("CPU ", [](std::vector<Chunk> &, Chunk *c) { c->data.pop_back(); }),
         "save state sections do not match this machine"},
        {"CHRR without CHR RAM", with_chunk("CHRR", std::vector<uint8_t>(8192)),
         "save state sections do not match this machine"},
        {"other board", cart_edit([](hw_cart_record *r) { r->board = 4; }),
         "save state sections do not match this machine"},
        {"other PRG size", cart_edit([](hw_cart_record *r) {
             // The two fields change together, 32 KB in 8 pages of 4 KB becoming 64 KB in 16, so
             // they agree with each other but not with the loaded cartridge.
             r->prg_size *= 2;
             r->prg_pages_4k *= 2;
         }),
         "save state sections do not match this machine"},
        {"PRG window outside ROM", cart_edit([](hw_cart_record *r) { r->prg_off[3] = 0x7FFF; }),
         "save state sections do not match this machine"},
        {"CHR window outside CHR", cart_edit([](hw_cart_record *r) { r->chr_off[7] = 0x2000; }),
         "save state sections do not match this machine"},
        {"NTSC tick out of range", edited("HW  ", [](std::vector<Chunk> &, Chunk *c) { c->data[0] = 13; }),
         "save state has incompatible region or invalid clock phase"},
        {"NTSC scanline out of range",
         edited("PPU ",
                [](std::vector<Chunk> &, Chunk *c) {
                    // Read low byte first, these bytes make 0x0110 (272), past NTSC's last line,
                    // 261.
                    c->data[0] = 0x10;
                    c->data[1] = 1;
                }),
         "save state has incompatible region or invalid clock phase"},
        {"too many extra lines", time_with(263, 0, 0), "invalid CPU budget enhancement state"},
        {"active without a line", time_with(0, 0, 1), "invalid CPU budget enhancement state"},
        {"version 1 with TIME", v1_with_time, "invalid CPU budget enhancement state"},
        {"Zapper in version 2", with_chunk("ZAPP", std::vector<uint8_t>(24)), "invalid Zapper state"},
        {"version 3 without Zapper", with_header(8, 3), "invalid Zapper state"},
        {"Zapper light 6821 ahead", zapper_blob(1000, 7821, 2), "invalid Zapper state"},
        {"Zapper on no port", zapper_blob(1000, 1000, 0), "invalid Zapper state"},
        {"Zapper light 6820 ahead", zapper_blob(1000, 7820, 2), ""},
        {"version 4 under NTSC", with_header(8, 4), "save state has incompatible region or invalid clock phase"},
        {"disk media on a cartridge", with_chunk("FDSM", {1}), "save state of a disk program"},
        {"host section without a host", with_chunk("HOST", std::vector<uint8_t>(40)),
         "save state's host section does not match this host"},
    };
    // A refused blob must leave the machine byte for byte as before. Cases that load (message "")
    // are not compared, since a load changes it.
    for (const Case &c : cases) {
        boot(small_cart());
        for (int f = 0; f < 5; f++) rur_run_frame();
        MachineImage before = MachineImage::take();
        std::string message = load_blob(c.blob);
        EXPECT_EQ(message, c.message) << c.name;
        if (*c.message) { EXPECT_TRUE(before.bytes == MachineImage::take().bytes) << c.name << ": machine changed"; }
    }

    // The PRG-mismatch switch lets only the PRG hash through.
    setenv("NESOSTREL_ALLOW_PRG_MISMATCH", "1", 1);
    // With the environment switch set, a changed PRG hash loads but a changed cart hash is still
    // refused.
    EXPECT_EQ(load_blob(with_header(12, 0x12345678)), "");
    EXPECT_EQ(load_blob(with_header(16, 0x12345678)), "save state of another program");
    unsetenv("NESOSTREL_ALLOW_PRG_MISMATCH");
}

// A CHR window may show any 1 KB of the cartridge's CHR memory, the 8 KB
// of CHR RAM that boards 77 and 119 keep behind their CHR ROM included, and
// nothing past its end.
TEST(SaveState, ChrWindowsStayInsideChrRomAndRam)
{
    // Board 119 has 64 KB of ROM plus 8 KB of RAM, so its last 1 KB page starts at 71 K and 72 K
    // is refused. Board 77 has 32 K plus 8 K, so its last page is at 39 K. Plain 8 K of CHR RAM
    // has its last page at 7 K. For 0xFFFFFC00, adding 1 K wraps a 32-bit sum to 0.
    const uint32_t K = 1024;
    const fixture_cart tqrom = {.board = 119, .prg = 64 * K, .chr = 64 * K, .ram11 = 0x07},
                       lrog017 = {.board = 77, .prg = 64 * K, .chr = 32 * K, .flags6 = 8, .ram11 = 0x07},
                       chr_ram = {.board = 1, .prg = 64 * K, .chr = 0, .ram11 = 0x07};
    const char *refused = "save state sections do not match this machine";
    struct Case {
        const char *name;
        fixture_cart cart;
        uint32_t window;       // chr_off written into window 3
        const char *message;   // "" loads
    } cases[] = {
        {"119 last ROM page", tqrom, 63 * K, ""},      {"119 last RAM page", tqrom, 71 * K, ""},
        {"119 past the RAM", tqrom, 72 * K, refused},  {"77 last RAM page", lrog017, 39 * K, ""},
        {"77 past the RAM", lrog017, 40 * K, refused}, {"77 far past the RAM", lrog017, 0xFFFFFC00u, refused},
        {"CHR RAM last page", chr_ram, 7 * K, ""},     {"past the CHR RAM", chr_ram, 8 * K, refused},
    };
    // Each case first checks that the unedited state loads, then rewrites window 3 alone. A load
    // that goes through must leave that offset in hw_cart.
    for (const Case &c : cases) {
        std::vector<uint8_t> image = fixture_image(c.cart);
        boot(image);
        rur_run_frame();
        std::vector<uint8_t> good = save_blob();
        EXPECT_EQ(load_blob(good), "") << c.name;
        std::vector<Chunk> chunks = split(good);
        ((hw_cart_record *)find(chunks, "CART")->data.data())->chr_off[3] = c.window;
        MachineImage before = MachineImage::take();
        EXPECT_EQ(load_blob(join(good, chunks)), c.message) << c.name;
        if (*c.message) EXPECT_TRUE(before.bytes == MachineImage::take().bytes) << c.name << ": machine changed";
        else EXPECT_EQ(hw_cart.chr_off[3], c.window) << c.name;
    }
}

TEST(SaveState, VersionFollowsRegionAndZapper)
{
    // NTSC saves are version 2, or version 3 with a ZAPP chunk when a Zapper is attached. PAL
    // saves are version 4 with REGN either way, plus ZAPP when a Zapper is attached.
    struct Case {
        int pal, zapper;
        uint32_t version;
        bool regn, zapp;
    } cases[] = {{0, 0, 2, false, false}, {0, 1, 3, false, true}, {1, 0, 4, true, false}, {1, 1, 4, true, true}};
    for (const Case &c : cases) {
        rur_region_request = c.pal;
        boot(small_cart());
        if (c.zapper) rur_zapper_attach(1);
        rur_run_frame();
        std::vector<uint8_t> blob = save_blob();
        uint32_t version;
        std::memcpy(&version, &blob[8], 4);
        std::vector<Chunk> chunks = split(blob);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(find(chunks, "REGN") != nullptr, c.regn);
        EXPECT_EQ(find(chunks, "ZAPP") != nullptr, c.zapp);
        EXPECT_EQ(load_blob(blob), "");
        // The other region refuses it.
        rur_region_request = !c.pal;
        boot(small_cart());
        EXPECT_EQ(load_blob(blob), "save state has incompatible region or invalid clock phase");
    }
    rur_region_request = 0;

    // A version 2 state loaded while a Zapper is attached detaches it.
    boot(small_cart());
    // This state is saved without a Zapper, so loading it after one is attached sets
    // hw_zapper.port back to 0.
    std::vector<uint8_t> plain = save_blob();
    rur_zapper_attach(2);
    EXPECT_EQ(load_blob(plain), "");
    EXPECT_EQ(hw_zapper.port, 0);
}

// The bound a reader holds a state file to is the state's own layout: each
// state the machine saves (CHR ROM or RAM, NTSC or PAL, with or without a
// Zapper, with the registered hooks' records) is as long as the bound less
// the sections it may leave out ("REGN", "ZAPP") and what the hooks' records
// leave of their declared largest sizes.
TEST(SaveState, SizeBoundIsTheLayoutOfEveryState)
{
    // Byte 5 of the iNES header is the CHR ROM size in 8 KB units, and 0 gives CHR RAM. The resize
    // drops the CHR data after the 32 KB of PRG.
    std::vector<uint8_t> chr_ram = small_cart();
    chr_ram[5] = 0;   // no CHR ROM: 8 KiB of CHR RAM
    chr_ram.resize(16 + 32768);
    struct Case {
        const std::vector<uint8_t> image;
        int pal, zapper;
    } cases[] = {{small_cart(), 0, 0}, {small_cart(), 1, 1}, {chr_ram, 0, 1}};
    for (const Case &c : cases) {
        rur_region_request = c.pal;
        boot(c.image);
        if (c.zapper) rur_zapper_attach(1);
        rur_run_frame();
        std::vector<uint8_t> blob = save_blob();
        std::vector<Chunk> chunks = split(blob);
        // An absent REGN record counts 16 bytes and an absent ZAPP 32, each an 8-byte tag and
        // length plus data; ZAPP's data is the 24 bytes the version 2 refusal case uses.
        uint64_t left_out = (find(chunks, "REGN") ? 0 : 16) + (find(chunks, "ZAPP") ? 0 : 32);
        // Each registered hook counts 72 bytes plus its declared largest record. Each MOD record
        // actually saved is then taken off, with its 8-byte tag and length.
        for (int i = 0; i < nes_mod_savestate_hook_count(); i++) left_out += 72 + nes_mod_savestate_hook_max_at(i);
        for (const Chunk &k : chunks)
            if (k.tag == "MOD ") left_out -= 8 + k.data.size();
        EXPECT_EQ(rur_state_size_max(), blob.size() + left_out)
            << "pal " << c.pal << " chr ram " << hw_cart.chr_ram_size;
    }
    rur_region_request = 0;
}

// ------------------------------------------------------------ host and mod sections

static int host_accepts = 1, host_applied;
// Writes its 4 bytes only when they fit, and returns 4 either way.
static size_t host_save(uint8_t *buffer, size_t capacity)
{
    if (buffer && capacity >= 4) std::memcpy(buffer, "HOST", 4);
    return 4;
}
// With apply 0 it only compares the bytes. With apply 1 it counts the call and answers
// host_accepts, so a host can pass the check yet refuse to apply, which gives result 2.
static int host_load(const uint8_t *data, size_t size, int apply)
{
    if (apply) host_applied++;
    return size == 4 && std::memcmp(data, "HOST", 4) == 0 && (apply ? host_accepts : 1);
}

static uint32_t mod_report = 3;   // size the hook's get reports
static int mod_valid = 1, mod_takes = 1, mod_set_calls;
static std::vector<uint8_t> mod_seen;
// Fills the buffer only when the reported size fits, but returns the size regardless, so an
// oversized report reaches the save's size check.
static uint32_t mod_get(uint8_t *buffer, uint32_t capacity)
{
    if (mod_report <= capacity) std::memset(buffer, 0xAB, mod_report);
    return mod_report;
}
// Records each call and its data for the tests to inspect, and answers mod_takes.
static int mod_set(const uint8_t *data, uint32_t size)
{
    mod_set_calls++;
    mod_seen.assign(data, data + size);
    return mod_takes;
}
static int mod_validate(const uint8_t *, uint32_t) { return mod_valid; }

TEST(SaveState, HostAndModSections)
{
    // Registrations and the host are process-wide. The hook stays registered after this test,
    // while the host is removed at its end.
    ASSERT_EQ(nes_mod_register_savestate_hook("test.state", mod_get, mod_set), 1);
    ASSERT_EQ(nes_mod_register_savestate_validator("test.state", mod_validate), 1);
    rur_state_host host = {host_save, host_load};
    rur_state_set_host(&host);
    boot(small_cart());
    rur_run_frame();

    std::vector<uint8_t> blob = save_blob();
    EXPECT_EQ(load_blob(blob), "");
    // One load applies the host section once and hands the hook the 3 bytes of 0xAB that mod_get
    // saved.
    EXPECT_EQ(host_applied, 1);
    EXPECT_EQ(mod_seen, std::vector<uint8_t>(3, 0xAB));

    // Size limit of a hook's state, with its id in the message.
    mod_report = RUR_STATE_HOOK_MAX_BYTES + 1;
    // One byte over RUR_STATE_HOOK_MAX_BYTES fails the whole save, with the hook's id in the
    // message. Exactly the maximum saves.
    uint8_t *out = nullptr;
    size_t size = 0;
    char error[128] = "";
    EXPECT_EQ(rur_state_save(&out, &size, error, sizeof error), 0);
    EXPECT_STREQ(error, "mod state 'test.state' does not fit; nothing saved");
    mod_report = RUR_STATE_HOOK_MAX_BYTES;
    EXPECT_EQ(save_blob().size() > RUR_STATE_HOOK_MAX_BYTES, true);
    // A hook that declares its largest record shrinks the bound to it, and
    // a save is held to it.
    uint64_t bound = rur_state_size_max();
    // Declaring 16 as the hook's largest record lowers the bound by MAX - 16. A declaration above
    // MAX, or for an unregistered id, returns 0. A 16-byte record then fits and 17 fails. The
    // declaration goes back to MAX afterwards.
    ASSERT_EQ(nes_mod_register_savestate_size("test.state", 16), 1);
    EXPECT_EQ(rur_state_size_max(), bound - (RUR_STATE_HOOK_MAX_BYTES - 16));
    EXPECT_EQ(nes_mod_register_savestate_size("test.state", RUR_STATE_HOOK_MAX_BYTES + 1), 0);
    EXPECT_EQ(nes_mod_register_savestate_size("test.none", 16), 0);
    mod_report = 16;
    EXPECT_LE(save_blob().size(), rur_state_size_max());
    mod_report = 17;
    EXPECT_EQ(rur_state_save(&out, &size, error, sizeof error), 0);
    EXPECT_STREQ(error, "mod state 'test.state' does not fit; nothing saved");
    ASSERT_EQ(nes_mod_register_savestate_size("test.state", RUR_STATE_HOOK_MAX_BYTES), 1);
    mod_report = 3;

    // A refusing validator stops the load.
    mod_valid = 0;
    // With the validator refusing, the load stops, with the hook's id in the message.
    EXPECT_EQ(load_blob(blob), "mod state 'test.state' is incompatible; nothing loaded");
    mod_valid = 1;

    // A section that does not take its data: loaded, but reported.
    int result = 0;
    // Result 2 means the state was loaded but a section refused its data, and load_blob still
    // returns the message for it.
    host_accepts = 0;
    EXPECT_EQ(load_blob(blob, &result), "the host section did not take its state");
    EXPECT_EQ(result, 2);
    host_accepts = 1;
    mod_takes = 0;
    EXPECT_EQ(load_blob(blob, &result), "mod 'test.state' did not take its state");
    EXPECT_EQ(result, 2);
    mod_takes = 1;

    // Without its record the hook is set with nothing (other hooks keep theirs).
    std::vector<Chunk> chunks = split(blob);
    // A MOD record's data starts with its id as a NUL-terminated string. Without test.state's
    // record, the load still calls mod_set once, with no data.
    for (size_t i = 0; i < chunks.size(); i++)
        if (chunks[i].tag == "MOD " && std::string((const char *)chunks[i].data.data()) == "test.state")
            chunks.erase(chunks.begin() + i--);
    mod_set_calls = 0;
    EXPECT_EQ(load_blob(join(blob, chunks)), "");
    EXPECT_EQ(mod_set_calls, 1);
    EXPECT_TRUE(mod_seen.empty());

    // A host installed needs its section.
    EXPECT_EQ(load_blob(join(blob,
                             [&] {
                                 std::vector<Chunk> c = split(blob);
                                 c.erase(c.begin() + (find(c, "HOST") - c.data()));
                                 return c;
                             }())),
              "save state's host section does not match this host");
    // Removes the host so later tests run without one.
    rur_state_set_host(nullptr);
}

// ------------------------------------------------------------ snapshots

TEST(Snapshot, RestoreLeavesEveryRecordAsTaken)
{
    // A snapshot taken at frame 3 and restored after 3 more frames gives back the same
    // MachineImage bytes. size starts at 1, so the check shows that rur_snapshot_cart_ram wrote 0.
    boot(small_cart());
    for (int f = 0; f < 3; f++) rur_run_frame();
    rur_snapshot *s = rur_snapshot_new();
    ASSERT_NE(s, nullptr);
    rur_snapshot_take(s);
    MachineImage before = MachineImage::take();
    for (int f = 0; f < 3; f++) rur_run_frame();
    EXPECT_FALSE(before.bytes == MachineImage::take().bytes);
    rur_snapshot_restore(s);
    EXPECT_TRUE(before.bytes == MachineImage::take().bytes);
    uint64_t size = 1;
    rur_snapshot_cart_ram(s, &size);
    EXPECT_EQ(size, 0u);   // NROM without work RAM
    EXPECT_EQ(std::memcmp(rur_snapshot_cpu_ram(s), hw.ram, sizeof hw.ram), 0);
    rur_snapshot_free(s);
}
