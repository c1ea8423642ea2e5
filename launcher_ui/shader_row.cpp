/* shader_row.cpp - the shader presets under "assets/shaders" and the
 * display card's "Shader" row (preset combo, Browse, Folder, Clear).
 *
 * The list is walked again on every draw and once more while the combo is
 * open; preset folders are small. The chosen path goes to the settings'
 * Shader through launcher_model_set_shader_path, relative where it can be. */
#include "launcher_ui/shader_row.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "imgui.h"
#include "launcher/file_picking.h"
#include "launcher/settings_access.h"
#include "launcher_ui/launcher_loop.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/panel_helpers.h"

// Lists the GLSL shader presets under the preset root and draws the display card's Shader row: a
// preset combo, then Browse, Folder and Clear. Each draw rescans the root into g_shader_presets,
// sorted by label. The stored Shader setting is matched against each preset by filesystem
// equivalence, either as written or through asset(). A preset picked from the combo is stored
// relative where possible, and a file picked through Browse is stored exactly as the picker
// returns it.
static const std::string &shader_preset_root(void);

namespace fs = std::filesystem;

// Refilled on every draw by refresh_shader_presets; each path is kept as the directory walk yields
// it, not canonicalised.
std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

ImVec4 col(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

/* "crt/crt-easymode" -> "Crt Crt Easymode". */
std::string preset_label(const fs::path &relative_without_ext)
{
    std::string s = relative_without_ext.generic_string();
    // Starting true capitalises the first character. For example, "crt/crt-easymode" becomes "Crt
    // Crt Easymode" because '/' and '-' turn into spaces. Only a to z are uppercased.
    bool after_space = true;
    for (char &c : s) {
        if (c == '-' || c == '/' || c == '_') c = ' ';
        bool space = isspace((unsigned char)c) != 0;
        if (!space && after_space && c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        after_space = space;
    }
    return s;
}

/* A file:// address for the desktop's file manager, bytes outside the
 * unreserved set percent-encoded. */
std::string file_url(const std::string &path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        // Every other byte becomes %XY, so a space (0x20) becomes "%20".
        if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += (char)c;
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

/* The path the settings keep for a preset. */
std::string stored_preset_path(const LauncherModel *model, const std::string &preset)
{
    std::error_code ec;
    fs::path rel;
    // For this console the path is stored under "assets/shaders", so root/crt/x.glslp becomes
    // "assets/shaders/crt/x.glslp". Other consoles store it relative to the current directory.
    if (model->console_name && !strcmp(model->console_name, "SUPER NINTENDO")) {
        rel = fs::relative(preset, shader_preset_root(), ec);
        if (!ec && !rel.empty()) rel = fs::path("assets/shaders") / rel;
    } else {
        rel = fs::relative(preset, fs::current_path(ec), ec);
    }
    // If either step fails or gives an empty path, the preset's path is kept unchanged.
    return ec || rel.empty() ? preset : rel.string();
}

}   // namespace

/* The preset root: the asset path of "assets/shaders", resolved once. */
static const std::string &shader_preset_root(void)
{
    // The root is resolved on the first call, and every later call returns the same string.
    static std::string root = asset("assets/shaders");
    return root;
}

int launcher_ui_shader_presets_scan(const std::string &root, std::vector<ShaderPresetEntry> &out)
{
    out.clear();
    std::error_code ec;
    fs::file_status st = fs::status(root, ec);
    // A missing root gives an empty list and 0, since out was already cleared.
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) return 0;
    // The root is resolved so that relative() compares both paths with their symlinks followed.
    fs::path base = fs::canonical(root, ec);
    if (ec) return 0;
    fs::recursive_directory_iterator it(root, ec);
    // The walk stops at its first error without throwing, and the entries found so far are still
    // sorted and returned.
    for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!fs::is_regular_file(it->path(), fec)) continue;
        std::string ext = it->path().extension().string();
        // The extension is lower-cased first, so ".GLSLP" also counts.
        for (char &c : ext) c = (char)tolower((unsigned char)c);
        if (ext != ".glsl" && ext != ".glslp") continue;
        fs::path full = fs::canonical(it->path(), fec);
        if (fec) continue;
        fs::path rel = fs::relative(full, base, fec);
        if (fec || rel.empty()) continue;
        bool hidden = false;
        // A path hides its file if any part, including the filename, starts with '.' or '_', as in
        // "_lib/x.glsl" or "crt/.x.glsl".
        for (const fs::path &part : rel) {
            std::string s = part.string();
            if (!s.empty() && (s[0] == '.' || s[0] == '_')) hidden = true;
        }
        if (hidden) continue;
        out.push_back({preset_label(rel.replace_extension()), it->path().string()});
    }
    std::sort(out.begin(), out.end(),
              [](const ShaderPresetEntry &a, const ShaderPresetEntry &b) { return a.label < b.label; });
    return (int)out.size();
}

void refresh_shader_presets(void) { launcher_ui_shader_presets_scan(shader_preset_root(), g_shader_presets); }

bool shader_path_matches(const std::string &preset_path, const char *stored)
{
    // A null or empty setting never matches, which leaves the combo showing "None".
    if (!stored || !stored[0]) return false;
    std::error_code ec;
    // The stored path is tried first as written (a relative one resolves against the current
    // directory), then through asset(). Any error, such as a missing file, counts as no match.
    if (fs::equivalent(stored, preset_path, ec) && !ec) return true;
    ec.clear();
    return fs::equivalent(preset_path, asset(stored), ec) && !ec;
}

void draw_shader_row(LauncherModel *model, const LauncherTheme &theme)
{
    // The row is drawn only when offers_shader is exactly 1.
    if (!model || model->offers_shader != 1) return;
    const char *shader = model->settings.Shader;
    ImGui::TextColored(col(theme.text_muted), "%s", launcher_i18n_text("Shader"));
    ImGui::SameLine(0, theme.space_m);
    refresh_shader_presets();
    std::string preview = launcher_i18n_text(shader[0] ? "Custom" : "None");
    bool matched = false;
    for (const ShaderPresetEntry &e : g_shader_presets) {
        if (shader_path_matches(e.path, shader)) {
            preview = e.label;
            matched = true;
            break;
        }
    }
    // This leaves room for the three buttons (78+72+64) and three space_s gaps, with a floor of
    // 120. For example, 500 available with space_s 8 gives 500-214-24 = 262.
    float width = std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * theme.space_s);
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
        if (list_entry(launcher_i18n_text("None"), !shader[0])) launcher_model_clear_shader_path(model);
        for (const ShaderPresetEntry &e : g_shader_presets) {
            ImGui::PushID(e.path.c_str());
            if (list_entry(e.label.c_str(), shader_path_matches(e.path, shader)))
                launcher_model_set_shader_path(model, stored_preset_path(model, e.path).c_str());
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) fitted_tooltip("%s", e.path.c_str());
            ImGui::PopID();
        }
        // A stored path that matches no preset is shown as a disabled, selected "Custom" entry.
        if (shader[0] && !matched) {
            ImGui::BeginDisabled();
            ImGui::Selectable(launcher_i18n_text("Custom"), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    } else if (shader[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) {
        fitted_tooltip("%s", shader);
    }

    ImGui::SameLine(0, theme.space_s);
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, 30))) {
        ui_pick_file(model, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                     [model](const char *path) {
                         // A null path leaves the setting unchanged.
                         if (path) launcher_model_set_shader_path(model, path);
                     });
    }
    ImGui::SameLine(0, theme.space_s);
    if (ImGui::Button(launcher_i18n_text("Folder"), ImVec2(72, 30))) {
        std::error_code ec;
        // The root is created first so the file manager has a folder to open; a failure is
        // ignored.
        fs::create_directories(shader_preset_root(), ec);
        SDL_OpenURL(file_url(shader_preset_root()).c_str());
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
        fitted_tooltip("%s", launcher_i18n_text("Open assets/shaders to add presets."));
    ImGui::SameLine(0, theme.space_s);
    // Clear is disabled while no shader is set.
    ImGui::BeginDisabled(!model->settings.Shader[0]);
    if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(64, 30))) launcher_model_clear_shader_path(model);
    ImGui::EndDisabled();
}
