/* console_extras.h - the other consoles' extras beside the game image:
 * MSU-1 with its patch, save-RAM import and clearing, the multitap, a
 * virtual stylus, the audio device, a solar sensor and a password record.
 * Each is gated by the descriptor's offer or the console profile. */
#pragma once

#include "launcher/launcher_types.h"

/* MSU-1 */
void launcher_model_toggle_msu1(LauncherModel *m);
void launcher_model_set_msu1_dir(LauncherModel *m, const char *path);
int launcher_model_apply_msu1_patch(LauncherModel *m);
void launcher_model_skip_msu1_patch(LauncherModel *m);

/* Save RAM: 1 when done. The current save is kept as "<save>.bak" first,
 * and nothing changes unless that copy reads back identical. */
int launcher_model_import_sram(LauncherModel *m, const char *path);
int launcher_model_clear_sram(LauncherModel *m);

/* Multitap and stylus */
int launcher_model_multitap_available(const LauncherModel *m);
int launcher_model_multitap_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap(LauncherModel *m);
int launcher_model_visible_player_count(const LauncherModel *m);
int launcher_model_multitap_analog_available(const LauncherModel *m);
int launcher_model_multitap_analog_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap_analog(LauncherModel *m);
int launcher_model_virtual_stylus_available(const LauncherModel *m);
int launcher_model_virtual_stylus_enabled(const LauncherModel *m);
void launcher_model_toggle_virtual_stylus(LauncherModel *m);

/* Audio device */
void launcher_model_set_audio_device(LauncherModel *m, const char *name);
const char *launcher_model_audio_device_label(const LauncherModel *m);

/* Solar sensor */
void launcher_model_set_solar_zip(LauncherModel *m, const char *text);
void launcher_model_set_solar_country(LauncherModel *m, const char *text);
void launcher_model_set_solar_source(LauncherModel *m, int source);
void launcher_model_set_solar_manual_step(LauncherModel *m, int step);
void launcher_model_set_solar_full_sun(LauncherModel *m, int irradiance);

/* Password record */
void launcher_model_password_reload(LauncherModel *m);
void launcher_model_password_commit(LauncherModel *m, const char *text);
