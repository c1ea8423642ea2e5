/* launcher_theme.cpp - the theme presets of the launcher and the in-game menu,
 * their choice by console name, and every Dear ImGui style colour made from
 * a theme.
 *
 * Colours are kept as 0xRRGGBB bytes; each channel becomes byte / 255
 * rounded to three decimals.  The metrics are the same in every preset. */
#include "ui_base/launcher_theme.h"

#include <imgui.h>
#include <cstdint>

namespace {

// Preset indices, in the column order of kColours; PRESETS counts them (nine) and sizes each row,
// so a new preset needs both a name here and a column in every row.
enum { DEFAULT, NES, PS, GBA, NDS, N64, GBC, GB, GE, PRESETS };

/* One row per colour field in record order, one column per preset. */
const uint32_t kColours[17][PRESETS] = {
    /* bg */ {0x0A0D16, 0x0D0E10, 0x0A0C14, 0x0C0B17, 0x090B0E, 0x131416, 0x0E0A10, 0x0B0E08, 0x090C13},
    /* panel */ {0x121725, 0x16181B, 0x10141F, 0x151325, 0x0F1216, 0x1B1C1F, 0x17101A, 0x12170D, 0x0F1521},
    /* inset */ {0x141A28, 0x191B1E, 0x121826, 0x18162A, 0x13161A, 0x191A1D, 0x1A121D, 0x151A0F, 0x111826},
    /* card */ {0x202A3E, 0x26292E, 0x1C2740, 0x25223F, 0x1D2228, 0x25272B, 0x281B2D, 0x1F2716, 0x1B273C},
    /* button */ {0x1B2335, 0x202327, 0x161D2E, 0x1E1C33, 0x181C21, 0x202125, 0x211725, 0x192012, 0x151D2D},
    /* button_hover */ {0x253047, 0x2C3036, 0x212D45, 0x292645, 0x222A31, 0x2D2F34, 0x2E2034, 0x242D19, 0x1F2C43},
    /* line */ {0x2B3550, 0x33373D, 0x283248, 0x343053, 0x343C44, 0x34363C, 0x3C2943, 0x2E3820, 0x26344C},
    /* accent */ {0x9A5CFF, 0xE53227, 0x2E7DFF, 0x766DF1, 0x14C9E2, 0xE03A2F, 0xDB3D9D, 0x8BAC0F, 0x17A2E6},
    /* accent_deep */ {0x6E3FCF, 0xA81E17, 0x1A5AD6, 0x534ABD, 0x0C8DAA, 0xAF251D, 0xA42873, 0x608219, 0x0E73B3},
    /* on_accent */ {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x050B0E, 0xFFFFFF, 0xFFFFFF, 0x0B0E08, 0xFFFFFF},
    /* eyebrow */ {0x9A5CFF, 0xE53227, 0x2E7DFF, 0x766DF1, 0x5492ED, 0x3473E0, 0x9A5CFF, 0x9A5CFF, 0x17A2E6},
    /* text */ {0xECEEF6, 0xECECEE, 0xE8ECF5, 0xEBEAF4, 0xECF0F4, 0xEDEEF1, 0xEFEAF1, 0xE9EDE0, 0xE9EDF5},
    /* text_muted */ {0x8790A8, 0x8A8E96, 0x7E8AA3, 0x8682A5, 0x8E98A3, 0x8A8E98, 0x988A9E, 0x8B9279, 0x7F8BA4},
    /* ok */ {0x46E39B, 0x46E39B, 0x46E39B, 0x46E39B, 0x46E39B, 0x46E39B, 0x46E39B, 0x46E39B, 0x46E39B},
    /* warn */ {0xF5B23C, 0xF5B23C, 0xF5B23C, 0xF5B23C, 0xF5B23C, 0xF5B23C, 0xF5B23C, 0xF5B23C, 0xF5B23C},
    /* accent_alt */ {0x38E1E6, 0x38E1E6, 0x38E1E6, 0x38E1E6, 0x38E1E6, 0x38E1E6, 0x38E1E6, 0x38E1E6, 0x38E1E6},
    /* shadow */ {0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000},
};

/* byte / 255 rounded to three decimals (no value lies half-way). */
float channel(uint32_t byte) { return (float)((byte * 2000 + 255) / 510) / 1000.0f; }

// Splits 0xRRGGBB into its red, green and blue bytes and converts each with channel; for example
// 0x9A5CFF gives red 154, and (154*2000+255)/510 = 604, so 0.604.
LauncherColor colour(uint32_t rgb, float alpha)
{
    return {channel((rgb >> 16) & 0xFF), channel((rgb >> 8) & 0xFF), channel(rgb & 0xFF), alpha};
}

// Builds the whole theme from column p of kColours plus the fixed metrics; p must be one of
// DEFAULT..GE, since PRESETS or more would index past each row.
LauncherTheme preset(int p)
{
    LauncherTheme t;
    // The pointers list the fields in the same order as the rows of kColours, so row i lands in
    // field i; a new colour field needs a row and a pointer at the same position.
    LauncherColor *fields[17] = {&t.bg,         &t.panel,  &t.inset,       &t.card,       &t.button,  &t.button_hover,
                                 &t.line,       &t.accent, &t.accent_deep, &t.on_accent,  &t.eyebrow, &t.text,
                                 &t.text_muted, &t.ok,     &t.warn,        &t.accent_alt, &t.shadow};
    // Row 16 is shadow, the scan-line colour, and is the only colour given alpha 0.18; every other
    // colour is opaque.
    for (int i = 0; i < 17; i++) *fields[i] = colour(kColours[i][p], i == 16 ? 0.18f : 1.0f);
    t.space_xs = 4;
    t.space_s = 8;
    t.space_m = 16;
    t.space_l = 24;
    t.radius = 6;
    t.radius_l = 14;
    t.row_height = 44;
    t.font_size = 18;
    t.size_large = 34;
    t.size_small = 13;
    t.focus_width = 2.5f;
    // Only the default, NES and Genesis presets turn on the launcher's scan lines.
    t.crt_scanlines = p == DEFAULT || p == NES || p == GE;
    return t;
}

// ASCII-only lowering; digits and every other character pass through unchanged.
int lower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

}   // namespace

LauncherTheme launcher_theme_nes(void) { return preset(NES); }
LauncherTheme launcher_theme_n64(void) { return preset(N64); }
LauncherTheme launcher_theme_gbc(void) { return preset(GBC); }
LauncherTheme launcher_theme_gb(void) { return preset(GB); }
LauncherTheme launcher_theme_genesis(void) { return preset(GE); }

// Matches the lowered first two or three characters against the console prefixes and falls back to
// the default for anything unmatched.
LauncherTheme launcher_theme_by_name(const char *name)
{
    // No matched name starts outside 'G'..'p', so null and such names get the default before
    // name[1] is read.
    if (!name || name[0] < 'G' || name[0] > 'p') return preset(DEFAULT);
    // name[2] is read only when name[1] is not the terminator, so a one-character name such as "g"
    // never reads past its end; c2 is then 0.
    int c0 = lower(name[0]), c1 = lower(name[1]), c2 = c1 ? lower(name[2]) : 0;
    // Only two characters count here: "psx" and "PS2" both get the PS preset, while "p" alone gets
    // the default.
    if (c0 == 'p') return preset(c1 == 's' ? PS : DEFAULT);
    if (c0 == 'g') {
        // "gba" and "gbc" must be tested before the bare "gb" test, which takes any other name
        // starting with "gb", e.g. "gbx".
        if (c1 == 'b' && c2 == 'a') return preset(GBA);
        if (c1 == 'b' && c2 == 'c') return launcher_theme_gbc();
        if (c1 == 'b') return launcher_theme_gb();
        // Any name starting with "ge", e.g. "Genesis" or "gen", gets the Genesis preset.
        if (c1 == 'e') return launcher_theme_genesis();
        return preset(DEFAULT);
    }
    if (c0 == 'n') {
        if (c1 == 'd' && c2 == 's') return preset(NDS);
        // Digits have no case, so the raw characters are compared; "N64" and "n64" both match.
        if (name[1] == '6' && name[2] == '4') return launcher_theme_n64();
        // Names starting with 'n' that match none of these three fall through to the default
        // below.
        if (c1 == 'e' && c2 == 's') return launcher_theme_nes();
    }
    return preset(DEFAULT);
}

namespace {

// Scales the colour's own alpha by alpha, so im(t->panel, 0.75f) is the panel colour at
// three-quarters of its alpha.
ImVec4 im(const LauncherColor &c, float alpha = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha); }

}   // namespace

// Assigns the listed style colours from theme roles, several sharing one role through chained
// assignment; a null theme or style leaves the style untouched.
void launcher_theme_style_colors(const LauncherTheme *t, ImGuiStyle *style)
{
    if (!t || !style) return;
    ImVec4 *c = style->Colors;
    c[ImGuiCol_Text] = im(t->text);
    c[ImGuiCol_TextDisabled] = im(t->text_muted);
    c[ImGuiCol_WindowBg] = im(t->bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = im(t->inset);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = im(t->line);
    // The border shadow and, further down, the plain table row are fully transparent rather than
    // taken from the theme.
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = im(t->button);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
        c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = im(t->button_hover);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = im(t->accent);
    c[ImGuiCol_NavHighlight] = im(t->accent_alt);
    // Title bars, grabs, tabs, plots, tables, selections and dimming.
    c[ImGuiCol_TitleBg] = c[ImGuiCol_MenuBarBg] = im(t->panel);
    c[ImGuiCol_TitleBgActive] = im(t->card);
    c[ImGuiCol_TitleBgCollapsed] = im(t->panel, 0.75f);
    c[ImGuiCol_ScrollbarGrabActive] = c[ImGuiCol_SliderGrabActive] = im(t->accent_deep);
    c[ImGuiCol_SliderGrab] = im(t->accent);
    c[ImGuiCol_SeparatorHovered] = c[ImGuiCol_ResizeGripHovered] = im(t->button_hover);
    c[ImGuiCol_SeparatorActive] = c[ImGuiCol_ResizeGripActive] = im(t->accent);
    c[ImGuiCol_ResizeGrip] = im(t->line, 0.5f);
    c[ImGuiCol_Tab] = c[ImGuiCol_TabUnfocused] = im(t->button);
    c[ImGuiCol_TabHovered] = im(t->button_hover);
    c[ImGuiCol_TabActive] = im(t->accent_deep);
    c[ImGuiCol_TabUnfocusedActive] = im(t->card);
    c[ImGuiCol_PlotLines] = im(t->text_muted);
    c[ImGuiCol_PlotLinesHovered] = c[ImGuiCol_PlotHistogram] = im(t->accent);
    c[ImGuiCol_PlotHistogramHovered] = im(t->accent_alt);
    c[ImGuiCol_TableHeaderBg] = im(t->card);
    c[ImGuiCol_TableBorderStrong] = im(t->line);
    c[ImGuiCol_TableBorderLight] = im(t->line, 0.6f);
    c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
    // Alternate table rows are the text colour at 4% alpha, a faint tint over the transparent
    // plain rows.
    c[ImGuiCol_TableRowBgAlt] = im(t->text, 0.04f);
    c[ImGuiCol_TextSelectedBg] = im(t->accent, 0.35f);
    c[ImGuiCol_DragDropTarget] = im(t->accent_alt);
    c[ImGuiCol_NavWindowingHighlight] = im(t->accent_alt, 0.7f);
    // Both dimming colours are bg at 0.72 alpha, drawn behind modal windows and the window
    // switcher.
    c[ImGuiCol_NavWindowingDimBg] = c[ImGuiCol_ModalWindowDimBg] = im(t->bg, 0.72f);
}

// Applies the metrics first and then the colours through launcher_theme_style_colors, so one call
// sets the whole look; a null argument does nothing.
void launcher_theme_style(const LauncherTheme *t, ImGuiStyle *style)
{
    if (!t || !style) return;
    // Window padding is space_l on both axes (24 in every preset); frame padding and item spacing
    // are space_m across by space_s down (16 by 8).
    style->WindowPadding = ImVec2(t->space_l, t->space_l);
    style->WindowRounding = style->ChildRounding = t->radius_l;
    style->FrameRounding = style->GrabRounding = t->radius;
    style->FramePadding = ImVec2(t->space_m, t->space_s);
    style->ItemSpacing = ImVec2(t->space_m, t->space_s);
    style->ChildBorderSize = style->FrameBorderSize = 1;
    launcher_theme_style_colors(t, style);
}
