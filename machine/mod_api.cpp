// The mod machine API.  Memory access for plugins (peek, poke, CHR poke),
// cartridge payloads (PRG ROM and CHR ROM replaced whole, or PRG data bytes
// outside translated code), the RAM-read and return hooks, and calls of the
// game's 6502 routines.  An isolated scope snapshots the machine, sets the
// bus's isolated mode (no device clocked, cycles counted against a budget),
// mutes the event ring and the trace, and suspends function-entry hooks; its
// end restores the snapshot.  A committed call runs in its own scope and then
// writes back the RAM and cartridge-RAM bytes the routine changed, unless the
// routine stored to a device register.
#include "machine/mod_api.h"

#include "machine/boards/cart.h"
#include "machine/cheats.h"
#include "machine/hooks.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"
#include "machine/ring.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/state/snapshot.h"
#include "machine/trace.h"

#include <cstdio>
#include <cstring>

enum { ROUTINE_MAX = 64, WARNED_MAX = 64, CART_RAM_MAX = 131072 };

struct mod_routine {
    uint16_t routine;
    uint32_t calls;
    uint32_t cycles;
};

// Scope state.
static uint8_t s_active;
static uint8_t s_hooks_allowed;
static uint8_t s_saved_trace;
static rur_snapshot *s_snap;
static uint32_t s_snap_chr_ram;   // chr_ram_size the snapshot was made for

// Scopes begun, calls made, calls failed, cycles used by calls.
static uint64_t s_stats[4];

static mod_routine s_routines[ROUTINE_MAX];   // this frame, first-call order
static int s_routine_count;
static uint16_t s_warned[WARNED_MAX];   // failures already reported
static int s_warned_count;

static rur_mod_return_hook_fn s_return_hook;
static uint64_t s_budget = 2000000;

// Committed calls: RAM and cartridge RAM after the call and in the snapshot.
static uint8_t s_after_ram[2048];
static uint8_t s_after_cart[CART_RAM_MAX];
static uint8_t s_before_ram[2048];
static uint8_t s_before_cart[CART_RAM_MAX];

// ---------------------------------------------------------------- hooks

static void returned(void)
{
    if (s_active && !s_hooks_allowed) return;
    if (s_return_hook) s_return_hook();
}

void rur_mod_set_return_hook(rur_mod_return_hook_fn hook)
{
    s_return_hook = hook;
    rur_cpu_rts_observer = hook ? returned : nullptr;
}

void rur_mod_set_ram_read_hook(rur_cpu_ram_read_policy_fn policy) { rur_cpu_ram_read_policy = policy; }

void rur_mod_allow_isolated_hooks(uint8_t flag)
{
    if (!s_active) return;
    s_hooks_allowed = flag ? 1 : 0;
    rur_hooks_suspend(flag ? 0 : 1);
}

// ---------------------------------------------------------------- memory

uint8_t rur_mod_peek(uint16_t address)
{
    uint8_t v = 0;
    return rur_debug_peek(address, &v) ? v : 0;
}

int rur_mod_peek_ok(uint16_t address, uint8_t *out) { return rur_debug_peek(address, out); }

// Stores value at RAM-like index i of `mem`, telling the RAM-code watch first.
static void watched_store(uint8_t *mem, uint16_t watch_index, uint8_t value)
{
    if (hw_code_watch[watch_index] && *mem != value) hw_code_write(watch_index, value);
    *mem = value;
}

int rur_mod_poke(uint16_t address, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    if (address < 0x2000) {
        uint16_t i = address & 0x7FF;
        watched_store(&hw.ram[i], i, value);
        return 1;
    }
    if (c.board == BOARD_FDS) {
        if (address < 0x6000 || address >= 0xE000) return 0;
        watched_store(&c.prg_ram[address - 0x6000], (uint16_t)(address - 0x5800), value);
        return 1;
    }
    if (address < 0x6000 || address >= 0x8000 || !c.wram_present || !c.prg_ram_total) return 0;
    c.prg_ram[(c.wram_off + (address & 0x1FFFu)) % c.prg_ram_total] = value;
    return 1;
}

int rur_mod_chr_poke(uint16_t address, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    if (address >= 0x2000 || s_active || !c.chr_writable[address >> 10] || !c.chr_mem) return 0;
    uint32_t off;
    if (c.board == BOARD_MMC5) {
        off = hw_cart_mmc5_chr_index(address);
    } else {
        off = c.chr_off[address >> 10] | (address & 0x3FFu);
        if (c.chr_is_ram && c.chr_size) off %= c.chr_size;
    }
    if (off >= (uint64_t)c.chr_pages_1k * 1024) return 0;   // outside the CHR buffer
    // The PPU's owed halves saw the old byte.
    hw_settle();
    c.chr_mem[off] = value;
    ppu_state_reloaded();
    return 1;
}

// ---------------------------------------------------------------- cartridge data

uint8_t *rur_mod_prg_data_rw(uint32_t *size)
{
    if (size) *size = 0;
    if (s_active || hw_cart.board == BOARD_FDS || !hw_cart.prg_rom || !hw_cart.prg_size) return nullptr;
    hw_settle();   // a run of quiet cycles read ROM as it stood
    hw_prg_modified = 1;
    rur_prg_hash_forget(1);
    if (size) *size = hw_cart.prg_size;
    return hw_cart.prg_rom;
}

// The checks shared by both payload forms.
static int payload_fits(const uint8_t *data, uint64_t size)
{
    const hw_cart_record &c = hw_cart;
    if (!data || s_active || c.board == BOARD_FDS || !c.prg_rom || !c.prg_size) return 0;
    if (size != (uint64_t)c.prg_size + c.hdr_chr_rom) return 0;
    if (c.hdr_chr_rom && (!c.chr_mem || c.hdr_chr_rom > (uint64_t)c.chr_pages_1k * 1024)) return 0;
    return 1;
}

static void apply_chr_part(const uint8_t *data)
{
    if (!hw_cart.hdr_chr_rom) return;
    memcpy(hw_cart.chr_mem, data + hw_cart.prg_size, hw_cart.hdr_chr_rom);
    ppu_state_reloaded();
}

// Both payload forms settle the machine before they change anything: the
// PPU's owed halves saw the old CHR, and a run of quiet cycles was granted
// while ROM reads gave the translation's bytes (translated code would go on
// with it, missing the new data).
int rur_mod_apply_cart_payload(const uint8_t *data, uint64_t size)
{
    if (!payload_fits(data, size)) return 0;
    hw_settle();
    if (memcmp(hw_cart.prg_rom, data, hw_cart.prg_size) != 0) {
        memcpy(hw_cart.prg_rom, data, hw_cart.prg_size);
        rur_prg_hash_forget(0);
        hw_prg_modified = 1;
    }
    apply_chr_part(data);
    return 1;
}

int rur_mod_apply_cart_data_payload(const uint8_t *data, uint64_t size)
{
    if (!payload_fits(data, size)) return 0;
    int differs = 0;
    for (uint32_t i = 0; i < hw_cart.prg_size; i++) {
        if (hw_cart.prg_rom[i] == data[i]) continue;
        if (rur_cheats_code_byte(i)) return 0;
        differs = 1;
    }
    hw_settle();
    if (differs) {
        memcpy(hw_cart.prg_rom, data, hw_cart.prg_size);
        rur_prg_hash_forget(0);
        hw_prg_data_modified = 1;
    }
    apply_chr_part(data);
    return 1;
}

uint64_t rur_mod_copy_cart_payload(uint8_t *buffer, uint64_t capacity)
{
    const hw_cart_record &c = hw_cart;
    if (c.board == BOARD_FDS || !c.prg_rom || !c.prg_size) return 0;
    uint64_t total = (uint64_t)c.prg_size + c.hdr_chr_rom;
    if (buffer && capacity >= total) {
        memcpy(buffer, c.prg_rom, c.prg_size);
        if (c.hdr_chr_rom && c.chr_mem) memcpy(buffer + c.prg_size, c.chr_mem, c.hdr_chr_rom);
    }
    return total;
}

// ---------------------------------------------------------------- registers

static void regs_from_cpu(rur_mod_cpu_regs *out)
{
    out->a = cpu.a;
    out->x = cpu.x;
    out->y = cpu.y;
    out->s = cpu.s;
    out->P = cpu_get_p(0);   // bit 5 set, bit 4 clear
    out->pc = cpu.pc;
}

rur_mod_cpu_regs *rur_mod_regs(rur_mod_cpu_regs *out)
{
    regs_from_cpu(out);
    return out;
}

void rur_mod_set_regs(const rur_mod_cpu_regs *regs)
{
    cpu.a = regs->a;
    cpu.x = regs->x;
    cpu.y = regs->y;
    cpu.s = regs->s;
    cpu_set_p(regs->P);
}

// ---------------------------------------------------------------- scopes

uint8_t rur_mod_isolated(void) { return s_active; }

void rur_mod_set_call_budget(uint64_t cycles) { s_budget = cycles ? cycles : 1; }

int rur_mod_isolate_begin(void)
{
    if (s_active) {
        fprintf(stderr, "[rur mod] isolated scopes do not nest\n");
        return 0;
    }
    if (!s_snap || s_snap_chr_ram != hw_cart.chr_ram_size) {
        rur_snapshot_free(s_snap);
        s_snap = rur_snapshot_new();
        if (!s_snap) {
            fprintf(stderr, "[rur mod] out of memory for the machine snapshot\n");
            return 0;
        }
        s_snap_chr_ram = hw_cart.chr_ram_size;
    }
    rur_snapshot_take(s_snap);
    s_active = 1;
    s_hooks_allowed = 0;
    s_stats[0]++;
    hw_isolated = 1;
    cpu.nmi_pending = cpu.nmi_take = cpu.irq_take = cpu.reset_pending = 0;
    hw.irq_line = 0;
    hw_frame_end_hit = hw_observe_hit = hw_frame_done = 0;
    rur_hooks_suspend(1);
    rur_ring_muted = 1;
    s_saved_trace = rur_trace_enabled;
    rur_trace_enabled = 0;
    return 1;
}

void rur_mod_isolate_end(void)
{
    if (!s_active) return;
    hw_isolated = 0;
    rur_snapshot_restore(s_snap);
    rur_ring_muted = 0;
    rur_trace_enabled = s_saved_trace;
    rur_hooks_suspend(0);
    s_active = 0;
    s_hooks_allowed = 0;
}

static void count_routine(uint16_t routine, uint32_t cycles)
{
    for (int i = 0; i < s_routine_count; i++) {
        if (s_routines[i].routine != routine) continue;
        s_routines[i].calls += 1;
        s_routines[i].cycles += cycles;
        return;
    }
    if (s_routine_count < ROUTINE_MAX) s_routines[s_routine_count++] = {routine, 1, cycles};
}

// 1 when the failure of `routine` is to be reported (first failure, or any
// failure once the warned list is full).
static int first_failure(uint16_t routine)
{
    for (int i = 0; i < s_warned_count; i++)
        if (s_warned[i] == routine) return 0;
    if (s_warned_count < WARNED_MAX) s_warned[s_warned_count++] = routine;
    return 1;
}

int rur_mod_call(uint16_t routine, rur_mod_cpu_regs *regs)
{
    if (!s_active) {
        fprintf(stderr, "[rur mod] rur_mod_call($%04X) outside rur_mod_isolate_begin/end\n", routine);
        return 0;
    }
    uint8_t s = regs->s;
    cpu.a = regs->a;
    cpu.x = regs->x;
    cpu.y = regs->y;
    cpu_set_p(regs->P);
    // Return address $5FFE: an RTS at the routine's end lands on $5FFF.
    hw.ram[0x100 | s] = 0x5F;
    hw.ram[0x100 | (uint8_t)(s - 1)] = 0xFE;
    cpu.s = (uint8_t)(s - 2);
    cpu.pc = routine;
    cpu.jammed = 0;

    hw_isolated_cycles = 0;
    hw_isolated_budget = s_budget;
    hw_frame_done = 0;
    int r = rur_run_isolated(0x5FFF, s);
    hw_frame_done = 0;
    regs_from_cpu(regs);

    uint64_t cycles = hw_isolated_cycles;
    s_stats[1]++;
    s_stats[3] += cycles;
    rur_ring_muted = 0;
    count_routine(routine, (uint32_t)cycles);
    if (r != 0) {
        s_stats[2]++;
        rur_ring_push_len(30, routine, (uint32_t)r, cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)cycles);
        if (first_failure(routine)) {
            const char *why = r == 1 ? "budget" : r == 3 ? "jam" : "stack";
            fprintf(stderr, "[rur mod] isolated call to $%04X did not return (%s after %llu cycles, pc $%04X)\n",
                    routine, why, (unsigned long long)cycles, cpu.pc);
        }
    }
    rur_ring_muted = 1;
    return r == 0;
}

// ---------------------------------------------------------------- committed calls

static int call_commit(uint16_t routine, rur_mod_cpu_regs *regs, int hooked)
{
    if (s_active) {
        fprintf(stderr, "[rur mod] rur_mod_call_commit($%04X) inside an isolated scope\n", routine);
        return 0;
    }
    if (!rur_mod_isolate_begin()) return 0;
    s_hooks_allowed = hooked ? 1 : 0;
    rur_hooks_suspend(hooked ? 0 : 1);

    hw_isolated_io_writes = 0;
    rur_mod_cpu_regs r = *regs;
    int ok = rur_mod_call(routine, &r);
    if (ok && hw_isolated_io_writes) {
        fprintf(stderr, "[rur mod] committed call to $%04X stored to %llu device register(s); not committed\n", routine,
                (unsigned long long)hw_isolated_io_writes);
        ok = 0;
    }
    if (!ok) {
        rur_mod_isolate_end();
        return 0;
    }

    uint64_t len = 0;
    const uint8_t *snap_cart = rur_snapshot_cart_ram(s_snap, &len);
    if (len > CART_RAM_MAX) len = CART_RAM_MAX;
    memcpy(s_after_ram, hw.ram, sizeof s_after_ram);
    memcpy(s_after_cart, hw_cart.prg_ram, len);
    memcpy(s_before_ram, rur_snapshot_cpu_ram(s_snap), sizeof s_before_ram);
    memcpy(s_before_cart, snap_cart, len);
    rur_mod_isolate_end();

    for (uint16_t i = 0; i < 2048; i++)
        if (s_after_ram[i] != s_before_ram[i]) watched_store(&hw.ram[i], i, s_after_ram[i]);
    int fds = hw_cart.board == BOARD_FDS;
    for (uint32_t i = 0; i < len; i++) {
        if (s_after_cart[i] == s_before_cart[i]) continue;
        if (fds) watched_store(&hw_cart.prg_ram[i], (uint16_t)(i + 0x800), s_after_cart[i]);
        else hw_cart.prg_ram[i] = s_after_cart[i];
    }

    cpu.a = r.a;
    cpu.x = r.x;
    cpu.y = r.y;
    cpu_set_p(r.P);
    *regs = r;
    return 1;
}

int rur_mod_call_commit(uint16_t routine, rur_mod_cpu_regs *regs) { return call_commit(routine, regs, 0); }

int rur_mod_call_commit_hooked(uint16_t routine, rur_mod_cpu_regs *regs) { return call_commit(routine, regs, 1); }

// ---------------------------------------------------------------- statistics

void rur_mod_stats(uint64_t *out) { memcpy(out, s_stats, sizeof s_stats); }

void rur_mod_frame_end(void)
{
    for (int i = 0; i < s_routine_count; i++)
        rur_ring_push_len(29, s_routines[i].routine, s_routines[i].calls, s_routines[i].cycles);
    s_routine_count = 0;
}
