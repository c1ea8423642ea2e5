// The 6502 core against its bus: the cycles of every opcode (addresses,
// kinds, values, interrupt-poll points and last-cycle marks) checked in one
// table-driven pass through the trace's cycle hook, then the risky edges of
// the interrupt sequence, power-on, JAM, the SHA/SHX/SHY/TAS rules, the RAM
// read policy and the undocumented immediate opcodes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/dma.h"
#include "machine/hw.h"
#include "machine/trace.h"

namespace {

// The opcode map: mnemonic and addressing mode of each opcode.
const char *const OPCODES[256] = {
    "BRK",     "ORA (zp,X)", "JAM",   "SLO (zp,X)", "NOP zp",    "ORA zp",    "ASL zp",    "SLO zp",
    "PHP",     "ORA #",      "ASL A", "ANC #",      "NOP abs",   "ORA abs",   "ASL abs",   "SLO abs",
    "BPL rel", "ORA (zp),Y", "JAM",   "SLO (zp),Y", "NOP zp,X",  "ORA zp,X",  "ASL zp,X",  "SLO zp,X",
    "CLC",     "ORA abs,Y",  "NOP",   "SLO abs,Y",  "NOP abs,X", "ORA abs,X", "ASL abs,X", "SLO abs,X",
    "JSR abs", "AND (zp,X)", "JAM",   "RLA (zp,X)", "BIT zp",    "AND zp",    "ROL zp",    "RLA zp",
    "PLP",     "AND #",      "ROL A", "ANC #",      "BIT abs",   "AND abs",   "ROL abs",   "RLA abs",
    "BMI rel", "AND (zp),Y", "JAM",   "RLA (zp),Y", "NOP zp,X",  "AND zp,X",  "ROL zp,X",  "RLA zp,X",
    "SEC",     "AND abs,Y",  "NOP",   "RLA abs,Y",  "NOP abs,X", "AND abs,X", "ROL abs,X", "RLA abs,X",
    "RTI",     "EOR (zp,X)", "JAM",   "SRE (zp,X)", "NOP zp",    "EOR zp",    "LSR zp",    "SRE zp",
    "PHA",     "EOR #",      "LSR A", "ALR #",      "JMP abs",   "EOR abs",   "LSR abs",   "SRE abs",
    "BVC rel", "EOR (zp),Y", "JAM",   "SRE (zp),Y", "NOP zp,X",  "EOR zp,X",  "LSR zp,X",  "SRE zp,X",
    "CLI",     "EOR abs,Y",  "NOP",   "SRE abs,Y",  "NOP abs,X", "EOR abs,X", "LSR abs,X", "SRE abs,X",
    "RTS",     "ADC (zp,X)", "JAM",   "RRA (zp,X)", "NOP zp",    "ADC zp",    "ROR zp",    "RRA zp",
    "PLA",     "ADC #",      "ROR A", "ARR #",      "JMP (ind)", "ADC abs",   "ROR abs",   "RRA abs",
    "BVS rel", "ADC (zp),Y", "JAM",   "RRA (zp),Y", "NOP zp,X",  "ADC zp,X",  "ROR zp,X",  "RRA zp,X",
    "SEI",     "ADC abs,Y",  "NOP",   "RRA abs,Y",  "NOP abs,X", "ADC abs,X", "ROR abs,X", "RRA abs,X",
    "NOP #",   "STA (zp,X)", "NOP #", "SAX (zp,X)", "STY zp",    "STA zp",    "STX zp",    "SAX zp",
    "DEY",     "NOP #",      "TXA",   "ANE #",      "STY abs",   "STA abs",   "STX abs",   "SAX abs",
    "BCC rel", "STA (zp),Y", "JAM",   "SHA (zp),Y", "STY zp,X",  "STA zp,X",  "STX zp,Y",  "SAX zp,Y",
    "TYA",     "STA abs,Y",  "TXS",   "TAS abs,Y",  "SHY abs,X", "STA abs,X", "SHX abs,Y", "SHA abs,Y",
    "LDY #",   "LDA (zp,X)", "LDX #", "LAX (zp,X)", "LDY zp",    "LDA zp",    "LDX zp",    "LAX zp",
    "TAY",     "LDA #",      "TAX",   "LXA #",      "LDY abs",   "LDA abs",   "LDX abs",   "LAX abs",
    "BCS rel", "LDA (zp),Y", "JAM",   "LAX (zp),Y", "LDY zp,X",  "LDA zp,X",  "LDX zp,Y",  "LAX zp,Y",
    "CLV",     "LDA abs,Y",  "TSX",   "LAS abs,Y",  "LDY abs,X", "LDA abs,X", "LDX abs,Y", "LAX abs,Y",
    "CPY #",   "CMP (zp,X)", "NOP #", "DCP (zp,X)", "CPY zp",    "CMP zp",    "DEC zp",    "DCP zp",
    "INY",     "CMP #",      "DEX",   "SBX #",      "CPY abs",   "CMP abs",   "DEC abs",   "DCP abs",
    "BNE rel", "CMP (zp),Y", "JAM",   "DCP (zp),Y", "NOP zp,X",  "CMP zp,X",  "DEC zp,X",  "DCP zp,X",
    "CLD",     "CMP abs,Y",  "NOP",   "DCP abs,Y",  "NOP abs,X", "CMP abs,X", "DEC abs,X", "DCP abs,X",
    "CPX #",   "SBC (zp,X)", "NOP #", "ISC (zp,X)", "CPX zp",    "SBC zp",    "INC zp",    "ISC zp",
    "INX",     "SBC #",      "NOP",   "SBC #",      "CPX abs",   "SBC abs",   "INC abs",   "ISC abs",
    "BEQ rel", "SBC (zp),Y", "JAM",   "ISC (zp),Y", "NOP zp,X",  "SBC zp,X",  "INC zp,X",  "ISC zp,X",
    "SED",     "SBC abs,Y",  "NOP",   "ISC abs,Y",  "NOP abs,X", "SBC abs,X", "INC abs,X", "ISC abs,X",
};

// ------------------------------------------------------------------ machine

uint8_t prg[0x8000];   // 32 KB of ROM at $8000-$FFFF

// Values stay in 0..30, so any pointer built from two RAM bytes is at most $1E1E. Every indirect
// address therefore lands in RAM, below $2000.
uint8_t ram_pattern(unsigned a) { return (uint8_t)((a * 7 + 3) % 0x1F); }

// A powered machine without a cartridge loader: the ROM windows point into
// prg, RAM holds a pattern whose pointers all lead below $2000.
void machine_setup()
{
    // Clears every global the CPU reads, so no state from one opcode or test reaches the next.
    hw = {};
    hw_quiet_left = 0;
    // Starts at tick 1, the same tick a console power-on leaves.
    hw.tick = 1;
    hw_region_timing = {};
    hw_extra_timing = {};
    hw_isolated = 0;
    hw_dma_stalls = 0;
    for (unsigned a = 0; a < 2048; a++) hw.ram[a] = ram_pattern(a);
    for (unsigned a = 0; a < sizeof prg; a++) prg[a] = (uint8_t)(a * 13 + 5);
    hw_cart.prg_rom = prg;
    hw_cart.prg_size = sizeof prg;
    hw_cart.board = 0;
    // Eight linear 4 KB windows make address $8000+a read prg[a].
    for (unsigned k = 0; k < 8; k++) hw_cart.prg_off[k] = k * 0x1000;
    apu_power_on();
    // The CPU struct is cleared after the APU power-on, so all registers, flags and latches start
    // at zero.
    cpu = {};
    // Clears the hooks, so a policy, observer or cycle hook installed by one test is gone in the
    // next.
    rur_cpu_ram_read_policy = nullptr;
    rur_cpu_rts_observer = nullptr;
    rur_trace_enabled = 0;
    rur_trace_file = nullptr;
    rur_trace_cycle_hook = nullptr;
}

// ------------------------------------------------------------------ recorder

// One bus cycle as seen by the trace's cycle hook. poll: 0 none, 1 a poll
// that decides the IRQ afresh, 2 a poll that keeps a latched IRQ (flags 6,
// and the NMI-only poll of the interrupt sequence).
struct bus_cycle {
    uint16_t addr;
    // 'R' or 'W' for bus reads and writes. Power-on also shows '-' for a cycle with no access.
    char kind;
    uint8_t value;
    // Non-zero on the last cycle of an instruction or sequence.
    uint8_t last;
    uint8_t poll;
};

// Every cycle recorded since record_start, in bus order.
std::vector<bus_cycle> seen;
bool probe_polls;   // detect polls through the interrupt latches
// Runs after each recorded cycle with its index, to inject NMI edges or DMA requests in the middle
// of an instruction.
void (*after_cycle)(size_t index);

// With probe_polls, nmi_pending stays set, so every poll sets nmi_take; the
// hook clears it again. Before every cycle but the first after the fetch the
// hook latches irq_take with I set: a poll of bit 0 drops it, bit 1 keeps it.
void recorder(const rur_trace_cycle_record *r)
{
    bus_cycle c = {r->address, (char)r->kind, r->value, r->last, 0};
    if (probe_polls) {
        // The cycle polled if nmi_take was set. A latched irq_take that survived marks a keeping
        // poll (2); one that was cleared marks a deciding poll (1).
        if (cpu.nmi_take) c.poll = cpu.irq_take ? 2 : 1;
        cpu.nmi_take = 0;
        // No IRQ is latched for the cycle after the fetch or after a last cycle. That keeps an
        // interrupt sequence from starting in place of the next instruction.
        cpu.irq_take = (r->last || seen.empty()) ? 0 : 1;
        // Drops the line, so each poll's outcome depends only on whether it keeps or clears the
        // latch.
        hw.irq_line = 0;
    }
    seen.push_back(c);
    // Passes the index of the cycle just appended.
    if (after_cycle) after_cycle(seen.size() - 1);
}

void record_start(bool probe)
{
    seen.clear();
    probe_polls = probe;
    after_cycle = nullptr;
    // Tracing must be on for the cycle hook to be called.
    rur_trace_enabled = 1;
    rur_trace_cycle_hook = recorder;
}

// Renders one text line per cycle, so a failed comparison shows the first cycle that differs as
// readable text.
std::string describe(const std::vector<bus_cycle> &list)
{
    std::string out;
    char line[64];
    for (const bus_cycle &c : list) {
        snprintf(line, sizeof line, "%c %04X %02X%s%s\n", c.kind, c.addr, c.value, c.last ? " last" : "",
                 c.poll == 1   ? " poll"
                 : c.poll == 2 ? " poll-keep"
                               : "");
        out += line;
    }
    return out;
}

// ------------------------------------------------------------------ model

// Polling flags as (last, poll) pairs; FN is the interrupt sequence's
// NMI-only poll on its fifth cycle.
enum { F0, F1, F4, F5, F6, FN };
// The name suffixes match the numeric poll flags used in IrqPollFlags: 1 polls, 4 marks the last
// cycle only, 5 polls on the last cycle and 6 keeps a latched IRQ on the last cycle. FN keeps
// without being last.
const uint8_t flag_last[] = {0, 0, 1, 1, 1, 0};
const uint8_t flag_poll[] = {0, 1, 0, 1, 2, 2};

// The expected cycles of one instruction, built from the addressing-mode
// table over a model of memory.
struct model {
    // Copy of CPU RAM that the model's writes update, compared with the real RAM afterwards.
    uint8_t ram[2048];
    std::vector<bus_cycle> cycles;
    // Where pc must point after the instruction or sequence.
    uint16_t next_pc;

    uint8_t peek(uint16_t a) const
    {
        // RAM is mirrored every 2 KB below $2000 and ROM is linear from $8000. Anything else
        // fails, because the model has no I/O.
        if (a < 0x2000) return ram[a & 0x7FF];
        if (a >= 0x8000) return prg[a - 0x8000];
        ADD_FAILURE() << "model reads unmapped address " << a;
        return 0;
    }
    uint8_t R(uint16_t a, int f)
    {
        uint8_t v = peek(a);
        // Appends the expected read with the last and poll values of flag f.
        cycles.push_back({a, 'R', v, flag_last[f], flag_poll[f]});
        return v;
    }
    void W(uint16_t a, uint8_t v, int f)
    {
        if (a >= 0x2000) ADD_FAILURE() << "model writes outside RAM " << a;
        // Stores into the model RAM so the final RAM comparison covers the write.
        ram[a & 0x7FF] = v;
        cycles.push_back({a, 'W', v, flag_last[f], flag_poll[f]});
    }
};

bool in(const std::string &name, std::initializer_list<const char *> set)
{
    for (const char *s : set)
        if (name == s) return true;
    return false;
}

// Only the memory result is modelled, not the register side of the combined opcodes. c is the
// carry shifted in, so ROR of 0x01 with c = 1 gives 0x80. The final case covers DEC and DCP.
uint8_t rmw_result(const std::string &n, uint8_t m, uint8_t c)
{
    if (in(n, {"ASL", "SLO"})) return (uint8_t)(m << 1);
    if (in(n, {"LSR", "SRE"})) return m >> 1;
    if (in(n, {"ROL", "RLA"})) return (uint8_t)(m << 1 | c);
    if (in(n, {"ROR", "RRA"})) return (uint8_t)(m >> 1 | c << 7);
    if (in(n, {"INC", "ISC"})) return (uint8_t)(m + 1);
    return (uint8_t)(m - 1);
}

// Expected cycles of opcode op at cpu.pc with the current registers.
model expect(uint8_t op)
{
    model m;
    memcpy(m.ram, hw.ram, sizeof m.ram);
    std::string text = OPCODES[op];
    std::string name = text.substr(0, 3);
    // Everything after "XXX ", e.g. "(zp,X)". Bare implied names such as "NOP" give "".
    std::string mode = text.size() > 4 ? text.substr(4) : "";
    uint16_t pc = cpu.pc;
    uint8_t s = cpu.s;
    // Uses the local s, which the model decrements as it pushes, not cpu.s.
    auto stack = [&]() { return (uint16_t)(0x100 | s); };
    m.R(pc, F0);   // the fetch: kind 3 is seen as a read, no poll
    m.next_pc = (uint16_t)(pc + 1);

    // BRK skips its padding byte, pushes pc+2 and then P with B set. The P push carries the
    // NMI-only poll, and the high vector byte ends the sequence without a poll.
    if (name == "BRK") {
        m.R(pc + 1, F0);
        uint16_t ret = (uint16_t)(pc + 2);
        m.W(stack(), ret >> 8, F0), s--;
        m.W(stack(), ret & 0xFF, F0), s--;
        m.W(stack(), (uint8_t)(cpu_get_p(1)), FN), s--;
        uint8_t l = m.R(0xFFFE, F0);
        uint8_t h = m.R(0xFFFF, F4);
        m.next_pc = (uint16_t)(h << 8 | l);
        return m;
    }
    // JAM: four reads after the fetch with no last mark, and pc stays on the opcode.
    if (name == "JAM") {
        m.R(pc + 1, F0);
        m.R(0xFFFF, F0);
        m.R(0xFFFE, F0);
        m.R(0xFFFE, F0);
        m.next_pc = pc;
        return m;
    }
    if (mode == "rel") {
        static const uint8_t *flag[4] = {&cpu.n, &cpu.v, &cpu.c, &cpu.z};
        // Bits 6-7 of the opcode pick N, V, C or Z, and bit 5 is the value that takes the branch.
        // BNE ($D0) picks Z and branches when Z is 0.
        bool taken = *flag[op >> 6] == ((op >> 5) & 1);
        if (!taken) {
            // A branch not taken ends on its operand read, and that read polls.
            m.R(pc + 1, F5);
            m.next_pc = (uint16_t)(pc + 2);
            return m;
        }
        int8_t off = (int8_t)m.R(pc + 1, F1);
        uint16_t next = (uint16_t)(pc + 2), target = (uint16_t)(next + off);
        // Crossing a page adds a read at the old high byte with the new low byte, and that read
        // keeps a latched IRQ. From $0700 with offset $F0: next $0702, then $07F2, target $06F2.
        if ((next ^ target) & 0xFF00) {
            m.R(next, F0);
            m.R((next & 0xFF00) | (target & 0xFF), F6);
        } else {
            m.R(next, F4);
        }
        m.next_pc = target;
        return m;
    }
    if (name == "JMP") {
        uint8_t l = m.R(pc + 1, F0);
        // Only absolute JMP polls on its high operand byte. The indirect form ends on the target's
        // high byte instead.
        uint8_t h = m.R(pc + 2, mode == "abs" ? F5 : F0);
        if (mode == "(ind)") {
            uint8_t tl = m.R((uint16_t)(h << 8 | l), F0);
            // The pointer's low byte wraps within its page, so JMP ($12FF) takes the high byte
            // from $1200.
            uint8_t th = m.R((uint16_t)(h << 8 | (uint8_t)(l + 1)), F5);
            l = tl, h = th;
        }
        m.next_pc = (uint16_t)(h << 8 | l);
        return m;
    }
    if (name == "JSR") {
        uint16_t ret = (uint16_t)(pc + 2);
        uint8_t l = m.R(pc + 1, F0);
        // JSR reads the stack once before pushing the return address pc+2, high byte first, and
        // then reads the high operand byte as its last cycle.
        m.R(stack(), F0);
        m.W(stack(), ret >> 8, F0), s--;
        m.W(stack(), ret & 0xFF, F0), s--;
        uint8_t h = m.R(pc + 2, F5);
        m.next_pc = (uint16_t)(h << 8 | l);
        return m;
    }
    if (name == "RTS" || name == "RTI") {
        m.R(pc + 1, F0);
        m.R(stack(), F0);
        // RTI pulls P first. The model ignores that value and only checks the cycle.
        if (name == "RTI") s++, m.R(stack(), F0);
        s++;
        uint8_t l = m.R(stack(), F0);
        s++;
        uint8_t h = m.R(stack(), name == "RTI" ? F5 : F0);
        m.next_pc = (uint16_t)(h << 8 | l);
        // RTS ends by reading the pulled address, then pc moves one past it.
        if (name == "RTS") m.R(m.next_pc, F5), m.next_pc++;
        return m;
    }
    if (name == "PHA" || name == "PHP") {
        m.R(pc + 1, F0);
        // The push is the last, polling cycle. s is left alone because nothing uses it afterwards.
        m.W(stack(), name == "PHA" ? cpu.a : cpu_get_p(1), F5);
        return m;
    }
    if (name == "PLA" || name == "PLP") {
        m.R(pc + 1, F0);
        m.R(stack(), F0);
        s++;
        m.R(stack(), F5);
        return m;
    }
    // Implied and accumulator forms read the next byte as a dummy and advance pc by one only.
    if (mode == "" || mode == "A") {
        m.R(pc + 1, F5);
        return m;
    }
    if (mode == "#") {
        m.R(pc + 1, F5);
        m.next_pc = (uint16_t)(pc + 2);
        return m;
    }

    // Stores and read-modify-write ops always make the indexed dummy read; plain reads make it
    // only on a page crossing.
    bool write = in(name, {"STA", "STX", "STY", "SAX", "SHA", "SHX", "SHY", "TAS"});
    bool rmw = in(name, {"ASL", "LSR", "ROL", "ROR", "INC", "DEC", "SLO", "RLA", "SRE", "RRA", "DCP", "ISC"});
    uint16_t ea = 0;
    uint8_t base_h = 0;
    bool crossed = false;
    // All three absolute modes are 3 bytes long; every zero-page and indirect mode is 2.
    m.next_pc = (uint16_t)(pc + (mode.substr(0, 3) == "abs" ? 3 : 2));
    if (mode == "zp") {
        ea = m.R(pc + 1, F0);
    } else if (mode == "zp,X" || mode == "zp,Y") {
        uint8_t z = m.R(pc + 1, F0);
        // Zero-page indexing first reads the unindexed address, then wraps the sum within page 0.
        m.R(z, F0);
        ea = (uint8_t)(z + (mode == "zp,X" ? cpu.x : cpu.y));
    } else if (mode == "(zp,X)") {
        uint8_t z = m.R(pc + 1, F0);
        m.R(z, F0);
        // The (zp,X) pointer bytes wrap within page 0 as well.
        uint8_t l = m.R((uint8_t)(z + cpu.x), F0);
        uint8_t h = m.R((uint8_t)(z + cpu.x + 1), F0);
        ea = (uint16_t)(h << 8 | l);
    } else if (mode == "abs") {
        uint8_t l = m.R(pc + 1, F0);
        uint8_t h = m.R(pc + 2, F0);
        ea = (uint16_t)(h << 8 | l);
    } else {
        uint8_t l, h, i = mode == "abs,X" ? cpu.x : cpu.y;
        if (mode == "(zp),Y") {
            uint8_t z = m.R(pc + 1, F0);
            l = m.R(z, F0);
            // The pointer's high byte wraps, so ($FF) takes it from $0000.
            h = m.R((uint8_t)(z + 1), F0);
        } else {
            l = m.R(pc + 1, F0);
            h = m.R(pc + 2, F0);
        }
        // Crossing happens when low byte + index exceeds $FF. With h = $12, l = $F0 and i = $21,
        // the dummy read goes to $1211 and the effective address is $1311.
        crossed = l + i > 0xFF;
        if (write || rmw || crossed) m.R((uint16_t)(h << 8 | (uint8_t)(l + i)), F0);
        ea = (uint16_t)((h << 8 | l) + i);
        // SHA, SHX, SHY and TAS need the unindexed high byte, plus one, for their value and
        // address.
        base_h = h;
    }

    if (rmw) {
        // Read, write the unchanged value back, then write the result on the last, polling cycle.
        uint8_t v = m.R(ea, F0);
        m.W(ea, v, F0);
        m.W(ea, rmw_result(name, v, cpu.c), F5);
    } else if (write) {
        uint8_t h1 = (uint8_t)(base_h + 1), value;
        if (name == "STA") value = cpu.a;
        else if (name == "STX") value = cpu.x;
        else if (name == "STY") value = cpu.y;
        else if (name == "SAX") value = cpu.a & cpu.x;
        else if (name == "SHX") value = cpu.x & h1;
        else if (name == "SHY") value = cpu.y & h1;
        else value = cpu.a & (cpu.x | 0xF5) & h1;
        // On a crossing, the high byte of the address becomes h1 & X, or h1 & Y for SHY. For SHY
        // $9CD1,X with X = $40 and Y = $13, h1 = $9D gives address $1111 and value $11.
        if (crossed && in(name, {"SHA", "SHX", "TAS"})) ea = (uint16_t)((h1 & cpu.x) << 8 | (ea & 0xFF));
        if (crossed && name == "SHY") ea = (uint16_t)((h1 & cpu.y) << 8 | (ea & 0xFF));
        m.W(ea, value, F5);
    } else {
        m.R(ea, F5);
    }
    return m;
}

// ------------------------------------------------------------------ tests

// Every opcode, once without and once with a page crossing of its index
// (branches: not taken, taken on the page, taken across a page), against
// the mode table.
TEST(CpuCycles, EveryOpcodeMatchesTheModeTable)
{
    // index goes into both X and Y. branch: 0 not taken, 1 taken across a page, 2 taken within the
    // page.
    struct variant {
        uint8_t index;
        uint8_t operand;
        int branch;
    };
    // With operand $F0, index $05 gives $F5 (no crossing) and index $21 gives $111 (crossing). For
    // branches, $F0 is -16 and $05 is +5.
    const variant variants[] = {
        {0x05, 0xF0, 0},   // not taken
        {0x21, 0xF0, 1},   // taken across a page ($0702 - $10)
        {0x21, 0x05, 2},   // taken on the page
    };
    int checked = 0;
    for (int op = 0; op < 256; op++) {
        bool branch = std::string(OPCODES[op]).find("rel") != std::string::npos;
        for (const variant &v : variants) {
            // Only the eight branches run the third variant, hence 256 × 2 + 8 runs.
            if (!branch && v.branch == 2) continue;
            machine_setup();
            uint16_t pc = 0x0700;
            hw.ram[0x700] = (uint8_t)op;
            hw.ram[0x701] = v.operand;
            // With operand $F0, the high byte $12 makes absolute targets such as $12F0, which
            // mirror into RAM.
            hw.ram[0x702] = 0x12;
            hw.ram[0x1F1] |= 0x04;   // a pulled P keeps I set
            cpu.pc = pc;
            cpu.a = 0xC3;
            cpu.x = cpu.y = v.index;
            cpu.s = 0xF0;
            cpu.c = 1;
            cpu.i = 1;
            cpu.nmi_pending = 1;
            if (branch) {
                uint8_t *flag[4] = {&cpu.n, &cpu.v, &cpu.c, &cpu.z};
                uint8_t want = (op >> 5) & 1;
                *flag[op >> 6] = v.branch ? want : !want;
            }
            // The model is built first, because the step changes registers and RAM.
            model m = expect((uint8_t)op);
            record_start(true);
            uint64_t before = hw.cycles;
            cpu_interp_step();
            rur_trace_enabled = 0;
            SCOPED_TRACE(testing::Message() << "opcode " << std::hex << op << " " << OPCODES[op] << " index "
                                            << (int)v.index << " operand " << (int)v.operand);
            EXPECT_EQ(describe(m.cycles), describe(seen));
            EXPECT_EQ(m.next_pc, cpu.pc);
            // The number of expected cycles must equal the CPU's own cycle count for the step.
            EXPECT_EQ(m.cycles.size(), hw.cycles - before);
            EXPECT_EQ(0, memcmp(m.ram, hw.ram, sizeof m.ram)) << "RAM differs after the instruction";
            checked++;
        }
    }
    EXPECT_EQ(256 * 2 + 8, checked);
}

// A small program in RAM at $0700, run without the probe.
void load(uint16_t at, const std::vector<uint8_t> &bytes)
{
    // Addresses from $8000 go into the ROM array, so vectors can be written; lower ones go into
    // RAM through the 2 KB mirror.
    for (uint8_t b : bytes) {
        if (at >= 0x8000) prg[at - 0x8000] = b;
        else hw.ram[at & 0x7FF] = b;
        at++;
    }
}

void set_vectors(uint16_t nmi, uint16_t reset, uint16_t irq)
{
    // Writes $FFFA-$FFFF little-endian: NMI, then reset, then IRQ.
    load(0xFFFA,
         {(uint8_t)nmi, (uint8_t)(nmi >> 8), (uint8_t)reset, (uint8_t)(reset >> 8), (uint8_t)irq, (uint8_t)(irq >> 8)});
}

TEST(CpuInterrupt, PowerOnRunsSevenCyclesToTheResetVector)
{
    machine_setup();
    set_vectors(0x9000, 0xC123, 0xA000);
    cpu_power_on();
    EXPECT_EQ(1, cpu.reset_pending);
    EXPECT_EQ(1, cpu.power_on_pending);
    record_start(false);
    cpu_power_on_sequence();
    rur_trace_enabled = 0;
    // One cycle with no access, two dummy reads, three stack reads in place of pushes (s goes from
    // $00 through $FF and $FE to $FD), then the two reset vector bytes, the second marked last.
    std::vector<bus_cycle> want = {
        {0x0000, '-', 0, 0, 0},
        {0x0000, 'R', hw.ram[0], 0, 0},
        {0x0100, 'R', hw.ram[0x100], 0, 0},
        {0x01FF, 'R', hw.ram[0x1FF], 0, 0},
        {0x01FE, 'R', hw.ram[0x1FE], 0, 0},
        {0xFFFC, 'R', 0x23, 0, 0},
        {0xFFFD, 'R', 0xC1, 1, 0},
    };
    EXPECT_EQ(describe(want), describe(seen));
    EXPECT_EQ(7u, hw.cycles);
    EXPECT_EQ(0xC123, cpu.pc);
    EXPECT_EQ(0xFD, cpu.s);
    EXPECT_EQ(1, cpu.i);
    EXPECT_EQ(0, cpu.a | cpu.x | cpu.y | cpu.c | cpu.z | cpu.d | cpu.v | cpu.n);
    EXPECT_EQ(0, cpu.reset_pending | cpu.power_on_pending | cpu.nmi_take | cpu.irq_take);
}

// Where the NMI edge is latched decides which vector the sequence fetches.
TEST(CpuInterrupt, NmiHijacksBrkAndIrqOnlyBeforeTheFifthCycle)
{
    struct hijack_case {
        const char *what;
        bool brk;
        // The edge latches after the cycle with this index; index 0 is the fetch.
        int latch_after;   // cycle index (0 = fetch) after which the edge latches; -1 before
        uint16_t vector_target;
        uint8_t pushed_b;
        uint8_t nmi_left;
    };
    const hijack_case cases[] = {
        {"BRK, edge before", true, -1, 0x9000, 0x10, 0},
        {"BRK, edge after cycle 4", true, 3, 0x9000, 0x10, 0},
        {"BRK, edge after cycle 5", true, 4, 0xA000, 0x10, 1},
        {"IRQ, edge before", false, -1, 0x9000, 0x00, 0},
        {"IRQ, edge after cycle 4", false, 3, 0x9000, 0x00, 0},
        {"IRQ, edge during cycle 6", false, 5, 0xA000, 0x00, 1},
        {"IRQ, edge during cycle 7", false, 6, 0xA000, 0x00, 1},
    };
    // Static, so the captureless lambda that stands in for the hook's function pointer can read
    // it.
    static int latch_at;
    for (const hijack_case &k : cases) {
        SCOPED_TRACE(k.what);
        machine_setup();
        set_vectors(0x9000, 0xC000, 0xA000);
        load(0x0700, {0x00, 0xEA});
        cpu.pc = 0x0700;
        cpu.s = 0xFD;
        cpu.v = 1;
        // A latched IRQ makes the step run the interrupt sequence instead of fetching the BRK
        // byte. The pushed return address then stays $0700.
        if (!k.brk) cpu.irq_take = 1;
        if (k.latch_after < 0) cpu.nmi_pending = 1;
        latch_at = k.latch_after;
        record_start(false);
        after_cycle = [](size_t index) {
            if ((int)index == latch_at) cpu.nmi_pending = 1;
        };
        cpu_interp_step();
        rur_trace_enabled = 0;
        ASSERT_EQ(7u, seen.size());
        EXPECT_EQ(k.vector_target, cpu.pc);
        EXPECT_EQ(k.nmi_left, cpu.nmi_pending);
        EXPECT_EQ(1, cpu.i);
        EXPECT_EQ(0, cpu.nmi_take | cpu.irq_take);
        // P is pushed to $01FB after the return address at $01FD and $01FC. 0x60 is bit 5 plus V,
        // set above, with B (0x10) only for BRK.
        EXPECT_EQ(0x60 | k.pushed_b, hw.ram[0x1FB]);
        uint16_t ret = (uint16_t)(hw.ram[0x1FD] << 8 | hw.ram[0x1FC]);
        EXPECT_EQ(k.brk ? 0x0702 : 0x0700, ret);
    }
}

// An edge latched too late for the IRQ sequence is taken after the first
// instruction of the handler.
TEST(CpuInterrupt, LateNmiIsTakenAfterTheHandlersFirstInstruction)
{
    machine_setup();
    set_vectors(0x9000, 0xC000, 0xA000);
    load(0xA000, {0xEA, 0xEA});
    load(0x0700, {0xEA});
    cpu.pc = 0x0700;
    cpu.s = 0xFD;
    cpu.irq_take = 1;
    record_start(false);
    after_cycle = [](size_t index) {
        // Index 6 is the seventh and last cycle of the IRQ sequence, too late for that sequence's
        // vector choice.
        if (index == 6) cpu.nmi_pending = 1;
    };
    cpu_interp_step();
    after_cycle = nullptr;
    EXPECT_EQ(0xA000, cpu.pc);
    cpu_interp_step();   // the handler's NOP polls the edge on its last cycle
    EXPECT_EQ(0xA001, cpu.pc);
    EXPECT_EQ(1, cpu.nmi_take);
    cpu_interp_step();
    EXPECT_EQ(0x9000, cpu.pc);
    EXPECT_EQ(0, cpu.nmi_pending);
    rur_trace_enabled = 0;
}

// IRQ line tests run isolated: no clock tick samples the line over ours.
void isolated_setup()
{
    machine_setup();
    hw_isolated = 1;
    // An all-ones budget keeps the isolated run from ever stopping on it.
    hw_isolated_budget = ~0ull;
    hw_isolated_cycles = 0;
}

TEST(CpuInterrupt, IrqPollFlags)
{
    struct poll_case {
        int flags;
        uint8_t irq_take;
        uint8_t i;
        uint8_t line;
        uint8_t want;
    };
    const poll_case cases[] = {
        {6, 1, 0, 0, 1},                    // flags 6 keeps a latched IRQ when the line dropped
        {5, 1, 0, 0, 0},                    // flags 5 drops it
        {1, 1, 0, 0, 0}, {6, 0, 0, 1, 1},   // flags 6 can still raise one
        {5, 0, 1, 1, 0},                    // I set masks the line
        {0, 1, 0, 0, 1},                    // no poll, nothing changes
        {4, 0, 0, 1, 0},
    };
    for (const poll_case &k : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << k.flags);
        isolated_setup();
        cpu.irq_take = k.irq_take;
        cpu.i = k.i;
        hw.irq_line = k.line;
        cpu_read(0x0010, k.flags);
        EXPECT_EQ(k.want, cpu.irq_take) << "read";
        cpu.irq_take = k.irq_take;
        cpu_write(0x0010, 0, k.flags);
        // A write polls only with bit 0.
        uint8_t want_write = (k.flags & 1) ? k.want : k.irq_take;
        EXPECT_EQ(want_write, cpu.irq_take) << "write";
    }
    hw_isolated = 0;
}

TEST(CpuInterrupt, CliTakesTheIrqOnlyAfterTheFollowingInstruction)
{
    isolated_setup();
    set_vectors(0x9000, 0xC000, 0xA000);
    load(0x0700, {0x58, 0xEA, 0xEA});
    cpu.pc = 0x0700;
    cpu.s = 0xFD;
    cpu.i = 1;
    hw.irq_line = 1;
    cpu_interp_step();   // CLI: its poll still sees I set
    EXPECT_EQ(0x0701, cpu.pc);
    EXPECT_EQ(0, cpu.irq_take);
    EXPECT_EQ(0, cpu.i);
    cpu_interp_step();   // NOP: polls with I clear
    EXPECT_EQ(0x0702, cpu.pc);
    EXPECT_EQ(1, cpu.irq_take);
    cpu_interp_step();   // the sequence instead of the second NOP
    EXPECT_EQ(0xA000, cpu.pc);
    EXPECT_EQ(0x0702, hw.ram[0x1FD] << 8 | hw.ram[0x1FC]);
    EXPECT_EQ(0x20, hw.ram[0x1FB]);   // B clear
    hw_isolated = 0;
}

TEST(CpuInterrupt, SeiStillTakesAnIrqPolledOnItsLastCycle)
{
    isolated_setup();
    set_vectors(0x9000, 0xC000, 0xA000);
    load(0x0700, {0x78, 0xEA});
    cpu.pc = 0x0700;
    cpu.s = 0xFD;
    hw.irq_line = 1;
    cpu_interp_step();
    EXPECT_EQ(1, cpu.i);
    EXPECT_EQ(1, cpu.irq_take);
    cpu_interp_step();
    EXPECT_EQ(0xA000, cpu.pc);
    hw_isolated = 0;
}

TEST(CpuJam, ReadsAndStays)
{
    machine_setup();
    load(0xC000, {0x02});
    cpu.pc = 0xC000;
    cpu.nmi_pending = 1;
    record_start(false);
    cpu_interp_step();
    std::vector<bus_cycle> want = {
        {0xC000, 'R', 0x02, 0, 0},        {0xC001, 'R', prg[0x4001], 0, 0}, {0xFFFF, 'R', prg[0x7FFF], 0, 0},
        {0xFFFE, 'R', prg[0x7FFE], 0, 0}, {0xFFFE, 'R', prg[0x7FFE], 0, 0},
    };
    EXPECT_EQ(describe(want), describe(seen));
    EXPECT_EQ(0xC000, cpu.pc);
    EXPECT_EQ(1, cpu.jammed);
    // The pending NMI is never polled while jammed.
    EXPECT_EQ(0, cpu.nmi_take);   // no poll while jamming
    seen.clear();
    // Each further jam cycle is one unmarked read of $FFFF.
    cpu_jam_cycle();
    rur_trace_enabled = 0;
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ('R', seen[0].kind);
    EXPECT_EQ(0xFFFF, seen[0].addr);
    EXPECT_EQ(0, seen[0].last);
    EXPECT_EQ(0, cpu.nmi_take);
    EXPECT_EQ(0xC000, cpu.pc);
}

// The example cycles of the edge list, written out.
TEST(CpuCycles, PointerWrapAndBranchExamples)
{
    machine_setup();
    // LDA ($FF),Y takes the pointer's high byte from $0000.
    load(0x0700, {0xB1, 0xFF});
    // LDA ($FF),Y with Y = 1: low byte $34 from $FF, high byte $05 from $00, so the read lands on
    // $0535.
    hw.ram[0xFF] = 0x34;
    hw.ram[0x00] = 0x05;
    hw.ram[0x535] = 0x99;
    cpu.pc = 0x0700;
    cpu.y = 1;
    cpu_interp_step();
    EXPECT_EQ(0x99, cpu.a);
    // JMP ($12FF) takes the high byte from $1200.
    load(0x0700, {0x6C, 0xFF, 0x12});
    // $12FF mirrors to RAM $02FF and $1200 to $0200. $0300 holds a decoy for a high byte taken
    // across the page.
    hw.ram[0x2FF] = 0x78;
    hw.ram[0x200] = 0x06;
    hw.ram[0x300] = 0x07;
    cpu.pc = 0x0700;
    cpu_interp_step();
    EXPECT_EQ(0x0678, cpu.pc);

    struct branch_case {
        uint16_t at;
        uint8_t operand;
        std::vector<bus_cycle> cycles;
        uint16_t target;
    };
    // BNE +5 at $80F0 stays in its page and ends on the read of $80F2. BNE -16 at $8000 goes from
    // next $8002 to $7FF2, adding a keeping read at $80F2.
    const branch_case cases[] = {
        {0x80F0, 0x05, {{0x80F0, 'R', 0xD0, 0, 0}, {0x80F1, 'R', 0x05, 0, 1}, {0x80F2, 'R', 0, 1, 0}}, 0x80F7},
        {0x8000,
         0xF0,
         {{0x8000, 'R', 0xD0, 0, 0}, {0x8001, 'R', 0xF0, 0, 1}, {0x8002, 'R', 0, 0, 0}, {0x80F2, 'R', 0, 1, 2}},
         0x7FF2},
    };
    for (const branch_case &k : cases) {
        machine_setup();
        load(k.at, {0xD0, k.operand});
        cpu.pc = k.at;
        cpu.z = 0;
        cpu.i = 1;
        cpu.nmi_pending = 1;
        record_start(true);
        cpu_interp_step();
        rur_trace_enabled = 0;
        std::vector<bus_cycle> want = k.cycles;
        // The expected values are taken from ROM, where all these addresses lie.
        for (bus_cycle &c : want) c.value = prg[c.addr - 0x8000];
        EXPECT_EQ(describe(want), describe(seen));
        EXPECT_EQ(k.target, cpu.pc);
    }

    // RTS from s = $FD with $01FE = $F5 and $01FF = $FC.
    machine_setup();
    load(0x0700, {0x60});
    hw.ram[0x1FE] = 0xF5;
    hw.ram[0x1FF] = 0xFC;
    cpu.pc = 0x0700;
    cpu.s = 0xFD;
    static int observed;
    observed = 0;
    // The observer is satisfied only when it runs with pc already at the return address plus one
    // and s back at $FF.
    rur_cpu_rts_observer = []() { observed = cpu.pc == 0xFCF6 && cpu.s == 0xFF; };
    record_start(false);
    cpu_interp_step();
    rur_trace_enabled = 0;
    ASSERT_EQ(6u, seen.size());
    // The sixth cycle reads the pulled address $FCF5 and is the last one.
    EXPECT_EQ(0xFCF5, seen[5].addr);
    EXPECT_EQ(1, seen[5].last);
    EXPECT_EQ(0xFCF6, cpu.pc);
    EXPECT_EQ(1, observed);
}

// The stall rule: with DMA cycles stolen from the dummy read the value is
// not masked by the high byte; the address rule holds either way.
TEST(CpuStoreHigh, ShaValueAndAddressWithAndWithoutStalls)
{
    for (int stalled = 0; stalled < 2; stalled++) {
        SCOPED_TRACE(stalled ? "stalled" : "not stalled");
        machine_setup();
        load(0x0700, {0x93, 0xF0});
        hw.ram[0xF0] = 0xF0;
        hw.ram[0xF1] = 0x12;
        cpu.pc = 0x0700;
        // The pointer $12F0 plus Y = $31 crosses to $1321, with a dummy read at $1221. h1 = $13
        // and h1 & X = $01 put the store at $0121. The value is A & (X | $F5) & $13 = $11, or $F5
        // when stalled, without the $13 mask.
        cpu.y = 0x31;
        cpu.a = 0xFF;
        cpu.x = 0x21;
        record_start(false);
        if (stalled) {
            // Sprite DMA requested at the end of the pointer's high byte read:
            // its cycles are stolen from the dummy read that follows.
            after_cycle = [](size_t index) {
                // Index 3 is the pointer's high byte read: fetch, operand, low byte, high byte.
                if (index == 3) dma_start_oam(0x03);
            };
        }
        cpu_interp_step();
        after_cycle = nullptr;
        rur_trace_enabled = 0;
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(stalled ? 0xF5 : 0x11, hw.ram[0x121]);
        EXPECT_EQ(0x0702, cpu.pc);
        bool dummy_seen = false;
        // The dummy read must appear in both runs.
        for (const bus_cycle &c : seen) dummy_seen |= c.kind == 'R' && c.addr == 0x1221;
        EXPECT_TRUE(dummy_seen);
    }
}

TEST(CpuStoreHigh, TasShyShxRules)
{
    struct sh_case {
        const char *what;
        std::vector<uint8_t> code;
        uint8_t a, x, y;
        uint16_t addr;
        uint8_t value;
        // TAS also sets S to A & X ($FF & $1C = $1C). The other cases leave the preset $77.
        int s;   // expected s, -1 unchanged
    };
    const sh_case cases[] = {
        // TAS $9B86,Y with Y = $80, X = $1C: crossing, high byte $9C AND $1C.
        {"TAS", {0x9B, 0x86, 0x9B}, 0xFF, 0x1C, 0x80, 0x1C06, 0x9C, 0x1C},
        // SHY $9CD1,X with X = $40: (($9D AND Y) << 8) | $11.
        {"SHY", {0x9C, 0xD1, 0x9C}, 0x00, 0x40, 0x13, 0x1111, 0x11, -1},
        // SHX $12F0,Y without crossing: EA as usual, X AND $13.
        {"SHX", {0x9E, 0xF0, 0x12}, 0x00, 0xFF, 0x05, 0x12F5, 0x13, -1},
        // SHA $12F0,Y crossing: high byte $13 AND X.
        {"SHA abs", {0x9F, 0xF0, 0x12}, 0xFF, 0x0B, 0x20, 0x0310, 0x13, -1},
    };
    for (const sh_case &k : cases) {
        SCOPED_TRACE(k.what);
        machine_setup();
        load(0x0700, k.code);
        cpu.pc = 0x0700;
        cpu.a = k.a;
        cpu.x = k.x;
        cpu.y = k.y;
        cpu.s = 0x77;
        // The target is prefilled with $EE, so a write of the right value must actually occur.
        hw.ram[k.addr & 0x7FF] = 0xEE;
        record_start(false);
        cpu_interp_step();
        rur_trace_enabled = 0;
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ('W', seen.back().kind);
        EXPECT_EQ(k.addr, seen.back().addr);
        EXPECT_EQ(k.value, seen.back().value);
        EXPECT_EQ(k.s < 0 ? 0x77 : k.s, cpu.s);
    }
}

TEST(CpuPolicy, RamReadPolicySeesDataReadsBelow2000Only)
{
    static std::vector<std::string> calls;
    struct policy_case {
        std::vector<uint8_t> code;
        uint8_t x;
        const char *call;
    };
    // Each call string is the instruction's pc, the mirrored RAM offset and the value read. $1940
    // + $10 = $1950 mirrors to offset $0150.
    const policy_case cases[] = {
        {{0xAD, 0x40, 0x01}, 0, "0700 0140 77"},      // LDA $0140
        {{0xBD, 0x40, 0x19}, 0x10, "0700 0150 88"},   // LDA $1940,X mirrors to $0150
        {{0xA9, 0x40}, 0, ""},                        // LDA #$40
        {{0xAD, 0x40, 0x81}, 0, ""},                  // LDA $8140: ROM
        {{0x54, 0x4C}, 0x10, "0700 005C 66"},         // NOP zp,X: called, dropped
        {{0xEE, 0x40, 0x01}, 0, ""},                  // INC: never
    };
    for (const policy_case &k : cases) {
        machine_setup();
        load(0x0700, k.code);
        // Supplies $8140's ROM byte, so LDA $8140 must load $11 with no policy call.
        prg[0x0140] = 0x11;
        hw.ram[0x140] = 0x77;
        hw.ram[0x150] = 0x88;
        hw.ram[0x5C] = 0x66;
        cpu.pc = 0x0700;
        cpu.a = 0xC3;
        cpu.x = k.x;
        calls.clear();
        rur_cpu_ram_read_policy = [](uint16_t pc, uint16_t offset, uint8_t value) -> uint8_t {
            char text[32];
            snprintf(text, sizeof text, "%04X %04X %02X", pc, offset, value);
            calls.push_back(text);
            // The policy's return replaces the read value, so LDA from RAM loads $5A.
            return 0x5A;
        };
        cpu_interp_step();
        std::string got = calls.empty() ? "" : calls[0];
        EXPECT_EQ(std::string(k.call), got) << OPCODES[k.code[0]];
        // At most one call per instruction: NOP zp,X reports only its final read at $5C, not the
        // dummy read at $4C.
        EXPECT_LE(calls.size(), 1u);
        if (k.code[0] == 0xAD || k.code[0] == 0xBD) { EXPECT_EQ(std::string(k.call).empty() ? 0x11 : 0x5A, cpu.a); }
    }
}

// Results of the undocumented immediate and stack-pointer opcodes.
TEST(CpuResults, UndocumentedOpcodes)
{
    struct result_case {
        const char *what;
        // Each row gives the inputs, then the expected A, X, C, V, N, Z and S.
        uint8_t op, operand, a, x, c, s;
        uint8_t want_a, want_x, want_c, want_v, want_n, want_z, want_s;
    };
    // For example, SBX #$10 sets X = (A & X) - $10 = $30 - $10 = $20 with C set for no borrow. LAS
    // ANDs $BF with S = $F3 into A, X and S, giving $B3.
    const result_case cases[] = {
        {"ANE #$FF", 0x8B, 0xFF, 0x00, 0xFF, 0, 0xFD, 0xFF, 0xFF, 0, 0, 1, 0, 0xFD},
        {"LXA #$F0", 0xAB, 0xF0, 0x12, 0x34, 0, 0xFD, 0xF0, 0xF0, 0, 0, 1, 0, 0xFD},
        {"ARR #$FF", 0x6B, 0xFF, 0x40, 0x00, 0, 0xFD, 0x20, 0x00, 0, 1, 0, 0, 0xFD},
        {"ARR #$FF C", 0x6B, 0xFF, 0xC1, 0x00, 1, 0xFD, 0xE0, 0x00, 1, 0, 1, 0, 0xFD},
        {"ANC #$80", 0x0B, 0x80, 0xC0, 0x00, 0, 0xFD, 0x80, 0x00, 1, 0, 1, 0, 0xFD},
        {"ANC #$01 ($2B)", 0x2B, 0x01, 0xC0, 0x00, 1, 0xFD, 0x00, 0x00, 0, 0, 0, 1, 0xFD},
        {"ALR #$03", 0x4B, 0x03, 0xFF, 0x00, 0, 0xFD, 0x01, 0x00, 1, 0, 0, 0, 0xFD},
        {"SBX #$10", 0xCB, 0x10, 0xF0, 0x3C, 0, 0xFD, 0xF0, 0x20, 1, 0, 0, 0, 0xFD},
        {"SBX #$40", 0xCB, 0x40, 0xF0, 0x3C, 1, 0xFD, 0xF0, 0xF0, 0, 0, 1, 0, 0xFD},
        {"SBC #$01 ($EB)", 0xEB, 0x01, 0x00, 0x00, 1, 0xFD, 0xFF, 0x00, 0, 0, 1, 0, 0xFD},
        {"LAS $0140,Y", 0xBB, 0x40, 0x00, 0x00, 0, 0xF3, 0xB3, 0xB3, 0, 0, 1, 0, 0xB3},
    };
    for (const result_case &k : cases) {
        SCOPED_TRACE(k.what);
        machine_setup();
        // The third byte $01 is the high address byte for LAS $0140,Y. Y stays 0 from the cleared
        // CPU, and the immediate opcodes ignore this byte.
        load(0x0700, {k.op, k.operand, 0x01});
        hw.ram[0x140] = 0xBF;
        cpu.pc = 0x0700;
        cpu.a = k.a;
        cpu.x = k.x;
        cpu.c = k.c;
        cpu.s = k.s;
        cpu_interp_step();
        EXPECT_EQ(k.want_a, cpu.a);
        EXPECT_EQ(k.want_x, cpu.x);
        EXPECT_EQ(k.want_c, cpu.c);
        EXPECT_EQ(k.want_v, cpu.v);
        EXPECT_EQ(k.want_n, cpu.n);
        EXPECT_EQ(k.want_z, cpu.z);
        EXPECT_EQ(k.want_s, cpu.s);
    }
}

TEST(CpuResults, StatusByteAndBinaryArithmetic)
{
    machine_setup();
    cpu_set_p(0xFF);
    // Reading P with argument 0 clears B (0xFF becomes 0xEF); argument 1 sets it.
    EXPECT_EQ(0xEF, cpu_get_p(0));
    EXPECT_EQ(0xFF, cpu_get_p(1));
    cpu_set_p(0x30);
    EXPECT_EQ(0x20, cpu_get_p(0));

    struct arith_case {
        bool sub;
        uint8_t a, m, c;
        uint8_t want_a, want_c, want_v;
    };
    // D stays set on every row, yet results are binary. $7F + $01 gives $80 with V set; $50 - $B0
    // with C = 1 gives $A0, a borrow and V set.
    const arith_case cases[] = {
        {false, 0x09, 0x01, 0, 0x0A, 0, 0},   // decimal flag set: still binary
        {false, 0x7F, 0x01, 0, 0x80, 0, 1}, {false, 0xFF, 0x01, 0, 0x00, 1, 0}, {false, 0x80, 0xFF, 1, 0x80, 1, 0},
        {true, 0x00, 0x01, 1, 0xFF, 0, 0},  {true, 0x80, 0x01, 1, 0x7F, 1, 1},  {true, 0x50, 0xB0, 1, 0xA0, 0, 1},
        {true, 0x10, 0x0F, 0, 0x00, 1, 0},
    };
    for (const arith_case &k : cases) {
        cpu.d = 1;
        cpu.a = k.a;
        cpu.c = k.c;
        if (k.sub) cpu_sbc(k.m);
        else cpu_adc(k.m);
        EXPECT_EQ(k.want_a, cpu.a);
        EXPECT_EQ(k.want_c, cpu.c);
        EXPECT_EQ(k.want_v, cpu.v);
        EXPECT_EQ(k.want_a == 0, cpu.z);
        EXPECT_EQ(k.want_a >> 7, cpu.n);
    }

    cpu = {};
    cpu.pc = 0x1234;
    cpu.a = 1, cpu.x = 2, cpu.y = 3, cpu.s = 4;
    cpu_set_p(0xFF);
    cpu.irq_take = 1;
    rur_cpu_state_info info;
    rur_cpu_state(&info);
    EXPECT_EQ(0x1234, info.pc);
    // Setting P to 0xFF reports 0xCF: bits 4 and 5 are left out of the state's p.
    EXPECT_EQ(0xCF, info.p);
    EXPECT_EQ(1, info.irq_take);
    EXPECT_EQ(0, info.nmi_take);
}

}   // namespace
