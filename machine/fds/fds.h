// The Famicom Disk System: disk media (images turned into drive streams),
// the RAM adapter's drive and registers, its sound unit and the high-level
// loader that watches the BIOS and swaps sides.  The cartridge layer routes
// board 20 here; save states, snapshots and state hashes carry the media and
// loader records declared below; the host drives the disk through the rur_fds_
// entry points.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------- media

// Load options, given by the host and copied into the media (20 bytes).
struct rur_fds_options {
    int32_t profile;     // 0 "mesen", 1 "mesen2", 2 "hardware"
    int32_t crc_form;    // 0 computed CRCs, 1 the constant bytes 0x4D 0x62
    int32_t write_at;    // 0 under the head, 1 two bytes behind it
    uint8_t crc_check;   // report CRC errors in $4030 under every profile
    uint8_t write_protect;
    uint8_t raw_qd;   // treat any image as QD
    uint8_t pad;
    int32_t boot_side;   // side in the drive after loading; -1 leaves it empty
};
static_assert(sizeof(rur_fds_options) == 20, "rur_fds_options layout");

enum { FDS_PROFILE_MESEN = 0, FDS_PROFILE_MESEN2 = 1, FDS_PROFILE_HARDWARE = 2 };

struct fds_side {
    uint8_t *stream;   // working stream (drive writes, host replacements)
    uint32_t length;
    uint8_t *base;   // the stream as built at load
    uint32_t base_length;
};

// The open write run of the drive.
struct fds_write_run {
    uint8_t open;
    uint32_t side;
    uint32_t start;
    uint32_t count;
    uint32_t changed;
    uint32_t block_state;
    uint32_t block_start;
    uint32_t crc_bytes;
    uint8_t block_type;
};

// The loaded disk.  Snapshots copy its first 112 bytes (the whole record).
struct fds_media_state {
    rur_fds_options options;
    fds_side *sides;
    uint32_t side_count;
    int32_t side;   // side in the drive, -1 when empty
    uint8_t qd;
    uint64_t hash;
    uint32_t disk_writes;
    uint64_t generation;
    fds_write_run run;
};
static_assert(sizeof(fds_media_state) == 112, "fds_media_state layout");
extern fds_media_state media;

// Image descriptor that stream building reads.
struct nes_fds_source {
    const uint8_t *data;
    uint64_t size;
    uint64_t header;      // 16 for fwNES, else 0
    uint32_t side_size;   // 65500, or 65536 for QD
    uint32_t side_count;
    uint32_t size_flags;   // 1 the file is short, 2 long, 0 exact
    uint32_t kind;         // 1 fwNES, 2 raw, 3 QD
    uint32_t status;       // 0 usable, 2 no sides
};

void rur_fds_default_options(rur_fds_options *options);
int rur_fds_load_media(const uint8_t *image, uint64_t size, const rur_fds_options *options);
// Recognises an image (fwNES, raw, QD) into a descriptor; 1 when it has a side.
int fds_source_parse(const uint8_t *image, uint64_t size, int raw_qd, nes_fds_source *src);
uint64_t nes_fds_side_stream(const nes_fds_source *src, uint32_t side, int32_t non_mesen, int32_t mesen_crc,
                             uint8_t *out, uint64_t capacity);
uint16_t fds_block_crc(const uint8_t *data, uint64_t length);

int rur_is_fds(void);
uint32_t rur_fds_side_count(void);
int32_t rur_fds_side(void);
const uint8_t *rur_fds_side_stream(uint32_t side, uint32_t *length);
const uint8_t *rur_fds_side_base(uint32_t side, uint32_t *length);
uint32_t rur_fds_disk_writes(void);
uint64_t rur_fds_disk_generation(void);
int rur_fds_motor_on(void);
int rur_fds_writing(void);
int rur_fds_set_side_stream(uint32_t side, const uint8_t *data, uint32_t length);
int rur_fds_eject(void);
int rur_fds_insert(uint32_t side);
int fds_drive_eject(uint16_t reason);
int fds_drive_insert(uint32_t side, uint16_t reason);
// A drive write into a stream: stores and counts a changed byte; 1 when it changed.
int fds_media_store(uint32_t side, uint32_t position, uint8_t value);

uint64_t fds_media_hash(uint64_t seed);
uint64_t fds_media_serialize(uint8_t *out, uint64_t capacity);
// The longest side stream a disk save carries (the disk save reader takes
// none longer).
#define FDS_SAVED_STREAM_MAX 1048576u
// The largest serialized media a state of the loaded disk holds: each side
// as long as the image made it, as it is now or as a disk save may make it.
uint64_t fds_media_size_max(void);
int fds_media_deserialize(const uint8_t *data, uint64_t size, int32_t apply);
uint64_t fds_media_snapshot_size(void);
void fds_media_snapshot(uint8_t *out);
void fds_media_restore(const uint8_t *in);

// ---------------------------------------------------------------- drive

void fds_power_on(void);
void fds_cpu_write(uint16_t addr, uint8_t value);
int fds_cpu_read(uint16_t addr, uint8_t *value);
void fds_cpu_clock(void);
int fds_irq(void);
void fds_write_run_close(void);
uint64_t fds_state_hash(uint64_t seed);
void fds_state_dump(FILE *f);

// ---------------------------------------------------------------- audio

// The sound unit's fields inside the drive block (its bytes 40-219).
struct __attribute__((may_alias)) fds_sound_block {
    uint8_t wave[64];
    uint8_t wave_write;
    uint8_t regs[11];   // last values written to $4080-$408A
    uint8_t vol_speed, vol_gain, vol_off, vol_inc;
    uint8_t mod_speed, mod_gain, mod_off, mod_inc;
    uint16_t freq;
    uint16_t mod_freq;
    uint32_t vol_timer;
    uint32_t mod_timer;
    uint8_t master_speed;
    uint8_t env_disabled;
    uint8_t halt;
    uint8_t master_vol;
    int8_t counter;
    uint8_t disabled;
    uint8_t mod_pos;
    uint8_t mod_table[64];
    uint8_t pad167;
    uint16_t mod_acc;
    uint16_t wave_acc;
    int32_t mod_out;
    uint8_t wave_pos;
    uint8_t out;
    uint8_t pad218[2];
};
static_assert(sizeof(fds_sound_block) == 180, "fds_sound_block layout");

void fds_audio_set_profile(int32_t profile);
void fds_audio_power_on(void);
void fds_audio_clock(void);
void fds_audio_write(uint16_t addr, uint8_t value);
int fds_audio_read(uint16_t addr, uint8_t *value);
double fds_audio_level(void);
void fds_audio_frame_end(void);
uint32_t rur_fds_audio_state(uint8_t out[171]);
void fds_audio_state_dump(FILE *f);

// ---------------------------------------------------------------- loader

// Loader setup given by the host (6 bytes).
struct rur_fds_hle_setup {
    uint8_t auto_swap;
    uint8_t fast_load;
    uint16_t check_addr;   // disk-ID check address; 0: no snoop
    uint16_t id_pointer;   // zero-page address of the ID pointer
};
static_assert(sizeof(rur_fds_hle_setup) == 6, "rur_fds_hle_setup layout");

// The loader's whole state, the "FDSH" save-state payload (80 bytes).
struct fds_hle_state {
    rur_fds_hle_setup setup;
    uint8_t pad6[2];
    uint64_t armed_cycle;
    uint8_t armed;
    uint8_t activity;   // bit 0 disk-ID request, 1 transfer, 2 rewind
    uint8_t pad18[2];
    uint32_t status_reads;
    uint8_t rewinding;
    uint8_t pad25[3];
    int32_t quiet;
    uint8_t loading;
    uint8_t span_open;
    uint8_t pad34[2];
    uint32_t span_first;
    uint32_t span_last;
    uint32_t span_count;
    uint32_t span_idle;
    uint32_t spans;
    uint32_t id_requests;
    uint8_t pending;   // 0 none, 1 eject at the next frame end, 2 insert later
    uint8_t countdown;
    uint8_t insert_side;
    uint8_t watch;
    uint8_t attempts;
    uint8_t host_changed;
    uint8_t ejected_side;
    uint8_t pad67;
    uint16_t poll_frames;
    uint16_t quiet_frames;
    uint32_t auto_swaps;
    uint32_t bumps;
};
static_assert(sizeof(fds_hle_state) == 80, "fds_hle_state layout");
extern fds_hle_state H;

// Loader summary for the host (24 bytes).
struct rur_fds_hle_report {
    uint8_t auto_swap, fast_load, anchor_known, loading;
    int32_t pending_swap_side;   // -1 when no swap is pending
    uint32_t auto_swaps, disk_bumps, load_spans, id_requests;
};
static_assert(sizeof(rur_fds_hle_report) == 24, "rur_fds_hle_report layout");

void rur_fds_hle_configure(const rur_fds_hle_setup *setup);
void fds_hle_power_on(void);
void *fds_hle_state_ptr(uint64_t *size);
void fds_hle_snoop(uint16_t addr, uint8_t value);
void fds_hle_status_read(uint16_t addr, uint8_t *value);
void fds_hle_data(uint16_t addr, uint8_t value);
void fds_hle_transfer(void);
void fds_hle_rewind(void);
void fds_hle_ready(void);
void fds_hle_host_disk_change(void);
void fds_hle_frame_end(void);
int rur_fds_hle_loading(void);
rur_fds_hle_report *rur_fds_hle_status(rur_fds_hle_report *out);
uint64_t fds_hle_state_hash(uint64_t seed);
