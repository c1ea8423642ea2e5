/* media_extras.h - console-specific extras beside the game image: integer
 * scaling, side cropping and the HD-pack folder (offered by this game), the
 * Zapper options, and for sibling consoles the ROM patch with its cache,
 * MSU-1 with its patch, save-RAM import and clearing, memory cards, the
 * multitap, a virtual stylus, Transfer Paks, the audio device, a solar
 * sensor and a password record. Each is gated by the descriptor's offer. */
#ifndef LAUNCHER_MEDIA_EXTRAS_H
#define LAUNCHER_MEDIA_EXTRAS_H

#include "launcher/launcher_types.h"

/* Live in this build */
void launcher_model_toggle_integer_scale(LauncherModel *m);
void launcher_model_toggle_crop_sides(LauncherModel *m);
void launcher_model_toggle_hdpack(LauncherModel *m);
void launcher_model_set_hdpack_dir(LauncherModel *m, const char *path);

/* Zapper */
void launcher_model_toggle_zapper_mouse(LauncherModel *m);
void launcher_model_toggle_zapper_crosshair(LauncherModel *m);

/* ROM patch */
void launcher_model_set_rom_patch(LauncherModel *m, const char *path);
void launcher_model_clear_rom_patch(LauncherModel *m);
void launcher_model_toggle_rom_patch(LauncherModel *m);
int launcher_model_prepare_rom_patch(LauncherModel *m);
const char *lm_path_extension(const char *path);
/* A whole regular file (at most LAUNCHER_FILE_MAX bytes) in a new buffer of
 * at least one byte; free() it. 0 when it cannot be read. */
enum { LAUNCHER_FILE_MAX = 128 << 20 };
int lm_read_whole_file(const char *path, uint8_t **data, size_t *size);

/* MSU-1 */
void launcher_model_toggle_msu1(LauncherModel *m);
void launcher_model_set_msu1_dir(LauncherModel *m, const char *path);
int launcher_model_apply_msu1_patch(LauncherModel *m);
void launcher_model_skip_msu1_patch(LauncherModel *m);

/* Save RAM: 1 when done. The current save is kept as "<save>.bak" first,
 * and nothing changes unless that copy reads back identical. */
int launcher_model_import_sram(LauncherModel *m, const char *path);
int launcher_model_clear_sram(LauncherModel *m);

/* Memory cards */
void lm_inspect_memcard(LauncherModel *m, int card);
void launcher_model_set_memcard_path(LauncherModel *m, int card, const char *path);
void launcher_model_toggle_memcard(LauncherModel *m, int card);
uint16_t launcher_model_memcard_blocks_used(LauncherModel *m, int card);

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

/* Transfer Paks */
int launcher_model_tpak_ports(const LauncherModel *m);
void launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path);
void launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path);
void launcher_model_clear_tpak(LauncherModel *m, int port);
int launcher_model_tpak_enabled(const LauncherModel *m, int port);
void launcher_model_toggle_tpak(LauncherModel *m, int port);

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

#endif
