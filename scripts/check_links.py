#!/usr/bin/env python3
"""Checks the layers where the linker sees them: every symbol an object file
of a folder leaves undefined must be defined in its own folder, in a folder
its row of ARCHITECTURE.md's table may use (scripts/check_layers.py reads
the table), or outside the tree (the C++ runtime, FFmpeg's libraries...).
An include check cannot see a function declared in a folder's header but
defined above it; this one does.

    scripts/check_links.py BUILD_DIR [ROOT]

BUILD_DIR is a CMake build tree (its objects under CMakeFiles/*.dir/); ROOT
defaults to the repository.  Known upward references are listed in
scripts/upward_links.txt, one "SOURCE SYMBOL" a line (the source file whose
object uses the symbol, the symbol as nm names it): a reference found and
not listed fails, and so does a listed one that is gone (take it off the
list), so that the list only shrinks.  Prints every upward reference and
exits 1 on a new or a stale one."""

import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

# The replaceable allocation functions: the command defines its own
# (cli/allocation_functions.cpp), the C++ runtime defines them for the rest.
REPLACEABLE = ("_Znw", "_Zna", "_Zdl", "_Zda")
# The length of scripts/upward_links.txt (23 when it was made): lower it
# with the list, never raise it.
KNOWN_CEILING = 20
STRONG = set("TDBRC")  # defined once: code, data, zeroed data, constants, common
WEAK = set("WVu")  # inline functions and templates, defined in every user


def object_files(build_dir, root):
    """Source path in the tree (as CMake names its object) -> object file,
    one for each source even where two targets build it; objects of sources
    the tree no longer holds are left out."""
    objects = {}
    files = os.path.join(build_dir, "CMakeFiles")
    for target in sorted(os.listdir(files)):
        if not target.endswith(".dir"):
            continue
        top = os.path.join(files, target)
        for folder, _, names in os.walk(top):
            for name in sorted(names):
                if name.endswith(".o"):
                    source = os.path.relpath(os.path.join(folder, name), top)[:-len(".o")]
                    if os.path.isfile(os.path.join(root, source)):
                        objects.setdefault(source, os.path.join(folder, name))
    return objects


def read_symbols(objects):
    """(defined, undefined): symbol -> {strong: set of sources, weak: ...};
    source -> set of undefined symbols."""
    by_path = {path: source for source, path in objects.items()}
    defined, undefined = {}, {}
    paths = sorted(by_path)
    for start in range(0, len(paths), 200):
        out = subprocess.run(["nm", "-P", "-A"] + paths[start:start + 200], check=True, capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            where, _, rest = line.partition(": ")
            fields = rest.split()
            if len(fields) < 2 or where not in by_path:
                continue
            symbol, kind, source = fields[0], fields[1], by_path[where]
            if kind == "U":
                undefined.setdefault(source, set()).add(symbol)
            elif kind in STRONG or kind in WEAK:
                entry = defined.setdefault(symbol, {"strong": set(), "weak": set()})
                entry["strong" if kind in STRONG else "weak"].add(source)
    return defined, undefined


def folder_of(source):
    return source.split("/")[0]


def upward_references(objects, table):
    """Sorted (source, symbol, defining folders) of every symbol an object of
    a folder uses that only folders it may not use define."""
    defined, undefined = read_symbols(objects)
    found = set()
    for source, symbols in undefined.items():
        folder = folder_of(source)
        if folder not in table.levels:
            continue
        allowed = {folder} | table.may_use[folder] | {
            name for name, level in table.levels.items() if level == table.levels[folder]}
        for symbol in symbols:
            entry = defined.get(symbol)
            if not entry or symbol.startswith(REPLACEABLE):
                continue  # outside the tree
            definers = {folder_of(s) for s in (entry["strong"] or entry["weak"])}
            if not definers & allowed:
                found.add((source, symbol, tuple(sorted(definers))))
    return sorted(found)


def demangle(symbols):
    if not symbols:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True).stdout.splitlines()
    return dict(zip(symbols, out)) if len(out) == len(symbols) else {s: s for s in symbols}


def read_known(path):
    known = set()
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.split("#")[0].strip()
                if line:
                    source, _, symbol = line.partition(" ")
                    known.add((source, symbol.strip()))
    return known


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[0])
        print("usage: check_links.py BUILD_DIR [ROOT]")
        return 2
    build_dir = argv[1]
    root = argv[2] if len(argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as f:
        table = check_layers.read_table(f.read())
    objects = object_files(build_dir, root)
    if not objects:
        print("check_links: no object files under %s/CMakeFiles" % build_dir)
        return 1
    references = upward_references(objects, table)
    known = read_known(os.path.join(root, "scripts", "upward_links.txt"))
    if len(known) > KNOWN_CEILING:
        print("check_links: scripts/upward_links.txt lists %d references, more than the %d it started with" %
              (len(known), KNOWN_CEILING))
        return 1
    names = demangle([symbol for _, symbol, _ in references])
    status = 0
    for source, symbol, definers in references:
        listed = (source, symbol) in known
        print("%s%s uses %s, defined in %s" % ("" if listed else "NEW: ", source, names.get(symbol, symbol),
                                              ", ".join(d + "/" for d in definers)))
        status |= 0 if listed else 1
    for source, symbol in sorted(known - {(f, s) for f, s, _ in references}):
        print("GONE: %s no longer uses %s: take it off scripts/upward_links.txt" % (source, symbol))
        status = 1
    print("check_links: %d upward reference(s) at link time in %d object files, %d of them known" %
          (len(references), len(objects), len(known & {(f, s) for f, s, _ in references})))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
