// The audio output stage: mixes the APU channel levels (and the cartridge's
// expansion audio) through the console's non-linear tables once per APU step,
// box-averages them down to the host's sample rate, runs the NES or Famicom
// output filters and stores signed 16-bit samples in a ring that the host
// drains after every frame. Not part of save states.
#pragma once
#include <cstdint>

enum { AUDIO_RING_SIZE = 32768 };

struct audio_record {
    uint8_t enabled;   // bit 0: audio output on
    int32_t variant;   // 2: Famicom filter, else NES chain
    double step;       // CPU cycles per output sample
    double phase;
    double sum;
    uint32_t count;
    double hp1_in, hp1_out;
    double hp2_in, hp2_out;
    double lp_out;
    double hp1_k, hp2_k, lp_k;
    double fam_in, fam_out, fam_k;
    int16_t ring[AUDIO_RING_SIZE];
    uint32_t write, read;   // equal means empty
    float pulse_table[31];
    float tnd_table[203];
    float mixed;           // the channel mix of the last step
    uint8_t mixed_valid;   // 0: a channel level may have changed since
};

extern audio_record audio;
extern int32_t console_request;   // 0 default, 1 NES, 2 Famicom

int rur_audio_enable(int32_t rate);
void apu_audio_enable(int32_t enable, int32_t rate);
uint64_t rur_audio_read(int16_t *out, uint64_t n);
uint64_t apu_audio_read(int16_t *out, uint64_t n);
void rur_set_console(int32_t variant);
void apu_set_console(int32_t variant);
int32_t rur_console();
int32_t apu_console();
const char *rur_console_name(int32_t variant);
void apu_debug_emit(double value);

// One mix step from the channel levels as they are now.
void apu_audio_mix();
// The mix step apu_cycle takes after the channel timers while enabled: the
// channel mix is worked out again only after audio_levels_changed().
void apu_audio_step();
static inline void audio_levels_changed() { audio.mixed_valid = 0; }
