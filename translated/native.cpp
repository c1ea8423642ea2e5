// The native path of the dispatcher: the entry test and the run loop that
// call translated chunk functions through VIEWS, and the translated-byte
// bitmap PRG_CODE_BYTES for the cheat loader and the mod payloads.  Built
// into every translated unit, the empty one included.
#include "translated/native.h"
#include "machine/boards/cart.h"

extern uint8_t rur_hook_hit;

const rur_native_view *rur_native_views = VIEWS;

// The view mapped at pc, or null: ROM window, stable mapping, page < 128.
static inline const rur_native_view *native_view(uint16_t pc)
{
    if (!hw_prg_is_rom(pc)) return nullptr;
    uint32_t page = hw_prg_bank4(pc);
    if (page > 0x7F) return nullptr;
    const rur_native_view *v = &rur_native_views[page * 8 + ((pc >> 12) & 7)];
    if (!v->bits || !(v->bits[(pc & 0xFFF) >> 3] & (1u << (pc & 7)))) return nullptr;
    return hw_prg_is_stable() ? v : nullptr;
}

bool rur_native_has(uint16_t pc) { return native_view(pc) != nullptr; }

void rur_native_run(void)
{
    for (;;) {
        if (hw_frame_done || rur_hook_hit || cpu.jammed) return;
        const rur_native_view *v = native_view(cpu.pc);
        if (!v) return;
        rur_chunk_fn fn = v->chunks[(cpu.pc & 0xFFF) >> 10];
        if (!fn) return;
        fn();
    }
}

int rur_native_prg_code_byte(uint32_t offset)
{
    if (offset >= 0x80000) return 0;
    return (PRG_CODE_BYTES[offset >> 3] >> (offset & 7)) & 1;
}
