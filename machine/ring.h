// The event ring: a fixed-capacity log of notable machine events (disk
// drive activity, RAM-view decisions, mod calls, save states, video width
// changes), each stamped with the CPU cycle and the frame. Producers push;
// the host dumps it as text. The ring also owns the frame counter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#define RUR_RING_CAPACITY 0x100000u
#define RUR_RING_KINDS    33

struct rur_ring_event {
    uint64_t cycle;   // hw.cycles at the push
    uint32_t frame;   // rur_ring_frame at the push
    uint16_t kind;    // 0..32
    uint16_t a;
    uint32_t b;
    uint32_t extra;   // a length or third value (kinds 12-15, 24-32), else folded repeats
};
static_assert(sizeof(rur_ring_event) == 24);

extern uint32_t rur_ring_frame;   // number of the current frame
extern uint8_t rur_ring_muted;    // non-zero: every push is dropped

void rur_ring_reset(void);
void rur_ring_push(uint16_t kind, uint16_t a, uint32_t b);
void rur_ring_push_len(uint16_t kind, uint16_t a, uint32_t b, uint32_t extra);
uint64_t rur_ring_total(void);
uint64_t rur_ring_oldest(void);
uint64_t rur_ring_kind_total(uint32_t kind);
int rur_ring_get(uint64_t index, rur_ring_event *out);
const char *rur_ring_kind_name(uint32_t kind);
void rur_ring_dump(FILE *file, uint32_t first_frame, uint32_t last_frame);

// The writer of the exit dump, which the host installs (the machine names
// no file itself): path and the dump's text whole; 1 written, 0 not
// (said by the writer).
typedef int (*rur_ring_writer)(const char *path, const void *data, size_t size, void *user);
// The variable that names the exit dump's file.
#define RUR_RING_DUMP_VARIABLE "NESOSTREL_RUR_RING_DUMP"
// Registers the dump of the whole ring, when RUR_RING_DUMP_VARIABLE names
// a file, to be handed to write at the exit (or at rur_ring_dump_exit).
void rur_ring_dump_at_exit_from_env(rur_ring_writer write, void *user);
// The exit dump's path while it is still to be written, else null: the
// run checks it with its other outputs before the first frame.
const char *rur_ring_dump_exit_path(void);
// Hands the exit dump to its writer now, once: the program's end does it
// while the places its writer asks about are still known. Its writer's
// result, or 1 when there is none to write.
int rur_ring_dump_exit(void);
// Forgets the exit dump unwritten (a run refused before its first frame
// writes none of its outputs).
void rur_ring_dump_exit_drop(void);
