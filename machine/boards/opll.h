// The FM sound core of the VRC7: a YM2413-style synthesizer (two operators
// per channel, nine melodic channels of which the VRC7 wires six, the VRC7's
// fifteen built-in instruments plus one user instrument).  One OPLL record
// holds the whole chip; it contains no pointers, so a snapshot is a raw copy
// of sizeof(OPLL) bytes.  The chip runs at clock / 72 samples per second;
// OPLL_calc returns the next output sample, resampled to the rate given to
// OPLL_new (inp_step / out_step: with the two equal each call advances the
// chip by exactly one of its own samples).
#pragma once
#include <cstdint>

struct OPLL_SLOT {
    uint32_t phase;        // 19-bit phase accumulator (10-bit wave index on top)
    uint32_t phase_step;   // phase increment per chip sample
    int32_t out[2];        // last two outputs (feedback of the modulator)
    int32_t output;        // last output
    uint16_t env;          // attenuation, 0 (loud) .. 127 (silent)
    uint8_t env_state;     // OPLL_EG_*
    uint8_t reserved;
    uint16_t ksl_att;    // key-scale attenuation in envelope units
    uint16_t base_att;   // total level / channel volume in envelope units
    uint8_t rate_ks;     // key-scale rate offset 0-15
    uint8_t reserved2[3];
};

struct OPLL_CH {
    OPLL_SLOT mod;
    OPLL_SLOT car;
    uint16_t fnum;   // 9 bits
    uint8_t block;   // 3 bits
    uint8_t key;
    uint8_t sus;
    uint8_t inst;
    uint8_t volume;
    uint8_t reserved;
};

struct OPLL {
    uint32_t clock;        // chip input clock
    uint32_t rate;         // output rate
    uint32_t inp_step;     // chip samples per second (clock / 72)
    uint32_t out_step;     // output samples per second
    uint32_t out_time;     // resampling remainder
    uint32_t eg_counter;   // global envelope clock, one per chip sample
    uint32_t pm_phase;     // pitch-modulation LFO phase (kept across a board reset)
    uint32_t am_phase;     // amplitude-modulation LFO phase
    uint32_t am_level;     // amplitude-modulation depth now, envelope units
    uint32_t mask;         // bit i mutes channel i (bits 9-13: rhythm voices)
    uint32_t chip_type;    // 1: VRC7 instrument set
    int32_t last;          // last chip sample
    uint8_t reg[64];
    uint8_t patch[16][8];   // instrument 0 = user, 1-15 built in
    OPLL_CH ch[9];
};

OPLL *OPLL_new(uint32_t clock, uint32_t rate);
void OPLL_delete(OPLL *opll);
void OPLL_setChipType(OPLL *opll, uint32_t type);
void OPLL_reset(OPLL *opll);
void OPLL_resetPatch(OPLL *opll, uint32_t type);
uint32_t OPLL_setMask(OPLL *opll, uint32_t mask);
void OPLL_writeReg(OPLL *opll, uint32_t reg, uint8_t value);
int16_t OPLL_calc(OPLL *opll);
