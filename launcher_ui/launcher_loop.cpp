/* launcher_loop.cpp - the launcher window's loop: Dear ImGui on the SDL2
 * window with the OpenGL 3 renderer (no ini file), the pictures and fonts
 * beside the executable, the style from the theme, event routing with the
 * window ratio, gamepad polling, the debug script step and the frame. */
#include "launcher_ui/launcher_loop.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/stop_signal.h"
#include "base/user_file.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl2.h"
#include "imgui_internal.h"
#include "launcher/consoles/controller_paks.h"
#include "launcher/consoles/pad_profile_glue.h"
#include "ui_base/font_atlas.h"
#include "launcher_ui/emoji_flags.h"
#include "launcher_ui/emoji_render.h"
#include "launcher_ui/emoji_text.h"
#include "launcher_ui/controller_config.h"
#include "launcher_ui/launcher_capture.h"
#include "launcher_ui/launcher_debug.h"
#include "launcher_ui/launcher_keys.h"
#include "launcher_ui/launcher_nav.h"
#include "launcher_ui/launcher_prepare.h"
#include "launcher_ui/picker_pump.h"

LauncherTheme g_th;

namespace {

enum TextureSlot {
    kBoxArt,
    kPad,
    kPadAnalog,
    kPadDigital,
    kBrand,
    kWordmark,
    kCartEmpty,
    kCartRed,
    kCartBlue,
    kCartYellow,
    kCartGreen,
    kTpakEmpty,
    kVerdictOk,
    kVerdictWarn,
    kVerdictBad,
    kVerdictNone,
    kMemcard,
    kTextureCount
};

LauncherTexture s_textures[kTextureCount];
LauncherPadInfo s_pads[8];
int s_pad_count;
std::string s_font_paths[4];
ImFont *g_im_font;
uint8_t pad_used;

ImU32 col32(const LauncherColor &c, float alpha_scale = 1.0f)
{
    return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}

std::string img(const char *name) { return asset((std::string("assets/img/") + name).c_str()); }

/* A 32-bit TGA carries its own alpha; others are keyed on the top-left colour. */
LauncherTexture load_pad_picture(const std::string &path)
{
    unsigned char header[18];
    FILE *f = user_file_open(path.c_str(), USER_FILE_PICTURE, nullptr, 0);
    bool alpha = false;
    if (f) {
        alpha = fread(header, 1, sizeof header, f) == sizeof header && header[16] == 32;
        fclose(f);
    }
    return alpha ? launcher_texture_load(path.c_str()) : launcher_texture_load_colorkey(path.c_str(), 24);
}

void load_textures(const LauncherModel *m)
{
    const SystemProfile *prof = m->profile;
    s_textures[kBoxArt] = launcher_texture_load(
        asset(m->box_art_path && m->box_art_path[0] ? m->box_art_path : "assets/img/boxart.tga").c_str());
    s_textures[kPad] = load_pad_picture(img(prof && prof->pad_image ? prof->pad_image : "pad.tga"));
    if (prof && prof->pad_image_analog)
        s_textures[kPadAnalog] = launcher_texture_load(img(prof->pad_image_analog).c_str());
    if (prof && prof->pad_image_digital)
        s_textures[kPadDigital] = launcher_texture_load(img(prof->pad_image_digital).c_str());
    const char *brand = prof && prof->brand_image ? prof->brand_image : "brand_mark.tga";
    if (brand[0]) s_textures[kBrand] = launcher_texture_load(img(brand).c_str());
    if (prof && prof->wordmark_image && prof->wordmark_image[0])
        s_textures[kWordmark] = launcher_texture_load(img(prof->wordmark_image).c_str());
    if (launcher_model_pak_ports(m) > 0) {
        const char *carts[] = {"cart_empty.tga",  "cart_red.tga",   "cart_blue.tga",
                               "cart_yellow.tga", "cart_green.tga", "tpak_empty.tga"};
        for (int i = 0; i < 6; ++i) s_textures[kCartEmpty + i] = launcher_texture_load(img(carts[i]).c_str());
    }
    const char *always[] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga", "verdict_none.tga", "memcard.tga"};
    for (int i = 0; i < 5; ++i) s_textures[kVerdictOk + i] = launcher_texture_load(img(always[i]).c_str());
}

/* A font file read whole within a font's cap, in a buffer the font atlas
 * frees; null when it cannot be read. */
void *font_bytes(const std::string &path, int *size)
{
    char *data = nullptr;
    size_t n = 0;
    if (path.empty() || !user_file_read(path.c_str(), USER_FILE_FONT, &data, &n, nullptr, 0)) return nullptr;
    // An empty file is a damaged font: said so, as one that cannot be built.
    if (n == 0) launcher_font_atlas_report_damaged();
    void *owned = n && n <= INT_MAX ? ImGui::MemAlloc(n) : nullptr;
    if (owned) memcpy(owned, data, n);
    free(data);
    *size = (int)n;
    return owned;
}

/* Whether FreeType can draw the font at any size: a font of fixed bitmap
 * strikes only (a colour emoji font) cannot be merged at the interface's
 * size, and its characters fall back to the main font's. */
bool font_scales(const void *data, int size)
{
    FT_Library lib;
    if (FT_Init_FreeType(&lib) != 0) return false;
    FT_Face face;
    bool scales = FT_New_Memory_Face(lib, (const FT_Byte *)data, size, 0, &face) == 0;
    if (scales) {
        scales = FT_IS_SCALABLE(face);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return scales;
}

/* Adds the font at path to the atlas (merged per cfg); null when it cannot
 * be read or, with `scalable`, when it has bitmap strikes only. */
ImFont *add_font(const std::string &path, float size, const ImFontConfig *cfg, const ImWchar *ranges,
                 bool scalable = false)
{
    int n = 0;
    void *data = font_bytes(path, &n);
    if (!data) return nullptr;
    if (scalable && !font_scales(data, n)) {
        ImGui::MemFree(data);
        return nullptr;
    }
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(data, n, size, cfg, ranges);
}

void apply_scale(float scale, bool first)
{
    ImGuiIO &io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    cfg.RasterizerDensity = scale > 0 ? scale : 1.0f;
    float size = g_th.font_size > 0 ? g_th.font_size : 18.0f;
    static const ImWchar symbol_ranges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                            0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
    static const ImWchar emoji_ranges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};
    ImFontConfig def = cfg;   // Dear ImGui's built-in font, when a file is missing or damaged
    def.SizePixels = size;
    ImFont *font = add_font(s_font_paths[0], size, &cfg, launcher_font_atlas_text_ranges);
    if (!font) font = io.Fonts->AddFontDefault(&def);
    ImFontConfig merge = cfg;
    merge.MergeMode = true;
    add_font(s_font_paths[1], size, &merge, io.Fonts->GetGlyphRangesJapanese());
    merge.PixelSnapH = true;
    add_font(s_font_paths[2], size, &merge, symbol_ranges);
    add_font(s_font_paths[3], size, &merge, emoji_ranges, true);
    // A font file that opens but cannot be built leaves the built-in font
    // alone, with the emoji sprites on it.
    font = launcher_font_atlas_build(io.Fonts, font, &def, launcher_ui_emoji_atlas_build);
    g_im_font = font;
    static bool reported;
    if (!reported) {
        reported = true;
        fprintf(stderr, "[tav] color emoji backend: %s; flags: %s\n", ostrel_emoji_backend_name(),
                ostrel_emoji_flags_available() ? "bundled sheet" : "provider");
    }
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();

    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    launcher_theme_style(&g_th, &style);
    ImGui::GetStyle() = style;
    if (first) launcher_boot_timing_mark("tav:fonts_built");
}

/* The pointer for this frame, in UI units. The SDL binding reads the
 * pointer from the desktop while the window has the keyboard, and on X11
 * that reading lags: it stays where a button last went down, so hover
 * stayed put and a click acted at the old place. While the pointer is over
 * the window, SDL's own position (from the window's motion events) wins;
 * while it is outside with no button held the interface has no pointer,
 * and neither has it while a capture runs (the page does not answer the
 * pointer then, so nothing hovers and the listening button keeps its
 * highlight). */
void feed_pointer(const LauncherPlatform *platform, bool capture)
{
    ImGuiIO &io = ImGui::GetIO();
    int x = 0, y = 0;
    Uint32 buttons = SDL_GetMouseState(&x, &y);
    bool over = SDL_GetMouseFocus() == platform->window;
    bool away = capture || (!over && !buttons && SDL_GetKeyboardFocus() == platform->window);
    if (away) {
        io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    } else if (over) {
        float r = platform->window_ratio > 0 ? platform->window_ratio : 1.0f;
        io.AddMousePosEvent(x / r, y / r);
    }
}

/* Milliseconds until the caret of the text field being typed into blinks
 * (Dear ImGui shows it while its clock, modulo 1.2 s, is at most 0.8 s,
 * and always while the clock is below zero after a key); 2000 with no
 * field active or the blink off. */
int caret_wait_ms(void)
{
    ImGuiContext &g = *GImGui;
    ImGuiInputTextState *st = g.ActiveId ? ImGui::GetInputTextState(g.ActiveId) : nullptr;
    if (!st || !g.IO.ConfigInputTextCursorBlink) return 2000;
    float t = st->CursorAnim, left;
    if (t <= 0) left = 0.8f - t;
    else {
        float phase = ImFmod(t, 1.2f);
        left = phase <= 0.8f ? 0.8f - phase : 1.2f - phase;
    }
    int ms = (int)(left * 1000.0f) + 1;
    return ms < 1 ? 1 : ms > 2000 ? 2000 : ms;
}

/* An event that moves nothing: an axis of a pad that rests afterwards,
 * its sticks short of the level and no button held (its triggers move
 * nothing outside a capture, which keeps the display's pace itself). */
bool pad_noise(const SDL_Event &ev)
{
    if (ev.type == SDL_CONTROLLERAXISMOTION) return launcher_input_gamepad_at_rest(ev.caxis.which);
    if (ev.type == SDL_JOYAXISMOTION) return launcher_input_gamepad_at_rest(ev.jaxis.which);
    return false;
}

/* An event of a pad: SDL's joystick and game controller events. */
bool pad_event(const SDL_Event &ev) { return ev.type >= SDL_JOYAXISMOTION && ev.type < SDL_FINGERDOWN; }

int s_drawn_for = LAUNCHER_DRAWN_AT_REST;

char s_notice_title[96], s_notice[1200];

/* The notice box, while there is a notice. */
void draw_notice(void)
{
    if (!s_notice[0]) return;
    char id[128];
    snprintf(id, sizeof id, "%s##notice", s_notice_title);
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) return;
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 26);
    ImGui::TextUnformatted(s_notice);
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    bool done = ImGui::Button("OK", ImVec2(120, 0));
    done = done || ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false) ||
           ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    if (done) {
        s_notice[0] = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}   // namespace

void launcher_ui_loop_notice(const char *title, const char *text)
{
    snprintf(s_notice_title, sizeof s_notice_title, "%s", title ? title : "");
    snprintf(s_notice, sizeof s_notice, "%s", text ? text : "");
}

int launcher_ui_loop_drawn_for(void) { return s_drawn_for; }

const LauncherPadInfo *launcher_ui_loop_pads(int *count)
{
    if (count) *count = s_pad_count;
    return s_pads;
}

LauncherTexture launcher_ui_loop_picture(const char *name)
{
    static const char *const names[kTextureCount] = {
        "boxart",     "pad",          "pad_analog",  "pad_digital",  "brand",      "wordmark",
        "cart_empty", "cart_red",     "cart_blue",   "cart_yellow",  "cart_green", "tpak_empty",
        "verdict_ok", "verdict_warn", "verdict_bad", "verdict_none", "memcard"};
    for (int i = 0; name && i < kTextureCount; ++i)
        if (!strcmp(names[i], name)) return s_textures[i];
    return LauncherTexture{};
}

std::string asset(const char *path)
{
    std::string p = path ? path : "";
    for (char &c : p)
        if (c == '\\') c = '/';
    if (!p.empty() && (p[0] == '/' || (p.size() > 2 && p[1] == ':' && p[2] == '/'))) return p;
    std::string base;
    if (char *b = SDL_GetBasePath()) {
        base = b;
        SDL_free(b);
    }
    for (char &c : base)
        if (c == '\\') c = '/';
    if (!base.empty() && base.back() != '/' && !p.empty()) base += '/';
    return base + p;
}

void draw_crt_background(const ImVec2 &pos, const ImVec2 &size)
{
    ImDrawList *bg = ImGui::GetBackgroundDrawList();
    float mid = pos.y + 0.42f * size.y;
    ImU32 top = col32(g_th.bg), low = col32(g_th.panel);
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, mid), top, top, low, low);
    bg->AddRectFilledMultiColor(ImVec2(pos.x, mid), ImVec2(pos.x + size.x, pos.y + size.y), low, low, top, top);
    ImU32 glow = col32(g_th.accent, 0.1f), clear = col32(g_th.accent, 0.0f);
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, pos.y + 90), glow, glow, clear, clear);
    if (g_th.crt_scanlines) {
        ImDrawList *fg = ImGui::GetForegroundDrawList();
        for (float y = pos.y; y < pos.y + size.y; y += 3)
            fg->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), col32(g_th.shadow), 1.0f);
    }
}

int launcher_backend_run(LauncherPlatform *platform, LauncherModel *m, const LauncherTheme &theme)
{
    LaunchCommitState commit;
    launcher_ui_prepare_begin(&commit);
    launcher_boot_timing_mark("tav:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    launcher_ui_nav_reset();
    launcher_ui_keys_reset();
    ImGuiIO &io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    const char *nav_always_env = getenv("QVR_NAV_ALWAYS");
    bool nav_always = nav_always_env && nav_always_env[0] == '1';
    pad_used = 0;
    g_th = theme;
    ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_boot_timing_mark("tav:imgui_gl_ready");
    load_textures(m);
    if (!ostrel_emoji_flags_load(asset("assets/img/flags.png").c_str()))
        fprintf(stderr, "[tav] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
    launcher_boot_timing_mark("tav:textures_loaded");
    const char *fonts[] = {"assets/fonts/LatoLatin-Regular.ttf", "assets/fonts/NotoSansJP-Subset.ttf",
                           "assets/fonts/NotoSansSymbols2-Regular.ttf", "assets/fonts/OpenMoji-black-glyf.ttf"};
    for (int i = 0; i < 4; ++i) s_font_paths[i] = asset(fonts[i]);
    launcher_debug_init();
    const char *smoke = getenv("QVR_SMOKE_FRAMES");
    int smoke_limit = smoke ? atoi(smoke) : 0;
    int frames = 0;
    float font_scale = 0;
    bool first_swap = true;
    s_pad_count = 0;
    Uint32 last_event = SDL_GetTicks();
    int last_event_for = LAUNCHER_DRAWN_FOR_EVENT;   // the last event that moved something came from a pad or not
    launcher_ui_picker_pump_start(platform);

    while ((!m->action && !platform->quit_requested) || commit.prep.job.running) {
        if (launcher_ui_prepare_poll(&commit, platform, m)) break;
        bool job = commit.prep.job.running;
        if (smoke_limit > 0 && frames++ >= smoke_limit) {
            if (job) {
                commit.close_when_done = 1;
            } else {
                platform->quit_requested = 1;
                break;
            }
        }
        // Nothing moves three seconds after the last event (tooltips and
        // the messages an event shows for a few seconds have run their
        // course): the loop then waits for the next event, drawing every two
        // seconds all the same. A job, a capture, a script, text entry, a
        // held pad and the netplay pages (countdowns, the network) keep the
        // display's pace. A text field being typed into needs a frame only
        // when its caret blinks.
        bool working = job || smoke_limit > 0 || launcher_debug_active() || launcher_ui_capture_active(m) ||
                       m->view == LAUNCHER_VIEW_NETPLAY_SERVER || m->view == LAUNCHER_VIEW_LOBBY ||
                       m->view == LAUNCHER_VIEW_NETPLAY_MODE || launcher_ui_controller_auto_map_running(m);
        bool held = false, recent = SDL_GetTicks() - last_event < 3000;
        for (int i = 0; i < s_pad_count && !working && !held; i++)
            held = !launcher_input_gamepad_at_rest(s_pads[i].instance_id);
        bool moving = working || held || recent;
        s_drawn_for = working  ? LAUNCHER_DRAWN_FOR_WORK
                      : held   ? LAUNCHER_DRAWN_FOR_PAD
                      : recent ? last_event_for
                               : LAUNCHER_DRAWN_AT_REST;
        // A batch of events that only moves a stick or trigger of a pad left
        // at rest (a worn stick's noise) draws nothing: the loop takes it
        // and sleeps on for the rest of the wait.
        int wait = moving ? 16 : caret_wait_ms();
        Uint32 asleep = SDL_GetTicks();
        SDL_Event ev;
        for (Uint32 gone = 0; SDL_WaitEventTimeout(&ev, gone < (Uint32)wait ? wait - (int)gone : 0);
             gone = SDL_GetTicks() - asleep) {
            bool quiet = true, from_pad = false;
            do {
                bool noise = pad_noise(ev);
                quiet = quiet && noise;
                from_pad = from_pad || (!noise && pad_event(ev));
                float r = platform->window_ratio;
                if (r != 1.0f && r > 0) {
                    if (ev.type == SDL_MOUSEMOTION) {
                        ev.motion.x = (int)(ev.motion.x / r), ev.motion.y = (int)(ev.motion.y / r);
                        ev.motion.xrel = (int)(ev.motion.xrel / r), ev.motion.yrel = (int)(ev.motion.yrel / r);
                    } else if (ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) {
                        ev.button.x = (int)(ev.button.x / r), ev.button.y = (int)(ev.button.y / r);
                    }
                }
                if (ev.type == SDL_QUIT) (job ? commit.close_when_done : platform->quit_requested) = 1;
                if (job) {
                    launcher_ui_keys_feed(&ev);
                    continue;
                }
                if (launcher_ui_capture_route_event(m, &ev, s_pads, s_pad_count))
                    continue; /* a running capture owns the event */
                if (ev.type == SDL_CONTROLLERBUTTONDOWN || ev.type == SDL_JOYBUTTONDOWN) pad_used = 1;
                launcher_ui_keys_feed(&ev);
            } while (SDL_PollEvent(&ev));
            if (!quiet) {
                last_event = SDL_GetTicks();
                last_event_for = from_pad ? LAUNCHER_DRAWN_FOR_PAD : LAUNCHER_DRAWN_FOR_EVENT;
                if (!moving) s_drawn_for = last_event_for;
            }
            if (!quiet || moving) break;
        }
        // A stop signal closes the launcher as its close button does.
        if (stop_signal_taken()) (job ? commit.close_when_done : platform->quit_requested) = 1;
        launcher_platform_refresh_metrics(platform);
        if (platform->ui_scale != font_scale || launcher_ui_emoji_atlas_dirty()) {
            apply_scale(platform->ui_scale, font_scale == 0);
            font_scale = platform->ui_scale;
        }
        if (!job) {
            s_pad_count = launcher_input_poll(s_pads, 8, m->offers_gyro);
            launcher_binds_sync_psx_pad_sources(m, s_pads, s_pad_count);
            launcher_binds_hydrate_snes_pad_names(m, s_pads, s_pad_count);
            launcher_ui_capture_frame(m);
        }

        ImGui_ImplOpenGL3_NewFrame();
        bool auto_map = launcher_ui_controller_auto_map_running(m);
        if (!job && !launcher_ui_capture_active(m) && !launcher_ui_capture_holds_pads() && !auto_map && pad_used)
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        ImGui_ImplSDL2_NewFrame();
        if (platform->window_ratio != 1.0f && platform->logical_width > 0) {
            bool minimised = SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MINIMIZED;
            io.DisplaySize =
                minimised ? ImVec2(0, 0) : ImVec2((float)platform->logical_width, (float)platform->logical_height);
            io.DisplayFramebufferScale = ImVec2(platform->ui_scale, platform->ui_scale);
        }
        feed_pointer(platform, launcher_ui_capture_active(m) && !job);
        launcher_ui_nav_before_frame();
        ImGui::NewFrame();
        launcher_ui_nav_after_new_frame();
        if (nav_always) ImGui::GetCurrentContext()->NavDisableHighlight = false; /* the cursor stays visible */
        if (job) launcher_ui_prepare_draw(&commit);
        else {
            draw_notice();
            draw_ui(m, g_th, (float)platform->logical_width);
        }
        launcher_ui_nav_end_frame();
        ImGui::Render();
        launcher_ui_prepare_idle(&commit, platform, m);
        glViewport(0, 0, platform->drawable_width, platform->drawable_height);
        glClearColor(g_th.bg.r, g_th.bg.g, g_th.bg.b, g_th.bg.a);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (!job) launcher_debug_step(platform, m);
        else if (launcher_debug_step_pending(platform)) commit.close_when_done = 1;
        launcher_ui_picker_pump_keep_frame(platform);
        launcher_platform_present(platform);
        if (first_swap) {
            first_swap = false;
            launcher_boot_timing_mark("tav:first_swap");
        }
    }

    launcher_ui_picker_pump_stop();
    s_notice[0] = 0;
    launcher_boot_timing_mark("tav:action_requested");
    launcher_input_shutdown();
    launcher_boot_timing_mark("tav:input_closed");
    for (LauncherTexture &t : s_textures) launcher_texture_free(&t);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    launcher_boot_timing_mark("tav:backend_closed");
    launcher_ui_prepare_end(&commit, platform, m);
    if (m->action == 1 || m->action == 3) launcher_binds_prepare_psx_launch(m, s_pads, s_pad_count);
    return m->action;
}
