/* panel_console.cpp - the console-specific registry panels and cards.
 *
 * Each panel exists only for profiles that list it and whose availability
 * test holds (launcher_panels.cpp): "identity" (the online player name),
 * "save" (memory-card slots, or the password and battery-save rows),
 * "tpak" (one card per port holding a Transfer Pak), "input" (multitap and
 * virtual stylus switches) and "solar" (the solar sensor's light source).
 * Every change goes through a model operation; every file choice through
 * ui_pick (file_picking.h), whose completion ignores a cancelled pick. The
 * three text editors (password, postal code, country) keep a process-wide
 * edit flag and buffer: Edit copies the stored value in, Save stores it,
 * Cancel drops it. */
#include "launcher_ui/consoles/panel_console.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/consoles/console_extras.h"
#include "launcher/consoles/controller_paks.h"
#include "launcher/file_picking.h"
#include "launcher/consoles/memcard_slot.h"
#include "launcher_ui/launcher_loop.h"
#include "launcher_ui/launcher_panels.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/panel_helpers.h"

static const char *T(const char *s) { return launcher_i18n_text(s); }

static ImVec4 v4(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

static ImU32 u32(const LauncherColor &c) { return ImGui::ColorConvertFloat4ToU32(v4(c)); }

// This returns the text after the last '/' or '\', so "a/b\c.mcd" gives "c.mcd". A path with no
// separator comes back whole, and one ending in a separator gives an empty name.
static const char *file_name(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

/* A picture fitted into w x h with its aspect kept, or empty space of that
 * size without it. */
static void picture_fit(const char *name, float w, float h)
{
    LauncherTexture t = launcher_ui_loop_picture(name);
    // A missing texture reserves the full w x h box, but a drawn image reserves only its scaled
    // size. Callers that place items beside it therefore position them by cursor rather than by
    // flow.
    if (!t.id || t.width <= 0 || t.height <= 0) {
        ImGui::Dummy(ImVec2(w, h));
        return;
    }
    // The smaller ratio wins so both sides fit. A 200 x 100 texture in an 88 x 112 box scales by
    // min(0.44, 1.12) = 0.44 and draws as 88 x 44.
    float s = std::min(w / (float)t.width, h / (float)t.height);
    ImGui::Image((ImTextureID)(intptr_t)t.id, ImVec2(t.width * s, t.height * s));
}

/* ---- Identity --------------------------------------------------------------------- */

void panel_identity_draw(LauncherModel *m, const LauncherTheme *theme)
{
    const LauncherTheme &th = *theme;
    ImGui::BeginChild("identity", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NavFlattened);
    eyebrow_tracked(T("ONLINE"));
    ImGui::TextUnformatted(T("Player name"));
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The field edits the settings buffer in place, bounded by its size. An empty buffer shows the
    // hint.
    ImGui::InputTextWithHint("##identity_name", T("console default"), m->settings.IdentityName,
                             sizeof m->settings.IdentityName);
    if (ImGui::IsItemHovered())
        fitted_tooltip("%s", T("The name other players see online (the console nickname). Leave empty for the "
                               "default."));
    // The default name is only shown when the model supplies a non-empty one.
    if (m->identity_default_name && m->identity_default_name[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
        ImGui::TextWrapped("%s", m->identity_default_name);
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
}

/* ---- Battery save and password ---------------------------------------------------- */

static bool s_pw_editing;
// The password edit buffer is shared by every save row. Edit fills it from the stored password,
// truncated to 127 bytes, and it is read back only on Save.
static char s_pw_buf[128];

/* The longest prefix of text that, followed by "…", fits width; "…" alone
 * when none does. */
static void elide_right(const char *text, float width, char *out, size_t size)
{
    // Text that already fits is copied whole, and out's size bounds the copy.
    if (ImGui::CalcTextSize(text).x <= width) {
        snprintf(out, size, "%s", text);
        return;
    }
    size_t n = strlen(text);
    while (n > 0) {
        // This steps back one byte, then over any UTF-8 continuation bytes (10xxxxxx), so the cut
        // never splits a multibyte character. For example, "abcdef" tries "abcde…", then "abcd…",
        // and so on until one fits.
        --n;
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) --n;
        snprintf(out, size, "%.*s…", (int)n, text);
        if (ImGui::CalcTextSize(out).x <= width) return;
    }
    // This is reached when even the empty prefix with "…" is too wide. It writes "…" regardless.
    snprintf(out, size, "…");
}

static bool save_exists(const LauncherModel *m)
{
    // An unset path means there is no save, without touching the file system.
    if (!m->save_ram_path || !m->save_ram_path[0]) return false;
    long long size = 0;
    FILE *f = lm_open_regular(m->save_ram_path, &size);
    if (!f) return false;
    fclose(f);
    // The file is opened and closed again on every call, so a save counts as existing only while
    // lm_open_regular can open it.
    return size >= 0;
}

void draw_save_row(LauncherModel *m, const LauncherTheme &th)
{
    // The password block appears when either password path is set. The save block is decided
    // separately by has_save_ram_path.
    if ((m->password_text_path && m->password_text_path[0]) ||
        (m->password_record_path && m->password_record_path[0])) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(v4(th.text_muted), "%s", T("Password"));
        ImGui::SameLine(0, th.space_l);
        if (s_pw_editing) {
            // This is the width left after two 84-px buttons and their two gaps, never below 80
            // px.
            float w = std::max(ImGui::GetContentRegionAvail().x - 168 - 2 * th.space_s, 80.0f);
            ImGui::SetNextItemWidth(w);
            ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
            ImGui::SameLine(0, th.space_s);
            if (ImGui::Button(T("Save"), ImVec2(84, 30))) {
                launcher_model_password_commit(m, s_pw_buf);
                // Clearing the flag makes the next frame show the stored text, which now comes
                // from the model after the commit.
                s_pw_editing = false;
            }
            ImGui::SameLine(0, th.space_s);
            // Cancel leaves both the stored password and the buffer untouched. The next Edit
            // overwrites the buffer.
            if (ImGui::Button(T("Cancel"), ImVec2(84, 30))) s_pw_editing = false;
        } else {
            if (m->password_text[0]) ImGui::TextUnformatted(m->password_text);
            else ImGui::TextColored(v4(th.text_muted), "%s", T("(Not set)"));
            ImGui::SameLine();
            // This pushes the Edit button to the right edge. The clamp at 0 keeps it from moving
            // left when the text already fills the row.
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - 84, 0.0f));
            if (ImGui::Button(T("Edit"), ImVec2(84, 30))) {
                snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->password_text);
                s_pw_editing = true;
            }
        }
        // With a password but no save RAM path the row ends here, so no spacer is left hanging
        // below it.
        if (!m->has_save_ram_path) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (!m->has_save_ram_path) return;
    bool exists = save_exists(m);
    float x0 = ImGui::GetCursorPosX();
    float avail = ImGui::GetContentRegionAvail().x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(th.text_muted), "%s", T("Save"));
    ImGui::SameLine();
    // The value column starts 76 px from the row's start, whatever the width of the translated
    // "Save" label.
    ImGui::SetCursorPosX(x0 + 76);
    if (exists) {
        char shown[512];
        // The name gets the row width minus both buttons, their gap and space_m. With avail 500,
        // space_s 8 and space_m 12, that is 500 - 176 - 12 = 312 px.
        elide_right(file_name(m->save_ram_path), avail - (th.space_s + 168) - th.space_m, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
    } else {
        ImGui::TextColored(v4(th.text_muted), "%s", T("no save yet"));
    }
    ImGui::SameLine();
    // This right-aligns the two 84-px buttons and the gap between them at the row's end.
    ImGui::SetCursorPosX(x0 + avail - (168 + th.space_s));
    if (ImGui::Button("Import", ImVec2(84, 30)))
        ui_pick_file(m, T("Import SRAM save"), {"*.srm", "*.sav"}, T("Battery save (.srm .sav)"),
                     [m](const char *path) {
                         if (path) launcher_model_import_sram(m, path);
                     });
    ImGui::SameLine(0, th.space_s);
    // Clear is disabled until the save file can be opened.
    ImGui::BeginDisabled(!exists);
    if (ImGui::Button(T("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
    ImGui::EndDisabled();
}

/* ---- Memory cards ----------------------------------------------------------------- */

static bool s_fill_height;
static float s_panel_height;

// This is set before panel_save_draw. Heights above 180 make the memory-card slots fill the
// height. panel_save_draw resets the flag at its end, so each setting applies to one draw only.
void panel_save_fill_height(float panel_height)
{
    s_fill_height = panel_height > 180;
    s_panel_height = panel_height;
}

// The same patterns serve both Browse and New, so the two dialogs filter alike.
static const std::vector<std::string> kCardPatterns = {"*.mcd", "*.mcr", "*.mc"};

static void memcard_slot(LauncherModel *m, const LauncherTheme &th, int i, float width)
{
    bool fill = s_fill_height;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    char id[16];
    snprintf(id, sizeof id, "mcc%d", i);
    // The outer child is transparent, and the inner one carries the border. In fill mode both take
    // the stored panel height. Otherwise they size to their content.
    ImGui::BeginChild(id, ImVec2(width, fill ? s_panel_height : 0),
                      fill ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NavFlattened);
    snprintf(id, sizeof id, "mcp%d", i);
    ImGui::BeginChild(id, ImVec2(width, fill ? s_panel_height : 0),
                      ImGuiChildFlags_Border | (fill ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY),
                      fill ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse
                           : 0 | ImGuiWindowFlags_NavFlattened);
    ImGui::PushID(i);
    float inner = ImGui::GetContentRegionAvail().x;
    float pic_h = 108;
    // In fill mode the picture height follows both the panel height and the card width, clamped to
    // 92..200. With a 300-px panel and a 300-px card: min(190, 150 × 1.1081082 ≈ 166.2) = 166.2.
    if (fill) pic_h = std::clamp(std::min(s_panel_height - 110, width / 2 * 1.1081082f), 92.0f, 200.0f);
    ImVec2 top = ImGui::GetCursorPos();
    picture_fit("memcard", pic_h * 0.902439f, pic_h);
    LauncherTexture t = launcher_ui_loop_picture("memcard");
    // The text column starts after the picture's width at this height, taken from the texture's
    // aspect. Without a texture it uses the empty box's width.
    float pic_w = t.id && t.height > 0 ? pic_h * t.width / t.height : pic_h * 0.902439f;
    bool enabled = m->settings.MemcardEnabled[i] != 0;

    ImGui::SetCursorPos(ImVec2(top.x + pic_w + 14, top.y));
    bool on = enabled;
    if (ImGui::Checkbox(T("Enabled"), &on)) launcher_model_toggle_memcard(m, i);
    ImGui::SetCursorPos(ImVec2(top.x + pic_w + 14, top.y + ImGui::GetFrameHeight() + 10));
    char title[160];
    // The title is the card file's name, or "Memory Card N" with a 1-based number when no path is
    // stored.
    if (m->settings.MemcardPath[i][0]) snprintf(title, sizeof title, "%s", file_name(m->settings.MemcardPath[i]));
    else snprintf(title, sizeof title, "%s %d", T("Memory Card"), i + 1);
    ImGui::TextColored(v4(enabled ? th.accent : th.text_muted), "%s", title);
    ImGui::SetCursorPos(
        ImVec2(top.x + pic_w + 14, top.y + ImGui::GetFrameHeight() + 10 + ImGui::GetTextLineHeight() + 6));
    bool known = launcher_model_memcard_usage_known(m, i) != 0;
    uint16_t mask = known ? launcher_model_memcard_blocks_used(m, i) : 0;
    int used = 0;
    // Each of the low 15 bits marks a used block. A mask of 0x0007 counts 3 and shows "3 / 15".
    // Unknown usage keeps the mask at 0.
    for (int j = 0; j < 15; j++) used += (mask >> j) & 1;
    if (known) ImGui::TextColored(v4(th.text_muted), "%d / 15", used);
    else ImGui::TextColored(v4(th.text_muted), "%s", T("unknown"));

    ImGui::SetCursorPos(ImVec2(top.x, top.y + pic_h + 14));
    // A disabled card is drawn at 40% of the current alpha. The draw list ignores style alpha, so
    // the squares below multiply it into their colours by hand.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    // Fifteen squares with 4-px gaps span 15·side + 56 px, so this side fills the inner width
    // exactly. For example, an inner width of 276 gives 14.67. The side is capped at 18 and kept
    // at least 1.
    float side = std::min((inner - 56) / 15, 18.0f);
    if (side < 1) side = 1;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    float alpha = ImGui::GetStyle().Alpha;
    for (int j = 0; j < 15; j++) {
        ImVec2 a(p.x + j * (side + 4), p.y), b(a.x + side, a.y + side);
        /* unknown usage: outlines only, neither used nor free */
        if (known) {
            LauncherColor c = ((mask >> j) & 1) ? th.accent : th.button;
            c.a *= alpha;
            dl->AddRectFilled(a, b, u32(c), 3);
        }
        LauncherColor l = th.line;
        l.a *= alpha;
        dl->AddRect(a, b, u32(l), 3);
    }
    // Draw-list shapes do not move the cursor, so this reserves the grid's size before the
    // buttons.
    ImGui::Dummy(ImVec2(15 * (side + 4) - 4, side));
    ImGui::PopStyleVar();

    float gap = 16;
    // In fill mode the gap takes the remaining height minus the 32-px buttons, at least 16, which
    // pins the buttons to the bottom.
    if (fill) gap = std::max(ImGui::GetContentRegionAvail().y - 32, 16.0f);
    ImGui::Dummy(ImVec2(0, gap));
    float bw = (inner - th.space_s) / 2;
    if (ImGui::Button(T("Browse"), ImVec2(bw, 32)))
        ui_pick_file(m, T("Select memory card image"), kCardPatterns, T("PS1 memory card (.mcd .mcr .mc)"),
                     [m, i](const char *path) {
                         if (path) launcher_model_set_memcard_path(m, i, path);
                     });
    ImGui::SameLine(0, th.space_s);
    if (ImGui::Button(T("New"), ImVec2(bw, 32))) {
        PickRequest req;
        // New builds its PickRequest by hand so it can set kind 1, while Browse goes through
        // ui_pick_file.
        req.kind = 1;
        req.title = T("Create new memory card");
        req.patterns = kCardPatterns;
        req.filter_label = T("PS1 memory card (.mcd)");
        req.on_pick = [m, i](const char *path) {
            if (path) launcher_model_new_memcard(m, i, path);
        };
        ui_pick(m, std::move(req));
    }
    ImGui::PopID();
    ImGui::EndChild();
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

static void memcard_slots(LauncherModel *m, const LauncherTheme &th)
{
    // Only a profile count of 1 or 2 is used. A missing profile or any other count gives two
    // slots.
    int count = m->profile && (m->profile->memcard_count == 1 || m->profile->memcard_count == 2)
                    ? m->profile->memcard_count
                    : 2;
    float W = ImGui::GetContentRegionAvail().x;
    // A card is 300 px wide unless not even one fits, in which case it takes the whole width. With
    // W 620 and space_s 8, floor(628/308) gives 2 per row. With W 250, card_w is 250 and one card
    // goes per row.
    int columns = (int)std::floor((th.space_s + W) / (th.space_s + 300));
    float card_w = columns <= 1 && W < 300 ? W : 300;
    int per_row = (int)std::floor((th.space_s + W) / (th.space_s + card_w));
    // The row never holds more cards than there are slots, and never fewer than one.
    per_row = std::clamp(per_row, 1, count);
    for (int i = 0; i < count; i++) {
        if (i > 0) {
            // Within a row, cards continue on the same line. At each new row a spacer of space_s
            // starts the next line.
            if (i % per_row) ImGui::SameLine(0, th.space_s);
            else ImGui::Dummy(ImVec2(0, th.space_s));
        }
        memcard_slot(m, th, i, card_w);
    }
}

void panel_save_draw(LauncherModel *m, const LauncherTheme *theme)
{
    const LauncherTheme &th = *theme;
    // save_kind 2 draws card slots. Every other kind, and a missing profile, draws the SAVES card
    // with the password and battery rows.
    if (m->profile && m->profile->save_kind == 2) {
        memcard_slots(m, th);
    } else {
        ImGui::BeginChild("save", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                          ImGuiWindowFlags_NavFlattened);
        eyebrow_tracked(T("SAVES"));
        draw_save_row(m, th);
        ImGui::EndChild();
    }
    // The fill request is consumed, so the next frame lays slots out by content unless
    // panel_save_fill_height is called again.
    s_fill_height = false;
}

/* ---- Transfer Paks ---------------------------------------------------------------- */

void pak_kind_picker(LauncherModel *m, int port, float width)
{
    ImGui::PushID("pak");
    bool tpak = launcher_model_tpak_enabled(m, port) != 0;
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", tpak ? T("Transfer Pak") : T("None"))) {
        // Choosing the entry that is already active does nothing. The model's toggle runs only on
        // a real change.
        if (list_entry(T("None"), !tpak) && tpak) launcher_model_toggle_tpak(m, port);
        if (list_entry(T("Transfer Pak"), tpak) && !tpak) launcher_model_toggle_tpak(m, port);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

static void elided_line(const char *text, float width, const LauncherColor &colour)
{
    char shown[512];
    elide_left(text, width, shown, sizeof shown);
    ImGui::TextColored(v4(colour), "%s", shown);
}

void pak_body_transfer(LauncherModel *m, const LauncherTheme &th, int port)
{
    // The settings arrays are indexed by port, so only ports 0..3 are drawn.
    if (port < 0 || port > 3) return;
    float w = std::min(ImGui::GetContentRegionAvail().x, 420.0f);
    // The button column begins 100 px in, right of the pak picture, and is at least 80 px wide.
    // The card content width is capped at 420.
    float bw = std::max(w - 100, 80.0f);
    ImVec2 top = ImGui::GetCursorPos();
    const char *rom = m->settings.PakRomPath[port];
    const char *save = m->settings.PakSavePath[port];
    bool has_cart = rom[0] != 0;
    const LauncherPakInfo &info = m->pak_slots[port];
    bool inspected = has_cart && m->pak_slot_ok[port];

    picture_fit("tpak_empty", 88, 112);
    /* The inspection's `ok` carries the cartridge type (1..4) when known. */
    static const char *const kCartIcons[5] = {"cart_empty", "cart_red", "cart_blue", "cart_yellow", "cart_green"};
    // An inspection without a known type, or no inspection, shows the empty cartridge icon at
    // index 0.
    int type = inspected && info.ok >= 1 && info.ok <= 4 ? info.ok : 0;
    ImGui::SetCursorPos(ImVec2(top.x + 100, top.y));
    picture_fit(kCartIcons[type], 28, 28);

    ImGui::SetCursorPos(ImVec2(top.x + 132, top.y));
    float line_w = bw - 32;
    // The inspected title is preferred. Otherwise the ROM's file name is shown.
    if (has_cart) elided_line(inspected && info.title[0] ? info.title : file_name(rom), line_w, th.text);
    else ImGui::TextColored(v4(th.text_muted), "%s", T("Empty"));
    ImGui::SetCursorPosX(top.x + 132);
    // The order is: no cartridge, then the inspection's note, then "No save data" for an
    // uninspected or note-less cartridge.
    const char *state = !has_cart ? T("No cartridge") : inspected && info.note[0] ? info.note : T("No save data");
    elided_line(state, line_w, th.text_muted);

    ImGui::SetCursorPos(ImVec2(top.x + 100, top.y + 48));
    if (ImGui::Button(has_cart ? T("Change cartridge...") : T("Insert cartridge..."), ImVec2(bw, 28)))
        ui_pick_file(m, T("Select Game Boy cartridge"), {"*.gb", "*.gbc"}, T("Game Boy cartridge (.gb .gbc)"),
                     [m, port](const char *path) {
                         if (path) launcher_model_set_tpak_rom(m, port, path);
                     });
    if (!has_cart) {
        // The zero-size item after moving the cursor extends the card's height to below the 112-px
        // picture, even without the save rows.
        ImGui::SetCursorPos(ImVec2(top.x, top.y + 122));
        ImGui::Dummy(ImVec2(0, 0));
        return;
    }
    ImGui::SetCursorPos(ImVec2(top.x + 100, top.y + 80));
    if (ImGui::Button(T("Remove"), ImVec2(bw, 26))) {
        launcher_model_clear_tpak(m, port);
        // If clearing the pak also turned the Transfer Pak off, it is turned back on.
        // panel_tpak_draw lists only enabled ports, so this keeps the card on screen.
        if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);
    }
    ImGui::SetCursorPos(ImVec2(top.x, top.y + 122));
    ImGui::TextColored(v4(th.text_muted), "%s", T("Battery save"));
    elided_line(save[0] ? file_name(save) : T("Default (runtime chooses)"), w, th.text);
    float half = (w - th.space_s) / 2;
    if (ImGui::Button(T("Browse save..."), ImVec2(half, 26)))
        ui_pick_file(m, T("Select battery save"), {"*.srm"}, T("Game Boy battery save (.srm)"),
                     [m, port](const char *path) {
                         if (path) launcher_model_set_tpak_save(m, port, path);
                     });
    ImGui::SameLine(0, th.space_s);
    // An empty save path stands for the default shown above.
    if (ImGui::Button(T("Use default"), ImVec2(half, 26))) launcher_model_set_tpak_save(m, port, "");
}

void draw_pak_card(LauncherModel *m, const LauncherTheme &th, int port, float width)
{
    ImGui::PushID(port);
    char id[16];
    snprintf(id, sizeof id, "pk%d", port);
    ImGui::BeginChild(id, ImVec2(width, 0), ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NavFlattened);
    // The transparent background is pushed after the outer child begins, so it colours only the
    // inner bordered child.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    snprintf(id, sizeof id, "pak%d", port);
    ImGui::BeginChild(id, ImVec2(width, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NavFlattened);
    char eyebrow[96];
    snprintf(eyebrow, sizeof eyebrow, "%s %d - %s", T("PLAYER"), port + 1,
             launcher_model_tpak_enabled(m, port) ? T("Transfer Pak") : T("None"));
    // Only ASCII a-z are uppercased. Bytes of other characters in a translated label pass through
    // unchanged.
    for (char *p = eyebrow; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
    eyebrow_tracked(eyebrow);
    pak_body_transfer(m, th, port);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::EndChild();
    ImGui::PopID();
}

void panel_tpak_draw(LauncherModel *m, const LauncherTheme *theme)
{
    const LauncherTheme &th = *theme;
    int ports[4], count = 0;
    int n = launcher_model_pak_ports(m);
    // At most the first four pak ports are checked, and only ports with a Transfer Pak get a card.
    for (int i = 0; i < n && i < 4; i++)
        if (launcher_model_tpak_enabled(m, i)) ports[count++] = i;
    // With no enabled port the panel draws nothing at all.
    if (!count) return;
    float W = ImGui::GetContentRegionAvail().x;
    // With count 3, W 640 and space_m 12: floor(652/312) = 2 per row, and each card is (640 - 12)
    // / 2 = 314 px wide.
    int per_row = std::max(std::min(count, (int)std::floor((th.space_m + W) / (th.space_m + 300))), 1);
    float card_w = (W - th.space_m * (per_row - 1)) / per_row;
    // The fallback catches a width too small to share, giving each card the full width.
    if (card_w < 1) card_w = W;
    for (int k = 0; k < count; k++) {
        if (k > 0) {
            if (k % per_row) ImGui::SameLine(0, th.space_m);
            else ImGui::Dummy(ImVec2(0, th.space_m));
        }
        draw_pak_card(m, th, ports[k], card_w);
    }
}

/* ---- Input ------------------------------------------------------------------------ */

static void delayed_tooltip(const char *text)
{
    // Only a hover that lasts the normal delay shows the tooltip, wrapped at 320 px.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) fitted_tooltip_wrapped(320, "%s", text);
}

void panel_input_draw(LauncherModel *m, const LauncherTheme *theme)
{
    const LauncherTheme &th = *theme;
    ImGui::BeginChild("input", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NavFlattened);
    eyebrow_tracked(T("INPUT"));
    bool any = false;
    if (launcher_model_multitap_available(m)) {
        bool on = launcher_model_multitap_enabled(m) != 0;
        // The switch compares against the model again before toggling, so a click whose new state
        // already matches stored state sends nothing.
        if (ImGui::Checkbox(T("Multitap"), &on) && on != (launcher_model_multitap_enabled(m) != 0))
            launcher_model_toggle_multitap(m);
        delayed_tooltip(T("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native "
                          "controller ports. Netplay lobbies with 3 or more players always use multitap."));
        any = true;
    }
    if (launcher_model_multitap_analog_available(m)) {
        // A spacer goes in only between switches that are actually shown.
        if (any) ImGui::Dummy(ImVec2(0, th.space_s));
        bool on = launcher_model_multitap_analog_enabled(m) != 0;
        if (ImGui::Checkbox(T("Multitap analog (hack)"), &on) && on != (launcher_model_multitap_analog_enabled(m) != 0))
            launcher_model_toggle_multitap_analog(m);
        delayed_tooltip(T("Allow DualShock sticks on multitap tap seats (not faithful — many titles expect digital "
                          "taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby."));
        any = true;
    }
    if (launcher_model_virtual_stylus_available(m)) {
        if (any) ImGui::Dummy(ImVec2(0, th.space_s));
        bool on = launcher_model_virtual_stylus_enabled(m) != 0;
        if (ImGui::Checkbox(T("Virtual Stylus"), &on) && on != (launcher_model_virtual_stylus_enabled(m) != 0))
            launcher_model_toggle_virtual_stylus(m);
    }
    ImGui::EndChild();
}

/* ---- Solar sensor ----------------------------------------------------------------- */

static bool s_zip_editing, s_cc_editing;
static char s_zip_buf[16], s_cc_buf[8];

/* One stored text with its editor: label, value (or the muted fallback)
 * and Edit, or the field with Save and Cancel. */
static void solar_text_row(LauncherModel *m, const LauncherTheme &th, const char *label, const char *stored,
                           const char *fallback, bool muted_fallback, bool &editing, char *buf, size_t size,
                           const char *field, const char *suffix, float min_width,
                           void (*store)(LauncherModel *, const char *))
{
    char edit[32], save[32], cancel[32];
    // The suffix gives the country row's buttons their own ImGui IDs. Without "##cc", its Edit,
    // Save and Cancel would collide with the postal code row's identically labelled buttons.
    snprintf(edit, sizeof edit, "%s%s", T("Edit"), suffix);
    snprintf(save, sizeof save, "%s%s", T("Save"), suffix);
    snprintf(cancel, sizeof cancel, "%s%s", T("Cancel"), suffix);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(th.text_muted), "%s", T(label));
    ImGui::SameLine(0, th.space_m);
    float right = ImGui::GetWindowContentRegionMax().x;
    if (!editing) {
        if (stored[0]) ImGui::TextColored(v4(th.text), "%s", stored);
        else ImGui::TextColored(v4(muted_fallback ? th.text_muted : th.text), "%s", T(fallback));
        ImGui::SameLine();
        ImGui::SetCursorPosX(right - 78);
        if (ImGui::Button(edit, ImVec2(78, 30))) {
            // Edit copies the stored value into the row's buffer, truncated to its size: 16 bytes
            // for the postal code, 8 for the country.
            snprintf(buf, size, "%s", stored);
            editing = true;
        }
        return;
    }
    float w = std::max(ImGui::GetContentRegionAvail().x - 156 - 2 * th.space_s, min_width);
    ImGui::SetNextItemWidth(w);
    bool enter = ImGui::InputText(field, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0, th.space_s);
    // Enter in the field saves just as the Save button does. Either way the text is passed to the
    // store callback and editing ends.
    if (ImGui::Button(save, ImVec2(78, 30)) || enter) {
        store(m, buf);
        editing = false;
    }
    ImGui::SameLine(0, th.space_s);
    // Cancel only leaves edit mode. The buffer's text is discarded at the next Edit.
    if (ImGui::Button(cancel, ImVec2(78, 30))) editing = false;
}

void panel_solar_draw(LauncherModel *m, const LauncherTheme *theme)
{
    const LauncherTheme &th = *theme;
    ImGui::BeginChild("solar", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NavFlattened);
    eyebrow_tracked(T("SOLAR SENSOR"));
    // Only source 0 is live. Any other stored value shows the fixed controls, with the check mark
    // on Fixed.
    bool live = m->settings.SolarSource == 0;
    float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(th.text_muted), "%s", T("Light source"));
    ImGui::SameLine();
    // This right-aligns the pair of 96-px buttons and the gap between them.
    ImGui::SetCursorPosX(right - 2 * 96 - th.space_s);
    // Each button sets its source even when it is already active.
    if (ImGui::Button(live ? T("Live ✓") : T("Live"), ImVec2(96, 28))) launcher_model_set_solar_source(m, 0);
    if (ImGui::IsItemHovered()) fitted_tooltip("%s", T("Read the current sunlight where you are."));
    ImGui::SameLine(0, th.space_s);
    if (ImGui::Button(live ? T("Fixed") : T("Fixed ✓"), ImVec2(96, 28))) launcher_model_set_solar_source(m, 1);
    if (ImGui::IsItemHovered()) fitted_tooltip("%s", T("Hold a chosen level. Makes no network request."));
    if (!live) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(v4(th.text_muted), "%s", T("Level"));
        ImGui::SameLine();
        ImGui::SetCursorPosX(right - 200);
        ImGui::SetNextItemWidth(200);
        int level = m->settings.SolarLevel;
        // The slider works on a copy and sends the level, 0 to 8, to the model only when it moves.
        if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, level);
    } else {
        ImGui::Dummy(ImVec2(0, 4));
        // An empty postal code shows the muted fallback, and Edit then starts from an empty field.
        solar_text_row(m, th, "Postal code", m->settings.SolarPostalCode, "(not set — sensor stays dark)", true,
                       s_zip_editing, s_zip_buf, sizeof s_zip_buf, "##solarzip", "", 80, launcher_model_set_solar_zip);
        ImGui::Dummy(ImVec2(0, 4));
        // An empty country shows "us" in muted colour. The field keeps a minimum width of 60 px.
        solar_text_row(m, th, "Country", m->settings.SolarCountry, "us", true, s_cc_editing, s_cc_buf, sizeof s_cc_buf,
                       "##solarcc", "##cc", 60, launcher_model_set_solar_country);
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(v4(th.text_muted), "%s", T("Full sun"));
        ImGui::SameLine(0, th.space_m);
        ImGui::SetNextItemWidth(-FLT_MIN);
        // A stored value of 0 or below shows as 900 on the slider. Nothing is stored until the
        // slider is moved within 300..1200.
        int sun = m->settings.SolarIrradiance > 0 ? m->settings.SolarIrradiance : 900;
        if (ImGui::SliderInt("##solarfullsun", &sun, 300, 1200, "%d W/m²")) launcher_model_set_solar_full_sun(m, sun);
        if (ImGui::IsItemHovered())
            fitted_tooltip("%s", T("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."));
    }
    ImGui::EndChild();
}
