/* media_extras.h - extras beside the game image that this game offers:
 * integer scaling, side cropping and the HD-pack folder, the Zapper
 * options, and the ROM patch with its cache. Each is gated by the
 * descriptor's offer. The other consoles' extras are
 * launcher/consoles/console_extras.h, memcard_slot.h and controller_paks.h. */
#pragma once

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
