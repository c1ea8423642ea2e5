/* pad_profile_glue.h - the gamepad profiles of the consoles where each
 * player picks a physical pad (SNES, PSX, N64): per pad, told apart by its
 * SDL joystick GUID, a name, a dead zone and a button layout, and the
 * assignment of connected pads to gamepad players. SNES keeps them in
 * config.ini ([GamepadMap] holds the live order of players 1 and 2, one
 * [Controller.<GUID>] section per pad); PSX and N64 in their input.ini
 * (key_stores_pad.h). Each operation does nothing for any other console. */
#pragma once

#include <cstddef>

#include "launcher/launcher_platform.h"
#include "launcher/launcher_types.h"

enum { SNES_PAD_POSITIONS = 12, SNES_TOKEN_LEN = 48 };

/* ---- SNES [GamepadMap] orders (player index 0 or 1) ------------------------ */

void snes_gamepad_read_config_order(int player_index, char out[SNES_PAD_POSITIONS][SNES_TOKEN_LEN]);
void snes_gamepad_write_config_order(int player_index, const char tokens[SNES_PAD_POSITIONS][SNES_TOKEN_LEN]);
void snes_gamepad_reset_player(int player_index);
/* Label of a token: "(unbound)" when empty, "D-Pad Up", "L1", ... */
void snes_gamepad_label(const char *token, char *dst, size_t size);
/* 1 when the pad's [Controller.<GUID>] section has a non-empty value for key. */
int snes_profile_get(const char *guid, const char *key, char *out, size_t size);
/* From the bindings layer: a pad binding of a profile button (player 1 or 2)
 * and the twelve pad labels of a player. */
void launcher_binds_snes_gamepad_set_pad_button(LauncherModel *m, int player, int button, int kind, int index,
                                                int sign);
void launcher_binds_snes_gamepad_player_labels(LauncherModel *m, int player);

/* ---- SNES profiles (players 1 and 2) ----------------------------------------- */

void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player);
void launcher_binds_save_snes_gamepad(LauncherModel *m, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player);
int launcher_binds_snes_profile_exists(LauncherModel *m, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherPadInfo *pads, int count);

/* ---- PSX (players 1..8 unless said) -------------------------------------------- */

void launcher_binds_hydrate_psx_pad_names(LauncherModel *m);
void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherPadInfo *pads, int count);
void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int player_index);
void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_save_psx_gamepad(LauncherModel *m, int player);
void launcher_binds_save_psx_keyboard(LauncherModel *m, int player);
void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player);
void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherPadInfo *pads, int count);
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int n, char *guid_out, size_t guid_size, char *name_out, size_t name_size);
int launcher_binds_psx_name_is_custom(const char *guid);
/* 1 when another gamepad player (not player_index) holds the GUID. */
int psx_guid_claimed_by_other(const LauncherModel *m, int player_index, const char *guid);

/* ---- N64 ----------------------------------------------------------------------- */

void launcher_binds_save_n64_gamepad(LauncherModel *m, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player);
