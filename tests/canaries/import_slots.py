"""Import slots of a PE file (32- or 64-bit), as they are stored in the file.

  import_slots.py null EXE          reads "ADDRESS NAME" lines (nm's __imp_
                                    symbols) and prints the names whose slot
                                    holds 0
  import_slots.py clear EXE ADDRESS  writes 0 into the slot at ADDRESS
"""
import struct
import sys


def slot_layout(data):
    """(slot format, [(virtual address, raw size, raw offset)]) of the file."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    # PE32 (0x10b): 4-byte image base at 28 and slots; PE32+ (0x20b): 8 bytes, base at 24.
    wide = struct.unpack_from("<H", data, pe + 24)[0] == 0x20B
    base = (struct.unpack_from("<Q", data, pe + 24 + 24)[0] if wide
            else struct.unpack_from("<I", data, pe + 24 + 28)[0])
    sections = []
    for i in range(count):
        at = pe + 24 + optional + 40 * i
        _, va, rawsize, raw = struct.unpack_from("<IIII", data, at + 8)
        sections.append((base + va, rawsize, raw))
    return ("<Q" if wide else "<I"), sections


def file_offset(sections, address):
    for va, size, raw in sections:
        if va <= address < va + size:
            return raw + address - va
    return None


def main():
    mode, exe = sys.argv[1], sys.argv[2]
    with open(exe, "rb") as f:
        data = bytearray(f.read())
    slot, sections = slot_layout(data)
    if mode == "null":
        for line in sys.stdin:
            address, name = line.split()
            at = file_offset(sections, int(address, 16))
            if at is not None and struct.unpack_from(slot, data, at)[0] == 0:
                print(name)
    elif mode == "clear":
        at = file_offset(sections, int(sys.argv[3], 16))
        if at is None:
            sys.exit("no section holds the slot " + sys.argv[3])
        struct.pack_into(slot, data, at, 0)
        with open(exe, "wb") as f:
            f.write(data)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
