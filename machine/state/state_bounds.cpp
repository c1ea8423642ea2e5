// Range checks of a save state's machine records. A save state restores the
// CPU, PPU, APU (with the DMA and controller-port fields it carries) and
// cartridge records byte for byte; the fields below are the ones the machine
// uses as array indexes, shift counts or counters that only work inside a
// range. Each row gives the range the machine itself can reach, so every
// state it saves passes, and a state with a value outside is refused by the
// loader before anything is changed.
#include "machine/state/state_bounds.h"
#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/fds/fds.h"
#include "machine/ppu/ppu.h"

#include <cstdio>

#define TAG4(s) ((uint32_t)(s)[0] | (uint32_t)(s)[1] << 8 | (uint32_t)(s)[2] << 16 | (uint32_t)(s)[3] << 24)

#define CPU_F(f, lo, hi)                                                                                               \
    {                                                                                                                  \
        TAG4("CPU "), "CPU", #f, offsetof(cpu_state, f), 1, 0, lo, hi                                                  \
    }
#define PPU_F(f, w, lo, hi)                                                                                            \
    {                                                                                                                  \
        TAG4("PPU "), "PPU", #f, offsetof(ppu_state, f), w, 0, lo, hi                                                  \
    }
#define PPU_AT(f, i, lo, hi)                                                                                           \
    {                                                                                                                  \
        TAG4("PPU "), "PPU", #f "[" #i "]", offsetof(ppu_state, f) + (i), 1, 0, lo, hi                                 \
    }
#define APU_F(rec, f, w, s, lo, hi)                                                                                    \
    {                                                                                                                  \
        TAG4("APU "), rec, #f, offsetof(apu_record, f), w, s, lo, hi                                                   \
    }
#define APU_IN(rec, f, in, w, lo, hi)                                                                                  \
    {                                                                                                                  \
        TAG4("APU "), rec, #f "." #in, offsetof(apu_record, f) + offsetof(decltype(apu_record::f), in), w, 0, lo, hi   \
    }
#define LEN_F(i)                                                                                                       \
    {                                                                                                                  \
        TAG4("APU "), "APU", "len[" #i "].counter",                                                                    \
            offsetof(apu_record, len) + (i) * sizeof(apu_length) + offsetof(apu_length, counter), 1, 0, 0, 254         \
    }
#define CART_F(f, w, lo, hi)                                                                                           \
    {                                                                                                                  \
        TAG4("CART"), "cartridge board", #f, offsetof(hw_cart_record, f), w, 0, lo, hi                                 \
    }
#define CART_AT(f, i, lo, hi)                                                                                          \
    {                                                                                                                  \
        TAG4("CART"), "cartridge board", #f "[" #i "]", offsetof(hw_cart_record, f) + (i), 1, 0, lo, hi                \
    }
#define EEPROM_F(e, f, lo, hi)                                                                                         \
    {                                                                                                                  \
        TAG4("CART"), "cartridge board", "eeprom[" #e "]." #f,                                                         \
            offsetof(hw_cart_record, eeprom) + (e) * sizeof(nes_eeprom) + offsetof(nes_eeprom, f), 1, 0, lo, hi        \
    }
#define MMC5_PULSE_F(p, f, lo, hi)                                                                                     \
    {                                                                                                                  \
        TAG4("CART"), "cartridge board", "mmc5_pulse[" #p "]." #f,                                                     \
            offsetof(hw_cart_record, mmc5_pulse) + (p) * sizeof(hw_mmc5_pulse) + offsetof(hw_mmc5_pulse, f), 1, 0, lo, \
            hi                                                                                                         \
    }
#define FDS_SOUND_F(f, lo, hi)                                                                                         \
    {                                                                                                                  \
        TAG4("CART"), "cartridge board", "fds.sound." #f,                                                              \
            offsetof(hw_cart_record, fds) + offsetof(hw_fds_block, sound) + offsetof(fds_sound_block, f), 1, 0, lo, hi \
    }

#define PAL16(m)                                                                                                       \
    PPU_AT(palette, m, 0, 63), PPU_AT(palette, m + 1, 0, 63), PPU_AT(palette, m + 2, 0, 63),                           \
        PPU_AT(palette, m + 3, 0, 63)

const state_bound state_bounds[] = {
    // CPU: each status flag and latch is one byte holding 0 or 1.
    CPU_F(c, 0, 1),
    CPU_F(z, 0, 1),
    CPU_F(i, 0, 1),
    CPU_F(d, 0, 1),
    CPU_F(v, 0, 1),
    CPU_F(n, 0, 1),
    CPU_F(nmi_line, 0, 1),
    CPU_F(nmi_pending, 0, 1),
    CPU_F(nmi_take, 0, 1),
    CPU_F(irq_take, 0, 1),
    CPU_F(reset_pending, 0, 1),
    CPU_F(jammed, 0, 1),
    CPU_F(power_on_pending, 0, 1),
    CPU_F(pad, 0, 0),

    // PPU: VRAM addresses are 15 bits; fine X and the emphasis bits are
    // shift counts and palette-table indexes; secondary OAM is 32 bytes.
    PPU_F(v, 2, 0, 0x7FFF),
    PPU_F(t, 2, 0, 0x7FFF),
    PPU_F(fine_x, 1, 0, 7),
    PPU_F(addr_latch, 1, 0, 1),
    PPU_F(emphasis, 1, 0, 7),
    PPU_F(oam2_addr, 1, 0, 31),
    PPU_F(eval_tick, 1, 0, 3),
    PPU_F(oamc_index, 1, 0, 32),
    PPU_F(w2001_delay, 1, 0, 3),
    PPU_F(w2001_oam_delay, 1, 0, 3),
    PPU_F(w2001_emph_delay, 1, 0, 2),
    PPU_F(w2005_delay, 1, 0, 2),
    PPU_F(w2006_delay, 1, 0, 5),
    PPU_AT(color, 0, 0, 63),
    PPU_AT(color, 1, 0, 63),
    PPU_AT(color, 2, 0, 63),
    PPU_AT(color, 3, 0, 63),
    PAL16(0),
    PAL16(4),
    PAL16(8),
    PAL16(12),
    PAL16(16),
    PAL16(20),
    PAL16(24),
    PAL16(28),

    // APU: duty and triangle steps index their sequences, volumes and the
    // DMC level index the mixer tables, the DMC bit counter runs 8..1, the
    // frame counter never passes the five-step end of the longer region.
    APU_IN("APU", pulse1, step, 1, 0, 7),
    APU_IN("APU", pulse2, step, 1, 0, 7),
    APU_IN("APU", pulse1, env_volume, 1, 0, 15),
    APU_IN("APU", pulse2, env_volume, 1, 0, 15),
    APU_F("APU", noise_env_volume, 1, 0, 0, 15),
    APU_F("APU", tri_step, 1, 0, 0, 31),
    APU_F("APU", dmc_level, 1, 0, 0, 127),
    APU_F("APU", dmc_bits, 1, 0, 1, 8),
    APU_F("APU", counter, 2, 0, 0, 41566),
    APU_F("APU", reset_delay, 1, 1, -1, 4),
    APU_F("APU", put, 1, 0, 0, 1),
    APU_F("APU", dmc_enable_delay, 1, 0, 0, 6),
    APU_F("APU", dmc_start_delay, 1, 0, 0, 2),
    // Timers and periods of their register widths and tables (the DMC timer
    // starts at 1022 at power-on); length counters from the length table;
    // the DMC's sample address and length.
    APU_IN("APU", pulse1, period, 2, 0, 0x7FF),
    APU_IN("APU", pulse2, period, 2, 0, 0x7FF),
    APU_IN("APU", pulse1, timer, 2, 0, 0x7FF),
    APU_IN("APU", pulse2, timer, 2, 0, 0x7FF),
    APU_F("APU", tri_period, 2, 0, 0, 0x7FF),
    APU_F("APU", tri_timer, 2, 0, 0, 0x7FF),
    APU_F("APU", tri_linear, 1, 0, 0, 127),
    APU_F("APU", noise_period, 2, 0, 0, 4068),
    APU_F("APU", noise_timer, 2, 0, 0, 4068),
    APU_F("APU", noise_lfsr, 2, 0, 0, 0x7FFF),
    APU_F("APU", dmc_rate, 2, 0, 50, 428),
    APU_F("APU", dmc_timer, 2, 0, 0, 1022),
    APU_F("APU", dmc_sample_addr, 2, 0, 0xC000, 0xFFC0),
    APU_F("APU", dmc_sample_len, 2, 0, 1, 4081),
    APU_F("APU", dmc_bytes, 2, 0, 0, 4081),
    LEN_F(0),
    LEN_F(1),
    LEN_F(2),
    LEN_F(3),

    // DMA: sprite and sample DMA flags, the sample DMA's cool-down.
    APU_F("DMA", dmc_dma, 1, 0, 0, 1),
    APU_F("DMA", dmc_dma_halt, 1, 0, 0, 1),
    APU_F("DMA", oam_dma, 1, 0, 0, 1),
    APU_F("DMA", oam_dma_first, 1, 0, 0, 1),
    APU_F("DMA", oam_dma_halt, 1, 0, 0, 1),
    APU_F("DMA", oam_dma_aligned, 1, 0, 0, 1),
    APU_F("DMA", dmc_dma_cooldown, 1, 0, 0, 2),

    // Controller ports.
    APU_F("controller port", strobe, 1, 0, 0, 1),
    {TAG4("APU "), "controller port", "shift_delay[0]", offsetof(apu_record, shift_delay), 1, 0, 0, 2},
    {TAG4("APU "), "controller port", "shift_delay[1]", offsetof(apu_record, shift_delay) + 1, 1, 0, 0, 2},

    // Boards: nametable mirroring, the serial EEPROMs' protocol state and bit
    // counter, MMC5's CHR mode (a shift count), MMC5 and VRC6 sequencer steps
    // and volumes, the Sunsoft 5B envelope level, the disk-system sound
    // unit's table positions.
    CART_F(mirroring, 1, 0, 3),
    EEPROM_F(0, ee_state, 0, 6),
    EEPROM_F(0, ee_next_state, 0, 6),
    EEPROM_F(0, ee_bit_count, 0, 8),
    EEPROM_F(1, ee_state, 0, 6),
    EEPROM_F(1, ee_next_state, 0, 6),
    EEPROM_F(1, ee_bit_count, 0, 8),
    CART_F(mmc5_chr_mode, 1, 0, 3),
    MMC5_PULSE_F(0, duty_step, 0, 7),
    MMC5_PULSE_F(1, duty_step, 0, 7),
    MMC5_PULSE_F(0, env_volume, 0, 15),
    MMC5_PULSE_F(1, env_volume, 0, 15),
    CART_AT(vrc6_step, 0, 0, 15),
    CART_AT(vrc6_step, 1, 0, 15),
    CART_AT(vrc6_step, 2, 0, 13),
    CART_F(s5b_env_level, 1, 0, 31),
    FDS_SOUND_F(wave_pos, 0, 63),
    FDS_SOUND_F(mod_pos, 0, 63),
};

const int state_bound_count = (int)(sizeof state_bounds / sizeof state_bounds[0]);

// Reads a field of a payload as the table describes it.
static int32_t state_bound_value(const state_bound *b, const uint8_t *payload)
{
    const uint8_t *p = payload + b->offset;
    if (b->width == 2) return b->is_signed ? (int32_t)(int16_t)(p[0] | p[1] << 8) : (int32_t)(p[0] | p[1] << 8);
    return b->is_signed ? (int32_t)(int8_t)p[0] : (int32_t)p[0];
}

const char *rur_state_bounds_check(uint32_t tag, const uint8_t *payload, size_t length, char *msg, size_t msg_size)
{
    for (int i = 0; i < state_bound_count; i++) {
        const state_bound *b = &state_bounds[i];
        if (b->tag != tag || b->offset + b->width > length) continue;
        int32_t v = state_bound_value(b, payload);
        if (v >= b->min && v <= b->max) continue;
        std::snprintf(msg, msg_size, "invalid %s state (%s %d, allowed %d..%d)", b->record, b->name, (int)v,
                      (int)b->min, (int)b->max);
        return msg;
    }
    return nullptr;
}
