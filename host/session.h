// Session layer: the seam between the hosts (start-up, headless loop, window)
// and the optional additions to the game: the game extras that a game build
// may register through rur_session_set_extras, and the mod runtime. Every host path
// calls in here at fixed points; with no extras each call does only the
// machine-side work.
#pragma once
#include <cstdint>
#include <cstdio>

struct OstrelRuntimeUiItem;
struct OstrelLauncherCModProvider;

struct rur_host_extras_option {
    const char *name;
    uint8_t takes_value;
    const char *help;
};

struct rur_host_extras_row_ops {
    void *user;
    int (*get)(void *user, int id, int *value);
    int (*set)(void *user, int id, int value);
    int (*run)(void *user, int id);
};

struct rur_host_extras_table {
    void *user;
    const uint32_t *(*present)(void *user, int *width, int *height);
    uint32_t view_modes;
    int (*view_mode_get)(void *user);
    int (*view_mode_set)(void *user, int mode);
    const OstrelRuntimeUiItem *menu_rows;
    uint64_t menu_row_count;
    const rur_host_extras_row_ops *menu_row_ops;
    void (*game_key_load)(void *user, const char *key, const char *value);
    void (*game_key_save)(void *user, FILE *file);
    void (*start)(void *user);
    void (*frame_begin)(void *user);
    void (*frame_end)(void *user);
    const rur_host_extras_option *options;
    uint64_t option_count;
    bool (*set_option)(void *user, const char *name, const char *value);
    void (*tcp_register)(void *user);
    void (*input)(void *user, uint8_t *pads);
    void (*event)(void *user, const void *event, int player);
    uint32_t audio_rate;
    void (*audio_mix)(void *user, int16_t *samples, int count);
    void (*state_loaded)(void *user);
};

// A game build with extras registers its table at start, before the
// command line is read; null (the default) without extras.
void rur_session_set_extras(const rur_host_extras_table *extras);
const rur_host_extras_table *rur_session_extras(void);

bool rur_session_take_option(int argc, char **argv, int *index, bool *needs_value);
void rur_session_print_options(FILE *stream);

// Opens the mod catalogue at root for the build's target ROM. A build
// without a game of its own (the interpreter for any cartridge) keeps the
// root, and rur_session_mods_start opens it for the image it runs.
bool rur_session_mods_init(const char *root, char *error, size_t error_size);
bool rur_session_mods_enabled(void);
const OstrelLauncherCModProvider *rur_session_mods_provider(void);
bool rur_session_mods_start(const char *image_path, char *error, size_t error_size);
void rur_session_mods_reapply(void);

bool rur_session_start(void);
uint8_t nes_input_seat(int seat);
void rur_session_logical_input(const uint8_t *bytes, int count);
void rur_session_input(uint8_t *pads);
void rur_session_event(const void *event, int player);
void rur_session_frame_begin(void);
void rur_session_frame_end(void);
void rur_session_state_loaded(void);
uint32_t rur_session_audio_rate(uint32_t fallback);
void rur_session_audio_mix(int16_t *samples, int count);
