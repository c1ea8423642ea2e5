/* panel_helpers.cpp - the panels' shared drawing helpers on Dear ImGui:
 * eyebrows in the running theme (g_th), left elision to a width, check and
 * cross marks through the window draw list, checklist table rows, list
 * entries that take the focus when selected, and tooltips wrapped to the
 * window's width. */
#include "launcher_ui/panel_helpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <string>

#include "imgui.h"
#include "launcher/launcher_types.h"
#include "launcher_ui/launcher_loop.h"
#include "launcher_ui/launcher_run_window.h"

static const char kEllipsis[] = "\xE2\x80\xA6"; /* U+2026 */

static ImU32 col32(const LauncherColor &c) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a)); }

void eyebrow_tracked(const char *text)
{
    const char *t = launcher_i18n_text(text);
    float a = ImGui::GetTextLineHeight();
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImU32 c = col32(g_th.eyebrow);
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * a), ImVec2(p.x + 3, p.y + 0.9f * a), c, 1.5f);
    float x = p.x + 10;
    for (const char *s = t; *s; ++s) {
        char one[2] = {*s, 0};
        dl->AddText(ImVec2(x, p.y), c, one);
        x += ImGui::CalcTextSize(one).x + 2.2f;
    }
    ImGui::Dummy(ImVec2(x - p.x, a));
}

char *elide_left(const char *text, float max_width, char *out, size_t out_size)
{
    if (!text) text = "";
    if (ImGui::CalcTextSize(text).x <= max_width) {
        copy_str(out, out_size, text);
        return out;
    }
    size_t len = strlen(text);
    char scratch[320];
    /* Tails start on a character, and only tails that fit the scratch
     * buffer whole are measured, so the shown end is always the real end. */
    size_t first = len + sizeof kEllipsis > sizeof scratch ? len + sizeof kEllipsis - sizeof scratch : 1;
    for (size_t k = first; len >= 2 && k <= len - 1; ++k) {
        if (((unsigned char)text[k] & 0xC0) == 0x80) continue;
        snprintf(scratch, sizeof scratch, "%s%s", kEllipsis, text + k);
        if (ImGui::CalcTextSize(scratch).x <= max_width) {
            copy_str(out, out_size, scratch);
            return out;
        }
    }
    copy_str(out, out_size, kEllipsis);
    return out;
}

void state_mark(bool ok, const LauncherTheme &theme)
{
    float a = ImGui::GetTextLineHeight();
    ImVec2 p = ImGui::GetCursorScreenPos();
    float x = p.x, c = p.y + a * 0.5f;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (ok) {
        ImU32 k = col32(theme.ok);
        dl->AddLine(ImVec2(x + 0.16f * a, c), ImVec2(x + 0.40f * a, c + 0.26f * a), k, 2.0f);
        dl->AddLine(ImVec2(x + 0.40f * a, c + 0.26f * a), ImVec2(x + 0.84f * a, c - 0.26f * a), k, 2.0f);
    } else {
        ImU32 k = col32(theme.warn);
        dl->AddLine(ImVec2(x + 0.22f * a, c - 0.24f * a), ImVec2(x + 0.78f * a, c + 0.24f * a), k, 2.0f);
        dl->AddLine(ImVec2(x + 0.78f * a, c - 0.24f * a), ImVec2(x + 0.22f * a, c + 0.24f * a), k, 2.0f);
    }
    ImGui::Dummy(ImVec2(a, a));
}

void kv_row(const char *label, const char *value, const LauncherTheme &theme, bool show_mark, bool ok)
{
    const LauncherColor &m = theme.text_muted;
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(ImVec4(m.r, m.g, m.b, m.a), "%s", launcher_i18n_text(label));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value ? value : "");
    ImGui::TableSetColumnIndex(2);
    if (show_mark) state_mark(ok, theme);
}

const char *keyed_label(const char *text, const char *key, char *out, size_t out_size)
{
    // A text ending in '#' (the key "#") would run into the marker and
    // vanish: a space keeps it apart.
    const char *t = text ? text : "";
    size_t n = strlen(t);
    snprintf(out, out_size, "%s%s###%s", t, n && t[n - 1] == '#' ? " " : "", key ? key : "");
    return out;
}

bool list_entry(const char *label, bool selected)
{
    bool picked = ImGui::Selectable(label, selected);
    if (selected) ImGui::SetItemDefaultFocus();
    return picked;
}

float fitted_tooltip_wrap(float wanted)
{
    const ImGuiStyle &st = ImGui::GetStyle();
    float font = ImGui::GetFontSize();
    float room = ImGui::GetMainViewport()->Size.x - 2 * (st.DisplaySafeAreaPadding.x + st.WindowPadding.x);
    if (room < font) room = font;
    if (wanted <= 0) wanted = st.WindowPadding.x + 32 * font;
    return wanted < st.WindowPadding.x + room ? wanted : st.WindowPadding.x + room;
}

void fitted_tooltip(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(fitted_tooltip_wrap());
    ImGui::TextV(fmt, args);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
    va_end(args);
}

void fitted_tooltip_below(const ImVec2 &min, const ImVec2 &max, const char *fmt, ...)
{
    va_list args, again;
    va_start(args, fmt);
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, fmt, args);
    std::string text(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0) vsnprintf(&text[0], text.size() + 1, fmt, again);
    va_end(again);
    va_end(args);
    // The tooltip's size as Dear ImGui will fit it to the wrapped text.
    const ImGuiStyle &st = ImGui::GetStyle();
    float wrap = fitted_tooltip_wrap();
    ImVec2 text_size = ImGui::CalcTextSize(text.c_str(), nullptr, false, wrap - st.WindowPadding.x);
    ImVec2 size(text_size.x + 2 * st.WindowPadding.x, text_size.y + 2 * st.WindowPadding.y);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImVec2 lo(vp->Pos.x + st.DisplaySafeAreaPadding.x, vp->Pos.y + st.DisplaySafeAreaPadding.y);
    ImVec2 hi(vp->Pos.x + vp->Size.x - st.DisplaySafeAreaPadding.x,
              vp->Pos.y + vp->Size.y - st.DisplaySafeAreaPadding.y);
    ImVec2 at(min.x, max.y);
    if (at.y + size.y > hi.y && min.y - size.y >= lo.y) at.y = min.y - size.y;
    if (at.x + size.x > hi.x) at.x = hi.x - size.x;
    if (at.x < lo.x) at.x = lo.x;
    ImGui::SetNextWindowPos(at);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}
