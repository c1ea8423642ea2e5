// Pictures of the software menu renderer against golden PNG files (decoded
// with stb_image), its layout rules, and the frame blend and flash guard
// filters over ARGB frames.
//
// NES_UPDATE_GOLDENS=1 rewrites the golden files from the current renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "frontend/flash_guard.h"
#include "frontend/frame_blend.h"
#include "frontend/menu_render_soft.h"
#include "frontend/settings_catalogue.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// An ARGB frame that stands in for the emulator picture the menu is drawn over. Rows are packed
// with no padding, so `draw` passes a stride of exactly w * 4 bytes.
struct Picture {
    int w, h;
    std::vector<uint32_t> px;
    // A gradient behind the menu, each source pixel `scale` x `scale` wide.
    Picture(int w_, int h_, int scale = 1) : w(w_), h(h_), px((size_t)w_ * h_)
    {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // Dividing by `scale` makes a picture built with scale 2 hold the same colour in
                // each 2 x 2 block as a scale-1 picture at half the coordinates, which the
                // doubling test depends on.
                int sx = x / scale, sy = y / scale;
                // Red comes from the source column and green from the source row, both masked to 8
                // bits, and blue is a fixed 0x60 under full alpha. At scale 1, x 300 wraps to red
                // 44, while a 512-wide picture at scale 2 never exceeds 255.
                px[(size_t)y * w + x] = 0xFF000000u | (uint32_t)(sx & 0xFF) << 16 | (uint32_t)(sy & 0xFF) << 8 | 0x60;
            }
    }
    // There is no bounds check; callers keep x below w and y below h.
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
    // Renders the menu in place over the gradient, so `px` holds the composited result afterwards.
    void draw(OstrelRuntimeUi *ui) { ostrel_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4); }
};

// Removes the file name and then the `frontend` directory from this source's path before appending
// the goldens folder. For example, /src/tests/frontend/test_menu_pictures.cpp becomes
// /src/tests/goldens/name. A relative `__FILE__` is first joined to the build directory's parent.
std::string golden_path(const char *name)
{
    std::string here = __FILE__;
    if (here[0] != '/') here = std::string(NES_BIN_DIR) + "/../" + here;
    here = here.substr(0, here.rfind('/'));   // tests/frontend
    return here.substr(0, here.rfind('/')) + "/goldens/" + name;
}

// Compares the picture's RGB with the golden file's; rewrites the file in
// update mode.
void expect_golden(const Picture &p, const char *name)
{
    std::string path = golden_path(name);
    // Only RGB is compared, so the alpha byte of each pixel is dropped and the golden PNG has
    // three channels.
    std::vector<uint8_t> rgb((size_t)p.w * p.h * 3);
    for (size_t i = 0; i < p.px.size(); i++) {
        rgb[i * 3] = (uint8_t)(p.px[i] >> 16);
        rgb[i * 3 + 1] = (uint8_t)(p.px[i] >> 8);
        rgb[i * 3 + 2] = (uint8_t)p.px[i];
    }
    // In update mode the new file is written and then read back and compared like any other run.
    const char *update = getenv("NES_UPDATE_GOLDENS");
    if (update && *update == '1') {
        // An ASSERT inside a void helper returns from this helper only. The calling test goes on
        // running.
        ASSERT_TRUE(stbi_write_png(path.c_str(), p.w, p.h, 3, rgb.data(), p.w * 3)) << path;
    }
    int w = 0, h = 0, n = 0;
    // Requesting 3 channels makes stb_image convert the file to RGB whatever channel count `n` it
    // reports.
    unsigned char *golden = stbi_load(path.c_str(), &w, &h, &n, 3);
    // A missing or unreadable file stops the comparison here, before anything is indexed or freed.
    ASSERT_NE(golden, nullptr) << path << ": " << stbi_failure_reason();
    EXPECT_EQ(w, p.w);
    EXPECT_EQ(h, p.h);
    // `differ` counts differing bytes rather than pixels, and `first` is a pixel index.
    size_t differ = 0, first = 0;
    // When the sizes differ, the byte loop is skipped so the golden buffer is never overrun. The
    // size EXPECTs above already report that failure.
    if (w == p.w && h == p.h)
        for (size_t i = 0; i < rgb.size(); i++)
            if (rgb[i] != golden[i] && differ++ == 0) first = i / 3;
    // Splits the pixel index into a position. With a width of 256, pixel 515 reports x 3, y 2.
    EXPECT_EQ(differ, 0u) << name << ": first difference at x " << first % p.w << " y " << first / p.w;
    stbi_image_free(golden);
}

// "tone" reads the owner's int, "gone" nothing, every other row a value
// made from its id.
int read_value(void *user, const OstrelRuntimeUiItem *item, int *out)
{
    // Returning 0 marks the value as unreadable.
    if (!strcmp(item->id, "gone")) return 0;
    *out = !strcmp(item->id, "tone") ? *(int *)user : (int)strlen(item->id) % 3;
    return 1;
}
// Every write lands in the one shared int, whichever row it is for. Only "tone" reads it back.
int write_value(void *user, const OstrelRuntimeUiItem *, int value)
{
    *(int *)user = value;
    return 1;
}
// Only the row with id "muted" is reported as disabled; every other id counts as enabled.
int only_first_enabled(void *, const OstrelRuntimeUiItem *item) { return strcmp(item->id, "muted") != 0; }

// The in-game selection of the catalogue with a folder of the caller's rows.
struct Scene {
    // `extras.data()` goes into the config, and nothing is added after creation, so that pointer
    // does not move while the Scene lives.
    std::vector<OstrelRuntimeUiItem> extras;
    // The owner's int that `user` points to. The "tone" row reads it and every write stores into
    // it.
    int value = 0;
    // Stays null if creation fails, which the tests check with ASSERT_TRUE.
    OstrelRuntimeUi *ui = nullptr;
    // The default label holds the two UTF-8 bytes of an accented letter.
    explicit Scene(const char *label = "Caf\xc3\xa9 lights")
    {
        // Static so the option label pointers stay valid after the constructor returns.
        static const char *const kChoices[] = {"Warm", "Cold"};
        // Each row defaults to a range of up to 9 in steps of 1. Choice rows are narrowed to a
        // maximum of 1, which matches their two labels.
        auto add = [&](const char *id, const char *section, const char *label, const char *help, int kind) {
            OstrelRuntimeUiItem item = {};
            item.id = id;
            item.section = section;
            item.label = label;
            item.help = help;
            item.kind = kind;
            item.max = 9;
            item.step = 1;
            if (kind == OSTREL_RUNTIME_UI_CHOICE) {
                item.max = 1;
                item.option_labels = kChoices;
                item.option_count = 2;
            }
            extras.push_back(item);
        };
        // All five rows share the section path "Display/Advanced", so they appear together in the
        // folder the test finds as "Advanced".
        add("crop", "Display/Advanced", "Crop sides", "Hide the 8 ragged pixels at each edge.",
            OSTREL_RUNTIME_UI_TOGGLE);
        // Only this row takes the caller's label, so two Scenes built with different labels differ
        // in this text alone.
        add("tone", "Display/Advanced", label, nullptr, OSTREL_RUNTIME_UI_CHOICE);
        add("gone", "Display/Advanced", "Unreadable", nullptr, OSTREL_RUNTIME_UI_RANGE);
        add("muted", "Display/Advanced", "Disabled row", nullptr, OSTREL_RUNTIME_UI_RANGE);
        add("go", "Display/Advanced", "Run it", nullptr, OSTREL_RUNTIME_UI_ACTION);
        OstrelRuntimeUiStandardConfig std = {};
        std.base.title = "Velmorra";
        std.base.subtitle = "NES";
        std.base.theme_name = "nes";
        // The same `user` pointer is handed to each callback below.
        std.base.user = &value;
        std.base.get_value = read_value;
        std.base.set_value = write_value;
        std.base.is_enabled = only_first_enabled;
        std.flags = OSTREL_STD_INGAME_MASK;
        std.window_scale_max = 10;
        std.extra_items = extras.data();
        std.extra_item_count = extras.size();
        ui = ostrel_runtime_ui_create_standard(&std);
    }
    ~Scene() { ostrel_runtime_ui_destroy(ui); }
    // Display > Advanced, second row selected, a change made ("Saved").
    void advanced_page()
    {
        // Each input acts on the state the previous one left, so this order matters. The row index
        // is written directly instead of stepping down to it.
        ostrel_runtime_ui_handle_input(ui, OSTREL_RUNTIME_UI_INPUT_MENU, 1, 0);
        ostrel_runtime_ui_handle_input(ui, OSTREL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
        ui->row = 2;
        ostrel_runtime_ui_handle_input(ui, OSTREL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
        ostrel_runtime_ui_handle_input(ui, OSTREL_RUNTIME_UI_INPUT_DOWN, 1, 0);
        ostrel_runtime_ui_handle_input(ui, OSTREL_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    }
};

}   // namespace

TEST(MenuPictures, PageInsideAFolderAt256x240)
{
    Scene s;
    ASSERT_TRUE(s.ui);
    s.advanced_page();
    // These checks confirm the menu reached the intended state before the picture is compared.
    ASSERT_STREQ(s.ui->folder_path, "Advanced");
    ASSERT_STREQ(s.ui->status, "Saved");
    Picture p(256, 240);
    p.draw(s.ui);
    expect_golden(p, "menu_page_256x240.png");
    // Panel 244 wide at x 6 with a 1-pixel outline; the rows begin at y 38.
    EXPECT_NE(p.at(6, 100), p.at(5, 100));
    EXPECT_EQ(p.at(6, 100), p.at(249, 100));
    EXPECT_NE(p.at(249, 100), p.at(250, 100));
}

TEST(MenuPictures, SectionListWithToastAt512x480)
{
    Scene s;
    ASSERT_TRUE(s.ui);
    ostrel_runtime_ui_open(s.ui);
    // Starting from the first section, UP is expected to wrap to the last one.
    ostrel_runtime_ui_handle_input(s.ui, OSTREL_RUNTIME_UI_INPUT_UP, 1, 0);   // wraps to the last section
    // The message has two lines plus a trailing newline.
    ostrel_runtime_ui_set_toast(s.ui, "DISK 1 SIDE B", "Inserted.\nThe drive spins up.\n");
    Picture p(512, 480);
    p.draw(s.ui);
    expect_golden(p, "menu_sections_512x480.png");
}

TEST(MenuPictures, TwiceTheHeightIsTheSameLayoutDoubled)
{
    Scene a, b;
    a.advanced_page();
    b.advanced_page();
    // Both backgrounds are identical after doubling, so any mismatch must come from the renderer's
    // layout.
    Picture small(256, 240), big(512, 480, 2);
    small.draw(a.ui);
    big.draw(b.ui);
    int differ = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 512; x++) differ += big.at(x, y) != small.at(x / 2, y / 2);
    EXPECT_EQ(differ, 0);
}

TEST(MenuPictures, BadBuffersDrawNothing)
{
    Scene s;
    s.advanced_page();
    ostrel_runtime_ui_set_toast(s.ui, "T", nullptr);
    // Both pictures get the same gradient from the constructor, so `untouched` is the reference
    // for "nothing drawn".
    Picture p(256, 240), untouched(256, 240);
    struct Case {
        int width, height, stride;
    } cases[] = {
        {256, 240, 256 * 4 - 4}, {256, 240, 256 * 4 - 2}, {128, 240, 128 * 4 + 2}, {0, 240, 1024}, {256, 0, 1024}};
    for (const Case &c : cases) {
        // `p.px` is large enough for every case, so a render that ignored the checks would show up
        // as changed pixels rather than a crash.
        ostrel_runtime_ui_render_argb8888(s.ui, p.px.data(), c.width, c.height, c.stride);
        EXPECT_EQ(p.px, untouched.px) << c.width << "x" << c.height << " stride " << c.stride;
    }
    ostrel_runtime_ui_render_argb8888(nullptr, p.px.data(), 256, 240, 1024);
    ostrel_runtime_ui_render_argb8888(s.ui, nullptr, 256, 240, 1024);
    EXPECT_EQ(p.px, untouched.px);
    // A wider stride leaves the padding alone.
    std::vector<uint32_t> padded(64 * 240, 0x12345678u);
    ostrel_runtime_ui_render_argb8888(s.ui, padded.data(), 60, 240, 64 * 4);
    for (int y = 0; y < 240; y++)
        for (int x = 60; x < 64; x++) ASSERT_EQ(padded[(size_t)y * 64 + x], 0x12345678u);
}

TEST(MenuPictures, ScrollingNonAsciiAndStatusCountdown)
{
    // Selecting a row below the eleven visible ones scrolls it to the last slot.
    std::vector<OstrelRuntimeUiItem> rows(20);
    for (OstrelRuntimeUiItem &r : rows) {
        r.id = "row";
        r.section = "Long";
        r.label = "Row";
        r.kind = OSTREL_RUNTIME_UI_ACTION;
    }
    OstrelRuntimeUiConfig config = {};
    config.items = rows.data();
    config.item_count = rows.size();
    OstrelRuntimeUi *ui = ostrel_runtime_ui_create(&config);
    ASSERT_TRUE(ui);
    ostrel_runtime_ui_open(ui);
    // Enters the only section, "Long", which makes the twenty rows visible.
    ostrel_runtime_ui_enter_section(ui, 0);
    Picture top(256, 240), scrolled(256, 240);
    top.draw(ui);
    // (11, 36) falls inside row 0's band: rows begin at y 38, and the band starts 2 pixels above.
    uint32_t band = top.at(11, 36);   // row 0's selection band, left of its text
    ui->row = 15;
    scrolled.draw(ui);
    // With a pitch of 10, the eleventh slot's band sits at 38 + 10 * 10 - 2 = 138. The code's 15 *
    // 10 - 2 gives 186, so with a pitch of 15 slot 10's band is at 38 + 150 - 2 = 186.
    EXPECT_EQ(scrolled.at(11, 38 + 10 * 15 - 2), band) << "last of eleven slots";
    // After scrolling, row 0's slot no longer carries the selection band.
    EXPECT_NE(scrolled.at(11, 36), band);
    ostrel_runtime_ui_destroy(ui);

    // A label's accented letter takes no room and draws nothing.
    Scene accented("Caf\xc3\xa9 lights"), plain("Caf lights");
    accented.advanced_page();
    plain.advanced_page();
    Picture a(256, 240), b(256, 240);
    a.draw(accented.ui);
    b.draw(plain.ui);
    EXPECT_EQ(a.px, b.px);

    // The status line counts down one per drawn frame.
    ostrel_runtime_ui_set_status(plain.ui, "Hello");
    for (int frame = 1; frame <= 180; frame++) {
        b.draw(plain.ui);
        ASSERT_EQ(plain.ui->status_frames, 180u - frame);
    }
}

TEST(MenuPictures, ConfirmationExpiresWithItsPromptAfter180Frames)
{
    struct Case {
        int frames, runs;
    } cases[] = {{0, 1}, {179, 1}, {180, 0}};
    for (const Case &c : cases) {
        int runs = 0;
        OstrelRuntimeUiStandardConfig std = {};
        std.flags = OSTREL_STD_QUIT;
        std.base.user = &runs;
        // A capture-free lambda converts to a plain function pointer. It counts each run in the
        // int behind `user`.
        std.base.run_action = [](void *user, const OstrelRuntimeUiItem *) { return ++*(int *)user; };
        OstrelRuntimeUi *ui = ostrel_runtime_ui_create_standard(&std);
        ASSERT_TRUE(ui);
        ostrel_runtime_ui_handle_input(ui, OSTREL_RUNTIME_UI_INPUT_MENU, 1, 0);
        ostrel_runtime_ui_handle_input(ui, OSTREL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
        // This is the first press on the quit row. It is expected to ask for confirmation instead
        // of running the action.
        ostrel_runtime_ui_handle_input(ui, OSTREL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
        EXPECT_STREQ(ui->status, "Press again to quit");
        Picture p(64, 64);
        // Only drawing advances the prompt's timer; each draw is one frame.
        for (int f = 0; f < c.frames; f++) p.draw(ui);
        ostrel_runtime_ui_handle_input(ui, OSTREL_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
        EXPECT_EQ(runs, c.runs) << c.frames << " frames drawn between the presses";
        // After expiry, the second press only shows the prompt again.
        EXPECT_STREQ(ui->status, c.runs ? "Done" : "Press again to quit");
        ostrel_runtime_ui_destroy(ui);
    }
}

TEST(MenuPictures, FontHasOneDistinctGlyphPerCode)
{
    // Every code from space to underscore must fit in the low 35 bits. Space is the only blank
    // glyph, and each code is compared pairwise with all the codes below it for distinctness.
    for (int c = 0x20; c <= 0x5F; c++) {
        uint64_t g = ostrel_runtime_ui_glyph(c);
        EXPECT_EQ(g >> 35, 0u) << (char)c;
        EXPECT_EQ(g != 0, c != ' ') << (char)c;
        for (int d = 0x20; d < c; d++) EXPECT_NE(g, ostrel_runtime_ui_glyph(d)) << (char)c << (char)d;
    }
    // Lowercase letters share the uppercase glyphs.
    EXPECT_EQ(ostrel_runtime_ui_glyph('a'), ostrel_runtime_ui_glyph('A'));
    // Control codes, codes above the table and a lone 0xE9 all fall back to the '?' glyph.
    for (int c : {0, 0x1F, 0x60, 0x7B, 0x7F, 0xE9})
        EXPECT_EQ(ostrel_runtime_ui_glyph(c), ostrel_runtime_ui_glyph('?')) << c;
}

TEST(MenuPictures, ClosedMenuDrawsOnlyItsToast)
{
    Scene s;
    Picture p(256, 240), untouched(256, 240);
    // While the menu is closed and no toast is set, drawing leaves every pixel as it was.
    p.draw(s.ui);
    EXPECT_EQ(p.px, untouched.px);
    ostrel_runtime_ui_set_toast(s.ui, "DISK", nullptr);
    p.draw(s.ui);
    // One line 4 characters wide: 24 + 8 pixels at x 112, y 4, 15 high.
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++) {
            // 32 pixels wide is centred at (256 - 32) / 2 = 112, and 15 high from y 4 ends before
            // y 19.
            bool inside = x >= 112 && x < 144 && y >= 4 && y < 19;
            ASSERT_EQ(p.at(x, y) != untouched.at(x, y), inside) << x << "," << y;
        }
}

TEST(FrameBlend, AveragesWithThePreviousFrame)
{
    // Each channel, alpha included, is averaged and rounded down: (0 + 255) / 2 = 127 = 0x7F, and
    // 0x01 with 0x03 gives 0x02.
    EXPECT_EQ(ostrel_pixel_average(0xFF000000u, 0xFFFFFFFFu), 0xFF7F7F7Fu);
    EXPECT_EQ(ostrel_pixel_average(0x01020304u, 0x03040506u), 0x02030405u);
    OstrelFrameBlend *blend = ostrel_frame_blend_create();
    ASSERT_TRUE(blend);
    // Rows of 3 pixels in a stride of 4; the fourth is padding.
    std::vector<uint32_t> frame(8);
    auto fill = [&](uint32_t colour) {
        // The padding is refilled each step and then checked to be unchanged.
        for (int i = 0; i < 8; i++) frame[i] = i % 4 == 3 ? 0xABCDEF01u : colour;
    };
    struct Step {
        const char *op;
        uint32_t in;
        int result;
        uint32_t out;
    } steps[] = {
        {"apply", 0xFF000000u, 0, 0xFF000000u},   // the first frame is kept, not blended
        {"apply", 0xFFFFFFFFu, 1, 0xFF7F7F7Fu},
        {"hold", 0xFF000000u, 1, 0xFF7F7F7Fu},   // with the white frame, which stays
        {"hold", 0xFF202020u, 1, 0xFF8F8F8Fu},
        {"apply", 0xFF000000u, 1, 0xFF7F7F7Fu},
        {"reset", 0, 0, 0},
        {"hold", 0xFF000000u, 0, 0xFF000000u},
        {"apply", 0xFF404040u, 0, 0xFF404040u},
        {"apply", 0xFF000000u, 1, 0xFF202020u},
    };
    for (const Step &s : steps) {
        if (!strcmp(s.op, "reset")) {
            ostrel_frame_blend_reset(blend);
            continue;
        }
        fill(s.in);
        // Width 3, height 2, stride 16 bytes.
        int r = !strcmp(s.op, "apply") ? ostrel_frame_blend_apply(blend, frame.data(), 3, 2, 16)
                                       : ostrel_frame_blend_apply_holding(blend, frame.data(), 3, 2, 16);
        EXPECT_EQ(r, s.result) << s.op << " " << std::hex << s.in;
        for (int i = 0; i < 8; i++) EXPECT_EQ(frame[i], i % 4 == 3 ? 0xABCDEF01u : s.out) << s.op << " " << i;
    }
    // A new size starts over; bad frames are refused.
    fill(0xFFFFFFFFu);
    // The new width of 2 discards the stored frame, so the first apply only stores and the second
    // one blends.
    EXPECT_EQ(ostrel_frame_blend_apply_holding(blend, frame.data(), 2, 2, 16), 0);
    EXPECT_EQ(ostrel_frame_blend_apply(blend, frame.data(), 2, 2, 16), 0);
    EXPECT_EQ(ostrel_frame_blend_apply(blend, frame.data(), 2, 2, 16), 1);
    // A 12-byte stride is shorter than 4 pixels, and a 10-byte stride is not a multiple of 4. Both
    // are expected to be refused.
    EXPECT_EQ(ostrel_frame_blend_apply(blend, frame.data(), 4, 2, 12), 0);
    EXPECT_EQ(ostrel_frame_blend_apply(blend, frame.data(), 2, 2, 10), 0);
    EXPECT_EQ(ostrel_frame_blend_apply(nullptr, frame.data(), 2, 2, 16), 0);
    ostrel_frame_blend_destroy(blend);
}

TEST(FlashGuard, LimitsBrightnessStepsAndHoldsOnFlicker)
{
    const uint32_t BLACK = 0xFF000000u, WHITE = 0xFFFFFFFFu;
    struct Step {
        uint32_t in;
        int result;
        uint32_t out;
    } cut[] = {
        {BLACK, 0, BLACK},       {WHITE, 1, 0xFF0B0B0Bu},   // 11 of 255 levels towards white
        {WHITE, 1, 0xFF161616u}, {WHITE, 0, WHITE},         // a third frame in a row passes
        {WHITE, 0, WHITE},
    };
    // A black frame between whites turns the direction. That black passes unchanged and starts the
    // hold.
    struct Step flicker[] = {
        {BLACK, 0, BLACK},       {WHITE, 1, 0xFF0B0B0Bu},
        {BLACK, 0, BLACK},   // the direction turns: a 45-frame hold starts
        {WHITE, 1, 0xFF0B0B0Bu}, {WHITE, 1, 0xFF161616u},
        {WHITE, 1, 0xFF212121u},   // guarded past two in a row while the hold lasts
        {WHITE, 1, 0xFF2C2C2Cu},
    };
    struct Run {
        const Step *steps;
        size_t count;
        uint64_t guarded, flickers;
        int hold;
    } runs[] = {{cut, 5, 2, 0, 0}, {flicker, 7, 5, 1, 1}};
    for (const Run &run : runs) {
        OstrelFlashGuard *g = ostrel_flash_guard_create();
        ASSERT_TRUE(g);
        EXPECT_EQ(ostrel_flash_guard_get_limit(g), 12);
        // 16 x 8 packed pixels, with a stride of 16 * 4 = 64 bytes.
        std::vector<uint32_t> frame(16 * 8);
        for (size_t i = 0; i < run.count; i++) {
            // Alpha is cleared in the input, and the output is expected to keep it cleared.
            std::fill(frame.begin(), frame.end(), run.steps[i].in & 0x00FFFFFFu);   // alpha passes through
            EXPECT_EQ(ostrel_flash_guard_apply(g, frame.data(), 16, 8, 64), run.steps[i].result) << "frame " << i;
            // Pixel 77 is at row 4, column 13, well inside the frame.
            EXPECT_EQ(frame[77], run.steps[i].out & 0x00FFFFFFu) << "frame " << i;
        }
        OstrelFlashGuardStats st;
        ostrel_flash_guard_get_stats(g, &st);
        EXPECT_EQ(st.frames, run.count);
        EXPECT_EQ(st.guarded, run.guarded);
        EXPECT_EQ(st.flickers, run.flickers);
        // The full black-to-white jump counts as a change of 255.
        EXPECT_EQ(st.largest_change, 255);
        EXPECT_EQ(st.hold_active, run.hold);
        if (run.hold) {
            // The hold started at frame 3 lasts 45 frames in all.
            for (int f = 1; f <= 41; f++) {
                std::fill(frame.begin(), frame.end(), WHITE);
                ostrel_flash_guard_apply(g, frame.data(), 16, 8, 64);
                ostrel_flash_guard_get_stats(g, &st);
                ASSERT_EQ(st.hold_active, f < 41) << f;
            }
            // The steady white frames during and after the hold count no new flicker.
            EXPECT_EQ(st.flickers, 1u);
        }
        ostrel_flash_guard_destroy(g);
    }
    // Limit 0 turns the guard off; limits clamp; a new size starts over.
    OstrelFlashGuard *g = ostrel_flash_guard_create();
    std::vector<uint32_t> frame(4, BLACK);
    // Limits above 255 are expected to clamp to 255.
    ostrel_flash_guard_set_limit(g, 300);
    EXPECT_EQ(ostrel_flash_guard_get_limit(g), 255);
    ostrel_flash_guard_set_limit(g, 0);
    // With a limit of 0, every frame passes unchanged and returns 0, even the black-to-white jump.
    EXPECT_EQ(ostrel_flash_guard_apply(g, frame.data(), 2, 2, 8), 0);
    std::fill(frame.begin(), frame.end(), WHITE);
    EXPECT_EQ(ostrel_flash_guard_apply(g, frame.data(), 2, 2, 8), 0);
    EXPECT_EQ(frame[0], WHITE);
    ostrel_flash_guard_set_limit(g, 12);
    // Re-enabling is expected to treat the next frame as the first, so it is not limited against
    // the earlier ones.
    EXPECT_EQ(ostrel_flash_guard_apply(g, frame.data(), 2, 2, 8), 0) << "first frame";
    std::fill(frame.begin(), frame.end(), BLACK);
    // A 4 x 1 frame (stride 16) differs in size, so it is expected to start over rather than be
    // guarded.
    EXPECT_EQ(ostrel_flash_guard_apply(g, frame.data(), 4, 1, 16), 0) << "first frame of a new size";
    OstrelFlashGuardStats st;
    // A null guard is expected to report zero frames.
    ostrel_flash_guard_get_stats(nullptr, &st);
    EXPECT_EQ(st.frames, 0u);
    ostrel_flash_guard_destroy(g);
}
