"""Reads a program's machine code for check_exe.py: which object of the link each stretch of code
came from (the linker's map), what the program's own functions call, and whether any code
registers an SEH frame handler. Disassembles with Capstone (Debian's python3-capstone)."""
import re

import capstone
from capstone import x86

# The objects of the program's own parts, as the linker's map names them.
OWN_PARTS = {
    "app": ("CMakeFiles/Tavrimo.dir/", "libmainform.a("),
    "godmode": ("libgodmode.a(",),
    "winlib": ("libwinlib.a(",),
}


class LinkerMap:
    """The input sections and symbols of a GNU ld map (-Wl,-Map): each section's name, address,
    size and object, and each symbol's address and the object that defines it. Symbols are named
    as the map prints them: without the underscore the 32-bit ABI puts before C names."""

    def __init__(self, text):
        self.sections = []  # (name, address, size, object)
        self.symbols = {}  # name -> (address, object)
        lines = text.splitlines()
        pending = None  # a section name too long to share its line with the rest
        where = None  # the object of the last section, which defines the symbols below it
        for line in lines[lines.index("Linker script and memory map") + 1:]:
            named = re.match(r"^ (\.\S+)\s*$", line)
            placed = re.match(r"^ (\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            symbol = re.match(r"^\s+0x([0-9a-f]+)\s+([A-Za-z_.$?][^=]*)$", line)
            if named:
                pending = named.group(1)
            elif placed and (placed.group(1) or pending):
                where = placed.group(4)
                self.sections.append((placed.group(1) or pending, int(placed.group(2), 16),
                                      int(placed.group(3), 16), where))
                pending = None
            elif symbol and where:
                self.symbols[symbol.group(2).strip()] = (int(symbol.group(1), 16), where)
                pending = None
            else:
                pending = None

    def own_code(self):
        """{part: [(address, size)]} of the code of the program's own objects."""
        return {part: [stretch for o in objects for stretch in self.code_of(o)]
                for part, objects in OWN_PARTS.items()}

    def code_of(self, obj):
        """[(address, size)] of the code of the objects whose names hold obj."""
        return [(address, size) for name, address, size, where in self.sections
                if name.startswith(".text") and size and obj in where]


def _disassembler(machine):
    cs = capstone.Cs(capstone.CS_ARCH_X86,
                     capstone.CS_MODE_64 if machine == "amd64" else capstone.CS_MODE_32)
    cs.detail = True
    cs.skipdata = True  # past padding and data between functions
    return cs


def direct_calls(pe, machine, stretches):
    """The targets of every direct call in the stretches of code [(address, size)], one per
    call site."""
    cs = _disassembler(machine)
    targets = []
    for address, size in stretches:
        code = pe.get_data(address - pe.OPTIONAL_HEADER.ImageBase, size)
        for insn in cs.disasm(code, address):
            if (insn.id == x86.X86_INS_CALL and len(insn.operands) == 1
                    and insn.operands[0].type == x86.X86_OP_IMM):
                targets.append(insn.operands[0].imm)
    return targets


# What a register loaded from fs holds, and the offsets in it that chain SEH frames: the thread
# block's own address (fs:[0x18]), whose first field is the head of the chain, and the head itself
# (fs:[0]), the newest registration record: its link and its handler.
_FS_LOADS = {0x18: (0,), 0: (0, 4)}


def _fs_operand(operand):
    """The offset in fs a memory operand addresses alone, or None."""
    memory = operand.mem
    if (operand.type == x86.X86_OP_MEM and memory.segment == x86.X86_REG_FS
            and memory.base == 0 and memory.index == 0):
        return memory.disp
    return None


def seh_frame_writes(pe):
    """Instructions of a 32-bit program that write the SEH frame chain: to fs:[0] itself, or
    through a register just loaded with the thread block's address (fs:[0x18], as NtCurrentTeb()
    compiles) or with the head of the chain (fs:[0]). [(address, text)]."""
    cs = _disassembler("i386")
    found = []
    for section in pe.sections:
        if not section.Characteristics & 0x20000000:  # IMAGE_SCN_MEM_EXECUTE
            continue
        start = pe.OPTIONAL_HEADER.ImageBase + section.VirtualAddress
        loaded = {}  # register -> the offsets in what it points to that chain frames
        for insn in cs.disasm(section.get_data(), start):
            if insn.id == 0:  # bytes that are not code
                loaded.clear()
                continue
            operands = insn.operands
            for operand in operands:
                if operand.type != x86.X86_OP_MEM or not operand.access & capstone.CS_AC_WRITE:
                    continue
                memory = operand.mem
                through = (memory.segment == 0 and memory.index == 0
                           and memory.disp in loaded.get(memory.base, ()))
                if _fs_operand(operand) == 0 or through:
                    found.append((insn.address, "%s %s" % (insn.mnemonic, insn.op_str)))
            for register in insn.regs_access()[1]:
                loaded.pop(register, None)
            if (insn.id == x86.X86_INS_MOV and operands[0].type == x86.X86_OP_REG
                    and _fs_operand(operands[1]) in _FS_LOADS):
                loaded[operands[0].reg] = _FS_LOADS[_fs_operand(operands[1])]
            if (insn.group(capstone.CS_GRP_CALL) or insn.group(capstone.CS_GRP_RET)
                    or insn.id == x86.X86_INS_JMP):
                loaded.clear()
    return found
