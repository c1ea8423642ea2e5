/* setup_wizard.h - the "First-run setup" modal that a descriptor with
 * first-run setup shows before the launcher's pages (toolchain, BIOS, game
 * file or disc set, preparation), and the "Setup progress" modal that
 * replaces it while a setup job runs (launcher/consoles/setup_jobs_consoles.h).
 * The frame calls draw_setup_wizard_modal every frame; without first-run
 * setup it draws nothing. */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

/* Disc-image forms a disc step accepts. */
extern const char *const kDiscPatterns[6];

void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_setup_progress_modal(LauncherModel *model, const LauncherTheme &theme);
/* The disc-set step; the last four parameters are not used. */
void draw_setup_disc_frame(LauncherModel *model, const LauncherTheme &theme, const char *const *patterns, int count,
                           const char *text_a, const char *text_b);
/* A text link in the theme's link colour that opens url (none when url is
 * null or empty: plain text). */
void setup_url_link(const LauncherTheme &theme, const char *label, const char *url);

/* The longest prefix of text (never ending inside a UTF-8 sequence) whose
 * "%.*s…" fits within max_lines text lines wrapped at wrap_width; the whole
 * text when it fits. Needs a current Dear ImGui font. */
void launcher_ui_setup_status_fit(const char *text, float wrap_width, int max_lines, char *out, size_t out_size);
