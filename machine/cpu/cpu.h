// The console's 6502 core: the global register record `cpu`, the bus-cycle
// wrappers with interrupt polling that every executor of 6502 code uses
// (interpreter, translated code, RAM-code views), the interrupt and reset
// sequence, JAM, the status byte and the binary ADC/SBC helpers.
// The cycles themselves go through the bus protocol of machine/hw.h.
#pragma once
#include <cstdint>

#include "machine/hw.h"

// The whole CPU state. Its 20-byte image is the "CPU " save-state chunk, so
// the layout is fixed. Flags are unpacked, one byte each holding 0 or 1.
struct cpu_state {
    uint16_t pc;
    uint8_t a;
    uint8_t x;
    uint8_t y;
    uint8_t s;   // stack byte at $0100 + s
    uint8_t c;
    uint8_t z;
    uint8_t i;
    uint8_t d;   // stored, pushed and pulled; arithmetic ignores it
    uint8_t v;
    uint8_t n;
    uint8_t nmi_line;           // last level seen on the NMI input
    uint8_t nmi_pending;        // rising NMI edge latched, not yet taken
    uint8_t nmi_take;           // an NMI is to be taken
    uint8_t irq_take;           // an IRQ is to be taken
    uint8_t reset_pending;      // the reset sequence is to run
    uint8_t jammed;             // a JAM opcode halted the CPU
    uint8_t power_on_pending;   // the power-on sequence has not run yet
    uint8_t pad;                // always 0
};
static_assert(sizeof(cpu_state) == 20, "cpu record is a fixed 20-byte image");

extern cpu_state cpu;

// Registers for the host's hash lines (9 bytes).
#pragma pack(push, 1)
struct rur_cpu_state_info {
    uint16_t pc;
    uint8_t a;
    uint8_t x;
    uint8_t y;
    uint8_t s;
    uint8_t p;   // status byte with bits 4 and 5 clear
    uint8_t nmi_take;
    uint8_t irq_take;
};
#pragma pack(pop)
static_assert(sizeof(rur_cpu_state_info) == 9, "cpu state info is 9 bytes");

// Hooks installed by the mod machine API; null by default.
// policy(instruction address, RAM offset = EA & $7FF, value read) -> value used.
typedef uint8_t (*rur_cpu_ram_read_policy_fn)(uint16_t pc, uint16_t offset, uint8_t value);
typedef void (*rur_cpu_rts_observer_fn)(void);
extern rur_cpu_ram_read_policy_fn rur_cpu_ram_read_policy;
extern rur_cpu_rts_observer_fn rur_cpu_rts_observer;

// Polling flags of cpu_read / cpu_write.
enum {
    CPU_NOPOLL = 0,        // not last, no poll
    CPU_POLL = 1,          // not last, poll NMI and IRQ (taken branch operand)
    CPU_LAST_NOPOLL = 4,   // last, no poll (taken branch, same page)
    CPU_LAST = 5,          // last, poll NMI and IRQ (the normal last cycle)
    CPU_LAST_KEEPIRQ = 6   // last, poll NMI; IRQ only while none is latched
};

void cpu_power_on(void);
void cpu_power_on_sequence(void);
void cpu_nmi_input(int level);

// Interrupt poll of one cycle. Bit 0 decides irq_take afresh; bit 1 alone
// can raise it but never drops one already latched.
static inline __attribute__((always_inline)) void cpu_poll(int flags)
{
    if (cpu.nmi_pending) cpu.nmi_take = 1;
    if ((flags & 1) || !cpu.irq_take) cpu.irq_take = (!cpu.i && hw_irq_line()) ? 1 : 0;
}
uint8_t cpu_read(uint16_t addr, int flags);
void cpu_write(uint16_t addr, uint8_t value, int flags);
void cpu_interrupt(int brk);
void cpu_jam(void);
void cpu_jam_cycle(void);
uint8_t cpu_get_p(int b);
void cpu_set_p(uint8_t p);
void cpu_adc(uint8_t m);
void cpu_sbc(uint8_t m);
void rur_cpu_state(rur_cpu_state_info *out);
void no_code_write(uint16_t index, uint8_t value);

// One instruction (or the interrupt sequence) at cpu.pc on the interpreter.
void cpu_interp_step(void);
