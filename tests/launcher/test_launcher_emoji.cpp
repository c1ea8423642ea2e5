// Colour emoji in the launcher: the scanner's clusters, the country-flag
// sheet's load rule and cell reduction, the FreeType colour backend with the
// system's colour emoji font, the sprite registry's display and restore
// forms with 32-bit glyphs in the font atlas and the text field callback,
// and one launcher window with its fonts (Japanese text and symbols).
#include "tests/launcher_host.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imgui.h"
#include "launcher/emoji_scan.h"
#include "launcher_ui/emoji_flags.h"
#include "launcher_ui/emoji_render.h"
#include "launcher_ui/emoji_text.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace {

const char GRIN[] = "\xF0\x9F\x98\x80";   // U+1F600
const char HEART[] = "\xE2\x9D\xA4";      // U+2764
const char VS16[] = "\xEF\xB8\x8F";       // U+FE0F
const char ZWJ[] = "\xE2\x80\x8D";        // U+200D
const char MAN[] = "\xF0\x9F\x91\xA8", WOMAN[] = "\xF0\x9F\x91\xA9", GIRL[] = "\xF0\x9F\x91\xA7";
const char TONE[] = "\xF0\x9F\x8F\xBD";   // U+1F3FD
const char RI_J[] = "\xF0\x9F\x87\xAF", RI_P[] = "\xF0\x9F\x87\xB5", RI_F[] = "\xF0\x9F\x87\xAB";
const char RI_R[] = "\xF0\x9F\x87\xB7", RI_U[] = "\xF0\x9F\x87\xBA", RI_S[] = "\xF0\x9F\x87\xB8";

std::string s(std::initializer_list<const char *> parts)
{
    std::string r;
    for (const char *p : parts) r += p;
    return r;
}

// A tag character U+E0000 + c as UTF-8.
std::string tag(uint32_t c)
{
    uint32_t cp = 0xE0000 + c;
    return {(char)(0xF0 | (cp >> 18)), (char)(0x80 | ((cp >> 12) & 0x3F)), (char)(0x80 | ((cp >> 6) & 0x3F)),
            (char)(0x80 | (cp & 0x3F))};
}

TEST(EmojiScan, ClustersAndWhatIsNotAnEmoji)
{
    const std::string england = s({"\xF0\x9F\x8F\xB4"}) + tag('g') + tag('b') + tag('e') + tag('n') + tag('g');
    struct Case {
        const char *what;
        std::string text;
        size_t from;
        int found;
        size_t start, length;
    } cases[] = {
        {"plain text", "hello, world", 0, 0, 0, 0},
        {"one emoji amid text", s({"ab", GRIN, "c"}), 0, 1, 2, 4},
        {"search starts after the first", s({GRIN, "x", GRIN}), 1, 1, 5, 4},
        {"digit alone", "7", 0, 0, 0, 0},
        {"digit with U+FE0F but no keycap", s({"7", VS16}), 0, 0, 0, 0},
        {"keycap without U+FE0F", "7\xE2\x83\xA3", 0, 1, 0, 4},
        {"keycap # U+FE0F U+20E3", s({"#", VS16, "\xE2\x83\xA3"}), 0, 1, 0, 7},
        {"lone regional indicator", RI_J, 0, 1, 0, 4},
        {"flag of two indicators", s({RI_J, RI_P}), 0, 1, 0, 8},
        {"third indicator starts the next", s({RI_J, RI_P, RI_F}), 8, 1, 8, 4},
        {"text-default heart alone", HEART, 0, 0, 0, 0},
        {"heart with U+FE0F", s({HEART, VS16}), 0, 1, 0, 6},
        {"text-default with U+FE0F and a tone", s({"\xE2\x98\x9D", VS16, TONE}), 0, 1, 0, 10},
        {"base and skin tone", s({"\xF0\x9F\x91\x8D", TONE}), 0, 1, 0, 8},
        {"skin tone alone", TONE, 0, 1, 0, 4},
        {"two tones: the second is its own", s({TONE, TONE}), 0, 1, 0, 4},
        {"black flag with closed tags", england + tag(0x7F) + "!", 0, 1, 0, 28},
        {"black flag with unclosed tags", england + "!", 0, 1, 0, 4},
        {"family of three joined", s({MAN, ZWJ, WOMAN, ZWJ, GIRL}), 0, 1, 0, 18},
        {"tone inside a joined sequence", s({WOMAN, TONE, ZWJ, "\xF0\x9F\x92\xBB"}), 0, 1, 0, 15},
        {"trailing joiner is left out", s({MAN, ZWJ}), 0, 1, 0, 4},
        {"joiner before a letter is left out", s({MAN, ZWJ, "x"}), 0, 1, 0, 4},
        {"truncated sequence is skipped", s({"\xF0\x9F\x98", GRIN}), 0, 1, 3, 4},
        {"truncated sequence at the end", "ab\xF0\x9F\x98", 0, 0, 0, 0},
        {"stray continuation bytes", s({"\x80\xBF", GRIN}), 0, 1, 2, 4},
    };
    for (const Case &c : cases) {
        size_t start = 99, length = 99;
        int found = ostrel_emoji_scan(c.text.data(), c.text.size(), c.from, &start, &length);
        EXPECT_EQ(found, c.found) << c.what;
        if (found && c.found) {
            EXPECT_EQ(start, c.start) << c.what;
            EXPECT_EQ(length, c.length) << c.what;
        }
    }
    size_t a, b;
    EXPECT_EQ(ostrel_emoji_scan(nullptr, 4, 0, &a, &b), 0);
    EXPECT_EQ(ostrel_emoji_scan(GRIN, 4, 0, nullptr, &b), 0);
}

// The backend's name in a child process whose OSTREL_UI_EMOJI_FONT names
// font (the choice is made once per process: this test comes before any
// other that renders).
std::string backend_in_child(const char *font)
{
    int fds[2];
    if (pipe(fds) != 0) return "pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("OSTREL_UI_EMOJI_FONT", font, 1);
        const char *name = ostrel_emoji_backend_name();
        if (write(fds[1], name, strlen(name)) < 0) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    char buf[64] = "";
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return std::string(buf, n > 0 ? (size_t)n : 0);
}

TEST(EmojiRender, NotoColorEmojiThroughFreeType)
{
    // A font without colour glyphs chosen by the variable leaves the backend
    // off although the colour font is installed; a missing file is passed
    // over.
    EXPECT_EQ(backend_in_child("/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"), "none");
    EXPECT_EQ(backend_in_child("/nonexistent/font.ttf"), "freetype");
    // A FIFO named there is passed over at once, not waited on.
    std::string fifo = testing::TempDir() + "emoji_font_" + std::to_string(getpid()) + ".fifo";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    alarm(60);
    EXPECT_EQ(backend_in_child(fifo.c_str()), "freetype");
    alarm(0);
    unlink(fifo.c_str());
    unsetenv("OSTREL_UI_EMOJI_FONT");
    ASSERT_EQ(std::string(ostrel_emoji_backend_name()), "freetype");
    EXPECT_EQ(ostrel_emoji_backend_available(), 1);

    OstrelEmojiImage img;
    ASSERT_EQ(ostrel_emoji_render(GRIN, 4, 18, &img), 1);
    EXPECT_EQ(img.height, 18);
    EXPECT_EQ(img.width, 19);
    // The face is yellow: the opaque pixels are mostly red and green.
    long sum[3] = {0, 0, 0}, opaque = 0;
    for (int i = 0; i < img.width * img.height; i++)
        if (img.pixels[4 * i + 3] == 255) {
            opaque++;
            for (int k = 0; k < 3; k++) sum[k] += img.pixels[4 * i + k];
        }
    ASSERT_GT(opaque, 150);
    EXPECT_GT(sum[0] / opaque, 180);
    EXPECT_GT(sum[1] / opaque, 120);
    EXPECT_LT(sum[2] / opaque, 100);
    ostrel_emoji_free(&img);

    struct Case {
        const char *what;
        std::string text;
        int height, ok, width;
    } cases[] = {
        {"twenty emoji draw sixteen",
         [] {
             std::string t;
             for (int i = 0; i < 20; i++) t += GRIN;
             return t;
         }(),
         18, 1, 306},
        {"a joined family side by side", s({MAN, ZWJ, WOMAN, ZWJ, GIRL}), 18, 1, 57},
        {"a letter the font lacks", "A", 18, 0, 0},
        {"height zero", GRIN, 0, 0, 0},
        {"empty text", "", 18, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ostrel_emoji_render(c.text.data(), c.text.size(), c.height, &img), c.ok) << c.what;
        EXPECT_EQ(img.width, c.width) << c.what;
        EXPECT_EQ(img.height, c.ok ? c.height : 0) << c.what;
        ostrel_emoji_free(&img);
    }
    EXPECT_EQ(ostrel_emoji_render_win32(GRIN, 4, 18, &img), 0);
}

// Writes a sheet of w x h pixels: every cell transparent but (J, P), opaque
// red at its top-left pixel and half-transparent green elsewhere, and the
// whole of (U, S) opaque blue.
void write_sheet(const std::string &path, int w, int h)
{
    std::vector<uint8_t> px((size_t)w * h * 4, 0);
    int cw = w / 26, ch = h / 26;
    auto fill = [&](int row, int col, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        for (int y = 0; y < ch; y++)
            for (int x = 0; x < cw; x++) {
                uint8_t *p = &px[(((size_t)row * ch + y) * w + col * cw + x) * 4];
                p[0] = r, p[1] = g, p[2] = b, p[3] = a;
            }
    };
    fill('J' - 'A', 'P' - 'A', 0, 255, 0, 128);
    uint8_t *corner = &px[(((size_t)('J' - 'A') * ch) * w + ('P' - 'A') * cw) * 4];
    corner[0] = 255, corner[1] = 0, corner[2] = 0, corner[3] = 255;
    fill('U' - 'A', 'S' - 'A', 0, 0, 255, 255);
    ASSERT_TRUE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4));
}

TEST(EmojiFlags, SheetOfTheRightSizeIsTakenAndAWrongOneRefused)
{
    std::string dir = testing::TempDir() + "emoji_flags_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    EXPECT_EQ(ostrel_emoji_flags_load(""), 0);
    EXPECT_EQ(ostrel_emoji_flags_load((dir + "/missing.png").c_str()), 0);
    EXPECT_EQ(ostrel_emoji_flags_available(), 0);
    EXPECT_EQ(ostrel_emoji_flags_has('J', 'P'), 0);

    write_sheet(dir + "/good.png", 260, 260);
    write_sheet(dir + "/wide.png", 260, 250);
    write_sheet(dir + "/small.png", 13, 13);
    ASSERT_EQ(ostrel_emoji_flags_load((dir + "/good.png").c_str()), 1);
    EXPECT_EQ(ostrel_emoji_flags_load((dir + "/wide.png").c_str()), 0);
    EXPECT_EQ(ostrel_emoji_flags_load((dir + "/small.png").c_str()), 0);
    EXPECT_EQ(ostrel_emoji_flags_available(), 1);   // the first sheet stays

    struct Has {
        char a, b;
        int has;
    } has[] = {{'J', 'P', 1}, {'j', 'p', 1}, {'U', 'S', 1}, {'F', 'R', 0}, {'Z', 'Z', 0}, {'@', 'P', 0}, {'J', '[', 0}};
    for (const Has &h : has) EXPECT_EQ(ostrel_emoji_flags_has(h.a, h.b), h.has) << h.a << h.b;

    char a = 0, b = 0;
    EXPECT_EQ(ostrel_emoji_flags_code(s({RI_J, RI_P}).c_str(), 8, &a, &b), 1);
    EXPECT_EQ(a, 'J');
    EXPECT_EQ(b, 'P');
    EXPECT_EQ(ostrel_emoji_flags_code(RI_J, 4, &a, &b), 0);
    EXPECT_EQ(ostrel_emoji_flags_code(s({RI_J, RI_P, "x"}).c_str(), 9, &a, &b), 0);
    EXPECT_EQ(ostrel_emoji_flags_code(s({RI_J, GRIN}).c_str(), 8, &a, &b), 0);

    // A 10 x 10 cell at height 20: 20 x 20; half-transparent green keeps its
    // colour, the opaque red corner covers its 2 x 2 box.
    OstrelEmojiImage img;
    ASSERT_EQ(ostrel_emoji_flags_render('j', 'p', 20, &img), 1);
    ASSERT_EQ(img.width, 20);
    ASSERT_EQ(img.height, 20);
    const uint8_t *mid = img.pixels + 4 * (10 * 20 + 10), *corner = img.pixels;
    EXPECT_EQ(std::vector<int>(mid, mid + 4), (std::vector<int>{0, 255, 0, 128}));
    EXPECT_EQ(std::vector<int>(corner, corner + 4), (std::vector<int>{255, 0, 0, 255}));
    ostrel_emoji_free(&img);
    EXPECT_EQ(img.pixels, nullptr);
    // Through the renderer: the sheet's flag, else the colour font draws
    // the two letters side by side.
    ASSERT_EQ(ostrel_emoji_render(s({RI_U, RI_S}).c_str(), 8, 10, &img), 1);
    EXPECT_EQ(img.width, 10);
    EXPECT_EQ(std::vector<int>(img.pixels, img.pixels + 4), (std::vector<int>{0, 0, 255, 255}));
    ostrel_emoji_free(&img);
    ASSERT_EQ(ostrel_emoji_render(s({RI_F, RI_R}).c_str(), 8, 18, &img), 1);
    EXPECT_EQ(img.width, 38);   // two 136-pixel letters of the 128-pixel strike
    ostrel_emoji_free(&img);
    EXPECT_EQ(ostrel_emoji_flags_render('F', 'R', 18, &img), 0);
    EXPECT_EQ(ostrel_emoji_flags_render('U', 'S', 0, &img), 0);
    EXPECT_EQ(ostrel_emoji_flags_render('U', 'S', 10, nullptr), 0);
}

TEST(EmojiText, DisplayAndRestoreWithAtlasGlyphs)
{
    static_assert(sizeof(ImWchar) == 4, "the atlas takes 32-bit characters");
    unsetenv("OSTREL_UI_EMOJI_FONT");
    const std::string text = s({"hi ", GRIN, " team ", MAN, ZWJ, WOMAN, ZWJ, GIRL, "!"});
    char out[1024], back[1024];
    // Before the first atlas build the emoji stay as they are.
    emoji_display(text.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), text);
    EXPECT_TRUE(launcher_ui_emoji_sprites().empty());

    ImGui::CreateContext();
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    ImFont *font = atlas->AddFontDefault();
    ASSERT_EQ(launcher_ui_emoji_atlas_build(atlas, font, 18.0f), 1);
    emoji_display(text.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), "hi \xF3\xB0\x80\x80 team \xF3\xB0\x80\x81!");
    EXPECT_EQ(launcher_ui_emoji_atlas_dirty(), 1);
    emoji_restore(out, back);
    EXPECT_EQ(std::string(back), text);
    // The same sequence in another text takes the same character.
    emoji_display(s({GRIN, GRIN}).c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), "\xF3\xB0\x80\x80\xF3\xB0\x80\x80");
    ASSERT_EQ(launcher_ui_emoji_sprites().size(), 2u);

    struct Case {
        const char *what;
        std::string in;
        size_t capacity;
        std::string want;
    } cases[] = {
        {"two letters and an emoji in 5 bytes", s({"ab", GRIN}), 5, "ab"},
        {"an emoji alone in 5 bytes", GRIN, 5, "\xF3\xB0\x80\x80"},
        {"plain text cut to the room", "abcdef", 4, "abc"},
        {"empty text", "", 8, ""},
    };
    for (const Case &c : cases) {
        emoji_display(c.in.c_str(), out, c.capacity);
        EXPECT_EQ(std::string(out), c.want) << c.what;
    }
    // A plane-15 character of no sprite stays.
    emoji_restore("x\xF3\xB0\x8F\xA7y", back);
    EXPECT_EQ(std::string(back), "x\xF3\xB0\x8F\xA7y");

    // The next build puts the sprites into the atlas as coloured glyphs of
    // the font, vertically centred on the 18-pixel line.
    ASSERT_EQ(launcher_ui_emoji_atlas_build(atlas, font, 18.0f), 1);
    EXPECT_EQ(launcher_ui_emoji_atlas_dirty(), 0);
    const ImFontGlyph *g = font->FindGlyphNoFallback((ImWchar)0xF0000);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->X1 - g->X0, 19);
    EXPECT_EQ(g->Y1 - g->Y0, 18);
    EXPECT_EQ(g->AdvanceX, 20);
    EXPECT_TRUE(g->Colored);
    const EmojiSprite &grin = launcher_ui_emoji_sprites()[0];
    unsigned char *tex;
    int tw, th;
    atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
    const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(grin.atlas_glyph);
    for (int y = 0; y < grin.height; y++)
        ASSERT_EQ(memcmp(tex + 4 * ((size_t)(r->Y + y) * tw + r->X), &grin.pixels[4 * (size_t)y * grin.width],
                         4 * (size_t)grin.width),
                  0)
            << "row " << y;

    // Pasting a heart into a field: one private-use character, the caret
    // just after it.
    char buf[64] = "ab\xE2\x9D\xA4\xEF\xB8\x8F"
                   "cd";
    ImGuiInputTextCallbackData data;
    data.Ctx = ImGui::GetCurrentContext();
    data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    data.Buf = buf;
    data.BufTextLen = (int)strlen(buf);
    data.BufSize = sizeof buf;
    data.CursorPos = 8;
    EXPECT_EQ(emoji_input_callback(&data), 0);
    EXPECT_EQ(std::string(buf), "ab\xF3\xB0\x80\x82"
                                "cd");
    EXPECT_EQ(data.CursorPos, 6);
    EXPECT_EQ(data.SelectionStart, 6);
    EXPECT_EQ(data.SelectionEnd, 6);
    ImGui::DestroyContext();
}

// One window run with the game's title in Japanese with symbols: the fonts
// beside the executable draw it (see the kept screenshot), the flag sheet
// built beside the executable loads and the colour backend is FreeType.
TEST_F(LauncherHost, WindowDrawsJapaneseAndSymbolsWithItsFonts)
{
    setup = [](LauncherSettings &, LauncherGameInfo &info) {
        info.title = "\xE3\x83\xB4\xE3\x82\xA7\xE3\x83\xAB\xE3\x83\xA2\xE3\x83\xA9 \xE2\x98\x85 "
                     "\xE5\x86\x92\xE9\x99\xBA \xE2\x99\x9E";   // ヴェルモラ ★ 冒険 ♞
    };
    EntryRun r =
        entry({"QVR_SCRIPT=wait:2;shot:fonts.png;quit", "QVR_FORCE_USABLE_BOUNDS=1300x1000", "OSTREL_UI_EMOJI_FONT="});
    ASSERT_EQ(r.result, 1) << r.err;
    EXPECT_NE(r.err.find("[tav] color emoji backend: freetype; flags: bundled sheet\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[tav] no flag sheet"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[dbg] shot -> fonts.png"), std::string::npos) << r.err;
    std::string keep = "cp '" + dir + "/fonts.png' " + testing::TempDir() + "launcher_fonts.png";
    EXPECT_EQ(system(keep.c_str()), 0);
}

}   // namespace
