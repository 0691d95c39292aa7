"""The --help texts of the varnelo command, read into their parts.

The manual page and the bash completion are both made from these texts, so
that an option added to a subcommand's help reaches them without an edit.
A help text is made of:

  usage: varnelo ...          the synopsis (one or more lines)
  paragraphs                  text at the left edge; indented lines inside
                              a paragraph are kept as they are set
  title:                      at the left edge after a blank line, followed
    TERM   description        only by indented lines: a list of terms
           continued          (options, commands, variables); lines set
             sub-list         deeper than the description are a sub-list
  exit status: ...            a paragraph of its own kind
"""

import re
import subprocess
from dataclasses import dataclass, field


@dataclass
class Entry:
    term: str  # "-o, --output FILE"
    text: list = field(default_factory=list)  # the description's lines
    sub_lines: list = field(default_factory=list)  # a sub-list set deeper, as set

    def options(self):
        """The option names of the term: ["-o", "--output"]."""
        return [word.rstrip(",") for word in self.term.split() if word.startswith("-")]

    def placeholder(self):
        """What follows the option names: "FILE", "ID=VALUE", "tff|bff"; "" for a flag."""
        return " ".join(word for word in self.term.split() if not word.startswith("-"))

    def description(self):
        return " ".join(line.strip() for line in self.text)


@dataclass
class Section:
    title: str
    entries: list


@dataclass
class Paragraph:
    # Runs of ("text", lines) and ("set", lines): flowed text and lines kept
    # as they are set.
    runs: list


@dataclass
class HelpText:
    usage: list
    blocks: list  # Paragraph and Section, in order
    exit_status: list  # the lines of the "exit status:" paragraph

    def section(self, title):
        return next((b for b in self.blocks if isinstance(b, Section) and b.title == title), None)

    def sections(self):
        return [b for b in self.blocks if isinstance(b, Section)]

    def entries(self):
        return [e for s in self.sections() for e in s.entries]


def indent_of(line):
    return len(line) - len(line.lstrip(" "))


def chunks(lines):
    """The runs of non-blank lines."""
    chunk = []
    for line in lines + [""]:
        if line.strip():
            chunk.append(line.rstrip())
        elif chunk:
            yield chunk
            chunk = []


def is_section(chunk):
    return (len(chunk) > 1 and chunk[0].endswith(":") and indent_of(chunk[0]) == 0
            and all(indent_of(line) > 0 for line in chunk[1:]))


# The names ("-o, --output"), what the option takes when set one space after
# them (FILE, N, ID=VALUE, tff|bff: capitals, '|' or '='), then the
# description, two spaces or more further on (or one, after what it takes).
TERM_AND_TEXT = re.compile(r"^ +((?:\S+, )*\S+(?: [^ ]*[A-Z|=][^ ]*)?)(?: +(\S.*))?$")


def parse_section(chunk):
    """The entries of a section; an entry starts at the indent of the first."""
    groups = []
    for line in chunk[1:]:
        if indent_of(line) == indent_of(chunk[1]) or not groups:
            groups.append([line])
        else:
            groups[-1].append(line)
    return Section(chunk[0][:-1], [parse_entry(group, description_column(groups)) for group in groups])


def split_first_line(line):
    """The term and the description's first line ("" when there is none)."""
    match = TERM_AND_TEXT.match(line)
    if not match:
        return line.strip(), ""
    return match.group(1), match.group(2) or ""


def description_column(groups):
    """Where the descriptions of a section start on most first lines."""
    columns = [len(g[0]) - len(split_first_line(g[0])[1]) for g in groups if split_first_line(g[0])[1]]
    return max(set(columns), key=columns.count) if columns else None


def parse_entry(lines, column=None):
    """One entry; lines set deeper than the description's column (by default
    where its own first line or its continuation starts, whichever is further
    left) are a sub-list."""
    term, first = split_first_line(lines[0])
    entry = Entry(term, [first] if first else [])
    if column is None:
        columns = [indent_of(line) for line in lines[1:]] + ([len(lines[0]) - len(first)] if first else [])
        column = min(columns, default=0)
    for line in lines[1:]:
        if indent_of(line) > column:
            entry.sub_lines.append(line)
        else:
            entry.text.append(line.strip())
    return entry


def parse_paragraph(chunk):
    runs = []
    for line in chunk:
        kind = "set" if indent_of(line) > 0 else "text"
        if runs and runs[-1][0] == kind:
            runs[-1][1].append(line)
        else:
            runs.append((kind, [line]))
    return Paragraph(runs)


def parse(text):
    lines = text.split("\n")
    usage = [line[len("usage: "):] for line in lines if line.startswith("usage: ")]
    blocks, exit_status = [], []
    for chunk in chunks([line for line in lines if not line.startswith("usage: ")]):
        starts = [i for i, line in enumerate(chunk) if line.startswith("exit status:")]
        if starts:
            exit_status = chunk[starts[0]:]
            chunk = chunk[:starts[0]]
            if not chunk:
                continue
        blocks.append(parse_section(chunk) if is_section(chunk) else parse_paragraph(chunk))
    return HelpText(usage, blocks, exit_status)


def help_of(binary, *command):
    """The parsed help of `binary` (the command's own) or of a subcommand."""
    run = subprocess.run([binary, *command, "--help"], check=True, capture_output=True, text=True)
    return parse(run.stdout)


def command_helps(binary):
    """The main help and {subcommand: help}, in the order the main help lists them."""
    main = help_of(binary)
    commands = main.section("commands")
    if commands is None:
        raise SystemExit("varnelo --help lists no commands")
    return main, {e.term.split()[0]: help_of(binary, e.term.split()[0]) for e in commands.entries}
