// Function-entry hooks and the plugin registry.  The registry keeps up to 128
// plugins (name, address, enabled flag, callback) in registration order for
// the life of the process.  rur_hooks_validate binds them to the hook sites
// (up to 8 plugins a site) and builds the one-bit-per-address site bitmap
// that rur_hooks_due tests between instructions; rur_hooks_fire checks the
// site's bytes against its CRC-32, calls the bound plugins and emulates the
// routine's RTS for the first one that handles it.  Per-site counts of each
// frame go to the event ring at frame end.
#include "machine/hooks.h"
#include "base/hash.h"

#include "machine/cpu/cpu.h"
#include "machine/hw.h"
#include "machine/ring.h"
#include "machine/run.h"
#include "machine/rur.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Limits for the fixed registry, the plugins bound to one site, and the longest byte run
// content_matches can check against a CRC-32.
enum { PLUGIN_MAX = 128, SITE_PLUGIN_MAX = 8, CHECK_MAX = 16 };

struct hook_plugin {
    const char *name;   // the caller's string, not copied
    uint16_t address;
    int32_t enabled;
    nes_mod_function_entry_fn callback;
};

// Per-site binding state: plugin holds registry indices in registration order, and count says how
// many are in use. The frame_ counters are cleared by rur_hooks_frame_end. The other counters
// build up until the next validation frees and reallocates the array.
struct hook_binding {
    int32_t plugin[SITE_PLUGIN_MAX];
    int32_t count;
    uint32_t frame_fired;
    uint32_t frame_handled;
    uint64_t fired;
    uint64_t handled;
    uint64_t mismatch;
};

uint8_t rur_hooks_armed;
uint8_t rur_hook_hit;

// Registry.
static int32_t s_count;
// Number of enabled plugins. Only transitions in nes_mod_set_function_hook_enabled and the reset
// in nes_mod_disable_all_function_hooks change it, so it stays equal to that count.
static int32_t s_active;
static nes_mod_function_hooks_listener_fn s_listener;
static uint64_t s_hits;
static hook_plugin s_plugins[PLUGIN_MAX];

// Binding state, rebuilt by every validation.
static const rur_hook_site *s_sites;   // table bound at the last validation
static uint32_t s_site_count;
static hook_binding *s_bind;   // one per site
static uint64_t s_totals[3];   // fired, handled, mismatches
// 8192 bytes times 8 bits covers all 65536 CPU addresses.
static uint8_t s_bits[8192];   // one bit per CPU address
static uint8_t s_valid;
static uint8_t s_suspended;

// Replacement site table (null: the build's).
static const rur_hook_site *s_use_sites;
static uint32_t s_use_site_count;

void rur_hooks_use_sites(const rur_hook_site *sites, uint32_t count)
{
    s_use_sites = sites;
    // A null table forces the count to 0, whatever count was passed.
    s_use_site_count = sites ? count : 0;
}

// ---------------------------------------------------------------- arming

static void decide_armed(void)
{
    // Hooks are armed only when there are sites, the last validation passed, hooks are not
    // suspended and some plugin is enabled. Disarming clears rur_hook_passed, so no site stays
    // skipped once hooks are armed again.
    if (s_site_count > 0 && s_valid && !s_suspended && s_active > 0) {
        rur_hooks_armed = 1;
    } else {
        rur_hooks_armed = 0;
        rur_hook_passed = -1;
    }
}

static void update_armed(void) { decide_armed(); }

void rur_hooks_suspend(uint8_t flag)
{
    s_suspended = flag ? 1 : 0;
    decide_armed();
}

// ---------------------------------------------------------------- validation

int rur_hooks_validate(void)
{
    // Everything is rebuilt from scratch. The binding array, bitmap and totals are dropped, so
    // every statistic restarts at zero.
    free(s_bind);
    s_bind = nullptr;
    memset(s_bits, 0, sizeof s_bits);
    memset(s_totals, 0, sizeof s_totals);
    s_sites = s_use_sites ? s_use_sites : rur_native_hook_sites;
    s_site_count = s_use_sites ? s_use_site_count : rur_native_hook_site_count;

    int ok = 1;
    if (s_site_count > 0) {
        // calloc leaves every binding's count and counters at zero.
        s_bind = (hook_binding *)calloc(s_site_count, sizeof *s_bind);
        if (!s_bind) {
            fprintf(stderr, "[rur hooks] out of memory for %u hook sites\n", s_site_count);
            // With no bindings, no site gets a bitmap bit. ok = 0 also keeps hooks disarmed.
            s_site_count = 0;
            ok = 0;
        }
    }
    // For example, address $C123 sets bit 3 (0x23 & 7) of byte $1824 (0xC123 >> 3).
    for (uint32_t i = 0; i < s_site_count; i++) s_bits[s_sites[i].addr >> 3] |= (uint8_t)(1u << (s_sites[i].addr & 7));

    for (int32_t k = 0; k < s_count; k++) {
        const hook_plugin &p = s_plugins[k];
        int bound = 0;
        for (uint32_t i = 0; i < s_site_count; i++) {
            const rur_hook_site &site = s_sites[i];
            // When both the site and the plugin have names, the name picks the site and the
            // addresses must agree. When the site has no name, the address alone decides.
            if (site.name && p.name) {
                if (strcmp(site.name, p.name) != 0) continue;
                if (site.addr != p.address) {
                    fprintf(stderr,
                            "[rur hooks] plugin %s registered at $%04X, but game.toml declares that site at $%04X\n",
                            p.name, p.address, site.addr);
                    ok = 0;
                    // Marking the plugin bound keeps it from also getting the "no such site"
                    // message below.
                    bound = 1;   // reported already; not "no such site"
                    continue;
                }
            } else if (site.addr != p.address) {
                continue;
            }
            bound = 1;
            hook_binding &b = s_bind[i];
            // A ninth plugin at one site is reported and not bound. The plugins bound earlier
            // stay, but validation fails.
            if (b.count >= SITE_PLUGIN_MAX) {
                fprintf(stderr, "[rur hooks] more than %d plugins at site %s $%04X\n", SITE_PLUGIN_MAX,
                        site.name ? site.name : "", site.addr);
                ok = 0;
                continue;
            }
            b.plugin[b.count++] = k;
        }
        if (!bound) {
            fprintf(stderr,
                    "[rur hooks] plugin %s registered at $%04X: this program declares no such [[mod_function_hook]] "
                    "site (game.toml)\n",
                    p.name ? p.name : "?", p.address);
            ok = 0;
        }
    }

    // On failure the bindings are kept, but s_valid = 0 keeps decide_armed from arming.
    s_valid = (uint8_t)ok;
    // This replaces any listener installed earlier, so enable changes always rearm through
    // decide_armed after a validation.
    s_listener = update_armed;
    decide_armed();
    return ok;
}

// ---------------------------------------------------------------- firing

int rur_hooks_due(uint16_t pc)
{
    // A site whose bit is clear is never due. A site that just fired without moving pc is skipped
    // once, so its code can run. A pending NMI, IRQ or reset defers the hook.
    if (!((s_bits[pc >> 3] >> (pc & 7)) & 1)) return 0;
    if ((int32_t)pc == rur_hook_passed) return 0;
    return !cpu.nmi_take && !cpu.irq_take && !cpu.reset_pending;
}

// The site's bytes still are the ones it was declared for.
static int content_matches(const rur_hook_site &site, uint16_t pc)
{
    // A run longer than CHECK_MAX never matches. A zero-length run always matches. A byte that
    // cannot be peeked counts as a mismatch.
    if (site.len > CHECK_MAX) return 0;
    if (site.len == 0) return 1;
    uint8_t bytes[CHECK_MAX];
    for (unsigned i = 0; i < site.len; i++)
        if (!rur_debug_peek((uint16_t)(pc + i), &bytes[i])) return 0;
    return ostrelui_crc32_compute(bytes, site.len) == site.crc32;
}

void rur_hooks_fire(uint16_t pc)
{
    hw_settle();   // the plugins may look at or change the machine
    for (uint32_t i = 0; i < s_site_count; i++) {
        const rur_hook_site &site = s_sites[i];
        hook_binding &b = s_bind[i];
        // Every table entry at this address is tried in turn. Entries with no bound plugin are
        // skipped without a content check.
        if (site.addr != pc || b.count == 0) continue;
        if (!content_matches(site, pc)) {
            b.mismatch++;
            s_totals[2]++;
            continue;
        }
        for (int32_t j = 0; j < b.count; j++) {
            const hook_plugin &p = s_plugins[b.plugin[j]];
            if (!p.enabled || !p.callback) continue;
            b.fired++;
            s_totals[0]++;
            b.frame_fired++;
            // A plugin that declines but moved cpu.pc ends the dispatch. Otherwise the next bound
            // plugin gets its turn.
            if (!p.callback(pc)) {
                if (cpu.pc != pc) return;
                continue;
            }
            b.handled++;
            s_totals[1]++;
            b.frame_handled++;
            // This emulates RTS. S points below the last pushed byte, so the return address sits
            // at $0100+S+1 (low) and $0100+S+2 (high), wrapping within page 1. For S=$FB, with $12
            // at $01FC and $80 at $01FD, S becomes $FD and pc becomes $8013, one past the pushed
            // address.
            uint8_t lo = hw.ram[0x100 | (uint8_t)(cpu.s + 1)];
            uint8_t hi = hw.ram[0x100 | (uint8_t)(cpu.s + 2)];
            cpu.s = (uint8_t)(cpu.s + 2);
            cpu.pc = (uint16_t)(((hi << 8) | lo) + 1);
            // Whoever watches RTS sees this return as if the instruction had run.
            if (rur_cpu_rts_observer) rur_cpu_rts_observer();
            return;
        }
    }
}

void rur_hooks_frame_end(void)
{
    for (uint32_t i = 0; i < s_site_count; i++) {
        hook_binding &b = s_bind[i];
        if (!b.frame_fired) continue;
        // The handled count shares the packed word with the site index, which takes the low 16
        // bits. So it is clamped: site 3 with 2 handled packs as 0x00020003.
        uint32_t handled = b.frame_handled > 0xFFFF ? 0xFFFF : b.frame_handled;
        rur_ring_push_len(28, s_sites[i].addr, i | handled << 16, b.frame_fired);
        b.frame_fired = 0;
        b.frame_handled = 0;
    }
}

void rur_hooks_stats(int32_t site, uint64_t *out)
{
    // out must hold three values. A negative site gives the totals, and an index past the table
    // gives zeros.
    if (site < 0) {
        memcpy(out, s_totals, sizeof s_totals);
    } else if ((uint32_t)site < s_site_count) {
        out[0] = s_bind[site].fired;
        out[1] = s_bind[site].handled;
        out[2] = s_bind[site].mismatch;
    } else {
        out[0] = out[1] = out[2] = 0;
    }
}

// ---------------------------------------------------------------- registry

static int32_t find(const char *name)
{
    // Names are compared by content, so a different pointer holding the same text finds the same
    // plugin.
    if (!name) return -1;
    for (int32_t k = 0; k < s_count; k++)
        if (!strcmp(s_plugins[k].name, name)) return k;
    return -1;
}

int nes_mod_register_function_entry_plugin(const char *name, uint16_t address, nes_mod_function_entry_fn callback)
{
    if (!name || !*name || !callback) return 0;
    int32_t k = find(name);
    // Registering a name again succeeds only with the same address and callback. Nothing changes
    // either way.
    if (k >= 0) return s_plugins[k].address == address && s_plugins[k].callback == callback;
    if (s_count >= PLUGIN_MAX) return 0;
    // New plugins start disabled and do not touch s_active. Only validation binds them to sites.
    s_plugins[s_count++] = {name, address, 0, callback};
    return 1;
}

int nes_mod_set_function_hook_enabled(const char *name, int32_t flag)
{
    int32_t k = find(name);
    if (k < 0) return 0;
    int32_t on = flag ? 1 : 0;
    // Only a real change moves s_active and notifies the listener. Enabling twice counts once.
    if (s_plugins[k].enabled != on) {
        s_plugins[k].enabled = on;
        s_active += on ? 1 : -1;
        if (s_listener) s_listener();
    }
    return 1;
}

void nes_mod_disable_all_function_hooks(void)
{
    for (int32_t k = 0; k < s_count; k++) s_plugins[k].enabled = 0;
    s_active = 0;
    if (s_listener) s_listener();
}

int nes_mod_function_hook_enabled(const char *name)
{
    int32_t k = find(name);
    return k >= 0 ? s_plugins[k].enabled : 0;
}

int nes_mod_function_entry(uint16_t address)
{
    // Dispatch by address alone, independent of sites, validation and arming. The first enabled
    // plugin in registration order that returns non-zero wins and counts a hit.
    if (s_active == 0 || s_count == 0) return 0;
    for (int32_t k = 0; k < s_count; k++) {
        const hook_plugin &p = s_plugins[k];
        if (!p.enabled || p.address != address) continue;
        if (p.callback(address)) {
            s_hits++;
            return 1;
        }
    }
    return 0;
}

uint64_t nes_mod_function_hook_hits(void) { return s_hits; }

int32_t nes_mod_function_hook_count(void) { return s_count; }

int32_t nes_mod_function_hooks_active(void) { return s_active; }

int nes_mod_function_hook_at(int32_t index, const char **name, uint16_t *address, int32_t *enabled,
                             nes_mod_function_entry_fn *callback)
{
    // Indexes follow registration order, and any null output pointer is skipped.
    if (index < 0 || index >= s_count) return 0;
    const hook_plugin &p = s_plugins[index];
    if (name) *name = p.name;
    if (address) *address = p.address;
    if (enabled) *enabled = p.enabled;
    if (callback) *callback = p.callback;
    return 1;
}

// A null listener stops notifications until the next validation installs update_armed again.
void nes_mod_function_hooks_set_listener(nes_mod_function_hooks_listener_fn listener) { s_listener = listener; }
