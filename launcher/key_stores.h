/* key_stores.h - the NES key-binding store (keybinds.ini) and the helpers
 * every console's store shares. Each store keeps its bindings in
 * process-wide memory, loads its file on first use and writes the file after
 * every change, so the file formats are interfaces with the consoles' game
 * runtimes. Every file is replaced through save_atomic: a failed write
 * leaves the previous file whole. The other consoles' stores are
 * launcher/consoles/key_stores_pad.h (gamepad profiles, input.ini) and
 * launcher/consoles/key_stores_consoles.h (their keyboard stores).
 *
 * A key is an SDL scancode, 0 unbound; 513..517 are mouse buttons 1..5. */
#pragma once

#include <cstddef>

/* ---- Shared helpers ------------------------------------------------------ */

/* SDL scancode name of a key, or "None" for 0 or a key SDL cannot name. */
const char *tav_key_name(int scancode, char *dst, size_t size);
/* Lower-cases in place; s. */
char *tav_lower(char *s);
/* Replaces path with text (own_write_file); a file that exists but cannot
 * be read whole, or is read-only, is kept with a line on stderr. 1 on
 * success. */
int tav_write_file(const char *path, const char *text, size_t length);

/* ---- NES key-binding store (keybinds.ini) -------------------------------- */

/* Players 0..3, buttons 0..7 in the order up, down, left, right, a, b,
 * start, select; camera keys 0..11. A null or empty path is "keybinds.ini". */
void tav_nes_binds_init(const char *path);
int tav_nes_binds_get(const char *path, int player, int button);
void tav_nes_binds_set(const char *path, int player, int button, int scancode);
void tav_nes_binds_reset(const char *path, int player);
void tav_nes_zapper_get(const char *path, int *mouse, int *crosshair);
void tav_nes_zapper_set(const char *path, int mouse, int crosshair);
int tav_nes_camera_bind_get(const char *path, int index);
void tav_nes_camera_bind_set(const char *path, int index, int scancode);
void tav_nes_camera_bind_reset(const char *path);
int nes_kb_name_to_scancode(const char *name);
