// The HD pack presenter and its game-start preparation, in process over the
// fixture cartridge and its own pack (tests/fixture/hdpack, scale 2): the
// band split draws the same picture on one thread and on sixteen, a
// conditional replacement beats an unconditional one, the picture is drawn
// once per rendered frame, thread counts clamp, and on hand-made capture
// records the debug colours, hidden originals, disableOriginalTiles and a
// sprite flipped both ways. Preparation refuses a patched image of the wrong
// size and a folder without hires.txt with its two lines; a pack committed
// from a mod package is loaded with its identity. The plugin
// registers before main and its activation makes the session local-only.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/boards/cart.h"
#include "machine/ppu/ppu.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/ppu/video.h"
#include "mods/hdpack.h"
#include "mods/mod_model.h"
#include "mods/mod_runtime.h"
#include "tests/scratch_files.h"
#include "tests/testroms.h"

namespace {

const std::string CART = std::string(NES_BIN_DIR) + "/../generated/fixture.nes";

std::string pack_dir() { return tests_source_path("fixture/hdpack"); }

const uint32_t BLUE = 0xFF2060C0u, ORANGE = 0xFFE08020u, DARK = 0xFF402010u;
const uint8_t BLOCK[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t SPRITE[16] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
const uint8_t UNKNOWN[16] = {0x3C, 0x42, 0x81, 0x81, 0x81, 0x81, 0x42, 0x3C};

// The pack's background at HD pixel (x, y): steps of a gradient 16 wide.
uint32_t background_at(int x, int y)
{
    return 0xFF000000u | (uint32_t)(y / 16 * 255 / 29) << 16 | 40u << 8 | (uint32_t)(x / 16 * 255 / 31);
}

class Presenter : public testing::Test {
protected:
    void SetUp() override
    {
        image = testrom_read(CART);
        ASSERT_FALSE(image.empty()) << CART;
        ASSERT_EQ(rur_load_ines(image.data(), image.size()), 1);
        NESOstrel::state().hd_pack_locked = false;
        hd_presenter.debug = hd_presenter.hide_originals = 0;
        hd_presenter.bands = 1;
    }
    void TearDown() override
    {
        rur_hdpack_set_folder(nullptr);
        hdpack_unload();
        if (!scratch.empty()) {
            std::string cmd = "rm -rf '" + scratch + "'";
            ASSERT_EQ(system(cmd.c_str()), 0);
        }
    }

    // Prepares the pack in `folder` and powers the fixture on.
    void start(const std::string &folder)
    {
        rur_hdpack_set_folder(folder.c_str());
        ASSERT_EQ(hdpack_prepare_from(nullptr), 1);
        ASSERT_TRUE(hdpack_active());
        rur_power_on(0);
        rur_run_power_on();
    }

    void run_frames(int n)
    {
        for (int i = 0; i < n; i++) {
            rur_run_frame();
            rur_render_frame_done();
        }
    }

    // The presented picture, drawn anew.
    std::vector<uint32_t> picture(int *w = nullptr, int *h = nullptr)
    {
        int pw = 0, ph = 0;
        hdpack_picture_valid = 0;
        const uint32_t *p = rur_hdpack_mod_present(&pw, &ph);
        EXPECT_NE(p, nullptr);
        if (w) *w = pw;
        if (h) *h = ph;
        return p ? std::vector<uint32_t>(p, p + (size_t)pw * ph) : std::vector<uint32_t>();
    }

    // A copy of the fixture pack with hires.txt replaced.
    std::string variant(const std::string &hires)
    {
        scratch = scratch_path("hdpack_present_", testing::UnitTest::GetInstance()->current_test_info()->name());
        mkdir(scratch.c_str(), 0755);
        for (const char *name : {"tiles.png", "bg.png"})
            scratch_write(scratch + "/" + name, scratch_read(pack_dir() + "/" + name));
        scratch_write(scratch + "/hires.txt", hires);
        return scratch;
    }

    std::vector<uint8_t> image;
    std::string scratch;
};

TEST_F(Presenter, WithoutAPackTheGamePictureIsPresented)
{
    rur_hdpack_set_folder(nullptr);
    ASSERT_EQ(hdpack_prepare_from(nullptr), 1);
    EXPECT_FALSE(hdpack_active());
    EXPECT_TRUE(NESOstrel::state().hd_pack_locked);
    uint32_t source[HD_FRAME_PIXELS] = {};
    int w = 0, h = 0;
    EXPECT_EQ(rur_hdpack_present(source, &w, &h), source);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 240);
    w = h = -1;
    EXPECT_EQ(rur_hdpack_mod_present(&w, &h), nullptr);
    EXPECT_EQ(w, -1);
}

TEST_F(Presenter, ACommittedPackageIsLoadedWithItsIdentityAndLocked)
{
    std::string folder = variant(scratch_read(pack_dir() + "/hires.txt"));
    std::string root = folder + "/catalogue", version = root + "/packages/hd/1";
    ASSERT_EQ(system(("mkdir -p '" + version + "/pack' && cp '" + folder + "'/*.png '" + folder + "/hires.txt' '" +
                      version + "/pack/'")
                         .c_str()),
              0);
    scratch_write(version + "/manifest.toml",
                  "format_version = 1\nid = \"hd\"\nversion = \"1\"\nname = \"HD\"\n[[target]]\ngame_id = "
                  "\"velmorra\"\nrom_crc32 = \"00000000\"\n[[feature]]\nid = \"pack\"\nname = \"Pack\"\n"
                  "default_enabled = true\n[[hd_pack]]\nfeature = \"pack\"\ndirectory = \"pack\"\n");
    std::string error;
    ASSERT_TRUE(NESOstrel::mod_runtime_initialize(root, "velmorra", "00000000", &error)) << error;
    ASSERT_TRUE(NESOstrel::mod_runtime_commit("", &error)) << error;
    const ZazIreHdPackInfo *info = nes_mod_hd_pack();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(rur_hdpack_mod_prepare(), 1);
    EXPECT_TRUE(hdpack_active());
    EXPECT_EQ(hdpack_scale(), 2);
    EXPECT_EQ(memcmp(hdpack_identity, info->identity, 20), 0);
    EXPECT_TRUE(NESOstrel::state().hd_pack_locked);
    NESOstrel::state() = NESOstrel::Runtime();
}

TEST_F(Presenter, ThePluginRegistersAndItsActivationMakesTheSessionLocalOnly)
{
    void (*activate)(void) = NESOstrel::registered_plugin("nesostrel.hd-pack");
    ASSERT_NE(activate, nullptr);
    activate();
    ASSERT_NE(nes_mod_local_only_reason(), nullptr);
    EXPECT_STREQ(nes_mod_local_only_reason(), "HD pack");
    nes_mod_set_local_only("HD pack", 0);
}

TEST_F(Presenter, OneAndSixteenBandsDrawTheSamePicture)
{
    start(pack_dir());
    EXPECT_TRUE(NESOstrel::state().hd_pack_locked);
    run_frames(30);
    int w = 0, h = 0;
    std::vector<uint32_t> one = picture(&w, &h);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 480);
    for (int bands : {16, 7}) {
        hd_presenter.bands = bands;
        EXPECT_TRUE(picture() == one) << bands << " bands";
    }
    // The conditional replacement left of x 128, the unconditional one
    // right of it (tile column 16 shows the block as column 0 does).
    EXPECT_EQ(one[0 * 512 + 3], ORANGE);
    EXPECT_EQ(one[1 * 512 + 0], DARK);
    EXPECT_EQ(one[2 * 512 + 256 + 2], BLUE);
    // The checker's transparent squares show the background.
    EXPECT_EQ(one[(8 * 2) * 512 + (32 * 2) + 2], background_at(66, 16));
}

TEST_F(Presenter, ThePictureIsDrawnOncePerRenderedFrame)
{
    start(pack_dir());
    run_frames(30);
    int w, h;
    const uint32_t *p = rur_hdpack_mod_present(&w, &h);
    ASSERT_NE(p, nullptr);
    uint32_t before = p[0];
    EXPECT_EQ(before, DARK);
    recorded[0].flags = 0;   // a blank pixel now: the source colour
    EXPECT_EQ(rur_hdpack_mod_present(&w, &h), p);
    EXPECT_EQ(p[0], before);
    rur_render_frame_done();
    EXPECT_EQ(rur_hdpack_mod_present(&w, &h), p);
    EXPECT_NE(p[0], before);
}

TEST_F(Presenter, ThreadCountsClamp)
{
    const struct {
        const char *text;
        int bands;
    } cases[] = {
        {"1", 1}, {"7", 7}, {"16", 16}, {"40", 16}, {"0", 1}, {"-3", 1},
    };
    for (const auto &c : cases) EXPECT_EQ(hdpack_threads_from(c.text), c.bands) << c.text;
    // By default, as many as the processors the process may run on (as
    // taskset narrows them), not the machine's count.
    cpu_set_t all, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int allowed = CPU_COUNT(&all);
    int expected = allowed > 16 ? 16 : allowed;
    EXPECT_EQ(hdpack_threads_from(nullptr), expected);
    EXPECT_EQ(hdpack_threads_from(""), expected);
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; cpu++)
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), kept++;
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    int narrowed = hdpack_threads_from(nullptr);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(narrowed, allowed < 2 ? allowed : 2);
}

// Hand-made records over a loaded pack: pixel (10, 10) an unreplaced
// background tile, (20, 10) an unreplaced opaque sprite pixel, (30, 10)
// the replaced sprite flipped both ways, all on the backdrop $21.
void make_scene()
{
    hdpack_capture_reset();
    for (HdPixelRecord &r : recorded) r.backdrop = 0x0F;
    HdPixelRecord *bg = &recorded[10 * 256 + 10];
    bg->flags = HD_PIXEL_BG;
    bg->bg_chr = 0xFFFFFFFFu;
    memcpy(bg->bg_data, UNKNOWN, 16);
    bg->backdrop = 0x21;
    bg->bg_palette[0] = 0x30, bg->bg_palette[1] = 0x16, bg->bg_palette[2] = 0x27;
    bg->bg_value = 1;
    HdPixelRecord *spr = &recorded[10 * 256 + 20];
    spr->flags = HD_PIXEL_SPRITE;
    spr->spr_chr = 0xFFFFFFFFu;
    memcpy(spr->spr_data, UNKNOWN, 16);
    spr->spr_palette[0] = 0x0A, spr->spr_palette[1] = 0x0B, spr->spr_palette[2] = 0x0C;
    spr->spr_value = 2;
    HdPixelRecord *flip = &recorded[10 * 256 + 30];
    *flip = *spr;
    memcpy(flip->spr_data, SPRITE, 16);
    flip->flags = HD_PIXEL_SPRITE | HD_PIXEL_HFLIP | HD_PIXEL_VFLIP;
    flip->spr_column = 1;   // source column 6
    flip->spr_row = 7;
    rur_render_frame_done();
}

TEST_F(Presenter, DebugColoursHiddenOriginalsAndDisabledOriginalTiles)
{
    // The original tiles' colours come from the palette, which is ready
    // only once the pack's game has started: name them here, look them up
    // after the start.
    const uint32_t bg_colour = 1, sprite_colour = 2;
    auto colour = [](uint32_t v) { return v == 1 ? hw_palette_argb[0x30] : v == 2 ? hw_palette_argb[0x0B] : v; };
    const struct {
        const char *name;
        int debug, hide, disable;
        uint32_t background, sprite;   // 0: the layer beneath
    } cases[] = {
        {"originals", 0, 0, 0, bg_colour, sprite_colour},
        {"debug", 1, 0, 0, 0xFFFF00FFu, 0xFF00FFFFu},
        {"hidden originals", 0, 1, 0, 0, 0},
        {"disableOriginalTiles spares sprites", 0, 0, 1, 0, sprite_colour},
    };
    std::string plain = scratch_read(pack_dir() + "/hires.txt");
    for (const auto &c : cases) {
        std::string folder = c.disable ? variant("<options>disableOriginalTiles\n" + plain) : pack_dir();
        start(folder);
        hd_presenter.debug = c.debug;
        hd_presenter.hide_originals = c.hide;
        make_scene();
        std::vector<uint32_t> p = picture();
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 2; j++) {
                int y = 20 + i, bx = 20 + j, sx = 40 + j;
                EXPECT_EQ(p[y * 512 + bx], c.background ? colour(c.background) : background_at(bx, y)) << c.name;
                EXPECT_EQ(p[y * 512 + sx], c.sprite ? colour(c.sprite) : background_at(sx, y)) << c.name;
            }
        // Flipped both ways: column 7 - 1 of the diagonal tile, its 2 x 2
        // sub-block mirrored both ways; the dark pixel moves from the top
        // right to the bottom left.
        EXPECT_EQ(p[20 * 512 + 60], ORANGE) << c.name;
        EXPECT_EQ(p[20 * 512 + 61], ORANGE) << c.name;
        EXPECT_EQ(p[21 * 512 + 60], DARK) << c.name;
        EXPECT_EQ(p[21 * 512 + 61], ORANGE) << c.name;
    }
}

TEST_F(Presenter, RefusalsPrintTheirLinesAndLeaveThePackUnlocked)
{
    std::vector<uint8_t> prg(hw_cart.prg_rom, hw_cart.prg_rom + hw_cart.prg_size);
    std::vector<uint8_t> patch(hw_cart.prg_size + 1, 0xEA);
    ZazIreHdPackInfo info = {};
    std::string directory = pack_dir();
    info.directory = directory.c_str();
    info.patched_image = patch.data();
    info.patched_size = (uint32_t)patch.size();
    testing::internal::CaptureStderr();
    EXPECT_EQ(hdpack_prepare_from(&info), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Mods] HD patch does not match this cartridge's geometry\n");
    EXPECT_TRUE(std::equal(prg.begin(), prg.end(), hw_cart.prg_rom));
    EXPECT_FALSE(hdpack_active());
    EXPECT_FALSE(NESOstrel::state().hd_pack_locked);

    std::string empty = variant("");
    unlink((empty + "/hires.txt").c_str());
    info.directory = empty.c_str();
    info.patched_image = nullptr;
    info.patched_size = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(hdpack_prepare_from(&info), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[HDPack] no hires.txt in " + empty + "\n[Mods] Selected HD pack could not be loaded\n");
    EXPECT_FALSE(hdpack_active());
    EXPECT_FALSE(NESOstrel::state().hd_pack_locked);
}

}   // namespace
