// Disk media: recognises fwNES, raw and QD disk images, builds one drive
// stream per side (lead-in, gap-end marks, blocks, CRCs, gaps), holds the
// sides and the side in the drive, counts what the drive writes, and carries
// the media through save states ("FDSM") and snapshots.  The drive
// (fds_drive.cpp) reads and writes the streams; the loader (fds_hle.cpp)
// reads them to find the side a game asks for.
#include "machine/fds/fds.h"
#include "base/hash.h"

#include <cstdlib>
#include <cstring>

#include "machine/boards/cart.h"
#include "machine/ring.h"
#include "machine/rur.h"
#include "machine/trace.h"

// rur_fds_load_media has fds_source_parse classify the image and locate its sides. It then calls
// nes_fds_side_stream twice per side, first with no buffer to measure and then to fill, and keeps
// both a working stream and an unchanged base copy. Drive writes go through fds_media_store, which
// mixes each changed byte into media.hash and bumps the write and generation counters. Inserts and
// ejects only move media.side; the rur_ entry points tell the loader of a host change first. Save
// states hold a fixed header and, per side, the base length and CRC with the current stream;
// restoring checks all of it against the loaded media before changing anything, while snapshots
// copy the record but keep the loaded side table.
enum {
    // Zero bytes ahead of the first block of every stream.
    LEAD_IN = 3537,
    // Zero bytes after each block.
    GAP = 122,
    // Bytes per side in headered and raw images, and the least length of every built stream.
    SIDE_BYTES = 65500,
    // Bytes per side in QD images.
    QD_SIDE_BYTES = 65536,
    RING_SIDE = 10,
};

// Starts with no side table and no side in the drive.
fds_media_state media = {{}, nullptr, 0, -1, 0, 0, 0, 0, {}};

static const uint64_t FNV_PRIME = 0x100000001B3ull;

// ---------------------------------------------------------------- helpers

void rur_fds_default_options(rur_fds_options *options)
{
    if (options) memset(options, 0, sizeof *options);
}

// Byte-wise CRC over a block body; fds_source_parse checks a QD header's stored CRC with it.
uint16_t fds_block_crc(const uint8_t *data, uint64_t length)
{
    uint16_t crc = 0x8408;   // the gap-end mark 0x80 already shifted in
    for (uint64_t i = 0; i < length; i++) {
        crc ^= data[i];
        for (int b = 0; b < 8; b++) crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0x8408) : (uint16_t)(crc >> 1);
    }
    return crc;
}

// One step of the same CRC, for building streams a byte at a time.
static uint16_t crc_step(uint16_t crc, uint8_t byte)
{
    crc ^= byte;
    for (int b = 0; b < 8; b++) crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0x8408) : (uint16_t)(crc >> 1);
    return crc;
}

int fds_source_parse(const uint8_t *image, uint64_t size, int raw_qd, nes_fds_source *src)
{
    memset(src, 0, sizeof *src);
    src->data = image;
    src->size = size;
    // status 1 stands until a format is recognised; 2 then means no sides and 0 success.
    src->status = 1;
    if (!image || size == 0) return 0;
    static const char SIG[] = "*NINTENDO-HVC*";
    // A raw image starts with block type 1 followed by the 14-byte signature.
    int raw_sig = size >= 15 && image[0] == 0x01 && memcmp(image + 1, SIG, 14) == 0;
    uint64_t need;
    // raw_qd forces the QD layout whatever the content.
    if (raw_qd) {
        src->kind = 3;
    } else if (size >= 16 && memcmp(image, "FDS\x1A", 4) == 0) {
        src->kind = 1;
    } else if (raw_sig) {
        // A raw image is taken as QD when bytes 56-57 hold the CRC of the first 56 bytes and a
        // type-2 block follows at once, since QD images keep each block's CRC.
        int qd = size >= 59 && image[58] == 2 && (uint16_t)(image[56] | image[57] << 8) == fds_block_crc(image, 56);
        src->kind = qd ? 3 : 2;
    } else {
        return 0;
    }
    if (src->kind == 1) {
        src->header = 16;
        src->side_size = SIDE_BYTES;
        // In the headered format, the side count is byte 4 of the 16-byte header.
        src->side_count = image[4];
    } else {
        src->side_size = src->kind == 3 ? QD_SIDE_BYTES : SIDE_BYTES;
        // Headerless formats count whole sides only: 131000 raw bytes give 2 sides, and 65535 QD
        // bytes give none.
        src->side_count = (uint32_t)(size / src->side_size);
    }
    need = src->header + (uint64_t)src->side_count * src->side_size;
    // size_flags 1 means the file is short of the sides it declares; 2 means bytes follow them.
    src->size_flags = size < need ? 1 : size > need ? 2 : 0;
    src->status = src->side_count ? 0 : 2;
    return src->side_count != 0;
}

// Byte i of a side: 0 outside the side (before its first byte or past its
// end) and beyond the file.
static inline uint8_t side_byte(const nes_fds_source *src, uint32_t side, int64_t i)
{
    if (i < 0 || i >= (int64_t)src->side_size) return 0;
    uint64_t pos = src->header + (uint64_t)side * src->side_size + (uint64_t)i;
    return pos < src->size ? src->data[pos] : 0;
}

struct stream_out {
    uint8_t *out;
    uint64_t capacity;
    uint64_t length;
};

static inline void put(stream_out *o, uint8_t b)
{
    // length keeps counting past capacity, so a call with no buffer measures the stream.
    if (o->out && o->length < o->capacity) o->out[o->length] = b;
    o->length++;
}

uint64_t nes_fds_side_stream(const nes_fds_source *src, uint32_t side, int32_t non_mesen, int32_t mesen_crc,
                             uint8_t *out, uint64_t capacity)
{
    if (!src || !src->data || side >= src->side_count) return 0;
    stream_out o = {out, capacity, 0};
    int qd = src->kind == 3;
    uint64_t side_start = src->header + (uint64_t)side * src->side_size;
    int rest = 0;
    for (int k = 0; k < LEAD_IN; k++) put(&o, 0);
    int64_t i = 0;
    while (i < (int64_t)src->side_size) {
        if (side_start + (uint64_t)i >= src->size) {
            // Running off the file ends the blocks; profiles other than 0 then copy the rest raw
            // after a mark.
            rest = non_mesen;
            break;
        }
        uint8_t type = src->data[side_start + (uint64_t)i];
        int64_t g;
        switch (type) {
        case 1: g = 56; break;
        case 2: g = 2; break;
        case 3: g = 16; break;
        case 4: {
            int back = qd ? 5 : 3;
            // A type-4 block's length is the 16-bit little-endian size in bytes 13-14 of the
            // type-3 block before it, plus 1 for the type byte, so a size of 0x100 gives 257; QD
            // looks two bytes further back, past that block's CRC.
            g = (int64_t)(side_byte(src, side, i - back) | side_byte(src, side, i - back + 1) << 8) + 1;
            break;
        }
        // An unknown type ends the blocks.
        default: g = -1; break;
        }
        if (g < 0) {
            rest = non_mesen;
            break;
        }
        // QD blocks carry their stored CRC within the copied bytes.
        if (qd) g += 2;
        // Profiles other than 0 need a byte of the side to remain after the block, while profile 0
        // only needs the block's last byte inside the file; a block that does not fit ends the
        // stream without the raw rest.
        int fits = non_mesen ? i + g < (int64_t)src->side_size : side_start + (uint64_t)(i + g) - 1 < src->size;
        if (!fits) break;
        put(&o, 0x80);
        // The CRC is seeded as if the 0x80 mark were already shifted in.
        uint16_t crc = 0x8408;
        for (int64_t k = 0; k < g; k++) {
            uint8_t b = side_byte(src, side, i + k);
            crc = crc_step(crc, b);
            put(&o, b);
        }
        if (!qd) {
            // crc_form 1 writes a fixed byte pair in place of the computed CRC.
            put(&o, mesen_crc ? 0x4D : (uint8_t)crc);
            put(&o, mesen_crc ? 0x62 : (uint8_t)(crc >> 8));
        }
        for (int k = 0; k < GAP; k++) put(&o, 0);
        i += g;
    }
    if (rest) {
        put(&o, 0x80);
        for (; i < (int64_t)src->side_size; i++) put(&o, side_byte(src, side, i));
    }
    while (o.length < src->side_size) put(&o, 0);
    return o.length;
}

// ---------------------------------------------------------------- loading

static void free_sides(fds_side *sides, uint32_t count)
{
    if (!sides) return;
    for (uint32_t s = 0; s < count; s++) {
        free(sides[s].stream);
        free(sides[s].base);
    }
    free(sides);
}

int rur_fds_load_media(const uint8_t *image, uint64_t size, const rur_fds_options *options)
{
    rur_fds_options opt;
    if (options) opt = *options;
    else rur_fds_default_options(&opt);
    // pad is zeroed because fds_media_deserialize compares the options byte for byte with the
    // saved ones.
    opt.pad = 0;
    if (!image) return 0;
    nes_fds_source src;
    // A rejected image leaves the loaded media as it was; new sides are built aside and replace
    // the old ones only at the end.
    if (!fds_source_parse(image, size, opt.raw_qd, &src)) return 0;
    int32_t non_mesen = opt.profile != 0, mesen_crc = opt.crc_form == 1;
    fds_side *sides = (fds_side *)calloc(src.side_count, sizeof *sides);
    if (!sides) return 0;
    for (uint32_t s = 0; s < src.side_count; s++) {
        // The first pass measures and the second fills; a length beyond 32 bits or a short fill
        // aborts the load.
        uint64_t n = nes_fds_side_stream(&src, s, non_mesen, mesen_crc, nullptr, 0);
        if (n > 0xFFFFFFFFull) {
            free_sides(sides, src.side_count);
            return 0;
        }
        // At least one byte, so no zero-size allocation is made.
        size_t alloc = n ? (size_t)n : 1;
        sides[s].stream = (uint8_t *)malloc(alloc);
        sides[s].base = (uint8_t *)malloc(alloc);
        if (!sides[s].stream || !sides[s].base ||
            nes_fds_side_stream(&src, s, non_mesen, mesen_crc, sides[s].stream, n) != n) {
            free_sides(sides, src.side_count);
            return 0;
        }
        // base keeps the side as loaded; save states check it, and rur_fds_side_base returns it.
        memcpy(sides[s].base, sides[s].stream, (size_t)n);
        sides[s].length = sides[s].base_length = (uint32_t)n;
    }
    free_sides(media.sides, media.side_count);
    media.options = opt;
    media.sides = sides;
    media.side_count = src.side_count;
    media.qd = src.kind == 3;
    media.hash = 0;
    media.disk_writes = 0;
    media.generation = 0;
    memset(&media.run, 0, sizeof media.run);
    // A boot side out of range leaves the drive empty.
    media.side = opt.boot_side >= 0 && (uint32_t)opt.boot_side < src.side_count ? opt.boot_side : -1;
    return 1;
}

// ---------------------------------------------------------------- accessors

int rur_is_fds(void) { return hw_cart.board == BOARD_FDS; }
uint32_t rur_fds_side_count(void) { return media.side_count; }
int32_t rur_fds_side(void) { return media.side; }
uint32_t rur_fds_disk_writes(void) { return media.disk_writes; }
uint64_t rur_fds_disk_generation(void) { return media.generation; }

const uint8_t *rur_fds_side_stream(uint32_t side, uint32_t *length)
{
    if (side >= media.side_count) {
        if (length) *length = 0;
        return nullptr;
    }
    if (length) *length = media.sides[side].length;
    return media.sides[side].stream;
}

const uint8_t *rur_fds_side_base(uint32_t side, uint32_t *length)
{
    if (side >= media.side_count) {
        if (length) *length = 0;
        return nullptr;
    }
    if (length) *length = media.sides[side].base_length;
    return media.sides[side].base;
}

int rur_fds_motor_on(void) { return rur_is_fds() && media.side >= 0 && hw_cart.fds.motor; }

int rur_fds_writing(void) { return rur_fds_motor_on() && media.run.open; }

int fds_media_store(uint32_t side, uint32_t position, uint8_t value)
{
    // Out-of-range stores and unchanged bytes return 0 and leave the hash and counters alone.
    if (side >= media.side_count || position >= media.sides[side].length) return 0;
    uint8_t *p = &media.sides[side].stream[position];
    if (*p == value) return 0;
    *p = value;
    // The side, position and value are XORed into the hash, which is then multiplied; side 1,
    // position 5 and value 0x80 mix in 0x100000580.
    media.hash = (media.hash ^ ((uint64_t)side << 32 | (uint64_t)position << 8 | value)) * FNV_PRIME;
    media.disk_writes++;
    media.generation++;
    return 1;
}

int rur_fds_set_side_stream(uint32_t side, const uint8_t *data, uint32_t length)
{
    if (!data || length == 0 || side >= media.side_count) return 0;
    // A side spinning in the drive cannot be replaced.
    if ((int32_t)side == media.side && rur_fds_motor_on()) return 0;
    fds_side &s = media.sides[side];
    // A new length reallocates only the stream, so base and base_length stay those of the loaded
    // side; the generation moves only when the stream changes.
    if (length != s.length) {
        uint8_t *p = (uint8_t *)realloc(s.stream, length);
        if (!p) return 0;
        s.stream = p;
        s.length = length;
        media.generation++;
        memcpy(s.stream, data, length);
    } else if (memcmp(s.stream, data, length) != 0) {
        memcpy(s.stream, data, length);
        media.generation++;
    }
    // The hash takes the new data's CRC-32 even when nothing changed.
    media.hash = (media.hash ^ ((uint64_t)side << 40 | ostrelui_crc32_compute(data, length))) * FNV_PRIME;
    // If this side is in the drive, the head is clamped into the new length.
    if ((int32_t)side == media.side && hw_cart.fds.position >= length) hw_cart.fds.position = length - 1;
    return 1;
}

// ---------------------------------------------------------------- sides

int fds_drive_eject(uint16_t reason)
{
    if (media.side < 0) return 0;
    // Any open write run closes before the side leaves the drive.
    fds_write_run_close();
    media.side = -1;
    // reason is 0 for host calls and 2 for the loader.
    rur_ring_push(RING_SIDE, reason, 0xFF);
    return 1;
}

int fds_drive_insert(uint32_t side, uint16_t reason)
{
    if (media.side >= 0 || side >= media.side_count) return 0;
    media.side = (int32_t)side;
    rur_ring_push(RING_SIDE, reason, side);
    return 1;
}

int rur_fds_eject(void)
{
    if (media.side < 0) return 0;
    // The loader is told first, so a pending swap is dropped before the side goes.
    fds_hle_host_disk_change();
    return fds_drive_eject(0);
}

int rur_fds_insert(uint32_t side)
{
    // Checked before telling the loader, so a rejected insert cancels nothing.
    if (media.side >= 0 || side >= media.side_count) return 0;
    fds_hle_host_disk_change();
    return fds_drive_insert(side, 0);
}

// ---------------------------------------------------------------- state

uint64_t fds_media_hash(uint64_t seed)
{
    // side + 1 goes in the top byte, which keeps an empty drive at 0.
    return rur_trace_mix(seed, media.hash ^ ((uint64_t)(int64_t)(media.side + 1) << 56));
}

static inline void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static inline void put64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static inline uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static inline uint64_t get64(const uint8_t *p) { return get32(p) | (uint64_t)get32(p + 4) << 32; }

// Header: options at 0-19, side count 20, side 24, QD flag 28, hash 32, write count 40, generation
// 48, write run 56-91.
enum { FDSM_HEADER = 96 };

static void put_run(uint8_t *p, const fds_write_run &r)
{
    // A 36-byte record; the bytes after open and after block_type stay zero.
    memset(p, 0, 36);
    p[0] = r.open;
    put32(p + 4, r.side);
    put32(p + 8, r.start);
    put32(p + 12, r.count);
    put32(p + 16, r.changed);
    put32(p + 20, r.block_state);
    put32(p + 24, r.block_start);
    put32(p + 28, r.crc_bytes);
    p[32] = r.block_type;
}

static void get_run(const uint8_t *p, fds_write_run &r)
{
    r.open = p[0];
    r.side = get32(p + 4);
    r.start = get32(p + 8);
    r.count = get32(p + 12);
    r.changed = get32(p + 16);
    r.block_state = get32(p + 20);
    r.block_start = get32(p + 24);
    r.crc_bytes = get32(p + 28);
    r.block_type = p[32];
}

uint64_t fds_media_serialize(uint8_t *out, uint64_t capacity)
{
    // Each side adds 12 bytes (base length, base CRC and stream length) ahead of its stream; with
    // no buffer or too small a one, only the needed size is returned.
    uint64_t size = FDSM_HEADER;
    for (uint32_t s = 0; s < media.side_count; s++) size += 12 + (uint64_t)media.sides[s].length;
    if (!out || capacity < size) return size;
    memset(out, 0, FDSM_HEADER);
    memcpy(out, &media.options, 20);
    put32(out + 20, media.side_count);
    put32(out + 24, (uint32_t)media.side);
    out[28] = media.qd;
    put64(out + 32, media.hash);
    put32(out + 40, media.disk_writes);
    put64(out + 48, media.generation);
    put_run(out + 56, media.run);
    uint8_t *p = out + FDSM_HEADER;
    for (uint32_t s = 0; s < media.side_count; s++) {
        const fds_side &d = media.sides[s];
        put32(p, d.base_length);
        put32(p + 4, d.base_length ? ostrelui_crc32_compute(d.base, d.base_length) : 0);
        put32(p + 8, d.length);
        memcpy(p + 12, d.stream, d.length);
        p += 12 + d.length;
    }
    return size;
}

uint64_t fds_media_size_max(void)
{
    uint64_t size = FDSM_HEADER;
    for (uint32_t s = 0; s < media.side_count; s++) {
        // Each side reserves at least FDS_SAVED_STREAM_MAX, so a stream that later grows up to
        // that bound still fits.
        uint64_t longest = FDS_SAVED_STREAM_MAX;
        if (media.sides[s].length > longest) longest = media.sides[s].length;
        if (media.sides[s].base_length > longest) longest = media.sides[s].base_length;
        size += 12 + longest;
    }
    return size;
}

int fds_media_deserialize(const uint8_t *data, uint64_t size, int32_t apply)
{
    if (!data || size < FDSM_HEADER) return 0;
    // A state restores only onto the same options, side count and base sides; side may be -1 for
    // an empty drive.
    if (memcmp(data, &media.options, 20) != 0) return 0;
    if (get32(data + 20) != media.side_count) return 0;
    int32_t side = (int32_t)get32(data + 24);
    if (side < -1 || side >= (int32_t)media.side_count) return 0;
    uint64_t at = FDSM_HEADER;
    for (uint32_t s = 0; s < media.side_count; s++) {
        // at never passes size here, since each length was checked against what remains.
        if (size - at < 12) return 0;
        const fds_side &d = media.sides[s];
        uint32_t base_len = get32(data + at), base_crc = get32(data + at + 4), len = get32(data + at + 8);
        if (base_len != d.base_length) return 0;
        if (base_crc != (d.base_length ? ostrelui_crc32_compute(d.base, d.base_length) : 0)) return 0;
        // Zero lengths are refused, and the data must be used up exactly.
        if (len == 0 || len > size - at - 12) return 0;
        at += 12 + (uint64_t)len;
    }
    if (at != size) return 0;
    // With apply 0 the state is only validated.
    if (!apply) return 1;

    // Allocate every resized stream first, so a failure changes nothing.
    uint8_t **fresh = (uint8_t **)calloc(media.side_count ? media.side_count : 1, sizeof *fresh);
    if (!fresh) return 0;
    at = FDSM_HEADER;
    for (uint32_t s = 0; s < media.side_count; s++) {
        uint32_t len = get32(data + at + 8);
        // A side whose length is unchanged reuses its buffer.
        if (len != media.sides[s].length && !(fresh[s] = (uint8_t *)malloc(len))) {
            for (uint32_t k = 0; k < s; k++) free(fresh[k]);
            free(fresh);
            return 0;
        }
        at += 12 + (uint64_t)len;
    }
    at = FDSM_HEADER;
    for (uint32_t s = 0; s < media.side_count; s++) {
        fds_side &d = media.sides[s];
        uint32_t len = get32(data + at + 8);
        if (fresh[s]) {
            free(d.stream);
            d.stream = fresh[s];
            d.length = len;
        }
        memcpy(d.stream, data + at + 12, len);
        at += 12 + (uint64_t)len;
    }
    free(fresh);
    media.side = side;
    media.qd = data[28];
    media.hash = get64(data + 32);
    media.disk_writes = get32(data + 40);
    get_run(data + 56, media.run);
    // The saved generation is not read back; the current one is bumped instead.
    media.generation++;
    return 1;
}

uint64_t fds_media_snapshot_size(void) { return sizeof media; }

void fds_media_snapshot(uint8_t *out) { memcpy(out, &media, sizeof media); }

// The stream table and side count stay those of the loaded media: a snapshot
// carries no streams, and its table pointer may be stale.
void fds_media_restore(const uint8_t *in)
{
    fds_side *sides = media.sides;
    uint32_t count = media.side_count;
    memcpy(&media, in, sizeof media);
    media.sides = sides;
    media.side_count = count;
    // A side index past the loaded table empties the drive.
    if (media.side >= (int32_t)count) media.side = -1;
}
