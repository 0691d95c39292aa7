#!/usr/bin/env python3
"""Checks that includes run downward: every `#include "..."` of a source file
goes to a file of its own folder or of a folder below it.  The order is the
first column of the table under "## Folders, from the bottom up" in
ARCHITECTURE.md: one row a level, the bottom first; folders named in one row
share a level, and a subfolder belongs to the folder above it.

    scripts/check_layers.py [ROOT]    ROOT defaults to the repository

Prints every upward include as FILE:LINE and exits 1 when there is one; a
folder of source files that the table does not name is an error too."""

import os
import re
import sys

SECTION = "## Folders, from the bottom up"
SOURCE_ENDINGS = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
FOLDER_NAME = re.compile(r"`([^`/]+)/`")


def read_levels(architecture_text):
    """Folder name -> level (0 at the bottom), from the table's first column."""
    levels = {}
    in_section = False
    level = 0
    for line in architecture_text.splitlines():
        if line.startswith("## "):
            in_section = line.strip() == SECTION
            continue
        if not in_section or not line.startswith("|"):
            continue
        first_cell = line.split("|")[1]
        names = FOLDER_NAME.findall(first_cell)
        if not names:
            continue  # the header row and the line under it
        for name in names:
            levels[name] = level
        level += 1
    return levels


def is_skipped_dir(name):
    return name.startswith(".") or name.startswith("build")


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


def included_folder(root, including_file, target, levels):
    """Top folder of the included file, or None when it is not in the tree
    (a system or generated header)."""
    relative = os.path.normpath(os.path.join(os.path.dirname(including_file), target))
    if os.path.isfile(relative):
        return os.path.relpath(relative, root).split(os.sep)[0]
    first = target.split("/")[0]
    if "/" in target and (first in levels or os.path.isfile(os.path.join(root, target))):
        return first
    return None


def check(root, levels):
    """The problems found, one line each."""
    problems = []
    unnamed = set()
    for top, path in source_files(root):
        if top not in levels:
            unnamed.add(top)
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target_top = included_folder(root, path, match.group(1), levels)
                if target_top is None or target_top == top:
                    continue
                if target_top not in levels or levels[target_top] > levels[top]:
                    problems.append("%s:%d: includes %s, above %s/" %
                                    (os.path.relpath(path, root), number, match.group(1), top))
    for top in sorted(unnamed):
        problems.append("%s/: holds source files but has no row in the folder table" % top)
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    architecture = os.path.join(root, "ARCHITECTURE.md")
    with open(architecture, encoding="utf-8") as f:
        levels = read_levels(f.read())
    if not levels:
        print("check_layers: no folder table in %s" % architecture)
        return 1
    problems = check(root, levels)
    for problem in problems:
        print(problem)
    if problems:
        print("check_layers: %d include(s) against the folder order" % len(problems))
        return 1
    print("check_layers: every include goes to its own folder or below")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
