// The audio output stage: the per-step mix of the APU channel levels and the
// cartridge's expansion audio through the non-linear pulse and TND tables, a
// box-average resampler to the host's rate, the NES (90 Hz and 440 Hz
// high-pass, 14 kHz low-pass) and Famicom (37 Hz high-pass) output filters,
// and the 32768-sample ring the host drains once a frame.
#include "machine/apu/audio.h"

#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/rur.h"

// Each call to accumulate counts as one CPU cycle: it adds the current mix plus the cartridge
// level to a running sum. Once phase reaches step, the average goes through apu_debug_emit into
// the ring. apu_audio_enable must run with a positive rate before any mixing, because it sets
// step, the filter coefficients and both lookup tables. The host then drains the ring with
// apu_audio_read. console_request keeps the raw request, and resolve_variant turns a 0 into NES or
// Famicom from the cartridge.
audio_record audio;
int32_t console_request;

static const double HP1_RC = 0.0017683882565766166;    // 1/(2 pi 90 Hz)
static const double HP2_RC = 0.0003617157797543079;    // 1/(2 pi 440 Hz)
static const double LP_RC = 0.000011368210220849678;   // 1/(2 pi 14 kHz)
static const double FAM_RC = 0.004301484948429608;     // 1/(2 pi 37 Hz)

// A nonzero request comes back unchanged; 0 gives 2 for a Famicom-only cartridge and 1 otherwise.
static int32_t resolve_variant(int32_t request)
{
    if (request) return request;
    return hw_cart_famicom_only() ? 2 : 1;
}

void apu_audio_enable(int32_t enable, int32_t rate)
{
    // A rate of zero or below forces enabled to 0 whatever enable says; otherwise only bit 0 of
    // enable turns the stage on.
    audio.enabled = rate <= 0 ? 0 : (uint8_t)enable;
    if (!(audio.enabled & 1)) return;
    // step can be fractional and phase keeps the remainder. For a hypothetical 1789773 Hz clock at
    // 44100 Hz, step is about 40.58, so averages alternate between 40 and 41 steps.
    audio.step = rur_cpu_hz() / rate;
    audio.phase = 0;
    audio.sum = 0;
    audio.count = 0;
    audio.variant = resolve_variant(console_request);
    // Forces the first apu_audio_step to compute the mix afresh.
    audio.mixed_valid = 0;
    double dt = 1.0 / rate;
    audio.hp1_k = HP1_RC / (HP1_RC + dt);
    audio.hp2_k = HP2_RC / (HP2_RC + dt);
    // At 44100 Hz, dt is about 22.68 µs, which gives lp_k of about 0.666.
    audio.lp_k = dt / (dt + LP_RC);
    audio.fam_k = FAM_RC / (FAM_RC + dt);
    audio.pulse_table[0] = 0;
    // Index is the sum of the two pulse levels; entry 15 is 95.52 / (541.9 + 100), about 0.149.
    for (int n = 1; n < 31; n++) audio.pulse_table[n] = (float)(95.52 / (8128.0 / n + 100));
    audio.tnd_table[0] = 0;
    // Sized for indices up to 202, e.g. 3·15 + 2·15 + 127.
    for (int n = 1; n < 203; n++) audio.tnd_table[n] = (float)(163.67 / (24329.0 / n + 100));
}

int rur_audio_enable(int32_t rate)
{
    apu_audio_enable(rate > 0, rate);
    return rate > 0 ? 1 : 0;
}

void apu_debug_emit(double x)
{
    audio_record *a = &audio;
    // The NES chain feeds hp1 into hp2 into the low-pass. The Famicom high-pass runs on the raw
    // input in parallel, and both chains update every sample whichever variant is chosen.
    a->hp1_out = a->hp1_k * (x + a->hp1_out - a->hp1_in);
    a->hp1_in = x;
    a->hp2_out = a->hp2_k * (a->hp1_out + a->hp2_out - a->hp2_in);
    a->hp2_in = a->hp1_out;
    a->lp_out = a->lp_out + a->lp_k * (a->hp2_out - a->lp_out);
    a->fam_out = a->fam_k * (x + a->fam_out - a->fam_in);
    a->fam_in = x;
    double y = (a->variant == 2 ? a->fam_out : a->lp_out) * 30000.0;
    if (y > 32767.0) y = 32767.0;
    if (y < -32768.0) y = -32768.0;
    // On a full ring, read skips past the oldest sample so it is dropped. At most AUDIO_RING_SIZE
    // - 1 samples are held, because read == write means empty.
    uint32_t next = (a->write + 1) % AUDIO_RING_SIZE;
    if (next == a->read) a->read = (a->write + 2) % AUDIO_RING_SIZE;
    a->ring[a->write] = (int16_t)y;
    a->write = next;
}

static inline float channel_mix()
{
    uint8_t l[5];
    apu_channel_levels(l);
    return audio.pulse_table[l[0] + l[1]] + audio.tnd_table[3 * l[2] + 2 * l[3] + l[4]];
}

static inline void accumulate(float mixed)
{
    // Expansion audio is added linearly after the non-linear tables.
    double v = (double)mixed + hw_cart_audio_level();
    audio.sum += v;
    audio.count += 1;
    audio.phase += 1;
    if (audio.phase >= audio.step) {
        audio.phase -= audio.step;
        // count is at least 1 here, since it was just incremented.
        double x = audio.sum / audio.count;
        audio.sum = 0;
        audio.count = 0;
        apu_debug_emit(x);
    }
}

void apu_audio_mix() { accumulate(channel_mix()); }

void apu_audio_step()
{
    // The cached mix is reused until audio_levels_changed clears mixed_valid; apu_audio_mix always
    // recomputes.
    if (!audio.mixed_valid) {
        audio.mixed = channel_mix();
        audio.mixed_valid = 1;
    }
    accumulate(audio.mixed);
}

uint64_t apu_audio_read(int16_t *out, uint64_t n)
{
    uint64_t got = 0;
    // Stops at n or when empty; the return value may be less than n.
    while (got < n && audio.read != audio.write) {
        out[got++] = audio.ring[audio.read];
        audio.read = (audio.read + 1) % AUDIO_RING_SIZE;
    }
    return got;
}

uint64_t rur_audio_read(int16_t *out, uint64_t n) { return apu_audio_read(out, n); }

void apu_set_console(int32_t variant)
{
    console_request = variant;
    // The live variant follows only while enabled is exactly 1; otherwise the next
    // apu_audio_enable resolves it.
    if (audio.enabled == 1) audio.variant = resolve_variant(variant);
}

void rur_set_console(int32_t variant) { apu_set_console(variant); }

// Reports the resolved console, never 0.
int32_t apu_console() { return resolve_variant(console_request); }

int32_t rur_console() { return apu_console(); }

const char *rur_console_name(int32_t variant)
{
    if (variant == 1) return "nes";
    if (variant == 2) return "famicom";
    return "default";
}
