#!/usr/bin/env python3
"""Reads the program file without running it and checks what Windows will see: the machine,
the GUI subsystem, that only Windows' own DLLs are imported, and the manifest, version and icon
resources. Usage: check_exe.py EXE i386|amd64 RES_DIR. Exits non-zero on the first difference."""
import struct
import sys

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
               "comctl32.dll", "msvcrt.dll", "ntdll.dll"}
MACHINES = {"i386": 0x14C, "amd64": 0x8664}
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class Image:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        self.pe32_plus = magic == 0x20B
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.directory = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(16)]
        table = optional + optional_size
        self.sections = [struct.unpack_from("<IIII", data, table + 40 * i + 8) for i in range(sections)]

    def offset(self, rva):
        for virtual_size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise ValueError("address outside every section: %#x" % rva)

    def cstring(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imports(self):
        """{dll: [function names]}, in import order."""
        rva = self.directory[1][0]
        thunk_size = 8 if self.pe32_plus else 4
        found = {}
        while True:
            lookup, _, _, name, address = struct.unpack_from("<IIIII", self.data, self.offset(rva))
            if name == 0:
                return found
            functions = found.setdefault(self.cstring(name), [])
            thunk = lookup or address
            while True:
                entry = int.from_bytes(self.data[self.offset(thunk):self.offset(thunk) + thunk_size],
                                       "little")
                if entry == 0:
                    break
                if not entry >> (thunk_size * 8 - 1):  # by name, not by ordinal
                    functions.append(self.cstring(entry + 2))
                thunk += thunk_size
            rva += 20

    def resources(self):
        """{(type, name): data} for the first language of every resource."""
        base = self.offset(self.directory[2][0])

        def entries(offset):
            named, ids = struct.unpack_from("<HH", self.data, base + offset + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from("<II", self.data, base + offset + 16 + 8 * i)
                if key & 0x80000000:
                    length = struct.unpack_from("<H", self.data, base + (key & 0x7FFFFFFF))[0]
                    start = base + (key & 0x7FFFFFFF) + 2
                    key = self.data[start:start + 2 * length].decode("utf-16-le")
                yield key, target

        found = {}
        for rtype, types in entries(0):
            for name, names in entries(types & 0x7FFFFFFF):
                _, leaf = next(entries(names & 0x7FFFFFFF))
                rva, size = struct.unpack_from("<II", self.data, base + leaf)
                found[(rtype, name)] = self.data[self.offset(rva):self.offset(rva) + size]
        return found


def version_blocks(data, offset=0):
    """Walks a VS_VERSIONINFO tree: yields (path, value bytes, value type)."""
    def walk(offset, end, path):
        while offset < end:
            length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
            key_end = data.index(b"\0\0", offset + 6)
            while (key_end - offset - 6) % 2:
                key_end = data.index(b"\0\0", key_end + 1)
            key = data[offset + 6:key_end].decode("utf-16-le")
            value = (key_end + 2 + 3) & ~3
            size = value_length * (2 if value_type == 1 else 1)
            yield path + [key], data[value:value + size], value_type
            children = (value + size + 3) & ~3
            yield from walk(children, offset + length, path + [key])
            offset = (offset + length + 3) & ~3
    return walk(offset, len(data), [])


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)


def main():
    exe, machine, res = sys.argv[1:4]
    data = open(exe, "rb").read()
    # The size the program is held to: the C++ runtime's exception support takes most of it.
    check(len(data) <= 320 * 1024, "%d bytes, more than 320 KiB" % len(data))
    image = Image(data)
    check(image.machine == MACHINES[machine], "machine %#x" % image.machine)
    check(image.subsystem == 2, "subsystem %d is not the Windows GUI" % image.subsystem)
    imports = image.imports()
    foreign = [dll for dll in imports if dll.lower() not in SYSTEM_DLLS]
    check(not foreign, "imports DLLs that Windows does not have: %s" % foreign)
    functions = {function for names in imports.values() for function in names}
    # Looked up at run time: as an import, Windows 7 without its 2011 loader update would refuse
    # to start the program.
    check("SetDefaultDllDirectories" not in functions, "SetDefaultDllDirectories is imported")
    # The shell and COM load with the first launch, not at start-up.
    check(not {"shell32.dll", "ole32.dll"} & {dll.lower() for dll in imports},
          "the shell or COM loads at start-up: %s" % list(imports))

    resources = image.resources()
    manifest = open(res + "/Tavrimo.manifest", "rb").read()
    check(resources.get((RT_MANIFEST, 1)) == manifest, "manifest 1 differs from Tavrimo.manifest")
    check(sum(1 for t, _ in resources if t == RT_MANIFEST) == 1, "more than one manifest")

    group = resources.get((RT_GROUP_ICON, "MAINICON"))
    check(group is not None, "no icon MAINICON")
    count = struct.unpack_from("<H", group, 4)[0]
    sizes = []
    for i in range(count):
        width, height, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        header = resources[(RT_ICON, icon_id)]
        check(struct.unpack_from("<H", header, 14)[0] == 32 and bits == 32,
              "icon image %d is not 32-bit" % i)
        sizes.append((width or 256, height or 256))
    check(sizes == [(48, 48), (16, 16)], "icon sizes %s" % sizes)

    blocks = list(version_blocks(resources[(RT_VERSION, 1)]))
    fixed = blocks[0][1]
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    check(signature == 0xFEEF04BD, "no fixed version information")
    check((file_ms, file_ls, product_ms, product_ls) == (0x10000, 0, 0x10000, 0),
          "fixed versions are not 1.0.0.0")
    strings = {tuple(path[2:]): value.decode("utf-16-le").rstrip("\0")
               for path, value, kind in blocks if path[:2] == ["VS_VERSION_INFO", "StringFileInfo"]
               and len(path) == 4 and kind == 1}
    check(strings == {("040904E4", "FileVersion"): "1.0.0.0",
                      ("040904E4", "ProductVersion"): "1.0.0.0"}, "version strings %s" % strings)
    print("%s: %s, %d bytes, GUI, imports %s, manifest, version 1.0.0.0, icon 48+16"
          % (exe, machine, len(data), ", ".join(imports)))


if __name__ == "__main__":
    main()
