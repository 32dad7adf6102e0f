#!/usr/bin/env python3
"""Checks the headers of the shipped installer, as a user's Windows reads them.

    check_shipped_exe.py EXE [MAX_BYTES]

- machine i386: the product is a 32-bit program;
- LARGE_ADDRESS_AWARE: 4 GB of address space under a 64-bit Windows, not 2;
- DYNAMIC_BASE with its relocations kept (without them the loader cannot
  move the image, and the flag is a lie), NX_COMPAT, TERMINAL_SERVER_AWARE;
- only Windows system DLLs imported: the runtime is linked in;
- a manifest and a version resource;
- at most MAX_BYTES (2 MiB) on disk.

Prints one line per check ("ok" or "FAIL") and exits 1 on any failure.
"""
import os
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from pe_file import Pe, RT_MANIFEST, RT_VERSION  # noqa: E402

MACHINE_I386 = 0x014C
FILE_LARGE_ADDRESS_AWARE = 0x0020
DLL_DYNAMIC_BASE = 0x0040
DLL_NX_COMPAT = 0x0100
DLL_TERMINAL_SERVER_AWARE = 0x8000
RELOCS_STRIPPED = 0x0001

# The DLLs of every Windows the installer supports (Windows 7 on). A DLL
# outside this list would have to travel beside the installer.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll",
    "dwmapi.dll", "gdi32.dll", "gdiplus.dll", "imm32.dll", "iphlpapi.dll",
    "kernel32.dll", "msimg32.dll", "msvcrt.dll", "netapi32.dll", "normaliz.dll",
    "ntdll.dll", "ole32.dll", "oleacc.dll", "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll", "secur32.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll",
    "urlmon.dll", "user32.dll", "userenv.dll", "uxtheme.dll", "version.dll",
    "wininet.dll", "winhttp.dll", "wintrust.dll", "wldap32.dll", "ws2_32.dll",
    "wtsapi32.dll",
}


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    path = sys.argv[1]
    limit = int(sys.argv[2]) if len(sys.argv) == 3 else 2 * 1024 * 1024
    with open(path, "rb") as f:
        data = f.read()
    try:
        pe = Pe(data)
        imports = pe.imports()
        resources = pe.resource_types()
    except (ValueError, struct.error) as error:
        print("FAIL %s: %s" % (path, error))
        return 1
    relocs_rva, relocs_size = pe.directory(5)
    foreign = sorted(n for n in imports if n.lower() not in SYSTEM_DLLS)
    checks = [
        ("machine i386", pe.machine == MACHINE_I386, "machine 0x%04x" % pe.machine),
        ("LARGE_ADDRESS_AWARE", pe.characteristics & FILE_LARGE_ADDRESS_AWARE, ""),
        ("DYNAMIC_BASE", pe.dll_characteristics & DLL_DYNAMIC_BASE, ""),
        ("relocations kept",
         relocs_rva and relocs_size and not pe.characteristics & RELOCS_STRIPPED,
         "base relocation directory %d bytes, characteristics 0x%04x"
         % (relocs_size, pe.characteristics)),
        ("NX_COMPAT", pe.dll_characteristics & DLL_NX_COMPAT, ""),
        ("TERMINAL_SERVER_AWARE", pe.dll_characteristics & DLL_TERMINAL_SERVER_AWARE, ""),
        ("only system DLLs imported", imports and not foreign,
         "imports " + ", ".join(foreign or ["nothing"])),
        ("manifest", RT_MANIFEST in resources, "no RT_MANIFEST resource"),
        ("version resource", RT_VERSION in resources, "no RT_VERSION resource"),
        ("size within %d bytes" % limit, len(data) <= limit, "%d bytes" % len(data)),
    ]
    status = 0
    for what, passed, detail in checks:
        if passed:
            print("ok   %s" % what)
        else:
            print("FAIL %s: %s" % (what, detail or "flag not set"))
            status = 1
    print("%s %s (%d bytes; imports %s)" % ("ok  " if status == 0 else "FAIL", path, len(data),
                                            " ".join(imports)))
    return status


if __name__ == "__main__":
    sys.exit(main())
