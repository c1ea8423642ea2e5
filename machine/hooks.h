// Function-entry hooks and the plugin registry.  Plugins register by name
// and CPU address; rur_hooks_validate binds them to the build's declared hook
// sites (rur_native_hook_sites); while armed, the frame runner and isolated
// runs fire the bound plugins when the CPU is about to execute a site's first
// instruction, after a CRC-32 check of the site's bytes.  A plugin that
// handles the routine makes the machine return from it as if its RTS had run.
#pragma once
#include <cstdint>

#include "translated/views.h"   // rur_hook_site

extern uint8_t rur_hooks_armed;   // sites are tested only while 1
extern uint8_t rur_hook_hit;      // ends the native and RAM-view run loops
// rur_hook_passed (site that fired without moving pc) is in machine/run.h.

// A plugin: called with the site address, non-zero when it handled the routine.
typedef int (*nes_mod_function_entry_fn)(uint16_t address);
typedef void (*nes_mod_function_hooks_listener_fn)(void);

// Hooks.
int rur_hooks_validate(void);
int rur_hooks_due(uint16_t pc);
void rur_hooks_fire(uint16_t pc);
void rur_hooks_suspend(uint8_t flag);
void rur_hooks_frame_end(void);
void rur_hooks_stats(int32_t site, uint64_t *out);   // fired, handled, mismatches

// Registry.
int nes_mod_register_function_entry_plugin(const char *name, uint16_t address, nes_mod_function_entry_fn callback);
int nes_mod_set_function_hook_enabled(const char *name, int32_t flag);
void nes_mod_disable_all_function_hooks(void);
int nes_mod_function_hook_enabled(const char *name);
int nes_mod_function_entry(uint16_t address);
uint64_t nes_mod_function_hook_hits(void);
int32_t nes_mod_function_hook_count(void);
int32_t nes_mod_function_hooks_active(void);
int nes_mod_function_hook_at(int32_t index, const char **name, uint16_t *address, int32_t *enabled,
                             nes_mod_function_entry_fn *callback);
void nes_mod_function_hooks_set_listener(nes_mod_function_hooks_listener_fn listener);

// The site table the hooks bind to: the build's, unless a replacement is
// installed (tools and tests with a synthetic table; null restores the
// build's).  Takes effect at the next rur_hooks_validate.
void rur_hooks_use_sites(const rur_hook_site *sites, uint32_t count);
