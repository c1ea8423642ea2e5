/* key_stores_consoles.h - the keyboard binding stores of the other consoles
 * the launcher serves: PSX keyboard (keybinds.ini), N64 (input.cfg), Genesis
 * (settings.ini), GB (runtime_prefs.ini) and the generic store
 * (keybinds.ini). Each loads its file on first use and writes it after every
 * change through save_atomic, like every key store (launcher/key_stores.h).
 * A key is an SDL scancode, 0 unbound; 513..517 are mouse buttons 1..5. */
#pragma once

#include <cstddef>
#include <cstdint>

/* ---- PSX keyboard store (keybinds.ini) ----------------------------------- */

/* Players 0..4, inputs 0..23, slot 0 first key, 1 second key. */
void tav_psx_binds_init(const char *path);
int tav_psx_binds_get(const char *path, int player, int input);
int tav_psx_binds_get_slot(const char *path, int player, int input, int slot);
void tav_psx_binds_set(const char *path, int player, int input, int key);
void tav_psx_binds_set_slot(const char *path, int player, int input, int slot, int key);
void tav_psx_binds_save(const char *path);
void tav_psx_binds_reset(const char *path, int player);
int psx_kb_name_to_scancode(const char *name);

/* ---- N64 store (input.cfg) ----------------------------------------------- */

struct N64Binding {
    uint32_t kind; /* 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn, 6 joyaxis+, 7 joyaxis- */
    int32_t value;
};
enum { TAV_N64_INPUTS = 18 };

/* Device 0 keyboard, 1 pad; inputs 0..17; slots 0..1. A null or empty path is "input.cfg". */
void tav_n64_binds_init(const char *path);
void tav_n64_binds_get(const char *path, int device, int input, int slot, int *kind, int *value);
void tav_n64_binds_set(const char *path, int device, int input, int slot, int kind, int value);
void tav_n64_binds_reset_device(const char *path, int device);
void tav_n64_binds_label(int kind, int value, char *dst, size_t size);

/* ---- Genesis store (settings.ini, [input.p1] .. [input.p4]) -------------- */

/* Players 0..3, buttons 0..11 (Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode);
 * pad kind 0 none, 1 button, 2 axis with sign -1 or +1. */
void tav_genesis_binds_init(const char *path);
int tav_genesis_binds_get_key(const char *path, int player, int button);
void tav_genesis_binds_get_pad(const char *path, int player, int button, int *kind, int *index, int *sign);
void tav_genesis_binds_set_key(const char *path, int player, int button, int key);
void tav_genesis_binds_set_pad(const char *path, int player, int button, int kind, int index, int sign);
void tav_genesis_binds_reset(const char *path, int player);
int gen_button_by_name(const char *name);

/* ---- GB store (runtime_prefs.ini) ---------------------------------------- */

/* Actions 0..7 (up, down, left, right, a, b, start, select), slots 0..1;
 * every key is held by one slot at most. */
void tav_gb_binds_init(const char *path);
int tav_gb_binds_get_slot(const char *path, int action, int slot);
int tav_gb_binds_get(const char *path, int action);
void tav_gb_binds_set_slot(const char *path, int action, int slot, int key);
void tav_gb_binds_set(const char *path, int action, int key);
void tav_gb_binds_reset(const char *path);

/* ---- Generic store (keybinds.ini) ---------------------------------------- */

/* Buttons: a, b, x, y, l, r, start, select, up, down, left, right, l2, r2, l3, r3. */
enum { OSTRELUI_KEYBIND_BUTTONS = 16 };
struct OstrelUiKeybinds {
    int keys[OSTRELUI_KEYBIND_BUTTONS];
};
/* Player 2 is the second record, any other player the first. */
void ostrelui_keybinds_init(const char *path_or_null);
const OstrelUiKeybinds *ostrelui_keybinds_get(void);
int ostrelui_keybinds_button_count(void);
const char *ostrelui_keybinds_button_name(int button);
int ostrelui_keybinds_get_button(int player, int button);
void ostrelui_keybinds_set_button(int player, int button, int key);
void ostrelui_keybinds_reset_player(int player);
void ostrelui_keybinds_save(void);
/* 12-bit joypad mask from a keyboard state array indexed by scancode. */
int ostrelui_keybinds_read_player(const uint8_t *keyboard_state, int player);
