// Namco 163 (board 19) and Namco 175 / 340 (board 210, submappers 1 and 2).
// The 163 maps CHR ROM or console nametable RAM into any 1 KB pattern
// window, can fill nametables from CHR ROM, counts a 15-bit CPU-cycle IRQ,
// guards its work RAM with a write-protect register, and shares 128 bytes of
// internal RAM (the first 128 bytes of exram) with a wavetable generator of
// up to eight channels.  175 and 340 keep only the bank registers.
#include "machine/boards/cart.h"

#include <cmath>

// Output gain of the sound by submapper (0, 1, 3: 12 dB; 4: 16.5 dB; 5: 18.75 dB).
static const double GAIN_12DB = std::pow(10.0, 12.0 / 20.0);
static const double GAIN_16DB5 = std::pow(10.0, 16.5 / 20.0);
static const double GAIN_18DB75 = std::pow(10.0, 18.75 / 20.0);

// Index of the last 8 KB PRG bank: two 4 KB pages per bank, so 32 pages give bank 15, and fewer
// than two give 0.
static uint32_t last_bank8(void) { return hw_cart.prg_pages_4k >= 2 ? hw_cart.prg_pages_4k / 2 - 1 : 0; }

// Rebuilds every CHR, PRG, mirroring and work-RAM mapping from namco_reg alone. Power-on and each
// register write end here, so the mappings always match the registers.
static void namco_apply(void)
{
    hw_cart_record &c = hw_cart;
    const uint8_t *r = c.namco_reg;
    if (c.board == BOARD_NAMCO_163) {
        // Cleared first so that windows going back to CHR ROM lose their nametable-RAM bit.
        c.chr_ciram = 0;
        for (int i = 0; i < 8; i++) {
            // Bit 6 of register 13 blocks nametable RAM for windows 0-3, and bit 7 blocks it for
            // windows 4-7.
            uint8_t disable = (r[13] >> (i < 4 ? 6 : 7)) & 1;
            // $E0-$FF selects console nametable RAM, page 0 or 1 by bit 0 (so $E1 gives offset
            // 1024), and the window becomes writable. Any other value, or a blocked one, is a
            // read-only 1 KB CHR ROM page.
            if (r[i] >= 0xE0 && !disable) {
                c.chr_off[i] = (r[i] & 1u) * 1024u;
                c.chr_ciram |= (uint8_t)(1u << i);
                c.chr_writable[i] = 1;
            } else {
                hw_cart_chr1(i, r[i]);
                c.chr_writable[i] = 0;
            }
        }
    } else {
        for (int i = 0; i < 8; i++) {
            hw_cart_chr1(i, r[i]);
            c.chr_writable[i] = 0;
        }
    }
    // Only the low six bits pick a bank, because the top bits of registers 12 and 13 carry sound
    // disable, mirroring and the window blocks.
    hw_cart_prg8(0, r[12] & 63u);
    hw_cart_prg8(1, r[13] & 63u);
    hw_cart_prg8(2, r[14] & 63u);
    hw_cart_prg8(3, last_bank8());
    if (c.board == BOARD_NAMCO_175_340 && c.hdr_submapper == 2) {
        static const uint8_t mirror_of[4] = {2, 1, 3, 0};
        // Submapper 2 takes mirroring from the top two bits of register 12: values 0 to 3 become
        // codes 2, 1, 3 and 0.
        c.mirroring = mirror_of[r[12] >> 6];
    }
    // board_namco_write handles 163 work-RAM writes itself under the protect register, so the
    // generic write path stays shut.
    if (c.board == BOARD_NAMCO_163) {
        c.wram_readable = c.wram_present;
        c.wram_writable = 0;
    } else {
        // Only submapper 1 ever changes namco_ram_enable, so on other 175/340 carts work RAM stays
        // closed.
        c.wram_readable = c.wram_writable = c.wram_present && (c.namco_ram_enable & 1);
    }
}

void board_namco_power_on(void)
{
    hw_cart.namco_channel = 7;
    namco_apply();
}

// One data access of the internal RAM port, with its auto-increment.
static uint8_t *sound_port(void)
{
    hw_cart_record &c = hw_cart;
    uint8_t *p = &c.exram[c.namco_sound_addr & 0x7F];
    // Auto-increment stops at 127 instead of wrapping, so later accesses keep hitting byte 127.
    if (c.namco_sound_inc && c.namco_sound_addr < 127) c.namco_sound_addr++;
    return p;
}

int board_namco_cpu_read(uint16_t addr, uint8_t *value)
{
    hw_cart_record &c = hw_cart;
    // $4800-$4FFF is the RAM data port, and a read there also advances the address. $5000-$57FF is
    // the counter low byte and $5800-$5FFF the high byte with the enable bit.
    if (c.board == BOARD_NAMCO_163 && addr >= 0x4800 && addr < 0x6000) {
        if (addr < 0x5000) *value = *sound_port();
        else if (addr < 0x5800) *value = (uint8_t)c.namco_irq_counter;
        else *value = (uint8_t)(c.namco_irq_counter >> 8);
        return 1;
    }
    // The modulo keeps the index inside prg_ram even when prg_ram is smaller than 8 KB.
    if (addr >= 0x6000 && c.wram_present && c.wram_readable && c.prg_ram_total) {
        *value = c.prg_ram[((addr & 0x1FFF) + c.wram_off) % c.prg_ram_total];
        return 1;
    }
    return 0;
}

int board_namco_write(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    if (addr < 0x8000) {
        if (c.board != BOARD_NAMCO_163) return 0;
        if (addr >= 0x6000) {
            uint8_t p = c.namco_reg[15];
            // The upper nibble of register 15 must be 4, and the protect bit for the 2 KB quarter,
            // chosen by address bits 11-12, must be clear. Example: $6800 uses bit 1, so $40
            // allows the write and $42 blocks it.
            if ((p >> 4) == 4 && !((p >> ((addr >> 11) & 3)) & 1) && c.wram_present && c.prg_ram_total)
                c.prg_ram[(c.wram_off + (addr & 0x1FFF)) % c.prg_ram_total] = value;
        } else if (addr >= 0x5800) {
            c.namco_irq_counter = (uint16_t)((c.namco_irq_counter & 0x00FF) | value << 8);
            c.irq_out = 0;
        } else if (addr >= 0x5000) {
            c.namco_irq_counter = (uint16_t)((c.namco_irq_counter & 0xFF00) | value);
            c.irq_out = 0;
        } else if (addr >= 0x4800) {
            *sound_port() = value;
        }
        return 1;
    }
    // There is one register per 2 KB of $8000-$FFFF: 0-7 are CHR windows, 8-11 nametable
    // quadrants, 12-14 PRG banks, and 15 is $F800-$FFFF.
    int r = (addr >> 11) & 15;
    if (r >= 8 && r <= 11) {
        if (c.board == BOARD_NAMCO_163) c.namco_reg[r] = value;
        else if (r == 8 && c.hdr_submapper == 1) c.namco_ram_enable = value;
    } else if (r == 15) {
        if (c.board != BOARD_NAMCO_163) return 1;
        c.namco_reg[15] = value;
        // The same byte also sets the RAM port address, and bit 7 sets auto-increment.
        c.namco_sound_addr = value & 0x7F;
        c.namco_sound_inc = value >> 7;
    } else {
        c.namco_reg[r] = value;
    }
    namco_apply();
    return 1;
}

// One step of the wavetable generator for the channel due.
static void sound_step(void)
{
    hw_cart_record &c = hw_cart;
    uint8_t *ram = c.exram;
    int ch = c.namco_channel & 7;
    // Each channel owns 8 bytes from 64 + 8*ch. Bytes 0, 2 and the low bits of 4 form an 18-bit
    // frequency, and bytes 1, 3 and 5 a 24-bit phase. The top six bits of 4 set the length, 6 the
    // wave start, and the low nibble of 7 the volume.
    uint8_t *b = &ram[64 + 8 * ch];
    uint32_t freq = b[0] | b[2] << 8 | (b[4] & 3u) << 16;
    uint32_t phase = b[1] | b[3] << 8 | (uint32_t)b[5] << 16;
    // Example: top bits $F8 give 8 samples, and zero gives 256.
    uint32_t length = 256u - (b[4] & 0xFC);
    // Wrapping at length<<16 keeps the top byte of the phase a sample index inside the wave.
    phase = (phase + freq) % (length << 16);
    b[1] = (uint8_t)phase;
    b[3] = (uint8_t)(phase >> 8);
    b[5] = (uint8_t)(phase >> 16);
    // The sample address is an 8-bit nibble address: it wraps inside the
    // 128 bytes of internal RAM.
    uint8_t s = (uint8_t)((phase >> 16) + b[6]);
    uint8_t byte = ram[s >> 1];
    int sample = (s & 1) ? byte >> 4 : byte & 15;
    // The sample is centred to -8..7 and scaled by volume 0-15, giving -120..105. Only the channel
    // just stepped is heard.
    c.namco_output = (int16_t)((sample - 8) * (b[7] & 15));
    // Bits 4-6 of byte 127 count the extra channels. $30 gives last = 4, so channels 7, 6, 5 and 4
    // take turns before returning to 7.
    int last = 7 - ((ram[127] >> 4) & 7);
    c.namco_channel = (uint8_t)(ch <= last ? 7 : ch - 1);
}

void board_namco_cpu_clock(void)
{
    hw_cart_record &c = hw_cart;
    // Bit 15 enables counting. The low 15 bits count up and halt at $7FFF, raising the IRQ there;
    // for example, $FFF0 reaches $FFFF 15 cycles later.
    if ((c.namco_irq_counter & 0x8000) && (c.namco_irq_counter & 0x7FFF) < 0x7FFF) {
        c.namco_irq_counter++;
        if ((c.namco_irq_counter & 0x7FFF) == 0x7FFF) c.irq_out = 1;
    }
    // Bit 6 of register 12 halts sound but not the IRQ counter above.
    if (c.namco_reg[12] & 0x40) return;
    // The divider runs 0-14, so one channel steps every 15 cycles, and with N channels each one is
    // refreshed every 15*N cycles.
    if (c.namco_sound_div >= 14) {
        c.namco_sound_div = 0;
        sound_step();
    } else {
        c.namco_sound_div++;
    }
}

uint16_t board_namco_nt_a10(uint16_t addr)
{
    uint8_t r = hw_cart.namco_reg[8 + ((addr >> 10) & 3)];
    return (r >= 0xE0 && (r & 1)) ? 0x400 : 0;
}

int board_namco_nt_read(uint16_t addr, int do_read, uint8_t *value)
{
    hw_cart_record &c = hw_cart;
    uint8_t r = c.namco_reg[8 + ((addr >> 10) & 3)];
    // Returning 0 lets the caller use nametable RAM. A smaller value is a CHR ROM page, and the
    // call still returns 1 with do_read clear, to mark the quadrant as ROM-backed.
    if (r >= 0xE0) return 0;
    if (do_read) {
        if (c.chr_mem && c.chr_pages_1k) *value = c.chr_mem[(r & (c.chr_pages_1k - 1)) * 1024u | (addr & 0x3FF)];
        else *value = 0;
    }
    return 1;
}

int board_namco_nt_write(uint16_t addr, uint8_t value)
{
    (void)value;
    // ROM-backed quadrants swallow the write by returning 1, while RAM quadrants return 0 to let
    // it through.
    return hw_cart.namco_reg[8 + ((addr >> 10) & 3)] < 0xE0;
}

double board_namco_audio_level(void)
{
    const hw_cart_record &c = hw_cart;
    if (c.namco_reg[12] & 0x40) return 0.0;
    double gain;
    // Submappers not listed, such as 2, stay silent.
    switch (c.hdr_submapper) {
    case 0:
    case 1:
    case 3: gain = GAIN_12DB; break;
    case 4: gain = GAIN_16DB5; break;
    case 5: gain = GAIN_18DB75; break;
    default: return 0.0;
    }
    // Peak output 105 at 12 dB scales to about 105 * 3.98 * 0.1488 / 225, roughly 0.28.
    return c.namco_output * gain * 0.1488 / 225.0;
}
