/* mods_features.cpp - the Features tab of the mods page: the top row
 * (install, "Disable all", search), the grouped and sorted feature list with
 * switches and tags, and the detail pane of the selected feature (origin,
 * camera note, files with their pickers, validation, options). The option
 * widgets here also draw the package-level options of mods_page.cpp. Every
 * change is one provider call (launcher/mods_view.cpp). */
#include "launcher_ui/mods_features.h"

#include <SDL.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "imgui.h"
#include "launcher/file_picking.h"
#include "launcher/mods_view.h"
#include "launcher_ui/controller_config.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/mods_page.h"
#include "launcher_ui/panel_helpers.h"

namespace {

// Keeps the provider's index with the fetched record, so the sorted list can still set
// mod_feature_index in provider order.
struct ModFeatureListItem {
    int index;
    OstrelLauncherCModFeature feature;
};

/* Edit state of one integer widget: its value and the option text it was
 * last filled from. */
struct IntegerEdit {
    int64_t value;
    // Compared with the option's current value each frame; a difference means the value changed
    // elsewhere, and the edit is refilled.
    std::string seen;
};

// Holds one edit per widget ID; the ID includes the option and feature scopes pushed by the
// callers.
std::unordered_map<ImGuiID, IntegerEdit> s_integer_edits;
// A single buffer serves every text option. Only the widget whose ID is in s_text_editing keeps
// its typed text; every other text widget refills the buffer from its option each frame.
char s_text_edit[128];
ImGuiID s_text_editing;

const char *const kExperimental =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
const char *const kDeveloper = "A work-in-progress instrument rather than a player feature. Released builds do not "
                               "include it -- you are seeing it because this is a local build.";

const char *T(const char *text) { return launcher_i18n_text(text); }

ImVec4 col(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

const char *package_name(const OstrelLauncherCModFeature &f)
{
    // Packages without a display name show their id.
    return f.package_name[0] ? f.package_name : f.package_id;
}

// Resources of either kind open a folder picker and get the folder buttons.
bool folder_kind(const char *kind) { return !strcmp(kind, "directory") || !strcmp(kind, "folder"); }

/* An option's label, and the width of its widget next: the widget at a
 * column beside the label where the panel has room for both, else the
 * label wrapped over its widget. */
void label_at_column(const char *label)
{
    // The label stays on the widget's line when the panel reaches past column plus width and the
    // label, with item spacing, ends before the column. At x 8 with 500 available, a 200-wide
    // label with spacing 8 ends at 216, before 260, so it goes inline; otherwise the label wraps
    // above a widget at most 230 wide.
    const float column = 260, width = 230;   // from the panel's left edge
    float x = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x;
    if (x + avail >= column + width && x + ImGui::CalcTextSize(label).x + ImGui::GetStyle().ItemSpacing.x <= column) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(label);
        ImGui::SameLine(column);
        ImGui::SetNextItemWidth(width);
        return;
    }
    ImGui::TextWrapped("%s", label);
    ImGui::SetNextItemWidth(std::min(width, avail));
}

/* A switch and its label; the label wrapped beside the box where it does
 * not fit the panel's line, a click on it switching too. */
bool labelled_checkbox(const char *label, bool *on)
{
    const ImGuiStyle &s = ImGui::GetStyle();
    // Width of the box plus the gap before its label.
    float box = ImGui::GetFrameHeight() + s.ItemInnerSpacing.x;
    char keyed[160];
    // A label that fits goes into the checkbox itself.
    if (box + ImGui::CalcTextSize(label).x <= ImGui::GetContentRegionAvail().x)
        return ImGui::Checkbox(keyed_label(label, "switch", keyed, sizeof keyed), on);
    // Otherwise the box gets a hidden-label ID, and the label is drawn as wrapped text beside it.
    bool changed = ImGui::Checkbox("###switch", on);
    ImGui::SameLine(0, s.ItemInnerSpacing.x);
    ImGui::AlignTextToFramePadding();
    ImGui::TextWrapped("%s", label);
    // Clicking the wrapped text toggles the switch, as clicking a checkbox label would.
    if (ImGui::IsItemClicked()) {
        *on = !*on;
        changed = true;
    }
    return changed;
}

}   // namespace

void mod_wrapped_text(const LauncherColor &color, const char *fmt, ...)
{
    va_list args;
    // The argument list is passed straight to ImGui's TextWrappedV under the given text color.
    va_start(args, fmt);
    ImGui::PushStyleColor(ImGuiCol_Text, col(color));
    ImGui::TextWrappedV(fmt, args);
    ImGui::PopStyleColor();
    va_end(args);
}

bool mod_same_line_if_room(float width, float spacing)
{
    // A negative spacing means the style's item spacing.
    if (spacing < 0) spacing = ImGui::GetStyle().ItemSpacing.x;
    // The last item's right edge in window coordinates plus the spacing, compared with the content
    // region's right edge.
    float end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + spacing;
    // Returns false without calling SameLine, so the next item starts a new line.
    if (end + width > ImGui::GetWindowContentRegionMax().x) return false;
    ImGui::SameLine(0, spacing);
    return true;
}

float mod_button_width(const char *label)
{
    // Text after "##" is hidden and not counted.
    return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

bool mod_fitted_button(const char *label)
{
    // The id from the label's "###" key, or from the whole label, so that
    // it stays when the label breaks.
    const char *hidden = strstr(label, "##"), *end = hidden ? hidden : label + strlen(label);
    // A label with a "###key" keeps that key; any other label, including one with a "##" suffix,
    // uses "###" plus the whole label. "Select file###pick" shows "Select file" keyed "###pick",
    // while "Open folder" is keyed "###Open folder".
    std::string key = hidden && hidden[2] == '#' ? std::string(hidden) : std::string("###") + label;
    float avail = ImGui::GetContentRegionAvail().x, room = avail - 2 * ImGui::GetStyle().FramePadding.x;
    // A button that fits, or a region too narrow to wrap into, is drawn on one line.
    if (mod_button_width(label) <= avail || room < 1) return ImGui::Button((std::string(label, end) + key).c_str());
    // Otherwise the visible part is broken into lines that fit the room left after frame padding,
    // and the key keeps the ID unchanged.
    return ImGui::Button((mod_wrap_lines(label, end, room) + key).c_str());
}

std::string mod_wrap_lines(const char *text, const char *end, float width)
{
    ImFont *font = ImGui::GetFont();
    // ImGui's wrap works in the font's base size, so the current font size is turned into a scale.
    float scale = ImGui::GetFontSize() / font->FontSize;
    std::string out;
    // Each explicit line is wrapped on its own, and its newline is kept in the output.
    for (const char *line = text;;) {
        const char *eol = (const char *)memchr(line, '\n', (size_t)(end - line));
        if (!eol) eol = end;
        for (const char *at = line;;) {
            const char *stop = eol;
            if (at < eol) {
                stop = font->CalcWordWrapPositionA(scale, at, eol, width);
                // When the wrap point makes no progress, one whole character is taken anyway,
                // skipping UTF-8 continuation bytes (10xxxxxx), so a long word cannot stall the
                // loop.
                if (stop <= at + 1)   // (one character at least, whole)
                    for (stop = at + 1; stop < eol && ((unsigned char)*stop & 0xC0) == 0x80; stop++) {}
            }
            // Spaces before a break are dropped and those after it are skipped, so no wrapped line
            // starts or ends with one.
            const char *last = stop;
            while (last > at && last[-1] == ' ') last--;
            out.append(at, last);
            for (at = stop; at < eol && *at == ' '; at++) {}
            // An empty explicit line produces nothing and ends here, leaving just its newline.
            if (at >= eol) break;
            out += '\n';
        }
        if (eol == end) return out;
        out += '\n';
        line = eol + 1;
    }
}

bool draw_mod_text_option(const OstrelLauncherCModOption *o, char *value, size_t capacity)
{
    label_at_column(o->label);
    ImGuiID id = ImGui::GetID("##text");
    // The buffer is refilled from the option unless this widget is the one being edited.
    if (s_text_editing != id) copy_str(s_text_edit, sizeof s_text_edit, o->value);
    ImGui::InputText("##text", s_text_edit, sizeof s_text_edit);
    if (ImGui::IsItemActivated()) s_text_editing = id;
    bool changed = false;
    // The value is committed only when editing ends with a change, not on each keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        copy_str(value, capacity, s_text_edit);
        changed = true;
    }
    // Ending the edit, with or without a change, lets the buffer follow the option again.
    if (ImGui::IsItemDeactivated()) s_text_editing = 0;
    return changed;
}

bool draw_mod_integer_option(const OstrelLauncherCModOption *o, char *value, size_t capacity)
{
    label_at_column(o->label);
    ImGuiID id = ImGui::GetID("##integer");
    auto found = s_integer_edits.find(id);
    // Refilled the first time, and whenever the option's value no longer matches what was last
    // seen.
    if (found == s_integer_edits.end() || found->second.seen != o->value) {
        IntegerEdit &e = s_integer_edits[id];
        e.value = launcher_mod_integer_initial(o, o->value);
        e.seen = o->value;
        // Looked up again after the insert, so found points at the entry.
        found = s_integer_edits.find(id);
    }
    IntegerEdit &e = found->second;
    int64_t step = launcher_mod_integer_step(o), before = e.value;
    // The step buttons use the same step for both slow and fast steps.
    ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, &step, &step, "%lld");
    // Commits when typing ends with a change, or when the value moved while the field is not
    // active, as a click on a step button does. For example, "10" with step 5 and a click on +
    // commits 15 at once.
    bool commit = ImGui::IsItemDeactivatedAfterEdit() || (e.value != before && !ImGui::IsItemActive());
    if (!commit) return false;
    // The committed value passes through launcher_mod_integer_commit before it is written out as
    // text.
    e.value = launcher_mod_integer_commit(o, e.value);
    snprintf(value, capacity, "%lld", (long long)e.value);
    // The written text becomes the seen value, so the next frame does not refill over it.
    e.seen = value;
    return true;
}

bool launcher_ui_draw_mod_option_widget(const OstrelLauncherCModOption *o, char *value, size_t capacity,
                                        const ModChoiceGetter &choices)
{
    // value starts as the current option value, so a widget that changes nothing leaves it as it
    // was.
    copy_str(value, capacity, o->value);
    bool changed = false;
    // Read-only options draw disabled, and the final return also drops any change from them.
    ImGui::BeginDisabled(o->read_only != 0);
    // Type 3 is text, 1 a choice list and 0 a true/false switch; any other type is an integer
    // field.
    if (o->type == 3) {
        changed = draw_mod_text_option(o, value, capacity);
    } else if (o->type == 1) {
        label_at_column(o->label);
        std::vector<OstrelLauncherCModChoice> list;
        for (int i = 0; i < o->choice_count; i++) {
            OstrelLauncherCModChoice c;
            memset(&c, 0, sizeof c);
            // Choices the getter cannot fill are left out, and so is every choice when there is no
            // getter.
            if (choices && choices(i, &c)) list.push_back(c);
        }
        // The combo shows the matching choice's label, or its value when the label is empty, or
        // the raw option value when no choice matches.
        const char *preview = o->value;
        for (const OstrelLauncherCModChoice &c : list)
            if (!strcmp(c.value, o->value)) {
                preview = c.label[0] ? c.label : c.value;
                break;
            }
        if (ImGui::BeginCombo("##choice", preview)) {
            for (size_t i = 0; i < list.size(); i++) {
                bool current = !strcmp(list[i].value, o->value);
                ImGui::PushID((int)i);
                if (ImGui::Selectable(list[i].label[0] ? list[i].label : list[i].value, current)) {
                    copy_str(value, capacity, list[i].value);
                    changed = true;
                }
                // Opening the combo focuses the current choice.
                if (current) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    } else if (o->type == 0) {
        // Any value other than "true" shows the switch off; a change writes exactly "true" or
        // "false".
        bool on = !strcmp(o->value, "true");
        if (labelled_checkbox(o->label, &on)) {
            copy_str(value, capacity, on ? "true" : "false");
            changed = true;
        }
    } else {
        changed = draw_mod_integer_option(o, value, capacity);
    }
    ImGui::EndDisabled();
    // The tooltip belongs to the last item the branch drew, and still shows when it is disabled.
    if (o->description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        fitted_tooltip_wrapped(420, "%s", o->description);
    return changed && !o->read_only;
}

void draw_mod_feature_option(LauncherModel *m, const OstrelLauncherCModFeature *f, const OstrelLauncherCModOption *o)
{
    const OstrelLauncherCModProvider *p = m->mod_provider;
    // The option id as ID scope keeps the fixed widget names of different options apart, including
    // their entries in s_integer_edits and s_text_editing.
    ImGui::PushID(o->id);
    char value[128];
    // A provider without feature_choice_get offers no choices, so the combo lists nothing.
    bool changed = launcher_ui_draw_mod_option_widget(o, value, sizeof value, [&](int i, OstrelLauncherCModChoice *c) {
        return p->feature_choice_get ? p->feature_choice_get(p->user, f->package_id, f->id, o->id, i, c) : 0;
    });
    // Only a change reaches the provider.
    if (changed) launcher_mod_set_feature_option(m, f->package_id, f->id, o->id, value);
    ImGui::PopID();
}

void draw_mod_feature_diagnostics(const OstrelLauncherCModProvider *p, const LauncherTheme &th,
                                  const OstrelLauncherCModFeature *f)
{
    // The status line turns to the warning color when the feature needs attention.
    if (f->status[0]) {
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Text, col(f->needs_attention ? th.warn : th.text_muted));
        ImGui::TextWrapped("%s", f->status);
        ImGui::PopStyleColor();
    }
    // Providers without diagnostics callbacks show only the status.
    if (!p->diagnostic_count || !p->diagnostic_get) return;
    int n = p->diagnostic_count(p->user, f->package_id, f->id);
    if (n < 1) return;
    ImGui::Spacing();
    ImGui::TextColored(col(th.eyebrow), "%s", T("Validation"));
    ImGui::Separator();
    for (int i = 0; i < n; i++) {
        OstrelLauncherCModDiagnostic d;
        memset(&d, 0, sizeof d);
        // A diagnostic the provider cannot fill is skipped; the rest keep their index as ID.
        if (!p->diagnostic_get(p->user, f->package_id, f->id, i, &d)) continue;
        ImGui::PushID(i);
        // Severity 2 shows in the warning color; every other severity is muted.
        ImGui::PushStyleColor(ImGuiCol_Text, col(d.severity == 2 ? th.warn : th.text_muted));
        ImGui::TextWrapped("%s", d.message);
        ImGui::PopStyleColor();
        if (d.resource[0]) mod_wrapped_text(th.text_muted, T("Resource: %s"), d.resource);
        if (d.other_feature[0])
            mod_wrapped_text(th.text_muted, T("Also involved: %s%s%s"), d.other_package,
                             d.other_package[0] ? " / " : "", d.other_feature);
        ImGui::PopID();
    }
}

void pick_mod_feature_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                               const OstrelLauncherCModResource *r, std::function<void(const char *, bool)> done)
{
    const OstrelLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_resource_set_path || !r) return;
    // The callback holds its own copies of the ids and the resource rather than pointers to the
    // caller's records.
    std::string pkg = package_id, feat = feature_id;
    OstrelLauncherCModResource res = *r;
    PickCallback on_pick = [m, pkg, feat, res, done](const char *path) {
        // A null path is a cancelled pick and is never accepted; done receives both the path and
        // whether the provider took it.
        bool accepted = path && launcher_mod_set_resource_path(m, pkg.c_str(), feat.c_str(), &res, path);
        if (done) done(path, accepted);
    };
    if (folder_kind(r->kind)) {
        ui_pick_folder(m, r->label, on_pick);
        return;
    }
    std::vector<std::string> patterns;
    std::string text = r->patterns;
    // Splits the comma list, dropping empty pieces without trimming spaces: "*.png,,*.jpg" gives
    // two patterns, and "*.png, *.jpg" keeps " *.jpg" with its space. Running until at passes the
    // end takes the last piece.
    for (size_t at = 0; at <= text.size();) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        if (comma > at) patterns.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    // An empty filter label is passed as null.
    ui_pick_file(m, r->label, patterns, r->filter_label[0] ? r->filter_label : nullptr, on_pick);
}

void prompt_missing_mod_resources(LauncherModel *m, const char *package_id, const char *feature_id, int first)
{
    const OstrelLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    // All three resource callbacks are needed to list resources and set their paths.
    if (!p || !p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
    int n = p->feature_resource_count(p->user, package_id, feature_id);
    // A negative first starts at the beginning.
    for (int i = first < 0 ? 0 : first; i < n; i++) {
        OstrelLauncherCModResource r;
        memset(&r, 0, sizeof r);
        // Skips optional resources and those that already have a path.
        if (!p->feature_resource_get(p->user, package_id, feature_id, i, &r) || !r.required || r.path[0]) continue;
        std::string pkg = package_id, feat = feature_id, label = r.label;
        // Opens one picker and returns. An accepted pick continues the search from the next
        // resource, so missing required files are asked for one at a time. A cancelled pick writes
        // a status naming the file, and a path the provider rejected ends the chain with no
        // message here.
        pick_mod_feature_resource(m, package_id, feature_id, &r, [m, pkg, feat, label, i](const char *path, bool ok) {
            if (ok) prompt_missing_mod_resources(m, pkg.c_str(), feat.c_str(), i + 1);
            else if (!path)
                snprintf(m->mod_status, sizeof m->mod_status, T("%s not selected. Select it under Files before PLAY."),
                         label.c_str());
        });
        return;
    }
}

static void open_folder(LauncherModel *m, const OstrelLauncherCModResource &r)
{
    std::string url, error;
    // The path is turned into a URL first; if that fails, its message is reported as is.
    if (launcher_directory_url(r.path, &url, &error)) {
        // SDL_OpenURL returns 0 on success.
        if (SDL_OpenURL(url.c_str()) == 0) {
            snprintf(m->mod_status, sizeof m->mod_status, T("%s opened."), r.label);
            return;
        }
        const char *e = SDL_GetError();
        // SDL's error text is used when present, else a fixed message.
        error = e && e[0] ? e : T("The system folder opener failed.");
    }
    snprintf(m->mod_status, sizeof m->mod_status, T("Could not open folder: %s"), error.c_str());
}

static void draw_resources(LauncherModel *m, const LauncherTheme &th, const OstrelLauncherCModFeature &f)
{
    const OstrelLauncherCModProvider *p = m->mod_provider;
    // Has the same callback requirement as prompt_missing_mod_resources.
    if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
    int n = p->feature_resource_count(p->user, f.package_id, f.id);
    if (n < 1) return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(col(th.eyebrow), "%s", T("Files"));
    for (int i = 0; i < n; i++) {
        OstrelLauncherCModResource r;
        memset(&r, 0, sizeof r);
        if (!p->feature_resource_get(p->user, f.package_id, f.id, i, &r)) continue;
        ImGui::PushID(r.id);
        if (r.required) ImGui::TextWrapped("%s", r.label);
        else ImGui::TextWrapped("%s %s", r.label, T("(optional)"));
        if (r.description[0]) ImGui::TextWrapped("%s", r.description);
        // Accent when the resource checks out; warning when it is required, or has a path, yet is
        // not ok; muted for an unset optional one.
        LauncherColor c = r.ok ? th.accent : (r.required || r.path[0]) ? th.warn : th.text_muted;
        ImGui::PushStyleColor(ImGuiCol_Text, col(c));
        ImGui::TextWrapped("%s", r.status[0] ? r.status : T("Not selected"));
        ImGui::PopStyleColor();
        if (r.path[0]) {
            // Shows only the part after the last '/' or '\\'; the full path appears on hover.
            const char *base = r.path;
            for (const char *s = r.path; *s; s++)
                if (*s == '/' || *s == '\\') base = s + 1;
            mod_wrapped_text(th.text_muted, "%s", base);
            if (ImGui::IsItemHovered()) fitted_tooltip("%s", r.path);
        }
        bool folder = folder_kind(r.kind);
        const char *button = folder ? (r.path[0] ? T("Change folder") : T("Select folder"))
                                    : (r.path[0] ? T("Change file") : T("Select file"));
        char shown[96];
        // The "pick" key keeps the button's ID the same when its label switches between Select and
        // Change.
        if (mod_fitted_button(keyed_label(button, "pick", shown, sizeof shown)))
            pick_mod_feature_resource(m, f.package_id, f.id, &r, nullptr);
        // Only optional resources with a path can be cleared.
        if (!r.required && r.path[0]) {
            mod_same_line_if_room(mod_button_width(T("Clear selection")));
            if (mod_fitted_button(T("Clear selection"))) launcher_mod_clear_resource(m, f.package_id, f.id, &r);
        }
        // Only a folder resource with a path can be opened.
        if (folder && r.path[0]) {
            mod_same_line_if_room(mod_button_width(T("Open folder")));
            if (mod_fitted_button(T("Open folder"))) open_folder(m, r);
        }
        ImGui::Spacing();
        ImGui::PopID();
    }
}

/* Whether the controller page that "Review Camera Bindings" opens (Player
 * 1's) shows the camera card: without it the button leads nowhere. */
static bool camera_card_shown(LauncherModel *m)
{
    // config_player is set to 0 only for the check and then restored, so the page's current player
    // is not disturbed.
    int player = m->config_player;
    m->config_player = 0;
    bool shown = launcher_ui_controller_camera_card_shown(m) != 0;
    m->config_player = player;
    return shown;
}

/* Puts the next text on the line of the last item when it fits there whole;
 * else it starts the next line. */
static void same_line_if_room(const char *text) { mod_same_line_if_room(ImGui::CalcTextSize(text).x); }

static void draw_feature_detail(LauncherModel *m, const LauncherTheme &th, bool any_listed)
{
    const OstrelLauncherCModProvider *p = m->mod_provider;
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), ImGuiChildFlags_Border, ImGuiWindowFlags_NavFlattened);
    OstrelLauncherCModFeature f;
    memset(&f, 0, sizeof f);
    // The placeholder shows when nothing is listed, when the selected feature cannot be read, or
    // when it is not listed.
    if (!any_listed || !p->feature_get(p->user, m->mod_feature_index, &f) || !launcher_mod_feature_listed(p, &f)) {
        // Wrapped: the pane beside the list is narrow in a small window.
        mod_wrapped_text(th.text_muted, "%s", T("Install or select a feature to configure it."));
        ImGui::EndChild();
        return;
    }
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(col(th.accent), "%s", f.name);
    ImGui::PopTextWrapPos();
    // Tag 1 marks experimental and 2 developer; each mark goes on the name's line when it fits.
    if (f.tag == 1) {
        same_line_if_room(T("EXPERIMENTAL"));
        ImGui::TextColored(col(th.warn), "%s", T("EXPERIMENTAL"));
    } else if (f.tag == 2) {
        same_line_if_room(T("DEVELOPER"));
        ImGui::TextColored(col(th.accent), "%s", T("DEVELOPER"));
    }
    if (f.group[0]) {
        same_line_if_room(f.group);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(col(th.text_muted), "%s", f.group);
        ImGui::PopTextWrapPos();
    }
    // Shows "From", the package name and, when present, its version.
    mod_wrapped_text(th.text_muted, "%s %s%s%s", T("From"), package_name(f), f.version[0] ? " " : "", f.version);
    draw_linkified_mod_author(f.author, f.links, f.link_count, th);
    // The source link is drawn beside its label, with no spacing, when the line has room.
    if (f.source_url[0]) {
        ImGui::TextColored(col(th.text_muted), "%s", T("Source: "));
        const char *label = f.source_label[0] ? f.source_label : T("Project page");
        mod_same_line_if_room(ImGui::CalcTextSize(label).x, 0);
        launcher_ui_draw_mod_link(m, th, label, f.source_url);
    }
    if (f.tag == 1 || f.tag == 2) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(f.tag == 1 ? th.warn : th.accent));
        ImGui::TextWrapped("%s", T(f.tag == 1 ? kExperimental : kDeveloper));
        ImGui::PopStyleColor();
        ImGui::Spacing();
    }
    if (f.description[0]) ImGui::TextWrapped("%s", f.description);
    ImGui::Spacing();
    // Camera features explain where their bindings appear. The review button shows only when the
    // feature is enabled and Player 1's controller page shows the camera card.
    if (f.camera_controls) {
        ImGui::Separator();
        ImGui::Spacing();
        mod_wrapped_text(th.eyebrow, "%s", T("3D camera controls"));
        ImGui::TextWrapped("%s", f.enabled
                                     ? T("This mod adds live camera input. Review the current right-stick and "
                                         "keyboard bindings before playing.")
                                     : T("Enable this feature to expose its camera bindings on the Controller page."));
        if (f.enabled && camera_card_shown(m) && mod_fitted_button(T("Review Camera Bindings")))
            launcher_model_open_config(m, 0);
        ImGui::Spacing();
    }
    draw_resources(m, th, f);
    draw_mod_feature_diagnostics(p, th, &f);
    if (f.option_count >= 1) {
        ImGui::Spacing();
        ImGui::Separator();
        // Options are grouped by consecutive runs of the same group text, with a header whenever
        // the group differs from the previous option's. Leading options with an empty group get no
        // header, while an empty group after a named one is headed "Configuration".
        char previous[96] = "";
        for (int i = 0; i < f.option_count; i++) {
            OstrelLauncherCModOption o;
            memset(&o, 0, sizeof o);
            // Options the provider cannot fill are skipped and do not change the current group.
            if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o)) continue;
            if (strcmp(o.group, previous)) {
                ImGui::Spacing();
                mod_wrapped_text(th.eyebrow, "%s", o.group[0] ? o.group : T("Configuration"));
                ImGui::Separator();
                copy_str(previous, sizeof previous, o.group);
            }
            draw_mod_feature_option(m, &f, &o);
        }
    }
    ImGui::EndChild();
}

/* A feature's row: its switch, marks and two-line entry. The tooltips of
 * the switch and the marks show under the whole row, so that a focused
 * switch's tooltip leaves the entry's second line (package and version) in
 * sight. */
static void draw_feature_row(LauncherModel *m, const LauncherTheme &th, const ModFeatureListItem &item)
{
    const OstrelLauncherCModFeature &f = item.feature;
    // Package and feature IDs together keep row widgets apart across packages that share feature
    // ids.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    // The row's top-left corner, used to place the tooltip below the whole row.
    ImVec2 row = ImGui::GetCursorScreenPos();
    std::string tip;
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on)) {
        // When the switch call reports success for turning a feature on, the player is prompted
        // for its missing required files. The BIOS recheck follows every click.
        if (launcher_mod_switch_feature(m, f.package_id, f.id, on) && on)
            prompt_missing_mod_resources(m, f.package_id, f.id, 0);
        launcher_mod_bios_recheck(m);
    }
    // Only one item is hovered at a time, so the tooltip is that of the switch, the mark or the
    // tag.
    if (ImGui::IsItemHovered()) tip = std::string(on ? T("Disable") : T("Enable")) + " " + f.name;
    if (f.needs_attention) {
        ImGui::SameLine();
        ImGui::TextColored(col(th.warn), "!");
        // The attention mark's tooltip is the status text, when there is any.
        if (f.status[0] && ImGui::IsItemHovered()) tip = f.status;
    }
    if (f.tag == 1 || f.tag == 2) {
        ImGui::SameLine();
        ImGui::TextColored(col(f.tag == 1 ? th.warn : th.accent), "%s", f.tag == 1 ? "EXP" : "DEV");
        if (ImGui::IsItemHovered())
            tip = std::string(f.tag == 1 ? T("EXPERIMENTAL") : T("DEVELOPER")) + "\n" +
                  T(f.tag == 1 ? kExperimental : kDeveloper);
    }
    ImGui::SameLine();
    // Lines longer than the list is wide break, the entry growing with them.
    char label[320];
    // Two lines: the name, then the package with its version after two spaces.
    snprintf(label, sizeof label, "%s\n%s%s%s", f.name, package_name(f), f.version[0] ? "  " : "", f.version);
    // Wrapped to the width left beside the switch and marks; "###row" keeps the ID fixed whatever
    // the text.
    std::string shown = mod_wrap_lines(label, label + strlen(label), ImGui::GetContentRegionAvail().x) + "###row";
    // Rows are at least 44 high so two-line rows line up, and they grow with extra wrapped lines.
    float height = std::max(44.0f, ImGui::CalcTextSize(shown.c_str(), nullptr, true).y);
    // Selection stores the provider index, not the position in the sorted list.
    if (ImGui::Selectable(shown.c_str(), item.index == m->mod_feature_index, 0, ImVec2(0, height)))
        m->mod_feature_index = item.index;
    if (!tip.empty()) fitted_tooltip_below(row, ImGui::GetItemRectMax(), "%s", tip.c_str());
    ImGui::PopID();
    ImGui::PopID();
}

void draw_mod_features(LauncherModel *m, const LauncherTheme &th)
{
    const OstrelLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    // Nothing is drawn for a provider without the feature API.
    if (!launcher_mod_has_feature_api(p)) return;

    launcher_ui_draw_mod_install_button(m);
    ImGui::SameLine();
    if (ImGui::Button(T("Disable all"))) launcher_mod_disable_all(m);
    if (ImGui::IsItemHovered()) fitted_tooltip("%s", T("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    // 96 is the buffer size passed for the search field.
    ImGui::InputTextWithHint("##mod_search", T("Search features, groups, packages..."), m->mod_search, 96);
    launcher_ui_draw_mod_status(m, th);
    ImGui::Spacing();

    int n = p->feature_count(p->user);
    // Clamps the selection into range: 0 with no features, or the last index when it is past the
    // end.
    if (n < 1) m->mod_feature_index = 0;
    else if (m->mod_feature_index >= n) m->mod_feature_index = n - 1;
    /* The records stay where they were read; the sort moves pointers, so a
     * frame costs one record per feature however long the list. */
    std::vector<ModFeatureListItem> items(n > 0 ? (size_t)n : 0);
    // Pointers into items, which is not resized after this point, so they stay valid.
    std::vector<const ModFeatureListItem *> list;
    // listed counts features that pass the list filter, whatever the search; first is the lowest
    // such index.
    int listed = 0, first = -1;
    bool selected_listed = false;
    for (int i = 0; i < n; i++) {
        ModFeatureListItem &item = items[(size_t)i];
        item.index = i;
        memset(&item.feature, 0, sizeof item.feature);
        if (!p->feature_get(p->user, i, &item.feature) || !launcher_mod_feature_listed(p, &item.feature)) continue;
        listed++;
        if (first < 0) first = i;
        // Noted before the search test, so a selection hidden by the search stays selected.
        if (i == m->mod_feature_index) selected_listed = true;
        if (!launcher_mod_feature_matches(m->mod_search, &item.feature)) continue;
        list.push_back(&item);
    }
    // stable_sort keeps provider order among features that mod_feature_less holds equal.
    std::stable_sort(list.begin(), list.end(), [](const ModFeatureListItem *a, const ModFeatureListItem *b) {
        return mod_feature_less(a->feature, b->feature);
    });
    // A selection that is no longer listed moves to the first visible match, or to the first
    // listed feature when the search hides everything.
    if (!selected_listed && listed) m->mod_feature_index = list.empty() ? first : list[0]->index;

    ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), ImGuiChildFlags_Border, ImGuiWindowFlags_NavFlattened);
    // Each run of consecutive features with the same group text becomes one collapsing header.
    for (size_t at = 0; at < list.size();) {
        size_t end = at;
        while (end < list.size() && !strcmp(list[end]->feature.group, list[at]->feature.group)) end++;
        const char *group = list[at]->feature.group;
        // An empty group is scoped "##general" and titled "General".
        ImGui::PushID(group[0] ? group : "##general");
        // While searching, every header is forced open so matches are not hidden.
        if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
        if (ImGui::CollapsingHeader(group[0] ? group : T("General"), ImGuiTreeNodeFlags_DefaultOpen))
            for (size_t k = at; k < end; k++) draw_feature_row(m, th, *list[k]);
        ImGui::PopID();
        at = end;
    }
    // The empty message tells a search with no match apart from having no features at all.
    if (list.empty())
        ImGui::TextColored(col(th.text_muted), "%s",
                           listed ? T("No matching features.") : T("No mod features installed."));
    ImGui::EndChild();
    ImGui::SameLine();
    // The detail pane shows the placeholder when nothing is listed.
    draw_feature_detail(m, th, listed > 0);
}
