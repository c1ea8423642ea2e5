// The cycle-by-cycle 6502 interpreter: one instruction (or the interrupt
// sequence) per cpu_interp_step, all 256 opcodes of the NMOS 6502 with binary
// arithmetic. Every cycle after the opcode fetch goes through interp_read /
// interp_write with its polling flags: the clock's quiet cycle
// (machine/hw_clock_quiet.h) for RAM and plain ROM while the clock allows
// one, else cpu_read / cpu_write; translated code and RAM-code views issue
// exactly the same cycles, so execution can move between them at any
// instruction boundary. A switch over the opcode with inlined addressing
// helpers: no tables of function pointers, no allocation.
// The opcode tables below are laid out by hand.
// clang-format off
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/hw.h"
#include "machine/hw_clock_quiet.h"
#include "machine/trace.h"

#define CPU_INLINE static inline __attribute__((always_inline))

// The byte a read of addr gives when only the CPU sees the read (RAM, or a
// ROM window no board or override watches, as hw_read's short path), else
// null.
CPU_INLINE const uint8_t *quiet_source(uint16_t addr)
{
    if (addr < 0x2000) return &hw.ram[addr & 0x7FF];
    if (addr < 0x8000) return nullptr;
    uint32_t w = hw_cart.prg_off[(addr >> 12) & 7];
    if ((w & (HW_PRG_RAM | HW_PRG_OPEN)) || hw_rom_reads_watched()) return nullptr;
    return &hw_cart.prg_rom[w | (addr & 0xFFFu)];
}

// The quiet read cycle of src's byte, with the polls of cpu_read; quiet as
// hw_quiet_start said.
CPU_INLINE uint8_t quiet_read(const uint8_t *src, int flags, int quiet)
{
    if (flags & 3) cpu_poll(flags);
    uint8_t v = hw_driven_byte(*src);
    hw_quiet_finish(quiet);
    return v;
}

// A RAM byte that only the CPU sees written: none that holds RAM code, and
// no board that sees every write.
CPU_INLINE bool quiet_ram_write(uint16_t addr)
{
    return addr < 0x2000 && !hw_code_watch[addr & 0x7FF] && hw_cart.board != BOARD_MMC5;
}

// The quiet write cycle of a RAM byte, with the polls of cpu_write.
CPU_INLINE void quiet_write(uint16_t addr, uint8_t value, int flags, int quiet)
{
    if (flags & 1) cpu_poll(flags);
    hw.ram[addr & 0x7FF] = value;
    hw.data_bus = hw.internal_bus = value;
    hw_quiet_finish(quiet);
}

// A read cycle outside a run of quiet cycles: quiet for RAM and for ROM
// windows whose reads only the CPU sees, when the clock allows it.
static __attribute__((noinline)) uint8_t interp_read_start(uint16_t addr, int flags)
{
    const uint8_t *src = quiet_source(addr);
    int quiet = src ? hw_quiet_start(addr, 1) : 0;
    if (quiet) return quiet_read(src, flags, quiet);
    return cpu_read(addr, flags);
}

static __attribute__((noinline)) void interp_write_start(uint16_t addr, uint8_t value, int flags)
{
    int quiet = quiet_ram_write(addr) ? hw_quiet_start(addr, 0) : 0;
    if (quiet) quiet_write(addr, value, flags, quiet);
    else cpu_write(addr, value, flags);
}

// The read and write cycles of the instructions: a cycle of a run of quiet
// cycles in line, any other one out of line.
// A run is granted only while no board or override watches ROM reads, and
// nothing changes that in a run, so its reads look at the window alone.
CPU_INLINE uint8_t interp_read(uint16_t addr, int flags)
{
    if (hw_quiet_left) {
        const uint8_t *src = nullptr;
        if (addr < 0x2000) {
            src = &hw.ram[addr & 0x7FF];
        } else if (addr >= 0x8000) {
            uint32_t w = hw_cart.prg_off[(addr >> 12) & 7];
            if (!(w & (HW_PRG_RAM | HW_PRG_OPEN))) src = &hw_cart.prg_rom[w | (addr & 0xFFFu)];
        }
        if (src) {
            hw_quiet_next(addr, 1);
            return quiet_read(src, flags, HW_QUIET_RUN);
        }
    }
    return interp_read_start(addr, flags);
}

CPU_INLINE void interp_write(uint16_t addr, uint8_t value, int flags)
{
    if (hw_quiet_left && quiet_ram_write(addr)) {
        hw_quiet_next(addr, 0);
        quiet_write(addr, value, flags, HW_QUIET_RUN);
    } else {
        interp_write_start(addr, value, flags);
    }
}

// Addressing modes of the memory classes.
enum { IMM, ZP, ZPX, ZPY, ABS, ABX, ABY, IZX, IZY };

CPU_INLINE uint16_t mode_length(int mode)
{
    return (mode == ABS || mode == ABX || mode == ABY) ? 3 : 2;
}

CPU_INLINE void set_nz(uint8_t v)
{
    cpu.z = v == 0;
    cpu.n = v >> 7;
}

// Address cycles of a mode, up to (not including) the final access. Reads
// take the indexed dummy read only on a page crossing; writes and
// read-modify-writes take it always.
template <int MODE, bool READ>
CPU_INLINE uint16_t effective_address(uint16_t pc)
{
    if (MODE == ZP) return interp_read((uint16_t)(pc + 1), 0);
    if (MODE == ZPX || MODE == ZPY) {
        uint8_t z = interp_read((uint16_t)(pc + 1), 0);
        interp_read(z, 0);
        return (uint8_t)(z + (MODE == ZPX ? cpu.x : cpu.y));
    }
    if (MODE == IZX) {
        uint8_t z = interp_read((uint16_t)(pc + 1), 0);
        interp_read(z, 0);
        uint8_t l = interp_read((uint8_t)(z + cpu.x), 0);
        uint8_t h = interp_read((uint8_t)(z + cpu.x + 1), 0);
        return (uint16_t)(h << 8 | l);
    }
    uint8_t l, h, i;
    if (MODE == IZY) {
        uint8_t z = interp_read((uint16_t)(pc + 1), 0);
        l = interp_read(z, 0);
        h = interp_read((uint8_t)(z + 1), 0);
        i = cpu.y;
    } else {
        l = interp_read((uint16_t)(pc + 1), 0);
        h = interp_read((uint16_t)(pc + 2), 0);
        if (MODE == ABS) return (uint16_t)(h << 8 | l);
        i = MODE == ABX ? cpu.x : cpu.y;
    }
    unsigned sum = l + i;
    if (!READ || sum > 0xFF) interp_read((uint16_t)(h << 8 | (sum & 0xFF)), 0);
    return (uint16_t)((h << 8 | l) + i);
}

// The operand of a read-class instruction: the final read carries flags 5,
// then the RAM read policy sees data reads below $2000.
template <int MODE>
CPU_INLINE uint8_t read_operand(uint16_t pc)
{
    if (MODE == IMM) return interp_read((uint16_t)(pc + 1), 5);
    uint16_t ea = effective_address<MODE, true>(pc);
    uint8_t m = interp_read(ea, 5);
    if (rur_cpu_ram_read_policy && ea < 0x2000) m = rur_cpu_ram_read_policy(pc, ea & 0x7FF, m);
    return m;
}

CPU_INLINE void compare(uint8_t r, uint8_t m)
{
    cpu.c = r >= m;
    set_nz((uint8_t)(r - m));
}

CPU_INLINE uint8_t op_asl(uint8_t m) { cpu.c = m >> 7; m = (uint8_t)(m << 1); return m; }
CPU_INLINE uint8_t op_lsr(uint8_t m) { cpu.c = m & 1; return (uint8_t)(m >> 1); }
CPU_INLINE uint8_t op_rol(uint8_t m)
{
    uint8_t r = (uint8_t)(m << 1 | cpu.c);
    cpu.c = m >> 7;
    return r;
}
CPU_INLINE uint8_t op_ror(uint8_t m)
{
    uint8_t r = (uint8_t)(m >> 1 | cpu.c << 7);
    cpu.c = m & 1;
    return r;
}

// Read-modify-write: read, write the old value back, write the new value
// (flags 5); register results follow the last cycle.
enum { RMW_ASL, RMW_LSR, RMW_ROL, RMW_ROR, RMW_INC, RMW_DEC,
       RMW_SLO, RMW_RLA, RMW_SRE, RMW_RRA, RMW_DCP, RMW_ISC };

template <int MODE, int OP>
CPU_INLINE void rmw(uint16_t pc)
{
    uint16_t ea = effective_address<MODE, false>(pc);
    uint8_t m = interp_read(ea, 0);
    interp_write(ea, m, 0);
    uint8_t c = cpu.c, r;
    switch (OP) {
    case RMW_ASL: case RMW_SLO: r = (uint8_t)(m << 1); c = m >> 7; break;
    case RMW_LSR: case RMW_SRE: r = (uint8_t)(m >> 1); c = m & 1; break;
    case RMW_ROL: case RMW_RLA: r = (uint8_t)(m << 1 | cpu.c); c = m >> 7; break;
    case RMW_ROR: case RMW_RRA: r = (uint8_t)(m >> 1 | cpu.c << 7); c = m & 1; break;
    case RMW_INC: case RMW_ISC: r = (uint8_t)(m + 1); break;
    default: r = (uint8_t)(m - 1); break;
    }
    interp_write(ea, r, 5);
    cpu.c = c;
    switch (OP) {
    case RMW_ASL: case RMW_LSR: case RMW_ROL: case RMW_ROR:
    case RMW_INC: case RMW_DEC: set_nz(r); break;
    case RMW_SLO: cpu.a |= r; set_nz(cpu.a); break;
    case RMW_RLA: cpu.a &= r; set_nz(cpu.a); break;
    case RMW_SRE: cpu.a ^= r; set_nz(cpu.a); break;
    case RMW_RRA: cpu_adc(r); break;
    case RMW_DCP: compare(cpu.a, r); break;
    case RMW_ISC: cpu_sbc(r); break;
    }
    cpu.pc = (uint16_t)(pc + mode_length(MODE));
}

template <int MODE>
CPU_INLINE void store(uint16_t pc, uint8_t value)
{
    uint16_t ea = effective_address<MODE, false>(pc);
    interp_write(ea, value, 5);
    cpu.pc = (uint16_t)(pc + mode_length(MODE));
}

// SHA, SHX, SHY, TAS: value ANDed with the base high byte plus one unless the
// dummy read was stalled by DMA; a page crossing replaces the written high
// byte with (H + 1) AND the register.
enum { SH_A, SH_X, SH_Y, SH_TAS };

template <int MODE, int OP>
CPU_INLINE void store_high(uint16_t pc)
{
    uint8_t l, h;
    if (MODE == IZY) {
        uint8_t z = interp_read((uint16_t)(pc + 1), 0);
        l = interp_read(z, 0);
        h = interp_read((uint8_t)(z + 1), 0);
    } else {
        l = interp_read((uint16_t)(pc + 1), 0);
        h = interp_read((uint16_t)(pc + 2), 0);
    }
    uint8_t i = MODE == ABX ? cpu.x : cpu.y;
    unsigned sum = l + i;
    interp_read((uint16_t)(h << 8 | (sum & 0xFF)), 0);
    uint8_t mask = hw_dma_stalls ? 0xFF : (uint8_t)(h + 1);
    uint8_t h1 = (uint8_t)(h + 1);
    uint8_t value, reg;
    switch (OP) {
    case SH_X: value = cpu.x & mask; reg = cpu.x; break;
    case SH_Y: value = cpu.y & mask; reg = cpu.y; break;
    default: value = cpu.a & (cpu.x | 0xF5) & mask; reg = cpu.x; break;
    }
    uint16_t ea = sum > 0xFF ? (uint16_t)((h1 & reg) << 8 | (sum & 0xFF))
                             : (uint16_t)(h << 8 | sum);
    if (OP == SH_TAS) cpu.s = cpu.a & cpu.x;
    interp_write(ea, value, 5);
    cpu.pc = (uint16_t)(pc + mode_length(MODE));
}

CPU_INLINE void branch(uint16_t pc, int taken)
{
    if (!taken) {
        interp_read((uint16_t)(pc + 1), 5);
        cpu.pc = (uint16_t)(pc + 2);
        return;
    }
    int8_t offset = (int8_t)interp_read((uint16_t)(pc + 1), 1);
    uint16_t next = (uint16_t)(pc + 2);
    uint16_t target = (uint16_t)(next + offset);
    if ((target ^ next) & 0xFF00) {
        interp_read(next, 0);
        interp_read((uint16_t)((next & 0xFF00) | (target & 0xFF)), 6);
    } else {
        interp_read(next, 4);
    }
    cpu.pc = target;
}

// Implied and accumulator forms: a dummy read of the next byte, last cycle.
CPU_INLINE void implied(uint16_t pc)
{
    interp_read((uint16_t)(pc + 1), 5);
    cpu.pc = (uint16_t)(pc + 1);
}

#define STACK ((uint16_t)(0x100 | cpu.s))

// Read class: operand, then the body over m, then pc past the instruction.
#define RD(op, mode, body)                                   \
    case op: {                                               \
        uint8_t m = read_operand<mode>(pc);                  \
        body;                                                \
        cpu.pc = (uint16_t)(pc + mode_length(mode));         \
        return;                                              \
    }
#define WR(op, mode, value) case op: store<mode>(pc, value); return;
#define RMW(op, mode, kind) case op: rmw<mode, kind>(pc); return;
#define IMP(op, body) case op: implied(pc); body; return;
#define BR(op, cond) case op: branch(pc, cond); return;

// The documented read-class group of one operation over its eight modes.
#define GROUP8(base, body)                                                      \
    RD(base + 0x01, IZX, body) RD(base + 0x05, ZP, body) RD(base + 0x09, IMM, body) \
    RD(base + 0x0D, ABS, body) RD(base + 0x11, IZY, body) RD(base + 0x15, ZPX, body) \
    RD(base + 0x19, ABY, body) RD(base + 0x1D, ABX, body)
// The six read-modify-write modes of a shift/INC/DEC.
#define RMW5(base, kind)                                                        \
    RMW(base + 0x06, ZP, kind) RMW(base + 0x0E, ABS, kind)                      \
    RMW(base + 0x16, ZPX, kind) RMW(base + 0x1E, ABX, kind)
// The seven modes of the combined undocumented read-modify-writes.
#define RMW7(base, kind)                                                        \
    RMW(base + 0x03, IZX, kind) RMW(base + 0x07, ZP, kind) RMW(base + 0x0F, ABS, kind) \
    RMW(base + 0x13, IZY, kind) RMW(base + 0x17, ZPX, kind) RMW(base + 0x1B, ABY, kind) \
    RMW(base + 0x1F, ABX, kind)

void cpu_interp_step(void)
{
    uint16_t pc = cpu.pc;
    uint8_t op;
    const uint8_t *src = quiet_source(pc);
    int quiet = src ? hw_quiet_start(pc, 1) : 0;
    if (quiet) {
        op = hw_driven_byte(*src);
        hw_quiet_finish(quiet);
    } else {
        hw_cycle_start(pc, HW_KIND_FETCH);
        if (rur_trace_enabled == 1)
            rur_trace_instruction(pc, cpu.a, cpu.x, cpu.y, cpu.s, (uint8_t)(cpu_get_p(0) & ~0x30));
        op = hw_read(pc);
        hw_cycle_finish(0);
    }
    if (cpu.nmi_take | cpu.irq_take | cpu.reset_pending) {
        cpu_interrupt(0);
        return;
    }

    switch (op) {
    // Logic, arithmetic, loads and compares.
    GROUP8(0x00, cpu.a |= m; set_nz(cpu.a))
    GROUP8(0x20, cpu.a &= m; set_nz(cpu.a))
    GROUP8(0x40, cpu.a ^= m; set_nz(cpu.a))
    GROUP8(0x60, cpu_adc(m))
    GROUP8(0xA0, cpu.a = m; set_nz(m))
    GROUP8(0xC0, compare(cpu.a, m))
    GROUP8(0xE0, cpu_sbc(m))
    RD(0xEB, IMM, cpu_sbc(m))

    RD(0xA2, IMM, cpu.x = m; set_nz(m)) RD(0xA6, ZP, cpu.x = m; set_nz(m))
    RD(0xAE, ABS, cpu.x = m; set_nz(m)) RD(0xB6, ZPY, cpu.x = m; set_nz(m))
    RD(0xBE, ABY, cpu.x = m; set_nz(m))
    RD(0xA0, IMM, cpu.y = m; set_nz(m)) RD(0xA4, ZP, cpu.y = m; set_nz(m))
    RD(0xAC, ABS, cpu.y = m; set_nz(m)) RD(0xB4, ZPX, cpu.y = m; set_nz(m))
    RD(0xBC, ABX, cpu.y = m; set_nz(m))
    RD(0xE0, IMM, compare(cpu.x, m)) RD(0xE4, ZP, compare(cpu.x, m)) RD(0xEC, ABS, compare(cpu.x, m))
    RD(0xC0, IMM, compare(cpu.y, m)) RD(0xC4, ZP, compare(cpu.y, m)) RD(0xCC, ABS, compare(cpu.y, m))
#define BIT_BODY cpu.z = (cpu.a & m) == 0; cpu.n = m >> 7; cpu.v = (m >> 6) & 1
    RD(0x24, ZP, BIT_BODY) RD(0x2C, ABS, BIT_BODY)
#undef BIT_BODY

    // Undocumented reads.
#define LAX_BODY cpu.a = cpu.x = m; set_nz(m)
    RD(0xA3, IZX, LAX_BODY) RD(0xA7, ZP, LAX_BODY) RD(0xAF, ABS, LAX_BODY)
    RD(0xB3, IZY, LAX_BODY) RD(0xB7, ZPY, LAX_BODY) RD(0xBF, ABY, LAX_BODY)
    RD(0xAB, IMM, LAX_BODY)
#undef LAX_BODY
    RD(0xBB, ABY, cpu.a = cpu.x = cpu.s = m & cpu.s; set_nz(cpu.a))
    RD(0x0B, IMM, cpu.a &= m; set_nz(cpu.a); cpu.c = cpu.n)
    RD(0x2B, IMM, cpu.a &= m; set_nz(cpu.a); cpu.c = cpu.n)
    RD(0x4B, IMM, uint8_t t = cpu.a & m; cpu.c = t & 1; cpu.a = t >> 1; set_nz(cpu.a))
    RD(0x6B, IMM, cpu.a = (uint8_t)(((cpu.a & m) >> 1) | cpu.c << 7); set_nz(cpu.a);
                  cpu.c = (cpu.a >> 6) & 1; cpu.v = ((cpu.a >> 6) ^ (cpu.a >> 5)) & 1)
    RD(0x8B, IMM, cpu.a = cpu.x & m; set_nz(cpu.a))
    RD(0xCB, IMM, uint8_t t = cpu.a & cpu.x; cpu.c = t >= m; cpu.x = (uint8_t)(t - m); set_nz(cpu.x))

    // NOPs with an operand: the cycles of their mode, value dropped.
    RD(0x80, IMM, (void)m) RD(0x82, IMM, (void)m) RD(0x89, IMM, (void)m)
    RD(0xC2, IMM, (void)m) RD(0xE2, IMM, (void)m)
    RD(0x04, ZP, (void)m) RD(0x44, ZP, (void)m) RD(0x64, ZP, (void)m)
    RD(0x0C, ABS, (void)m)
    RD(0x14, ZPX, (void)m) RD(0x34, ZPX, (void)m) RD(0x54, ZPX, (void)m)
    RD(0x74, ZPX, (void)m) RD(0xD4, ZPX, (void)m) RD(0xF4, ZPX, (void)m)
    RD(0x1C, ABX, (void)m) RD(0x3C, ABX, (void)m) RD(0x5C, ABX, (void)m)
    RD(0x7C, ABX, (void)m) RD(0xDC, ABX, (void)m) RD(0xFC, ABX, (void)m)

    // Stores.
    WR(0x81, IZX, cpu.a) WR(0x85, ZP, cpu.a) WR(0x8D, ABS, cpu.a) WR(0x91, IZY, cpu.a)
    WR(0x95, ZPX, cpu.a) WR(0x99, ABY, cpu.a) WR(0x9D, ABX, cpu.a)
    WR(0x86, ZP, cpu.x) WR(0x8E, ABS, cpu.x) WR(0x96, ZPY, cpu.x)
    WR(0x84, ZP, cpu.y) WR(0x8C, ABS, cpu.y) WR(0x94, ZPX, cpu.y)
    WR(0x83, IZX, cpu.a & cpu.x) WR(0x87, ZP, cpu.a & cpu.x)
    WR(0x8F, ABS, cpu.a & cpu.x) WR(0x97, ZPY, cpu.a & cpu.x)
    case 0x93: store_high<IZY, SH_A>(pc); return;
    case 0x9F: store_high<ABY, SH_A>(pc); return;
    case 0x9E: store_high<ABY, SH_X>(pc); return;
    case 0x9C: store_high<ABX, SH_Y>(pc); return;
    case 0x9B: store_high<ABY, SH_TAS>(pc); return;

    // Read-modify-write.
    RMW5(0x00, RMW_ASL) RMW5(0x20, RMW_ROL) RMW5(0x40, RMW_LSR) RMW5(0x60, RMW_ROR)
    RMW5(0xC0, RMW_DEC) RMW5(0xE0, RMW_INC)
    RMW7(0x00, RMW_SLO) RMW7(0x20, RMW_RLA) RMW7(0x40, RMW_SRE) RMW7(0x60, RMW_RRA)
    RMW7(0xC0, RMW_DCP) RMW7(0xE0, RMW_ISC)

    // Accumulator shifts and implied instructions.
    IMP(0x0A, cpu.a = op_asl(cpu.a); set_nz(cpu.a))
    IMP(0x4A, cpu.a = op_lsr(cpu.a); set_nz(cpu.a))
    IMP(0x2A, cpu.a = op_rol(cpu.a); set_nz(cpu.a))
    IMP(0x6A, cpu.a = op_ror(cpu.a); set_nz(cpu.a))
    IMP(0x18, cpu.c = 0) IMP(0x38, cpu.c = 1) IMP(0x58, cpu.i = 0) IMP(0x78, cpu.i = 1)
    IMP(0xB8, cpu.v = 0) IMP(0xD8, cpu.d = 0) IMP(0xF8, cpu.d = 1)
    IMP(0xAA, cpu.x = cpu.a; set_nz(cpu.x)) IMP(0xA8, cpu.y = cpu.a; set_nz(cpu.y))
    IMP(0x8A, cpu.a = cpu.x; set_nz(cpu.a)) IMP(0x98, cpu.a = cpu.y; set_nz(cpu.a))
    IMP(0xBA, cpu.x = cpu.s; set_nz(cpu.x)) IMP(0x9A, cpu.s = cpu.x)
    IMP(0xE8, cpu.x++; set_nz(cpu.x)) IMP(0xC8, cpu.y++; set_nz(cpu.y))
    IMP(0xCA, cpu.x--; set_nz(cpu.x)) IMP(0x88, cpu.y--; set_nz(cpu.y))
    IMP(0xEA, (void)0) IMP(0x1A, (void)0) IMP(0x3A, (void)0) IMP(0x5A, (void)0)
    IMP(0x7A, (void)0) IMP(0xDA, (void)0) IMP(0xFA, (void)0)

    // Branches.
    BR(0x10, !cpu.n) BR(0x30, cpu.n) BR(0x50, !cpu.v) BR(0x70, cpu.v)
    BR(0x90, !cpu.c) BR(0xB0, cpu.c) BR(0xD0, !cpu.z) BR(0xF0, cpu.z)

    // Jumps, subroutines and the stack.
    case 0x4C: {
        uint8_t l = interp_read((uint16_t)(pc + 1), 0);
        uint8_t h = interp_read((uint16_t)(pc + 2), 5);
        cpu.pc = (uint16_t)(h << 8 | l);
        return;
    }
    case 0x6C: {
        uint8_t pl = interp_read((uint16_t)(pc + 1), 0);
        uint8_t ph = interp_read((uint16_t)(pc + 2), 0);
        uint8_t l = interp_read((uint16_t)(ph << 8 | pl), 0);
        uint8_t h = interp_read((uint16_t)(ph << 8 | (uint8_t)(pl + 1)), 5);
        cpu.pc = (uint16_t)(h << 8 | l);
        return;
    }
    case 0x20: {
        uint16_t ret = (uint16_t)(pc + 2);
        uint8_t l = interp_read((uint16_t)(pc + 1), 0);
        interp_read(STACK, 0);
        interp_write(STACK, (uint8_t)(ret >> 8), 0);
        cpu.s--;
        interp_write(STACK, (uint8_t)ret, 0);
        cpu.s--;
        uint8_t h = interp_read(ret, 5);
        cpu.pc = (uint16_t)(h << 8 | l);
        return;
    }
    case 0x60: {
        interp_read((uint16_t)(pc + 1), 0);
        interp_read(STACK, 0);
        cpu.s++;
        uint8_t l = interp_read(STACK, 0);
        cpu.s++;
        uint8_t h = interp_read(STACK, 0);
        uint16_t ret = (uint16_t)(h << 8 | l);
        interp_read(ret, 5);
        cpu.pc = (uint16_t)(ret + 1);
        if (rur_cpu_rts_observer) rur_cpu_rts_observer();
        return;
    }
    case 0x40: {
        interp_read((uint16_t)(pc + 1), 0);
        interp_read(STACK, 0);
        cpu.s++;
        cpu_set_p(interp_read(STACK, 0));
        cpu.s++;
        uint8_t l = interp_read(STACK, 0);
        cpu.s++;
        uint8_t h = interp_read(STACK, 5);
        cpu.pc = (uint16_t)(h << 8 | l);
        return;
    }
    case 0x48:
        interp_read((uint16_t)(pc + 1), 0);
        interp_write(STACK, cpu.a, 5);
        cpu.s--;
        cpu.pc = (uint16_t)(pc + 1);
        return;
    case 0x08:
        interp_read((uint16_t)(pc + 1), 0);
        interp_write(STACK, cpu_get_p(1), 5);
        cpu.s--;
        cpu.pc = (uint16_t)(pc + 1);
        return;
    case 0x68:
    case 0x28: {
        interp_read((uint16_t)(pc + 1), 0);
        interp_read(STACK, 0);
        cpu.s++;
        uint8_t v = interp_read(STACK, 5);
        if (op == 0x68) {
            cpu.a = v;
            set_nz(v);
        } else {
            cpu_set_p(v);
        }
        cpu.pc = (uint16_t)(pc + 1);
        return;
    }
    case 0x00:
        cpu_interrupt(1);
        return;
    case 0x02: case 0x12: case 0x22: case 0x32: case 0x42: case 0x52:
    case 0x62: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2:
        cpu_jam();
        return;
    }
}
// clang-format on
