/* launcher_footer.h - the launcher window's footer: the view's secondary
 * action ("Skip launcher on boot", "Restore Defaults"), QUIT GAME in RESUME
 * mode, and PLAY with its launch road (BIOS prompt, ROM patch, mod commit)
 * and the tooltip of a disabled PLAY; neon_cta is the call-to-action button
 * the footers share. */
#pragma once

#include <cstddef>

#include "imgui.h"
#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

/* Footer metrics in logical pixels. */
static constexpr float FOOTER_PLAY_W = 210, FOOTER_PLAY_H = 46, FOOTER_SIDE_W = 170, FOOTER_SIDE_GAP = 12,
                       FOOTER_RESTORE_W = 150, FOOTER_RESTORE_H = 34, FOOTER_TOP_LINE = 1.5f,
                       FOOTER_ROW_OFFSET = 1.5f + 22.25f;

/* The call-to-action button at the cursor; true on the frame it is clicked
 * (only when enabled). */
bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool play_icon);

/* The footer band at the cursor, right under the body. */
void draw_footer(LauncherModel *model, const LauncherTheme &theme);

/* The tooltip of a disabled PLAY into buf: 0 when PLAY is enabled (no
 * tooltip), 1 a one-line text, 2 the ROM headline and the ROM message on
 * two lines (shown wrapped). */
int launcher_ui_play_tooltip(const LauncherModel *model, char *buf, size_t size);
