// The save-state module's panel and browser: the one panel window (the
// save-state browser or the rewind view of rewind.cpp) with its keyboard and
// controller input, the status line and its TCP report, twelve slot files
// beside the quick-state file, each with a thumbnail file holding the SHA-1
// of the slot file and a 192 x 108 picture, and the scaler that keeps the
// latest presented picture as the current thumbnail. Slot and thumbnail
// files are read and written by the state files (host/state_file). Drawn
// with Dear ImGui inside the in-game menu's frame; main thread only.
#include "frontend/state_ui.h"
#include "frontend/ingame_menu.h"
#include "frontend/menu_render_imgui.h"
#include "frontend/quick_state.h"
#include "host/run_files.h"
#include "host/state_file.h"
#include "frontend/data_folder.h"
#include "host/window_link.h"
#include "ui_base/font_atlas.h"

#include <imgui.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

RurStateUi rur_state_ui_m;   // zero at start, in .bss: the slots' pictures make it large
static RurStateUi &M = rur_state_ui_m;

// The non-zero values at program start.
static const bool s_defaults = [] {
    M.columns = 4;
    M.enabled = 1;
    M.depth = 100;
    M.interval = 4;
    M.last_capture = -1;
    return true;
}();

void rur_state_ui_message(const char *text)
{
    snprintf(M.status, sizeof M.status, "%s", text ? text : "");
    long frame = M.host.frames_done ? (long)M.host.frames_done() : 0;
    printf("[rur states] f=%ld %s\n", frame, M.status);
    fflush(stdout);
}

int rur_state_ui_usable(void)
{
    return M.host.state_save && M.host.state_restore && (!M.host.states_available || M.host.states_available());
}

void rur_state_ui_thumb_release(StateThumb *thumb)
{
    if (thumb->texture) SDL_DestroyTexture(thumb->texture);
    thumb->texture = nullptr;
}

void rur_state_ui_thumb_image(StateThumb *thumb, float width, float height)
{
    if (thumb->has_picture && !thumb->texture && M.renderer) {
        thumb->texture = SDL_CreateTexture(M.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                           STATE_THUMB_W, STATE_THUMB_H);
        if (thumb->texture) SDL_UpdateTexture(thumb->texture, nullptr, thumb->pixels, 4 * STATE_THUMB_W);
    }
    ImVec2 size(width, height);
    if (thumb->texture) {
        ImGui::Image((ImTextureID)thumb->texture, size, ImVec2(0, 0), ImVec2(1, 1));
        return;
    }
    ImVec2 at = ImGui::GetCursorScreenPos();
    LauncherColor c = launcher_theme_by_name(RUR_UI_THEME).card;
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + width, at.y + height),
                                              ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a)), 4.0f);
    ImGui::Dummy(size);
}

// ------------------------------------------------------------ slots

// The file of slot i beside the quick state; empty without a state path.
static std::string path_for(int i) { return state_file_slot_path(M.state_path, i); }

static void scan_slot(int i)
{
    StateSlot &s = M.slots[i];
    rur_state_ui_thumb_release(&s.thumb);
    s.exists = 0;
    s.time[0] = 0;
    s.thumb.has_picture = 0;
    std::string path = path_for(i);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    s.exists = 1;
    struct tm local;
    time_t t = st.st_mtime;
    if (localtime_r(&t, &local)) strftime(s.time, sizeof s.time, "%Y-%m-%d %H:%M", &local);
    if (state_file_slot_thumb(path, s.thumb.pixels)) s.thumb.has_picture = 1;
}

static void save_slot(void)
{
    if (!rur_state_ui_usable()) return rur_state_ui_message("Save states are unavailable during online play");
    uint8_t *image = nullptr;
    size_t size = 0;
    char error[256] = {};
    if (!M.host.state_save(&image, &size, error, sizeof error)) return rur_state_ui_message(error);
    int i = M.slot_selection;
    std::string path = path_for(i);
    if (path.empty()) {
        // No quick state path: the slots beside it have none either.
        free(image);
        char why[200];
        snprintf(why, sizeof why, "Not saved: the save-state slot has no file: %s", state_slot_problem());
        return rur_state_ui_message(why);
    }
    if (!image || size == 0 || size > STATE_IMAGE_MAX) {
        free(image);
        return rur_state_ui_message("Could not write this save slot");
    }
    errno = 0;
    char refusal[600];
    int picture_error = 0;
    if (!state_file_slot_write(path, image, size, M.live.has_picture ? M.live.pixels : nullptr, refusal, sizeof refusal,
                               &picture_error)) {
        // Where and why, as the player can mend it; a place the slot may
        // not replace is said in the toast as well.
        int error = errno ? errno : EIO;
        free(image);
        char why[1400];
        if (refusal[0]) snprintf(why, sizeof why, "State not saved: %s", refusal);
        else rur_sdl_write_problem(path.c_str(), error, why, sizeof why);
        if (refusal[0] && M.host.toast) M.host.toast("STATE NOT SAVED", refusal);
        return rur_state_ui_message(why);
    }
    free(image);
    scan_slot(i);
    if (!picture_error) return rur_state_ui_message("State saved");
    // The slot is whole; its picture is not there, and the player is told
    // why (a name longer than the folder takes, a full disk, the rule).
    const char *reason = refusal[0] ? refusal : user_file_reason(picture_error);
    char why[900], body[700];
    snprintf(why, sizeof why, "State saved; its picture was not saved: %s", reason);
    snprintf(body, sizeof body, "Slot %02d is saved, its picture is not: %s", i + 1, reason);
    if (M.host.toast) M.host.toast("PICTURE NOT SAVED", body);
    rur_state_ui_message(why);
}

static void load_slot(void)
{
    if (!rur_state_ui_usable()) return rur_state_ui_message("Save states are unavailable during online play");
    std::vector<uint8_t> image;
    if (!state_file_read(path_for(M.slot_selection), image, STATE_IMAGE_MAX))
        return rur_state_ui_message("No readable state in this slot");
    char error[256] = {};
    if (!M.host.state_restore(image.data(), image.size(), error, sizeof error)) return rur_state_ui_message(error);
    rur_state_ui_rewind_clear();
    M.panel = STATE_PANEL_CLOSED;
    rur_state_ui_message("State loaded");
    char slot[16];
    snprintf(slot, sizeof slot, "Slot %02d", M.slot_selection + 1);
    if (M.host.toast) M.host.toast("STATE LOADED", slot);   // the panel is closed: the toast confirms
}

// ------------------------------------------------------------ entry points

void rur_state_ui_init(SDL_Renderer *renderer, const RurUiHost *host)
{
    M.renderer = renderer;
    M.host = host ? *host : RurUiHost{};
    snprintf(M.state_path, sizeof M.state_path, "%s", host && host->state_path ? host->state_path : "");
    // Temporaries that killed runs left beside the quick state, the slots
    // and their pictures.
    state_file_remove_stale(M.state_path);
    rur_state_ui_rewind_start();
    M.font = nullptr;
    if (!ImGui::GetCurrentContext()) return;
    char *base = SDL_GetBasePath();
    if (!base) return;
    std::string font = std::string(base) + "assets/fonts/LatoLatin-Regular.ttf";
    SDL_free(base);
    // Read within a font's cap; the atlas keeps a copy it frees itself.
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    char *data = nullptr;
    size_t size = 0;
    if (user_file_read(font.c_str(), USER_FILE_FONT, &data, &size, nullptr, 0) && size && size <= INT_MAX) {
        void *owned = ImGui::MemAlloc(size);
        if (owned) {
            memcpy(owned, data, size);
            M.font = atlas->AddFontFromMemoryTTF(owned, (int)size, 20.0f, nullptr, launcher_font_atlas_text_ranges);
        }
    }
    // The built-in 13-pixel font beside it, for the menu on small windows,
    // with the text font's characters it lacks (Latin Extended-A, the euro
    // sign) merged in from a copy the atlas makes.
    if (M.font) {
        atlas->AddFontDefault();
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.FontDataOwnedByAtlas = false;
        atlas->AddFontFromMemoryTTF(data, (int)size, 13.0f, &merge, launcher_font_atlas_text_ranges);
    }
    free(data);
    // Built now: a file that opens but is no font leaves the built-in font
    // alone instead of an atlas without fonts when the menu first draws.
    if (launcher_font_atlas_build(atlas, M.font, nullptr, nullptr) != M.font) M.font = nullptr;
}

void rur_state_ui_shutdown(void)
{
    rur_state_ui_rewind_stop();
    for (StateSlot &s : M.slots) rur_state_ui_thumb_release(&s.thumb);
    rur_state_ui_thumb_release(&M.live);
    M.live.has_picture = 0;
    M.panel = STATE_PANEL_CLOSED;
    M.host = RurUiHost{};
    M.renderer = nullptr;
    M.font = nullptr;
}

int rur_state_ui_open(int rewind)
{
    if (!rur_state_ui_usable()) {
        rur_state_ui_message("Save states and rewind are unavailable during online play");
        return 0;
    }
    int wanted = rewind ? STATE_PANEL_REWIND : STATE_PANEL_BROWSER;
    if (M.panel == wanted) {
        M.panel = STATE_PANEL_CLOSED;
        rur_state_ui_message("Closed without loading a state");
        return 1;
    }
    M.panel = wanted;
    M.status[0] = 0;
    M.scroll_request = 1;
    if (rewind) {
        M.rewind_selection = M.history_count > 0 ? M.history_count - 1 : 0;
        rur_state_ui_message("Rewind opened");
    } else {
        for (int i = 0; i < STATE_SLOTS; i++) scan_slot(i);
        rur_state_ui_message("Save-state browser opened");
    }
    return 1;
}

void rur_state_ui_close(void)
{
    M.panel = STATE_PANEL_CLOSED;
    rur_state_ui_message("Closed without loading a state");
}

int rur_state_ui_is_open(void) { return M.panel != STATE_PANEL_CLOSED; }

static void move(int delta)
{
    if (M.panel == STATE_PANEL_BROWSER) {
        int s = M.slot_selection + delta;
        M.slot_selection = s < 0 ? 0 : s > STATE_SLOTS - 1 ? STATE_SLOTS - 1 : s;
        M.scroll_request = 1;
    } else if (M.history_count > 0) {
        int s = M.rewind_selection + delta;
        M.rewind_selection = s < 0 ? 0 : s > M.history_count - 1 ? M.history_count - 1 : s;
    }
}

enum { IN_NONE, IN_ACCEPT, IN_BACK, IN_SAVE, IN_RIGHT, IN_LEFT, IN_DOWN, IN_UP };

void rur_state_ui_event(const SDL_Event *e)
{
    if (!e || M.panel == STATE_PANEL_CLOSED) return;
    int in = IN_NONE;
    if (e->type == SDL_KEYDOWN) {
        SDL_Scancode sc = e->key.keysym.scancode;
        bool arrow =
            sc == SDL_SCANCODE_RIGHT || sc == SDL_SCANCODE_LEFT || sc == SDL_SCANCODE_DOWN || sc == SDL_SCANCODE_UP;
        if (e->key.repeat && !arrow) return;
        switch (sc) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_SPACE:
        case SDL_SCANCODE_KP_ENTER: in = IN_ACCEPT; break;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_BACKSPACE: in = IN_BACK; break;
        case SDL_SCANCODE_S: in = IN_SAVE; break;
        case SDL_SCANCODE_RIGHT: in = IN_RIGHT; break;
        case SDL_SCANCODE_LEFT: in = IN_LEFT; break;
        case SDL_SCANCODE_DOWN: in = IN_DOWN; break;
        case SDL_SCANCODE_UP: in = IN_UP; break;
        default: break;
        }
    } else if (e->type == SDL_CONTROLLERBUTTONDOWN) {
        switch (e->cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: in = IN_ACCEPT; break;
        case SDL_CONTROLLER_BUTTON_B: in = IN_BACK; break;
        case SDL_CONTROLLER_BUTTON_X: in = IN_SAVE; break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: in = IN_RIGHT; break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: in = IN_LEFT; break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: in = IN_DOWN; break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: in = IN_UP; break;
        default: break;
        }
    }
    bool browser = M.panel == STATE_PANEL_BROWSER;
    int row = browser ? M.columns : 1;
    switch (in) {
    case IN_ACCEPT: browser ? load_slot() : rur_state_ui_rewind_commit(); break;
    case IN_BACK: rur_state_ui_close(); break;
    case IN_SAVE:
        if (browser) save_slot();
        break;
    case IN_RIGHT: move(1); break;
    case IN_LEFT: move(-1); break;
    case IN_DOWN: move(row); break;
    case IN_UP: move(-row); break;
    default: break;
    }
}

// Nearest-neighbour into the 192 x 108 thumbnail, centred on the
// background colour, aspect kept; alpha made opaque.
void rur_state_ui_picture(const uint32_t *pixels, int w, int h)
{
    if (!pixels || w < 1 || h < 1) return;
    StateThumb &t = M.live;
    for (auto &row : t.pixels)
        for (uint32_t &p : row) p = 0xFF111722u;
    double scale = 192.0 / w < 108.0 / h ? 192.0 / w : 108.0 / h;
    int dw = (int)(scale * w), dh = (int)(scale * h);
    if (dw < 1) dw = 1;
    if (dh < 1) dh = 1;
    int left = (STATE_THUMB_W - dw) / 2, top = (STATE_THUMB_H - dh) / 2;
    for (int j = 0; j < dh; j++) {
        const uint32_t *src = pixels + (size_t)((unsigned)h * (unsigned)j / (unsigned)dh) * (size_t)w;
        uint32_t *dst = &t.pixels[top + j][left];
        for (int i = 0; i < dw; i++) dst[i] = src[(unsigned)w * (unsigned)i / (unsigned)dw] | 0xFF000000u;
    }
    t.has_picture = 1;
}

uint64_t rur_state_ui_signature(void)
{
    uint64_t v = 1469598103934665603ull;
    auto mix = [&](uint64_t x) { v = (v ^ x) * 1099511628211ull; };
    mix((uint64_t)M.panel);
    mix((uint64_t)M.slot_selection);
    mix((uint64_t)M.rewind_selection);
    mix((uint64_t)M.history_count);
    mix(M.scroll_request);
    for (const char *c = M.status; *c; c++) mix((uint8_t)*c);
    return v;
}

int rur_state_ui_status(char *buffer, size_t size)
{
    static const char *const PANELS[] = {"closed", "states", "rewind"};
    long frame = -1;
    if (M.panel == STATE_PANEL_REWIND && M.history_count > 0) {
        RewindEntry *e = rur_state_ui_rewind_entry(M.rewind_selection);
        if (e) frame = (long)e->frame;
    }
    return snprintf(buffer, size,
                    "\"state_panel\":\"%s\",\"state_slot\":%d,\"rewind_count\":%zu,\"rewind_frame\":%ld,"
                    "\"rewind_enabled\":%s,\"rewind_bytes\":%llu,\"rewind_capped\":%s",
                    PANELS[M.panel], M.slot_selection + 1, (size_t)M.history_count, frame, M.enabled ? "true" : "false",
                    (unsigned long long)M.history_bytes, M.history_capped ? "true" : "false");
}

// ------------------------------------------------------------ drawing

// Each part of a key hint whole: a part that no longer fits on the line
// begins the next one.
void rur_state_ui_hint(const char *const *parts, int count)
{
    float width = ImGui::GetContentRegionAvail().x, gap = ImGui::CalcTextSize("   ").x, x = 0;
    for (int i = 0; i < count; i++) {
        float w = ImGui::CalcTextSize(parts[i]).x;
        if (i > 0 && x + gap + w <= width) {
            ImGui::SameLine(0, gap);
            x += gap + w;
        } else {
            x = w;
        }
        ImGui::TextUnformatted(parts[i]);
    }
}

// The height of a button: 36 at the 20-pixel font, less with a smaller one.
static float button_height(void)
{
    float h = 36 * ImGui::GetFontSize() / 20;
    return h > ImGui::GetFrameHeight() ? h : ImGui::GetFrameHeight();
}

// Lays out a row of buttons `width` wide each when the line holds them all,
// else each as wide as its label needs, a button that does not fit going on
// the next line. Draws them unless `measure`; the height they take, and the
// index of the one pressed in *pressed (-1 none).
float rur_state_ui_buttons(const char *const *labels, int count, float width, bool measure, int *pressed)
{
    const ImGuiStyle &st = ImGui::GetStyle();
    float avail = ImGui::GetContentRegionAvail().x, h = button_height();
    float all = (float)count * width + (float)(count - 1) * st.ItemSpacing.x;
    if (pressed) *pressed = -1;
    float x = 0, height = h;
    for (int i = 0; i < count; i++) {
        float label = ImGui::CalcTextSize(labels[i]).x + 2 * st.FramePadding.x;
        float w = all <= avail && width >= label ? width : label;
        if (i > 0 && x + st.ItemSpacing.x + w <= avail) {
            x += st.ItemSpacing.x + w;
            if (!measure) ImGui::SameLine();
        } else {
            if (i > 0) height += st.ItemSpacing.y + h;
            x = w;
        }
        if (!measure && ImGui::Button(labels[i], ImVec2(w, h)) && pressed) *pressed = i;
    }
    return height;
}

// The room under a panel's main part: the spacing, its buttons and the
// status line.
float rur_state_ui_footer(const char *const *labels, int count, float width)
{
    float spacing = ImGui::GetStyle().ItemSpacing.y;
    float status = ImGui::CalcTextSize(M.status, nullptr, false, ImGui::GetContentRegionAvail().x).y;
    return spacing + rur_state_ui_buttons(labels, count, width, true, nullptr) + spacing + status;
}

static void browser_view(void)
{
    static const char *const HINT[] = {"Enter / A: load", "S / X: save", "Escape / B: close"};
    static const char *const BUTTONS[] = {"Save slot", "Load slot", "Close"};
    rur_state_ui_hint(HINT, 3);
    ImGui::Separator();
    float line = ImGui::GetTextLineHeight(), spacing = ImGui::GetStyle().ItemSpacing.y;
    float room = ImGui::GetContentRegionAvail().y - rur_state_ui_footer(BUTTONS, 3, 190);
    ImGui::BeginChild("slots", ImVec2(0, room > 4 * line ? room : 4 * line), ImGuiChildFlags_Border);
    float avail = ImGui::GetContentRegionAvail().x;
    int columns = (int)(avail / 220);
    M.columns = columns < 1 ? 1 : columns > 4 ? 4 : columns;
    float cw = (avail - 12.0f * (float)(M.columns - 1)) / (float)M.columns, th = cw * 108 / 192;
    // A slot's title, picture and date together in view: a low panel takes
    // a smaller picture.
    float title = line > 20 ? line : 20;
    float fits = ImGui::GetContentRegionAvail().y - title - line - 2 * spacing;
    if (th > fits) th = fits > line ? fits : line;
    float tw = th * 192 / 108;
    for (int i = 0; i < STATE_SLOTS; i++) {
        StateSlot &s = M.slots[i];
        bool selected = i == M.slot_selection;
        if (i % M.columns) ImGui::SameLine(0, 12);
        ImGui::PushID(i);
        ImGui::BeginGroup();
        char label[32];
        snprintf(label, sizeof label, "Slot %02d%s", i + 1, selected ? "  selected" : "");
        if (ImGui::Selectable(label, selected, 0, ImVec2(cw, title))) M.slot_selection = i;
        rur_state_ui_thumb_image(&s.thumb, tw, th);
        if (ImGui::IsItemClicked()) M.slot_selection = i;
        if (selected) {
            LauncherColor c = launcher_theme_by_name(RUR_UI_THEME).eyebrow;
            ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a)), 3.0f, 0, 2.0f);
            if (M.scroll_request) ImGui::SetScrollHereY(0.5f);
        }
        ImGui::TextUnformatted(s.exists ? s.time : "Empty");
        // A gap before the next row's titles, as wide as the columns'.
        if (i / M.columns < (STATE_SLOTS - 1) / M.columns) ImGui::Dummy(ImVec2(cw, 12));
        ImGui::EndGroup();
        ImGui::PopID();
    }
    ImGui::EndChild();
    M.scroll_request = 0;
    int pressed;
    rur_state_ui_buttons(BUTTONS, 3, 190, false, &pressed);
    if (pressed == 0) save_slot();
    else if (pressed == 1) load_slot();
    else if (pressed == 2) rur_state_ui_close();
}

void rur_state_ui_render(void)
{
    if (M.panel == STATE_PANEL_CLOSED || !ImGui::GetCurrentContext()) return;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // The menu's font for this size: the small one on a small window.
    ImFont *font = ostrel_runtime_ui_imgui_font(vp->Size.x < vp->Size.y ? vp->Size.x : vp->Size.y);
    if (font) ImGui::PushFont(font);
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    float width = 0.96f * vp->Size.x;
    ImGui::SetNextWindowSize(ImVec2(width < 1200 ? width : 1200, 0.94f * vp->Size.y), ImGuiCond_Always);
    LauncherColor bg = launcher_theme_by_name(RUR_UI_THEME).bg;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(bg.r, bg.g, bg.b, 1.0f));
    bool open = true;
    bool browser = M.panel == STATE_PANEL_BROWSER;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse;
    if (ImGui::Begin(browser ? "Save states" : "Rewind", &open, flags)) {
        if (browser) browser_view();
        else rur_state_ui_rewind_view();
        ImGui::TextWrapped("%s", M.status);
    }
    ImGui::End();
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
    if (!open) M.panel = STATE_PANEL_CLOSED;
}
