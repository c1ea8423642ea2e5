/* panel_helpers.h - small drawing helpers shared by the launcher's panels,
 * cards and pages: section eyebrows, left-elided paths, check and cross
 * marks, checklist rows of a three-column table, the entries of the
 * lists that open from a box, tooltips that fit the window beside their
 * widget, and the line that says how a running capture ends. */
#pragma once

#include <cstddef>

#include "imgui.h"
#include "ui_base/launcher_theme.h"

/* A section eyebrow (bar and spaced upper-case text) in the active theme's
 * eyebrow colour at the cursor; advances the layout. */
void eyebrow_tracked(const char *text);
/* Writes into out the text, or "…" and its longest tail, that fits
 * max_width with the current font ("…" alone when nothing fits); returns out. */
char *elide_left(const char *text, float max_width, char *out, size_t out_size);
/* A check (ok, in ok) or a cross (in warn) one text line square; advances
 * the layout by that square. */
void state_mark(bool ok, const LauncherTheme &theme);
/* Next row of a three-column table: muted label, value, optional mark. */
void kv_row(const char *label, const char *value, const LauncherTheme &theme, bool show_mark, bool ok);
/* Writes "text###key" into out and returns out: a widget label that shows
 * text while the widget's id comes from key alone, so a widget whose text
 * changes (its value, a "listening" prompt) keeps the focus. */
const char *keyed_label(const char *text, const char *key, char *out, size_t out_size);
/* An entry of a list that opens from a box (a combo): a selectable, and
 * when selected the list's default focus, so that the list opens on the
 * current value. True when it is picked. */
bool list_entry(const char *label, bool selected);
/* The launcher's tooltip, for the item just drawn: the formatted text
 * wrapped so that the tooltip fits the window whole (its lines at most 32
 * font sizes long, shorter on a narrow window; a word longer than that is
 * broken), placed beside the item, never over it, whether the pointer
 * hovers the item or the keyboard or pad focus is on it: under it, else
 * over it, else right or left of it (narrowed to the room there), as the
 * window has room (over or under it, whichever has more, on a window too
 * small for all of these). Every tooltip of the launcher goes through
 * here. */
void fitted_tooltip(const char *fmt, ...) IM_FMTARGS(1);
/* The same, its text wrapped at `wanted` (a position in the tooltip, 0 for
 * 32 font sizes past its padding), or narrower where the window is. */
void fitted_tooltip_wrapped(float wanted, const char *fmt, ...) IM_FMTARGS(2);
/* The same, placed beside the rectangle min..max (under it first, its left
 * edge at the rectangle's as far as the window allows): for a widget of a
 * taller row, so that the tooltip leaves the row's other lines in sight. */
void fitted_tooltip_below(const ImVec2 &min, const ImVec2 &max, const char *fmt, ...) IM_FMTARGS(3);
/* The line that says how a running capture ends, "Listening... (Esc
 * cancels, Backspace unbinds)", in the theme's warn colour, kept in sight
 * by capture_line_in_sight. */
void capture_listening_line(const LauncherTheme &theme);
/* A line about a running capture (how it ends, how far an Auto Map pass
 * has come) in the colour given, and the windows around it scrolled to
 * show it whole, with the listening cell of this frame above it when both
 * fit the body: on a short window the page has it under the body's lower
 * edge, and a capture takes the wheel and the keys that would scroll it.
 * One card draws it, the one whose row listens. */
void capture_line_in_sight(const ImVec4 &colour, const char *text);
/* The item just drawn is the capture's listening cell: this frame's
 * capture line keeps it in sight with itself. */
void capture_listening_cell(void);
