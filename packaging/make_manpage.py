#!/usr/bin/env python3
"""Writes the manual page varnelo(1) from the command's own help texts.

  make_manpage.py VARNELO README.md OUTPUT

Every section comes from `varnelo --help` and the help of each subcommand,
except EXAMPLES: the first example block of README.md (the main job), with
the build path of the command dropped.
"""

import datetime
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import help_text  # noqa: E402


def escape(text):
    """Text as roff reads it literally."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def term(entry, names_only=False):
    """Option names in bold, what they take in italics."""
    words = []
    for word in entry.term.split():
        comma = "," if word.endswith(",") else ""
        word = word.rstrip(",")
        font = "B" if names_only or word.startswith("-") else "I"
        words.append(f"\\f{font}{escape(word)}\\fR{comma}")
    return " ".join(words)


def set_lines(lines):
    """Lines kept as they are set, indented by their common margin."""
    margin = min(help_text.indent_of(line) for line in lines)
    return [".RS 2", ".nf"] + [escape(line[margin:]) for line in lines] + [".fi", ".RE"]


def paragraph(block):
    out = [".PP"]
    for kind, lines in block.runs:
        out += [escape(line) for line in lines] if kind == "text" else set_lines(lines)
    return out


def entries(section, names_only=False):
    out = []
    for entry in section.entries:
        out += [".TP", term(entry, names_only)] + [escape(line) for line in entry.text]
        if entry.sub_lines:
            margin = min(help_text.indent_of(line) for line in entry.sub_lines)
            out += [".nf"] + [escape("  " + line[margin:]) for line in entry.sub_lines] + [".fi"]
    return out


def blocks(help, skip=()):
    """A help text's paragraphs and lists; a list's title as a heading of its own."""
    out = []
    for block in help.blocks:
        if isinstance(block, help_text.Paragraph):
            out += paragraph(block)
        elif block.title not in skip:
            out += [".PP", f"\\fB{escape(block.title)}:\\fR"] + entries(block)
    return out


def readme_examples(readme):
    """The README's first shell block, "varnelo" for the path of the built command."""
    match = re.search(r"```sh\n(# The main job.*?)```", open(readme, encoding="utf-8").read(), re.S)
    if not match:
        raise SystemExit(f"{readme}: no example block of the main job")
    out = []
    for group in match.group(1).strip().split("\n\n"):
        lines = group.split("\n")
        comments = [line[2:] for line in lines if line.startswith("# ")]
        commands = [re.sub(r"^\S*/varnelo\b", "varnelo", line) for line in lines if not line.startswith("#")]
        out += [".PP"] + [escape(line) for line in comments] + set_lines(commands)
    return out


def page_date():
    """The date of the last commit, so that the same tree gives the same page."""
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    run = subprocess.run(["git", "-C", source, "log", "-1", "--format=%cs"], capture_output=True, text=True)
    if run.returncode == 0 and run.stdout.strip():
        return run.stdout.strip()
    return datetime.date.today().isoformat()


def version(binary):
    return subprocess.run([binary, "--version"], check=True, capture_output=True, text=True).stdout.split()[-1]


def manpage(binary, readme):
    main, commands = help_text.command_helps(binary)
    summary = main.blocks[0].runs[0][1][0].rstrip(",.")
    summary = summary[0].lower() + summary[1:]
    out = [f'.TH VARNELO 1 "{page_date()}" "varnelo {version(binary)}" "User Commands"',
           ".SH NAME", f"varnelo \\- {escape(summary)}", ".SH SYNOPSIS"]
    usages = main.usage + [u for help in commands.values() for u in help.usage]
    out += [".nf"] + [escape(u) for u in usages] + [".fi", ".SH DESCRIPTION"] + blocks(main, skip=("commands", "options", "environment"))
    out += [".SH OPTIONS"] + entries(main.section("options"))
    out += [".SH COMMANDS"]
    for name, help in commands.items():
        out += [f".SS {name}"] + [".PP", "\\fB" + escape(help.usage[0]) + "\\fR"] + blocks(help)
    out += [".SH EXIT STATUS"]
    for name, help in commands.items():
        if help.exit_status:
            status = " ".join(help.exit_status)[len("exit status: "):]
            out += [".TP", f"\\fB{name}\\fR", escape(status)]
    out += [".SH ENVIRONMENT"] + entries(main.section("environment"), names_only=True)
    out += [".SH EXAMPLES"] + readme_examples(readme)
    out += [".SH SEE ALSO", "\\fBffmpeg\\fR(1)"]
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit("usage: make_manpage.py VARNELO README.md OUTPUT")
    page = manpage(sys.argv[1], sys.argv[2])
    with open(sys.argv[3] + ".partial", "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(sys.argv[3] + ".partial", sys.argv[3])
