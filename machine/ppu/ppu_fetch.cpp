// The PPU's memory bus and background fetch: the multiplexed address/data
// bus with its octal latch, the PPU memory map (pattern windows of the
// cartridge, nametable RAM with the board's mirroring, CIRAM windows), the
// eight-dot background fetch cycle with its commits into the shifters, and
// the idle fetches at dots 0 and 337-340.
#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"
#include "machine/ppu/ppu_record.h"

// Nametable RAM index of a $2000-$3FFF address under the header's four
// screens or the mirroring the board sets.
static inline unsigned nt_index_mirrored(uint16_t a)
{
    unsigned page;
    if (hw_cart.hdr_four_screen) {
        page = a & 0xC00;
    } else {
        switch (hw_cart.mirroring) {
        case 0: page = (a >> 1) & 0x400; break;
        case 1: page = a & 0x400; break;
        case 2: page = 0; break;
        default: page = 0x400; break;
        }
    }
    return (a & 0x3FF) | page;
}

unsigned ppu_nt_index_mirrored(uint16_t a) { return nt_index_mirrored(a); }

// Nametable RAM index of a $2000-$3FFF address under the board's mirroring.
static inline unsigned nt_index(uint16_t a)
{
    if (hw_cart_steers_nt(hw_cart.board)) return (a & 0x3FF) | (hw_cart_nt_a10(ppu.vbus) & 0xC00);
    return nt_index_mirrored(a);
}

static inline unsigned chr_index(uint16_t a, unsigned n)
{
    uint32_t index = hw_cart.board == BOARD_MMC5 ? hw_cart_mmc5_chr_index(a) : (hw_cart.chr_off[n] | (a & 0x3FF));
    if (hw_cart.chr_is_ram && hw_cart.chr_size) index %= hw_cart.chr_size;
    return index;
}

__attribute__((noinline)) static uint8_t vram_fetch_full()
{
    uint16_t a = (uint16_t)((ppu.vbus & 0x3F00) | ppu.octal_latch);
    uint8_t low = ppu.vbus & 0xFF;
    uint8_t byte;
    if (a < 0x2000) {
        unsigned n = a >> 10;
        if (hw_cart.chr_ciram >> n & 1) {
            unsigned index = (hw_cart.chr_off[n] | (a & 0x3FF)) & 0xFFF;
            byte = ppu.rd ? ppu.CIRAM[index] : low;
            if (ppu.wr) ppu.CIRAM[index] = low;
        } else {
            byte = ppu.rd ? hw_cart_chr_read(a) : low;
            if (ppu.wr && hw_cart.chr_writable[n] && hw_cart.chr_mem) hw_cart.chr_mem[chr_index(a, n)] = low;
        }
    } else if (!hw_cart_nt_read(a, ppu.rd != 0, &byte)) {
        byte = ppu.CIRAM[nt_index(a)];
    }
    ppu.vbus = (uint16_t)((ppu.vbus & 0xFF00) | byte);
    return byte;
}

// A read with nothing but memory behind it (the rendering fetches nearly
// always): the pattern byte from CIRAM or the CHR data, the nametable byte
// from CIRAM under the board's mirroring; everything else takes the full path.
static inline __attribute__((always_inline)) uint8_t plain_read(uint16_t a)
{
    if (a < 0x2000) {
        unsigned n = a >> 10;
        uint32_t i = hw_cart.chr_off[n] | (a & 0x3FF);
        if (hw_cart.chr_ciram >> n & 1) return ppu.CIRAM[i & 0xFFF];
        if (!hw_cart.chr_mem) return 0;
        uint32_t size = hw_cart.chr_size;
        if (hw_cart.chr_is_ram && size) i = (size & (size - 1)) == 0 ? i & (size - 1) : i % size;
        return hw_cart.chr_mem[i];
    }
    return ppu.CIRAM[nt_index_mirrored(a)];
}

uint8_t ppu_plain_read(uint16_t a) { return plain_read(a); }

static inline __attribute__((always_inline)) uint8_t vram_fetch_inline()
{
    if (!ppu.rd || ppu.wr || hw_cart_on_ppu_reads(hw_cart.board)) return vram_fetch_full();
    uint8_t byte = plain_read((uint16_t)((ppu.vbus & 0x3F00) | ppu.octal_latch));
    ppu.vbus = (uint16_t)((ppu.vbus & 0xFF00) | byte);
    return byte;
}

uint8_t vram_fetch() { return vram_fetch_inline(); }

void ppu_nt_write(uint16_t address, uint8_t value)
{
    if (!(hw_cart_nt_write(address, value) & 1)) ppu.CIRAM[nt_index(address)] = value;
}

void ppu_chr_write(uint16_t address, uint8_t value)
{
    unsigned n = (address >> 10) & 7;
    if (hw_cart.chr_ciram >> n & 1) ppu.CIRAM[(hw_cart.chr_off[n] | (address & 0x3FF)) & 0xFFF] = value;
    else if (hw_cart.chr_writable[n] && hw_cart.chr_mem) hw_cart.chr_mem[chr_index(address, n)] = value;
}

// One dot of the background fetch at step s of its eight-dot pattern; the
// full path and the steady-span path differ only in how the octal latch
// follows ALE around it.
static inline __attribute__((always_inline)) void bg_fetch_step(int s)
{
    uint16_t v = ppu.v;
    switch (s) {
    case 0: ppu.vbus = (uint16_t)(0x2000 | (v & 0x0FFF)); break;
    case 1:
        ppu.vbus = (uint16_t)(0x2000 | (v & 0x0F00) | ppu.octal_latch);
        ppu.fetch_data = vram_fetch_inline();
        ppu.commit |= 1;
        break;
    case 2: ppu.vbus = ppu_attribute_address(v); break;
    case 3:
        ppu.vbus = (uint16_t)(0x2300 | (v & 0x0C00) | ppu.octal_latch);
        ppu.fetch_data = vram_fetch_inline();
        ppu.commit |= 2;
        break;
    case 4:
    case 6:
        ppu.par_chr =
            (uint16_t)((ppu.bg_table ? 0x1000 : 0) | (ppu.par_chr & 0x0FF0) | ((v >> 12) & 7) | (s == 6 ? 8 : 0));
        ppu.vbus = ppu.par_chr;
        break;
    default: {   // 5, 7
        ppu.vbus = (uint16_t)((ppu.par_chr & 0xFF00) | ppu.octal_latch);
        uint8_t byte = ppu.fetch_data = vram_fetch_inline();
        rur_hdpack_bg_fetch(ppu.par_chr & 0x3FFF, byte, s == 7);
        ppu.commit |= s == 5 ? 4 : 8;
        break;
    }
    }
}

void bg_fetch()
{
    int dot = ppu.dot;
    int s = (dot >= 257 && dot <= 320) ? 1 : (dot - 1) & 7;
    if (ppu.ale && ppu.rd) ppu.octal_latch = ppu.vbus & 0xFF;
    bg_fetch_step(s);
    if (ppu.ale && !ppu.rd) ppu.octal_latch = ppu.vbus & 0xFF;
}

// The background fetch of one dot inside a steady rendering span (dots
// 9-253 of a visible line), where ALE is high on odd dots and /RD low on
// even ones: the octal latch takes the address on odd dots only.
void ppu_span_fetch(int dot)
{
    bg_fetch_step((dot - 1) & 7);
    if (dot & 1) ppu.octal_latch = ppu.vbus & 0xFF;
}

void bg_commit()
{
    uint8_t c = ppu.commit;
    if (c & 1) {
        int dot = ppu.dot;
        uint8_t tile = (dot >= 256 && dot <= 320) ? ppu.load_tile : (uint8_t)(ppu.vbus & 0xFF);
        ppu.par_chr = (uint16_t)((ppu.par_chr & 0x100F) | (tile << 4));
    }
    if (c & 2) ppu.attribute = ((ppu.fetch_data >> (ppu.v & 2)) >> ((ppu.v >> 4) & 4)) & 3;
    if (c & 4) ppu.lo_plane = ppu.fetch_data;
    if (c & 8) {
        ppu.hi_plane = ppu.fetch_data;
        ppu.bg_lo = (uint16_t)((ppu.bg_lo & 0xFF00) | ppu.lo_plane);
        ppu.bg_hi = (uint16_t)((ppu.bg_hi & 0xFF00) | ppu.hi_plane);
        ppu.attr_latch = ppu.attribute;
        rur_hdpack_bg_reload();
        ppu.v = ppu_coarse_x_increment(ppu.v);
    }
    ppu.commit = 0;
}

void ppu_idle_fetch()
{
    int dot = ppu.dot;
    uint16_t v = ppu.v;
    if (ppu.rd) ppu.octal_latch = ppu.vbus & 0xFF;
    switch (dot) {
    case 0:
        ppu.par_chr = (uint16_t)((ppu.bg_table ? 0x1000 : 0) | (ppu.par_chr & 0x0FF0) | ((v >> 12) & 7));
        if (ppu.scanline != (hw_region_timing.pal ? 311 : 261)) ppu.vbus = ppu.par_chr;
        break;
    case 337:
    case 339: ppu.vbus = (uint16_t)(0x2000 | (v & 0x0FFF)); break;
    case 338:
        ppu.vbus = (uint16_t)(0x2000 | (v & 0x0FFF));
        ppu.fetch_data = vram_fetch();
        ppu.commit |= 1;
        break;
    case 340: ppu.fetch_data = vram_fetch(); break;
    default: break;
    }
    if (ppu.ale && !ppu.rd) ppu.octal_latch = ppu.vbus & 0xFF;
}

// The background fetch of one whole tile of a line whose halves are owed:
// the eight dots after a second half at a multiple of 8, with no fetch to
// commit and the shifters already moved for them. The nametable, attribute
// and pattern bytes read and committed as the halves would, the shifters
// reloaded and v's coarse X stepped; the bus, the octal latch and the fetch
// latches left as the last read leaves them.
void ppu_owed_tile_fetch()
{
    uint16_t v = ppu.v;
    uint8_t name = plain_read((uint16_t)(0x2000 | (v & 0x0FFF)));
    uint8_t at_byte = plain_read(ppu_attribute_address(v));
    uint16_t chr = (uint16_t)((ppu.bg_table ? 0x1000 : 0) | name << 4 | ((v >> 12) & 7));
    uint8_t lo = plain_read(chr), hi = plain_read((uint16_t)(chr | 8));
    ppu.attribute = ppu.attr_latch = ppu_attribute_bits(at_byte, v);
    ppu.par_chr = (uint16_t)(chr | 8);
    ppu.lo_plane = lo;
    ppu.hi_plane = ppu.fetch_data = hi;
    ppu.vbus = (uint16_t)((ppu.par_chr & 0xFF00) | hi);
    ppu.octal_latch = ppu.par_chr & 0xFF;
    ppu.bg_lo = (uint16_t)((ppu.bg_lo & 0xFF00) | lo);
    ppu.bg_hi = (uint16_t)((ppu.bg_hi & 0xFF00) | hi);
    ppu.v = ppu_coarse_x_increment(v);
    ppu.commit = 0;
}

// The background side of dots 321-336 of an owed tail, from the second half
// of dot 320 with no fetch to commit: the next line's first two tiles
// fetched and committed as their halves would, with the shifters moving
// eight times before each tile's commit. Leaves the bus, the octal latch
// and the fetch latches as the last read left them.
void ppu_owed_prefetch()
{
    for (int tile = 0; tile < 2; tile++) {
        unsigned latch = ppu.attr_latch;
        ppu.bg_lo = (uint16_t)(ppu.bg_lo << 8);
        ppu.bg_hi = (uint16_t)(ppu.bg_hi << 8);
        ppu.attr_lo = (uint16_t)(ppu.attr_lo << 8 | (latch & 1) * 0xFF);
        ppu.attr_hi = (uint16_t)(ppu.attr_hi << 8 | (latch >> 1 & 1) * 0xFF);
        ppu_owed_tile_fetch();
    }
}
