// The disk system's sound unit: a 64-step 6-bit wavetable channel with a
// volume envelope, a frequency modulator driven by a 64-entry table with its
// own envelope, and a master volume.  Its registers live in the drive block
// of hw_cart (bytes 40-219, so the "CART" chunk saves them); the drive clocks
// it once per CPU cycle and the mixer reads its level as expansion audio.
#include "machine/fds/fds.h"

#include <cstring>

#include "machine/boards/cart.h"
#include "machine/ring.h"

// The drive calls fds_audio_clock once per CPU cycle. The two envelopes count their timers down,
// the modulator carries a 16-bit accumulator through the table to move the signed counter, and
// refresh_mod_out turns counter, gain and pitch into an offset that is added to freq to drive the
// wave accumulator. fds_audio_write resets timers and recomputes that offset as registers change.
// The profile set by fds_audio_set_profile decides when the output sample is latched and how halt
// and wave writes interact. Steps are counted per frame and pushed to the ring under EV_AUDIO;
// gain changes go out under EV_ENV.
enum { EV_ENV = 22, EV_AUDIO = 23 };

// Counter delta for each 3-bit table entry. Entry 4 is handled in fds_audio_clock as a reset to 0,
// so its 0 here is never added.
static const int MOD_STEP[8] = {0, 1, 2, 4, 0, -4, -2, -1};
// Indexed by master_vol & 3; level_of divides by 1152, so factor 36 at gain 32 gives 36*32*63/1152
// = 63, the sample unchanged.
static const int MASTER_FACTOR[4] = {36, 24, 17, 14};
// One-pole low-pass at 2000 Hz, stepped once per CPU cycle.
static const double LOWPASS_K = 0.006996619374217472;
static const double HARDWARE_SCALE = 0.00566917917977328;

// Unit state outside the saved block.
static uint8_t variant;    // mesen2 and hardware profiles
// Both flags stay 0 under profile 0; set only by fds_audio_set_profile.
static uint8_t hardware;   // hardware profile
// Filter memory, advanced only under the hardware profile, once per fds_audio_level call.
static double lowpass_y;
// Per-frame step counts, cleared by fds_audio_frame_end and power-on.
static uint32_t wave_steps, mod_steps;

// The block has no storage of its own; every field lives in the drive block bytes, which is why
// state saves carry it.
static inline fds_sound_block &snd(void) { return *reinterpret_cast<fds_sound_block *>(hw_cart.fds.sound); }

// Example: counter 10 and gain 5 give p = 50 and t = 3. The remainder is nonzero and bit 11 is
// clear, so t becomes 5. With freq 256, m = 1280 and mod_out = 20 + bit 5 of m (0) = 20. t is
// wrapped into -64..191 before the multiply.
static void refresh_mod_out(fds_sound_block &s)
{
    int32_t p = (int32_t)s.counter * (int32_t)s.mod_gain;
    int32_t t = (int16_t)p >> 4;
    if (!(p & 0x800) && (p & 15)) t += s.counter >= 0 ? 2 : -1;
    if (t > 191) t -= 256;
    if (t < -64) t += 256;
    int32_t m = t * (int32_t)s.freq;
    s.mod_out = (m >> 6) + ((m >> 5) & 1);
}

// Cycles between envelope steps: speed 0 with master_speed 232 gives 8*232 = 1856, and speed 63
// gives 512*232 = 118784. A master_speed of 0 gives 0, but fds_audio_clock skips envelopes then.
static inline uint32_t envelope_period(const fds_sound_block &s, uint8_t speed)
{
    return ((uint32_t)speed * 8 + 8) * s.master_speed;
}

void fds_audio_set_profile(int32_t profile)
{
    variant = profile == 1 || profile == 2;
    hardware = profile == 2;
}

void fds_audio_power_on(void)
{
    // Only master_speed is set in the block; the other sound fields keep whatever the drive block
    // holds.
    snd().master_speed = 232;
    wave_steps = mod_steps = 0;
    lowpass_y = 0.0;
}

static inline uint8_t level_of(const fds_sound_block &s, uint8_t sample)
{
    // Gain can be written up to 63 through $4080, but the output treats anything above 32 as 32.
    unsigned gain = s.vol_gain < 32 ? s.vol_gain : 32;
    return (uint8_t)((unsigned)MASTER_FACTOR[s.master_vol & 3] * gain * sample / 1152);
}

static inline void wave_advance(fds_sound_block &s, int32_t d)
{
    // A carry out of bit 15 moves one wave step. With d = 256 that happens every 256 cycles, so
    // the 64-step wave repeats every 16384 cycles.
    uint32_t sum = (uint32_t)s.wave_acc + (uint32_t)d;
    s.wave_acc = (uint16_t)sum;
    if (sum > 0xFFFF) {
        s.wave_pos = (s.wave_pos + 1) & 63;
        wave_steps++;
    }
}

void fds_audio_clock(void)
{
    fds_sound_block &s = snd();
    // Halt, the $4083 envelope-disable bit, or a zero master_speed freezes both envelopes and
    // their timers.
    if (!s.halt && !s.env_disabled && s.master_speed) {
        if (!s.vol_off && --s.vol_timer == 0) {
            s.vol_timer = envelope_period(s, s.vol_speed);
            uint8_t g = s.vol_gain;
            if (s.vol_inc) {
                // Gain ramps up to 32 or down to 0 and then holds; a ring event is pushed only
                // when the value actually moves.
                if (g < 32) g++;
            } else if (g > 0) g--;
            if (g != s.vol_gain) {
                s.vol_gain = g;
                rur_ring_push(EV_ENV, 0, g);
            }
        }
        if (!s.mod_off && --s.mod_timer == 0) {
            s.mod_timer = envelope_period(s, s.mod_speed);
            uint8_t g = s.mod_gain;
            if (s.mod_inc) {
                if (g < 32) g++;
            } else if (g > 0) g--;
            if (g != s.mod_gain) {
                s.mod_gain = g;
                rur_ring_push(EV_ENV, 1, g);
            }
            // Recomputed on every mod-timer expiry, even when the gain held.
            refresh_mod_out(s);
        }
    }
    // A table step is taken on each carry out of the 16-bit accumulator; a zero mod_freq or the
    // disable bit stops the modulator.
    if (!s.disabled && s.mod_freq) {
        uint32_t sum = (uint32_t)s.mod_acc + s.mod_freq;
        s.mod_acc = (uint16_t)sum;
        if (sum > 0xFFFF) {
            unsigned step = s.mod_table[s.mod_pos] & 7;
            if (step == 4) {
                s.counter = 0;
            } else {
                int c = s.counter + MOD_STEP[step];
                // Keeps the counter in -64..63: 62 + 4 = 66 wraps to -62.
                if (c > 63) c -= 128;
                if (c < -64) c += 128;
                s.counter = (int8_t)c;
            }
            s.mod_pos = (s.mod_pos + 1) & 63;
            mod_steps++;
            refresh_mod_out(s);
        }
    }
    // Effective pitch; a result below 1 holds the wave position.
    int32_t d = s.mod_out + s.freq;
    // Mesen2/hardware profiles latch the sample before stepping and hold it while wave RAM is
    // writable. Profile 0 instead resets to step 0 on halt and keeps updating out during wave
    // writes but stops stepping.
    if (variant) {
        if (!s.wave_write) s.out = level_of(s, s.wave[s.wave_pos]);
        if (!s.halt && d >= 1) wave_advance(s, d);
    } else if (s.halt) {
        s.wave_pos = 0;
        s.out = level_of(s, s.wave[0]);
    } else {
        s.out = level_of(s, s.wave[s.wave_pos]);
        if (d >= 1 && !s.wave_write) wave_advance(s, d);
    }
}

void fds_audio_write(uint16_t addr, uint8_t value)
{
    fds_sound_block &s = snd();
    if (addr >= 0x4040 && addr <= 0x407F) {
        // Wave RAM takes writes only while $4089 bit 7 is set; values are cut to 6 bits.
        if (s.wave_write) s.wave[addr & 63] = value & 63;
        return;
    }
    // Raw copy of every $4080-$408A write, kept apart from the decoded fields.
    if (addr >= 0x4080 && addr <= 0x408A) s.regs[addr - 0x4080] = value;
    switch (addr) {
    case 0x4080:
        s.vol_speed = value & 63;
        s.vol_inc = value >> 6 & 1;
        s.vol_off = value >> 7 & 1;
        s.vol_timer = envelope_period(s, s.vol_speed);
        // Bit 7 also turns the envelope off, so the written gain stays fixed.
        if (value & 0x80) s.vol_gain = value & 63;
        if (variant) refresh_mod_out(s);
        break;
    case 0x4082:
        s.freq = (uint16_t)((s.freq & 0xF00) | value);
        if (variant) refresh_mod_out(s);
        break;
    case 0x4083:
        s.env_disabled = value >> 6 & 1;
        s.halt = value >> 7 & 1;
        if (variant && s.halt) s.wave_pos = 0;
        if (s.env_disabled) {
            s.vol_timer = envelope_period(s, s.vol_speed);
            s.mod_timer = envelope_period(s, s.mod_speed);
        }
        // freq is 12 bits: the low byte comes from $4082 and the high nibble from $4083.
        s.freq = (uint16_t)((s.freq & 0xFF) | (value & 15) << 8);
        if (variant) refresh_mod_out(s);
        break;
    case 0x4084:
        s.mod_speed = value & 63;
        s.mod_inc = value >> 6 & 1;
        s.mod_off = value >> 7 & 1;
        s.mod_timer = envelope_period(s, s.mod_speed);
        if (value & 0x80) s.mod_gain = value & 63;
        refresh_mod_out(s);
        break;
    case 0x4085:
        // 7-bit two's complement: 0x3F gives 63, 0x40 gives -64, 0x7F gives -1.
        s.counter = (int8_t)((value & 0x40) ? (value & 0x7F) - 128 : (value & 0x7F));
        refresh_mod_out(s);
        break;
    case 0x4086: s.mod_freq = (uint16_t)((s.mod_freq & 0xF00) | value); break;
    case 0x4087:
        s.mod_freq = (uint16_t)((s.mod_freq & 0xFF) | (value & 15) << 8);
        s.disabled = value >> 7 & 1;
        if (s.disabled) s.mod_acc = 0;
        break;
    case 0x4088:
        if (s.disabled) {
            // Table writes land only while the modulator is disabled. Each fills two entries and
            // advances by 2, so 32 writes cover all 64.
            s.mod_table[s.mod_pos] = value & 7;
            s.mod_table[(s.mod_pos + 1) & 63] = value & 7;
            s.mod_pos = (s.mod_pos + 2) & 63;
        }
        break;
    case 0x4089:
        s.master_vol = value & 3;
        s.wave_write = value >> 7 & 1;
        break;
    case 0x408A: s.master_speed = value; break;
    default: break;
    }
}

int fds_audio_read(uint16_t addr, uint8_t *value)
{
    const fds_sound_block &s = snd();
    uint8_t v;
    // While writes are enabled, the addressed entry is returned; otherwise the sample at the
    // playback position is returned whatever the address.
    if (addr >= 0x4040 && addr <= 0x407F) v = s.wave[s.wave_write ? (addr & 63) : s.wave_pos];
    else if (addr == 0x4090) v = s.vol_gain;
    else if (addr == 0x4092) v = s.mod_gain;
    else return 0;
    *value = (uint8_t)((*value & 0xC0) | (v & 0x3F));
    // 1 tells the caller the address belongs to the unit. Bits 6-7 of *value are kept from what
    // the caller passed in.
    return 1;
}

double fds_audio_level(void)
{
    uint8_t out = snd().out;
    // Linear scale without filtering: out 63 gives 0.252.
    if (!hardware) return out * 0.004;
    // Moves y a fraction LOWPASS_K toward the scaled sample, so the 2000 Hz cutoff holds only at
    // one call per CPU cycle.
    lowpass_y += LOWPASS_K * (out * HARDWARE_SCALE - lowpass_y);
    return lowpass_y;
}

void fds_audio_frame_end(void)
{
    // mod_steps saturates at 65535 to fit the 16-bit field; wave_steps goes whole. Frames with no
    // steps push nothing.
    if (mod_steps || wave_steps) rur_ring_push(EV_AUDIO, (uint16_t)(mod_steps > 65535 ? 65535 : mod_steps), wave_steps);
    mod_steps = wave_steps = 0;
}

// Little-endian, as is put32.
static inline void put16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static inline void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// Fixed 171-byte layout. master_speed appears at both 10 and 21, and bytes 101-104 stay zero from
// the memset.
uint32_t rur_fds_audio_state(uint8_t out[171])
{
    const fds_sound_block &s = snd();
    memset(out, 0, 171);
    out[0] = s.vol_speed;
    out[1] = s.vol_gain;
    out[2] = s.vol_off;
    out[3] = s.vol_inc;
    put16(out + 4, s.freq);
    put32(out + 6, s.vol_timer);
    out[10] = s.master_speed;
    out[11] = s.mod_speed;
    out[12] = s.mod_gain;
    out[13] = s.mod_off;
    out[14] = s.mod_inc;
    put16(out + 15, s.mod_freq);
    put32(out + 17, s.mod_timer);
    out[21] = s.master_speed;
    out[22] = (uint8_t)s.counter;
    out[23] = s.disabled;
    out[24] = s.mod_pos;
    put16(out + 25, s.mod_acc);
    memcpy(out + 27, s.mod_table, 64);
    put32(out + 91, (uint32_t)s.mod_out);
    out[95] = s.wave_write;
    out[96] = s.env_disabled;
    out[97] = s.halt;
    out[98] = s.master_vol;
    put16(out + 99, s.wave_acc);
    out[105] = s.wave_pos;
    out[106] = s.out;
    memcpy(out + 107, s.wave, 64);
    return 171;
}

// Human-readable dump: wave bytes in hex, and table entries as one run of digits.
void fds_audio_state_dump(FILE *f)
{
    const fds_sound_block &s = snd();
    fprintf(f, "fds.vol speed=%u gain=%u off=%u inc=%u freq=%03X timer=%u\n", s.vol_speed, s.vol_gain, s.vol_off,
            s.vol_inc, s.freq, s.vol_timer);
    fprintf(f,
            "fds.mod speed=%u gain=%u off=%u inc=%u freq=%03X timer=%u counter=%d disabled=%u pos=%u "
            "acc=%04X out=%d\n",
            s.mod_speed, s.mod_gain, s.mod_off, s.mod_inc, s.mod_freq, s.mod_timer, s.counter, s.disabled, s.mod_pos,
            s.mod_acc, s.mod_out);
    fprintf(f,
            "fds.sound master_speed=%02X env_disabled=%u halt=%u master_vol=%u wave_write=%u pos=%u "
            "acc=%04X out=%u\n",
            s.master_speed, s.env_disabled, s.halt, s.master_vol, s.wave_write, s.wave_pos, s.wave_acc, s.out);
    fputs("fds.wave", f);
    for (int i = 0; i < 64; i++) fprintf(f, " %02X", s.wave[i]);
    fputs("\nfds.mod_table ", f);
    for (int i = 0; i < 64; i++) fprintf(f, "%u", s.mod_table[i]);
    fputc('\n', f);
}
