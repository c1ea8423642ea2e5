// The settings menu (runtime_ui.h) and its toast drawn with Dear ImGui,
// inside the frame the in-game menu opens for each presented picture. It
// reads the model, turns clicks and hovering into model calls, runs the
// inline editor of text rows and counts the status line down by elapsed
// time. Keyboard and pad navigation reach the model directly, not through
// Dear ImGui. Colours and metrics come from the menu's theme. Every text is
// laid out to show whole from a 240-pixel display up: labels and help lines
// wrap, a value that leaves a label too little room goes below it, the
// status line has a line of its own above the hint, the selected row is
// scrolled into view, and small displays take the smaller font. With two
// panes the page follows the section under the pointer, except while the
// pointer travels from the section list toward the page.
#include "frontend/menu_render_imgui.h"
#include "frontend/imgui_shim.h"
#include "ui_base/launcher_theme.h"

#include <cstdio>
#include <cstring>

namespace {

struct Look {
    LauncherTheme t;
    bool touch;
    float m;       // smaller display dimension
    bool follow;   // the selection moved: scroll its row into view
};

// What the selection was when the menu was last drawn; a change scrolls the
// selected row into view for a few frames (the pointer or the wheel may
// scroll away after).
struct Seen {
    const OstrelRuntimeUi *ui;
    size_t section, row, depth;
    int in_section;
    ImVec2 display;
    float pane;
    int follow;   // frames left that scroll the selected row into view
};
Seen s_seen;
// Until this time (Dear ImGui's clock) the pointer selects nothing: after
// the display changed size the window moved under a pointer at rest, which
// Dear ImGui sees as a move. A time, not a count of frames: a paused menu
// is drawn only when something changes.
double s_pointer_calm_until;

// A section the pointer crossed on its way toward the page: the page keeps
// its section until the pointer rests on the crossed one (AIM_REST drawn
// frames without moving) or moves any other way than toward the page.
struct Aim {
    size_t waiting;   // the crossed section + 1; 0 when none waits
    size_t from;      // the current section when the wait began
    int still;        // drawn frames the pointer has rested on it since
    ImVec2 start;     // where the pointer was when the wait began
};
Aim s_aim;
enum { AIM_REST = 10 };

ImFont *font_for(float m) { return ostrel_runtime_ui_imgui_font(m); }

// Keeps the rectangle from top to top + h of the current window in view.
void keep_in_view(float top, float h)
{
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    ImGui::ScrollToRect(w, ImRect(w->InnerClipRect.Min.x, top, w->InnerClipRect.Max.x, top + h));
}

ImVec4 col(const LauncherColor &c, float alpha_scale = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha_scale); }
ImU32 u32(const LauncherColor &c, float alpha_scale = 1.0f) { return ImGui::GetColorU32(col(c, alpha_scale)); }
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
float maxf(float a, float b) { return a > b ? a : b; }
float minf(float a, float b) { return a < b ? a : b; }

void draw_toast(const OstrelRuntimeUi *ui, const LauncherTheme &t)
{
    ImVec2 d = ImGui::GetIO().DisplaySize;
    if (d.x <= 0 || d.y <= 0) return;
    // A line wider than the display wraps.
    float wrap = d.x - 2 * t.space_l - 2 * t.space_l;
    if (wrap < d.x / 2) wrap = d.x / 2;
    ImGui::PushFont(font_for(minf(d.x, d.y)));
    ImGui::SetNextWindowPos(ImVec2(d.x / 2, minf(t.space_l, d.y / 20)), ImGuiCond_Always, ImVec2(0.5f, 0));
    ImGui::SetNextWindowBgAlpha(ui->opacity * 0.92f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.radius_l);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.space_l, t.space_m));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(t.inset));
    ImGui::PushStyleColor(ImGuiCol_Border, col(t.eyebrow, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##ostrel-runtime-ui-toast", nullptr, flags)) {
        float fits = ImGui::CalcTextSize(ui->toast_title).x;
        float body = ImGui::CalcTextSize(ui->toast_body).x;
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + minf(wrap, maxf(fits, body)));
        if (ui->toast_title[0]) ImGui::TextColored(col(t.eyebrow), "%s", ui->toast_title);
        if (ui->toast_body[0]) {
            if (ui->toast_title[0]) ImGui::Separator();
            ImGui::TextUnformatted(ui->toast_body);
        }
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
    ImGui::PopFont();
}

// The value text of a row as this renderer shows it.
void value_text(const OstrelRuntimeUi *ui, const OstrelRuntimeUiItem *item, char *out, size_t cap)
{
    int v = 0;
    if (item->kind == OSTREL_RUNTIME_UI_TEXT) {
        char text[128];
        ostrel_runtime_ui_current_text(ui, item, text, sizeof text);
        snprintf(out, cap, "%s", text[0] ? text : "(not set)");
        return;
    }
    if (item->kind == OSTREL_RUNTIME_UI_ACTION) {
        // Only a row that opens something says so; a row that acts
        // (resume, quit) or only informs (a shortcut) shows no value.
        snprintf(out, cap, "%s", item->action_value ? item->action_value : "");
        return;
    }
    if (!ostrel_runtime_ui_current_value(ui, item, &v)) {
        snprintf(out, cap, "Unavailable");
        return;
    }
    if (item->kind == OSTREL_RUNTIME_UI_TOGGLE) {
        snprintf(out, cap, "%s", v ? "On" : "Off");
    } else if (item->kind == OSTREL_RUNTIME_UI_CHOICE) {
        size_t n = item->option_count ? item->option_count
                                      : (item->max >= item->min ? (size_t)((long)item->max - item->min + 1) : 0);
        snprintf(out, cap, "Unavailable");
        if (!item->option_labels) {
            snprintf(out, cap, "%d", v);
            return;
        }
        for (size_t i = 0; i < n; i++) {
            int value = item->option_values ? item->option_values[i] : item->min + (int)i;
            if (value == v && item->option_labels[i]) {
                snprintf(out, cap, "%s", item->option_labels[i]);
                return;
            }
        }
    } else if (item->id && !strcmp(item->id, "input.gyro_sensitivity")) {
        snprintf(out, cap, "%.2fx", v / 100.0);
    } else {
        snprintf(out, cap, "%d", v);
    }
}

// The last item is under a pointer that moved this frame. A pointer at
// rest over the menu leaves the selection to the keys and the pad.
bool pointed(void)
{
    ImVec2 d = ImGui::GetIO().MouseDelta;
    return (d.x != 0 || d.y != 0) && ImGui::GetTime() >= s_pointer_calm_until && ImGui::IsItemHovered();
}

// Whether the pointer's step from `from` to `to` heads for the page whose
// left edge is at x from top to bottom: `to` lies inside the triangle from
// `from` to the two ends of that edge (the usual menu aim).
bool heading(ImVec2 from, ImVec2 to, float x, float top, float bottom)
{
    if (from.x >= x || to.x <= from.x) return false;
    auto side = [](ImVec2 a, ImVec2 b, ImVec2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
    return side(from, ImVec2(x, top), to) >= 0 && side(from, ImVec2(x, bottom), to) <= 0;
}

// The page of section i follows the pointer, keeping the focus level.
void follow_section(OstrelRuntimeUi *ui, size_t i)
{
    int focus = ui->in_section;
    ostrel_runtime_ui_enter_section(ui, i);
    ui->in_section = focus;
    s_aim = Aim{};
}

void section_list(OstrelRuntimeUi *ui, const Look &k, bool follow)
{
    // The page's left edge, right of this pane, widened by a row at each
    // end so that a hand's curve toward the first or last row still counts.
    ImGuiWindow *pane = ImGui::GetCurrentWindow();
    float edge = pane->Rect().Max.x + ImGui::GetStyle().ItemSpacing.x;
    float reach = maxf(k.t.row_height, ImGui::GetFrameHeight());
    float top = pane->Rect().Min.y - reach, bottom = pane->Rect().Max.y + reach;
    ImGuiIO &io = ImGui::GetIO();
    bool calm = ImGui::GetTime() >= s_pointer_calm_until;
    bool moved = (io.MouseDelta.x != 0 || io.MouseDelta.y != 0) && calm;
    ImVec2 to = io.MousePos, from(to.x - io.MouseDelta.x, to.y - io.MouseDelta.y);
    // The section changed by other means (keys, pad): nothing waits.
    if (s_aim.waiting && s_aim.from != ui->section) s_aim = Aim{};
    bool over_other = false;
    for (size_t i = 0; i < ui->section_count; i++) {
        ImGui::PushID((int)i);
        bool current = i == ui->section;
        bool clicked = ImGui::Selectable(ui->section_names[i], current, 0, ImVec2(0, k.t.row_height));
        if (current && k.follow) keep_in_view(ImGui::GetItemRectMin().y, ImGui::GetItemRectSize().y);
        bool hovered = pointed();
        if (follow) {
            bool under = calm && !current && ImGui::IsItemHovered();
            over_other |= under;
            if (clicked) {
                follow_section(ui, i);
            } else if (hovered && !current) {
                // Measured from where the travel began (a hand's small
                // wobbles aside), and never back to the left.
                ImVec2 start = s_aim.waiting ? s_aim.start : from;
                if (!heading(start, to, edge, top, bottom) || to.x < from.x) {
                    follow_section(ui, i);
                } else {
                    // On its way to the page: this section waits.
                    s_aim = Aim{i + 1, ui->section, 0, start};
                }
            } else if (under && !moved && s_aim.waiting == i + 1 && ++s_aim.still >= AIM_REST) {
                follow_section(ui, i);
            }
        } else if (clicked) {
            ostrel_runtime_ui_enter_section(ui, i);
        } else if (hovered && !current) {
            ostrel_runtime_ui_enter_section(ui, i);
            ui->in_section = 0;
        }
        ImGui::PopID();
    }
    // Off the crossed sections (on the page, or back on the current one).
    if (follow && !over_other) s_aim = Aim{};
}

// Where the parts of an item row go: the label wraps in the room left of
// the value, the help line below it in the room left of the range buttons;
// when the label's room is too narrow, both take the row's width and the
// value goes on a line of its own below them.
struct RowLayout {
    float h;        // row height
    float text_w;   // wrap width of the label
    float help_w;   // wrap width of the help line
    float label_h, help_h;
    bool below;      // the value has a line of its own
    float value_y;   // top of the value line, from the row's top
};

RowLayout row_layout(const LauncherTheme &t, const char *label, const char *help, const char *value, float width,
                     float room, float bh, bool editing, float ew)
{
    RowLayout r{};
    float line = ImGui::GetTextLineHeight();
    float vw = editing ? ew : ImGui::CalcTextSize(value).x;
    float beside = width - 2 * t.space_m - room - vw - t.space_m;
    r.below = beside < ImGui::CalcTextSize(label).x && beside < 0.55f * width;
    r.text_w = maxf(r.below ? width - 2 * t.space_m : beside, line);
    r.help_w = maxf(r.below ? width - 2 * t.space_m : width - 2 * t.space_m - room, line);
    r.label_h = ImGui::CalcTextSize(label, nullptr, false, r.text_w).y;
    r.help_h = help ? ImGui::CalcTextSize(help, nullptr, false, r.help_w).y : 0;
    float text_h = t.space_s + r.label_h + (help ? 2 + r.help_h : 0);
    float controls = maxf(line, room > 0 || editing ? bh : 0);
    if (r.below && !editing)
        controls = maxf(controls, ImGui::CalcTextSize(value, nullptr, false, width - 2 * t.space_m - room).y);
    if (r.below) {
        r.value_y = text_h + t.space_s / 2;
        r.h = r.value_y + controls + t.space_s;
    } else {
        r.value_y = t.space_s;
        r.h = maxf(text_h + t.space_s, controls + 2 * t.space_s);
        r.h = maxf(r.h, t.row_height + (help ? t.space_s : 0));
    }
    return r;
}

void item_rows(OstrelRuntimeUi *ui, const Look &k)
{
    const LauncherTheme &t = k.t;
    size_t count = ostrel_runtime_ui_page_entry_count(ui);
    for (size_t n = 0; n < count; n++) {
        char name[112];
        const OstrelRuntimeUiItem *item = ostrel_runtime_ui_page_entry(ui, n, name, sizeof name);
        bool selected = ui->in_section && ui->row == n;
        ImGui::PushID((int)n);
        if (!item) {
            if (!name[0]) {
                ImGui::PopID();
                continue;
            }
            char label[128];
            snprintf(label, sizeof label, "%s  >", name);
            bool clicked = ImGui::Selectable(label, selected, 0, ImVec2(0, t.row_height));
            if (selected && k.follow) keep_in_view(ImGui::GetItemRectMin().y, ImGui::GetItemRectSize().y);
            if (clicked) {
                ui->row = n;
                ui->in_section = 1;
                ostrel_runtime_ui_enter_folder(ui, n);
                ImGui::PopID();
                return;
            }
            if (pointed()) {
                ui->row = n;
                ui->in_section = 1;
            }
            ImGui::PopID();
            continue;
        }
        bool enabled = ostrel_runtime_ui_item_enabled(ui, item) != 0;
        const char *help = item->help && item->help[0] ? item->help : nullptr;
        const char *label = item->label ? item->label : "";
        bool range = item->kind == OSTREL_RUNTIME_UI_RANGE, text = item->kind == OSTREL_RUNTIME_UI_TEXT;
        ImVec2 top = ImGui::GetCursorScreenPos();
        float width = ImGui::GetContentRegionAvail().x;
        float line = ImGui::GetTextLineHeight();
        float frame_h = ImGui::GetFrameHeight();
        float hh = t.row_height + (help ? t.space_s : 0);   // the height of a one-line row
        float bh = k.touch ? maxf(frame_h, 0.72f * hh) : frame_h;
        float bw = k.touch ? maxf(0.9f * hh, 76) : 38, gap = k.touch ? 12 : 6;
        float room = range && enabled ? t.space_s + 2 * bw + gap : 0;
        bool editing = text && selected && enabled && ui->text_editing;
        float ew = k.touch ? clampf(0.42f * width, 240, 520) : minf(200, width - 2 * t.space_m);
        char value[128];
        value_text(ui, item, value, sizeof value);
        RowLayout r = row_layout(t, label, help, value, width, room, bh, editing, ew);
        float h = r.h;
        ImGui::BeginDisabled(!enabled);
        bool clicked = ImGui::Selectable("##setting", selected, range || text ? ImGuiSelectableFlags_AllowOverlap : 0,
                                         ImVec2(0, h));
        if (selected && k.follow) keep_in_view(top.y, h);
        if (clicked) {
            ui->row = n;
            ui->in_section = 1;
            if (!range) ostrel_runtime_ui_adjust_current(ui, +1, 1, 0);
        } else if (pointed()) {
            ui->row = n;
            ui->in_section = 1;
        }
        selected = ui->in_section && ui->row == n;
        ImDrawList *dl = ImGui::GetWindowDrawList();
        ImFont *font = ImGui::GetFont();
        float size = ImGui::GetFontSize();
        dl->AddText(font, size, ImVec2(top.x + t.space_m, top.y + t.space_s),
                    enabled ? u32(t.text) : u32(t.text_muted, 0.65f), label, nullptr, r.text_w);
        if (help)
            dl->AddText(font, size, ImVec2(top.x + t.space_m, top.y + t.space_s + r.label_h + 2), u32(t.text_muted),
                        help, nullptr, r.help_w);

        float right = top.x + width;
        // The line of the value and the controls: beside the label, or below.
        float vy = top.y + r.value_y;
        float cy = r.below ? vy + (maxf(line, bh) - bh) / 2 : top.y + (h - bh) / 2;
        if (editing) {
            ImGui::SetCursorScreenPos(ImVec2(right - t.space_m - ew, cy));
            ImGui::SetNextItemWidth(ew);
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                                ImVec2(ImGui::GetStyle().FramePadding.x, maxf(0, (bh - line) / 2)));
            bool enter = ImGui::InputText("##edit", ui->text_buffer, sizeof ui->text_buffer,
                                          ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
            ImGui::PopStyleVar();
            if (enter) {
                ostrel_runtime_ui_commit_text(ui, item, ui->text_buffer);
                ui->text_editing = 0;
            } else if (ImGui::IsItemActive() && ImGui::IsKeyPressed(ImGuiKey_Escape)) {
                ui->text_editing = 0;
            } else if (!ImGui::IsItemActive() && ImGui::IsAnyItemActive()) {
                ui->text_editing = 0;
            }
        } else {
            // A value wider than its line wraps from the left edge.
            float avail = width - 2 * t.space_m - room;
            float vw = ImGui::CalcTextSize(value).x;
            float vx = vw <= avail ? right - t.space_m - room - vw : top.x + t.space_m;
            if (r.below && range && enabled) cy = vy + (maxf(line, bh) - bh) / 2;
            dl->AddText(font, size, ImVec2(vx, r.below ? vy + (maxf(line, bh) - line) / 2 : vy),
                        selected && enabled ? u32(t.eyebrow) : u32(t.text_muted), value, nullptr, avail);
        }
        if (range && enabled) {
            float x = right - t.space_s - 2 * bw - gap;
            ImGui::SetCursorScreenPos(ImVec2(x, cy));
            if (ImGui::Button("-", ImVec2(bw, bh))) {
                ui->row = n;
                ui->in_section = 1;
                ostrel_runtime_ui_adjust_current(ui, -1, 1, 0);
            }
            ImGui::SetCursorScreenPos(ImVec2(x + bw + gap, cy));
            if (ImGui::Button("+", ImVec2(bw, bh))) {
                ui->row = n;
                ui->in_section = 1;
                ostrel_runtime_ui_adjust_current(ui, +1, 1, 0);
            }
        }
        if ((range && enabled) || editing) {
            // Back below the row; the empty item keeps the window's extent.
            ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + h));
            ImGui::Dummy(ImVec2(0, 0));
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }
}

void breadcrumb(const OstrelRuntimeUi *ui, const LauncherColor *color)
{
    char title[256];
    ostrel_runtime_ui_page_title(ui, title, sizeof title);
    ImGui::PushTextWrapPos(0);
    if (color) ImGui::TextColored(col(*color), "%s", title);
    else ImGui::TextUnformatted(title);
    ImGui::PopTextWrapPos();
}

void count_status(OstrelRuntimeUi *ui)
{
    float e = ImGui::GetIO().DeltaTime * 60.0f;
    if (e > 0) e += ui->status_carry;
    if (e >= (float)ui->status_frames) {
        ui->status_frames = 0;
        ui->status_carry = 0;
    } else if (e > 0) {
        uint32_t whole = (uint32_t)e;
        ui->status_frames -= whole;
        ui->status_carry = e - (float)whole;
    }
}

}   // namespace

void ostrel_runtime_ui_render_imgui(OstrelRuntimeUi *ui)
{
    if (!ui || !ImGui::GetCurrentContext()) return;
    Look k;
    k.t = launcher_theme_by_name(ui->config.theme_name);
    if (!ui->open) {
        s_aim = Aim{};
        if (ostrel_runtime_ui_toast_visible(ui)) draw_toast(ui, k.t);
        return;
    }
    ImVec2 d = ImGui::GetIO().DisplaySize;
    if (d.x <= 0 || d.y <= 0) {
        s_aim = Aim{};
        return;
    }
    LauncherTheme &t = k.t;
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), d, IM_COL32(0, 0, 0, (int)(ui->dim * 255.0f + 0.5f)));
    k.touch = (ui->config.layout_flags & 1) != 0;
    k.m = minf(d.x, d.y);
    float margin, threshold;
    ImVec2 maximum;
    if (k.touch) {
        float s = clampf(k.m * 0.085f, 92, 124) / t.row_height;
        t.space_s *= s;
        t.space_m *= s;
        t.space_l *= s;
        t.radius *= s;
        t.radius_l *= s;
        t.row_height *= s;
        margin = maxf(k.m * 0.025f, 20);
        maximum = d;
        threshold = 900;
    } else {
        margin = 24;
        maximum = ImVec2(780, 680);
        threshold = 640;
        if (k.m < 480) {
            // A small window: half the spacing, a thin margin.
            t.space_s /= 2;
            t.space_m /= 2;
            t.space_l /= 2;
            t.radius /= 2;
            t.radius_l /= 2;
            t.row_height = 0;   // rows as high as their text
            margin = 6;
        }
    }
    ImVec2 size(minf(maximum.x, d.x - 2 * margin), minf(maximum.y, d.y - 2 * margin));
    ImGui::SetNextWindowPos(ImVec2(d.x / 2, d.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);

    ImGui::PushFont(font_for(k.m));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.radius_l);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, t.radius);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, t.radius);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.space_l, t.space_l));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(t.space_s, t.space_s));
    int vars = 5;
    if (k.touch) {
        float bar = maxf(1.5f * t.space_l, 30);
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
        ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, bar);
        vars += 2;
    }
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(t.bg, ui->opacity * 0.98f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col(t.inset, ui->opacity * 0.96f));
    ImGui::PushStyleColor(ImGuiCol_Border, col(t.line));
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, col(t.text_muted));
    ImGui::PushStyleColor(ImGuiCol_Header, col(t.button_hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, col(t.card));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, col(t.accent_deep));
    ImGui::PushStyleColor(ImGuiCol_Button, col(t.button));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(t.button_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(t.accent_deep));

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    if (!ui->text_editing) flags |= ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##ostrel-runtime-ui", nullptr, flags)) {
        if (k.touch) {
            ImGuiIO &io = ImGui::GetIO();
            float base = ImGui::GetFontSize() > 0 ? ImGui::GetFontSize() * io.FontGlobalScale : 1.0f;
            ImGui::SetWindowFontScale(clampf(clampf(k.m * 0.036f, 34, 48) / base, 1, 4));
        }
        float cw = ImGui::GetContentRegionAvail().x;
        float sp = ImGui::GetStyle().ItemSpacing.x;
        // Header: the title, and the subtitle right-aligned beside it or,
        // when both do not fit, on a line of its own.
        const char *title = ui->config.title ? ui->config.title : "Settings";
        const char *sub = ui->config.subtitle;
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(col(t.eyebrow), "%s", title);
        if (sub && sub[0]) {
            float w = ImGui::CalcTextSize(sub).x;
            if (ImGui::CalcTextSize(title).x + 2 * sp + w <= cw) {
                ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - w);
            } else if (w <= cw) {
                ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - w);
            }
            ImGui::TextDisabled("%s", sub);
        }
        ImGui::PopTextWrapPos();
        ImGui::Separator();

        // Footer: the status line (when one shows) on a line of its own,
        // then the hint, wrapped left of the "Resume" button.
        float b = k.touch ? maxf(ImGui::GetFrameHeight(), t.row_height * 0.82f) : 0;
        float bh = b > 0 ? b : ImGui::GetFrameHeight();
        float rw = ImGui::CalcTextSize("Resume").x + 2 * t.space_l;
        if (k.touch) rw = maxf(rw, minf(320, cw / 2));
        float hint_w = maxf(cw - rw - sp, ImGui::GetFontSize());
        char hint[200];
        if (k.touch) {
            snprintf(hint, sizeof hint, "Tap a section or setting");
        } else {
            // "Select    Back    Navigate" in parts, a part that no longer
            // fits on the line beginning the next line.
            char part[3][80];
            snprintf(part[0], sizeof part[0], "%s  Select",
                     ui->config.accept_label ? ui->config.accept_label : "Select");
            snprintf(part[1], sizeof part[1], "%s  Back", ui->config.back_label ? ui->config.back_label : "Back");
            snprintf(part[2], sizeof part[2], "D-pad / Arrows  Navigate");
            size_t at = 0;
            float x = 0, gap = ImGui::CalcTextSize("    ").x;
            for (int i = 0; i < 3; i++) {
                float w = ImGui::CalcTextSize(part[i]).x;
                const char *sep = i == 0 ? "" : x + gap + w <= hint_w ? "    " : "\n";
                x = *sep == ' ' ? x + gap + w : w;
                at += (size_t)snprintf(hint + at, sizeof hint - at, "%s%s", sep, part[i]);
                if (at >= sizeof hint) break;
            }
        }
        float hint_h = ImGui::CalcTextSize(hint, nullptr, false, hint_w).y;
        bool status = ui->status_frames != 0;
        float status_h = status ? ImGui::CalcTextSize(ui->status, nullptr, false, cw).y : 0;
        float gy = ImGui::GetStyle().ItemSpacing.y;
        float footer = gy + 1 + gy + (status ? status_h + gy : 0) + maxf(hint_h, bh);
        float a = ImGui::GetContentRegionAvail().y - footer - (k.touch ? t.space_s : 0);
        if (a < ImGui::GetFrameHeight()) a = ImGui::GetFrameHeight();

        Seen &w = s_seen;
        if ((w.display.x != d.x || w.display.y != d.y) && w.display.x > 0)
            s_pointer_calm_until = ImGui::GetTime() + 0.2;
        // A few frames: the rows' heights settle after a change.
        if (w.ui != ui || w.section != ui->section || w.row != ui->row || w.depth != ui->folder_depth ||
            w.in_section != ui->in_section || w.display.x != d.x || w.display.y != d.y || w.pane != a)
            w.follow = 8;
        w = Seen{ui, ui->section, ui->row, ui->folder_depth, ui->in_section, d, a, w.follow};
        k.follow = w.follow > 0;
        if (w.follow > 0) w.follow--;

        float width = ImGui::GetWindowWidth();
        if (width >= threshold) {
            float sw = k.touch ? clampf(width * 0.2f, 280, 520) : 190;
            if (ImGui::BeginChild("##sections", ImVec2(sw, a), ImGuiChildFlags_Borders)) section_list(ui, k, true);
            ImGui::EndChild();
            ImGui::SameLine();
            if (ImGui::BeginChild("##items", ImVec2(0, a), ImGuiChildFlags_Borders)) {
                if (ui->folder_path[0]) {
                    if (ImGui::SmallButton("< Back")) ostrel_runtime_ui_leave_folder(ui);
                    ImGui::SameLine();
                }
                breadcrumb(ui, &t.eyebrow);
                ImGui::Separator();
                item_rows(ui, k);
            }
            ImGui::EndChild();
        } else {
            s_aim = Aim{};
            if (ImGui::BeginChild("##content", ImVec2(0, a), ImGuiChildFlags_Borders)) {
                if (ui->in_section) {
                    if (ImGui::SmallButton("< Back")) {
                        if (!ostrel_runtime_ui_leave_folder(ui)) ostrel_runtime_ui_leave_section(ui);
                    }
                    if (ui->in_section) {
                        breadcrumb(ui, nullptr);
                        ImGui::Separator();
                        item_rows(ui, k);
                    }
                } else {
                    section_list(ui, k, false);
                }
            }
            ImGui::EndChild();
        }

        ImGui::Separator();
        if (status) {
            ImGui::PushTextWrapPos(0);
            ImGui::TextColored(col(t.eyebrow), "%s", ui->status);
            ImGui::PopTextWrapPos();
            count_status(ui);
        }
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + hint_w);
        ImGui::TextDisabled("%s", hint);
        ImGui::PopTextWrapPos();
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - rw);
        if (ImGui::Button("Resume", ImVec2(rw, b))) ostrel_runtime_ui_close(ui);
    }
    ImGui::End();
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(vars);
    ImGui::PopFont();
    if (ostrel_runtime_ui_toast_visible(ui)) draw_toast(ui, launcher_theme_by_name(ui->config.theme_name));
}

int ostrel_runtime_ui_imgui_waiting(void) { return s_aim.waiting != 0; }

ImFont *ostrel_runtime_ui_imgui_font(float m)
{
    if (!ImGui::GetCurrentContext()) return nullptr;
    ImFont *best = nullptr, *smallest = nullptr;
    for (ImFont *f : ImGui::GetIO().Fonts->Fonts) {
        if (!smallest || f->FontSize < smallest->FontSize) smallest = f;
        if (f->FontSize <= m / 18 && (!best || f->FontSize > best->FontSize)) best = f;
    }
    return best ? best : smallest;
}
