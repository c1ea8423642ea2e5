// The settings menu (runtime_ui.h) and its toast drawn with Dear ImGui,
// inside the frame the in-game menu opens for each presented picture. It
// reads the model, turns clicks and hovering into model calls, runs the
// inline editor of text rows and counts the status line down by elapsed
// time. Keyboard and pad navigation reach the model directly, not through
// Dear ImGui. Colours and metrics come from the menu's theme.
#include "frontend/menu_render_imgui.h"
#include "frontend/imgui_shim.h"
#include "launcher/launcher_theme.h"

#include <cstdio>
#include <cstring>

namespace {

struct Look {
    LauncherTheme t;
    bool touch;
    float m;            // smaller display dimension
};

ImVec4 col(const LauncherColor &c, float alpha_scale = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha_scale); }
ImU32 u32(const LauncherColor &c, float alpha_scale = 1.0f) { return ImGui::GetColorU32(col(c, alpha_scale)); }
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
float maxf(float a, float b) { return a > b ? a : b; }
float minf(float a, float b) { return a < b ? a : b; }

void draw_toast(const OstrelRuntimeUi *ui, const LauncherTheme &t)
{
    ImVec2 d = ImGui::GetIO().DisplaySize;
    if (d.x <= 0 || d.y <= 0) return;
    ImGui::SetNextWindowPos(ImVec2(d.x / 2, t.space_l), ImGuiCond_Always, ImVec2(0.5f, 0));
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
        if (ui->toast_title[0]) ImGui::TextColored(col(t.eyebrow), "%s", ui->toast_title);
        if (ui->toast_body[0]) {
            if (ui->toast_title[0]) ImGui::Separator();
            ImGui::TextUnformatted(ui->toast_body);
        }
    }
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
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
        snprintf(out, cap, "OPEN");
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
    return (d.x != 0 || d.y != 0) && ImGui::IsItemHovered();
}

void section_list(OstrelRuntimeUi *ui, const Look &k, bool follow)
{
    for (size_t i = 0; i < ui->section_count; i++) {
        ImGui::PushID((int)i);
        bool current = i == ui->section;
        bool clicked = ImGui::Selectable(ui->section_names[i], current, 0, ImVec2(0, k.t.row_height));
        bool hovered = pointed();
        if (follow) {
            if (clicked || (hovered && !current)) {
                int focus = ui->in_section;
                ostrel_runtime_ui_enter_section(ui, i);
                ui->in_section = focus;
            }
        } else if (clicked) {
            ostrel_runtime_ui_enter_section(ui, i);
        } else if (hovered && !current) {
            ostrel_runtime_ui_enter_section(ui, i);
            ui->in_section = 0;
        }
        ImGui::PopID();
    }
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
        bool help = item->help && item->help[0];
        float h = t.row_height + (help ? t.space_s : 0);
        bool range = item->kind == OSTREL_RUNTIME_UI_RANGE, text = item->kind == OSTREL_RUNTIME_UI_TEXT;
        ImGui::BeginDisabled(!enabled);
        ImVec2 top = ImGui::GetCursorScreenPos();
        float width = ImGui::GetContentRegionAvail().x;
        bool clicked = ImGui::Selectable("##setting", selected,
                                         range || text ? ImGuiSelectableFlags_AllowOverlap : 0, ImVec2(0, h));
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
        float line = ImGui::GetTextLineHeight();
        dl->AddText(ImVec2(top.x + t.space_m, top.y + t.space_s),
                    enabled ? u32(t.text) : u32(t.text_muted, 0.65f), item->label ? item->label : "");
        if (help) dl->AddText(ImVec2(top.x + t.space_m, top.y + t.space_s + line + 2), u32(t.text_muted), item->help);

        float frame_h = ImGui::GetFrameHeight();
        float bh = k.touch ? maxf(frame_h, 0.72f * h) : frame_h;
        float bw = k.touch ? maxf(0.9f * h, 76) : 38, gap = k.touch ? 12 : 6;
        float right = top.x + width;
        float room = range && enabled ? t.space_s + 2 * bw + gap : 0;
        if (text && selected && enabled && ui->text_editing) {
            float ew = k.touch ? clampf(0.42f * width, 240, 520) : 200;
            ImGui::SetCursorScreenPos(ImVec2(right - t.space_m - ew, top.y + (h - bh) / 2));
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
            char value[128];
            value_text(ui, item, value, sizeof value);
            float vw = ImGui::CalcTextSize(value).x;
            dl->AddText(ImVec2(right - t.space_m - room - vw, top.y + t.space_s),
                        selected && enabled ? u32(t.eyebrow) : u32(t.text_muted), value);
        }
        if (range && enabled) {
            float y = top.y + (h - bh) / 2;
            float x = right - t.space_s - 2 * bw - gap;
            ImGui::SetCursorScreenPos(ImVec2(x, y));
            if (ImGui::Button("-", ImVec2(bw, bh))) {
                ui->row = n;
                ui->in_section = 1;
                ostrel_runtime_ui_adjust_current(ui, -1, 1, 0);
            }
            ImGui::SetCursorScreenPos(ImVec2(x + bw + gap, y));
            if (ImGui::Button("+", ImVec2(bw, bh))) {
                ui->row = n;
                ui->in_section = 1;
                ostrel_runtime_ui_adjust_current(ui, +1, 1, 0);
            }
        }
        if ((range && enabled) || (text && selected && enabled)) {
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
    if (color) ImGui::TextColored(col(*color), "%s", title);
    else ImGui::TextUnformatted(title);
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

}  // namespace

void ostrel_runtime_ui_render_imgui(OstrelRuntimeUi *ui)
{
    if (!ui || !ImGui::GetCurrentContext()) return;
    Look k;
    k.t = launcher_theme_by_name(ui->config.theme_name);
    if (!ui->open) {
        if (ostrel_runtime_ui_toast_visible(ui)) draw_toast(ui, k.t);
        return;
    }
    ImVec2 d = ImGui::GetIO().DisplaySize;
    if (d.x <= 0 || d.y <= 0) return;
    LauncherTheme &t = k.t;
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), d,
                                                  IM_COL32(0, 0, 0, (int)(ui->dim * 255.0f + 0.5f)));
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
    }
    ImVec2 size(minf(maximum.x, d.x - 2 * margin), minf(maximum.y, d.y - 2 * margin));
    ImGui::SetNextWindowPos(ImVec2(d.x / 2, d.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);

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
        const char *title = ui->config.title ? ui->config.title : "Settings";
        ImGui::TextColored(col(t.eyebrow), "%s", title);
        const char *sub = ui->config.subtitle;
        if (sub && sub[0]) {
            float w = ImGui::CalcTextSize(sub).x;
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - w);
            ImGui::TextDisabled("%s", sub);
        }
        ImGui::Separator();

        float b = k.touch ? maxf(ImGui::GetFrameHeight(), t.row_height * 0.82f) : 0;
        float avail = ImGui::GetContentRegionAvail().y;
        float a = k.touch ? avail - (2 * t.space_s + b)
                          : avail - (ImGui::GetTextLineHeightWithSpacing() + t.space_l + 2);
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
        if (k.touch) {
            ImGui::TextDisabled("Tap a section or setting");
        } else {
            ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                                ui->config.accept_label ? ui->config.accept_label : "Select",
                                ui->config.back_label ? ui->config.back_label : "Back");
        }
        if (ui->status_frames != 0) {
            ImGui::SameLine();
            ImGui::TextColored(col(t.eyebrow), "%s", ui->status);
            count_status(ui);
        }
        float rw = ImGui::CalcTextSize("Resume").x + 2 * t.space_l;
        if (k.touch) rw = maxf(rw, 320);
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - rw);
        if (ImGui::Button("Resume", ImVec2(rw, b))) ostrel_runtime_ui_close(ui);
    }
    ImGui::End();
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(vars);
    if (ostrel_runtime_ui_toast_visible(ui)) draw_toast(ui, launcher_theme_by_name(ui->config.theme_name));
}
