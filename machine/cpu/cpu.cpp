// The 6502 core's state and the cycle-level building blocks that every
// executor shares: the `cpu` record, the read/write wrappers that add
// interrupt polling to the bus protocol, the interrupt/reset sequence, JAM,
// the packed status byte and binary ADC/SBC. The instruction interpreter
// lives in cpu_interp.cpp.
#include "machine/cpu/cpu.h"
#include "machine/hw.h"

cpu_state cpu;
rur_cpu_ram_read_policy_fn rur_cpu_ram_read_policy;
rur_cpu_rts_observer_fn rur_cpu_rts_observer;

void cpu_power_on(void)
{
    // Clears every register including s; the pending flags make the first step run the power-on
    // and reset sequences.
    cpu = {};
    cpu.reset_pending = 1;
    cpu.power_on_pending = 1;
}

void cpu_power_on_sequence(void)
{
    cpu.power_on_pending = 0;
    // One cycle with no bus access comes first. cpu_interrupt then sees reset_pending, makes three
    // stack reads that move s from 0 to $FD, and loads the vector from $FFFC.
    hw_cycle_start(0, HW_KIND_NONE);
    hw_cycle_finish(0);
    cpu_interrupt(0);
}

void cpu_nmi_input(int level)
{
    // Only a low-to-high change latches an NMI; a line held high does not latch another.
    if (level && !cpu.nmi_line) cpu.nmi_pending = 1;
    cpu.nmi_line = level ? 1 : 0;
}

uint8_t cpu_read(uint16_t addr, int flags)
{
    hw_cycle_start(addr, HW_KIND_READ);
    // Bits 0 and 1 ask for a poll; flags above 3 tell hw_cycle_finish this is the instruction's
    // last cycle.
    if (flags & 3) cpu_poll(flags);
    uint8_t value = hw_read(addr);
    hw_cycle_finish(flags > 3);
    return value;
}

void cpu_write(uint16_t addr, uint8_t value, int flags)
{
    hw_cycle_start(addr, HW_KIND_WRITE);
    // Writes poll only on bit 0, so CPU_LAST_KEEPIRQ (6) does not poll on a write.
    if (flags & 1) cpu_poll(flags);
    hw_write(addr, value);
    hw_cycle_finish(flags > 3);
}

static inline void cpu_cycle_read(uint16_t addr)
{
    hw_cycle_start(addr, HW_KIND_READ);
    hw_read(addr);
    hw_cycle_finish(0);
}

static inline void cpu_cycle_write(uint16_t addr, uint8_t value)
{
    hw_cycle_start(addr, HW_KIND_WRITE);
    hw_write(addr, value);
    hw_cycle_finish(0);
}

// Cycles 2-7 of BRK, NMI, IRQ and reset; cycle 1 was the caller's fetch.
void cpu_interrupt(int brk)
{
    uint16_t p0 = cpu.pc;
    int reset = cpu.reset_pending;
    uint16_t ret = p0;

    // BRK reads its padding byte and pushes pc+2; an NMI or IRQ re-reads pc and pushes it
    // unchanged.
    if (!reset && brk) {
        cpu_cycle_read((uint16_t)(p0 + 1));
        ret = (uint16_t)(p0 + 2);
    } else {
        cpu_cycle_read(p0);
    }

    if (reset) {
        // Reset reads the three stack bytes instead of writing them, but s still drops by three.
        cpu_cycle_read((uint16_t)(0x100 | cpu.s));
        cpu.s--;
        cpu_cycle_read((uint16_t)(0x100 | cpu.s));
        cpu.s--;
        hw_cycle_start((uint16_t)(0x100 | cpu.s), HW_KIND_READ);
        // An NMI latched by the fourth cycle takes the $FFFA vector, even over a reset or BRK.
        if (cpu.nmi_pending) cpu.nmi_take = 1;
        hw_read((uint16_t)(0x100 | cpu.s));
        hw_cycle_finish(0);
        cpu.s--;
    } else {
        cpu_cycle_write((uint16_t)(0x100 | cpu.s), (uint8_t)(ret >> 8));
        cpu.s--;
        cpu_cycle_write((uint16_t)(0x100 | cpu.s), (uint8_t)ret);
        cpu.s--;
        hw_cycle_start((uint16_t)(0x100 | cpu.s), HW_KIND_WRITE);
        if (cpu.nmi_pending) cpu.nmi_take = 1;
        // Bit 4 is set only for BRK; cpu_get_p always sets bit 5.
        hw_write((uint16_t)(0x100 | cpu.s), cpu_get_p(brk ? 1 : 0));
        hw_cycle_finish(0);
        cpu.s--;
    }

    uint16_t vector;
    if (cpu.nmi_take) {
        vector = 0xFFFA;
        cpu.nmi_pending = 0;
    } else if (reset) {
        vector = 0xFFFC;
    } else {
        vector = 0xFFFE;
    }

    hw_cycle_start(vector, HW_KIND_READ);
    uint8_t lo = hw_read(vector);
    hw_cycle_finish(0);
    hw_cycle_start((uint16_t)(vector + 1), HW_KIND_READ);
    uint8_t hi = hw_read((uint16_t)(vector + 1));
    // The high vector byte is the last cycle of the sequence.
    hw_cycle_finish(1);

    cpu.pc = (uint16_t)(hi << 8 | lo);
    cpu.nmi_take = 0;
    cpu.irq_take = 0;
    cpu.reset_pending = 0;
    cpu.i = 1;
}

void cpu_jam(void)
{
    // Four reads, then jammed; each later cycle is one cpu_jam_cycle read of $FFFF.
    cpu_read((uint16_t)(cpu.pc + 1), 0);
    cpu_read(0xFFFF, 0);
    cpu_read(0xFFFE, 0);
    cpu_read(0xFFFE, 0);
    cpu.jammed = 1;
}

void cpu_jam_cycle(void) { cpu_read(0xFFFF, 0); }

uint8_t cpu_get_p(int b)
{
    return (uint8_t)(cpu.c | cpu.z << 1 | cpu.i << 2 | cpu.d << 3 | (b ? 0x10 : 0) | 0x20 | cpu.v << 6 | cpu.n << 7);
}

void cpu_set_p(uint8_t p)
{
    cpu.c = p & 1;
    cpu.z = (p >> 1) & 1;
    cpu.i = (p >> 2) & 1;
    cpu.d = (p >> 3) & 1;
    cpu.v = (p >> 6) & 1;
    cpu.n = (p >> 7) & 1;
}

void cpu_adc(uint8_t m)
{
    unsigned sum = cpu.a + m + cpu.c;
    // V is set when the operands share a sign that the result lacks. For example, $50 + $50 gives
    // $A0 with V=1 and C=0.
    cpu.v = (((sum ^ cpu.a) & ~(unsigned)(m ^ cpu.a)) >> 7) & 1;
    cpu.c = sum > 0xFF;
    cpu.a = (uint8_t)sum;
    cpu.z = cpu.a == 0;
    cpu.n = cpu.a >> 7;
}

void cpu_sbc(uint8_t m)
{
    int diff = (int)cpu.a - (int)m - (1 - cpu.c);
    // Borrow is 1 - C. For example, $50 - $B0 with C=1 gives -$60, so A=$A0, C=0 and V=1.
    cpu.v = ((((unsigned)diff ^ cpu.a) & (unsigned)(cpu.a ^ m)) >> 7) & 1;
    cpu.c = diff >= 0;
    cpu.a = (uint8_t)diff;
    cpu.z = cpu.a == 0;
    cpu.n = cpu.a >> 7;
}

void rur_cpu_state(rur_cpu_state_info *out)
{
    out->pc = cpu.pc;
    out->a = cpu.a;
    out->x = cpu.x;
    out->y = cpu.y;
    out->s = cpu.s;
    out->p = (uint8_t)(cpu_get_p(0) & ~0x30);
    out->nmi_take = cpu.nmi_take;
    out->irq_take = cpu.irq_take;
}

void no_code_write(uint16_t index, uint8_t value)
{
    (void)index;
    (void)value;
}
