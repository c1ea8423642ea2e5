/* key_stores.h - the key-binding stores of the consoles the launcher serves
 * and the gamepad profile store they share. Each store keeps its bindings in
 * process-wide memory, loads its file on first use and writes the file after
 * every change, so the file formats are interfaces with the consoles' game
 * runtimes. Every file is replaced through save_atomic: a failed write
 * leaves the previous file whole.
 *
 *   NES (keybinds.ini)            key_stores.cpp
 *   gamepad profiles (input.ini)  key_stores_pad.cpp
 *   PSX keyboard, N64 (input.cfg), Genesis (settings.ini), GB
 *   (runtime_prefs.ini), generic (keybinds.ini)  key_stores_consoles.cpp
 *
 * A key is an SDL scancode, 0 unbound; 513..517 are mouse buttons 1..5. */
#ifndef LAUNCHER_KEY_STORES_H
#define LAUNCHER_KEY_STORES_H

#include <stddef.h>
#include <stdint.h>

/* ---- Shared helpers ------------------------------------------------------ */

/* SDL scancode name of a key, or "None" for 0 or a key SDL cannot name. */
const char *tav_key_name(int scancode, char *dst, size_t size);
/* Lower-cases in place; trims blanks (spaces, tabs, CR, LF) at both ends in place. */
char *tav_lower(char *s);
char *tav_trim(char *s);
/* Replaces path with text (user_file_write); a file that exists but cannot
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

/* ---- Gamepad profile store (input.ini) ----------------------------------- */

struct PadBindLayout {
    const char *const *key_names;
    const char *const *default_sources;
    int button_count;           /* at most 24 are used */
    int cardinal_count;         /* d-pad directions healed */
    int default_deadzone;       /* percent */
    int key_width;              /* <= 0: the longest key name, at least 11 */
    const char *seed;           /* header of a new file */
    const char *const *probes;  /* null-terminated line prefixes of a current file, or null */
    int first_cardinal;
};

extern const PadBindLayout kPsxPadLayout, kSnesPadLayout, kN64PadLayout;

/* A null path is "input.ini". GUIDs are compared without regard to case
 * (the file keeps them in lower case); a null or empty GUID changes nothing. */
void tav_pad_binds_init(const PadBindLayout *layout, const char *path);
void tav_pad_binds_label(const PadBindLayout *layout, const char *path, const char *guid, int button, char *dst,
                         size_t size);
/* kind 1 game-controller button index, 2 axis index with sign, else unbind. */
void tav_pad_binds_set(const PadBindLayout *layout, const char *path, const char *guid, int button, int kind, int index,
                       int sign);
void tav_pad_binds_reset(const PadBindLayout *layout, const char *path, const char *guid);
void tav_pad_binds_remember(const PadBindLayout *layout, const char *path, const char *guid, const char *name,
                            int deadzone);
void tav_pad_binds_save_profile(const PadBindLayout *layout, const char *path, const char *guid, const char *name,
                                int custom, int deadzone);
void tav_pad_binds_rename(const PadBindLayout *layout, const char *path, const char *guid, const char *name);
void tav_pad_binds_delete(const PadBindLayout *layout, const char *path, const char *guid);
int tav_pad_binds_known_count(const PadBindLayout *layout, const char *path);
int tav_pad_binds_known_at(const PadBindLayout *layout, const char *path, int n, char *guid_out, size_t guid_size,
                           char *name_out, size_t name_size);
void tav_pad_binds_name(const PadBindLayout *layout, const char *path, const char *guid, char *dst, size_t size);
int tav_pad_binds_name_is_custom(const PadBindLayout *layout, const char *path, const char *guid);
int tav_pad_binds_deadzone(const PadBindLayout *layout, const char *path, const char *guid);
/* dst = the directory part of path (through the last '/') followed by name. */
void tav_pad_binds_sibling_path(const char *path, const char *name, char *dst, size_t size);

#define TAV_PAD_BINDS_WRAPPERS(prefix, label_name)                                                                   \
    void prefix##init(const char *path);                                                                             \
    void prefix##label_name(const char *path, const char *guid, int button, char *dst, size_t size);               \
    void prefix##set(const char *path, const char *guid, int button, int kind, int index, int sign);                \
    void prefix##reset(const char *path, const char *guid);                                                          \
    void prefix##remember(const char *path, const char *guid, const char *name, int deadzone);                      \
    void prefix##save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);      \
    void prefix##rename(const char *path, const char *guid, const char *name);                                      \
    void prefix##delete(const char *path, const char *guid);                                                         \
    int prefix##known_count(const char *path);                                                                       \
    int prefix##known_at(const char *path, int n, char *guid_out, size_t guid_size, char *name_out,                \
                         size_t name_size);                                                                          \
    void prefix##name(const char *path, const char *guid, char *dst, size_t size);                                  \
    int prefix##name_is_custom(const char *path, const char *guid);                                                 \
    int prefix##deadzone(const char *path, const char *guid);
TAV_PAD_BINDS_WRAPPERS(tav_psx_pad_binds_, label)
TAV_PAD_BINDS_WRAPPERS(tav_snes_pad_binds_, label)
TAV_PAD_BINDS_WRAPPERS(tav_n64_pad_binds_, source)
/* The sibling "input.ini" of an input.cfg path. */
void tav_n64_pad_binds_path(const char *input_cfg_path, char *dst, size_t size);

/* SNES [GamepadMap] token -> the store's source name (null for none); the
 * store's button index of a profile button (-1 beyond 11). */
const char *tav_snes_pad_binds_legacy_token(const char *token);
int tav_snes_pad_binds_index_from_ui(int button);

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
    uint32_t kind;              /* 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn, 6 joyaxis+, 7 joyaxis- */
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

#endif
