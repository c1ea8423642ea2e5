// The APU channels and frame counter: one step per CPU cycle (apu_cycle),
// the IRQ sample (apu_sample_irq), the $4000-$4017 register writes and the
// $4015 status read, the DMC output unit, and the record's hash and dump.
// The sample fetches the DMC asks for are performed by the DMA (dma.cpp);
// the channel levels go to the mixer (audio.cpp) at the end of each step.
#include "machine/apu/apu.h"

#include <bit>
#include <cstring>

#include "machine/apu/audio.h"
#include "machine/boards/cart.h"
#include "machine/dma.h"
#include "machine/hw.h"
#include "machine/ports.h"

apu_record apu;

#define APU_FIELD(name, width)                                                                                         \
    {                                                                                                                  \
#name, (uint16_t)offsetof(apu_record, name), width                                                             \
    }

const apu_field apu_fields[49] = {
    APU_FIELD(put, 1),
    APU_FIELD(five_step, 1),
    APU_FIELD(irq_inhibit, 1),
    APU_FIELD(reset_delay, 1),
    APU_FIELD(counter, 2),
    APU_FIELD(quarter, 1),
    APU_FIELD(half, 1),
    APU_FIELD(frame_irq, 1),
    APU_FIELD(frame_irq_clear, 1),
    APU_FIELD(frame_irq_out, 1),
    APU_FIELD(len, 20),
    APU_FIELD(reg, 16),
    APU_FIELD(dmc_irq_enable, 1),
    APU_FIELD(dmc_loop, 1),
    APU_FIELD(dmc_irq, 1),
    APU_FIELD(dmc_rate, 2),
    APU_FIELD(dmc_timer, 2),
    APU_FIELD(dmc_level, 1),
    APU_FIELD(dmc_sample_addr, 2),
    APU_FIELD(dmc_sample_len, 2),
    APU_FIELD(dmc_bytes, 2),
    APU_FIELD(dmc_addr, 2),
    APU_FIELD(dmc_buffer, 1),
    APU_FIELD(dmc_shifter, 1),
    APU_FIELD(dmc_have_buffer, 1),
    APU_FIELD(dmc_out_silent, 1),
    APU_FIELD(dmc_bits, 1),
    APU_FIELD(dmc_silent, 1),
    APU_FIELD(dmc_playing, 1),
    APU_FIELD(dmc_enable, 1),
    APU_FIELD(dmc_enable_delay, 1),
    APU_FIELD(dmc_start_delay, 1),
    APU_FIELD(dmc_dma_cooldown, 1),
    APU_FIELD(implicit_abort, 1),
    APU_FIELD(implicit_abort_armed, 1),
    APU_FIELD(dmc_dma, 1),
    APU_FIELD(dmc_dma_halt, 1),
    APU_FIELD(oam_dma, 1),
    APU_FIELD(oam_dma_first, 1),
    APU_FIELD(oam_dma_halt, 1),
    APU_FIELD(oam_dma_aligned, 1),
    APU_FIELD(oam_dma_page, 1),
    APU_FIELD(oam_dma_index, 1),
    APU_FIELD(oam_dma_value, 1),
    APU_FIELD(strobe, 1),
    APU_FIELD(strobed, 1),
    APU_FIELD(shift, 2),
    APU_FIELD(shift_delay, 2),
    APU_FIELD(buttons, 2),
};

const uint8_t apu_length_table[32] = {
    10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
    12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30,
};

static const uint16_t noise_periods[2][16] = {
    {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068},
    {4, 8, 14, 30, 60, 88, 118, 148, 188, 236, 354, 472, 708, 944, 1890, 3778},
};

static const uint16_t dmc_rates[2][16] = {
    {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54},
    {398, 354, 316, 298, 276, 236, 210, 198, 176, 148, 132, 118, 98, 78, 66, 50},
};

static const uint8_t duty_patterns[4] = {0x40, 0x60, 0x78, 0x9F};

// Frame-counter positions: quarter, quarter+half, quarter, IRQ set,
// four-step end (3 steps), five-step quarter+half, five-step wrap.
enum { EV_Q1, EV_QH1, EV_Q2, EV_IRQ, EV_END4A, EV_END4B, EV_QH5, EV_END5 };
static const uint16_t frame_events[2][8] = {
    {7457, 14913, 22371, 29828, 29829, 29830, 37281, 37282},
    {8313, 16627, 24939, 33252, 33253, 33254, 41565, 41566},
};

// The positions n with fc_lo <= n < fc_lo + fc_span hold no event of either
// region or sequence, so a step there only counts. Worked out again from the
// position alone whenever a step leaves the span, which makes it right for
// any record, a loaded one too.
static uint16_t fc_lo, fc_span;

// What a change from outside the step (a register write, a loaded record,
// power-on) leaves for the coming steps: length reloads and halt flags to
// latch, a triangle output to bring up to date, a mix to work out again.
enum { PENDING_LENGTH = 1, PENDING_TRI = 2 };
static uint8_t pending = PENDING_LENGTH | PENDING_TRI;

uint32_t apu_owed, apu_owe_left;

static void record_changed()
{
    apu_sync();
    pending = PENDING_LENGTH | PENDING_TRI;
    audio_levels_changed();
}

// ---------------------------------------------------------------- units

static inline void envelope_clock(uint8_t r, uint8_t *start, uint8_t *divider, uint8_t *volume)
{
    if (*start) {
        *start = 0;
        *volume = 15;
        *divider = r & 15;
    } else if (*divider) {
        (*divider)--;
    } else {
        *divider = r & 15;
        if (*volume) (*volume)--;
        else if (r & 0x20) *volume = 15;
    }
}

static inline uint32_t sweep_target(int channel, uint16_t period, uint8_t sweep)
{
    uint32_t change = period >> (sweep & 7);
    if (sweep & 8) {
        int32_t t = (int32_t)period - (int32_t)change - (channel == 0 ? 1 : 0);
        return t < 0 ? 0 : (uint32_t)t;
    }
    return period + change;
}

static void sweep_clock(int channel, apu_pulse *p)
{
    uint8_t s = apu.reg[channel == 0 ? 1 : 5];
    if ((s & 0x80) && (s & 7) && p->sweep_divider == 0) {
        uint32_t target = sweep_target(channel, p->period, s);
        if (p->period >= 8 && target <= 0x7FF) p->period = (uint16_t)target;
        p->sweep_divider = (s >> 4) & 7;
        p->sweep_reload = 0;
    } else if (p->sweep_divider == 0 || p->sweep_reload) {
        p->sweep_divider = (s >> 4) & 7;
        p->sweep_reload = 0;
    } else {
        p->sweep_divider--;
    }
}

static void quarter_clock()
{
    envelope_clock(apu.reg[0], &apu.pulse1.env_start, &apu.pulse1.env_divider, &apu.pulse1.env_volume);
    envelope_clock(apu.reg[4], &apu.pulse2.env_start, &apu.pulse2.env_divider, &apu.pulse2.env_volume);
    envelope_clock(apu.reg[12], &apu.noise_env_start, &apu.noise_env_divider, &apu.noise_env_volume);
    if (apu.tri_linear_reload) apu.tri_linear = apu.reg[8] & 127;
    else if (apu.tri_linear) apu.tri_linear--;
    if (!(apu.reg[8] & 0x80)) apu.tri_linear_reload = 0;
}

static void length_counters()
{
    int half = apu.half;
    if (!half && !(apu.len[0].reload | apu.len[1].reload | apu.len[2].reload | apu.len[3].reload)) return;
    for (int i = 0; i < 4; i++) {
        apu_length *l = &apu.len[i];
        if (!half) {
            if (l->reload) {
                l->counter = l->reload_value;
                l->reload = 0;
            }
        } else if (l->reload && l->counter == 0) {
            l->counter = l->reload_value;
            if (!l->enabled) l->counter = 0;
        } else {
            l->reload = 0;
            if (!l->enabled) l->counter = 0;
            else if (l->counter && !l->halt) l->counter--;
        }
    }
}

// A channel's level can change with its step only while its length counter
// runs (and, for a pulse, its period is 8 or more); every other input of the
// levels changes with a register write or a frame clock.
static inline void pulse_timer(int channel, apu_pulse *p)
{
    if (p->timer) p->timer--;
    else {
        p->step = (p->step + 1) & 7;
        p->timer = p->period;
        if (apu.len[channel].counter && p->period >= 8) audio_levels_changed();
    }
}

// The channel timers and the mix, while audio is on. The triangle output
// follows the step while the period is 2 or more; it changes only when the
// step moves or a write or load left it behind.
__attribute__((noinline)) static void channel_timers()
{
    if (!apu.put) {
        pulse_timer(0, &apu.pulse1);
        pulse_timer(1, &apu.pulse2);
    }
    if (apu.noise_timer) apu.noise_timer--;
    else {
        int k = (apu.reg[14] & 0x80) ? 6 : 1;
        uint16_t old = apu.noise_lfsr;
        uint16_t feedback = (old ^ (old >> k)) & 1;
        apu.noise_lfsr = (uint16_t)((old >> 1) | (feedback << 14));
        apu.noise_timer = (uint16_t)(apu.noise_period - 1);
        if (apu.len[3].counter && ((old ^ apu.noise_lfsr) & 1)) audio_levels_changed();
    }
    int tri = pending & PENDING_TRI;
    if (apu.tri_timer) apu.tri_timer--;
    else {
        apu.tri_timer = apu.tri_period;
        if (apu.len[2].counter && apu.tri_linear) {
            apu.tri_step = (apu.tri_step + 1) & 31;
            tri = 1;
        }
    }
    if (tri) {
        pending &= (uint8_t)~PENDING_TRI;
        if (apu.tri_period >= 2) {
            apu.tri_output = apu.tri_step < 16 ? (uint8_t)(15 - apu.tri_step) : (uint8_t)(apu.tri_step - 16);
            audio_levels_changed();
        }
    }
    apu_audio_step();
}

// The DMC output unit, clocked when the timer runs out.
static void dmc_clock()
{
    apu.dmc_timer = apu.dmc_rate;
    if (!apu.dmc_out_silent) {
        audio_levels_changed();
        if (apu.dmc_shifter & 1) {
            if (apu.dmc_level < 126) apu.dmc_level += 2;
        } else if (apu.dmc_level >= 2) {
            apu.dmc_level -= 2;
        }
    }
    apu.dmc_shifter >>= 1;
    apu.dmc_bits--;
    if (apu.dmc_bits != 0) return;
    apu.dmc_bits = 8;
    apu.dmc_out_silent = !apu.dmc_have_buffer;
    if (apu.dmc_have_buffer) {
        apu.dmc_shifter = apu.dmc_buffer;
        apu.dmc_have_buffer = 0;
    }
    if (apu.dmc_bytes == 0 && !apu.implicit_abort_armed) {
        apu.dmc_silent = 1;
    } else {
        if (!apu.dmc_dma && apu.dmc_dma_cooldown != 2) {
            apu.dmc_dma = 1;
            apu.dmc_dma_halt = 1;
        }
        if (apu.implicit_abort_armed) {
            apu.implicit_abort = 1;
            apu.implicit_abort_armed = 0;
        }
        apu.dmc_silent = 0;
    }
}

// The span to the event-free positions around n, or just after n if n is one.
static void frame_span(uint16_t n)
{
    uint32_t lo = 0, hi = 0x10000;
    for (const uint16_t *e = &frame_events[0][0]; e != &frame_events[0][0] + 16; e++) {
        if (*e <= n && *e >= lo) lo = *e + 1u;
        if (*e > n && *e < hi) hi = *e;
    }
    fc_lo = (uint16_t)lo;
    fc_span = (uint16_t)(hi - lo);
}

__attribute__((noinline)) static void frame_counter_events()
{
    int restart = 0;
    if (apu.reset_delay >= 0) {
        restart = apu.reset_delay == 0;
        apu.reset_delay--;
    }
    uint16_t n = (uint16_t)((restart ? 0 : apu.counter) + 1);
    apu.counter = n;
    const uint16_t *e = frame_events[hw_region_timing.pal ? 1 : 0];
    if (n == e[EV_Q1] || n == e[EV_Q2]) {
        apu.quarter = 1;
    } else if (n == e[EV_QH1]) {
        apu.quarter = apu.half = 1;
    } else if (!apu.five_step) {
        if (n == e[EV_IRQ]) {
            apu.frame_irq = 1;
        } else if (n == e[EV_END4A]) {
            apu.quarter = apu.half = 1;
            apu.frame_irq = 1;
            if (!apu.irq_inhibit) apu.frame_irq_out = 1;
        } else if (n == e[EV_END4B]) {
            apu.frame_irq = !apu.irq_inhibit;
            if (!apu.irq_inhibit) apu.frame_irq_out = 1;
            apu.counter = 0;
        }
    } else if (n == e[EV_QH5]) {
        apu.quarter = apu.half = 1;
    } else if (n == e[EV_END5]) {
        apu.counter = 0;
    }
    frame_span(n);
}

static inline void frame_counter()
{
    if (apu.reset_delay < 0) {
        uint16_t n = (uint16_t)(apu.counter + 1);
        if ((uint16_t)(n - fc_lo) < fc_span) {
            apu.counter = n;
            return;
        }
    }
    frame_counter_events();
}

// The quarter and half frame clocks, the length counters and the latch of
// the halt flags; a step runs them when a clock is due or a write is waiting.
__attribute__((noinline)) static void frame_units(int on)
{
    if (apu.quarter) {
        apu.quarter = 0;
        if (on) quarter_clock();
    }
    if (apu.half && on) {
        sweep_clock(0, &apu.pulse1);
        sweep_clock(1, &apu.pulse2);
    }
    length_counters();
    apu.half = 0;
    apu.len[0].halt = (apu.reg[0] >> 5) & 1;
    apu.len[1].halt = (apu.reg[4] >> 5) & 1;
    apu.len[2].halt = (apu.reg[8] >> 7) & 1;
    apu.len[3].halt = (apu.reg[12] >> 5) & 1;
    if (!(apu.len[0].reload | apu.len[1].reload | apu.len[2].reload | apu.len[3].reload))
        pending &= (uint8_t)~PENDING_LENGTH;
    audio_levels_changed();
}

// ---------------------------------------------------------------- step

// The rarer parts of a step, kept out of line so the common step stays short.

// The controller ports: shifting after a read, reloading while strobed.
__attribute__((noinline)) static void ports(int put)
{
    hw_ports_step();
    if (!put) hw_ports_reload();
}

__attribute__((noinline)) static void put_delays()
{
    if (apu.frame_irq_clear) {
        apu.frame_irq_out = 0;
        apu.frame_irq = 0;
        apu.frame_irq_clear = 0;
    }
    if (apu.dmc_start_delay && --apu.dmc_start_delay == 0 && !apu.dmc_dma) {
        apu.dmc_dma = 1;
        apu.dmc_dma_halt = 1;
        apu.dmc_silent = 0;
    }
}

__attribute__((noinline)) static void dmc_timer_out()
{
    apu.dmc_timer = 0;
    dmc_clock();
}

// The DMC's DMA cooldown (get cycles) and the delay of a $4015 enable.
__attribute__((noinline)) static void dmc_delays(int put)
{
    if (!put && apu.dmc_dma_cooldown) apu.dmc_dma_cooldown = apu.dmc_dma_cooldown >= 2 ? apu.dmc_dma_cooldown - 2 : 0;
    if (apu.dmc_enable_delay && --apu.dmc_enable_delay == 0) {
        apu.dmc_playing = apu.dmc_enable;
        if (!apu.dmc_enable) apu.dmc_bytes = 0;
    }
}

// Eight bytes of the record from `field` on as one word, to test several
// rarely set fields with one mask.
static_assert(std::endian::native == std::endian::little);
static inline uint64_t record_word(const void *field)
{
    uint64_t w;
    std::memcpy(&w, field, sizeof w);
    return w;
}

// The rare parts of a step, each tested with one mask: the ports busy
// (strobe, strobed, shift_delay[2]), the DMC delays running
// (dmc_enable_delay, dmc_dma_cooldown), a frame clock or length write due
// (quarter, half, the pending length work).
static inline uint64_t ports_busy() { return record_word(&apu.strobe) & 0x0000FFFF0000FFFFull; }
static inline uint64_t dmc_delays_running() { return record_word(&apu.dmc_enable_delay) & 0xFF00FF; }
static inline uint64_t frame_units_due() { return (record_word(&apu.quarter) & 0xFFFF) | (pending & PENDING_LENGTH); }

void apu_cycle()
{
    int put = apu.put;
    if (ports_busy()) ports(put);
    if (put) {
        if (apu.frame_irq_clear | apu.dmc_start_delay) put_delays();
    } else {
        // Rates are even; a debug-set odd timer also runs out rather than wrap.
        if (apu.dmc_timer <= 2) dmc_timer_out();
        else apu.dmc_timer -= 2;
    }
    if (dmc_delays_running()) dmc_delays(put);
    frame_counter();
    int on = audio.enabled & 1;
    if (frame_units_due()) frame_units(on);
    if (on) channel_timers();
    apu.put = (uint8_t)(put ^ 1);
}

uint32_t apu_owe_horizon()
{
    if (ports_busy() | apu.frame_irq_clear | apu.dmc_start_delay | dmc_delays_running() | frame_units_due() ||
        apu.reset_delay >= 0)
        return 0;
    // The frame counter only counts while its position stays in the span.
    uint16_t d = (uint16_t)(apu.counter + 1 - fc_lo);
    if (d >= fc_span) return 0;
    uint32_t fc = (uint32_t)(fc_span - d);
    // The DMC timer only counts down on the get steps that find it above 2:
    // (timer - 1) / 2 of them, the first one step away when this is a put.
    uint32_t gets = apu.dmc_timer > 2 ? (apu.dmc_timer - 1u) / 2 : 0;
    uint32_t dmc = (apu.put ? 1u : 0u) + 2 * gets;
    return fc < dmc ? fc : dmc;
}

// The owed steps: what apu_cycle does on a step that only counts. A run of
// quiet cycles (hw_quiet_left) leaned on the steps that may still be owed,
// so it ends here first (its cycles to come taken back), whoever settles
// them.
void apu_owed_run()
{
    hw_quiet_settle();
    uint32_t n = apu_owed;
    apu_owed = apu_owe_left = 0;
    // The get steps among them (the DMC timer's) and the frame counter in
    // one go; the channel timers read only the put flag of each step.
    uint32_t gets = apu.put ? n / 2 : (n + 1) / 2;
    apu.dmc_timer = (uint16_t)(apu.dmc_timer - 2 * gets);
    apu.counter = (uint16_t)(apu.counter + n);
    if (audio.enabled & 1) {
        for (; n; n--) {
            channel_timers();
            apu.put ^= 1;
        }
    } else {
        apu.put ^= n & 1;
    }
}

void apu_sample_irq()
{
    hw.irq_line = (uint8_t)(apu.frame_irq_out || apu.dmc_irq || hw_cart_irq());
    if (apu.frame_irq && !apu.irq_inhibit) apu.frame_irq_out = 1;
}

// ---------------------------------------------------------------- registers

static void length_write(int channel, uint8_t value)
{
    if (!apu.len[channel].enabled) return;
    apu.len[channel].reload_value = apu_length_table[value >> 3];
    apu.len[channel].reload = 1;
}

static void pulse_high_write(int channel, apu_pulse *p, uint8_t value)
{
    length_write(channel, value);
    p->period = (uint16_t)((p->period & 0xFF) | ((value & 7) << 8));
    p->step = 0;
    p->env_start = 1;
}

static void status_write(uint8_t value)
{
    apu.dmc_enable = (value >> 4) & 1;
    for (int i = 0; i < 4; i++) {
        apu.len[i].enabled = (value >> i) & 1;
        if (!apu.len[i].enabled) apu.len[i].counter = 0;
    }
    apu.dmc_enable_delay = apu.put ? 3 : 4;
    apu.dmc_irq = 0;
    if (value & 0x10) {
        if (apu.dmc_bytes == 0) {
            apu.dmc_bytes = apu.dmc_sample_len;
            apu.dmc_addr = apu.dmc_sample_addr;
            if (apu.dmc_silent) apu.dmc_start_delay = 2;
        }
        if ((!apu.put && apu.dmc_timer == 10) || (apu.put && apu.dmc_timer == 8)) apu.implicit_abort_armed = 1;
    } else {
        if (apu.dmc_timer == 2 && !apu.put) apu.dmc_enable_delay = 6;
        else if (apu.dmc_timer == apu.dmc_rate && apu.put) apu.dmc_enable_delay = 5;
    }
}

void apu_write(uint16_t address, uint8_t value)
{
    int pal = hw_region_timing.pal ? 1 : 0;
    record_changed();
    if (address <= 0x400F) apu.reg[address & 15] = value;
    switch (address) {
    case 0x4001: apu.pulse1.sweep_reload = 1; break;
    case 0x4005: apu.pulse2.sweep_reload = 1; break;
    case 0x4002: apu.pulse1.period = (uint16_t)((apu.pulse1.period & 0x700) | value); break;
    case 0x4006: apu.pulse2.period = (uint16_t)((apu.pulse2.period & 0x700) | value); break;
    case 0x4003: pulse_high_write(0, &apu.pulse1, value); break;
    case 0x4007: pulse_high_write(1, &apu.pulse2, value); break;
    case 0x400A: apu.tri_period = (uint16_t)((apu.tri_period & 0x700) | value); break;
    case 0x400B:
        length_write(2, value);
        apu.tri_period = (uint16_t)((apu.tri_period & 0xFF) | ((value & 7) << 8));
        apu.tri_linear_reload = 1;
        break;
    case 0x400E: apu.noise_period = noise_periods[pal][value & 15]; break;
    case 0x400F:
        length_write(3, value);
        apu.noise_env_start = 1;
        break;
    case 0x4010:
        apu.dmc_irq_enable = (value >> 7) & 1;
        apu.dmc_loop = (value >> 6) & 1;
        apu.dmc_rate = dmc_rates[pal][value & 15];
        if (!(value & 0x80)) apu.dmc_irq = 0;
        break;
    case 0x4011: apu.dmc_level = value & 127; break;
    case 0x4012: apu.dmc_sample_addr = (uint16_t)(0xC000 + value * 64); break;
    case 0x4013: apu.dmc_sample_len = (uint16_t)(value * 16 + 1); break;
    case 0x4014: dma_start_oam(value); break;
    case 0x4015: status_write(value); break;
    case 0x4016: hw_ports_write(value); break;
    case 0x4017:
        apu.five_step = (value >> 7) & 1;
        apu.irq_inhibit = (value >> 6) & 1;
        if (value & 0x80) apu.quarter = apu.half = 1;
        if (value & 0x40) apu.frame_irq = apu.frame_irq_out = 0;
        apu.reset_delay = apu.put ? 3 : 4;
        break;
    default: break;
    }
}

uint8_t apu_read_status()
{
    apu_sync();
    uint8_t v = (uint8_t)((apu.dmc_irq << 7) | (apu.frame_irq << 6) | (hw.internal_bus & 0x20));
    if (apu.dmc_enable && apu.dmc_bytes) v |= 0x10;
    for (int i = 0; i < 4; i++)
        if (apu.len[i].counter) v |= (uint8_t)(1 << i);
    hw.internal_bus = v;
    apu.frame_irq_clear = 1;
    return v;
}

// ---------------------------------------------------------------- levels

static inline uint8_t pulse_level(int channel, const apu_pulse *p)
{
    uint8_t r = apu.reg[channel * 4];
    if (!((duty_patterns[r >> 6] >> (7 - p->step)) & 1)) return 0;
    if (!apu.len[channel].counter || p->period < 8) return 0;
    if (sweep_target(channel, p->period, apu.reg[channel * 4 + 1]) > 0x7FF) return 0;
    return (r & 0x10) ? (r & 15) : p->env_volume;
}

void apu_channel_levels(uint8_t out[5])
{
    apu_sync();
    out[0] = pulse_level(0, &apu.pulse1);
    out[1] = pulse_level(1, &apu.pulse2);
    out[2] = apu.tri_output;
    uint8_t r = apu.reg[12];
    if (apu.len[3].counter && !(apu.noise_lfsr & 1)) out[3] = (r & 0x10) ? (r & 15) : apu.noise_env_volume;
    else out[3] = 0;
    out[4] = apu.dmc_level;
}

// ---------------------------------------------------------------- lifecycle

void apu_power_on()
{
    record_changed();
    std::memset(&apu, 0, sizeof apu);
    apu.put = 1;
    apu.reset_delay = -1;
    apu.dmc_rate = hw_region_timing.pal ? 398 : 428;
    apu.dmc_timer = 1022;
    apu.dmc_addr = 0xC000;
    apu.dmc_sample_addr = 0xC000;
    apu.dmc_sample_len = 1;
    apu.dmc_bits = 8;
    apu.dmc_silent = 1;
    apu.dmc_out_silent = 1;
    apu.noise_lfsr = 1;
    apu.noise_period = 4;
    apu.tri_output = 15;
}

void *apu_state_ptr(uint64_t *size)
{
    record_changed();   // a save state is about to be loaded into it, perhaps
    if (size) *size = sizeof apu;
    return &apu;
}

uint64_t apu_state_hash(uint64_t x)
{
    apu_sync();
    const uint8_t *base = (const uint8_t *)&apu;
    uint64_t c = 0;
    for (const apu_field &f : apu_fields)
        for (unsigned i = 0; i < f.width; i++) c = c * 131 + base[f.offset + i];
    return x ^ ((x << 6) + (x >> 2) + c + 0x9E3779B97F4A7C15ull);
}

void apu_state_dump(FILE *f)
{
    apu_sync();
    const uint8_t *base = (const uint8_t *)&apu;
    for (const apu_field &fl : apu_fields) {
        std::fprintf(f, "apu.%s", fl.name);
        for (unsigned i = 0; i < fl.width; i++)
            std::fprintf(f, "%s%02X", (i % 32) == 0 ? " " : "", base[fl.offset + i]);
        std::fputc('\n', f);
    }
}

int apu_irq_output()
{
    apu_sync();
    return (apu.frame_irq_out || apu.dmc_irq) ? 1 : 0;
}

uint16_t apu_noise_lfsr() { return apu.noise_lfsr; }

void apu_debug_set_dmc_timer(uint16_t timer)
{
    apu_sync();
    apu.dmc_timer = timer;
}

void apu_debug_set_noise(uint16_t lfsr, uint16_t timer)
{
    record_changed();
    apu.noise_lfsr = lfsr;
    apu.noise_timer = timer;
}

void apu_debug_dmc(apu_dmc_debug *out)
{
    apu_sync();
    out->dmc_addr = apu.dmc_addr;
    out->dmc_bytes = apu.dmc_bytes;
    out->dmc_timer = apu.dmc_timer;
    out->dmc_buffer = apu.dmc_buffer;
    out->dmc_have_buffer = apu.dmc_have_buffer;
    out->dmc_shifter = apu.dmc_shifter;
    out->dmc_bits = apu.dmc_bits;
    out->dmc_out_silent = apu.dmc_out_silent;
    out->dmc_playing = apu.dmc_playing;
    out->dmc_enable = apu.dmc_enable;
    out->dmc_dma = apu.dmc_dma;
}
