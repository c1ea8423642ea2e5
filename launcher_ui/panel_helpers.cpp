/* panel_helpers.cpp - the panels' shared drawing helpers on Dear ImGui:
 * eyebrows in the running theme (g_th), left elision to a width, check and
 * cross marks through the window draw list, checklist table rows, list
 * entries that take the focus when selected, tooltips wrapped to the
 * window's width and placed beside their widget, and a capture's lines
 * kept in sight with its listening cell. */
#include "launcher_ui/panel_helpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <string>

#include "imgui.h"
#include "imgui_internal.h"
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

/* The wrap position (ImGui::PushTextWrapPos) for the text of a tooltip
 * window: `wanted` (a position in the tooltip, 0 for 32 font sizes past its
 * padding), or less where the tooltip would not fit the window. */
static float fitted_tooltip_wrap(float wanted)
{
    const ImGuiStyle &st = ImGui::GetStyle();
    float font = ImGui::GetFontSize();
    float room = ImGui::GetMainViewport()->Size.x - 2 * (st.DisplaySafeAreaPadding.x + st.WindowPadding.x);
    if (room < font) room = font;
    if (wanted <= 0) wanted = st.WindowPadding.x + 32 * font;
    return wanted < st.WindowPadding.x + room ? wanted : st.WindowPadding.x + room;
}

/* The tooltip with text wrapped at fitted_tooltip_wrap(wanted), placed
 * beside the rectangle min..max: under it, else over it, where the window
 * holds it whole (lined up with the rectangle's left edge as far as the
 * window allows); else right of it, else left of it, narrowed to the room
 * there (to no less than 8 font sizes of text); where none of these fits,
 * under or over it, whichever has more room, inside the window. A gap
 * keeps it apart from the rectangle. */
static void placed_tooltip(const ImVec2 &min, const ImVec2 &max, float wanted, const char *fmt, va_list args)
{
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, fmt, args);
    std::string text(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0) vsnprintf(&text[0], text.size() + 1, fmt, again);
    va_end(again);
    const ImGuiStyle &st = ImGui::GetStyle();
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    const float gap = st.ItemInnerSpacing.y;
    ImVec2 lo(vp->Pos.x + st.DisplaySafeAreaPadding.x, vp->Pos.y + st.DisplaySafeAreaPadding.y);
    ImVec2 hi(vp->Pos.x + vp->Size.x - st.DisplaySafeAreaPadding.x,
              vp->Pos.y + vp->Size.y - st.DisplaySafeAreaPadding.y);
    // The tooltip's size as Dear ImGui will fit it to the text wrapped at wrap.
    auto size_at = [&](float wrap) {
        ImVec2 t = ImGui::CalcTextSize(text.c_str(), nullptr, false, wrap - st.WindowPadding.x);
        ImVec2 size(t.x + 2 * st.WindowPadding.x, t.y + 2 * st.WindowPadding.y);
        return ImVec2(size.x > st.WindowMinSize.x ? size.x : st.WindowMinSize.x,
                      size.y > st.WindowMinSize.y ? size.y : st.WindowMinSize.y);
    };
    auto clamp = [](float v, float a, float b) { return v > b ? (b > a ? b : a) : v < a ? a : v; };
    float wrap = fitted_tooltip_wrap(wanted);
    ImVec2 size = size_at(wrap);
    float x = clamp(min.x, lo.x, hi.x - size.x), under = max.y + gap, over = min.y - gap - size.y;
    ImVec2 at(x, clamp(hi.y - max.y >= min.y - lo.y ? under : over, lo.y, hi.y - size.y));
    if (under + size.y <= hi.y) at.y = under;
    else if (over >= lo.y) at.y = over;
    else
        for (int right = 1; right >= 0; --right) {
            float room = right ? hi.x - max.x - gap : min.x - gap - lo.x;
            float beside = wrap < room - st.WindowPadding.x ? wrap : room - st.WindowPadding.x;
            if (beside - st.WindowPadding.x < 8 * ImGui::GetFontSize()) continue;
            ImVec2 fit = size_at(beside);
            if (fit.x > room || fit.y > hi.y - lo.y) continue;
            wrap = beside;
            at = ImVec2(right ? max.x + gap : min.x - gap - fit.x, clamp(min.y, lo.y, hi.y - fit.y));
            break;
        }
    ImGui::SetNextWindowPos(at);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void fitted_tooltip(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    placed_tooltip(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), 0, fmt, args);
    va_end(args);
}

void fitted_tooltip_wrapped(float wanted, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    placed_tooltip(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), wanted, fmt, args);
    va_end(args);
}

void fitted_tooltip_below(const ImVec2 &min, const ImVec2 &max, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    placed_tooltip(min, max, 0, fmt, args);
    va_end(args);
}

void capture_listening_line(const LauncherTheme &th)
{
    capture_line_in_sight(ImVec4(th.warn.r, th.warn.g, th.warn.b, th.warn.a),
                          launcher_i18n_text("Listening... (Esc cancels, Backspace unbinds)"));
}

/* The listening cell drawn this frame (its frame number), for the line. */
static ImRect s_cell;
static int s_cell_frame = -1;

void capture_listening_cell(void)
{
    s_cell = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    s_cell_frame = ImGui::GetFrameCount();
}

void capture_line_in_sight(const ImVec4 &colour, const char *text)
{
    ImGui::TextColored(colour, "%s", text);
    ImRect seen(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    if (s_cell_frame == ImGui::GetFrameCount()) {
        // The body: the first window around the line that scrolls. The
        // line alone when the cell and the line do not fit it together.
        ImGuiWindow *body = window;
        while (body->ParentWindow && body->ScrollMax.y <= 0) body = body->ParentWindow;
        ImRect both = seen;
        both.Add(s_cell);
        if (both.GetHeight() + 2 * ImGui::GetStyle().ItemSpacing.y <= body->InnerRect.GetHeight()) seen = both;
    }
    ImGui::ScrollToRect(window, seen, ImGuiScrollFlags_KeepVisibleEdgeY);
}
