// Disk save file: the sides whose working drive streams differ from the
// image are kept in a ".fdssave" file beside the image and put back at the
// next start; a save made by Mesen (an IPS patch of the fwNES image) can be
// taken over, and such a patch can be written next to the disk save. The
// frame hook decides when to write: once the motor has been off for 60
// frames, at the latest 3600 frames after a change, at an eject, at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include "host/image_info.h"

struct rur_fds_options;

struct nes_fds_disk_identity {
    uint32_t crc32;
    uint32_t length;
    uint64_t fnv;
    uint16_t side_count;
    uint16_t side_size;   // 65500, or 0 for the 65536-byte QD sides
};

// Flush reasons.
enum { FDS_FLUSH_IDLE = 1, FDS_FLUSH_EJECT = 2, FDS_FLUSH_END = 3, FDS_FLUSH_LATE = 4 };

bool nes_fds_identity_equal(const nes_fds_disk_identity *a, const nes_fds_disk_identity *b);

bool fds_save_open(const char *save_path, const char *import_path, const char *export_path, const uint8_t *image,
                   size_t image_size, const rur_fds_options *options);
void fds_save_powered_on(void);
void fds_save_frame(int64_t frame);
bool fds_save_flush(int reason);
int fds_save_written(void);   // disk save files written this run
const char *rur_host_disk_save_status(void);
void rur_host_frame_done(int64_t frame);
uint8_t rur_host_saves_enabled(void);

// Reads a file whole (at least one byte allocated); null on failure, with
// *missing set when the file does not exist.
uint8_t *fds_read_whole(const char *path, size_t *size, bool *missing);

// Applies an IPS patch (with the truncation extension). With out null only
// *out_size is reported; otherwise the result must fit capacity.
bool nes_fds_ips_apply(const uint8_t *patch, size_t patch_size, const uint8_t *source, size_t source_size, uint8_t *out,
                       size_t capacity, size_t *out_size);
// Writes the IPS records that turn `before` into `after` (same length);
// returns the patch length, or 0 when out is too small. Null out: the length.
size_t nes_fds_ips_build(const uint8_t *before, const uint8_t *after, size_t length, uint8_t *out, size_t capacity);
// Rebuilds one 65500-byte fwNES side area from a drive stream; true when
// every block fitted, false when some bytes were cut.
bool nes_fds_side_area(const uint8_t *stream, size_t length, uint8_t *area);
