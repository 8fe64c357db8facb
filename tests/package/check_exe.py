#!/usr/bin/env python3
"""Reads the program file without running it and checks what Windows will see: the machine,
the GUI subsystem, that only Windows' own DLLs are imported, the protections Windows and its
binary scanners look for, and the manifest, version and icon resources. With the linker's map
it also reads the program's own code: its functions check the stack guard, the options they are
built with fortify the C functions (shown on a probe built with them), and the routines behind
the guard are the program's own.

    check_exe.py EXE i386|amd64 RES_DIR MAP WINDOWS7_API MSVCRT_IMPORTS FORTIFY_PROBE PROBE_MAP
    check_exe.py --seh-probe PROBE.exe    the SEH scan must find the probe's handler
    check_exe.py --import-probe PROBE.exe WINDOWS7_API MSVCRT_IMPORTS
                                          the import rule must name what the probe imports and
                                          Windows 7 lacks
    check_exe.py --injected DLL...        DLLs the tests load into the program: their stack guard
                                          is the program's own, with no CryptoAPI

Exits non-zero on the first difference."""
import fnmatch
import os
import re
import struct
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import pefile

import machine_code
from check import check

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
               "comctl32.dll", "msvcrt.dll", "ntdll.dll"}
MACHINES = {"i386": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"],
            "amd64": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]}
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SECTION = pefile.SECTION_CHARACTERISTICS
DLL = pefile.DLL_CHARACTERISTICS
# The size the program is held to: the C++ runtime's exception support takes most of it, and the
# icon's ten images 60 KiB. GCC 12's runtime (Debian 12) makes the 32-bit program 291 KiB, GCC 14's
# (Debian 13) 330.5 KiB.
MAX_SIZE = 360 * 1024

# The stack protector's guard and failure routines, the program's own (winlib/StackGuard.cpp),
# in place of the runtime's libssp, whose guard comes from CryptoAPI.
GUARD_OBJECT = "libwinlib.a(StackGuard.cpp.obj)"
GUARD_SYMBOLS = ("__stack_chk_guard", "__stack_chk_fail", "__chk_fail")


# Windows 7 is the oldest Windows the program starts on, and its loader refuses a program that
# imports a function it lacks. The rule: every function imported from Windows is one the headers
# declare for Windows 7 (WINDOWS7_API, Windows7Api.h preprocessed with _WIN32_WINNT 0x0601).
# MinGW-w64's headers declare some later functions whatever _WIN32_WINNT says, and some that
# Windows 7 has only with an update: those are refused by these patterns.
UNGUARDED_LATER = ("SetDefaultDllDirectories", "AddDllDirectory", "RemoveDllDirectory",
                   "GetSystemTimePreciseAsFileTime", "GetOverlappedResultEx", "WaitOnAddress",
                   "WakeByAddress*", "*SynchronizationBarrier", "CopyFile2", "CreateFile2",
                   "GetCurrentInputMessageSource", "IsImmersiveProcess", "SetCoalescableTimer",
                   "RegisterSuspendResumeNotification", "*ForDpi", "GetDpiFor*",
                   "*DpiAwareness*")
# msvcrt.dll, the C runtime of Windows itself, is held to what its Windows 7 version exports,
# whatever the C runtime's start-up code or headers name: a function msvcrt.dll exports in some
# version (MSVCRT_IMPORTS, the toolchain's import library for it, listed at build time), but none
# of those Windows 8 and 8.1 added to it (as MinGW-w64's list of msvcrt.dll's exports by Windows
# version records them: Windows 7 added none).
MSVCRT_AFTER_WINDOWS7 = ("_create_locale", "_free_locale", "_get_current_locale", "_wcstod_l",
                         "fabsf", "__jump_unwind", "_memcpy_strict_align",
                         "_CallMemberFunction*", "__ExceptionPtr*", "_W_Getdays", "_W_Getmonths",
                         "_W_Gettnames", "_Wcsftime", "__AdjustPointer", "_libm_sse2_*_precise")


def imports_of(pe):
    """{dll in lower case: [function names]}, ordinals left out."""
    return {entry.dll.decode().lower(): [i.name.decode() for i in entry.imports if i.name]
            for entry in pe.DIRECTORY_ENTRY_IMPORT}


def msvcrt_exports(msvcrt_imports):
    """The names msvcrt.dll exports by its import library's symbols, as nm lists them ("I
    __imp_NAME"; on 32-bit a C name has one underscore more there)."""
    with open(msvcrt_imports) as f:
        symbols = re.findall(r"^[0-9a-fA-F]* *I __imp_(\S+)$", f.read(), re.M)
    if all(s.startswith("_") for s in symbols if not s.startswith("?")):  # 32-bit decoration
        symbols = [s[1:] if s.startswith("_") else s for s in symbols]
    return set(symbols)


def later_than_windows7(imports, windows7_api, msvcrt_imports):
    """The imported functions that Windows 7 lacks, by the rules above."""
    with open(windows7_api) as f:
        declared = set(re.findall(r"[A-Za-z_]\w*", f.read()))
    msvcrt = msvcrt_exports(msvcrt_imports)

    def lacks(dll, name):
        if dll == "msvcrt.dll":
            return (name not in msvcrt
                    or any(fnmatch.fnmatchcase(name, p) for p in MSVCRT_AFTER_WINDOWS7))
        return (name not in declared
                or any(fnmatch.fnmatchcase(name, p) for p in UNGUARDED_LATER))
    return sorted(name for dll, names in imports.items() for name in names if lacks(dll, name))


def check_import_probe(probe, windows7_api, msvcrt_imports):
    """The import rule on a program that imports GetDpiForWindow, which the headers declare only
    for Windows 10, and GetSystemTimePreciseAsFileTime, which they declare for Windows 7 too; and
    on msvcrt.dll imports as start-up code may make them, whether its runtime names them or not."""
    late = later_than_windows7(imports_of(pefile.PE(probe)), windows7_api, msvcrt_imports)
    check(late == ["GetDpiForWindow", "GetSystemTimePreciseAsFileTime"],
          "the import rule finds %s in %s" % (late, probe))
    print("%s: imports what Windows 7 lacks: %s" % (probe, ", ".join(late)))
    # Windows 7's msvcrt.dll has the first three; Windows 8 added _wcstod_l and fabsf, and no
    # msvcrt.dll has the last. Judged against an import library of the case's own, which has every
    # name but the last, so that each half of the rule is held on its own: the toolchain's may
    # lack Windows 8's names, and refuse them for that alone.
    table = {"msvcrt.dll": ["__getmainargs", "_ismbblead", "_iob", "_wcstod_l", "fabsf",
                            "_no_such_function"]}
    with tempfile.TemporaryDirectory() as folder:
        library = os.path.join(folder, "msvcrt-imports.txt")
        with open(library, "w") as f:  # as nm lists a 32-bit import library's symbols
            f.writelines("00000000 I __imp__%s\n" % name for name in table["msvcrt.dll"][:-1])
        late = later_than_windows7(table, windows7_api, library)
    check(late == ["_no_such_function", "_wcstod_l", "fabsf"],
          "the msvcrt.dll rule finds %s in %s" % (late, table))
    print("msvcrt.dll imports that Windows 7 lacks: %s" % ", ".join(late))
    # And the toolchain's own library lists what Windows 7's msvcrt.dll has.
    missing = {"__getmainargs", "_ismbblead", "_iob"} - msvcrt_exports(msvcrt_imports)
    check(not missing, "%s lacks %s" % (msvcrt_imports, sorted(missing)))


def resources(pe):
    """{(type, name): data} for the first language of every resource."""
    found = {}
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in rtype.directory.entries:
            name = str(entry.name) if entry.name is not None else entry.id
            leaf = entry.directory.entries[0].data.struct
            found[(rtype.id, name)] = pe.get_data(leaf.OffsetToData, leaf.Size)
    return found


def check_protections(pe, machine):
    """What BinSkim's rules and Windows look for, as far as a GNU toolchain can give it."""
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    wanted = ["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", "IMAGE_DLLCHARACTERISTICS_NX_COMPAT",
              "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE"]
    wanted += (["IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA"] if machine == "amd64"
               else ["IMAGE_DLLCHARACTERISTICS_NO_SEH"])
    for name in wanted:
        check(flags & DLL[name], "DllCharacteristics %#06x lack %s" % (flags, name))
    # ASLR needs the relocations to move the image.
    check(not pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS[
        "IMAGE_FILE_RELOCS_STRIPPED"], "relocations stripped")
    check(getattr(pe, "DIRECTORY_ENTRY_BASERELOC", None), "no base relocations")
    if machine == "amd64":
        check(pe.OPTIONAL_HEADER.ImageBase > 0xFFFFFFFF,
              "image base %#x is below 4 GiB" % pe.OPTIONAL_HEADER.ImageBase)

    imports_rva = pe.OPTIONAL_HEADER.DATA_DIRECTORY[1].VirtualAddress
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode()
        traits = section.Characteristics
        writable = traits & SECTION["IMAGE_SCN_MEM_WRITE"]
        executable = traits & SECTION["IMAGE_SCN_MEM_EXECUTE"]
        check(not (writable and executable), "section %s is writable and executable" % name)
        check(not (writable and traits & SECTION["IMAGE_SCN_MEM_SHARED"]),
              "section %s is writable and shared between processes" % name)
        check(not (executable and section.contains_rva(imports_rva)),
              "the imports are in an executable section, %s" % name)
    if machine == "i386":
        writes = machine_code.seh_frame_writes(pe)
        check(not writes, "code registers an SEH frame handler, which NO_SEH forbids: %s"
              % ", ".join("%#x %s" % w for w in writes))
    check(pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(), "wrong PE checksum")


def check_own_code(pe, machine, linker_map):
    """Stack protection, shown by the calls the program's own functions make to the stack
    protector's failure routine from each part; and the calls they make to fortified functions,
    if any. The guard and the failure routines must be the program's own, and the runtime's,
    which loads CryptoAPI, must not be linked."""
    fail = linker_map.symbols["__stack_chk_fail"][0]
    guarded, fortified_calls = {}, []
    for part, stretches in linker_map.own_code().items():
        targets = machine_code.direct_calls(pe, machine, stretches)
        guarded[part] = targets.count(fail)
        fortified_calls += fortified_calls_of(linker_map, targets)
        check(guarded[part] > 0, "no function of %s checks the stack guard" % part)
    for symbol in GUARD_SYMBOLS:
        where = linker_map.symbols.get(symbol, (None, "nowhere"))[1]
        check(where == GUARD_OBJECT, "%s comes from %s, not %s" % (symbol, where, GUARD_OBJECT))
    runtime = [w for _, _, _, w in linker_map.sections if "libssp.a(ssp.o)" in w]
    check(not runtime, "the runtime's stack protector (libssp's ssp.o) is linked")
    return guarded, sorted(set(fortified_calls))


def fortified_calls_of(linker_map, targets):
    """The calls to fortified C functions (__memcpy_chk and the like) among the call targets."""
    fortified = {address: name for name, (address, _) in linker_map.symbols.items()
                 if re.fullmatch(r"__\w+_chk", name) and name not in GUARD_SYMBOLS}
    return [fortified[t] for t in targets if t in fortified]


def check_fortify_probe(probe, probe_map, machine):
    """Fortified C functions, shown on a probe built with the program's options (the same
    interface library that gives every part its stack protection): its copy of a length the
    compiler does not know into a buffer whose size it does is a call to __memcpy_chk. The
    program's own code need not have such a copy: whether a runtime's headers and the compiler
    leave one checked at run time depends on what sizes the compiler can trace (GCC 12 with
    MinGW-w64 10 checks one std::wstring copy in the program; GCC 14 with MinGW-w64 12 none)."""
    with open(probe_map) as f:
        linker_map = machine_code.LinkerMap(f.read())
    pe = pefile.PE(probe)
    targets = machine_code.direct_calls(pe, machine, linker_map.code_of("FortifyProbe.cpp.obj"))
    calls = fortified_calls_of(linker_map, targets)
    check(calls, "the program's options fortify no C function: the fortify probe calls none")
    return sorted(set(calls))


def check_seh_probe(probe):
    """The SEH scan on a program that registers a frame handler: it must find the write."""
    writes = machine_code.seh_frame_writes(pefile.PE(probe))
    check(writes, "the SEH scan finds no frame handler in %s" % probe)
    print("%s: registers an SEH frame handler at %s" % (probe, ", ".join("%#x %s" % w for w in writes)))


ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
WINDOWS_SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
WINDOWS_SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def check_manifest(manifest):
    """What the manifest asks of Windows: themed common controls, the user's own rights, and
    that the program scales itself to each monitor's pixels per inch (Per Monitor v2, or v1
    where Windows has no v2), or to the system's where Windows knows only that (7 and 8)."""
    root = ElementTree.fromstring(manifest)
    identities = [i.attrib for i in root.iter(ASM_V1 + "assemblyIdentity")]
    check(identities == [{"type": "win32", "name": "Microsoft.Windows.Common-Controls",
                          "version": "6.0.0.0", "processorArchitecture": "*",
                          "publicKeyToken": "6595b64144ccf1df", "language": "*"}],
          "manifest dependencies %s" % identities)
    levels = [e.attrib for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
    check(levels == [{"level": "asInvoker", "uiAccess": "false"}], "execution level %s" % levels)
    settings = root.findall(ASM_V3 + "application/" + ASM_V3 + "windowsSettings/*")
    found = [(e.tag, e.text) for e in settings]
    check(found == [(WINDOWS_SETTINGS_2005 + "dpiAware", "true"),
                    (WINDOWS_SETTINGS_2016 + "dpiAwareness", "PerMonitorV2, PerMonitor")],
          "Windows settings %s: not DPI-aware per monitor with system awareness before" % found)


def crypto_imports(pe):
    """What the runtime's stack guard (libssp) imports to seed itself: CryptoAPI."""
    return sorted(i.name.decode() for entry in pe.DIRECTORY_ENTRY_IMPORT for i in entry.imports
                  if i.name and i.name.startswith((b"CryptAcquireContext", b"CryptGenRandom")))


def check_injected(dll):
    """A DLL loaded into the running program must not load the cryptographic provider inside
    DllMain, under the loader lock, as libssp's guard would."""
    crypto = crypto_imports(pefile.PE(dll))
    check(not crypto, "%s imports CryptoAPI: %s" % (dll, crypto))
    print("%s: no CryptoAPI imported" % dll)


def check_resources(pe, res):
    found = resources(pe)
    manifest = open(res + "/Tavrimo.manifest", "rb").read()
    check(found.get((RT_MANIFEST, 1)) == manifest, "manifest 1 differs from Tavrimo.manifest")
    check(sum(1 for t, _ in found if t == RT_MANIFEST) == 1, "more than one manifest")
    check_manifest(manifest)

    # The icon as res/make_icon.py drew it, every image 32-bit with alpha: a bitmap, or a PNG in
    # RGBA for 256 pixels.
    group = found.get((RT_GROUP_ICON, "MAINICON"))
    check(group is not None, "no icon MAINICON")
    count = struct.unpack_from("<H", group, 4)[0]
    sizes = []
    for i in range(count):
        width, height, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        image = found[(RT_ICON, icon_id)]
        if image.startswith(b"\x89PNG\r\n\x1a\n"):
            depth, colour = struct.unpack_from(">BB", image, 24)
            rgba = (depth, colour) == (8, 6)
        else:
            rgba = struct.unpack_from("<H", image, 14)[0] == 32
        check(rgba and bits == 32, "icon image %d is not 32-bit with alpha" % i)
        sizes.append((width or 256, height or 256))
    drawn = open(res + "/Tavrimo.ico", "rb").read()
    drawn_sizes = [(width or 256, height or 256) for width, height in
                   (struct.unpack_from("<BB", drawn, 6 + 16 * i)
                    for i in range(struct.unpack_from("<H", drawn, 4)[0]))]
    check(sizes == drawn_sizes, "icon sizes %s, drawn %s" % (sizes, drawn_sizes))

    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS,
           fixed.ProductVersionLS) == (0x10000, 0, 0x10000, 0), "fixed versions are not 1.0.0.0")
    strings = {(table.LangID.decode(), key.decode()): value.decode()
               for info in pe.FileInfo[0] if info.Key == b"StringFileInfo"
               for table in info.StringTable for key, value in table.entries.items()}
    check(strings == {("040904E4", "FileVersion"): "1.0.0.0",
                      ("040904E4", "ProductVersion"): "1.0.0.0"}, "version strings %s" % strings)


def main():
    if sys.argv[1] == "--seh-probe":
        check_seh_probe(sys.argv[2])
        return
    if sys.argv[1] == "--injected":
        for dll in sys.argv[2:]:
            check_injected(dll)
        return
    if sys.argv[1] == "--import-probe":
        check_import_probe(sys.argv[2], sys.argv[3], sys.argv[4])
        return
    exe, machine, res, map_file, windows7_api, msvcrt_imports, probe, probe_map = sys.argv[1:9]
    data = open(exe, "rb").read()
    check(len(data) <= MAX_SIZE, "%d bytes, more than %d KiB" % (len(data), MAX_SIZE // 1024))
    pe = pefile.PE(data=data)
    check(pe.FILE_HEADER.Machine == MACHINES[machine], "machine %#x" % pe.FILE_HEADER.Machine)
    check(pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
          "subsystem %d is not the Windows GUI" % pe.OPTIONAL_HEADER.Subsystem)

    imports = imports_of(pe)
    foreign = [dll for dll in imports if dll not in SYSTEM_DLLS]
    check(not foreign, "imports DLLs that Windows does not have: %s" % foreign)
    # What the program needs of later Windows it looks up at run time.
    late = later_than_windows7(imports, windows7_api, msvcrt_imports)
    check(not late, "functions Windows 7 lacks are imported: %s" % late)
    # The shell and COM load with the first launch, not at start-up.
    check(not {"shell32.dll", "ole32.dll"} & set(imports),
          "the shell or COM loads at start-up: %s" % list(imports))

    check_protections(pe, machine)
    with open(map_file) as f:
        guarded, fortified = check_own_code(pe, machine, machine_code.LinkerMap(f.read()))
    # The stack guard needs no cryptographic provider.
    crypto = crypto_imports(pe)
    check(not crypto, "CryptoAPI is imported: %s" % crypto)
    check_resources(pe, res)
    probe_calls = check_fortify_probe(probe, probe_map, machine)
    print("%s: %s, %d bytes, GUI, imports %s, DllCharacteristics %#06x, stack guard checked at %s "
          "call sites, fortified (the probe calls %s; the program itself %s), manifest (common "
          "controls 6, asInvoker, DPI-aware per monitor), version 1.0.0.0, icon 48+16"
          % (exe, machine, len(data), ", ".join(imports), pe.OPTIONAL_HEADER.DllCharacteristics,
             ", ".join("%d in %s" % (n, part) for part, n in guarded.items()),
             ", ".join(probe_calls), ", ".join(fortified) or "none"))


if __name__ == "__main__":
    main()
