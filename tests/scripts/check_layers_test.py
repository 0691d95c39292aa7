"""The include check (scripts/check_layers.py) on small trees: what it must
accept, what it must reject, every include form, and the folder order and
the "may use" column as ARCHITECTURE.md's table gives them."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import check_layers  # noqa: E402

ARCHITECTURE = """# Architecture

## Folders, from the bottom up

| folder | what it holds | may use |
|---|---|---|
| `base/` | the bottom, not `top/` | nothing |
| `middle/` | the middle | `base/` |
| `side/` | beside the middle, one row up | `base/` (its records only) |
| `upper/` | uses the middle, and what the middle uses | `middle/` and below |
| `top/` | the top | all of the above |
| `tests/`, `bench/` | tests | everything |

## The road of one frame

| `late/` | a table of another section | not a level |
"""


def make_tree(root, files):
    with open(os.path.join(root, "ARCHITECTURE.md"), "w", encoding="utf-8") as f:
        f.write(ARCHITECTURE)
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files)
        with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as f:
            table = check_layers.read_table(f.read())
        return check_layers.check(root, table.levels, table.may_use)


class LevelsTest(unittest.TestCase):
    def test_rows_are_levels_from_the_bottom_and_one_row_shares_a_level(self):
        levels = check_layers.read_levels(ARCHITECTURE)
        self.assertEqual(levels, {"base": 0, "middle": 1, "side": 2, "upper": 3, "top": 4, "tests": 5, "bench": 5})

    def test_may_use_names_folders_with_what_they_use_or_every_lower_row(self):
        table = check_layers.read_table(ARCHITECTURE)
        self.assertEqual(table.problems, [])
        self.assertEqual(table.may_use["base"], set())
        self.assertEqual(table.may_use["side"], {"base"})
        self.assertEqual(table.may_use["upper"], {"middle", "base"})
        self.assertEqual(table.may_use["top"], {"base", "middle", "side", "upper"})
        self.assertEqual(table.may_use["tests"], {"base", "middle", "side", "upper", "top"})

    def test_may_use_cells_that_cannot_hold(self):
        cases = [  # what, may-use cell of the second row, the problem
            ("a folder without a row", "`nowhere/`", "may use nowhere/, which has no row"),
            ("a folder above", "`third/`", "may use third/, which is not below it"),
            ("prose only", "the plug-in's code", "cannot read what second/ may use"),
        ]
        for what, cell, problem in cases:
            with self.subTest(what):
                text = ("## Folders, from the bottom up\n\n| folder | holds | may use |\n|---|---|---|\n"
                        "| `first/` | a | nothing |\n| `second/` | b | %s |\n| `third/` | c | everything |\n" % cell)
                problems = check_layers.read_table(text).problems
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(problem, problems[0])

    def test_the_repository_table_is_read_whole(self):
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "..", "..", "ARCHITECTURE.md"), encoding="utf-8") as f:
            table = check_layers.read_table(f.read())
        self.assertEqual(table.problems, [])
        # Rules of the plug-in's and the command's layers the build relies on.
        self.assertNotIn("plugin", table.may_use["media"])
        self.assertNotIn("plugin", table.may_use["host"])
        self.assertNotIn("decide", table.may_use["afs"])
        self.assertNotIn("output", table.may_use["fieldmatch"])
        self.assertIn("decide", table.may_use["tune"])

    def test_the_repository_table_names_the_plugin_folders_in_order(self):
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "..", "..", "ARCHITECTURE.md"), encoding="utf-8") as f:
            levels = check_layers.read_levels(f.read())
        order = ["editor_api", "platform", "core", "compare", "decide", "plugin", "media", "host", "cli", "tests"]
        self.assertEqual([levels[name] for name in order], sorted(levels[name] for name in order))


class IncludeTest(unittest.TestCase):
    def test_includes(self):
        cases = [  # what, files, the files and lines reported
            ("downward and own folder", {
                "middle/a.h": '#include "base/b.h"\n#include "middle/c.h"\n#include <vector>\n',
                "base/b.h": "", "middle/c.h": ""}, []),
            ("upward", {"base/b.cpp": '#include "middle/a.h"\n', "middle/a.h": ""}, ["base/b.cpp:1"]),
            ("upward two levels, spaced directive, second line", {
                "base/b.cpp": '#include <map>\n  #  include "top/t.h"\n', "top/t.h": ""}, ["base/b.cpp:2"]),
            ("upward from a subfolder", {
                "middle/x86/k.cpp": '#include "top/t.h"\n', "top/t.h": ""}, ["middle/x86/k.cpp:1"]),
            ("into a subfolder of a lower folder", {
                "top/t.cpp": '#include "base/x86/k.h"\n', "base/x86/k.h": ""}, []),
            ("beside the file, no folder named", {
                "tests/a_test.cpp": '#include "fixture.h"\n', "tests/fixture.h": ""}, []),
            ("relative path climbing out of its folder", {
                "base/b.cpp": '#include "../top/t.h"\n', "top/t.h": ""}, ["base/b.cpp:1"]),
            ("between folders of one row", {
                "bench/b.cpp": '#include "tests/support.h"\n', "tests/support.h": ""}, []),
            ("a generated header outside the tree", {"top/t.cpp": '#include "version.h"\n'}, []),
            ("a header of a folder the table does not name", {
                "base/b.cpp": '#include "late/x.h"\n', "late/x.h": ""}, ["base/b.cpp:1", "late/"]),
            ("commented-out include", {"base/b.cpp": '// #include "top/t.h"\n', "top/t.h": ""}, []),
            ("build trees are not read", {"build/linux/gen.cpp": '#include "top/t.h"\n', "top/t.h": ""}, []),
            ("a lower row the may-use column leaves out", {
                "side/s.cpp": '#include "middle/a.h"\n#include "base/b.h"\n', "middle/a.h": "", "base/b.h": ""},
             ["side/s.cpp:1"]),
            ("what a folder it may use uses in turn", {"upper/u.cpp": '#include "base/b.h"\n', "base/b.h": ""}, []),
            ("angle brackets naming a file of the tree", {
                "base/b.cpp": '#include <top/t.h>\n', "top/t.h": ""}, ["base/b.cpp:1"]),
            ("angle brackets of a lower row left out", {
                "side/s.cpp": '#include <middle/a.h>\n', "middle/a.h": ""}, ["side/s.cpp:1"]),
            ("angle brackets of a library", {
                "base/b.cpp": '#include <gtest/gtest.h>\n#include <top/none.h>\n', "top/t.h": ""}, []),
            ("a macro the tree defines", {
                "base/paths.h": '#define TOP_HEADER "top/t.h"\n',
                "base/b.cpp": '#include "base/paths.h"\n#include TOP_HEADER\n', "top/t.h": ""}, ["base/b.cpp:2"]),
            ("a macro that names another", {
                "base/b.cpp": '#define INNER <top/t.h>\n#define OUTER INNER\n#include OUTER\n', "top/t.h": ""},
             ["base/b.cpp:3"]),
            ("a macro nobody defines", {"top/t.cpp": '#include SOMEWHERE_H\n'}, ["top/t.cpp:1"]),
            ("a library's include macro", {"top/t.cpp": '#include FT_FREETYPE_H\n'}, []),
            ("a comment after the include", {"base/b.cpp": '#include "top/t.h"  // why\n', "top/t.h": ""},
             ["base/b.cpp:1"]),
        ]
        for what, files, reported in cases:
            with self.subTest(what):
                problems = run_check(files)
                self.assertEqual(len(problems), len(reported), problems)
                for problem, where in zip(problems, reported):
                    self.assertTrue(problem.startswith(where), problem)


class MainTest(unittest.TestCase):
    def test_exit_status(self):
        for files, status in [({"base/b.h": '#include "top/t.h"\n', "top/t.h": ""}, 1),
                              ({"top/t.h": '#include "base/b.h"\n', "base/b.h": ""}, 0)]:
            with self.subTest(status=status), tempfile.TemporaryDirectory() as root:
                make_tree(root, files)
                with open(os.devnull, "w") as quiet:
                    stdout, sys.stdout = sys.stdout, quiet
                    try:
                        self.assertEqual(check_layers.main(["check_layers.py", root]), status)
                    finally:
                        sys.stdout = stdout


if __name__ == "__main__":
    unittest.main()
