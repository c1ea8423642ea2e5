/* disc_verdict.h - the disc verdict block of disc-based consoles, drawn by
 * the game card in place of the ROM verdict and by the first-run setup
 * wizard. */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

/* The disc verdict: headline with icon, disc choice of a set, checklist of
 * serial, region, header, SBI file and (with network play) tracks; width is
 * the disc combo's width and the note's wrap width. */
void draw_verdict_block(LauncherModel *model, const LauncherTheme &theme, float width);
