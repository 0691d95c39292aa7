"""The reading of help texts (packaging/help_text.py) on the shapes of entry
and text the manual page and the completion rely on, also those no help
uses yet."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging"))
import help_text  # noqa: E402
from make_completion import listed_names  # noqa: E402


class EntryTest(unittest.TestCase):
    def test_names_placeholder_and_description(self):
        cases = [  # line, options, placeholder, first line of the description
            ("  -o, --output FILE      the video", ["-o", "--output"], "FILE", "the video"),
            ("  --quiet                no progress", ["--quiet"], "", "no progress"),
            ("  --quiet no progress", ["--quiet"], "", "no progress"),
            ("  --encoder-opt KEY=VALUE  any option", ["--encoder-opt"], "KEY=VALUE", "any option"),
            ("  --timecodes-format v1|v2 the format", ["--timecodes-format"], "v1|v2", "the format"),
            ("  --plot FILE.png", ["--plot"], "FILE.png", None),
            ("  OMP_WAIT_POLICY, GOMP_SPINCOUNT  how workers wait", [], "OMP_WAIT_POLICY, GOMP_SPINCOUNT",
             "how workers wait"),
        ]
        for line, options, placeholder, text in cases:
            with self.subTest(line=line):
                entry = help_text.parse_entry([line])
                self.assertEqual(entry.options(), options)
                self.assertEqual(entry.placeholder(), placeholder)
                self.assertEqual(entry.text[:1], [text] if text else [])

    def test_lines_set_deeper_than_the_descriptions_are_a_sub_list(self):
        # The column of the section's descriptions counts, not where one
        # entry's first line happens to start.
        for first, continued in [("  --set ID=VALUE         change a setting:", ["as in the window:"]),
                                 ("  --set ID=VALUE  change a setting:", ["as in the window:"]),
                                 ("  --set ID=VALUE         change a setting:", [])]:
            with self.subTest(first=first, continued=continued):
                section = help_text.parse_section(
                    ["options:", "  --quiet                no progress", first] +
                    ["                         " + line for line in continued] +
                    ["                           mse_same  -60 to 0", "                           mse_diff  -60 to 0"])
                entry = section.entries[1]
                self.assertEqual(entry.text, ["change a setting:"] + continued)
                self.assertEqual([line.split()[0] for line in entry.sub_lines], ["mse_same", "mse_diff"])


class TextTest(unittest.TestCase):
    HELP = ("usage: varnelo thing INPUT [options]\n\nDoes a thing to INPUT.  Its kinds:\n"
            "  a.mkv   encoded\nand so on.\n\noptions:\n  --frame N   the frame\n"
            "  --quiet     quiet\n\nnotes:\n  x   y\n\n'varnelo other' does more.\n"
            "exit status: 0 done,\n2 wrong usage.\n")

    def test_parts(self):
        text = help_text.parse(self.HELP)
        self.assertEqual(text.usage, ["varnelo thing INPUT [options]"])
        self.assertEqual([s.title for s in text.sections()], ["options", "notes"])
        self.assertEqual([o for e in text.section("options").entries for o in e.options()], ["--frame", "--quiet"])
        self.assertEqual(text.exit_status, ["exit status: 0 done,", "2 wrong usage."])
        paragraph = text.blocks[0]
        self.assertEqual([kind for kind, _ in paragraph.runs], ["text", "set", "text"])
        self.assertEqual(text.blocks[-1].runs, [("text", ["'varnelo other' does more."])])


class ListedNamesTest(unittest.TestCase):
    def test_the_longest_list_of_three_or_more(self):
        cases = [
            ("the encoder: libx264 (default), libx265, ffv1 (lossless) or another", ["libx264", "libx265", "ffv1"]),
            ("of libx264 and libx265: ultrafast, fast, medium, slow (without it medium)",
             ["ultrafast", "fast", "medium", "slow"]),
            ("either a, b or c", []),
            ("frame,keep,mse (see README)", []),
        ]
        for description, names in cases:
            with self.subTest(description=description):
                self.assertEqual(listed_names(description), names)


if __name__ == "__main__":
    unittest.main()
