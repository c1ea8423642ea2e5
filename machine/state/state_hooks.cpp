// The save-state hook registry: a fixed table in registration order that
// never shrinks. Registration happens at start-up, before any save or load.
#include "machine/state/state_hooks.h"
#include "machine/state/state.h"

#include <cstring>

// One registry entry; validate and max_bytes keep their defaults until their own register calls
// name this id.
struct savestate_hook {
    char id[NES_SAVESTATE_ID_MAX + 1];
    nes_savestate_get_fn get;
    nes_savestate_set_fn set;
    nes_savestate_validate_fn validate;
    uint32_t max_bytes;
};

// Entries are only appended, so an index keeps the same id for the whole process.
static int hook_count;
static savestate_hook hooks[NES_SAVESTATE_HOOKS_MAX];

static savestate_hook *hook_find(const char *id)
{
    for (int i = 0; i < hook_count; i++)
        if (std::strcmp(hooks[i].id, id) == 0) return &hooks[i];
    return nullptr;
}

int nes_mod_register_savestate_hook(const char *id, nes_savestate_get_fn get, nes_savestate_set_fn set)
{
    // Rejects null, empty or over-long ids (64 characters fails, 63 fits) and missing callbacks
    // before touching the table.
    if (!id || !*id || std::strlen(id) > NES_SAVESTATE_ID_MAX || !get || !set) return 0;
    savestate_hook *h = hook_find(id);
    // Registering an existing id replaces only its get and set, keeping its slot, validator and
    // size limit.
    if (!h) {
        if (hook_count == NES_SAVESTATE_HOOKS_MAX) return 0;
        h = &hooks[hook_count++];
        std::memcpy(h->id, id, std::strlen(id) + 1);
        h->validate = nullptr;
        h->max_bytes = RUR_STATE_HOOK_MAX_BYTES;
    }
    h->get = get;
    h->set = set;
    return 1;
}

int nes_mod_register_savestate_validator(const char *id, nes_savestate_validate_fn validate)
{
    if (!id || !validate) return 0;
    savestate_hook *h = hook_find(id);
    // A validator can be attached only after the hook itself is registered; an unknown id returns
    // 0.
    if (!h) return 0;
    h->validate = validate;
    return 1;
}

int nes_mod_register_savestate_size(const char *id, uint32_t max_bytes)
{
    savestate_hook *h = id ? hook_find(id) : nullptr;
    // Sizes above the default bound are refused, so a hook can only lower its limit.
    if (!h || max_bytes > RUR_STATE_HOOK_MAX_BYTES) return 0;
    h->max_bytes = max_bytes;
    return 1;
}

int nes_mod_savestate_hook_count(void) { return hook_count; }

const char *nes_mod_savestate_hook_id_at(int index)
{
    // Out-of-range indexes, including negative ones, give null.
    return index >= 0 && index < hook_count ? hooks[index].id : nullptr;
}

nes_savestate_get_fn nes_mod_savestate_hook_get_at(int index)
{
    return index >= 0 && index < hook_count ? hooks[index].get : nullptr;
}

nes_savestate_validate_fn nes_mod_savestate_hook_validate_at(int index)
{
    return index >= 0 && index < hook_count ? hooks[index].validate : nullptr;
}

nes_savestate_set_fn nes_mod_savestate_hook_find_set(const char *id)
{
    if (!id) return nullptr;
    savestate_hook *h = hook_find(id);
    return h ? h->set : nullptr;
}

uint32_t nes_mod_savestate_hook_max_at(int index)
{
    return index >= 0 && index < hook_count ? hooks[index].max_bytes : 0;
}
