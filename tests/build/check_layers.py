#!/usr/bin/env python3
"""Fails when a production file includes a header from a higher layer.

Usage: check_layers.py SOURCE_ROOT [LAYER_TABLE]

The layer order lives in one table (tests/build/layers.txt by default). Every
.cpp/.h/.c file under the table's folders is read; each include whose path
starts with a folder of the table, or with tools/, tests/ or bench/, is
checked. Violations are printed as "file:line: includes "header" (why)".
"""

import os
import re
import sys

# Folders above every production layer.
UNCHECKED_TOP = ("tools", "tests", "bench")

INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
SOURCE_SUFFIXES = (".cpp", ".h", ".c", ".hpp", ".inl")


def read_table(path):
    layers = {}  # folder -> (rank, set of forbidden folders)
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            allowed, _, forbidden = line.partition("!")
            fields = allowed.split()
            if len(fields) != 2 or not fields[0].isdigit():
                raise SystemExit(f"{path}:{number}: expected 'rank folder [! folder...]'")
            layers[fields[1].strip("/")] = (int(fields[0]), set(forbidden.split()))
    if not layers:
        raise SystemExit(f"{path}: no layers")
    return layers


def folder_of(path, folders):
    """The deepest table folder that holds path, or None."""
    best = None
    for folder in folders:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def within(folder, forbidden):
    return any(folder == f or folder.startswith(f + "/") for f in forbidden)


def check(root, layers):
    problems = []
    tops = sorted({folder.split("/")[0] for folder in layers})
    for top in tops:
        for directory, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(directory, name)
                relative = os.path.relpath(full, root).replace(os.sep, "/")
                own = folder_of(relative, layers)
                if own is None:
                    continue
                rank, forbidden = layers[own]
                with open(full, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        header = match.group(1)
                        why = None
                        if header.split("/")[0] in UNCHECKED_TOP:
                            why = "tools, tests and bench are above every layer"
                        else:
                            target = folder_of(header, layers)
                            if target is None:
                                continue
                            target_rank = layers[target][0]
                            if target_rank > rank:
                                why = f"{target} (layer {target_rank}) is above {own} (layer {rank})"
                            elif within(target, forbidden):
                                why = f"{own} may not include {target}"
                        if why:
                            problems.append(f'{relative}:{number}: includes "{header}" ({why})')
    return problems


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = sys.argv[1]
    table = sys.argv[2] if len(sys.argv) == 3 else os.path.join(root, "tests/build/layers.txt")
    layers = read_table(table)
    problems = check(root, layers)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) reach a higher layer (order: {table})")
        return 1
    print(f"ok: every include looks down ({table})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
