// The VRC7's FM sound core (see opll.h): phase generator with vibrato,
// envelope generator (attack, decay, sustain, release with key-scaled rates),
// log-sine operators with half-wave rectification, modulator self-feedback,
// key-scale level, tremolo, and the VRC7's built-in instrument set.  Sine and
// exponent tables are constant, built once; every changing value lives in the
// OPLL record.
#include "machine/boards/opll.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Slot envelope states kept in env_state; OPLL_EG_OFF is zero, so the slots OPLL_reset clears
// start switched off and eg_step holds them at 127 until key_on.
enum { OPLL_EG_OFF, OPLL_EG_ATTACK, OPLL_EG_DECAY, OPLL_EG_SUSTAIN, OPLL_EG_RELEASE };

// The VRC7's built-in instruments 1-15 (instrument 0 is the user one).
static const uint8_t VRC7_PATCHES[15][8] = {
    {0x03, 0x21, 0x05, 0x06, 0xE8, 0x81, 0x42, 0x27}, {0x13, 0x41, 0x14, 0x0D, 0xD8, 0xF6, 0x23, 0x12},
    {0x11, 0x11, 0x08, 0x08, 0xFA, 0xB2, 0x20, 0x12}, {0x31, 0x61, 0x0C, 0x07, 0xA8, 0x64, 0x61, 0x27},
    {0x32, 0x21, 0x1E, 0x06, 0xE1, 0x76, 0x01, 0x28}, {0x02, 0x01, 0x06, 0x00, 0xA3, 0xE2, 0xF4, 0xF4},
    {0x21, 0x61, 0x1D, 0x07, 0x82, 0x81, 0x11, 0x07}, {0x23, 0x21, 0x22, 0x17, 0xA2, 0x72, 0x01, 0x17},
    {0x35, 0x11, 0x25, 0x00, 0x40, 0x73, 0x72, 0x01}, {0xB5, 0x01, 0x0F, 0x0F, 0xA8, 0xA5, 0x51, 0x02},
    {0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12}, {0x71, 0x23, 0x11, 0x06, 0x65, 0x74, 0x18, 0x16},
    {0x01, 0x02, 0xD3, 0x05, 0xC9, 0x95, 0x03, 0x02}, {0x61, 0x63, 0x0C, 0x00, 0x94, 0xC0, 0x33, 0xF6},
    {0x21, 0x72, 0x0D, 0x00, 0xC1, 0xD5, 0x56, 0x06},
};

// Frequency multiplier times two (1/2, 1, 2, ... 15).
static const uint8_t MULT2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key-scale level at block 7 by the top four F-number bits, 0.75 dB units.
static const uint8_t KSL_BASE[16] = {0, 24, 32, 37, 40, 43, 45, 47, 48, 50, 51, 52, 53, 54, 55, 56};

// Vibrato: eight steps of one LFO period, in 1/256 of the F-number.
static const int8_t PM_STEPS[8] = {0, 1, 2, 1, 0, -1, -2, -1};

// Envelope increments for the four fractional rates (bits 0-1 of the rate).
static const uint8_t EG_SLOW[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};
// Used by eg_increment for effective rates 52 and above, where a step comes every chip sample and
// the entry is shifted left by (rate >> 2) - 13; rate 63 steps by 4 or 8.
static const uint8_t EG_FAST[4][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 2, 1, 1, 1, 2},
    {1, 2, 1, 2, 1, 2, 1, 2},
    {1, 2, 2, 2, 1, 2, 2, 2},
};

// Quarter sine as -log2 in 1/256 units, and 2^-x for the fractional part.
static uint16_t log_sin[256];
static uint16_t exp_frac[256];
static int tables_ready;

static void build_tables(void)
{
    if (tables_ready) return;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 256; i++) {
        // The half-step offset keeps the sine above zero so log2 stays finite; entry 0 comes to
        // about 2138, entry 255 rounds to 0.
        double s = sin((i + 0.5) * pi / 512.0);
        log_sin[i] = (uint16_t)lround(-log2(s) * 256.0);
        exp_frac[i] = (uint16_t)lround(2048.0 * pow(2.0, -i / 256.0));
    }
    tables_ready = 1;
}

OPLL *OPLL_new(uint32_t clock, uint32_t rate)
{
    if (clock < 72 || rate == 0) return nullptr;
    build_tables();
    // calloc zeroes the record, so mask starts with no channel muted; OPLL_resetPatch runs before
    // OPLL_reset, which clears reg and patch[0] but keeps rows 1-15.
    OPLL *o = (OPLL *)calloc(1, sizeof(OPLL));
    if (!o) return nullptr;
    o->clock = clock;
    o->rate = rate;
    o->chip_type = 1;
    OPLL_resetPatch(o, 1);
    OPLL_reset(o);
    return o;
}

void OPLL_delete(OPLL *opll) { free(opll); }

// Only the VRC7 instrument set is built in; the type is recorded.
void OPLL_setChipType(OPLL *opll, uint32_t type)
{
    if (opll) opll->chip_type = type;
}

void OPLL_resetPatch(OPLL *opll, uint32_t type)
{
    if (!opll) return;
    (void)type;
    // patch rows are contiguous, so one 120-byte copy starting at row 1 fills rows 1-15; row 0 is
    // then rebuilt from the user registers reg[0..7].
    memcpy(opll->patch[1], VRC7_PATCHES, sizeof VRC7_PATCHES);
    memcpy(opll->patch[0], opll->reg, 8);
}

void OPLL_reset(OPLL *opll)
{
    if (!opll) return;
    opll->inp_step = opll->clock / 72;
    opll->out_step = opll->rate;
    opll->out_time = 0;
    opll->eg_counter = 0;
    opll->pm_phase = 0;
    opll->am_phase = 0;
    opll->am_level = 0;
    opll->last = 0;
    memset(opll->reg, 0, sizeof opll->reg);
    memset(opll->patch[0], 0, 8);
    memset(opll->ch, 0, sizeof opll->ch);
    for (int c = 0; c < 9; c++) {
        opll->ch[c].mod.env = 127;
        opll->ch[c].car.env = 127;
    }
}

uint32_t OPLL_setMask(OPLL *opll, uint32_t mask)
{
    if (!opll) return 0;
    uint32_t old = opll->mask;
    opll->mask = mask;
    return old;
}

static void key_on(OPLL_CH *ch)
{
    ch->mod.env_state = OPLL_EG_ATTACK;
    ch->car.env_state = OPLL_EG_ATTACK;
    ch->mod.phase = 0;
    ch->car.phase = 0;
}

static void key_off(OPLL_CH *ch)
{
    if (ch->mod.env_state != OPLL_EG_OFF) ch->mod.env_state = OPLL_EG_RELEASE;
    if (ch->car.env_state != OPLL_EG_OFF) ch->car.env_state = OPLL_EG_RELEASE;
}

void OPLL_writeReg(OPLL *opll, uint32_t reg, uint8_t value)
{
    if (!opll || reg >= 64) return;
    opll->reg[reg] = value;
    if (reg < 8) {
        opll->patch[0][reg] = value;
        return;
    }
    unsigned c = reg & 15;
    if (c > 8) return;
    OPLL_CH *ch = &opll->ch[c];
    switch (reg & 0xF0) {
    case 0x10: ch->fnum = (uint16_t)((ch->fnum & 0x100) | value); break;
    case 0x20: {
        ch->fnum = (uint16_t)((ch->fnum & 0xFF) | ((value & 1) << 8));
        ch->block = (value >> 1) & 7;
        ch->sus = (value >> 5) & 1;
        uint8_t key = (value >> 4) & 1;
        // Only an edge of the key bit acts: rewriting 0x2x with the key still set changes pitch
        // without retriggering.
        if (key && !ch->key) key_on(ch);
        else if (!key && ch->key) key_off(ch);
        ch->key = key;
        break;
    }
    case 0x30:
        ch->inst = value >> 4;
        ch->volume = value & 15;
        break;
    default: break;
    }
}

// Envelope increment of an effective rate (0-63) on this chip sample.
static unsigned eg_increment(unsigned rate, uint32_t counter)
{
    // Rates 0-3 never move the envelope. Below 52 a step comes once every 2^(13 - rate/4) chip
    // samples: rate 20 steps only when the counter is a multiple of 256, taking 0 or 1 from
    // EG_SLOW by the counter's next three bits.
    if (rate < 4) return 0;
    unsigned shift = rate >> 2, frac = rate & 3;
    if (shift < 13) {
        uint32_t period = 1u << (13 - shift);
        if (counter & (period - 1)) return 0;
        return EG_SLOW[frac][(counter >> (13 - shift)) & 7];
    }
    unsigned base = EG_FAST[frac][counter & 7];
    return base << (shift - 13);
}

static unsigned effective_rate(unsigned rate4, unsigned rks)
{
    // A rate nibble of zero stays zero whatever the key scaling, so that phase stops; otherwise
    // rate*4 + rks, capped at 63 (15 with rks 15 gives 75, so 63).
    if (rate4 == 0) return 0;
    unsigned r = rate4 * 4 + rks;
    return r > 63 ? 63 : r;
}

// One envelope step of a slot. p0 is the slot's first patch byte, ad its
// attack/decay byte, sr its sustain-level/release byte.
static void eg_step(OPLL_SLOT *s, const OPLL_CH *ch, uint8_t p0, uint8_t ad, uint8_t sr, uint32_t counter)
{
    unsigned rks = s->rate_ks;
    // Bit 5 of the slot's patch byte: set, the envelope holds at the sustain level; clear, it
    // keeps falling at the rate in sr's low nibble.
    int sustained = (p0 >> 5) & 1;
    int e = s->env;
    switch (s->env_state) {
    case OPLL_EG_ATTACK: {
        unsigned r = effective_rate(ad >> 4, rks);
        if (r >= 60) {
            e = 0;
        } else {
            unsigned inc = eg_increment(r, counter);
            // Attack is exponential: each step removes e*inc/8 plus one, so 127 with inc 1 becomes
            // 111, and steps shrink as the level nears 0.
            if (inc) e -= ((e * (int)inc) >> 3) + 1;
        }
        if (e <= 0) {
            e = 0;
            s->env_state = OPLL_EG_DECAY;
        }
        break;
    }
    case OPLL_EG_DECAY: {
        int level = (sr >> 4) * 8;
        e += (int)eg_increment(effective_rate(ad & 15, rks), counter);
        if (e >= level) {
            e = level;
            s->env_state = OPLL_EG_SUSTAIN;
        }
        break;
    }
    case OPLL_EG_SUSTAIN:
        if (!sustained) e += (int)eg_increment(effective_rate(sr & 15, rks), counter);
        break;
    case OPLL_EG_RELEASE: {
        unsigned rr = ch->sus ? 5 : (sustained ? (sr & 15u) : 7u);
        e += (int)eg_increment(effective_rate(rr, rks), counter);
        break;
    }
    default: e = 127; break;
    }
    if (e >= 127) {
        e = 127;
        if (s->env_state == OPLL_EG_RELEASE || s->env_state == OPLL_EG_SUSTAIN) s->env_state = OPLL_EG_OFF;
    }
    s->env = (uint16_t)e;
}

// Operator output for a wave index (0-1023) and total attenuation.
static int32_t operator_out(unsigned index, unsigned att, int rectified)
{
    // The 10-bit index is one sine period: bit 9 picks the negative half and bit 8 mirrors the
    // quarter table, so 256 entries serve all four quarters.
    index &= 1023;
    int negative = (index & 512) != 0;
    if (negative && rectified) return 0;
    unsigned q = index & 255;
    if (index & 256) q = 255 - q;
    unsigned l = log_sin[q] + (att << 4);
    if (l >= 256 * 12) return 0;
    // The high byte of l counts halvings: at the peak with att 0, l is 0 and gives 2048, clipped
    // to 2047; att 16 makes l 256 and gives 1024.
    int32_t mag = exp_frac[l & 255] >> (l >> 8);
    if (mag > 2047) mag = 2047;
    return negative ? -mag : mag;
}

static void slot_setup(OPLL_SLOT *s, const OPLL_CH *ch, uint8_t p0, uint8_t ksl_bits, unsigned fnum)
{
    unsigned mult2 = MULT2[p0 & 15];
    // fnum shifted by block, times the multiplier, halved: fnum 256, block 4 and MULT2 2 give
    // 4096, one wave period every 128 chip samples in the 19-bit accumulator.
    s->phase_step = ((fnum << ch->block) * mult2) >> 1;
    unsigned code = (unsigned)(ch->block << 1) | (ch->fnum >> 8);
    s->rate_ks = (uint8_t)((p0 & 0x10) ? code : code >> 2);
    // Base from the top four fnum bits, less 8 per block below 7, floored at 0; fnum 0x1FF at
    // block 5 gives 56 - 16 = 40. The patch's two KSL bits then choose none, half, as is or
    // double.
    int t = (int)KSL_BASE[ch->fnum >> 5] - 8 * (7 - ch->block);
    if (t < 0 || ksl_bits == 0) t = 0;
    else if (ksl_bits == 1) t >>= 1;
    else if (ksl_bits == 3) t <<= 1;
    s->ksl_att = (uint16_t)t;
}

static unsigned total_att(const OPLL_SLOT *s, uint8_t p0, uint32_t am)
{
    unsigned a = s->env + s->base_att + s->ksl_att + ((p0 & 0x80) ? am : 0);
    return a > 127 ? 127 : a;
}

// One chip sample: LFOs, then every channel's modulator and carrier.
static int32_t chip_sample(OPLL *o)
{
    o->eg_counter++;
    o->pm_phase = (o->pm_phase + 1) & 8191;
    // Tremolo runs over 26 steps of 512 samples; am_level rises 0-13 and falls back, so step 20
    // gives 6.
    o->am_phase = (o->am_phase + 1) % (26 * 512);
    unsigned am_step = o->am_phase / 512;
    o->am_level = am_step <= 13 ? am_step : 26 - am_step;
    int pm = PM_STEPS[o->pm_phase >> 10];
    int32_t mix = 0;
    for (int c = 0; c < 9; c++) {
        OPLL_CH *ch = &o->ch[c];
        const uint8_t *p = o->patch[ch->inst & 15];
        // Vibrato moves fnum by pm/256 of itself: fnum 400 with pm 2 becomes 403.
        int fn_vib = (int)ch->fnum + (((int)ch->fnum * pm) >> 8);
        if (fn_vib < 0) fn_vib = 0;
        // Slots are rebuilt from the current registers on each chip sample, so a register write
        // acts at the next one; bit 6 of a slot's patch byte selects the vibrato frequency, and
        // the top bits of bytes 2 and 3 are the KSL depths.
        slot_setup(&ch->mod, ch, p[0], p[2] >> 6, (p[0] & 0x40) ? (unsigned)fn_vib : ch->fnum);
        slot_setup(&ch->car, ch, p[1], p[3] >> 6, (p[1] & 0x40) ? (unsigned)fn_vib : ch->fnum);
        ch->mod.base_att = (uint16_t)((p[2] & 63) * 2);
        ch->car.base_att = (uint16_t)(ch->volume * 8);
        eg_step(&ch->mod, ch, p[0], p[4], p[6], o->eg_counter);
        eg_step(&ch->car, ch, p[1], p[5], p[7], o->eg_counter);

        ch->mod.phase = (ch->mod.phase + ch->mod.phase_step) & 0x7FFFF;
        ch->car.phase = (ch->car.phase + ch->car.phase_step) & 0x7FFFF;
        unsigned fb = p[3] & 7;
        // Feedback adds the sum of the last two modulator outputs shifted right by 8 - fb, half
        // the sum at fb 7; a negative value wraps as unsigned and operator_out keeps it modulo
        // 1024.
        int32_t fb_in = fb ? (ch->mod.out[0] + ch->mod.out[1]) >> (8 - fb) : 0;
        int32_t m = operator_out((ch->mod.phase >> 9) + (unsigned)fb_in, total_att(&ch->mod, p[0], o->am_level),
                                 (p[3] >> 3) & 1);
        ch->mod.out[1] = ch->mod.out[0];
        ch->mod.out[0] = m;
        ch->mod.output = m;
        int32_t out =
            operator_out((ch->car.phase >> 9) + (unsigned)m, total_att(&ch->car, p[1], o->am_level), (p[3] >> 4) & 1);
        ch->car.output = out;
        if (!(o->mask >> c & 1)) mix += out;
    }
    return mix;
}

// Each call adds the chip rate to out_time and runs one chip sample per whole output step: 49715
// against 44100 runs one and keeps 5615, and the remainder sometimes makes a call run two. Above
// the chip rate some calls run none and repeat the last sample.
int16_t OPLL_calc(OPLL *opll)
{
    if (!opll) return 0;
    if (opll->out_step == 0) return (int16_t)opll->last;
    opll->out_time += opll->inp_step;
    while (opll->out_time >= opll->out_step) {
        opll->out_time -= opll->out_step;
        opll->last = chip_sample(opll);
    }
    int32_t v = opll->last;
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    return (int16_t)v;
}
