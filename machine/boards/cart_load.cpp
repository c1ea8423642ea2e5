// Cartridge image loading: the iNES / NES 2.0 header read (with the
// known-dump fix-ups, also asked by the host before it loads), the loader
// with its per-board size rules, and the disk-system loader.  Both loaders check
// everything before touching the installed cartridge, so a refused image
// leaves the machine exactly as it was; on success they replace the buffers,
// fill the header block of hw_cart and power the cartridge on.
#include "machine/boards/cart.h"
#include "base/hash.h"
#include "machine/fds/fds.h"
#include "machine/hw.h"
#include "machine/run.h"
#include "machine/rur.h"

#include <cstdlib>
#include <cstring>

static const uint64_t KIB = 1024;
static const uint64_t MIB = 1024 * 1024;

// NES 2.0 size of a ROM area: exponent form when the nibble is 0xF.
static int nes2_rom_size(uint8_t nibble, uint8_t lsb, uint64_t unit, uint64_t *out)
{
    if (nibble == 0x0F) {
        // Any lsb of 108 or more has an exponent of at least 27, which is past the 64 MiB cap
        // anyway; refusing it first also keeps the shift small.
        if (lsb >= 108) return 0;
        uint64_t v = (uint64_t)((lsb & 3) * 2 + 1) << (lsb >> 2);
        if (v > 64 * MIB) return 0;
        *out = v;
        return 1;
    }
    *out = ((uint64_t)nibble << 8 | lsb) * unit;
    return 1;
}

// A zero nibble means no RAM; otherwise the size is 64 << nibble, so nibble 7 gives 8192 bytes.
static uint64_t shift_size(uint8_t nibble) { return nibble ? (uint64_t)64 << nibble : 0; }

static int parse_header(const uint8_t *d, uint64_t size, nes_ines_header *h)
{
    // Null data, a file shorter than the 16-byte header or a wrong magic is refused before h is
    // written.
    if (!d || size < 16 || memcmp(d, "NES\x1A", 4) != 0) return 0;
    memset(h, 0, sizeof *h);
    uint8_t b6 = d[6], b7 = d[7];
    h->vertical = b6 & 1;
    h->battery = (b6 >> 1) & 1;
    h->trainer = (b6 >> 2) & 1;
    h->four_screen = (b6 >> 3) & 1;
    h->console = b7 & 3;
    // Only the value 2 in bits 2-3 of byte 7 marks NES 2.0; every other value is read with the
    // iNES 1.0 rules below.
    h->nes2 = ((b7 >> 2) & 3) == 2;
    // A 512-byte trainer sits between the header and PRG ROM, so the ROM data starts at 528
    // instead of 16.
    h->offset = h->trainer ? 528 : 16;
    h->board = (b7 & 0xF0) | (b6 >> 4);
    if (h->nes2) {
        // NES 2.0 adds four more board-number bits from the low nibble of byte 8, and takes the
        // submapper from its high nibble.
        h->board |= (uint32_t)(d[8] & 0x0F) << 8;
        h->submapper = d[8] >> 4;
        // PRG counts in 16 KiB units and CHR in 8 KiB units, with byte 9 holding the high nibbles;
        // a refused exponent size refuses the whole header.
        if (!nes2_rom_size(d[9] & 0x0F, d[4], 16 * KIB, &h->prg)) return 0;
        if (!nes2_rom_size(d[9] >> 4, d[5], 8 * KIB, &h->chr)) return 0;
        h->prg_ram = shift_size(d[10] & 0x0F);
        h->prg_nvram = shift_size(d[10] >> 4);
        h->chr_ram = shift_size(d[11] & 0x0F);
        h->chr_nvram = shift_size(d[11] >> 4);
        h->timing = d[12] & 3;
        return 1;
    }
    h->prg = d[4] * 16 * KIB;
    h->chr = d[5] * 8 * KIB;
    // Byte 8 counts work RAM in 8 KiB units. When it is zero, the size comes from
    // nes_ines1_default_wram. The battery bit decides whether that amount counts as volatile or
    // battery-backed RAM.
    uint64_t w = d[8] ? d[8] * 8 * KIB : nes_ines1_default_wram(h->board, h->battery, d[5]);
    if (h->battery) h->prg_nvram = w;
    else h->prg_ram = w;
    // Some iNES 1.0 boards ignore the generic RAM guess and get fixed sizes here. On Taito boards
    // the battery bit only chooses which of the two fields holds the 128 or 5120 bytes.
    switch (h->board) {
    case BOARD_BANDAI_FCG:
        h->prg_ram = 0;
        h->prg_nvram = h->battery ? 256 : 0;
        break;
    case BOARD_BANDAI_DATACH:
        h->prg_ram = 0;
        h->prg_nvram = h->battery ? 128 : 0;
        break;
    case BOARD_BANDAI_LZ93D50_24C01:
        h->prg_ram = 0;
        h->prg_nvram = 128;
        break;
    case BOARD_BANDAI_BA_JUMP2:
        h->prg_ram = 0;
        h->prg_nvram = 8 * KIB;
        break;
    case BOARD_TAITO_X1_005:
    case BOARD_TAITO_X1_005_CHR:
    case BOARD_TAITO_X1_017: {
        uint64_t n = h->board == BOARD_TAITO_X1_017 ? 5120 : 128;
        h->prg_ram = h->battery ? 0 : n;
        h->prg_nvram = h->battery ? n : 0;
        break;
    }
    case BOARD_NAMCO_175_340:
        // Without a battery, the Namco 175/340 gets no PRG RAM at all, whatever byte 8 said.
        if (!h->battery) h->prg_ram = h->prg_nvram = 0;
        break;
    default: break;
    }
    // CHR RAM exists only when the header gives no CHR ROM: 16 KiB for CPROM, 32 KiB for Oeka Kids
    // and 8 KiB otherwise.
    h->chr_ram = d[5] ? 0 : (h->board == BOARD_CPROM ? 16 * KIB : h->board == BOARD_OEKA_KIDS ? 32 * KIB : 8 * KIB);
    // LROG017 and TQROM carry 8 KiB of CHR RAM alongside their CHR ROM, and LROG017 is always
    // four-screen.
    if (h->board == BOARD_IREM_LROG017) {
        h->chr_ram = 8 * KIB;
        h->four_screen = 1;
    }
    if (h->board == BOARD_TQROM) h->chr_ram = 8 * KIB;
    return 1;
}

// Linear search that returns the first entry whose CRC matches and whose board or alias equals the
// header's board; nullptr if none.
static const nes_known_dump *find_dump(const nes_known_dump *dumps, uint32_t count, uint32_t crc, uint32_t mapper)
{
    for (uint32_t i = 0; i < count; i++) {
        const nes_known_dump &r = dumps[i];
        if (r.crc == crc && (r.board == mapper || r.alias == mapper)) return &r;
    }
    return nullptr;
}

// Size repair of iNES 1.0 files whose header states a wrong CHR size.
static void repair_sizes(const uint8_t *d, uint64_t size, nes_ines_header *h, const nes_known_dump *dumps,
                         uint32_t count)
{
    // Only trainer-less iNES 1.0 files are repaired; parse_header already guaranteed size >= 16,
    // so after cannot underflow.
    if (h->nes2 || h->trainer) return;
    uint64_t after = size - 16;
    // Nothing to repair when the file length already matches the header, or when there is no CHR
    // ROM to resize.
    if (after == h->prg + h->chr || h->chr == 0) return;
    uint32_t crc = ostrelui_crc32_compute(d + 16, after);
    for (uint32_t i = 0; i < count; i++) {
        const nes_known_dump &r = dumps[i];
        // Only CHR is corrected, and only when the entry's PRG and CHR sizes add up to the actual
        // bytes. Example: with 32 KiB PRG and 32 KiB CHR present but 16 KiB CHR stated, after is
        // 64 KiB and h->chr becomes 32 KiB.
        if (r.crc == crc && r.prg_size == h->prg && r.chr_size != 0 && (r.board == h->board || r.alias == h->board) &&
            (uint64_t)r.prg_size + r.chr_size == after) {
            h->chr = r.chr_size;
            return;
        }
    }
}

static void apply_fixups(const uint8_t *d, nes_ines_header *h, const nes_known_dump *dumps, uint32_t count)
{
    const nes_known_dump *r = nullptr;
    // Every iNES 1.0 header is looked up. NES 2.0 headers are looked up only for CNROM_PROTECT and
    // Namco 175/340 with submapper 0, where the header leaves the variant open.
    int search =
        !h->nes2 || ((h->board == BOARD_CNROM_PROTECT || h->board == BOARD_NAMCO_175_340) && h->submapper == 0);
    // The CRC covers exactly PRG plus CHR from the data offset; the caller has already checked
    // that the file holds that many bytes.
    if (search) r = find_dump(dumps, count, ostrelui_crc32_compute(d + h->offset, h->prg + h->chr), h->board);
    if (r) {
        h->board = r->board;
        h->submapper = r->submapper;
        // A mirroring value of 0 keeps the header's bit; 2 means vertical and any other nonzero
        // value means horizontal.
        if (r->mirroring) h->vertical = r->mirroring == 2;
        h->four_screen = r->four_screen;
        // An iNES 1.0 file that states byte 8 on MMC1, MMC1A, UxROM or MMC3 keeps its own RAM
        // sizes over the table's.
        int keep =
            !h->nes2 && d[8] != 0 &&
            (h->board == BOARD_MMC1 || h->board == BOARD_UXROM || h->board == BOARD_MMC3 || h->board == BOARD_MMC1A);
        if (r->ram_given && !keep) {
            h->prg_ram = r->prg_ram;
            h->prg_nvram = r->prg_nvram;
            h->battery = r->prg_nvram != 0;
        }
        // A matched dump skips the heuristics below, which are only for files not in the table.
        return;
    }
    // On iNES 1.0 this board's four-screen bit is read as submapper 3 and cleared, so
    // board_accepts, which refuses four-screen here, sees submapper 3.
    if (h->board == BOARD_IREM_74HC161 && !h->nes2 && h->four_screen) {
        h->submapper = 3;
        h->four_screen = 0;
    }
    // Taito boards left with no RAM at all get 128 bytes (X1-005 variants) or 5120 bytes (X1-017
    // variants) of volatile RAM.
    if ((h->board == BOARD_TAITO_X1_005 || h->board == BOARD_TAITO_X1_017 || h->board == BOARD_TAITO_X1_005_CHR ||
         h->board == BOARD_TAITO_X1_017_NES2) &&
        h->prg_ram == 0 && h->prg_nvram == 0)
        h->prg_ram = (h->board == BOARD_TAITO_X1_005 || h->board == BOARD_TAITO_X1_005_CHR) ? 128 : 5120;
    // A Namco 175/340 with no submapper becomes 1 with a battery or 2 without, the only two that
    // board_accepts allows.
    if (h->board == BOARD_NAMCO_175_340 && h->submapper == 0) h->submapper = h->battery ? 1 : 2;
}

// The board rules on submapper, four-screen and sizes.
static int board_accepts(const nes_ines_header *h)
{
    // ram totals both PRG RAM kinds; chr adds CHR ROM to all CHR RAM, so limits on chr cover ROM
    // and RAM together.
    uint64_t ram = h->prg_ram + h->prg_nvram;
    uint64_t chr_ram = h->chr_ram + h->chr_nvram;
    uint64_t chr = h->chr + chr_ram;
    unsigned j = h->submapper;
    int f = h->four_screen;
    switch (h->board) {
    case BOARD_MMC1:
    case BOARD_MMC1A:
        if (f || chr > 128 * KIB || h->prg > 512 * KIB || ram > 32 * KIB) return 0;
        // PRG above 256 KiB is only allowed with at most 8 KiB of CHR.
        if (h->prg > 256 * KIB && chr > 8 * KIB) return 0;
        // For NES 2.0 with more than 8 KiB of both RAM and CHR, the one allowed combination is 16
        // KiB RAM with at most 64 KiB CHR.
        if (h->nes2 && ram > 8 * KIB && chr > 8 * KIB && !(ram == 16 * KIB && chr <= 64 * KIB)) return 0;
        // Submappers 0, 3 and 7 pass freely; the others each demand one exact layout, for example
        // submapper 1 needs 512 KiB PRG with 8 KiB CHR and 8 KiB RAM.
        switch (j) {
        case 0:
        case 3:
        case 7: return 1;
        case 1: return chr == 8 * KIB && ram == 8 * KIB && h->prg == 512 * KIB;
        case 2: return chr == 8 * KIB && ram == 16 * KIB && h->prg <= 256 * KIB;
        case 4: return chr == 8 * KIB && ram == 32 * KIB;
        case 5: return h->prg == 32 * KIB;
        default: return 0;
        }
    case BOARD_UXROM:
    case BOARD_CNROM:
    case BOARD_AXROM:
    case BOARD_VRC4AC:
    case BOARD_BNROM:
    case BOARD_VRC7: return j <= 2;
    case BOARD_VRC2B_VRC4EF:
    case BOARD_VRC2C_VRC4BD: return j <= 3;
    case BOARD_CAMERICA:
    case BOARD_DXROM:
    case BOARD_CAMERICA_QUATTRO: return j <= 1;
    case BOARD_MMC5: {
        if (j || f || h->prg > MIB || h->chr > MIB) return 0;
        // When both RAM kinds are present, each must be 8 or 32 KiB; otherwise the single total
        // must be one of the listed sizes, zero included.
        if (h->prg_ram && h->prg_nvram) {
            int ok_ram = h->prg_ram == 8 * KIB || h->prg_ram == 32 * KIB;
            int ok_nv = h->prg_nvram == 8 * KIB || h->prg_nvram == 32 * KIB;
            return ok_ram && ok_nv;
        }
        return ram == 0 || ram == 8 * KIB || ram == 16 * KIB || ram == 32 * KIB || ram == 64 * KIB || ram == 128 * KIB;
    }
    case BOARD_BANDAI_FCG:
        if (j != 0 && j != 4 && j != 5) return 0;
        if (h->prg_ram) return 0;
        // Battery-backed RAM is either absent or exactly 256 bytes, and the 256-byte case is
        // refused with submapper 4.
        if (h->prg_nvram != 0 && !(h->prg_nvram == 256 && j != 4)) return 0;
        return h->prg <= 256 * KIB && h->chr <= 256 * KIB;
    case BOARD_JALECO_SS88006:
    case BOARD_TAITO_X1_005:
    case BOARD_TAITO_X1_017:
    case BOARD_TAITO_X1_005_CHR:
    case BOARD_TAITO_X1_017_NES2: return j == 0 && !f && ram <= 8 * KIB;
    case BOARD_NAMCO_163:
        if (h->chr == 0 || j > 5 || f || ram > 8 * KIB) return 0;
        // Submapper 1 must have no PRG RAM at all.
        return j != 1 || ram == 0;
    case BOARD_IREM_G101: return j <= 1 && !f;
    case BOARD_NTDEC_2722: return j == 0 && !f && ram == 0 && h->chr <= 8 * KIB && h->prg == 64 * KIB;
    case BOARD_SUNSOFT4: return j == 0 && !f && h->chr != 0 && ram <= 8 * KIB;
    case BOARD_IREM_LROG017:
        return j == 0 && f && h->chr_ram == 8 * KIB && h->chr_nvram == 0 && h->chr >= 1 && h->chr <= 32 * KIB &&
               h->prg <= 512 * KIB;
    case BOARD_IREM_74HC161: return j <= 3 && j != 2 && !f;
    case BOARD_OEKA_KIDS: return j == 0 && h->chr_ram == 32 * KIB && h->prg <= 128 * KIB;
    case BOARD_TXSROM: return j == 0 && !f;
    case BOARD_TQROM:
        return j == 0 && !f && h->chr_ram == 8 * KIB && h->chr_nvram == 0 && h->chr >= 1 && h->chr <= 64 * KIB;
    case BOARD_BANDAI_BA_JUMP2:
        return j == 0 && h->chr_ram == 8 * KIB && h->chr_nvram == 0 && h->prg_nvram == 8 * KIB && h->prg_ram == 0 &&
               h->prg <= 512 * KIB;
    case BOARD_BANDAI_DATACH:
        return j == 0 && h->prg_ram == 0 && (h->prg_nvram == 0 || h->prg_nvram == 128) && h->chr_ram == 8 * KIB &&
               h->chr == 0 && h->chr_nvram == 0 && h->prg <= 256 * KIB;
    case BOARD_BANDAI_LZ93D50_24C01:
        return j == 0 && h->prg_nvram == 128 && h->prg_ram == 0 && h->prg <= 256 * KIB && h->chr <= 256 * KIB;
    case BOARD_CNROM_PROTECT:
        // Submapper 0 or 4 to 7 passes, with exactly 8 KiB CHR, no RAM and PRG of at most 32 KiB.
        return h->chr == 8 * KIB && (j == 0 || (j >= 4 && j <= 7)) && ram == 0 && h->prg <= 32 * KIB;
    case BOARD_NAMCO_175_340:
        if (h->chr == 0 || f) return 0;
        if (j == 1) return ram <= 8 * KIB;
        if (j == 2) return ram == 0;
        return 0;
    // Any other board passes only with submapper 0 once hw_cart_supports has allowed it.
    default: return j == 0;
    }
}

static int acceptable(const nes_ines_header *h)
{
    // Only board numbers that hw_cart_supports allows and console type 0 are loaded.
    if (!hw_cart_supports((int)h->board) || h->console != 0) return 0;
    if (h->nes2 && h->timing == 3) return 0;
    // Disk-system images are loaded only through rur_load_fds.
    if (h->board == BOARD_FDS) return 0;
    if (h->prg_ram + h->prg_nvram > 128 * KIB) return 0;
    if (h->chr_ram + h->chr_nvram > MIB) return 0;
    int has_rom = h->chr != 0, has_ram = h->chr_ram + h->chr_nvram != 0;
    // Exactly one of CHR ROM or CHR RAM must be present, except on the two boards that carry both.
    if (h->board != BOARD_IREM_LROG017 && h->board != BOARD_TQROM && has_rom == has_ram) return 0;
    return board_accepts(h);
}

// Smallest power of two that is not below n; for example 40 KiB gives 64 KiB, and 0 gives 1.
static uint64_t pow2_at_least(uint64_t n)
{
    uint64_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Copies an image of `size` bytes to the start of a power-of-two buffer and
// repeats it to the buffer's end, so that bank numbers past the image land on
// ROM the way the masked bank numbers of a board expect.
static void fill_repeating(uint8_t *buf, uint64_t buf_size, const uint8_t *image, uint64_t size)
{
    if (size == 0) return;
    memcpy(buf, image, size);
    // Each pass copies from the buffer start, doubling the filled part until the last pass trims
    // it. Example: 48 KiB into 64 KiB copies one 16 KiB piece, so offset 48 KiB repeats offset 0.
    for (uint64_t filled = size; filled < buf_size;) {
        uint64_t n = filled < buf_size - filled ? filled : buf_size - filled;
        memcpy(buf + filled, buf, n);
        filled += n;
    }
}

// Takes ownership of both new buffers and frees the old ones. It zeroes hw_cart from chr_is_ram to
// the end of the record, so callers must fill those fields only after this call.
static void install_buffers(uint8_t *prg, uint64_t prg_buf, uint8_t *chr, uint64_t chr_pages_bytes)
{
    free(hw_cart.prg_rom);
    free(hw_cart.chr_mem);
    hw_cart.prg_rom = prg;
    rur_prg_hash_forget(2);
    hw_cart.prg_pages_4k = (uint32_t)(prg_buf / 4096);
    hw_cart.chr_mem = chr;
    hw_cart.chr_pages_1k = (uint32_t)(chr_pages_bytes / 1024);
    size_t from = offsetof(hw_cart_record, chr_is_ram);
    memset((uint8_t *)&hw_cart + from, 0, sizeof hw_cart - from);
}

int nes_ines_header_read(const uint8_t *data, uint64_t size, const nes_known_dump *dumps, uint32_t dump_count,
                         nes_ines_header *h)
{
    if (!parse_header(data, size, h)) return 0;
    // PRG below 4 KiB is refused, and the file must reach at least the data offset.
    if (h->prg < 4 * KIB || size < h->offset) return 0;
    // Repair runs before the length check so that a corrected CHR size is what gets checked;
    // trailing bytes past PRG and CHR are allowed.
    repair_sizes(data, size, h, dumps, dump_count);
    if (size - h->offset < h->prg + h->chr) return 0;
    // Fix-ups come after the length check because their CRC reads PRG plus CHR bytes.
    apply_fixups(data, h, dumps, dump_count);
    return 1;
}

int nes_load_ines_with(const uint8_t *data, uint64_t size, const nes_known_dump *dumps, uint32_t dump_count)
{
    nes_ines_header h;
    if (!nes_ines_header_read(data, size, dumps, dump_count, &h)) return 0;
    if (!acceptable(&h)) return 0;

    // On these boards the 8 KiB of CHR RAM goes past the end of the CHR ROM area.
    int extra_ram = h.board == BOARD_IREM_LROG017 || h.board == BOARD_TQROM;
    int chr_is_ram = h.chr == 0;
    uint64_t chr_data = chr_is_ram ? h.chr_ram + h.chr_nvram : h.chr;
    uint64_t prg_buf = pow2_at_least(h.prg);
    // The CHR area is a power of two of at least 4 KiB. Example: TQROM with 64 KiB CHR ROM gets a
    // 64 KiB area plus 8 KiB, and chr_ram_base is 64 KiB.
    uint64_t chr_area = pow2_at_least(chr_data > 4096 ? chr_data : 4096);
    uint64_t chr_alloc = chr_area + (extra_ram ? 8 * KIB : 0);
    uint8_t *prg = (uint8_t *)calloc(1, prg_buf);
    uint8_t *chr = (uint8_t *)calloc(1, chr_alloc);
    // Allocation failure returns before install_buffers, so the installed cartridge stays as it
    // was.
    if (!prg || !chr) {
        free(prg);
        free(chr);
        return 0;
    }
    fill_repeating(prg, prg_buf, data + h.offset, h.prg);
    // CHR RAM is left as calloc's zeros.
    if (!chr_is_ram) fill_repeating(chr, chr_area, data + h.offset + h.prg, h.chr);

    // Page counts come from the CHR area only, so the extra 8 KiB after it is reached through
    // chr_ram_base instead.
    install_buffers(prg, prg_buf, chr, chr_area);
    hw_cart_record &c = hw_cart;
    c.prg_size = (uint32_t)h.prg;
    c.chr_size = (uint32_t)chr_data;
    c.chr_is_ram = (uint8_t)chr_is_ram;
    if (extra_ram) {
        c.chr_ram_base = (uint32_t)chr_area;
        c.chr_ram_size = 8 * KIB;
    } else if (chr_is_ram) {
        c.chr_ram_size = (uint32_t)chr_data;
    }
    c.hdr_prg_rom = (uint32_t)h.prg;
    c.hdr_chr_rom = (uint32_t)h.chr;
    c.hdr_prg_ram = (uint32_t)h.prg_ram;
    c.hdr_prg_nvram = (uint32_t)h.prg_nvram;
    c.hdr_chr_ram = (uint32_t)h.chr_ram;
    c.hdr_chr_nvram = (uint32_t)h.chr_nvram;
    c.hdr_mapper = (uint16_t)h.board;
    c.hdr_submapper = h.submapper;
    c.hdr_nes2 = h.nes2;
    c.hdr_four_screen = h.four_screen;
    c.hdr_vertical = h.vertical;
    c.hdr_battery = h.battery;
    c.hdr_trainer = h.trainer;
    c.hdr_timing = h.timing;
    c.hdr_data_offset = h.offset;
    c.board = (uint16_t)h.board;
    c.prg_ram_total = (uint32_t)(h.prg_ram + h.prg_nvram);
    c.mirroring = h.vertical ? 1 : 0;
    // Datach has two EEPROMs: 256 bytes in the first and the header's battery size in the second.
    if (c.board == BOARD_BANDAI_FCG || c.board == BOARD_BANDAI_LZ93D50_24C01) {
        c.eeprom[0].ee_size = (uint16_t)h.prg_nvram;
    } else if (c.board == BOARD_BANDAI_DATACH) {
        c.eeprom[0].ee_size = 256;
        c.eeprom[1].ee_size = (uint16_t)h.prg_nvram;
    }
    // Both EEPROM data arrays start as all 0xFF bytes on every board.
    memset(c.eeprom[0].ee_data, 0xFF, sizeof c.eeprom[0].ee_data);
    memset(c.eeprom[1].ee_data, 0xFF, sizeof c.eeprom[1].ee_data);
    if (c.board == BOARD_BANDAI_BA_JUMP2) memset(c.prg_ram, 0xFF, 8 * KIB);
    hw_prg_modified = 0;
    hw_prg_data_modified = 0;
    // Power-on comes last, once the buffers and the header block are in place.
    hw_cart_power_on();
    return 1;
}

int rur_load_ines(const uint8_t *data, uint64_t size)
{
    // Loads with the built-in dump table.
    return nes_load_ines_with(data, size, nes_known_dumps, nes_known_dump_count);
}

int rur_load_fds(const uint8_t *bios, uint64_t bios_size, const uint8_t *image, uint64_t image_size,
                 const rur_fds_options *options)
{
    // The BIOS must be exactly 8 KiB; it becomes the PRG ROM, and CHR is 8 KiB of zeroed RAM.
    if (!bios || bios_size != 8192) return 0;
    uint8_t *prg = (uint8_t *)malloc(8192);
    uint8_t *chr = (uint8_t *)calloc(1, 8192);
    if (!prg || !chr) {
        free(prg);
        free(chr);
        return 0;
    }
    memcpy(prg, bios, 8192);
    // If the media is refused, both new buffers are freed and install_buffers is never reached.
    if (!rur_fds_load_media(image, image_size, options)) {
        free(prg);
        free(chr);
        return 0;
    }
    install_buffers(prg, 8192, chr, 8192);
    hw_cart_record &c = hw_cart;
    c.prg_size = 8192;
    c.chr_size = 8192;
    c.chr_is_ram = 1;
    c.chr_ram_size = 8192;
    c.hdr_prg_rom = 8192;
    // The header block records 32 KiB of PRG RAM and vertical mirroring for every disk image.
    c.hdr_prg_ram = 32768;
    c.hdr_chr_ram = 8192;
    c.hdr_mapper = BOARD_FDS;
    c.hdr_vertical = 1;
    c.hdr_data_offset = 0;
    c.board = BOARD_FDS;
    c.prg_ram_total = 32768;
    c.mirroring = 1;
    hw_prg_modified = 0;
    hw_prg_data_modified = 0;
    hw_cart_power_on();
    return 1;
}
