// Disk-side control: the one place through which the window, the TCP
// server, the in-game menu, the command line and the input script eject,
// insert and select disk sides. Keeps the host's selected side, binds the
// process-wide disk action button to the machine's drive, runs the disk
// events scheduled for given frames and replays an input script in a
// window run. Log lines go to standard output as "[rur disk] f=...".
#pragma once
#include <cstddef>
#include <cstdint>
#include "host/disk_action.h"

struct HostDiskEvent {
    int64_t frame;
    uint8_t kind;   // 'E' eject, 'I' insert, 'S' select, 'A' action button
    int32_t side;   // -1 when none was given
};

// The process-wide button, set up with the host's drive callbacks on first use.
rur_disk_action *rur_host_disk_action(void);
int rur_host_disk_press(uint64_t ms, int64_t frame);
int rur_host_disk_choose(uint64_t ms, int64_t frame, int side);
// Once per frame before it runs: 0 for a cartridge, else the button's frame step.
int rur_host_disk_frame(uint64_t ms, int64_t frame);
int rur_host_disk_eject(int64_t frame);
int rur_host_disk_ejected(void);
int rur_host_disk_insert(int64_t frame, int side);
int rur_host_disk_selected(void);
void rur_host_disk_select(int side);
double rur_host_frame_seconds(void);

// Scheduled events. add_disk_event takes the words of --fds-event and of
// the input script's DISK_ lines; false when refused.
bool add_disk_event(int64_t frame, const char *word, const char *argument);
void disk_tick(int64_t frame);
int host_disk_event_count(void);
// Moves the cursor past the events before frame (a loaded state continues there).
int host_disk_event_skip_before(int64_t frame);
const HostDiskEvent *host_disk_events(void);
// The element moves and comparisons spent on appending and ordering the
// events so far: one pass over a script in rising or falling frame order,
// n log n comparisons at worst, never a move per event already there.
uint64_t host_disk_event_work(void);

// The window's replay of an input script: applies its steps and the due
// disk events, replaces len (at most 4) controller bytes; 0 when inactive.
int rur_host_window_replay(int64_t frame, uint8_t *dst, size_t len);
void rur_host_window_replay_active(int active);

// The HOST save-state section's view of the host disk state.
void host_disk_state_restore_selected(int side);
