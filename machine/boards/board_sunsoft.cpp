// Sunsoft boards with their own registers: FME-7 (69) with the 5B sound chip
// (three square-wave tones, a noise generator and a hardware envelope),
// Sunsoft-3 (67, 16-bit CPU-cycle IRQ) and Sunsoft-4 (68, nametables from
// CHR ROM).  The 5B volume table s5b_amplitude is the only private state:
// a constant curve filled at the first power-on.
#include "machine/boards/cart.h"

#include <cmath>

// Entries 0 and 1 stay zero. Entries 2-31 rise in 1.5 dB steps to 1.0 at index 31;
// board_sunsoft_power_on fills them.
static double s5b_amplitude[32];

// Maps the 2-bit mirroring field to mirroring codes: 0 and 1 swap, while 2 and 3 pass through.
static const uint8_t mirror_of[4] = {1, 0, 2, 3};

static uint32_t last_bank8(void) { return hw_cart.prg_pages_4k >= 2 ? hw_cart.prg_pages_4k / 2 - 1 : 0; }

// Four 4 KB pages make one 16 KB bank, so this gives the index of the last one, or 0 when there
// are fewer than four pages.
static uint32_t last_bank16(void) { return hw_cart.prg_pages_4k >= 4 ? hw_cart.prg_pages_4k / 4 - 1 : 0; }

// ---------------------------------------------------------------- FME-7

static void fme7_apply(void)
{
    hw_cart_record &c = hw_cart;
    for (int i = 0; i < 8; i++) hw_cart_chr1(i, c.fme7.chr[i]);
    // prg[1..3] map $8000, $A000 and $C000, while prg[0] is the $6000 control byte.
    for (int i = 0; i < 3; i++) hw_cart_prg8(i, c.fme7.prg[1 + i] & 63u);
    hw_cart_prg8(3, last_bank8());
    c.mirroring = mirror_of[c.fme7.mirror & 3];
    // The RAM bank is the low six bits times 8 KB, wrapped to the RAM size.
    c.wram_off = c.prg_ram_total ? ((c.fme7.prg[0] & 63u) * 8192u) % c.prg_ram_total : 0;
    // RAM is enabled only when bits 7 and 6 of the control byte are both set.
    c.wram_readable = c.wram_writable = c.fme7.prg[0] >= 0xC0;
}

int board_fme7_cpu_read(uint16_t addr, uint8_t *value)
{
    hw_cart_record &c = hw_cart;
    if (addr < 0x6000) return 0;
    uint8_t ctl = c.fme7.prg[0];
    // With bit 6 clear, $6000-$7FFF shows a PRG ROM bank instead. Example: 32 banks and control
    // $25 give bank 37 & 31 = 5.
    if (!(ctl & 0x40)) {
        uint32_t banks = c.prg_pages_4k / 2;
        if (!banks || !c.prg_rom) return 0;
        uint32_t bank = (ctl & 63u) & (banks - 1);
        *value = c.prg_rom[bank * 8192u | (addr & 0x1FFF)];
        return 1;
    }
    if (c.wram_present && c.wram_readable && c.prg_ram_total) {
        *value = c.prg_ram[((addr & 0x1FFF) + c.wram_off) % c.prg_ram_total];
        return 1;
    }
    return 0;
}

static void fme7_write(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    switch (addr & 0xE000) {
    // $8000-$9FFF latches a command number, and the next write to $A000-$BFFF carries its
    // parameter.
    case 0x8000: c.fme7.command = value & 15; break;
    case 0xA000: {
        uint8_t cmd = c.fme7.command;
        if (cmd < 8) c.fme7.chr[cmd] = value;
        else if (cmd < 12) c.fme7.prg[cmd - 8] = value;
        else if (cmd == 12) c.fme7.mirror = value & 3;
        // Only commands 0-12 change the mappings, so only they trigger a rebuild.
        if (cmd <= 12) {
            fme7_apply();
        } else if (cmd == 13) {
            // Command 13 sets the IRQ control, where bit 7 enables counting and bit 0 enables the
            // IRQ. Writing it also acknowledges a pending IRQ.
            c.fme7.irq_ctrl = value;
            c.irq_out = 0;
        } else if (cmd == 14) {
            c.fme7.counter = (uint16_t)((c.fme7.counter & 0xFF00) | value);
        } else {
            c.fme7.counter = (uint16_t)((c.fme7.counter & 0x00FF) | value << 8);
        }
        break;
    }
    // $C000 selects a 5B register and $E000 writes it. Addresses above 15 are ignored.
    case 0xC000: c.s5b_address = value; break;
    default:
        if (c.s5b_address > 15) break;
        c.s5b_reg[c.s5b_address] = value;
        // Writing the shape restarts the envelope. Bit 2 picks the direction, starting at 0 to
        // rise or at 31 to fall.
        if (c.s5b_address == 13) {
            c.s5b_env_count = 0;
            c.s5b_env_hold = 0;
            c.s5b_env_up = (value >> 2) & 1;
            c.s5b_env_level = c.s5b_env_up ? 0 : 31;
        }
        break;
    }
}

// End of an envelope ramp: the shape in register 13 decides what follows.
static void s5b_ramp_end(void)
{
    hw_cart_record &c = hw_cart;
    uint8_t shape = c.s5b_reg[13];
    // With bit 3 clear, the envelope drops to 0 and holds.
    if (!(shape & 8)) {
        c.s5b_env_level = 0;
        c.s5b_env_hold = 1;
    } else if (shape & 1) {
        // With the hold bit set, the level freezes: it stays at 31 after a rising ramp when bit 1
        // is clear, and goes to 0 when bit 1 is set. A falling ramp gives the reverse.
        c.s5b_env_level = (((shape >> 1) & 1) == c.s5b_env_up) ? 0 : 31;
        c.s5b_env_hold = 1;
    } else if (shape & 2) {
        // Alternating without hold only flips the direction, so the next steps ramp back from the
        // end level.
        c.s5b_env_up ^= 1;
    } else {
        // Plain repeat jumps back to the start level of the same direction.
        c.s5b_env_level = c.s5b_env_up ? 0 : 31;
    }
}

// One tick of the 5B (every 16 CPU cycles).
static void s5b_tick(void)
{
    hw_cart_record &c = hw_cart;
    for (int ch = 0; ch < 3; ch++) {
        // The period is 12 bits, and zero counts as 1. The output toggles once per period, so
        // period 100 toggles every 1600 CPU cycles and completes a wave in 3200.
        uint32_t period = (c.s5b_reg[2 * ch + 1] & 15u) << 8 | c.s5b_reg[2 * ch];
        if (period == 0) period = 1;
        if (++c.s5b_tone_count[ch] >= period) {
            c.s5b_tone_count[ch] = 0;
            c.s5b_tone_out ^= (uint8_t)(1u << ch);
        }
    }
    // The envelope period is 16 bits and moves the level one of 32 steps each time.
    uint32_t env_period = c.s5b_reg[11] | (uint32_t)c.s5b_reg[12] << 8;
    if (env_period == 0) env_period = 1;
    if (++c.s5b_env_count >= env_period) {
        c.s5b_env_count = 0;
        if (!c.s5b_env_hold) {
            if (c.s5b_env_up && c.s5b_env_level < 31) c.s5b_env_level++;
            else if (!c.s5b_env_up && c.s5b_env_level > 0) c.s5b_env_level--;
            else s5b_ramp_end();
        }
    }
    c.s5b_noise_toggle ^= 1;
    // Noise advances only on every second tick.
    if (c.s5b_noise_toggle) {
        uint32_t period = c.s5b_reg[6] & 31u;
        // Periods 0 and 1 both act as 1.
        if ((period & 0x1E) == 0) period = 1;
        if (++c.s5b_noise_count >= period) {
            c.s5b_noise_count = 0;
            uint32_t l = c.s5b_lfsr;
            // A 17-bit shift register that takes bit 0 XOR bit 3 into bit 16. A zero value never
            // changes again, which is why power-on seeds it with 1.
            c.s5b_lfsr = (l >> 1) | (((l ^ (l >> 3)) & 1u) << 16);
        }
    }
}

double board_s5b_audio_level(void)
{
    const hw_cart_record &c = hw_cart;
    uint8_t mix = c.s5b_reg[7];
    double sum = 0.0;
    for (int ch = 0; ch < 3; ch++) {
        // Set bits in register 7 disable tone (bits 0-2) or noise (bits 3-5) by forcing that input
        // high. A channel adds its volume only while both inputs are high, so with both disabled
        // it is a constant level.
        int tone = ((c.s5b_tone_out | mix) >> ch) & 1;
        int noise = ((mix >> (3 + ch)) | c.s5b_lfsr) & 1;
        if (!(tone && noise)) continue;
        uint8_t vol = c.s5b_reg[8 + ch];
        int index;
        if (vol & 0x10) index = c.s5b_env_level & 31;
        else index = (vol & 15) ? 2 * (vol & 15) + 1 : 0;
        sum += s5b_amplitude[index];
    }
    // Three channels at full volume sum to 3.0, which scales to 0.4464.
    return sum * 0.1488;
}

// ---------------------------------------------------------------- Sunsoft-3

static void sunsoft3_write(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    // One register per 2 KB page. Even pages other than $8000 do nothing, and $8000-$87FF only
    // acknowledges the IRQ.
    int r = (addr >> 11) & 15;
    switch (r) {
    case 0: c.irq_out = 0; break;
    case 1:
    case 3:
    case 5:
    case 7: {
        // $8800, $9800, $A800 and $B800 each set a 2 KB CHR bank as a pair of 1 KB pages.
        int half = r >> 1;
        c.reg[half] = value;
        hw_cart_chr1(half * 2, value * 2u);
        hw_cart_chr1(half * 2 + 1, value * 2u + 1);
        break;
    }
    case 9:
        // Writes to $C800 alternate: first the high byte, then the low byte. irq_mode tracks which
        // comes next, and $D800 resets it to high.
        if (c.irq_mode) c.irq_counter16 = (uint16_t)((c.irq_counter16 & 0xFF00) | value);
        else c.irq_counter16 = (uint16_t)((c.irq_counter16 & 0x00FF) | value << 8);
        c.irq_mode ^= 1;
        break;
    case 11:
        c.irq_enable = (value >> 4) & 1;
        c.irq_mode = 0;
        break;
    case 13:
        c.mirror_reg = value;
        c.mirroring = mirror_of[value & 3];
        break;
    case 15:
        // Only the $8000 half is switchable; power-on fixes $C000 to the last bank.
        c.prg = value;
        hw_cart_prg16(0, value);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- Sunsoft-4

static void sunsoft4_apply(void)
{
    hw_cart_record &c = hw_cart;
    for (int i = 0; i < 4; i++) {
        hw_cart_chr1(i * 2, c.reg[i] * 2u);
        hw_cart_chr1(i * 2 + 1, c.reg[i] * 2u + 1);
    }
    hw_cart_prg16(0, c.prg & 15u);
    hw_cart_prg16(1, last_bank16());
    c.mirroring = mirror_of[c.ctrl & 3];
    c.wram_readable = c.wram_writable = (c.prg >> 4) & 1;
}

static void sunsoft4_write(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    // $8000-$BFFF sets four 2 KB CHR banks, $C000 and $D000 set the nametable pages, $E000 is
    // control, and $F000 sets PRG with bit 4 as the RAM enable.
    int r = (addr >> 12) & 7;
    if (r < 4) c.reg[r] = value;
    else if (r < 6) c.reg[r] = value | 0x80;
    else if (r == 6) c.ctrl = value;
    else c.prg = value;
    sunsoft4_apply();
}

// The CHR page supplying nametable quadrant reads, or -1 for nametable RAM.
static int sunsoft4_nt_page(uint16_t addr)
{
    const hw_cart_record &c = hw_cart;
    // Control bit 4 turns on CHR nametables; otherwise -1 leaves the quadrant to nametable RAM.
    if (!(c.ctrl & 0x10) || !c.chr_mem || !c.chr_pages_1k) return -1;
    int q = (addr >> 10) & 3;
    int upper;
    if (c.hdr_four_screen) {
        // Four-screen: quadrant 0 uses reg[4] and the others use reg[5]. Otherwise the mirroring
        // code splits the quadrants by the low bit (1) or the high bit (0), or sends all of them
        // to reg[4] (2) or reg[5] (other codes).
        upper = q != 0;
    } else {
        switch (c.mirroring) {
        case 1: upper = q & 1; break;
        case 0: upper = q >> 1; break;
        case 2: upper = 0; break;
        default: upper = 1; break;
        }
    }
    return (upper ? c.reg[5] : c.reg[4]) & (int)(c.chr_pages_1k - 1);
}

int board_sunsoft4_nt_read(uint16_t addr, int do_read, uint8_t *value)
{
    int page = sunsoft4_nt_page(addr);
    if (page < 0) return 0;
    if (do_read) *value = hw_cart.chr_mem[(uint32_t)page * 1024u | (addr & 0x3FF)];
    return 1;
}

int board_sunsoft4_nt_write(uint16_t addr, uint8_t value)
{
    (void)value;
    // Writes to ROM-backed quadrants are swallowed.
    return sunsoft4_nt_page(addr) >= 0;
}

// ---------------------------------------------------------------- dispatch

void board_sunsoft_power_on(void)
{
    hw_cart_record &c = hw_cart;
    // The table starts zeroed, so a zero final entry means it has not been filled. After the fill
    // that entry is 1.0.
    if (s5b_amplitude[31] == 0.0)
        for (int i = 2; i < 32; i++) s5b_amplitude[i] = std::pow(10.0, -1.5 * (31 - i) / 20.0);
    switch (c.board) {
    case BOARD_FME7:
        c.s5b_lfsr = 1;
        fme7_apply();
        break;
    case BOARD_SUNSOFT3:
        // Sunsoft-3 fixes $C000 to the last 16 KB bank for good, because its writes change only
        // the $8000 half.
        hw_cart_prg16(0, 0);
        hw_cart_prg16(1, last_bank16());
        hw_cart_chr8(0);
        break;
    default: sunsoft4_apply(); break;
    }
}

void board_sunsoft_write(uint16_t addr, uint8_t value)
{
    switch (hw_cart.board) {
    case BOARD_FME7: fme7_write(addr, value); break;
    case BOARD_SUNSOFT3: sunsoft3_write(addr, value); break;
    default: sunsoft4_write(addr, value); break;
    }
}

void board_sunsoft_cpu_clock(void)
{
    hw_cart_record &c = hw_cart;
    if (c.board == BOARD_SUNSOFT3) {
        if (c.irq_enable) {
            // The counter counts down while enabled. At 0 it raises the IRQ, disables itself and
            // wraps to $FFFF, so a count of 2 fires on the third cycle.
            if (c.irq_counter16 == 0) {
                c.irq_enable = 0;
                c.irq_out = 1;
            }
            c.irq_counter16--;
        }
        return;
    }
    if (c.fme7.irq_ctrl & 0x80) {
        // The FME-7 counter runs freely through zero while bit 7 is set, firing on each wrap only
        // when bit 0 is set.
        if (c.fme7.counter == 0 && (c.fme7.irq_ctrl & 1)) c.irq_out = 1;
        c.fme7.counter--;
    }
    // The 5B ticks once every 16 CPU cycles.
    if (++c.s5b_div >= 16) {
        c.s5b_div = 0;
        s5b_tick();
    }
}
