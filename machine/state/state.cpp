// Save states: the "CYCSTATE" blob. A 32-byte header ties the blob to the
// program image and to this build's record layout; tagged chunks follow, one
// per machine record, then the host section and one per registered mod hook,
// then "END ". Loading runs every check first and changes nothing unless all
// pass; the apply pass then copies each chunk once.
#include "machine/state/state.h"
#include "base/hash.h"
#include "base/text.h"
#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/fds/fds.h"
#include "machine/hooks.h"
#include "machine/hw.h"
#include "machine/ports.h"
#include "machine/ppu/ppu.h"
#include "machine/ramview.h"
#include "machine/ring.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/state/state_bounds.h"
#include "machine/state/state_hooks.h"
#include "machine/trace.h"
#include "translated/views.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <memory>

// STATE_MAX_CHUNKS bounds the load index, so at most 255 records before "END " are accepted.
// STATE_ID_FIELD is the fixed, zero-padded width of the id that opens every "MOD " record.
enum { STATE_HEADER = RUR_STATE_HEADER_BYTES, STATE_MAX_CHUNKS = 256, STATE_ID_FIELD = 64 };

// The host hooks set by rur_state_set_host. With no save hook no "HOST" chunk is written; with no
// load hook a blob that carries one is refused.
static rur_state_host s_state_host;

// Packs four characters low byte first, so put32(p, TAG("END ")) writes the bytes 'E', 'N', 'D', '
// ' in that order and a tag reads as its text in the blob.
#define TAG(s) ((uint32_t)(s)[0] | (uint32_t)(s)[1] << 8 | (uint32_t)(s)[2] << 16 | (uint32_t)(s)[3] << 24)

// ---------------------------------------------------------------- helpers

static void put32(uint8_t *p, uint32_t v)
{
    // Low byte first whatever the host byte order; get32 reads the same layout back.
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

static uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint32_t crc32_text(const char *s)
{
    // A null name hashes to 0 on both sides, so the header comparison still works when no program
    // name is set.
    if (!s) return 0;
    return ostrelui_crc32_compute((const uint8_t *)s, std::strlen(s));
}

static uint32_t layout_signature(void)
{
    // The two state-pointer calls are made only for the sizes they report through their out
    // parameters.
    uint64_t apu_size = 0, h_size = 0;
    apu_state_ptr(&apu_size);
    fds_hle_state_ptr(&h_size);
    // A change in any of these sizes changes the signature, so check_header refuses a blob from a
    // build with another record layout instead of copying it into structs of a different shape.
    const uint64_t values[8] = {
        sizeof(cpu_state),        sizeof(hw_state), sizeof(hw_cart_record), sizeof(ppu_state), apu_size, h_size, 6,
        rur_native_ram_view_count};
    // FNV-1a over the eight values, each taken as eight bytes, low byte first.
    uint32_t h = 0x811C9DC5u;
    for (uint64_t v : values)
        for (int i = 0; i < 8; i++) {
            h ^= (uint8_t)(v >> (8 * i));
            h *= 0x01000193u;
        }
    return h;
}

static uint32_t state_version(void)
{
    // Version 4 for PAL, 3 for NTSC with a Zapper attached, 2 otherwise. check_blob ties the
    // presence of "REGN" and "ZAPP" to these numbers, so the version and the chunks written below
    // must agree.
    if (hw_region_timing.pal) return 4;
    return hw_zapper.port ? 3 : 2;
}

// ---------------------------------------------------------------- saving

struct state_builder {
    // Grows by realloc; ownership passes to the caller only when the save succeeds.
    uint8_t *data;
    size_t length, capacity;
    // Sticky: once set it stays set for the rest of the save.
    int failed;
};

// Room for n more bytes; 0 (and the builder failed) when memory runs out.
static int reserve(state_builder *b, size_t n)
{
    // After one failure every later append is dropped, so rur_state_save can keep writing and test
    // failed once at the end.
    if (b->failed) return 0;
    if (b->length + n <= b->capacity) return 1;
    // The first growth starts at 1 MiB and doubles from there: needing 3 MiB from nothing goes 1,
    // 2, then 4 MiB.
    size_t cap = b->capacity ? b->capacity : 1u << 20;
    while (cap < b->length + n) cap *= 2;
    uint8_t *grown = (uint8_t *)std::realloc(b->data, cap);
    if (!grown) {
        b->failed = 1;
        return 0;
    }
    b->data = grown;
    b->capacity = cap;
    return 1;
}

static void append(state_builder *b, const void *bytes, size_t n)
{
    if (!reserve(b, n)) return;
    // The "END " chunk passes null with n = 0, so nothing is copied.
    if (n) std::memcpy(b->data + b->length, bytes, n);
    b->length += n;
}

static void chunk(state_builder *b, const char *tag, const void *data, uint32_t length)
{
    // A chunk is a 4-byte tag, a 4-byte payload length, then the payload, with no padding between
    // chunks.
    uint8_t head[8];
    put32(head, TAG(tag));
    put32(head + 4, length);
    append(b, head, 8);
    append(b, data, length);
}

static int save_fail(state_builder *b, char *error, size_t error_size, const char *message)
{
    // Frees the partial blob; the caller's *blob and *size are left unwritten.
    std::free(b->data);
    text_set_error(error, error_size, "%s", message);
    return 0;
}

int rur_state_save(uint8_t **blob, size_t *size, char *error, size_t error_size)
{
    // Sized from the last image, so that saving in a loop (rewind) grows
    // and copies nothing.
    static size_t last_size;
    state_builder b = {nullptr, 0, 0, 0};
    // Room for the last image plus one mod record with its head, so the in-place mod writes below
    // usually need no growth.
    reserve(&b, last_size + RUR_STATE_HOOK_MAX_BYTES + STATE_ID_FIELD + 8);
    hw_settle();   // the PPU's owed halves and the APU's owed steps, which no chunk holds
    uint8_t header[STATE_HEADER];
    std::memcpy(header, "CYCSTATE", 8);
    put32(header + 8, state_version());
    put32(header + 12, rur_prg_hash());
    put32(header + 16, rur_native_cart_hash);
    // Header layout: magic at 0, version at 8, program hash at 12, cart hash at 16, layout
    // signature at 20, name CRC at 24, ring frame at 28.
    put32(header + 20, layout_signature());
    put32(header + 24, crc32_text(rur_native_program_name));
    put32(header + 28, rur_ring_frame);
    append(&b, header, sizeof header);

    chunk(&b, "CPU ", &cpu, sizeof cpu);
    chunk(&b, "HW  ", &hw, sizeof hw);
    chunk(&b, "TIME", &hw_extra_timing, sizeof hw_extra_timing);
    // "REGN" only for PAL and "ZAPP" only with a Zapper, the same tests state_version uses.
    if (hw_region_timing.pal) chunk(&b, "REGN", &hw_region_timing, sizeof hw_region_timing);
    if (hw_zapper.port) chunk(&b, "ZAPP", &hw_zapper, sizeof hw_zapper);

    // The record goes in as it stands, with its two memory pointers (this
    // process's own) written as null.
    size_t cart_at = b.length + 8;
    chunk(&b, "CART", &hw_cart, sizeof hw_cart);
    // When the builder has failed, b.data may be null or may not hold this chunk, so the pointer
    // fields are cleared only while the writes have all succeeded.
    if (!b.failed) {
        std::memset(b.data + cart_at + offsetof(hw_cart_record, prg_rom), 0, sizeof(void *));
        std::memset(b.data + cart_at + offsetof(hw_cart_record, chr_mem), 0, sizeof(void *));
    }
    // Only the CHR RAM part of the CHR memory is saved, starting at chr_ram_base.
    if (hw_cart.chr_ram_size) chunk(&b, "CHRR", hw_cart.chr_mem + hw_cart.chr_ram_base, hw_cart.chr_ram_size);

    chunk(&b, "PPU ", &ppu, sizeof ppu);
    chunk(&b, "PICI", hw_frame_index, sizeof hw_frame_index);
    chunk(&b, "PICL", hw_frame_lines, sizeof hw_frame_lines);
    chunk(&b, "PICB", hw_frame_bg, sizeof hw_frame_bg);
    uint64_t apu_size = 0;
    void *apu_record = apu_state_ptr(&apu_size);
    chunk(&b, "APU ", apu_record, (uint32_t)apu_size);
    // "TRAC" is the 8 bytes of rur_trace_hash followed by the 4 of rur_trace_cycle, in host byte
    // order.
    uint8_t trac[12];
    std::memcpy(trac, &rur_trace_hash, 8);
    std::memcpy(trac + 8, &rur_trace_cycle, 4);
    chunk(&b, "TRAC", trac, sizeof trac);

    if (rur_is_fds()) {
        // The first call, with a null buffer, only reports the size; the second fills the buffer.
        uint64_t n = fds_media_serialize(nullptr, 0);
        uint8_t *media = (uint8_t *)std::malloc(n ? n : 1);
        if (!media) return save_fail(&b, error, error_size, "out of memory");
        fds_media_serialize(media, n);
        chunk(&b, "FDSM", media, (uint32_t)n);
        std::free(media);
        uint64_t h_size = 0;
        void *h = fds_hle_state_ptr(&h_size);
        chunk(&b, "FDSH", h, (uint32_t)h_size);
    }

    if (s_state_host.save) {
        size_t n = s_state_host.save(nullptr, 0);
        uint8_t *section = (uint8_t *)std::malloc(n ? n : 1);
        // The section is refused when the host writes a count other than the size it reported.
        if (!section || s_state_host.save(section, n) != n) {
            std::free(section);
            return save_fail(&b, error, error_size, "host section failed");
        }
        chunk(&b, "HOST", section, (uint32_t)n);
        std::free(section);
    }

    // Each mod record is written in place: the id field, then what the
    // hook gives, then its length in the record's head.
    for (int i = 0; i < nes_mod_savestate_hook_count(); i++) {
        const char *id = nes_mod_savestate_hook_id_at(i);
        nes_savestate_get_fn get = nes_mod_savestate_hook_get_at(i);
        if (!id || !get) continue;
        // Reserves room for the largest record the hook may give. On failure the builder is marked
        // failed, and that is reported after "END ".
        if (!reserve(&b, 8 + STATE_ID_FIELD + RUR_STATE_HOOK_MAX_BYTES)) break;
        // This pointer stays valid because nothing is appended until length moves past the record
        // below.
        uint8_t *record = b.data + b.length;
        std::memset(record + 8, 0, STATE_ID_FIELD);
        std::memcpy(record + 8, id, std::strlen(id));
        uint32_t n = get(record + 8 + STATE_ID_FIELD, RUR_STATE_HOOK_MAX_BYTES);
        // A hook that returns more than its declared maximum abandons the whole save; the blob is
        // freed.
        if (n > nes_mod_savestate_hook_max_at(i)) {
            std::free(b.data);
            text_set_error(error, error_size, "mod state '%s' does not fit; nothing saved", id);
            return 0;
        }
        put32(record, TAG("MOD "));
        // The length field counts the id field as well as the hook's bytes.
        put32(record + 4, n + STATE_ID_FIELD);
        b.length += 8 + STATE_ID_FIELD + n;
    }
    chunk(&b, "END ", nullptr, 0);
    if (b.failed) return save_fail(&b, error, error_size, "out of memory");

    // The next save reserves this much up front.
    last_size = b.length;
    // Shrinks the buffer to fit. If realloc fails, the larger buffer is still valid and is
    // returned as is.
    if (uint8_t *fitted = (uint8_t *)std::realloc(b.data, b.length)) b.data = fitted;
    *blob = b.data;
    *size = b.length;
    rur_ring_push_len(31, 0, rur_ring_frame, (uint32_t)b.length);
    return 1;
}

// ---------------------------------------------------------------- loading

struct state_chunk {
    // payload points into the caller's blob and is only valid while that blob lives.
    uint32_t tag, length;
    const uint8_t *payload;
};

struct state_index {
    state_chunk chunks[STATE_MAX_CHUNKS];
    // The number of records before "END "; the terminator itself is not stored.
    int count;   // records before "END "

    const state_chunk *find(const char *tag) const
    {
        // The first record with this tag wins, so later duplicates are never read.
        for (int i = 0; i < count; i++)
            if (chunks[i].tag == TAG(tag)) return &chunks[i];
        return nullptr;
    }
    // The last "MOD " record carrying this id.
    const state_chunk *find_mod(const char *id) const
    {
        const state_chunk *found = nullptr;
        char field[STATE_ID_FIELD];
        std::memset(field, 0, sizeof field);
        // Ids longer than 64 bytes are cut to 64, and the field is compared with its zero padding,
        // so "ab" never matches "abc".
        std::memcpy(field, id, strnlen(id, STATE_ID_FIELD));
        for (int i = 0; i < count; i++)
            if (chunks[i].tag == TAG("MOD ") && chunks[i].length >= STATE_ID_FIELD &&
                std::memcmp(chunks[i].payload, field, STATE_ID_FIELD) == 0)
                found = &chunks[i];
        return found;
    }
};

// A missing chunk fails the test rather than being dereferenced.
static int has_size(const state_chunk *c, uint32_t n) { return c && c->length == n; }

static int zero_bytes(const uint8_t *p, int n)
{
    for (int i = 0; i < n; i++)
        if (p[i]) return 0;
    return 1;
}

// The saved cartridge record must describe the live cartridge: same board
// and geometry, windows inside the live buffers (CHR windows anywhere in the
// CHR memory, the CHR RAM some boards keep after their CHR ROM included).
// Anything else would make the live code index outside its buffers.
static int cart_matches(const hw_cart_record *s)
{
    const hw_cart_record &c = hw_cart;
#define SAME(f) (std::memcmp(&s->f, &c.f, sizeof c.f) == 0)
    if (!(SAME(prg_size) && SAME(prg_pages_4k) && SAME(chr_size) && SAME(chr_pages_1k) && SAME(chr_is_ram) &&
          SAME(chr_ram_base) && SAME(chr_ram_size) && SAME(hdr_prg_rom) && SAME(hdr_chr_rom) && SAME(hdr_prg_ram) &&
          SAME(hdr_prg_nvram) && SAME(hdr_chr_ram) && SAME(hdr_chr_nvram) && SAME(hdr_mapper) && SAME(hdr_submapper) &&
          SAME(hdr_nes2) && SAME(hdr_four_screen) && SAME(hdr_battery) && SAME(hdr_trainer) && SAME(hdr_timing) &&
          SAME(hdr_data_offset) && SAME(prg_ram_total) && SAME(board) && SAME(wram_present)))
        return 0;
#undef SAME
    // Eight 4 KiB PRG windows and eight 1 KiB CHR windows. Example: with prg_pages_4k = 8,
    // prg_bytes is 32768, so an offset of 28672 passes and 28673 is refused.
    uint64_t prg_bytes = (uint64_t)c.prg_pages_4k * 4096, chr_bytes = hw_cart_chr_mem_bytes(c);
    for (int i = 0; i < 8; i++) {
        uint32_t off = s->prg_off[i];
        if (off & HW_PRG_OPEN) continue;
        if (off & HW_PRG_RAM) {
            if ((uint64_t)(off & ~HW_PRG_RAM) + 4096 > sizeof c.prg_ram) return 0;
        } else if ((uint64_t)off + 4096 > prg_bytes) {
            return 0;
        }
        // Bit i of chr_ciram puts window i in CIRAM, so its limit is the size of CIRAM rather than
        // the CHR memory.
        uint64_t limit = (s->chr_ciram >> i & 1) ? sizeof ppu.CIRAM : chr_bytes;
        if ((uint64_t)s->chr_off[i] + 1024 > limit) return 0;
    }
    // The saved wram_off is checked only when the live cart has PRG RAM.
    if (c.prg_ram_total && s->wram_off >= c.prg_ram_total) return 0;
    for (int e = 0; e < 2; e++)
        if (s->eeprom[e].ee_size != c.eeprom[e].ee_size) return 0;
    return 1;
}

// The records rebuilt from "TIME", "ZAPP" and "REGN" after their checks, with defaults when
// absent. The apply pass assigns these rather than copying the raw chunks.
struct load_checked {
    hw_extra_timing_t extra;
    hw_zapper_record zapper;
    hw_region_timing_t region;
};

// The header's refusal message, or null when a blob beginning with it may
// load.
static const char *check_header(const uint8_t *blob, size_t size)
{
    // The checks run in this order, and the first refusal decides the message.
    if (size < STATE_HEADER || std::memcmp(blob, "CYCSTATE", 8) != 0) return "not a save state";
    uint32_t version = get32(blob + 8);
    if (version < 1 || version > 4) return "save state of another version";
    // A program hash mismatch may be allowed, but the cart hash and the name CRC must still match.
    if (get32(blob + 12) != rur_prg_hash() && !rur_prg_mismatch_allowed()) return "save state of another program";
    if (get32(blob + 16) != rur_native_cart_hash) return "save state of another program";
    if (get32(blob + 24) != crc32_text(rur_native_program_name)) return "save state of another program";
    if (get32(blob + 20) != layout_signature()) return "save state of another build";
    return nullptr;
}

// Checks the header alone, so a caller can pass just the first bytes of a file before reading the
// rest.
int rur_state_check_header(const uint8_t *head, size_t size, char *error, size_t error_size)
{
    const char *why = check_header(head, size);
    if (why) text_set_error(error, error_size, "%s", why);
    return why == nullptr;
}

// The check pass: returns the refusal message, or null when the blob loads.
static const char *check_blob(const uint8_t *blob, size_t size, state_index *ix, load_checked *out, char *mod_id_out,
                              size_t mod_id_size)
{
    if (const char *why = check_header(blob, size)) return why;
    uint32_t version = get32(blob + 8);

    size_t pos = STATE_HEADER;
    int ended = 0;
    ix->count = 0;
    // At least one chunk head must follow the header, since even an empty state needs "END ".
    if (size < STATE_HEADER + 8) return "truncated save state";
    while (!ended) {
        if (size - pos < 8) return "truncated save state";
        uint32_t tag = get32(blob + pos), length = get32(blob + pos + 4);
        // length is compared with the bytes left rather than adding it to pos, so a huge length
        // cannot wrap around.
        if (length > size - pos - 8) return "truncated save state";
        if (tag == TAG("END ")) {
            ended = 1;
            pos += 8 + length;
            break;
        }
        // Blobs with more records than the index holds are refused as truncated rather than
        // indexed partly.
        if (ix->count == STATE_MAX_CHUNKS - 1) return "truncated save state";
        ix->chunks[ix->count++] = {tag, length, blob + pos + 8};
        pos += 8 + (size_t)length;
    }
    // "END " must be last. Its payload is skipped, but any byte after it is refused.
    if (pos != size) return "trailing bytes after the save state";
    if (ix->count == 0) return "save state sections do not match this machine";

    const char *mismatch = "save state sections do not match this machine";
    uint64_t apu_size = 0;
    apu_state_ptr(&apu_size);
    const state_chunk *cart = ix->find("CART"), *chrr = ix->find("CHRR"), *hwc = ix->find("HW  "),
                      *ppuc = ix->find("PPU ");
    // Every chunk the load pass dereferences must be present at its exact live size;
    // rur_state_load relies on this and does not test the finds again.
    if (!has_size(ix->find("CPU "), sizeof cpu) || !has_size(hwc, sizeof hw) || !has_size(cart, sizeof hw_cart) ||
        !has_size(ppuc, sizeof ppu) || !has_size(ix->find("PICI"), sizeof hw_frame_index) ||
        !has_size(ix->find("PICL"), sizeof hw_frame_lines) || !has_size(ix->find("PICB"), sizeof hw_frame_bg) ||
        !has_size(ix->find("APU "), (uint32_t)apu_size) || !has_size(ix->find("TRAC"), 12))
        return mismatch;
    // "CHRR" must be present exactly when the live cart has CHR RAM, and then at its exact size.
    if (hw_cart.chr_ram_size ? !has_size(chrr, hw_cart.chr_ram_size) : chrr != nullptr) return mismatch;
    // Copied into an aligned record of its own, since the payload may sit at any offset in the
    // blob.
    std::unique_ptr<hw_cart_record> saved_cart(new (std::nothrow) hw_cart_record);
    if (!saved_cart) return "out of memory";
    std::memcpy(saved_cart.get(), cart->payload, sizeof hw_cart);
    if (!cart_matches(saved_cart.get())) return mismatch;
    // Indexes and counters of the records must lie where the machine keeps them.
    static char bounds_msg[160];
    for (const char *tag : {"CPU ", "PPU ", "APU ", "CART"}) {
        const state_chunk *c = ix->find(tag);
        if (rur_state_bounds_check(TAG(tag), c->payload, c->length, bounds_msg, sizeof bounds_msg)) return bounds_msg;
    }

    const state_chunk *time = ix->find("TIME");
    std::memset(&out->extra, 0, sizeof out->extra);
    // Version 1 states carry no "TIME"; later versions need an 8-byte one.
    if (version == 1) {
        if (time) return "invalid CPU budget enhancement state";
    } else {
        if (!has_size(time, 8)) return "invalid CPU budget enhancement state";
        const uint8_t *p = time->payload;
        uint16_t scanlines = p[0] | p[1] << 8, line = p[2] | p[3] << 8;
        uint8_t active = p[4];
        if (scanlines > 262 || line > 262 || active > 1 || !zero_bytes(p + 5, 3) || (active != 0) != (line != 0) ||
            (scanlines && !rur_extra_scanlines_supported()))
            return "invalid CPU budget enhancement state";
        out->extra.scanlines = scanlines;
        out->extra.line = line;
        out->extra.active = active;
    }

    const state_chunk *zapp = ix->find("ZAPP");
    std::memset(&out->zapper, 0, sizeof out->zapper);
    out->zapper.aim_x = out->zapper.aim_y = -1;
    // Versions 1 and 2 must lack "ZAPP", version 3 must have it, and version 4 may have it or not.
    if ((version <= 2 && zapp) || (version == 3 && !zapp)) return "invalid Zapper state";
    if (zapp) {
        if (zapp->length != sizeof(hw_zapper_record)) return "invalid Zapper state";
        hw_zapper_record z;
        std::memcpy(&z, zapp->payload, sizeof z);
        // An aim of -1 reads as 0xFFFF; both must be -1 for no aim, or else the aim lies within
        // 0..255 by 0..239.
        uint16_t ax = (uint16_t)z.aim_x, ay = (uint16_t)z.aim_y;
        int aim_ok = (ax == 0xFFFF && ay == 0xFFFF) || (ax <= 255 && ay <= 239);
        if ((z.port != 1 && z.port != 2) || z.trigger > 1 || z.pad[0] || z.pad[1] || !aim_ok ||
            (z.light_until > z.light_clock && z.light_until - z.light_clock >= 6821))
            return "invalid Zapper state";
        out->zapper = z;
    }

    const char *region_msg = "save state has incompatible region or invalid clock phase";
    const state_chunk *regn = ix->find("REGN");
    hw_state saved_hw;
    ppu_state saved_ppu;
    // Copies again for alignment, so the clock fields can be read below.
    std::memcpy(&saved_hw, hwc->payload, sizeof saved_hw);
    std::memcpy(&saved_ppu, ppuc->payload, sizeof saved_ppu);
    std::memset(&out->region, 0, sizeof out->region);
    if (version == 4) {
        if (!has_size(regn, 8)) return region_msg;
        const uint8_t *p = regn->payload;
        // The byte must be 1 and the live machine must be PAL; the phase may be 0 to 4.
        if (p[0] != hw_region_timing.pal || p[0] != 1 || p[1] > 4 || !zero_bytes(p + 2, 6)) return region_msg;
        if (saved_hw.tick > 16 || saved_hw.align > 3 || saved_ppu.scanline > 311 || saved_ppu.dot > 340)
            return region_msg;
        out->region.pal = 1;
        out->region.phase = p[1];
    } else {
        if (regn || hw_region_timing.pal) return region_msg;
        // NTSC limits are narrower: tick up to 12, scanline up to 261.
        if (saved_hw.tick > 12 || saved_hw.align > 3 || saved_ppu.scanline > 261 || saved_ppu.dot > 340)
            return region_msg;
    }

    const state_chunk *fdsm = ix->find("FDSM"), *fdsh = ix->find("FDSH");
    if (rur_is_fds()) {
        uint64_t h_size = 0;
        fds_hle_state_ptr(&h_size);
        // The last argument 0 only checks the media; the apply pass calls it again with 1.
        if (!fdsm || !has_size(fdsh, (uint32_t)h_size) || !fds_media_deserialize(fdsm->payload, fdsm->length, 0))
            return "save state of another disk image or FDS options";
    } else if (fdsm || fdsh) {
        return "save state of a disk program";
    }

    const state_chunk *host = ix->find("HOST");
    // The host load is called with 0 to check here and with 1 to apply later; only bit 0 of its
    // result counts.
    if (s_state_host.load ? !(host && (s_state_host.load(host->payload, host->length, 0) & 1)) : host != nullptr)
        return "save state's host section does not match this host";

    for (int i = 0; i < nes_mod_savestate_hook_count(); i++) {
        nes_savestate_validate_fn validate = nes_mod_savestate_hook_validate_at(i);
        const char *id = nes_mod_savestate_hook_id_at(i);
        if (!validate || !id) continue;
        const state_chunk *m = ix->find_mod(id);
        // With no record the hook sees a null, zero-length state and decides whether a missing
        // state is acceptable.
        int ok = m ? validate(m->payload + STATE_ID_FIELD, m->length - STATE_ID_FIELD) : validate(nullptr, 0);
        if (!ok) {
            std::snprintf(mod_id_out, mod_id_size, "%s", id);
            return "mod state";
        }
    }
    return nullptr;
}

int rur_state_check(const uint8_t *blob, size_t size, char *error, size_t error_size)
{
    std::unique_ptr<state_index> ix(new (std::nothrow) state_index);
    if (!ix) {
        text_set_error(error, error_size, "out of memory");
        return 0;
    }
    load_checked checked;
    char mod_id[STATE_ID_FIELD + 1] = "";
    const char *refusal = check_blob(blob, size, ix.get(), &checked, mod_id, sizeof mod_id);
    if (!refusal) return 1;
    // The "mod state" sentinel is compared by content to pick the message that names the id.
    if (std::strcmp(refusal, "mod state") == 0)
        text_set_error(error, error_size, "mod state '%s' is incompatible; nothing loaded", mod_id);
    else text_set_error(error, error_size, "%s", refusal);
    return 0;
}

const uint8_t *rur_state_host_section(const uint8_t *blob, size_t size, size_t *length)
{
    // Walks the chunks without checking the header. Returns null at "END ", on a length past the
    // end, or when there is no "HOST" chunk.
    for (size_t pos = STATE_HEADER; size >= pos + 8;) {
        uint32_t tag = get32(blob + pos), n = get32(blob + pos + 4);
        if (tag == TAG("END ") || n > size - pos - 8) return nullptr;
        if (tag == TAG("HOST")) {
            *length = n;
            return blob + pos + 8;
        }
        pos += 8 + (size_t)n;
    }
    return nullptr;
}

int rur_state_load(const uint8_t *blob, size_t size, char *error, size_t error_size)
{
    std::unique_ptr<state_index> ix(new (std::nothrow) state_index);
    if (!ix) {
        text_set_error(error, error_size, "out of memory");
        return 0;
    }
    load_checked checked;
    char mod_id[STATE_ID_FIELD + 1] = "";
    const char *refusal = check_blob(blob, size, ix.get(), &checked, mod_id, sizeof mod_id);
    if (refusal) {
        if (std::strcmp(refusal, "mod state") == 0)
            text_set_error(error, error_size, "mod state '%s' is incompatible; nothing loaded", mod_id);
        else text_set_error(error, error_size, "%s", refusal);
        rur_ring_push_len(31, 2, rur_ring_frame, 0);
        return 0;
    }

    // Runs any owed work before the machine is replaced, so none of it is left to run later.
    hw_settle();   // nothing owed by the machine being replaced is left to run later
    std::memcpy(&cpu, ix->find("CPU ")->payload, sizeof cpu);
    std::memcpy(&hw, ix->find("HW  ")->payload, sizeof hw);
    hw_extra_timing = checked.extra;
    hw_zapper = checked.zapper;
    hw_region_timing = checked.region;

    // The saved pointers were written as null, so the live buffers' pointers are put back after
    // the copy.
    uint8_t *prg_rom = hw_cart.prg_rom, *chr_mem = hw_cart.chr_mem;
    std::memcpy(&hw_cart, ix->find("CART")->payload, sizeof hw_cart);
    hw_cart.prg_rom = prg_rom;
    hw_cart.chr_mem = chr_mem;
    // When "CHRR" is present, check_blob has already made its length equal the live chr_ram_size.
    if (const state_chunk *chrr = ix->find("CHRR"))
        std::memcpy(hw_cart.chr_mem + hw_cart.chr_ram_base, chrr->payload, chrr->length);

    std::memcpy(&ppu, ix->find("PPU ")->payload, sizeof ppu);
    std::memcpy(hw_frame_index, ix->find("PICI")->payload, sizeof hw_frame_index);
    std::memcpy(hw_frame_lines, ix->find("PICL")->payload, sizeof hw_frame_lines);
    std::memcpy(hw_frame_bg, ix->find("PICB")->payload, sizeof hw_frame_bg);
    uint64_t apu_size = 0;
    void *apu_record = apu_state_ptr(&apu_size);
    std::memcpy(apu_record, ix->find("APU ")->payload, apu_size);
    const uint8_t *trac = ix->find("TRAC")->payload;
    std::memcpy(&rur_trace_hash, trac, 8);
    std::memcpy(&rur_trace_cycle, trac + 8, 4);

    if (rur_is_fds()) {
        const state_chunk *fdsm = ix->find("FDSM"), *fdsh = ix->find("FDSH");
        fds_media_deserialize(fdsm->payload, fdsm->length, 1);
        uint64_t h_size = 0;
        uint8_t *h = (uint8_t *)fds_hle_state_ptr(&h_size);
        // The first 6 bytes of the live FDS HLE record are kept; only the rest is taken from the
        // chunk.
        std::memcpy(h + 6, fdsh->payload + 6, h_size - 6);
    }

    // Derived state is rebuilt only after all the raw copies are in place.
    ppu_state_reloaded();
    hw_cart_sound_reloaded();
    rur_ramview_revalidate();
    hw_frame_end_hit = 0;
    hw_observe_hit = 0;
    hw_frame_done = 0;
    rur_hook_passed = -1;
    rur_hook_hit = 0;
    // The ring frame comes from header offset 28.
    rur_ring_frame = get32(blob + 28);

    // A result of 2 means the machine was loaded but the host or a mod refused its part; the first
    // such message is kept.
    int result = 1;
    if (s_state_host.load) {
        const state_chunk *host = ix->find("HOST");
        if (!(s_state_host.load(host->payload, host->length, 1) & 1)) {
            text_set_error(error, error_size, "the host section did not take its state");
            result = 2;
        }
    }
    for (int i = 0; i < nes_mod_savestate_hook_count(); i++) {
        const char *id = nes_mod_savestate_hook_id_at(i);
        // The set function is looked up by id rather than by index.
        nes_savestate_set_fn set = id ? nes_mod_savestate_hook_find_set(id) : nullptr;
        if (!set) continue;
        const state_chunk *m = ix->find_mod(id);
        int ok = m ? set(m->payload + STATE_ID_FIELD, m->length - STATE_ID_FIELD) : set(nullptr, 0);
        if (!ok) {
            std::fprintf(stderr, "[rur state] mod '%s' did not take its state\n", id);
            if (result == 1) text_set_error(error, error_size, "mod '%s' did not take its state", id);
            result = 2;
        }
    }
    rur_ring_push_len(31, 1, rur_ring_frame, (uint32_t)size);
    return result;
}

// An upper bound on a blob from this machine, for sizing buffers ahead of time.
uint64_t rur_state_size_max(void)
{
    uint64_t apu_size = 0, h_size = 0;
    apu_state_ptr(&apu_size);
    // The chunks every state holds, "REGN" and "ZAPP" (which a state may
    // hold whatever is attached now) and "END ".
    const uint64_t machine[] = {sizeof cpu,
                                sizeof hw,
                                sizeof hw_extra_timing,
                                sizeof hw_region_timing,
                                sizeof hw_zapper,
                                sizeof hw_cart,
                                sizeof ppu,
                                sizeof hw_frame_index,
                                sizeof hw_frame_lines,
                                sizeof hw_frame_bg,
                                apu_size,
                                12,
                                0};
    // Every chunk adds an 8-byte head; the trailing 0 above is the payload of "END ".
    uint64_t n = STATE_HEADER;
    for (uint64_t size : machine) n += 8 + size;
    if (hw_cart.chr_ram_size) n += 8 + (uint64_t)hw_cart.chr_ram_size;
    if (rur_is_fds()) {
        fds_hle_state_ptr(&h_size);
        n += 8 + fds_media_size_max() + 8 + h_size;
    }
    if (s_state_host.save) n += 8 + (uint64_t)s_state_host.save(nullptr, 0);
    for (int i = 0; i < nes_mod_savestate_hook_count(); i++)
        if (nes_mod_savestate_hook_id_at(i) && nes_mod_savestate_hook_get_at(i))
            n += 8 + STATE_ID_FIELD + (uint64_t)nes_mod_savestate_hook_max_at(i);
    return n;
}

const rur_state_host *rur_state_set_host(const rur_state_host *host)
{
    // The struct is copied, so the caller's need not outlive the call; null clears both hooks.
    if (host) s_state_host = *host;
    else s_state_host = rur_state_host{nullptr, nullptr};
    // Returns the pointer it was given, null included.
    return host;
}
