// RAM-code views: translated copies of code that the game runs from RAM,
// used while RAM still holds the bytes they were built from.
#pragma once
#include <cstdint>
#include <cstdio>

// Statistics, seven counters in this order.
struct rur_ramview_stats_t {
    uint64_t cycles;            // spent in views
    uint64_t entries;           // view runs started
    uint64_t validated, rejected;
    uint64_t invalidated;       // by stores
    uint64_t block_exits;       // after code stores
    uint64_t ram_interpreted;   // RAM instructions interpreted
};
extern rur_ramview_stats_t rur_ramview_stats;
extern uint8_t rur_ram_code_dirty;   // a valid view was invalidated during the current view run

void rur_ramview_power_on(void);
uint32_t rur_ramview_count(void);
int rur_ramview_find(uint16_t pc);
void rur_ramview_run(int view);
void rur_ramview_interp(uint16_t pc);
void rur_ramview_frame_end(void);
uint64_t rur_ramview_validity_size(void);
void rur_ramview_validity_get(uint8_t *dst);
void rur_ramview_validity_set(const uint8_t *src);
void rur_ramview_revalidate(void);
void rur_ramview_list(FILE *file);
