/* menu_render_soft.cpp - software renderer of the settings menu and its
 * toast: darkened picture, panel, header, list, footer and status line, all
 * in multiples of the unit u = height / 224, with a 5 x 7 font.
 *
 * Everything drawn is opaque.  Theme colours come from launcher_theme_by_name
 * with the menu's theme name, each channel scaled by 255 and truncated. */
#include "frontend/menu_render_soft.h"

#include <cstring>

#include "ui_base/launcher_theme.h"

namespace {

// Packs seven 5-bit rows into one value, row r in bits 5r to 5r+4, so a glyph uses the low 35
// bits; for example a row of 0b00100 at r = 1 sets only bit 7.
constexpr uint64_t G(uint64_t r0, uint64_t r1, uint64_t r2, uint64_t r3, uint64_t r4, uint64_t r5, uint64_t r6)
{
    return r0 | r1 << 5 | r2 << 10 | r3 << 15 | r4 << 20 | r5 << 25 | r6 << 30;
}

/* 0x20 (space) to 0x5F ("_"); rows top to bottom, 0b10000 the left column. */
const uint64_t kFont[64] = {
    G(0, 0, 0, 0, 0, 0, 0),                                           /*   */
    G(0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00000, 0b00100), /* ! */
    G(0b01010, 0b01010, 0b01010, 0, 0, 0, 0),                         /* " */
    G(0b01010, 0b01010, 0b11111, 0b01010, 0b11111, 0b01010, 0b01010), /* # */
    G(0b00100, 0b01111, 0b10100, 0b01110, 0b00101, 0b11110, 0b00100), /* $ */
    G(0b11000, 0b11001, 0b00010, 0b00100, 0b01000, 0b10011, 0b00011), /* % */
    G(0b01100, 0b10010, 0b10100, 0b01000, 0b10101, 0b10010, 0b01101), /* & */
    G(0b01100, 0b00100, 0b01000, 0, 0, 0, 0),                         /* ' */
    G(0b00010, 0b00100, 0b01000, 0b01000, 0b01000, 0b00100, 0b00010), /* ( */
    G(0b01000, 0b00100, 0b00010, 0b00010, 0b00010, 0b00100, 0b01000), /* ) */
    G(0b00000, 0b00100, 0b10101, 0b01110, 0b10101, 0b00100, 0b00000), /* * */
    G(0b00000, 0b00100, 0b00100, 0b11111, 0b00100, 0b00100, 0b00000), /* + */
    G(0, 0, 0, 0, 0b01100, 0b00100, 0b01000),                         /* , */
    G(0, 0, 0, 0b11111, 0, 0, 0),                                     /* - */
    G(0, 0, 0, 0, 0, 0b01100, 0b01100),                               /* . */
    G(0b00000, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b00000), /* / */
    G(0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110), /* 0 */
    G(0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110), /* 1 */
    G(0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111), /* 2 */
    G(0b11111, 0b00010, 0b00100, 0b00010, 0b00001, 0b10001, 0b01110), /* 3 */
    G(0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010), /* 4 */
    G(0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110), /* 5 */
    G(0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110), /* 6 */
    G(0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000), /* 7 */
    G(0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110), /* 8 */
    G(0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100), /* 9 */
    G(0, 0b01100, 0b01100, 0, 0b01100, 0b01100, 0),                   /* : */
    G(0, 0b01100, 0b01100, 0, 0b01100, 0b00100, 0b01000),             /* ; */
    G(0b00010, 0b00100, 0b01000, 0b10000, 0b01000, 0b00100, 0b00010), /* < */
    G(0, 0, 0b11111, 0, 0b11111, 0, 0),                               /* = */
    G(0b01000, 0b00100, 0b00010, 0b00001, 0b00010, 0b00100, 0b01000), /* > */
    G(0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b00000, 0b00100), /* ? */
    G(0b01110, 0b10001, 0b00001, 0b01101, 0b10101, 0b10101, 0b01110), /* @ */
    G(0b01110, 0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001), /* A */
    G(0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110), /* B */
    G(0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110), /* C */
    G(0b11100, 0b10010, 0b10001, 0b10001, 0b10001, 0b10010, 0b11100), /* D */
    G(0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111), /* E */
    G(0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b10000), /* F */
    G(0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111), /* G */
    G(0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001), /* H */
    G(0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110), /* I */
    G(0b00111, 0b00010, 0b00010, 0b00010, 0b00010, 0b10010, 0b01100), /* J */
    G(0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001), /* K */
    G(0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111), /* L */
    G(0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001), /* M */
    G(0b10001, 0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001), /* N */
    G(0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110), /* O */
    G(0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000), /* P */
    G(0b01110, 0b10001, 0b10001, 0b10001, 0b10101, 0b10010, 0b01101), /* Q */
    G(0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001), /* R */
    G(0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110), /* S */
    G(0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100), /* T */
    G(0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110), /* U */
    G(0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100), /* V */
    G(0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010), /* W */
    G(0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001), /* X */
    G(0b10001, 0b10001, 0b10001, 0b01010, 0b00100, 0b00100, 0b00100), /* Y */
    G(0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111), /* Z */
    G(0b01110, 0b01000, 0b01000, 0b01000, 0b01000, 0b01000, 0b01110), /* [ */
    G(0b00000, 0b10000, 0b01000, 0b00100, 0b00010, 0b00001, 0b00000), /* \ */
    G(0b01110, 0b00010, 0b00010, 0b00010, 0b00010, 0b00010, 0b01110), /* ] */
    G(0b00100, 0b01010, 0b10001, 0, 0, 0, 0),                         /* ^ */
    G(0, 0, 0, 0, 0, 0, 0b11111),                                     /* _ */
};

/* A picture to draw into: 0xAARRGGBB rows of stride bytes. */
struct Target {
    // Top-left pixel of the picture; rows after it start every stride bytes, so padding at the end
    // of a row is allowed.
    uint32_t *pixels;
    int width, height, stride;
    // Steps by bytes rather than pixels because stride is a byte count; with stride 1024 and y = 3
    // the row starts 3072 bytes in.
    uint32_t *row(int y) const { return (uint32_t *)((unsigned char *)pixels + (size_t)y * (size_t)stride); }
};

// Always returns an opaque colour; each channel is scaled by 255 and truncated, so 0.5 becomes
// 127.
uint32_t argb(const LauncherColor &c)
{
    return 0xFF000000u | (uint32_t)(c.r * 255) << 16 | (uint32_t)(c.g * 255) << 8 | (uint32_t)(c.b * 255);
}

// Fills the part of the box that lies inside the picture, so negative or oversized boxes are
// clipped and an empty or negative size draws nothing. Alpha 0 or below draws nothing, 255 or
// above overwrites, and anything between mixes per channel with integer division. For example
// alpha 128 over black with a channel of 255 gives 128. The result is always opaque.
void rect(const Target &t, int x, int y, int w, int h, uint32_t colour, int alpha)
{
    if (alpha <= 0) return;
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + w > t.width ? t.width : x + w, y1 = y + h > t.height ? t.height : y + h;
    for (int py = y0; py < y1; py++) {
        uint32_t *p = t.row(py);
        for (int px = x0; px < x1; px++) {
            if (alpha >= 255) {
                p[px] = colour | 0xFF000000u;
                continue;
            }
            uint32_t old = p[px], out = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t c = (colour >> shift) & 0xFF, o = (old >> shift) & 0xFF;
                out |= ((alpha * c + (255 - alpha) * o) / 255) << shift;
            }
            p[px] = out;
        }
    }
}

// Draws four opaque bars that lie inside the box, so thickness eats into w and h and the corners
// are painted twice.
void outline(const Target &t, int x, int y, int w, int h, int thickness, uint32_t colour)
{
    rect(t, x, y, w, thickness, colour, 255);
    rect(t, x, y + h - thickness, w, thickness, colour, 255);
    rect(t, x, y, thickness, h, colour, 255);
    rect(t, x + w - thickness, y, thickness, h, colour, 255);
}

/* Width of a text: 6 * scale per byte without the high bit. */
int text_width(const char *text, int scale)
{
    // Counts only bytes without the high bit, the same bytes draw_text skips, so widths and drawn
    // text agree; a null text counts as 0. For example "AB" at scale 2 is 2 * 6 * 2 = 24.
    int n = 0;
    for (const char *s = text; s && *s; s++) n += !((unsigned char)*s & 0x80);
    return n * 6 * scale;
}

// Draws whole glyphs only: the string stops at the first glyph whose 5 * scale columns would pass
// right, rather than drawing part of it. Each glyph advances 6 * scale, which leaves one blank
// column between glyphs.
void draw_text(const Target &t, int x, int y, int scale, uint32_t colour, const char *text, int right)
{
    for (const char *s = text; s && *s; s++) {
        unsigned char c = (unsigned char)*s;
        if (c & 0x80) continue;
        if (x + 5 * scale > right) return;
        uint64_t glyph = ostrel_runtime_ui_glyph(c);
        for (int r = 0; r < 7; r++)
            for (int col = 0; col < 5; col++)
                if (glyph >> (5 * r + 4 - col) & 1) rect(t, x + scale * col, y + scale * r, scale, scale, colour, 255);
        x += 6 * scale;
    }
}

void render_toast_argb(const OstrelRuntimeUi *ui, const Target &t, int u)
{
    // Holds at most 8 lines: the title, if non-empty, then body lines split at each newline. An
    // empty line between two newlines stays as a blank line, and a trailing newline adds nothing.
    const LauncherTheme theme = launcher_theme_by_name(ui->config.theme_name);
    char lines[8][sizeof ui->toast_body];
    int count = 0, has_title = ui->toast_title[0] != 0;
    if (has_title) strcpy(lines[count++], ui->toast_title);
    for (const char *s = ui->toast_body; *s && count < 8;) {
        size_t len = strcspn(s, "\n");
        memcpy(lines[count], s, len);
        lines[count++][len] = 0;
        s += len;
        if (*s == '\n') s++;
    }
    int longest = 0;
    for (int i = 0; i < count; i++) {
        int w = text_width(lines[i], u);
        if (w > longest) longest = w;
    }
    // Width is the longest line plus 4u padding on each side, capped at the picture width less 2u,
    // and the box is centred. Height is 6u plus 9u per line; with u = 2 and two lines that is 12 +
    // 36 = 48.
    int w = longest + 8 * u < t.width - 2 * u ? longest + 8 * u : t.width - 2 * u;
    int x = (t.width - w) / 2, y = 4 * u, h = 6 * u + 9 * u * count;
    rect(t, x, y, w, h, argb(theme.inset), (int)(ui->opacity * 230));
    // Border thickness is max(u, 2) / 2, so u = 1 and u = 3 both give 1 and u = 4 gives 2.
    outline(t, x, y, w, h, (u > 2 ? u : 2) / 2, argb(theme.eyebrow));
    for (int i = 0; i < count; i++)
        draw_text(t, x + 4 * u, 8 * u + 9 * u * i, u, argb(i == 0 && has_title ? theme.eyebrow : theme.text), lines[i],
                  x + w - 4 * u);
}

void darken(const Target &t, float dim)
{
    // Scales dim by 130 / 0.5882353 and clamps it to 0..255. For example dim 0.5 gives about
    // 110.5, so a = 110 and each channel keeps (255 - 110) / 255 of its value. At 255 the picture
    // becomes opaque black.
    double level = (double)dim * 130.0 / 0.5882353;
    int a = level >= 255 ? 255 : level <= 0 ? 0 : (int)level;
    for (int y = 0; y < t.height; y++) {
        uint32_t *p = t.row(y);
        for (int x = 0; x < t.width; x++) {
            if (a == 255) {
                p[x] = 0xFF000000u;
                continue;
            }
            uint32_t old = p[x], out = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8)
                out |= (((old >> shift) & 0xFF) * (uint32_t)(255 - a) / 255) << shift;
            p[x] = out;
        }
    }
}

void render_menu(OstrelRuntimeUi *ui, const Target &t, int u)
{
    const LauncherTheme theme = launcher_theme_by_name(ui->config.theme_name);
    const uint32_t inset = argb(theme.inset), eyebrow = argb(theme.eyebrow), line = argb(theme.line);
    const uint32_t text = argb(theme.text), muted = argb(theme.text_muted), selected = argb(theme.button_hover);
    // Panel width is 244u or the picture width less 12u, whichever is smaller. The panel runs from
    // 6u to height - 6u, and text ends 8u inside its right edge.
    int pw = 244 * u < t.width - 12 * u ? 244 * u : t.width - 12 * u;
    int px = (t.width - pw) / 2, right = px + pw - 8 * u;

    darken(t, ui->dim);
    rect(t, px, 6 * u, pw, t.height - 12 * u, inset, (int)(ui->opacity * 238));
    outline(t, px, 6 * u, pw, t.height - 12 * u, u, eyebrow);

    /* Header: the title, then the breadcrumb inside a folder, else the subtitle. */
    const char *title = ui->config.title ? ui->config.title : "Settings";
    char crumb[256];
    const char *second = ui->config.subtitle;
    // The breadcrumb replaces the subtitle only inside a section with a non-empty folder path.
    if (ui->in_section && ui->folder_path[0]) {
        ostrel_runtime_ui_page_title(ui, crumb, sizeof crumb);
        second = crumb;
    }
    draw_text(t, px + 8 * u, 14 * u, u, eyebrow, title, right);
    int shift = 0;
    if (second && second[0]) {
        int sw = text_width(second, u), sy = 14 * u;
        // When the title, a 4u gap and the second text do not fit in the panel's inner width, the
        // second text moves to its own line at 24u. Everything below then moves down by 10u
        // through shift.
        if (text_width(title, u) + sw + 4 * u > pw - 16 * u) {
            sy = 24 * u;
            shift = 10 * u;
        }
        // Right-aligned, but never starting left of the panel's text margin.
        int sx = right - sw < px + 8 * u ? px + 8 * u : right - sw;
        draw_text(t, sx, sy, u, muted, second, right);
    }
    rect(t, px + 8 * u, 30 * u + shift, right - (px + 8 * u), u, line, 255);

    /* The list: sections, or the rows of the page. */
    int y0 = 38 * u + shift, pitch = 15 * u;
    // Rows fit between y0 and 34u above the bottom, at least one. With height 224, u = 1 and no
    // shift that is (224 - 34 - 38) / 15 = 10 rows.
    int visible = (t.height - 6 * u - 28 * u - y0) / pitch;
    if (visible < 1) visible = 1;
    size_t count = ostrel_runtime_ui_view_row_count(ui), sel = ostrel_runtime_ui_view_selected_row(ui);
    // Scrolls so the selected row is the last visible one once it passes the first page; sel 12
    // with 10 visible starts at row 3.
    size_t first = sel >= (size_t)visible ? sel - visible + 1 : 0;
    const OstrelRuntimeUiItem *sel_item = nullptr;
    int sel_folder = 0;
    for (size_t n = first; n < count && n < first + (size_t)visible; n++) {
        OstrelRuntimeUiRowView view;
        // A row the view cannot describe leaves a blank slot, because y still comes from n.
        if (!ostrel_runtime_ui_view_row(ui, n, &view)) continue;
        int y = y0 + (int)(n - first) * pitch, is_sel = n == sel;
        if (is_sel) {
            rect(t, px + 4 * u, y - 3 * u, pw - 8 * u, 15 * u, selected, 255);
            sel_item = view.item;
            // A selected row without an item counts as a folder only inside a section; at the top
            // level it is a section and takes the default hint.
            sel_folder = ui->in_section && !view.item;
        }
        // Rows without an item show their label and a ">" marker at the right edge.
        if (!view.item) {
            draw_text(t, px + 8 * u, y, u, is_sel ? text : muted, view.label, right - 12 * u);
            draw_text(t, right - 5 * u, y, u, is_sel ? eyebrow : muted, ">", right);
            continue;
        }
        char value[96];
        ostrel_runtime_ui_value_text(ui, view.item, value, sizeof value);
        // The value is right-aligned, and the label is cut 8u before it. Both use the highlight
        // colours only when the row is selected and enabled.
        int vw = text_width(value, u), lit = is_sel && view.enabled;
        draw_text(t, right - vw, y, u, lit ? eyebrow : muted, value, right);
        draw_text(t, px + 8 * u, y, u, lit ? text : muted, view.label, right - vw - 8 * u);
    }

    /* Footer: help of the selected row, or the key hints. */
    rect(t, px + 8 * u, t.height - 38 * u, right - (px + 8 * u), u, line, 255);
    const char *hint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    // Priority is the selected item's non-empty help, then the folder hint, then the key hints.
    if (sel_item && sel_item->help && sel_item->help[0]) hint = sel_item->help;
    else if (sel_folder) hint = "ENTER OPEN  ESC BACK";
    draw_text(t, px + 8 * u, t.height - 31 * u, u, muted, hint, right);

    // The status shows while status_frames is non-zero and counts down once per drawn menu, so the
    // count runs only while the menu is open.
    if (ui->status_frames) {
        int sx = right - text_width(ui->status, u);   // right-aligned; a long status starts inside the panel
        draw_text(t, sx < px + 8 * u ? px + 8 * u : sx, t.height - 18 * u, u, eyebrow, ui->status, right);
        ui->status_frames--;
    }
}

}   // namespace

uint64_t ostrel_runtime_ui_glyph(int code)
{
    // Folds lower case to upper case; other codes outside 0x20..0x5F, such as '{', fall back to
    // '?'. For example 'g' becomes 'G', index 0x47 - 0x20 = 39.
    if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
    if (code < 0x20 || code > 0x5F) code = '?';
    return kFont[code - 0x20];
}

void ostrel_runtime_ui_render_argb8888(OstrelRuntimeUi *ui, uint32_t *pixels, int width, int height, int stride)
{
    // Draws nothing unless stride is a multiple of 4 and holds at least width pixels.
    if (!ui || !pixels || width < 1 || height < 1 || stride / 4 < width || stride % 4 != 0) return;
    Target t = {pixels, width, height, stride};
    // The unit is height / 224 but at least 1; 480 rows give u = 2, and 200 rows give 1.
    int u = height / 224 < 1 ? 1 : height / 224;
    // The toast is drawn after the menu so it lies on top, and it can appear with the menu closed.
    if (ui->open) render_menu(ui, t, u);
    if (ostrel_runtime_ui_toast_visible(ui)) render_toast_argb(ui, t, u);
}
