#!/usr/bin/env python3
"""Makes the test skin: PNG images with known pixels beside the committed
markup files, a 7z archive of the whole folder (7zz, LZMA2) and an archive of
size-limit entries. Usage: make_test_skin.py SOURCE_DIR OUT_DIR"""
import os
import shutil
import struct
import subprocess
import sys
import zlib


def png(path, width, height, pixel, empty_idat=False):
    """pixel(x, y) -> (r, g, b, a)."""
    rows = bytearray()
    if isinstance(pixel, tuple):  # one colour: one row, repeated
        rows = (b"\0" + bytes(pixel) * width) * height
    else:
        for y in range(height):
            rows.append(0)
            for x in range(width):
                rows.extend(pixel(x, y))
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    if empty_idat:
        data += chunk(b"IDAT", b"")
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def solid(c):
    return c


def nine(x, y):
    # 30 x 30: 5-pixel corners red, green, blue, yellow; edges grey; middle white.
    left, right, top, bottom = x < 5, x >= 25, y < 5, y >= 25
    if top and left: return (255, 0, 0, 255)
    if top and right: return (0, 255, 0, 255)
    if bottom and left: return (0, 0, 255, 255)
    if bottom and right: return (255, 255, 0, 255)
    if left or right or top or bottom: return (128, 128, 128, 255)
    return (255, 255, 255, 255)


def main():
    src, out = sys.argv[1], sys.argv[2]
    skin = os.path.join(out, "skin")
    shutil.rmtree(out, ignore_errors=True)
    shutil.copytree(src, skin)
    r = os.path.join(skin, "res")
    png(os.path.join(r, "red.png"), 10, 10, solid((255, 0, 0, 255)))
    png(os.path.join(r, "blue.png"), 10, 10, solid((0, 0, 255, 255)))
    png(os.path.join(r, "emptyidat.png"), 10, 10, solid((0, 0, 255, 255)), empty_idat=True)
    png(os.path.join(r, "mainWnd", "Cb1.png"), 15, 14, solid((0, 255, 0, 255)))
    png(os.path.join(r, "mainWnd", "installPrg1.png"), 8, 8, solid((200, 200, 200, 255)))
    png(os.path.join(r, "mainWnd", "installPrg2.png"), 8, 8, solid((0, 120, 255, 255)))
    png(os.path.join(r, "mainWnd", "x.png"), 2, 2, solid((1, 2, 3, 255)))
    png(os.path.join(r, "nine.png"), 30, 30, nine)
    png(os.path.join(r, "halfred.png"), 4, 4, solid((255, 0, 0, 128)))
    png(os.path.join(r, "masked.png"), 4, 4,
        lambda x, y: (255, 0, 255, 255) if x < 2 else (0, 0, 255, 255))
    # Tiles: a 2-pixel stripe pattern with 1-pixel corners.
    png(os.path.join(r, "stripes.png"), 4, 1,
        lambda x, y: (255, 255, 255, 255) if x % 2 else (0, 0, 0, 255))
    png(os.path.join(r, "wide.png"), 8193, 1, solid((0, 0, 0, 255)))
    png(os.path.join(r, "huge.png"), 4100, 4100, solid((0, 0, 0, 255)))
    with open(os.path.join(r, "broken.png"), "wb") as f:
        with open(os.path.join(r, "red.png"), "rb") as g:
            f.write(g.read()[:40])
    # The archive, from inside the folder so that names start with "res".
    subprocess.run(["7zz", "a", "-t7z", "-m0=lzma2", "-bd", "-bso0", os.path.join(out, "skin.7z"), "."],
                   cwd=skin, check=True)
    # Size limits: exactly 4 MiB, one byte more, and an empty entry.
    limits = os.path.join(out, "limits")
    os.makedirs(limits)
    limit = 4194304
    body = b"<a>" + b" " * (limit - 7) + b"</a>"
    assert len(body) == limit
    with open(os.path.join(limits, "exact.xml"), "wb") as f:
        f.write(body)
    with open(os.path.join(limits, "over.xml"), "wb") as f:
        f.write(body + b" ")
    open(os.path.join(limits, "empty.xml"), "wb").close()
    subprocess.run(["7zz", "a", "-t7z", "-bd", "-bso0", os.path.join(out, "limits.7z"), "."],
                   cwd=limits, check=True)
    # Two stored entries, one block each; the second one's bytes damaged.
    parts = os.path.join(out, "parts")
    os.makedirs(parts)
    with open(os.path.join(parts, "a.xml"), "wb") as f:
        f.write(b"<a>first entry</a>")
    with open(os.path.join(parts, "b.xml"), "wb") as f:
        f.write(b"<b>second entry</b>")
    two = os.path.join(out, "damaged.7z")
    subprocess.run(["7zz", "a", "-t7z", "-mx0", "-ms=off", "-bd", "-bso0", two, "a.xml", "b.xml"],
                   cwd=parts, check=True)
    with open(two, "rb") as f:
        data = bytearray(f.read())
    at = data.find(b"second entry")
    assert at > 0 and data.find(b"first entry") > 0
    data[at] ^= 0xFF
    with open(two, "wb") as f:
        f.write(data)
    # A solid block that claims 260 MiB: the reader refuses to inflate it.
    with subprocess.Popen(["7zz", "a", "-t7z", "-bd", "-bso0", "-sibig.bin",
                           os.path.join(out, "bomb.7z")], stdin=subprocess.PIPE) as p:
        zeros = bytes(1 << 20)
        for _ in range(260):
            p.stdin.write(zeros)
        p.stdin.close()
        if p.wait() != 0:
            raise SystemExit("7zz failed")


if __name__ == "__main__":
    main()
