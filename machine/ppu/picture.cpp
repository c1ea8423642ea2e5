// Picture accessors and rasterisers: read-only helpers for presenters that
// redraw the game picture (HD-pack upscaling, widescreen compositors). The
// line accessors decode the PPU's per-line records of the last frame; the
// memory readers go through the cartridge's current CHR windows and the
// nametable mirroring; the tile and sprite rasterisers draw into an ARGB
// canvas of any size by the console's own rules. Nothing here writes
// machine state.
#include "machine/ppu/picture.h"
#include "machine/boards/cart.h"
#include "machine/ppu/ppu.h"

// ---------------------------------------------------------------- line records

static const uint8_t *picture_line(int line)
{
    // Clamps to the 240 visible lines, so any line number reads a real record: bytes 0-1 hold v,
    // byte 2 fine X, byte 3 the table and size bits, byte 4 the mask with emphasis in bits 5-7.
    if (line < 0) line = 0;
    if (line > 239) line = 239;
    return hw_frame_lines + line * PPU_LINE_RECORD;
}

static uint16_t picture_line_v(const uint8_t *rec) { return (uint16_t)(rec[0] | rec[1] << 8); }

int rur_render_line_scroll_x(int line)
{
    const uint8_t *rec = picture_line(line);
    uint16_t v = picture_line_v(rec);
    // Nametable X (v bit 10) and coarse X (bits 0-4) give the tile column, less 16 pixels; fine X
    // fills the low three bits, which the multiple of 8 leaves clear. Example: coarse X 3, bit 10
    // clear, fine X 5 gives 24-16=8, then 13; coarse X 0 wraps -16 to 496.
    int x = (((v >> 10) & 1) * 32 + (v & 31)) * 8 - 16;
    return (x & 511) | rec[2];
}

int rur_render_line_scroll_y(int line)
{
    uint16_t v = picture_line_v(picture_line(line));
    // Nametable Y (bit 11) adds 240, coarse Y (bits 5-9) counts 8-pixel rows, fine Y (bits 12-14)
    // adds the pixel row: coarse 3, fine 5, bit 11 set gives 269.
    return ((v >> 11) & 1) * 240 + ((v >> 5) & 31) * 8 + ((v >> 12) & 7);
}

int rur_render_line_bg_table(int line) { return picture_line(line)[3] & 0x10 ? 0x1000 : 0; }

int rur_render_line_sprite_table(int line) { return picture_line(line)[3] & 0x08 ? 0x1000 : 0; }

int rur_render_line_sprite16(int line) { return (picture_line(line)[3] >> 5) & 1; }

int rur_render_line_mask(int line) { return picture_line(line)[4]; }

// ---------------------------------------------------------------- memory readers

const uint8_t *rur_render_oam(void) { return ppu.OAM; }

uint8_t rur_render_chr(uint32_t address)
{
    const hw_cart_record &c = hw_cart;
    if (!c.chr_mem || !c.chr_size) return 0;
    uint16_t a = (uint16_t)(address & 0x1FFF);
    // MMC5 maps its own addresses; every other board looks up the 1 KiB window of a (a>>10) and
    // keeps the low ten bits. CHR RAM then wraps by its size, while CHR ROM past its end reads 0.
    uint32_t i = c.board == BOARD_MMC5 ? hw_cart_mmc5_chr_index(a) : (c.chr_off[a >> 10] | (a & 0x3FF));
    if (c.chr_is_ram) i %= c.chr_size;
    else if (i >= c.chr_size) return 0;
    return c.chr_mem[i];
}

uint8_t rur_render_nametable(uint32_t address)
{
    uint16_t a = (uint16_t)((address & 0xFFF) | 0x2000);
    // Boards that steer the nametables supply the CIRAM index bits themselves; otherwise the PPU's
    // mirroring picks the index.
    uint32_t index =
        hw_cart_steers_nt(hw_cart.board) ? hw_cart_nt_a10(a) | (address & 0x3FF) : ppu_nt_index_mirrored(a);
    return ppu.CIRAM[index & 0xFFF];
}

uint8_t rur_render_palette(int index) { return ppu.palette[index & 31] & 0x3F; }

// Colour of palette entry p with the emphasis of the frame's last line.
static inline uint32_t picture_color(int p)
{
    // Bits 5-7 of the last line's mask byte pick one of the eight 64-colour emphasis blocks of the
    // 512-entry palette.
    unsigned e = picture_line(239)[4] >> 5;
    return hw_palette_argb[e * 64 + (ppu.palette[p & 31] & 0x3F)];
}

uint32_t rur_render_color(int index) { return picture_color(index); }

// ---------------------------------------------------------------- rasterisers

void rur_render_tile(uint32_t *canvas, int width, int height, int x, int y, uint32_t pattern_address, int palette_group,
                     int flags, const uint8_t *mask, uint8_t *written)
{
    if (!canvas || width <= 0 || height <= 0) return;
    // Groups 0-3 are background palettes and 4-7 sprite ones; pixel value 0 is transparent and
    // skipped, so only entries base+1 to base+3 are drawn.
    const int base = (palette_group & 7) * 4;
    const bool masked = (flags & RUR_TILE_MASKED) && mask;
    for (int r = 0; r < 8; r++) {
        int yy = y + r;
        if (yy < 0 || yy >= height) continue;
        int row = flags & RUR_TILE_VFLIP ? 7 - r : r;
        uint8_t lo = rur_render_chr(pattern_address + row);
        uint8_t hi = rur_render_chr(pattern_address + row + 8);
        for (int c = 0; c < 8; c++) {
            int xx = x + c;
            if (xx < 0 || xx >= width) continue;
            int bit = flags & RUR_TILE_HFLIP ? c : 7 - c;
            int value = ((lo >> bit) & 1) | ((hi >> bit) & 1) << 1;
            if (!value) continue;
            long pixel = (long)yy * width + xx;
            if (masked && mask[pixel]) continue;
            canvas[pixel] = picture_color(base + value);
            if (written) written[pixel] = 1;
        }
    }
}

void rur_render_sprites(uint32_t *canvas, int width, int height, int x_offset, const uint8_t *bg_mask,
                        rur_render_sprite_filter_fn filter, void *user)
{
    if (!canvas || width <= 0 || height <= 0) return;
    const uint8_t *oam = ppu.OAM;
    // Entries are drawn from 63 down, so a lower entry overwrites a higher one where they overlap.
    for (int n = 63; n >= 0; n--) {
        int Y = oam[4 * n];
        // A Y above 238 keeps the sprite off the picture; otherwise it starts on line Y+1 and
        // takes its enable, size and table from that line's record.
        if (Y > 238) continue;
        int top = Y + 1;
        const uint8_t *start = picture_line(top);
        if (!(start[4] & 0x10)) continue;
        int tile = oam[4 * n + 1], attr = oam[4 * n + 2], X = oam[4 * n + 3];
        int sx = x_offset + X;
        if (filter && !filter(n, X, top, &sx, user)) continue;
        // A column the filter changed turns off left-edge clipping below.
        const bool moved = sx - x_offset != X;
        const int tall = start[3] & 0x20 ? 16 : 8;
        const uint32_t table = start[3] & 0x08 ? 0x1000 : 0;
        for (int r = 0; r < tall; r++) {
            int line = top + r;
            if (line >= height || line >= 240) break;
            int row = attr & 0x80 ? tall - 1 - r : r;
            // For 8x16, tile bit 0 picks the table, tile>>1 the pair, and a row above 7 its lower
            // tile: tile 0x25, row 9 gives 0x1000|0x240|0x10|1 = 0x1251.
            uint32_t addr = tall == 16 ? (uint32_t)(((tile >> 1) << 5) | (row > 7) << 4 | (tile & 1) << 12 | (row & 7))
                                       : table | (uint32_t)(tile << 4) | (uint32_t)(row & 7);
            uint8_t lo = rur_render_chr(addr), hi = rur_render_chr(addr + 8);
            const bool clip_left = !(picture_line(line)[4] & 0x04) && !moved;
            for (int c = 0; c < 8; c++) {
                int px = sx + c;
                if (px < 0 || px >= width) continue;
                if (clip_left && X + c < 8) continue;
                int bit = attr & 0x40 ? c : 7 - c;
                int value = ((lo >> bit) & 1) | ((hi >> bit) & 1) << 1;
                if (!value) continue;
                long pixel = (long)line * width + px;
                if ((attr & 0x20) && bg_mask && bg_mask[pixel]) continue;
                canvas[pixel] = picture_color(16 + (attr & 3) * 4 + value);
            }
        }
    }
}
