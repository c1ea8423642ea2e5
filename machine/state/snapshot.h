// Machine snapshots: an in-memory copy of the machine, taken and put back
// much faster than a save state (no blob, no checks, no host or mod
// sections). The mod machine API takes one when an isolated scope begins
// and restores it when the scope ends.
#pragma once
#include <cstdint>

struct rur_snapshot;

rur_snapshot *rur_snapshot_new(void);
void rur_snapshot_free(rur_snapshot *snapshot);
void rur_snapshot_take(rur_snapshot *snapshot);
void rur_snapshot_restore(rur_snapshot *snapshot);
uint8_t *rur_snapshot_cpu_ram(rur_snapshot *snapshot);
uint8_t *rur_snapshot_cart_ram(rur_snapshot *snapshot, uint64_t *size);
