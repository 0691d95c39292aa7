#!/usr/bin/env python3
"""Checks that includes run downward, as ARCHITECTURE.md's folder table says.
The table is the one under "## Folders, from the bottom up": one row a level,
the bottom first; folders named in one row share a level, and a subfolder
belongs to the folder above it.  An include of a file of another folder of
the tree must go to a folder of a lower row (or of its own row) that the
row's "may use" column allows:

- the folders it names in backquotes (`core/`), each with what that folder
  may use in turn;
- "all of the above" or "everything": every folder of a lower row;
- "nothing": no other folder.

Every include form is read: "quotes", <angle brackets> naming a file of the
tree's folders (the root is on the include path, so they compile), and an
include through a macro, which is resolved where the tree defines the macro
(`#define NAME "folder/file.h"`) and refused otherwise, but for the macros
of libraries listed in LIBRARY_INCLUDE_MACROS.

    scripts/check_layers.py [ROOT]    ROOT defaults to the repository

Prints every forbidden include as FILE:LINE and exits 1 when there is one; a
folder of source files that the table does not name, and a "may use" cell it
cannot read, are errors too."""

import os
import re
import sys

SECTION = "## Folders, from the bottom up"
SOURCE_ENDINGS = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*(.*?)\s*(//.*|/\*.*)?$')
QUOTED = re.compile(r'^"([^"]+)"$')
ANGLED = re.compile(r"^<([^>]+)>$")
MACRO = re.compile(r"^([A-Za-z_][A-Za-z_0-9]*)$")
DEFINE = re.compile(r'^\s*#\s*define\s+([A-Za-z_][A-Za-z_0-9]*)\s+("[^"]+"|<[^>]+>)')
FOLDER_NAME = re.compile(r"`([^`/]+)/`")
EVERY_LOWER_FOLDER = re.compile(r"\b(all of the above|everything)\b")
NOTHING = re.compile(r"^\s*nothing\s*$")

# Macros a library defines for its own headers (FreeType's FT_FREETYPE_H):
# they name no file of ours.
LIBRARY_INCLUDE_MACROS = {"FT_FREETYPE_H"}


class Table:
    """The folder table: each folder's level (0 at the bottom) and the
    folders its row's "may use" column allows, plus the cells it could not
    read."""

    def __init__(self):
        self.levels = {}
        self.may_use = {}
        self.problems = []


def read_table(architecture_text):
    rows = []  # (names, may-use cell)
    in_section = False
    for line in architecture_text.splitlines():
        if line.startswith("## "):
            in_section = line.strip() == SECTION
            continue
        if not in_section or not line.startswith("|"):
            continue
        cells = line.split("|")
        names = FOLDER_NAME.findall(cells[1])
        if not names:
            continue  # the header row and the line under it
        rows.append((names, cells[3] if len(cells) > 4 else ""))
    table = Table()
    for level, (names, _) in enumerate(rows):
        for name in names:
            table.levels[name] = level
    direct = {}
    for level, (names, cell) in enumerate(rows):
        lower = {name for name, at in table.levels.items() if at < level}
        named = set(FOLDER_NAME.findall(cell))
        allowed = set(lower) if EVERY_LOWER_FOLDER.search(cell) else set()
        for name in sorted(named):
            if name not in table.levels:
                table.problems.append("ARCHITECTURE.md: %s/ may use %s/, which has no row" % (names[0], name))
            elif table.levels[name] >= level:
                table.problems.append("ARCHITECTURE.md: %s/ may use %s/, which is not below it" % (names[0], name))
            else:
                allowed.add(name)
        if not named and not EVERY_LOWER_FOLDER.search(cell) and not NOTHING.match(cell):
            table.problems.append("ARCHITECTURE.md: cannot read what %s/ may use: %r" % (names[0], cell.strip()))
        for name in names:
            direct[name] = allowed
    for name in table.levels:
        table.may_use[name] = closure(name, direct)
    return table


def closure(name, direct):
    """What `name` may use, with what each of those may use in turn."""
    reached, todo = set(), list(direct.get(name, ()))
    while todo:
        folder = todo.pop()
        if folder not in reached:
            reached.add(folder)
            todo.extend(direct.get(folder, ()))
    return reached


def read_levels(architecture_text):
    """Folder name -> level (0 at the bottom), from the table's first column."""
    return read_table(architecture_text).levels


def is_skipped_dir(name):
    return name.startswith(".") or name.startswith("build") or name == "node_modules"


def source_files(root):
    for top in sorted(os.listdir(root)):
        path = os.path.join(root, top)
        if not os.path.isdir(path) or is_skipped_dir(top):
            continue
        for folder, dirs, files in os.walk(path):
            dirs[:] = sorted(d for d in dirs if not is_skipped_dir(d))
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    yield top, os.path.join(folder, name)


def included_folder(root, including_file, target, levels, angled=False):
    """Top folder of the included file, or None when it is not in the tree
    (a system, library or generated header)."""
    if not angled:
        relative = os.path.normpath(os.path.join(os.path.dirname(including_file), target))
        if os.path.isfile(relative):
            return os.path.relpath(relative, root).split(os.sep)[0]
    first = target.split("/")[0]
    if angled:
        # <gtest/gtest.h> is a library's; <core/x.h> is ours when the tree holds it.
        return first if "/" in target and first in levels and os.path.isfile(os.path.join(root, target)) else None
    if "/" in target and (first in levels or os.path.isfile(os.path.join(root, target))):
        return first
    return None


def tree_macros(root):
    """Include macros the tree defines: name -> the include they stand for."""
    macros = {}
    for _, path in source_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                match = DEFINE.match(line)
                if match:
                    macros.setdefault(match.group(1), match.group(2))
    return macros


def include_target(operand, macros):
    """(file named, angled) of an include's operand, resolving a macro of the
    tree; None for a library's macro; a string for an include not read."""
    for _ in range(8):  # a macro may name another
        quoted, angled, macro = QUOTED.match(operand), ANGLED.match(operand), MACRO.match(operand)
        if quoted:
            return quoted.group(1), False
        if angled:
            return angled.group(1), True
        if macro and macro.group(1) in macros:
            operand = macros[macro.group(1)]
            continue
        if macro and macro.group(1) in LIBRARY_INCLUDE_MACROS:
            return None
        return "an include through %s, which names no file the tree defines" % operand
    return "an include through macros that do not end"


def check(root, levels, may_use=None):
    """The problems found, one line each.  Without `may_use` only the order of
    the levels is checked."""
    problems = []
    unnamed = set()
    macros = tree_macros(root)
    for top, path in source_files(root):
        if top not in levels:
            unnamed.add(top)
            continue
        where = os.path.relpath(path, root)
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = include_target(match.group(1), macros)
                if target is None:
                    continue
                if isinstance(target, str):
                    problems.append("%s:%d: %s" % (where, number, target))
                    continue
                name, angled = target
                target_top = included_folder(root, path, name, levels, angled)
                if target_top is None or target_top == top:
                    continue
                if target_top not in levels or levels[target_top] > levels[top]:
                    problems.append("%s:%d: includes %s, above %s/" % (where, number, name, top))
                elif may_use is not None and levels[target_top] < levels[top] and target_top not in may_use[top]:
                    problems.append("%s:%d: includes %s, but %s/ may not use %s/" %
                                    (where, number, name, top, target_top))
    for top in sorted(unnamed):
        problems.append("%s/: holds source files but has no row in the folder table" % top)
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    architecture = os.path.join(root, "ARCHITECTURE.md")
    with open(architecture, encoding="utf-8") as f:
        table = read_table(f.read())
    if not table.levels:
        print("check_layers: no folder table in %s" % architecture)
        return 1
    problems = table.problems + check(root, table.levels, table.may_use)
    for problem in problems:
        print(problem)
    if problems:
        print("check_layers: %d include(s) or table entries against the folder table" % len(problems))
        return 1
    print("check_layers: every include goes to its own folder or to one it may use below it")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
