#!/usr/bin/env python3
"""Checks that a built QuillonSetup.exe holds a release's settings.

    release_check.py EXE --version X.Y.Z --publisher NAME
                     --download-url URL --collector-url URL

- the version resource's file and product versions are X.Y.Z.0;
- the pinned publisher, the package address and the collector are compiled
  in (the first two as UTF-16 text, the collector as UTF-8, as the programs
  keep them), each followed by its terminating zero.

Prints one line per check ("ok" or "FAIL") and exits 1 on any failure.
"""
import argparse
import os
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_file import Pe  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--version", required=True)
    parser.add_argument("--publisher", required=True)
    parser.add_argument("--download-url", required=True)
    parser.add_argument("--collector-url", required=True)
    args = parser.parse_args()
    with open(args.exe, "rb") as f:
        data = f.read()
    try:
        versions = Pe(data).fixed_versions()
    except (ValueError, struct.error) as error:
        print("FAIL %s: %s" % (args.exe, error))
        return 1
    expected = args.version + ".0"
    checks = [
        ("version %s" % args.version, versions == (expected, expected),
         "the version resource says %s" % (versions,)),
    ]
    for name, text, encoding, terminator in (
            ("publisher", args.publisher, "utf-16-le", b"\0\0"),
            ("download address", args.download_url, "utf-16-le", b"\0\0"),
            ("collector", args.collector_url, "utf-8", b"\0")):
        checks.append((name, text.encode(encoding) + terminator in data,
                       "%r is not in the program" % text))
    failed = 0
    for name, ok, reason in checks:
        print("ok   %s" % name if ok else "FAIL %s: %s" % (name, reason))
        failed += not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
