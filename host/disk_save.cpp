// Disk save file (".fdssave") and Mesen IPS import/export. The machine keeps
// for every side the working drive stream the drive writes into and the
// stream as built from the image; the image file is never changed. Sides
// whose working stream differs from the built one go into the disk save:
//   "NOFDSAV\x1A", u32 version 1, the disk identity (u32 CRC-32, u64 FNV-1a,
//   u32 length, u16 side count, u16 side size), three option bytes, u8
//   record count, u32 0; records {u8 side, 3 zero bytes, u32 length n,
//   u32 CRC-32, n stream bytes} in ascending side order; u32 CRC-32 of all
//   bytes before it. Little-endian throughout.
// A damaged, newer or foreign file is never applied nor overwritten: the
// start stops with its reason. Writes go through save_atomic.
#include "host/disk_save.h"
#include "base/hash.h"
#include "base/ips.h"
#include "host/cmdline.h"
#include "machine/fds/fds.h"
#include "machine/ring.h"
#include "base/save_atomic.h"
#include "host/output_rule.h"
#include "base/user_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <vector>

// Keeps the disk save in step with the drive's working streams. fds_save_open records the image
// and options and computes the disk identity. It then loads an existing save or a Mesen IPS import
// into the machine and notes the drive's write generation as saved. After each frame,
// fds_save_frame calls fds_save_flush once the motor has been off for 60 frames, or 3600 frames
// after the first unsaved change; the eject paths call fds_save_flush directly. A flush writes
// every side that differs from its built stream, plus the IPS export when one is asked for, and
// marks the generation saved only if both succeed.
static const char MAGIC[8] = {'N', 'O', 'F', 'D', 'S', 'A', 'V', 0x1A};
// The bytes before the first record: magic 8, version 4, identity 20, option bytes 3, record count
// 1 and a zero word 4, which makes 40.
static const size_t HEADER = 40;
static const uint32_t MAX_STREAM = FDS_SAVED_STREAM_MAX;
// Bytes per side in the image layout that IPS import and export require.
static const uint32_t FWNES_SIDE = 65500;

// saved_generation is the drive generation last written. first_change is the frame of the first
// unsaved change, or -1 for none. idle_frames counts frames with the motor off. load holds what
// was loaded (source 0 for a disk save, 1 for Mesen) for fds_save_powered_on.
static struct {
    bool open;
    char *save_path;
    char *export_path;
    const uint8_t *image;
    size_t image_size;
    nes_fds_image_info info;
    nes_fds_disk_identity identity;
    rur_fds_options options;
    uint64_t saved_generation;
    int64_t current_frame;
    int64_t first_change;
    int64_t idle_frames;
    struct {
        uint32_t source, sides, bytes;
        uint8_t loaded;
    } load;
    uint32_t saves_written;
    char status[96];
} S = {false, nullptr, nullptr, nullptr, 0, {}, {}, {}, 0, 0, -1, 0, {0, 0, 0, 0}, 0, "SAVING OFF"};

// Little-endian writers; put32 writes the low half first.
static void put16(std::vector<uint8_t> &v, uint32_t x)
{
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}
static void put32(std::vector<uint8_t> &v, uint32_t x)
{
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
// Little-endian readers matching put16 and put32.
static uint16_t rd16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t rd32(const uint8_t *p) { return rd16(p) | (uint32_t)rd16(p + 2) << 16; }
static uint64_t rd64(const uint8_t *p) { return rd32(p) | (uint64_t)rd32(p + 4) << 32; }

// Hashes the disk data after the header as if it were padded with zeros to side_count × side_size
// bytes, and leaves out any bytes beyond that length. With 2 sides of 65500 and 100000 bytes
// present, it hashes those 100000 bytes, then 31000 zeros. CRC-32 and FNV-1a cover the same bytes.
static void nes_fds_disk_identity_of(const nes_fds_image_info *info, nes_fds_disk_identity *id)
{
    uint64_t length = (uint64_t)info->side_count * info->side_size;
    uint32_t reg = 0xFFFFFFFFu;
    uint64_t fnv = 0xcbf29ce484222325ull;
    static const uint8_t zero[4096] = {0};
    uint64_t have = info->size > info->header_size ? info->size - info->header_size : 0;
    if (have > length) have = length;
    const uint8_t *data = info->data + info->header_size;
    reg = ostrelui_crc32_update(reg, data, (size_t)have);
    for (uint64_t i = 0; i < have; i++) fnv = (fnv ^ data[i]) * 0x100000001b3ull;
    for (uint64_t left = length - have; left;) {
        size_t n = left < sizeof zero ? (size_t)left : sizeof zero;
        reg = ostrelui_crc32_update(reg, zero, n);
        // For a zero byte, the xor step of FNV-1a changes nothing, which leaves only the multiply.
        for (size_t i = 0; i < n; i++) fnv *= 0x100000001b3ull;
        left -= n;
    }
    id->crc32 = ~reg;
    id->length = (uint32_t)length;
    id->fnv = fnv;
    id->side_count = (uint16_t)info->side_count;
    // A 65536-byte side is stored as 0, since 65536 does not fit in 16 bits.
    id->side_size = info->side_size == 65536 ? 0 : (uint16_t)info->side_size;
}

bool nes_fds_identity_equal(const nes_fds_disk_identity *a, const nes_fds_disk_identity *b)
{
    return a->crc32 == b->crc32 && a->length == b->length && a->fnv == b->fnv && a->side_count == b->side_count &&
           a->side_size == b->side_size;
}

uint8_t *fds_read_whole(const char *path, size_t *size, bool *missing)
{
    *size = 0;
    if (missing) *missing = false;
    // A folder, FIFO or device is no file to read whole (a FIFO would block).
    struct stat st;
    // Refuses anything stat reports as other than a regular file. A path stat cannot see falls
    // through to user_file_read.
    if (path && stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    char *buf = nullptr;
    if (!user_file_read(path, USER_FILE_SAVE, &buf, size, nullptr, 0)) {
        // *missing is set only when the read fails with ENOENT, which lets load_save tell "no save
        // yet" apart from a read error.
        if (missing) *missing = errno == ENOENT;
        return nullptr;
    }
    return (uint8_t *)buf;
}

// ---------------------------------------------------------------- IPS

bool nes_fds_ips_apply(const uint8_t *patch, size_t patch_size, const uint8_t *source, size_t source_size, uint8_t *out,
                       size_t capacity, size_t *out_size)
{
    static const IpsRules rules = {0, 0, IPS_TAIL_CUTS, 1, 1, 0, SIZE_MAX};
    if (out_size) *out_size = 0;
    return ips_patch_apply(&rules, patch, patch_size, source, source_size, out, capacity, out_size);
}

// One IPS record from p: returns its length; *run says it is a run record.
static size_t ips_record(const uint8_t *before, const uint8_t *after, size_t length, size_t p, bool *run)
{
    size_t pos = p, run_start = p;
    bool single = false;
    while (pos < length && pos - p < 65535 && before[pos] != after[pos]) {
        if (single) {
            if (after[pos] != after[p]) break;
            pos++;
            continue;
        }
        if (pos == p || after[pos] != after[pos - 1]) run_start = pos;
        pos++;
        size_t run_len = pos - run_start;
        if (run_start == p && run_len >= 4) single = true;
        else if (run_start != p && run_len >= 14) return *run = false, run_start - p;
    }
    *run = single;
    return pos - p;
}

// Writes "PATCH", then for each stretch of differing bytes a 3-byte big-endian offset followed by
// either a run (size 0, a 16-bit count and the byte) or a 16-bit size and the bytes, then "EOF". A
// single changed byte makes 14 bytes. With out null it returns the size only; if the patch exceeds
// capacity it returns 0.
size_t nes_fds_ips_build(const uint8_t *before, const uint8_t *after, size_t length, uint8_t *out, size_t capacity)
{
    static const size_t EOF_OFFSET = 0x454F46;   // "EOF" read as an offset
    std::vector<uint8_t> v = {'P', 'A', 'T', 'C', 'H'};
    size_t p = 0;
    for (;;) {
        while (p < length && before[p] == after[p]) p++;
        if (p >= length) break;
        bool run = false;
        size_t n;
        if (p == EOF_OFFSET) {
            // A record there would read as the end: start it one byte earlier.
            n = ips_record(before, after, length, p, &run) + 1;
            // The extra leading byte could push the record past the 16-bit size limit, so the size
            // is clamped.
            if (n > 65535) n = 65535;
            run = false;
            p--;
        } else {
            n = ips_record(before, after, length, p, &run);
        }
        v.insert(v.end(), {(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p});
        if (run) {
            v.insert(v.end(), {0, 0, (uint8_t)(n >> 8), (uint8_t)n, after[p]});
        } else {
            v.insert(v.end(), {(uint8_t)(n >> 8), (uint8_t)n});
            v.insert(v.end(), after + p, after + p + n);
        }
        p += n;
    }
    v.insert(v.end(), {'E', 'O', 'F'});
    if (out) {
        if (v.size() > capacity) return 0;
        memcpy(out, v.data(), v.size());
    }
    return v.size();
}

// Lays out a side's drive stream as its side area. After each 0x80 byte it copies the block that
// follows: the type byte plus a size that depends on the type. A type 4 block takes the size from
// the last type 3 block plus one. The two bytes after each block are skipped. It returns false
// when the blocks run past FWNES_SIDE, where the copy is cut.
bool nes_fds_side_area(const uint8_t *stream, size_t length, uint8_t *area)
{
    memset(area, 0, FWNES_SIDE);
    size_t at = 0, pos = 0;
    uint32_t file_size = 0;
    bool whole = true;
    for (;;) {
        while (pos < length && stream[pos] != 0x80) pos++;
        if (pos + 1 >= length) break;
        const uint8_t *block = stream + pos + 1;
        size_t n;
        switch (block[0]) {
        case 1: n = 56; break;
        case 2: n = 2; break;
        case 3: n = 16; break;
        case 4: n = (size_t)file_size + 1; break;
        default: n = 1; break;
        }
        if (pos + 1 + n > length) break;
        // A type 3 block whose field reads 0x0100 makes the next type 4 block copy 257 bytes.
        if (block[0] == 3) file_size = rd16(block + 13);
        for (size_t k = 0; k < n; k++, at++) {
            if (at < FWNES_SIDE) area[at] = block[k];
            else whole = false;
        }
        pos += 1 + n + 2;
        if (pos >= length) break;
    }
    return whole;
}

// ---------------------------------------------------------------- state

const char *rur_host_disk_save_status(void) { return S.status; }

uint8_t rur_host_saves_enabled(void) { return host_saves_enabled; }

int fds_save_written(void) { return (int)S.saves_written; }

static bool is_disk(void) { return S.open && rur_is_fds(); }

// A side counts as changed when its length differs, its built stream is missing, or its bytes
// differ. A side with no working stream never counts.
static bool stream_changed(uint32_t side)
{
    uint32_t n = 0, b = 0;
    const uint8_t *s = rur_fds_side_stream(side, &n);
    const uint8_t *base = rur_fds_side_base(side, &b);
    if (!s) return false;
    return n != b || !base || memcmp(s, base, n) != 0;
}

static const char *plural(unsigned n) { return n == 1 ? "" : "s"; }

static int stream_mode(void) { return S.options.raw_qd ? 3 : 0; }

// Applies the IPS patch to the image in memory and reads the patched image again, requiring the
// same side count. It then rebuilds each side's drive stream with the save options and replaces
// only the sides that differ from the working ones. The patch is read as a stream, and every
// failure prints the same "not a Mesen disk save" line.
static bool import_mesen(const char *path)
{
    // Named on the command line to be read once: a pipe will do too.
    size_t patch_size = 0;
    char *text = nullptr, error[1200];
    if (!user_file_read_stream(path, USER_FILE_SAVE, &text, &patch_size, error, sizeof error)) {
        fprintf(stderr, "%s\n", error);
        return false;
    }
    uint8_t *patch = (uint8_t *)text;
    size_t size = 0;
    // The first call sizes the output; the second fills a buffer of that size.
    bool ok = nes_fds_ips_apply(patch, patch_size, S.image, S.image_size, nullptr, 0, &size);
    // A zero size still allocates one byte, so a null result means only a failed allocation.
    uint8_t *patched = ok ? (uint8_t *)malloc(size ? size : 1) : nullptr;
    ok = patched && nes_fds_ips_apply(patch, patch_size, S.image, S.image_size, patched, size, &size);
    nes_fds_image_info info;
    nes_fds_source src;
    ok = ok && nes_fds_image(patched, size, stream_mode(), &info) && info.side_count == S.info.side_count &&
         fds_source_parse(patched, size, S.options.raw_qd, &src);
    uint32_t replaced = 0;
    int non_mesen = S.options.profile != FDS_PROFILE_MESEN, mesen_crc = S.options.crc_form == 1;
    for (uint32_t side = 0; ok && side < S.info.side_count; side++) {
        uint64_t n = nes_fds_side_stream(&src, side, non_mesen, mesen_crc, nullptr, 0);
        std::vector<uint8_t> stream(n ? n : 1);
        nes_fds_side_stream(&src, side, non_mesen, mesen_crc, stream.data(), n);
        uint32_t have = 0;
        const uint8_t *cur = rur_fds_side_stream(side, &have);
        // A side identical to the working stream is skipped and not counted as replaced.
        if (n == have && cur && memcmp(cur, stream.data(), n) == 0) continue;
        ok = n > 0 && n <= 0xFFFFFFFFu && rur_fds_set_side_stream(side, stream.data(), (uint32_t)n);
        replaced++;
    }
    free(patched);
    free(patch);
    if (!ok) {
        fprintf(stderr, "%s is not a Mesen disk save for this image\n", path);
        return false;
    }
    printf("fds: Mesen save %s: %u side%s from it%s\n", path, replaced, plural(replaced),
           S.save_path ? " (written to the disk save at the next save)" : "");
    // Source 1 marks the load as a Mesen import for fds_save_powered_on.
    S.load = {1, replaced, (uint32_t)patch_size, 1};
    snprintf(S.status, sizeof S.status, "MESEN SAVE LOADED");
    return true;
}

// Checks a disk save file; null when it is valid, else the reason.
static const char *check_save(const uint8_t *d, size_t n)
{
    const char *corrupt = "corrupt or truncated";
    if (n < 44 || memcmp(d, MAGIC, 8) != 0 || rd32(d + n - 4) != ostrelui_crc32_compute(d, n - 4)) return corrupt;
    uint32_t version = rd32(d + 8);
    if (version > 1) return "written by a newer version";
    if (version == 0) return corrupt;
    uint32_t sides = rd16(d + 28);
    if (rd32(d + 36) != 0 || d[35] > sides) return corrupt;
    size_t p = HEADER, trailer = n - 4;
    int previous = -1;
    for (unsigned r = 0; r < d[35]; r++) {
        // Each record needs its 12-byte head before the trailer, and three zero bytes after the
        // side byte.
        if (trailer - p < 12 || d[p + 1] || d[p + 2] || d[p + 3]) return corrupt;
        int side = d[p];
        uint32_t len = rd32(d + p + 4);
        // Sides must rise strictly, lengths must lie in 1..MAX_STREAM and fit before the trailer,
        // and each stream must match its CRC.
        if ((uint32_t)side >= sides || side <= previous || len < 1 || len > MAX_STREAM || len > trailer - p - 12 ||
            rd32(d + p + 8) != ostrelui_crc32_compute(d + p + 12, len))
            return corrupt;
        previous = side;
        p += 12 + len;
    }
    if (p != trailer) return corrupt;
    // The identity fields in the header layout: CRC at 12, FNV at 16, length at 24, then the side
    // count and side size.
    nes_fds_disk_identity id = {rd32(d + 12), rd32(d + 24), rd64(d + 16), rd16(d + 28), rd16(d + 30)};
    if (!nes_fds_identity_equal(&id, &S.identity)) return "made for a different disk image";
    return nullptr;
}

// Returns true with nothing applied when no save exists yet. Any other failure returns false, and
// the start stops. Records are applied only after the whole file has passed check_save.
static bool load_save(void)
{
    // The largest file the format can hold (255 records of 1 MiB streams),
    // and no more than a save is read: a larger one is refused by its size
    // before anything is read.
    uint64_t largest = 44 + 255ull * (12 + MAX_STREAM);
    if (largest > user_file_cap(USER_FILE_SAVE)) largest = user_file_cap(USER_FILE_SAVE);
    struct stat st;
    // An oversized file is refused by its size before any of it is read.
    if (stat(S.save_path, &st) == 0 && (uint64_t)st.st_size > largest) {
        fprintf(stderr,
                "disk save %s is larger than a disk save can be (%llu bytes, at most %llu); not applied, left as "
                "it is (move it away to start from the image)\n",
                S.save_path, (unsigned long long)st.st_size, (unsigned long long)largest);
        return false;
    }
    size_t n = 0;
    bool missing = false;
    uint8_t *d = fds_read_whole(S.save_path, &n, &missing);
    if (!d) {
        if (missing) {
            printf("fds: no disk save yet at %s; writes will be saved there\n", S.save_path);
            return true;
        }
        // An errno of 0 is reported as EIO.
        fprintf(stderr, "cannot read disk save %s: %s\n", S.save_path, strerror(errno ? errno : EIO));
        return false;
    }
    const char *reason = check_save(d, n);
    if (reason) {
        fprintf(stderr, "disk save %s is %s; not applied, left as it is (move it away to start from the image)\n",
                S.save_path, reason);
        free(d);
        return false;
    }
    unsigned records = d[35];
    size_t p = HEADER;
    for (unsigned r = 0; r < records; r++) {
        uint32_t len = rd32(d + p + 4);
        if (!rur_fds_set_side_stream(d[p], d + p + 12, len)) {
            fprintf(stderr, "disk save %s: side %u could not be put back\n", S.save_path, (unsigned)d[p]);
            free(d);
            return false;
        }
        p += 12 + len;
    }
    printf("fds: disk save %s: %u changed side%s put back\n", S.save_path, records, plural(records));
    S.load = {0, records, (uint32_t)n, 1};
    snprintf(S.status, sizeof S.status, "SAVE LOADED");
    free(d);
    return true;
}

static char *copy_text(const char *s) { return s ? strdup(s) : nullptr; }

// Resets the per-disk state and refuses what the format cannot hold. With a save path, that means
// more than 255 sides. With IPS import or export, it means format 3, or an image other than the
// header plus whole 65500-byte sides (16 + 2 × 65500 = 131016 for a two-side image with a header).
// The save loads before the import, and the generation is taken between them, so imported sides
// count as unsaved.
bool fds_save_open(const char *save_path, const char *import_path, const char *export_path, const uint8_t *image,
                   size_t image_size, const rur_fds_options *options)
{
    free(S.save_path);
    free(S.export_path);
    S.save_path = copy_text(save_path);
    S.export_path = copy_text(export_path);
    S.image = image;
    S.image_size = image_size;
    if (options) S.options = *options;
    else rur_fds_default_options(&S.options);
    S.load = {0, 0, 0, 0};
    S.saves_written = 0;
    S.first_change = -1;
    S.idle_frames = 0;
    S.current_frame = 0;
    // Stays false until the open succeeds, so after a failed open is_disk is false and every flush
    // returns at once.
    S.open = false;
    nes_fds_image(image, image_size, stream_mode(), &S.info);
    nes_fds_disk_identity_of(&S.info, &S.identity);

    if (save_path && S.info.side_count > 255) {
        fprintf(stderr,
                "disk save %s: the image has %u sides, a disk save holds at most 255; "
                "give --no-save to run it without one\n",
                save_path, S.info.side_count);
        return false;
    }
    if (import_path || export_path) {
        if (S.info.format == 3) {
            fprintf(stderr, "--fds-export-ips / --fds-import-ips: Mesen 0.9.9 has no .qd saves\n");
            return false;
        }
        if (image_size != S.info.header_size + (uint64_t)S.info.side_count * FWNES_SIDE) {
            fprintf(stderr,
                    "--fds-export-ips / --fds-import-ips: the image is not a whole number of sides (%zu bytes)\n",
                    image_size);
            return false;
        }
    }
    snprintf(S.status, sizeof S.status, "%s", save_path ? "NO SAVE YET" : "SAVING OFF");
    if (save_path && !load_save()) return false;
    S.saved_generation = rur_fds_disk_generation();
    if (import_path) {
        // The disk save holds what was played since the import: importing
        // again would overwrite it.
        if (S.load.loaded) {
            fprintf(stderr,
                    "--fds-import-ips %s: not applied; the disk save %s already holds this disk's progress "
                    "(move it away to import)\n",
                    import_path, save_path);
        } else if (!import_mesen(import_path)) {
            return false;
        }
    }
    S.open = true;
    return true;
}

void fds_save_powered_on(void)
{
    // Pushes the load record (kind 15) only when a save or import was loaded.
    if (S.load.loaded) rur_ring_push_len(15, (uint16_t)S.load.source, S.load.sides, S.load.bytes);
}

// Writes a save or the export (of kind) whole through the output rule's
// door (host/output_rule.h), which says its refusal or failure (in the
// form failure, "cannot write %s: %s" when null).
static bool written(const char *what, const char *path, HostOutputKind kind, const void *data, size_t size,
                    const char *failure)
{
    // Success only when host_output_whole returns 1; any other result is a refusal or failure that
    // it has already reported.
    HostOutput out = {what, path, kind, 0, failure};
    return host_output_whole(&out, data, size) == 1;
}

// The line of a disk save that was not written.
#define DISK_SAVE_FAILED "cannot write disk save %s: %s; previous file retained"

// Builds the whole file in memory in the layout described at the top, with one record per side in
// changed, which fds_save_flush fills in ascending order. The 8-bit record count stays in range
// because fds_save_open refuses images with more than 255 sides.
static bool write_save(const std::vector<uint32_t> &changed, size_t *size)
try {
    std::vector<uint8_t> v(MAGIC, MAGIC + 8);
    put32(v, 1);
    put32(v, S.identity.crc32);
    // The 64-bit FNV goes out as its low word, then its high word, matching rd64 in check_save.
    put32(v, (uint32_t)S.identity.fnv);
    put32(v, (uint32_t)(S.identity.fnv >> 32));
    put32(v, S.identity.length);
    put16(v, S.identity.side_count);
    put16(v, S.identity.side_size);
    v.push_back(S.options.profile != FDS_PROFILE_MESEN);
    v.push_back(S.options.crc_form == 1);
    v.push_back(S.options.write_at == 1 ? 2 : 0);
    v.push_back((uint8_t)changed.size());
    put32(v, 0);
    for (uint32_t side : changed) {
        uint32_t n = 0;
        const uint8_t *s = rur_fds_side_stream(side, &n);
        // One little-endian u32 writes the side byte and its three zero padding bytes.
        put32(v, side & 0xFF);
        put32(v, n);
        put32(v, ostrelui_crc32_compute(s, n));
        v.insert(v.end(), s, s + n);
    }
    // The trailing CRC covers every byte before it, as check_save expects.
    put32(v, ostrelui_crc32_compute(v.data(), v.size()));
    *size = v.size();
    return written("the disk save", S.save_path, HOST_OUTPUT_SAVE, v.data(), v.size(), DISK_SAVE_FAILED);
} catch (const std::bad_alloc &) {
    // No memory for the file: the previous one stays.
    fprintf(stderr, DISK_SAVE_FAILED "\n", S.save_path, strerror(ENOMEM));
    return false;
}

// Rebuilds an image from the working streams in the side-area layout, adding an "FDS\x1A" header
// with the side count when the image has a 16-byte header. It then writes the IPS patch from the
// original image to the rebuilt one; the patch is sized with a null output first, then built.
static bool write_export(void)
try {
    std::vector<uint8_t> rebuilt(S.image_size, 0);
    size_t at = 0;
    if (S.info.header_size == 16) {
        memcpy(rebuilt.data(), "FDS\x1A", 4);
        rebuilt[4] = (uint8_t)S.info.side_count;
        at = 16;
    }
    bool whole = true;
    // Stops at the end of the buffer as well as after the last side.
    for (uint32_t side = 0; side < S.info.side_count && at + FWNES_SIDE <= rebuilt.size(); side++, at += FWNES_SIDE) {
        uint32_t n = 0;
        const uint8_t *s = rur_fds_side_stream(side, &n);
        if (s) whole &= nes_fds_side_area(s, n, rebuilt.data() + at);
    }
    size_t length = nes_fds_ips_build(S.image, rebuilt.data(), S.image_size, nullptr, 0);
    std::vector<uint8_t> patch(length);
    nes_fds_ips_build(S.image, rebuilt.data(), S.image_size, patch.data(), length);
    // The cut patch is still written after the warning.
    if (!whole) fprintf(stderr, "--fds-export-ips: a side's blocks exceed 65500 bytes; cut there\n");
    return written("--fds-export-ips", S.export_path, HOST_OUTPUT_EXPORT, patch.data(), patch.size(), nullptr);
} catch (const std::bad_alloc &) {
    fprintf(stderr, "cannot write %s: %s\n", S.export_path, strerror(ENOMEM));
    return false;
}

// Returns true with nothing written when no disk is open or the generation matches the saved one.
// Otherwise it writes the save when a path is set and the export when one is asked for. Only if
// both succeed is the generation marked saved. On failure, first_change restarts at the current
// frame and idle_frames resets, so fds_save_frame retries after the next idle or late interval
// rather than every frame.
bool fds_save_flush(int reason)
{
    if (!is_disk() || rur_fds_disk_generation() == S.saved_generation) return true;
    // Read before the streams are collected; this is the value marked saved on success.
    uint64_t g = rur_fds_disk_generation();
    std::vector<uint32_t> changed;
    for (uint32_t side = 0; side < rur_fds_side_count(); side++)
        if (stream_changed(side)) changed.push_back(side);
    bool saved = true;
    if (S.save_path) {
        size_t size = 0;
        saved = write_save(changed, &size);
        // Ring record 14 packs the saved bit with twice the reason: a success with reason 2 gives
        // 5.
        rur_ring_push_len(14, (uint16_t)((saved ? 1 : 0) + 2 * reason), (uint32_t)changed.size(), (uint32_t)size);
        unsigned n = (unsigned)changed.size();
        if (saved) {
            S.saves_written++;
            printf("[rur disk] f=%ld saved %u changed side%s to %s\n", (long)S.current_frame, n, plural(n),
                   S.save_path);
            fflush(stdout);
            snprintf(S.status, sizeof S.status, "SAVED F%ld", (long)S.current_frame);
        } else {
            snprintf(S.status, sizeof S.status, "SAVE FAILED F%ld", (long)S.current_frame);
        }
    }
    bool exported = !S.export_path || write_export();
    if (saved && exported) {
        S.saved_generation = g;
        S.first_change = -1;
        return true;
    }
    S.first_change = S.current_frame;
    S.idle_frames = 0;
    return false;
}

// Runs after each frame. The first frame whose generation differs from the saved one starts the
// clock. Each frame with the motor off adds one idle frame, and a frame with the motor on resets
// the count. At 60 idle frames it flushes with the idle reason, else 3600 frames after the first
// change with the late reason: a change at frame 1000 with the motor always on flushes at frame
// 4600.
void fds_save_frame(int64_t frame)
{
    S.current_frame = frame;
    if (!is_disk() || rur_fds_disk_generation() == S.saved_generation) {
        S.first_change = -1;
        return;
    }
    if (S.first_change < 0) {
        S.first_change = frame;
        S.idle_frames = 0;
        if (S.save_path) snprintf(S.status, sizeof S.status, "UNSAVED");
    }
    S.idle_frames = rur_fds_motor_on() ? 0 : S.idle_frames + 1;
    if (S.idle_frames >= 60) fds_save_flush(FDS_FLUSH_IDLE);
    else if (frame - S.first_change >= 3600) fds_save_flush(FDS_FLUSH_LATE);
}

void rur_host_frame_done(int64_t frame) { fds_save_frame(frame); }
