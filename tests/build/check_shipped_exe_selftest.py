#!/usr/bin/env python3
"""The header check fails on copies of the installer that lack what it checks.

    check_shipped_exe_selftest.py EXE

Each copy clears one thing in an otherwise passing EXE; the check must then
fail on exactly that line.
"""
import os
import struct
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_shipped_exe.py")


def run_check(data):
    with tempfile.NamedTemporaryFile(suffix=".exe", delete=False) as f:
        f.write(data)
    try:
        return subprocess.run([sys.executable, CHECK, f.name], capture_output=True, text=True).stdout
    finally:
        os.unlink(f.name)


def main():
    with open(sys.argv[1], "rb") as f:
        exe = f.read()
    pe = struct.unpack_from("<I", exe, 0x3C)[0]
    characteristics = pe + 22
    opt = pe + 24
    dll_characteristics = opt + 70

    def clear16(offset, bits):
        def mutate(data):
            value = struct.unpack_from("<H", data, offset)[0] & ~bits
            return data[:offset] + struct.pack("<H", value) + data[offset + 2:]
        return mutate

    def set_u16(offset, value):
        return lambda data: data[:offset] + struct.pack("<H", value) + data[offset + 2:]

    def clear_directory(index):
        at = opt + 96 + 8 * index
        return lambda data: data[:at] + bytes(8) + data[at + 8:]

    cases = [
        ("machine i386", set_u16(pe + 4, 0x8664)),
        ("LARGE_ADDRESS_AWARE", clear16(characteristics, 0x0020)),
        ("DYNAMIC_BASE", clear16(dll_characteristics, 0x0040)),
        ("relocations kept", clear_directory(5)),
        ("NX_COMPAT", clear16(dll_characteristics, 0x0100)),
        ("TERMINAL_SERVER_AWARE", clear16(dll_characteristics, 0x8000)),
        ("size within", lambda data: data + bytes(2 * 1024 * 1024)),
    ]
    failures = 0
    baseline = run_check(exe)
    if "FAIL" in baseline:
        print("FAIL the unchanged program does not pass:\n" + baseline)
        return 1
    for what, mutate in cases:
        out = run_check(mutate(exe))
        failed = [line for line in out.splitlines() if line.startswith("FAIL ") and not line.startswith("FAIL /")]
        if len(failed) == 1 and failed[0].startswith("FAIL " + what):
            print("ok   cleared %s: %s" % (what, failed[0]))
        else:
            print("FAIL cleared %s, the check said:\n%s" % (what, out))
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
