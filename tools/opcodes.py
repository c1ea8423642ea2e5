"""The 6502 opcode map of the console's CPU: mnemonic and addressing mode of
all 256 opcodes, as the interpreter decodes them. Used by the translator."""

_MAP = """
BRK impl|ORA izx|JAM impl|SLO izx|NOP zp|ORA zp|ASL zp|SLO zp|PHP impl|ORA imm|ASL acc|ANC imm|NOP abs|ORA abs|ASL abs|SLO abs
BPL rel|ORA izy|JAM impl|SLO izy|NOP zpx|ORA zpx|ASL zpx|SLO zpx|CLC impl|ORA aby|NOP impl|SLO aby|NOP abx|ORA abx|ASL abx|SLO abx
JSR abs|AND izx|JAM impl|RLA izx|BIT zp|AND zp|ROL zp|RLA zp|PLP impl|AND imm|ROL acc|ANC imm|BIT abs|AND abs|ROL abs|RLA abs
BMI rel|AND izy|JAM impl|RLA izy|NOP zpx|AND zpx|ROL zpx|RLA zpx|SEC impl|AND aby|NOP impl|RLA aby|NOP abx|AND abx|ROL abx|RLA abx
RTI impl|EOR izx|JAM impl|SRE izx|NOP zp|EOR zp|LSR zp|SRE zp|PHA impl|EOR imm|LSR acc|ALR imm|JMP abs|EOR abs|LSR abs|SRE abs
BVC rel|EOR izy|JAM impl|SRE izy|NOP zpx|EOR zpx|LSR zpx|SRE zpx|CLI impl|EOR aby|NOP impl|SRE aby|NOP abx|EOR abx|LSR abx|SRE abx
RTS impl|ADC izx|JAM impl|RRA izx|NOP zp|ADC zp|ROR zp|RRA zp|PLA impl|ADC imm|ROR acc|ARR imm|JMP ind|ADC abs|ROR abs|RRA abs
BVS rel|ADC izy|JAM impl|RRA izy|NOP zpx|ADC zpx|ROR zpx|RRA zpx|SEI impl|ADC aby|NOP impl|RRA aby|NOP abx|ADC abx|ROR abx|RRA abx
NOP imm|STA izx|NOP imm|SAX izx|STY zp|STA zp|STX zp|SAX zp|DEY impl|NOP imm|TXA impl|ANE imm|STY abs|STA abs|STX abs|SAX abs
BCC rel|STA izy|JAM impl|SHA izy|STY zpx|STA zpx|STX zpy|SAX zpy|TYA impl|STA aby|TXS impl|TAS aby|SHY abx|STA abx|SHX aby|SHA aby
LDY imm|LDA izx|LDX imm|LAX izx|LDY zp|LDA zp|LDX zp|LAX zp|TAY impl|LDA imm|TAX impl|LXA imm|LDY abs|LDA abs|LDX abs|LAX abs
BCS rel|LDA izy|JAM impl|LAX izy|LDY zpx|LDA zpx|LDX zpy|LAX zpy|CLV impl|LDA aby|TSX impl|LAS aby|LDY abx|LDA abx|LDX aby|LAX aby
CPY imm|CMP izx|NOP imm|DCP izx|CPY zp|CMP zp|DEC zp|DCP zp|INY impl|CMP imm|DEX impl|SBX imm|CPY abs|CMP abs|DEC abs|DCP abs
BNE rel|CMP izy|JAM impl|DCP izy|NOP zpx|CMP zpx|DEC zpx|DCP zpx|CLD impl|CMP aby|NOP impl|DCP aby|NOP abx|CMP abx|DEC abx|DCP abx
CPX imm|SBC izx|NOP imm|ISC izx|CPX zp|SBC zp|INC zp|ISC zp|INX impl|SBC imm|NOP impl|SBC imm|CPX abs|SBC abs|INC abs|ISC abs
BEQ rel|SBC izy|JAM impl|ISC izy|NOP zpx|SBC zpx|INC zpx|ISC zpx|SED impl|SBC aby|NOP impl|ISC aby|NOP abx|SBC abx|INC abx|ISC abx
"""

OPS = []
for _line in _MAP.strip().splitlines():
    for _cell in _line.split("|"):
        _m, _mode = _cell.split()
        OPS.append((_m, _mode))
assert len(OPS) == 256

LENGTH = {"impl": 1, "acc": 1, "imm": 2, "zp": 2, "zpx": 2, "zpy": 2, "izx": 2,
          "izy": 2, "rel": 2, "abs": 3, "abx": 3, "aby": 3, "ind": 3}

READ = {"LDA", "LDX", "LDY", "ORA", "AND", "EOR", "ADC", "SBC", "CMP", "CPX",
        "CPY", "BIT", "LAX", "LAS", "NOP"}
WRITE = {"STA", "STX", "STY", "SAX", "SHA", "SHX", "SHY", "TAS"}
RMW = {"ASL", "LSR", "ROL", "ROR", "INC", "DEC", "SLO", "RLA", "SRE", "RRA",
       "DCP", "ISC"}
BRANCH = {"BPL": "!cpu.n", "BMI": "cpu.n", "BVC": "!cpu.v", "BVS": "cpu.v",
          "BCC": "!cpu.c", "BCS": "cpu.c", "BNE": "!cpu.z", "BEQ": "cpu.z"}
UNDOCUMENTED = set()
_DOC = {"BRK", "ORA", "ASL", "PHP", "BPL", "CLC", "JSR", "AND", "BIT", "ROL",
        "PLP", "BMI", "SEC", "RTI", "EOR", "LSR", "PHA", "JMP", "BVC", "CLI",
        "RTS", "ADC", "ROR", "PLA", "BVS", "SEI", "STA", "STY", "STX", "DEY",
        "TXA", "BCC", "TYA", "TXS", "LDY", "LDA", "LDX", "TAY", "TAX", "BCS",
        "CLV", "TSX", "CPY", "CMP", "DEC", "INY", "DEX", "BNE", "CLD", "CPX",
        "SBC", "INC", "INX", "BEQ", "SED"}
for _op, (_m, _mode) in enumerate(OPS):
    if _m not in _DOC or (_op == 0xEA) is False and _m == "NOP" or _op == 0xEB:
        if not (_op == 0xEA):
            UNDOCUMENTED.add(_op)
UNDOCUMENTED.discard(0xEA)


def length(op):
    return LENGTH[OPS[op][1]]
