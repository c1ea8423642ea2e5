// The mod runtime's exported functions: the session layer opens the mod
// catalogue, commits the player's selection before play and activates the
// trusted plugins; plugins and the program query selections, option values,
// committed external ROMs and the committed HD pack. Text goes in and out as
// NUL-terminated strings, results are int (1 true, 0 false) or pointers
// owned by the runtime; nothing throws.
#pragma once
#include <cstddef>
#include <cstdint>

struct OstrelLauncherCModProvider;

// The committed HD pack as the presenter receives it.
struct ZazIreHdPackInfo {
    const char *directory;          // null when no pack is committed
    const uint8_t *patched_image;   // PRG then CHR of the patched image; null without a patch
    uint32_t patched_size;
    uint8_t identity[20];   // SHA-1 of the pack snapshot
};

// Session entry points.
int nes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *target_crc32);
int nes_mod_runtime_commit_c(const char *rom_path);
// The CRC-32 text of an image as the commit computes it (after the iNES or
// disk header), for a program whose catalogue targets the image it runs; 0
// with the reader's message in the last error.
int nes_mod_image_crc32_c(const char *rom_path, char *out, unsigned size);
int nes_mod_runtime_commit_netplay_c(const char *rom_path);
void nes_mod_runtime_activate_plugins_c(void);
const char *nes_mod_runtime_last_error_c(void);

// Queries for plugins and the program.
int nes_mod_feature_selected(const char *package, const char *feature);
int nes_mod_option_value(const char *package, const char *feature, const char *option, char *buf, unsigned buf_size);
int nes_mod_get_option_int(const char *package, const char *feature, const char *option, int fallback);
const char *nes_mod_external_rom_path(const char *package, const char *feature, const char *resource);
const ZazIreHdPackInfo *nes_mod_hd_pack(void);

// Trusted plugins, local-only reasons and locks.
int nes_mod_register_activation_plugin(const char *id, void (*activate)(void));
int nes_mod_register_reset_callback(void (*fn)(void));
void nes_mod_set_local_only(const char *reason, int on);
const char *nes_mod_local_only_reason(void);
void nes_mod_lock_hd_pack(void);
void nes_mod_lock_feature(const char *package, const char *feature);
int nes_mod_feature_requires_restart(const char *package, const char *feature);

// CRC-32 (reflected, polynomial 0xEDB88320), offered to plugins.
uint32_t crc32_compute(const uint8_t *data, size_t len);
void crc32_begin(uint32_t *state);
void crc32_update(uint32_t *state, const uint8_t *data, size_t len);
uint32_t crc32_end(const uint32_t *state);
