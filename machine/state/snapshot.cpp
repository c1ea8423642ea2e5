// Machine snapshots. Take and restore copy the same items in the same
// order, both after settling the machine (hw_settle), so that a restore
// leaves it exactly as it was taken; buffers are sized when the snapshot is
// made, so its owner makes a new one whenever the CHR RAM size changes.
#include "machine/state/snapshot.h"
#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/fds/fds.h"
#include "machine/hw.h"
#include "machine/ports.h"
#include "machine/ppu/ppu.h"
#include "machine/ramview.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

// One owned buffer with its size; a size of 0 still allocates 1 byte.
struct snapshot_buffer {
    uint8_t *data;
    uint64_t size;
};

struct rur_snapshot {
    cpu_state cpu;
    hw_state hw;
    hw_extra_timing_t extra;
    hw_zapper_record zapper;
    hw_region_timing_t region;
    snapshot_buffer cart, chr_ram;
    ppu_state ppu;
    snapshot_buffer apu, fds_media, fds_hle, cart_sound, ramview;
    rur_ramview_stats_t ramview_stats;
    uint8_t ram_code_dirty, frame_done, observe_hit, frame_end_hit;
    uint32_t dma_stalls;
};

static int buffer_alloc(snapshot_buffer *b, uint64_t size)
{
    b->size = size;
    b->data = (uint8_t *)std::malloc(size ? size : 1);
    return b->data != nullptr;
}

void rur_snapshot_free(rur_snapshot *s)
{
    if (!s) return;
    for (snapshot_buffer *b : {&s->cart, &s->chr_ram, &s->apu, &s->fds_media, &s->fds_hle, &s->cart_sound, &s->ramview})
        std::free(b->data);
    std::free(s);
}

rur_snapshot *rur_snapshot_new(void)
{
    rur_snapshot *s = (rur_snapshot *)std::calloc(1, sizeof(rur_snapshot));
    if (!s) return nullptr;
    uint64_t apu_size = 0, h_size = 0;
    apu_state_ptr(&apu_size);
    fds_hle_state_ptr(&h_size);
    int ok = buffer_alloc(&s->cart, sizeof hw_cart);
    ok &= buffer_alloc(&s->chr_ram, hw_cart.chr_ram_size);
    ok &= buffer_alloc(&s->apu, apu_size);
    ok &= buffer_alloc(&s->fds_media, fds_media_snapshot_size());
    ok &= buffer_alloc(&s->fds_hle, h_size);
    ok &= buffer_alloc(&s->cart_sound, hw_cart_sound_snapshot_size());
    ok &= buffer_alloc(&s->ramview, rur_ramview_validity_size());
    if (!ok) {
        rur_snapshot_free(s);
        return nullptr;
    }
    return s;
}

void rur_snapshot_take(rur_snapshot *s)
{
    // The PPU's owed halves and the APU's owed steps are not in their
    // records: run them, so that the copy is the machine as it stands.
    hw_settle();
    s->cpu = cpu;
    s->hw = hw;
    s->extra = hw_extra_timing;
    s->zapper = hw_zapper;
    s->region = hw_region_timing;
    std::memcpy(s->cart.data, &hw_cart, sizeof hw_cart);
    if (s->chr_ram.size) std::memcpy(s->chr_ram.data, hw_cart.chr_mem + hw_cart.chr_ram_base, s->chr_ram.size);
    s->ppu = ppu;
    uint64_t size = 0;
    std::memcpy(s->apu.data, apu_state_ptr(&size), s->apu.size);
    fds_media_snapshot(s->fds_media.data);
    std::memcpy(s->fds_hle.data, fds_hle_state_ptr(&size), s->fds_hle.size);
    if (s->cart_sound.size) hw_cart_sound_snapshot(s->cart_sound.data);
    if (s->ramview.size) rur_ramview_validity_get(s->ramview.data);
    s->ramview_stats = rur_ramview_stats;
    s->ram_code_dirty = rur_ram_code_dirty;
    s->frame_done = hw_frame_done;
    s->observe_hit = hw_observe_hit;
    s->frame_end_hit = hw_frame_end_hit;
    s->dma_stalls = hw_dma_stalls;
}

void rur_snapshot_restore(rur_snapshot *s)
{
    hw_settle();   // nothing owed by the machine being replaced is left to run later
    cpu = s->cpu;
    hw = s->hw;
    hw_extra_timing = s->extra;
    hw_zapper = s->zapper;
    hw_region_timing = s->region;
    std::memcpy(&hw_cart, s->cart.data, sizeof hw_cart);
    if (s->chr_ram.size) std::memcpy(hw_cart.chr_mem + hw_cart.chr_ram_base, s->chr_ram.data, s->chr_ram.size);
    ppu = s->ppu;
    uint64_t size = 0;
    std::memcpy(apu_state_ptr(&size), s->apu.data, s->apu.size);
    fds_media_restore(s->fds_media.data);
    std::memcpy(fds_hle_state_ptr(&size), s->fds_hle.data, s->fds_hle.size);
    if (s->cart_sound.size) hw_cart_sound_restore(s->cart_sound.data);
    if (s->ramview.size) rur_ramview_validity_set(s->ramview.data);
    rur_ramview_stats = s->ramview_stats;
    rur_ram_code_dirty = s->ram_code_dirty;
    hw_frame_done = s->frame_done;
    hw_observe_hit = s->observe_hit;
    hw_frame_end_hit = s->frame_end_hit;
    hw_dma_stalls = s->dma_stalls;
    ppu_state_reloaded();
}

uint8_t *rur_snapshot_cpu_ram(rur_snapshot *s) { return s->hw.ram; }

uint8_t *rur_snapshot_cart_ram(rur_snapshot *s, uint64_t *size)
{
    if (hw_cart.board == BOARD_FDS) *size = 32768;
    else if (hw_cart.wram_present) *size = hw_cart.prg_ram_total < 131072 ? hw_cart.prg_ram_total : 131072;
    else *size = 0;
    return s->cart.data + offsetof(hw_cart_record, prg_ram);
}
