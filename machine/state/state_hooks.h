// The save-state hook registry: components outside the machine records
// (background capture, HD pack, mod plugins) register a hook under a text
// id, and every save state carries one section per hook.
#pragma once
#include <cstdint>

typedef uint32_t (*nes_savestate_get_fn)(uint8_t *buffer, uint32_t capacity);
typedef int (*nes_savestate_set_fn)(const uint8_t *data, uint32_t size);
typedef int (*nes_savestate_validate_fn)(const uint8_t *data, uint32_t size);

#define NES_SAVESTATE_HOOKS_MAX 32
#define NES_SAVESTATE_ID_MAX    63

int nes_mod_register_savestate_hook(const char *id, nes_savestate_get_fn get, nes_savestate_set_fn set);
int nes_mod_register_savestate_validator(const char *id, nes_savestate_validate_fn validate);
// The largest record the hook's get callback writes (at most 1 MiB, the
// bound of every hook that names none), so that a save-state file longer
// than any state can be is refused before it is read; a save whose hook
// gives more fails. 1 when the id is registered and the size fits.
int nes_mod_register_savestate_size(const char *id, uint32_t max_bytes);
int nes_mod_savestate_hook_count(void);
const char *nes_mod_savestate_hook_id_at(int index);
nes_savestate_get_fn nes_mod_savestate_hook_get_at(int index);
nes_savestate_validate_fn nes_mod_savestate_hook_validate_at(int index);
nes_savestate_set_fn nes_mod_savestate_hook_find_set(const char *id);
uint32_t nes_mod_savestate_hook_max_at(int index);
