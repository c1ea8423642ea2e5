// The HD-pack recorder: the capture hooks the PPU calls while it renders.
// Pattern fetches fill a fetch record, reloads copy it into sixteen slots
// that follow the background shift registers, sprite fetches fill one record
// per sprite slot, and each composed pixel becomes an HdPixelRecord that
// passes a three-stage pipeline (composition and output are three dots
// apart) before it lands in `recorded`. Nothing runs unless a pack is loaded
// (`rur_hdpack_recording`, set by the loader); all work is byte copying.
#include "mods/hdpack_record.h"

#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/ppu/picture.h"
#include "machine/ppu/ppu.h"
#include "mods/hdpack.h"

#include <cstring>

// One record per output pixel, indexed y * HD_FRAME_WIDTH + x; among the hooks, only
// rur_hdpack_output_record writes it.
HdPixelRecord recorded[HD_FRAME_PIXELS];
HdCaptureState hd_capture;
// Bit n set means save-state part n (0-3 a quarter of recorded, 4 hd_capture) is known to be all
// zero; every hook clears the whole mask because it may write either.
uint8_t hd_capture_zero_parts = 0x1F;   // the records start zeroed

void hdpack_capture_reset(void)
{
    memset(recorded, 0, sizeof recorded);
    memset(&hd_capture, 0, sizeof hd_capture);
    hd_capture_zero_parts = 0;   // callers may write the records directly after this
}

// Full capture of the low-plane fetch at `address`.
static void capture_tile(HdTileCapture *t, uint16_t address, uint8_t byte)
{
    memset(t, 0, sizeof *t);
    t->valid = 1;
    // Example: address 0x1234 gives row 4 and base 0x1230, the first of the tile's 16 bytes (8
    // low-plane rows, then 8 high-plane rows).
    t->row = (uint8_t)(address & 7);
    uint16_t base = (uint16_t)(address & 0x1FF0);
    if (hw_cart.chr_is_ram) {
        // An all-ones index marks a tile with no fixed place in CHR data, since CHR RAM can be
        // rewritten.
        t->chr_index = 0xFFFFFFFFu;
    } else {
        // Otherwise base >> 10 picks the 1 KiB bank and base & 0x3F0 the offset in it, so base
        // 0x1230 reads chr_off[4] plus 0x230; dividing by 16 gives a tile number.
        uint32_t offset =
            hw_cart.board == BOARD_MMC5 ? hw_cart_mmc5_chr_index(base) : (hw_cart.chr_off[base >> 10] | (base & 0x3F0));
        t->chr_index = offset / 16;
    }
    for (int i = 0; i < 16; i++) t->data[i] = rur_render_chr(base + i);
    t->data[t->row] = byte;   // the byte actually read, in case a bank switched mid-tile
}

static void rur_hdpack_clock_record()
{
    hd_capture_zero_parts = 0;
    hd_capture.stage[2] = hd_capture.stage[1];
    hd_capture.stage[1] = hd_capture.stage[0];
    hd_capture.stage[0] = hd_capture.current;
}

static void rur_hdpack_bg_fetch_record(uint16_t address, uint8_t byte, int plane)
{
    hd_capture_zero_parts = 0;
    HdTileCapture *t = &hd_capture.fetch;
    if (plane) {
        // The high-plane fetch stores only its byte, at 8 + row, into the tile that the preceding
        // low-plane fetch set up, reusing that row.
        t->data[8 + (t->row & 7)] = byte;
        return;
    }
    capture_tile(t, address, byte);
    // Nametable column 0-63: bit 10 of v selects the horizontal nametable and the low five bits
    // are the coarse x, so bit 10 set with coarse x 5 gives 37.
    t->nt_column = (uint8_t)(((ppu.v >> 10) & 1) * 32 + (ppu.v & 0x1F));
}

static void rur_hdpack_bg_reload_record()
{
    hd_capture_zero_parts = 0;
    for (int k = 0; k < 8; k++) {
        hd_capture.bg_slots[k] = hd_capture.fetch;
        // Slot k gets pixel column 7 - k, so after eight shifts column 0 sits in slot 15, the slot
        // read at fine_x 0.
        hd_capture.bg_slots[k].column = (uint8_t)(7 - k);
    }
}

static void rur_hdpack_bg_shift_record()
{
    hd_capture_zero_parts = 0;
    memmove(&hd_capture.bg_slots[1], &hd_capture.bg_slots[0], 15 * sizeof(HdTileCapture));
    // The vacated slot 0 holds no tile (valid 0) until the next reload.
    memset(&hd_capture.bg_slots[0], 0, sizeof(HdTileCapture));
}

static void rur_hdpack_sprite_fetch_record(int slot, uint16_t address, uint8_t byte, int plane)
{
    hd_capture_zero_parts = 0;
    if (slot < 0 || slot > 7) return;
    HdTileCapture *t = &hd_capture.sprites[slot];
    if (plane) {
        t->data[8 + (t->row & 7)] = byte;
        return;
    }
    capture_tile(t, address, byte);
    // A fresh sprite tile restarts its column count, which rur_hdpack_sprite_shift_record
    // advances.
    hd_capture.sprite_shifted[slot] = 0;
}

static void rur_hdpack_sprite_in_range_record(int slot, int in_range)
{
    hd_capture_zero_parts = 0;
    // Only bit 0 of in_range counts; an out-of-range slot keeps its data but is no longer valid.
    if (slot >= 0 && slot <= 7 && !(in_range & 1)) hd_capture.sprites[slot].valid = 0;
}

static void rur_hdpack_sprite_shift_record(int slot)
{
    hd_capture_zero_parts = 0;
    // Counts up to 8 and stops there: 0-7 are the column being drawn, and 8 means the sprite has
    // shifted out, which rur_hdpack_pixel_record ignores.
    if (slot >= 0 && slot <= 7 && hd_capture.sprite_shifted[slot] <= 7) hd_capture.sprite_shifted[slot]++;
}

static void rur_hdpack_pixel_record(int bg_pixel, int bg_palette, int slot, int sprite_pixel, int front_mask)
{
    hd_capture_zero_parts = 0;
    HdPixelRecord *r = &hd_capture.current;
    // Clears every field from bg_data to the end of the record; the fields below are then filled
    // afresh.
    memset(r->bg_data, 0, sizeof *r - offsetof(HdPixelRecord, bg_data));
    r->bg_chr = r->spr_chr = 0xFFFFFFFFu;
    r->backdrop = ppu.palette[0] & 0x3F;

    // fine_x chooses the slot: 0 reads slot 15, 3 reads slot 12.
    const HdTileCapture *bg = &hd_capture.bg_slots[(15 - ppu.fine_x) & 15];
    // Background is recorded only when shown, outside the left 8 dots unless show_bg8 allows them,
    // and when the slot holds a tile.
    if (ppu.show_bg && (ppu.dot > 8 || ppu.show_bg8) && bg->valid) {
        r->flags |= HD_PIXEL_BG;
        r->bg_chr = bg->chr_index;
        memcpy(r->bg_data, bg->data, 16);
        r->bg_column = bg->column;
        r->bg_row = bg->row;
        r->nt_column = bg->nt_column;
        r->bg_value = (uint8_t)(bg_pixel & 3);
        // Entries 1-3 of the chosen background palette: palette 2 reads entries 9, 10 and 11.
        for (int i = 0; i < 3; i++) r->bg_palette[i] = ppu.palette[4 * (bg_palette & 3) + 1 + i] & 0x3F;
    }

    int value = sprite_pixel;
    // With no sprite pixel chosen but slots set in front_mask, and when hdpack_sprite_cells()
    // allows it, the lowest such slot that is valid and still inside its eight columns is recorded
    // with value 0; for example, mask 0x04 with slot 2 at column 3 records slot 2.
    if (slot < 0 && front_mask && hdpack_sprite_cells()) {
        for (int i = 0; i < 8; i++) {
            if ((front_mask >> i & 1) && hd_capture.sprites[i].valid && hd_capture.sprite_shifted[i] < 8) {
                slot = i;
                value = 0;
                break;
            }
        }
    }
    if (slot < 0 || slot > 7) return;
    const HdTileCapture *s = &hd_capture.sprites[slot];
    uint8_t shifted = hd_capture.sprite_shifted[slot];
    if (!s->valid || shifted > 7) return;
    uint8_t attr = ppu.spr_attr[slot];
    r->flags |= HD_PIXEL_SPRITE | (attr & 0x40 ? HD_PIXEL_HFLIP : 0) | (attr & 0x80 ? HD_PIXEL_VFLIP : 0);
    r->spr_chr = s->chr_index;
    memcpy(r->spr_data, s->data, 16);
    r->spr_row = s->row;
    // The shift count doubles as the sprite's pixel column.
    r->spr_column = shifted;
    r->spr_value = (uint8_t)(value & 3);
    // Sprite palettes start at entry 0x11, so attribute palette 1 reads 0x15 to 0x17.
    for (int i = 0; i < 3; i++) r->spr_palette[i] = ppu.palette[0x11 + 4 * (attr & 3) + i] & 0x3F;
}

static void rur_hdpack_blank_record(uint8_t colour)
{
    hd_capture_zero_parts = 0;
    memset(&hd_capture.current, 0, sizeof hd_capture.current);
    hd_capture.current.backdrop = colour & 0x3F;
}

static void rur_hdpack_output_record(int x, int y)
{
    hd_capture_zero_parts = 0;
    if (x < 0 || x >= HD_FRAME_WIDTH || y < 0 || y >= HD_FRAME_HEIGHT) return;
    // stage[2] was composed three clocks earlier, matching the three-dot gap between composition
    // and output.
    HdPixelRecord *r = &recorded[y * HD_FRAME_WIDTH + x];
    *r = hd_capture.stage[2];
    unsigned e = ppu.emphasis & 7;
    // Under PAL timing, bits 0 and 1 of the emphasis are swapped: 1 becomes 2, 2 becomes 1, and
    // bit 2 stays.
    if (hw_region_timing.pal) e = (e & 4) | (e & 1) << 1 | (e >> 1 & 1);
    // Greyscale goes in bit 0 and emphasis in bits 5-7, so greyscale with emphasis 4 yields 0x81.
    r->emphasis = (uint8_t)((ppu.greyscale ? 1 : 0) | e << 5);
}

void hdpack_record_start(void)
{
    // Positional initialisation: the hooks must follow the order of PpuRecorder's members.
    ppu_recorder =
        PpuRecorder{rur_hdpack_clock_record,        rur_hdpack_bg_fetch_record,     rur_hdpack_bg_reload_record,
                    rur_hdpack_bg_shift_record,     rur_hdpack_sprite_fetch_record, rur_hdpack_sprite_in_range_record,
                    rur_hdpack_sprite_shift_record, rur_hdpack_pixel_record,        rur_hdpack_blank_record,
                    rur_hdpack_output_record};
    rur_hdpack_recording = 1;
}
