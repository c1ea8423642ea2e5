/* disc_set.h - the disc set of disc-based consoles: the descriptor's discs
 * (at most 8) with the paths the player chose, the selected disc, the SBI
 * files that go with a disc, sibling discs filled in by their numbers, and
 * the chosen disc's identity. Discs are numbered from 0 here; a disc's
 * number is its descriptor number, or its position + 1. */
#pragma once

#include "launcher/launcher_types.h"

int launcher_model_disc_count(const LauncherModel *m);
int launcher_model_disc_selected(const LauncherModel *m);
int launcher_model_disc_number(const LauncherModel *m, int n);
const char *launcher_model_disc_label(LauncherModel *m, int n);
const char *launcher_model_disc_path(const LauncherModel *m, int n);
void launcher_model_select_disc(LauncherModel *m, int n);
void launcher_model_set_disc_path(LauncherModel *m, int n, const char *path);
const char *launcher_model_disc_suggested_name(const LauncherModel *m, int n);
int launcher_model_disc_ready(const LauncherModel *m, int n);
int launcher_model_discs_ready_count(const LauncherModel *m);
int launcher_model_autofill_sibling_discs(LauncherModel *m);

/* Parts of choosing a game file (launcher_model_set_rom). */
int lm_disc_take_sbi(LauncherModel *m, const char *path);
void lm_disc_set_follow_rom(LauncherModel *m);
void lm_identify_disc(LauncherModel *m);
/* The chosen disc is identified with its id and title, as network play
 * needs it. */
int lm_disc_netplay_ready(const LauncherModel *m);
