/* launcher_frame.cpp - draw_ui, the launcher window's frame: one borderless
 * window over the whole viewport on the loop's backdrop, a header with the
 * brand, the game's title and the view buttons, the divider, the body child
 * that shows the model's view (the frame's own views in
 * launcher_views.cpp, the other pages from their own files), the footer
 * (launcher_footer.cpp) and, unless a mod commit runs, the setup wizard and
 * the modal dialogs (launcher_modals.cpp). Every change to the launcher's
 * state goes through the model; the view changes only through
 * launcher_model_set_view. */
#include "launcher_ui/launcher_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/input_capture.h"
#include "launcher/mod_prepare.h"
#include "launcher_ui/launcher_cheats.h"
#include "launcher_ui/launcher_footer.h"
#include "launcher_ui/launcher_loop.h"
#include "launcher_ui/launcher_modals.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/mods_page.h"
#include "launcher_ui/netplay_lobby.h"
#include "launcher_ui/netplay_pages.h"
#include "launcher_ui/consoles/setup_wizard.h"
#include "mods/mod_provider.h"

// Refreshed at the start of every draw_ui from the loop's "brand" picture, so the header always
// reads the picture of the current frame.
LauncherFrameTexture g_brand_tex;
LauncherFrameTexture g_wordmark_tex;
uint8_t g_dash_game_fill;
uint8_t g_dash_save_stacked;
float g_dash_height;
bool g_settings_two_col;

static const char *T(const char *text) { return launcher_i18n_text(text); }

// Scales only the colour's own alpha by `alpha`; ImGui::GetColorU32 then also applies the style's
// global alpha before packing.
static ImU32 col32(const LauncherColor &c, float alpha = 1.0f)
{
    return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha));
}

// "Settings" is always first, so the count is at least 1; "Credits" needs non-empty text. The
// row's width is n buttons plus n-1 gaps, and its left edge is `right` minus that width; with two
// buttons and right 800, the width is 226, so the buttons start at 574 and 690.
int launcher_ui_header_buttons(const LauncherModel *m, float right, LauncherHeaderButton out[5])
{
    int n = 0;
    out[n++] = {"Settings", LAUNCHER_VIEW_SETTINGS, 0};
    if (m->mod_provider) out[n++] = {"Mods", LAUNCHER_VIEW_MODS, 0};
    if (m->assist_shortcuts) out[n++] = {"Assist Tools", LAUNCHER_VIEW_ASSIST, 0};
    if (m->cheats_path) out[n++] = {"Cheats", LAUNCHER_VIEW_CHEATS, 0};
    if (m->credits_text && m->credits_text[0]) out[n++] = {"Credits", LAUNCHER_VIEW_CREDITS, 0};
    float x = right - (FRAME_HEADER_BUTTON_W * n + FRAME_HEADER_GAP * (n - 1));
    for (int i = 0; i < n; ++i) out[i].x = x + i * (FRAME_HEADER_BUTTON_W + FRAME_HEADER_GAP);
    return n;
}

// The default box is 44x33. A profile brand image with a loaded height gets a box 32 high and as
// wide as the picture's aspect allows, capped at 130. The picture is then scaled to fit inside: a
// 400x50 texture gets a 130x32 box and s = min(0.325, 0.64), so it is drawn at 130x16.25.
void launcher_ui_brand_size(const LauncherModel *m, const LauncherFrameTexture &t, float *bw, float *bh, float *dw,
                            float *dh)
{
    *bw = 44, *bh = 33;
    if (m->profile && m->profile->brand_image && t.height >= 1) {
        *bw = std::min((float)t.width * 32.0f / (float)t.height, 130.0f);
        *bh = 32;
    }
    *dw = *bw, *dh = *bh;
    if (t.width >= 1 && t.height >= 1) {
        float s = std::min(*bw / (float)t.width, *bh / (float)t.height);
        *dw = (float)t.width * s, *dh = (float)t.height * s;
    }
}

// Only the sign-in and server pages step back to the netplay mode page; every other view returns
// to the dashboard.
LauncherView launcher_ui_back_view(LauncherView view)
{
    return view == LAUNCHER_VIEW_NETPLAY_SIGNIN || view == LAUNCHER_VIEW_NETPLAY_SERVER ? LAUNCHER_VIEW_NETPLAY_MODE
                                                                                        : LAUNCHER_VIEW_DASHBOARD;
}

/* The fitted picture, or an empty item of the box when it has no height. */
static void fitted_image(const LauncherFrameTexture &t, float bw, float bh, float dw, float dh)
{
    if (t.height <= 0) ImGui::Dummy(ImVec2(bw, bh));
    else ImGui::Image((ImTextureID)(intptr_t)t.id, ImVec2(dw, dh));
}

/* The lobby's heading: the mods in play, or LOBBY without a provider. */
static void lobby_heading(const LauncherModel *m, char *out, size_t size)
{
    const OstrelLauncherCModProvider *p = m->mod_provider;
    if (!p) {
        snprintf(out, size, "%s", T("LOBBY"));
        return;
    }
    // Without either provider callback there are no features to count, and the heading falls to
    // "Mods: vanilla match".
    int count = p->feature_count && p->feature_get ? p->feature_count(p->user) : 0, enabled = 0;
    // `first` is a copy of the first counted feature; its `name` is what the snprintf below
    // prints.
    static OstrelLauncherCModFeature f, first;
    // A feature counts when it is read, enabled, and not a concealable one the provider hides;
    // three enabled with one hidden gives "Mods: A +1 more".
    for (int i = 0; i < count; ++i)
        if (p->feature_get(p->user, i, &f) && f.enabled && !(f.concealable && p->hide_concealable))
            if (enabled++ == 0) first = f;
    if (!enabled) snprintf(out, size, "%s", T("Mods: vanilla match"));
    else if (enabled == 1) snprintf(out, size, T("Mods: %s"), first.name);
    else snprintf(out, size, T("Mods: %s +%d more"), first.name, enabled - 1);
}

/* A view changed from the keyboard or a pad leaves the focus on a widget
 * that is gone, where Tab and the arrows find nothing: the new view's
 * first header button takes it. A click leaves the focus to the pointer. */
static LauncherView s_focused_view = LAUNCHER_VIEW_COUNT;

// Runs its body once per view change. The very first call only records the view, since nothing was
// focused before it.
static void focus_new_view(const LauncherModel *m)
{
    if (m->view == s_focused_view) return;
    // A visible nav highlight means the keyboard or a pad was used last, which is when the focus
    // is moved.
    bool keys = s_focused_view != LAUNCHER_VIEW_COUNT && !GImGui->NavDisableHighlight;
    s_focused_view = m->view;
    // SetKeyboardFocusHere applies to the next widget, so callers call this just before the button
    // that should take the focus.
    if (keys) ImGui::SetKeyboardFocusHere();
}

static void draw_header(LauncherModel *m, const LauncherTheme &th)
{
    const ImGuiStyle &style = ImGui::GetStyle();
    float y0 = ImGui::GetCursorPosY();
    if (g_brand_tex.id && g_brand_tex.width >= 1) {
        float bw, bh, dw, dh;
        launcher_ui_brand_size(m, g_brand_tex, &bw, &bh, &dw, &dh);
        float line = ImGui::GetTextLineHeight();
        float ph = g_brand_tex.height > 0 ? dh : bh;
        // Centres the picture vertically on the title group: one line at scale 1.55, one normal
        // line and the item spacing between them.
        ImGui::SetCursorPosY(y0 + (line + 1.55f * line + style.ItemSpacing.y - ph) / 2);
        fitted_image(g_brand_tex, bw, bh, dw, dh);
        ImGui::SameLine(0, 12);
        // SameLine keeps the cursor on the picture's row; resetting Y makes the title group start
        // at the header's top and not at the picture's offset.
        ImGui::SetCursorPosY(y0);
    }
    ImGui::BeginGroup();
    // Only the title is drawn enlarged; the scale goes back to 1 before the second line.
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title ? T(m->title) : "(null)");
    ImGui::SetWindowFontScale(1.0f);
    if (g_wordmark_tex.id && g_wordmark_tex.width >= 1 && g_wordmark_tex.height >= 1) {
        ImGui::Dummy(ImVec2(0, 2));
        // The wordmark is fitted into a 240x20 box with its aspect kept.
        float s = std::min(240.0f / (float)g_wordmark_tex.width, 20.0f / (float)g_wordmark_tex.height);
        fitted_image(g_wordmark_tex, 240, 20, g_wordmark_tex.width * s, g_wordmark_tex.height * s);
    } else if (m->console_name && m->console_name[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text,
                              ImVec4(th.text_muted.r, th.text_muted.g, th.text_muted.b, th.text_muted.a));
        ImGui::TextUnformatted(T(m->console_name));
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
    ImVec2 below = ImGui::GetCursorPos();
    // After EndGroup the last item is the whole group, so this is the title block's right edge in
    // window coordinates.
    float title_right = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;

    float right = ImGui::GetWindowContentRegionMax().x;
    float top = y0 + FRAME_HEADER_TOP;
    ImVec2 size(FRAME_HEADER_BUTTON_W, FRAME_HEADER_BUTTON_H);
    // The player-name button stands left of "< Back", and on the dashboard
    // left of its row of buttons, which it would otherwise cover.
    float name_x = right - FRAME_HEADER_BUTTON_W - FRAME_NAME_BUTTON_W - FRAME_HEADER_GAP;
    LauncherHeaderButton b[5];
    // Only the dashboard shows the row of view buttons; every other view has a single button or
    // the lobby heading.
    int n = m->view == LAUNCHER_VIEW_DASHBOARD ? launcher_ui_header_buttons(m, right, b) : 0;
    if (n) name_x = b[0].x - FRAME_HEADER_GAP - FRAME_NAME_BUTTON_W;
    // A window too narrow for the title and the buttons side by side puts
    // the buttons on a row of their own under the title.
    float leftmost = n ? b[0].x : right - FRAME_HEADER_BUTTON_W;
    // The player-name button counts towards the overlap only when netplay shows it.
    if (m->netplay_enabled) leftmost = std::min(leftmost, name_x);
    // The lobby never wraps, since its heading is right-aligned text. On a wrap, the buttons go at
    // the line under the title, and `below` moves down one button row so that the divider clears
    // them.
    if (m->view != LAUNCHER_VIEW_LOBBY && leftmost < title_right + 2 * FRAME_HEADER_GAP) {
        top = below.y;
        below.y += FRAME_HEADER_BUTTON_H + style.ItemSpacing.y;
    }
    if (m->view == LAUNCHER_VIEW_DASHBOARD) {
        for (int i = 0; i < n; ++i) {
            ImGui::SetCursorPos(ImVec2(b[i].x, top));
            // Called before the first button so that the focus set by focus_new_view lands on it.
            if (i == 0) focus_new_view(m);
            if (ImGui::Button(T(b[i].label), size)) launcher_model_set_view(m, b[i].view);
        }
    } else if (m->view == LAUNCHER_VIEW_LOBBY) {
        char heading[256];
        lobby_heading(m, heading, sizeof heading);
        float w = ImGui::CalcTextSize(heading).x;
        // Right-aligned to the content edge and centred on the height of a header button.
        ImGui::SetCursorPos(ImVec2(right - w, top + (FRAME_HEADER_BUTTON_H - ImGui::GetTextLineHeight()) / 2));
        ImGui::TextColored(ImVec4(th.eyebrow.r, th.eyebrow.g, th.eyebrow.b, th.eyebrow.a), "%s", heading);
    } else {
        ImGui::SetCursorPos(ImVec2(right - FRAME_HEADER_BUTTON_W, top));
        focus_new_view(m);
        if (ImGui::Button(T("< Back"), size)) launcher_model_set_view(m, launcher_ui_back_view(m->view));
    }
    // Netplay shows the name button on the dashboard, the server page and the mode page only.
    if (m->netplay_enabled && (m->view == LAUNCHER_VIEW_DASHBOARD || m->view == LAUNCHER_VIEW_NETPLAY_SERVER ||
                               m->view == LAUNCHER_VIEW_NETPLAY_MODE))
        launcher_ui_np_player_name_button(m, th, name_x, top);
    // The buttons were placed at absolute positions; this puts the cursor back under the header,
    // or under the wrapped row.
    ImGui::SetCursorPos(below);
}

static void draw_divider(const LauncherTheme &th)
{
    // AddRect* calls do not move the cursor, so the spacers here and the Dummy below reserve the
    // layout space by hand.
    ImGui::Dummy(ImVec2(0, 8));
    ImVec2 p = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImU32 left = col32(th.eyebrow, 0.9f), right = col32(th.eyebrow, 0.15f);
    // A 2-pixel line whose colour fades from left to right, from 90% to 15% of the eyebrow
    // colour's alpha.
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), left, right, right, left);
    // Each row holds a margin in pixels and an alpha. The three rounded rectangles grow by 6, 4
    // and 2 pixels over the line's left half and stack into a glow that is brightest near the
    // line.
    const float glow[3][2] = {{6, 1.0f / 60}, {4, 1.0f / 30}, {2, 0.05f}};
    for (const auto &g : glow) {
        float e = g[0];
        dl->AddRectFilled(ImVec2(p.x - e, p.y - e), ImVec2(p.x + w / 2 + e, p.y + 2 + e), col32(th.eyebrow, g[1]), e);
    }
    ImGui::Dummy(ImVec2(w, 2));
    ImGui::Dummy(ImVec2(0, 12));
}

// `width` is passed on only to the dashboard. The cheats view stays empty without a cheats path,
// and LAUNCHER_VIEW_COUNT draws nothing.
static void draw_body(LauncherModel *m, const LauncherTheme &th, float width)
{
    switch (m->view) {
    case LAUNCHER_VIEW_DASHBOARD: launcher_ui_draw_view_dashboard(m, th, width); break;
    case LAUNCHER_VIEW_SETTINGS: launcher_ui_draw_view_settings(m, th); break;
    case LAUNCHER_VIEW_CONTROLLER: launcher_ui_draw_view_controller(m, th); break;
    case LAUNCHER_VIEW_NETPLAY_SERVER: launcher_ui_draw_netplay_server_page(m, th); break;
    case LAUNCHER_VIEW_MODS: draw_mod_packages(m, th); break;
    case LAUNCHER_VIEW_ASSIST: launcher_ui_draw_view_assist(m, th); break;
    case LAUNCHER_VIEW_CREDITS: launcher_ui_draw_view_credits(m, th); break;
    case LAUNCHER_VIEW_LOBBY: draw_lobby(m, th); break;
    case LAUNCHER_VIEW_NETPLAY_MODE: launcher_ui_draw_netplay_mode_page(m, th); break;
    case LAUNCHER_VIEW_NETPLAY_SIGNIN: launcher_ui_draw_netplay_signin_page(m, th); break;
    case LAUNCHER_VIEW_CHEATS:
        if (m->cheats_path) launcher_ui_draw_cheats_page(m, th);
        break;
    case LAUNCHER_VIEW_COUNT: break;
    }
}

void draw_ui(LauncherModel *m, const LauncherTheme &th, float logical_width)
{
    // Textures are looked up by name every frame; a name the loop does not know gives an empty
    // LauncherTexture, which the header skips.
    LauncherTexture brand = launcher_ui_loop_picture("brand"), wordmark = launcher_ui_loop_picture("wordmark");
    g_brand_tex = {brand.id, brand.width, brand.height};
    g_wordmark_tex = {wordmark.id, wordmark.width, wordmark.height};
    ImGuiViewport *vp = ImGui::GetMainViewport();
    // ImGuiCond_Always makes the window follow the viewport's position and size on every frame, so
    // it tracks resizes.
    ImGui::SetNextWindowPos(vp->Pos, ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(vp->Size, ImGuiCond_Always);
    draw_crt_background(vp->Pos, vp->Size);
    // The backdrop sits on the background draw list, so the window's own background is made
    // transparent to let it show through.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();

    if (m->netplay_enabled) launcher_ui_np_lobby_frame_rules(m);
    draw_header(m, th);
    draw_divider(th);

    ImVec2 avail = ImGui::GetContentRegionAvail();
    // Leaves FRAME_FOOTER_RESERVE for the footer but never shrinks the body below FRAME_BODY_MIN.
    // An avail.y of 400 gives a body of 308, and 150 gives 80.
    float height = std::max(avail.y - FRAME_FOOTER_RESERVE, (float)FRAME_BODY_MIN);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // NavFlattened lets keyboard and pad navigation cross between the body child and the header
    // and footer as if they were one window.
    ImGui::BeginChild("body", ImVec2(avail.x, height), ImGuiChildFlags_None, ImGuiWindowFlags_NavFlattened);
    // The logical width when the platform reports one, otherwise the viewport's width.
    draw_body(m, th, logical_width > 0 ? logical_width : vp->Size.x);
    ImGui::EndChild();
    ImGui::PopStyleColor();

    draw_footer(m, th);
    // While a mod preparation job runs, the wizard and every dialog are left undrawn; the footer
    // is still drawn.
    bool preparing = g_mod_prep && g_mod_prep->job.running;
    if (!preparing) {
        draw_setup_wizard_modal(m, th);
        launcher_ui_draw_frame_modals(m, th);
        if (m->netplay_enabled) launcher_ui_np_frame_dialogs(m, th);
    }
    ImGui::End();
}
