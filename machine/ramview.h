// RAM-code views: translated copies of code that the game runs from RAM,
// used while RAM still holds the bytes they were built from.  Power-on
// indexes every view of the build by its entry addresses and by the fixed
// bytes it depends on; the dispatcher asks rur_ramview_find at a pc outside
// translated ROM code, and the bus reports stores into watched bytes through
// on_code_write.  The capture log (capture_log.h) records the RAM code that
// ran without a view.
#pragma once
#include <cstdint>
#include <cstdio>

struct rur_ram_view;

// Statistics, seven counters in this order.
struct rur_ramview_stats_t {
    uint64_t cycles;    // spent in views
    uint64_t entries;   // view runs started
    uint64_t validated, rejected;
    uint64_t invalidated;       // by stores
    uint64_t block_exits;       // after code stores
    uint64_t ram_interpreted;   // RAM instructions interpreted
};
extern rur_ramview_stats_t rur_ramview_stats;
extern uint8_t rur_ram_code_dirty;   // a valid view was invalidated during the current view run

// View states, one byte per view of the build.
enum {
    RUR_VIEW_UNKNOWN = 0,
    RUR_VIEW_VALID = 1,
    RUR_VIEW_INVALID = 2,
    RUR_VIEW_UNUSABLE = 3,
};

#define RUR_RAMVIEW_INDEXES 0x8800u   // address index slots (same numbering as hw_code_watch)

// The view records power-on indexes: the translated unit's
// rur_native_ram_views / rur_native_ram_view_count unless replaced (a test's
// own table) before rur_ramview_power_on.
extern const rur_ram_view *const *rur_ramview_views;
extern uint32_t rur_ramview_view_count;

void rur_ramview_power_on(void);
uint32_t rur_ramview_count(void);
int rur_ramview_find(uint16_t pc);
void rur_ramview_run(int view);
void on_code_write(uint16_t index, uint8_t value);
void rur_ramview_frame_end(void);
uint64_t rur_ramview_validity_size(void);
void rur_ramview_validity_get(uint8_t *dst);
void rur_ramview_validity_set(const uint8_t *src);
void rur_ramview_revalidate(void);
void rur_ramview_list(FILE *file);

// Address index of a CPU address: a below $0800; a - $5800 for $6000-$DFFF
// while the machine is the disk system (as of the last power-on); else -1.
int32_t rur_ramview_index(uint16_t address);
// The CPU address of an address index.
uint16_t rur_ramview_address(uint32_t index);

// Capture log entry point: called by the dispatcher before it interprets an
// instruction at a RAM-like address (defined with the capture log).
void rur_ramview_interp(uint16_t pc);
