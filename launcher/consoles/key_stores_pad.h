/* key_stores_pad.h - the gamepad profile store (input.ini) of the consoles
 * where each player picks a physical pad (PSX, SNES, N64): one layout per
 * console, per pad its mapping, name and dead zone. Loaded on first use and
 * written after every change through save_atomic, like every key store
 * (launcher/key_stores.h). */
#pragma once

#include <cstddef>

struct PadBindLayout {
    const char *const *key_names;
    const char *const *default_sources;
    int button_count;          /* at most 24 are used */
    int cardinal_count;        /* d-pad directions healed */
    int default_deadzone;      /* percent */
    int key_width;             /* <= 0: the longest key name, at least 11 */
    const char *seed;          /* header of a new file */
    const char *const *probes; /* null-terminated line prefixes of a current file, or null */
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

/* Per-console wrappers: every operation above but the sibling path, under
 * each console's prefix and with its layout (N64 names its label operation
 * source). They are the store's interface for each console the launcher
 * serves, so every console gets the whole set, though this game's launcher
 * calls only some of them (the PSX and N64 pads', none of the SNES's). */
#define TAV_PAD_BINDS_WRAPPERS(prefix, label_name)                                                                     \
    void prefix##init(const char *path);                                                                               \
    void prefix##label_name(const char *path, const char *guid, int button, char *dst, size_t size);                   \
    void prefix##set(const char *path, const char *guid, int button, int kind, int index, int sign);                   \
    void prefix##reset(const char *path, const char *guid);                                                            \
    void prefix##remember(const char *path, const char *guid, const char *name, int deadzone);                         \
    void prefix##save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);         \
    void prefix##rename(const char *path, const char *guid, const char *name);                                         \
    void prefix##delete (const char *path, const char *guid);                                                          \
    int prefix##known_count(const char *path);                                                                         \
    int prefix##known_at(const char *path, int n, char *guid_out, size_t guid_size, char *name_out, size_t name_size); \
    void prefix##name(const char *path, const char *guid, char *dst, size_t size);                                     \
    int prefix##name_is_custom(const char *path, const char *guid);                                                    \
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
