#!/usr/bin/python3
"""The ahead-of-time translator: reads a cartridge image and a project file
(game.toml) and writes the generated unit, one C++ file per view holding its
chunk functions, and tables.cpp with VIEWS, PRG_CODE_BYTES, the RAM views,
the hook sites and the build values.

Every translated instruction performs exactly the interpreter's bus cycles;
the opcode, the operand bytes and every address that depends only on them are
folded into the generated code. Entries come from recursive descent from the
vectors and the board's fixed placements, from the project file's explicit
entry lists and from the seed file (ROM instruction starts that ran on the
interpreter). RAM views come from the project file and from the capture file.

A view that the project file declares with its ranges is built from the
declaration alone (descent inside the view from the first address of each
range) and held against its figures: entries, entries per kilobyte, each
range ending on an entry, no instruction across a kilobyte boundary, no
branch or jump to its own kilobyte outside the ranges. An image that
differs stops the translator with one line naming the view.

Feedback files (the seed and capture files the project file names) belong
to one image: with --feedback-dir they are looked up under DIR/<PRG hash>/,
so one game's feedback never enters another game's build.

usage: translate.py --rom IMAGE --project game.toml --out DIR [--namespace NS]
                    [--feedback-dir DIR]
       translate.py --check --rom IMAGE [--project game.toml]
                  (exit 2 and the reason when the image is one the loader
                   refuses, or differs from the project file's views)
"""

import argparse
import hashlib
import os
import re
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import opcodes  # noqa: E402
from opcodes import OPS, LENGTH, READ, WRITE, RMW, BRANCH  # noqa: E402

try:
    import toml
except ImportError:  # pragma: no cover
    sys.stderr.write("translate: the python3-toml package is needed\n")
    sys.exit(2)


class TranslateError(Exception):
    pass


# ---------------------------------------------------------------- the image

def nes2_rom_size(nibble, lsb, unit):
    """NES 2.0 size of a ROM area; the exponent form when the nibble is 0xF.
    None for a size the loader refuses."""
    if nibble == 0x0F:
        if lsb >= 108:
            return None
        v = ((lsb & 3) * 2 + 1) << (lsb >> 2)
        return v if v <= 64 << 20 else None
    return (nibble << 8 | lsb) * unit


def loader_refusal(data):
    """Why the machine's cartridge loader refuses this image, or None: the
    header form and sizes, an image shorter than its header states, the
    console type, the timing, the disk system's board number, RAM sizes, and
    CHR that is both or neither ROM and RAM."""
    if len(data) < 16 or data[0:4] != b"NES\x1a":
        return "not an iNES image"
    h = data
    nes2 = (h[7] & 0x0C) == 0x08
    board = (h[7] & 0xF0) | (h[6] >> 4)
    trainer = (h[6] >> 2) & 1
    offset = 16 + (512 if trainer else 0)
    if nes2:
        board |= (h[8] & 0x0F) << 8
        prg = nes2_rom_size(h[9] & 0x0F, h[4], 16384)
        chr_ = nes2_rom_size(h[9] >> 4, h[5], 8192)
        if prg is None or chr_ is None:
            return "its header states a ROM size the loader does not accept"

        def ram(n):
            return (64 << n) if n else 0
        prg_ram = ram(h[10] & 15) + ram(h[10] >> 4)
        chr_ram = ram(h[11] & 15) + ram(h[11] >> 4)
        timing = h[12] & 3
    else:
        prg, chr_ = h[4] * 16384, h[5] * 8192
        prg_ram = 0
        chr_ram = 0 if h[5] else (16384 if board == 13 else 32768 if board == 96 else 8192)
        if board in (77, 119):
            chr_ram = 8192
        timing = 0
    if prg < 4096:
        return "its PRG ROM is smaller than 4 KiB"
    if len(data) < offset + prg + chr_:
        return "the image is %d bytes, shorter than the %d its header states" % (len(data), offset + prg + chr_)
    if h[7] & 3:
        return "console type %d is not a NES or Famicom cartridge" % (h[7] & 3)
    if nes2 and timing == 3:
        return "Dendy timing is not supported"
    if board == 20:
        return "mapper 20 is the disk system, not a cartridge"
    if prg_ram > 128 * 1024 or chr_ram > 1024 * 1024:
        return "its header states more cartridge RAM than a board holds"
    if board not in (77, 119) and (chr_ != 0) == (chr_ram != 0):
        return "its header states both or neither CHR ROM and CHR RAM"
    return None


class Cart:
    def __init__(self, data):
        why = loader_refusal(data)
        if why:
            raise TranslateError(why)
        h = data
        self.nes2 = (h[7] & 0x0C) == 0x08
        self.mapper = (h[7] & 0xF0) | (h[6] >> 4)
        self.submapper = 0
        trainer = (h[6] >> 2) & 1
        off = 16 + (512 if trainer else 0)
        if self.nes2:
            self.mapper |= (h[8] & 0x0F) << 8
            self.submapper = h[8] >> 4
            prg = nes2_rom_size(h[9] & 0x0F, h[4], 16384)
            chr_ = nes2_rom_size(h[9] >> 4, h[5], 8192)
        else:
            prg = h[4] * 16384
            chr_ = h[5] * 8192
        if prg < 4096 or len(data) < off + prg:
            raise TranslateError("image shorter than its PRG ROM")
        self.prg = bytes(data[off:off + prg])
        self.pages = prg // 4096
        self.info = cart_info(h, prg, chr_)

    def byte(self, page, addr):
        return self.prg[(page * 4096 + (addr & 0xFFF)) % len(self.prg)]


def cart_info(h, prg, chr_):
    """The fifteen words of the cartridge-header digest (NES 2.0 flag and
    timing left at 0, the first variant the start-up check tries)."""
    nes2 = (h[7] & 0x0C) == 0x08
    mapper = (h[7] & 0xF0) | (h[6] >> 4)
    sub = 0
    four = (h[6] >> 3) & 1
    trainer = (h[6] >> 2) & 1
    battery = (h[6] >> 1) & 1
    vertical = h[6] & 1
    console = h[7] & 3
    prg_ram = prg_nvram = chr_ram = chr_nvram = 0
    if nes2:
        mapper |= (h[8] & 0x0F) << 8
        sub = h[8] >> 4

        def ram(n):
            return (64 << n) if n else 0
        prg_ram, prg_nvram = ram(h[10] & 15), ram(h[10] >> 4)
        chr_ram, chr_nvram = ram(h[11] & 15), ram(h[11] >> 4)
    else:
        if h[8]:
            size = h[8] * 8192
        elif mapper in (1, 155):
            size = 32768
        elif mapper in (4, 68, 69, 118, 10, 21, 23, 24, 25, 26, 73, 85):
            size = 8192
        elif mapper == 5:
            size = 65536
        elif mapper in (18, 19, 210, 206):
            size = 8192 if battery else 0
        elif mapper == 34:
            size = 8192 if h[5] > 1 else 0
        else:
            size = 0
        if battery:
            prg_nvram = size
        else:
            prg_ram = size
        if h[5] == 0:
            chr_ram = 16384 if mapper == 13 else 32768 if mapper == 96 else 8192
    words = [prg, chr_, prg_ram, prg_nvram, chr_ram, chr_nvram, mapper, sub,
             0, four, vertical, battery, trainer, 0, console]
    return words


def fnv1a(data, h=0x811C9DC5):
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def cart_hash(words):
    raw = b"".join((w & 0xFFFFFFFF).to_bytes(4, "little") for w in words)
    return fnv1a(raw)


# ---------------------------------------------------------------- placements

class Board:
    """Where the board can place PRG pages: for each slot the pages it may
    hold. Slots whose page is fixed by the board are descended into from any
    code; switchable slots only when the project file asks for it."""

    def __init__(self, cart, switchable):
        self.cart = cart
        n = cart.pages
        self.fixed = {}
        self.switch = {}
        m = cart.mapper
        if m == 0 or n <= 8 and m not in (1, 2):
            for s in range(8):
                self.fixed[s] = [s % n] if n < 8 else [s]
        else:
            # The last 16 KB at $C000 (of each 256 KB half on a 512 KB MMC1),
            # any 16 KB bank at $8000.
            halves = [n] if not (m == 1 and n == 128) else [64, 128]
            for s in range(4, 8):
                self.fixed[s] = [h - 8 + s for h in halves]
            for s in range(4):
                self.switch[s] = [p for p in range(n) if p % 4 == s]
        self.switchable = switchable

    def related(self, page, slot, tslot):
        """Pages that can be in tslot while page is in slot: a fixed page
        keeps the other fixed pages of its own group."""
        if slot in self.fixed and tslot in self.fixed and page in self.fixed[slot]:
            k = self.fixed[slot].index(page)
            if k < len(self.fixed[tslot]):
                return [self.fixed[tslot][k]]
        return self.pages(tslot)

    def pages(self, slot):
        if slot in self.fixed:
            return self.fixed[slot]
        return self.switch.get(slot, []) if self.switchable else []


# ---------------------------------------------------------------- descent

def decode_fits(cart, page, slot, addr, op):
    """An instruction is an entry only when all its bytes lie in the view."""
    n = 2 if OPS[op][0] == "BRK" else LENGTH[OPS[op][1]]
    return (addr & 0xFFF) + n <= 0x1000


def descend(cart, board, views, seeds, follow, brk_returns=None, exact=()):
    """Recursive descent from (page, slot, addr) seeds. views maps (page,
    slot) to a set of entry addresses; the views in exact are built from
    their declaration alone and get nothing from here."""
    work = list(seeds)
    while work:
        page, slot, addr = work.pop()
        if page >= 128 or page >= cart.pages or addr < 0x8000:
            continue
        if ((addr >> 12) & 7) != slot or (page, slot) in exact:
            continue
        ent = views.setdefault((page, slot), set())
        if addr in ent:
            continue
        op = cart.byte(page, addr)
        if not decode_fits(cart, page, slot, addr, op):
            continue
        ent.add(addr)
        if not follow:
            continue
        m, mode = OPS[op]
        n = LENGTH[mode]
        nxt = (addr + n) & 0xFFFF
        targets = []
        if m in ("JAM", "RTS", "RTI") or (m == "JMP"):
            pass
        elif m == "BRK":
            # Whether the handler returns past BRK is not known in general.
            if brk_returns and (page, slot) == brk_returns:
                targets.append((addr + 2) & 0xFFFF)
        else:
            targets.append(nxt)
        if mode == "rel":
            b1 = cart.byte(page, addr + 1)
            targets.append((addr + 2 + (b1 - 256 if b1 & 0x80 else b1)) & 0xFFFF)
        if (m == "JMP" and mode == "abs") or m == "JSR":
            targets.append(cart.byte(page, addr + 1) | cart.byte(page, addr + 2) << 8)
        for t in targets:
            if t < 0x8000:
                continue
            ts = (t >> 12) & 7
            if ts == slot:
                work.append((page, slot, t))
            else:
                for p in board.related(page, slot, ts):
                    work.append((p, ts, t))


def read_seed_file(path):
    """Seed lines as the miss log writes them, "4k:PAGE:ADDRESS COUNT" in
    hexadecimal (also "PAGE ADDRESS"); '#' starts a comment, other lines and
    columns are ignored."""
    seeds = []
    if not path or not os.path.exists(path):
        return seeds
    with open(path, "r", errors="replace") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("4k:"):
                line = line[3:]
            parts = re.split(r"[\s,:]+", line)
            try:
                page = int(parts[0].replace("$", ""), 16)
                addr = int(parts[1].replace("$", ""), 16)
            except (ValueError, IndexError):
                continue
            seeds.append((page, (addr >> 12) & 7, addr))
    return seeds


# ---------------------------------------------------------------- declared views

def view_name(page, slot):
    return "b%02X_s%d" % (page, slot)


def insn_length(op):
    """Bytes an instruction occupies; BRK counts its padding byte."""
    return 2 if OPS[op][0] == "BRK" else LENGTH[OPS[op][1]]


def range_text(ranges):
    return " and ".join("$%04X-$%04X" % r for r in ranges)


def parse_declared_view(index, v):
    """The figures of a [[view]] that declares its ranges: page, slot, the
    (first, last) entry of each range, the starts, the BRK rule and the
    optional entry count and entries per kilobyte. TranslateError on a
    malformed declaration."""
    where = "view %d of the project file" % (index + 1)
    try:
        page, slot = int(v["page"]), int(v["slot"])
    except (KeyError, TypeError, ValueError):
        raise TranslateError("%s: page and slot must be numbers" % where)
    if not 0 <= page < 128 or not 0 <= slot < 8:
        raise TranslateError("%s: page $%X, slot %d: pages go up to $7F, slots up to 7" % (where, page, slot))
    name = view_name(page, slot)
    d = {"page": page, "slot": slot, "name": name,
         "brk_returns": bool(v.get("brk_returns", False))}
    try:
        d["ranges"] = [(int(r[0]), int(r[1])) for r in v["ranges"] if len(r) == 2]
        if len(d["ranges"]) != len(v["ranges"]) or not d["ranges"]:
            raise ValueError
        d["starts"] = [int(a) for a in v.get("entries", [])]
        d["count"] = int(v["entry_count"]) if "entry_count" in v else None
        d["chunks"] = [int(n) for n in v["chunks"]] if "chunks" in v else None
    except (TypeError, ValueError, IndexError):
        raise TranslateError("view %s: ranges must be [first, last] address pairs, entry_count a "
                             "number and chunks four numbers" % name)
    if d["chunks"] is not None and len(d["chunks"]) != 4:
        raise TranslateError("view %s: chunks must give the entries of all four kilobytes" % name)
    return d


def build_declared_view(cart, d):
    """The entries of a declared view: descent inside the view from the
    first address of each range (and the declared starts), following
    fall-through, branches, JMP and JSR targets in the view's slot, and the
    byte after a BRK's padding when brk_returns is set. Then the view is
    held against its declaration: every entry inside its ranges, each range
    ending on an entry, no instruction across a kilobyte boundary, the entry
    count and the entries per kilobyte. TranslateError naming the view on
    the first difference."""
    page, slot, name = d["page"], d["slot"], d["name"]
    lo = 0x8000 + slot * 0x1000
    hi = lo + 0xFFF
    if page >= cart.pages:
        raise TranslateError("view %s: the image has no page $%02X (its PRG ROM holds %d pages of 4 KiB)"
                             % (name, page, cart.pages))
    for first, last in d["ranges"]:
        if not lo <= first <= last <= hi:
            raise TranslateError("view %s: range $%04X-$%04X is not inside the slot's $%04X-$%04X"
                                 % (name, first & 0xFFFF, last & 0xFFFF, lo, hi))

    def in_ranges(a):
        return any(f <= a <= l for f, l in d["ranges"])

    for a in d["starts"]:
        if not in_ranges(a):
            raise TranslateError("view %s: entry $%04X lies outside its ranges %s"
                                 % (name, a & 0xFFFF, range_text(d["ranges"])))
    ents = set()
    work = [r[0] for r in d["ranges"]] + d["starts"]
    while work:
        a = work.pop()
        if a in ents:
            continue
        op = cart.byte(page, a)
        m, mode = OPS[op]
        n = insn_length(op)
        if (a & 0x3FF) + n > 0x400:
            raise TranslateError("view %s: the instruction at $%04X (%s %s, %d bytes) crosses the kilobyte "
                                 "boundary at $%04X" % (name, a, m, mode, n, (a | 0x3FF) + 1))
        ents.add(a)
        # The run goes on in address order while it stays inside a range.
        if m == "BRK" and d["brk_returns"]:
            work.append(a + 2)
        elif m not in ("BRK", "JAM", "RTS", "RTI", "JMP"):
            work.append(a + n)
        # Branch and jump targets in the view are entries; one that lies in
        # the same kilobyte must lie inside a range.
        targets = []
        if mode == "rel":
            b1 = cart.byte(page, a + 1)
            targets.append((a + 2 + (b1 - 256 if b1 & 0x80 else b1)) & 0xFFFF)
        if m in ("JMP", "JSR") and mode == "abs":
            targets.append(cart.byte(page, a + 1) | cart.byte(page, a + 2) << 8)
        for t in targets:
            if t >> 10 == a >> 10 and not in_ranges(t):
                raise TranslateError("view %s: the %s at $%04X goes to $%04X, in its kilobyte but outside "
                                     "its ranges %s" % (name, m, a, t, range_text(d["ranges"])))
            if lo <= t <= hi:
                work.append(t)
        work = [t for t in work if in_ranges(t)]
    for first, last in d["ranges"]:
        inside = [a for a in ents if first <= a <= last]
        if last not in ents:
            raise TranslateError("view %s: range $%04X-$%04X ends at $%04X, which is no instruction start "
                                 "(its last entry is $%04X)" % (name, first, last, last, max(inside)))
    per_kb = [0, 0, 0, 0]
    for a in ents:
        per_kb[(a & 0xFFF) >> 10] += 1
    if d["count"] is not None and len(ents) != d["count"]:
        raise TranslateError("view %s: %d entries in %s, declared %d"
                             % (name, len(ents), range_text(d["ranges"]), d["count"]))
    if d["chunks"] is not None and per_kb != d["chunks"]:
        raise TranslateError("view %s: entries per kilobyte %s, declared %s"
                             % (name, "/".join(map(str, per_kb)), "/".join(map(str, d["chunks"]))))
    return ents


def declared_view_summary(d, ents):
    """One line of the view table: entries, filled chunk slots (entries),
    ranges."""
    per_kb = [0, 0, 0, 0]
    for a in ents:
        per_kb[(a & 0xFFF) >> 10] += 1
    slots = ", ".join("%d (%d)" % (k, n) for k, n in enumerate(per_kb) if n)
    return "view %s: %d entries, chunk slots %s, %s" % (d["name"], len(ents), slots, range_text(d["ranges"]))


# ---------------------------------------------------------------- code

def h4(v):
    return "0x%04X" % (v & 0xFFFF)


def h2(v):
    return "0x%02X" % (v & 0xFF)


class Emitter:
    """Emits the template of one instruction. `byte(a)` is the
    translation-time byte at a, or None where the bytes are not the view's
    own (outside the view, or a live RAM byte): such reads go to the bus."""

    def __init__(self, byte, is_local, pc):
        self.byte = byte
        self.is_local = is_local
        self.pc = pc
        self.out = []

    def w(self, s):
        self.out.append("        " + s)

    def rom(self, addr, flags, var=None):
        addr &= 0xFFFF
        b = self.byte(addr)
        if b is None:
            call = "gen_read(%s, %d)" % (h4(addr), flags)
        else:
            call = "cpu_read_rom(%s, %s, %d)" % (h4(addr), h2(b), flags)
        if var:
            self.w("uint8_t %s = %s;" % (var, call))
        else:
            self.w("%s;" % call)

    def goto(self, target):
        target &= 0xFFFF
        if self.is_local(target):
            return "goto L_%04X;" % target
        return "{ cpu.pc = %s; return; }" % h4(target)

    def leave_after(self, nxt):
        self.w("cpu.pc = %s; return;" % h4(nxt))


READ_OPS = {
    "LDA": "cpu.a = v; gen_nz(cpu.a);",
    "LDX": "cpu.x = v; gen_nz(cpu.x);",
    "LDY": "cpu.y = v; gen_nz(cpu.y);",
    "ORA": "cpu.a |= v; gen_nz(cpu.a);",
    "AND": "cpu.a &= v; gen_nz(cpu.a);",
    "EOR": "cpu.a ^= v; gen_nz(cpu.a);",
    "ADC": "cpu_adc(v);",
    "SBC": "cpu_sbc(v);",
    "CMP": "gen_cmp(cpu.a, v);",
    "CPX": "gen_cmp(cpu.x, v);",
    "CPY": "gen_cmp(cpu.y, v);",
    "BIT": "cpu.z = (cpu.a & v) == 0; cpu.v = (v >> 6) & 1; cpu.n = v >> 7;",
    "LAX": "cpu.a = cpu.x = v; gen_nz(v);",
    "LAS": "cpu.a = cpu.x = cpu.s = (uint8_t)(v & cpu.s); gen_nz(cpu.a);",
    "NOP": "(void)v;",
    "ANC": "cpu.a &= v; gen_nz(cpu.a); cpu.c = cpu.n;",
    "ALR": "{ uint8_t t = cpu.a & v; cpu.c = t & 1; cpu.a = t >> 1; gen_nz(cpu.a); }",
    "ARR": "cpu.a = (uint8_t)(((cpu.a & v) >> 1) | (cpu.c << 7)); gen_nz(cpu.a); "
           "cpu.c = (cpu.a >> 6) & 1; cpu.v = ((cpu.a >> 6) ^ (cpu.a >> 5)) & 1;",
    "ANE": "cpu.a = cpu.x & v; gen_nz(cpu.a);",
    "LXA": "cpu.a = cpu.x = v; gen_nz(v);",
    "SBX": "{ uint8_t t = cpu.a & cpu.x; cpu.c = t >= v; cpu.x = (uint8_t)(t - v); gen_nz(cpu.x); }",
}

# read-modify-write: (new value from m, effect after the last write)
RMW_OPS = {
    "ASL": ("(uint8_t)(m << 1)", "cpu.c = m >> 7; gen_nz(r);"),
    "LSR": ("(uint8_t)(m >> 1)", "cpu.c = m & 1; gen_nz(r);"),
    "ROL": ("(uint8_t)((m << 1) | cpu.c)", "cpu.c = m >> 7; gen_nz(r);"),
    "ROR": ("(uint8_t)((m >> 1) | (cpu.c << 7))", "cpu.c = m & 1; gen_nz(r);"),
    "INC": ("(uint8_t)(m + 1)", "gen_nz(r);"),
    "DEC": ("(uint8_t)(m - 1)", "gen_nz(r);"),
    "SLO": ("(uint8_t)(m << 1)", "cpu.c = m >> 7; cpu.a |= r; gen_nz(cpu.a);"),
    "RLA": ("(uint8_t)((m << 1) | cpu.c)", "cpu.c = m >> 7; cpu.a &= r; gen_nz(cpu.a);"),
    "SRE": ("(uint8_t)(m >> 1)", "cpu.c = m & 1; cpu.a ^= r; gen_nz(cpu.a);"),
    "RRA": ("(uint8_t)((m >> 1) | (cpu.c << 7))", "cpu.c = m & 1; cpu_adc(r);"),
    "DCP": ("(uint8_t)(m - 1)", "gen_cmp(cpu.a, r);"),
    "ISC": ("(uint8_t)(m + 1)", "cpu_sbc(r);"),
}

IMPLIED_OPS = {
    "CLC": "cpu.c = 0;", "SEC": "cpu.c = 1;", "CLI": "cpu.i = 0;", "SEI": "cpu.i = 1;",
    "CLD": "cpu.d = 0;", "SED": "cpu.d = 1;", "CLV": "cpu.v = 0;",
    "TAX": "cpu.x = cpu.a; gen_nz(cpu.x);", "TAY": "cpu.y = cpu.a; gen_nz(cpu.y);",
    "TXA": "cpu.a = cpu.x; gen_nz(cpu.a);", "TYA": "cpu.a = cpu.y; gen_nz(cpu.a);",
    "TSX": "cpu.x = cpu.s; gen_nz(cpu.x);", "TXS": "cpu.s = cpu.x;",
    "INX": "cpu.x++; gen_nz(cpu.x);", "INY": "cpu.y++; gen_nz(cpu.y);",
    "DEX": "cpu.x--; gen_nz(cpu.x);", "DEY": "cpu.y--; gen_nz(cpu.y);",
    "NOP": "",
}

ACC_OPS = {
    "ASL": "cpu.c = cpu.a >> 7; cpu.a = (uint8_t)(cpu.a << 1); gen_nz(cpu.a);",
    "LSR": "cpu.c = cpu.a & 1; cpu.a >>= 1; gen_nz(cpu.a);",
    "ROL": "{ uint8_t c = cpu.c; cpu.c = cpu.a >> 7; cpu.a = (uint8_t)((cpu.a << 1) | c); gen_nz(cpu.a); }",
    "ROR": "{ uint8_t c = cpu.c; cpu.c = cpu.a & 1; cpu.a = (uint8_t)((cpu.a >> 1) | (c << 7)); gen_nz(cpu.a); }",
}


def ea_range(base):
    return [(base + i) & 0xFFFF for i in range(256)]


def emit_instruction(e, pc, op, b1, b2):
    """Appends the template of the instruction at pc (after the prologue) to
    e.out, ending in its successor or exit."""
    m, mode = OPS[op]
    n = LENGTH[mode]
    nxt = (pc + n) & 0xFFFF
    w = e.w
    base = b1 | (b2 << 8) if b2 is not None else None

    if m == "BRK":
        w("cpu.pc = %s; cpu_interrupt(1); return;" % h4(pc))
        return
    if m == "JAM":
        w("cpu.pc = %s; cpu_jam(); return;" % h4(pc))
        return
    if mode == "rel":
        taken_if = BRANCH[m]
        off = b1 - 256 if b1 & 0x80 else b1
        t = (pc + 2 + off) & 0xFFFF
        w("if (%s) {" % taken_if)
        e.rom(pc + 1, 1)
        if (t & 0xFF00) == ((pc + 2) & 0xFF00):
            e.rom(pc + 2, 4)
        else:
            e.rom(pc + 2, 0)
            e.rom(((pc + 2) & 0xFF00) | (t & 0xFF), 6)
        w("    " + e.goto(t))
        w("}")
        e.rom(pc + 1, 5)
        w(e.goto(nxt))
        return
    if m == "JMP" and mode == "abs":
        e.rom(pc + 1, 0)
        e.rom(pc + 2, 5)
        w(e.goto(base))
        return
    if m == "JMP":
        p2 = (base & 0xFF00) | ((base + 1) & 0xFF)
        e.rom(pc + 1, 0)
        e.rom(pc + 2, 0)
        w("uint8_t l = gen_read(%s, 0);" % h4(base))
        w("uint8_t h = gen_read(%s, 5);" % h4(p2))
        w("cpu.pc = (uint16_t)(h << 8 | l); return;")
        return
    if m == "JSR":
        r = (pc + 2) & 0xFFFF
        e.rom(pc + 1, 0)
        w("uint8_t s = cpu.s;")
        w("gen_read(0x0100 | s, 0);")
        w("gen_write(0x0100 | s, %s, 0);" % h2(r >> 8))
        w("gen_write(0x0100 | (uint8_t)(s - 1), %s, 0);" % h2(r))
        e.rom(pc + 2, 5)
        w("cpu.s = (uint8_t)(s - 2);")
        w(e.goto(base))
        return
    if m == "RTS":
        e.rom(pc + 1, 0)
        w("uint8_t s = cpu.s;")
        w("gen_read(0x0100 | s, 0);")
        w("uint8_t l = gen_read(0x0100 | (uint8_t)(s + 1), 0);")
        w("uint8_t h = gen_read(0x0100 | (uint8_t)(s + 2), 0);")
        w("gen_read((uint16_t)(h << 8 | l), 5);")
        w("cpu.s = (uint8_t)(s + 2); cpu.pc = (uint16_t)((h << 8 | l) + 1);")
        w("if (rur_cpu_rts_observer) rur_cpu_rts_observer();")
        w("return;")
        return
    if m == "RTI":
        e.rom(pc + 1, 0)
        w("uint8_t s = cpu.s;")
        w("gen_read(0x0100 | s, 0);")
        w("cpu_set_p(gen_read(0x0100 | (uint8_t)(s + 1), 0));")
        w("uint8_t l = gen_read(0x0100 | (uint8_t)(s + 2), 0);")
        w("uint8_t h = gen_read(0x0100 | (uint8_t)(s + 3), 5);")
        w("cpu.s = (uint8_t)(s + 3); cpu.pc = (uint16_t)(h << 8 | l); return;")
        return
    if m in ("PHA", "PHP"):
        e.rom(pc + 1, 0)
        val = "cpu.a" if m == "PHA" else "cpu_get_p(1)"
        w("gen_write(0x0100 | cpu.s, %s, 5); cpu.s--;" % val)
        w(e.goto(nxt))
        return
    if m in ("PLA", "PLP"):
        e.rom(pc + 1, 0)
        w("gen_read(0x0100 | cpu.s, 0); cpu.s++;")
        w("uint8_t v = gen_read(0x0100 | cpu.s, 5);")
        w("cpu.a = v; gen_nz(v);" if m == "PLA" else "cpu_set_p(v);")
        w(e.goto(nxt))
        return
    if mode == "acc":
        e.rom(pc + 1, 5)
        w(ACC_OPS[m])
        w(e.goto(nxt))
        return
    if mode == "impl":
        e.rom(pc + 1, 5)
        if IMPLIED_OPS[m]:
            w(IMPLIED_OPS[m])
        w(e.goto(nxt))
        return
    if mode == "imm":
        e.rom(pc + 1, 5, "v")
        w(READ_OPS[m])
        w(e.goto(nxt))
        return

    # Memory modes: read, write, read-modify-write and SHA/SHX/SHY/TAS.
    cls = "read" if m in READ else "write" if m in WRITE else "rmw"
    sh = m in ("SHA", "SHX", "SHY", "TAS")
    const_ea = None
    ea_set = None   # foreseeable EAs when computed by an absolute index
    e.rom(pc + 1, 0)
    if mode == "zp":
        const_ea = b1
    elif mode in ("zpx", "zpy"):
        reg = "cpu.x" if mode == "zpx" else "cpu.y"
        w("gen_read(%s, 0);" % h4(b1))
        w("uint16_t ea = (uint8_t)(%s + %s);" % (h2(b1), reg))
        ea_set = list(range(256))
    elif mode == "abs":
        e.rom(pc + 2, 0)
        const_ea = base
    elif mode in ("abx", "aby"):
        e.rom(pc + 2, 0)
        reg = "cpu.x" if mode == "abx" else "cpu.y"
        w("uint8_t i = %s;" % reg)
        w("uint16_t ea = (uint16_t)(%s + i);" % h4(base))
        if not sh:
            dummy = "gen_read((uint16_t)(%s | (uint8_t)(%s + i)), 0);" % (h4(base & 0xFF00), h2(base))
            if cls == "read":
                w("if (%s + i > 0xFF) %s" % (h2(base), dummy))
            else:
                w(dummy)
        ea_set = ea_range(base)
    elif mode == "izx":
        w("gen_read(%s, 0);" % h4(b1))
        w("uint8_t zp = (uint8_t)(%s + cpu.x);" % h2(b1))
        w("uint8_t l = gen_read(zp, 0);")
        w("uint8_t h = gen_read((uint8_t)(zp + 1), 0);")
        w("uint16_t ea = (uint16_t)(h << 8 | l);")
    elif mode == "izy":
        w("uint8_t l = gen_read(%s, 0);" % h4(b1))
        w("uint8_t h = gen_read(%s, 0);" % h4((b1 + 1) & 0xFF))
        w("uint8_t i = cpu.y;")
        w("uint16_t ea = (uint16_t)((h << 8 | l) + i);")
        if not sh:
            dummy = "gen_read((uint16_t)(h << 8 | (uint8_t)(l + i)), 0);"
            if cls == "read":
                w("if (l + i > 0xFF) %s" % dummy)
            else:
                w(dummy)
    else:
        raise TranslateError("mode %s of %02X" % (mode, op))

    ea = h4(const_ea) if const_ea is not None else "ea"

    if cls == "read":
        w("uint8_t v = gen_read(%s, 5);" % ea)
        if const_ea is not None:
            call = const_ea < 0x2000
            test = False
        elif ea_set is not None:
            low = sum(1 for a in ea_set if a < 0x2000)
            call = low > 0
            test = 0 < low < len(ea_set)
        else:
            call, test = True, True
        if call:
            if test:
                w("if (rur_cpu_ram_read_policy && ea < 0x2000) v = rur_cpu_ram_read_policy(%s, ea & 0x7FF, v);" % h4(pc))
            else:
                w("if (rur_cpu_ram_read_policy) v = rur_cpu_ram_read_policy(%s, %s & 0x7FF, v);" % (h4(pc), ea))
        w(READ_OPS[m])
        w(e.goto(nxt))
        return

    written = ea
    if sh:
        reg = {"SHA": "cpu.x", "TAS": "cpu.x", "SHX": "cpu.x", "SHY": "cpu.y"}[m]
        if mode == "izy":
            hexpr, lexpr = "h", "l"
        else:
            hexpr, lexpr = h2(base >> 8), h2(base)
        w("gen_read((uint16_t)(%s << 8 | (uint8_t)(%s + i)), 0);" % (hexpr, lexpr))
        w("uint32_t stalls = hw_dma_stalls;")
        w("uint8_t h1 = (uint8_t)(%s + 1);" % hexpr)
        w("uint8_t mask = stalls ? 0xFF : h1;")
        val = {"SHA": "cpu.a & (cpu.x | 0xF5) & mask", "TAS": "cpu.a & (cpu.x | 0xF5) & mask",
               "SHX": "cpu.x & mask", "SHY": "cpu.y & mask"}[m]
        w("uint8_t val = (uint8_t)(%s);" % val)
        w("uint16_t wa = (%s + i > 0xFF) ? (uint16_t)((h1 & %s) << 8 | (ea & 0xFF)) : ea;" % (lexpr, reg))
        if m == "TAS":
            w("cpu.s = cpu.a & cpu.x;")
        w("gen_write(wa, val, 5);")
        written = "wa"
    elif cls == "write":
        val = {"STA": "cpu.a", "STX": "cpu.x", "STY": "cpu.y", "SAX": "(uint8_t)(cpu.a & cpu.x)"}[m]
        w("gen_write(%s, %s, 5);" % (ea, val))
    else:
        newv, after = RMW_OPS[m]
        w("uint8_t m = gen_read(%s, 0);" % ea)
        w("gen_write(%s, m, 0);" % ea)
        w("uint8_t r = %s;" % newv)
        w("gen_write(%s, r, 5);" % ea)
        w(after)

    # The write exit: a write into $8000-$FFFF may have changed the banks.
    if const_ea is not None:
        if const_ea >= 0x8000:
            e.leave_after(nxt)
            return
    elif ea_set is not None:
        high = sum(1 for a in ea_set if a >= 0x8000)
        if high == len(ea_set):
            e.leave_after(nxt)
            return
        if high:
            w("if (%s & 0x8000) { cpu.pc = %s; return; }" % (written, h4(nxt)))
    else:
        w("if (%s & 0x8000) { cpu.pc = %s; return; }" % (written, h4(nxt)))
    w(e.goto(nxt))


def entry_dispatch(entries):
    """The opening of a run function: jump to the label of the entry at pc,
    or return when pc is none of them."""
    if len(entries) == 1:
        return ["    if (cpu.pc != %s) return;" % h4(entries[0]), "    goto L_%04X;" % entries[0]]
    lines = ["    switch (cpu.pc) {"]
    for a in entries:
        lines.append("    case %s: goto L_%04X;" % (h4(a), a))
    lines += ["    default: return;", "    }"]
    return lines


def emit_chunk(name, entries, byte, static=True):
    """A chunk function over the sorted entries; byte(a) as in Emitter."""
    entry_set = set(entries)
    lines = []
    lines.append("%svoid %s(void)" % ("static " if static else "", name))
    lines.append("{")
    lines.extend(entry_dispatch(entries))
    for a in entries:
        op = byte(a)
        n = LENGTH[OPS[op][1]]
        b1 = byte((a + 1) & 0xFFFF) if n > 1 else None
        b2 = byte((a + 2) & 0xFFFF) if n > 2 else None
        lines.append("L_%04X: /* %s %s */" % (a, OPS[op][0], OPS[op][1]))
        lines.append("    GEN_ENTER(%s, %s)" % (h4(a), h2(op)))
        lines.append("    {")
        e = Emitter(byte, lambda t: t in entry_set, a)
        emit_instruction(e, a, op, b1, b2)
        lines.extend(e.out)
        lines.append("    }")
    lines.append("}")
    return lines


# ---------------------------------------------------------------- RAM views

def emit_ram_view(index, view):
    """RAM view: entries, runs of fixed bytes; bytes outside the runs are
    read live. An instruction whose operand bytes are live must be JMP abs
    (its target is then known only at run time)."""
    fixed = {}
    for start, data in view["runs"]:
        for k, b in enumerate(data):
            fixed[(start + k) & 0xFFFF] = b
    entries = sorted(view["entries"])
    entry_set = set(entries)
    lines = ["static void rv%d(void)" % index, "{"]
    lines.extend(entry_dispatch(entries))
    for a in entries:
        if a not in fixed:
            raise TranslateError("RAM view %d: entry $%04X is not in its runs" % (index, a))
        op = fixed[a]
        m, mode = OPS[op]
        n = LENGTH[mode]
        live = [k for k in range(1, n) if ((a + k) & 0xFFFF) not in fixed]
        lines.append("L_%04X: /* %s %s */" % (a, m, mode))
        lines.append("    GEN_ENTER(%s, %s)" % (h4(a), h2(op)))
        lines.append("    {")
        e = Emitter(lambda x: fixed.get(x & 0xFFFF), lambda t: t in entry_set, a)
        if live:
            if not (m == "JMP" and mode == "abs"):
                raise TranslateError("RAM view %d: live operand bytes at $%04X need JMP abs" % (index, a))
            e.rom(a + 1, 0, "l")
            e.rom(a + 2, 5, "h")
            e.w("cpu.pc = (uint16_t)(h << 8 | l); return;")
        else:
            b1 = fixed[(a + 1) & 0xFFFF] if n > 1 else None
            b2 = fixed[(a + 2) & 0xFFFF] if n > 2 else None
            emit_instruction(e, a, op, b1, b2)
        lines.extend(e.out)
        lines.append("    }")
    lines.append("}")
    return lines


def read_capture_file(path):
    """RAM views from the capture log's "insn ADDRESS BYTES COUNT" lines
    (code that ran from RAM on the interpreter): an address that always held
    the same instruction becomes a view whose run is its bytes; a JMP
    absolute whose operand bytes changed becomes a view with only its opcode
    fixed, the operands read live. Other lines are ignored."""
    seen = {}
    if not path or not os.path.exists(path):
        return []
    with open(path, "r", errors="replace") as f:
        for line in f:
            parts = line.split()
            if len(parts) < 3 or parts[0] != "insn":
                continue
            try:
                addr = int(parts[1], 16)
                text = parts[2]
                data = tuple(int(text[k:k + 2], 16) for k in range(0, len(text) - 1, 2))
            except ValueError:
                continue
            if addr > 0xFFFF or not data:
                continue
            seen.setdefault(addr, set()).add(data)
    views = []
    for addr in sorted(seen):
        forms = seen[addr]
        ops = {d[0] for d in forms}
        if len(ops) != 1:
            continue
        op = ops.pop()
        n = LENGTH[OPS[op][1]]
        if any(len(d) < n for d in forms):
            continue
        if len(forms) == 1:
            views.append({"entries": [addr], "runs": [(addr, list(next(iter(forms))[:n]))]})
        elif op == 0x4C:
            views.append({"entries": [addr], "runs": [(addr, [op])]})
    return views


# ---------------------------------------------------------------- output

HEADER = """// Generated by tools/translate.py from %s; do not edit.
#include "translated/native.h"
"""


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, "r") as f:
            if f.read() == text:
                return
    with open(path, "w") as f:
        f.write(text)


def c_string(s):
    if s is None:
        return "nullptr"
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def declared_views(proj, cart, args):
    """The views of the project file that declare their ranges, built from
    the image and checked: {(page, slot): (declaration, entries)}."""
    declared = {}
    for i, v in enumerate(proj.get("view", [])):
        if "ranges" not in v:
            continue
        try:
            d = parse_declared_view(i, v)
            if (d["page"], d["slot"]) in declared:
                raise TranslateError("view %s is declared twice" % d["name"])
        except TranslateError as ex:
            raise TranslateError("%s: %s" % (args.project, ex))
        declared[(d["page"], d["slot"])] = d
    built = {}
    for key, d in sorted(declared.items()):
        try:
            built[key] = (d, build_declared_view(cart, d))
        except TranslateError as ex:
            raise TranslateError("%s: %s" % (args.rom, ex))
    return built


def load_project(path):
    try:
        return toml.load(path)
    except (OSError, toml.TomlDecodeError) as ex:
        raise TranslateError("%s: %s" % (path, ex))


def read_image(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        return data, Cart(data)
    except TranslateError as ex:
        raise TranslateError("%s: %s" % (path, ex))


def generate(args):
    data, cart = read_image(args.rom)
    proj = load_project(args.project)
    base_dir = os.path.dirname(os.path.abspath(args.project))

    feedback = None
    if args.feedback_dir:
        feedback = os.path.join(args.feedback_dir, "%08X" % fnv1a(cart.prg))
        os.makedirs(feedback, exist_ok=True)

    def proj_path(key):
        v = proj.get(key)
        if not v:
            return None
        if feedback:
            return os.path.join(feedback, os.path.basename(v))
        return v if os.path.isabs(v) else os.path.join(base_dir, v)

    tr = proj.get("translate", {})
    board = Board(cart, bool(tr.get("switchable", False)))
    views = {}
    seeds = []
    if tr.get("vectors", True):
        for p in board.pages(7):
            for v in (0xFFFA, 0xFFFC, 0xFFFE):
                t = cart.byte(p, v) | cart.byte(p, v + 1) << 8
                s = (t >> 12) & 7
                for q in board.related(p, 7, s):
                    seeds.append((q, s, t))
    # Views that declare their ranges are built from the declaration alone
    # and checked against its figures; descent and seeds leave them alone.
    declared = declared_views(proj, cart, args)
    exact = set(declared)
    descend(cart, board, views, seeds, True, exact=exact)
    for v in proj.get("view", []):
        if "ranges" in v:
            continue
        page, slot = int(v["page"]), int(v["slot"])
        ents = [(page, slot, int(a)) for a in v.get("entries", [])]
        descend(cart, board, views, ents, bool(v.get("descend", False)),
                (page, slot) if v.get("brk_returns", False) else None, exact)
    descend(cart, board, views, read_seed_file(proj_path("cycle_seed_file")), True, exact=exact)
    summary = []
    for key, (d, ents) in sorted(declared.items()):
        views[key] = ents
        summary.append(declared_view_summary(d, ents))
    views = {k: v for k, v in views.items() if v and k[0] < 128}

    ns = args.namespace
    open_ns = "namespace %s {\n" % ns if ns else ""
    close_ns = "} // namespace %s\n" % ns if ns else ""
    os.makedirs(args.out, exist_ok=True)
    src = os.path.basename(args.rom)
    code_bits = bytearray(65536)
    files = []
    for (page, slot), ents in sorted(views.items()):
        vname = "b%02X_s%d" % (page, slot)
        vbase = 0x8000 + slot * 0x1000

        def byte(a, page=page, vbase=vbase):
            if a < vbase or a >= vbase + 0x1000:
                return None
            return cart.byte(page, a)

        bits = bytearray(512)
        chunks = [[], [], [], []]
        for a in sorted(ents):
            bits[(a & 0xFFF) >> 3] |= 1 << (a & 7)
            chunks[(a & 0xFFF) >> 10].append(a)
            op = cart.byte(page, a)
            m = OPS[op][0]
            n = 2 if m == "BRK" else LENGTH[OPS[op][1]]
            for k in range(n):
                if ((a + k) & 0xFFF) >= (a & 0xFFF) and (a & 0xFFF) + k < 0x1000:
                    o = page * 4096 + ((a + k) & 0xFFF)
                    code_bits[o >> 3] |= 1 << (o & 7)
        out = [HEADER % src, open_ns]
        names = []
        for k in range(4):
            if not chunks[k]:
                names.append("nullptr")
                continue
            name = "chunk_s%d_%04X" % (slot, vbase + k * 0x400)
            names.append(name)
            out.extend(emit_chunk(name, chunks[k], byte))
            out.append("")
        out.append("extern const uint8_t rur_bits_%s[512] = {" % vname)
        for r in range(0, 512, 16):
            out.append("    " + ", ".join("%d" % b for b in bits[r:r + 16]) + ",")
        out.append("};")
        out.append("extern const rur_chunk_fn rur_chunks_%s[4] = { %s };" % (vname, ", ".join(names)))
        out.append(close_ns)
        fname = "view_%s.cpp" % vname
        write_if_changed(os.path.join(args.out, fname), "\n".join(out))
        files.append(fname)

    # RAM views.
    ram_views = list(proj.get("ram_view", []))
    rv = []
    for v in ram_views:
        runs = []
        for r in v.get("runs", []):
            runs.append((int(r["start"]), [int(x) & 0xFF for x in r["bytes"]]))
        rv.append({"entries": [int(a) for a in v.get("entries", [])], "runs": runs})
    covered = {a for v in rv for a in v["entries"]}
    rv.extend(v for v in read_capture_file(proj_path("cycle_capture_file"))
              if not covered.intersection(v["entries"]))

    t = [HEADER % src, open_ns]
    for (page, slot) in sorted(views):
        vname = "b%02X_s%d" % (page, slot)
        t.append("extern const uint8_t rur_bits_%s[512];" % vname)
        t.append("extern const rur_chunk_fn rur_chunks_%s[4];" % vname)
    t.append("")
    t.append("extern const rur_native_view VIEWS[1024] = {")
    for idx in range(1024):
        key = (idx >> 3, idx & 7)
        if key in views:
            vname = "b%02X_s%d" % key
            t.append("    { rur_bits_%s, rur_chunks_%s }, /* %d */" % (vname, vname, idx))
        else:
            t.append("    { nullptr, nullptr },")
    t.append("};")
    t.append("")
    t.append("extern const uint8_t PRG_CODE_BYTES[65536] = {")
    # Trailing zero bytes are left to the zero initialisation.
    last = max((i for i, b in enumerate(code_bits) if b), default=-1)
    for r in range(0, last + 1, 32):
        t.append("    " + ",".join("%d" % b for b in code_bits[r:min(r + 32, last + 1)]) + ",")
    t.append("};")
    t.append("")
    for i, v in enumerate(rv):
        t.extend(emit_ram_view(i, v))
        flat = []
        for s, d in v["runs"]:
            flat.extend(d)
        t.append("static const uint16_t E%d[] = { %s };" % (i, ", ".join(h4(a) for a in sorted(v["entries"]))))
        t.append("static const uint16_t R%d[] = { %s };" % (i, ", ".join("%s, %d" % (h4(s), len(d)) for s, d in v["runs"])))
        t.append("static const uint8_t B%d[] = { %s };" % (i, ", ".join(h2(b) for b in flat)))
        ident = b"".join(a.to_bytes(2, "little") for a in sorted(v["entries"]))
        for s, d in v["runs"]:
            ident += s.to_bytes(2, "little") + len(d).to_bytes(2, "little") + bytes(d)
        t.append("extern const rur_ram_view rur_rv%d = { rv%d, E%d, R%d, B%d, %d, %d, 0x%08Xu, 0x%08Xu };" % (
            i, i, i, i, i, len(v["entries"]), len(v["runs"]), fnv1a(ident), zlib.crc32(bytes(flat)) & 0xFFFFFFFF))
    if rv:
        t.append("extern const rur_ram_view *const rur_native_ram_views[] = { %s };" %
                 ", ".join("&rur_rv%d" % i for i in range(len(rv))))
    else:
        t.append("extern const rur_ram_view *const rur_native_ram_views[] = { nullptr };")
    t.append("extern const uint32_t rur_native_ram_view_count = %d;" % len(rv))

    hooks = proj.get("mod_function_hook", [])
    if hooks:
        rows = []
        for hk in hooks:
            addr = int(hk["addr"])
            ln = int(hk.get("len", 0))
            page = hk.get("page")
            if page is None:
                ps = board.pages((addr >> 12) & 7) if addr >= 0x8000 else []
                page = ps[0] if ps else None
            crc = 0
            if ln and page is not None:
                crc = zlib.crc32(bytes(cart.byte(int(page), addr + k) for k in range(min(ln, 16)))) & 0xFFFFFFFF
            rows.append("{ %s, %s, %d, 0x%08Xu }" % (c_string(hk.get("name")), h4(addr), ln, crc))
        t.append("extern const rur_hook_site rur_native_hook_sites[] = { %s };" % ", ".join(rows))
    else:
        t.append("extern const rur_hook_site rur_native_hook_sites[] = { { nullptr, 0, 0, 0 } };")
    t.append("extern const uint32_t rur_native_hook_site_count = %d;" % len(hooks))

    fds = proj.get("fds", {})
    t.append("extern const uint32_t rur_native_prg_hash = 0x%08Xu;" % fnv1a(cart.prg))
    t.append("extern const uint32_t rur_native_cart_hash = 0x%08Xu;" % cart_hash(cart.info))
    # The mod catalogue's target: CRC-32 of the image after its 16-byte header.
    t.append("extern const uint32_t rur_native_rom_crc32 = 0x%08Xu;" % (zlib.crc32(data[16:]) & 0xFFFFFFFF))
    t.append("extern const uint32_t rur_native_fds_bios_crc32 = 0x%08Xu;" % int(fds.get("bios_crc32", 0)))
    t.append("extern const uint8_t rur_native_console = %d;" % int(proj.get("console", 0)))
    t.append("extern const char *const rur_native_program_name = %s;" % c_string(proj.get("program_name")))
    t.append("extern const char *const rur_native_display_name = %s;" % c_string(proj.get("display_name")))
    t.append("extern const char *const rur_native_fds_bios_path = %s;" % c_string(fds.get("bios")))
    t.append("extern const char *const rur_native_fds_image_path = %s;" % c_string(fds.get("image")))
    t.append("extern const char *const rur_native_fds_hle = %s;" % c_string(fds.get("hle")))
    # The launcher's expected digest: SHA-256 of the image after its 16-byte
    # header, the bytes the launcher's identification hashes.
    body = data[16:] if data[:4] in (b"NES\x1a", b"FDS\x1a") else data
    t.append("extern const char *const rur_native_rom_sha256 = %s;" % c_string(hashlib.sha256(body).hexdigest()))
    t.append(close_ns)
    write_if_changed(os.path.join(args.out, "tables.cpp"), "\n".join(t))
    files.append("tables.cpp")

    # The list of generated files, for the build, and the feedback files
    # that a later build reads (the build watches them).
    write_if_changed(os.path.join(args.out, "files.txt"), "\n".join(files) + "\n")
    watched = [feedback] if feedback else []
    watched += [p for p in (proj_path("cycle_seed_file"), proj_path("cycle_capture_file")) if p]
    write_if_changed(os.path.join(args.out, "feedback.txt"), "".join(p + "\n" for p in watched))
    if feedback:
        sys.stdout.write("translate: %s: feedback files of this image: %s, %s\n" %
                         (src, proj_path("cycle_seed_file"), proj_path("cycle_capture_file")))
    for line in summary:
        sys.stdout.write("translate: %s: %s\n" % (src, line))
    n_ent = sum(len(v) for v in views.values())
    sys.stdout.write("translate: %s: %d views, %d entries, %d RAM views\n" %
                     (src, len(views), n_ent, len(rv)))


def main():
    ap = argparse.ArgumentParser(description="translate a cartridge's 6502 code to C++")
    ap.add_argument("--rom", required=True)
    ap.add_argument("--check", action="store_true", help="only check that the loader takes the image")
    ap.add_argument("--project")
    ap.add_argument("--out")
    ap.add_argument("--namespace", default="")
    ap.add_argument("--feedback-dir", default="")
    args = ap.parse_args()
    if not args.check and not (args.project and args.out):
        ap.error("--project and --out are needed to translate")
    try:
        if args.check:
            cart = read_image(args.rom)[1]
            if args.project:
                declared_views(load_project(args.project), cart, args)
            sys.stdout.write("translate: %s: PRG hash %08X (the name of its feedback folder)\n" %
                             (args.rom, fnv1a(cart.prg)))
        else:
            generate(args)
    except (OSError, TranslateError) as ex:
        sys.stderr.write("translate: %s\n" % ex)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
