// The text Dear ImGui draws, for tests, captured through its log: one line
// per row, items on a row separated by a space. Dear ImGui ends a log when
// any window that is not a child ends (a popup, a combo's list, a
// tooltip), so a capture holds the text drawn up to and including the
// first such window. Also the text of a frame read back from its draw data
// (drawn_runs), with what keeps each character from showing whole. Header
// only.
#pragma once
#include <SDL.h>
#include <pthread.h>
#include <cstdio>
#include <cfloat>
#include <cstdint>
#include <cstdlib>

#include <functional>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "tests/imgui_headless.h"
#include "ui_base/launcher_theme.h"

namespace imgui_text_detail {

// Starts a log in the current window into f; Dear ImGui closes f when the log ends.
inline void begin_log(FILE *f)
{
    ImGui::LogBegin(ImGuiLogType_File, -1);
    GImGui->LogFile = f;
}

inline std::string g_window_path;
inline pthread_t g_window_thread;
inline ImGuiContext *g_hooked;

inline void frame_log(ImGuiContext *ctx, ImGuiContextHook *)
{
    if (ctx->LogEnabled) return;
    FILE *f = fopen(g_window_path.c_str(), "ab");
    if (!f) return;
    fputs("\f\n", f);
    begin_log(f);
}

// The first event on the window's thread after its Dear ImGui context
// exists hooks the start of every frame.
inline int hook_context(void *, SDL_Event *)
{
    ImGuiContext *ctx = ImGui::GetCurrentContext();
    if (!ctx || ctx == g_hooked || !pthread_equal(pthread_self(), g_window_thread)) return 0;
    g_hooked = ctx;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_NewFramePost;
    hook.Callback = frame_log;
    ImGui::AddContextHook(ctx, &hook);
    return 0;
}

inline std::function<void()> g_after_frame;
inline ImGuiContext *g_after_hooked;

inline void after_frame(ImGuiContext *, ImGuiContextHook *)
{
    if (g_after_frame) g_after_frame();
}

inline int hook_after_frames(void *, SDL_Event *)
{
    ImGuiContext *ctx = ImGui::GetCurrentContext();
    if (!ctx || ctx == g_after_hooked || !pthread_equal(pthread_self(), g_window_thread)) return 0;
    g_after_hooked = ctx;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_RenderPost;
    hook.Callback = after_frame;
    ImGui::AddContextHook(ctx, &hook);
    return 0;
}

}   // namespace imgui_text_detail

// Runs fn with the log on in the current window; the text it drew.
inline std::string imgui_logged_text(const std::function<void()> &fn)
{
    char *buf = nullptr;
    size_t len = 0;
    imgui_text_detail::begin_log(open_memstream(&buf, &len));
    fn();
    if (GImGui->LogEnabled) ImGui::LogFinish();
    std::string text(buf ? buf : "", len);
    free(buf);
    return text;
}

// The text fn draws in a window of a context of its own with the built-in
// font, on the last of `frames` frames.
inline std::string drawn_text(const std::function<void()> &fn, int frames = 4)
{
    imgui_headless_context(ImVec2(1100, 880));
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    std::string text;
    for (int f = 0; f < frames; f++) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 800));
        ImGui::Begin("host");
        text = imgui_logged_text(fn);
        ImGui::End();
        ImGui::EndFrame();
    }
    ImGui::DestroyContext();
    return text;
}

// For a launcher window run on this thread (a LauncherHost `setup`): the
// text of every frame is appended to path, each frame after a form-feed
// line.
inline void log_window_text(const std::string &path)
{
    imgui_text_detail::g_window_path = path;
    imgui_text_detail::g_window_thread = pthread_self();
    imgui_text_detail::g_hooked = nullptr;
    SDL_AddEventWatch(imgui_text_detail::hook_context, nullptr);
}

// For a launcher window run on this thread (a LauncherHost `setup`): fn
// runs after each frame is rendered, its draw data complete (drawn_runs).
inline void after_window_frames(std::function<void()> fn)
{
    imgui_text_detail::g_after_frame = std::move(fn);
    imgui_text_detail::g_window_thread = pthread_self();
    imgui_text_detail::g_after_hooked = nullptr;
    SDL_AddEventWatch(imgui_text_detail::hook_after_frames, nullptr);
}

// The frames a log_window_text file holds.
inline std::vector<std::string> logged_frames(const std::string &text)
{
    std::vector<std::string> frames;
    for (size_t at = text.find("\f\n"); at != std::string::npos;) {
        size_t next = text.find("\f\n", at + 2);
        frames.push_back(text.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
        at = next;
    }
    return frames;
}

// The theme's colours in the current context, its frames opaque, so that a
// button or field drawn over a text counts as covering it.
inline void launcher_test_colors(const LauncherTheme &th)
{
    ImGuiStyle &style = ImGui::GetStyle();
    launcher_theme_style_colors(&th, &style);
    for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive, ImGuiCol_FrameBg})
        style.Colors[c].w = 1;
}

// The launcher's look in the current context, for tests that read what a
// page draws: the font file at the theme's size (the built-in font when
// font_file is null), its style (launcher_theme_style), and its frames
// opaque (launcher_test_colors).
inline void launcher_test_style(const LauncherTheme &th, const char *font_file)
{
    ImGuiIO &io = ImGui::GetIO();
    io.Fonts->Clear();
    if (font_file) io.Fonts->AddFontFromFileTTF(font_file, th.font_size);
    else {
        ImFontConfig font;
        font.SizePixels = th.font_size;
        io.Fonts->AddFontDefault(&font);
    }
    unsigned char *px;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    launcher_theme_style(&th, &ImGui::GetStyle());
    launcher_test_colors(th);
}

// ---------------------------------------------------------------- text as drawn

// The text of a frame read back from its draw data: every glyph quad of
// the font atlas, in drawing order, grouped into runs (one text call, its
// wrapped lines joined by a space) with the spaces restored from the gaps.
// Each character notes what keeps it from showing whole: a glyph outside
// its clipping rectangle or the display (or cut by the font's own
// clipping), a glyph under a filled shape drawn after it, a glyph that
// overlaps a glyph of another run (not one already hidden under a shape
// when it is drawn).
enum { DRAWN_CLIPPED = 1, DRAWN_COVERED = 2, DRAWN_OVERLAPPED = 4 };

struct DrawnRun {
    std::string text;
    std::vector<int> faults;   // per byte of text
    std::vector<ImVec2> at;    // per byte: its glyph's centre (a space: the next glyph's)
    std::vector<ImU32> col;    // per byte: its glyph's colour (a space: the next glyph's)
    ImRect box;                // the glyphs' extent as seen (inside their clipping)
};

inline std::vector<DrawnRun> drawn_runs(const ImDrawData *dd)
{
    struct Glyph {
        ImRect rect, seen;   // the quad, and the part of it inside the clipping
        unsigned code;
        float x, y, advance, space, line;   // origin, advance, a space's advance, line height
        size_t list, order;
        int faults;
        ImU32 col;
        size_t hidden_list = SIZE_MAX, hidden_order = SIZE_MAX;   // the first shape drawn over it
    };
    struct Solid {
        ImVec2 a, b, c;
        ImRect clip;
        size_t list, order;
    };
    struct Key {
        const ImFont *font;
        const ImFontGlyph *glyph;
    };
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    auto find = [&](ImVec2 uv, Key *k) {
        for (const ImFont *f : atlas->Fonts)
            for (const ImFontGlyph &g : f->Glyphs)
                if (g.Visible && g.U0 == uv.x && g.V0 == uv.y) {
                    *k = {f, &g};
                    return true;
                }
        return false;
    };
    ImVec2 white = atlas->TexUvWhitePixel;
    ImRect display(dd->DisplayPos, ImVec2(dd->DisplayPos.x + dd->DisplaySize.x, dd->DisplayPos.y + dd->DisplaySize.y));
    std::vector<Glyph> glyphs;
    std::vector<Solid> solids;
    for (int l = 0; l < dd->CmdListsCount; l++) {
        const ImDrawList *list = dd->CmdLists[l];
        for (const ImDrawCmd &cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            ImRect clip(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w);
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const ImDrawIdx *idx = list->IdxBuffer.Data + cmd.IdxOffset + i;
                const ImDrawVert &a = list->VtxBuffer[cmd.VtxOffset + idx[0]],
                                 &b = list->VtxBuffer[cmd.VtxOffset + idx[1]],
                                 &c = list->VtxBuffer[cmd.VtxOffset + idx[2]];
                auto solid = [&](const ImDrawVert &v) {
                    return v.uv.x == white.x && v.uv.y == white.y && (v.col >> IM_COL32_A_SHIFT & 0xFF) >= 128;
                };
                if (solid(a) && solid(b) && solid(c)) {
                    solids.push_back({a.pos, b.pos, c.pos, clip, (size_t)l, cmd.IdxOffset + i});
                    continue;
                }
                // A glyph: two triangles of one quad, the first from its top-left corner.
                Key k;
                if (i + 5 >= cmd.ElemCount || idx[3] != idx[0] || idx[4] != idx[2] || !find(a.uv, &k)) continue;
                const ImDrawVert &d = list->VtxBuffer[cmd.VtxOffset + idx[5]];
                ImRect r(a.pos, c.pos);
                const ImFontGlyph *g = k.glyph;
                bool whole = c.uv.x == g->U1 && c.uv.y == g->V1 && d.pos.x == a.pos.x;
                float scale = g->Y1 > g->Y0 ? (r.Max.y - r.Min.y) / (g->Y1 - g->Y0) : 1;
                const ImFontGlyph *space = k.font->FindGlyphNoFallback(' ');
                ImRect seen = r;
                seen.ClipWith(clip);
                seen.ClipWith(display);
                Glyph gl = {r,
                            seen,
                            g->Codepoint,
                            r.Min.x - g->X0 * scale,
                            r.Min.y - g->Y0 * scale,
                            g->AdvanceX * scale,
                            (space ? space->AdvanceX : g->AdvanceX) * scale,
                            k.font->FontSize * scale,
                            (size_t)l,
                            cmd.IdxOffset + i,
                            0,
                            a.col};
                ImRect inside = clip;
                inside.ClipWith(display);
                inside.Expand(0.5f);
                if (!whole || !inside.Contains(r)) gl.faults |= DRAWN_CLIPPED;
                glyphs.push_back(gl);
                i += 3;
            }
        }
    }
    auto edge = [](ImVec2 p, ImVec2 a, ImVec2 b) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
    for (Glyph &g : glyphs) {
        if (g.seen.GetWidth() <= 0 || g.seen.GetHeight() <= 0) continue;
        ImVec2 p = g.seen.GetCenter();
        for (const Solid &s : solids) {
            if (s.list < g.list || (s.list == g.list && s.order < g.order) || !s.clip.Contains(p)) continue;
            float e0 = edge(p, s.a, s.b), e1 = edge(p, s.b, s.c), e2 = edge(p, s.c, s.a);
            if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) {
                g.faults |= DRAWN_COVERED;
                if (s.list < g.hidden_list || (s.list == g.hidden_list && s.order < g.hidden_order)) {
                    g.hidden_list = s.list;
                    g.hidden_order = s.order;
                }
            }
        }
    }
    // Runs: a glyph continues the run of the one before it on the same line
    // (within six spaces) or on the next line.
    std::vector<size_t> run_of(glyphs.size());
    std::vector<int> spaces(glyphs.size());
    size_t count = 0;
    for (size_t i = 0; i < glyphs.size(); i++) {
        const Glyph &g = glyphs[i];
        bool joins = false;
        if (i > 0) {
            const Glyph &p = glyphs[i - 1];
            float gap = g.x - (p.x + p.advance);
            if (p.list == g.list && g.y == p.y && gap > -1 && gap < 6.5f * g.space) {
                joins = true;
                spaces[i] = (int)(gap / g.space + 0.5f);
            } else if (p.list == g.list && g.y > p.y && g.y - p.y < 1.6f * g.line && g.x < p.x) {
                joins = true;
                spaces[i] = 1;
            }
        }
        if (!joins) count++;
        run_of[i] = count - 1;
    }
    // (Glyphs are in drawing order: one hidden under a shape before the
    // other is drawn, as text under a tooltip, is no overlap of the other.)
    for (size_t i = 0; i < glyphs.size(); i++)
        for (size_t j = i + 1; j < glyphs.size(); j++) {
            if (run_of[i] == run_of[j]) continue;
            const Glyph &under = glyphs[i], &over = glyphs[j];
            if (under.hidden_list < over.list || (under.hidden_list == over.list && under.hidden_order < over.order))
                continue;
            ImRect a = glyphs[i].seen;
            a.ClipWith(glyphs[j].seen);
            if (a.GetWidth() > 1 && a.GetHeight() > 1) {
                glyphs[i].faults |= DRAWN_OVERLAPPED;
                glyphs[j].faults |= DRAWN_OVERLAPPED;
            }
        }
    std::vector<DrawnRun> runs(count);
    for (DrawnRun &r : runs) r.box = ImRect(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (size_t i = 0; i < glyphs.size(); i++) {
        DrawnRun &r = runs[run_of[i]];
        if (glyphs[i].seen.GetWidth() > 0 && glyphs[i].seen.GetHeight() > 0) r.box.Add(glyphs[i].seen);
        r.text.append((size_t)spaces[i], ' ');
        r.faults.insert(r.faults.end(), (size_t)spaces[i], 0);
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, glyphs[i].code);
        r.text += utf8;
        r.faults.insert(r.faults.end(), strlen(utf8), glyphs[i].faults);
        r.at.insert(r.at.end(), (size_t)spaces[i] + strlen(utf8), glyphs[i].rect.GetCenter());
        r.col.insert(r.col.end(), (size_t)spaces[i] + strlen(utf8), glyphs[i].col);
    }
    return runs;
}

// How text shows in the runs: "" when it is drawn whole somewhere (spaces
// compared as one), else what is wrong with the best place found.
inline std::string drawn_check(const std::vector<DrawnRun> &runs, const std::string &text)
{
    auto squeeze = [](const std::string &s, const std::vector<int> *f, std::vector<int> *out) {
        std::string t;
        for (size_t i = 0; i < s.size(); i++) {
            if (s[i] == ' ' && (t.empty() || t.back() == ' ')) continue;
            t += s[i];
            if (out) out->push_back(f ? (*f)[i] : 0);
        }
        return t;
    };
    std::string want = squeeze(text, nullptr, nullptr);
    while (!want.empty() && want.back() == ' ') want.pop_back();
    std::string problem = "not drawn";
    for (const DrawnRun &r : runs) {
        std::vector<int> faults;
        std::string have = squeeze(r.text, &r.faults, &faults);
        for (size_t at = have.find(want); at != std::string::npos; at = have.find(want, at + 1)) {
            int f = 0;
            for (size_t i = at; i < at + want.size(); i++) f |= faults[i];
            if (!f) return "";
            problem = std::string(f & DRAWN_CLIPPED ? "clipped " : "") + (f & DRAWN_COVERED ? "covered " : "") +
                      (f & DRAWN_OVERLAPPED ? "overlapped " : "") + "in \"" + have + "\"";
        }
    }
    return problem;
}

// Every place where drawn text overlaps other text or lies under a shape
// drawn after it (clipping aside: scrolled rows are clipped by design).
inline std::string drawn_collisions(const std::vector<DrawnRun> &runs)
{
    std::string out;
    for (const DrawnRun &r : runs)
        for (int f : r.faults)
            if (f & (DRAWN_COVERED | DRAWN_OVERLAPPED)) {
                out += "\"" + r.text + "\" ";
                break;
            }
    return out;
}

// Every pair of runs, one above the other and side by side in part, whose
// letters come closer than gap pixels from one line to the next (text that
// touches the text below it reads as one block).
inline std::string drawn_crowded(const std::vector<DrawnRun> &runs, float gap)
{
    std::string out;
    for (const DrawnRun &a : runs)
        for (const DrawnRun &b : runs) {
            if (&a == &b || a.box.Min.x > a.box.Max.x || b.box.Min.x > b.box.Max.x) continue;
            float side = (a.box.Max.x < b.box.Max.x ? a.box.Max.x : b.box.Max.x) -
                         (a.box.Min.x > b.box.Min.x ? a.box.Min.x : b.box.Min.x);
            float below = b.box.Min.y - a.box.Max.y;   // b's top under a's bottom
            if (side > 1 && b.box.Min.y > a.box.Min.y && below < gap)
                out += "\"" + a.text + "\" over \"" + b.text + "\" (" + std::to_string((int)below) + " px) ";
        }
    return out;
}
