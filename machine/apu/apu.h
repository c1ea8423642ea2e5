// The audio processing unit: two pulse channels, triangle, noise, the
// delta-modulation channel (DMC), the frame counter with its interrupt and
// the length counters, behind the registers $4000-$4017.
//
// The whole unit is one global record, `apu`, stepped once per CPU cycle by
// the master clock. The record also carries the sprite/sample DMA state
// (dma.h) and the controller-port state (ports.h), and is saved byte for byte
// as the "APU " chunk of a save state. The mixer that turns the channel levels
// into samples lives in audio.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// One length-counter group (pulse 1, pulse 2, triangle, noise).
struct apu_length {
    uint8_t counter;
    uint8_t halt;     // latched halt flag
    uint8_t reload;   // a reload is pending
    uint8_t reload_value;
    uint8_t enabled;   // $4015 channel bit
};

// Internals of one pulse channel (offsets 94 and 104 of the record).
struct apu_pulse {
    uint16_t period;   // 11-bit timer period
    uint16_t timer;
    uint8_t step;   // duty step 0..7
    uint8_t env_start;
    uint8_t env_divider;
    uint8_t env_volume;
    uint8_t sweep_divider;
    uint8_t sweep_reload;
};

// The 132-byte "APU " record, little-endian, laid out exactly as saved.
struct apu_record {
    uint8_t put;   // 0: coming step is a put cycle
    uint8_t five_step;
    uint8_t irq_inhibit;
    int8_t reset_delay;   // negative: no restart pending
    uint16_t counter;     // frame-counter position
    uint8_t quarter;
    uint8_t half;
    uint8_t frame_irq;
    uint8_t frame_irq_clear;
    uint8_t frame_irq_out;
    apu_length len[4];        // offset 11
    uint8_t reg[16];          // offset 31: last writes to $4000-$400F
    uint8_t dmc_irq_enable;   // 47
    uint8_t dmc_loop;
    uint8_t dmc_irq;
    uint16_t dmc_rate;   // 50
    uint16_t dmc_timer;
    uint8_t dmc_level;   // 54
    uint8_t pad55;
    uint16_t dmc_sample_addr;   // 56
    uint16_t dmc_sample_len;
    uint16_t dmc_bytes;
    uint16_t dmc_addr;
    uint8_t dmc_buffer;   // 64
    uint8_t dmc_bits;
    uint8_t dmc_silent;
    uint8_t dmc_have_buffer;
    uint8_t dmc_shifter;
    uint8_t dmc_out_silent;
    uint8_t dmc_playing;   // 70
    uint8_t dmc_enable;
    uint8_t dmc_enable_delay;
    uint8_t dmc_start_delay;
    uint8_t dmc_dma_cooldown;
    uint8_t implicit_abort;
    uint8_t implicit_abort_armed;
    uint8_t dmc_dma;   // 77: DMA and port fields (dma.h, ports.h)
    uint8_t dmc_dma_halt;
    uint8_t oam_dma;
    uint8_t oam_dma_first;
    uint8_t oam_dma_halt;
    uint8_t oam_dma_aligned;
    uint8_t oam_dma_page;
    uint8_t oam_dma_index;
    uint8_t oam_dma_value;
    uint8_t strobe;   // 86
    uint8_t strobed;
    uint8_t shift[2];
    uint8_t shift_delay[2];
    uint8_t buttons[2];
    apu_pulse pulse1;      // 94
    apu_pulse pulse2;      // 104
    uint16_t tri_period;   // 114
    uint16_t tri_timer;
    uint8_t tri_step;
    uint8_t tri_linear;
    uint8_t tri_linear_reload;
    uint8_t tri_output;
    uint16_t noise_period;   // 122
    uint16_t noise_timer;
    uint16_t noise_lfsr;
    uint8_t noise_env_start;   // 128
    uint8_t noise_env_divider;
    uint8_t noise_env_volume;
    uint8_t pad131;
};
static_assert(sizeof(apu_record) == 132, "APU record must be 132 bytes");
static_assert(offsetof(apu_record, len) == 11 && offsetof(apu_record, reg) == 31);
static_assert(offsetof(apu_record, dmc_rate) == 50 && offsetof(apu_record, dmc_sample_addr) == 56);
static_assert(offsetof(apu_record, dmc_dma) == 77 && offsetof(apu_record, buttons) == 92);
static_assert(offsetof(apu_record, pulse1) == 94 && offsetof(apu_record, pulse2) == 104);
static_assert(offsetof(apu_record, tri_period) == 114 && offsetof(apu_record, noise_period) == 122);
static_assert(offsetof(apu_record, noise_env_start) == 128);

extern apu_record apu;

// Named fields of the record, in hash/dump order.
struct apu_field {
    const char *name;
    uint16_t offset;
    uint8_t width;
};
extern const apu_field apu_fields[49];

// DMC state copied out by apu_debug_dmc (14 bytes).
struct apu_dmc_debug {
    uint16_t dmc_addr;
    uint16_t dmc_bytes;
    uint16_t dmc_timer;
    uint8_t dmc_buffer;
    uint8_t dmc_have_buffer;
    uint8_t dmc_shifter;
    uint8_t dmc_bits;
    uint8_t dmc_out_silent;
    uint8_t dmc_playing;
    uint8_t dmc_enable;
    uint8_t dmc_dma;
};
static_assert(sizeof(apu_dmc_debug) == 14);

extern const uint8_t apu_length_table[32];

void apu_power_on();
void apu_cycle();   // one step, every CPU cycle

// Steps owed. A quiet cycle of translated code (translated/native.h) may
// leave its step owed while the steps from the last IRQ sample on can only
// count (apu_owe_horizon: no event of the frame counter, the DMC timer or
// the ports, no delay running): the IRQ line stays as sampled and no DMA
// can start, so the cycles need neither the sample nor the step then. The
// owed steps are taken in order by apu_owed_run, which apu_sync calls
// before anything else reads or changes the record (the IRQ sample of the
// next cycle that goes through the bus protocol, a register access, a
// state hash or save, a hook, the frame's end).
extern uint32_t apu_owed;       // steps owed
extern uint32_t apu_owe_left;   // further steps that may be owed
uint32_t apu_owe_horizon();     // how many steps from now only count
void apu_owed_run();            // the owed steps; both counts back to 0
// Between cycles a horizon is left only with steps owed, so the count of
// owed steps alone tells whether anything is outstanding.
static inline void apu_sync()
{
    if (apu_owed) apu_owed_run();
}
void apu_sample_irq();                             // drives hw.irq_line
void apu_write(uint16_t address, uint8_t value);   // $4000-$4017
uint8_t apu_read_status();                         // $4015 read
void apu_channel_levels(uint8_t out[5]);
void *apu_state_ptr(uint64_t *size);
uint64_t apu_state_hash(uint64_t seed);
void apu_state_dump(FILE *f);
int apu_irq_output();
uint16_t apu_noise_lfsr();
void apu_debug_set_dmc_timer(uint16_t timer);
void apu_debug_set_noise(uint16_t lfsr, uint16_t timer);
void apu_debug_dmc(apu_dmc_debug *out);
