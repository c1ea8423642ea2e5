/* launcher_cheats.cpp - the cheats page (view 10): the player's Game Genie
 * codes from the cheats file, a row to add one, and a table to switch codes
 * on and off or delete them. Every change is saved at once
 * (launcher/cheats_file.cpp); the game applies the codes that are on when it
 * starts. */
#include "launcher_ui/launcher_cheats.h"

#include <algorithm>

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/cheats_file.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/panel_helpers.h"

// The code field's text, 8 letters and a terminator. Being global, a half-typed code survives from
// frame to frame; it is cleared only after a code is added.
char g_cheat_code_input[9];
char g_cheat_name_input[96];

static const char *T(const char *text) { return launcher_i18n_text(text); }

static ImVec4 col(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The filter folds a lowercase letter to uppercase before looking it up, so either case is kept.
// The c < 128 test keeps wide characters away from strchr. A zero character is dropped, since
// strchr would otherwise match the string's terminator.
int cheat_code_filter(ImGuiInputTextCallbackData *data)
{
    ImWchar c = data->EventChar;
    if (c >= 'a' && c <= 'z') c = (ImWchar)(c - 'a' + 'A');
    return c && c < 128 && strchr(cheat_gg_letter, (int)c) ? 0 : 1;
}

void launcher_ui_draw_cheats_page(LauncherModel *m, const LauncherTheme &th)
{
    // Without a model or a cheats path, nothing is drawn, not even the child window.
    if (!m || !m->cheats_path) return;
    const char *path = m->cheats_path;
    // This runs on every frame the page is drawn, before g_cheat_entries and g_cheat_status are
    // read below.
    cheats_load(path);

    ImGui::BeginChild("cheats_page", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NavFlattened);
    eyebrow_tracked(T("CHEATS"));
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.text_muted));
    ImGui::TextWrapped("%s", T("Game Genie codes. Codes that are on apply when the game starts; change them here and "
                               "start the game again. Cheats are never used in online play. Some codes can glitch or "
                               "soft-lock the game, so keep a backup of your save."));
    ImGui::PopStyleColor();

    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextColored(col(th.eyebrow), "%s", T("ADD A CODE"));
    /* The name field gives way in a narrow window (down to 120), and
     * "Add" goes below it when even that does not fit. */
    float sp = ImGui::GetStyle().ItemSpacing.x, room = ImGui::GetContentRegionAvail().x;
    // Worked widths with sp 8: room 800 gives 800-150-90-16 = 544, capped to 320. Room 400 gives
    // 144. Room 300 gives 44, raised to the 120 floor.
    float name_w = std::max(120.0f, std::min(320.0f, room - 150 - 90 - 2 * sp));
    ImGui::SetNextItemWidth(150);
    bool add = ImGui::InputTextWithHint("##cheat_code", T("Code"), g_cheat_code_input, sizeof g_cheat_code_input,
                                        ImGuiInputTextFlags_CharsUppercase | ImGuiInputTextFlags_EnterReturnsTrue |
                                            ImGuiInputTextFlags_CallbackCharFilter,
                                        cheat_code_filter);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(name_w);
    add |= ImGui::InputTextWithHint("##cheat_name", T("Name (optional)"), g_cheat_name_input, sizeof g_cheat_name_input,
                                    ImGuiInputTextFlags_EnterReturnsTrue);
    // The whole row is 150 + name_w + 90 + 2sp. For room 300 that is 376 > 300, so SameLine is
    // skipped and Add starts a new line.
    if (150 + name_w + 90 + 2 * sp <= room) ImGui::SameLine();
    add |= ImGui::Button(T("Add"), ImVec2(90, 0));
    // Enter in either field or a click on Add tries the add. The fields are cleared only when
    // cheats_add reports success, so a rejected code stays for editing.
    if (add && cheats_add(path, g_cheat_code_input, g_cheat_name_input)) {
        g_cheat_code_input[0] = 0;
        g_cheat_name_input[0] = 0;
    }
    if (!g_cheat_status.empty()) {
        // Wrapped: a status may name a long path.
        ImGui::PushTextWrapPos(0.0f);
        // The status is drawn in the warning colour when g_cheat_status_error is set, muted
        // otherwise.
        ImGui::TextColored(col(g_cheat_status_error ? th.warn : th.text_muted), "%s", g_cheat_status.c_str());
        ImGui::PopTextWrapPos();
    }

    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextColored(col(th.eyebrow), "%s", T("CODES"));
    if (g_cheat_entries.empty()) {
        ImGui::TextColored(col(th.text_muted), "%s", T("No codes yet."));
        // The early return must still close the child opened by BeginChild.
        ImGui::EndChild();
        return;
    }
    // A click only records its row here. The change is applied after EndTable, so g_cheat_entries
    // is not altered while the loop walks it. If both happen in one frame, a delete wins over a
    // toggle.
    int deleted = -1, toggled = -1;
    bool toggled_on = false;
    if (ImGui::BeginTable("cheats_table", 5, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(T("On"), ImGuiTableColumnFlags_WidthFixed, 40);
        ImGui::TableSetupColumn(T("Code"), ImGuiTableColumnFlags_WidthFixed, 120);
        ImGui::TableSetupColumn(T("Name"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(T("Patch"), ImGuiTableColumnFlags_WidthFixed, 170);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
        ImGui::TableHeadersRow();
        for (int i = 0; i < (int)g_cheat_entries.size(); ++i) {
            const CheatEntry &e = g_cheat_entries[i];
            // The row index scopes the IDs, so every row's "##on" and "Delete" widgets stay
            // distinct.
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // The checkbox works on a copy, because the entry is const. The new state reaches the
            // file only through cheats_set_enabled.
            bool on = e.enabled;
            if (ImGui::Checkbox("##on", &on)) toggled = i, toggled_on = on;
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(e.code.c_str());
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(e.name.empty() ? "-" : e.name.c_str());
            ImGui::TableNextColumn();
            char patch[48];
            // On a zero return, patch holds a message rather than a patch. That message is then
            // passed through T and drawn in the warning colour.
            bool ok = cheats_patch_text(e.code, patch, sizeof patch) != 0;
            ImGui::TextColored(col(ok ? th.text_muted : th.warn), "%s", ok ? patch : T(patch));
            ImGui::TableNextColumn();
            if (ImGui::Button(T("Delete"), ImVec2(84, 0))) deleted = i;
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (deleted >= 0) cheats_delete(path, deleted);
    else if (toggled >= 0) cheats_set_enabled(path, toggled, toggled_on);
    ImGui::EndChild();
}
