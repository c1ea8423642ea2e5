// The Famicom Disk System as the rest of the machine sees it: whether the
// disk system is the cartridge in force, and the disk media and high-level
// loader records that save states, snapshots and state hashes carry.
#pragma once
#include <cstdint>

int rur_is_fds(void);

uint64_t fds_media_hash(uint64_t seed);
uint64_t fds_media_serialize(uint8_t *out, uint64_t capacity);
int fds_media_deserialize(const uint8_t *data, uint64_t size, int32_t apply);
uint64_t fds_media_snapshot_size(void);
void fds_media_snapshot(uint8_t *out);
void fds_media_restore(const uint8_t *in);
void *fds_hle_state_ptr(uint64_t *size);
