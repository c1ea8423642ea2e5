// The disk action button: one key that shows which disk side is in the
// drive, swaps it for the next one (eject now, insert 30 frames later, the
// eject held back while the drive writes) and steps the side a running swap
// will put in. A small state machine that reaches the drive only through a
// table of callbacks, plus the texts of the toast that describes it. The
// host's process-wide instance lives in disk_control.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

// The drive as the button sees it; any callback may be null.
struct rur_disk_callbacks {
    void *user;
    int (*side)(void *user);    // side in the drive, -1 when empty
    int (*count)(void *user);   // number of sides
    int (*eject)(void *user);
    int (*insert)(void *user, int side);   // non-zero on success
    int (*motor)(void *user);
    int (*writing)(void *user);
    const char *(*save_status)(void *user);   // short disk-save status or null
};

struct rur_disk_action {
    rur_disk_callbacks callbacks;
    uint32_t window;         // ms a press keeps the prompt open (3000)
    uint32_t insert_delay;   // frames between the eject and the insert (30)
    uint64_t deadline;       // ms at which the prompt closes
    uint8_t open;            // the prompt has been opened once
    int32_t target;          // side waiting to be inserted, -1 for none
    uint8_t waiting;         // the eject waits for the write to end
    uint64_t insert_at;      // frame at or after which the target goes in
    int32_t last_side;       // side last seen in the drive or last ejected
};

struct rur_disk_toast {
    uint8_t visible;
    uint8_t swap_pending;
    uint8_t waiting;
    int32_t side;   // in the drive, -1 when empty or unknown
    int32_t target;
    int32_t next;   // the side a further press would aim at
    int32_t count;
    uint8_t motor;
    const char *save_status;
};

// Results of press and choose.
enum { RUR_DISK_NONE = 0, RUR_DISK_PEEK = 1, RUR_DISK_SWAP = 2, RUR_DISK_NEXT = 3, RUR_DISK_INSERT = 4 };

void rur_disk_action_init(rur_disk_action *a, const rur_disk_callbacks *callbacks);
int rur_disk_action_press(rur_disk_action *a, uint64_t ms, uint64_t frame);
int rur_disk_action_choose(rur_disk_action *a, uint64_t ms, uint64_t frame, int side);
void rur_disk_action_cancel(rur_disk_action *a);
// Once per frame, before the frame runs; 1 when it ejected or inserted.
int rur_disk_action_frame(rur_disk_action *a, uint64_t ms, uint64_t frame);
// Fills the toast; returns whether it shows.
int rur_disk_action_toast(const rur_disk_action *a, uint64_t ms, rur_disk_toast *toast);
// The toast's title and body; label names the key (null or empty: "DISK").
void rur_disk_toast_text(const rur_disk_toast *toast, const char *label, char *title, size_t title_size, char *body,
                         size_t body_size);
// "NO DISK" for a negative side, else "DISK %d SIDE %c".
void rur_disk_side_name(char *buffer, size_t size, int side);
