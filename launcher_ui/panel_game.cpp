/* panel_game.cpp - the dashboard's "game" card; disc-based consoles show
 * the disc verdict block (consoles/disc_verdict.cpp) in its ROM verdict's
 * place.
 *
 * The card sizes its art to what the frame's body leaves after a reserve
 * for the rows below; without box art it draws a cartridge. The verdict
 * line comes from the model's identification (headline, message, report on
 * the clipboard); Browse goes through the file picking requests, and when
 * no desktop dialog can run a second button opens the built-in browser.
 * Every change goes through a model operation or a pick request. */
#include "launcher_ui/panel_game.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "imgui.h"
#include "launcher/consoles/console_extras.h"
#include "launcher/consoles/disc_set.h"
#include "launcher/file_picking.h"
#include "launcher/launcher_pickers.h"
#include "launcher_ui/file_browser.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_loop.h"
#include "launcher_ui/launcher_panels.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/consoles/disc_verdict.h"
#include "launcher_ui/consoles/panel_console.h"
#include "launcher_ui/panel_helpers.h"

static const char *T(const char *s) { return launcher_i18n_text(s); }

static ImVec4 v4(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

static ImU32 u32(const LauncherColor &c) { return ImGui::GetColorU32(v4(c)); }

static void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

static void wrapped(const LauncherColor &c, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// A profile marked disc-based switches the card to the disc verdict block and drops the region
// row.
static bool disc_mode(const LauncherModel *m) { return m->profile && m->profile->disc_based; }

static const char *media_noun(const LauncherModel *m)
{
    // Falls back to "ROM" when the model names no medium.
    return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM";
}

static bool has_password_path(const LauncherModel *m)
{
    return (m->password_text_path && m->password_text_path[0]) ||
           (m->password_record_path && m->password_record_path[0]);
}

// True when the desktop picker failed or none exists; this both adds the built-in browser button
// and enlarges the art reserve.
static bool picker_fallback(void) { return native_picker_failed || !launcher_native_file_picker_available(); }

/* The patterns a game-file pick offers: the descriptor's, else the
 * profile's, else none. */
static void rom_patterns(const LauncherModel *m, const char *const **patterns, int *count, const char **filter)
{
    *patterns = nullptr, *count = 0, *filter = nullptr;
    // The descriptor's patterns and filter win over the profile's; with neither, the pick gets no
    // patterns and a null filter.
    if (m->alt_rom_patterns && m->alt_rom_pattern_count > 0) {
        *patterns = m->alt_rom_patterns, *count = m->alt_rom_pattern_count, *filter = m->rom_filter_text;
    } else if (m->profile && m->profile->rom_patterns && m->profile->rom_pattern_count > 0) {
        *patterns = m->profile->rom_patterns, *count = m->profile->rom_pattern_count;
        *filter = m->profile->rom_filter_text;
    }
}

/* Room the card keeps below the art for its rows, at panel width W; the
 * art height is what is left of the body, at most 368, none below 96. */
static float game_panel_art_reserve(LauncherModel *m, float width)
{
    // Each increment matches a block drawn below; a ROM card with a save row and the fallback
    // button reserves 198 + 96 + 84 = 378.
    float r = disc_mode(m) ? 318 : 198;
    if (launcher_model_disc_count(m) > 1) r += 62;
    if (m->has_save_ram_path) r += 96;
    if (has_password_path(m)) r += 96;
    if (m->bios_name && m->bios_name[0] && launcher_model_bios_missing(m)) r += 110;
    if (m->msu1_patch_offer) r += 198;
    if (picker_fallback()) r += 84;
    if (m->setup_error_text[0])
        r += ImGui::CalcTextSize(m->setup_error_text, nullptr, false, width).y + ImGui::GetStyle().ItemSpacing.y;
    // The ROM message only counts outside disc mode, where draw_rom_verdict shows it with its copy
    // button.
    if (!disc_mode(m) && m->rom_message[0]) r += ImGui::CalcTextSize(m->rom_message, nullptr, false, width).y + 40;
    return r;
}

float launcher_ui_game_panel_art_height(float body_height, float padding_y, float reserve)
{
    // With body 700, padding 8 and reserve 378 the art gets 306; a 900 body would give 506, capped
    // at 368; under 96 the art is dropped.
    float h = body_height - 2 * padding_y - reserve;
    if (h > 368) h = 368;
    return h < 96 ? 0 : h;
}

/* A stylised cartridge Wc x H centred in width W. */
static void draw_cartridge(const LauncherTheme &th, float W, float H)
{
    // Cartridge width is 0.72 of its height, but no wider than the panel.
    float wc = W < 0.72f * H ? W : 0.72f * H;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - wc) * 0.5f);
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + wc, p.y + H), u32(th.card), 6);
    dl->AddRect(p, ImVec2(p.x + wc, p.y + H), u32(th.line), 6, 0, 1);
    // The label is 52% of the cartridge's width and slightly taller than wide, centred on the
    // body.
    float t = 0.52f * wc, u = 1.04f * t;
    float lx = p.x + (wc - t) * 0.5f, ly = p.y + (H - u) * 0.5f;
    dl->AddRectFilled(ImVec2(lx, ly), ImVec2(lx + t, ly + u), u32(th.accent_deep), 0.1f * t);
    // Three contacts at 20%, 44% and 68% of the label width stick out above its top edge.
    for (float f : {0.20f, 0.44f, 0.68f}) {
        float x = lx + f * t;
        dl->AddRectFilled(ImVec2(x, ly - 0.05f * u), ImVec2(x + 0.12f * t, ly + 0.1f * u), u32(th.accent), 0.03f * t);
    }
    dl->AddRectFilled(ImVec2(lx + 0.16f * t, ly + 0.3f * u), ImVec2(lx + t - 0.16f * t, ly + u - 0.16f * u),
                      u32(th.inset), 0.04f * t);
    ImGui::Dummy(ImVec2(wc, H));
}

static void draw_art(const LauncherTheme &th, float W, float H)
{
    LauncherTexture art = launcher_ui_loop_picture("boxart");
    if (art.id && art.width > 0 && art.height > 0) {
        // Fits by height first, then by width if too wide; 400 x 300 art in a 200 x 250 box
        // becomes 200 x 150.
        float w = H * art.width / art.height, h = H;
        if (w > W) w = W, h = W * art.height / art.width;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - w) * 0.5f);
        ImVec2 p = ImGui::GetCursorScreenPos();
        ImDrawList *dl = ImGui::GetWindowDrawList();
        dl->AddImageRounded((ImTextureID)(intptr_t)art.id, p, ImVec2(p.x + w, p.y + h), ImVec2(0, 0), ImVec2(1, 1),
                            IM_COL32_WHITE, 4);
        dl->AddRect(p, ImVec2(p.x + w, p.y + h), u32(th.line), 4, 0, 1);
        ImGui::Dummy(ImVec2(w, h));
    } else {
        draw_cartridge(th, W, H);
    }
    gap(10);
}

static void draw_rom_verdict(LauncherModel *m, const LauncherTheme &th, float W)
{
    bool verified = launcher_model_rom_verified(m) != 0;
    /* A build with nothing to verify against (any image runs) finds
     * nothing wrong either: no cross and no warning colour. */
    bool unchecked = m->has_rom && m->rom_status == LAUNCHER_ROM_UNCHECKED;
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    // Without a check no mark is drawn, so only the headline is centred; otherwise the mark's line
    // height plus its 6-pixel gap is counted.
    float a = unchecked ? 0 : ImGui::GetTextLineHeight() + 6;
    float used = a + ImGui::CalcTextSize(headline).x;
    // The line is centred only when it fits; a wider line starts at the left edge.
    if (W > used) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - used) * 0.5f);
    if (!unchecked) {
        state_mark(verified, th);
        ImGui::SameLine(0, 6);
    }
    ImGui::TextColored(v4(verified ? th.ok : unchecked ? th.text_muted : th.warn), "%s", headline);
    // Without a message there are no details and no copy button.
    if (!m->rom_message[0]) return;
    gap(4);
    wrapped(th.text_muted, m->rom_message);
    if (ImGui::SmallButton(T("Copy details"))) {
        char report[2048];
        // The report is cut to what fits 2048 bytes before going to the clipboard.
        launcher_model_rom_report(m, report, sizeof report);
        ImGui::SetClipboardText(report);
    }
    if (ImGui::IsItemHovered()) fitted_tooltip("%s", T("Copy this file's checksums and the required ROM"));
}

static void draw_meta(LauncherModel *m, const LauncherTheme &th)
{
    gap(10);
    if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        // Each row shows a translated, muted label and the value as it is.
        auto row = [&](const char *label, const char *value) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::TextColored(v4(th.text_muted), "%s", T(label));
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(value);
        };
        if (!disc_mode(m) && m->region && m->region[0]) row("Region", m->region);
        row("File", m->rom_file_name);
        ImGui::EndTable();
    }
    gap(12);
}

static void draw_browse(LauncherModel *m, const LauncherTheme &th, float W)
{
    const char *noun = media_noun(m);
    // The " / SBI" suffix appears on both label and title when the model offers an SBI pick.
    const char *sbi = m->sbi_select ? " / SBI" : "";
    int discs = launcher_model_disc_count(m);
    // A disc number only appears with two or more discs; with one, number stays 0 and the plain
    // label is used.
    int number = discs > 1 ? launcher_model_disc_number(m, launcher_model_disc_selected(m)) : 0;
    /* Translated words are never used as formats. */
    char label[48], title[64];
    if (number >= 1) {
        snprintf(label, sizeof label, "%s %s %d%s", T("Browse For"), noun, number, sbi);
        snprintf(title, sizeof title, "%s %s %d", T("Select"), noun, number);
    } else {
        snprintf(label, sizeof label, "%s %s%s", T("Browse For"), noun, sbi);
        snprintf(title, sizeof title, "%s %s%s", T("Select"), noun, sbi);
    }
    const char *const *patterns;
    int count;
    const char *filter;
    rom_patterns(m, &patterns, &count, &filter);
    if (ImGui::Button(label, ImVec2(W, 34))) request_rom_picker(m, title, patterns, count, filter, false);

    // With a working desktop picker the card ends at the Browse button.
    if (!picker_fallback()) return;
    wrapped(th.text_muted, T(native_picker_failed ? "The desktop file picker could not run."
                                                  : "No desktop file picker (zenity/kdialog) found."));
    char builtin[64];
    snprintf(builtin, sizeof builtin, "%s %s%s", T("Browse For"), noun, T(" (built-in)"));
    if (ImGui::Button(builtin, ImVec2(W, 28))) {
        // The built-in browser's title has neither the disc number nor the SBI suffix.
        snprintf(title, sizeof title, "%s %s", T("Select"), noun);
        PickRequest req = rom_pick_request(m, title, patterns, count, filter, false);
        // The callback keeps the model pointer, so the model must still exist when the pick
        // completes; a null path leaves the ROM unchanged.
        req.on_pick = [m](const char *path) {
            if (path) launcher_model_set_rom(m, path);
        };
        open_builtin_picker(m, std::move(req));
    }
}

static void draw_notes(LauncherModel *m, const LauncherTheme &th, float W)
{
    // Same condition as the reserve's 110-pixel BIOS note, so the art leaves room for it.
    if (m->bios_name && m->bios_name[0] && launcher_model_bios_missing(m)) {
        gap(10);
        char need[192];
        snprintf(need, sizeof need, "%s %s", m->bios_name, T("required"));
        wrapped(th.warn, need);
        if (m->bios_status_text[0]) wrapped(th.text_muted, m->bios_status_text);
        wrapped(th.text_muted, T("Select it in Settings > System."));
    }
    if (m->setup_error_text[0]) wrapped(th.warn, m->setup_error_text);
    if (m->msu1_patch_offer) {
        gap(10);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, v4(th.card));
        ImGui::PushStyleColor(ImGuiCol_Border, v4(th.warn));
        if (ImGui::BeginChild("msu1_patch_block", ImVec2(W, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                  ImGuiWindowFlags_NavFlattened)) {
            ImGui::TextColored(v4(th.warn), "%s", T("MSU-1 patch available"));
            // The model's MSU-1 text is shown when set, the stock question otherwise.
            wrapped(th.text_muted, m->msu1_dir && m->msu1_dir[0]
                                       ? m->msu1_dir
                                       : T("An MSU-1 patch exists for this game. Patch a copy beside your ROM "
                                           "(the original is never modified)?"));
            gap(8);
            if (ImGui::Button(T("Patch ROM"), ImVec2(-FLT_MIN, 32))) launcher_model_apply_msu1_patch(m);
            gap(th.space_xs);
            if (ImGui::Button(T("Skip (Play Unpatched)"), ImVec2(-FLT_MIN, 32))) launcher_model_skip_msu1_patch(m);
        }
        ImGui::EndChild();
        ImGui::PopStyleColor(2);
    }
    // Same condition as the reserve's save and password rows.
    if (m->has_save_ram_path || has_password_path(m)) {
        gap(8);
        ImGui::PushStyleColor(ImGuiCol_Separator, v4(th.line));
        ImGui::Separator();
        ImGui::PopStyleColor();
        gap(6);
        draw_save_row(m, th);
    }
}

void panel_game_draw(LauncherModel *m, const LauncherTheme *theme)
{
    if (!m) return;
    const LauncherTheme &th = theme ? *theme : g_th;
    bool fill = g_dash_game_fill != 0;
    // A filling card keeps its given height; otherwise it resizes to its content.
    ImGuiChildFlags flags = ImGuiChildFlags_Border | (fill ? 0 : ImGuiChildFlags_AutoResizeY);
    if (ImGui::BeginChild("game", ImVec2(0, 0), flags, ImGuiWindowFlags_NavFlattened)) {
        float W = ImGui::GetContentRegionAvail().x;
        float body = g_dash_height;
        // The art height comes from the dashboard body height minus padding and what the rows
        // below will take.
        float H =
            launcher_ui_game_panel_art_height(body, ImGui::GetStyle().WindowPadding.y, game_panel_art_reserve(m, W));
        if (H > 0) draw_art(th, W, H);
        if (disc_mode(m)) draw_verdict_block(m, th, W);
        else draw_rom_verdict(m, th, W);
        draw_meta(m, th);
        draw_browse(m, th, W);
        draw_notes(m, th, W);
    }
    // EndChild runs even when BeginChild returned false, as ImGui requires.
    ImGui::EndChild();
}
