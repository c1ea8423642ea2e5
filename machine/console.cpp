// The console API: power-on with its RAM fill, timing region and clock rates,
// the extra-scanline setting, the cartridge's battery-backed memory, the PRG
// identity hash, a side-effect-free memory peek, views of the machine's
// memories and frame buffers, the Datach bar-code reader and CRC-32.  Most
// entry points are thin accessors over the global records of the other units.
#include "machine/rur.h"
#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/fds/fds.h"
#include "base/hash.h"
#include "machine/hw.h"
#include "machine/ports.h"
#include "machine/ppu/ppu.h"
#include "machine/ring.h"
#include "machine/trace.h"

#include <cstdlib>
#include <cstring>

// Selects the RAM fill at power-on: 1 fills with 0x00, 2 with 0xFF, and any other value gives the
// alternating 0x0F/0xF0 pattern.
int32_t rur_ram_init;
// Set by rur_set_region and read only by rur_power_on, so a new region takes effect at the next
// power-on; rur_region reports the running region, not this request.
int32_t rur_region_request;

// hw_palette_init runs on the first power-on only; later power-ons reuse the built palette.
static int palette_built;
// Rebuilt in full from hw_frame_index on every rur_frame_argb call.
static uint32_t frame_argb[256 * 240];

// ---------------------------------------------------------------- power

void rur_power_on(uint32_t alignment)
{
    if (!palette_built) {
        hw_palette_init();
        palette_built = 1;
    }
    hw_quiet_settle();   // a run's cycles to come leave the owed counts first
    memset(&hw, 0, sizeof hw);
    memset(&hw_extra_timing, 0, sizeof hw_extra_timing);
    memset(&hw_region_timing, 0, sizeof hw_region_timing);
    hw_region_timing.pal = rur_region_request == 1;
    // Under PAL the alignment picks one of five phases (alignment 7 gives phase 2); NTSC keeps
    // phase 0 and uses hw.align (alignment & 3) instead.
    hw_region_timing.phase = hw_region_timing.pal ? (uint8_t)(alignment % 5) : 0;
    hw_zapper_reset();
    hw.align = (uint8_t)(alignment & 3);
    rur_trace_hash = 0;
    rur_trace_cycle = 0;
    rur_ring_reset();
    for (int i = 0; i < 2048; i++) {
        // The pattern flips every two bytes and inverts every sixteen: i=0 gives 0xF0, i=2 gives
        // 0x0F, i=16 gives (8^1)&1 = 1, so 0x0F.
        if (rur_ram_init == 1) hw.ram[i] = 0x00;
        else if (rur_ram_init == 2) hw.ram[i] = 0xFF;
        else hw.ram[i] = (((i >> 1) ^ (i >> 4)) & 1) ? 0x0F : 0xF0;
    }
    hw_cart_power_on();
    ppu_power_on();
    apu_power_on();
    hw_frame_done = 0;
    hw_dma_stalls = 0;
    // A phase of 2 adds a half PPU dot before the first CPU cycle. For example, NTSC alignment 6
    // gives align 2, and PAL alignment 7 gives phase 2.
    uint8_t phase = hw_region_timing.pal ? hw_region_timing.phase : hw.align;
    if (phase == 2) ppu_half_dot();
    apu_cycle();
    hw.tick = 1;
}

int rur_set_region(uint32_t region)
{
    // Only 0 and 1 are accepted, and 1 is refused while an FDS image is loaded; success only
    // records the request.
    if (region > 1) return 0;
    if (region == 1 && rur_is_fds()) return 0;
    rur_region_request = (int32_t)region;
    return 1;
}

uint8_t rur_region(void) { return hw_region_timing.pal; }

// True only for NES 2.0 headers whose timing field is 1; older headers always report 0.
int rur_cart_region(void) { return hw_cart.hdr_nes2 && hw_cart.hdr_timing == 1; }

// Both rates follow the running region, not a pending request.
double rur_cpu_hz(void) { return hw_region_timing.pal ? 1662607.03125 : 1789772.6666666667; }

double rur_frame_seconds(void) { return hw_region_timing.pal ? 0.019997208826311463 : 0.016639267339780495; }

int rur_extra_scanlines_supported(void) { return hw_cart.board == BOARD_MMC1 || hw_cart.board == BOARD_MMC3; }

uint16_t rur_extra_scanlines(void) { return hw_extra_timing.scanlines; }

int rur_set_extra_scanlines(uint32_t n)
{
    // Accepts 0 to 262. Zero is accepted on any board, so extra scanlines can always be switched
    // off.
    if (n > 262) return 0;
    if (n != 0 && !rur_extra_scanlines_supported()) return 0;
    hw_extra_timing.scanlines = (uint16_t)n;
    return 1;
}

uint64_t rur_cycle_count(void) { return hw_cycles_now(); }

// ---------------------------------------------------------------- views

uint8_t *rur_cpu_ram(void) { return hw.ram; }

// Yields null and size 0 when the cartridge has no PRG RAM, otherwise all prg_ram_total bytes.
uint8_t *rur_cart_ram(uint64_t *size)
{
    if (hw_cart.prg_ram_total == 0) {
        *size = 0;
        return nullptr;
    }
    *size = hw_cart.prg_ram_total;
    return hw_cart.prg_ram;
}

uint8_t *rur_chr_ram(uint64_t *size)
{
    if (!hw_cart.chr_mem || hw_cart.chr_ram_size == 0) {
        *size = 0;
        return nullptr;
    }
    *size = hw_cart.chr_ram_size;
    // CHR RAM starts chr_ram_base bytes into chr_mem, which may also hold CHR ROM.
    return hw_cart.chr_mem + hw_cart.chr_ram_base;
}

uint8_t *rur_ppu_ciram(uint64_t *size)
{
    *size = hw_cart.hdr_four_screen ? 4096 : 2048;
    return ppu.CIRAM;
}

uint8_t *rur_ppu_palette(void) { return ppu.palette; }

uint8_t *rur_ppu_oam(void) { return ppu.OAM; }

uint16_t *rur_frame_index(void) { return hw_frame_index; }

uint32_t *rur_frame_argb(void)
{
    // Each index is masked to 0..511 before the lookup; all 61440 pixels are converted on every
    // call.
    for (int i = 0; i < 256 * 240; i++) frame_argb[i] = hw_palette_argb[hw_frame_index[i] & 511];
    return frame_argb;
}

// Reads backing memory directly instead of calling hw_read, so registers and mappers see nothing.
// It returns 0 where no memory can be read directly: $2000-$5FFF, open PRG windows, a missing ROM
// or no PRG RAM.
int rur_debug_peek(uint16_t address, uint8_t *out)
{
    const hw_cart_record &c = hw_cart;
    if (address < 0x2000) {
        *out = hw.ram[address & 0x7FF];
        return 1;
    }
    if (address >= 0x8000) {
        // One of eight 4 KiB windows, for example $C123 gives window 4 and offset $123, ORed into
        // the window's base.
        uint32_t w = c.prg_off[(address >> 12) & 7];
        if (w & HW_PRG_OPEN) return 0;
        if (w & HW_PRG_RAM) {
            *out = c.prg_ram[(w | (address & 0xFFF)) & 0x1FFFF];
            return 1;
        }
        if (!c.prg_rom) return 0;
        *out = c.prg_rom[w | (address & 0xFFF)];
        return 1;
    }
    if (address >= 0x6000) {
        if (c.prg_ram_total == 0) return 0;
        if (c.board == BOARD_FDS) *out = c.prg_ram[address - 0x6000];
        else *out = c.prg_ram[(c.wram_off + (address & 0x1FFF)) % c.prg_ram_total];
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- identity

// The hash of the program image is taken once per image: every save state
// and every load asks for it. It is taken anew when the buffer or its size
// changes, when a cartridge is loaded, and always once a mod holds a writable
// pointer into the image.
static struct {
    const uint8_t *rom;
    uint32_t size, hash;
    uint8_t known, writable;
} s_prg_hash;

// why 1 marks the image writable, 2 clears that mark, and any other value only drops the cached
// hash.
void rur_prg_hash_forget(int why)
{
    s_prg_hash.known = 0;
    if (why == 1) s_prg_hash.writable = 1;
    if (why == 2) s_prg_hash.writable = 0;
}

int rur_prg_mismatch_allowed(void) { return std::getenv("NESOSTREL_ALLOW_PRG_MISMATCH") != nullptr; }

uint32_t rur_prg_hash(void)
{
    // The cache is used only if the buffer pointer and size still match.
    if (s_prg_hash.known && s_prg_hash.rom == hw_cart.prg_rom && s_prg_hash.size == hw_cart.prg_size)
        return s_prg_hash.hash;
    // Each byte is XORed in and the sum multiplied by a fixed prime; with no PRG ROM the start
    // value is returned and nothing is cached.
    uint32_t h = 0x811C9DC5u;
    if (!hw_cart.prg_rom) return h;
    for (uint32_t i = 0; i < hw_cart.prg_size; i++) {
        h ^= hw_cart.prg_rom[i];
        h *= 16777619u;
    }
    // known is stored as the inverse of writable, so a writable image is hashed on every call.
    s_prg_hash = {hw_cart.prg_rom, hw_cart.prg_size, h, (uint8_t)!s_prg_hash.writable, s_prg_hash.writable};
    return h;
}

const char *rur_hw_name(void) { return "nesostrel"; }

uint32_t nes_crc32(const uint8_t *data, uint64_t length) { return ostrelui_crc32_compute(data, (size_t)length); }

// ---------------------------------------------------------------- NVRAM

// The pieces of one battery-backed image, in order.
struct nvram_parts {
    // Unused parts keep length 0, and the export and import loops skip them.
    uint8_t *p[3];
    uint64_t n[3];
};

static void nvram_layout(uint32_t index, nvram_parts *parts)
{
    hw_cart_record &c = hw_cart;
    // Zeroing first makes any index a board lacks report size 0.
    memset(parts, 0, sizeof *parts);
    int board = c.hdr_mapper;
    // Boards are matched on the header mapper number, not on c.board.
    if (board == BOARD_BANDAI_FCG || board == BOARD_BANDAI_LZ93D50_24C01) {
        if (index == 0) {
            parts->p[0] = c.eeprom[0].ee_data;
            parts->n[0] = c.eeprom[0].ee_size;
        }
        return;
    }
    // Datach has two images: index 0 is eeprom[1], and index 1 is the first 256 bytes of
    // eeprom[0].
    if (board == BOARD_BANDAI_DATACH) {
        if (index == 0) {
            parts->p[0] = c.eeprom[1].ee_data;
            parts->n[0] = c.eeprom[1].ee_size;
        } else if (index == 1) {
            parts->p[0] = c.eeprom[0].ee_data;
            parts->n[0] = 256;
        }
        return;
    }
    if (index != 0) return;
    // The battery part follows the hdr_prg_ram volatile bytes. The sum is checked in 64 bits so it
    // cannot wrap; a part that would overrun prg_ram is left empty.
    if (c.hdr_prg_nvram && (uint64_t)c.hdr_prg_ram + c.hdr_prg_nvram <= sizeof c.prg_ram) {
        parts->p[0] = c.prg_ram + c.hdr_prg_ram;
        parts->n[0] = c.hdr_prg_nvram;
    }
    if (c.hdr_chr_nvram && c.chr_mem && c.chr_is_ram &&
        (uint64_t)c.hdr_chr_ram + c.hdr_chr_nvram <= (uint64_t)c.chr_pages_1k * 1024) {
        parts->p[1] = c.chr_mem + c.hdr_chr_ram;
        parts->n[1] = c.hdr_chr_nvram;
    }
    // Namco 163 saves 128 bytes of exram and MMC5 saves 1024, after the PRG and CHR parts.
    if (board == BOARD_NAMCO_163 && (c.hdr_battery || c.hdr_submapper == 1)) {
        parts->p[2] = c.exram;
        parts->n[2] = 128;
    } else if (board == BOARD_MMC5 && (c.hdr_battery || c.hdr_prg_nvram != 0)) {
        parts->p[2] = c.exram;
        parts->n[2] = 1024;
    }
}

uint64_t rur_nvram_size(uint32_t index)
{
    nvram_parts parts;
    nvram_layout(index, &parts);
    return parts.n[0] + parts.n[1] + parts.n[2];
}

int rur_nvram_export(uint32_t index, uint8_t *dst, uint64_t size)
{
    nvram_parts parts;
    nvram_layout(index, &parts);
    // The size must match exactly, in part order 0, 1, 2. For example, MMC5 with 8192 bytes of PRG
    // NVRAM and a battery needs 8192 + 1024 = 9216 bytes.
    if (size != parts.n[0] + parts.n[1] + parts.n[2]) return 0;
    // A null buffer is accepted only for an empty image.
    if (!dst && size != 0) return 0;
    for (int i = 0; i < 3; i++) {
        if (!parts.n[i]) continue;
        memcpy(dst, parts.p[i], parts.n[i]);
        dst += parts.n[i];
    }
    return 1;
}

int rur_nvram_import(uint32_t index, const uint8_t *src, uint64_t size)
{
    nvram_parts parts;
    nvram_layout(index, &parts);
    // Uses the same layout and checks as export, so an exported image loads back byte for byte.
    if (size != parts.n[0] + parts.n[1] + parts.n[2]) return 0;
    if (!src && size != 0) return 0;
    for (int i = 0; i < 3; i++) {
        if (!parts.n[i]) continue;
        memcpy(parts.p[i], src, parts.n[i]);
        src += parts.n[i];
    }
    return 1;
}

// ---------------------------------------------------------------- barcode

static const uint8_t EAN_L[10] = {0x0D, 0x19, 0x13, 0x3D, 0x23, 0x31, 0x2F, 0x3B, 0x37, 0x0B};
// EAN-13 left-half parity by first digit: bit 5 = second digit ... 1 = G code.
static const uint8_t EAN_PARITY[10] = {0x00, 0x0B, 0x0D, 0x0E, 0x13, 0x19, 0x1C, 0x15, 0x16, 0x1A};

static uint8_t ean_code(int digit, char kind)
{
    uint8_t l = EAN_L[digit];
    // R is the 7-bit complement of L, and G is R with its bit order reversed (bit i moves to bit
    // 6-i).
    uint8_t r = (uint8_t)(~l & 0x7F);
    if (kind == 'L') return l;
    if (kind == 'R') return r;
    uint8_t g = 0;
    for (int i = 0; i < 7; i++)
        if (r & (1 << i)) g |= (uint8_t)(1 << (6 - i));
    return g;
}

// Appends modules (1 = bar) inverted: a bar is stored as 0, a space as 1.
static void put_modules(uint32_t bits, int count, uint8_t *out, uint32_t *n)
{
    // The most significant of the count bits goes out first.
    for (int i = count - 1; i >= 0; i--) out[(*n)++] = ((bits >> i) & 1) ? 0 : 1;
}

int rur_scan_barcode(const char *digits, uint32_t cycles_per_bit)
{
    if (hw_cart.board != BOARD_BANDAI_DATACH || !digits) return 0;
    if (cycles_per_bit < 1 || cycles_per_bit > 1000000) return 0;
    // strnlen stops at 14, so a longer string counts as 14 and is rejected.
    size_t len = strnlen(digits, 14);
    if (len != 8 && len != 12 && len != 13) return 0;
    int d[13];
    for (size_t i = 0; i < len; i++) {
        if (digits[i] < '0' || digits[i] > '9') return 0;
        d[i] = digits[i] - '0';
    }
    int sum = 0;
    // Weights run 1, 3, 1, 3 from the last digit. For "40123455": 5+15+4+9+2+3+0+12 = 50, a
    // multiple of 10, so it passes.
    for (size_t k = 0; k < len; k++) sum += d[len - 1 - k] * ((k & 1) ? 3 : 1);
    if (sum % 10 != 0) return 0;
    // A 12-digit code gets a leading 0; weighting from the right keeps the checksum valid.
    if (len == 12) {
        for (int i = 12; i > 0; i--) d[i] = d[i - 1];
        d[0] = 0;
        len = 13;
    }

    hw_cart_record &c = hw_cart;
    memset(c.datach_bits, 0, sizeof c.datach_bits);
    c.datach_start = hw_cycles_now();
    c.datach_cycles_per_bit = cycles_per_bit;
    uint32_t n = 0;
    uint8_t *out = c.datach_bits;
    // The stream is a 33-module quiet zone, a guard, two halves split by a centre guard, a guard,
    // then 32 quiet modules. That is 160 modules for 13 digits and 132 for 8.
    for (int i = 0; i < 33; i++) out[n++] = 1;
    put_modules(0x5, 3, out, &n);
    if (len == 13) {
        uint8_t parity = EAN_PARITY[d[0]];
        // Digit i (1 to 6) uses parity bit 6-i, and a set bit selects the G code.
        for (int i = 1; i <= 6; i++) put_modules(ean_code(d[i], (parity >> (6 - i)) & 1 ? 'G' : 'L'), 7, out, &n);
        put_modules(0x0A, 5, out, &n);
        for (int i = 7; i <= 12; i++) put_modules(ean_code(d[i], 'R'), 7, out, &n);
    } else {
        for (int i = 0; i < 4; i++) put_modules(ean_code(d[i], 'L'), 7, out, &n);
        put_modules(0x0A, 5, out, &n);
        for (int i = 4; i < 8; i++) put_modules(ean_code(d[i], 'R'), 7, out, &n);
    }
    put_modules(0x5, 3, out, &n);
    for (int i = 0; i < 32; i++) out[n++] = 1;
    // datach_start, datach_cycles_per_bit and this count describe the stream from the scan's start
    // cycle.
    c.datach_bit_count = n;
    return 1;
}
