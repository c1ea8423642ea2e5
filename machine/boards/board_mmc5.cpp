// MMC5 (board 5): PRG in four modes with RAM banking into $8000-$DFFF, CHR in
// 1-8 KB banks with a second register set for 8x16 sprites, 1 KB of expansion
// RAM (nametable, extended attributes or CPU RAM), fill mode, the vertical
// split, the scanline IRQ, the CPU-cycle timer, the multiplier and the two
// pulse channels with the PCM channel.  The PPU does not announce scanlines:
// the board infers them from three identical nametable reads in a row, seen
// through the PPU read hooks, and counts its reads along each line.
#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"

#include <cstdio>
#include <cstdlib>

static int trace_fetches = -1;   // RUR_MMC5_TRACE, read at the first fetch

// Length-counter loads, indexed by the top five bits of a $5003 or $5007 write.
static const uint8_t LENGTHS[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                                    12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};
// One 8-step pattern per duty setting (register 0 bits 6-7); bit duty_step decides whether the
// channel sounds.
static const uint8_t DUTY[4] = {0x02, 0x06, 0x1E, 0xF9};

// ---------------------------------------------------------------- PRG

// prg_ram offset of 8 KB RAM bank x, or -1 for open bus.
static int32_t ram_bank(uint8_t x)
{
    const hw_cart_record &c = hw_cart;
    uint32_t total = c.prg_ram_total;
    if (!c.wram_present || total == 0) return -1;
    // With the header splitting RAM and NVRAM, bit 2 picks the first area and bits 0-1 an 8 KB
    // bank wrapped to its size. Otherwise the bank lands in the area after it. With 8 KB each, x =
    // 1 gives offset 8192 and x = 5 gives 0.
    if (c.hdr_prg_ram && c.hdr_prg_nvram) {
        if (x & 4) return (int32_t)(((x & 3u) * 8192u) % c.hdr_prg_ram);
        return (int32_t)(c.hdr_prg_ram + ((x & 3u) * 8192u) % c.hdr_prg_nvram);
    }
    switch (total) {
    // At 32 KB bits 0-1 pick the bank and bit 2 is open bus; at 16 KB only bit 2 picks; at 8 KB
    // banks 0-3 all map to offset 0. Other sizes wrap the low four bits by the total.
    case 32768: return (x & 4) ? -1 : (int32_t)((x & 3u) * 8192u);
    case 16384: return (int32_t)(((x >> 2) & 1u) * 8192u);
    case 8192: return (x & 4) ? -1 : 0;
    default: return (int32_t)(((x & 15u) * 8192u) % total);
    }
}

static void map_ram8(int quarter, uint8_t x)
{
    // Each 8 KB quarter fills two 4 KB prg_off slots, tagged as RAM or open bus for
    // board_mmc5_write to test.
    int32_t off = ram_bank(x);
    for (int i = 0; i < 2; i++)
        hw_cart.prg_off[quarter * 2 + i] = off < 0 ? HW_PRG_OPEN : (HW_PRG_RAM | (uint32_t)(off + i * 4096));
}

// 8 KB quarter from a register that selects ROM (bit 7) or RAM.
static void map_either8(int quarter, uint8_t x)
{
    // Bit 7 set selects ROM, using the low seven bits as the 8 KB bank.
    if (x & 0x80) hw_cart_prg8(quarter, x & 0x7F);
    else map_ram8(quarter, x);
}

static void prg_apply(void)
{
    // p[0]-p[4] are $5113-$5117, and $5117 always maps ROM. Mode 0 gives one 32 KB bank, mode 1
    // two 16 KB banks, mode 2 16+8+8 KB, and mode 3 four 8 KB banks.
    const uint8_t *p = hw_cart.mmc5_prg;
    switch (hw_cart.mmc5_prg_mode) {
    case 0:
        for (int i = 0; i < 4; i++) hw_cart_prg8(i, (p[4] & 0x7Cu) + i);
        break;
    case 1:
        map_either8(0, (uint8_t)(p[2] & 0xFE));
        map_either8(1, (uint8_t)(p[2] | 1));
        hw_cart_prg8(2, p[4] & 0x7Eu);
        hw_cart_prg8(3, (p[4] & 0x7Eu) | 1);
        break;
    case 2:
        map_either8(0, (uint8_t)(p[2] & 0xFE));
        map_either8(1, (uint8_t)(p[2] | 1));
        map_either8(2, p[3]);
        hw_cart_prg8(3, p[4] & 0x7Fu);
        break;
    default:
        map_either8(0, p[1]);
        map_either8(1, p[2]);
        map_either8(2, p[3]);
        hw_cart_prg8(3, p[4] & 0x7Fu);
        break;
    }
}

// ---------------------------------------------------------------- frame detection

static void frame_reset(void)
{
    hw_cart_record &c = hw_cart;
    c.mmc5_repeats = 0;
    c.mmc5_irq_pending = 0;
    c.mmc5_in_frame = 0;
    c.mmc5_scanline = 0;
    // 0xFFFF matches no nametable read, so the next one starts a new run.
    c.mmc5_last_addr = 0xFFFF;
    c.mmc5_split_y = c.mmc5_split_scroll;
}

// The split row runs 0-239 and wraps to 0.
static uint8_t next_row(uint8_t y) { return y == 239 ? 0 : (uint8_t)(y + 1); }

// Bits 3-4 of the snooped $2001 are the background and sprite enables.
static int rendering_bits(void) { return (hw_cart.mmc5_ppu_mask & 0x18) != 0; }

static void ppu_read_seen(uint16_t addr)
{
    hw_cart_record &c = hw_cart;
    // Only the first read between board_mmc5_ppu_rd calls with an even strobe is counted.
    if (c.mmc5_fetch_seen) return;
    if (trace_fetches < 0) trace_fetches = getenv("RUR_MMC5_TRACE") != nullptr;
    if (trace_fetches)
        fprintf(stderr, "M5 %04x fetch=%u line=%u frame=%u repeats=%u split=%u y=%u nt=%u\n", addr, c.mmc5_fetch_index,
                c.mmc5_scanline, c.mmc5_in_frame, c.mmc5_repeats, c.mmc5_in_split, c.mmc5_split_y, c.mmc5_split_nt);
    c.mmc5_fetch_seen = 1;

    int line_end = 0;
    // A repeat count of 3 left by the previous read means a line just ended, so this read is fetch
    // 1 of the next line. Inside a frame the line advances and the IRQ is flagged on a nonzero
    // match; reaching 240 ends the frame. Outside a frame the first detected line starts one at
    // scanline 0.
    if (c.mmc5_repeats == 3) {
        c.mmc5_fetch_index = 1;
        c.mmc5_repeats = 0;
        if (c.mmc5_in_frame) {
            c.mmc5_scanline++;
            if (c.mmc5_scanline < 240) {
                if (c.mmc5_irq_line && c.mmc5_irq_line == c.mmc5_scanline) c.mmc5_irq_pending = 1;
                c.mmc5_split_y = next_row(c.mmc5_split_y);
            } else {
                frame_reset();
                c.mmc5_split_y = next_row(c.mmc5_split_scroll);
            }
        } else {
            c.mmc5_scanline = 0;
            c.mmc5_irq_pending = 0;
            c.mmc5_in_frame = 1;
            c.mmc5_split_y = c.mmc5_split_scroll;
        }
    } else if (c.mmc5_in_frame) {
        c.mmc5_fetch_index++;
    }

    int nametable = addr >= 0x2000;
    // Pattern reads break the run, the same nametable address extends it, and a new address
    // restarts it at 1.
    if (!nametable) c.mmc5_repeats = 0;
    else if (addr == c.mmc5_last_addr) c.mmc5_repeats++;
    else c.mmc5_repeats = 1;
    c.mmc5_last_addr = addr;
    if (c.mmc5_repeats == 3) {
        c.mmc5_fetch_index = 0;
        line_end = 1;
    }

    unsigned index = c.mmc5_fetch_index;
    // Extended modes act only while rendering is on, inside a frame or on the detecting read, and
    // outside fetch indices 128-159.
    c.mmc5_ext_active = rendering_bits() && (c.mmc5_repeats == 3 || c.mmc5_in_frame) && (index < 128 || index >= 160);

    if (nametable && (addr & 0x3FF) < 0x3C0 && c.mmc5_ext_active) {
        int prefetch = index >= 160;
        // Each tile takes four reads. During the line, index 8 gives column 4 (the + 2 skips the
        // two tiles prefetched at its end), and prefetch index 164 gives column 1.
        unsigned column = prefetch ? ((index - 160) / 4) & 31 : (index / 4 + 2) & 31;
        c.mmc5_ex_byte = c.exram[addr & 0x3FF];
        unsigned edge = c.mmc5_split_mode & 31;
        int right = (c.mmc5_split_mode & 0x40) != 0;
        // The split needs $5200 bit 7 and ExRAM mode 0 or 1. Bit 6 picks the right side (columns
        // at or past the edge) over the left. For example, 0xC5 splits from column 5 rightward.
        c.mmc5_in_split =
            (c.mmc5_split_mode & 0x80) && c.mmc5_exram_mode <= 1 && (right ? column >= edge : column < edge);
        // Prefetches and the line-ending read belong to the next line, so they use the next row.
        uint8_t row = (prefetch || line_end) ? next_row(c.mmc5_split_y) : c.mmc5_split_y;
        // Row 17 at column 3 gives 2*32 + 3 = 67.
        c.mmc5_split_nt = (uint16_t)((row / 8u) * 32u + column);
        c.mmc5_split_tile = c.exram[c.mmc5_split_nt & 0x3FF];
    }
}

// ---------------------------------------------------------------- CPU side

void board_mmc5_power_on(void)
{
    hw_cart_record &c = hw_cart;
    c.mmc5_prg_mode = 3;
    c.mmc5_exram_mode = 3;
    // Protect values 1 and 2 differ from the 2-and-1 pair that writes require, so PRG RAM starts
    // write-protected.
    c.mmc5_ram_protect[0] = 1;
    c.mmc5_ram_protect[1] = 2;
    c.mmc5_prg[0] = 0;
    c.mmc5_prg[1] = 0x80;
    c.mmc5_prg[2] = 0x81;
    c.mmc5_prg[3] = 0x82;
    // $5117 = 0xFF puts the last ROM bank at $E000.
    c.mmc5_prg[4] = 0xFF;
    c.mmc5_io_dir = 0xC0;
    c.mmc5_pcm = 0xFF;
    c.mmc5_last_addr = 0xFFFF;
    prg_apply();
    hw_cart_chr8(0);
}

static void pulse_write(int n, int r, uint8_t v)
{
    hw_cart_record &c = hw_cart;
    hw_mmc5_pulse &p = c.mmc5_pulse[n];
    switch (r) {
    case 0: p.reg0 = v; break;
    case 2: p.reg2 = v; break;
    case 3:
        p.reg3 = v;
        // Length loads only when the channel is enabled in $5015, and each $5003/$5007 write
        // restarts the duty sequence and the envelope.
        if (c.mmc5_status >> n & 1) p.length = LENGTHS[v >> 3];
        p.duty_step = 0;
        p.env_start = 1;
        break;
    default: break;
    }
}

void board_mmc5_write(uint16_t addr, uint8_t v)
{
    hw_cart_record &c = hw_cart;
    if (addr >= 0x6000) {
        // Any RAM write needs $5102 = 2 and $5103 = 1.
        if (c.mmc5_ram_protect[0] != 2 || c.mmc5_ram_protect[1] != 1) return;
        if (addr < 0x8000) {
            int32_t off = ram_bank(c.mmc5_prg[0]);
            // $6000-$7FFF always uses the $5113 bank; the mask keeps the index inside 128 KB.
            if (off >= 0) c.prg_ram[(off + (addr & 0x1FFF)) & 0x1FFFF] = v;
            return;
        }
        uint32_t w = c.prg_off[(addr >> 12) & 7];
        // Writes at $8000 and above reach only windows that prg_apply mapped to RAM.
        if ((w & HW_PRG_RAM) && !(w & HW_PRG_OPEN)) c.prg_ram[(w | (addr & 0xFFF)) & 0x1FFFF] = v;
        return;
    }
    if (addr >= 0x5C00) {
        // Modes 0-1 store 0 outside a frame, mode 2 always stores, and mode 3 drops the write.
        if (c.mmc5_exram_mode <= 2) c.exram[addr & 0x3FF] = (c.mmc5_in_frame || c.mmc5_exram_mode == 2) ? v : 0;
        return;
    }
    if (addr >= 0x5120 && addr <= 0x512B) {
        unsigned i = addr - 0x5120;
        // The value is scaled to 1 KB pages by the CHR mode at write time, so $5101 must be set
        // before these. For example, mode 1 with v = 3 stores page 12.
        c.mmc5_chr[i] = (uint16_t)(((v | (c.mmc5_chr_upper << 8)) << (3 - c.mmc5_chr_mode)) & 0x3FF);
        // This records which set was written last, which board_mmc5_chr_index uses when not
        // rendering.
        c.mmc5_last_set = addr >= 0x5128;
        return;
    }
    if (addr >= 0x5113 && addr <= 0x5117) {
        c.mmc5_prg[addr - 0x5113] = v;
        prg_apply();
        return;
    }
    if (addr >= 0x5000 && addr <= 0x5007) {
        // $5000-$5003 go to pulse 0 and $5004-$5007 to pulse 1.
        pulse_write((addr >> 2) & 1, addr & 3, v);
        return;
    }
    switch (addr) {
    case 0x2000: c.mmc5_ppu_ctrl = v; break;
    case 0x2001:
        // Turning rendering on from off restarts frame detection, and turning it off drops the
        // extended and split states.
        if (!(v & 0x18) || rendering_bits()) {
            c.mmc5_ppu_mask = v;
            if (!(v & 0x18)) c.mmc5_ext_active = c.mmc5_in_split = 0;
        } else {
            frame_reset();
            c.mmc5_ppu_mask = v;
        }
        break;
    case 0x5010: c.mmc5_pcm_ctrl = v; break;
    case 0x5011:
        // In read mode (bit 0 of $5010) writes are ignored; writing 0 raises the PCM IRQ flag
        // instead of storing a level.
        if (c.mmc5_pcm_ctrl & 1) break;
        if (v) c.mmc5_pcm = v;
        c.mmc5_pcm_irq = v == 0;
        break;
    case 0x5015:
        c.mmc5_status = v & 3;
        for (int n = 0; n < 2; n++)
            if (!(v >> n & 1)) c.mmc5_pulse[n].length = 0;
        break;
    case 0x5100:
        c.mmc5_prg_mode = v & 3;
        prg_apply();
        break;
    case 0x5101: c.mmc5_chr_mode = v & 3; break;
    case 0x5102: c.mmc5_ram_protect[0] = v & 3; break;
    case 0x5103: c.mmc5_ram_protect[1] = v & 3; break;
    case 0x5104: c.mmc5_exram_mode = v & 3; break;
    case 0x5105: c.mmc5_nt_map = v; break;
    case 0x5106: c.mmc5_fill_tile = v; break;
    case 0x5107: c.mmc5_fill_attr = v & 3; break;
    case 0x5130: c.mmc5_chr_upper = v & 3; break;
    case 0x5200: c.mmc5_split_mode = v; break;
    case 0x5201:
        c.mmc5_split_scroll = v;
        // Inside a frame the new scroll waits for the next frame or frame reset.
        if (!c.mmc5_in_frame) c.mmc5_split_y = v;
        break;
    case 0x5202: c.mmc5_split_bank = v; break;
    case 0x5203: c.mmc5_irq_line = v; break;
    case 0x5204: c.mmc5_irq_enable = v >> 7; break;
    case 0x5205: c.mmc5_mul[0] = v; break;
    case 0x5206: c.mmc5_mul[1] = v; break;
    case 0x5207: c.mmc5_io_dir = v; break;
    case 0x5208: c.mmc5_io_out = v; break;
    case 0x5209:
        c.mmc5_timer = (uint16_t)((c.mmc5_timer & 0xFF00) | v);
        // A nonzero low-byte write starts the timer. The hold skips the decrement on CPU cycle
        // hw.cycles + 1.
        c.mmc5_timer_run = c.mmc5_timer != 0;
        c.mmc5_timer_hold = hw.cycles + 1;
        break;
    case 0x520A:
        c.mmc5_timer = (uint16_t)((c.mmc5_timer & 0x00FF) | (v << 8));
        // A high-byte write sets the hold but does not start the timer.
        c.mmc5_timer_hold = hw.cycles + 1;
        break;
    default: break;
    }
}

int board_mmc5_cpu_read(uint16_t addr, uint8_t *value)
{
    hw_cart_record &c = hw_cart;
    if (addr >= 0x6000) {
        int32_t off = ram_bank(c.mmc5_prg[0]);
        if (off < 0) return 0;
        *value = c.prg_ram[(off + (addr & 0x1FFF)) & 0x1FFFF];
        return 1;
    }
    if (addr >= 0x5C00) {
        // ExRAM is readable only in modes 2-3.
        if (c.mmc5_exram_mode < 2) return 0;
        *value = c.exram[addr & 0x3FF];
        return 1;
    }
    // This is the unsigned 8x8 product; 200 * 3 = 600 reads 0x58 at $5205 and 0x02 at $5206.
    unsigned product = (unsigned)c.mmc5_mul[0] * c.mmc5_mul[1];
    switch (addr) {
    case 0x5010:
        *value = ((c.mmc5_pcm_ctrl & 0x80) && c.mmc5_pcm_irq) ? 0x81 : 0x01;
        c.mmc5_pcm_irq = 0;
        return 1;
    // Bit n is set while pulse n has a nonzero length.
    case 0x5015: *value = (uint8_t)((c.mmc5_pulse[1].length != 0) * 2 + (c.mmc5_pulse[0].length != 0)); return 1;
    case 0x5204:
        *value = (uint8_t)(c.mmc5_irq_pending * 0x80 + c.mmc5_in_frame * 0x40);
        c.mmc5_irq_pending = 0;
        return 1;
    case 0x5205: *value = (uint8_t)product; return 1;
    case 0x5206: *value = (uint8_t)(product >> 8); return 1;
    // The low six bits pass through from *value, and bits 6-7 come from the outputs whose
    // direction bit is clear.
    case 0x5208: *value = (uint8_t)((*value & 0x3F) | (c.mmc5_io_out & ~c.mmc5_io_dir & 0xC0)); return 1;
    case 0x5209:
        *value = c.mmc5_timer_irq ? 0x80 : 0;
        c.mmc5_timer_irq = 0;
        return 1;
    default: return 0;
    }
}

void board_mmc5_read_snoop(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    // Fetching the NMI vector restarts frame detection.
    if (addr == 0xFFFA || addr == 0xFFFB) frame_reset();
    // In read mode, CPU reads from $8000-$BFFF feed the PCM level, and a zero byte raises the PCM
    // IRQ flag instead.
    if ((c.mmc5_pcm_ctrl & 1) && addr >= 0x8000 && addr < 0xC000) {
        if (value) {
            c.mmc5_pcm = value;
            c.mmc5_pcm_irq = 0;
        } else {
            c.mmc5_pcm_irq = 1;
        }
    }
}

static void envelope_clock(hw_mmc5_pulse &p)
{
    // A start reloads volume 15 and the divider. After that the divider counts down, and each
    // expiry lowers the volume, looping to 15 when register 0 bit 5 is set.
    if (p.env_start) {
        p.env_start = 0;
        p.env_volume = 15;
        p.env_divider = p.reg0 & 15;
        return;
    }
    if (p.env_divider) {
        p.env_divider--;
        return;
    }
    p.env_divider = p.reg0 & 15;
    if (p.env_volume) p.env_volume--;
    else if (p.reg0 & 0x20) p.env_volume = 15;
}

void board_mmc5_cpu_clock(void)
{
    hw_cart_record &c = hw_cart;
    // board_mmc5_ppu_rd clears the idle count on odd strobes. Three CPU cycles without one end the
    // frame and drop the extended and split states.
    if (c.mmc5_idle_cycles < 3 && ++c.mmc5_idle_cycles == 3) {
        c.mmc5_in_split = 0;
        c.mmc5_ext_active = 0;
        c.mmc5_repeats = 0;
        c.mmc5_in_frame = 0;
        c.mmc5_last_addr = 0xFFFF;
        c.mmc5_split_y = c.mmc5_split_scroll;
    }
    // The timer counts down once per cycle, apart from the hold cycle, and raises its IRQ when it
    // hits zero.
    if (c.mmc5_timer_run && hw.cycles != c.mmc5_timer_hold) {
        if (c.mmc5_timer) c.mmc5_timer--;
        if (c.mmc5_timer == 0) {
            c.mmc5_timer_run = 0;
            c.mmc5_timer_irq = 1;
        }
    }
    int frame = 0;
    // Length and envelope clock once every 7457 CPU cycles.
    if (++c.mmc5_frame_div > 7456) {
        c.mmc5_frame_div = 0;
        frame = 1;
    }
    for (int n = 0; n < 2; n++) {
        hw_mmc5_pulse &p = c.mmc5_pulse[n];
        if (p.timer == 0) {
            // The reload is the 11-bit period doubled plus one; period 0xFD gives 507. The duty
            // step advances on each reload, that is every timer + 1 cycles.
            p.timer = (uint16_t)((p.reg3 & 7) * 512 + p.reg2 * 2 + 1);
            p.duty_step = (p.duty_step + 1) & 7;
        } else {
            p.timer--;
        }
        if (frame) {
            // Register 0 bit 5 halts the length counter.
            if (p.length && !(p.reg0 & 0x20)) p.length--;
            envelope_clock(p);
        }
    }
}

int board_mmc5_irq(void)
{
    const hw_cart_record &c = hw_cart;
    return (c.mmc5_irq_enable && c.mmc5_irq_pending) || c.mmc5_timer_irq ||
           (c.mmc5_pcm_irq && (c.mmc5_pcm_ctrl & 0x80));
}

// ---------------------------------------------------------------- PPU side

void board_mmc5_ppu_rd(int strobe)
{
    // Odd strobes mark PPU activity, and even strobes re-arm counting of the next read.
    if (strobe & 1) hw_cart.mmc5_idle_cycles = 0;
    else hw_cart.mmc5_fetch_seen = 0;
}

uint32_t board_mmc5_chr_index(uint16_t addr)
{
    const hw_cart_record &c = hw_cart;
    unsigned w = (addr >> 10) & 7;
    uint32_t pages = c.chr_pages_1k ? c.chr_pages_1k : 1;
    uint32_t page;
    // The split has priority, then extended-attribute CHR, then the normal registers.
    if (c.mmc5_ext_active && c.mmc5_in_split) {
        // $5202 selects a 4 KB bank; window 6 reads its page 2.
        page = c.mmc5_split_bank * 4u + (w & 3);
    } else if (c.mmc5_ext_active && c.mmc5_exram_mode == 1) {
        // The low six ExRAM bits plus the two $5130 bits pick a 4 KB bank.
        page = ((uint32_t)(c.mmc5_ex_byte & 0x3F) | ((uint32_t)c.mmc5_chr_upper << 6)) * 4u + (w & 3);
    } else {
        // The mask is 7 in mode 0 and 0 in mode 3. w | mask picks the last register of the
        // window's group, and set B uses registers 8-11.
        unsigned mask = (1u << (3 - c.mmc5_chr_mode)) - 1;
        int set_b;
        // Without 8x16 sprites (PPU control bit 5) only set A applies.
        if (!(c.mmc5_ppu_ctrl & 0x20)) {
            set_b = 0;
        } else if (rendering_bits() && c.mmc5_in_frame) {
            unsigned index = c.mmc5_fetch_index;
            set_b = index < 128 || index >= 160;
        } else {
            set_b = c.mmc5_last_set;
        }
        unsigned r = set_b ? (((w | mask) & 3) + 8) : (w | mask);
        // The window's low bits replace the register's. For example, in mode 1 window 6 with
        // register 7 = 12 gives page 14.
        page = (c.mmc5_chr[r] & ~mask) | (w & mask);
    }
    // The page wraps by chr_pages_1k - 1 as a mask, and CHR RAM wraps further by its size.
    uint32_t i = (page & (pages - 1)) * 1024u + (addr & 0x3FF);
    if (c.chr_is_ram && c.chr_size) i %= c.chr_size;
    return i;
}

uint8_t board_mmc5_chr_read(uint16_t addr)
{
    ppu_read_seen(addr);
    // Without CHR memory reads return 0.
    if (!hw_cart.chr_mem) return 0;
    return hw_cart.chr_mem[board_mmc5_chr_index(addr)];
}

int board_mmc5_nt_read(uint16_t addr, int do_read, uint8_t *value)
{
    hw_cart_record &c = hw_cart;
    // Only real reads (do_read) advance line detection.
    if (do_read) ppu_read_seen(addr);
    unsigned offset = addr & 0x3FF;
    int attribute = offset >= 0x3C0;
    if (c.mmc5_ext_active && c.mmc5_in_split) {
        if (!attribute) {
            *value = c.mmc5_split_tile;
        } else {
            // The attribute comes from the $3C0 area of ExRAM at the split tile's position, and *
            // 0x55 copies its 2 bits into all four fields. For example, row8 5 and col 6 read byte
            // 0x3C9 with shift 2.
            unsigned row8 = (c.mmc5_split_nt >> 5) & 31, col = c.mmc5_split_nt & 31;
            uint8_t a = c.exram[0x3C0 + (row8 / 4) * 8 + col / 4];
            unsigned shift = ((row8 >> 1) & 1) * 4 + ((col >> 1) & 1) * 2;
            *value = (uint8_t)(((a >> shift) & 3) * 0x55);
        }
        return 1;
    }
    if (c.mmc5_ext_active && c.mmc5_exram_mode == 1 && attribute) {
        *value = (uint8_t)((c.mmc5_ex_byte >> 6) * 0x55);
        return 1;
    }
    // $5105 holds two bits per quadrant: 0 and 1 pick a CIRAM page, 2 picks ExRAM (read as 0 in
    // modes 2-3), and 3 picks fill.
    unsigned sel = (c.mmc5_nt_map >> (((addr >> 10) & 3) * 2)) & 3;
    switch (sel) {
    case 0:
    case 1: *value = ppu.CIRAM[(sel << 10) | offset]; break;
    case 2: *value = c.mmc5_exram_mode >= 2 ? 0 : c.exram[offset]; break;
    default: *value = attribute ? (uint8_t)(c.mmc5_fill_attr * 0x55) : c.mmc5_fill_tile; break;
    }
    return 1;
}

int board_mmc5_nt_write(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    unsigned offset = addr & 0x3FF;
    unsigned sel = (c.mmc5_nt_map >> (((addr >> 10) & 3) * 2)) & 3;
    // Fill quadrants, and ExRAM in modes 2-3, drop the write; the call always reports it handled.
    if (sel < 2) ppu.CIRAM[(sel << 10) | offset] = value;
    else if (sel == 2 && c.mmc5_exram_mode <= 1) c.exram[offset] = value;
    return 1;
}

double board_mmc5_audio_level(void)
{
    const hw_cart_record &c = hw_cart;
    int sum = 0;
    for (int n = 0; n < 2; n++) {
        const hw_mmc5_pulse &p = c.mmc5_pulse[n];
        // A channel adds volume only with a nonzero length and a high duty bit. Register 0 bit 4
        // selects the constant volume over the envelope.
        if (!p.length || !(DUTY[p.reg0 >> 6] >> p.duty_step & 1)) continue;
        sum += (p.reg0 & 0x10) ? (p.reg0 & 15) : p.env_volume;
    }
    // Both pulses and the PCM level are subtracted, so louder output gives a more negative result.
    return -sum * 0.00992 - c.mmc5_pcm * 0.004420049150665695;
}
