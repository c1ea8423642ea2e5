// The disk system's RAM adapter as the CPU sees it: registers $4020-$4026
// and $4030-$4033, the timer interrupt, the 32 KB work RAM seen at
// $6000-$DFFF, and the drive that moves a head over the stream of the side in
// the drive (fds_media.cpp), one byte every 150 CPU cycles, with CRCs, the
// disk interrupt and write runs.  Board 20 of the cartridge layer calls in
// here; the sound unit (fds_audio.cpp) and loader (fds_hle.cpp) hang off it.
#include "machine/fds/fds.h"

#include <cstring>

#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/ring.h"

// Each CPU cycle fds_cpu_clock counts the timer interrupt down, clocks the sound unit and moves
// the head. With the motor off or no side it marks the head for a rewind; the next cycle with the
// motor on rewinds to position 0 and waits rewind_delay cycles; after that, head_step handles one
// byte every byte_period+1 cycles. Register writes decode $4025 and its neighbours into flags in
// hw_cart.fds that head_step reads, and head_step answers through the transfer flag, the read
// latch and the disk interrupt, which fds_cpu_read reports and clears. Written bytes reach the
// side's stream through disk_write, which groups them into write runs and blocks. The profile row
// switches the CRC form and what $4030 and $4033 report, and every access, byte and state change
// is pushed onto the event ring.
enum {
    EV_READ = 1,
    EV_WRITE = 2,
    EV_IRQ = 3,
    EV_ACK = 4,
    EV_BYTE = 5,
    EV_MOTOR = 6,
    EV_REWIND = 7,
    EV_READY = 8,
    EV_END = 9,
    EV_SIDE = 10,
    EV_CRC = 11,
    EV_WRUN = 12,
    EV_WBLOCK = 13,
};

struct fds_profile {
    // Cycles fds_cpu_clock counts down after each byte; the step itself takes one more cycle, so
    // 149 gives one byte every 150 cycles.
    uint32_t byte_period;
    // Cycles waited after a rewind before the first byte at position 0.
    uint32_t rewind_delay;
    uint8_t end_irq;         // disk interrupt at the end of the side
    uint8_t open_bus_mask;   // kept in $4030 reads
    uint8_t mirror_bit3;     // $4030 bit 3 mirrors $4025 bit 3
    uint8_t report_end;      // $4030 bit 6 reports at_end
    uint8_t standard_crc;    // standard CRC update; CRC state cleared when a transfer stops
    uint8_t report_reset;    // $4033 bit 7 reports transfer_reset clear
    uint8_t pad[2];
};
// The rows below are written positionally, so the layout is pinned at 16 bytes.
static_assert(sizeof(fds_profile) == 16);

// Row 0 keeps more open-bus bits in $4030 and has no end-of-side interrupt, no bit-3 mirror and
// the shifted CRC form; row 1 adds those three; row 2 also reports at_end in $4030 bit 6 and the
// transfer reset in $4033 bit 7.
static const fds_profile PROFILES[3] = {
    {149, 50000, 0, 0x2C, 0, 0, 0, 0, {0, 0}},
    {149, 50000, 1, 0x24, 1, 0, 1, 0, {0, 0}},
    {149, 50000, 1, 0x24, 1, 1, 1, 1, {0, 0}},
};

static inline int profile_index(void)
{
    // Any profile outside 0-2, such as -1 or 5, falls back to row 0.
    int32_t p = media.options.profile;
    return p >= 0 && p <= 2 ? p : 0;
}

// Looked up on each use, so a profile change in media.options takes effect at the next register
// access or byte.
static inline const fds_profile &prof(void) { return PROFILES[profile_index()]; }

// ---------------------------------------------------------------- helpers

static void ack(uint16_t addr, unsigned mask)
{
    hw_fds_block &f = hw_cart.fds;
    // Mask bit 0 is the timer interrupt and bit 1 the disk interrupt; cleared keeps only the flags
    // that were set, so an ack is logged only when one actually drops, tagged with the register
    // that caused it.
    unsigned cleared = 0;
    if ((mask & 1) && f.timer_irq) cleared |= 1;
    if ((mask & 2) && f.disk_irq) cleared |= 2;
    if (mask & 1) f.timer_irq = 0;
    if (mask & 2) f.disk_irq = 0;
    if (cleared) rur_ring_push(EV_ACK, addr, cleared);
}

static inline void raise_disk_irq(void)
{
    hw_fds_block &f = hw_cart.fds;
    // Only the rising edge is logged; raising an interrupt that is already pending changes
    // nothing.
    if (!f.disk_irq) rur_ring_push(EV_IRQ, 0, 2);
    f.disk_irq = 1;
}

static void crc_update(uint8_t byte)
{
    uint16_t crc = hw_cart.fds.crc;
    // The standard form folds the whole byte in and then shifts eight times.
    if (prof().standard_crc) {
        crc ^= byte;
        for (int n = 0; n < 8; n++) crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0x8408) : (uint16_t)(crc >> 1);
    } else {
        // The other form shifts first and then injects data bit n at bit 15, so data sits sixteen
        // shifts away from the feedback at bit 0; head_step flushes sixteen shifts before it
        // writes a CRC in this form.
        for (int n = 0; n < 8; n++) {
            crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0x8408) : (uint16_t)(crc >> 1);
            if (byte & (1u << n)) crc ^= 0x8000;
        }
    }
    hw_cart.fds.crc = crc;
}

void fds_write_run_close(void)
{
    fds_write_run &r = media.run;
    if (!r.open) return;
    // One EV_WRUN record per run: the changed count capped to fit 16 bits, the side in the top
    // byte and the start in the low 24 bits (side 1 at 0x1234 gives 0x01001234), then the byte
    // count.
    rur_ring_push_len(EV_WRUN, (uint16_t)(r.changed > 65535 ? 65535 : r.changed), r.side << 24 | (r.start & 0xFFFFFF),
                      r.count);
    memset(&r, 0, sizeof r);
}

static void disk_write(uint32_t position, uint8_t byte, uint16_t *event)
{
    const hw_fds_block &f = hw_cart.fds;
    uint32_t side = (uint32_t)media.side;
    // Protected media or a position past the side's end stores nothing and leaves the run
    // untouched.
    if (media.options.write_protect || position >= media.sides[side].length) return;
    int changed = fds_media_store(side, position, byte);
    *event |= 0x20;
    fds_write_run &r = media.run;
    if (!r.open) {
        memset(&r, 0, sizeof r);
        r.open = 1;
        r.side = side;
        r.start = position;
    }
    r.count++;
    if (changed) r.changed++;
    // Block tracking runs only while rw_start is set; a write with it clear restarts the search.
    if (!f.rw_start) {
        r.block_state = 0;
        return;
    }
    switch (r.block_state) {
    case 0:
        // State 0 waits for the first nonzero byte written with crc_control clear, which is the
        // gap-end mark, and notes its position.
        if (byte != 0 && !f.crc_control) {
            r.block_state = 1;
            r.block_start = position;
            r.crc_bytes = 0;
        }
        break;
    // The byte after the mark is taken as the block type.
    case 1:
        r.block_state = 2;
        r.block_type = byte;
        break;
    default:
        // Bytes written with crc_control set are counted, and the second one ends the block; the
        // length runs from the mark to the last CRC byte inclusive, so a mark at 100 and a last
        // CRC byte at 160 give 61.
        if (f.crc_control && ++r.crc_bytes == 2) {
            rur_ring_push_len(EV_WBLOCK, (uint16_t)(side << 8 | r.block_type), r.block_start,
                              position - r.block_start + 1);
            r.block_state = 0;
        }
        break;
    }
}

// ---------------------------------------------------------------- power-on

void fds_power_on(void)
{
    hw_fds_block &f = hw_cart.fds;
    // Zeroing the whole block leaves the motor off, the timer stopped, no interrupts pending and
    // position 0.
    memset(&f, 0, sizeof f);
    memset(&media.run, 0, sizeof media.run);
    // Both register groups start enabled, as a $4023 write of 3 would leave them.
    f.disk_regs = 1;
    f.sound_regs = 1;
    fds_audio_set_profile(media.options.profile);
    fds_audio_power_on();
    hw_cart.mirroring = 1;
    rur_ring_push(EV_SIDE, 1, media.side >= 0 ? (uint32_t)media.side : 0xFF);
    fds_hle_power_on();
}

// ---------------------------------------------------------------- CPU side

void fds_cpu_write(uint16_t addr, uint8_t value)
{
    hw_fds_block &f = hw_cart.fds;
    // Work RAM takes writes across $6000-$DFFF; the code watch is told before the store, and only
    // when the value really changes.
    if (addr >= 0x6000) {
        if (addr >= 0xE000) return;
        uint16_t index = (uint16_t)(addr - 0x5800);
        uint8_t &ram = hw_cart.prg_ram[addr - 0x6000];
        if (hw_code_watch[index] && ram != value) hw_code_write(index, value);
        ram = value;
        return;
    }
    if (addr < 0x4020 || addr > 0x4092) return;
    rur_ring_push(EV_WRITE, addr, value);
    if (addr >= 0x4040) {
        if (f.sound_regs) fds_audio_write(addr, value);
        return;
    }
    switch (addr) {
    case 0x4020: f.irq_reload = (uint16_t)((f.irq_reload & 0xFF00) | value); break;
    case 0x4021: f.irq_reload = (uint16_t)((f.irq_reload & 0x00FF) | value << 8); break;
    // Bit 0 picks repeat, and bit 1 enables the timer only while the disk registers are on;
    // enabling reloads the counter, disabling drops a pending timer interrupt.
    case 0x4022:
        f.irq_repeat = value & 1;
        f.irq_enabled = (value >> 1 & 1) && f.disk_regs;
        if (f.irq_enabled) f.irq_counter = f.irq_reload;
        else ack(0x4022, 1);
        break;
    case 0x4023:
        // Turning the disk registers off also stops the timer and clears both interrupts;
        // sound_regs gates $4040 and up.
        f.disk_regs = value & 1;
        f.sound_regs = value >> 1 & 1;
        if (!f.disk_regs) {
            f.irq_enabled = 0;
            ack(0x4023, 3);
        }
        break;
    case 0x4024:
        if (!f.disk_regs) break;
        fds_hle_data(addr, value);
        f.write_data = value;
        // Writing the data latch consumes the transfer flag and the disk interrupt.
        f.transfer = 0;
        ack(0x4024, 2);
        break;
    case 0x4025: {
        if (!f.disk_regs) break;
        // Bits 0, 1, 2, 4, 6 and 7 are motor, transfer reset, read mode, CRC control, rw_start and
        // disk interrupt enable; bit 3 set selects mirroring 0, clear selects 1.
        uint8_t motor = value & 1;
        f.ctrl = value;
        f.transfer_reset = value >> 1 & 1;
        f.read_mode = value >> 2 & 1;
        f.crc_control = value >> 4 & 1;
        f.rw_start = value >> 6 & 1;
        f.disk_irq_enabled = value >> 7 & 1;
        hw_cart.mirroring = (value & 0x08) ? 0 : 1;
        ack(0x4025, 2);
        // head_step also clears f.motor at the end of the side, so the next write with bit 0 set
        // counts as a change and starts the drive again.
        if (motor != f.motor) {
            f.motor = motor;
            rur_ring_push(EV_MOTOR, 0, motor);
        }
        break;
    }
    case 0x4026:
        if (f.disk_regs) f.ext_out = value;
        break;
    default: break;
    }
}

int fds_cpu_read(uint16_t addr, uint8_t *value)
{
    hw_fds_block &f = hw_cart.fds;
    if (addr >= 0x6000) {
        // Reads are served only for $6000-$7FFF; a return of 0 leaves the address to the caller.
        if (addr >= 0x8000) return 0;
        *value = hw_cart.prg_ram[addr - 0x6000];
        return 1;
    }
    if (addr >= 0x4040 && addr <= 0x4092) {
        if (!f.sound_regs || !fds_audio_read(addr, value)) return 0;
        rur_ring_push(EV_READ, addr, *value);
        return 1;
    }
    if (addr < 0x4030 || addr > 0x4033 || !f.disk_regs) return 0;
    const fds_profile &p = prof();
    uint8_t v = 0;
    switch (addr) {
    case 0x4030: {
        int report_crc = media.options.crc_check || profile_index() == FDS_PROFILE_HARDWARE ||
                         (profile_index() == FDS_PROFILE_MESEN2 && media.qd);
        // On entry *value holds the incoming bus value, and open_bus_mask picks the bits kept from
        // it; in profile 0, a bus value of 0xFF with only the timer interrupt pending gives 0x2D.
        v = (uint8_t)((*value & p.open_bus_mask) | f.timer_irq | f.transfer << 1);
        if (p.mirror_bit3 && (f.ctrl & 0x08)) v |= 0x08;
        if (report_crc && f.bad_crc) v |= 0x10;
        if (p.report_end && f.at_end) v |= 0x40;
        // Reading $4030 acknowledges both interrupts and the transfer flag.
        unsigned cleared = (f.timer_irq ? 1u : 0u) | (f.disk_irq ? 2u : 0u);
        f.transfer = 0;
        f.timer_irq = 0;
        f.disk_irq = 0;
        if (cleared) rur_ring_push(EV_ACK, addr, cleared);
        break;
    }
    case 0x4031:
        // The latch holds the last byte head_step delivered; reading it consumes the transfer flag
        // and the disk interrupt.
        fds_hle_data(addr, 0);
        v = f.read_data;
        f.transfer = 0;
        ack(0x4031, 2);
        break;
    case 0x4032: {
        fds_hle_status_read(addr, value);
        int empty = media.side < 0;
        // Bit 0 is no disk; bit 1 is not ready, meaning no disk or no byte reached since the motor
        // started; bit 2 is protected or no disk; the top five bits come from the bus. An empty
        // drive sets all three low bits.
        v = (uint8_t)((*value & 0xF8) | (empty ? 1 : 0) | ((empty || !f.scanning) ? 2 : 0) |
                      ((empty || media.options.write_protect) ? 4 : 0));
        break;
    }
    default:
        // Bit 7 reads set while transfer reset is clear; the lower bits come from the last $4026
        // write.
        if (p.report_reset) v = (uint8_t)((f.ext_out & 0x7F) | (f.transfer_reset ? 0 : 0x80));
        else v = f.ext_out;
        break;
    }
    *value = v;
    rur_ring_push(EV_READ, addr, v);
    return 1;
}

int fds_irq(void) { return hw_cart.fds.timer_irq || hw_cart.fds.disk_irq; }

// ---------------------------------------------------------------- clock

static void head_step(void)
{
    hw_fds_block &f = hw_cart.fds;
    const fds_profile &p = prof();
    const fds_side &s = media.sides[media.side];
    // The first step after a rewind marks the drive ready, which ends the loader's rewinding
    // state.
    if (!f.scanning) {
        rur_ring_push(EV_READY, 0, f.position);
        fds_hle_ready();
    }
    f.scanning = 1;
    // Each byte passed while transfer reset is clear counts as drive activity for the loader.
    if (!f.transfer_reset) fds_hle_transfer();

    uint16_t e;
    uint8_t b;
    if (f.read_mode) {
        // e gathers flags for the EV_BYTE record: 1 in write mode, 2 on the gap-end mark, 4 when a
        // byte is transferred and 8 when the disk interrupt is raised; 0x10 and 0x20 add CRC
        // control and a stored write.
        e = 0;
        fds_write_run_close();
        b = f.position < s.length ? s.stream[f.position] : 0;
        // Bytes fold into the CRC only while CRC control was off at the previous byte, so the
        // first byte with it on is still folded in and later ones are not.
        if (!f.prev_crc_control) crc_update(b);
        if (f.rw_start) {
            // The first nonzero byte while rw_start is set is the gap-end mark; it is latched and
            // flags a transfer, but never raises the disk interrupt.
            if (b != 0 && !f.gap_ended) {
                f.gap_ended = 1;
                f.transfer = 1;
                f.read_data = b;
                e = 6;
            } else if (f.gap_ended) {
                f.transfer = 1;
                f.read_data = b;
                e = 4;
                if (f.disk_irq_enabled) {
                    raise_disk_irq();
                    e = 12;
                }
            }
        } else {
            // With rw_start clear the head is in a gap: the mark search and the CRC restart, and
            // standard profiles also forget a bad CRC.
            f.gap_ended = 0;
            f.crc = 0;
            if (p.standard_crc) f.bad_crc = 0;
        }
        // On the byte where CRC control turns on, a nonzero remainder marks the block bad.
        if (f.crc_control && !f.prev_crc_control) {
            f.bad_crc = f.crc != 0;
            rur_ring_push(EV_CRC, f.bad_crc, f.crc);
        }
    } else {
        e = 1;
        b = 0;
        // With CRC control off, each step sends the data latch and flags a transfer so the CPU
        // supplies the next byte.
        if (!f.crc_control) {
            f.transfer = 1;
            b = f.write_data;
            e = 5;
            if (f.disk_irq_enabled) {
                raise_disk_irq();
                e = 13;
            }
        }
        // With rw_start clear, gap zeros are written whatever the latch holds.
        if (!f.rw_start) {
            b = 0;
            if (p.standard_crc) f.crc = 0;
        }
        if (f.crc_control) {
            // In the shifted form, the sixteen flushing shifts happen once, on the first CRC byte.
            if (!p.standard_crc && !f.prev_crc_control) {
                uint16_t crc = f.crc;
                for (int n = 0; n < 16; n++) crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0x8408) : (uint16_t)(crc >> 1);
                f.crc = crc;
            }
            // The low CRC byte goes out first; shifting right by 8 sends the high byte on the next
            // step.
            b = (uint8_t)f.crc;
            f.crc >>= 8;
        } else {
            crc_update(b);
        }
        // write_at 1 stores each byte two positions behind the head: nothing is stored while the
        // head is at 0 or 1, and the last two positions are never written.
        if (media.options.write_at == 1) {
            if (f.position >= 2) disk_write(f.position - 2, b, &e);
        } else {
            disk_write(f.position, b, &e);
        }
        f.gap_ended = 0;
        if (p.standard_crc) f.bad_crc = 0;
    }
    rur_ring_push(EV_BYTE, (uint16_t)(e | (f.crc_control ? 0x10 : 0)), (uint32_t)b << 24 | (f.position & 0xFFFFFF));
    f.prev_crc_control = f.crc_control;
    f.position++;
    // While bytes remain, the next step comes byte_period+1 cycles later.
    if (f.position < s.length) {
        f.delay = p.byte_period;
        return;
    }
    fds_write_run_close();
    // At the end of the side the drive stops by itself: the run closes, and the motor flag drops
    // so that fds_cpu_clock marks the head for a rewind; at_end stays set until that rewind.
    f.motor = 0;
    f.at_end = 1;
    rur_ring_push(EV_END, 0, s.length);
    rur_ring_push(EV_MOTOR, 1, 0);
    // Profiles with end_irq raise the disk interrupt here when it is enabled.
    if (p.end_irq && f.disk_irq_enabled) f.disk_irq = 1;
}

void fds_cpu_clock(void)
{
    hw_fds_block &f = hw_cart.fds;
    // A reload of N fires every N+1 cycles: the counter runs from N down to 0, and the cycle after
    // that fires and reloads.
    if (f.irq_enabled) {
        if (f.irq_counter) {
            f.irq_counter--;
        } else {
            if (!f.timer_irq) rur_ring_push(EV_IRQ, 0, 1);
            f.timer_irq = 1;
            f.irq_counter = f.irq_reload;
            // Without repeat, the timer fires once and disables itself.
            if (!f.irq_repeat) f.irq_enabled = 0;
        }
    }
    fds_audio_clock();
    // With no side or the motor off, any run closes, the head is marked for a rewind, and scanning
    // clears so $4032 reports not ready.
    if (media.side < 0 || !f.motor) {
        if (media.run.open) fds_write_run_close();
        f.end_of_head = 1;
        f.scanning = 0;
        return;
    }
    // Until the first byte is reached, the rewind and the wait after it pause while transfer reset
    // is set.
    if (f.transfer_reset && !f.scanning) return;
    if (f.end_of_head) {
        fds_write_run_close();
        f.end_of_head = f.gap_ended = f.at_end = 0;
        // The first byte comes rewind_delay+1 cycles after this rewind cycle, 50001 in every
        // profile.
        f.delay = prof().rewind_delay;
        f.position = 0;
        rur_ring_push(EV_REWIND, 0, f.delay);
        fds_hle_rewind();
        return;
    }
    if (f.delay) {
        f.delay--;
        return;
    }
    head_step();
}

// ---------------------------------------------------------------- hash, dump

uint64_t fds_state_hash(uint64_t x)
{
    // Folds every byte of the register block, as laid out in memory, then the side, profile and
    // write_at, multiplying by 131 each time, and hands the result on to the loader's hash.
    const uint8_t *p = (const uint8_t *)&hw_cart.fds;
    for (size_t i = 0; i < sizeof(hw_fds_block); i++) x = x * 131 + p[i];
    x = ((x * 131 + (uint64_t)(int64_t)media.side) * 131 + (uint64_t)(int64_t)media.options.profile) * 131 +
        (uint64_t)(int64_t)media.options.write_at + 17161;
    return fds_hle_state_hash(x);
}

void fds_state_dump(FILE *out)
{
    const hw_fds_block &f = hw_cart.fds;
    fprintf(out, "fds.side %d\nfds.profile %d\n", media.side, media.options.profile);
    fprintf(out,
            "fds.irq_reload %04X\nfds.irq_counter %04X\nfds.irq_enabled %u\nfds.irq_repeat %u\n"
            "fds.disk_regs %u\nfds.sound_regs %u\nfds.write_data %02X\nfds.ctrl %02X\n"
            "fds.ext_out %02X\nfds.timer_irq %u\nfds.disk_irq %u\nfds.transfer %u\n"
            "fds.read_data %02X\nfds.bad_crc %u\nfds.end_of_head %u\nfds.gap_ended %u\n"
            "fds.scanning %u\nfds.prev_crc_control %u\nfds.at_end %u\nfds.crc %04X\n"
            "fds.delay %u\nfds.position %u\nfds.disk_writes %u\n",
            f.irq_reload, f.irq_counter, f.irq_enabled, f.irq_repeat, f.disk_regs, f.sound_regs, f.write_data, f.ctrl,
            f.ext_out, f.timer_irq, f.disk_irq, f.transfer, f.read_data, f.bad_crc, f.end_of_head, f.gap_ended,
            f.scanning, f.prev_crc_control, f.at_end, f.crc, f.delay, f.position, media.disk_writes);
}
