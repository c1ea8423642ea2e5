/* mods_page.cpp - the mods page (view 4): the ROM-patch card, the list of
 * packages that could not be loaded, the Features / Installed packages
 * tabs, and the Installed packages tab (install, search, list, detail with
 * author links, versions, removal and package-level options). Every list is
 * read from the mod provider each frame; every change is one provider call
 * (launcher/mods_view.cpp) whose result lands on the status line. */
#include "launcher_ui/mods_page.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <string>

#include "imgui.h"
#include "launcher/file_picking.h"
#include "launcher/media_extras.h"
#include "launcher/mods_view.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/mods_features.h"
#include "launcher_ui/panel_helpers.h"

// Every label, title and printf format on the page passes through this, so a replacement text for
// a format must keep the same conversion specifiers in the same order.
static const char *T(const char *text) { return launcher_i18n_text(text); }

// Copies the r, g, b, a fields of a theme colour into an ImGui colour in that order.
static ImVec4 col(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

/* The model the link helper reports to while the page is drawn. */
static LauncherModel *s_link_model;

// Draws nothing when url is null or empty, so a link made of text alone never appears. The shown
// text is text, or the url itself when text is empty. Any failure to open goes to m->mod_status,
// and only when m is not null.
void launcher_ui_draw_mod_link(LauncherModel *m, const LauncherTheme &th, const char *text, const char *url)
{
    if (!url || !url[0]) return;
    /* Text in the link colour, wrapped at the panel's edge, underlined
     * while hovered. */
    const ImVec4 link = col(th.accent_alt);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(link, "%s", text && text[0] ? text : url);
    ImGui::PopTextWrapPos();
    bool clicked = false;
    // The hover test, the underline and the tooltip all use the rect of the wrapped text item. The
    // underline sits one pixel above that rect's bottom, so on a wrapped link only the last line
    // looks underlined.
    if (ImGui::IsItemHovered()) {
        ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y - 1), ImVec2(b.x, b.y - 1), ImGui::GetColorU32(link));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        fitted_tooltip("%s", url);
        // Reads the press of the left button, not its release, and only while the text is hovered.
        clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    }
    if (!clicked) return;
    // A refused link is never handed to SDL. It only puts a notice on the status line.
    if (!launcher_mod_link_url_safe(url)) {
        if (m) snprintf(m->mod_status, sizeof m->mod_status, "%s", T("Only http and https links can be opened."));
        return;
    }
    // In SDL2, SDL_OpenURL returns 0 on success, so any other value reports SDL's error text.
    if (SDL_OpenURL(url) != 0 && m)
        snprintf(m->mod_status, sizeof m->mod_status, T("Could not open link: %s"), SDL_GetError());
}

// Links report errors to s_link_model, not to a model argument. Until draw_mod_packages has set
// it, that pointer is null and link errors are dropped. piece.link indexes links, and a negative
// index marks plain text.
void draw_linkified_mod_author(const char *author, const OstrelLauncherCModAuthorLink *links, int link_count,
                               const LauncherTheme &th)
{
    if (!author || !author[0]) return;
    ImGui::TextColored(col(th.text_muted), "%s", T("by: "));
    // Each piece goes on the line where it fits whole, else it starts the
    // next (without its leading spaces), and wraps where it is longer than
    // the line.
    for (const ModAuthorPiece &piece : launcher_mod_author_pieces(author, links, link_count)) {
        const char *text = piece.text.c_str();
        // Spacing 0 keeps pieces joined as in the author string. The width is measured with any
        // leading spaces, which are stripped only when the piece has to start a new line.
        if (!mod_same_line_if_room(ImGui::CalcTextSize(text).x, 0))
            while (*text == ' ') text++;
        if (piece.link < 0) {
            mod_wrapped_text(th.text_muted, "%s", text);
            continue;
        }
        // The link index gives each linked piece its own ID scope beside the other pieces.
        ImGui::PushID(piece.link);
        launcher_ui_draw_mod_link(s_link_model, th, piece.text.c_str(), links[piece.link].url);
        ImGui::PopID();
    }
}

// The package extension builds both the button label and the picker pattern. For example, ".zip"
// gives "Install .zip" and "*.zip". The picker callback installs only when it gets a non-null
// path, so a cancelled pick does nothing.
void launcher_ui_draw_mod_install_button(LauncherModel *m)
{
    const OstrelLauncherCModProvider *p = m->mod_provider;
    const char *ext = launcher_mod_package_extension(p);
    // snprintf truncates an extension too long for these buffers rather than overflowing them.
    char label[96], pattern[64];
    snprintf(label, sizeof label, "%s %s", T("Install"), ext);
    if (!ImGui::Button(label)) return;
    snprintf(pattern, sizeof pattern, "*%s", ext);
    ui_pick_file(m, T("Install Mod Package"), {pattern}, launcher_mod_package_dialog_label(p), [m](const char *path) {
        if (path) launcher_mod_install_package(m, path);
    });
}

static void draw_rom_patch_card(LauncherModel *m, const LauncherTheme &th)
{
    // As tall as its lines, and never shorter than 170: wrapped lines in a
    // narrow window make it taller rather than scroll out of sight.
    ImGui::BeginChild("##rom_patch", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NavFlattened);
    eyebrow_tracked(T("ROM PATCH"));
    bool on = m->settings.RomPatchEnabled != 0;
    if (ImGui::Checkbox(T("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
    ImGui::SameLine();
    // Moves the cursor so that Browse (95), an 8-pixel gap and Clear (70) end at the right edge.
    // These numbers must change together with the button sizes below.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 95 - 70 - 8);
    if (ImGui::Button(T("Browse..."), ImVec2(95, 28)))
        ui_pick_file(m, T("Select ROM patch"), {"*.ips", "*.ips32", "*.bps"}, T("ROM patches"), [m](const char *path) {
            if (path) launcher_model_set_rom_patch(m, path);
        });
    ImGui::SameLine(0, 8);
    // Clear is greyed out while no patch path is set.
    ImGui::BeginDisabled(!m->settings.RomPatchPath[0]);
    if (ImGui::Button(T("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    if (m->settings.RomPatchPath[0]) {
        char shown[384];
        // The path is fitted to the remaining width for display, and the hover tooltip always
        // carries the full path.
        elide_left(m->settings.RomPatchPath, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        ImGui::TextColored(col(th.text_muted), "%s", shown);
        if (ImGui::IsItemHovered()) fitted_tooltip("%s", m->settings.RomPatchPath);
    } else {
        ImGui::TextColored(col(th.text_muted), "%s", T("No patch selected"));
    }
    if (m->rom_patch_note && m->rom_patch_note[0]) ImGui::TextWrapped("%s", m->rom_patch_note);
    if (m->rom_patch_status[0]) mod_wrapped_text(th.eyebrow, "%s", m->rom_patch_status);
    // The child's bottom padding is subtracted so the content plus padding reaches 170. With a
    // padding of 8, content is padded to y=162: a cursor at 120 adds a 42-pixel Dummy, and one at
    // 200 adds none.
    float bottom = 170 - ImGui::GetStyle().WindowPadding.y;
    if (ImGui::GetCursorPosY() < bottom) ImGui::Dummy(ImVec2(0, bottom - ImGui::GetCursorPosY()));
    ImGui::EndChild();
}

static void draw_invalid_packages(const OstrelLauncherCModProvider *p, const LauncherTheme &th)
{
    // Both callbacks are optional. Without either of them, or with a count below 1, no section and
    // no separator are drawn.
    if (!p->invalid_package_count || !p->invalid_package_get) return;
    int n = p->invalid_package_count(p->user);
    if (n < 1) return;
    char title[128];
    // A count of exactly 1 picks the singular format, and both formats take n through %d.
    snprintf(title, sizeof title,
             n == 1 ? T("%d mod package could not be loaded") : T("%d mod packages could not be loaded"), n);
    if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(th.text_muted));
        ImGui::TextWrapped("%s",
                           T("These are not installed. Fix the manifest and restart, or run: dovivi validate <path>"));
        ImGui::PopStyleColor();
        for (int i = 0; i < n; i++) {
            // The record is zeroed before each get. An entry whose get fails is skipped rather
            // than shown half-filled.
            OstrelLauncherCModDiagnostic d;
            memset(&d, 0, sizeof d);
            if (!p->invalid_package_get(p->user, i, &d)) continue;
            ImGui::PushID(i);
            ImGui::PushStyleColor(ImGuiCol_Text, col(th.warn));
            ImGui::TextWrapped("%s", d.message);
            ImGui::PopStyleColor();
            if (d.resource[0]) ImGui::TextWrapped("%s", d.resource);
            ImGui::PopID();
        }
    }
    // The spacing and separator follow the header even when it is collapsed, so the tabs below sit
    // in the same place either way.
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

/* Package-level options, for providers without the feature API. */
static void draw_package_options(LauncherModel *m, const LauncherTheme &th, const OstrelLauncherCModPackage &pkg)
{
    const OstrelLauncherCModProvider *p = m->mod_provider;
    // Needs the provider's option_get and at least one option, or nothing is drawn.
    if (!p->option_get || pkg.option_count < 1) return;
    // Holds the group of the last drawn option, and a new heading appears whenever the group
    // changes. Options are therefore grouped only as far as the provider returns a group's options
    // one after another. Because this starts empty, leading options with no group get no "General"
    // heading.
    char previous[96] = "";
    for (int i = 0; i < pkg.option_count; i++) {
        OstrelLauncherCModOption o;
        memset(&o, 0, sizeof o);
        if (!p->option_get(p->user, pkg.id, i, &o)) continue;
        // The search reuses the package matcher on a copy of pkg. The copy's name is the option
        // label, and its description is the option's description, a space, and its group. That way
        // the label, description and group name all take part, while the copy's other fields stay
        // the package's own.
        if (m->mod_search[0]) {
            OstrelLauncherCModPackage probe = pkg;
            copy_str(probe.name, sizeof probe.name, o.label);
            copy_str(probe.description, sizeof probe.description, (std::string(o.description) + " " + o.group).c_str());
            if (!mod_text_matches(m->mod_search, &probe)) continue;
        }
        if (strcmp(o.group, previous)) {
            ImGui::Spacing();
            mod_wrapped_text(th.eyebrow, "%s", o.group[0] ? o.group : T("General"));
            ImGui::Separator();
            copy_str(previous, sizeof previous, o.group);
        }
        ImGui::PushID(o.id);
        char value[128];
        // value is 128 bytes, the size the widget expects. Choice lookups go to the provider's
        // choice_get with this package and option id, and answer 0, meaning no choice, when the
        // provider has no choice_get.
        bool changed =
            launcher_ui_draw_mod_option_widget(&o, value, sizeof value, [&](int k, OstrelLauncherCModChoice *c) {
                return p->choice_get ? p->choice_get(p->user, pkg.id, o.id, k, c) : 0;
            });
        if (changed) {
            // A provider without set_option counts as a failed change. The BIOS recheck runs
            // whether or not the set succeeded.
            if (!p->set_option || !p->set_option(p->user, pkg.id, o.id, value)) mod_note_error(m);
            launcher_mod_bios_recheck(m);
        }
        ImGui::PopID();
    }
}

// Shows the package at mod_package_index. features hides the Enabled switch and the package
// options, which are drawn only for providers without the feature API.
static void draw_package_detail(LauncherModel *m, const LauncherTheme &th, bool features)
{
    const OstrelLauncherCModProvider *p = m->mod_provider;
    ImGui::BeginChild("##mod_detail", ImVec2(0, 0), ImGuiChildFlags_Border, ImGuiWindowFlags_NavFlattened);
    OstrelLauncherCModPackage pkg;
    memset(&pkg, 0, sizeof pkg);
    // The placeholder covers a failed get and a package that is not listed. draw_installed_tab
    // corrects the index before calling this.
    if (!p->package_get(p->user, m->mod_package_index, &pkg) || !launcher_mod_package_listed(p, &pkg)) {
        // Wrapped: the pane beside the list is narrow in a small window.
        ImGui::PushStyleColor(ImGuiCol_Text, col(th.text_muted));
        ImGui::TextWrapped("%s", T("Install or select a package to configure it."));
        ImGui::PopStyleColor();
        ImGui::EndChild();
        return;
    }
    mod_wrapped_text(th.accent, "%s", pkg.name);
    mod_same_line_if_room(ImGui::CalcTextSize(pkg.version).x);
    mod_wrapped_text(th.text_muted, "%s", pkg.version);
    draw_linkified_mod_author(pkg.author, pkg.links, pkg.link_count, th);
    if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
    if (pkg.source_url[0]) {
        ImGui::TextColored(col(th.text_muted), "%s", T("Source: "));
        const char *label = pkg.source_label[0] ? pkg.source_label : T("Project page");
        mod_same_line_if_room(ImGui::CalcTextSize(label).x, 0);
        launcher_ui_draw_mod_link(m, th, label, pkg.source_url);
    }
    if (pkg.license[0]) mod_wrapped_text(th.text_muted, T("License: %s"), pkg.license);
    ImGui::Spacing();
    if (!features) {
        bool on = pkg.enabled != 0;
        if (ImGui::Checkbox(T("Enabled"), &on)) {
            if (!p->enable || !p->enable(p->user, pkg.id, on ? 1 : 0)) mod_note_error(m);
            launcher_mod_bios_recheck(m);
        }
    }
    /* The Enabled switch, versions and Remove share one line where it has
     * room for them. */
    bool line = !features;
    // The combo needs version_count, version_get and select, and appears only with two or more
    // versions. Its closed label is the package's current version.
    if (p->version_count && p->version_get && p->select && p->version_count(p->user, pkg.id) >= 2) {
        int n = p->version_count(p->user, pkg.id);
        float width = std::min(170.0f, ImGui::GetContentRegionAvail().x);
        if (line) mod_same_line_if_room(width);
        line = true;
        ImGui::SetNextItemWidth(width);
        if (ImGui::BeginCombo("##mod_version", pkg.version)) {
            for (int i = 0; i < n; i++) {
                OstrelLauncherCModVersion v;
                memset(&v, 0, sizeof v);
                if (!p->version_get(p->user, pkg.id, i, &v)) continue;
                ImGui::PushID(i);
                // Clicking a version asks the provider to select it by version string. A refusal
                // lands on the status line.
                if (ImGui::Selectable(v.version, v.selected != 0) && !p->select(p->user, pkg.id, v.version))
                    mod_note_error(m);
                if (v.selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        if (ImGui::IsItemHovered()) fitted_tooltip("%s", T("Select an installed version (rollback)"));
    }
    if (pkg.installed) {
        // Kept static because the modal stays open across frames. Copied at the press, they make
        // Confirm remove the package and version chosen then, truncated to 95 and 31 characters.
        static char remove_id[96], remove_version[32];
        if (line) mod_same_line_if_room(mod_button_width(T("Remove")));
        if (mod_fitted_button(T("Remove"))) {
            copy_str(remove_id, sizeof remove_id, pkg.id);
            copy_str(remove_version, sizeof remove_version, pkg.version);
            // OpenPopup and BeginPopupModal must get the same string, so both use the translated
            // title.
            ImGui::OpenPopup(T("Remove mod package?"));
        }
        if (ImGui::BeginPopupModal(T("Remove mod package?"), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::Text(T("Remove %s %s from this installation?"), pkg.name, remove_version);
            if (ImGui::Button(T("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
            ImGui::SameLine();
            if (ImGui::Button(T("Remove"), ImVec2(110, 0))) {
                launcher_mod_remove_package(m, remove_id, remove_version);
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
    ImGui::Separator();
    if (!features) draw_package_options(m, th, pkg);
    ImGui::EndChild();
}

static void draw_installed_tab(LauncherModel *m, const LauncherTheme &th, bool features)
{
    const OstrelLauncherCModProvider *p = m->mod_provider;
    launcher_ui_draw_mod_install_button(m);
    // The search field is wide enough for its hint; beside the button where
    // that fits, else on its own line, and with the short hint where even
    // the line is too narrow.
    const char *hint = T("Search mods and options...");
    const float pad = 2 * ImGui::GetStyle().FramePadding.x;
    // At least 300 wide, or the hint plus frame padding when that is wider. For example, a
    // 250-pixel hint with 8 of padding gives 300, and a 320-pixel hint gives 328.
    float want = std::max(300.0f, ImGui::CalcTextSize(hint).x + pad);
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < want) ImGui::NewLine();
    float avail = ImGui::GetContentRegionAvail().x;
    // Even on its own line the long hint does not fit, so the short hint is used. The field takes
    // the whole line but never gets narrower than the short hint.
    if (avail < want) {
        hint = T("Search...");
        want = std::max(ImGui::CalcTextSize(hint).x + pad, avail);
    }
    ImGui::SetNextItemWidth(want);
    // 96 is the buffer size given to ImGui, which limits the search text to 95 characters.
    ImGui::InputTextWithHint("##mod_search", hint, m->mod_search, 96);
    if (m->mod_status[0]) ImGui::SameLine();
    launcher_ui_draw_mod_status(m, th);

    // The list is a fixed 300 wide, and the detail pane after SameLine takes the rest of the row.
    ImGui::BeginChild("##mod_list", ImVec2(300, 0), ImGuiChildFlags_Border, ImGuiWindowFlags_NavFlattened);
    int n = p->package_count(p->user), first = -1, drawn = 0;
    bool selected_listed = false;
    for (int i = 0; i < n; i++) {
        OstrelLauncherCModPackage pkg;
        memset(&pkg, 0, sizeof pkg);
        if (!p->package_get(p->user, i, &pkg) || !launcher_mod_package_listed(p, &pkg)) continue;
        // first and selected_listed are set before the search filter. A selected package hidden by
        // the search therefore stays selected and keeps its detail pane.
        if (first < 0) first = i;
        if (i == m->mod_package_index) selected_listed = true;
        if (!mod_text_matches(m->mod_search, &pkg)) continue;
        char label[196];
        if (features) snprintf(label, sizeof label, "%s\n%s", pkg.name, pkg.version);
        else
            snprintf(label, sizeof label, "%s\n%s  %s", pkg.name, pkg.version,
                     pkg.enabled ? T("[enabled]") : T("[disabled]"));
        ImGui::PushID(i);
        // Lines longer than the list is wide break, the entry growing with them.
        std::string shown = mod_wrap_lines(label, label + strlen(label), ImGui::GetContentRegionAvail().x) + "###row";
        // Each row is at least 52 tall, or as tall as its wrapped lines. Measuring with
        // hide-after-"##" keeps "###row" out of the height.
        float height = std::max(52.0f, ImGui::CalcTextSize(shown.c_str(), nullptr, true).y);
        if (ImGui::Selectable(shown.c_str(), i == m->mod_package_index, 0, ImVec2(0, height))) m->mod_package_index = i;
        if (pkg.needs_attention) mod_wrapped_text(th.warn, "%s", pkg.status);
        ImGui::PopID();
        drawn++;
    }
    if (!drawn) ImGui::TextColored(col(th.text_muted), "%s", T("No matching packages."));
    ImGui::EndChild();
    // An index that is not listed, whether the package was removed or the value is out of range,
    // falls back to the first listed package. With none listed the index is left alone and the
    // detail shows its placeholder.
    if (!selected_listed && first >= 0) m->mod_package_index = first;

    ImGui::SameLine();
    draw_package_detail(m, th, features);
}

void launcher_ui_draw_mod_status(const LauncherModel *m, const LauncherTheme &th)
{
    // Nothing is drawn for an empty status. Otherwise the text is wrapped in the warning colour.
    if (!m->mod_status[0]) return;
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.warn));
    ImGui::TextWrapped("%s", m->mod_status);
    ImGui::PopStyleColor();
}

void draw_mod_packages(LauncherModel *m, const LauncherTheme &th)
{
    if (!m) return;
    const OstrelLauncherCModProvider *p = m->mod_provider;
    // Set every frame before any author link is drawn, so links report to the model being shown.
    s_link_model = m;
    if (m->offers_rom_patch) {
        draw_rom_patch_card(m, th);
        ImGui::Dummy(ImVec2(0, 8));
    }
    if (p) draw_invalid_packages(p, th);
    bool features = launcher_mod_has_feature_api(p);
    if (features) {
        // mods_tab 0 is Features and 1 is Installed packages. The Features tab returns early, so
        // nothing after it is drawn in that case.
        if (ImGui::RadioButton(T("Features"), m->mods_tab == 0)) m->mods_tab = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton(T("Installed packages"), m->mods_tab == 1)) m->mods_tab = 1;
        if (m->mods_tab == 0) {
            draw_mod_features(m, th);
            return;
        }
    } else {
        // Without the feature API only the package tab exists, so the choice is forced to it.
        m->mods_tab = 1;
    }
    /* Each tab shows the status line under its own tool row; without a
     * list (a provider that only commits) it stands alone, so a failed
     * commit's text is never hidden. */
    if (launcher_mod_has_package_api(p)) draw_installed_tab(m, th, features);
    else launcher_ui_draw_mod_status(m, th);
}
