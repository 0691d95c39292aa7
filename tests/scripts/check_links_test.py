"""The link-level layer check (scripts/check_links.py) on small trees compiled
here: a symbol used from a folder below the one that defines it is found,
one of a folder the user may use is not, and the list of known references
only shrinks."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import check_links  # noqa: E402

ARCHITECTURE = """## Folders, from the bottom up

| folder | what it holds | may use |
|---|---|---|
| `base/` | the bottom | nothing |
| `side/` | beside it | `base/` |
| `top/` | the top, beside `side/` | `base/` |
"""

COMPILER = shutil.which("c++") or shutil.which("g++")


def build_tree(root, sources, known=""):
    """Writes the sources and compiles each into build/CMakeFiles/x.dir/ as CMake would."""
    with open(os.path.join(root, "ARCHITECTURE.md"), "w", encoding="utf-8") as f:
        f.write(ARCHITECTURE)
    os.makedirs(os.path.join(root, "scripts"))
    with open(os.path.join(root, "scripts", "upward_links.txt"), "w", encoding="utf-8") as f:
        f.write(known)
    for path, text in sources.items():
        source = os.path.join(root, path)
        obj = os.path.join(root, "build", "CMakeFiles", "x.dir", path + ".o")
        os.makedirs(os.path.dirname(source), exist_ok=True)
        os.makedirs(os.path.dirname(obj), exist_ok=True)
        with open(source, "w", encoding="utf-8") as f:
            f.write(text)
        subprocess.run([COMPILER, "-c", "-O1", source, "-o", obj], check=True)
    return os.path.join(root, "build")


def run_main(build, root):
    with open(os.devnull, "w") as quiet:
        stdout, sys.stdout = sys.stdout, quiet
        try:
            return check_links.main(["check_links.py", build, root])
        finally:
            sys.stdout = stdout


# base/ uses a function only top/ defines: the include check cannot see it.
UPWARD = {
    "base/b.cpp": "int from_top();\nint base_value() { return from_top() + 1; }\n",
    "side/s.cpp": "int base_value();\nint side_value() { return base_value() * 2; }\n",
    "top/t.cpp": "int side_value();\nint from_top() { return 3; }\nint top_value() { return side_value(); }\n",
}


@unittest.skipUnless(COMPILER and shutil.which("nm"), "no C++ compiler or nm")
class LinkTest(unittest.TestCase):
    def test_references(self):
        cases = [  # what, sources, the references found
            ("downward", {"base/b.cpp": "int base_value() { return 1; }\n",
                          "side/s.cpp": "int base_value();\nint side_value() { return base_value(); }\n",
                          "top/t.cpp": "int base_value();\nint top_value() { return base_value(); }\n"}, []),
            ("upward, defined only above", UPWARD,
             [("base/b.cpp", "_Z8from_topv", ("top",)), ("top/t.cpp", "_Z10side_valuev", ("side",))]),
            ("a lower folder the table leaves out", {
                "side/s.cpp": "int side_value() { return 2; }\n",
                "top/t.cpp": "int side_value();\nint top_value() { return side_value(); }\n"},
             [("top/t.cpp", "_Z10side_valuev", ("side",))]),
            ("the command's own allocation functions", {
                "base/b.cpp": "int* make_int() { return new int(1); }\n",
                "top/t.cpp": "#include <new>\n#include <cstdlib>\n"
                             "void* operator new(std::size_t n) { return std::malloc(n ? n : 1); }\n"}, []),
        ]
        for what, sources, found in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                build = build_tree(root, sources)
                table = check_links.check_layers.read_table(ARCHITECTURE)
                self.assertEqual(check_links.upward_references(check_links.object_files(build, root), table), found)

    def test_a_source_gone_from_the_tree_is_not_read(self):
        with tempfile.TemporaryDirectory() as root:
            build = build_tree(root, UPWARD)
            os.remove(os.path.join(root, "base", "b.cpp"))
            self.assertNotIn("base/b.cpp", check_links.object_files(build, root))

    def test_exit_status_by_the_list_of_known_references(self):
        cases = [  # what, upward_links.txt, status
            ("a new reference", "", 1),
            ("known ones", "base/b.cpp _Z8from_topv\ntop/t.cpp _Z10side_valuev\n", 0),
            ("a listed one that is gone", "base/b.cpp _Z8from_topv\ntop/t.cpp _Z10side_valuev\nside/s.cpp _Z4gonev\n", 1),
            ("more lines than the list started with",
             "base/b.cpp _Z8from_topv\n" + "".join("x/%d.cpp y\n" % n for n in range(check_links.KNOWN_CEILING)), 1),
        ]
        for what, known, status in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                self.assertEqual(run_main(build_tree(root, UPWARD, known), root), status)


if __name__ == "__main__":
    unittest.main()
