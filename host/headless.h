// Headless run loop and scripted input: the input script, the Zapper
// schedule, pacing, and the frame loop of a run without a window, from the
// preparation of its outputs to the end-of-run report, files and saves.
#pragma once
#include <cstdint>
#include <cstddef>

struct HostRunOptions;
struct HostStartup;

struct HostScriptStep {
    int64_t frame;
    uint8_t port;   // 0..3
    uint8_t buttons;
};

struct HostZapperStep {
    int64_t frame;
    int32_t x, y, trigger;
};

// The input script (also replayed by a window run) and its four seat bytes.
extern HostScriptStep *host_script;
extern int host_script_count;
extern int host_script_cursor;
extern uint8_t host_seats[4];

// The Zapper schedule.
extern HostZapperStep *host_zapper;
extern int host_zapper_count;
extern int host_zapper_cursor;

// The frame being run; stored in and restored from the HOST state section.
extern int64_t host_frame;

bool load_input(const char *path);
void input_tick(int64_t frame);
void host_input_free(void);
bool load_zapper_input(const char *path);
void zapper_tick(int64_t frame);
void host_zapper_free(void);
void wait_until(double deadline);

// The frame the loop stops before: --frames N, or none (INT64_MAX) for
// --acccoin without --frames, which runs until its tests are done.
int64_t host_headless_end(const HostRunOptions *o);

// Runs the headless loop after a successful start-up; returns the exit code.
// The battery saves are written on every path out of it.
int host_headless_run(const HostRunOptions *o, HostStartup *s);
