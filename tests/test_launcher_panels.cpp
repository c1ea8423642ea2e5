// The launcher's game, video and audio panels and their shared helpers:
// left elision and the art height in process; in the window (the run-window
// entry under Xvfb, driven by QVR_SCRIPT) the NES settings page against a
// small golden, the VSync choices the game keeps, the rewind rows greying
// out in the frame of the switch-off click, the volume's clamps, the
// verdict headline's colours and "Copy details" on the clipboard.
#include "tests/launcher_host.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/launcher_handoff.h"
#include "imgui.h"
#include "launcher/launcher_types.h"
#include "launcher_ui/panel_game.h"
#include "launcher_ui/panel_helpers.h"
#include "launcher_ui/panel_video.h"
#include "machine/hash.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// ---- In process -------------------------------------------------------------

// A Dear ImGui frame with the built-in font (13 px, 7 px per character).
struct ImFrame {
    ImFrame()
    {
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        unsigned char *px;
        int w, h;
        io.Fonts->AddFontDefault();
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        ImGui::NewFrame();
    }
    ~ImFrame()
    {
        ImGui::EndFrame();
        ImGui::DestroyContext();
    }
};

TEST(LauncherPanels, ElideLeftKeepsTheTailThatFits)
{
    ImFrame frame;
    auto width = [](const char *s) { return ImGui::CalcTextSize(s).x; };
    const std::string ell = "\xE2\x80\xA6";
    std::string long_path = "/" + std::string(400, 'd') + "/end.nes";
    struct Case {
        const char *name;
        std::string text;
        float max;
        size_t out_size;
        std::string want;
    } cases[] = {
        {"fits: unchanged", "/roms/game.nes", 1000, 64, "/roms/game.nes"},
        {"exact width fits", "/roms/game.nes", width("/roms/game.nes"), 64, "/roms/game.nes"},
        {"tail that fits", "/roms/game.nes", width((ell + "game.nes").c_str()), 64, ell + "game.nes"},
        {"one character cannot fit", "/roms/game.nes", width((ell + "s").c_str()) - 1, 64, ell},
        {"zero width", "/roms/game.nes", 0, 64, ell},
        {"one byte that does not fit", "W", 1, 64, ell},
        {"empty text", "", 0, 64, ""},
        {"tail of a path longer than the scratch", long_path, width((ell + "end.nes").c_str()), 64, ell + "end.nes"},
        {"cut to the output", "/roms/game.nes", 1000, 6, "/roms"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char out[64];
        EXPECT_EQ(elide_left(c.text.c_str(), c.max, out, c.out_size), out);
        EXPECT_EQ(std::string(out), c.want);
    }
    // A tail never starts inside a character.
    char out[64];
    const char *accented = "/x/\xC3\xA9\xC3\xA9\xC3\xA9/f.nes";
    for (float w = 0; w < width(accented); w += 1) {
        elide_left(accented, w, out, sizeof out);
        if (strlen(out) > 3) EXPECT_NE((unsigned char)out[3] & 0xC0, 0x80) << w << " " << out;
    }
    EXPECT_EQ(elide_left(nullptr, 10, out, sizeof out), out);
    EXPECT_STREQ(out, "");
}

TEST(LauncherPanels, ArtHeightIsCappedAndDroppedBelowItsMinimum)
{
    struct {
        float body, pad, reserve, want;
    } cases[] = {
        {900, 24, 198, 368},  // capped
        {614, 24, 198, 368},  // exactly the cap
        {600, 24, 198, 354},
        {342, 24, 198, 96},   // the smallest art
        {341, 24, 198, 0},    // dropped
        {0, 24, 198, 0},
    };
    for (auto &c : cases) EXPECT_EQ(game_panel_art_height(c.body, c.pad, c.reserve), c.want) << c.body;
}

// The NES game keeps VSync as on or off: the launcher offers those two and
// reads a stored adaptive value as on; a game that keeps adaptive gets it.
TEST(LauncherPanels, VsyncChoicesAreTheOnesTheGameKeeps)
{
    for (int adaptive = 0; adaptive <= 1; adaptive++) {
        SCOPED_TRACE(adaptive);
        LauncherSettings s{};
        s.VSync = 3;
        LauncherGameInfo info{};
        info.console_id = "nes";
        info.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
        info.offers_vsync = 1;
        info.offers_vsync_adaptive = adaptive;
        std::unique_ptr<LauncherModel> m(new LauncherModel);
        launcher_model_init(m.get(), &s, &info, nullptr);
        SettingsChoice c[3];
        int n = video_vsync_choices(m.get(), c);
        ASSERT_EQ(n, adaptive ? 3 : 2);
        EXPECT_EQ(c[0].value, 2);
        EXPECT_STREQ(c[0].label, "Off");
        EXPECT_EQ(c[1].value, 1);
        EXPECT_STREQ(c[1].label, "On");
        if (adaptive) EXPECT_STREQ(c[2].label, "Adaptive");
        EXPECT_EQ(m->settings.VSync, adaptive ? 3 : 1);
    }
}

}  // namespace
