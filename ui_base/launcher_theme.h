/* launcher_theme.h - colours and metrics of the launcher window and of the
 * in-game menu's renderers, chosen by console name.
 *
 * One record serves both: the launcher reads every field, the menus read the
 * colours by their roles (bg the overlay background, inset the panes, the
 * software panel and the toast, card a hovered row, button_hover the selected
 * row, line borders and separators, accent_deep pressed rows, eyebrow titles,
 * the status line and outlines, text_muted help lines and disabled rows) and
 * the metrics space_s, space_m, space_l, radius, radius_l and row_height.
 * The presets live in ui_base/launcher_theme.cpp. */
#pragma once

/* Red, green, blue and alpha, each 0..1 (the layout of an ImVec4). */
struct LauncherColor {
    float r, g, b, a;
};

struct LauncherTheme {
    LauncherColor bg;           /* window background (top of the launcher gradient) */
    LauncherColor panel;        /* panel background (bottom of the launcher gradient) */
    LauncherColor inset;        /* inset areas; menu panes, software panel, toast */
    LauncherColor card;         /* card background; hovered menu row */
    LauncherColor button;       /* button face, unselected tab */
    LauncherColor button_hover; /* hovered button; selected menu row */
    LauncherColor line;         /* borders, separators, outlines */
    LauncherColor accent;       /* selected tab, headings */
    LauncherColor accent_deep;  /* pressed buttons and rows */
    LauncherColor on_accent;    /* text on the accent */
    LauncherColor eyebrow;      /* section eyebrows; menu titles, status, selected value */
    LauncherColor text;
    LauncherColor text_muted; /* labels, hints, help lines, disabled rows */
    LauncherColor ok;         /* success marks */
    LauncherColor warn;       /* warnings */
    LauncherColor accent_alt; /* third accent; links (readable on every panel) */
    LauncherColor shadow;     /* scan-line colour */
    float space_xs;           /* 4 */
    float space_s;            /* 8 */
    float space_m;            /* 16 */
    float space_l;            /* 24 */
    float radius;             /* 6: panels and frames */
    float radius_l;           /* 14: windows and the toast */
    float row_height;         /* 44 */
    float font_size;          /* 18: launcher font pixel size */
    float size_large;         /* 34 (not read by the launcher) */
    float size_small;         /* 13 (not read by the launcher) */
    float focus_width;        /* 2.5: accent button outline */
    int crt_scanlines;        /* scan lines over the launcher background */
};

/* The preset for a console name: ps, gba, gbc, gb, ge (Genesis), nds, n64 or
 * nes by its first two or three characters, the default otherwise (also for
 * null). */
LauncherTheme launcher_theme_by_name(const char *name);
LauncherTheme launcher_theme_nes(void);
LauncherTheme launcher_theme_n64(void);
LauncherTheme launcher_theme_gbc(void);
LauncherTheme launcher_theme_gb(void);
LauncherTheme launcher_theme_genesis(void);

/* Every colour of a Dear ImGui style from the theme: the launcher's
 * windows, title bars, modal dimming, grabs, tabs, selections and plots,
 * and the game window's save-state browser and rewind panel. */
struct ImGuiStyle;
void launcher_theme_style_colors(const LauncherTheme *t, ImGuiStyle *style);

/* The launcher's whole look in a Dear ImGui style: the theme's padding,
 * spacing, rounding and one-pixel frame and child borders, and its colours
 * (launcher_theme_style_colors). */
void launcher_theme_style(const LauncherTheme *t, ImGuiStyle *style);
